/*
 * Turns handle-based calls into calls on composite objects, UI picture loads and lookups in the
 * composite records. Get and Player resolve a handle to its object; Player takes a null handle as
 * the default composite, which is held here by a reference of its own. The create calls wrap a new
 * object in a handle and then drop their own reference, so the handle keeps it alive. CpsStart
 * loads the records that the lookups read, and CpsStop empties the cache and lets go of the
 * default.
 */
#include "avatars/CpsApi.h"

#include "avatars/CpsBase.h"
#include "avatars/CpsCache.h"
#include "avatars/CpsData.h"
#include "client/ItCliApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {

// A handle that does not resolve stops at the assertion. The static cast relies on this key being
// used for composites alone.
CIComposite* Get(HComposite h) {
    CRefObject* o = HandleGetObject(h, kCpsHandleKey);
    KV_ASSERTM(o, "CpsApi: no composite");
    return static_cast<CIComposite*>(o);
}

CICompositePlayer*& Default() {
    static CICompositePlayer* player = nullptr;
    return player;
}

// Item geometry is picked for the default player composite's sex.
u32 DefaultSex() {
    return Default() ? Default()->sex : 0;
}

CICompositePlayer* Player(HCompositePlayer h) {
    if (!h) return Default();
    // Monster and player handles share one key, so it takes the dynamic cast to tell them apart.
    auto* p = dynamic_cast<CICompositePlayer*>(Get(h));
    KV_ASSERTM(p, "CpsApi: not a player composite");
    return p;
}

// A record without the lookup's log line: the API answers none for ids that
// are not there.
const CpsRecord* Find(u32 id) {
    u32 count = 0;
    const CpsRecord* r = CpsDataGetComposites(&count);
    // Id 0 means no composite: with 100 records, ids 1 to 99 are found.
    return id && id < count ? &r[id] : nullptr;
}

