/*
 * Holds the choices for a character being created and paces the requests that bring the server's
 * preview in line with them. Setters store a choice and broadcast it. Profession and dye changes
 * are sent at once or, while a request is outstanding, parked in pendingProfession or
 * deferredSlots until CrContextUpdate picks them up. Sending sets busy; CrContextSetProfession,
 * CrContextItemArrived and CrContextItemGone clear it. Fields that decide whether one can create
 * are changed inside Changing, so that the steps hear when the answer flips.
 */
#include "ui/charcreate/CrContext.h"

#include <cstring>

#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "base/rtl/Time.h"
#include "client/CharData.h"
#include "client/CharMsg.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstColor.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "ui/UiIcon.h"
#include "ui/charcreate/CrMsg.h"

namespace ICrContext {

// The equipment position of each colour slot.
constexpr u32 kSlotPosition[kCrSlots] = {4, 2, 3, 6, 5, 0, 1, kCrNoPosition, kCrNoPosition};
constexpr u32 kPresetDyes[8] = {9, 2, 3, 4, 5, 6, 7, 8};
constexpr u32 kMusicParam = 4;
constexpr u32 kProfessionMusic[kConstProfessionCount] = {
    0,          3179545506u, 3217044200u, 2218011830u, 1130549704u, 3350808198u,
    1463000812, 2691222961u, 3525988664u, 3177866460u, 3200533581u,
};
// Flag preferences the wizard keeps.
constexpr u32 kPrFlagCreating = 13, kPrFlagVariant = 14, kPrFlag15 = 15, kPrFlag16 = 16;
// Composite variant kinds: faces and hair styles, by sex.
constexpr u32 kFaceKind[2] = {11, 10}, kHairStyleKind[2] = {13, 12};

// Chapter 0..2, sex 0..1 and profession 0..10 map to 0..65 without overlap: (1, 0, 5) gives 27 and
// (2, 1, 10) gives 65, the last word. Arguments outside these ranges would reach another entry or
// leave the array.
u32 Index(u32 chapter, u32 sex, u32 profession) {
    return chapter * 22 + sex * 11 + profession;
}

// Returns a reference into the table, so writing to it changes the stored word. Take it after
// chapterIndex, sex and profession are settled, since they select the word.
u32& Current(CrContext* c) {
    return c->appearance[Index(c->chapterIndex, c->sex, c->profession)];
}

// Parked changes count as well as the outstanding request, so creation stays blocked while the
// preview lags behind the choices.
u32 CanCreate(const CrContext* c) {
    return c->nameValid && !c->busy && !c->deferredSlots && c->pendingProfession == kCrNoProfession ? 1 : 0;
}

// Runs a change and tells the steps when it changed whether one can create.
template <class F>
void Changing(CrContext* c, F change) {
    // Comparing both results keeps needless broadcasts away: with an invalid name, setting busy
    // moves the answer from 0 to 0 and nothing is sent.
    const u32 before = CanCreate(c);
    change();
    if (CanCreate(c) != before) FrameBroadcast(CR_MSG_CAN_CREATE_CHANGED, 0, 0);
}

void SetBusy(CrContext* c) {
    // Busy is a flag and not a counter, so a single answer reopens the gate. Callers must have
    // checked it before they send.
    KV_ASSERTM(!c->busy, "CrContext: busy");
    Changing(c, [c] { c->busy = 1; });
}

void ClearBusy(CrContext* c) {
    Changing(c, [c] { c->busy = 0; });
}

void SetMusic(const CrContext* c) {
    // Depends on both state and profession, so the setters of both call this after storing the new
    // value.
    if (c->state == 1 && c->profession < kConstProfessionCount) SndSetMusicParams(kMusicParam, kProfessionMusic[c->profession]);
}

// Sends the profession and then the dyes of the slots that have an equipment position. The caller
// must have ruled out busy. The current profession is left alone; CrContextSetProfession stores
// it.
void ApplyProfession(CrContext* c, u32 profession) {
    // Without this CrContextUpdate would send the same profession again later. The argument was
    // passed by value, so clearing the field does not lose it.
    Changing(c, [c] { c->pendingProfession = kCrNoProfession; });
    c->lastProfessionChange = TimeGetMs();
    SetBusy(c);
    CharMsgSend102((c->options & CR_OPTION_VARIANT) ? 0 : c->chapterChoice, profession);
    for (u32 slot = 0; slot < kCrSlots; ++slot)
        if (kSlotPosition[slot] != kCrNoPosition) ItCliSendMsg138(kSlotPosition[slot], c->slotDyes[slot].dye);
}

// Marks the slot as waiting until its item arrives or goes. The caller must have ruled out busy,
// which SetBusy asserts.
void ApplySlot(CrContext* c, u32 slot) {
    c->waitingSlots |= 1u << slot;
    c->lastSlotChange = TimeGetMs();
    SetBusy(c);
    if (kSlotPosition[slot] != kCrNoPosition) ItCliSendMsg138(kSlotPosition[slot], c->slotDyes[slot].dye);
    c->slotDyes[slot].flags = 0;
}

void SlotChanged(CrContext* c, u32 slot) {
    const u32 bit = 1u << slot;
    // With the variant option on, a slot without a preview item has nothing to recolour: the dye
    // stays in slotDyes and a deferred bit is dropped. Without the option, empty slots go through
    // as well.
    if (c->slotItems[slot] || !(c->options & CR_OPTION_VARIANT)) {
        // Unsigned subtraction survives the wrap of the millisecond clock: now 10 and last
        // 0xFFFFFFF0 give 26.
        if (c->creating || c->busy || TimeGetMs() - c->lastSlotChange < kCrSlotPause) {
            Changing(c, [c, bit] { c->deferredSlots |= bit; });
            // Restarts the pause, which the slots share, so quick picks collapse: after a send at
            // 0 ms, changes at 300 and 600 ms go out at 1100 ms at the earliest.
            c->lastSlotChange = TimeGetMs();
        } else {
            ApplySlot(c, slot);
        }
    } else {
        Changing(c, [c, bit] { c->deferredSlots &= ~bit; });
    }
}

// The indices of a colour run that random appearances may use.
u32 Flagged(const ConstColorRecord* run, u32 count, u32* out) {
    // A null run yields 0 whatever its count. The caller's array must have room for count entries.
    u32 n = 0;
    for (u32 i = 0; run && i < count; ++i)
        if (run[i].b[0] & 1) out[n++] = i;
    return n;
}

}  // namespace ICrContext

