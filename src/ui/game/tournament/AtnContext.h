#pragma once
// The tournament window's memory that outlives the window: per tournament id,
// the round last shown (0 none). It lives as long as the in-game context and
// forgets everything when another account signs in. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct UiPrefPair;

struct AtnContext {
    TArray<u32> rounds{64};  // by tournament id
};

void AtnContextCreate();
AtnContext* AtnContextGet();
u32 AtnContextExists();
void AtnContextDestroy();
void AtnContextReset();

// The round stored for the tournament, growing the array to hold its id.
u32& AtnContextRound(u32 tournament);

// The party view mode's preference (number preference 0): the mode and the
// value kept in the file are each other's inverse, {1, 0} and {0, 1}.
void AtnPrefPartySortMap(u32 index, const UiPrefPair** pairs, u32* count);
