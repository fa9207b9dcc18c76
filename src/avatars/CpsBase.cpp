/*
 * Keeps the item slots of composites and turns them into models linked at points of the
 * composite's own model. Setting a slot fills its record and marks the link points of its kind as
 * dirty; the linking itself waits until CpsBaseUpdatePending calls Update. Slots 7 and 8 hold
 * costumes that substitute the files of slots 5, 3, 6 and 2 and of slot 4. A composite is in one
 * global list for its whole life and in a second while it has work pending. Creature models are
 * built here too, from a table of character services, with their skins cached by class.
 */
#include "avatars/CpsBase.h"

#include "avatars/CpsCache.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstCostume.h"
#include "const/ConstItemColor.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <vector>

// Indexed by link point: bit p in a mask from CpsLinkPointsOfKind means entry p here, so the two
// must keep the same order.
const u32 kCpsLinkKeys[kCpsLinkCount] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};

namespace {

std::vector<CIComposite*>& All() {
    static std::vector<CIComposite*> all;
    return all;
}

// Plain pointers without references, as in All, so the destructor must take the object out of both
// lists.
std::vector<CIComposite*>& Pending() {
    static std::vector<CIComposite*> pending;
    return pending;
}

void Leave(std::vector<CIComposite*>& list, CIComposite* c) {
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

const ItemInfo* (*s_itemSource)(u32) = nullptr;
const CpsCharacterCalls* s_characters = nullptr;

HModel CreateWithGeometry(const char16_t* name, const float* position, u32 flags, const HGrTexture* textures,
                          u32 count, const u32* ids) {
    HModel m = ModelCreateComposite(name, position, flags, textures);
    // When the geometry does not combine, the model is freed and null returned, so that callers
    // can fall back to the plain model file.
    if (m && !ModelCombineFileIds(m, count, ids, nullptr)) {
        HandleFree(m);
        m = nullptr;
    }
    return m;
}

// The creature's model: composite geometry of its character when it has some.
HModel BuildCreatureModel(u32 agent, u32 modelFile, const float* position, const HGrTexture* textures) {
    // The character services must be set; CpsCacheCreateCreatureModel checks this before it calls.
    const u32 info = s_characters->flags(agent);
    const u32 flags = (info & 0x8000) && MsCliGetInstanceType() == 0 ? 4 : 0;
    char16_t name[4];
    FileIdToName(modelFile, name);
    HModel m = nullptr;
    u32 ids[8];
    if (info & 0x4)
        if (const u32 n = CpsReadCharacterGeometry(agent, ids)) m = CreateWithGeometry(name, position, flags, textures, n, ids);
    // Reached when the character has no composite geometry, gives no ids, or its ids did not
    // combine.
    if (!m) m = ModelCreate(name, position, flags, textures);
    KV_ASSERTM(m, "CpsBase: no model");
    // The animation setting the model files name 0xD0997AE3.
    if (info & 0x8000) ModelSetSoundParam(m, 0xD0997AE3, 1);
    ModelSetRenderParam(m, 1);
    return m;
}

// The information of an item the composites may read: null (logged) for an
// item the item client does not know completely, which the server named.
const ItemInfo* Info(u32 item) {
    if (const ItemInfo* info = CpsBaseFindItem(item)) return info;
    LogPrintA(2, "Composite: item %u is not known", item);
    return nullptr;
}

CpsSlotRecord FromInfo(const ItemInfo* info) {
    if (!info) return {};
    // Filled by position, so the order must match the fields of CpsSlotRecord.
    return {info->fileId, info->type, info->infoByte, info->infoWord, info->unitValue, info->flags};
}

bool UnderBodyCostume(u32 slot) {
    // These four slots take their file and dye from the costume in slot 7; slot 4 takes its own
    // from slot 8.
    return slot == 2 || slot == 3 || slot == 5 || slot == 6;
}

// The carrier's scale for an item linked to it.
float LinkScale(HModel carrier) {
    const float factor = ModelGetHeaderFactor(carrier);
    if (factor != 1.0f) return factor;
    float first = 0, second = 0;
    ModelGetBounds(carrier, 0, nullptr, &first, &second);
    const float h = ModelGetScale(carrier) * (first - second);
    if (h >= 48.0f && h <= 96.0f) return 1.0f;
    // Outside 48 to 96 the quotient is below 0.667 or above 1.334, so the clamp decides: height 36
    // gives 0.5 and thus 0.8, height 144 gives 2.0 and thus 1.2.
    return std::clamp(h / 72.0f, 0.8f, 1.2f);
}

void DyeLinked(HModel linked, const CpsSlotRecord& r) {
    HGrTexture instance = nullptr, file = nullptr;
    ModelGetTexture(linked, 1, &instance, &file);
    if (!instance) {
        LogPrintA(2, "Linked item specifies a custom color but uses a model file %xthat does not define an armor texture.",
                  r.file);
        HandleClose(file);
        return;
    }
    float values[5];
    ConstItemColorResolve(r.dye, r.flags, r.dye, r.dyeVariant, values);
    // With a file texture the dye is worked out on a clone, so that the file's picture can be
    // blitted in before the result goes back to the instance. Without one, the duplicated handle
    // names the same texture and the adjustment lands on the instance directly.
    HGrTexture work = file ? GrTextureCloneHandle(instance) : HandleDuplicate(instance);
    GrTextureAdjust(work, values[0], values[1], values[2], values[3], values[4]);
    if (file) {
        GrTextureBltAll(work, nullptr, file, 4);
        GrTextureBltAll(instance, nullptr, work, 3);
        HandleFree(file);
    }
    HandleFree(work);
    HandleFree(instance);
}

}  // namespace

u32 CpsLinkPointsOfKind(u32 kind) {
    switch (kind) {
        case 5:
        case 12:
        case 15:
        case 35: return 0x1;
        case 1:
        case 2:
        case 6:
        case 22:
        case 26:
        case 27:
        case 28:
        case 36:
        case 42: return 0x2;
        case 16: return 0x4;
        case 24: return 0x8;
        case 32: return 0x3;
        default: return 0;
    }
}

CIComposite::CIComposite() {
    All().push_back(this);
}

CIComposite::~CIComposite() {
    HandleClose(model);
    for (HModel& m : linked) HandleClose(m);
    Leave(All(), this);
    Leave(Pending(), this);
    // The cache lasts only while there are composites: the last one to go empties it, so this test
    // must follow the removal from All.
    if (All().empty()) CpsCacheFlushAll();
}

u32 CIComposite::GetItemClassFlags(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsBase");
    if (!items[slot]) return 0;
    const u32 points = CpsLinkPointsOfKind(records[slot].kind);
    if (!points) return 0;
    // A kind with two points is judged by its lowest: mask 0x3 of kind 32 gives point 0, while
    // mask 0x8 of kind 24 gives point 3. The builtin is undefined for 0, hence the test above.
    const u32 point = u32(__builtin_ctz(points));
    return linked[point] ? ModelGetFileFlags(linked[point]) : 0;
}

void CIComposite::SetPoint(u32 point, u8 source) {
    sources[point] = source;
    // The bit is set even when the source stays the same, so that Update drops the old model and
    // links a new one.
    dirty |= 1u << point;
    MarkPending();
}

void CIComposite::ApplySlot(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsBase");
    // A record without a file (as the server may send) holds nothing to link.
    if (!records[slot].file) return;
    const u32 points = CpsLinkPointsOfKind(records[slot].kind);
    for (u32 p = 0; p < kCpsLinkCount; ++p)
        if (points & (1u << p)) SetPoint(p, u8(slot));
}

void CIComposite::RefreshSlot(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsBase");
    // For a record that changed while its item stayed: only the points this slot feeds now are
    // redone, and none changes its source.
    for (u32 p = 0; p < kCpsLinkCount; ++p)
        if (sources[p] == slot) {
            dirty |= 1u << p;
            MarkPending();
        }
}

void CIComposite::RemoveItem(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsBase");
    if (!records[slot].file) return;
    // The old record tells which points to empty, so this must run before the slot's record is
    // overwritten.
    const u32 points = CpsLinkPointsOfKind(records[slot].kind);
    for (u32 p = 0; p < kCpsLinkCount; ++p)
        if (points & (1u << p)) SetPoint(p, kCpsNoSlot);
}

u32 CIComposite::Update() {
    for (u32 p = 0; p < kCpsLinkCount && dirty; ++p) {
        if (!(dirty & (1u << p))) continue;
        // The old link goes first in every case, so a point whose source is gone or whose file
        // cannot be had ends up empty.
        if (linked[p]) {
            ModelUnlinkPoint(model, kCpsLinkKeys[p], linked[p]);
            HandleFree(linked[p]);
            linked[p] = nullptr;
        }
        const u32 source = sources[p];
        if (source != kCpsNoSlot && records[source].file) {
            const CpsSlotRecord& r = records[source];
            char16_t name[4];
            FileIdToName(r.file, name);
            // A file that the archive lacks is passed over before the assertion on the model. Its
            // dirty bit is still cleared, so it is not tried again until the point is next marked.
            if (ArchiveHasDefault() && ArchiveStreamExistsByName(nullptr, name)) {
                const float origin[3] = {};
                HModel m = ModelCreate(name, origin, 2, nullptr);
                KV_ASSERTM(m, "CpsBase: no linked model");
                if (!AcceptLinkedModel(m)) {
                    HandleFree(m);
                } else {
                    ModelSetScale(m, LinkScale(model));
                    ModelLinkByHandle(model, kCpsLinkKeys[p], m, 0);
                    if (!ConstItemColorIsDefault(r.dye, r.flags)) DyeLinked(m, r);
                    linked[p] = m;
                }
            }
        }
        dirty &= ~(1u << p);
    }
    KV_ASSERTM(dirty == 0, "CpsBase: a dirty link point");
    // 1 means done, on which CpsBaseUpdatePending takes the composite off the list.
    return 1;
}

u32 CIComposite::AcceptLinkedModel(HModel) {
    return 1;
}

u32 CIComposite::GetProfession() {
    return kCpsNoProfession;
}

void CIComposite::MarkPending() {
    // Removed first, so that a composite is listed once, at the end.
    Leave(Pending(), this);
    Pending().push_back(this);
}

// Works out the file that replaces the slot's own. The answer is 1 when that file changed or is in
// force, and 0 when there was none and is none, or when the profession is not in 1..10. Slots 7
// and 8 yield their own item's file; the slots they feed look the costume up by its stored record,
// so that record must be filled before they are worked out.
u32 CIComposite::UpdateSubstitution(u32 slot, u32 item) {
    const u32 p = GetProfession();
    if (p == 0 || p > 10) return 0;
    u32 value = 0;
    if (slot == 7 || slot == 8) {
        const ItemInfo* info = item ? Info(item) : nullptr;
        value = info ? info->fileId : 0;
    } else if (UnderBodyCostume(slot)) {
        if (items[7]) {
            static constexpr u32 kColumns[7] = {0, 0, 3, 1, 0, 0, 2};
            // Slots 5, 3, 6 and 2 are columns 0 to 3, and professions count from 1: slot 2 for
            // profession 3 reads column 3 at index 2.
            if (const u32 c = ConstCostumeFind(records[7].file, 0)) value = ConstCostumeGet(c, kColumns[slot], p - 1);
        }
    } else if (slot == 4) {
        if (items[8])
            if (const u32 c = ConstCostumeFindPart(records[8].file, 0)) value = ConstCostumeGetPart(c, p - 1);
    }
    if (value == substitutions[slot]) return value != 0;
    substitutions[slot] = value;
    return 1;
}

void CIComposite::SetSlotItem(u32 slot, u32 item, u32 dye) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsBase");
    // Must come before the test below, which reads the new substitution: a slot without an item
    // can still show a part of a costume.
    const u32 s = UpdateSubstitution(slot, item);
    const ItemInfo* info = item ? Info(item) : nullptr;
    if (!info) item = 0;
    if (item || substitutions[slot]) {
        CpsSlotRecord r = FromInfo(info);
        if (substitutions[slot]) {
            r.file = substitutions[slot];
            r.flags |= kCpsItemSubstituted;
            if (slot == 4 || UnderBodyCostume(slot)) {
                // A substituted part is dyed like its costume, whatever dye the caller gave.
                const CpsSlotRecord& costume = records[slot == 4 ? 8 : 7];
                r.dyeVariant = costume.dyeVariant;
                r.dye = costume.dye;
            } else if (dye) {
                r.dye = u16(dye);
            }
        } else if (dye) {
            r.dye = u16(dye);
            r.flags |= kCpsItemCustomDye;
        }
        const bool dyeChanged =
            ((r.flags ^ records[slot].flags) & kCpsItemCustomDye) != 0 || r.dye != records[slot].dye;
        // With the same item and no substitution, a new dye needs only the present points redone.
        // With a substitution in force or just ended, the slot is set again in full, since its
        // file may differ.
        if (item == items[slot] && !s) {
            if (!dyeChanged) return;
            records[slot] = r;
            RefreshSlot(slot);
            return;
        }
        if (items[slot]) RemoveItem(slot);
        items[slot] = item;
        records[slot] = r;
        ApplySlot(slot);
    } else {
        // In this branch s is 1 only when a substitution has just ended, so the part it showed
        // must go although the slot may hold no item.
        if (items[slot] || s) RemoveItem(slot);
        records[slot] = {};
        items[slot] = 0;
    }
    // The slots fed by a costume are set again with their own items, after the costume's record is
    // stored because they read it. None of them is 7 or 8, so the recursion goes one level deep.
    if (s && slot == 8) SetSlotItem(4, items[4], 0);
    if (s && slot == 7)
        for (u32 k : {5u, 3u, 6u, 2u}) SetSlotItem(k, items[k], 0);
}

