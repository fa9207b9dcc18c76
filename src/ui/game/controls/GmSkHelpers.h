#pragma once
// The words of a skill as every window shows them: the type label, the
// description with its numbers at an attribute rank, the rank an agent has
// in a skill, whether the skill may be used in the current map, and the
// quarter-second time text. Coded strings live in the thread's text ring.
// Game thread only.

#include "base/rtl/Types.h"

// Texts these helpers build on.
constexpr u32 kGmSkTextEmpty = 1, kGmSkTextMissing = 3, kGmSkTextNumber = 4, kGmSkTextLiteral = 8;
// Preference flag 50: concise descriptions.
constexpr u32 kGmSkPrefConcise = 50;

// The drag kind of a skill and its data, which the skill bar receives.
constexpr u32 kGmSkDragKind = 8;
constexpr u32 kGmSkDragOutside = 8;  // source slot of a skill from outside the bar
struct GmSkDragData {
    u32 skill;
    u32 agent;
    u32 slot;
};

// 0..15: the agent's rank in the skill's attribute, or in its title track.
u32 GmSkAgentSkillRank(u32 skill, u32 agent);
// 1 when the skill may be used in the current map (1 for skill 0).
u32 GmSkIsUsableHere(u32 skill);
float GmSkActivationTime(u32 skill);
const u16* GmSkAttributeName(u32 skill);
// The text id of the skill's type label; plain drops the elite and the
// alternative labels.
u32 GmSkTypeLabelId(u32 skill, u32 plain);
const u16* GmSkTypeName(u32 skill);
// The description over the rank range, and at one rank.
const u16* GmSkDescriptionText(u32 skill);
const u16* GmSkDescriptionTextAt(u32 skill, u32 rank);
const u16* GmSkComposeDescription(u32 skill, u32 rankA, u32 rankB, u32 concise);
// One description number pair at two ranks: a number or a range, green
// when it grows with the rank.
const u16* GmSkFormatParameter(s32 rank0, s32 rank15, u32 rankA, u32 rankB);
// A time in quarter seconds; a negative or non-finite time is the empty text.
const u16* GmSkFormatSeconds(float seconds);
