#pragma once
// The scrolling view: one content frame seen through a clipping frame, with
// vertical and horizontal scroll bars that come and go as the content
// outgrows the view, an optional fixed pane above the content, and smooth
// scrolling by bar and wheel. Its own messages count down from 0x7fffffff so
// that every other control message reaches the content, and the content's
// notifications are raised again by the view: callers treat the view as its
// content.

#include "frames/FrTypes.h"

// Style bits of the view frame.
enum : u32 {
    CTL_VIEW_CONTENT_BOTTOM = 0x800,
    CTL_VIEW_CONTENT_RIGHT = 0x1000,
    CTL_VIEW_HORZ_BOTTOM = 0x2000,
    CTL_VIEW_VERT_LEFT = 0x4000,
    CTL_VIEW_VERT_RIGHT = 0x8000,
    CTL_VIEW_HORZ_TOP = 0x10000,
    CTL_VIEW_ALWAYS_BARS = 0x20000,
};

// Child ids.
enum : u32 {
    CTL_VIEW_CHILD_CLIP = 0,
    CTL_VIEW_CHILD_PANE = 1,
    CTL_VIEW_CHILD_HORZ_BAR = 2,
    CTL_VIEW_CHILD_VERT_BAR = 3,
};

// Messages of the view.
enum : u32 {
    CTL_VIEW_MSG_SHOW_PANE = 0x7ffffff3,
    CTL_VIEW_MSG_SET_VERT_POS = 0x7ffffff4,
    CTL_VIEW_MSG_CREATE_CONTENT = 0x7ffffff5,
    CTL_VIEW_MSG_SET_LINE_STEP = 0x7ffffff6,
    CTL_VIEW_MSG_SET_HORZ_POS = 0x7ffffff7,
    CTL_VIEW_MSG_CREATE_PANE = 0x7ffffff8,
    CTL_VIEW_MSG_SCROLL_RECT = 0x7ffffff9,
    CTL_VIEW_MSG_SHOW_BARS = 0x7ffffffa,
    CTL_VIEW_MSG_GET_VERT_STATE = 0x7ffffffb,
    CTL_VIEW_MSG_GET_CONTENT = 0x7ffffffc,
    CTL_VIEW_MSG_LOOK = 0x7ffffffd,  // out FrProc: pushed on every bar the view creates
    CTL_VIEW_MSG_GET_HORZ_STATE = 0x7ffffffe,
    CTL_VIEW_MSG_GET_PANE = 0x7fffffff,
};

// Notification after a layout that changed the content's size (wparam a
// CtlViewSizeChange*).
constexpr u32 CTL_VIEW_NOTIFY_SIZE = 0x7fffffff;

// A frame to create: the creation parameter of the view (a pointer to it, or
// null) and the record of messages 0x7ffffff5 and 0x7ffffff8.
struct CtlViewCreate {
    u32 style;
    FrProc proc;
    uintptr_t param;
};

// A bar's state; zero when the bar does not exist.
struct CtlViewBarState {
    u32 page;
    s32 minimum, maximum;
    s32 position;
};

struct CtlViewSizeChange {
    FrSizeF oldSize;
    CtlViewBarState horzBefore, vertBefore;
    FrSizeF newSize;
    CtlViewBarState horzAfter, vertAfter;
};

u32 CtlViewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CtlViewClipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void CtlViewShowPane(u32 view, u32 visible);
void CtlViewSetVertPos(u32 view, s32 position);
void CtlViewSetHorzPos(u32 view, s32 position);
u32 CtlViewCreateContent(u32 view, u32 style, FrProc proc, uintptr_t param);
u32 CtlViewCreatePane(u32 view, u32 style, FrProc proc, uintptr_t param);
void CtlViewSetLineStep(u32 view, s32 step);
// rect in content coordinates.
void CtlViewScrollRectIntoView(u32 view, const FrRectF* rect);
void CtlViewShowScrollBars(u32 view, u32 show);
void CtlViewGetVertState(u32 view, CtlViewBarState* out);
void CtlViewGetHorzState(u32 view, CtlViewBarState* out);
u32 CtlViewGetContent(u32 view);
u32 CtlViewGetPane(u32 view);
