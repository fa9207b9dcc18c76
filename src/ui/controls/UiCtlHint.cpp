#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlHint {

HFrameImageList s_close = nullptr;
u32 s_users = 0;

UiArtPiece Frame(u32 flags) {
    return (flags & UI_HINT_VARIANT2) ? UI_ART_HINT_FRAME2 : (flags & UI_HINT_VARIANT4) ? UI_ART_HINT_FRAME4 : UI_ART_HINT_FRAME;
}

// The close image, from the frame's outer top-right corner.
FrRectF CloseRect(float x1, float y1) {
    return {x1 - 18, y1 - 26, x1 - 2, y1 - 10};
}

}  // namespace IUiCtlHint

using namespace IUiCtlHint;

u32 UiCtlHintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    const bool closable = info->flags & UI_HINT_CLOSE;
    switch (info->code) {
        case FrMsgClassInit:
            if (s_users++ == 0) s_close = UiArtLoadCells(UI_ART_HINT_CLOSE, {16, 16}, 2);
            KV_ASSERTM(s_close != nullptr, "UiCtlHint: close image not loaded");
            break;
        case FrMsgClassExit:
            KV_ASSERTM(s_users > 0, "UiCtlHint: close image freed twice");
            if (--s_users == 0) HandleClose(s_close), s_close = nullptr;
            break;
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            if (p->layers & 2) UiArtThirds(frame, Frame(info->flags), p->outer, 1);
            if (closable && (p->layers & 4) && s_close) {
                const u32 cell = p->pressedPart == FR_HIT_CLOSE || p->hoveredPart == FR_HIT_CLOSE ? 1 : 0;
                FrameAddImage(frame, CloseRect(p->outer.x1, p->outer.y1), s_close, cell, 2, nullptr);
            }
            break;
        }
        case FrMsgGetMargins:
            *reinterpret_cast<FrRectF*>(lparam) = {10, 12, 10, closable ? 26.0f : 12.0f};
            return 0;
        case FrMsgHitTest: {
            const auto* h = reinterpret_cast<const FrHitTestMsg*>(wparam);
            const FrRectF c = CloseRect(h->width, h->height);
            if (closable && h->x >= c.x0 && h->x < c.x1 && h->y >= c.y0 && h->y < c.y1) {
                *h->result = FR_HIT_CLOSE;
                return 1;
            }
            break;
        }
        case FrMsgNonclientState:
            if (wparam & 2) FrameClearContentLayer(frame, 4);
            break;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}
