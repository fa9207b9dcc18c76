// The downloader and diagnostic mode are not built yet:
// every operation that would do work says so and reports failure.
#include "net/DnApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

u32 DiagRunDialog(const char16_t* reportPath) {
    KV_ASSERT(reportPath);
    LogPrintA(2, "Network diagnostics: not available");
    return 0;
}

void DnPrepare(u32 keep) {
    (void)keep;  // nothing is pending while the downloader does not exist
}

u32 DnStartup() {
    LogPrintA(2, "Downloader: not available (no self-update, single-instance wait or archive start)");
    return 0;
}

u32 DnInstallDecision(const char16_t* installPath, u32 uninstall, u32 argument) {
    (void)installPath;
    (void)uninstall;
    (void)argument;
    // Nobody can be asked: cancel rather than choose for the player.
    LogPrintA(2, "Install decision: not available");
    return kDnCancel;
}

u32 DnStartData(u32 notInstalledCopy, u32 image, u32 updateOrRepair, u32 reserved, u32 fqdn) {
    (void)notInstalledCopy;
    (void)image;
    (void)updateOrRepair;
    (void)reserved;
    (void)fqdn;
    LogPrintA(2, "Downloader data start: not available (no file cache)");
    return 0;
}

void DnCloseSplash() {
    // No splash window is ever opened.
}

void DnShutdown() {
    // Nothing was started.
}
