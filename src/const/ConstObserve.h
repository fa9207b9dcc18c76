#pragma once
// Observer-mode category and entry texts.

#include "base/rtl/Types.h"

// Category 0..9.
u32 ConstObserveGetCategoryText(u32 category);
// Entries 1..24 and 100..102; 100267 for any other.
u32 ConstObserveGetText(u32 index);

// The observer windows' names for the same tables: a game type's title
// (type 0..9) and an event kind's title (100267 when it has none).
inline u32 ConstObserveGetTypeTitle(u32 gameType) { return ConstObserveGetCategoryText(gameType); }
inline u32 ConstObserveGetEventTitle(u32 eventKind) { return ConstObserveGetText(eventKind); }
