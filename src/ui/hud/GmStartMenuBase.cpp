/*
 * Holds the table of menu entries and answers from it whether an entry is shown, enabled and
 * available, judged by the current map, instance and observing state at the moment of the call. It
 * also keeps the free icons: each has a slot in the window preferences that stores its place, and
 * a flag there marks an icon as not placed. Notifications from the menu and from the icons both
 * enter through GmViewStartMenuIconNotify, which performs the entry or places, moves or removes
 * its icon. The entry number ties the parts together, serving as table index, slot index and
 * offset of the icon's child id.
 */
#include "ui/hud/GmStartMenuBase.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliScore.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmStartMenuIcon.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewNotify.h"
#include "ui/world/GmViewWindows.h"

namespace IGmStartMenuBase {

// Two groups, tested apart. kNeedsFlag4, kNeedsFlag4Or8, kExplorableOnly, kNeverObserving,
// kObservingOnly and kOutpostOnly hide an entry; the other seven leave it in the menu but greyed.
enum : u32 {
    kNeedsFlag4 = 0x1,
    kNeedsFlag4Or8 = 0x2,
    kNotMapType4 = 0x4,
    kNotKind5Instance = 0x8,
    kExplorableOnly = 0x10,
    kNotObserving = 0x40,
    kNeverObserving = 0x80,
    kObservingOnly = 0x100,
    kOutpostOnly = 0x200,
    kEnabledOutpostOnly = 0x400,
    kFlaggedInstanceOnly = 0x800,
    kNotMapFlag80000 = 0x1000,
    kFlaggedOrScored = 0x2000,
};

// What choosing an entry does: toggle a registry row, or one of the actions.
enum Act : u32 { kRow, kExitMenu, kOptions, kWorldMap, kObserveLeave, kParty };

// hotkey is a key action, not a key, and name is a text id. row is read only when act is kRow.
struct Entry {
    u32 flags;
    u32 hotkey;
    u32 name;
    Act act;
    u32 row;
};

// The position is the entry number, also used by kGmStartMenuOrder and kSlots, so rows cannot be
// moved alone. Two pairs share an action and exclude each other: 10 is hidden while observing and
// 11 otherwise; 13 needs a teams instance and 14 an own one. As an example of the bits, 0x480 is
// kEnabledOutpostOnly with kNeverObserving.
constexpr Entry kEntries[kGmStartMenuEntries] = {
    {0x48, 184, 843, kRow, 19},          // "InvAggregate"
    {0x48, 138, 844, kRow, 8},           // "Attributes"
    {0x40, 143, 35893, kRow, 10},        // "DeckBuilder"
    {0, 135, 846, kExitMenu, 0},         //
    {0, 185, 847, kRow, 13},             // "Friends"
    {0, 186, 848, kRow, 14},             // "Guild"
    {0, 228, 69098, kRow, 16},           // "HelpGuide"
    {0x48, 139, 849, kRow, 17},          // "Inventory"
    {0, 140, 850, kWorldMap, 0},         //
    {0x4, 182, 851, kRow, 23},           // "MapWindow"
    {0x480, 194, 852, kRow, 26},         // "ObserveSelect"
    {0x100, 194, 853, kObserveLeave, 0}, //
    {0, 141, 854, kOptions, 0},          //
    {0x10, 191, 855, kParty, 0},         //
    {0x1200, 191, 47732, kRow, 29},      // "PartySearch"
    {0x40, 142, 856, kRow, 39},          // "Quest"
    {0x2000, 189, 1151, kRow, 41},       // "ScoreChart"
};
constexpr u32 kKind5DeckName = 78943;

// A word of the current map's row; 0 without a map.
u32 RowWord(u32 word) {
    const u32 map = MsCliGetMapId();
    const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row ? row[word] : 0;
}

bool Explorable() {
    return MsCliGetInstanceType() == kMsCliInstanceTeams;
}
bool FlaggedInstance() {
    return Explorable() && (RowWord(4) & 0x40000);
}
bool Kind5Instance() {
    return Explorable() && RowWord(0) == 5;
}

const Entry& Of(u32 entry) {
    KV_ASSERTM(entry < kGmStartMenuEntries, "GmStartMenuBase: entry");
    return kEntries[entry];
}

u32 Child(u32 view, u32 id) {
    return FrameGetChild(view, id);
}

}  // namespace IGmStartMenuBase