u32 CIComposite::GetSlotItem(u32 slot) const {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsBase");
    return items[slot];
}

HModel CIComposite::GetLinkedModel(u32 slot) const {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsBase");
    if (!items[slot]) return nullptr;
    const u32 points = CpsLinkPointsOfKind(records[slot].kind);
    if (!points) return nullptr;
    const HModel m = linked[__builtin_ctz(points)];
    // Null also while Update has not linked the model yet; otherwise the caller gets a handle of
    // its own.
    return m ? HandleDuplicate(m) : nullptr;
}

void CIComposite::SetGeometryFromCharacter(u32 agent) {
    if (!s_characters || !(s_characters->flags(agent) & 0x4)) return;
    u32 ids[8];
    if (const u32 n = CpsReadCharacterGeometry(agent, ids)) ModelCombineFileIds(model, n, ids, nullptr);
}

HModel CIComposite::GetModel() const {
    KV_ASSERTM(model, "CpsBase: no model");
    return HandleDuplicate(model);
}

void CIComposite::RefreshFromItem(u32 slot) {
    const ItemInfo* info = Info(items[slot]);
    if (!info) return;
    // The fresh information overwrites the substitution, so its file, flag and dye are put back
    // below. An item that is not known has returned above and keeps its old record.
    records[slot] = FromInfo(info);
    if (substitutions[slot]) {
        CpsSlotRecord& r = records[slot];
        r.file = substitutions[slot];
        r.flags |= kCpsItemSubstituted;
        if (slot == 8 || slot == 7) {
            // For slot 8 only the first entry counts, which is 4; slot 7 uses all four: 5, 3, 6
            // and 2.
            const u32 fed[4] = {slot == 8 ? 4u : 5u, 3, 6, 2};
            for (u32 k = 0; k < (slot == 8 ? 1u : 4u); ++k) {
                records[fed[k]].dyeVariant = r.dyeVariant;
                records[fed[k]].dye = r.dye;
                RefreshSlot(fed[k]);
            }
        } else if (slot == 4 || UnderBodyCostume(slot)) {
            const CpsSlotRecord& costume = records[slot == 4 ? 8 : 7];
            r.dyeVariant = costume.dyeVariant;
            r.dye = costume.dye;
        }
    }
    RefreshSlot(slot);
}