void CollectFiles(const CpsRecord& r, u32 lowResolution, std::vector<u32>* out) {
    if (r.Header() & kCpsHeaderDev) return;
    for (u32 field = 0; field < kCpsFieldCount; ++field) {
        const u32 v = r.words[field + 1];
        // Word 0 is the header, so field n is in word n + 1. In a low-resolution list a texture
        // file 500 is added as 501, while other files keep their id.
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
    // Drops the reference held on the default composite, which would otherwise keep it alive after
    // the stop.
    CpsSetDefault(nullptr);
}

void CpsUpdate(float) {
    CpsBaseUpdatePending();
}

const u16* CpsGetCompositeList(u32 type, u32 race, u32 profession, u32* count) {
    return CpsDataGetCompositeList(type, race, profession, count);
}

u32 CpsDataGetVariantCount(u32 kind, u32 chapter, u32 profession, u32* count) {
    u32 n = 0;
    CpsDataGetCompositeList(kind, chapter, profession, &n);
    if (count) *count = n;
    return n;
}

u32 CpsGetCompositeType(u32 id) {
    const CpsRecord* r = Find(id);
    return r ? r->Type() : kCpsTypeCount;
}

u32 CpsIsItemComposite(u32 id) {
    const CpsRecord* r = Find(id);
    // Item types are those from kCpsItemType up; an id without a record answers 0 as well.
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
            // An unknown id is skipped, so one bad entry does not lose the rest of the manifest.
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
    if (!c) return nullptr;
    HComposite h = HandleCreate(c, "HComposite", kCpsHandleKey);
    // CpsMonsterCreate returned one reference and the handle has its own by now, so this leaves
    // the handle as the owner.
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
    // CpsCompositeCape takes the team before the cape, the other way round from this call.
    CpsCompositeCape(texture, lowResolution, team, cape);
}

HGrTexture CpsLoadUiTexture(u32 modelFile) {
    KV_ASSERTM(modelFile != 0, "CpsApi");
    return CpsLoadUiPicture(modelFile, kCpsItemCustomDye, 0, 0, DefaultSex());
}

HGrTexture CpsLoadItemUiTexture(u32 item) {
    KV_ASSERTM(item != 0, "CpsApi");
    if (!ItCliItemExists(item) || !ItCliItemIsComplete(item)) {
        LogPrintA(2, "CpsApi: item %u is not known", item);
        // An unknown or incomplete item still asks for a picture, with id 0 and flag 0x4. This
        // goes straight to CpsLoadUiPicture because CpsLoadUiTextureDyed asserts on that pair.
        return CpsLoadUiPicture(0, 0x4, 0, 0, DefaultSex());
    }
    const ItemInfo* info = ItCliGetItemInfo(item);
    return CpsLoadUiPicture(info->fileId, info->flags, info->infoWord, info->infoByte, DefaultSex());
}

HGrTexture CpsLoadUiTextureFlags(u32 id, u32 itemFlags) {
    return CpsLoadUiTextureDyed(id, itemFlags, 0, 0);
}

HGrTexture CpsLoadUiTextureDyed(u32 id, u32 itemFlags, u32 dye, u32 dyeVariant) {
    KV_ASSERTM(id || !(itemFlags & 0x4), "CpsApi");
    // The custom-dye flag is added whatever flags the caller passed, so even dye 0 goes on as a
    // custom dye.
    return CpsLoadUiPicture(id, itemFlags | kCpsItemCustomDye, dye, dyeVariant, DefaultSex());
}

u32 CpsGetItemGeometry(u32 id) {
    return CpsGetCompositeGeometry(id, DefaultSex());
}

HComposite CpsCreateMonster(u32 agent, u32 characterId, const float* position, HModel* outModel, float* outScale) {
    CICompositeMonster* c = CpsMonsterCreateCreature(agent, characterId, position, outModel, outScale);
    if (!c) return nullptr;
    HComposite h = HandleCreate(c, "HComposite", kCpsHandleKey);
    c->Release();
    return h;
}

void CpsSetGeometryFromCharacter(HComposite composite, u32 agent) {
    Get(composite)->SetGeometryFromCharacter(agent);
}

HCompositePlayer CpsCreatePlayer(u32 creationFlags, u32 lowResolution, u32 appearance, const float* position,
                                 HModel* outModel, float* outScale) {
    CICompositePlayer* c = CpsPlayerCreate(creationFlags, lowResolution, appearance, position, outModel, outScale);
    if (!c) return nullptr;
    HCompositePlayer h = HandleCreate(c, "HCompositePlayer", kCpsHandleKey);
    c->Release();
    return h;
}

void CpsSetDefault(HCompositePlayer player) {
    CICompositePlayer* next = player ? Player(player) : nullptr;
    // Taken before the old default is released: when the same player is set again, releasing first
    // could destroy it. A null handle clears the default here instead of standing for it.
    if (next) next->AddRef();
    CICompositePlayer* old = Default();
    Default() = next;
    if (old) old->Release();
}

u32 CpsSetAppearance(HCompositePlayer player, u32 appearance, float* outScale) {
    CICompositePlayer* p = Player(player);
    // A null handle falls back to the default, which may not be set. That is an error here, while
    // CpsSetItem and CpsClearItems then do nothing.
    KV_ASSERTM(p, "CpsApi: no player composite");
    return p->SetAppearance(appearance, outScale);
}

void CpsSetItem(HCompositePlayer player, u32 id, u32 dye, u32 dyeVariant) {
    KV_ASSERTM(id != 0, "CpsApi: composite 0");
    // A variant other than 0 marks the dye as custom; with variant 0 the dye is passed on without
    // that flag.
    if (CICompositePlayer* p = Player(player)) p->SetItem(id, dye, dyeVariant ? kCpsItemCustomDye : 0, dyeVariant);
}

u32 CpsIsPlayerWhole(HCompositePlayer player) {
    const CICompositePlayer* p = Player(player);
    // Whole means that no work is left: nothing pending, and neither geometry nor textures waiting
    // to be made again. Without a composite the answer is 0.
    return p && !p->pending && !p->geometryDirty && !p->textureDirty ? 1 : 0;
}

void CpsClearItems(HCompositePlayer player) {
    if (CICompositePlayer* p = Player(player)) p->ClearItems();
}

u32 CpsGetItemList(HCompositePlayer player, CpsItemList* out) {
    KV_ASSERTM(out, "CpsApi");
    CICompositePlayer* p = Player(player);
    if (!p) {
        *out = {};
        return 0;
    }
    p->GetItemList(out);
    return 1;
}

void CpsSetVisible(HCompositePlayer player, u32 showBase, u32 hideBase, u32 showItem, u32 hideItem) {
    // This call and the emblem calls need a real handle, since they use the result of Player
    // without a test for null.
    KV_ASSERTM(player, "CpsApi");
    Player(player)->SetVisible(showBase, hideBase, showItem, hideItem);
}

void CpsSetEmblem(HCompositePlayer player, const CpsCape* cape, u32 team) {
    KV_ASSERTM(player, "CpsApi");
    Player(player)->SetEmblem(team, cape);
}

void CpsSetEmblemTeam(HCompositePlayer player, u32 team) {
    // Only the team is passed on, without a cape, so it must not be 0.
    KV_ASSERTM(player && team, "CpsApi");
    Player(player)->SetEmblem(team, nullptr);
}

void CpsClearEmblem(HCompositePlayer player) {
    KV_ASSERTM(player, "CpsApi");
    Player(player)->ClearEmblem();
}

HModel CpsCreateItemModel(u32 item, const float* position) {
    // The default is null until CpsSetDefault has set one, and that null is passed on as it is.
    return CpsPlayerCreateItemModel(Default(), item, position);
}
