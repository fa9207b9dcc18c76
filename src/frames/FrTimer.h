#pragma once
// Frame timers: one-shot timers that send message 49 to their frame.

#include "base/rtl/List.h"
#include "base/rtl/Types.h"

struct FrFrame;

struct FrTimerNode {
    TLink link;
};

struct FrTimerBlock {
    TLink link;  // the frame among the frames with timers
    TList<FrTimerNode> timers{ListLinkOffset(&FrTimerNode::link)};
};

void FrTimerInitFrame(FrFrame* frame);
void FrTimerReleaseFrame(FrFrame* frame);
// Advances every timer by the step's seconds.
void FrTimerAdvance(float seconds);
