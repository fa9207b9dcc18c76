/*
 * Builds the wait box on the stock message box: the class query picks that base, attaching fills
 * in the texts and starts the delay, and the timer's message shows the box.
 */
#include "ui/DlgNetCancel.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/DlgMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"

namespace {
constexpr u32 kCancelLabel = 24;
constexpr u32 kWaitText = 342;
// Created hidden; a single Cancel button that takes the focus; stays open
// after an answer.
constexpr u32 kAddedStyle = 0x40401;

class CNetCancel final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The base answers first, so that the added bits are or-ed into the style q holds by then.
        FrameAnswerBase(uintptr_t(q), UiCtlMsgBoxProc);
        *q->style |= kAddedStyle;
    }
    void OnAttach(uintptr_t) override {
        DlgMsgSetButton2Text(frameId, TextChars(TextGet(kCancelLabel)));
        DlgMsgSetText(frameId, TextChars(TextGet(kWaitText)));
        // Timer 0 is the one timer started here, which OnTimer's assertion relies on.
        FrameSetTimer(frameId, 0, kDlgNetCancelDelay);
        FramePushHandler(frameId, UiCtlDlgProc, 0);
    }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        KV_ASSERTM(t && t->id == 0, "DlgNetCancel: unknown timer");
        FrameShow(frameId, 1);
        FrameSetFocus(frameId);
    }
};
}  // namespace

u32 DlgNetCancelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CNetCancel>::Proc(info, w, l);
}
