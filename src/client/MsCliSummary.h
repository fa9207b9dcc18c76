#pragma once
// Character summary blocks: the small records the character-select screens keep
// per character. Blocks of versions 3 to 6 are read into one 28-word record;
// records are written as version-6 blocks.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

constexpr u32 kMsCliSummaryWords = 28;
constexpr u32 kMsCliSummaryEntries = 5;
constexpr u32 kMsCliSummaryVersion = 6;

struct MsCliSummary {
    // 0; 1 (4 bits); 2..5; 6 entry count; 7..11 values a, 12..16 values b,
    // 17..21 values c; 22 (5 bits); 23 (16 bits); 24; 25 (1 bit); 26 (4 bits); 27 (1 bit).
    u32 words[kMsCliSummaryWords];
};

// 1 when the block is read; 0 for a damaged or unsupported block. flag is cleared.
u32 MsCliReadCharacterSummary(u32 size, const u8* block, MsCliSummary* record, u32* flag);
// Appends the record as a version-6 block of 37 + 5 x count bytes.
void MsCliWriteCharacterSummary(const MsCliSummary* record, TArray<u8>* out);
