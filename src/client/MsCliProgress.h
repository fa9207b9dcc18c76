#pragma once
// Server-driven progress bars whose fill the client animates between updates.

#include "base/rtl/Types.h"

constexpr u32 kMsCliProgressBars = 32;

struct MsCliProgressRecord {
    u32 bar;
    const char16_t* title;  // null when empty
    const char16_t* text;   // null when empty
    s32 kind;
    float rate;  // fill change per unit of elapsed time
    float fill;  // 0..1
    u32 valueC;
    u32 valueD;
};

// -> 1 with the bar's record (texts live until the bar changes); -> 0 with the
// record zeroed when there is no such bar.
u32 MsCliGetProgress(u32 bar, MsCliProgressRecord* out);
// Moves every bar's fill by elapsed x rate, kept in 0..1; once per frame.
void MsCliAdvanceProgress(float elapsed);

// Mission rows 418 to 421.
int MsCliOnProgressMsg(const void* record, void*);
