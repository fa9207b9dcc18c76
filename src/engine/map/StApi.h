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

// The query's own form of the layer, built at import from the stored bytes
// (which stay as the file has them): the k-d tree as one array with a box per
// node around every object below it, and the objects' matrices and planes as
// floats in node order.
namespace ISight {
// Boxes are {x0, y0, z0, x1, y1, z1}; an object without a box has an
// unbounded one.
struct Node {
    float box[6];  // around the subtree's objects
    float split;
    u32 axis;
    u32 child[2];  // low, high; 0: none (the root is nobody's child)
    u32 group;     // the root of the node's own objects' groups; ~0: none
    u32 parent;    // ~0: the root
};
// Items in a hierarchy of boxes: a leaf lists `count` items from `first` in
// `order`, an inner group has its two halves at `first` and `first` + 1 in
// `groups`, split across `axis`.
struct Group {
    float box[6];
    u32 first, count, axis;
};
// Four boxes at once, lane by lane: inner children (count 0) name a Wide4,
// leaves `count` items from `child` in `order`; lanes past `lanes` are empty.
struct Wide4 {
    float lo[3][4], hi[3][4];
    u32 child[4], count[4];
    u32 lanes;
};
struct Item {
    float box[6];
    float m[12];  // world to local, rows {a, b, c, d}
    u32 object, firstHull, hulls;
    u32 node;  // where the stored tree holds it
};
struct Hull {
    u32 flags, planes, first;  // first float in `planes`
};
}  // namespace ISight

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
    std::vector<ISight::Node> nodes;
    std::vector<ISight::Group> groups;
    std::vector<ISight::Item> items;  // in node order
    std::vector<u32> order;           // items as the groups list them
    std::vector<ISight::Wide4> wide;  // every item in one hierarchy; empty when a stored node has two ways down
    std::vector<ISight::Hull> hullList;
    std::vector<float> planes;
    u32 depth = 0;  // the flat tree's deepest level
};

SightLayer* SightCreate(const u32 keys[4], const float rect[4]);
// Bloated streams only. Geometry that fails its checks is dropped (the layer
// answers "clear") with one log line; a malformed stream gives null.
SightLayer* SightImport(const u32 keys[4], const float rect[4], u32 size, const u8* data);
void SightDestroy(SightLayer* layer);
// -> 1 when something is hit before the end (*fraction below 1). Mask 0 is 8.
u32 SightQuerySegment(SightLayer* layer, const float start[3], const float end[3], u32 mask, float* fraction,
                      float radius);
// The flat form from the stored bytes and the boxes (import does it).
void SightBuildFlat(SightLayer* layer);
void SightSetObjectState(SightLayer* layer, s32 propId, u32 state);

// One hull against a local segment (radius 0) or swept sphere; planes are
// {a, b, c, d}. -> true and the fraction on a hit.
bool SightTestHull(const float* planes, u32 count, const float s[3], const float e[3], float radius, float* fraction);
