#pragma once
// The default procedures of the engine's containers and focusable controls,
// and the focus walk they share: where the keyboard focus lands when a dialog
// is activated or clicked, and how Tab and Shift+Tab move it. A container
// (a procedure chain holding CtlDefProc) never keeps the focus and a walk
// never leaves the nearest container.

#include "frames/FrTypes.h"

// Style bit of the engine's controls: the control takes the keyboard focus.
constexpr u32 CTL_STYLE_TAB_STOP = 0x400;

// Walk flags: 1 backwards, 2 skip the start frame itself.
enum : u32 {
    CTL_WALK_BACKWARD = 1,
    CTL_WALK_SKIP_START = 2,
};

// A visit answers nonzero to stop the walk.
using CtlDefWalkProc = u32 (*)(u32 frame, uintptr_t param);

u32 CtlDefProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CtlDefControlProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The nearest ancestor of frame (not frame itself) that is a container, or 0.
u32 CtlDefFindContainer(u32 frame);
// Offers the enabled, displayed controls after (or before) start to the
// callback, children before their parent, wrapping inside the nearest
// container; 1 when a visit stopped the walk.
u32 CtlDefFocusWalk(u32 start, u32 flags, CtlDefWalkProc callback, uintptr_t param = 0);
// The next (or previous) sibling of frame, or 0.
u32 CtlDefGetSibling(u32 frame, bool backward);
// A tab stop takes the focus and stops the walk.
u32 CtlDefTryFocus(u32 frame, uintptr_t param);

// Adds an opaque or translucent quad of one colour (0xAARRGGBB) over the
// rectangle to a content layer; out, when not 0, receives the model.
void CtlAddColorQuad(u32 frame, FrRectF rect, u32 color, u32 layer, uintptr_t out = 0);
