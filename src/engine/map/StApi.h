#pragma once
// The sight layer: convex hulls that block line of sight, each placed by a
// world-to-local matrix and filed in a 2-D k-d tree over their footprints.
// It answers whether a segment, or a sphere swept along one, hits a hull and
// where (the fraction, 1 = clear). Props switch some hulls through a state
// per object. Game thread only (the map's).

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

#include <unordered_map>
#include <vector>

constexpr u32 kSightMagic = 0x53474854;  // "THGS"
constexpr u32 kSightVersion = 2;
constexpr u32 kSightObjectSize = 56;

struct SightLayer {
    u32 keys[4] = {};
    float rect[4] = {};
    std::vector<u8> tree, objects, hulls;  // chunks 0, 1 and 2 as stored
    u32 objectCount = 0;
    std::unordered_map<s32, u32> propIndex;  // prop id -> first object with it
    std::vector<u32> stamps, states;
    u32 counter = 0;
    // Per object a world box around its hulls {x0, y0, z0, x1, y1, z1} that a
    // segment query must touch before the object is transformed (computed at
    // import); cull 0: always tested.
    std::vector<float> boxes;
    std::vector<u8> cull;
};

SightLayer* SightCreate(const u32 keys[4], const float rect[4]);
// Bloated streams only. Geometry that fails its checks is dropped (the layer
// answers "clear") with one log line; a malformed stream gives null.
SightLayer* SightImport(const u32 keys[4], const float rect[4], u32 size, const u8* data);
void SightDestroy(SightLayer* layer);
// -> 1 when something is hit before the end (*fraction below 1). Mask 0 is 8.
u32 SightQuerySegment(SightLayer* layer, const float start[3], const float end[3], u32 mask, float* fraction,
                      float radius);
void SightSetObjectState(SightLayer* layer, s32 propId, u32 state);

// One hull against a local segment (radius 0) or swept sphere; planes are
// {a, b, c, d}. -> true and the fraction on a hit.
bool SightTestHull(const float* planes, u32 count, const float s[3], const float e[3], float radius, float* fraction);
