#pragma once
// The screen overlay: one solid colour over the frame's whole rectangle. The
// world view fades it out at once, which makes a short coloured flash.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kGmOverlayLayer = 8;

// Creation parameter: a pointer to the colour's four bytes in memory order.
u32 GmOverlayProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
