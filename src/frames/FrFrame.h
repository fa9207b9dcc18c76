#pragma once
// The frame record: one block per toolkit module, in this order. Each block's
// type belongs to its module.

#include "base/rtl/Array.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"

class FrPlacementItem;

struct FrFrame {
    FrCacheBlock cache;
    FrContentBlock content;
    FrCursorBlock cursor;
    FrFormSlot form;
    FrKeyBlock keyboard;
    TArray<FrPlacementItem*> placements{64};
    FrMouseBlock mouse;
    FrHandlerStack stack;
    FrRectBlock rect;
    FrRelation relation;
    u32 flags = FR_FLAGS_INITIAL;
    u32 style = 0;
    u32 textStyle = 0;
    FrTimerBlock timers;
    FrTooltipBlock tooltip;
    u32 userValue = 0;
};

inline u32 FrFrameId(const FrFrame* frame) {
    return frame->stack.frameId;
}
inline FrFrame* FrFrameParent(const FrFrame* frame) {
    return frame->relation.parent ? frame->relation.parent->frame : nullptr;
}

// The frame of a public call: 0 is fatal; the id must be live.
FrFrame* FrApiFrame(u32 id);
// 0 means the root.
FrFrame* FrApiFrameOrRoot(u32 id);

// Destroys a created frame: children first (last first), then its own handlers
// and blocks. Stops quietly when a handler destroyed the frame meanwhile.
void FrFrameDestroy(FrFrame* frame);
// The root: no parent, no handlers, created at once.
FrFrame* FrBuildRoot();
