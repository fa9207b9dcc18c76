#pragma once
// The placement control: laid over one game window (its target, a sibling)
// while the interface is customised, it offers eight sizing handles and a
// movable body, moves the window by a pixel per arrow key and stores the
// window's anchored placement in its window-position preference.

#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Creation parameter: a pointer to it.
struct UiPlaceParam {
    u32 targetChildId;
    u32 recordIndex;
};

// Non-client parts: 4 to 11 the handles (corners from the top left
// clockwise, then the edge middles from the top clockwise), 12 the body.
constexpr u32 kUiPlaceBody = 12;

u32 UiCtlPlaceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The part of a point on a rectangle of the size; 0 outside.
u32 UiCtlPlaceHit(float x, float y, float width, float height);
