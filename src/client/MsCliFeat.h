#pragma once
// Featured lists, sent entry by entry and served from a cache for a minute.

#include "base/rtl/Types.h"

constexpr u32 kMsCliFeatLists = 256;     // lists kept at once; more are dropped
constexpr u32 kMsCliFeatEntries = 256;   // entry indexes of one list
constexpr u32 kMsCliFeatParts = 8;
constexpr u32 kMsCliFeatCacheMs = 60000;

struct MsCliFeatEntry {
    u32 listKind;
    u32 extra;
    u32 listPage;
    u32 index;
    u32 value;
    const char16_t* text;
    u32 partCount;
    const char16_t* parts[kMsCliFeatParts];  // past the count: null
};

const MsCliFeatEntry* MsCliGetFeaturedEntry(u32 listKind, u32 listPage, u32 index);
// Served from the cache when the list was completed less than a minute ago;
// asked of the server otherwise.
void MsCliRequestFeatured(u32 listKind, u32 listPage);

// Mission rows 405 and 406.
int MsCliOnFeatMsg(const void* record, void*);