using namespace ICrContext;

u32 CrContextPresetDye(u32 index) {
    KV_ASSERTM(index < 8, "CrContext: preset");
    return kPresetDyes[index];
}

u32 CrContextSlotPosition(u32 slot) {
    return slot < kCrSlots ? kSlotPosition[slot] : kCrNoPosition;
}

u32 CrContextChoiceToValue(u32 field, u32 choice, u32 a, u32 c, u32 d) {
    switch (field) {
        case kCharFieldHairStyle: return a ? ConstCharAppearanceToValue(2, choice, a, d, c) : choice;
        case kCharFieldFace:
            if (a == 0) return choice;
            // Offsets the choice by the face counts for 0 and, when a is above 1, for 1 too. With
            // counts of 20 and 5, choice 3 becomes 23 for a = 1 and 28 for a = 2.
            return choice + ConstCharGetAppearanceCount(0, 0, d, c) + (a > 1 ? ConstCharGetAppearanceCount(0, 1, d, c) : 0);
        case kCharFieldHairColour: return a ? ConstCharAppearanceToValue(1, choice, a, d, 0) : choice;
        case kCharFieldSkin: return a ? ConstCharAppearanceToValue(7, choice, a, d, 0) : choice;
        default: return choice;
    }
}

// Inverts CrContextChoiceToValue by trying the choices in order, so a change to the mapping needs
// no second edit here. The lowest matching choice wins.
u32 CrContextValueToChoice(u32 field, u32 value, u32 a, u32 c, u32 d) {
    // The mapping grows with the choice: the first 64 cover every field's width.
    for (u32 i = 0; i < 64; ++i)
        if (CrContextChoiceToValue(field, i, a, c, d) == value) return i;
    return kCrNoChoice;
}

