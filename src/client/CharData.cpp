/*
 * Works out character numbers from constant tables and closed formulas and keeps no state between
 * calls. The packing calls share one table of bit positions, and the body scale adds a signed
 * offset on top of them. The level of an experience value comes from inverting the level formula
 * and is then checked against the forward one. The last function picks the earliest of several due
 * times and sets or cancels a timer with it.
 */
#include "client/CharData.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "engine/agent/AgTimer.h"

#include <cmath>

namespace {

struct Field {
    u32 number;
    u32 shift;
    u32 width;
};

// The eight fields fill all 32 bits without overlap, so widening one means moving others.
constexpr Field kFields[kCharDataFieldCount] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

constexpr s32 kRankCost[kCharDataMaxRank + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};
// Entry n equals kRankCost[n + 1]; -1 marks the top rank, which has no next one.
constexpr s32 kNextRankCost[kCharDataMaxRank + 1] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};
constexpr u32 kSkillPrice[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                 300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

const Field& At(u32 field) {
    KV_ASSERTM(field < kCharDataFieldCount, "CharData: field number");
    const Field& f = kFields[field];
    KV_ASSERTM(f.number == field, "CharData: field table");
    return f;
}

// Same formula as CharDataXpOfLevel in 64 bits: near the top of the u32 range the next level's
// start passes 32 bits and would wrap in the assertion.
u64 Xp64(u32 level) {
    if (level <= 21) return (300ull * level + 1700) * level;
    return 15000ull * level - 147400;
}

u32 Mask(u32 width) {
    return (1u << width) - 1;
}

}  // namespace

u32 CharDataPackField(u32 field, u32 value) {
    const Field& f = At(field);
    return (value & Mask(f.width)) << f.shift;
}

u32 CharDataUnpackField(u32 field, u32 word) {
    const Field& f = At(field);
    return (word >> f.shift) & Mask(f.width);
}

u32 CharDataPackBodyScale(u32 choice) {
    // Choice 3 gives -5, which the mask keeps as the four bits 1011.
    return CharDataPackField(kCharFieldBodyScale, choice - 8);
}

u32 CharDataUnpackBodyScale(u32 word) {
    const u32 v = CharDataUnpackField(kCharFieldBodyScale, word);
    // Sign-extend the 4-bit field, then shift -8..7 up to 0..15.
    return u32(s32(v << 28) >> 28) + 8;
}

s32 CharDataRankCost(u32 rank) {
    KV_ASSERTM(rank <= kCharDataMaxRank, "CharData: rank");
    return kRankCost[rank];
}

s32 CharDataNextRankCost(u32 rank) {
    KV_ASSERTM(rank <= kCharDataMaxRank, "CharData: rank");
    return kNextRankCost[rank];
}

u32 CharDataXpOfLevel(u32 level) {
    if (level <= 21) return (300 * level + 1700) * level;
    return 15000 * level - 147400;
}

u32 CharDataLevelOfXp(u32 xp) {
    u32 level;
    if (xp > 182599) {
        level = u32((u64(xp) + 147400) / 15000);
    } else {
        const double root = std::sqrt(1200.0 * xp + 2890000.0) - 1700.0;
        // Rounding can land one level too high: 1999 gives 599.74, rounded to 600 and so level 1,
        // and the test against 2000 brings it back to 0.
        const u32 l0 = u32(std::lround(root)) / 600;
        if (xp < CharDataXpOfLevel(l0))
            level = l0 - 1;
        else if (xp >= CharDataXpOfLevel(l0 + 1))
            level = l0 + 1;
        else
            level = l0;
    }
    KV_ASSERTM(Xp64(level) <= xp && xp < Xp64(level + 1), "CharData: level does not bracket the experience");
    return level;
}

u32 CharDataLevelSpan(u32 xp, u32* start, u32* end) {
    const u32 level = CharDataLevelOfXp(xp);
    *start = CharDataXpOfLevel(level);
    *end = CharDataXpOfLevel(level + 1);
    return *end;
}

u32 CharDataSkillPrice(u32 index) {
    return kSkillPrice[index < 20 ? index : 20];
}

void CharDataScheduleEarliest(AgTimerItem* item, u32 mask, u32 count, const u32* times) {
    bool have = false;
    u32 earliest = 0;
    for (u32 i = 0; i < count && i < 32; ++i) {
        if (!(mask & (1u << i))) continue;
        // The signed difference keeps the order when the clock wraps: 0xFFFFFFF0 counts as earlier
        // than 0x10.
        if (!have || s32(times[i] - earliest) < 0) earliest = times[i];
        have = true;
    }
    if (!have) {
        AgTimerCancel(item);
        return;
    }
    AgTimerSchedule(item, earliest);
}
