/*
 * Keeps the shader constant table and makes the device's vertex and pixel shaders when a draw
 * first needs them. A vertex shader is found by a key of vertex format, lights, haze and texture
 * stages; its record holds the device handle and a map from constants to registers. The upload
 * functions walk such a map and fetch each value from the table, the overrides or the device
 * buffer, so selection has to come before upload. Pixel shaders and their maps are indexed by
 * program id instead. Releasing a shader also clears the fields that remember what is bound.
 */
#include "graphics/d3d8/DxShad.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrId.h"

using namespace IDx8;

namespace {

constexpr u32 kNoProgram = 0xFFFFFFFFu;
constexpr u32 kMaxRun = 15;

// The table only grows, and new entries are zero. Growing may move it, so no pointer into it may
// be kept across a call.
void GrowTable(DxDevice* d, size_t count) {
    if (d->constTable.size() < count) d->constTable.resize(count, std::array<float, 4>{0, 0, 0, 0});
}

void SetBit(DxDevice* d, u32 type, u32 id) {
    if (gCallbacks.GrIdSetBit) gCallbacks.GrIdSetBit(d->deviceIndex, type, id);
}

// True the first time a refused stored program is met on this device.
bool FirstRefusal(DxDevice* d, u32 tag) {
    if (std::find(d->refusedPrograms.begin(), d->refusedPrograms.end(), tag) != d->refusedPrograms.end())
        return false;
    d->refusedPrograms.push_back(tag);
    return true;
}

// Made on first use; DxShadReleaseAll deletes it.
DxShadCache& Cache(DxDevice* d) {
    if (!d->shadCache) d->shadCache = new DxShadCache();
    return *d->shadCache;
}

// Each word is written lowest byte first, so the hash does not depend on the machine's byte order:
// 0x1006 goes in as 06 10 00 00.
u32 KeyHash(const u32* key) {
    u8 bytes[VSKEY_WORDS * 4];
    for (u32 i = 0; i < VSKEY_WORDS; ++i)
        for (u32 b = 0; b < 4; ++b) bytes[4 * i + b] = u8(key[i] >> (8 * b));
    return HashKeyFromBytes(bytes, sizeof bytes);
}

u32 ProgramHash(u32 id) {
    const u8 bytes[4] = {u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)};
    return HashKeyFromBytes(bytes, 4);
}

void LogFailure(const u32* key) {
    const u32 fvf = key[VSKEY_FVF];
    LogPrintA(2, "Error creating shader: 0x%x fvf, %u dir lights, %u point lights, haze mode: %u, dual light: %s, skinned: %s",
              fvf, key[VSKEY_DIR_LIGHTS], key[VSKEY_POINT_LIGHTS], key[VSKEY_HAZE],
              key[VSKEY_DUAL_LIGHT] ? "on" : "off", (fvf & 0xE) == 6 ? "true" : "false");
    // A pair takes at most 24 characters, so seven fit the 28 set aside for each.
    char line[7 * 28 + 1] = {};
    size_t at = 0;
    for (u32 k = 0; k < 7; ++k)
        at += size_t(std::snprintf(line + at, sizeof line - at, "[0x%x 0x%x] ", key[VSKEY_SOURCES + k],
                                   key[VSKEY_TRANSFORMS + k]));
    LogPrintA(2, "%s", line);
}

// Does not delete the device shader; callers do that first. Generated shaders were never put in
// byProgram, so they leave byKey alone. The draw state must let go of the record before it is
// freed.
void FreeRecord(DxDevice* d, VertexShaderRecord* r) {
    DxShadCache& c = Cache(d);
    if (r->key[VSKEY_PROGRAM] != VSKEY_GENERATED) HashRemove(c.byProgram, r);
    HashRemove(c.byKey, r);
    if (d->drawState.record == r) d->drawState.record = nullptr;
    delete r;
}

}  // namespace

void DxShadSetConst(DxDevice* d, u32 id, const float v[4]) {
    GrowTable(d, size_t(id) + 1);
    std::memcpy(d->constTable[id].data(), v, 16);
}

