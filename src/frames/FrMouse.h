#pragma once
// Mouse routing: the frame under the pointer, hover, presses and releases,
// drag and drop, and popups.

#include "base/rtl/List.h"
#include "base/rtl/Types.h"

struct EvtInfo;
struct EvtMousePayload;
struct FrFrame;

// One press a frame received and that is not released yet.
struct FrPress {
    u32 button;
    FrFrame* frame;
    TLink frameLink;
    TLink globalLink;
};

struct FrMouseBlock {
    u32 pressed = 0;  // bit n: this frame holds a press of button n
    u32 flags = 0;    // FR_MOUSE_* it takes
    TList<FrPress> presses{ListLinkOffset(&FrPress::frameLink)};
};

// Mouse flags: what a frame takes.
enum : u32 {
    FR_MOUSE_LEFT = 1,
    FR_MOUSE_MIDDLE = 2,
    FR_MOUSE_RIGHT = 4,
    FR_MOUSE_DROP = 8,
    FR_MOUSE_HOVER = 16,
    FR_MOUSE_WHEEL = 32,
    FR_MOUSE_DEFAULT = 0x11,
};

// wparam of messages 28, 36, 37, 38 and 39.
struct FrMouseMsg {
    u32 button;  // the wheel delta for 39
    u32 doubleClick;
    float x, y;  // frame-local (37: the raw deltas)
    u32 over;
    u32 pressed;
    u32 modifiers;
};

// wparam of messages 30 to 34.
struct FrDragMsg {
    float x, y;
    u32 kind;
    uintptr_t data;
    uintptr_t accepted;  // to the source the value; to a target a pointer to the word
    u32 modifiers;
    u32 doubleClick;
};

void FrMouseInitFrame(FrFrame* frame);
void FrMouseOnCreate(FrFrame* frame);
void FrMouseOnFlags(FrFrame* frame, u32 flags, u32 changed);
// Destruction: popup hand-over, then the frame's presses and references.
void FrMouseReleaseRefs(FrFrame* frame);
// Record release: nothing may still refer to the frame.
void FrMouseReleaseFrame(FrFrame* frame);
// The frame under the pointer must be found again at the next frame step.
void FrMouseMarkDirty();
// Frame step: re-evaluates the pointer when marked dirty.
void FrMouseOnFrame();

FrFrame* FrMouseHitTest(const EvtMousePayload& event, u32 mask, u32* hitCode);
void FrMouseBeginDrag(FrFrame* frame, u32 button, u32 flags, u32 kind, const void* data, u32 size);
void FrMouseCancelDrag();
FrFrame* FrMouseGetHover();
// Escape (9) cancels a drag, else closes the popup: 1 when consumed.
u32 FrMouseOnCancelKey(u32 key);
// The last move event's position (fractions of the window).
void FrMouseLastPosition(float* x, float* y);
// Forgets everything (toolkit shutdown).
void FrMouseReset();

// Events 23 to 28.
void FrOnMouseEvent(const EvtInfo* info, const void* payload);

// Public functions.
void FrameBeginDrag(u32 frame, u32 button, u32 flags, u32 kind, const void* data, u32 size);
void FrameEndDrag();
u32 FrameGetMouseOver();
void FrameSetMouseFlags(u32 frame, u32 set, u32 clear);
u32 FrameIsMouseOver(u32 frame);