using namespace IGmStartMenuBase;

u32 GmStartMenuEntryTextId(u32 entry) {
    const Entry& e = Of(entry);
    // Looks only at the map's row, not at the instance type, so the name changes in places where
    // Kind5Instance is false.
    return entry == 2 && RowWord(0) == 5 ? kKind5DeckName : e.name;
}

const u16* GmStartMenuEntryName(u32 entry) {
    return TextGet(GmStartMenuEntryTextId(entry));
}

// Each set bit is a condition that can only hide, so an entry without these bits is shown
// everywhere.
u32 GmStartMenuEntryShown(u32 entry) {
    const u32 f = Of(entry).flags;
    const u32 type = MsCliGetInstanceType();
    const u32 observing = MsCliIsObserving();
    if ((f & kNeedsFlag4) && !MsCliHasEntryFlag4()) return 0;
    if ((f & kNeedsFlag4Or8) && !MsCliHasEntryFlag4() && !MsCliHasEntryFlag8()) return 0;
    if ((f & kExplorableOnly) && type != kMsCliInstanceTeams) return 0;
    if ((f & kOutpostOnly) && type != kMsCliInstanceOwn) return 0;
    if ((f & kObservingOnly) && !observing) return 0;
    if ((f & kNeverObserving) && observing) return 0;
    return 1;
}

// Does not ask whether the entry is shown; GmStartMenuEntryAvailable combines the two.
u32 GmStartMenuEntryEnabled(u32 entry) {
    const u32 f = Of(entry).flags;
    if ((f & kFlaggedInstanceOnly) && !FlaggedInstance()) return 0;
    if ((f & kEnabledOutpostOnly) && MsCliGetInstanceType() != kMsCliInstanceOwn) return 0;
    if ((f & kNotObserving) && MsCliIsObserving()) return 0;
    if ((f & kNotMapType4) && RowWord(3) == 4) return 0;
    if ((f & kNotMapFlag80000) && (RowWord(4) & 0x80000)) return 0;
    // The score chart needs a flagged instance or a score table with entries.
    if ((f & kFlaggedOrScored) && !FlaggedInstance() && !ScoreGetEntryCount()) return 0;
    if ((f & kNotKind5Instance) && Kind5Instance()) return 0;
    return 1;
}

u32 GmStartMenuEntryAvailable(u32 entry) {
    if (!GmStartMenuEntryShown(entry) || !GmStartMenuEntryEnabled(entry)) return 0;
    // Entry 14 also needs a party. That is kept out of the enabled test, so only callers asking
    // for availability see it.
    return entry != 14 || PyCliGetPartyId() ? 1 : 0;
}

u32 GmStartMenuEntryHotkey(u32 entry, u32* keyIndex, u32* key) {
    const u32 action = Of(entry).hotkey;
    // The key map is indexed by key: the first key whose action it is.
    u32 from = 0, index = kGmStartMenuNoKey;
    // A failed search and an index out of range both end as kGmStartMenuNoKey. The key is then
    // given as 0, so callers should test the index and not the key.
    if (!FrameFindKeyMapping(action, &from, &index) || index >= kGmStartMenuNoKey) index = kGmStartMenuNoKey;
    if (keyIndex) *keyIndex = index;
    if (key) *key = index == kGmStartMenuNoKey ? 0 : index;
    return action;
}

