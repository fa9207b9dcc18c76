#pragma once
// The graphics page of the options: the display mode (windowed first, then
// each full-screen size of at least 800 x 600 at 24 bits or more), its
// refresh rate, the multisample level, the interface scale and a four-step
// quality slider, with the advanced panel as child "Advanced". A change of
// the full-screen size waits 15 seconds for the player's confirmation and
// otherwise goes back; a refused change goes back at once.

#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kDlgOptGrConfirm = 0,
    kDlgOptGrFailure = 1,
    kDlgOptGrAdvanced = 2,
    kDlgOptGrResolution = 5,
    kDlgOptGrRefresh = 7,
    kDlgOptGrMultiSample = 9,
    kDlgOptGrQuality = 13,
    kDlgOptGrScale = 15,
};

u32 DlgOptGrProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// What the page calls outside the UI; each member starts as the real one.
struct DlgOptGrServices {
    // Display mode i of the device: 1 with its size, bits and rate.
    u32 (*EnumModes)(u32 index, u32* width, u32* height, u32* bits, u32* refresh);
    // Neither the new nor the previous mode could be set: the compiled-in
    // alert, then the program stops.
    void (*Fatal)();
};
DlgOptGrServices DlgOptGrRealServices();
// Tests: null restores the real ones.
void DlgOptGrSetHooksForTest(const DlgOptGrServices* services);
