/*
 * Switches the performance display of the default device and lets a debug object force clears.
 */
#include "graphics/GrDebug.h"

#include "base/rtl/Log.h"
#include "graphics/GrDdi.h"
#include "graphics/GrDev.h"

CIGrDebug* GrDebugCreate(u32 mode) {
    const u32 device = GrDeviceDefaultId();
    if (device != 0xFFFFFFFF) {
        GrDdiPerfHudEnable cmd = GrDdiMake<GrDdiPerfHudEnable>();
        // Any mode other than 1 sends the command with the display off.
        cmd.on = mode == 1;
        GrDdiWrite(GrDeviceQueueCommand(device, 1, cmd.header.size), cmd);
    }
    // The override materials need materials and textures, which do not exist yet.
    if (mode >= 2 && mode <= 5) LogPrintA(2, "GrDebugCreate: debug mode %u is not available\n", mode);
    return nullptr;
}

void GrDebugClearOverride(CIGrDebug* debug, u32* flags, u32* color) {
    // Adds the clear bit to the caller's flags but replaces the colour outright.
    if (!debug || !debug->forceClear) return;
    *flags |= 0x1;
    *color = 0x00000080;
}
