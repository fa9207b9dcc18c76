#pragma once
// The streams of the environment, water, locations, shore and sound-region
// layers from plain descriptions. Raw bytes per record where the layer stores
// quantised values, so fixtures can hold any byte; overrides of counts and
// trailing bytes give malformed streams. Test tool only.

#include "mapwrite/MapWrite.h"

#include <array>
#include <optional>
#include <vector>

namespace mapw {

constexpr u32 kLayerLocations = 10, kLayerShore = 16, kLayerSound = 18;

// --- Environment ---
struct EnvCloud {
    u8 opacity = 255, alphaFade = 0;
    u32 altitude = 1600;
    u8 textureScale = 51, scrollSpeed = 128;
    u16 texture = 0xFFFF;
};
struct EnvPost {
    u8 post0 = 0, post1 = 255, post2 = 0;
    u32 colour = 0xFFFFFF;  // 0xRRGGBB
};
struct EnvFog {
    u32 colour = 0x608080;
    u32 start = 5000, end = 15000;
    s32 hazeNear = -1000, hazeFar = -1000;
};
struct EnvLight {
    u32 colour = 0xC8C8FF;
    u8 intensity = 179;
    u32 second = 0xFFFF80;
    u8 secondIntensity = 205;
};
struct EnvSky {
    u8 value0 = 255;
    u16 sky0 = 0xFFFF, sky1 = 0xFFFF, sky2 = 0xFFFF, sky3 = 0xFFFF;
    u8 value2 = 0;
    u16 value3 = 32768, value4 = 32768;
    u8 value5 = 0;
    u8 value1 = 0;  // written with 16-byte records only
};
struct EnvWater {
    u8 kind = 1;
    u32 flags = 7;
    float level = 0.0f;
    float values[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
    u32 colour0 = 0xC080B0D0, colour1 = 0x60808080;
    u16 texture0 = 0xFFFF, texture1 = 0xFFFF;
};
struct EnvWind {
    u8 azimuth = 0, elevation = 0, gust = 0, strength = 0;
};
// Indexes into the eight tables: cloud, post, fog, light, light texture, sky,
// water, wind.
using EnvRecord = std::array<u16, 8>;

struct EnvRegion {
    EnvRecord env = {};
    s32 x = 0, y = 0;
    u32 inner = 0, outer = 0;
};
struct EnvTag {
    u16 id = 0, environment = 0xFFFF;
    u8 flags = 0;
};
struct EnvPolygon {
    EnvPolygon(u16 region_, std::vector<std::pair<float, float>> points_, std::optional<u8> count_ = {})
        : region(region_), points(std::move(points_)), count(count_) {}
    u16 region = 0;
    std::vector<std::pair<float, float>> points;
    std::optional<u8> count;  // the stored point count unless given
};

struct Environment {
    u32 magic = 0x92991030, version = 16;  // 0x00010010: 16-byte sky records
    std::vector<EnvCloud> clouds = {EnvCloud{}};
    std::vector<EnvPost> posts = {EnvPost{}};
    std::vector<EnvFog> fogs = {EnvFog{}};
    std::vector<EnvLight> lights = {EnvLight{}};
    std::vector<u16> lightTextures = {0xFFFF};
    std::vector<EnvSky> skies = {EnvSky{}};
    std::vector<EnvWater> waters = {EnvWater{}};
    std::vector<EnvWind> winds = {EnvWind{}};
    EnvRecord defaults = {};
    u8 sunAngle = 32;  // 1/256 turns
    std::vector<EnvRegion> regions;
    std::vector<EnvTag> tags;
    std::optional<std::vector<EnvPolygon>> polygons;
    std::optional<u16> regionCount, tagCount;  // stored counts unless given
    u32 skipChunk = 0xFFFFFFFF;                // a sub-chunk id left out
    bool end = true;
    Bytes tail;
};

Bytes EnvironmentStream(const Environment& e);

// --- Locations (the compact form) ---
struct LocPoint {
    float x = 0, y = 0;
    u8 angle = 0;    // 1/256 turns
    u16 value = 0;   // x 65535/65536
};
struct LocChunk {
    LocChunk(u8 id_, std::vector<LocPoint> points_, std::optional<u16> count_ = {})
        : id(id_), points(std::move(points_)), count(count_) {}
    u8 id = 0;  // 0 or 1 (any byte for malformed fixtures)
    std::vector<LocPoint> points;
    std::optional<u16> count;
};
struct Locations {
    u32 magic = 0x090923F8, version = 0;
    std::vector<LocChunk> chunks;
    bool end = true;
    Bytes tail;
};
Bytes LocationsStream(const Locations& l);

// --- Water: the quality switch; the layer's name list holds the bump frames ---
struct Water {
    u32 version = 1;
    u8 quality = 1;  // 0 normal reflection, else high
    bool empty = false;  // an empty stream (quality 1)
    Bytes tail;
};
Bytes WaterStream(const Water& w);
// n frame names ("water/frame00.dds" ...), for the layer's dependency chunk.
std::vector<std::u16string> WaterFrameNames(u32 n = 32);

}  // namespace mapw
