/*
 * Runs three faces: a contents list filtered by one selected item, a slot with the picture of the
 * page that item opens, and a page with its text and a take-out button. The selection is not
 * stored here; it is asked for when needed, by a notification whose s32* the parent fills during
 * the call. The slot's question goes to the contents, which pass the same pointer on to their own
 * parent. A range message makes the contents fill the list and then set the slot. Changes to the
 * book are left to the parent, which hears of them through notify codes.
 */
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
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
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
// Means that nothing is selected. 0 is a real answer: it selects the pages that no carried item
// stands for, see PageMatches.
constexpr s32 kNone = -1;

struct Toc : CFace {
    u32 mode = 2;
    u32 list = 0;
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
    // A page without an entry or key, or a reader without an inventory, cannot be tied to an item,
    // so the page matches the answer 0 and nothing else.
    if (!e || e->number == kBkNoKey || !ItCliHasOwnInventory()) return selected == 0;
    bool any = false;
    // The find call takes the item to continue after, so starting from 0 walks the items with this
    // key. With items 5 and 9 for one page, selected 9 matches on the second turn, and selected 0
    // fails because any is set.
    for (u32 item = ItCliFindItemByValue(e->number, 0); item; item = ItCliFindItemByValue(e->number, item)) {
        if (s32(item) == selected) return true;
        any = true;
    }
    return !any && selected == 0;
}

void TocSet(Toc* s, const BkCipherTocRange& range) {
    const u32 f = s->frameId;
    s->mode = range.mode;
    if (s->list) FrameSendMessage(s->list, CTL_FLIST_MSG_CLEAR, 0, 0);
    const s32 selected = AskSelected(f, BK_CTOC_NOTIFY_ASK_SELECTED);
    KV_ASSERTM(range.first < range.last, "BkTocCipher: an empty range of pages");
    const u32 slots = BkContextGet()->slotCount;
    // last is inclusive, so one is added for a half-open range, and both ends are cut to the
    // slots. With first 1, last 8 and 6 slots the loop runs over pages 1 to 5.
    const u32 b = std::min(range.first, slots), d = std::min(range.last + 1, slots);
    // Ends as the last matching page, or stays at the start of the range when none matches, so the
    // slot is sent a page number either way.
    u32 shown = b;
    for (u32 page = b; page < d; ++page) {
        if (!PageMatches(page, selected)) continue;
        shown = page;
        if (!s->list) continue;
        // The page number is the line's id in the list, so a line already there is set again and
        // not doubled.
        u32 line = CtlFrameListGetItem(s->list, page);
        if (!line) line = CtlFrameListAddItem(s->list, 0, page, BkTocEntryProc, 0);
        if (line) FrameSendMessage(line, BK_TOC_ENTRY_MSG_SET, page, 0);
    }
    if (const u32 slot = Child(f, BK_CTOC_SLOT)) FrameSendMessage(slot, BK_CIPHER_SLOT_MSG_SET, shown, 0);
    // Without a selection, or with page 0 or a number past the slots, there is no page whose
    // cipher text could be read, so the hint goes too.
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

// One rectangle passes through the calls from top to bottom, so their order is the order on the
// face. The list comes last because it fills the height that is left. A hidden hint takes no room,
// which is why TocSet queues a new layout.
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

class CToc final : public Toc {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        UiSetText(Create(f, 256, BK_CTOC_HEADING, BkArtText14Proc), kTextContents);
        Create(f, 0x500, BK_CTOC_RULE, UiCtlTextShyProc);
        if (const u32 t = Create(f, 256, BK_CTOC_HINT, BkArtMarkupProc)) CtlTextMlSetText(t, TextChars(TextGet(kTextHint)));
        if (const u32 t = Create(f, 256, BK_CTOC_CIPHER_LINE, BkArtMarkupProc))
            CtlTextMlSetText(t, TextChars(TextGet(kTextNoSelection)));
        Create(f, 256, BK_CTOC_SLOT, BkCipherSlotProc);
        // list is the list inside the view and takes the lines; the id BK_CTOC_LIST names the
        // view, which TocSize places.
        list = BkTocCreateList(f, BK_CTOC_LIST);
    }
    void PaintOver(const FrPaintInfo& p) override {
        if (mode == 1 && Kind() != kCipherKind) BkArtDrawCorner(frameId, 0, p.outer);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Lines and slot use the same numbers, 6 and 7, for different codes. A line's notification
        // is therefore taken out first, and the child id is checked before the code is read.
        if (!n || BkTocRaiseLine(frameId, BK_CTOC_LIST, n) || n->childId != BK_CTOC_SLOT) return;
        if (n->code == BK_CSLOT_NOTIFY_DRAGGED_AWAY) FrameNotifyParent(frameId, BK_CTOC_NOTIFY_DRAGGED_AWAY, 0, 0);
        // wparam is the slot's own s32*; it is handed up unchanged, so the answer lands in the
        // slot's variable.
        if (n->code == BK_CSLOT_NOTIFY_ASK_SELECTED) FrameNotifyParent(frameId, BK_CTOC_NOTIFY_ASK_SELECTED, n->wparam, 0);
    }
    void OnSize(uintptr_t w) override { TocSize(frameId, Client(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_CIPHER_TOC_MSG_SET) return FrameDefProc(info, w, l);
        if (const auto* range = reinterpret_cast<const BkCipherTocRange*>(w)) TocSet(this, *range);
        return 0;
    }
};

// The picture of the page the selected item opens; pressed, it drags the item.
class CSlot final : public CPressSlot {
public:
    CSlot() : CPressSlot(kInvDragItem) {}
    void OnAttach(uintptr_t) override {
        // The picture lies over the slot and lets the mouse through, so that a press reaches the
        // slot, which does the dragging.
        if (const u32 p = Create(frameId, 256, 0, BkPictureProc)) FrameSetMouseFlags(p, 0, kTransparent);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        if (HHandle material = BkArtGet(BK_ART_CIPHER_ENTRY)) {
            FrameAddModel(frameId, p->outer, material, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(material);
        }
    }
    void OnSize(uintptr_t w) override {
        FrRectF r = Client(w);
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, 52, 64, 0, 0, 0, 0};
        Dock(frameId, 0, MARGINS_CENTER, &r, &spec);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {64, 64}); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_CIPHER_SLOT_MSG_SET) return FrameDefProc(info, w, l);
        Set(u32(w));
        return 0;
    }

