// The character view's body: the composite built from appearance and
// equipment (or a creature's), morphing, the weapons in hand and their
// letter, held and put-away objects, attached objects with their fades, and
// the tint.
#include "avatars/AvChar.h"

#include "avatars/AvApi.h"
#include "avatars/AvGhost.h"
#include "avatars/AvManager.h"
#include "avatars/AvPrefs.h"
#include "avatars/AvSeq.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CharData.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "const/ConstColor.h"
#include "const/ConstEffect.h"
#include "platform/storage/File.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

using IAgentView::LinkObject;

// The fixed models of the view (content file ids).
constexpr u32 kCharFixedModels[kCharModelCount] = {
    254710,  // bow arrow
    254711,  // map-type prop
    254712,  // held model of state 1
    254713,  // held model of state 2
    254714,  // off-hand model of state 2
    254715,  // held model of state 3
    254716,  // held model of state 5
    254717,  // off-hand model of off-hand state 1
    254718,  // off-hand model of off-hand state 2
    254719,  // put-away substitute worn as kind 9
    254720,  // put-away substitute worn as kind 8
    254721,  // put-away substitute worn as kind 7
    254762,  // state prop
    254771, 254772, 254773, 254774, 254775, 254776, 254777, 254778, 254779, 254780,  // weapon props, classes 1-10
    254770,  // weapon prop of any other class
    254781, 254782,  // class props 9 and 10
    254783, 254784, 254785, 254786,  // pets: class 7 form 0 and 1, class 8 form 0 and 1
};

// The sequence a display copy starts with.
constexpr u32 kCharDisplaySequence = 0x8985fc38;

// An index past the table gives 0, which Attach takes as nothing to attach.
u32 AvCharFixedModel(u32 which) {
    return which < kCharModelCount ? kCharFixedModels[which] : 0;
}

// Flag 0x40 is tested before 0x80, so a record with both (0xC0) gets files[1]; with neither it
// gets files[0].
u32 AvCharNpcPropFile(u32 row, u32 recordFlags) {
    if (row >= kConstNpcBangCount) return 0;
    return ConstNpcBangGet(row)->files[(recordFlags & 0x40) ? 1 : (recordFlags & 0x80) ? 2 : 0];
}

// Classes 1 to 10 map to offsets 0 to 9, and 0 or anything above 10 shares offset 10. Class 3
// gives offset 2.
u32 AvCharWeaponPropFile(u32 classValue) {
    const u32 k = classValue >= 1 && classValue <= 10 ? classValue - 1 : 10;
    return kCharFixedModels[kCharModelWeaponProp + k];
}

u32 AvCharClassPropFile(u32 classValue) {
    return classValue == 9 || classValue == 10 ? kCharFixedModels[kCharModelClassProp9 + classValue - 9] : 0;
}

// Two files per class, form 0 first: class 8 with a nonzero form gives offset 2 x 1 + 1 = 3, the
// last pet entry.
u32 AvCharPetFile(u32 classValue, u32 form) {
    if (classValue != 7 && classValue != 8) return 0;
    return kCharFixedModels[kCharModelPet7 + 2 * (classValue - 7) + (form ? 1 : 0)];
}

