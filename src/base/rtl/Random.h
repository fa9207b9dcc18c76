#pragma once
// The program's two small random generators. Seeded sequences (terrain cover,
// map and sound variation, text choices) depend on their exact steps.

#include "base/rtl/Types.h"

// Multiply-with-carry generator; one lives in every context table's random slot.
struct RandomMwc {
    u32 seedZ;
    u32 seedW;
    u32 z;
    u32 w;
};

void RandomMwcInit(RandomMwc* gen, u32 a, u32 b);  // same as RandomMwcSeed
void RandomMwcSeed(RandomMwc* gen, u32 a, u32 b);  // zero seeds get fixed replacements
void RandomMwcReset(RandomMwc* gen);               // back to the start of the sequence
u32 RandomMwcNext(RandomMwc* gen);
float RandomMwcFloat(RandomMwc* gen);  // [0, 1)

// The calling context's generator (the default table's when no table is current).
void RandomSeed(u32 a, u32 b);
u32 RandomNext();
s32 RandomRange(s32 low, s32 high);  // [low, high): callers pass high > low
float RandomFloat();                 // [0, 1)
float RandomFloatRange(float a, float b);

// Park-Miller style generator (multiplier 48271) that modules seed themselves.
struct RandomPm {
    u32 seed;
    u32 state;
};

void RandomPmSeed(RandomPm* gen, u32 seed);  // 0 takes a fixed replacement seed
void RandomPmReset(RandomPm* gen);
u32 RandomPmNext(RandomPm* gen);
float RandomPmFloat(RandomPm* gen);                    // state x 2^-31
s32 RandomPmRange(RandomPm* gen, s32 low, s32 high);  // [low, high], high included
