#pragma once
// Frame timers: one-shot timers in frame time that send message 49 to their
// frame. Advanced once per frame step; a frame that wants a periodic timer
// sets it again in its message 49.

#include "base/rtl/List.h"
#include "base/rtl/Types.h"

struct FrFrame;

struct FrTimerNode {
    u32 id;
    float interval;  // +infinity marks the walk's place-holder
    float elapsed;
    u32 tick;  // the tick it was set in
    TLink link;
};

struct FrTimerBlock {
    TLink link;  // the frame among the frames with timers
    TList<FrTimerNode> timers{ListLinkOffset(&FrTimerNode::link)};
    FrFrame* frame = nullptr;
};

void FrTimerInitFrame(FrFrame* frame);
void FrTimerReleaseFrame(FrFrame* frame);  // kills all of the frame's timers
void FrTimerSet(FrFrame* frame, u32 id, float interval);
void FrTimerKill(FrFrame* frame, u32 id);
void FrTimerKillAll(FrTimerBlock* block);
// Advances every timer by the step's seconds.
void FrTimerTick(float seconds);

// Public functions.
void FrameSetTimer(u32 frame, u32 id, float seconds);
void FrameKillTimer(u32 frame, u32 id);
