#pragma once
// What the start-up asks of the downloader and the network diagnostic mode.
// Each reports honestly while its subsystem is absent.

#include "base/rtl/Types.h"

// ---- Network diagnostic mode ----
const char16_t* DiagGetLogName();  // "NetworkDiag.log"
// Runs the diagnostic dialog on the calling thread. 1 when it ran; 0 (logged)
// when it is not available.
u32 DiagRunDialog(const char16_t* reportPath);

// ---- Downloader ----
// Install decision.
constexpr u32 kDnUseInstalled = 0;
constexpr u32 kDnRunThisCopy = 1;
constexpr u32 kDnUninstall = 2;
constexpr u32 kDnCancel = 3;

void DnPrepare(u32 keep);
// 1 go on, 0 stop the process.
u32 DnStartup();
u32 DnInstallDecision(const char16_t* installPath, u32 uninstall, u32 argument);
// Non-zero on success; 0 stops the game.
u32 DnStartData(u32 notInstalledCopy, u32 image, u32 updateOrRepair, u32 reserved, u32 fqdn);
void DnCloseSplash();
void DnShutdown();
