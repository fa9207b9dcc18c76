#pragma once
// One skill inside a group of the skill list: a large icon, a small icon or
// a detail row with name, tag and figures, with the skill tooltip, a
// selection and hover look, and a drag of the skill. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// What the skill list holds and reports.
struct SkListItem {
    u32 skill;  // 1..3409; 0 no skill
    u32 flags;  // kSkListItem*
};
constexpr u32 kSkListItemAlternate = 0x1;  // alternate image; a detail row shows the tag instead of figures
constexpr u32 kSkListItemTagA = 0x2;       // tag text 903
constexpr u32 kSkListItemTagB = 0x4;       // tag text 904 (without bit 1)

// Display modes.
enum : u32 {
    SKLIST_DISPLAY_LARGE = 0,
    SKLIST_DISPLAY_SMALL = 1,
    SKLIST_DISPLAY_DETAIL = 2,
    SKLIST_DISPLAY_UNSET = 3,
};

// Style bit of the list, its groups and entries: no card, no selection look.
constexpr u32 kSkListStyleNoCard = 1024;

// Control messages of an entry (64 and 65 are the frame list's selection).
enum : u32 {
    GM_SKENTRY_MSG_GET_NAME = 66,   // out TArray<char16_t>*
    GM_SKENTRY_MSG_GET_ITEM = 67,   // out SkListItem*
    GM_SKENTRY_MSG_AGENT = 68,      // agent id
    GM_SKENTRY_MSG_DISPLAY = 69,    // display mode 0..2
};
// Its notifications: a drag may start; permission (lparam u32* preset 0);
// cursor size (lparam FrSizeF* preset 56 x 56); the name arrived.
enum : u32 {
    GM_SKENTRY_NOTIFY_DRAG = 7,
    GM_SKENTRY_NOTIFY_DRAG_SIZE = 8,
    GM_SKENTRY_NOTIFY_DRAG_ALLOWED = 9,
    GM_SKENTRY_NOTIFY_RENAMED = 10,
};
// Children.
enum : u32 {
    kSkEntryHighlight = 0,
    kSkEntryImage = 1,
    kSkEntryStatCost = 2,
    kSkEntryStatTime = 3,
    kSkEntryStatRecharge = 4,
    kSkEntryStatExtra = 5,
    kSkEntryName = 6,
    kSkEntryTag = 7,
};

// Creation parameter: a SkListItem* (not null, skill not 0).
u32 GmCtlSkListEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The stat kinds a skill shows, by the card's slots: the cost, the
// activation, the recharge and the extra figure; 0 where none (every kind
// the figures use is nonzero). A row that selects two kinds for one slot
// shows the first and says so once per skill.
struct GmSkStatKinds {
    u32 cost, time, recharge, extra;
};
GmSkStatKinds GmCtlSkStatKindsOf(u32 skill);
// The tag of item flags: 903, 904 or 0.
u32 GmCtlSkListTagText(u32 flags);
