#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlInstance.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlUrl {

struct Link {
    u32 page, text;
};
// By link index: the web page and the label's text id.
constexpr Link kLinks[UI_URL_LINKS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

void SetLink(const FrMsgInfo* info, u32 index) {
    KV_ASSERTM(index < UI_URL_LINKS, "UiCtlUrl: no such link");
    *info->data = index;
    CtlTextBtnSetText(info->frameId, TextChars(TextGet(kLinks[index].text)));
}

constexpr float kDim = 0.7f, kFadeSeconds = 0.2f;

struct FadeOnHover {
    u32 frameId;
    void OnAttach(const FrMsgInfo*, uintptr_t) {
        FrameSetAlpha(frameId, kDim);
        FrameRegisterNotify(frameId, FrMsgHoverChanged);
    }
    bool Inside(u32 other) const { return other && (other == frameId || FrameContains(frameId, other)); }
    void OnHoverChanged(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const u32* change = reinterpret_cast<const u32*>(wparam);
        const bool now = Inside(change[0]), before = Inside(change[1]);
        if (now == before) return;
        FrameFade(frameId, now ? kDim : 1.0f, now ? 1.0f : kDim, kFadeSeconds, 0);
    }
};

}  // namespace IUiCtlUrl

using namespace IUiCtlUrl;

u32 UiCtlUrlProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: {
            // The creation parameter is the link index, not a text: the text
            // button starts without one and gets the row's label.
            auto* q = reinterpret_cast<FrClassQuery*>(wparam);
            *q->outBase = CtlTextBtnProc;
            if (q->outParam) *q->outParam = 0;
            return 0;
        }
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            SetLink(info, wparam ? u32(*reinterpret_cast<const uintptr_t*>(wparam)) : 0);
            return r;
        }
        case FrMsgNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            if (n->code == CTL_TEXT_BTN_NOTIFY_CLICK) UiOpenUrlById(kLinks[*info->data].page);
            break;
        }
        case UI_URL_MSG_SET_LINK: SetLink(info, u32(wparam)); return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiCtlFadeOnHoverProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return CtlInstance<FadeOnHover>::Proc(info, wparam, lparam);
}
