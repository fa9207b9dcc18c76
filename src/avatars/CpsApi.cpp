#include "avatars/CpsApi.h"

#include "avatars/CpsBase.h"
#include "avatars/CpsCache.h"
#include "avatars/CpsData.h"
#include "client/ItCliApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {

CIComposite* Get(HComposite h) {
    CRefObject* o = HandleGetObject(h, kCpsHandleKey);
    KV_ASSERTM(o, "CpsApi: no composite");
    return static_cast<CIComposite*>(o);
}

// Item geometry is picked for the default player composite's sex; until
// player composites exist there is none, and sex 0 serves.
constexpr u32 kDefaultSex = 0;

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

void CpsStop() {
    CpsCacheFlushAll();
}

void CpsUpdate(float) {
    CpsBaseUpdatePending();
}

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

HComposite CpsCreate(u32 modelFile, u32 geometry, const float* position, HModel* outModel, float* outScale) {
    CICompositeMonster* c = CpsMonsterCreate(modelFile, geometry, position, outModel);
    HComposite h = HandleCreate(c, "HComposite", kCpsHandleKey);
    c->Release();
    if (outScale) *outScale = 1.0f;
    return h;
}

HModel CpsGetModel(HComposite composite) {
    return Get(composite)->GetModel();
}

u32 CpsGetSlotItem(HComposite composite, u32 slot) {
    return Get(composite)->GetSlotItem(slot);
}

void CpsSetSlotItem(HComposite composite, u32 slot, u32 item, u32 dye) {
    Get(composite)->SetSlotItem(slot, item, dye);
}

HModel CpsGetLinkedModel(HComposite composite, u32 slot) {
    return Get(composite)->GetLinkedModel(slot);
}

u32 CpsGetItemClassFlags(HComposite composite, u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsApi");
    return Get(composite)->GetItemClassFlags(slot);
}

void CpsRefreshItem(u32 item) {
    CIComposite::RefreshItem(item);
}

HGrTexture CpsCreateCapeTexture(u32 lowResolution) {
    return CpsCreateBlitTexture(2, lowResolution, 64);
}

void CpsBlitTexture(HGrTexture texture, u32 lowResolution, const CpsCape* cape, u32 team) {
    CpsCompositeCape(texture, lowResolution, team, cape);
}

HGrTexture CpsLoadUiTexture(u32 modelFile) {
    KV_ASSERTM(modelFile != 0, "CpsApi");
    return CpsLoadUiPicture(modelFile, kCpsItemCustomDye, 0, 0, kDefaultSex);
}

HGrTexture CpsLoadItemUiTexture(u32 item) {
    KV_ASSERTM(item != 0, "CpsApi");
    if (!ItCliItemExists(item) || !ItCliItemIsComplete(item)) {
        LogPrintA(2, "CpsApi: item %u is not known", item);
        return CpsLoadUiPicture(0, 0x4, 0, 0, kDefaultSex);
    }
    const ItemInfo* info = ItCliGetItemInfo(item);
    return CpsLoadUiPicture(info->fileId, info->flags, info->infoWord, info->infoByte, kDefaultSex);
}

HGrTexture CpsLoadUiTextureFlags(u32 id, u32 itemFlags) {
    return CpsLoadUiTextureDyed(id, itemFlags, 0, 0);
}

HGrTexture CpsLoadUiTextureDyed(u32 id, u32 itemFlags, u32 dye, u32 dyeVariant) {
    KV_ASSERTM(id || !(itemFlags & 0x4), "CpsApi");
    return CpsLoadUiPicture(id, itemFlags | kCpsItemCustomDye, dye, dyeVariant, kDefaultSex);
}

u32 CpsGetItemGeometry(u32 id) {
    return CpsGetCompositeGeometry(id, kDefaultSex);
}