void DxShadSetConst3(DxDevice* d, u32 id, const float v[12]) {
    GrowTable(d, size_t(id) + 3);
    for (u32 i = 0; i < 3; ++i) std::memcpy(d->constTable[id + i].data(), v + 4 * i, 16);
}

void DxShadSetConst4(DxDevice* d, u32 id, const float v[16]) {
    GrowTable(d, size_t(id) + 4);
    for (u32 i = 0; i < 4; ++i) std::memcpy(d->constTable[id + i].data(), v + 4 * i, 16);
}

void DxShadResetConsts(DxDevice* d) {
    DxShadResetPassCaches(d);
    std::memset(d->pixelConstants, 0, sizeof d->pixelConstants);
    // Afterwards each built-in id has an entry, which DxShadConstValue asserts.
    GrowTable(d, DXC_BUILTIN);
    const float zhot[4] = {0, 0.5f, 1, 2}, half[4] = {0.5f, 0.5f, 0.5f, 0.5f}, one[4] = {1, 1, 1, 1};
    // Without the byte type the declaration passes bone indices as a colour, which reaches the
    // shader divided by 255. Index 10 then gives 10 / 255 * 768 = 30.1, against 10 * 3 = 30 with
    // it.
    const float s = (d->adapter.capabilities & DX8CAPS_UBYTE4) ? 3.0f : 768.0f;
    const float scale[4] = {s, s, s, s};
    DxShadSetConst(d, DXC_ZHOT, zhot);
    DxShadSetConst(d, DXC_HALF, half);
    DxShadSetConst(d, DXC_ONE, one);
    DxShadSetConst(d, DXC_BONE_SCALE, scale);
    DxShadSetConst(d, DXC_CONST_COLOR, one);
}

// Ids below DXC_BUILTIN come from the table. Others are searched in the overrides, then in the
// device buffer, and are zero when neither has them, so the output is filled in each case.
void DxShadConstValue(DxDevice* d, u32 id, const void* overrides, u32 overrideCount, u32 bufferCount,
                      const GrDeviceConstant* buffer, float out[4]) {
    if (id < DXC_BUILTIN) {
        KV_ASSERTM(id < d->constTable.size(), "built-in constant beyond the table");
        std::memcpy(out, d->constTable[id].data(), 16);
        return;
    }
    const u32 want = id - DXC_BUILTIN;
    const u8* entries = static_cast<const u8*>(overrides);
    // The overrides are 20-byte entries, a 4-byte key and four floats, and must be sorted by
    // rising key for this search. It ends on the first key not below the wanted one, which still
    // has to be compared. memcpy is used because entries need not be aligned.
    u32 lo = 0, hi = entries ? overrideCount : 0;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        u32 key;
        std::memcpy(&key, entries + size_t(mid) * 20, 4);
        if (key < want) lo = mid + 1;
        else hi = mid;
    }
    if (entries && lo < overrideCount) {
        u32 key;
        std::memcpy(&key, entries + size_t(lo) * 20, 4);
        if (key == want) {
            std::memcpy(out, entries + size_t(lo) * 20 + 4, 16);
            return;
        }
    }
    if (buffer && want < bufferCount) {
        std::memcpy(out, buffer[want].words, 16);
        return;
    }
    std::memset(out, 0, 16);
}

namespace {

// Without the callback the buffer is null and empty, and lookups pass over it.
void DeviceBuffer(DxDevice* d, u32& count, const GrDeviceConstant*& data) {
    count = 0;
    data = nullptr;
    if (gCallbacks.DdiDeviceGetBuffer) gCallbacks.DdiDeviceGetBuffer(d->deviceIndex, &count, &data);
}

}  // namespace

