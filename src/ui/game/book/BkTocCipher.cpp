#include "ui/game/book/BkTocCipher.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "text/TextEncode.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkBook.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkFace.h"
#include "ui/game/book/BkToc.h"
#include "ui/game/book/BkUtil.h"
#include "ui/game/inventory/InvSlot.h"

namespace {

using namespace IBkFace;

constexpr u32 kTextContents = kBkContentsTitle, kTextHint = 77603, kTextNoSelection = 72194, kTextTakeOut = 69950;
constexpr s32 kNone = -1;

struct Toc {
    u32 frame;
    u32 mode = 2;
    u32 list = 0;
};

struct Slot {
    u32 frame;
    FrPointF press{0, 0};
    u32 pressed = 0;
};

struct Page {
    u32 frame;
    u32 body = 0;  // the markup frame inside the view
};

// The selected item as the parent answers it; 0 when nobody answers.
s32 AskSelected(u32 frame, u32 code) {
    s32 answer = 0;
    FrameNotifyParent(frame, code, uintptr_t(&answer), 0);
    return answer;
}

// Whether the selected item is one that carries the key of a page: an item
// of it, or none at all when no item carries the key and nothing is asked.
bool PageMatches(u32 page, s32 selected) {
    const ConstItemBookEntry* e = BkUtilGetPageEntry(page);
    if (!e || e->number == kBkNoKey || !ItCliHasOwnInventory()) return selected == 0;
    bool any = false;
    for (u32 item = ItCliFindItemByValue(e->number, 0); item; item = ItCliFindItemByValue(e->number, item)) {
        if (s32(item) == selected) return true;
        any = true;
    }
    return !any && selected == 0;
}

void TocSet(Toc* s, const BkCipherTocRange& range) {
    const u32 f = s->frame;
    s->mode = range.mode;
    if (s->list) FrameSendMessage(s->list, CTL_FLIST_MSG_CLEAR, 0, 0);
    const s32 selected = AskSelected(f, BK_CTOC_NOTIFY_ASK_SELECTED);
    KV_ASSERTM(range.first < range.last, "BkTocCipher: an empty range of pages");
    const u32 slots = BkContextGet()->slotCount;
    const u32 b = std::min(range.first, slots), d = std::min(range.last + 1, slots);
    u32 shown = b;
    for (u32 page = b; page < d; ++page) {
        if (!PageMatches(page, selected)) continue;
        shown = page;
        if (!s->list) continue;
        u32 line = CtlFrameListGetItem(s->list, page);
        if (!line) line = CtlFrameListAddItem(s->list, 0, page, BkTocEntryProc, 0);
        if (line) FrameSendMessage(line, BK_TOC_ENTRY_MSG_SET, page, 0);
    }
    if (const u32 slot = Child(f, BK_CTOC_SLOT)) FrameSendMessage(slot, BK_CIPHER_SLOT_MSG_SET, shown, 0);
    if (selected == kNone || shown >= slots || shown == 0) {
        SetText(f, BK_CTOC_CIPHER_LINE, TextGet(kTextNoSelection));
        Show(f, BK_CTOC_HINT, false);
    } else {
        SetText(f, BK_CTOC_CIPHER_LINE, BkPlainText(BkUtilGetPageTexts(shown).cipher));
        Show(f, BK_CTOC_HINT, true);
    }
    FrameSendMessage(f, BK_PAGE_MSG_SIDE, range.mode, 0);
    SetText(f, BK_CTOC_HEADING, BkUtilGetBookName());
    FrameQueueLayout(f);
}

void TocSize(u32 f, FrRectF r) {
    const float half = HalfLine(f);
    const u32 top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
    Dock(f, BK_CTOC_HEADING, top, &r);
    Dock(f, BK_CTOC_RULE, top, &r);
    MarginsInsetRect(MARGINS_TOP, &r, half);
    Dock(f, BK_CTOC_SLOT, MARGINS_TOP | MARGINS_CENTER | MARGINS_TAKE_HEIGHT, &r);
    MarginsInsetRect(MARGINS_TOP, &r, half);
    MarginsInsetRect(MARGINS_BOTTOM, &r, 32);
    MarginsInsetRect(MARGINS_LEFT, &r, 20);
    MarginsInsetRect(MARGINS_RIGHT, &r, 10);
    Dock(f, BK_CTOC_CIPHER_LINE, top, &r);
    MarginsInsetRect(MARGINS_TOP, &r, half);
    if (Shown(f, BK_CTOC_HINT)) {
        Dock(f, BK_CTOC_HINT, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, &r);
        MarginsInsetRect(MARGINS_TOP, &r, half);
    }
    Dock(f, BK_CTOC_LIST, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r);
}

void SlotSet(Slot* s, u32 page) {
    const u32 picture = Child(s->frame, 0);
    if (!picture) return;
    // The slot of a book without pages shows nothing.
    if (page == 0 || page >= BkContextGet()->slotCount) {
        FrameShow(picture, 0);
        return;
    }
    const BkPageInfo info = BkUtilGetPageInfo(page);
    KV_ASSERTM(info.entry && info.entry->fileId, "BkTocCipher: a cipher page without a picture");
    const s32 selected = AskSelected(s->frame, BK_CSLOT_NOTIFY_ASK_SELECTED);
    const u32 grey = !info.present && selected == kNone ? 1 : 0;
    const BkPicture p{(info.entry->value & BK_ENTRY_UI_TEXTURE) ? 0u : 1u, info.entry->fileId, BK_PICTURE_ICON, grey};
    FrameSendMessage(picture, BK_PICTURE_MSG_SET, uintptr_t(&p), 0);
    FrameSetAlpha(picture, grey ? 0.5f : 1.0f);
    FrameShow(picture, 1);
}

void SlotMove(Slot* s, const FrMouseMsg* m) {
    if (!s->pressed) return;
    const float dx = m->x - s->press.x, dy = m->y - s->press.y;
    if (dx * dx + dy * dy < 9) return;
    const s32 item = AskSelected(s->frame, BK_CSLOT_NOTIFY_ASK_SELECTED);
    if (item == kNone || item == 0) return;
    s->pressed = 0;
    BkButtonItemDragImage(u32(item));
    FrameBeginDrag(s->frame, 0, 0, kInvDragItem, reinterpret_cast<const void*>(uintptr_t(u32(item))), 0);
}

}  // namespace

