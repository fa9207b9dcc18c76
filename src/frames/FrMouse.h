#pragma once
// Mouse routing.

#include "base/rtl/Types.h"

struct EvtInfo;
struct FrFrame;

struct FrMouseBlock {
    u32 flags = 0;
};

void FrMouseInitFrame(FrFrame* frame);
void FrMouseOnCreate(FrFrame* frame);
void FrMouseOnFlags(FrFrame* frame, u32 flags, u32 changed);
// Hover, capture and drag references to the frame.
void FrMouseReleaseRefs(FrFrame* frame);
void FrMouseReleaseFrame(FrFrame* frame);
// The frame under the pointer must be found again at the next frame step.
void FrMouseMarkDirty();
// Frame step: re-evaluates the pointer when marked dirty.
void FrMouseOnFrame();

// Events 23 to 28.
void FrOnMouseEvent(const EvtInfo* info, const void* payload);
