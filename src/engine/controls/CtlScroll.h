#pragma once
// The scroll bar: two step buttons, a track and a proportional thumb over an
// integer range with a page and a position. It never moves itself in answer
// to the player: presses, keys and drags become notifications (6/7 a step,
// 8/9 a page, 10 go to a position) and the owner sets the position. Held
// presses repeat; steps asked for with message 69 are spread over 0.25 s.
// A look pushed above it answers the metrics query (64) and draws the parts
// it is sent as updates (kinds 1 forward button, 2 back button, 3 track,
// 4 thumb).

#include "frames/FrTypes.h"

// Style bits of the bar frame.
enum : u32 {
    CTL_SCROLL_HORZ = 0x800,
    CTL_SCROLL_REVERSED = 0x1000,
    CTL_SCROLL_BUTTONS_ONLY = 0x2000,
};

// Control messages.
enum : u32 {
    CTL_SCROLL_MSG_METRICS = 64,  // out CtlScrollMetrics, answered by a look
    CTL_SCROLL_MSG_GET_PRESSED = 65,
    CTL_SCROLL_MSG_GET_PAGE = 66,
    CTL_SCROLL_MSG_GET_POS = 67,
    CTL_SCROLL_MSG_GET_RANGE = 68,
    CTL_SCROLL_MSG_SMOOTH = 69,    // wparam s32 amount
    CTL_SCROLL_MSG_SHOW_SPAN = 70, // wparam CtlScrollRange*
    CTL_SCROLL_MSG_SET_PAGE = 71,
    CTL_SCROLL_MSG_SET_POS = 72,
    CTL_SCROLL_MSG_SET_RANGE = 73, // wparam CtlScrollRange*
};

// Notifications.
enum : u32 {
    CTL_SCROLL_NOTIFY_STEP_FWD = 6,
    CTL_SCROLL_NOTIFY_STEP_BACK = 7,
    CTL_SCROLL_NOTIFY_PAGE_FWD = 8,
    CTL_SCROLL_NOTIFY_PAGE_BACK = 9,
    CTL_SCROLL_NOTIFY_GOTO = 10,
};

// Update kinds the look draws.
enum : u32 {
    CTL_SCROLL_DRAW_FWD_BUTTON = 1,
    CTL_SCROLL_DRAW_BACK_BUTTON = 2,
    CTL_SCROLL_DRAW_TRACK = 3,
    CTL_SCROLL_DRAW_THUMB = 4,
};

// Pressed parts (message 65).
enum : u32 {
    CTL_SCROLL_PART_NONE = 0,
    CTL_SCROLL_PART_FWD_BUTTON = 1,
    CTL_SCROLL_PART_BACK_BUTTON = 2,
    CTL_SCROLL_PART_TRACK_FWD = 3,
    CTL_SCROLL_PART_TRACK_BACK = 4,
    CTL_SCROLL_PART_THUMB = 5,
};

struct CtlScrollMetrics {
    float thickness;
    float buttonLength;
};
struct CtlScrollRange {
    s32 minimum, maximum;
};

u32 CtlScrollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void CtlScrollGetRange(CtlScrollRange* out, u32 bar);
u32 CtlScrollGetPage(u32 bar);
s32 CtlScrollGetPos(u32 bar);
u32 CtlScrollGetPressed(u32 bar);
void CtlScrollSetPage(u32 bar, u32 page);
void CtlScrollSetPos(u32 bar, s32 position);
void CtlScrollSetRange(u32 bar, s32 minimum, s32 maximum);
// 1 when the page is smaller than the number of positions.
u32 CtlScrollIsNeeded(u32 bar);
