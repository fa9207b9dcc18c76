#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlIme.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextSelectable.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlImeCand {

constexpr u32 kBorderFlags = 4;

u32 PushBorder(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 r = FrameDefProc(info, wparam, lparam);
    FramePushHandler(info->frameId, UiCtlBorderProc, kBorderFlags);
    return r;
}

}  // namespace IUiCtlImeCand

using namespace IUiCtlImeCand;

u32 UiCtlImeCandProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlImeCandProc; return 0;
        case FrMsgAttach: return PushBorder(info, wparam, lparam);
        case FrMsgPaint: return 0;
        case CTL_IME_MSG_SKIN: {
            KV_ASSERTM(lparam, "UiCtlImeCand: no out record");
            *reinterpret_cast<CtlImeCandSkin*>(lparam) = {UiCtlImeNextProc, UiCtlImePrevProc, UiCtlImeRowProc,
                                                          UiCtlScrollProc,  UiCtlImeCounterProc, 2.0f, 3.0f,
                                                          6.0f,             16.0f,            60.0f, 24.0f};
            return 0;
        }
        default: return FrameDefProc(info, wparam, lparam);
    }
}

u32 UiCtlImeReadingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlImeReadingProc; return 0;
        case FrMsgAttach: return PushBorder(info, wparam, lparam);
        case FrMsgUpdate:
            if (reinterpret_cast<const FrUpdateMsg*>(wparam)->a == 0) return 0;
            break;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiCtlImeRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = UiCtlImeRowTextProc; return 0;
        case CTL_SELTEXT_MSG_DRAW_LABEL: {
            FrTextDrawMsg r = *reinterpret_cast<const FrTextDrawMsg*>(wparam);
            r.layoutFlags |= 1;
            return FrameDefProc(info, reinterpret_cast<uintptr_t>(&r), lparam);
        }
        default: return FrameDefProc(info, wparam, lparam);
    }
}

u32 UiCtlImeRowTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlTextSelectableProc; return 0;
        case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(lparam) = {1, 0, 1, 2}; return 0;
        case CTL_SELTEXT_MSG_DRAW_TEXT:
        case CTL_SELTEXT_MSG_DRAW_LABEL: {
            const auto* r = reinterpret_cast<const FrTextDrawMsg*>(wparam);
            const u32 color = !FrameIsEnabled(frame)                ? 0xFFA0A0A0
                              : CtlTextSelectableIsSelected(frame) ? 0xFFFFEAB8
                                                                   : 0xFFF0F0F0;
            const u32 styleFlags = info->code == CTL_SELTEXT_MSG_DRAW_TEXT ? 16 : 17;
            FrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags | FR_TEXT_VCENTER, -1, styleFlags, color,
                         static_cast<FrTextLayoutOut*>(r->info), 6);
            return 0;
        }
        case CTL_SELTEXT_MSG_DRAW_BACKGROUND: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            if (p->layers & 0x20)
                UiArtDrawBorder(frame, p->client, 5, CtlTextSelectableIsSelected(frame),
                                CtlTextSelectableIsSelectable(frame) && FrameIsMouseOver(frame), nullptr);
            return 0;
        }
        default: return FrameDefProc(info, wparam, lparam);
    }
}

u32 UiCtlImeCounterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlTextProc; return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            CtlTextSetStyleFlags(info->frameId, 17);
            return r;
        }
        default: return FrameDefProc(info, wparam, lparam);
    }
}
