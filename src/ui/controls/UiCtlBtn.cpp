/*
 * Gives the engine button its look by answering updates, margins, measuring, the label and the
 * indicator from the frame's live state. An update draws either the background (part 0) or the
 * check image (part 1); control messages it does not know go on to FrameDefProc. The check images
 * are shared by the buttons, loaded at the first check painted and closed when the class exits.
 */
#include "ui/controls/UiCtlBtn.h"

#include <algorithm>
#include <optional>

#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"

namespace IUiCtlBtn {

constexpr u32 kAltStyle = 0x101000;
constexpr u32 kLabelLayer = 6;

HFrameImageList s_check = nullptr;

// A checked button counts as down too, so it keeps the pressed art and the pressed margins after
// the mouse button is released.
bool Down(u32 frame) {
    return CtlBtnIsChecked(frame) || CtlBtnIsPressed(frame);
}

void Background(u32 frame, u32 small, const FrUpdateMsg* u) {
    const bool enabled = FrameIsEnabled(frame);
    // Both bits of kAltStyle must be set; one alone leaves the ordinary look.
    const bool alt = FrameTestStyle(frame, kAltStyle) == kAltStyle;
    UiArtPiece piece;
    // The small style is tested first and has no alternate art, so kAltStyle has no effect on a
    // small button. Disabled wins over down.
    if (small)
        piece = !enabled ? UI_ART_BTN_SMALL_DISABLED : Down(frame) ? UI_ART_BTN_SMALL_PRESSED : UI_ART_BTN_SMALL_NORMAL;
    else if (!enabled)
        piece = UI_ART_BTN_DISABLED;
    else if (Down(frame))
        piece = alt ? UI_ART_BTN_PRESSED_ALT : UI_ART_BTN_PRESSED;
    else
        piece = alt ? UI_ART_BTN_NORMAL_ALT : UI_ART_BTN_NORMAL;
    UiArtThirds(frame, piece, u->rect, u->c, reinterpret_cast<HHandle*>(u->d));
    if (FrameIsMouseOver(frame)) UiArtGlow(frame, u->rect, u->c);
}

// Cell numbers are fixed by the image's order. The disabled pair runs the other way round: checked
// is 4 and unchecked 5, while the enabled cells put unchecked first (0 and 1, then 2 and 3).
u32 CheckCell(u32 frame) {
    const bool checked = CtlBtnIsChecked(frame);
    if (!FrameIsEnabled(frame)) return checked ? 4 : 5;
    if (CtlBtnIsPressed(frame)) return checked ? 3 : 1;
    return checked ? 2 : 0;
}

// The look over the engine button. Its handler flags can change after the
// push, so each message reads them afresh.
class CBtn final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    static void OnClassExit() {
        HandleClose(s_check);
        // The null makes Update load the images again if the class comes back into use.
        s_check = nullptr;
    }
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 small = info->flags & UI_BTN_SMALL;
        switch (info->code) {
            case FrMsgUpdate: return Update(small, reinterpret_cast<const FrUpdateMsg*>(w));
            case FrMsgGetMargins: {
                if (!FrameTestStyle(frameId, UI_BTN_STYLE_BACKGROUND)) return std::nullopt;
                FrRectF m = small ? FrRectF{6, 5, 8, 6} : FrRectF{10, 11, 10, 9};
                if (Down(frameId)) {
                    // The offset shifts the content without resizing it: {10, 11, 10, 9} becomes
                    // {11, 10, 9, 10}, and each pair of opposite margins still adds up to 20.
                    const FrRectF d = small ? FrRectF{0, -1, 0, 1} : FrRectF{1, -1, -1, 1};
                    m = {m.x0 + d.x0, m.y0 + d.y0, m.x1 + d.x1, m.y1 + d.y1};
                }
                *reinterpret_cast<FrRectF*>(l) = m;
                return 0;
            }
            case FrMsgMeasure: {
                // The least width applies to what the base measured.
                const u32 result = FrameDefProc(info, w, l);
                FrSizeF* out = reinterpret_cast<const FrMeasureMsg*>(w)->out;
                if (info->flags & UI_BTN_MIN100) out->w = std::max(out->w, 100.0f);
                // With both flags set the larger width, 120, holds.
                if (info->flags & UI_BTN_MIN120) out->w = std::max(out->w, 120.0f);
                return result;
            }
            default: return std::nullopt;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_BTN_MSG_DRAW_LABEL: {
                const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
                const u32 color = (!FrameIsEnabled(frameId) || (r->extra & 1)) ? 0xFFA0A0A0 : 0xFFFFFFFF;
                FrameAddText(frameId, r->text, r->length, r->rect, r->layoutFlags, -1, r->styleFlags | 0x40, color,
                             static_cast<FrTextLayoutOut*>(r->info), kLabelLayer);
                return 0;
            }
            case CTL_BTN_MSG_INDICATOR: *reinterpret_cast<CtlBtnIndicator*>(l) = {18, 18, 4}; return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    std::optional<u32> Update(u32 small, const FrUpdateMsg* u) const {
        if (u->a == 0) {
            // Part 0 counts as answered even when the style is missing and nothing is drawn.
            if (FrameTestStyle(frameId, UI_BTN_STYLE_BACKGROUND)) Background(frameId, small, u);
            return 0;
        }
        if (u->a == 1) {
            if (!s_check) s_check = UiArtLoadCells(UI_ART_BTN_CHECK, {21, 21}, 6);
            FrameAddImage(frameId, u->rect, s_check, CheckCell(frameId), u->c, reinterpret_cast<HHandle*>(u->d));
            return 0;
        }
        return std::nullopt;
    }
};

}  // namespace IUiCtlBtn

using namespace IUiCtlBtn;

u32 UiCtlBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CBtn>::Proc(info, wparam, lparam);
}
