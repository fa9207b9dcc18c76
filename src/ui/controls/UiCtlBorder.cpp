/*
 * Paints a frame's border and answers its margins from the low byte of the handler flags. The
 * instance stores nothing between messages, so a flag change shows at the next paint or margins
 * message.
 */
#include "ui/controls/UiCtlBorder.h"

#include "frames/FrApi.h"
#include "graphics/core/GrModel.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"

namespace {

// The border's look is its handler flags' low byte, read afresh at each
// message: a window may change them after the push.
class CBorder final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const u32 b = handlerFlags & 0xFF;
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        HHandle model = nullptr;
        // A model handle is asked for just when the tint is wanted; otherwise out stays null and
        // there is nothing to close.
        HHandle* out = (b & 0x20) ? &model : nullptr;
        if (b & 1) {
            if (p->layers & 0x200) UiArtThirds(frameId, UI_ART_BORDER_ALT, p->outer, 9, out);
        } else if (p->layers & 1) {
            // The first set bit in the order 8, 2, 4, 0x10 wins: flags 0x0A draw the second
            // border, not the bit 1 border.
            const UiArtPiece piece = (b & 8)      ? UI_ART_BORDER_SECOND
                                     : (b & 2)    ? UI_ART_BORDER_BIT1
                                     : (b & 4)    ? UI_ART_BORDER_BIT2
                                     : (b & 0x10) ? UI_ART_BORDER_BIT4
                                                  : UI_ART_BORDER_DEFAULT;
            UiArtThirds(frameId, piece, p->outer, 0, out);
        }
        // Still null when this paint pass drew nothing. The tint is white at alpha 0x80, and the
        // handle is closed once the colour is set.
        if (model) {
            const u32 tint = 0x80FFFFFF;
            GrModelSetColor(model, &tint);
            HandleClose(model);
        }
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        const u32 b = info->flags & 0xFF;
        // With bit 0 the message stays unanswered, so l is not written.
        if (info->code != FrMsgGetMargins || (b & 1)) return false;
        *reinterpret_cast<FrRectF*>(l) = (b & 8) ? FrRectF{4, 9, 4, 10} : FrRectF{6, 4, 6, 4};
        return true;
    }
};

}  // namespace

u32 UiCtlBorderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CBorder>::Proc(info, wparam, lparam);
}
