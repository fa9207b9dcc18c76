#pragma once
// Character rules computed locally: the packed appearance word, experience and
// levels, attribute rank costs, skill prices, and the earliest-time scheduling
// of the living-agent records' timers.

#include "base/rtl/Types.h"

class AgTimerItem;

constexpr u32 kCharDataFieldCount = 8;
constexpr u32 kCharDataMaxRank = 12;

// Appearance fields.
constexpr u32 kCharFieldFace = 0;
constexpr u32 kCharFieldHairColour = 1;
constexpr u32 kCharFieldHairStyle = 2;
constexpr u32 kCharFieldProfession = 3;
constexpr u32 kCharFieldChapter = 4;
constexpr u32 kCharFieldBodyScale = 5;
constexpr u32 kCharFieldForm = 6;
constexpr u32 kCharFieldSkin = 7;

u32 CharDataPackField(u32 field, u32 value);
u32 CharDataUnpackField(u32 field, u32 word);
// A body scale choice 0..15 as stored (c - 8), and back.
u32 CharDataPackBodyScale(u32 choice);
u32 CharDataUnpackBodyScale(u32 word);
s32 CharDataRankCost(u32 rank);
s32 CharDataNextRankCost(u32 rank);
u32 CharDataXpOfLevel(u32 level);
u32 CharDataLevelOfXp(u32 xp);
u32 CharDataLevelSpan(u32 xp, u32* start, u32* end);
u32 CharDataSkillPrice(u32 index);
// Schedules the item at the earliest due time whose bit is set in mask on the
// server view's queue; mask 0 takes it out of its queue.
void CharDataScheduleEarliest(AgTimerItem* item, u32 mask, u32 count, const u32* times);
