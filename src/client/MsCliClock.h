#pragma once
// The mission clock the server may show: a count-down with a duration or a
// count-up without one, with a caption.

#include "base/rtl/Types.h"

// UI_MSG_CLOCK_CHANGED's record.
struct MsCliClockChanged {
    u32 flag0;
    u32 flag1;
    const char16_t* caption;
};

// -> 1 with the remaining milliseconds (the elapsed ones for a clock without
// duration); -> 0 with 0 when there is no clock.
u32 MsCliGetClockRemaining(u32* out);

// Mission rows 389 to 393.
int MsCliOnClockMsg(const void* record, void*);