u32 CrContextChoiceCount(const CrContext* ctx, u32 field) {
    const u32 word = CrContextCurrentAppearance(ctx);
    const u32 a = CharDataUnpackField(kCharFieldChapter, word);
    const u32 c = ctx->sex, d = ctx->profession;
    // Remains 0 for fields without a case below, such as the body scale.
    u32 count = 0;
    switch (field) {
        case kCharFieldFace: CpsDataGetVariantCount(kFaceKind[c & 1], a, d, &count); break;
        case kCharFieldHairStyle: CpsDataGetVariantCount(kHairStyleKind[c & 1], a, d, &count); break;
        case kCharFieldHairColour: ConstColorHairGet(a, c, d, &count); break;
        case kCharFieldSkin: ConstColorSkinGet(a, c, d, &count); break;
        default: break;
    }
    return count;
}

// Here b is the profession and c the sex, while CrContextChoiceToValue takes the sex first; that
// is why the calls below pass a, c, b.
u32 CrContextRandomAppearance(u32 a, u32 b, u32 c) {
    u32 faces = 0, styles = 0, hairCount = 0, skinCount = 0;
    CpsDataGetVariantCount(kFaceKind[c & 1], a, b, &faces);
    CpsDataGetVariantCount(kHairStyleKind[c & 1], a, b, &styles);
    const ConstColorRecord* hair = ConstColorHairGet(a, c, b, &hairCount);
    const ConstColorRecord* skin = ConstColorSkinGet(a, c, b, &skinCount);
    u32 hairFlagged[256], skinFlagged[256];
    // The index arrays hold 256 entries, so colours beyond that are left out of the draw.
    if (hairCount > 256) hairCount = 256;
    if (skinCount > 256) skinCount = 256;
    const u32 hairs = Flagged(hair, hairCount, hairFlagged), skins = Flagged(skin, skinCount, skinFlagged);
    // Also protects the remainders below from a division by zero.
    if (!faces || !styles || !hairs || !skins) return 0;
    const u32 face = CrContextChoiceToValue(kCharFieldFace, RandomNext() % faces, a, c, b);
    const u32 style = CrContextChoiceToValue(kCharFieldHairStyle, RandomNext() % styles, a, c, b);
    // The draw picks among the flagged entries and the array turns it back into a run index: with
    // 1, 4 and 6 flagged, a draw of 7 gives 7 % 3 = 1 and so index 4.
    const u32 hairColour = CrContextChoiceToValue(kCharFieldHairColour, hairFlagged[RandomNext() % hairs], a, c, b);
    const u32 skinColour = CrContextChoiceToValue(kCharFieldSkin, skinFlagged[RandomNext() % skins], a, c, b);
    // The low four bits give 0..15, moved to -8..7. As a signed 4-bit field, -3 is stored as 13.
    const s32 scale = s32(RandomNext() & 15) - 8;
    return CharDataPackField(kCharFieldBodyScale, u32(scale)) | CharDataPackField(kCharFieldSkin, skinColour) |
           CharDataPackField(kCharFieldHairColour, hairColour) | CharDataPackField(kCharFieldHairStyle, style) |
           CharDataPackField(kCharFieldFace, face) | CharDataPackField(kCharFieldChapter, a) |
           CharDataPackField(kCharFieldProfession, b) | CharDataPackField(kCharFieldForm, c);
}

CrContext* CrContextCreate(u32 sceneFrame) {
    auto* c = new CrContext{};
    c->scene = sceneFrame;
    // Lies outside the range CrContextSetState accepts, so the first state set counts as a change
    // and is broadcast.
    c->state = kCrNoState;
    PrSetFlag(kPrFlagCreating, 1);
    PrSetFlag(kPrFlag15, 0);
    PrSetFlag(kPrFlag16, 0);
    c->profession = 1;
    // 0 is a profession index too, so "none" needs its own value; left at 0, the field would block
    // creation and be sent by CrContextUpdate.
    c->pendingProfession = kCrNoProfession;
    c->sex = RandomNext() & 1;
    TextSetCharacterForm(c->sex);
    // Fills all 66 words up front, so each combination has a look of its own to return to after
    // the player switches away and back.
    for (u32 a = 0; a < 3; ++a)
        for (u32 s = 0; s < 2; ++s)
            for (u32 p = 0; p < kConstProfessionCount; ++p) c->appearance[Index(a, s, p)] = CrContextRandomAppearance(a, p, s);
    // Drawn once, so the slots start out in the same dye.
    const u32 dye = CrContextPresetDye(RandomNext() % 8);
    for (CrSlotDye& d : c->slotDyes) d.dye = dye;
    return c;
}

