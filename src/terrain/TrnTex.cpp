#include "terrain/TrnTex.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Prop.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Str.h"
#include "terrain/TrnCreate.h"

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
