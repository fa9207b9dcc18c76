/*
 * Keeps one record for each of the player's own party heroes in the game context, tying the hero
 * to a commander slot and a party number, and supplies the buttons, tips and layout helper that
 * commander windows share. The records are sorted by hero, and the slot array maps back from slot
 * to hero, so both have to change together. Single heroes come and go through GmHeroCommanderAdd
 * and GmHeroCommanderRemove, while GmHeroCommanderSync brings everything in line with the party
 * list at once. Changes go out as broadcasts carrying a pointer to an agent or hero id. Without a
 * game context the record lookups return null.
 */
#include "ui/game/windows/GmHeroCommander.h"

#include <algorithm>
#include <string>
#include <vector>

#include "avatars/AvAgent.h"
#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlSelfDrawnBtn.h"

namespace IGmHeroCommander {

constexpr u32 kPlacementFirst = 50, kPlacementLater = 90;  // slots 0..2 and 3..6
constexpr u32 kNoName = 704;

std::vector<GmHeroRecord>* Records() {
    return GmContextExists() ? &GmContextGet()->heroes : nullptr;
}
u32* Slots() {
    return GmContextExists() ? GmContextGet()->commanderSlots : nullptr;
}

// The first record not below the hero, which is also where a new one belongs. The binary search
// depends on inserts using this position.
std::vector<GmHeroRecord>::iterator Lower(std::vector<GmHeroRecord>& records, u32 hero) {
    return std::lower_bound(records.begin(), records.end(), hero,
                            [](const GmHeroRecord& r, u32 h) { return r.hero < h; });
}

// The pointer leads into the vector and holds only until the next insert or erase.
GmHeroRecord* Find(u32 hero) {
    std::vector<GmHeroRecord>* records = Records();
    if (!records) return nullptr;
    const auto it = Lower(*records, hero);
    return it != records->end() && it->hero == hero ? &*it : nullptr;
}

void FreeSlot(const GmHeroRecord& r) {
    // GmHeroRecordSetForTest can store a slot past the end; such a record has no entry in the
    // array to clear.
    if (r.slot < kGmHeroSlots) Slots()[r.slot] = 0;
}

// Slots 0 to 2 give 50 to 52 and slots 3 to 6 give 93 to 96.
u32 Placement(u32 slot) {
    return slot < 3 ? kPlacementFirst + slot : kPlacementLater + slot;
}

}  // namespace IGmHeroCommander

using namespace IGmHeroCommander;

// The hero's position among the player's own heroes, -1 if not there. Heroes of other players are
// not counted: in the list own A, foreign B, own C, the hero C has number 1.
s32 GmHeroPartyNumber(u32 hero) {
    const u32 player = MsCliGetPlayerId();
    s32 number = 0;
    for (u32 i = 0, n = PyCliGetPartyHeroCount(0); i < n; ++i) {
        const PartyHeroEntry* e = PyCliGetPartyHero(0, i);
        if (!e || e->ownerPlayerId != player) continue;
        if (e->heroValue == hero) return number;
        ++number;
    }
    return -1;
}

// Finds the record or makes one in the lowest free slot. A new one has party number -1 until the
// caller sets it. Returns null without a context or with all slots taken.
GmHeroRecord* GmHeroRecordEnsure(u32 hero) {
    std::vector<GmHeroRecord>* records = Records();
    if (!records) return nullptr;
    if (GmHeroRecord* r = Find(hero)) return r;
    u32* slots = Slots();
    u32 slot = 0;
    while (slot < kGmHeroSlots && slots[slot]) ++slot;
    if (slot == kGmHeroSlots) {
        LogPrintA(2, "GmHeroCommander: hero %u finds all %u commander slots taken", hero, kGmHeroSlots);
        return nullptr;
    }
    slots[slot] = hero;
    return &*records->insert(Lower(*records, hero), GmHeroRecord{-1, slot, hero});
}

// The party list must already contain the hero, since the number is read from there.
void GmHeroCommanderAdd(u32 hero) {
    const s32 number = GmHeroPartyNumber(hero);
    if (number < 0) return void(LogPrintA(2, "GmHeroCommander: hero %u is not among the own heroes of the party", hero));
    if (GmHeroRecord* r = GmHeroRecordEnsure(hero)) r->partyNumber = number;
}

void GmHeroCommanderRemove(u32 hero) {
    std::vector<GmHeroRecord>* records = Records();
    const GmHeroRecord* found = Find(hero);
    if (!found) return;
    // Copied first, because the erase below invalidates what found points to.
    const s32 number = found->partyNumber;
    FreeSlot(*found);
    records->erase(Lower(*records, hero));
    // A record that never got a number held no place in the order, so nobody moves up.
    if (number < 0) return;
    // The heroes behind it move up one number; their windows' titles follow.
    std::vector<u32> renumbered;
    for (GmHeroRecord& r : *records)
        if (r.partyNumber > number) {
            // With numbers 0, 1 and 2, removing number 1 turns 2 into 1. Slots stay as they are.
            --r.partyNumber;
            renumbered.push_back(r.hero);
        }
    // A pass of its own, so listeners find all numbers final and the loop over the records is
    // already done.
    for (u32 h : renumbered) {
        const ChCliHeroRecord* record = ChCliGetHero(h);
        // The broadcast names the agent, so a hero without one is skipped; its number has changed
        // all the same.
        if (!record || !record->agent) {
            LogPrintA(2, "GmHeroCommander: renumbered hero %u has no agent", h);
            continue;
        }
        const u32 agent[1] = {record->agent};
        FrameBroadcast(UI_MSG_HERO_NUMBER_CHANGED, uintptr_t(agent), 0);
    }
}

