#pragma once
// A skill being worked on over time: the skill's icon beside a progress bar
// that carries the skill's name, with short sparkle flashes when the
// progress starts, resets or completes. Style 1024 leaves the bar alone.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 GM_SKPROGRESS_STYLE_NO_ICON = 1024;

// Control messages.
enum : u32 {
    GM_SKPROGRESS_MSG_START = 64,
    GM_SKPROGRESS_MSG_COMPLETE = 65,
    GM_SKPROGRESS_MSG_RESET = 66,
    GM_SKPROGRESS_MSG_GET_SKILL = 67,  // u32* out
    GM_SKPROGRESS_MSG_SKILL = 68,      // skill id
    GM_SKPROGRESS_MSG_TIMED = 69,      // const float* seconds
};

// Notifications: the bar stopped; a mouse press on a child (passed on).
enum : u32 {
    GM_SKPROGRESS_NOTIFY_STOPPED = 6,
    GM_SKPROGRESS_NOTIFY_MOUSE_DOWN = 7,
};

// Children.
enum : u32 {
    GM_SKPROGRESS_CHILD_ICON = 0,
    GM_SKPROGRESS_CHILD_SPARKLE_START = 1,
    GM_SKPROGRESS_CHILD_SPARKLE_RESET_A = 2,
    GM_SKPROGRESS_CHILD_SPARKLE_RESET_B = 3,
    GM_SKPROGRESS_CHILD_BAR = 4,
};

// A sparkle child's creation record.
struct GmCtlSkSparkle {
    u32 file;
    float width, height;
    FrRectF insets;
    float fadeIn, peak, fadeOut;
};

u32 GmCtlSkProgressProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkProgressSparkleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The bar maximum of a timed fill, ceil(seconds x 1000); false when the time
// is not a finite number or its milliseconds do not fit 32 bits.
bool GmCtlSkProgressMaximum(float seconds, u32* out);
// Whether the control's centre lay in the lower half of the screen at its
// last placement.
u32 GmCtlSkProgressLowerHalf(u32 frame);
