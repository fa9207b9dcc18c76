/*
 * Draws and drives a start menu entry's picture on top of the standard button, replacing the
 * button's painting, measuring and dragging and leaving the other messages to it. Attaching reads
 * the entry from the creation value and takes a share of the common image list; detaching gives it
 * back, so the two must stay paired. A left press stores its point, movement past a threshold
 * starts a drag whose image is another frame of this same kind, and the drag's end becomes a move
 * or remove notification to the parent.
 */
#include "ui/hud/GmStartMenuIcon.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/hud/GmStartMenuBase.h"

namespace IGmStartMenuIcon {

constexpr char16_t kIconArt[3] = {0x34A4, 0x0102, 0};
constexpr char16_t kHandCursor[3] = {0x111B, 0x0102, 0};
constexpr char16_t kStandardCursor[3] = {0x23FC, 0x0100, 0};
constexpr char16_t kAllowedCursor[3] = {0x2472, 0x0100, 0};
constexpr char16_t kRefusedImage[3] = {0x60DB, 0x0101, 0};
// Indexed by entry; entries 13 and 14 share picture 13. The largest index, 17, gives cells 68 to
// 71.
constexpr u32 kIconIndex[kGmStartMenuEntries] = {2, 0, 3, 9, 8, 7, 17, 1, 6, 12, 14, 15, 11, 13, 13, 5, 10};
constexpr float kSide = 24, kDragStart = 8;

struct Icon : UiCtlInstance {
    FrPointF press{};
    u32 dragging = 0;
    u32 selected = 0;
    u32 firstCell = 0;
    u32 entry = kGmStartMenuNone;
};

// The image list is shared by every icon: loaded by the first, released by
// the last.
HFrameImageList s_images = nullptr;
u32 s_uses = 0;

void TakeImages() {
    // A user is counted even when the load fails: s_images then stays null, Paint draws nothing,
    // and the load is tried again only after the count has dropped back to 0.
    if (!s_uses++) s_images = FrameImageListLoad(2, 7, 18, {kSide, kSide}, {256, 256}, kIconArt, 72);
}

void ReleaseImages() {
    // The first test keeps a count of 0 from wrapping around; the second returns while other icons
    // still use the list.
    if (!s_uses || --s_uses) return;
    if (s_images) HandleClose(s_images);
    s_images = nullptr;
}

void Paint(const Icon& c, const FrPaintInfo* p) {
    if (!(p->layers & 0x20) || !s_images) return;
    const u32 lit = c.selected || FrameIsMouseOver(c.frameId) || FrameHasFocus(c.frameId) ? 1 : 0;
    const u32 cell = GmStartMenuIconCell(c.firstCell, lit, CtlBtnIsPressed(c.frameId));
    // The picture overruns the client area: for a width of 24 its far edge is 24 * 8 / 7, about
    // 27.4.
    FrameAddImage(c.frameId, {0, -3, p->clientWidth * 8 / 7, p->clientHeight}, s_images, cell, 5, nullptr);
}

void Hover(const Icon& c, u32 style, u32 on) {
    if (style & GM_STARTMENU_ICON_HAND) {
        static const u32 kHand[2] = {7, 14}, kNone[2] = {0, 0};
        FrameSetCursor(c.frameId, on ? kHandCursor : kStandardCursor, on ? kHand : kNone);
    }
    FrameNotifyParent(c.frameId, GM_STARTMENU_NOTIFY_HOVER, on, 0);
}

void Move(Icon& c, const FrMouseMsg* m) {
    if (c.dragging || !(m->pressed & 1)) return;
    const float dx = m->x - c.press.x, dy = m->y - c.press.y;
    // Squared distances avoid a root: a shift of (6, 6) gives 72 and passes the limit of 64, while
    // (5, 6) gives 61 and does not.
    if (dx * dx + dy * dy < kDragStart * kDragStart) return;
    // Set before the drag begins, so further movement cannot start a second one; Finished or the
    // next left press clears it.
    c.dragging = 1;
    FrameCreateDragImage(GM_STARTMENU_ICON_NO_TIP, GmStartMenuEntryIconProc, c.entry, {kSide, kSide},
                         {kSide / 2, kSide / 2});
    FrameBeginDrag(c.frameId, 0, 0, kGmStartMenuDragIcon, reinterpret_cast<const void*>(uintptr_t(c.entry)), 0);
}

void Finished(Icon& c, const FrDragMsg* m) {
    c.dragging = 0;
    FrameClearCursor(c.frameId);
    FrameClearContent(c.frameId);
    if (!m) return;
    if (m->accepted == kGmStartMenuDragIcon) {
        FrPointF at{};
        // The drag image is held at its centre, so half a side is taken off to get the corner:
        // (100, 80) becomes (88, 68) before it is mapped to the parent. The point is a local,
        // valid only during the notification.
        FrameMapPoint(&at, c.frameId, {m->x - kSide / 2, m->y - kSide / 2}, FrameGetParent(c.frameId));
        // The parent may destroy this icon: nothing of it is touched after.
        FrameNotifyParent(c.frameId, GM_STARTMENU_NOTIFY_MOVE, uintptr_t(&at), 0);
    } else if (m->accepted == kGmStartMenuDragRow) {
        FrameNotifyParent(c.frameId, GM_STARTMENU_NOTIFY_REMOVE, 0, 0);
    }
}

void Placed(const Icon& c, const FrPlacedMsg* p) {
    // Centres are compared: a 24-unit icon at x 100 in a parent 800 wide has its centre at 112,
    // under 400, and gets 2. The other axis only decides the order in which the two placements are
    // passed.
    const u32 h = p->x + p->width / 2 < p->parentWidth / 2 ? 2 : 4;
    const bool lower = p->y + p->height / 2 < p->parentHeight / 2;
    if (lower) FrameSetTooltipPlacement(c.frameId, h + 8, h + 1, {0, 0});
    else FrameSetTooltipPlacement(c.frameId, h + 1, h + 8, {0, 0});
}

class CIcon : public Icon {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The creation value is the entry, not a label.
        if (q->outParam) *q->outParam = 0;
        FrameAnswerBase(uintptr_t(q), UiCtlBtnProc);
    }
    // The button below must not draw, measure or drag; its hover comes
    // first, since the hover's cursor and notice follow it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgUpdate:
            case FrMsgGetMargins: return true;
            case FrMsgPaint:
            case FrMsgDragOver:
            case FrMsgDragMove:
            case FrMsgDragFinished:
            case FrMsgMeasure: Consume(info->code, w); return true;
            case FrMsgMouseHover: {
                // Kept in a local because the dispatched hover may destroy the frame and this
                // object with it; AfterHover runs only if the frame is still valid.
                const u32 frame = frameId;
                UiCtlDispatch(this, info, w, l);
                if (FrameIsValid(frame)) AfterHover(w);
                return true;
            }
            default: return false;
        }
    }
    void OnAttach(uintptr_t w) override {
        // The creation value arrives by pointer; without one the entry becomes kGmStartMenuNone,
        // which fails the assertion below.
        entry = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : kGmStartMenuNone;
        KV_ASSERTM(entry < kGmStartMenuEntries, "GmStartMenuIcon: entry");
        firstCell = GmStartMenuIconIndex(entry) * 4;
        FrameSetMouseFlags(frameId, FR_MOUSE_DROP, 0);
        TakeImages();
        if (!FrameTestStyle(frameId, GM_STARTMENU_ICON_NO_TIP))
            if (const u16* name = GmStartMenuEntryName(entry))
                FrameSetTooltip(frameId, 0, UiTipProc, name, u32(TextEnd(name) - name) * sizeof(u16));
    }
    void OnDetach() override { ReleaseImages(); }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) {
            press = {m->x, m->y};
            dragging = 0;
        }
    }
    void OnMouseMove(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w)) Move(*this, m);
    }
    void OnMsg42(uintptr_t w) override {
        if (const auto* p = reinterpret_cast<const FrPlacedMsg*>(w)) Placed(*this, p);
    }
    void AfterHover(uintptr_t w) { Hover(*this, FrameTestStyle(frameId, GM_STARTMENU_ICON_HAND), w ? 1 : 0); }
    // The icon's own answer; the button below paints, measures and drags otherwise.
    void Consume(u32 code, uintptr_t w) {
        const auto* drag = reinterpret_cast<const FrDragMsg*>(w);
        switch (code) {
            case FrMsgPaint:
                if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) Paint(*this, p);
                return;
            case FrMsgDragOver:
                // In this message accepted is the address to answer through, while in the move and
                // finish messages it is the answer itself. Only a free icon's drag is taken here.
                if (drag && drag->kind == kGmStartMenuDragIcon && drag->accepted)
                    *reinterpret_cast<u32*>(drag->accepted) = kGmStartMenuDragIcon;
                return;
            case FrMsgDragMove:
                if (drag)
                    GmStartMenuDragCursor(frameId, drag->accepted == kGmStartMenuDragRow || drag->accepted == kGmStartMenuDragIcon);
                return;
            case FrMsgDragFinished: Finished(*this, drag); return;
            case FrMsgMeasure: FrameAnswerMeasure(w, {kSide, kSide}); return;
            default: return;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != GM_STARTMENU_ICON_MSG_SELECT) return FrameDefProc(info, w, l);
        selected = w ? 1 : 0;
        // Drops the drawn content so that Paint chooses the lit or unlit cell again.
        FrameClearContent(frameId);
        return 0;
    }
};

}  // namespace IGmStartMenuIcon

