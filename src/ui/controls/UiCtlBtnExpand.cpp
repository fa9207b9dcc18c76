#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlBtnExpand {

constexpr FrRectF kMargins{10, 10, 10, 10};
constexpr FrRectF kPressedOffset{2, -2, -2, 2};
HFrameImageList s_arrows = nullptr;
u32 s_arrowUsers = 0;

FrRectF Add(FrRectF a, FrRectF b) {
    return {a.x0 + b.x0, a.y0 + b.y0, a.x1 + b.x1, a.y1 + b.y1};
}

}  // namespace IUiCtlBtnExpand

using namespace IUiCtlBtnExpand;

// The expand button's margins with the pressed offset; shared with the
// input-method page buttons, which have their own margins.
static u32 ExpandLike(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam, FrRectF margins) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            HHandle* out = reinterpret_cast<HHandle*>(u->d);
            if (u->a == 0) {
                if (CtlBtnIsPressed(frame))
                    UiArtThirds(frame, UI_ART_EXPAND_PRESSED, u->rect, u->c, out);
                else if (FrameIsMouseOver(frame))
                    UiArtThirds(frame, UI_ART_EXPAND_HOVER, u->rect, u->c, out);
                return 0;
            }
            if (u->a == 1) {
                if (CtlBtnIsChecked(frame)) {
                    char16_t name[4];
                    UiArtName(UI_ART_EXPAND_PICTURE, name);
                    FrameAddTexture(frame, u->rect, name, {64, 64}, {32, 0}, {32, 32}, 7, 4, u->c, out);
                }
                return 0;
            }
            break;
        }
        case FrMsgGetMargins:
            *reinterpret_cast<FrRectF*>(lparam) = CtlBtnIsPressed(frame) ? Add(margins, kPressedOffset) : margins;
            return 0;
        case CTL_BTN_MSG_INDICATOR:
            *reinterpret_cast<CtlBtnIndicator*>(lparam) = {32, 32, 8};
            return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiCtlExpandBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    if (info->code == FrMsgClassQuery) {
        *reinterpret_cast<FrClassQuery*>(wparam)->outBase = UiCtlBtnProc;
        return 0;
    }
    return ExpandLike(info, wparam, lparam, kMargins);
}

u32 UiCtlExpandArrowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = UiCtlBtnProc; return 0;
        case FrMsgClassInit:
            if (s_arrowUsers++ == 0) s_arrows = UiArtLoadCells(UI_ART_EXPAND_ARROW, {16, 16}, 4);
            KV_ASSERTM(s_arrows != nullptr, "UiCtlBtnExpand: arrows not loaded");
            break;
        case FrMsgClassExit:
            KV_ASSERTM(s_arrowUsers > 0, "UiCtlBtnExpand: arrows freed twice");
            if (--s_arrowUsers == 0) HandleClose(s_arrows), s_arrows = nullptr;
            break;
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a != 0) break;
            const bool over = FrameIsMouseOver(frame);
            const u32 cell = CtlBtnIsChecked(frame) ? (over ? 3 : 2) : (over ? 1 : 0);
            FrameAddImage(frame, u->rect, s_arrows, cell, u->c, reinterpret_cast<HHandle*>(u->d));
            return 0;
        }
        case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(lparam) = {0, 0, 0, 0}; return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiCtlImeNextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = UiCtlExpandBtnProc; return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            CtlBtnSetLiteral(info->frameId, u">");
            return r;
        }
        default: return ExpandLike(info, wparam, lparam, {4, 4, 4, 4});
    }
}

u32 UiCtlImePrevProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = UiCtlExpandBtnProc; return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            CtlBtnSetLiteral(info->frameId, u"<");
            return r;
        }
        default: return ExpandLike(info, wparam, lparam, {4, 4, 4, 4});
    }
}
