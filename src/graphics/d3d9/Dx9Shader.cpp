// State and constant caches: a draw changes on the device only what differs
// from what the device already holds.

#include "graphics/d3d9/Dx9Shader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/d3d9/Dx9Dev.h"

using IDx9::DxDevice;

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;

u32 RenderDefaultOrNone(u32 state) {
    switch (state) {
    case 8: return 3;
    case 15: return 0;
    case 19: return 2;
    case 20: return 1;
    case 22: return 3;
    case 24: return 0;
    case 25: return 8;
    case 27: return 0;
    case 34: return 0;
    case 55: return 1;
    case 56: return 8;
    default: return kNone;
    }
}

u32 SamplerDefaultOrNone(u32 state) {
    switch (state) {
    case 1: case 2: return 1;
    case 5: case 6: return 1;
    case 7: return 0;
    case 8: return 0;
    case 10: return 1;
    default: return kNone;
    }
}

u32 StageDefaultOrNone(u32 stage, u32 state) {
    switch (state) {
    case 1: return stage == 0 ? 4 : 1;
    case 2: case 5: return 2;
    case 3: case 6: return 1;
    case 4: return stage == 0 ? 2 : 1;
    case 7: case 8: case 9: case 10: return 0;
    case 11: return stage;
    case 24: return 0;
    default: return kNone;
    }
}

[[noreturn]] void MissingDefault(u32 state) {
    LogPrintA(2, "index %u", state);
    KV_FATAL("state without a default");
}

const char* const kNames[54] = {
    "grProjection", "grView", "grViewProj", "grWorld", "grWorldView", "grWorldViewProj", "grLightAmbient",
    "grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2", "grLightDirDiffuse3", "grLightDirDiffuse4",
    "grLightDirDiffuse5", "grLightDirDiffuse6", "grLightDirDiffuse7", "grLightDirDir0", "grLightDirDir1",
    "grLightDirDir2", "grLightDirDir3", "grLightDirDir4", "grLightDirDir5", "grLightDirDir6", "grLightDirDir7",
    "grLightPtDiffuse0", "grLightPtDiffuse1", "grLightPtDiffuse2", "grLightPtDiffuse3", "grLightPtDiffuse4",
    "grLightPtDiffuse5", "grLightPtDiffuse6", "grLightPtDiffuse7", "grLightPtPos0", "grLightPtPos1",
    "grLightPtPos2", "grLightPtPos3", "grLightPtPos4", "grLightPtPos5", "grLightPtPos6", "grLightPtPos7",
    "grTexTrans0", "grTexTrans1", "grTexTrans2", "grTexTrans3", "grTexTrans4", "grTexTrans5", "grTexTrans6",
    "grTexTrans7", "grCameraPosition", "grModelColor", "grTime", "grHazeColor", "grHazeHeight", "grHazeParams",
    "grBones",
};

// Applies one mask of a set: states the cache marks but the set lacks go back
// to their defaults; states of the set are set where they differ.
template <typename Default, typename Set>
const u32* ApplyMask(u32 base, u32& cacheMask, u32* cacheValues, u32 mask, const u32* values, Default def,
                     Set set) {
    for (u32 gone = cacheMask & ~mask; gone; gone &= gone - 1) {
        u32 k = u32(std::countr_zero(gone));
        set(base + k, def(base + k));
    }
    for (u32 m = mask; m; m &= m - 1) {
        u32 k = u32(std::countr_zero(m));
        u32 v = *values++;
        if (!((cacheMask >> k) & 1) || cacheValues[k] != v) set(base + k, v);
        cacheValues[k] = v;
    }
    cacheMask = mask;
    return values;
}

}  // namespace

u32 Dx9ShaderRenderDefault(u32 state) {
    u32 v = state < 64 ? RenderDefaultOrNone(state) : kNone;
    if (v == kNone) MissingDefault(state);
    return v;
}

u32 Dx9ShaderSamplerDefault(u32 state) {
    u32 v = state < 32 ? SamplerDefaultOrNone(state) : kNone;
    if (v == kNone) MissingDefault(state);
    return v;
}

u32 Dx9ShaderStageDefault(u32 stage, u32 state) {
    u32 v = state < 32 ? StageDefaultOrNone(stage, state) : kNone;
    if (v == kNone) MissingDefault(state);
    return v;
}

void Dx9ShaderSetRenderState(DxDevice* d, u32 state, u32 value) {
    KV_ASSERT(state < 64);
    u32& mask = d->renderMask[state >> 5];
    const u32 bit = 1u << (state & 31);
    const u32 def = Dx9ShaderRenderDefault(state);
    const u32 current = (mask & bit) ? d->renderValues[state] : def;
    if (current == value) return;
    DX9_CHECK(d->device->setRenderState(state, value));
    d->renderValues[state] = value;
    if (value == def) mask &= ~bit;
    else mask |= bit;
}

void Dx9ShaderApplyRenderSet(DxDevice* d, u32 length, const u32* set) {
    KV_ASSERTM(length >= 2 && length == 2 + u32(std::popcount(set[0])) + u32(std::popcount(set[1])),
               "render-state set of a wrong length");
    auto put = [d](u32 state, u32 value) {
        DX9_CHECK(d->device->setRenderState(state, value));
        d->renderValues[state] = value;
    };
    const u32* values = set + 2;
    values = ApplyMask(0, d->renderMask[0], d->renderValues, set[0], values, Dx9ShaderRenderDefault, put);
    values = ApplyMask(32, d->renderMask[1], d->renderValues + 32, set[1], values, Dx9ShaderRenderDefault, put);
    KV_ASSERTM(values == set + length, "render-state set not consumed");
}

