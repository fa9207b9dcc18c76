#pragma once
// What the map's drawn layers (water, sky, shores) ask of the graphics
// device: its settings (18 the capability word, 10 and 11 the screen, 23 the
// video memory) and whether it can draw a material. Tests install fakes.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct MapDeviceOps {
    u32 (*setting)(u32 index);         // 0 without a device
    u32 (*prepare)(HHandle material);  // 1 when the device can draw it
};
// Null restores the device's own.
void MapDeviceSetOpsForTest(const MapDeviceOps* ops);

u32 MapDeviceSetting(u32 index);
// Materials with programs take the back end's word; stage materials always
// draw through the fixed stages.
u32 MapDevicePrepare(HHandle material);