void CrContextDestroy(CrContext* c) {
    delete c;
}

u32 CrContextCurrentAppearance(const CrContext* c) {
    return c->appearance[Index(c->chapterIndex, c->sex, c->profession)];
}

u32 CrContextAppearanceOfSex(const CrContext* c, u32 sex) {
    return c->appearance[Index(c->chapterIndex, sex & 1, c->profession)];
}

u32 CrContextCurrentChoice(const CrContext* c, u32 field) {
    const u32 word = CrContextCurrentAppearance(c);
    // The mapping depends on the chapter, so the inverse uses the one stored in the word itself.
    const u32 a = CharDataUnpackField(kCharFieldChapter, word);
    return CrContextValueToChoice(field, CharDataUnpackField(field, word), a, c->sex, c->profession);
}

u32 CrContextChoiceAppearance(const CrContext* c, u32 field, u32 choice) {
    const u32 word = CrContextCurrentAppearance(c);
    const u32 a = CharDataUnpackField(kCharFieldChapter, word);
    const u32 value = CrContextChoiceToValue(field, choice, a, c->sex, c->profession);
    // Packing all ones yields the field's mask, which clears the old value before the new one goes
    // in.
    const u32 all = 0xFFFFFFFFu;
    u32 out = (word & ~CharDataPackField(field, all)) | CharDataPackField(field, value);
    return out | CharDataPackField(kCharFieldBodyScale, all);
}

u32 CrContextFieldValue(const CrContext* c, u32 field) {
    return CharDataUnpackField(field, CrContextCurrentAppearance(c));
}

void CrContextSetAppearanceField(CrContext* c, u32 field, u32 choice) {
    KV_ASSERTM(field <= 7 && field != 3 && field != 4 && field != 6, "CrContext: appearance field");
    u32& word = Current(c);
    const u32 a = CharDataUnpackField(kCharFieldChapter, word);
    const u32 value = CrContextChoiceToValue(field, choice, a, c->sex, c->profession);
    const u32 next = (word & ~CharDataPackField(field, 0xFFFFFFFFu)) | CharDataPackField(field, value);
    // Choosing the present value again stays silent, so a step that sets the field in answer to
    // the broadcast does not loop.
    if (next == word) return;
    word = next;
    FrameBroadcast(CR_MSG_APPEARANCE_CHANGED, field, 0);
}

void CrContextSetSex(CrContext* c, u32 sex) {
    if (sex == c->sex) return;
    c->sex = sex & 1;
    // Set before the broadcast, so texts the steps fetch in response already use the new form. The
    // other sex's appearance word stays as it was.
    TextSetCharacterForm(c->sex == 1 ? 1 : 0);
    FrameBroadcast(CR_MSG_SEX_CHANGED, 0, 0);
}

// A choice of 0 or all ones names no chapter, so the lowest one with access is taken: mask 0b1100
// has bit 2 lowest and gives index 1. With bits 1 to 5 clear the result is 0. Any other choice is
// its index plus one.
u32 CrContextChapterIndex(u32 variant, u32 choice) {
    if (choice == 0 || choice == 0xFFFFFFFFu) {
        const u32 mask = variant ? MsCliGetChapterAccessAlt() : MsCliGetChapterAccess();
        for (u32 bit = 1; bit <= 5; ++bit)
            if (mask & (1u << bit)) return bit - 1;
        return 0;
    }
    KV_ASSERTM(choice != 4, "CrContext: chapter choice 4");
    return choice - 1;
}

