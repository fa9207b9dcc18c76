/*
 * Draws a hint's frame and, with UI_HINT_CLOSE, a close image that can be hit. Painting and hit
 * testing both take the image's place from CloseRect, so what is drawn and what is clicked agree.
 * The image cells are shared and counted in s_users, loaded by the first class init and freed by
 * the last exit.
 */
#include <optional>

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "ui/UiCtlInstance.h"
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
    // For a frame 200 by 100 this is x 182 to 198 and y 74 to 90: 16 by 16, matching the loaded
    // cells.
    return {x1 - 18, y1 - 26, x1 - 2, y1 - 10};
}

// The hint's frame by its handler flags, with a close image when flag 1 is set.
class CHint final : public UiCtlInstance {
public:
    static void OnClassInit() {
        if (s_users++ == 0) s_close = UiArtLoadCells(UI_ART_HINT_CLOSE, {16, 16}, 2);
        KV_ASSERTM(s_close != nullptr, "UiCtlHint: close image not loaded");
    }
    static void OnClassExit() {
        KV_ASSERTM(s_users > 0, "UiCtlHint: close image freed twice");
        if (--s_users == 0) HandleClose(s_close), s_close = nullptr;
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Bit n of the layers mask stands for layer n: 2 selects layer 1 for the frame, 4 selects
        // layer 2 for the image.
        if (p->layers & 2) UiArtThirds(frameId, Frame(handlerFlags), p->outer, 1);
        if ((handlerFlags & UI_HINT_CLOSE) && (p->layers & 4) && s_close) {
            const u32 cell = p->pressedPart == FR_HIT_CLOSE || p->hoveredPart == FR_HIT_CLOSE ? 1 : 0;
            FrameAddImage(frameId, CloseRect(p->outer.x1, p->outer.y1), s_close, cell, 2, nullptr);
        }
    }
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const bool closable = info->flags & UI_HINT_CLOSE;
        switch (info->code) {
            // The 26 on the y1 side reaches the close image's lower edge, so the content stays
            // clear of it.
            case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(l) = {10, 12, 10, closable ? 26.0f : 12.0f}; return 0;
            case FrMsgHitTest: {
                const auto* h = reinterpret_cast<const FrHitTestMsg*>(w);
                const FrRectF c = CloseRect(h->width, h->height);
                // The x0 and y0 edges count as hits and the x1 and y1 edges do not.
                if (!closable || h->x < c.x0 || h->x >= c.x1 || h->y < c.y0 || h->y >= c.y1) return std::nullopt;
                *h->result = FR_HIT_CLOSE;
                return 1;
            }
            case FrMsgNonclientState:
                // The close image is drawn anew; the base has the state too.
                if (w & 2) FrameClearContentLayer(frameId, 4);
                return std::nullopt;
            default: return std::nullopt;
        }
    }
};

}  // namespace IUiCtlHint

using namespace IUiCtlHint;

u32 UiCtlHintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CHint>::Proc(info, wparam, lparam);
}
