#include "engine/map/MapWater.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"

#include <algorithm>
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
    u32 capable[5] = {1, 1, 1, 1, 1};  // modes still worth trying
    HHandle base = nullptr, material = nullptr, model = nullptr;
};

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kPeriods[3] = {21.96f, 6.73f, 2.7f};
// The wave phases continue across maps.
float s_phase[3] = {};

// The pattern scroll continues across maps.
float s_pattern[2] = {};

bool CanDraw() {
    return PropIsInteractive() && GrDeviceDefaultId() != 0xFFFFFFFFu;
}

void DropModel(MapWater* water) {
    HandleClose(water->model);
    HandleClose(water->material);
    HandleClose(water->base);
    water->model = water->material = water->base = nullptr;
    water->mode = 5;
}

// Mode 0: the base texture (texture name 0, else black) over the model
// colour, its coordinates generated from the vertex positions through
// texture transform 0.
HHandle BuildPlainMaterial(MapWater* water) {
    if (!water->base) {
        const u8 black[4] = {0, 0, 0, 255};
        water->base = water->texture0.empty() ? GrTextureCreateColor(black) : GrTextureLoad(water->texture0.c_str(), 0);
    }
    if (!water->base) return nullptr;
    const u32 op = 7, word = 0x980;
    const s32 coord = -1, transform = 0;
    return GrMaterialCreate(1, &water->base, &op, &word, &coord, &transform, 64, 4);
}

// The shaded modes (reflection, bump frames, bump texture, programs) have no
// material in this client yet: each is given up as a device would give up a
// material it cannot prepare, and the water draws in mode 0.
HHandle BuildModeMaterial(MapWater*, u32) {
    return nullptr;
}

void BuildModel(MapWater* water, u32 desired) {
    for (u32 mode = std::min(desired, 4u); mode >= 1 && water->mode == 5; --mode) {
        if (!water->capable[mode]) continue;
        HHandle m = BuildModeMaterial(water, mode);
        if (m && GrDevicePrepareMaterial(nullptr, m)) {
            water->material = m;
            water->mode = mode;
        } else {
            HandleClose(m);
            water->capable[mode] = 0;
        }
    }
    if (water->mode == 5) {
        water->material = BuildPlainMaterial(water);
        water->mode = 0;
    }
    std::vector<float> vertices;
    std::vector<u16> indices;
    WaterMesh(water->far, &vertices, &indices);
    HHandle geoset = GrGeosetCreate(u32(vertices.size() / 6), GR_FVF_POSITION | GR_FVF_NORMAL, vertices.data(),
                                    u32(indices.size()), indices.data(), 0);
    if (geoset && water->material) water->model = GrModelCreate(1, &geoset, &water->material, nullptr, nullptr);
    HandleClose(geoset);
    if (water->model) GrModelSetLayer(water->model, 7);
}

