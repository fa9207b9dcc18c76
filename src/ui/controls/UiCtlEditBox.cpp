/*
 * Gives the engine's edit control the product's look. UiCtlEditProc names CtlEditProc as its base
 * in the class query and, on attach, pushes UiCtlEditBoxPaintProc on the same frame, so behaviour
 * stays with the engine while the paint handler answers margins, art pieces, text drawing and the
 * child looks. The input-method sheet is shared through s_imeSheet and a user count kept by class
 * init and exit.
 */
#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlIme.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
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
    // Values below 0x10000 give cell 0 when zero and the mode itself otherwise, so cells 0 to 4.
    // Larger values use their high half: mode 2 with 0x10000 gives 1 + 4 = 5, mode 3 with 0x10000
    // gives 1 + 15 = 16.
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
    // Mode 3 with a high half of 9 gives 24, one past the last cell, and becomes -1.
    return cell >= 0 && u32(cell) < kImeCells ? cell : -1;
}

namespace IUiCtlEditBox {

class CEdit final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlEditProc); }
    void OnAttach(uintptr_t) override { FramePushHandler(frameId, UiCtlEditBoxPaintProc, 0); }
};

// The edit box's art, caret, selection and input-method indicator.
class CEditBoxPaint final : public UiCtlInstance {
public:
    // The first user loads the sheet and the last one frees it; clearing the handle on exit lets
    // the null check in Update hold back the indicator.
    static void OnClassInit() {
        if (s_users++ == 0) s_imeSheet = UiArtLoadCells(UI_ART_EDIT_IME_SHEET, {17, 17}, kImeCells);
    }
    static void OnClassExit() {
        if (s_users && --s_users == 0) HandleClose(s_imeSheet), s_imeSheet = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgGetMargins) {
            *reinterpret_cast<FrRectF*>(l) = {6, 3, 6, 3};
            return true;
        }
        return info->code == FrMsgUpdate && Update(reinterpret_cast<const FrUpdateMsg*>(w));
    }
    // The text colour is chosen from the enabled state at draw time, so kept content has to be
    // cleared for the new colour to show.
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_EDIT_MSG_DRAW_TEXT: {
                const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
                FrameAddText(frameId, r->text, r->length, r->rect, r->layoutFlags, -1, r->styleFlags,
                             FrameIsEnabled(frameId) ? 0xFFF0F0F0 : 0xFFA0A0A0, static_cast<FrTextLayoutOut*>(r->info), 6);
                return 0;
            }
            case CTL_EDIT_MSG_CAPS_WARNING: {
                auto* warning = reinterpret_cast<CtlEditCapsWarning*>(l);
                warning->text = TextChars(TextGet(kCapsWarningText));
                warning->proc = UiCtlTipProc;
                return 0;
            }
            case CTL_EDIT_MSG_INPUT_WINDOWS:
                KV_ASSERTM(l, "UiCtlEditBox: no out record");
                *reinterpret_cast<CtlEditInputWindows*>(l) = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    bool Update(const FrUpdateMsg* u) const {
        const u32 frame = frameId;
        HHandle* out = reinterpret_cast<HHandle*>(u->d);
        switch (u->a) {
            case CTL_EDIT_KIND_BOX: {
                // A read-only box keeps the normal art even with the focus.
                const bool focused = FrameHasFocus(frame) && !CtlEditIsReadOnly(frame);
                UiArtThirds(frame, focused ? UI_ART_EDIT_FOCUSED : UI_ART_EDIT_NORMAL, u->rect, u->c, out);
                return true;
            }
            case CTL_EDIT_KIND_CARET: CtlAddColorQuad(frame, u->rect, 0xFFF0F0F0, u->c, u->d); return true;
            case CTL_EDIT_KIND_INDICATOR: {
                // Without the focus the piece is answered but left empty, as it is when the mode
                // and value have no cell.
                if (!FrameHasFocus(frame)) return true;
                const s32 cell = UiCtlEditImeCell(FrImeGetMode(), FrImeGetValue());
                if (cell >= 0 && s_imeSheet) FrameAddImage(frame, u->rect, s_imeSheet, u32(cell), u->c, out);
                return true;
            }
            case CTL_EDIT_KIND_SELECTION: CtlAddColorQuad(frame, u->rect, 0x60DC96A0, u->c, u->d); return true;
            default: return false;
        }
    }
};

}  // namespace IUiCtlEditBox

u32 UiCtlEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CEdit>::Proc(info, wparam, lparam);
}

u32 UiCtlEditBoxPaintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CEditBoxPaint>::Proc(info, wparam, lparam);
}
