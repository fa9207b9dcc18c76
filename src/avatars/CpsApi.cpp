#include "avatars/CpsApi.h"

#include "avatars/CpsData.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {

// A record without the lookup's log line: the API answers none for ids that
// are not there.
const CpsRecord* Find(u32 id) {
    u32 count = 0;
    const CpsRecord* r = CpsDataGetComposites(&count);
    return id && id < count ? &r[id] : nullptr;
}

void CollectFiles(const CpsRecord& r, u32 lowResolution, std::vector<u32>* out) {
    if (r.Header() & kCpsHeaderDev) return;
    for (u32 field = 0; field < kCpsFieldCount; ++field) {
        const u32 v = r.words[field + 1];
        if (v) out->push_back(lowResolution && CpsDataIsTextureField(field) ? v + 1 : v);
    }
}

}  // namespace

const char* CpsStart() {
    const char* failure = nullptr;
    return CpsDataLoad(kCpsDataFileId, &failure) ? nullptr : failure;
}

void CpsStop() {}

void CpsUpdate(float) {}

const u16* CpsGetCompositeList(u32 type, u32 race, u32 profession, u32* count) {
    return CpsDataGetCompositeList(type, race, profession, count);
}

u32 CpsGetCompositeType(u32 id) {
    const CpsRecord* r = Find(id);
    return r ? r->Type() : kCpsTypeCount;
}

u32 CpsIsItemComposite(u32 id) {
    const CpsRecord* r = Find(id);
    return r && r->Type() >= kCpsItemType;
}

u32 CpsCompositeMatches(u32 id, u32 profession, u32 type) {
    const CpsRecord* r = Find(id);
    return r && r->Type() == type && r->Profession() == profession;
}

void CpsGetManifestFiles(u32 count, const u32* ids, std::vector<u32>* out) {
    KV_ASSERTM(out && (ids || !count), "CpsApi");
    for (u32 i = 0; i < count; ++i) {
        const CpsRecord* r = Find(ids[i]);
        if (!r) {
            LogPrintA(2, "CpsApi: composite %u is not in the composite data", ids[i]);
            continue;
        }
        if (r->Type() < kCpsItemType) LogPrintA(1, "Non-item composite %u requested for manifest", ids[i]);
        CollectFiles(*r, 0, out);
    }
}

void CpsCollectAllFiles(std::vector<u32>* out) {
    KV_ASSERTM(out, "CpsApi");
    u32 count = 0;
    const CpsRecord* r = CpsDataGetComposites(&count);
    for (u32 id = 1; id < count; ++id) CollectFiles(r[id], 1, out);
}