// Rebuilds records from the party list: collect the own heroes, drop records no longer listed,
// then add and number the rest. Dropping comes first so that its slots are free for newcomers.
void GmHeroCommanderSync() {
    std::vector<GmHeroRecord>* records = Records();
    if (!records) return;
    const u32 player = MsCliGetPlayerId();
    std::vector<u32> listed;
    for (u32 i = 0, n = PyCliGetPartyHeroCount(0); i < n; ++i) {
        const PartyHeroEntry* e = PyCliGetPartyHero(0, i);
        if (!e || e->ownerPlayerId != player) continue;
        if (listed.size() == kGmHeroSlots) {
            LogPrintA(2, "GmHeroCommander: hero %u is one more than the %u commander slots", e->heroValue, kGmHeroSlots);
            continue;
        }
        listed.push_back(e->heroValue);
    }
    // Goes backwards, so an erase shifts only records already looked at.
    for (size_t i = records->size(); i-- > 0;)
        if (std::find(listed.begin(), listed.end(), (*records)[i].hero) == listed.end()) {
            FreeSlot((*records)[i]);
            records->erase(records->begin() + long(i));
        }
    for (size_t number = 0; number < listed.size(); ++number) {
        GmHeroRecord* r = GmHeroRecordEnsure(listed[number]);
        if (!r) continue;
        r->partyNumber = s32(number);
        // Asks the broadcast's listeners to open a commander only where the slot's placement has a
        // stored window position.
        if (PrIsWindowPosSet(Placement(r->slot))) {
            const u32 hero[1] = {r->hero};
            FrameBroadcast(UI_MSG_HERO_COMMANDER_OPEN, uintptr_t(hero), 0);
        }
    }
}

const GmHeroRecord* GmHeroRecordFind(u32 hero) {
    return Find(hero);
}

const GmHeroRecord* GmHeroRecordBySlot(u32 slot) {
    // A 0 in the slot array means the slot is free.
    if (slot >= kGmHeroSlots || !Slots() || !Slots()[slot]) return nullptr;
    return Find(Slots()[slot]);
}

// Steps through the taken slots in slot order. The caller starts its cursor at 0; it is left one
// past the slot returned, so the next call goes on from there.
const GmHeroRecord* GmHeroRecordNext(u32* slot) {
    for (; *slot < kGmHeroSlots; ++*slot)
        if (const GmHeroRecord* r = GmHeroRecordBySlot(*slot)) {
            ++*slot;
            return r;
        }
    return nullptr;
}

// Puts a hero into a given slot, past the normal search for a free one. The old slot is released
// before the new one is entered; a slot out of range is stored in the record alone.
void GmHeroRecordSetForTest(u32 hero, u32 slot) {
    std::vector<GmHeroRecord>* records = Records();
    if (!records) return;
    if (GmHeroRecord* r = Find(hero)) {
        FreeSlot(*r);
        r->slot = slot;
    } else {
        records->insert(Lower(*records, hero), GmHeroRecord{-1, slot, hero});
    }
    if (slot < kGmHeroSlots) Slots()[slot] = hero;
}

float GmHeroMarginForLanguage(u32 language) {
    return language == 1 || language == 6 || language == 7 || language == 8 ? 6.0f : 2.0f;
}

// ---- The commanders' shared pieces.

bool GmCommanderAttackable(u32 agent) {
    // The type is checked first, so the allegiance is asked of character agents only.
    if (!agent || AvGetType(agent) != kAvKindChar) return false;
    const u8 allegiance = AvGetCharAllegiance(agent);
    return allegiance == 2 || allegiance == 3;
}

const u16* GmCommanderAgentName(u32 agent) {
    const u16* name = agent && AvGetType(agent) == kAvKindChar ? ChCliGetAgentName(agent) : nullptr;
    return name ? name : TextGet(kNoName);
}

// The current target wins over a candidate; with neither, the tip names only the command. The
// order of the checks decides this.
const u16* GmCommanderTargetTip(const u16* name, u32 target, u32 candidate) {
    if (target) return TextFormat(56286, {TextCoded(10, name), TextCoded(11, GmCommanderAgentName(target))});
    if (candidate) return TextFormat(56285, {TextCoded(10, name), TextCoded(11, GmCommanderAgentName(candidate))});
    return TextFormat(56287, {TextCoded(10, name)});
}