// count is both how many matches to pass over and, after a find, that number plus one, so repeated
// calls walk the entries of one action. For action 191 they give 13, then 14, then
// kGmStartMenuNone with count left at 2. Without count the first match is returned.
u32 GmStartMenuEntryForAction(u32 action, u32* count) {
    u32 skip = count ? *count : 0;
    for (u32 i = 0; i < kGmStartMenuEntries; ++i) {
        if (kEntries[i].hotkey != action) continue;
        if (skip) {
            --skip;
            continue;
        }
        if (count) ++*count;
        return i;
    }
    return kGmStartMenuNone;
}

u32 GmStartMenuIconSlot(u32 entry) {
    KV_ASSERTM(entry < kGmStartMenuEntries, "GmStartMenuBase: entry");
    // Entries 10 and 11 share slot 44, and 13 and 14 share 46. As only one of each pair is shown
    // at a time, its icon takes over the place of the other.
    static constexpr u32 kSlots[kGmStartMenuEntries] = {34, 35, 36, 37, 38, 39, 40, 41, 42,
                                                        43, 44, 44, 45, 46, 46, 48, 49};
    return kSlots[entry];
}

u32 GmStartMenuIconPlaced(u32 entry) {
    PrWindowPos r{};
    PrGetWindowPos(GmStartMenuIconSlot(entry), &r);
    return (r.flags & kPrWindowFromForm) ? 0 : 1;
}

namespace IGmStartMenuBase {

u32 CreateChild(u32 entry, u32 view, u32 id) {
    // An id has one icon at most, so placing an entry again replaces its icon instead of adding a
    // second.
    if (const u32 old = Child(view, id)) FrameDestroy(old);
    return FrameCreate(view, 0, id, GmStartMenuEntryIconProc, entry, nullptr);
}

}  // namespace IGmStartMenuBase

// Restores the icon from its stored place and writes nothing back; only GmStartMenuIconDrop and
// GmStartMenuIconRemove change the slot.
void GmStartMenuIconCreate(u32 entry, u32 view, u32 id) {
    const u32 icon = CreateChild(entry, view, id);
    if (!icon) return;
    PrWindowPos r{};
    PrGetWindowPos(GmStartMenuIconSlot(entry), &r);
    FrAnchor a{};
    PrWindowPosToPlacement(&r, &a);
    FrameSetAnchors(icon, &a);
}

void GmStartMenuIconDrop(u32 entry, u32 view, u32 id, FrPointF p) {
    const u32 icon = CreateChild(entry, view, id);
    if (!icon) return;
    const FrSizeF s = FrameMeasure(icon, {0, 0});
    FrSizeF v{};
    FrameGetGeometry(view, nullptr, &v, nullptr, nullptr);
    // Each axis keeps to the nearest of its two edges, or to none when the
    // icon's centre is nearer the middle still.
    auto axis = [](float at, float size, float whole, u32 nearBit, u32 farBit) {
        const float toNear = at, toFar = whole - (at + size), toMiddle = std::abs(at + size / 2 - whole / 2);
        // In a view 1000 wide with an icon 24 wide, 100 keeps to the near edge, 900 to the far
        // one, and 480 to neither, its centre being 8 from the middle. A tie with the middle goes
        // to an edge.
        if (toMiddle < toNear && toMiddle < toFar) return 0u;
        return toFar < toNear ? farBit : nearBit;
    };
    const u32 flags = axis(p.x, s.w, v.w, FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT) |
                      axis(p.y, s.h, v.h, FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP);
    FrameSetAnchoredRect(icon, p, s, flags);
    FrAnchor a{};
    // Read back after the rectangle is set, so the slot stores the anchors the frame really has
    // and GmStartMenuIconCreate can rebuild the same place.
    FrameGetAnchors(icon, &a);
    const u32 slot = GmStartMenuIconSlot(entry);
    PrWindowPos r{};
    PrWindowPosFromPlacement(slot, &a, &r);
    // Keeps only the edge bits and marks the slot as set. Dropping kPrWindowFromForm is what makes
    // GmStartMenuIconPlaced report the icon from now on.
    r.flags = kPrWindowSet | (r.flags & (kPrWindowLeft | kPrWindowTop | kPrWindowRight | kPrWindowBottom));
    PrSetWindowPos(slot, &r);
}

