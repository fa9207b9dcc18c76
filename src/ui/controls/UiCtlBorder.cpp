#include "ui/controls/UiCtlBorder.h"

#include "frames/FrApi.h"
#include "graphics/core/GrModel.h"
#include "ui/controls/UiArt.h"

u32 UiCtlBorderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    const u32 b = info->flags & 0xFF;
    switch (info->code) {
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            HHandle model = nullptr;
            HHandle* out = (b & 0x20) ? &model : nullptr;
            if (b & 1) {
                if (p->layers & 0x200) UiArtThirds(frame, UI_ART_BORDER_ALT, p->outer, 9, out);
            } else if (p->layers & 1) {
                const UiArtPiece piece = (b & 8)   ? UI_ART_BORDER_SECOND
                                         : (b & 2) ? UI_ART_BORDER_BIT1
                                         : (b & 4) ? UI_ART_BORDER_BIT2
                                         : (b & 0x10) ? UI_ART_BORDER_BIT4
                                                      : UI_ART_BORDER_DEFAULT;
                UiArtThirds(frame, piece, p->outer, 0, out);
            }
            if (model) {
                const u32 tint = 0x80FFFFFF;
                GrModelSetColor(model, &tint);
                HandleClose(model);
            }
            break;
        }
        case FrMsgGetMargins:
            if (b & 1) break;
            *reinterpret_cast<FrRectF*>(lparam) = (b & 8) ? FrRectF{4, 9, 4, 10} : FrRectF{6, 4, 6, 4};
            return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}
