#pragma once
// Simple block models of the test content set, written with the model writer:
// the pieces of the pregame set, drawn by the program's own model code.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

// source: "box W D H [at X Y Z] [point KEY X Y Z] [texture ID] [inside]".
// A box W wide (x), D deep (y) and H high, standing on its base point (z
// down: it rises to -H); "inside" turns its faces inwards (seen from within);
// "point" adds an attachment point; "texture" names the picture it wears.
bool ModelMake(const std::string& source, std::vector<u8>* out, std::string* error);
