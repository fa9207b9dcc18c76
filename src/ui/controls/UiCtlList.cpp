/*
 * Gives lists, drop lists and tabbed pages the product's look on top of the engine controls. The
 * looks stack: a drop list names UiCtlListFrameProc for its popup, that one is based on
 * UiCtlListProc, and the latter on CtlListProc, with each level answering its own art pieces and
 * passing on the rest. Text requests go through the shared Text helper, which puts them in one
 * layer. By contrast, the page's frame and tab are plain procs that draw their art in answer to
 * the paint message.
 */
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrText.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiCtlList {

constexpr u32 kTextLayer = 6;

// The flags given here are added to those the request carries, so a look can extend the engine's
// choice but not take a flag away.
void Text(u32 frame, const FrTextDrawMsg* r, u32 color, u32 layoutFlags, u32 styleFlags) {
    FrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags | layoutFlags, -1, r->styleFlags | styleFlags,
                 color, static_cast<FrTextLayoutOut*>(r->info), kTextLayer);
}

void Margins(uintptr_t out, FrRectF m) {
    *reinterpret_cast<FrRectF*>(out) = m;
}

class CList final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlListProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        if (u->a != 1) return false;
        // The border is larger than the piece it marks: a rect of 10, 10, 110, 26 becomes 7, 9,
        // 115, 27, with more room on the x1 side.
        const FrRectF r{u->rect.x0 - 3, u->rect.y0 - 1, u->rect.x1 + 5, u->rect.y1 + 1};
        UiArtDrawBorder(frameId, r, 4, 1, 0, reinterpret_cast<HHandle*>(u->d));
        return true;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // This cast is meant for the draw messages; the style case does not read it, as its record
        // is in lparam.
        const auto* r = reinterpret_cast<const FrTextDrawMsg*>(w);
        switch (info->code) {
            case CTL_LIST_MSG_STYLE: *reinterpret_cast<CtlListStyle*>(l) = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2}; return 0;
            case CTL_LIST_MSG_DRAW_TEXT: Text(frameId, r, 0xFFF0F0F0, 0x10, 0); return 0;
            case CTL_LIST_MSG_DRAW_DISABLED: Text(frameId, r, 0xFFA0A0A0, 0x10, 0); return 0;
            case CTL_LIST_MSG_DRAW_SELECTED: Text(frameId, r, 0xFFFFEAB8, 0x10, 0); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The drop list's popup: the list in a frame of its own art.
class CListFrame final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlListProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgGetMargins) {
            Margins(l, {4, 4, 4, 2});
            return true;
        }
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        // Piece 0 is the popup's own art. Piece 1 goes on to CList, which draws its border.
        if (u->a != 0) return false;
        UiArtThirds(frameId, UI_ART_LIST_FRAME, u->rect, u->c, reinterpret_cast<HHandle*>(u->d));
        return true;
    }
};

class CDropList final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlDropListProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgGetMargins) {
            Margins(l, {14, 9, 36, 11});
            return true;
        }
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        if (u->a != 0) return false;
        const u32 frame = frameId;
        // An open box shows the open art even when disabled, because that test comes first.
        const UiArtPiece box = CtlDropListIsOpen(frame)   ? UI_ART_DROP_BOX_OPEN
                               : !FrameIsEnabled(frame) ? UI_ART_DROP_BOX_DISABLED
                                                         : UI_ART_DROP_BOX;
        UiArtThirds(frame, box, u->rect, u->c, reinterpret_cast<HHandle*>(u->d));
        // The glow is added over whichever art was chosen, inset by 3 on each side.
        if (FrameIsMouseOver(frame))
            UiArtGlow(frame, {u->rect.x0 + 3, u->rect.y0 + 3, u->rect.x1 - 3, u->rect.y1 - 3}, u->c);
        return true;
    }
    // The box is drawn anew in its enabled or hovered look.
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    // The glow is decided in OnAnswer when the content is built, so a change of hover has to drop
    // that content.
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_DROP_MSG_HINTS:
                *reinterpret_cast<CtlDropListHints*>(l) = {UiCtlListFrameProc, 4, -4, 5, -5};
                return 0;
            case CTL_DROP_MSG_DRAW_TEXT:
                Text(frameId, reinterpret_cast<const FrTextDrawMsg*>(w), FrameIsEnabled(frameId) ? 0xFFFFFFFF : 0xFFA0A0A0,
                     FR_TEXT_VCENTER, 0x10);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CPage final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlPageProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return false;
        // The page control itself adds no inset; with the product's page look, the inset comes
        // from UiCtlPageFrameProc's margins of 8, 8, 8 and 12.
        Margins(l, {0, 0, 0, 0});
        return true;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_PAGE_MSG_STYLE) return FrameDefProc(info, w, l);
        auto* s = reinterpret_cast<CtlPageStyle*>(l);
        // A non-zero wparam gets a record of null procs and zeros, so neither the frame nor the
        // tab look below is named.
        if (w)
            *s = {nullptr, nullptr, 0, 0, 0, 0, 0};
        else
            *s = {UiCtlPageFrameProc, UiCtlPageTabProc, 8, 0, -2, 26, 0};
        return 0;
    }
};

}  // namespace IUiCtlList

using namespace IUiCtlList;

u32 UiCtlListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CList>::Proc(info, wparam, lparam);
}

u32 UiCtlListFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CListFrame>::Proc(info, wparam, lparam);
}

u32 UiCtlDropListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CDropList>::Proc(info, wparam, lparam);
}

u32 UiCtlPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CPage>::Proc(info, wparam, lparam);
}

// The page control skins its pages and tabs with FrameSetHandler, which
// refuses an entry holding data: these two looks keep no object.
u32 UiCtlPageFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            // The art is put in layer 0, and the message then carries on to the base.
            if (p->layers & 1) UiArtThirds(info->frameId, UI_ART_PAGE_FRAME, p->outer, 0);
            break;
        }
        case FrMsgGetMargins: Margins(lparam, {8, 8, 8, 12}); return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiCtlPageTabProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        // The update is answered without drawing, so the base gets no chance to add art of its
        // own; the tab's art comes from the paint message below.
        case FrMsgUpdate: return 0;
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            if (p->layers & 1)
                UiArtThirds(frame, CtlBtnIsChecked(frame) ? UI_ART_PAGE_TAB_SELECTED : UI_ART_PAGE_TAB, p->outer, 0);
            break;
        }
        case FrMsgGetMargins:
            // Both sets add up to 16 along y, 4 + 12 against 2 + 14, so a tab needs the same
            // height when selected and just its label shifts by 2.
            Margins(lparam, CtlBtnIsChecked(frame) ? FrRectF{16, 4, 16, 12} : FrRectF{16, 2, 16, 14});
            return 0;
        case CTL_BTN_MSG_DRAW_LABEL:
            Text(frame, reinterpret_cast<const FrTextDrawMsg*>(wparam), FrameIsEnabled(frame) ? 0xFFFFFFFF : 0xFFA0A0A0, 0, 0x40);
            return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}
