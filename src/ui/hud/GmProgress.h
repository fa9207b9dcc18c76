#pragma once
// Two heads-up windows that show progress as bars: "MissionProgress", one
// item per mission progress entry (a caption over a coloured bar), lined up
// from the window's edge nearest the screen's border; and "LevelProgress",
// the own experience within the current level with a reminder link to spend
// new attribute points. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of a mission progress item, and of the level window.
enum : u32 {
    kGmProgressItemBar = 0,
    kGmProgressItemCaption = 1,
    kGmProgressBarControl = 0,
    kGmLevelProgressLink = 0,
    kGmLevelProgressBar = 1,
};
constexpr u32 kGmProgressMax = 2048;
constexpr u32 kGmProgressSmoothMap = 467;  // the map whose bars glide to their values
constexpr u32 kGmLevelProgressPref = 49;   // the reminder link is shown

// Control message of an item and of its bar frame: wparam 1 vertical, 0 horizontal.
constexpr u32 GM_PROGRESS_MSG_ORIENTATION = 64;

u32 GmMissionProgressProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmMissionProgressItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmMissionProgressBarProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmMissionProgressLabelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmLevelProgressProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// One smoothing step of a bar's shown value toward its target: critically
// damped over 0.5 seconds.
void GmProgressSmooth(float* shown, float* speed, float target, float seconds);
// The level bar's thickness for an offered size.
FrSizeF GmLevelProgressMeasure(float width, float height);
// The level bar's maximum and value for an experience.
void GmLevelProgressRange(s32 xp, u32* maximum, u32* value);