void GmStartMenuIconRemove(u32 entry, u32 view, u32 id) {
    if (const u32 icon = Child(view, id)) FrameDestroy(icon);
    // The slot is overwritten rather than cleared: kPrWindowFromForm keeps
    // GmViewStartMenuIconsCreate from bringing the icon back.
    const PrWindowPos r{kPrWindowSet | kPrWindowFromForm, {0, 0, 0, 0}};
    PrSetWindowPos(GmStartMenuIconSlot(entry), &r);
}

void GmViewStartMenuActivate(u32 view, u32 entry) {
    // The range is tested first because GmStartMenuEntryAvailable asserts on a bad entry.
    // Availability is asked again here, since a free icon can be used long after it was placed.
    if (entry >= kGmStartMenuEntries || !GmStartMenuEntryAvailable(entry)) return;
    const Entry& e = kEntries[entry];
    switch (e.act) {
        case kRow: GmViewWindowToggle(view, e.row); return;
        case kExitMenu: FrameBroadcast(UI_MSG_EXIT_MENU, 0, 0); return;
        case kOptions: FrameBroadcast(UI_MSG_OPTIONS, 0, 0); return;
        case kWorldMap: GmViewWorldMapToggle(view); return;
        case kObserveLeave: GmViewObserveLeaveConfirm(view); return;
        case kParty: GmViewPartyWindowToggle(view); return;
    }
}

void GmViewStartMenuIconsCreate(u32 view) {
    // The decrement in the condition lets an unsigned counter run from the last entry down to 0
    // and stop. Icons already present are left alone, so the function can be called again after a
    // change of state.
    for (u32 i = kGmStartMenuEntries; i-- > 0;)
        if (GmStartMenuEntryShown(i) && GmStartMenuIconPlaced(i) && !Child(view, kGmStartMenuIconFirst + i))
            GmStartMenuIconCreate(i, view, kGmStartMenuIconFirst + i);
}

// Returns 1 for anything sent by the menu button or an icon, even a code it does not act on, and 0
// for other children, so the caller can go on looking.
u32 GmViewStartMenuIconNotify(u32 view, const FrNotifyInfo* n) {
    if (!n) return 0;
    if (n->childId == kGmStartMenuChild) {
        if (n->code == GM_STARTMENU_NOTIFY_PLACE) {
            const auto* p = reinterpret_cast<const GmStartMenuPlace*>(n->wparam);
            if (p && p->entry < kGmStartMenuEntries)
                GmStartMenuIconDrop(u32(p->entry), view, kGmStartMenuIconFirst + u32(p->entry), p->point);
        } else if (n->code == GM_STARTMENU_NOTIFY_CHOOSE) {
            GmViewStartMenuActivate(view, u32(n->wparam));
        }
        return 1;
    }
    if (n->childId < kGmStartMenuIconFirst || n->childId >= kGmStartMenuIconFirst + kGmStartMenuEntries) return 0;
    const u32 entry = n->childId - kGmStartMenuIconFirst;
    switch (n->code) {
        case GM_STARTMENU_NOTIFY_ACTIVATE: GmViewStartMenuActivate(view, entry); break;
        case GM_STARTMENU_NOTIFY_REMOVE: GmStartMenuIconRemove(entry, view, n->childId); break;
        case GM_STARTMENU_NOTIFY_MOVE:
            if (const auto* p = reinterpret_cast<const FrPointF*>(n->wparam))
                GmStartMenuIconDrop(entry, view, n->childId, *p);
            break;
        default: break;
    }
    return 1;
}
