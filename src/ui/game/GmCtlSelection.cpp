/*
 * Keeps two state bits for a list entry's highlight in the frame's data word, and marks account
 * entries by recolouring their name and telling their highlight child whether it is selected.
 */
#include "ui/game/GmCtlSelection.h"

#include "engine/controls/CtlText.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"

namespace IGmCtlSelection {

constexpr u32 kNormalColor = 0xFFF0F0F0, kHighlightColor = 0xFFFFEAB8;

void Mark(u32 entry, u32 color, u32 selected) {
    if (const u32 name = FrameGetChild(entry, 1)) CtlTextSetColor(name, &color);
    if (const u32 highlight = FrameGetChild(entry, 0)) FrameSendMessage(highlight, GM_SELECTION_MSG_SELECT, selected, 0);
}

}  // namespace IGmCtlSelection

using namespace IGmCtlSelection;

u32 GmCtlSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            *info->data = 0;
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            return r;
        }
        case GM_SELECTION_MSG_HOVER:
        case GM_SELECTION_MSG_SELECT: {
            // Hover is bit 1 and selection bit 2, changed independently: both set read as 3, and
            // ending the hover leaves 2.
            const u32 bit = info->code == GM_SELECTION_MSG_HOVER ? 1u : 2u;
            if (wparam) *info->data |= bit;
            else *info->data &= ~uintptr_t(bit);
            return 0;
        }
        // The message after select reads the bits back for GmCtlSelectionGetBits.
        case GM_SELECTION_MSG_SELECT + 1: return u32(*info->data);
        default: return FrameDefProc(info, wparam, lparam);
    }
}

u32 GmCtlSelectionGetBits(u32 frame) { return FrameSendMessage(frame, GM_SELECTION_MSG_SELECT + 1, 0, 0); }

void VnAcctNameSetMarkNormal(u32 entry) { Mark(entry, kNormalColor, 0); }
void VnAcctNameSetMarkHighlight(u32 entry) { Mark(entry, kHighlightColor, 1); }
