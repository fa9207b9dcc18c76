#pragma once
// The streams of the props, collision, cube-map, occluder and sight layers
// from plain descriptions, both forms where a layer has two. Test tool only.

#include "mapwrite/MapWrite.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace mapw {

constexpr u32 kLayerCollision = 14, kLayerSight = 17, kLayerCubeMap = 19, kLayerOccluders = 21;

// --- Props ---
struct CompactProp {
    u16 name = 0;
    float position[3] = {};
    u8 a = 0, b = 0, c = 0;   // angles in 1/256 turns
    u8 scale = 128;           // 0.0078125 + code x 255 / 32768
    u8 flags = 0;
    std::vector<std::pair<s16, s16>> offsets;
};

struct PropIdEntry {
    u16 id = 0, index = 0;
};

struct PropTextureEntry {
    u16 index = 0, name = 0;
};

struct PropsStripped {
    std::vector<CompactProp> props;
    std::vector<PropIdEntry> ids;
    std::optional<std::vector<PropTextureEntry>> textures;
    u8 version = 17;
    u32 magic = 0x39583392;
    bool end = true;
};

struct BloatedProp {
    u16 name = 0;
    float position[3] = {};
    float up[3] = {0, 0, -1};
    float forward[3] = {0, 1, 0};
    float scale = 1.0f;
    float radius = 0.0f;
    u8 flags = 0;
    std::vector<std::pair<float, float>> points;
};

struct OutlineRecord {
    float x = 0, y = 0, z = 0;
    u32 map = 0, flags = 0;
    u16 link = 0, peer = 0;
};

struct PropsBloated {
    std::vector<BloatedProp> props;
    std::vector<OutlineRecord> outlines;
    std::vector<u16> groups;
    std::vector<std::pair<float, float>> links;
    std::vector<PropIdEntry> ids;
    std::optional<std::vector<PropTextureEntry>> textures;
    u8 version = 17;
    u32 magic = 0x39583392;
    bool end = true;
};

Bytes PropsStrippedStream(const PropsStripped& p);
Bytes PropsBloatedStream(const PropsBloated& p);

// --- Collision ---
struct CollisionPoint {
    s32 x = 0, y = 0;
    u8 flags = 0;
};

struct Collision {
    std::vector<std::vector<CollisionPoint>> groups;
    std::optional<u16> total;  // the true point count unless given
    u32 signature = 0xFA9A8550;
    u8 version = 0;
};

Bytes CollisionStream(const Collision& c);

// --- Cube maps ---
// A DDS cube image of uncompressed 32-bit faces (A8R8G8B8) of one colour
// per face, with `levels` levels.
Bytes DdsCube(u32 side, u32 levels, const std::array<u32, 6>& argb);

struct CubeSample {
    float x = 0, y = 0, z = 0;
    u32 flags = 1;
    Bytes image;
};

struct CubeMaps {
    std::vector<CubeSample> samples;
    u32 magic = 0x45425543;
    u32 version = 2;
    bool end = true;
};

Bytes CubeMapStream(const CubeMaps& c);

// --- Occluders ---
struct Occluder {
    u32 tag = 0;
    std::vector<std::array<float, 3>> points;
};

struct OccluderSet {
    std::vector<Occluder> occluders;
    u32 magic = 0x46554342;
    u32 version = 1;
    bool end = true;
};

Bytes OccluderStream(const OccluderSet& o);

// --- Sight ---
struct SightHull {
    u32 flags = 8;
    std::vector<std::array<float, 4>> planes;  // a x + b y + c z + d <= 0 inside
};

struct SightObject {
    float matrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};  // world to local, rows
    s32 propId = -1;
    std::vector<SightHull> hulls;
    float footprint[4] = {};  // world {x0, y0, x1, y1}: the tree's placement
};

struct Sight {
    std::vector<SightObject> objects;
    u32 leafSize = 2;  // objects a node keeps before it splits
    u32 magic = 0x53474854;
    u32 version = 2;
};

// The Bloated stream: a k-d tree by median splits of the footprints; an
// object goes below a split only when its whole footprint lies on one side.
Bytes SightBloatedStream(const Sight& s);
Bytes SightStrippedStream();
// Box hull planes for an axis-aligned box in local space.
SightHull BoxHull(const float min[3], const float max[3], u32 flags = 8);

}  // namespace mapw
