#pragma once
// The slider: an integer in a range picked by dragging the thumb, by
// clicking beside it (the thumb then walks toward the click, one value at
// once, then after 0.25 s the whole range in a second) or with the arrow
// keys. The parent hears 6 on a press, 7 when the player changes the value
// and 8 on the release. A look overrides the metrics (message 67) and draws
// the track and thumb (update kinds 1 and 2).

#include "frames/FrTypes.h"

constexpr u32 CTL_SLIDER_VERTICAL = 0x800;

enum : u32 {
    CTL_SLIDER_MSG_SET_RANGE = 64,  // wparam CtlSliderRange*
    CTL_SLIDER_MSG_SET_VALUE = 65,
    CTL_SLIDER_MSG_GET_VALUE = 66,
    CTL_SLIDER_MSG_GET_METRICS = 67,  // out CtlSliderMetrics
};

enum : u32 {
    CTL_SLIDER_NOTIFY_PRESSED = 6,
    CTL_SLIDER_NOTIFY_CHANGED = 7,
    CTL_SLIDER_NOTIFY_RELEASED = 8,
};

// Update kinds.
enum : u32 {
    CTL_SLIDER_DRAW_TRACK = 1,
    CTL_SLIDER_DRAW_THUMB = 2,
};

// Also the creation parameter (a pointer to it, or null for 0 to 0).
struct CtlSliderRange {
    s32 minimum, maximum;
};
struct CtlSliderMetrics {
    float trackThickness, thumbHeight, thumbWidth;
};

u32 CtlSliderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void CtlSliderSetRange(u32 frame, s32 minimum, s32 maximum);
void CtlSliderSetValue(u32 frame, s32 value);
s32 CtlSliderGetValue(u32 frame);
CtlSliderMetrics CtlSliderGetMetrics(u32 frame);