void CIComposite::RefreshItem(u32 item) {
    // Item 0 marks an empty slot and would match the empty slots of every composite.
    if (!item) return;
    // A copy, so that a change to All during the refresh does not invalidate the loop's iterators.
    const std::vector<CIComposite*> all = All();
    for (CIComposite* c : all)
        for (u32 slot = 0; slot < kCpsSlotCount; ++slot)
            if (c->items[slot] == item) c->RefreshFromItem(slot);
}

CICompositeMonster* CpsMonsterCreate(u32 modelFile, u32 geometry, const float* position, HModel* outModel) {
    // The file id comes from the server: none, or one that builds nothing, is refused.
    if (!modelFile) return LogPrintA(2, "CpsBase: a figure without a model file"), nullptr;
    char16_t name[4];
    FileIdToName(modelFile, name);
    HModel m = nullptr;
    if (geometry) m = CreateWithGeometry(name, position, 0, nullptr, 1, &geometry);
    if (!m) m = ModelCreate(name, position, 0, nullptr);
    if (!m) return LogPrintA(2, "CpsBase: model file %u builds no model", modelFile), nullptr;
    ModelSetRenderParam(m, 1);
    auto* c = new CICompositeMonster;
    // The caller owns this one reference; the out model is a separate handle that has to be let go
    // by itself.
    c->AddRef();
    c->model = m;
    if (outModel) *outModel = HandleDuplicate(m);
    return c;
}