// The map holds pairs of constant id and register. Neighbouring pairs with consecutive registers
// go out in one call of at most kMaxRun: registers 4, 5, 9 make two calls, and 20 in a row make
// calls of 15 and 5.
void DxShadUploadVertexConsts(DxDevice* d, DxDrawState* s, const void* overrides, u32 overrideCount) {
    KV_ASSERTM(s->record, "vertex constants without a vertex shader");
    u32 bufferCount;
    const GrDeviceConstant* buffer;
    DeviceBuffer(d, bufferCount, buffer);
    const std::vector<u32>& map = s->record->constMap;
    float values[kMaxRun][4];
    size_t i = 0;
    while (i + 1 < map.size()) {
        const u32 first = map[i + 1];
        u32 count = 0;
        // The first pair of a run matches itself, so each pass takes at least one pair and the
        // outer loop ends.
        while (i + 1 < map.size() && count < kMaxRun && map[i + 1] == first + count) {
            KV_ASSERTM(map[i + 1] < DXC_BUILTIN, "vertex constant register out of range");
            DxShadConstValue(d, map[i], overrides, overrideCount, bufferCount, buffer, values[count]);
            ++count;
            i += 2;
        }
        DxDeviceSetVertexConstants(d, first, count, values[0]);
    }
}

void DxShadUploadPixelConsts(DxDevice* d, u32 pixelProgram, u32 materialFlags, const void* overrides,
                             u32 overrideCount) {
    // The map is filled when DxShadSetPixelProgramId creates the shader, so that call comes first.
    if (!(materialFlags & 0x10000000) || pixelProgram == kNoProgram || pixelProgram >= d->pixelConstMaps.size())
        return;
    u32 bufferCount;
    const GrDeviceConstant* buffer;
    DeviceBuffer(d, bufferCount, buffer);
    const std::vector<u32>& map = d->pixelConstMaps[pixelProgram];
    for (size_t i = 0; i + 1 < map.size(); i += 2) {
        KV_ASSERTM(map[i + 1] < 8, "pixel constant register out of range");
        float v[4];
        DxShadConstValue(d, map[i], overrides, overrideCount, bufferCount, buffer, v);
        DxDeviceSetPixelConstant(d, map[i + 1], v);
    }
}

// The elements follow the vertex's order in memory, since the device reads them one after another.
// The low bits of each token are the input register. For 0x252 that is position in 0, normal in 3,
// colour in 5 and texture coordinates in 7 and 8. Tokens are appended, so the caller passes an
// empty vector.
void DxShadBuildDeclaration(const DxDevice* d, u32 fvf, std::vector<u32>& out) {
    out.push_back(0x20000000);
    out.push_back(0x40020000);
    const u32 position = fvf & 0xE;
    KV_ASSERTM(position == 0x2 || position == 0x6, "vertex format without a plain or blended position");
    if (position == 0x6) out.push_back((d->adapter.capabilities & DX8CAPS_UBYTE4) ? 0x40050002 : 0x40040002);
    if (fvf & 0x10) out.push_back(0x40020003);
    if (fvf & 0x40) out.push_back(0x40040005);
    for (u32 i = 0; i < ((fvf >> 8) & 0xF); ++i) out.push_back(0x40010000 | (7 + i));
    out.push_back(0xFFFFFFFF);
}

