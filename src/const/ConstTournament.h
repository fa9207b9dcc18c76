#pragma once
// Tournament texts.

#include "base/rtl/Types.h"

constexpr u32 kConstTournamentCount = 32;
constexpr u32 kConstTournamentSideCount = 61;

// The tournament's text id (0..31).
u32 ConstTournamentGet(u32 index);
// The text of a tournament record's state, with its two counts.
const u16* ConstTournamentGetStateText(u32 state, u32 count1, u32 count2);
// Side tables: the coded text of entry 0..60 and the 8-bit name; null beyond.
const u16* ConstTournamentGetText(u32 index);
const char* ConstTournamentGetName(u32 index);
