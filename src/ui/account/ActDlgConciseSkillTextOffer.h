#pragma once
// The one-time offer of short skill descriptions: one skill's description in
// both forms side by side, and two buttons. The choice is kept as a flag
// preference, and the offer is not made again.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kActOfferSampleSkill = 345;
constexpr u32 kActPrefConciseSkills = 50;  // flag preference: short descriptions
constexpr u32 kActPrefSkillOffer = 37;     // flag preference: the offer is pending

// Children.
enum : u32 {
    ACT_OFFER_USE_SHORT,
    ACT_OFFER_KEEP_FULL,
    ACT_OFFER_INTRO,
    ACT_OFFER_SHORT_TEXT,
    ACT_OFFER_FULL_TEXT,
};
// Notifications to the parent.
constexpr u32 ACT_OFFER_NOTIFY_SHORT = 6, ACT_OFFER_NOTIFY_FULL = 7;

u32 ActDlgConciseSkillTextOfferProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
