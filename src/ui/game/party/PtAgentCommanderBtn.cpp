/*
 * Draws a 20 by 20 check button from two image lists that all its instances share, loaded at class
 * init and closed at class exit. Checking and notifying are left to the engine button it names as
 * its base; this class supplies only the face, in DrawFace, and the label, when the base asks for
 * it by message.
 */
#include "ui/game/party/PtAgentCommanderBtn.h"
#include "ui/game/party/PtUtil.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlSelfDrawnBtn.h"

namespace {

// The button asks for its label while it rebuilds content layer 6 only.
constexpr u32 kLabelLayer = 6;

constexpr u32 kButtonArt = 229442;
constexpr u32 kHoverArt = 134700;

HFrameImageList s_cells = nullptr;
HFrameImageList s_hover = nullptr;

HFrameImageList Load(u32 file, u32 format, u32 blend, u32 flags, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(format, blend, flags, cell, texture, name, count);
}

}  // namespace

namespace {

class CButton final : public UiCtlSelfDrawnBtn {
public:
    CButton() : UiCtlSelfDrawnBtn({20, 20}) {}
    static void OnClassQuery(FrClassQuery* q) {
        if (!q) return;
        // The check box bit is added with an OR, so the style bits already in the query stay set.
        FrameAnswerBase(uintptr_t(q), CtlBtnProc);
        if (q->style) *q->style |= CTL_BTN_CHECK_BOX;
    }
    static void OnClassInit() {
        // A second load would overwrite open handles and leak them.
        KV_ASSERTM(!s_cells && !s_hover, "PtAgentCommanderBtn: images loaded twice");
        s_cells = Load(kButtonArt, 17, 7, 18, {20, 20}, {64, 32}, 2);
        s_hover = Load(kHoverArt, 21, 14, kPtHoverFlags, {32, 32}, {32, 32}, 1);
    }
    static void OnClassExit() {
        if (s_cells) HandleClose(s_cells);
        if (s_hover) HandleClose(s_hover);
        // Cleared handles let a later class init pass its assertion and make DrawFace skip the
        // images.
        s_cells = s_hover = nullptr;
    }
    void DrawFace(const FrUpdateMsg& u) const override {
        // Cell 1 is the checked look and cell 0 the unchecked one.
        if (s_cells) FrameAddImage(frameId, u.rect, s_cells, CtlBtnIsChecked(frameId) ? 1 : 0, 0, nullptr);
        if (s_hover && FrameIsMouseOver(frameId)) FrameAddImage(frameId, u.rect, s_hover, 0, 2, nullptr);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_BTN_MSG_DRAW_LABEL) return FrameDefProc(info, w, l);
        const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
        if (!r || (r->extra & 1)) return 0;
        u32 colour = 0xFFFFFFFF;
        // Disabled is tested before hover, so a disabled button stays grey under the mouse.
        if (!FrameIsEnabled(frameId))
            colour = 0xFFA0A0A0;
        else if (FrameIsMouseOver(frameId))
            colour = 0xFFFFFF00;
        // Frame y grows upward: the label sits one unit lower.
        const FrRectF rect{r->rect.x0, r->rect.y0 - 1.0f, r->rect.x1, r->rect.y1 - 1.0f};
        FrameAddText(frameId, r->text, r->length, rect, r->layoutFlags, -1, r->styleFlags, colour,
                     static_cast<FrTextLayoutOut*>(r->info), kLabelLayer);
        return 0;
    }
};

}  // namespace

u32 PtAgentCommanderBtnProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CButton>::Proc(info, w, l);
}

// The number is stored as the button's text, which comes back to OnControl as r->text when the
// label is drawn.
void PtAgentCommanderBtnSetNumber(u32 frame, u32 number) {
    CtlBtnSetText(frame, TextChars(TextFormat(4, {TextNum(1, number)})));
}
