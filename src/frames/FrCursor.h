#pragma once
// Mouse cursors and the drag image: the cursor of the frame under the
// pointer, a hardware cursor when the device has one and a software cursor
// model otherwise, a show counter, and a frame that follows the mouse during
// a drag. The frame's block is its cursor slot.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct EvtInfo;
struct EvtMousePayload;
struct FrFrame;

struct FrCursorSlot {
    u32 hotX, hotY;  // texture pixels from the top-left corner
    HHandle model;   // software cursor model, made on demand
    HHandle texture;
    u8 changed;
};

struct FrCursorBlock {
    FrCursorSlot* slot = nullptr;
};

void FrCursorInitFrame(FrFrame* frame);
void FrCursorReleaseFrame(FrFrame* frame);
// At shutdown, after the last frame went: forgets the pointer's place, the
// standard cursor chosen, the show count and the drag image.
void FrCursorReset();
void FrCursorStep(float seconds);
void FrCursorDraw(float seconds);
void FrCursorOnWindowSize(u32 width, u32 height);
// Event 5: the pointer was hidden (0) or shown (1) by mouse-look.
void FrOnCursorShow(const EvtInfo* info, const void* payload);

// The hover frame's cursor (none: the current standard cursor).
void FrCursorApply(FrFrame* frame);
void FrCursorSetStandardIndex(u32 index);
void FrCursorOnMouseMove(const EvtMousePayload& event);
void FrCursorCloseDragImage();
u32 FrCursorIsDragImage(FrFrame* frame);
void FrCursorShow(u32 show);

// Public functions.
void FrameSetStandardCursor(u32 frame, u32 index);
void FrameSetCursor(u32 frame, const char16_t* textureName, const u32* hotSpot);
void FrameLoadCursor(u32 frame, const char16_t* textureName);
void FrameSetCursorObject(u32 frame, HHandle texture);
void FrameClearCursor(u32 frame);
void FrameSetDefaultCursor(u32 index, const char16_t* textureName, const u32* hotSpot);
u32 FrameCreateDragImage(u32 style, FrProc proc, uintptr_t param, FrSizeF size, FrPointF hotSpot);
void FrameCloseDragImage();
void FrameShowCursor(u32 show);
