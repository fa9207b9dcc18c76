#pragma once
// The effects window: the effects that lie on an agent (or, in its second
// mode, that the agent maintains on others) as a block of square icons in a
// fixed order of sort groups, with three special icons for the counter, the
// morale and the done/remaining tally. Icons pop in, blink before a timed
// effect runs out, carry tooltips and answer clicks. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    GM_EFFECT_KEEP_SIZE = 0x400,
    GM_EFFECT_UPKEEP = 0x800,
    GM_EFFECT_SMALL = 0x1000,
};

// Child ids of the window.
constexpr u32 kGmEffectTally = 1, kGmEffectCounter = 2, kGmEffectMorale = 3;
constexpr u32 kGmEffectSkillBase = 4;            // + skill id
constexpr u32 kGmEffectUpkeepBase = 0x1000004;   // + effect id
constexpr u32 kGmEffectIconEnd = 0x2000004;
constexpr u32 kGmEffectUnsorted = 14;
constexpr u32 kGmEffectTallySkill = 1912;

// Control messages: the agent; the largest icon size (const float*).
constexpr u32 GM_EFFECT_MSG_SET_AGENT = 64;
constexpr u32 GM_EFFECT_MSG_MAX_SIZE = 65;
u32 GmEffectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The sort group of a skill type (1..29), 14 for one that has none.
u32 GmEffectSkillGroup(u32 skillType);
// Blinking of a timed effect: how long before its end it starts.
float GmEffectBlinkLead(float remaining);

// What an effect icon holds (tests).
struct GmEffectIconView {
    u32 skill, instances, tooltipLevel;
    float full, elapsed, end, nextBlink;
    float imageAlpha;
};
bool GmEffectIconGetView(u32 icon, GmEffectIconView* out);
// The caster a click on the effect icon selects (0: none).
u32 GmEffectIconCaster(u32 icon);
