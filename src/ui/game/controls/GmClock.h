#pragma once
// The clock: the dark sweep over a skill icon while it recharges, a wedge
// from twelve o'clock that shrinks as the time runs.

#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

struct GmClock {
    HHandle dynset = nullptr;  // vertex format 265
    float elapsed = 0;
    FrRectF rect{};
    float total = 0;
};

void GmClockCreate(GmClock* clock, float total);
void GmClockDestroy(GmClock* clock);
// A model of the clock over the rectangle, layer 6; the caller releases it.
HHandle GmClockMakeModel(GmClock* clock, FrRectF rect);
// 1 while the clock still runs.
u32 GmClockAdvance(GmClock* clock, float dt);
// An elapsed time above the total is taken as the total.
void GmClockSet(GmClock* clock, float elapsed, float total);
