/*
 * Dresses the engine's input-method windows: the candidate list, the reading window, a candidate
 * row and the counter. Each look names an engine or product proc as its base in the class query
 * and changes just what it needs. UiCtlImeCandProc hands the engine its child looks through the
 * skin message. A row is two looks deep: UiCtlImeRowProc adjusts the label request and passes it
 * to UiCtlImeRowTextProc, which draws it and is itself based on CtlTextSelectableProc.
 */
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlIme.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextSelectable.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlImeCand {

constexpr u32 kBorderFlags = 4;

// The candidate list: the border draws it, its own paint draws nothing.
class CImeCand final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlImeCandProc); }
    void OnAttach(uintptr_t) override { FramePushHandler(frameId, UiCtlBorderProc, kBorderFlags); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) { return info->code == FrMsgPaint; }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // The skin request carries its out record in lparam, which must be set: the child looks
        // and the sizes are written to it in one go.
        if (info->code != CTL_IME_MSG_SKIN) return FrameDefProc(info, w, l);
        KV_ASSERTM(l, "UiCtlImeCand: no out record");
        *reinterpret_cast<CtlImeCandSkin*>(l) = {UiCtlImeNextProc, UiCtlImePrevProc, UiCtlImeRowProc,
                                                 UiCtlScrollProc,  UiCtlImeCounterProc, 2.0f, 3.0f,
                                                 6.0f,             16.0f,            60.0f, 24.0f};
        return 0;
    }
};

// The reading window: the border draws its background.
class CImeReading final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlImeReadingProc); }
    void OnAttach(uintptr_t) override { FramePushHandler(frameId, UiCtlBorderProc, kBorderFlags); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Piece 0 is claimed and left undrawn, so the border's background stands in for the
        // engine's; other pieces go on to the base.
        return info->code == FrMsgUpdate && reinterpret_cast<const FrUpdateMsg*>(w)->a == 0;
    }
};

// A candidate row: its label on one line.
class CImeRow final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlImeRowTextProc); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_SELTEXT_MSG_DRAW_LABEL) return FrameDefProc(info, w, l);
        // The request is read-only, so the flag goes into a copy. The copy lives on the stack and
        // is valid just for the nested call, which ends before this returns.
        FrTextDrawMsg r = *reinterpret_cast<const FrTextDrawMsg*>(w);
        r.layoutFlags |= 1;
        return FrameDefProc(info, reinterpret_cast<uintptr_t>(&r), l);
    }
};

class CImeRowText final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextSelectableProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return false;
        *reinterpret_cast<FrRectF*>(l) = {1, 0, 1, 2};
        return true;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 frame = frameId;
        switch (info->code) {
            case CTL_SELTEXT_MSG_DRAW_TEXT:
            case CTL_SELTEXT_MSG_DRAW_LABEL: {
                const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
                // Disabled comes before selected: a selected row that is disabled is drawn grey.
                const u32 color = !FrameIsEnabled(frame)                ? 0xFFA0A0A0
                                  : CtlTextSelectableIsSelected(frame) ? 0xFFFFEAB8
                                                                       : 0xFFF0F0F0;
                // A plain text request gets style 16 and a label request 17, which adds the lowest
                // bit.
                const u32 styleFlags = info->code == CTL_SELTEXT_MSG_DRAW_TEXT ? 16 : 17;
                // The caller's layout flags are kept, so the bit CImeRow sets survives to the
                // draw.
                FrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags | FR_TEXT_VCENTER, -1, styleFlags, color,
                             static_cast<FrTextLayoutOut*>(r->info), 6);
                return 0;
            }
            // The hover look needs a row that can be selected; the mouse over another row changes
            // nothing.
            case CTL_SELTEXT_MSG_DRAW_BACKGROUND: {
                const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
                // 0x20 is the bit of layer 5, the layer the border is put in, so paints of other
                // layers add nothing.
                if (p->layers & 0x20)
                    UiArtDrawBorder(frame, p->client, 5, CtlTextSelectableIsSelected(frame),
                                    CtlTextSelectableIsSelectable(frame) && FrameIsMouseOver(frame), nullptr);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CImeCounter final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    // 17 is the style the row labels are drawn with, so the counter's text matches them.
    void OnAttach(uintptr_t) override { CtlTextSetStyleFlags(frameId, 17); }
};

}  // namespace IUiCtlImeCand

using namespace IUiCtlImeCand;

u32 UiCtlImeCandProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CImeCand>::Proc(info, wparam, lparam);
}

u32 UiCtlImeReadingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CImeReading>::Proc(info, wparam, lparam);
}

u32 UiCtlImeRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CImeRow>::Proc(info, wparam, lparam);
}

u32 UiCtlImeRowTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CImeRowText>::Proc(info, wparam, lparam);
}

u32 UiCtlImeCounterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CImeCounter>::Proc(info, wparam, lparam);
}
