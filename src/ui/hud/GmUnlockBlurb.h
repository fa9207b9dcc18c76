#pragma once
// The unlock blurb: a tooltip-looking heads-up panel that announces what the
// account has just unlocked (a hero, a custom entry, a mission or a skill)
// with a heading, a name, a description and a picture, and writes a chat
// line when it shows. Queued in the world view's "UnlockBlurb" child. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kGmBlurbImage = 0,
    kGmBlurbDoll = 1,
    kGmBlurbSkill = 2,
    kGmBlurbMission = 3,
    kGmBlurbHeading = 4,
    kGmBlurbName = 5,
    kGmBlurbDescription = 6,
};
// The creation parameter: the kind 0..3 and its record.
struct GmUnlockBlurbParam {
    u32 kind;
    uintptr_t record;
};

enum : u32 { kGmBlurbHero = 0, kGmBlurbCustom = 1, kGmBlurbMap = 2, kGmBlurbSkillKind = 3 };

u32 GmUnlockBlurbProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
