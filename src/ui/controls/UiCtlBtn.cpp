#include "ui/controls/UiCtlBtn.h"

#include <algorithm>

#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "ui/controls/UiArt.h"

namespace IUiCtlBtn {

constexpr u32 kAltStyle = 0x101000;
constexpr u32 kLabelLayer = 6;

HFrameImageList s_check = nullptr;

bool Down(u32 frame) {
    return CtlBtnIsChecked(frame) || CtlBtnIsPressed(frame);
}

void Background(u32 frame, u32 small, const FrUpdateMsg* u) {
    const bool enabled = FrameIsEnabled(frame);
    const bool alt = FrameTestStyle(frame, kAltStyle) == kAltStyle;
    UiArtPiece piece;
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

u32 CheckCell(u32 frame) {
    const bool checked = CtlBtnIsChecked(frame);
    if (!FrameIsEnabled(frame)) return checked ? 4 : 5;
    if (CtlBtnIsPressed(frame)) return checked ? 3 : 1;
    return checked ? 2 : 0;
}

}  // namespace IUiCtlBtn

using namespace IUiCtlBtn;

u32 UiCtlBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    const u32 small = info->flags & UI_BTN_SMALL;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlBtnProc;
            return 0;
        case FrMsgClassExit:
            HandleClose(s_check);
            s_check = nullptr;
            break;
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a == 0) {
                if (FrameTestStyle(frame, UI_BTN_STYLE_BACKGROUND)) Background(frame, small, u);
                return 0;
            }
            if (u->a == 1) {
                if (!s_check) s_check = UiArtLoadCells(UI_ART_BTN_CHECK, {21, 21}, 6);
                FrameAddImage(frame, u->rect, s_check, CheckCell(frame), u->c, reinterpret_cast<HHandle*>(u->d));
                return 0;
            }
            break;
        }
        case FrMsgGetMargins: {
            if (!FrameTestStyle(frame, UI_BTN_STYLE_BACKGROUND)) break;
            FrRectF m = small ? FrRectF{6, 5, 8, 6} : FrRectF{10, 11, 10, 9};
            if (Down(frame)) {
                const FrRectF d = small ? FrRectF{0, -1, 0, 1} : FrRectF{1, -1, -1, 1};
                m = {m.x0 + d.x0, m.y0 + d.y0, m.x1 + d.x1, m.y1 + d.y1};
            }
            *reinterpret_cast<FrRectF*>(lparam) = m;
            return 0;
        }
        case FrMsgMeasure: {
            const u32 result = FrameDefProc(info, wparam, lparam);
            FrSizeF* out = reinterpret_cast<const FrMeasureMsg*>(wparam)->out;
            if (info->flags & UI_BTN_MIN100) out->w = std::max(out->w, 100.0f);
            if (info->flags & UI_BTN_MIN120) out->w = std::max(out->w, 120.0f);
            return result;
        }
        case CTL_BTN_MSG_DRAW_LABEL: {
            const auto* r = reinterpret_cast<const FrTextDrawMsg*>(wparam);
            const u32 color = (!FrameIsEnabled(frame) || (r->extra & 1)) ? 0xFFA0A0A0 : 0xFFFFFFFF;
            FrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags, -1, r->styleFlags | 0x40, color,
                         static_cast<FrTextLayoutOut*>(r->info), kLabelLayer);
            return 0;
        }
        case CTL_BTN_MSG_INDICATOR:
            *reinterpret_cast<CtlBtnIndicator*>(lparam) = {18, 18, 4};
            return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}