// Returns false when no shader could be made; the caller must then skip the draw. The record and
// usage are set even so, with usage 0.
bool DxShadSelectVertexShader(DxDevice* d, DxDrawState* s, u32 fvf, u32 materialFlags, bool writeTexCoords,
                              u32 programId, u32* usage) {
    u32 key[VSKEY_WORDS] = {};
    key[VSKEY_DUAL_LIGHT] = (materialFlags >> 11) & 1;
    key[VSKEY_FVF] = fvf;
    key[VSKEY_DEPTH_AS_W] = (materialFlags >> 15) & 1;
    key[VSKEY_PROGRAM] = programId;
    if (s->materialCommand) {
        key[VSKEY_DIR_LIGHTS] = s->dirLights;
        key[VSKEY_POINT_LIGHTS] = s->pointLights;
        key[VSKEY_HAZE] = !d->fogOn ? 2 : d->hazeOn ? 1 : 0;
    } else {
        key[VSKEY_HAZE] = 2;
    }
    // One record fewer than the count is used, up to seven: a count of 3 fills slots 0 and 1. The
    // other slots get fixed values, so leftovers from another material can't split the cache.
    const u32 n = std::min(s->stageRecordCount ? s->stageRecordCount - 1 : 0u, 7u);
    for (u32 k = 0; k < 7; ++k) {
        key[VSKEY_SOURCES + k] = k < n && s->sources ? s->sources[k] : k;
        key[VSKEY_TRANSFORMS + k] = k < n && s->transforms ? s->transforms[k] : 0;
    }
    // Without a normal there is no lighting, so formats that differ only in light counts share one
    // shader.
    if (!(fvf & 0x10)) key[VSKEY_DUAL_LIGHT] = key[VSKEY_DIR_LIGHTS] = key[VSKEY_POINT_LIGHTS] = 0;

    VertexShaderRecord* r = s->record;
    // The last record is tried before the hash table, as successive draws often match. Whole keys
    // are compared because different keys can share a hash.
    if (!r || std::memcmp(r->key, key, sizeof key) != 0) {
        DxShadCache& c = Cache(d);
        const u32 hash = KeyHash(key);
        r = HashFind(c.byKey, hash, [&](const VertexShaderRecord* e) { return std::memcmp(e->key, key, sizeof key) == 0; });
        if (!r) {
            r = new VertexShaderRecord();
            std::memcpy(r->key, key, sizeof key);
            std::vector<u32> decl;
            DxShadBuildDeclaration(d, fvf, decl);
            // Only this copy is simplified when the device rejects a shader: point lights go one
            // by one, then directional lights down to one. The record keeps the full key, so the
            // next draw asking for it finds the simpler shader without trying again.
            u32 work[VSKEY_WORDS];
            std::memcpy(work, key, sizeof key);
            host::GpuStatus status = host::GpuStatus::Ok;
            bool refused = false;
            for (;;) {
                r->tokens.clear();
                r->constMap.clear();
                if (!DxShadAsmBuild(d->adapter.capabilities, work, writeTexCoords, r->tokens, &r->constMap, &r->usage)) {
                    // Fewer lights are not tried when the assembler itself refuses.
                    refused = true;
                    break;
                }
                status = d->device->createVertexShader(decl.data(), decl.size(), r->tokens.data(), r->tokens.size(),
                                                       r->shader, 0);
                if (status == host::GpuStatus::Ok) break;
                r->shader = 0;
                r->tokens.clear();
                r->constMap.clear();
                if (work[VSKEY_POINT_LIGHTS]) --work[VSKEY_POINT_LIGHTS];
                else if (work[VSKEY_DIR_LIGHTS] >= 2) --work[VSKEY_DIR_LIGHTS];
                else break;
            }
            if (!r->shader) {
                r->usage = 0;
                r->tokens.clear();
                r->constMap.clear();
                const bool generated = programId == VSKEY_GENERATED;
                if (generated || FirstRefusal(d, programId)) {
                    if (refused) LogPrintA(2, "Vertex program %u is damaged; its draws are skipped.", programId);
                    else LogFailure(work);
                }
                // Our own programs must be accepted; a stored one only costs its draws.
                if (generated) CheckResult(status, "DxShad", __LINE__);
            }
            // A failed record is stored too, with shader 0, so later draws fail quickly instead of
            // building it again.
            HashInsert(c.byKey, r, hash);
            if (programId != VSKEY_GENERATED) {
                // One program can have many records, one for each key; this second table lets them
                // be released by id.
                HashInsert(c.byProgram, r, ProgramHash(programId));
                SetBit(d, GR_ID_PROGRAM_B, programId);
            }
        }
    }
    s->record = r;
    if (usage) *usage = r->usage;
    if (!r->shader) return false;
    if (r->shader != s->vertexShader) {
        DX8_CHECK(d->device->setVertexShader(r->shader));
        s->vertexShader = r->shader;
    }
    return true;
}

