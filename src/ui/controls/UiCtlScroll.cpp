/*
 * Draws the engine scroll bar with the product's art. The engine control sends an update message
 * for each part it wants drawn, and OnAnswer adds the matching arrow cell, track texture or thumb
 * to the handle slot named in the message; OnControl answers its metrics query. The arrow images
 * are shared by all the bars and counted by s_users, so OnClassInit has to run before the first
 * draw.
 */
#include "engine/controls/CtlScroll.h"
#include "frames/FrApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlScroll {

// Indexed by the horizontal flag: false picks entry 0, true entry 1.
HFrameImageList s_arrows[2] = {nullptr, nullptr};  // vertical, horizontal
u32 s_users = 0;

class CScroll final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlScrollProc); }
    static void OnClassInit() {
        if (s_users++ == 0) {
            s_arrows[0] = UiArtLoadCells(UI_ART_SCROLL_ARROWS_V, {16, 16}, 4);
            s_arrows[1] = UiArtLoadCells(UI_ART_SCROLL_ARROWS_H, {16, 16}, 4);
        }
    }
    static void OnClassExit() {
        // A surplus exit leaves the count at 0. Closed entries are nulled so drawing skips them
        // and the next first user loads them again.
        if (s_users && --s_users == 0)
            for (HFrameImageList& l : s_arrows) HandleClose(l), l = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgUpdate) return false;
        const u32 frame = frameId;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        const bool horizontal = FrameTestStyle(frame, CTL_SCROLL_HORZ);
        const u32 pressed = CtlScrollGetPressed(frame);
        HHandle* out = reinterpret_cast<HHandle*>(u->d);
        switch (u->a) {
            case CTL_SCROLL_DRAW_FWD_BUTTON:
            case CTL_SCROLL_DRAW_BACK_BUTTON: {
                const bool first = u->a == CTL_SCROLL_DRAW_FWD_BUTTON;
                // Even cells are the back arrow, odd ones the forward arrow, and adding 2 gives
                // the pressed look: forward with pressed 1 takes cell 3, with pressed 2 cell 1.
                const u32 cell = first ? (pressed == 1 ? 3 : 1) : (pressed == 2 ? 2 : 0);
                if (HFrameImageList l = s_arrows[horizontal]) FrameAddImage(frame, u->rect, l, cell, u->c, out);
                return true;
            }
            case CTL_SCROLL_DRAW_TRACK: {
                const UiArtPiece piece = horizontal ? UI_ART_SCROLL_TRACK_H : UI_ART_SCROLL_TRACK_V;
                char16_t name[4];
                UiArtName(piece, name);
                // The piece's full size is also the end of the source area, so the whole texture
                // covers the rectangle.
                FrameAddTexture(frame, u->rect, name, UiArtGet(piece).size, {0, 0}, UiArtGet(piece).size, 7, 0, u->c,
                                out);
                return true;
            }
            case CTL_SCROLL_DRAW_THUMB:
                UiArtThirds(frame, horizontal ? UI_ART_SCROLL_THUMB_H : UI_ART_SCROLL_THUMB_V, u->rect, u->c, out);
                return true;
            default: return false;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_SCROLL_MSG_METRICS) return FrameDefProc(info, w, l);
        *reinterpret_cast<CtlScrollMetrics*>(l) = {16, 16};
        return 1;
    }
};

}  // namespace IUiCtlScroll

using namespace IUiCtlScroll;

u32 UiCtlScrollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CScroll>::Proc(info, wparam, lparam);
}
