#pragma once
// The character-list entry as the account server sends it, read bounded: a
// name may lack its terminator. Also the order the interface sorts names in.

#include "base/rtl/Types.h"
#include "net/gc/GcApi.h"

// The entry's fields.
constexpr u32 kUiChEntryState = 0;
constexpr u32 kUiChEntrySummaryLength = 4;
constexpr u32 kUiChEntryKey = 8;
constexpr u32 kUiChEntryName = 24;
constexpr u32 kUiChEntrySummary = 64;
constexpr u32 kUiChEntryTrailing = 128;
constexpr u32 kUiChStateRename = 107;

// A 20-unit name in received bytes, of which `available` may be read: it
// ends at its terminator, at 20 units or where the bytes end.
void UiChReadName(const u8* bytes, u32 available, char16_t out[kGcNameUnits + 1]);
// The entry's name, ended at 20 units when the terminator is missing.
void UiChEntryName(const u8* entry, char16_t out[kGcNameUnits + 1]);
u32 UiChEntryState(const u8* entry);

// Nonzero when name a sorts after b: the ordinal comparison over the shorter
// length is positive.
u32 UiChNameAfter(const char16_t* a, const char16_t* b);
