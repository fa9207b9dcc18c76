/*
 * Hides the interface and cursor after a spell without input, driven by a check box. Checking it
 * arms the control, which listens for key and mouse events and sets timer 1; when the timer fires,
 * a ten-second countdown runs on frame ticks and shows in the label. Reaching zero hides the
 * interface, while input stops the count, shows everything and sets the timer again. The event
 * handler finds the control through s_box, so the module works with one box at a time.
 */
#include <cmath>
#include <cstdio>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "events/EvtApi.h"
#include "events/EvtTypes.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrCursor.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlHideUi {

constexpr u32 kLabelText = 50513, kTimeText = 1130;
constexpr u32 kTimer = 1;
constexpr float kIdleSeconds = 10.0f;
constexpr u32 kInputEvents[] = {EVT_KEY_DOWN, EVT_MOUSE_DOWN, EVT_MOUSE_MOVE};

class CHideUi;
CHideUi* s_box = nullptr;

void OnInput(const EvtInfo*, const void*);

class CHideUi : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlBtnProc); }
    float countdown = 0;  // negative while counting
    u32 shown = 1;
    bool counting = false;
    bool armed = false;

    void Label(s32 seconds) {
        if (seconds < 0) {
            CtlBtnSetText(frameId, TextChars(TextGet(kLabelText)));
            return;
        }
        // The box's text, then the time left as minutes and seconds.
        char minutes[16], secs[16];
        // 75 seconds gives "01" and "15"; the 10 a countdown starts from gives "00" and "10".
        std::snprintf(minutes, sizeof minutes, "%02i", seconds / 60);
        std::snprintf(secs, sizeof secs, "%02i", seconds % 60);
        char16_t m16[8], s16[8];
        for (u32 i = 0; i < 8; ++i) m16[i] = char16_t(minutes[i]), s16[i] = char16_t(secs[i]);
        const u16* label = TextAppendFormat(TextGet(kLabelText), kTimeText, {TextStr(7, m16), TextStr(8, s16)});
        CtlBtnSetText(frameId, TextChars(label));
    }
    void StopCounting() {
        if (counting) FrameUnregisterNotify(frameId, FrMsgTick);
        counting = false;
    }
    void Show(u32 show) {
        // Mouse moves reach this through Input, so an unchanged state returns before touching the
        // cache or cursor.
        if (shown == show) return;
        shown = show;
        FrCacheShowInterface(show);
        FrameShowCursor(show);
    }
    void Arm(bool on) {
        // Check notices and UI_HIDE_MSG_ARM both lead here; the test keeps each event handler
        // registered once and its removal paired.
        if (on == armed) return;
        armed = on;
        if (on) {
            for (u32 code : kInputEvents) EvtRegisterHandler(code, OnInput, 0);
            FrameSetTimer(frameId, kTimer, 1.0f);
        } else {
            StopCounting();
            Label(-1);
            for (u32 code : kInputEvents) EvtUnregisterHandler(code, OnInput);
        }
    }

    void OnAttach(uintptr_t) override {
        // The old box goes first: its destructor expects s_box to name it and then clears the
        // pointer, which would wipe the new value if that were set earlier.
        if (s_box) FrameDestroy(s_box->frameId);
        s_box = this;
        Label(-1);
    }
    void OnNotify(uintptr_t wparam, uintptr_t) override {
        const u32 code = reinterpret_cast<const FrNotifyInfo*>(wparam)->code;
        if (code == CTL_BTN_NOTIFY_CHECKED) Arm(true);
        else if (code == CTL_BTN_NOTIFY_UNCHECKED) Arm(false);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        if (info->code == UI_HIDE_MSG_ARM) Arm(wparam != 0);
        return FrameDefProc(info, wparam, lparam);
    }
    void OnTimer(uintptr_t wparam) override {
        KV_ASSERTM(reinterpret_cast<const FrTimerMsg*>(wparam)->id == kTimer, "UiCtlHideUi: not timer 1");
        if (!CtlBtnIsChecked(frameId)) return;
        countdown = -kIdleSeconds;
        Label(s32(kIdleSeconds));
        // If the timer fires during a count, the countdown starts over but the tick notice is not
        // registered twice.
        if (!counting) FrameRegisterNotify(frameId, FrMsgTick);
        counting = true;
    }
    void OnTick(uintptr_t wparam) override {
        if (!counting) return;
        const s32 before = s32(std::ceil(-countdown));
        countdown += reinterpret_cast<const FrTickMsg*>(wparam)->smoothed;
        if (countdown >= 0) {
            StopCounting();
            Show(0);
            return;
        }
        // Rounding up changes the label once per whole second: from -9.4 a step of 0.2 still shows
        // 10, a step of 0.5 reaches -8.9 and shows 9.
        const s32 now = s32(std::ceil(-countdown));
        if (now != before) Label(now);
    }
    void Input() {
        StopCounting();
        Show(1);
        FrameSetTimer(frameId, kTimer, 1.0f);
    }
    ~CHideUi() override {
        // A box destroyed while the interface is hidden has to bring it back, as no later input
        // would reach it.
        Show(1);
        if (armed)
            for (u32 code : kInputEvents) EvtUnregisterHandler(code, OnInput);
        KV_ASSERTM(s_box == this, "UiCtlHideUi: the module names another box");
        s_box = nullptr;
    }
};

void OnInput(const EvtInfo*, const void*) {
    if (s_box) s_box->Input();
}

}  // namespace IUiCtlHideUi

u32 UiCtlHideUiProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<IUiCtlHideUi::CHideUi>::Proc(info, wparam, lparam);
}