void CrContextSetChapterChoice(CrContext* c, u32 choice) {
    KV_ASSERTM(choice <= 3, "CrContext: chapter choice");
    c->chapterChoice = choice;
    if (choice) {
        // Must precede Current, which selects the word by this index.
        c->chapterIndex = CrContextChapterIndex(c->options & CR_OPTION_VARIANT, choice);
        u32& word = Current(c);
        // The mapping functions read the chapter from the word and not from chapterIndex, so the
        // two have to agree.
        word = (word & ~CharDataPackField(kCharFieldChapter, 0xFFFFFFFFu)) |
               CharDataPackField(kCharFieldChapter, c->chapterIndex);
        const u32 home = ConstCharGetProfessionChapter(c->profession);
        // The message ApplyProfession sends carries the chapter choice along with the profession,
        // so this also reports the new chapter. While busy it is parked and goes out later with
        // the choice held then.
        CrContextSetProfessionNow(c, home == 1 || home == choice ? c->profession : 1);
    } else {
        // Drops a parked profession, which CrContextUpdate would otherwise still send.
        Changing(c, [c] { c->pendingProfession = kCrNoProfession; });
    }
    FrameBroadcast(CR_MSG_CHAPTER_CHANGED, choice, 0);
}

u32 CrContextProfessionAllowed(const CrContext* c, u32 profession) {
    const u32 home = ConstCharGetProfessionChapter(profession);
    return home == 0 || home == c->chapterChoice ? 1 : 0;
}

void CrContextSetProfession(CrContext* c, u32 profession) {
    KV_ASSERTM(profession < kConstProfessionCount, "CrContext: profession");
    // The request functions leave this field alone, so the getters return the old profession's
    // word until this call. It is stored before the broadcasts because listeners read the word
    // through it.
    c->profession = profession;
    FrameBroadcast(CR_MSG_PROFESSION_CHANGED, 0, 0);
    FrameBroadcast(CR_MSG_APPEARANCE_CHANGED, kCharFieldProfession, 0);
    ClearBusy(c);
    SetMusic(c);
}

void CrContextSetProfessionSoon(CrContext* c, u32 profession) {
    const u32 now = TimeGetMs();
    if (c->creating || c->busy || now - c->lastProfessionChange < kCrProfessionPause) {
        // The latest wish replaces the one before: picking 3, 5 and 7 quickly after a send ends in
        // one request, for 7. The pause restarts with each pick.
        Changing(c, [c, profession] { c->pendingProfession = profession; });
        c->lastProfessionChange = now;
        return;
    }
    ApplyProfession(c, profession);
}

// Skips the pause but still gives way to an outstanding request. A change parked here then waits
// out the pause in CrContextUpdate.
void CrContextSetProfessionNow(CrContext* c, u32 profession) {
    if (c->creating || c->busy) {
        Changing(c, [c, profession] { c->pendingProfession = profession; });
        c->lastProfessionChange = TimeGetMs();
        return;
    }
    ApplyProfession(c, profession);
}

void CrContextSetSlotDye(CrContext* c, u32 slot, u32 dye) {
    KV_ASSERTM(slot < kCrSlots, "CrContext: slot");
    if (c->slotDyes[slot].dye == dye) return;
    // Stored before SlotChanged, since ApplySlot takes the dye from here. A deferred slot
    // therefore sends the dye it holds at that later moment.
    c->slotDyes[slot].dye = dye;
    c->slotDyes[slot].flags |= 1;
    SlotChanged(c, slot);
}

void CrContextItemArrived(CrContext* c, u32 item) {
    // The notification names an item the item client holds; one it does not
    // know cannot be placed and changes nothing.
    if (!ItCliItemExists(item)) {
        LogPrintA(2, "CrContext: item %u arrived but is not known", item);
        return;
    }
    UiIconRelease(item);
    const u32 position = ItCliGetItemEquipPosition(item);
    for (u32 slot = 0; slot < kCrSlots; ++slot) {
        if (kSlotPosition[slot] != position) continue;
        c->slotItems[slot] = item;
        // Cleared before the broadcast, so a step that answers by asking CrContextSlotBusy gets
        // the new state.
        c->waitingSlots &= ~(1u << slot);
        FrameBroadcast(CR_MSG_ITEM_CHANGED, slot, 0);
        break;
    }
    // Runs even when no slot has the item's position, so that further requests may go.
    ClearBusy(c);
}

