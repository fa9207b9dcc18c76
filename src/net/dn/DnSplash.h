#pragma once
// The start-up loop behind the splash window (or the installer window when
// the program runs as its own installer), and the install-location window.

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"

// 1 when the game may go on.
u32 DnSplashRun(u32 installMode, u32 downloadAllThenStop, u32 installFromDisc, u32 patchArgument);
// Destroys the splash window that the loop left hidden, if one exists.
void DnSplashClose();
// 0 run (or patch), 1 reinstall, 2 uninstall, 3 closed.
u32 DnChooseInstallAction(const char16_t* path, u32 noRunOption, u32 cafeMode);

// The splash's download text: row 18 below 1024000 bytes, else row 17.
void DnSplashFormatBytes(char* out, u32 size, const char* kbFormat, const char* mbFormat, u32 bytes, u32 speed);

// Tests: the start-up window (0 when none).
host::WinId DnSplashGetWindow();
