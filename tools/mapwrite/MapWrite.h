#pragma once
// Map file images from a plain description: the container, the Header, the
// dependency chunks and the streams of the small layers (map parameters,
// mission, light, visibility data). Test tool only: korvane never links it.
// Each stream may carry a count override and trailing bytes, so malformed
// fixtures come from the same description.

#include "base/rtl/Types.h"

#include <optional>
#include <string>
#include <utility>
#include <cstring>
#include <vector>

namespace mapw {

using Bytes = std::vector<u8>;

// Little-endian writers of the map and path streams.
inline void Put8(Bytes& b, u8 v) {
    b.push_back(v);
}
inline void Put16(Bytes& b, u16 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
inline void Put32(Bytes& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
}
inline void PutF(Bytes& b, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

constexpr u32 kFormRaw = 0, kFormStripped = 1, kFormBloated = 2;
constexpr u32 kLayerHeader = 0, kLayerTerrain = 2, kLayerZones = 3, kLayerProps = 4, kLayerWater = 6,
              kLayerMission = 7, kLayerPath = 8, kLayerEnvironment = 9, kLayerParams = 12, kLayerLight = 15,
              kLayerVisData = 20;
constexpr u32 kDepSignature = 0x29939830, kDepSignatureOld = 0x76981124;
constexpr float kTile = 3072.0f;

inline u32 DataId(u32 layer, u32 form) {
    return layer | (form << 28);
}
inline u32 DepId(u32 layer, u32 form) {
    return DataId(layer, form) | 0x01000000u;
}

// The one rectangle rule: finite, x0 < x1, y0 < y1, both sides multiples of
// 3072 and at most 63 x 3072.
bool RectValid(const float rect[4]);

struct Params {
    float rect[4] = {-3072, -3072, 3072, 3072};
    u32 word = 0x03000020;  // version 3, bit 0x20
    u32 keys[4] = {};       // as the map reads them back
    std::u16string maskName;  // the name the map loads under; empty: keys stored as given
    u32 magic = 0x5943EEEF;
    u8 version = 2;
};

struct MissionPoint {
    s32 x = 0, y = 0;
    s8 angle = 0;
    u32 value = 0;
};

struct Mission {
    float eye[3] = {0, 0, -7000};
    float target[3] = {0, 1, 0};
    std::vector<MissionPoint> list0, list1;
    std::vector<std::pair<float, float>> list2;
    std::optional<u16> count0, count1, count2;  // written in place of the true counts
    u32 magic = 0x40010020;
    u8 version = 10;
};

struct Light {
    s32 x = 0, y = 0, z = 0;
    u32 inner = 0, outer = 0;
    u8 blue = 0, green = 0, red = 0;
    u8 intensity = 128;  // b x 0.234375 - 30
};

struct Lights {
    std::vector<Light> lights;
    std::optional<u16> count;
    u32 magic = 0x4554494C;
    u8 version = 2;
};

struct VisTile {
    bool present = true;
    float base = 0, scale = 1;
    std::vector<u8> values;  // 256 values, run-length coded on writing
    Bytes raw;               // when not empty: the coded bytes as given
};

struct VisData {
    float heightBias = 240;
    u32 columns = 2, rows = 2;  // the map rectangle's tiles
    std::vector<VisTile> tiles;  // row-major, columns x rows
    std::optional<u32> size;     // the data size word
    u32 version = 0;
    u32 magic = 0x44534956;
};

struct Deps {
    Deps() = default;
    Deps(u32 layer_, std::vector<std::u16string> names_, u32 signature_ = kDepSignature, u8 version_ = 1,
         Bytes tail_ = {})
        : layer(layer_), names(std::move(names_)), signature(signature_), version(version_), tail(std::move(tail_)) {}
    u32 layer = 0;
    std::vector<std::u16string> names;
    u32 signature = kDepSignature;
    u8 version = 1;
    Bytes tail;                 // bytes after the names
    std::optional<u32> form;    // the map's form unless given
};

struct Chunk {
    u32 id = 0;
    Bytes body;
};

struct Map {
    u32 containerType = 3;
    u32 form = kFormBloated;
    bool header = true;
    u32 headerMagic = 0x39871124, headerVersion = 3;
    std::optional<Params> params = Params{};
    std::optional<Mission> mission;
    std::optional<Lights> light;
    std::optional<VisData> visData;
    std::vector<Deps> deps;
    std::vector<Chunk> chunks;  // any further chunks by id (the later layers' bodies)
    bool allowBadRect = false;  // for fixtures of the rectangle rule
    // Trailing bytes of each small layer's stream.
    Bytes paramsTail, missionTail, lightTail, visDataTail;
};

Bytes ParamsStream(const Params& p, const Bytes& tail = {});
Bytes MissionStream(const Mission& m, const Bytes& tail = {});
Bytes LightStream(const Lights& l, const Bytes& tail = {});
Bytes VisDataStream(const VisData& v, const Bytes& tail = {});
Bytes DepsChunk(const Deps& d);
// 256 values as the tile reader lowers them: a run of n >= 2 is v, v, n - 2.
Bytes VisRunCode(const std::vector<u8>& values);
// The whole image; empty when the rectangle breaks the rule (unless allowed).
Bytes Write(const Map& map);

}  // namespace mapw