u32 BkCipherTocProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (BkTocAnswerBase(info, w)) return 0;
    const u32 frame = info->frameId;
    Toc* s = Obj<Toc>(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            s = Make<Toc>(info);
            if (const u32 t = Create(frame, 256, BK_CTOC_HEADING, BkArtText14Proc)) CtlTextSetText(t, TextChars(TextGet(kTextContents)));
            Create(frame, 0x500, BK_CTOC_RULE, UiCtlTextShyProc);
            if (const u32 t = Create(frame, 256, BK_CTOC_HINT, BkArtMarkupProc)) CtlTextMlSetText(t, TextChars(TextGet(kTextHint)));
            if (const u32 t = Create(frame, 256, BK_CTOC_CIPHER_LINE, BkArtMarkupProc))
                CtlTextMlSetText(t, TextChars(TextGet(kTextNoSelection)));
            Create(frame, 256, BK_CTOC_SLOT, BkCipherSlotProc);
            const u32 list = BkTocCreateList(frame, BK_CTOC_LIST);
            if (s) s->list = list;
            return r;
        }
        case FrMsgDetach: Free<Toc>(info); return FrameDefProc(info, w, l);
        default: break;
    }
    if (!s) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgPaint: {
            const u32 r = FrameDefProc(info, w, l);
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            if (p && s->mode == 1 && Kind() != kCipherKind) BkArtDrawCorner(frame, 0, p->outer);
            return r;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (!n || BkTocRaiseLine(frame, BK_CTOC_LIST, n)) return 0;
            if (n->childId == BK_CTOC_SLOT) {
                if (n->code == BK_CSLOT_NOTIFY_DRAGGED_AWAY) FrameNotifyParent(frame, BK_CTOC_NOTIFY_DRAGGED_AWAY, 0, 0);
                if (n->code == BK_CSLOT_NOTIFY_ASK_SELECTED) FrameNotifyParent(frame, BK_CTOC_NOTIFY_ASK_SELECTED, n->wparam, 0);
            }
            return 0;
        }
        case FrMsgSize: TocSize(frame, Client(w)); return FrameDefProc(info, w, l);
        case BK_CIPHER_TOC_MSG_SET:
            if (const auto* range = reinterpret_cast<const BkCipherTocRange*>(w)) TocSet(s, *range);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 BkCipherSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 frame = info->frameId;
    Slot* s = Obj<Slot>(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            Make<Slot>(info);
            if (const u32 p = Create(frame, 256, 0, BkPictureProc)) FrameSetMouseFlags(p, 0, kTransparent);
            return r;
        }
        case FrMsgDetach: Free<Slot>(info); return FrameDefProc(info, w, l);
        default: break;
    }
    if (!s) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            if (!p) return FrameDefProc(info, w, l);
            if (HHandle material = BkArtGet(BK_ART_CIPHER_ENTRY)) {
                FrameAddModel(frame, p->outer, material, {1, 1}, {0, 0}, 0, nullptr);
                HandleClose(material);
            }
            return FrameDefProc(info, w, l);
        }
        case FrMsgMouseDown:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
                m && m->button == 0 && AskSelected(frame, BK_CSLOT_NOTIFY_ASK_SELECTED) != kNone) {
                s->press = {m->x, m->y};
                s->pressed = 1;
            }
            return FrameDefProc(info, w, l);
        case FrMsgMouseMove:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w)) SlotMove(s, m);
            return FrameDefProc(info, w, l);
        case FrMsgMouseUp: s->pressed = 0; return FrameDefProc(info, w, l);
        case FrMsgDragFinished:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w); m && m->accepted)
                FrameNotifyParent(frame, BK_CSLOT_NOTIFY_DRAGGED_AWAY, 0, 0);
            FrameClearCursor(frame);
            return 0;
        case FrMsgDragMove:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w); m && m->kind == kInvDragItem)
                BkButtonDragCursor(frame, m->accepted != 0);
            return 0;
        case FrMsgSize: {
            FrRectF r = Client(w);
            MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, 52, 64, 0, 0, 0, 0};
            Dock(frame, 0, MARGINS_CENTER, &r, &spec);
            return FrameDefProc(info, w, l);
        }
        case FrMsgMeasure: return FrameAnswerMeasure(w, {64, 64});
        case BK_CIPHER_SLOT_MSG_SET: SlotSet(s, u32(w)); return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 BkCipherPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (BkTocAnswerBase(info, w)) return 0;
    const u32 frame = info->frameId;
    Page* s = Obj<Page>(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            s = Make<Page>(info);
            if (const u32 view = Create(frame, 0x8100, BK_CPAGE_BODY, BkArtViewProc)) {
                const u32 body = CtlViewCreateContent(view, 0, BkArtMarkupProc, 0);
                if (s) s->body = body;
            }
            Create(frame, 256, BK_CPAGE_TITLE, BkArtText13Proc);
            Create(frame, 0x500, BK_CPAGE_RULE, UiCtlTextShyProc);
            if (const u32 b = Create(frame, 0x8100, BK_CPAGE_TAKE_OUT, UiCtlBtnProc)) CtlBtnSetText(b, TextChars(TextGet(kTextTakeOut)));
            FrameSendMessage(frame, BK_PAGE_MSG_SIDE, 1, 0);
            return r;
        }
        case FrMsgDetach: Free<Page>(info); return FrameDefProc(info, w, l);
        default: break;
    }
    if (!s) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgChildNotify:
            if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
                n && n->childId == BK_CPAGE_TAKE_OUT && n->code == CTL_BTN_NOTIFY_ACTIVATED)
                FrameNotifyParent(frame, BK_CPAGE_NOTIFY_TAKE_OUT, 0, 0);
            return 0;
        case FrMsgSize: {
            FrRectF r = Client(w);
            const u32 top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
            if (Shown(frame, BK_CPAGE_TITLE)) Dock(frame, BK_CPAGE_TITLE, top, &r);
            Dock(frame, BK_CPAGE_RULE, top, &r);
            MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(frame));
            Dock(frame, BK_CPAGE_TAKE_OUT, MARGINS_BOTTOM | MARGINS_CENTER | MARGINS_TAKE_HEIGHT, &r);
            Dock(frame, BK_CPAGE_BODY, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r);
            return FrameDefProc(info, w, l);
        }
        case BK_CIPHER_PAGE_MSG_SET: {
            const u32 page = u32(w);
            if (page == 0 || page >= BkContextGet()->slotCount) return 0;
            const BkPageInfo pi = BkUtilGetPageInfo(page);
            if (pi.texts.body && s->body) CtlTextMlSetText(s->body, TextChars(BkPlainText(pi.texts.body)));
            Show(frame, BK_CPAGE_BODY, pi.texts.body != nullptr);
            const BkTitle title = BkPageInfoGetTitle(pi);
            if (const u32 t = Child(frame, BK_CPAGE_TITLE); t && title.plain) CtlTextSetLiteral(t, title.plain);
            Show(frame, BK_CPAGE_TITLE, title.plain != nullptr);
            FrameQueueLayout(frame);
            return 0;
        }
        case BK_CIPHER_PAGE_MSG_ENABLE:
            if (const u32 b = Child(frame, BK_CPAGE_TAKE_OUT)) FrameEnable(b, w != 0);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}