// Turns edges into position and size. A rectangle whose edges have crossed gets size 0 instead of
// a negative one.
void GmCommanderPlace(u32 window, u32 child, FrRectF r) {
    if (const u32 c = FrameGetChild(window, child))
        FrameSetRect(c, {r.x0, r.y0}, {std::max(0.0f, r.x1 - r.x0), std::max(0.0f, r.y1 - r.y0)});
}

namespace IGmHeroCommander {

// One image file cut into 32 by 32 cells. A texture of 128 by 64 has room for 4 x 2 = 8, of which
// the first two entries use 6.
struct Art {
    u32 file;
    FrSizeF texture;
    u32 cells;
};
constexpr Art kArt[3] = {{283999, {128, 64}, 6}, {265563, {128, 64}, 6}, {265564, {128, 32}, 4}};
constexpr u32 kHoverArt = 152636;
constexpr u32 kHoverLayer = 5;

HFrameImageList s_cells[3] = {};
HFrameImageList s_hover = nullptr;

HFrameImageList Load(u32 file, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(0, 7, 0, {32, 32}, texture, name, count);
}

class CCommanderBtn final : public UiCtlSelfDrawnBtn {
public:
    CCommanderBtn() : UiCtlSelfDrawnBtn({32, 32}) {}
    u32 cell = 0;
    std::basic_string<u16> tip;

    // The images are loaded once and shared by all buttons of the class; OnClassExit closes them
    // and clears the handles.
    static void OnClassInit() {
        for (u32 i = 0; i < 3; ++i) s_cells[i] = Load(kArt[i].file, kArt[i].texture, kArt[i].cells);
        s_hover = Load(kHoverArt, {32, 32}, 1);
    }
    static void OnClassExit() {
        for (HFrameImageList& c : s_cells) {
            HandleClose(c);
            c = nullptr;
        }
        HandleClose(s_hover);
        s_hover = nullptr;
    }
    // DrawFace chooses the hover image by the mouse state, so the drawn content is dropped when
    // that state changes.
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }
    void OnHoverChanged(uintptr_t) override { FrameClearContent(frameId); }

private:
    void DrawFace(const FrUpdateMsg& u) const override {
        // The user value picks the image list without a range check; GmCommanderBtnCreate keeps it
        // to 0 to 2.
        const u32 art = FrameGetUserValue(frameId);
        // Square and centred in the button.
        const float side = std::min(u.rect.x1 - u.rect.x0, u.rect.y1 - u.rect.y0);
        const float x = (u.rect.x0 + u.rect.x1 - side) / 2, y = (u.rect.y0 + u.rect.y1 - side) / 2;
        const FrRectF r{x, y, x + side, y + side};
        if (s_cells[art]) FrameAddImage(frameId, r, s_cells[art], cell, 0, nullptr);
        // A disabled button shows no hover image, even under the mouse.
        if (s_hover && FrameIsEnabled(frameId) && FrameIsMouseOver(frameId))
            FrameAddImage(frameId, r, s_hover, 0, kHoverLayer, nullptr);
    }
};

CCommanderBtn* Button(u32 button) { return UiCtlInstanceOf<CCommanderBtn>(button, GmCommanderBtnProc); }

}  // namespace IGmHeroCommander

u32 GmCommanderBtnProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCommanderBtn>::Proc(info, w, l);
}

u32 GmCommanderBtnCreate(u32 window, u32 child, u32 art) {
    // The base button reads its creation parameter as its label: the art
    // goes in the user value.
    const u32 b = FrameCreate(window, 0, child, GmCommanderBtnProc, 0, nullptr);
    // An art number past the table falls back to the first.
    if (b) FrameSetUserValue(b, art < 3 ? art : 0);
    return b;
}

void GmCommanderBtnSetCell(u32 button, u32 cell) {
    CCommanderBtn* b = Button(button);
    // An unchanged cell returns early, so repeated calls cause no redrawing.
    if (!b || b->cell == cell) return;
    b->cell = cell;
    FrameClearContent(button);
}

u32 GmCommanderBtnGetCell(u32 button) {
    const CCommanderBtn* b = Button(button);
    return b ? b->cell : 0;
}

void GmCommanderBtnSetTip(u32 button, const u16* coded) {
    CCommanderBtn* b = Button(button);
    if (!b || !coded) return;
    // The button keeps its own copy of the coded text, which GmCommanderBtnGetTip can hand out
    // later. A null text leaves the old tip in place.
    b->tip.assign(coded, TextEnd(coded));
    // The size is in bytes and includes the terminator: five units make (5 + 1) x 2 = 12.
    FrameSetTooltip(button, 0, UiTipProc, b->tip.c_str(), u32(b->tip.size() + 1) * sizeof(u16));
}

// The pointer belongs to the button and holds until the tip is set again or the button goes.
const u16* GmCommanderBtnGetTip(u32 button) {
    const CCommanderBtn* b = Button(button);
    return !b || b->tip.empty() ? nullptr : b->tip.c_str();
}
