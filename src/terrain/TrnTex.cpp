#include "terrain/TrnTex.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Prop.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/texture/GrTexture.h"
#include "terrain/TrnCreate.h"

#include <cmath>
#include <cstring>

namespace {

void FreeNames(TrnTex* tex) {
    for (char16_t* name : tex->names) MemFree(name);
    tex->names.Destroy();
}

// Every loaded chunk gets new work: kind 1 re-textures, kind 2 re-lights.
void Refresh(TrnTerrain* terrain, u32 kind) {
    TrnUpdateFinish(terrain);
    TrnInvalidate(terrain, terrain->update.window, kind);
    TrnUpdateFinish(terrain);
}

}  // namespace

void TrnTexCreate(TrnTex* tex) {
    // The defaults are the members' own initial values.
    RandomPmSeed(&tex->random, 0);
    if (PropIsInteractive())
        tex->lightBuffer = static_cast<u8*>(MemAlloc(TRN_TEX_LIGHT_BUFFER, MEM_ZERO, __FILE__, __LINE__));
}

void TrnTexDestroy(TrnTex* tex) {
    FreeNames(tex);
    tex->averageColors.Destroy();
    MemFree(tex->lightBuffer);
    tex->lightBuffer = nullptr;
    for (HHandle* h : {&tex->overlay, &tex->blank, &tex->shiny}) {
        HandleClose(*h);
        *h = nullptr;
    }
}

void TrnTexSetLoad(TrnTex* tex, u32 count, const char16_t* const* names) {
    FreeNames(tex);
    for (u32 i = 0; i < count; ++i) tex->names.Add(StrDupW(names[i]));
}

void TrnTexSetQuality(TrnTex* tex, u32 level) {
    KV_ASSERT(level < 5);
    tex->quality = level;
    tex->stageFlags = level < 3 ? 384 : 8576;
}

void TrnSetAlternateData(TrnTerrain* terrain, u32 flag) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    if (terrain->tex.alternateData == flag) return;
    TrnUpdateFinish(terrain);
    terrain->tex.alternateData = flag;
    Refresh(terrain, 1);
}

u32 TrnLightColorFromRgb(const u8* bgr) {
    u32 c[3] = {bgr[2], bgr[1], bgr[0]};  // red, green, blue
    const u32 largest = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
    if (float(largest) > 0.15f * 255.0f) {
        const float scale = 0.15f / (float(largest) / 255.0f);
        for (u32& v : c) v = MathRoundU(float(v) * scale);
    }
    const u32 r = (c[0] * 31 + 128) / 255, g = (c[1] * 63 + 128) / 255, b = (c[2] * 31 + 128) / 255;
    const u32 word = r << 11 | g << 5 | b;
    return word | word << 16;
}

void TrnSetLightColorRgb(TrnTerrain* terrain, const u8* bgr) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.lightColor = TrnLightColorFromRgb(bgr);
    Refresh(terrain, 2);
}

void TrnSetLightColor(TrnTerrain* terrain, u16 rgb565) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.lightColor = u32(rgb565) | u32(rgb565) << 16;
    Refresh(terrain, 2);
}

void TrnSetAmbient(TrnTerrain* terrain, float level) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.ambient = level;
    Refresh(terrain, 2);
}

void TrnSetDiffuse(TrnTerrain* terrain, float level) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    terrain->tex.diffuse = level;
    Refresh(terrain, 2);
}

void TrnSetSunElevation(TrnTerrain* terrain, float angle) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    TrnTex& tex = terrain->tex;
    tex.sunElevation = angle;
    tex.sunCos = std::cos(angle);
    tex.sunZero = 0;
    tex.sunSin = std::sin(angle);
    Refresh(terrain, 2);
}

void TrnSetShiny(TrnTex* tex, const char16_t* name, float strength, float scale, float nScale, float height) {
    KV_ASSERT(tex != nullptr);
    tex->shinyStrength = strength;
    tex->shinyScale = scale;
    tex->nScale = nScale;
    tex->shinyHeight = height;
    HandleClose(tex->shiny);
    tex->shiny = name && *name ? GrTextureLoad(name, 0) : nullptr;
    if (GrDeviceDefaultId() == 0xFFFFFFFFu) return;
    auto set = [](const char* constant, float a, float b, float c, float d) {
        const float lanes[4] = {a, b, c, d};
        u32 words[4];
        std::memcpy(words, lanes, sizeof(words));
        GrDeviceSetConstant(nullptr, GrMatConstLookupVector(constant), words);
    };
    const float inverse = scale != 0 ? 1.0f / scale : 0.0f;
    set("trnShinyScale", inverse, inverse, inverse, inverse);
    set("trnShinyStrength", strength, strength, strength, strength);
    set("trnShinyHeight", -1.0f / (2.0f * height), 0, 0, 0);
    set("trnNScale", nScale, 0, 0, 0);
    set("trnConst0", 1, 0, 0, 0);
    set("trnShinyStep", -0.472f, 17.857141f, -2, 3);
}
