/*
 * Reads and builds the byte streams behind the two location lists. Both stream forms open with the
 * same eight-byte header, then carry chunks whose id, 0 or 1, picks the list, up to an end chunk.
 * LocBloat widens 11-byte records to 16-byte ones, and LocImport reads those into a LocLayer that
 * the caller releases with LocDestroy.
 */
#include "engine/map/LocApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "engine/services/MsChunk.h"

#include <cstring>

namespace {

constexpr u32 kMagic = 0x090923F8;
constexpr float kTurn = 0.024543693f;  // 2 pi / 256
constexpr float kValueStep = 0.99998474f;  // 65535 / 65536

bool Header(const u8** cur, const u8* end) {
    if (end - *cur < 8 || LeGet32(*cur) != kMagic || LeGet32(*cur + 4) != 0) return false;
    *cur += 8;
    return true;
}

float GetF(const u8* p) {
    const u32 v = LeGet32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void PutF(TArray<u8>* out, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    for (u32 k = 0; k < 4; ++k) out->Add(u8(v >> (8 * k)));
}

}  // namespace

LocLayer* LocCreate() {
    return new LocLayer;
}

LocLayer* LocImport(u32 size, const u8* data) {
    if (!data) return nullptr;
    const u8* cur = data;
    const u8* end = data + size;
    if (!Header(&cur, end)) return nullptr;
    auto* layer = new LocLayer;
    for (;;) {
        u32 id = 0, length = 0;
        if (!MsChunkNext(MAP_FORM_BLOATED, &cur, end, &id, &length)) break;
        if (id == MS_CHUNK_END) return layer;
        // The id indexes lists directly, so only 0 and 1 may pass, and the length must at least
        // hold the 16-bit count. Every break out of this loop frees the half-filled layer.
        if (id > 1 || length < 2) break;
        const u8* body = cur;
        const u32 count = LeGet16(body);
        // The records must lie inside their sub-chunk.
        if (2 + u64(count) * 16 > length) break;
        for (u32 k = 0; k < count; ++k) {
            const u8* r = body + 2 + 16 * k;
            layer->lists[id].push_back({GetF(r), GetF(r + 4), GetF(r + 8), GetF(r + 12)});
        }
        // Steps by the stated length, not by the records read, so extra bytes after the last
        // record are skipped.
        cur = body + length;
    }
    delete layer;
    return nullptr;
}

void LocDestroy(LocLayer* layer) {
    KV_ASSERTM(layer, "LocDestroy: no layer");
    delete layer;
}

bool LocBloat(u32 size, const u8* data, TArray<u8>* out) {
    KV_ASSERT(out);
    if (!data) return false;
    const u8* cur = data;
    const u8* end = data + size;
    if (!Header(&cur, end)) return false;
    const u32 before = out->Count();
    for (u32 k = 0; k < 8; ++k) out->Add(data[k]);
    for (;;) {
        u32 id = 0;
        if (!MsChunkNext(MAP_FORM_STRIPPED, &cur, end, &id, nullptr) || (id > 1 && id != MS_CHUNK_END)) break;
        if (id == MS_CHUNK_END) {
            MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, out);
            return true;
        }
        if (end - cur < 2) break;
        const u32 count = LeGet16(cur);
        cur += 2;
        if (u64(count) * 11 > u64(end - cur)) break;
        u32 sizePos = 0;
        // The size is not known yet: 0 is written and its position kept, then patched once the
        // records are out.
        MsChunkWrite(MAP_FORM_BLOATED, id, 0, &sizePos, out);
        out->Add(u8(count));
        out->Add(u8(count >> 8));
        for (u32 k = 0; k < count; ++k, cur += 11) {
            PutF(out, GetF(cur));
            PutF(out, GetF(cur + 4));
            // The compact record holds the angle byte at 8 and the value at 9, but the sized form
            // wants the value first. A stored 65535 gives about 65534, and an angle byte of 64
            // gives about 1.571, a quarter turn.
            PutF(out, float(LeGet16(cur + 9)) * kValueStep);
            PutF(out, float(cur[8]) * kTurn);
        }
        MsChunkPatchSize(MAP_FORM_BLOATED, sizePos, out);
    }
    out->SetCount(before);
    return false;
}
