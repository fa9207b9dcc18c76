/*
 * Provides two unrelated small controls over the instance binding. The link button turns an index
 * into a row of a fixed table, shows that row's text and opens that row's page when clicked; the
 * index can be changed later by message. The other dims a frame and fades it to full strength
 * while the pointer is over it or its children.
 */
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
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

// A text button that opens its row's web page.
class CUrl : public UiCtlInstance {
public:
    // The creation parameter is the link index, not a text: the text button
    // starts without one and gets the row's label.
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->outParam) *q->outParam = 0;
        FrameAnswerBase(uintptr_t(q), CtlTextBtnProc);
    }
    // The message carries a pointer to the creation parameter; a null pointer selects link 0.
    void OnAttach(uintptr_t w) override { SetLink(w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0); }
    void OnNotify(uintptr_t w, uintptr_t) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The page comes from the current row: link 11 opens page 4 and is labelled with text 12.
        if (n && n->code == CTL_TEXT_BTN_NOTIFY_CLICK) UiOpenUrlById(kLinks[link_].page);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_URL_MSG_SET_LINK) return FrameDefProc(info, w, l);
        SetLink(u32(w));
        return 0;
    }

private:
    // The index must be below UI_URL_LINKS. Label and stored index change together, so a click
    // opens the page belonging to the text on show.
    void SetLink(u32 index) {
        KV_ASSERTM(index < UI_URL_LINKS, "UiCtlUrl: no such link");
        link_ = index;
        CtlTextBtnSetText(frameId, TextChars(TextGet(kLinks[index].text)));
    }
    u32 link_ = 0;
};

constexpr float kDim = 0.7f, kFadeSeconds = 0.2f;

class CFadeOnHover : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        FrameSetAlpha(frameId, kDim);
        FrameRegisterNotify(frameId, FrMsgHoverChanged);
    }
    // The message holds two frame ids, the one now under the pointer and the one before. Moving
    // from this frame to its own child is inside both times and starts no fade; coming in from
    // elsewhere fades 0.7 to 1.
    void OnHoverChanged(uintptr_t w) override {
        const auto* change = reinterpret_cast<const u32*>(w);
        if (!change) return;
        const bool now = Inside(change[0]), before = Inside(change[1]);
        if (now == before) return;
        FrameFade(frameId, now ? kDim : 1.0f, now ? 1.0f : kDim, kFadeSeconds, 0);
    }

private:
    // Id 0, no frame at all, counts as outside.
    bool Inside(u32 other) const { return other && (other == frameId || FrameContains(frameId, other)); }
};

}  // namespace IUiCtlUrl

using namespace IUiCtlUrl;

u32 UiCtlUrlProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CUrl>::Proc(info, wparam, lparam);
}

u32 UiCtlFadeOnHoverProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CFadeOnHover>::Proc(info, wparam, lparam);
}
