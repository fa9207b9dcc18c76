#pragma once
// Zone definitions: which models grow in a zone, in ground-cover layers
// (entries), each at one of five size levels with its density, scale
// variation, noise and fade band; and the ground-cover texture list that
// names the atlas size of each level-0 model.

#include "base/rtl/Types.h"

#include <string>
#include <unordered_map>
#include <vector>

constexpr u32 ZN_LEVELS = 5;
constexpr u32 ZN_MAX_DEF_ID = 65535;
constexpr u32 ZN_MAX_ENTRY_MODELS = 256;  // an instance keeps its model index in a byte

// Model placement flags.
enum : u32 {
    ZN_MODEL_UNDERWATER = 0x1,
    ZN_MODEL_NOSHADOW = 0x2,
    ZN_MODEL_CONTOUR = 0x4,
    ZN_MODEL_STEEP = 0x8,
    ZN_MODEL_FLAT = 0x10,
    ZN_MODEL_CONTOUR_LITE = 0x20,
    ZN_MODEL_FLOAT = 0x40,
    ZN_MODEL_WATER_ONLY = 0x80,
    ZN_MODEL_WATER_DEEP = 0x100,
    ZN_MODEL_OVERRIDE_NOPROP = 0x200,
    ZN_MODEL_SPECIAL_ONLY = 0x400,
    ZN_MODEL_SCALE_DOWN = 0x800,
};

struct ZnZoneDefEntry {
    u32 level = 0;
    u32 fadeband = 0;
    float fadeStart = 0.0f;
    float radiusSelf = 0.0f;
    float radiusLower = 0.0f;
    float density = 0.0f;
    float scale = 0.0f;
    u8 noise = 0;
    u32 modelCount = 0;
    u32 firstModel = 0;  // into the definition's per-model arrays
};

struct ZnZoneDef {
    std::u16string name;  // empty when imported from the bloated form
    u32 id = 0;
    u32 refs = 0;
    std::vector<ZnZoneDefEntry> entries;
    // Per model, in entry order.
    std::vector<float> thresholds;
    std::vector<u32> flags;
    std::vector<std::u16string> modelNames;
    std::vector<float> fadeDistances;
};

// One entry as stored: the arrays of a definition record at index i.
struct ZnEntrySource {
    u32 fadeband;
    float radiusSelf, radiusLower, density, scale;
    u8 noise;
    u32 modelCount;
};

struct ZnZoneDefTable {
    std::vector<ZnZoneDef*> defs = {nullptr};  // by id; slot 0 stays empty
    std::vector<u32> freeIds;
    u32 deletions = 0;
};

// The level of an entry: the smallest i with radiusSelf < 9.6 x 2^i, else 4.
u32 ZnEntryLevel(float radiusSelf);
// max(range - band, range / 2) over the level ranges and the fade bands
// {500, 1000, 2000}; a band above 2 counts as 1.
u32 ZnEntryFadeStart(u32 level, u32 fadeband);

enum class ZnDefResult { Created, BadId, Occupied };
// Creates a definition from its entries and its models (thresholds, flags and
// names, modelCount of each entry in turn). Id 0 takes the last freed id or
// the next slot. Entries that placement cannot use (scale outside 0..0.5,
// noise above 4, a radius or density negative or not finite, more than 256
// models) are left out with their models, each with one log line.
ZnDefResult ZnDefCreate(ZnZoneDefTable* table, u32 id, const std::u16string& name,
                        const std::vector<ZnEntrySource>& entries, const std::vector<float>& thresholds,
                        const std::vector<u32>& flags, const std::vector<std::u16string>& names, ZnZoneDef** out);
// The definition of an id, or null.
ZnZoneDef* ZnDefFind(const ZnZoneDefTable* table, u32 id);
void ZnDefAddRef(ZnZoneDef* def);
void ZnDefRelease(ZnZoneDef* def);
// Deletes every definition no zone uses; their ids become free.
void ZnDefDeleteUnreferenced(ZnZoneDefTable* table);
// Deletes the table's definitions; none may still be referenced.
void ZnDefTableDestroy(ZnZoneDefTable* table);

// Ground-cover texture list: each level-0 model's atlas slot size.
struct ZnTextureEntry {
    std::u16string name;
    u32 index;  // 1-based, in order of first appearance
    u32 width, height;
};

struct ZnModelTable {
    std::vector<ZnTextureEntry> textures;
    std::unordered_map<std::u16string, u32> byName;  // folded name -> position in textures
};

// Size code 0..15 -> (8 << ((k + 1) / 2), 8 << (k / 2)).
void ZnTextureSize(u32 code, u32* width, u32* height);
void ZnTexturesClear(ZnModelTable* table);
// Adds a name; a repeated one keeps its first entry.
void ZnTextureAdd(ZnModelTable* table, const std::u16string& name, u32 code);
const ZnTextureEntry* ZnTextureFind(const ZnModelTable* table, const std::u16string& name);
