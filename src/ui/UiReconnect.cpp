/*
 * Runs a yes/no dialog that can hold its "BtnYes" back during a short countdown. UiReconnectProc
 * hands frame messages to CReconnect, whose class-wide icon list is loaded before any dialog
 * attaches and closed at class exit. OnAttach builds the children from the creation parameter; if
 * a countdown is asked for, it also registers for ticks, and OnTick counts up to zero before it
 * enables the button. A press goes to the parent as a notification, and the dialog does not close
 * itself.
 */
#include "ui/UiReconnect.h"

#include <cmath>
#include <cstdio>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"

namespace IUiReconnect {
constexpr float kCountdownSeconds = 3.0f;
HFrameImageList s_icons = nullptr;

const char16_t* Text(u32 id) {
    return TextChars(TextGet(id));
}

// Takes the time as a negative count and shows its whole seconds: -2.4 floors to -3 and gives "00"
// and "03". Minutes wrap at 100, so two digits are enough, and each copy loop runs to 3 to include
// the terminator.
void SetTimerText(u32 timer, float countdown) {
    const s32 n = s32(std::fabs(std::floor(countdown)));
    char16_t minutes[6], seconds[3];
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02i", (n / 60) % 100);
    for (u32 i = 0; i < 3; ++i) minutes[i] = char16_t(u8(digits[i]));
    std::snprintf(digits, sizeof digits, "%02i", n % 60);
    for (u32 i = 0; i < 3; ++i) seconds[i] = char16_t(u8(digits[i]));
    CtlTextSetText(timer, TextChars(TextFormat(1130, {TextStr(7, minutes), TextStr(8, seconds)})));
}

u32 Button(u32 f, u32 id, u32 style, const char16_t* name, u32 text) {
    const u32 b = FrameCreate(f, style, id, CtlBtnProc, 0, name);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, Text(text));
    return b;
}

class CReconnect : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), nullptr, 0x10); }
    static void OnClassInit() {
        // OnClassExit sets the handle back to null, so a later class init passes this check.
        KV_ASSERTM(!s_icons, "UiReconnect: icons loaded twice");
        char16_t name[16];
        FileIdToName(144535, name);
        s_icons = FrameImageListLoad(0, 7, 0, {64, 64}, {256, 64}, name, 3);
    }
    static void OnClassExit() {
        HandleClose(s_icons);
        s_icons = nullptr;
    }
    void OnAttach(uintptr_t w) override {
        // The message word points to a slot that holds the parameter pointer, hence the two steps.
        // A null at either step ends in the assertion below.
        const auto* p = reinterpret_cast<const UiReconnectParams*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        const u32 f = frameId;
        KV_ASSERTM(p, "UiReconnect: no parameters");
        FramePushHandler(f, UiCtlDlgProc, 0);
        const u32 yes = Button(f, kUiReconnectYes, 0x89000, u"BtnYes", 25);
        Button(f, kUiReconnectNo, 0x88800, u"BtnNo", 26);
        const u32 view = FrameCreate(f, 0x8000, kUiReconnectMessage, UiCtlViewProc, 0, u"TxtMessage");
        CtlTextMlSetText(CtlViewCreateContent(view, 0, CtlTextMlProc, 0), p->text ? p->text : u"");
        const CtlImageListRecord icon{s_icons, 1};
        FrameCreate(f, 0, kUiReconnectIcon, CtlImageListProc, s_icons ? uintptr_t(&icon) : 0, u"ImgIcon");
        if (p->countdown) {
            countdown_ = -kCountdownSeconds;
            FrameEnable(yes, 0);
            SetTimerText(FrameCreate(f, 0xA000, kUiReconnectTimer, CtlTextProc, 0, u"TxtTimer"), countdown_);
            FrameRegisterNotify(f, FrMsgTick);
        }
        FrameApplyLayout(f, u"DlgReconnect");
    }

    // Adds the tick's seconds to the negative countdown. The text is rewritten only when the floor
    // changes: -2.01 to -1.99 goes from -3 to -2, so "03" becomes "02". Once the floor reaches 0,
    // the timer text goes, "BtnYes" works and the ticks stop.
    void OnTick(uintptr_t w) override {
        if (!w) return;
        const float seconds = reinterpret_cast<const FrTickMsg*>(w)->smoothed;
        const u32 f = frameId;
        const float s0 = std::floor(countdown_);
        countdown_ += seconds;
        const float s1 = std::floor(countdown_);
        if (s1 >= 0) {
            if (const u32 timer = FrameGetChild(f, kUiReconnectTimer)) FrameDestroy(timer);
            FrameEnable(FrameGetChild(f, kUiReconnectYes), 1);
            FrameUnregisterNotify(f, FrMsgTick);
        } else if (s1 != s0) {
            if (const u32 timer = FrameGetChild(f, kUiReconnectTimer)) SetTimerText(timer, countdown_);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        if (n->childId == kUiReconnectYes) FrameNotifyParent(frameId, kUiReconnectNotifyYes, 0, 0);
        else if (n->childId == kUiReconnectNo) FrameNotifyParent(frameId, kUiReconnectNotifyNo, 0, 0);
    }

private:
    float countdown_ = 0;  // negative while counting
};
}  // namespace IUiReconnect

using namespace IUiReconnect;

u32 UiReconnectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CReconnect>::Proc(info, w, l);
}