// Returns 0 when the pass can't have its pixel shader. kNoProgram selects handle 0, no shader, and
// succeeds even on a device without pixel shaders.
u32 DxShadSetPixelProgramId(DxDevice* d, u32 id) {
    u32 wanted = 0;
    if (id != kNoProgram) {
        if (!(d->adapter.capabilities & DX8CAPS_PIXEL_SHADERS)) return 0;
        if (d->pixelShaders.size() <= id) d->pixelShaders.resize(size_t(id) + 1, 0);
        if (!d->pixelShaders[id]) {
            if (d->pixelConstMaps.size() <= id) d->pixelConstMaps.resize(size_t(id) + 1);
            KV_ASSERT(gCallbacks.DdiProgramGetData);
            DxShadProgram p;
            const void* code = nullptr;
            gCallbacks.DdiProgramGetData(id, &p.byteSize, &code, &p.nameCount, &p.names);
            p.code = code;
            std::vector<u32> tokens;
            if (!DxShadAsmRelocatePixel(p, tokens, &d->pixelConstMaps[id])) {
                // The top bit keeps pixel ids apart from vertex ids in the shared list, so each
                // kind logs its own refusal.
                if (FirstRefusal(d, id | 0x80000000u)) LogPrintA(2, "Pixel program %u is damaged; its passes fail.", id);
                return 0;
            }
            u32 handle = 0;
            // The table entry stays 0 on failure, so the next call tries again.
            if (d->device->createPixelShader(tokens.data(), tokens.size(), handle) != host::GpuStatus::Ok) return 0;
            d->pixelShaders[id] = handle;
            SetBit(d, GR_ID_PROGRAM_A, id);
        }
        wanted = d->pixelShaders[id];
    }
    if (wanted == d->currentPixelShader) return 1;
    d->currentPixelShader = wanted;
    DX8_CHECK(d->device->setPixelShader(wanted));
    return 1;
}

void DxShadReleasePixelProgram(DxDevice* d, u32 id) {
    if (id >= d->pixelShaders.size() || !d->pixelShaders[id]) return;
    if (d->device) d->device->deletePixelShader(d->pixelShaders[id]);
    // Compared before the entry is zeroed, as the handle is still needed here.
    if (d->currentPixelShader == d->pixelShaders[id]) d->currentPixelShader = 0;
    d->pixelShaders[id] = 0;
}

void DxShadReleaseVertexProgram(DxDevice* d, u32 id) {
    if (!d->shadCache) return;
    DxShadCache& c = *d->shadCache;
    const u32 hash = ProgramHash(id);
    // The search starts afresh after each removal, because FreeRecord takes the found record out
    // of this table.
    while (VertexShaderRecord* r =
               HashFind(c.byProgram, hash, [&](const VertexShaderRecord* e) { return e->key[VSKEY_PROGRAM] == id; })) {
        if (r->shader && d->device) d->device->deleteVertexShader(r->shader);
        if (r->shader && d->drawState.vertexShader == r->shader) d->drawState.vertexShader = 0;
        FreeRecord(d, r);
    }
}

void DxShadReleaseAll(DxDevice* d) {
    for (u32 h : d->pixelShaders)
        if (h && d->device) d->device->deletePixelShader(h);
    d->pixelShaders.clear();
    d->currentPixelShader = 0;
    std::memset(d->pixelConstants, 0, sizeof d->pixelConstants);
    if (d->shadCache) {
        DxShadCache& c = *d->shadCache;
        // FreeRecord removes the first record each time, so the loop ends with both tables empty
        // before the cache is deleted. If the device is already gone, the handles are just
        // forgotten.
        while (VertexShaderRecord* r = HashFirst(c.byKey)) {
            if (r->shader && d->device) d->device->deleteVertexShader(r->shader);
            FreeRecord(d, r);
        }
        delete d->shadCache;
        d->shadCache = nullptr;
    }
    std::memset(d->vertexConstants, 0, sizeof d->vertexConstants);
    d->drawState.record = nullptr;
    d->drawState.vertexShader = 0;
}