private:
    s32 Selected() const { return AskSelected(frameId, BK_CSLOT_NOTIFY_ASK_SELECTED); }
    bool MayPress() const override { return Selected() != kNone; }
    // An answer of 0 may be pressed but not dragged: there is a selection, but no item to carry.
    bool MayDrag() const override {
        const s32 item = Selected();
        return item != kNone && item != 0;
    }
    void Drag() override {
        // Relies on MayDrag having held: kNone would turn into 0xFFFFFFFF here. The item id itself
        // travels as the data pointer, with size 0, so the receiver must not read memory through
        // it.
        const u32 item = u32(Selected());
        BkButtonItemDragImage(item);
        FrameBeginDrag(frameId, 0, 0, kInvDragItem, reinterpret_cast<const void*>(uintptr_t(item)), 0);
    }
    void DraggedAway() override { FrameNotifyParent(frameId, BK_CSLOT_NOTIFY_DRAGGED_AWAY, 0, 0); }
    void Set(u32 page) {
        const u32 picture = Child(0);
        if (!picture) return;
        // The slot of a book without pages shows nothing.
        if (page == 0 || page >= BkContextGet()->slotCount) {
            FrameShow(picture, 0);
            return;
        }
        const BkPageInfo info = BkUtilGetPageInfo(page);
        KV_ASSERTM(info.entry && info.entry->fileId, "BkTocCipher: a cipher page without a picture");
        // Grey and half transparent when the page is missing and nothing is selected; with a
        // selection the picture is shown in full even if the page is not in the book.
        const u32 grey = !info.present && Selected() == kNone ? 1 : 0;
        const BkPicture p{(info.entry->value & BK_ENTRY_UI_TEXTURE) ? 0u : 1u, info.entry->fileId, BK_PICTURE_ICON, grey};
        FrameSendMessage(picture, BK_PICTURE_MSG_SET, uintptr_t(&p), 0);
        FrameSetAlpha(picture, grey ? 0.5f : 1.0f);
        FrameShow(picture, 1);
    }
};

class CPage final : public CFace {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        body = CreateBody(f, BK_CPAGE_BODY);
        Create(f, 256, BK_CPAGE_TITLE, BkArtText13Proc);
        Create(f, 0x500, BK_CPAGE_RULE, UiCtlTextShyProc);
        UiMakeButton(f, BK_CPAGE_TAKE_OUT, 0x8100, kTextTakeOut);
        FrameSendMessage(f, BK_PAGE_MSG_SIDE, 1, 0);
    }
    void PaintOver(const FrPaintInfo&) override {}
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            n && n->childId == BK_CPAGE_TAKE_OUT && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            FrameNotifyParent(frameId, BK_CPAGE_NOTIFY_TAKE_OUT, 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const u32 f = frameId;
        FrRectF r = Client(w);
        const u32 top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        if (Shown(f, BK_CPAGE_TITLE)) Dock(f, BK_CPAGE_TITLE, top, &r);
        Dock(f, BK_CPAGE_RULE, top, &r);
        MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(f));
        Dock(f, BK_CPAGE_TAKE_OUT, MARGINS_BOTTOM | MARGINS_CENTER | MARGINS_TAKE_HEIGHT, &r);
        Dock(f, BK_CPAGE_BODY, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case BK_CIPHER_PAGE_MSG_SET: Set(u32(w)); return 0;
            case BK_CIPHER_PAGE_MSG_ENABLE:
                if (const u32 b = Child(BK_CPAGE_TAKE_OUT)) FrameEnable(b, w != 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    void Set(u32 page) {
        // Page 0 or a page past the slots leaves the old text standing.
        if (page == 0 || page >= BkContextGet()->slotCount) return;
        const BkPageInfo pi = BkUtilGetPageInfo(page);
        SetBody(frameId, BK_CPAGE_BODY, body, pi.texts.body);
        // Page 0 has returned above, so the title can only be in plain, not a text id. Null hides
        // the title frame, and OnSize then gives its room to the body.
        const BkTitle title = BkPageInfoGetTitle(pi);
        if (const u32 t = Child(BK_CPAGE_TITLE); t && title.plain) CtlTextSetLiteral(t, title.plain);
        Show(frameId, BK_CPAGE_TITLE, title.plain != nullptr);
        FrameQueueLayout(frameId);
    }

    u32 body = 0;  // the markup frame inside the view
};

}  // namespace

u32 BkCipherTocProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CToc>::Proc(info, w, l);
}

u32 BkCipherSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSlot>::Proc(info, w, l);
}

u32 BkCipherPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPage>::Proc(info, w, l);
}
