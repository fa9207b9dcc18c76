#pragma once
// The player's titles by title number and the title tiers by tier number, as
// the server writes them. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// Title and tier numbers the tables grow to; a message past them is dropped.
constexpr u32 kTitleLimit = 4096;

struct ChCliTitleRecord {
    u32 flags;   // bit 0: rank numbers in tenths
    u32 points;  // 0: the iterator skips the title
    u32 words[5];  // tier, points, tier, points, tier
    u32 value;
    const char16_t* firstText;  // null when absent
    const char16_t* secondText;
};

struct ChCliTitleTier {
    u32 flags;
    u32 rank;
    const char16_t* name;  // null when absent
};

void ChCliTitleTierSet(u32 tier, u32 flags, u32 rank, const char16_t* name);
// values: the record's first eight words, in order.
void ChCliTitleSet(u32 title, const u32 values[8], const char16_t* firstText, const char16_t* secondText);
void ChCliTitleSetValue(u32 title, u32 points);
void ChCliTitleReset();

// The next title at or after the cursor with points, the cursor past it; -1
// at the end.
s32 ChCliTitleIterNext(u32* cursor);
// A number past the table asserts, except for the points (0).
ChCliTitleRecord ChCliGetTitleRecord(u32 title);
const char16_t* ChCliGetTitleFirstText(u32 title);
const char16_t* ChCliGetTitleSecondText(u32 title);
u32 ChCliGetTitlePoints(u32 title);
ChCliTitleTier ChCliGetTitleTier(u32 tier);
// The number of tiers the server has written (a tier below it may be read).
u32 ChCliTitleTierCount();
// Coded strings in the text ring.
const u16* ChCliGetTitleTierName(u32 tier, u32 flag, u32 withRank);
const u16* ChCliTitleRankText(u32 flags, u32 rank);
