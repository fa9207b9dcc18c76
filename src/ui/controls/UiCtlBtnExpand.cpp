/*
 * Draws the expand button, the input-method page buttons and the expand arrow over the product's
 * button look. CExpandLike answers margins, background and indicator for the first two kinds,
 * which differ in margins and label, while CExpandArrow swaps the whole background for one cell of
 * a shared image list. That list is counted by class: the first init loads it and the last exit
 * closes it.
 */
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlBtnExpand {

constexpr FrRectF kMargins{10, 10, 10, 10};
// Opposite sides cancel out, so pressing moves the content and keeps its size: {10, 10, 10, 10}
// becomes {12, 8, 8, 12}.
constexpr FrRectF kPressedOffset{2, -2, -2, 2};
HFrameImageList s_arrows = nullptr;
u32 s_arrowUsers = 0;

FrRectF Add(FrRectF a, FrRectF b) {
    return {a.x0 + b.x0, a.y0 + b.y0, a.x1 + b.x1, a.y1 + b.y1};
}

// The expand button's look, margins with the pressed offset and indicator;
// shared with the input-method page buttons, which have their own margins.
class CExpandLike : public UiCtlInstance {
public:
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 frame = frameId;
        // Pressed alone moves the content here; a checked button keeps its plain margins, unlike
        // in the look underneath.
        if (info->code == FrMsgGetMargins) {
            *reinterpret_cast<FrRectF*>(l) = CtlBtnIsPressed(frame) ? Add(margins, kPressedOffset) : margins;
            return true;
        }
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        HHandle* out = reinterpret_cast<HHandle*>(u->d);
        // Pressed wins over hover. An idle button draws nothing, yet the message is answered.
        if (u->a == 0) {
            if (CtlBtnIsPressed(frame))
                UiArtThirds(frame, UI_ART_EXPAND_PRESSED, u->rect, u->c, out);
            else if (FrameIsMouseOver(frame))
                UiArtThirds(frame, UI_ART_EXPAND_HOVER, u->rect, u->c, out);
            return true;
        }
        if (u->a == 1) {
            // The picture marks the checked state; unchecked, the indicator's place stays empty.
            if (CtlBtnIsChecked(frame)) {
                char16_t name[4];
                UiArtName(UI_ART_EXPAND_PICTURE, name);
                FrameAddTexture(frame, u->rect, name, {64, 64}, {32, 0}, {32, 32}, 7, 4, u->c, out);
            }
            return true;
        }
        return false;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Other control messages, such as the label's drawing, go down to the base look.
        if (info->code != CTL_BTN_MSG_INDICATOR) return FrameDefProc(info, w, l);
        *reinterpret_cast<CtlBtnIndicator*>(l) = {32, 32, 8};
        return 0;
    }

protected:
    explicit CExpandLike(FrRectF m) : margins(m) {}

private:
    FrRectF margins;
};

class CExpandBtn final : public CExpandLike {
public:
    CExpandBtn() : CExpandLike(kMargins) {}
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlBtnProc); }
};

// An input-method page button: the expand button with a literal label.
class CImePage : public CExpandLike {
public:
    // The base is the expand button itself, but this class answers margins first, so its 4 on each
    // side hides the base's 10.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlExpandBtnProc); }
    void OnAttach(uintptr_t) override { CtlBtnSetLiteral(frameId, label); }

protected:
    explicit CImePage(const char16_t* l) : CExpandLike({4, 4, 4, 4}), label(l) {}

private:
    // The pointer is kept and the text is not copied, so it must outlive the button; the string
    // literals passed by the subclasses do.
    const char16_t* label;
};

class CImeNext final : public CImePage {
public:
    CImeNext() : CImePage(u">") {}
};

class CImePrev final : public CImePage {
public:
    CImePrev() : CImePage(u"<") {}
};

class CExpandArrow final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlBtnProc); }
    static void OnClassInit() {
        // The count goes up whether or not the load works, so that each init pairs with one exit.
        if (s_arrowUsers++ == 0) s_arrows = UiArtLoadCells(UI_ART_EXPAND_ARROW, {16, 16}, 4);
        KV_ASSERTM(s_arrows != nullptr, "UiCtlBtnExpand: arrows not loaded");
    }
    static void OnClassExit() {
        KV_ASSERTM(s_arrowUsers > 0, "UiCtlBtnExpand: arrows freed twice");
        // The comma joins both steps under the if: the handle is closed and cleared together, and
        // just when the last user leaves.
        if (--s_arrowUsers == 0) HandleClose(s_arrows), s_arrows = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgGetMargins) {
            *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
            return true;
        }
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        // Other parts stay unanswered here; part 0 is replaced by the arrow.
        if (u->a != 0) return false;
        const bool over = FrameIsMouseOver(frameId);
        // Cells come in pairs, unchecked 0 and 1, checked 2 and 3, with the odd one for the mouse
        // over the button.
        const u32 cell = CtlBtnIsChecked(frameId) ? (over ? 3 : 2) : (over ? 1 : 0);
        FrameAddImage(frameId, u->rect, s_arrows, cell, u->c, reinterpret_cast<HHandle*>(u->d));
        return true;
    }
};

}  // namespace IUiCtlBtnExpand

using namespace IUiCtlBtnExpand;

u32 UiCtlExpandBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CExpandBtn>::Proc(info, wparam, lparam);
}

u32 UiCtlExpandArrowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CExpandArrow>::Proc(info, wparam, lparam);
}

u32 UiCtlImeNextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CImeNext>::Proc(info, wparam, lparam);
}

u32 UiCtlImePrevProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CImePrev>::Proc(info, wparam, lparam);
}
