// The sight layer's stream, validated once so the queries read nothing
// outside the stored geometry.
#include "engine/map/StApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/services/MsChunk.h"

#include <cstring>

namespace {

bool Fits(const std::vector<u8>& bytes, u64 offset, u64 length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

bool HullSetValid(const std::vector<u8>& hulls, u32 offset) {
    if (!Fits(hulls, offset, 4)) return false;
    u32 k = LeGet32(&hulls[offset]);
    if (!Fits(hulls, u64(offset) + 4, u64(k) * 4)) return false;
    for (u32 i = 0; i < k; ++i) {
        u32 hull = LeGet32(&hulls[offset + 4 + 4 * i]);
        if (!Fits(hulls, hull, 8)) return false;
        u32 n = LeGet32(&hulls[hull + 4]);
        if (!Fits(hulls, u64(hull) + 8, u64(n) * 16)) return false;
    }
    return true;
}

// Nodes within chunk 0, children after their parents, object indexes below
// the count, hull sets and hulls within chunk 2.
bool GeometryValid(const SightLayer* l) {
    for (u32 k = 0; k < l->objectCount; ++k)
        if (!HullSetValid(l->hulls, LeGet32(&l->objects[k * kSightObjectSize]))) return false;
    if (l->tree.empty()) return true;
    std::vector<u8> seen(l->tree.size(), 0);
    std::vector<u32> stack{0};
    while (!stack.empty()) {
        u32 node = stack.back();
        stack.pop_back();
        if (seen[node]) continue;
        seen[node] = 1;
        if (!Fits(l->tree, node, 16)) return false;
        const u8* p = &l->tree[node];
        u32 n = LeGet32(p + 12);
        if (!Fits(l->tree, u64(node) + 16, u64(n) * 4)) return false;
        for (u32 i = 0; i < n; ++i)
            if (LeGet32(p + 16 + 4 * i) >= l->objectCount) return false;
        for (u32 c = 0; c < 2; ++c) {
            u32 child = LeGet32(p + 4 * c);
            if (!child) continue;
            if (child <= node || child >= l->tree.size()) return false;
            stack.push_back(child);
        }
    }
    return true;
}

bool Body(const u8*& at, const u8* end, u32 id, std::vector<u8>* out) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &at, end, id, &size)) return false;
    out->assign(at, at + size);
    at += size;
    return true;
}

}  // namespace

SightLayer* SightCreate(const u32 keys[4], const float rect[4]) {
    SightLayer* l = new SightLayer;
    if (keys) std::memcpy(l->keys, keys, sizeof l->keys);
    if (rect) std::memcpy(l->rect, rect, sizeof l->rect);
    return l;
}

SightLayer* SightImport(const u32 keys[4], const float rect[4], u32 size, const u8* data) {
    KV_ASSERTM(data || !size, "SightImport: size without data");
    if (!data || size < 8 || LeGet32(data) != kSightMagic || LeGet32(data + 4) != kSightVersion) return nullptr;
    SightLayer* l = SightCreate(keys, rect);
    const u8* at = data + 8;
    const u8* end = data + size;
    u32 id = 0, endSize = 0;
    bool ok = Body(at, end, 0, &l->tree) && Body(at, end, 1, &l->objects) &&
              l->objects.size() % kSightObjectSize == 0 && Body(at, end, 2, &l->hulls) &&
              MsChunkNext(MAP_FORM_BLOATED, &at, end, &id, &endSize) && id == MS_CHUNK_END;
    if (!ok) {
        SightDestroy(l);
        return nullptr;
    }
    l->objectCount = u32(l->objects.size() / kSightObjectSize);
    if (!GeometryValid(l)) {
        LogPrintA(2, "Sight: the layer's geometry is damaged; line of sight passes through it");
        l->tree.clear();
        l->objects.clear();
        l->hulls.clear();
        l->objectCount = 0;
    }
    for (u32 k = 0; k < l->objectCount; ++k) {
        s32 prop = s32(LeGet32(&l->objects[k * kSightObjectSize + 52]));
        if (prop != -1) l->propIndex.emplace(prop, k);
    }
    l->stamps.assign(l->objectCount, 0);
    l->states.assign(l->objectCount, 0);
    return l;
}

void SightDestroy(SightLayer* layer) {
    delete layer;
}

void SightSetObjectState(SightLayer* layer, s32 propId, u32 state) {
    KV_ASSERTM(layer, "SightSetObjectState: no layer");
    auto it = layer->propIndex.find(propId);
    if (it != layer->propIndex.end()) layer->states[it->second] = state;
}

void SightWriteEmpty(TArray<u8>* out) {
    for (int i = 0; i < 4; ++i) out->Add(u8(kSightMagic >> (8 * i)));
    for (int i = 0; i < 4; ++i) out->Add(u8(kSightVersion >> (8 * i)));
    for (u32 id = 0; id < 3; ++id) MsChunkWrite(MAP_FORM_BLOATED, id, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, out);
}
