#pragma once
// Skill descriptions as the in-game windows show them.

#include "base/rtl/Types.h"

// The skill's description (a coded string in the thread's text ring), short
// or full. Until the in-game skill texts are built this is the row's own
// description text, without its numbers filled in; null for a skill with no row.
const u16* SkillDescriptionText(u32 skill, u32 concise);
