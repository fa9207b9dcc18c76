/*
 * Draws the frame that tooltip windows share and gives the text inside a tooltip its look.
 * UiCtlTipProc handles painting, margins and the hit test itself, offers other messages to
 * UiCtlFillMessage, and leaves the rest to the default procedure. The fill colour lives in the
 * frame's data word, while the close button's images are one handle shared by all these frames,
 * loaded on first need and closed at class exit. UiCtlTipTextProc is separate: it layers font,
 * colour, margins and a separator over the engine text control.
 */
#include "ui/controls/UiCtlTip.h"

#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrNonclient.h"
#include "frames/FrText.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlDlg.h"

namespace IUiCtlTip {

HFrameImageList s_close = nullptr;

// A 16 by 16 square, 4 in from the x1 and y1 edges. A tip 200 wide and 100 high gets x 180 to 196
// and y 80 to 96. Painting and the hit test both use it, so picture and click area agree.
FrRectF CloseRect(const FrRectF& o) {
    return {o.x1 - 20, o.y1 - 20, o.x1 - 4, o.y1 - 4};
}

void Paint(u32 frame, bool close, u32 fill, const FrPaintInfo* p) {
    const FrRectF& o = p->outer;
    if (p->layers & 1) UiCtlAddFill(frame, {o.x0 + 2, o.y0 + 2, o.x1 - 2, o.y1 - 2}, fill, 0);
    // A fill with a non-zero top byte takes the coloured frame: 0x80FF0000 does, 0x00FFFFFF does
    // not.
    if (p->layers & 2) UiArtThirds(frame, (fill >> 24) ? UI_ART_TIP_FRAME_COLOURED : UI_ART_TIP_FRAME, o, 1);
    if ((p->layers & 4) && close) {
        if (!s_close) s_close = UiArtLoadCells(UI_ART_TIP_CLOSE, {16, 16}, 3);
        FrameAddImage(frame, CloseRect(o), s_close, UiCtlCloseCell(p), 2, nullptr);
    }
}

}  // namespace IUiCtlTip

using namespace IUiCtlTip;

u32 UiCtlTipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    const bool close = info->flags & UI_TIP_CLOSE_BUTTON;
    switch (info->code) {
        case FrMsgClassExit:
            HandleClose(s_close);
            // Cleared so that a later paint loads the images again instead of using a closed
            // handle.
            s_close = nullptr;
            break;
        case FrMsgPaint:
            Paint(frame, close, info->data ? u32(*info->data) : 0, reinterpret_cast<const FrPaintInfo*>(wparam));
            break;
        // With a close button the last margin grows from 9 to 20, the distance from the edge to
        // the far side of CloseRect, which keeps the content clear of the button.
        case FrMsgGetMargins:
            *reinterpret_cast<FrRectF*>(lparam) = {7, 9, 7, close ? 20.0f : 9.0f};
            return 0;
        case FrMsgHitTest: {
            const auto* m = reinterpret_cast<const FrHitTestMsg*>(wparam);
            const FrRectF r = CloseRect({0, 0, m->width, m->height});
            // The upper bounds are exclusive: at width 200, x 180 hits and 196 misses. A miss
            // leaves the result as it was.
            if (close && r.x0 <= m->x && m->x < r.x1 && r.y0 <= m->y && m->y < r.y1) *m->result = FR_HIT_CLOSE;
            return 0;
        }
        default:
            if (UiCtlFillMessage(info, wparam, info->data)) return 0;
            break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

namespace IUiCtlTip {

// A tip's text: white, in font 8, over a separator.
class CTipText final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p->layers & 4) UiArtThirds(frameId, UI_ART_TIP_SEPARATOR, p->outer, 2);
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code == FrMsgCreate) {
            // Set before the text below has the message.
            const u32 white = 0xFFFFFFFF;
            CtlTextSetColor(frameId, &white);
            CtlTextSetStyleFlags(frameId, 16);
            FrameSetFont(frameId, 8);
            return false;
        }
        if (info->code != FrMsgGetMargins) return false;
        *reinterpret_cast<FrRectF*>(l) = {12, 8, 12, 8};
        return true;
    }
};

}  // namespace IUiCtlTip

u32 UiCtlTipTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTipText>::Proc(info, wparam, lparam);
}
