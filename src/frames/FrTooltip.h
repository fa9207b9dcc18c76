#pragma once
// Tooltips: a frame's tooltip settings, and the one tooltip window (the
// root's child -1) shown while the pointer rests over its owner.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct FrFrame;

struct FrTooltip {
    u32 style;
    FrProc proc;
    const void* text;  // the copy behind the record, or the caller's text
    u32 size;          // capacity of the copy
    u32 anchor;        // point of the owner
    u32 align;         // point of the tooltip placed there
    float offset[2];
};

struct FrTooltipBlock {
    FrTooltip* tooltip = nullptr;
};

// Destruction: clears the owner (closing the tooltip), frees the record.
void FrTooltipReleaseFrame(FrFrame* frame);
// The frame under the pointer (or none), from mouse routing.
void FrTipSetOwner(FrFrame* frame);
FrFrame* FrTipGetOwner();
void FrTipReset();

// Public functions.
void FrameSetTooltip(u32 frame, u32 style, FrProc proc, const void* text, u32 size);
void FrameSetTooltipPlacement(u32 frame, u32 anchor, u32 align, FrPointF offset);
void FrameClearTooltipPlacement(u32 frame);
u32 FrameHasTooltip(u32 frame);
