// State and constant caches: a draw changes on the device only what differs
// from what the device already holds.

#include "graphics/d3d9/Dx9Shader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9ShaderCache.h"
#include "graphics/d3d9/Dx9ShaderGen.h"

using IDx9::DxDevice;

namespace {

// Marks a state number that has no table entry, so it cannot itself serve as a default value.
constexpr u32 kNone = 0xFFFFFFFFu;

// The values a state returns to when a set no longer names it. Restore probes numbers through this
// unchecked form, because the checked one stops on a number without an entry.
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

// Some defaults depend on the stage: state 1 is 4 on stage 0 and 1 on later stages, and state 11
// defaults to the stage's own number, so 3 on stage 3.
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

// The state number is logged first because the fatal message does not carry it.
[[noreturn]] void MissingDefault(u32 state) {
    LogPrintA(2, "index %u", state);
    KV_FATAL("state without a default");
}

// The position of a name is its constant id, and code below uses the ids as plain numbers: 49 for
// grTime, 6, 7, 15, 48 and 50 in the pixel constants. Moving or inserting a name breaks those
// uses.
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
    // Each pass handles the lowest set bit and then clears it. A state that a set brings in needs
    // an entry in the default table, or the next set without it ends in MissingDefault here.
    for (u32 gone = cacheMask & ~mask; gone; gone &= gone - 1) {
        u32 k = u32(std::countr_zero(gone));
        set(base + k, def(base + k));
    }
    // Values are packed without gaps in ascending bit order: mask 0b1010 with values {5, 6} gives
    // 5 to state base + 1 and 6 to base + 3. The pointer advances even when the device call is
    // skipped, otherwise later states would read the wrong value.
    for (u32 m = mask; m; m &= m - 1) {
        u32 k = u32(std::countr_zero(m));
        u32 v = *values++;
        // A cached value counts only while its mask bit is set; with the bit clear it may be left
        // over from an earlier set.
        if (!((cacheMask >> k) & 1) || cacheValues[k] != v) set(base + k, v);
        cacheValues[k] = v;
    }
    cacheMask = mask;
    // Points just past the consumed values, so the caller can go on with a second mask or check
    // the length.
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

// A clear mask bit means that the device holds the default. With nothing marked, setting state 25
// to 8 makes no device call, while setting it to 5 does and marks bit 25. The next render set that
// lacks the state puts it back to 8.
void Dx9ShaderSetRenderState(DxDevice* d, u32 state, u32 value) {
    KV_ASSERT(state < 64);
    // State 34, for example, lives in word 1, bit 2.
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

// A set is two mask words, for states 0 to 31 and 32 to 63, followed by one value per set bit.
// Three marked states therefore make a length of 5.
void Dx9ShaderApplyRenderSet(DxDevice* d, u32 length, const u32* set) {
    KV_ASSERTM(length >= 2 && length == 2 + u32(std::popcount(set[0])) + u32(std::popcount(set[1])),
               "render-state set of a wrong length");
    auto put = [d](u32 state, u32 value) {
        DX9_CHECK(d->device->setRenderState(state, value));
        // ApplyMask stores only values that are in the set, so a state going back to its default
        // is recorded here.
        d->renderValues[state] = value;
    };
    const u32* values = set + 2;
    values = ApplyMask(0, d->renderMask[0], d->renderValues, set[0], values, Dx9ShaderRenderDefault, put);
    // The values of the second mask start where those of the first ended, so the two calls must
    // stay in this order.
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

// Same layout as a sampler set, one mask word and then the values, but the defaults depend on the
// stage, so the lambda binds it for ApplyMask.
void Dx9ShaderApplyStageSet(DxDevice* d, u32 stage, u32 length, const u32* set) {
    KV_ASSERT(stage < 7);
    KV_ASSERTM(length >= 1 && length == 1 + u32(std::popcount(set[0])), "texture-stage set of a wrong length");
    auto put = [d, stage](u32 state, u32 value) { DX9_CHECK(d->device->setTextureStageState(stage, state, value)); };
    auto def = [stage](u32 state) { return Dx9ShaderStageDefault(stage, state); };
    const u32* end = ApplyMask(0, d->stageMask[stage], d->stageValues[stage], set[0], set + 1, def, put);
    KV_ASSERTM(end == set + length, "texture-stage set not consumed");
}

// Brings device and caches back into agreement. Clearing the masks declares that the device holds
// defaults, and the loops then write them. Sampler and stage values need no clearing, since they
// are not read while their bits are clear.
void Dx9ShaderRestore(DxDevice* d) {
    if (!d->shaderCache) d->shaderCache = Dx9ShaderCacheCreate(d->device);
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
    // The cached constants are kept and sent whole. The setters skip values equal to the cache, so
    // a device that had lost them would otherwise keep wrong registers.
    DX9_CHECK(d->device->setPixelShaderConstantF(0, &d->pixelConstants[0][0], 8));
    DX9_CHECK(d->device->setVertexShaderConstantF(0, &d->vertexConstants[0][0], 53));
}

void Dx9ShaderSetDetail(DxDevice* d, u32 level) { d->shaderDetail = level; }

void Dx9ShaderSetOption(DxDevice* d, u32 trilinearSetting) {
    // Needs both the setting and the adapter capability; a request on an adapter without it leaves
    // the flag at 0.
    d->trilinear = (trilinearSetting && (d->adapter.capabilities & DXCAPS_TRILINEAR)) ? 1 : 0;
    // Stage programs carry the filter: every material object is made again.
    Dx9ShaderRelease(d);
    Dx9ShaderRestore(d);
}

// Sets up stage 0 for drawing without a pixel shader. The sets also return every other marked
// render state, and every other marked sampler and texture state of stage 0, to its default; later
// stages are not touched.
void Dx9ShaderFixed2d(DxDevice* d) {
    if (d->pixelShaderSet) {
        DX9_CHECK(d->device->setPixelShader(nullptr));
        d->pixelShaderSet = 0;
    }
    // Bits 19, 20 and 27 take 5, 6 and 1 in that order; the 0 after the first mask is the empty
    // second mask.
    const u32 render[] = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
    Dx9ShaderApplyRenderSet(d, 5, render);
    const u32 sampler[] = {(1u << 5) | (1u << 6), 1, 1};
    Dx9ShaderApplySamplerSet(d, 0, 3, sampler);
    const u32 stage[] = {(1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5), 4, 2, 0, 4, 2};
    Dx9ShaderApplyStageSet(d, 0, 6, stage);
}

// Gives the position in kNames, or DX9_CONST_GLOBAL for null, for a name without the "gr" prefix
// and for an unknown one. Case matters in the comparison.
u32 Dx9ShaderConstantId(const char* name) {
    if (!name || name[0] != 'g' || name[1] != 'r') return DX9_CONST_GLOBAL;
    // Sorts indices instead of the names, so that the search can still return the original id:
    // grBones sorts first but yields 53. The order is built once, on the first call that gets
    // here.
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

// The comparison is by bytes, so 0.0 and -0.0 count as different and are sent again.
void Dx9ShaderSetVertexConstant(DxDevice* d, u32 reg, const float* value) {
    KV_ASSERT(reg < 53);
    if (std::memcmp(d->vertexConstants[reg], value, 16) == 0) return;
    std::memcpy(d->vertexConstants[reg], value, 16);
    DX9_CHECK(d->device->setVertexShaderConstantF(reg, value, 1));
}

// An entry packs the first register in the low 16 bits and the count in the high 16: 0x00040008
// means four registers from 8. Ranges ending past register 53 are neither compared nor cached and
// go to the device on each call.
void Dx9ShaderSetVertexConstants(DxDevice* d, u32 entry, const float* values) {
    const u32 reg = entry & 0xFFFF, count = entry >> 16;
    if (reg + count <= 53) {
        // One differing register sends the whole range in a single call; a count of 0 returns here
        // as well.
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

namespace {

constexpr u32 kUnused = 0xFFFFFFFFu;
constexpr u32 kPartRecord = 20;  // u32 id, 4 floats

// The part's constant of a global id (binary search), or null.
const u8* FindPartConstant(const void* records, u32 count, u32 id) {
    const u8* base = static_cast<const u8*>(records);
    // The records must be in ascending id order. A null list gives an empty range, whatever its
    // count.
    u32 lo = 0, hi = records ? count : 0;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        u32 key;
        // Copied because the list comes as an untyped pointer, with no promise about its
        // alignment.
        std::memcpy(&key, base + size_t(mid) * kPartRecord, 4);
        if (key == id) return base + size_t(mid) * kPartRecord + 4;
        if (key < id) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// A global constant from the part's list, else the device's constant buffer.
bool GlobalConstant(const DxDevice* d, u32 id, const void* part, u32 partCount, float out[4]) {
    if (const u8* v = FindPartConstant(part, partCount, id)) {
        std::memcpy(out, v, 16);
        return true;
    }
    // The count stays 0 without a callback, so the lookup then fails. On failure out is left as it
    // was, and callers rely on that for their own fallback.
    u32 count = 0;
    const GrDeviceConstant* data = nullptr;
    if (IDx9::gCallbacks.DdiDeviceGetBuffer) IDx9::gCallbacks.DdiDeviceGetBuffer(d->deviceIndex, &count, &data);
    if (id < count && data) {
        std::memcpy(out, data[id].words, 16);
        return true;
    }
    return false;
}

}  // namespace

// Picks the vertex program for the pass, the lights and the vertex format, makes it current and
// notes where its constants live. Call it before the named-constant setters, which look up
// registers in the table filled here. On false nothing is bound, and the earlier program stays
// current.
bool Dx9ShaderBindVertexShader(DxDevice* d, u32 materialId, u32 renderFlags, u32 pass, u32 fvfCode, u32 dirCount,
                               u32 pointCount, const void* partConstants, u32 partConstantCount) {
    IDx9::CDxMaterialShader* object = Dx9ShaderFindMaterial(d, materialId);
    KV_ASSERTM(object, "no material shader object for the item");
    IDx9::DxPassProgram info;
    object->GetPassInfo(pass, &info);
    const u32 mode = info.mode + ((renderFlags & 0x800) ? 8 : 0);
    // 2 when fog is off or the item opts out with 0x100, 1 when haze is on, otherwise 0.
    const u32 haze = (!d->fogOn || (renderFlags & 0x100)) ? 2 : d->hazeOn ? 1 : 0;
    // Each count has 3 bits: 8 lights of a kind bind the first 7.
    const u32 config = (haze | mode << 2) << DX9_VS_HAZE_SHIFT | std::min(pointCount, 7u) << DX9_VS_POINT_SHIFT |
                       std::min(dirCount, 7u);
    if (!d->shaderCache) d->shaderCache = Dx9ShaderCacheCreate(d->device);
    const std::vector<u32>* map = nullptr;
    const u32 index = info.vertexProgram < 0 ? DX9_SHADER_NO_INDEX : u32(info.vertexProgram);
    host::GpuShader* shader = Dx9ShaderCacheGetVertexShader(d->shaderCache, &map, index, config, fvfCode,
                                                            info.stepCount, info.stepCodes, d->boneCount);
    if (!shader) {
        // Logged once per device, as the same item could fail on every frame.
        if (!d->skipLogged) {
            d->skipLogged = 1;
            LogPrintA(2, "No vertex shader for material %u pass %u (configuration 0x%x, format 0x%x): item skipped.",
                      materialId, pass, config, fvfCode);
        }
        return false;
    }
    if (shader != d->vertexShader) {
        DX9_CHECK(d->device->setVertexShader(shader));
        d->vertexShader = shader;
    }
    if (fvfCode != d->vertexFormat) {
        Dx9FvfSetFormat(d, fvfCode);
        d->vertexFormat = fvfCode;
    }
    // Emptied on every bind, so constants that the new program lacks are dropped by the setters
    // instead of landing in registers of the previous one.
    std::fill(std::begin(d->vsRegisters), std::end(d->vsRegisters), kUnused);
    // The map holds pairs of id and packed register entry. Named ids are only noted here and get
    // their values later; global ones are looked up and sent at once.
    for (size_t i = 0; i + 1 < map->size(); i += 2) {
        const u32 id = (*map)[i], entry = (*map)[i + 1];
        if (id < DX9_CONST_GLOBAL) {
            d->vsRegisters[id] = entry;
            continue;
        }
        float value[4];
        // The count is forced to 1, since a global constant has just four floats. One that is not
        // found leaves its register unchanged.
        if (GlobalConstant(d, id - DX9_CONST_GLOBAL, partConstants, partConstantCount, value))
            Dx9ShaderSetVertexConstants(d, (entry & 0xFFFF) | 1u << 16, value);
    }
    return true;
}

// Forgetting the format makes the next bind set it again, even when it is the same one.
void Dx9ShaderUnbindVertexShader(DxDevice* d) {
    DX9_CHECK(d->device->setVertexShader(nullptr));
    d->vertexShader = nullptr;
    d->vertexFormat = kUnused;
}

// The register table outlives an unbind, so it is trusted only while a vertex shader is bound.
u32 Dx9ShaderConstantRegisters(const DxDevice* d, u32 id) {
    return id < DX9_CONST_GLOBAL && d->vertexShader ? d->vsRegisters[id] : kUnused;
}

void Dx9ShaderSetNamedConstant(DxDevice* d, u32 id, const float* values, u32 registers) {
    const u32 entry = Dx9ShaderConstantRegisters(d, id);
    if (entry == kUnused) return;
    // The program may use fewer registers than offered: an entry of 0x00030010 with 4 registers
    // sends three, from register 16, and drops the last.
    const u32 count = std::min(entry >> 16, registers);
    if (count) Dx9ShaderSetVertexConstants(d, (entry & 0xFFFF) | count << 16, values);
}

// Transposes, so m[12] lands in t[3]. A program that reserves three registers loses m[3], m[7],
// m[11] and m[15].
void Dx9ShaderSetMatrix(DxDevice* d, u32 id, const float* m) {
    float t[16];
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) t[4 * r + c] = m[4 * c + r];
    Dx9ShaderSetNamedConstant(d, id, t, 4);
}

void Dx9ShaderSetBones(DxDevice* d, u32 count, const float* rows) {
    // Three registers per bone, capped at the bone count the program was requested with: 30 bones
    // with a limit of 20 send at most 60 registers.
    Dx9ShaderSetNamedConstant(d, DX9_CONST_BONES, rows, std::min(count, d->boneCount) * 3);
}

void Dx9ShaderTimeConstantAt(DxDevice* d, u64 fileTime) {
    // File time counts 100 ns units, so the remainder wraps every 28800 seconds, or eight hours.
    // Without the wrap a float would be too coarse for smooth animation; below 28800 its steps
    // stay under 2 ms.
    const float seconds = float(double(fileTime % 288000000000ull) * 1e-7);
    const float value[4] = {seconds, seconds, seconds, seconds};
    Dx9ShaderSetNamedConstant(d, 49, value, 1);
}

void Dx9ShaderTimeConstant(DxDevice* d) {
    // The clock is read only when the bound program uses the time constant.
    if (Dx9ShaderConstantRegisters(d, 49) != kUnused) Dx9ShaderTimeConstantAt(d, TimeGetFileTime());
}

void Dx9ShaderPassPixelConstants(DxDevice* d, const u32* pairs, u32 pairCount, const Dx9PassSources& src) {
    for (u32 i = 0; i < pairCount; ++i) {
        const u32 code = pairs[2 * i], reg = pairs[2 * i + 1] & 0xFFFF;
        // Starts at zero for each pair, so a missing light, ambient colour or global constant
        // sends zeros instead of leaving the last item's value.
        float v[4] = {0, 0, 0, 0};
        // Flag 0x1000 blanks code 7 only; code 15 still reads the first directional light.
        const IDx9::DxLight* dir = (src.renderFlags & 0x1000) ? nullptr : src.firstDirectional;
        switch (code) {
        case 6:
            if (src.ambient) std::memcpy(v, src.ambient, 16);
            break;
        case 7:
            if (dir) std::memcpy(v, dir->b, 12);
            break;
        case 15:
            if (src.firstDirectional) std::memcpy(v, src.firstDirectional->a, 12);
            break;
        case 48:
            // The colour is packed as 0xAARRGGBB: 0x80FF0000 becomes (1, 0, 0, 0.502).
            v[0] = float((src.colour >> 16) & 0xFF) / 255.0f;
            v[1] = float((src.colour >> 8) & 0xFF) / 255.0f;
            v[2] = float(src.colour & 0xFF) / 255.0f;
            v[3] = float(src.colour >> 24) / 255.0f;
            break;
        case 50:
            std::memcpy(v, d->fogColorF, 16);
            break;
        default:
            // A named id without a case of its own leaves its register untouched.
            if (code < DX9_CONST_GLOBAL) continue;
            GlobalConstant(d, code - DX9_CONST_GLOBAL, src.partConstants, src.partConstantCount, v);
            break;
        }
        // Registers come from effect data: one past the pixel constants is dropped.
        if (reg < 8) Dx9ShaderSetPixelConstant(d, reg, v);
    }
}
