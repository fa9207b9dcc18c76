/*
 * Draws the window caption buttons and the art panel behind a frame. Caption buttons share one
 * image list, loaded at class init or on a later draw and closed at class exit; style and pressed
 * state choose the cell. The panel paints a single piece of art and answers margins and hit tests
 * itself.
 */
#include "ui/controls/UiCaption.h"

#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrModel.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"

namespace IUiCaption {

HFrameImageList s_cells = nullptr;

// Cells come in pairs, normal then pressed: close 0 and 1, restore 2 and 3, minimise 4 and 5.
// Restore wins if both styles are set, and a button with neither is a close button.
u32 Cell(u32 frame) {
    const u32 first = FrameTestStyle(frame, UI_CAPTION_RESTORE)    ? 2
                      : FrameTestStyle(frame, UI_CAPTION_MINIMISE) ? 4
                                                                   : 0;
    return first + (CtlBtnIsPressed(frame) ? 1 : 0);
}

void Load() {
    // Makes repeated calls cheap, so every draw can ask for the list.
    if (s_cells) return;
    char16_t name[4];
    UiArtName(UI_ART_CAPTION_BUTTONS, name);
    // Six cells of 21 take 126 of the art's 128 texels, so they fit in one row.
    s_cells = FrameImageListLoad(17, 7, 18, {21, 21}, UiArtGet(UI_ART_CAPTION_BUTTONS).size, name, 6);
}

// A caption button: close, restore or minimise by its style.
class CCaptionBtn final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    static void OnClassInit() { Load(); }
    static void OnClassExit() {
        HandleClose(s_cells);
        s_cells = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgGetMargins) return true;
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        if (u->a != 0) return false;
        Load();
        FrameAddImage(frameId, u->rect, s_cells, Cell(frameId), u->c, reinterpret_cast<HHandle*>(u->d));
        return true;
    }
};

// The panel art behind a frame; hit tests end here.
class CArtPanel final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p->layers & 1) UiArtThirds(frameId, UI_ART_PANEL, p->outer, 0);
    }
    // Margins are in x0, y0, x1, y1 order, so content is inset 8 and 16 at the sides, 14 at y0 and
    // 10 at y1.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code == FrMsgHitTest) return true;
        if (info->code != FrMsgGetMargins) return false;
        *reinterpret_cast<FrRectF*>(l) = {8, 14, 16, 10};
        return true;
    }
};

}  // namespace IUiCaption

using namespace IUiCaption;

u32 UiCaptionBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CCaptionBtn>::Proc(info, wparam, lparam);
}

u32 UiArtPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CArtPanel>::Proc(info, wparam, lparam);
}
