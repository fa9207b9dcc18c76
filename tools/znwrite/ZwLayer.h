#pragma once
// The zones layer in its source form: definitions with their names, entries
// and models, the ground-cover texture list with size codes, and zones with
// a polygon, a seed and a level height; and the name block of the models.
// Any count or field may be overridden, and the output cut, for malformed
// fixtures.

#include "base/rtl/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace znwrite {

constexpr u32 kMagic = 0x59220320;

struct Model {
    std::u16string name;
    float threshold = 1.0f;
    u32 flags = 0;
};

struct Entry {
    u32 fadeband = 1;
    float radiusSelf = 30.0f;
    float radiusLower = 0.0f;
    float density = 1.0f;
    float scale = 0.2f;
    u8 noise = 0;
    std::vector<Model> models;
    std::optional<u32> modelCount;  // written in place of models.size()
};

struct Def {
    u32 id = 0;
    std::u16string name;
    bool nameTerminated = true;
    std::vector<Entry> entries;
    std::optional<u32> n, m;  // written in place of the counts
};

struct Texture {
    std::u16string name;
    u32 code = 4;                // size code 0..15
    std::optional<u32> index;    // in place of the name's index in the name block
};

struct Zone {
    u32 defId = 0;
    u8 seed = 0;
    float levelHeight = 0.0f;
    std::vector<float> xy;  // x, y pairs; the inside lies right of each edge (clockwise)
    std::optional<u32> n;
    std::optional<u16> levelCode;  // in place of the quantised height
};

struct Layer {
    u32 magic = kMagic;
    u8 version = 10;
    std::vector<Def> defs;
    std::vector<Texture> textures;
    std::vector<Zone> zones;
    std::optional<u32> defCount, zoneCount;
    std::optional<u32> textureCount;
    bool end = true;
    size_t cut = size_t(-1);  // keep only this many bytes
};

// The quantised level height: q x 0.762939453125 - 25000, nearest, clamped.
u16 QuantiseLevel(float height);
std::vector<u8> WriteSource(const Layer& layer);
// Every model name of every definition in order (the order the import takes them).
std::vector<std::u16string> ModelNames(const Layer& layer);
// The names as the map hands them over: zero-terminated, ended by an empty one.
std::u16string NameBlock(const Layer& layer);

}  // namespace znwrite
