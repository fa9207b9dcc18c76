#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlIme.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"

namespace IUiCtlEditBox {

constexpr u32 kCapsWarningText = 42;
constexpr u32 kImeCells = 24;
HFrameImageList s_imeSheet = nullptr;
u32 s_users = 0;

}  // namespace IUiCtlEditBox

using namespace IUiCtlEditBox;

// Only the combinations the input methods report have a cell; anything else
// (or a cell past the sheet) draws nothing.
s32 UiCtlEditImeCell(u32 mode, u32 value) {
    if (mode == 0 || mode >= 5) return -1;
    s32 cell;
    if (value < 0x10000)
        cell = value == 0 ? 0 : s32(mode);
    else if (mode == 2)
        cell = s32(value >> 16) + 4;
    else if (mode == 3)
        cell = s32(value >> 16) + 15;
    else
        return -1;
    return cell >= 0 && u32(cell) < kImeCells ? cell : -1;
}

u32 UiCtlEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlEditProc; return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            FramePushHandler(info->frameId, UiCtlEditBoxPaintProc, 0);
            return r;
        }
        default: return FrameDefProc(info, wparam, lparam);
    }
}

u32 UiCtlEditBoxPaintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassInit:
            if (s_users++ == 0) s_imeSheet = UiArtLoadCells(UI_ART_EDIT_IME_SHEET, {17, 17}, kImeCells);
            break;
        case FrMsgClassExit:
            if (s_users && --s_users == 0) HandleClose(s_imeSheet), s_imeSheet = nullptr;
            break;
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            HHandle* out = reinterpret_cast<HHandle*>(u->d);
            switch (u->a) {
                case CTL_EDIT_KIND_BOX: {
                    const bool focused = FrameHasFocus(frame) && !CtlEditIsReadOnly(frame);
                    UiArtThirds(frame, focused ? UI_ART_EDIT_FOCUSED : UI_ART_EDIT_NORMAL, u->rect, u->c, out);
                    return 0;
                }
                case CTL_EDIT_KIND_CARET: CtlAddColorQuad(frame, u->rect, 0xFFF0F0F0, u->c, u->d); return 0;
                case CTL_EDIT_KIND_INDICATOR: {
                    if (!FrameHasFocus(frame)) return 0;
                    const s32 cell = UiCtlEditImeCell(FrImeGetMode(), FrImeGetValue());
                    if (cell >= 0 && s_imeSheet) FrameAddImage(frame, u->rect, s_imeSheet, u32(cell), u->c, out);
                    return 0;
                }
                case CTL_EDIT_KIND_SELECTION: CtlAddColorQuad(frame, u->rect, 0x60DC96A0, u->c, u->d); return 0;
                default: break;
            }
            break;
        }
        case FrMsgEnable: FrameClearContent(frame); break;
        case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(lparam) = {6, 3, 6, 3}; return 0;
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto* r = reinterpret_cast<const FrTextDrawMsg*>(wparam);
            FrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags, -1, r->styleFlags,
                         FrameIsEnabled(frame) ? 0xFFF0F0F0 : 0xFFA0A0A0, static_cast<FrTextLayoutOut*>(r->info), 6);
            return 0;
        }
        case CTL_EDIT_MSG_CAPS_WARNING: {
            auto* w = reinterpret_cast<CtlEditCapsWarning*>(lparam);
            w->text = TextChars(TextGet(kCapsWarningText));
            w->proc = UiCtlTipProc;
            return 0;
        }
        case CTL_EDIT_MSG_INPUT_WINDOWS: {
            KV_ASSERTM(lparam, "UiCtlEditBox: no out record");
            *reinterpret_cast<CtlEditInputWindows*>(lparam) = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}
