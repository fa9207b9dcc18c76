#pragma once
// Mouse cursors and the drag image. The frame's block is its cursor word.

#include "base/rtl/Types.h"

struct EvtInfo;
struct FrFrame;

struct FrCursorBlock {
    u32 cursor = 0;
};

void FrCursorInitFrame(FrFrame* frame);
void FrCursorReleaseFrame(FrFrame* frame);
void FrCursorStep(float seconds);
void FrCursorDraw(float seconds);
void FrCursorOnWindowSize(u32 width, u32 height);
// Event 5: the pointer was hidden (0) or shown (1) by mouse-look.
void FrOnCursorShow(const EvtInfo* info, const void* payload);
