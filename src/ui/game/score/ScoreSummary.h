#pragma once
// The banner over the world view that names the two sides of a match in their
// team colours, or one white line when the record gives no sides, and bursts
// at a side whose text changed. Created with the summary record
// (const CharMsgTwoTexts*) as parameter; message 64 updates it with another.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kScoreSummarySide1 = 0,
    kScoreSummarySide2 = 1,
    kScoreSummaryBurst1 = 2,
    kScoreSummaryBurst2 = 3,
    kScoreSummaryLine = 4,
};

// Control message: wparam the new record.
constexpr u32 SCORE_SUMMARY_MSG_SET = 64;

u32 ScoreSummaryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
