#pragma once
// The assist marker beside a player entry: the key of the assist action and
// the look of the most recent call. It stands left or right of its entry by
// the entry's half of the screen.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    PT_ASSIST_MSG_GET_RIGHT = 75,  // out u32*: on the entry's right side
    PT_ASSIST_MSG_SET_RIGHT = 76,
    PT_ASSIST_MSG_SET_RECENT = 77,
};
enum : u32 {
    kPtAssistRecent = 1,
    kPtAssistRight = 2,
};
// The key action whose key the marker shows.
constexpr u32 kPtAssistAction = 159;

u32 PtAssistButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The state bits.
u32 PtAssistButtonState(u32 frame);