void Dx9ShaderApplySamplerSet(DxDevice* d, u32 stage, u32 length, const u32* set) {
    KV_ASSERT(stage < 7);
    KV_ASSERTM(length >= 1 && length == 1 + u32(std::popcount(set[0])), "sampler set of a wrong length");
    auto put = [d, stage](u32 state, u32 value) { DX9_CHECK(d->device->setSamplerState(stage, state, value)); };
    const u32* end = ApplyMask(0, d->samplerMask[stage], d->samplerValues[stage], set[0], set + 1,
                               Dx9ShaderSamplerDefault, put);
    KV_ASSERTM(end == set + length, "sampler set not consumed");
}

void Dx9ShaderApplyStageSet(DxDevice* d, u32 stage, u32 length, const u32* set) {
    KV_ASSERT(stage < 7);
    KV_ASSERTM(length >= 1 && length == 1 + u32(std::popcount(set[0])), "texture-stage set of a wrong length");
    auto put = [d, stage](u32 state, u32 value) { DX9_CHECK(d->device->setTextureStageState(stage, state, value)); };
    auto def = [stage](u32 state) { return Dx9ShaderStageDefault(stage, state); };
    const u32* end = ApplyMask(0, d->stageMask[stage], d->stageValues[stage], set[0], set + 1, def, put);
    KV_ASSERTM(end == set + length, "texture-stage set not consumed");
}

void Dx9ShaderRestore(DxDevice* d) {
    d->renderMask[0] = d->renderMask[1] = 0;
    std::memset(d->renderValues, 0, sizeof d->renderValues);
    std::memset(d->samplerMask, 0, sizeof d->samplerMask);
    std::memset(d->stageMask, 0, sizeof d->stageMask);
    for (u32 s = 0; s < 64; ++s)
        if (u32 v = RenderDefaultOrNone(s); v != kNone) DX9_CHECK(d->device->setRenderState(s, v));
    for (u32 stage = 0; stage < 8; ++stage)
        for (u32 s = 0; s < 32; ++s) {
            if (u32 v = SamplerDefaultOrNone(s); v != kNone) DX9_CHECK(d->device->setSamplerState(stage, s, v));
            if (stage > 0 && s == 11) continue;
            if (u32 v = StageDefaultOrNone(stage, s); v != kNone)
                DX9_CHECK(d->device->setTextureStageState(stage, s, v));
        }
    DX9_CHECK(d->device->setPixelShaderConstantF(0, &d->pixelConstants[0][0], 8));
    DX9_CHECK(d->device->setVertexShaderConstantF(0, &d->vertexConstants[0][0], 53));
}

void Dx9ShaderSetDetail(DxDevice* d, u32 level) { d->shaderDetail = level; }

void Dx9ShaderSetOption(DxDevice* d, u32 trilinearSetting) {
    d->trilinear = (trilinearSetting && (d->adapter.capabilities & DXCAPS_TRILINEAR)) ? 1 : 0;
    Dx9ShaderRestore(d);
}

void Dx9ShaderFixed2d(DxDevice* d) {
    if (d->pixelShaderSet) {
        DX9_CHECK(d->device->setPixelShader(nullptr));
        d->pixelShaderSet = 0;
    }
    const u32 render[] = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
    Dx9ShaderApplyRenderSet(d, 5, render);
    const u32 sampler[] = {(1u << 5) | (1u << 6), 1, 1};
    Dx9ShaderApplySamplerSet(d, 0, 3, sampler);
    const u32 stage[] = {(1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5), 4, 2, 0, 4, 2};
    Dx9ShaderApplyStageSet(d, 0, 6, stage);
}

u32 Dx9ShaderConstantId(const char* name) {
    if (!name || name[0] != 'g' || name[1] != 'r') return DX9_CONST_GLOBAL;
    static const auto sorted = [] {
        std::array<u32, 54> order{};
        for (u32 i = 0; i < 54; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [](u32 a, u32 b) { return std::strcmp(kNames[a], kNames[b]) < 0; });
        return order;
    }();
    u32 lo = 0, hi = 54;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        int c = std::strcmp(name, kNames[sorted[mid]]);
        if (c == 0) return sorted[mid];
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return DX9_CONST_GLOBAL;
}

void Dx9ShaderSetVertexConstant(DxDevice* d, u32 reg, const float* value) {
    KV_ASSERT(reg < 53);
    if (std::memcmp(d->vertexConstants[reg], value, 16) == 0) return;
    std::memcpy(d->vertexConstants[reg], value, 16);
    DX9_CHECK(d->device->setVertexShaderConstantF(reg, value, 1));
}

void Dx9ShaderSetVertexConstants(DxDevice* d, u32 entry, const float* values) {
    const u32 reg = entry & 0xFFFF, count = entry >> 16;
    if (reg + count <= 53) {
        u32 i = 0;
        while (i < count && std::memcmp(d->vertexConstants[reg + i], values + 4 * i, 16) == 0) ++i;
        if (i == count) return;
        std::memcpy(d->vertexConstants[reg], values, size_t(count) * 16);
    }
    DX9_CHECK(d->device->setVertexShaderConstantF(reg, values, count));
}

void Dx9ShaderSetPixelConstant(DxDevice* d, u32 reg, const float* value) {
    KV_ASSERT(reg < 8);
    if (std::memcmp(d->pixelConstants[reg], value, 16) == 0) return;
    std::memcpy(d->pixelConstants[reg], value, 16);
    DX9_CHECK(d->device->setPixelShaderConstantF(reg, value, 1));
}
