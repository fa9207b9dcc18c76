#pragma once
// The score boxes of a mission: numbered entries with two texts, values and
// an optional timer. They live in the mission context and go with its reset.
// Game thread only.

#include "base/rtl/Types.h"

// Box numbers the table grows to; a message past them is dropped.
constexpr u32 kMsnScoreBoxLimit = 256;

// The values of a new score box, as message 424 carries them.
struct MsCliScoreBox {
    u32 box;
    u32 flags;  // bit 1: has a timer
    u32 limit;  // ms; 0 none
    const char16_t* title;
    u32 value;
    const char16_t* text;
    u32 a, b, c;
};
// UI_MSG_SCORE_BOX_ADDED.
struct MsCliScoreBoxAdded {
    u32 box;
    const MsCliScoreBox* values;
};

// A box with a timer: the elapsed ms, or with a limit the ms left (0 once
// reached). 0 for a missing box or one without a timer.
u32 MsCliGetScoreBoxTime(u32 box);

// Mission rows 424 to 427.
int MsCliOnScoreMsg(const void* record, void*);
