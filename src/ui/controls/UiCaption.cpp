#include "ui/controls/UiCaption.h"

#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrModel.h"
#include "platform/storage/File.h"
#include "ui/controls/UiArt.h"

namespace IUiCaption {

HFrameImageList s_cells = nullptr;

u32 Cell(u32 frame) {
    const u32 first = FrameTestStyle(frame, UI_CAPTION_RESTORE)    ? 2
                      : FrameTestStyle(frame, UI_CAPTION_MINIMISE) ? 4
                                                                   : 0;
    return first + (CtlBtnIsPressed(frame) ? 1 : 0);
}

void Load() {
    if (s_cells) return;
    char16_t name[4];
    UiArtName(UI_ART_CAPTION_BUTTONS, name);
    s_cells = FrameImageListLoad(17, 7, 18, {21, 21}, UiArtGet(UI_ART_CAPTION_BUTTONS).size, name, 6);
}

}  // namespace IUiCaption

using namespace IUiCaption;

u32 UiCaptionBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlBtnProc;
            return 0;
        case FrMsgClassInit: Load(); break;
        case FrMsgClassExit:
            HandleClose(s_cells);
            s_cells = nullptr;
            break;
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a != 0) break;
            Load();
            FrameAddImage(frame, u->rect, s_cells, Cell(frame), u->c, reinterpret_cast<HHandle*>(u->d));
            return 0;
        }
        case FrMsgGetMargins: return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiArtPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            if (p->layers & 1) UiArtThirds(info->frameId, UI_ART_PANEL, p->outer, 0);
            break;
        }
        case FrMsgGetMargins:
            *reinterpret_cast<FrRectF*>(lparam) = {8, 14, 16, 10};
            return 0;
        case FrMsgHitTest: return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}