void Shade(MapWater* water, const Vec3& position, float seconds, const WaterEnvParams& p) {
    const u32 colour = p.waterColor1;
    GrModelSetPartColor(water->model, 0, &colour);
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    const float at[3] = {0.0f, 0.0f, water->surface};
    GrTransTranslate(GR_TRANS_MODEL, at);
    GrModelSetTransform(water->model, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
    // The pattern drifts with the wind; the mesh follows the view, so the
    // view's position is added back to keep the pattern on the world.
    const float j = seconds * p.water[5] * 0.01f;
    s_pattern[0] += p.wind[0] * j;
    s_pattern[1] += p.wind[1] * j;
    const float scale = p.water[4] * 0.00025f;
    const float factors[3] = {scale, scale, scale};
    const float offset[3] = {s_pattern[0] + position.x * scale, s_pattern[1] + position.y * scale, 0.0f};
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    GrTransScaleTranslate(GR_TRANS_TEXTURE, factors, offset);
    GrModelSetTextureTransform(water->model, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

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
    if (!water) return;
    DropModel(water);
    delete water;
}

void WaterSetTexture0(MapWater* water, const char16_t* name) {
    KV_ASSERT(water);
    DropModel(water);
    water->texture0 = name ? name : u"";
}

void WaterSetTexture1(MapWater* water, const char16_t* name) {
    KV_ASSERT(water);
    DropModel(water);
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

void WaterUpdate(MapWater* water, const Vec3& position, float seconds, const Vec3&, const u8*,
                 const WaterEnvParams& p, u32* reflects) {
    KV_ASSERT(water && reflects);
    for (u32 k = 0; k < 3; ++k) {
        s_phase[k] += float(seconds * kTwoPi / kPeriods[k]);
        if (s_phase[k] >= float(kTwoPi)) s_phase[k] -= float(kTwoPi);
    }
    water->surface = 2.0f * p.water[0] *
                         (0.75f * std::sin(s_phase[0]) + 0.5f * std::sin(s_phase[1]) + 0.25f * std::sin(s_phase[2])) -
                     p.waterLevel;
    const u32 desired = WaterDesiredMode(p);
    if ((water->mode != 5 && desired != water->mode && water->capable[desired]) || water->far != p.far) {
        DropModel(water);
        water->far = p.far;
    }
    if (!water->model && CanDraw()) BuildModel(water, desired);
    water->visible = (p.waterColor0 >> 24) != 0 || (p.waterColor1 >> 24) != 0;
    if (water->model && water->visible) Shade(water, position, seconds, p);
    // Only modes 1 to 4 draw the reflection image.
    *reflects = water->mode >= 1 && water->mode <= 4 && (p.waterColor0 >> 24) != 0 && (p.waterColor1 >> 24) != 255;
}

void WaterDraw(MapWater* water, TArray<HHandle>* list) {
    KV_ASSERT(water && list);
    if (water->visible && water->model) list->Add(water->model);
}

u32 WaterGetMode(const MapWater* water) {
    return water->mode;
}

HHandle WaterGetModel(const MapWater* water) {
    return water->model;
}

void WaterMesh(float far, std::vector<float>* vertices, std::vector<u16>* indices) {
    vertices->assign({0, 0, 0, 0, 0, -1});
    indices->clear();
    for (u32 i = 0; i < 16; ++i) {
        const float t = float(i) / 15.0f, radius = t * t * far;
        for (u32 k = 0; k < 24; ++k) {
            const float angle = float(k) * 6.2831855f / 23.0f;
            vertices->insert(vertices->end(), {std::cos(angle) * radius, std::sin(angle) * radius, 0, 0, 0, -1});
        }
    }
    for (u16 n = 0; n < 23; ++n) indices->insert(indices->end(), {0, u16(n + 2), u16(n + 1)});
    indices->insert(indices->end(), {0, 1, 24});
    for (u32 e = 0; e < 15; ++e)
        for (u32 h = 0; h < 23; ++h) {
            const u16 a = u16(1 + 24 * e + h), b = u16(a + 1), c = u16(1 + 24 * (e + 1) + h + 1), d = u16(c - 1);
            indices->insert(indices->end(), {a, b, c, a, c, d});
        }
}

void WaterFresnelRow(u32 n, std::vector<u8>* row) {
    row->resize(n);
    for (u32 i = 0; i < n; ++i) (*row)[i] = u8(std::floor(255.0 / std::pow(double(i) / n + 1.0, 8.0)));
}

void WaterGlintTexels(u32 n, std::vector<u8>* texels) {
    texels->resize(size_t(n) * n);
    for (u32 row = 0; row < n; ++row)
        for (u32 col = 0; col < n; ++col) {
            const double x = double(col) / n - 0.5, y = double(row) / n - 0.5;
            const double r = std::sqrt(x * x + y * y);
            const double v = std::floor(std::pow(1.0 - r * 1.6666666, 8.0) * 255.0);
            (*texels)[size_t(row) * n + col] = u8(std::clamp(v, 0.0, 255.0));
        }
}

void WaterBumpTexels(u32 n, float a, std::vector<s8>* texels) {
    texels->resize(size_t(n) * n * 2);
    for (u32 row = 0; row < n; ++row)
        for (u32 col = 0; col < n; ++col) {
            const double d = double(row) / n - 0.5, c = double(col) / n - 0.5;
            const double a1 = (0.85 * c - d) * 150, a2 = (0.85 * d - c) * 80, a3 = (c + d) * 140, a4 = (c + d) * 55;
            const double du = a * (24 * std::cos(a3) + 32 * std::cos(a2) + 24 * std::cos(a1) + 32 * std::cos(a4));
            const double dv = a * (24 * std::sin(a3) + 32 * std::sin(a2) + 24 * std::sin(a1) + 32 * std::sin(a4));
            (*texels)[(size_t(row) * n + col) * 2] = s8(std::lround(du));
            (*texels)[(size_t(row) * n + col) * 2 + 1] = s8(std::lround(dv));
        }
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
    s_pattern[0] = s_pattern[1] = 0.0f;
}
