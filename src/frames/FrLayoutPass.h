#pragma once
// The layout pass. Anything that may change a frame's geometry queues the
// frame; once per frame step the pass empties the queue: it sizes each frame
// (anchors, form control or measuring), places it, keeps top-level frames on
// the screen, derives the client and clip rectangles, tells the frame what
// changed and re-queues the children that depend on it. A parent is always
// laid out before its children.

#include "frames/FrTypes.h"

struct FrFrame;

// A frame laid out this many times in one pass waits for the next pass.
constexpr u32 kFrLayoutRepeatLimit = 8;

// The frame's parent learns that a dependent child came or went.
void FrLayoutOnCreate(FrFrame* frame);
void FrLayoutOnDestroy(FrFrame* frame, FrFrame* parent);
// Moves the frame to the end of the queue; force owes it a size message.
void FrLayoutQueue(FrFrame* frame, u32 force);
void FrLayoutQueueChildren(FrFrame* frame);
void FrLayoutInvalidate(FrFrame* frame);
// Forgets the layout of the frame and every descendant and queues them.
void FrResetLayout(FrFrame* frame);
FrSizeF FrLayoutMeasure(FrFrame* frame, FrSizeF available);
void FrLayoutPass();

// Public functions.
void FrameQueueLayout(u32 frame);  // owes a size message
void FrameInvalidateLayout(u32 frame);
FrSizeF FrameMeasure(u32 frame, FrSizeF available);
