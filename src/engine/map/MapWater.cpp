#include "engine/map/MapWater.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"

#include <cmath>
#include <string>
#include <vector>

struct MapWater {
    u32 quality = 0;
    float surface = 0.0f;
    float far = 28072.0f;
    u32 mode = 5;  // not chosen
    u32 visible = 1;
    std::vector<std::u16string> frames;
    std::u16string texture0, texture1;
};

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kPeriods[3] = {21.96f, 6.73f, 2.7f};
// The wave phases continue across maps.
float s_phase[3] = {};

u32 FloorPow2(u32 v, u32 limit) {
    if (v == 0) return 0;
    u32 p = 1;
    while (p * 2 <= v && p * 2 <= limit) p *= 2;
    return p;
}

}  // namespace

MapWater* WaterCreate() {
    return new MapWater;
}

MapWater* WaterImport(u32 size, const u8* data, const char16_t* names) {
    auto* water = new MapWater;
    if (size == 0) water->quality = 1;
    else if (data && size >= 5 && LeGet32(data) == 1) water->quality = data[4] ? 1 : 0;
    for (const char16_t* n = names; n && *n && water->frames.size() < 32; n += StrLenW(n) + 1)
        water->frames.emplace_back(n);
    // Fewer than 32 frame names is a broken layer: the animation indexes all 32.
    if (water->frames.size() < 32) {
        delete water;
        return nullptr;
    }
    return water;
}

void WaterDestroy(MapWater* water) {
    delete water;
}

void WaterSetTexture0(MapWater* water, const char16_t* name) {
    KV_ASSERT(water);
    water->mode = 5;
    water->texture0 = name ? name : u"";
}

void WaterSetTexture1(MapWater* water, const char16_t* name) {
    KV_ASSERT(water);
    water->mode = 5;
    water->texture1 = name ? name : u"";
}

u32 WaterDesiredMode(const WaterEnvParams& p) {
    if (p.water[6] > 0.0f) return p.water[7] != 0.0f ? 4 : 3;
    return p.water[2] > 0.0f ? 2 : 1;
}

void WaterReflectionSize(u32 w, u32 h, u32 quality, u32* outW, u32* outH) {
    const bool none = w < 2 || h < 2;
    if (!quality) {
        w /= 2;
        h /= 2;
    }
    u32 width = none ? 0 : FloorPow2(w, quality ? 1024 : 512);
    u32 height = none ? 0 : FloorPow2(h, quality ? 512 : 256);
    if (width < height) height = width;
    else if (width > 8 * height) width = 8 * height;
    *outW = width;
    *outH = height;
}

void WaterUpdate(MapWater* water, const Vec3&, float seconds, const Vec3&, const u8*, const WaterEnvParams& p,
                 u32* reflects) {
    KV_ASSERT(water && reflects);
    for (u32 k = 0; k < 3; ++k) {
        s_phase[k] += float(seconds * kTwoPi / kPeriods[k]);
        if (s_phase[k] >= float(kTwoPi)) s_phase[k] -= float(kTwoPi);
    }
    water->surface = 2.0f * p.water[0] *
                         (0.75f * std::sin(s_phase[0]) + 0.5f * std::sin(s_phase[1]) + 0.25f * std::sin(s_phase[2])) -
                     p.waterLevel;
    water->far = p.far;
    water->visible = (p.waterColor0 >> 24) != 0 || (p.waterColor1 >> 24) != 0;
    // The surface is not drawn yet (mode 0 has no reflection), so no
    // reflection image is asked for.
    water->mode = 0;
    *reflects = 0;
}

float WaterGetSurface(const MapWater* water) {
    KV_ASSERT(water);
    return water->surface;
}

u32 WaterGetQuality(const MapWater* water) {
    return water->quality;
}

const char16_t* WaterFrameName(const MapWater* water, u32 index) {
    KV_ASSERT(index < water->frames.size());
    return water->frames[index].c_str();
}

void WaterResetForTest() {
    s_phase[0] = s_phase[1] = s_phase[2] = 0.0f;
}
