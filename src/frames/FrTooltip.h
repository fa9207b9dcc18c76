#pragma once
// Tooltips.

#include "base/rtl/Types.h"

struct FrFrame;

struct FrTooltipBlock {
    u32 tooltip = 0;
};

void FrTooltipReleaseFrame(FrFrame* frame);
