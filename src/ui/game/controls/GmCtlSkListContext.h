#pragma once
// Which skill groups are open, remembered for the whole run per character
// (the own character and each of its heroes), per kind of window and per
// grouping, and shared by every skill list. In the sealed-deck builder an
// attribute's group follows the attribute's rank. Every change is broadcast
// as UI_MSG_SKLIST_GROUP_STATE_CHANGED. Game thread only.

#include "base/rtl/Types.h"

struct PartyHeroEntry;

// Kinds of window that show a skill list; 5 none.
enum : u32 {
    SKLIST_VIEW_CAPTURE = 0,
    SKLIST_VIEW_DECK = 1,
    SKLIST_VIEW_TOME = 2,
    SKLIST_VIEW_LEARN = 3,
    SKLIST_VIEW_UNLOCK = 4,
    SKLIST_VIEW_NONE = 5,
};
// The attribute grouping, and the group keys past the attributes.
constexpr u32 kSkListGroupByAttribute = 0;
constexpr u32 kSkListGroupModes = 8;
constexpr u32 kSkListLastAttribute = 50;
// Slots: 0 the own character, 1..38 heroes, 39 none.
constexpr u32 kSkListSlotNone = 39;

// The broadcast's payload.
struct SkListGroupStateNote {
    u32 agent, view, mode, key, open;
};

u32 SkListContextSlotOf(u32 agent);
// 1 open, 0 closed. Agent 0 or view 5: open.
u32 SkListContextIsGroupOpen(u32 agent, u32 view, u32 mode, u32 key);
void SkListContextToggleGroup(u32 agent, u32 view, u32 mode, u32 key);
void SkListContextSyncAttribute(u32 agent, u32 attribute);
void SkListContextSyncCharacter(u32 agent);
void SkListContextSyncAll();
void SkListContextOnHeroAdded(const PartyHeroEntry* hero);
void SkListContextClear();
