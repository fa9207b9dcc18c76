#include "ui/hud/GmStartMenuIcon.h"

#include <unordered_map>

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
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/hud/GmStartMenuBase.h"

namespace IGmStartMenuIcon {

constexpr char16_t kIconArt[3] = {0x34A4, 0x0102, 0};
constexpr char16_t kHandCursor[3] = {0x111B, 0x0102, 0};
constexpr char16_t kStandardCursor[3] = {0x23FC, 0x0100, 0};
constexpr char16_t kAllowedCursor[3] = {0x2472, 0x0100, 0};
constexpr char16_t kRefusedImage[3] = {0x60DB, 0x0101, 0};
constexpr u32 kIconIndex[kGmStartMenuEntries] = {2, 0, 3, 9, 8, 7, 17, 1, 6, 12, 14, 15, 11, 13, 13, 5, 10};
constexpr float kSide = 24, kDragStart = 8;

struct Icon {
    FrPointF press{};
    u32 dragging = 0;
    u32 frame;
    u32 selected = 0;
    u32 firstCell;
    u32 entry = kGmStartMenuNone;
};

// The image list is shared by every icon: loaded by the first, released by
// the last.
HFrameImageList s_images = nullptr;
u32 s_uses = 0;
std::unordered_map<u32, const Icon*> s_icons;

void TakeImages() {
    if (!s_uses++) s_images = FrameImageListLoad(2, 7, 18, {kSide, kSide}, {256, 256}, kIconArt, 72);
}

void ReleaseImages() {
    if (!s_uses || --s_uses) return;
    if (s_images) HandleClose(s_images);
    s_images = nullptr;
}

void Paint(const Icon& c, const FrPaintInfo* p) {
    if (!(p->layers & 0x20) || !s_images) return;
    const u32 lit = c.selected || FrameIsMouseOver(c.frame) || FrameHasFocus(c.frame) ? 1 : 0;
    const u32 cell = GmStartMenuIconCell(c.firstCell, lit, CtlBtnIsPressed(c.frame));
    FrameAddImage(c.frame, {0, -3, p->clientWidth * 8 / 7, p->clientHeight}, s_images, cell, 5, nullptr);
}

void Hover(const Icon& c, u32 style, u32 on) {
    if (style & GM_STARTMENU_ICON_HAND) {
        static const u32 kHand[2] = {7, 14}, kNone[2] = {0, 0};
        FrameSetCursor(c.frame, on ? kHandCursor : kStandardCursor, on ? kHand : kNone);
    }
    FrameNotifyParent(c.frame, GM_STARTMENU_NOTIFY_HOVER, on, 0);
}

void Move(Icon& c, const FrMouseMsg* m) {
    if (c.dragging || !(m->pressed & 1)) return;
    const float dx = m->x - c.press.x, dy = m->y - c.press.y;
    if (dx * dx + dy * dy < kDragStart * kDragStart) return;
    c.dragging = 1;
    FrameCreateDragImage(GM_STARTMENU_ICON_NO_TIP, GmStartMenuEntryIconProc, c.entry, {kSide, kSide},
                         {kSide / 2, kSide / 2});
    FrameBeginDrag(c.frame, 0, 0, kGmStartMenuDragIcon, reinterpret_cast<const void*>(uintptr_t(c.entry)), 0);
}

void Finished(Icon& c, const FrDragMsg* m) {
    c.dragging = 0;
    FrameClearCursor(c.frame);
    FrameClearContent(c.frame);
    if (!m) return;
    if (m->accepted == kGmStartMenuDragIcon) {
        FrPointF at{};
        FrameMapPoint(&at, c.frame, {m->x - kSide / 2, m->y - kSide / 2}, FrameGetParent(c.frame));
        // The parent may destroy this icon: nothing of it is touched after.
        FrameNotifyParent(c.frame, GM_STARTMENU_NOTIFY_MOVE, uintptr_t(&at), 0);
    } else if (m->accepted == kGmStartMenuDragRow) {
        FrameNotifyParent(c.frame, GM_STARTMENU_NOTIFY_REMOVE, 0, 0);
    }
}

void Placed(const Icon& c, const FrPlacedMsg* p) {
    const u32 h = p->x + p->width / 2 < p->parentWidth / 2 ? 2 : 4;
    const bool lower = p->y + p->height / 2 < p->parentHeight / 2;
    if (lower) FrameSetTooltipPlacement(c.frame, h + 8, h + 1, {0, 0});
    else FrameSetTooltipPlacement(c.frame, h + 1, h + 8, {0, 0});
}

}  // namespace IGmStartMenuIcon