using namespace IGmStartMenuIcon;

u32 GmStartMenuIconIndex(u32 entry) {
    KV_ASSERTM(entry < kGmStartMenuEntries, "GmStartMenuIcon: entry");
    return kIconIndex[entry];
}

u32 GmStartMenuIconCell(u32 firstCell, u32 highlighted, u32 pressed) {
    // The cells run plain, lit, pressed, lit and pressed. Entry 0 has picture 2 and so first cell
    // 8; lit and pressed gives 11.
    return firstCell + (highlighted ? 1 : 0) + (pressed ? 2 : 0);
}

void GmStartMenuDragCursor(u32 frame, u32 allowed) {
    static const u32 kHot[2] = {0, 0};
    FrameSetCursor(frame, allowed ? kAllowedCursor : kStandardCursor, kHot);
    if (!allowed) FrameLoadCursor(frame, kRefusedImage);
}

u32 GmStartMenuEntryIconProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CIcon>::Proc(info, w, l);
}

bool GmStartMenuIconGetView(u32 icon, GmStartMenuIconView* out) {
    const CIcon* c = UiCtlInstanceOf<CIcon>(icon, GmStartMenuEntryIconProc);
    // A frame of another kind gives false and leaves out untouched.
    if (!c) return false;
    *out = {c->entry, c->firstCell, c->selected, c->dragging};
    return true;
}

u32 GmStartMenuIconListUses() {
    return s_uses;
}
