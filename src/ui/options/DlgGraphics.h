#pragma once
// The advanced graphics panel ("Advanced" of the graphics page): each
// quality setting on its own, applied at once to the device and the world
// and stored in the preferences, and an automatic choice from the device's
// capabilities. It tells its parent 6 after every change.

#include "frames/FrTypes.h"

// Control message from the graphics page: read everything back.
constexpr u32 DLG_GRAPHICS_MSG_SYNC = 64;
constexpr u32 DLG_GRAPHICS_NOTIFY_APPLIED = 6;

// Children.
enum : u32 {
    kDlgGraphicsTerrain = 2,
    kDlgGraphicsReflections = 4,
    kDlgGraphicsTextures = 6,
    kDlgGraphicsShadows = 8,
    kDlgGraphicsShaders = 10,
    kDlgGraphicsGamma = 12,
    kDlgGraphicsFiltering = 13,
    kDlgGraphicsPostProcess = 14,
    kDlgGraphicsVsync = 15,
    kDlgGraphicsPlayerResolution = 16,
    kDlgGraphicsInterface = 17,
    kDlgGraphicsAutoDetect = 18,
};

u32 DlgGraphicsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Shared with the graphics page: the entry of a drop list whose data word is
// value (-1 when none), and selecting it (nothing when none).
s32 DlgGraphicsFindData(u32 list, u32 value);
void DlgGraphicsSelectData(u32 list, u32 value);
