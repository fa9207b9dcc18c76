#pragma once
// The screen treatments of in-game cinematics over the world view:
// letterbox bars, the skip button with its vote count, subtitle lines, title
// captions and full-screen colour fades. The cinematics client broadcasts one
// notification per command; the frame is the world view's child 1. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kGmCineSkip = 0,
    kGmCineBarBottom = 1,
    kGmCineBarTop = 2,
    kGmCineOverlay = 3,
    kGmCineCaption = 4,
    kGmCineVotes = 5,
    kGmCineSubtitle = 6,
};
// The frame starts with the screen black (the map was entered into a
// running cinematic).
constexpr u32 kGmCineStyleBlack = 0x400;
constexpr u32 kGmCineToggleKey = 66;

u32 GmCinematicEffectsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The height of each letterbox bar on the current screen: together the bars
// leave a picture of 1.85 : 1 where the screen allows it.
float GmCinematicEffectsBarHeight();
float GmCinematicEffectsBarHeightFor(float width, float height);
