#pragma once
// The skill trainer's vendor page: the skills the trainer teaches, what
// learning the chosen one costs (a skill point and gold that grows with the
// skills already bought) and the learn request. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kVnLearnBtnAccept = 0,
    kVnLearnBtnCancel = 1,
    kVnLearnError = 2,
    kVnLearnList = 3,
    kVnLearnCost = 4,
};
// The learn request's tag on the skill id.
constexpr u32 kVnLearnRequest = 0x0A000000;
constexpr u32 kVnLearnSound = 144759;

u32 VnLearnSkillProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The list entry's state of an offer: 4 for a flagged offer, 3 when the
// character has the skill already (cannot be learned).
u32 VnLearnSkillState(u32 skill, u32 flag);
// The id a skill is listed as in the current map (its paired variant in a
// versus map).
u32 VnLearnShownId(u32 skill);
// The id the learn request names for a listed skill.
u32 VnLearnRequestedId(u32 skill);