namespace IAvCharBody {

TPool& Pool() {
    static TPool pool;
    return pool;
}

// The profession pets shown, by agent id (sorted).
std::vector<std::pair<u32, Ghost*>>& Pets() {
    static std::vector<std::pair<u32, Ghost*>> pets;
    return pets;
}

// Gives the first entry whose id is not below agentId. Callers must compare the id before using it
// as a hit; for an absent id it is the place where an insert keeps the list sorted.
std::vector<std::pair<u32, Ghost*>>::iterator PetAt(u32 agentId) {
    auto& pets = Pets();
    return std::lower_bound(pets.begin(), pets.end(), agentId,
                            [](const std::pair<u32, Ghost*>& p, u32 id) { return p.first < id; });
}

// The point depends only on the kind, the index and the child model, so LinkRemove can work it out
// again instead of storing it.
u32 AttachPoint(u32 kind, u32 i, HModel model) {
    switch (kind) {
        case 0: case 9: return 0x5f19ea9b;
        case 2: return 0x9a20;
        case 3: return 0x8ebf;
        case 4: case 5: case 7: return i == 0 ? 0x932b878 : 0x5f19ea9b;
        case 8: return 0x932b878;
        case 10: return 0x2ae38f;
        default: return ModelGetLinkKey(model);
    }
}

// Must name the same kinds for which AttachPoint looks at the index, or a second model would be
// missing or land on the first one's point.
bool TwoModels(u32 kind) {
    return kind == 4 || kind == 5 || kind == 7;
}

bool HasPoint(const CAvAnimSet* set, u32 point) {
    // Without a set no point counts as present, so callers use their fallback point.
    if (!set) return false;
    // The points are sorted as signed numbers.
    u32 lo = 0, hi = u32(set->points.size());
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const s32 p = s32(set->points[mid]);
        if (p == s32(point)) return true;
        if (p < s32(point)) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

// The item's type byte; none (46) for 0 or an item the item client does not
// hold whole. Types above 45 count as "other".
u8 ItemType(u32 item) {
    if (!item) return kCharItemNone;
    const ItemInfo* info = CpsBaseFindItem(item);
    if (!info) return kCharItemNone;
    return info->type <= 45 ? info->type : 45;
}

float FadeTime(HModel m) {
    if (!m) return 0.0f;
    const float t = AvSeqEventTime(m, 0, 1);
    // An infinite time means the event never comes. It counts as no fade, so the object is removed
    // at once instead of waiting for a trigger that would not fire.
    return std::isinf(t) ? 0.0f : t;
}

}  // namespace IAvCharBody

using namespace IAvCharBody;

void AvCharBodyShutdown() {
    PoolFreeAll(&Pool());
    Pets().clear();
}

// Drops the pointers without calling GhostEnd. Use EndProfessionPet to end a pet that is still
// shown.
void AvCharForgetPets() {
    Pets().clear();
}

Ghost* AvCharFindPet(u32 agentId) {
    auto it = PetAt(agentId);
    return it != Pets().end() && it->first == agentId ? it->second : nullptr;
}

void CCharView::SetBodyScale(float s) {
    // Written as a negated range so that NaN, which fails both comparisons, also ends up at 1.0.
    if (!(s > 0.05f && s < 20.0f)) {
        // From composite heights or model headers: not ours to trust.
        if (!(loggedOnce & kCharLoggedScale))
            LogPrintA(2, "Character %u: body scale %g is out of range; 1.0 is used", agentId, double(s));
        loggedOnce |= kCharLoggedScale;
        s = 1.0f;
    }
    SetScale(s, 1);
}

// The conditional operator binds more loosely than ||, so the whole chain is its condition: one
// true term is enough for 0, full detail.
u32 AvCharBodyLowDetail(bool own) {
    // Other characters' bodies use the low-detail textures, unless the view
    // mode or the preference asks for full detail everywhere.
    return own || AvGetViewMode() == 1 || AvPrefGetFlag(kAvPrefFlagNoLowDetail) ? 0 : 1;
}

// The high word of v is passed as the type and the low word as the item; a zero high word stands
// for type 43. So 0x50123 gives item 0x123 of type 5, and 0x123 alone gives type 43.
void CCharView::PutItemOn(u32 slot, u32 v, u32 d) {
    if (!body || !bodyIsPlayer) return;
    (void)slot;
    CpsSetItem(body, v & 0xFFFF, d, v < 0x10000 ? 43 : v >> 16);
}

// Rebuilds from one of three sources: the agent's appearance with its equipment slots, the
// appearance word in a player's character record, or the creature's character id.
void CCharView::BuildBody() {
    // Attached objects go first, while the old model and animation set are still there: LinkRemove
    // needs both to find the point each object hangs on.
    RemoveAllExcept(~0u, 1);
    const u32 low = AvCharBodyLowDetail((charFlags & kCharOwn) != 0);
    if (bodySet) AvCharAnimRelease(bodySet);
    bodySet = nullptr;
    if (body) HandleClose(body);
    body = nullptr;
    HModel m = nullptr;
    float s = 1.0f;
    const float at[3] = {position.x, position.y, position.z};
    const u32 appearance = ChCliGetAgentAppearance(agentId);
    if (appearance) {
        bodyIsPlayer = true;
        body = CpsCreatePlayer(0, low, appearance, at, &m, &s);
        for (u32 slot = 0; body && slot < 5; ++slot) {
            const u32 v = ChCliGetAgentEquipSlot(agentId, slot);
            if (!v) continue;
            const u32 d = ChCliGetAgentEquipSlotData(agentId, slot);
            // Slot 2 may be worn as a model of its own, linked at the key that model names. If it
            // cannot be created or is not ready yet, the value goes on as an ordinary item below.
            if (slot == 2 && m) {
                char16_t name[8];
                FileIdToName(v, name);
                if (HModel worn = ModelCreate(name, nullptr, 2, nullptr)) {
                    const bool ready = ModelIsReady(worn);
                    if (ready) ModelLinkByHandle(m, ModelGetLinkKey(worn), worn, 0);
                    HandleClose(worn);
                    if (ready) continue;
                }
            }
            PutItemOn(slot, v, d);
        }
    } else if (IsPlayer()) {
        bodyIsPlayer = true;
        const u32* record = CharRecord();
        if (record && record[3]) body = CpsCreatePlayer(0, low, record[3], at, &m, &s);
    } else {
        bodyIsPlayer = false;
        body = CpsCreateMonster(agentId, characterId, at, &m, &s);
    }
    if (!body) {
        if (m) HandleClose(m);
        // The view stays: registered, placed and picked by a zero radius.
        LogPrintA(2, "Character %u (character 0x%x): no body can be built; it is shown without one", agentId,
                  characterId);
        return;
    }
    // During a morph the morph's model stays on the view; EndMorph later fetches this body's model
    // from the composite and attaches it.
    if (!morphFile) AttachModel(m);
    bodySet = m ? AvCharAnimAcquire(m, (RecordFlags() & 0x200) ? 1 : 0) : nullptr;
    // Comes after the model and the set are in place, because Attach refuses to work without a
    // model and looks its point up in the set.
    MapTypeProp();
    // The own body is the composites' default player: item models and
    // pictures are made for it.
    if ((charFlags & kCharOwn) && bodyIsPlayer) CpsSetDefault(body);
    SetBodyScale(s);
    if (m) HandleClose(m);
}

void CCharView::Morph(u32 file) {
    morphFile = file;
    // Done before the set and model are swapped, for the same reason as in BuildBody.
    RemoveAllExcept(~0u, 1);
    if (morphSet) AvCharAnimRelease(morphSet);
    morphSet = nullptr;
    if (morphModel) HandleClose(morphModel);
    morphModel = nullptr;
    const float at[3] = {position.x, position.y, position.z};
    HModel m = nullptr;
    // The composite serves only to produce the model. It is closed at once and the view keeps the
    // model handle alone.
    HComposite c = CpsCreate(file, 0, at, &m, nullptr);
    if (c) HandleClose(c);
    if (!m) {
        LogPrintA(2, "Character %u: the morph model %u cannot be built", agentId, file);
        return;
    }
    morphModel = m;
    AttachModel(m);
    morphSet = AvCharAnimAcquire(m, 0);
    SetBodyScale(ModelGetHeaderFactor(m));
    // Kind 15 plays only if the new model has a sequence for it with the current weapon letter;
    // otherwise the morph starts in its idle kind.
    if (Lookup(weaponClass, 15).found) PlayKind(15);
    else PlayKind(IdleKind());
    RefreshHeldObjects();
}

void CCharView::EndMorph() {
    RemoveAllExcept(~0u, 1);
    if (morphSet) AvCharAnimRelease(morphSet);
    morphSet = nullptr;
    if (morphModel) HandleClose(morphModel);
    morphModel = nullptr;
    morphFile = 0;
    // CpsGetModel hands out a handle that is closed below, once the model has been attached and
    // its scale read.
    HModel m = body ? CpsGetModel(body) : nullptr;
    if (!m) {
        // Without a body composite the view keeps no model.
        if (model) ReleaseModel();
        LogPrintA(2, "Character %u: a morph ended without a body", agentId);
        return;
    }
    AttachModel(m);
    const float s = ModelGetScale(m);
    HandleClose(m);
    MapTypeProp();
    // Uses the limits of SetBodyScale, but falls back to 1.0 without a log line.
    SetScale(s > 0.05f && s < 20.0f ? s : 1.0f, 1);
    PlayKind(IdleKind());
    RefreshHeldObjects();
}

// Derives the weapon letter and the impact sound class from the two item types. It changes only
// the view's record and animation; the callers put the items on the composite.
void CCharView::SetWeapons(u32 mainIt, u32 offIt) {
    const u8 mt = ItemType(mainIt), ot = ItemType(offIt);
    mainItem = u16(mainIt);
    offItem = u16(offIt);
    mainType = mt;
    offType = ot;
    u8 cls = 0, sound = 0;
    switch (mt) {
        case 2: cls = 2; sound = 2; break;
        case 5: cls = 4; sound = 1; break;
        case 6: cls = 6; break;
        case 15: cls = 3; sound = 3; break;
        case 22: cls = 7; break;
        case 26: cls = 8; break;
        case 27: cls = 2; sound = 7; break;
        case 28: case 42: cls = 5; break;
        case 32: cls = 9; sound = 4; break;
        case 35: cls = 10; sound = 5; break;
        case 36: cls = 11; sound = 6; break;
        default: break;
    }
    // An off-hand item of type 24 changes the letter but not the sound: main type 27 gives letter
    // 2 and sound 7, and with type 24 beside it letter 1 and still sound 7. Main types 22 and 36
    // keep their own letter.
    if (ot == 24 && mt != 22 && mt != 36) cls = 1;
    weaponSound = sound;
    const bool changed = cls != weaponClass;
    weaponClass = cls;
    // Only kinds 2 and 3 are restarted for the new letter; any other animation runs on
    // undisturbed.
    if (changed && (animKind == 2 || animKind == 3)) PlayKind(IdleMoveKind());
}

// Records the item first, then decides what to show. Held objects (state bits 16 to 30) take
// precedence over the put-away bit 0x8000, which concerns the main hand alone; only without either
// does the item go straight to its slot.
void CCharView::Equip(u32 hand, u32 item) {
    if (hand > 1) return;
    if (item && !ItCliItemExists(item)) {
        Warn(u"(AgentId=%d) equipped unreported item #%d", agentId, item);
        return;
    }
    if (hand == 0) SetWeapons(item, offItem);
    else SetWeapons(mainItem, item);
    if (data.state & 0x7fff0000) {
        RefreshHeldObjects();
        return;
    }
    if (hand == 0 && (data.state & 0x8000)) {
        RefreshPutAway();
        return;
    }
    if (body && bodyIsPlayer) CpsSetSlotItem(body, hand, item, 0);
}

void CCharView::EmptyHand(u32 hand) {
    if (hand > 1) return;
    if ((hand == 0 ? mainType : offType) != kCharItemNone) {
        if (hand == 0) SetWeapons(0, offItem);
        else SetWeapons(mainItem, 0);
    }
    if (data.state & 0x7fff0000) {
        // Does not return here, unlike Equip: the refresh may have put items back in the slots,
        // and the emptied hand is then cleared below.
        RefreshHeldObjects();
    } else if (hand == 0 && (data.state & 0x8000)) {
        RefreshPutAway();
        return;
    }
    if (body && bodyIsPlayer) CpsSetSlotItem(body, hand, 0, 0);
}

void CCharView::ShowHandItems() {
    hiddenSlots = 0;
    if (body && bodyIsPlayer) {
        CpsSetSlotItem(body, 0, mainItem, 0);
        CpsSetSlotItem(body, 1, offItem, 0);
    }
}

// Works the held objects out afresh from the state bits, so it can be called after any change of
// state, items or model.
void CCharView::RefreshHeldObjects() {
    // Kinds 7 to 10 cover both held and put-away objects, so whichever was shown before is taken
    // off first.
    for (u32 k = 7; k <= 10; ++k) Remove(k, 0);
    // State 0x02050000 splits into main state 5 and off-hand state 2. The off-hand mask is 0x7F,
    // which leaves bit 31 out.
    const u32 mainState = (data.state >> 16) & 0xFF, offState = (data.state >> 24) & 0x7F;
    if (!mainItem && !offItem && mainState != 5) return;
    if (mainType == 6 || !(data.state & 0x7fff0000)) {
        ShowHandItems();
        // Brings back the letter that belongs to the items, since an earlier held object may have
        // written its own into weaponClass.
        SetWeapons(mainItem, offItem);
        return;
    }
    u32 mainModel = 0, offModel = 0, offKind = 0, letter = 0;
    switch (mainState) {
        case 1: mainModel = kCharFixedModels[kCharModelHeld1]; letter = 11; break;
        case 2:
            mainModel = kCharFixedModels[kCharModelHeld2];
            letter = 1;
            offModel = kCharFixedModels[kCharModelHeld2Off];
            offKind = 10;
            break;
        case 3:
            // State 3 has a model only for main types 2 and 27. With other types mainModel stays 0
            // and the item itself remains visible.
            if (mainType == 2 || mainType == 27) {
                mainModel = kCharFixedModels[kCharModelHeld3];
                letter = 1;
            }
            break;
        case 5: mainModel = kCharFixedModels[kCharModelHeld5]; letter = 2; break;
        default: break;
    }
    // Evaluated after the main state, so an off-hand state replaces the off-hand model that main
    // state 2 chose, and state 2 also replaces the letter.
    if (offState == 1) {
        offModel = kCharFixedModels[kCharModelOff1];
        offKind = 8;
    } else if (offState == 2 && mainType == 2) {
        offModel = kCharFixedModels[kCharModelOff2];
        offKind = 8;
        letter = 9;
    }
    // Bit 0 stands for the main hand and bit 1 for the off hand; two held models give 3. The slots
    // are emptied to match, so item and substitute never show together.
    hiddenSlots = (mainModel ? 1u : 0u) | (offModel ? 2u : 0u);
    if (body && bodyIsPlayer) {
        CpsSetSlotItem(body, 0, mainModel ? 0 : mainItem, 0);
        CpsSetSlotItem(body, 1, offModel ? 0 : offItem, 0);
    }
    if (mainModel) Attach(9, 0, mainModel, 0.0f, 0);
    if (offModel) Attach(offKind, 0, offModel, 0.0f, 0);
    if (letter) {
        // Written directly because the letter comes from the held object, not from the items.
        // mainType and offType stay as they are, and the next SetWeapons works the letter out
        // again.
        weaponClass = u8(letter);
        if (animKind == 2 || animKind == 3) PlayKind(IdleMoveKind());
    }
}

void CCharView::RefreshPutAway() {
    // Held objects own the slots and kinds 7 to 10, so the put-away display leaves them alone.
    if (data.state & 0x7fff0000) return;
    for (u32 k = 7; k <= 10; ++k) Remove(k, 0);
    if ((data.state & 0x8000) && mainItem && mainType != 6) {
        // The type picks the kind as well as the file, and the kind decides the attachment point
        // and the number of models: kind 7 gets two, kinds 8 and 9 one.
        u32 kind = 0, file = 0;
        switch (mainType) {
            case 2: case 22: case 26: case 27: case 36: kind = 9; file = kCharFixedModels[kCharModelAway9]; break;
            case 5: case 15: case 35: kind = 8; file = kCharFixedModels[kCharModelAway8]; break;
            case 32: kind = 7; file = kCharFixedModels[kCharModelAway7]; break;
            default: break;
        }
        // A type without a substitute falls through, and its item goes back into slot 0.
        if (kind) {
            hiddenSlots |= 1;
            if (body && bodyIsPlayer) CpsSetSlotItem(body, 0, 0, 0);
            Attach(kind, 0, file, 0.0f, 0);
            return;
        }
    }
    hiddenSlots &= ~1u;
    if (body && bodyIsPlayer) CpsSetSlotItem(body, 0, mainItem, 0);
}

// Returns the number of models the kind uses, or 0 if nothing was attached. Bit 0 of attachFlags
// refuses a second object of the same kind and key; bit 1 accepts models whose files are not
// loaded yet. Without bit 1 a model that is not ready makes the whole call fail.
u32 CCharView::Attach(u32 kind, uintptr_t key, u32 file, float s, u32 attachFlags) {
    if (IsDead() || !file || !model) return 0;
    // An object that is fading does not count, so the same one can be shown again while the old
    // copy goes away.
    if (attachFlags & 1)
        for (LinkObject* o = ListFirst(attached); o; o = ListNext(attached, o))
            if (o->kind == kind && o->key == key && !o->fading) return 0;
    char16_t name[8];
    FileIdToName(file, name);
    const u32 n = TwoModels(kind) ? 2 : 1;
    HModel made[2] = {};
    // All models are created before anything is linked, so that giving up needs only handles
    // closed and leaves no half-attached object.
    for (u32 i = 0; i < n; ++i) {
        made[i] = ModelCreate(name, nullptr, 2, nullptr);
        if (made[i] && !(attachFlags & 2) && !ModelIsReady(made[i])) {
            for (u32 j = 0; j <= i; ++j) HandleClose(made[j]);
            return 0;
        }
    }
    // The view's own scale replaces the caller's. With scale 1.2 an s of 0 becomes 1.2; with scale
    // 1.0 the 0 stays and leaves the child's size untouched.
    if (scale != 1.0f) s = scale;
    void* block = PoolAlloc(&Pool(), sizeof(LinkObject), "IAgentView::LinkObject");
    auto* o = new (block) LinkObject();
    o->kind = kind;
    o->key = key;
    ListInsert(attached, o, LIST_INSERT_BEFORE, nullptr);
    for (u32 i = 0; i < n; ++i) {
        HModel child = made[i];
        o->models[i] = child;
        if (!child) continue;
        if (s > 0.0f && s != 1.0f && s < 10000.0f) ModelSetScale(child, s);
        ModelSetRenderParam(child, 2);
        u32 point = AttachPoint(kind, i, child);
        // The fallback point is not stored. LinkRemove repeats this choice, so the animation set
        // must not change while an object hangs on the view.
        if (!point || !HasPoint(AnimSet(), point)) point = 0x8ebf;
        ModelLinkByHandle(model, point, child, 0);
    }
    return n;
}

// Takes the object off at once and frees it. A caller walking the list must fetch the next entry
// beforehand.
void CCharView::LinkRemove(LinkObject* o) {
    for (u32 i = 0; i < 2; ++i) {
        HModel child = o->models[i];
        if (!child) continue;
        // Without a view model there is nothing to unlink from, but the child's handle still has
        // to be closed.
        if (model) {
            u32 point = AttachPoint(o->kind, i, child);
            if (!point || !HasPoint(AnimSet(), point)) point = 0x8ebf;
            ModelUnlinkPoint(model, point, child);
        }
        HandleClose(child);
    }
    LinkUnlink(&o->link);
    o->~LinkObject();
    PoolFree(&Pool(), o);
}

// Takes off every object of this kind and key that is not already fading, at once or after its
// fade.
void CCharView::Remove(u32 kind, uintptr_t key) {
    for (LinkObject* o = ListFirst(attached); o;) {
        LinkObject* next = ListNext(attached, o);
        if (o->kind == kind && o->key == key && !o->fading) {
            // Both models leave together, so the longer of the two fades counts.
            const float t = std::max(FadeTime(o->models[0]), FadeTime(o->models[1]));
            if (t > 0.0f) {
                // The mark keeps a repeated Remove from adding a second trigger and tells
                // RemoveFaded which objects to take.
                o->fading = 1;
                AddTrigger(t, 21, kind, u32(key));
            } else {
                LinkRemove(o);
            }
        }
        o = next;
    }
}

// Callers pass ~0u to clear everything, as no object is attached under that kind. A nonzero
// immediate skips the fades, which is needed when the model itself is about to change.
void CCharView::RemoveAllExcept(u32 kind, u32 immediate) {
    for (LinkObject* o = ListFirst(attached); o;) {
        LinkObject* next = ListNext(attached, o);
        if (o->kind != kind) {
            if (immediate) LinkRemove(o);
            else if (!o->fading) Remove(o->kind, o->key);
        }
        o = next;
    }
}

void CCharView::RemoveFaded(u32 kind, uintptr_t key) {
    // Trigger arguments are 32 bits wide: the key matches on its low word.
    for (LinkObject* o = ListFirst(attached); o;) {
        LinkObject* next = ListNext(attached, o);
        // Only fading objects go: one attached anew under the same kind and key during the fade
        // stays.
        if (o->kind == kind && u32(o->key) == u32(key) && o->fading) LinkRemove(o);
        o = next;
    }
}

// Counts fading objects too, as they are still in the list.
u32 CCharView::CountAttached(u32 kind) const {
    u32 n = 0;
    for (LinkObject* o = ListFirst(attached); o; o = ListNext(attached, o)) n += o->kind == kind;
    return n;
}

void CCharView::NpcPropOn(u32 row) {
    if (row >= kConstNpcBangCount) {
        // The row comes from the server.
        Warn(u"NPC prop row %u is not in the table", row);
        return;
    }
    const u32 file = AvCharNpcPropFile(row, RecordFlags());
    // The keys are gathered first because Remove can free entries of the list being walked.
    std::vector<uintptr_t> others;
    for (LinkObject* o = ListFirst(attached); o; o = ListNext(attached, o))
        if (o->kind == 3 && o->key != row) others.push_back(o->key);
    for (uintptr_t key : others) Remove(3, key);
    // Flags 3 combine both options: a row already shown is not attached twice, and the file need
    // not be loaded.
    Attach(3, row, file, 0.0f, 3);
    charFlags |= kCharNpcProp;
    AvRefreshFilterBits(this);
}

void CCharView::NpcPropOff() {
    for (LinkObject* o = ListFirst(attached); o;) {
        LinkObject* next = ListNext(attached, o);
        if (o->kind == 3 && !o->fading) Remove(3, o->key);
        o = next;
    }
    charFlags &= ~kCharNpcProp;
    AvRefreshFilterBits(this);
}

// The profession props of the special emote. The props' files need not be
// loaded yet: they show once they arrive.
void CCharView::ProfessionWeaponProp() {
    // This prop and ClassProp share the flag kCharProfProp, so while it is set neither can add
    // another.
    if (morphFile || (charFlags & kCharProfProp)) return;
    Attach(5, 0, AvCharWeaponPropFile(ClassValue()), 0.0f, 2);
    charFlags |= kCharProfProp;
}

void CCharView::ClassProp(u32 classValue) {
    if ((classValue != 9 && classValue != 10) || morphFile || (charFlags & kCharProfProp)) return;
    Attach(1, 0, AvCharClassPropFile(classValue), 0.0f, 2);
    charFlags |= kCharProfProp;
}

void CCharView::ProfessionPet(u32 classValue) {
    // One pet per agent: the list is checked rather than the flag, as it holds the Ghost that must
    // be ended later.
    if (morphFile || (classValue != 7 && classValue != 8) || AvCharFindPet(agentId)) return;
    const u32 form = CharDataUnpackField(kCharFieldForm, ChCliGetAgentAppearance(agentId));
    char16_t name[8];
    FileIdToName(AvCharPetFile(classValue, form), name);
    Ghost* g = GhostCreateFromFile(name, 0, kCharInf, position, GhostNoWait);
    if (!g) {
        Warn(u"profession pet of class %u cannot be created", classValue);
        return;
    }
    GhostFollow(g, agentId);
    // PetAt gives the sorted place for the new entry, on which later searches depend.
    Pets().insert(PetAt(agentId), {agentId, g});
    charFlags |= kCharProfPet;
}

void CCharView::EndProfessionPet() {
    auto it = PetAt(agentId);
    if (it != Pets().end() && it->first == agentId) {
        GhostEnd(it->second, 0.0f);
        Pets().erase(it);
    }
    // Cleared even if no entry was found, since AvCharForgetPets may have emptied the list
    // meanwhile.
    charFlags &= ~kCharProfPet;
}

// Called by both BuildBody and EndMorph, because each of them has just removed all attached
// objects.
void CCharView::MapTypeProp() {
    const u32 w = AvGetMissionWord2();
    if (IsPlayer() && (w == 3 || w == 19)) Attach(2, 0, kCharFixedModels[kCharModelMapProp], 0.0f, 0);
}

void CCharView::RefreshTint() {
    if (!(flags & ViewPosed)) return;
    const bool team = (AvGetDisplayFlags() & 0x40000) != 0;
    // Colours above 7 count as none: 9 becomes 0.
    u32 index = data.colour > 7 ? 0 : data.colour;
    // Team colours with a nonzero index win over the suppression. Suppressed with colour 3, the
    // view still shows index 3 while team colours are on, and nothing while they are off.
    const bool active = (team && index) || !(charFlags & kCharTeamSuppressed);
    if (!active) index = 0;
    if (IsPlayer()) {
        if (body && bodyIsPlayer) {
            // The guild's tabard (its colours by team only with team colours
            // on), else the team index's colour, else nothing.
            CpsClearEmblem(body);
            const u32* tabard = active ? GuCliGetGuildTabard(data.guild) : nullptr;
            if (tabard) {
                const CpsCape cape{tabard[0], tabard[1], tabard[2], tabard[3], tabard[4], tabard[5], tabard[6]};
                CpsSetEmblem(body, &cape, team ? index : 0);
            } else if (index) {
                CpsSetEmblemTeam(body, index);
            }
        }
        return;
    }
    if (!model) return;
    if (team && index) {
        u32 colours[2] = {};
        ConstColorGetTeam(colours, index);
        // Bits 16 to 23 go into the first component and the top byte is ignored: 0xFF8000 gives
        // about (1.0, 0.5, 0.0, 1.0).
        const u32 c = colours[0];
        const float v[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                            float(c & 0xFF) / 255.0f, 1.0f};
        // The flag makes sure the effect is added once, while its colour is set again on each
        // refresh.
        if (!(charFlags & kCharTeamApplied)) ModelAddEffect(model, 10);
        charFlags |= kCharTeamApplied;
        ModelSetEffectParam(model, 10, v);
    } else if ((charFlags & kCharTeamApplied) && !(charFlags & kCharTeamKept)) {
        ModelRemoveEffect(model, 10);
        charFlags &= ~kCharTeamApplied;
    }
}

void CCharView::SetTint(u32 on) {
    if (on) charFlags &= ~kCharTeamSuppressed;
    else charFlags |= kCharTeamSuppressed;
    RefreshTint();
}

HModel CCharView::WeaponModel() const {
    if (!(flags & ViewPosed)) return nullptr;
    // With no main item or no body, the character's own model stands in for the weapon's.
    if (!mainItem || !body) return model;
    return CpsGetLinkedModel(body, 0);
}

// Builds a separate model and composite at the origin, leaving the live view untouched. Both
// handles pass to the caller, and either may be null if the build fails or a player has no usable
// record.
void CCharView::DisplayCopy(HModel* outModel, HHandle* outComposite) const {
    *outModel = nullptr;
    *outComposite = nullptr;
    const float origin[3] = {};
    HModel m = nullptr;
    HHandle c = nullptr;
    // A morph is tested first, so the copy shows the morphed form and not the body beneath it.
    if (morphFile) {
        c = CpsCreate(morphFile, 0, origin, &m, nullptr);
    } else if (IsPlayer()) {
        const u32* record = CharRecord();
        if (record && record[3]) c = CpsCreatePlayer(0, 0, record[3], origin, &m, nullptr);
        // The body's items, in their own dyes (the composites hand out no slot's dye).
        if (c && body && bodyIsPlayer)
            for (u32 slot = 0; slot < kCpsSlotCount; ++slot)
                if (const u32 item = CpsGetSlotItem(body, slot)) CpsSetSlotItem(c, slot, item, 0);
    } else {
        c = CpsCreateMonster(agentId, characterId, origin, &m, nullptr);
    }
    if (m) {
        u32 count = 0, first = 0;
        ModelFindSequence(m, kCharDisplaySequence, &count, &first);
        if (count) ModelPlaySequenceIndex(m, first, 0);
    }
    *outModel = m;
    *outComposite = c;
}

// An agent without a view leaves both outputs null.
void AvGetCharModels(u32 agentId, HModel* outModel, HHandle* outComposite) {
    KV_ASSERTM(outModel && outComposite, "AvCharBody");
    *outModel = nullptr;
    *outComposite = nullptr;
    if (const CCharView* v = AvCharView(agentId)) v->DisplayCopy(outModel, outComposite);
}
