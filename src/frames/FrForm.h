#pragma once
// Forms: window layouts applied by name. The frame's slot names its control.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct FrFrame;

struct FrFormSlot {
    s32 control = -1;  // -1: the frame has no form control
    u32 formHash = 0;
};

void FrFormInitSlot(FrFrame* frame);
void FrFormReleaseSlot(FrFrame* frame);
// A frame without a form control answers (0, 0) to each.
FrSizeF FrFormGetSize(FrFrame* frame, FrSizeF parentSize);
FrPointF FrFormGetPosition(FrFrame* frame, FrPointF parentPosition, FrSizeF parentSize,
                           FrSizeF size);
FrSizeF FrFormGetMinSize(FrFrame* frame);
FrSizeF FrFormGetDesignSize(FrFrame* frame);
