#include "ui/DlgNetCancel.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/DlgMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"

namespace {
constexpr u32 kCancelLabel = 24;
constexpr u32 kWaitText = 342;
// Created hidden; a single Cancel button that takes the focus; stays open
// after an answer.
constexpr u32 kAddedStyle = 0x40401;
}  // namespace

u32 DlgNetCancelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(w);
            *q->outBase = UiCtlMsgBoxProc;
            *q->style |= kAddedStyle;
            return 0;
        }
        case FrMsgAttach: {
            const u32 f = info->frameId;
            DlgMsgSetButton2Text(f, TextChars(TextGet(kCancelLabel)));
            DlgMsgSetText(f, TextChars(TextGet(kWaitText)));
            FrameSetTimer(f, 0, kDlgNetCancelDelay);
            FramePushHandler(f, UiCtlDlgProc, 0);
            break;
        }
        case FrMsgTimer: {
            const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
            KV_ASSERTM(t && t->id == 0, "DlgNetCancel: unknown timer");
            FrameShow(info->frameId, 1);
            FrameSetFocus(info->frameId);
            break;
        }
        default: break;
    }
    return FrameDefProc(info, w, l);
}
