/*
 * Keeps two state bits for a highlight frame and draws a border from them. Hover and select
 * messages set or clear one bit each, and the content is cleared only on a real change, so
 * repeated messages cost no repaint. Mark drives such a frame from outside, as child 0 of an
 * account entry, together with the colour of the name.
 */
#include "ui/game/controls/GmCtlSelection.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlText.h"
#include "frames/FrContent.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"

namespace IGmCtlSelection {

constexpr u32 kNormalColor = 0xFFF0F0F0, kHighlightColor = 0xFFFFEAB8;

// A missing child is skipped. Only the select bit is sent, so the hover state is left as it was.
void Mark(u32 entry, u32 color, u32 selected) {
    if (const u32 name = FrameGetChild(entry, 1)) CtlTextSetColor(name, &color);
    if (const u32 highlight = FrameGetChild(entry, 0)) FrameSendMessage(highlight, GM_SELECTION_MSG_SELECT, selected, 0);
}

// The hover (bit 0) and selected (bit 1) look of an entry.
class CSelection final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, 0, ~0u); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Bits of 2 pass 1 and 0, bits of 3 pass 1 and 1.
        if ((p->layers & 1) && (bits & 3)) UiArtDrawBorder(frameId, p->client, 0, bits >> 1 & 1, bits & 1, nullptr);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SELECTION_MSG_HOVER:
            case GM_SELECTION_MSG_SELECT: {
                const u32 bit = info->code == GM_SELECTION_MSG_HOVER ? 1u : 2u;
                const u32 was = bits;
                if (w) bits |= bit;
                else bits &= ~bit;
                if (bits != was) FrameClearContent(frameId);
                return 0;
            }
            // The query uses the number right after the select message; GmCtlSelectionGetBits
            // relies on it.
            case GM_SELECTION_MSG_SELECT + 1: return bits & 3;
            default: return FrameDefProc(info, w, l);
        }
    }

    u32 bits = 0;
};

}  // namespace IGmCtlSelection

using namespace IGmCtlSelection;

u32 GmCtlSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CSelection>::Proc(info, wparam, lparam);
}

u32 GmCtlSelectionGetBits(u32 frame) { return FrameSendMessage(frame, GM_SELECTION_MSG_SELECT + 1, 0, 0); }

void VnAcctNameSetMarkNormal(u32 entry) { Mark(entry, kNormalColor, 0); }
void VnAcctNameSetMarkHighlight(u32 entry) { Mark(entry, kHighlightColor, 1); }
