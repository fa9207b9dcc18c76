#pragma once
// Effects tables ("AMET", version 1) from a plain description. Offsets are
// written self-relative; the size word is the byte count after the first 12
// bytes; the header words without a known meaning are 0. Stage operations and
// flags are written as given, in the stored coding.

#include "base/rtl/Types.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct AwStage {
    u32 op = 0;
    u32 source = 2;  // 0 colour texture, 1 table texture, 2 none
    u32 index = 0;
    u32 flags = 0;
    s32 valueA = 0;
};

struct AwArg {
    u32 name = 0;  // index into the constant names
    u32 kind = 3;  // 3 shader constant (value: a vector index), 4 named-constant offset
    u32 value = 0;
};

// One shader's remap record under one key.
struct AwRemap {
    u32 shaderId = 0;          // file-id tables: the replacement, 0 none
    std::u16string shaderPath;  // path tables: the replacement, empty none
    std::vector<std::pair<u32, u32>> textures;  // {kind 1 table / 2 own stage, index}
    std::vector<AwArg> args;
};

struct AwKey {
    u32 key = 0;
    u32 flags = 0;  // bit 0 effect colour, bit 1 texture projection
    std::vector<AwStage> stages;
    std::vector<AwRemap> remaps;  // parallel to the shader list; missing ones are empty
};

struct AwTable {
    bool fileIds = true;  // flag bit 0
    u32 version = 1;
    std::vector<AwKey> keys;  // written in the given order
    std::vector<u32> shaderIds;
    std::vector<std::u16string> shaderPaths;
    std::vector<std::string> constNames;
    std::vector<std::array<float, 4>> vectors;
    std::vector<u32> textureIds;
    std::vector<std::u16string> texturePaths;
    std::vector<u32> colors;  // ARGB
    // Header words replaced after the layout (counts, offsets, the size).
    std::map<u32, u32> header;
    // Keeps only the first `cut` bytes when non-zero.
    u32 cut = 0;
    // Any change to the finished bytes (for malformed fixtures).
    std::function<void(std::vector<u8>&)> edit;
};

std::vector<u8> AwWriteTable(const AwTable& table);