void CrContextItemGone(CrContext* c, u32 item) {
    UiIconRelease(item);
    // Finds the slot by the item recorded on arrival, without asking the item client for its
    // position.
    for (u32 slot = 0; slot < kCrSlots; ++slot) {
        if (c->slotItems[slot] != item) continue;
        c->slotItems[slot] = 0;
        c->waitingSlots &= ~(1u << slot);
        FrameBroadcast(CR_MSG_ITEM_CHANGED, slot, 0);
        break;
    }
    ClearBusy(c);
}

u32 CrContextSlotItem(const CrContext*, u32 slot) {
    // Asks the item client afresh instead of reading slotItems, which is why the context goes
    // unused. The result is 0 until the inventories exist.
    if (slot >= kCrSlots || kSlotPosition[slot] == kCrNoPosition || !ItCliHasOwnInventory()) return 0;
    const u32 agent = ItCliGetInventoryAgent();
    if (!agent || !ItCliHasInventory(agent)) return 0;
    u32 shown = 0;
    return ItCliGetEquippedItem(agent, kSlotPosition[slot], &shown);
}

u32 CrContextSlotDye(const CrContext* c, u32 slot) {
    KV_ASSERTM(slot < kCrSlots, "CrContext: slot");
    return c->slotDyes[slot].dye;
}

u32 CrContextSlotBusy(const CrContext* c, u32 slot) {
    KV_ASSERTM(slot < kCrSlots, "CrContext: slot");
    // Covers both phases of a dye change: parked before sending, then waiting for the item.
    return ((c->deferredSlots | c->waitingSlots) >> slot) & 1;
}

void CrContextSetNameValid(CrContext* c, u32 valid) {
    Changing(c, [c, valid] { c->nameValid = valid; });
}

u32 CrContextCanCreate(const CrContext* c) {
    return CanCreate(c);
}

void CrContextSetState(CrContext* c, u32 state) {
    KV_ASSERTM(state < kCrNoState, "CrContext: state");
    if (state == c->state) return;
    c->state = state;
    FrameBroadcast(CR_MSG_STATE_CHANGED, 0, 0);
    SetMusic(c);
}

void CrContextSetOption(CrContext* c, u32 bits) {
    const u32 old = c->options;
    c->options |= bits;
    // Setting a bit that is already on changes nothing and is not announced.
    if (c->options != old) FrameBroadcast(CR_MSG_OPTIONS_CHANGED, 0, 0);
}

void CrContextClearOption(CrContext* c, u32 bits) {
    const u32 old = c->options;
    c->options &= ~bits;
    if (c->options != old) FrameBroadcast(CR_MSG_OPTIONS_CHANGED, 0, 0);
}

void CrContextSetVariant(CrContext* c, u32 on) {
    if (on)
        CrContextSetOption(c, CR_OPTION_VARIANT);
    else
        CrContextClearOption(c, CR_OPTION_VARIANT);
    PrSetFlag(kPrFlagVariant, on ? 1 : 0);
    // Returns the wizard to state 0 after the access rules were switched. The chapter choice
    // itself is not reset here.
    CrContextSetState(c, 0);
}

void CrContextSetCreating(CrContext* c) {
    // From here on profession and dye changes are parked and CrContextUpdate returns early, so no
    // further preview requests go out.
    c->creating = 1;
}

void CrContextUpdate(CrContext* c) {
    if (c->creating || c->busy) return;
    const u32 now = TimeGetMs();
    if (c->pendingProfession != kCrNoProfession && now - c->lastProfessionChange >= kCrProfessionPause) {
        ApplyProfession(c, c->pendingProfession);
        // ApplyProfession has set busy, and ApplySlot would trip the assertion on it, so deferred
        // dyes wait for a later call.
        return;
    }
    if (c->deferredSlots && now - c->lastSlotChange >= kCrSlotPause) {
        // The search ends because deferredSlots is nonzero. The lowest slot goes first: 0b10100
        // sends slot 2 and leaves 0b10000.
        u32 slot = 0;
        while (!((c->deferredSlots >> slot) & 1)) ++slot;
        // Removed before ApplySlot moves the slot over to waitingSlots. Further deferred slots
        // wait for busy to clear and for the pause that ApplySlot restarts.
        Changing(c, [c, slot] { c->deferredSlots &= ~(1u << slot); });
        ApplySlot(c, slot);
    }
}
