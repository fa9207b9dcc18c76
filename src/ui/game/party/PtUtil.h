#pragma once
// What every party-window file shares: the status line at the head of a
// member entry, the map rules for the party controls, party sizes, the
// selection record and its keys, and the notifications after which a party
// window measures again. Plain functions without state; game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Kinds of a selection.
enum : u32 {
    kPtSelHenchman = 2,
    kPtSelHero = 3,
    kPtSelParty = 4,        // a party of the first offer list (the join panel)
    kPtSelPartyOther = 5,   // a party of the second offer list, or a summary entry
    kPtSelPlayer = 9,
};

// What a roster reports as selected and what the entries are told. A hero's
// key is the pair (owner player, hero agent); other keys are the id itself.
struct PtSelection {
    u32 kind;
    u32 selected;
    u64 key;
};

// The frame notifications the party windows send their parents.
enum : u32 {
    kPtNotifyActivated = 6,
    kPtNotifySelection = 7,
    kPtNotifyChanged = 8,
    kPtNotifyButton = 9,
    kPtNotifyVisibility = 10,
};

// The hover light's image-list flags: blended by the vertex colour (0x100000),
// which the device accepts only with the colour and alpha taken from the
// vertex as well; without them the first hover's material asserts.
constexpr u32 kPtHoverFlags = 0x100000 | 0x60;

// The status line: the agent status control that also grows by 4 units at
// pixel units above 1 and lands on whole pixels.
u32 PtEntryStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtEntryStatusStyle(u32 container);

u32 PtMapAllowsPartyForming();
u32 PtDistrictIsLanguage2();
// 1 when the agent can be invited: its owner player (written to owner) is in
// no party of ours or of an outgoing offer; an agent without an owner is a
// henchman for hire not in the own party yet.
u32 PtGetInviteTarget(u32 agent, u32* owner);
u32 PtMapHasPartyButton();
u32 PtMapHasBattleGuide();
// A coded string.
const u16* PtTeamNameText(u32 team);
// The coded name of the party's first player; empty when it has none.
const u16* PtPartyLeaderName(u32 party);
u32 PtPartySize(u32 party);
u32 PtPartySizeNoHenchmen(u32 party);
u32 PtMapMaxPartySize();
u32 PtSearchTypeOrder(u32 type);
u32 PtSearchTypeText(u32 type);

// A row's tooltip opens towards the middle of the screen: placement 3/12
// when the row's centre is in the right half, else 5/10.
void PtTooltipByScreenHalf(u32 frame);

u32 PtIsMemberNotification(u32 code);
void PtRegisterMemberNotifications(u32 frame);

inline u64 PtPackKey(u32 first, u32 second) {
    return (u64(first) << 32) | second;
}
inline void PtUnpackKey(u64 key, u32* first, u32* second) {
    if (first) *first = u32(key >> 32);
    if (second) *second = u32(key);
}

// Every party notification's record starts with the party index (0 for the
// own party). False, with a log line, when the record is missing.
bool PtNoteParty(u32 code, uintptr_t payload, u32* party);
