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
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"

namespace IUiReconnect {
constexpr float kCountdownSeconds = 3.0f;
HFrameImageList s_icons = nullptr;

struct State {
    float countdown = 0;  // negative while counting
};

State* Of(const FrMsgInfo* info) {
    return reinterpret_cast<State*>(*info->data);
}

const char16_t* Text(u32 id) {
    return TextChars(TextGet(id));
}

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

void Build(u32 f, State& s, const UiReconnectParams* p) {
    KV_ASSERTM(p, "UiReconnect: no parameters");
    FramePushHandler(f, UiCtlDlgProc, 0);
    const u32 yes = Button(f, kUiReconnectYes, 0x89000, u"BtnYes", 25);
    Button(f, kUiReconnectNo, 0x88800, u"BtnNo", 26);
    const u32 view = FrameCreate(f, 0x8000, kUiReconnectMessage, UiCtlViewProc, 0, u"TxtMessage");
    CtlTextMlSetText(CtlViewCreateContent(view, 0, CtlTextMlProc, 0), p->text ? p->text : u"");
    const CtlImageListRecord icon{s_icons, 1};
    FrameCreate(f, 0, kUiReconnectIcon, CtlImageListProc, s_icons ? uintptr_t(&icon) : 0, u"ImgIcon");
    if (p->countdown) {
        s.countdown = -kCountdownSeconds;
        FrameEnable(yes, 0);
        SetTimerText(FrameCreate(f, 0xA000, kUiReconnectTimer, CtlTextProc, 0, u"TxtTimer"), s.countdown);
        FrameRegisterNotify(f, FrMsgTick);
    }
    FrameApplyLayout(f, u"DlgReconnect");
}

void Tick(u32 f, State& s, float seconds) {
    const float s0 = std::floor(s.countdown);
    s.countdown += seconds;
    const float s1 = std::floor(s.countdown);
    if (s1 >= 0) {
        if (const u32 timer = FrameGetChild(f, kUiReconnectTimer)) FrameDestroy(timer);
        FrameEnable(FrameGetChild(f, kUiReconnectYes), 1);
        FrameUnregisterNotify(f, FrMsgTick);
    } else if (s1 != s0) {
        if (const u32 timer = FrameGetChild(f, kUiReconnectTimer)) SetTimerText(timer, s.countdown);
    }
}
}  // namespace IUiReconnect

using namespace IUiReconnect;

u32 UiReconnectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            if (u32* flags = reinterpret_cast<FrClassQuery*>(w)->outFlags) *flags |= 0x10;
            return 0;
        case FrMsgClassInit: {
            KV_ASSERTM(!s_icons, "UiReconnect: icons loaded twice");
            char16_t name[16];
            FileIdToName(144535, name);
            s_icons = FrameImageListLoad(0, 7, 0, {64, 64}, {256, 64}, name, 3);
            return 0;
        }
        case FrMsgClassExit:
            HandleClose(s_icons);
            s_icons = nullptr;
            return 0;
        case FrMsgAttach: {
            auto* s = new State;
            *info->data = uintptr_t(s);
            Build(f, *s, reinterpret_cast<const UiReconnectParams*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0));
            break;
        }
        case FrMsgDetach:
            delete Of(info);
            *info->data = 0;
            break;
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) break;
            if (n->childId == kUiReconnectYes) FrameNotifyParent(f, kUiReconnectNotifyYes, 0, 0);
            else if (n->childId == kUiReconnectNo) FrameNotifyParent(f, kUiReconnectNotifyNo, 0, 0);
            else break;
            return 1;
        }
        case FrMsgTick:
            if (State* s = Of(info); s && w) Tick(f, *s, reinterpret_cast<const FrTickMsg*>(w)->smoothed);
            break;
        default: break;
    }
    return FrameDefProc(info, w, l);
}