void CpsBaseUpdatePending() {
    const std::vector<CIComposite*> pending = Pending();
    for (CIComposite* c : pending) {
        auto& list = Pending();
        // The update of an earlier composite may have destroyed this one, so the pointer is looked
        // up in the live list before it is used. A composite newly marked during the loop waits
        // for the next call.
        if (std::find(list.begin(), list.end(), c) == list.end()) continue;
        if (c->Update()) Leave(list, c);
    }
}

u32 CpsBaseGetCount() {
    return u32(All().size());
}

u32 CpsBaseGetPendingCount() {
    return u32(Pending().size());
}

const ItemInfo* CpsBaseFindItem(u32 item) {
    // A source that has been set replaces the item client entirely, even for items it answers with
    // null.
    if (s_itemSource) return s_itemSource(item);
    return ItCliItemExists(item) && ItCliItemIsComplete(item) ? ItCliGetItemInfo(item) : nullptr;
}

void CpsBaseSetItemSourceForTest(const ItemInfo* (*source)(u32 item)) {
    s_itemSource = source;
}

void CpsSetCharacterServices(const CpsCharacterCalls* calls) {
    // Only the pointer is kept, so the table must outlive its use here; null turns creatures off.
    s_characters = calls;
}

const CpsCharacterCalls* CpsGetCharacterCalls() {
    return s_characters;
}

