#pragma once
// The skill tooltip shown over skill icons everywhere: the name, the cost
// and time figures, and the description at the right rank, kept current
// while it is open. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Mode bits: a hero's skill that is switched on, or off.
constexpr u32 kGmTipSkillHeroOn = 1, kGmTipSkillHeroOff = 2;
// Description kinds.
constexpr u32 kGmTipSkillAtAgentRank = 0, kGmTipSkillRankRange = 1, kGmTipSkillFixedRank = 2;

// The record given to FrameSetTooltip with GmTipSkillProc.
struct GmTipSkillRecord {
    u32 skill;  // not 0
    u32 mode;
    u32 kind;
    u32 agent;
    u32 rank;
};

// Children.
constexpr u32 kGmTipSkillName = 12, kGmTipSkillDescription = 11;

u32 GmTipSkillProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The description the tooltip shows for a record (a coded string in the
// text ring).
const u16* GmTipSkillDescription(const GmTipSkillRecord& record);
// Sets a frame's tooltip to the skill tooltip.
void GmTipSkillSet(u32 frame, const GmTipSkillRecord& record);
