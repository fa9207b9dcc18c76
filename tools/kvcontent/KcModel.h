#pragma once
// Models of the test content set, written with the model writer: the block
// pieces of the pregame set (a one-line source) and skinned models described
// in a file of their own (models/NAME.ini), both drawn by the program's own
// model code.

#include "base/rtl/Types.h"

#include <functional>
#include <string>
#include <vector>

// The bytes of a picture file of the set by its symbol (null: none built yet).
using ModelPictureOf = std::function<const std::vector<u8>*(const std::string& symbol)>;

// source: "box W D H [at X Y Z] [point KEY X Y Z] [texture ID] [inside] [ui SYMBOL]".
// A box W wide (x), D deep (y) and H high, standing on its base point (z
// down: it rises to -H); "inside" turns its faces inwards (seen from within);
// "point" adds an attachment point; "texture" names the picture it wears;
// "ui" carries a picture of the set as the model's interface picture (the
// icon of an item of that model), which pictureOf gives.
bool ModelMake(const std::string& source, std::vector<u8>* out, std::string* error,
               const ModelPictureOf& pictureOf = nullptr);

// A model description, one statement a line (';' starts a comment):
//   bone NAME [PARENT] [at X Y Z]         depth-first, a parent before its children;
//                                         "at" is the rest position (the pivot)
//   skeleton FILE                         the bones are those of another
//                                         description (a part of a skinned body:
//                                         it carries no skeleton of its own)
//   box W D H [at X Y Z] [bone NAME] [texture ID] [cutout]
//   platform W D [at X Y Z] [bone NAME] [texture ID] [cutout]
//                                         a mesh part skinned to one bone (the
//                                         first when none is named); a platform
//                                         is one face looking up; a cutout part
//                                         shows only where its texture is
//                                         opaque, from both sides (leaves)
//   point KEY BONE X Y Z                  an attachment point, facing as its bone
//   sequence KEY SECONDS [loop SECONDS]   back to back on the time line, keys ascending
//   key BONE SECONDS X Y Z                a position key of the sequence above,
//                                         its time from the sequence's start
//   bounds SET RADIUS HIGH LOW            bounds sets 0 to 2 (z grows downwards)
// Refused: names or indices that do not fit the model's own lists, sequences
// out of ascending key order, keys out of time order.
struct ModelSummary {
    u32 bones = 0, parts = 0, sequences = 0;
};
bool ModelDescribe(const std::string& path, const std::string& text, std::vector<u8>* out, ModelSummary* summary,
                   std::string* error);

// The tool's own check of a stored model: bloated by the program's bloat and
// loaded by its model loader from a runtime file in folder, it must give back
// the parts, bones and sequences written.
bool ModelCheck(const std::vector<u8>& stored, const ModelSummary& expected, const std::string& folder,
                std::string* error);
