#pragma once
// The progress bar: a value between 0 and a maximum drawn as a filled bar
// (upward when the frame is higher than wide), labelled with a percentage
// (style 0x800), with value / maximum (0x1000) or with a caption, and
// optionally moving on its own at a rate until it reaches an end, when the
// parent gets notification 6. A look overrides messages 71 (the label) and
// 72 (the bar).

#include "frames/FrApi.h"
#include "frames/FrTypes.h"

enum : u32 {
    CTL_PROGRESS_PERCENT = 0x800,
    CTL_PROGRESS_FRACTION = 0x1000,
};

enum : u32 {
    CTL_PROGRESS_MSG_GET_VALUE = 64,
    CTL_PROGRESS_MSG_GET_MAX = 65,
    CTL_PROGRESS_MSG_SET_VALUE = 66,
    CTL_PROGRESS_MSG_SET_RATE = 67,
    CTL_PROGRESS_MSG_SET_MAX = 68,
    CTL_PROGRESS_MSG_SET_PERCENT = 69,
    CTL_PROGRESS_MSG_SET_CAPTION = 70,
    CTL_PROGRESS_MSG_DRAW_LABEL = 71,  // wparam FrTextDrawMsg*
    CTL_PROGRESS_MSG_DRAW_BAR = 72,    // wparam CtlProgressBarDraw*
    CTL_PROGRESS_MSG_INVALIDATE = 73,  // flags 1 or 2: the bar, 4: the label
};

constexpr u32 CTL_PROGRESS_NOTIFY_STOPPED = 6;

struct CtlProgressBarDraw {
    FrPaintInfo paint;
    const char16_t* label;  // null when the label has fewer than 2 units
    u32 value;
    u32 maximum;
};

u32 CtlProgressProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

u32 CtlProgressGetValue(u32 frame);
u32 CtlProgressGetMax(u32 frame);
void CtlProgressSetRate(u32 frame, float rate);
