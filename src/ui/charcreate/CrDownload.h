#pragma once
// The download indicator (child 0 of the equipment preview): a text and one
// icon per equipment position still waiting for files, which slide into
// place as others finish. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control messages: wparam the equipment position.
enum : u32 {
    kCrDownloadWait = FrMsgFirstControl,
    kCrDownloadReady = FrMsgFirstControl + 1,
};
constexpr u32 kCrDownloadText = 0;  // icons are children position + 1
constexpr float kCrDownloadIconStep = 28;

// The icon cell of an equipment position; kCrNoIcon for none.
constexpr u32 kCrNoIcon = 8;
u32 CrDownloadIconCell(u32 position);

u32 CrDownloadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// For tests: the icons in order, with their position and goal x.
struct CrDownloadIcon {
    u32 position;
    float startX, goalX, progress;
};
u32 CrDownloadGetIcons(u32 frame, CrDownloadIcon* out, u32 capacity);
