#pragma once
// A counting semaphore: units are taken by enter (waiting up to a time-out)
// and given back by leave; every unit given back wakes one waiter.

#include "base/rtl/Types.h"

struct MeteredSection;

constexpr u32 kMeteredSectionInfinite = 0xFFFFFFFF;
constexpr u32 kMeteredSectionTimeout = 258;
constexpr u32 kMeteredSectionMaxName = 128;

// Null (last error "invalid parameter") for maximum <= 0, initial < 0 or above
// the maximum, or a name longer than 128 characters; null also without memory.
// The name is only checked: sections are not shared between processes here.
MeteredSection* MeteredSectionCreate(s32 initialCount, s32 maximumCount, const char* name);
// -> 0 when a unit was taken, 258 when timeoutMs passed first.
u32 MeteredSectionEnter(MeteredSection* section, u32 timeoutMs);
// -> 1 when the count rose by releaseCount; 0 (last error "invalid parameter")
// when releaseCount is negative or the count would pass the maximum. The count
// before the call goes to previousCount either way.
s32 MeteredSectionLeave(MeteredSection* section, s32 releaseCount, s32* previousCount);
void MeteredSectionClose(MeteredSection* section);
