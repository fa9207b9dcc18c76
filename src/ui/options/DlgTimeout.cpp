/*
 * Counts down in a message box, about one timer call a second, and closes it at zero after telling
 * the parent. The state of the count is the timer id, which holds the seconds left at the last
 * call, so no field keeps it.
 */
#include "ui/options/DlgTimeout.h"

#include <cmath>
#include <string>

#include "base/rtl/EdAssert.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"

namespace IDlgTimeout {

constexpr u32 kCountText = 1416;

class CTimeout : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        *q->style += 0x5000;
        FrameAnswerBase(uintptr_t(q), UiCtlMsgBoxProc);
    }
    // The count is the box's own: the message box below keeps no timers.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgTimer) return false;
        Count(reinterpret_cast<const FrTimerMsg*>(w));
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // w points at the creation parameter; without one the count is shown with no message.
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        if (const auto* text = reinterpret_cast<const char16_t*>(param)) {
            hasMessage = true;
            message = text;
        }
    }
    void Count(const FrTimerMsg* t);

private:
    std::u16string message;  // the creation parameter's copy
    bool hasMessage = false;
};

void CTimeout::Count(const FrTimerMsg* t) {
    const u32 frame = frameId;
    const u32 n = t->id;
    const float rounded = std::round(t->elapsed);
    const u32 e = rounded > 0 ? u32(rounded) : 0;
    // Late calls are made up for: id 10 with 3.2 seconds elapsed gives step 3 and shows 7. The
    // limit n keeps the subtraction below from wrapping.
    const u32 step = e < n ? e : n;
    const u16* coded = reinterpret_cast<const u16*>(message.c_str());
    const u16* text = hasMessage ? TextFormat(kCountText, {TextCoded(10, coded), TextNum(1, n - step)})
                                 : TextFormat(kCountText, {TextNum(1, n - step)});
    DlgMsgSetText(frame, TextChars(text));
    // Also true on the first call for a count of 0.
    if (step == n) {
        // The parent may destroy the box: nothing of it is touched after.
        FrameNotifyParent(frame, DLG_TIMEOUT_NOTIFY_EXPIRED, 0, 0);
        if (FrameIsValid(frame)) FrameDestroy(frame);
        return;
    }
    // After the opening call the step is 0, so the full number stays for one second.
    FrameSetTimer(frame, n - step, 1.0f);
}

}  // namespace IDlgTimeout

using namespace IDlgTimeout;

u32 DlgTimeoutProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTimeout>::Proc(info, wparam, lparam);
}
