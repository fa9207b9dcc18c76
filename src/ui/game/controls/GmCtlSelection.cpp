#include "ui/game/controls/GmCtlSelection.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlText.h"
#include "frames/FrContent.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/controls/UiArt.h"

namespace IGmCtlSelection {

// Set while the object exists, beside the two state bits.
constexpr uintptr_t kAttached = 0x100;
constexpr u32 kNormalColor = 0xFFF0F0F0, kHighlightColor = 0xFFFFEAB8;

void Mark(u32 entry, u32 color, u32 selected) {
    if (const u32 name = FrameGetChild(entry, 1)) CtlTextSetColor(name, &color);
    if (const u32 highlight = FrameGetChild(entry, 0)) FrameSendMessage(highlight, GM_SELECTION_MSG_SELECT, selected, 0);
}

}  // namespace IGmCtlSelection

using namespace IGmCtlSelection;

u32 GmCtlSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgAttach:
            KV_ASSERTM(!(*info->data & kAttached), "GmCtlSelection: attached twice");
            *info->data = kAttached;
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            break;
        case FrMsgDetach: *info->data = 0; break;
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            const uintptr_t bits = *info->data;
            if ((p->layers & 1) && (bits & 3)) UiArtDrawBorder(info->frameId, p->client, 0, u32(bits >> 1 & 1), u32(bits & 1), nullptr);
            break;
        }
        case GM_SELECTION_MSG_HOVER:
        case GM_SELECTION_MSG_SELECT: {
            const uintptr_t bit = info->code == GM_SELECTION_MSG_HOVER ? 1u : 2u;
            const uintptr_t was = *info->data;
            if (wparam) *info->data |= bit;
            else *info->data &= ~bit;
            if (*info->data != was) FrameClearContent(info->frameId);
            return 0;
        }
        case GM_SELECTION_MSG_SELECT + 1: return u32(*info->data & 3);
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 GmCtlSelectionGetBits(u32 frame) { return FrameSendMessage(frame, GM_SELECTION_MSG_SELECT + 1, 0, 0); }

void VnAcctNameSetMarkNormal(u32 entry) { Mark(entry, kNormalColor, 0); }
void VnAcctNameSetMarkHighlight(u32 entry) { Mark(entry, kHighlightColor, 1); }
