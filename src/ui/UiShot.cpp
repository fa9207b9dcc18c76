/*
 * Logs a notice when the screenshot key goes down, then passes that message and all others to the
 * default handler.
 */
#include "ui/UiShot.h"

#include "base/rtl/Log.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"

namespace {
constexpr u32 kKeyScreenshot = 174;
}

u32 UiShotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgKeyDown && reinterpret_cast<const FrKeyMsg*>(w)->key == kKeyScreenshot)
        LogPrintA(2, "UI: screenshots are not available");
    return FrameDefProc(info, w, l);
}