u32 CpsReadCharacterGeometry(u32 agent, u32 ids[8]) {
    if (!s_characters) return 0;
    u32 iterator = 0, n = 0, id = 0;
    // Stops at 8 ids, the size of the callers' arrays. The iterator starts at 0 and is carried
    // from call to call.
    while (n < 8 && s_characters->compositeData(agent, &iterator, &id)) {
        ids[n++] = id;
        if (n == 8) {
            LogPrintA(1,
                      "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                      "was truncated.",
                      7u);
        }
    }
    return n;
}

HModel CpsCacheCreateCreatureModel(u32 agent, u32 characterId, const float* position) {
    if (!s_characters) {
        LogPrintA(2, "Composite: creatures are not available");
        return nullptr;
    }
    const u32 look = s_characters->look(agent);
    // The low three bytes are signed, so 0xF6 is -10. In the adjustment below hue -10 gives
    // -0.628, saturation 20 gives 1.2 and value -10 gives 0.9.
    const s8 hue = s8(look & 0xFF), saturation = s8((look >> 8) & 0xFF), value = s8((look >> 16) & 0xFF);
    const bool shift = hue || saturation || value;
    u32 modelFile = 0, textureFile = 0;
    if (!s_characters->classRecord(characterId, &modelFile, &textureFile) || !modelFile) {
        LogPrintA(2, "Composite: creature class %u is not known", characterId);
        return nullptr;
    }
    HGrTexture skin = CpsCacheGetCreature(characterId);
    const bool hit = skin != nullptr;
    if (!skin && textureFile) {
        char16_t name[4];
        FileIdToName(textureFile, name);
        skin = GrTextureLoad(name, GR_TEX_DYNAMIC);
    }
    const HGrTexture textures[6] = {skin};
    HModel m = BuildCreatureModel(agent, modelFile, position, textures);
    HandleClose(skin);
    // A skin from the cache is already adjusted and must not be shifted a second time. With
    // neither a shift nor a texture file there is nothing to cache.
    if (hit || (!shift && !textureFile)) return m;
    HGrTexture blit0 = nullptr;
    ModelGetTexture(m, 0, &blit0, nullptr);
    if (shift) {
        if (blit0)
            GrTextureAdjust(blit0, 0.0f, 1.0f, float(hue) * 0.0628f, 1.0f + float(saturation) * 0.01f,
                            1.0f + float(value) * 0.01f);
        else
            LogPrintA(2, "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                      characterId, modelFile);
    }
    if (blit0) {
        // Stored after the adjustment, because a later creature of the class takes the cached skin
        // as it is.
        CpsCachePutCreature(characterId, blit0);
        HandleFree(blit0);
    }
    return m;
}

CICompositeMonster* CpsMonsterCreateCreature(u32 agent, u32 characterId, const float* position, HModel* outModel,
                                             float* outScale) {
    HModel m = CpsCacheCreateCreatureModel(agent, characterId, position);
    if (!m) return nullptr;
    // The top byte is the scale in percent: 0x78 is 120 and gives 1.2, while 100 needs no call.
    // The services are known to be set, since the call above returned a model.
    const u32 percent = s_characters->look(agent) >> 24;
    const float scale = float(percent) * 0.01f;
    if (percent != 100) ModelSetScale(m, scale);
    if (outScale) *outScale = scale;
    auto* c = new CICompositeMonster;
    c->AddRef();
    c->model = m;
    if (outModel) *outModel = HandleDuplicate(m);
    return c;
}