using namespace IGmStartMenuIcon;

u32 GmStartMenuIconIndex(u32 entry) {
    KV_ASSERTM(entry < kGmStartMenuEntries, "GmStartMenuIcon: entry");
    return kIconIndex[entry];
}

u32 GmStartMenuIconCell(u32 firstCell, u32 highlighted, u32 pressed) {
    return firstCell + (highlighted ? 1 : 0) + (pressed ? 2 : 0);
}

void GmStartMenuDragCursor(u32 frame, u32 allowed) {
    static const u32 kHot[2] = {0, 0};
    FrameSetCursor(frame, allowed ? kAllowedCursor : kStandardCursor, kHot);
    if (!allowed) FrameLoadCursor(frame, kRefusedImage);
}

u32 GmStartMenuEntryIconProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Icon* c = info->data ? reinterpret_cast<Icon*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgClassQuery:
            if (auto* q = reinterpret_cast<FrClassQuery*>(w)) {
                if (q->outBase) *q->outBase = UiCtlBtnProc;
                // The creation value is the entry, not a label.
                if (q->outParam) *q->outParam = 0;
            }
            return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            const u32 entry = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : kGmStartMenuNone;
            KV_ASSERTM(entry < kGmStartMenuEntries, "GmStartMenuIcon: entry");
            c = new Icon{{}, 0, info->frameId, 0, GmStartMenuIconIndex(entry) * 4, entry};
            *info->data = reinterpret_cast<uintptr_t>(c);
            s_icons[c->frame] = c;
            FrameSetMouseFlags(c->frame, FR_MOUSE_DROP, 0);
            TakeImages();
            if (!(info->style & GM_STARTMENU_ICON_NO_TIP)) {
                if (const u16* name = GmStartMenuEntryName(entry))
                    FrameSetTooltip(c->frame, 0, UiTipProc, name, u32(TextEnd(name) - name) * sizeof(u16));
            }
            return r;
        }
        case FrMsgDetach:
            if (c) {
                s_icons.erase(c->frame);
                ReleaseImages();
                delete c;
                *info->data = 0;
            }
            return FrameDefProc(info, w, l);
        case FrMsgUpdate:
        case FrMsgGetMargins: return 0;
        default: break;
    }
    if (!c) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgPaint:
            if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) Paint(*c, p);
            return 0;
        case FrMsgMouseDown:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) {
                c->press = {m->x, m->y};
                c->dragging = 0;
            }
            return FrameDefProc(info, w, l);
        case FrMsgMouseHover: {
            const u32 frame = c->frame;
            const u32 r = FrameDefProc(info, w, l);
            if (FrameIsValid(frame)) Hover(*c, info->style, w ? 1 : 0);
            return r;
        }
        case FrMsgMouseMove:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w)) Move(*c, m);
            return FrameDefProc(info, w, l);
        case FrMsgDragOver:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w);
                m && m->kind == kGmStartMenuDragIcon && m->accepted)
                *reinterpret_cast<u32*>(m->accepted) = kGmStartMenuDragIcon;
            return 0;
        case FrMsgDragMove:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w))
                GmStartMenuDragCursor(c->frame, m->accepted == kGmStartMenuDragRow || m->accepted == kGmStartMenuDragIcon);
            return 0;
        case FrMsgDragFinished: Finished(*c, reinterpret_cast<const FrDragMsg*>(w)); return 0;
        case FrMsgPlaced:
            if (const auto* p = reinterpret_cast<const FrPlacedMsg*>(w)) Placed(*c, p);
            return FrameDefProc(info, w, l);
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {kSide, kSide};
            return 0;
        case GM_STARTMENU_ICON_MSG_SELECT:
            c->selected = w ? 1 : 0;
            FrameClearContent(c->frame);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

bool GmStartMenuIconGetView(u32 icon, GmStartMenuIconView* out) {
    const auto found = s_icons.find(icon);
    if (found == s_icons.end()) return false;
    const Icon* c = found->second;
    *out = {c->entry, c->firstCell, c->selected, c->dragging};
    return true;
}

u32 GmStartMenuIconListUses() {
    return s_uses;
}
