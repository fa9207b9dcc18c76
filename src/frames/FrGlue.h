#pragma once
// Small glue the windows share around the toolkit's messages.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// A left press over the frame (a FrMouseMsg) tells the parent 7, or 8 when
// it is a double press; any other press nothing.
void FrameNotifyPress(u32 frame, uintptr_t press);
// The tooltip shows beside the frame, on the side with more room.
void FramePlaceTooltipAside(u32 frame);
