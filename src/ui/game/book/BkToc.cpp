/*
 * Builds the faces of an open book: the page base, the left and right page, the contents and one
 * line of the contents. Each face has the base as its class base, so messages it does not handle
 * itself, such as the side it lies on, reach the base, which paints the paper before the face adds
 * its corner. A set message loads page data from the shared context and decides which children are
 * visible; the following layout then docks just those. Presses go up as notices, from line to list
 * to face to book, and no face changes the book itself.
 */
#include "ui/game/book/BkToc.h"

#include <algorithm>

#include "base/rtl/Handle.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkBook.h"
#include "ui/game/book/BkContext.h"
#include "ui/game/book/BkFace.h"
#include "ui/game/book/BkUtil.h"

namespace {

constexpr u32 kTextLiteral = 8, kTextPageNumber = 4;
constexpr u32 kTextTakeOut = 69950, kTextBookAction = 31437, kTextMissing = 69949, kTextInsert = 69948;
using namespace IBkFace;

// ---- page base

class CBase final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, 0, kTransparent); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // The side starts at 2, so the base paints nothing until a face has told it 0 for left or
        // 1 for right.
        if (!p || side == 2) return;
        u32 art = BK_ART_RIGHT_PAGE;
        // The cipher book has a single face, so its art wins over the side. Only a left page has a
        // variant without a picture.
        if (Kind() == kCipherKind)
            art = BK_ART_CIPHER_PAGE;
        else if (side == 0)
            art = noPicture ? BK_ART_LEFT_PAGE_PLAIN : BK_ART_LEFT_PAGE;
        HHandle material = BkArtGet(art);
        if (!material) return;
        const FrSizeF size = BkArtGetSize(art);
        // The scale is the share of the art that a 256 by 450 face covers: art of 512 by 512 would
        // give 0.5 and about 0.88.
        FrameAddModel(frameId, p->outer, material, {256 / size.w, 450 / size.h}, {0, 0}, 0, nullptr);
        HandleClose(material);
    }
    void OnGetMargins(uintptr_t l) override {
        // The order is left, top, right, bottom. The left page swaps the 8 and the 20, so the wide
        // margin stays on the outer edge of either page.
        FrRectF m{8, 20, 20, 24};
        if (Kind() == kCipherKind)
            m = {8, 12, 16, 24};
        else if (side == 0)
            m = {20, 12, 8, 24};
        if (l) *reinterpret_cast<FrRectF*>(l) = m;
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, kBkFaceSize); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_PAGE_MSG_NO_PICTURE && info->code != BK_PAGE_MSG_SIDE) return FrameDefProc(info, w, l);
        // Both messages store one value the paint depends on, so they share this path. The painted
        // content is dropped only when the value really changes.
        u32& field = info->code == BK_PAGE_MSG_SIDE ? side : noPicture;
        if (field != u32(w)) FrameClearContent(frameId);
        field = u32(w);
        return 0;
    }

private:
    u32 noPicture = 0;
    u32 side = 2;
};

// ---- faces

struct Left : CFace {
    s32 page = -1;
};

// Fills the left face for a page: picture, buttons and book name. It gathers whether any child
// appeared or vanished, because only that calls for a new layout.
void LeftSet(Left* s, u32 page) {
    const u32 f = s->frameId;
    s->page = s32(page);
    const BkPageInfo info = BkUtilGetPageInfo(page);
    SetText(f, BK_LEFT_NAME, BkUtilGetBookName());
    const ConstItemBookEntry* e = info.entry;
    bool changed = false;
    if (info.present && e && e->fileId) {
        // The record lives on the stack, so the picture frame has to take what it needs while the
        // message is being sent.
        const BkPicture picture{(e->value & BK_ENTRY_UI_TEXTURE) ? 0u : 1u, e->fileId,
                                (e->value & BK_ENTRY_ICON) ? u32(BK_PICTURE_ICON) : u32(BK_PICTURE_PAGE), 0};
        if (const u32 c = Child(f, BK_LEFT_PICTURE)) FrameSendMessage(c, BK_PICTURE_MSG_SET, uintptr_t(&picture), 0);
        // The face sends this to itself; its own OnControl does not know the code and hands it
        // down to the page base, which then picks the matching paper.
        FrameSendMessage(f, BK_PAGE_MSG_NO_PICTURE, 0, 0);
        changed |= Show(f, BK_LEFT_PICTURE, true);
    } else {
        FrameSendMessage(f, BK_PAGE_MSG_NO_PICTURE, 1, 0);
        changed |= Show(f, BK_LEFT_PICTURE, false);
    }
    // Taking out needs a page that is in the book and whose entry is marked removable, so a
    // missing page never offers the button.
    changed |= Show(f, BK_LEFT_TAKE_OUT, info.present && e && (e->value & BK_ENTRY_REMOVABLE));
    changed |= Show(f, BK_LEFT_BOOK_ACTION, (BkContextGet()->flags & BK_BOOK_ACTION) != 0);
    // The button stays visible but disabled while the instance type is not 0.
    if (const u32 c = Child(f, BK_LEFT_BOOK_ACTION)) FrameEnable(c, MsCliGetInstanceType() == 0);
    if (changed) FrameQueueLayout(f);
}

struct Right : CFace {
    // It is -1 until the first set, and page 0 is the contents, so tests for a real page use page
    // > 0.
    s32 page = -1;
    // The page of the last set, by which RightSet tells a turn from a refresh. Starting at -1, it
    // makes the first set count as a turn.
    s32 previous = -1;
    u32 body = 0;  // the markup frame inside the view
};

// Switches the right face between its two looks. A missing page shows a notice and, if the reader
// carries the page item, the insert button; a present page shows the rule and whatever title and
// text it has.
void RightMissing(Right* s, bool missing) {
    const u32 f = s->frameId;
    const bool held = missing && s->page > 0 && BkUtilFindPageItem(u32(s->page)) != 0;
    const BkPageInfo info = BkUtilGetPageInfo(s->page > 0 ? u32(s->page) : 0);
    Show(f, BK_RIGHT_INSERT, held);
    Show(f, BK_RIGHT_INSERT_TEXT, held);
    Show(f, BK_RIGHT_MISSING_TEXT, missing);
    Show(f, BK_RIGHT_MISSING_PICTURE, missing);
    Show(f, BK_RIGHT_RULE, !missing);
    Show(f, BK_RIGHT_BODY, !missing && info.texts.body);
    Show(f, BK_RIGHT_TITLE, !missing && BkPageInfoGetTitle(info).plain);
    // RightSize chooses its arrangement by the visibility set above, so the layout has to be
    // queued after it.
    FrameQueueLayout(f);
}

void RightSet(Right* s, u32 page) {
    const u32 f = s->frameId;
    s->page = s32(page);
    const BkPageInfo info = BkUtilGetPageInfo(page);
    if (info.texts.body) {
        if (s->body) CtlTextMlSetText(s->body, TextChars(BkPlainText(info.texts.body)));
        // A turn starts the new page at its top. A refresh of the same page, as after an inventory
        // change, leaves the reader's scroll position alone.
        if (s32(page) != s->previous)
            if (const u32 view = Child(f, BK_RIGHT_BODY)) FrameSendMessage(view, CTL_VIEW_MSG_SET_VERT_POS, 0, 0);
    }
    // The corner mark depends on whether the page is the last.
    if (s32(page) != s->previous) FrameClearContent(f);
    // Stored only now, since both comparisons above need the old value.
    s->previous = s32(page);
    SetText(f, BK_RIGHT_NUMBER, TextFormat(kTextPageNumber, {TextNum(1, page)}));
    const BkTitle title = BkPageInfoGetTitle(info);
    // Without a title the old words stay in the control, but RightMissing hides it.
    if (const u32 t = Child(f, BK_RIGHT_TITLE); t && title.plain) CtlTextSetLiteral(t, title.plain);
    // The message comes back to this face's own OnControl and runs RightMissing, which reads the
    // page stored above.
    FrameSendMessage(f, BK_PAGE_RIGHT_MSG_MISSING, info.present ? 0 : 1, 0);
}

// Each dock that takes its height shrinks the rectangle for the next, so the order of the calls is
// the order on the page.
void RightSize(u32 f, FrRectF r) {
    // The missing picture's visibility stands for the whole look, since RightMissing sets it from
    // that flag alone.
    if (Shown(f, BK_RIGHT_MISSING_PICTURE)) {
        Dock(f, BK_RIGHT_NUMBER, MARGINS_BOTTOM | MARGINS_CENTER, &r);
        MarginsInsetRect(MARGINS_TOP, &r, 100);
        Dock(f, BK_RIGHT_MISSING_PICTURE, MARGINS_TOP | MARGINS_CENTER | MARGINS_TAKE_HEIGHT, &r);
        MarginsInsetRect(MARGINS_TOP, &r, 20);
        Dock(f, BK_RIGHT_MISSING_TEXT, MARGINS_TOP | MARGINS_CENTER | MARGINS_TAKE_HEIGHT, &r);
        MarginsInsetRect(MARGINS_TOP, &r, 20);
        // The insert button and its text side by side, centred as a pair.
        const u32 button = Child(f, BK_RIGHT_INSERT), text = Child(f, BK_RIGHT_INSERT_TEXT);
        if (!button || !text) return;
        const FrSizeF b = FrameMeasure(button, {r.x1 - r.x0, r.y1 - r.y0});
        const FrSizeF t = FrameMeasure(text, {r.x1 - r.x0, r.y1 - r.y0});
        // The pair is centred as one block with a gap of 10. A button 20 wide and a text 100 wide
        // make 130, so in a width of 230 the pair runs from 50 to 180. When the two do not fit,
        // the width is cut to the rectangle and the pair starts at its left edge.
        const float width = std::min(b.w + 10 + t.w, r.x1 - r.x0), height = std::max(b.h, t.h);
        FrRectF pair{r.x0 + (r.x1 - r.x0 - width) / 2, r.y1 - height, 0, r.y1};
        pair.x1 = pair.x0 + width;
        // Docking the button takes its width out of the pair, so after the gap the text gets just
        // what is left.
        MarginsGetContentRect(button, MARGINS_TAKE_WIDTH | MARGINS_LEFT | MARGINS_CENTER, &pair, nullptr);
        MarginsInsetRect(MARGINS_LEFT, &pair, 10);
        MarginsGetContentRect(text, MARGINS_LEFT | MARGINS_CENTER, &pair, nullptr);
        return;
    }
    const u32 dockTop = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
    // A hidden title must not be docked, or it would still take its height and push the rule down.
    if (Shown(f, BK_RIGHT_TITLE)) Dock(f, BK_RIGHT_TITLE, dockTop, &r);
    Dock(f, BK_RIGHT_RULE, dockTop, &r);
    MarginsInsetRect(MARGINS_TOP, &r, HalfLine(f));
    Dock(f, BK_RIGHT_NUMBER, MARGINS_BOTTOM | MARGINS_CENTER, &r);
    // The number's dock does not take its height, so 32 units are set aside by hand to keep the
    // text clear of it.
    MarginsInsetRect(MARGINS_BOTTOM, &r, 32);
    Dock(f, BK_RIGHT_BODY, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r);
}

struct Toc : CFace {
    u32 empty = 0;
    u32 side = 2;
    u32 list = 0;
};

// Shows the contents lines of a range of pages. An empty range makes the face a title page
// instead, with the book's picture and title in place of the list.
void TocSet(Toc* s, const BkTocRange& range) {
    const u32 f = s->frameId;
    const BkContext* c = BkContextGet();
    s->empty = range.first == range.end;
    s->side = range.side;
    FrameSendMessage(f, BK_PAGE_MSG_SIDE, range.side, 0);
    bool changed = false;
    const bool picture = s->empty && c->picture;
    if (picture) {
        const BkPicture p{1, c->picture, BK_PICTURE_PAGE, 0};
        if (const u32 holder = Child(f, BK_TOC_PICTURE)) FrameSendMessage(holder, BK_PICTURE_MSG_SET, uintptr_t(&p), 0);
    }
    changed |= Show(f, BK_TOC_PICTURE, picture);
    if (s->list) {
        FrameSendMessage(s->list, CTL_FLIST_MSG_CLEAR, 0, 0);
        // The end is exclusive and capped by the book: a range from 1 to 13 in a book of 6 slots
        // lists pages 1 to 5.
        for (u32 page = range.first; page < range.end && page < c->slotCount; ++page) {
            // The page number serves as the item's id, and BkTocRaiseLine depends on that to tell
            // which page a line stands for.
            u32 line = CtlFrameListGetItem(s->list, page);
            if (!line) line = CtlFrameListAddItem(s->list, 0, page, BkTocEntryProc, 0);
            if (line) FrameSendMessage(line, BK_TOC_ENTRY_MSG_SET, page, 0);
        }
    }
    changed |= Show(f, BK_TOC_LIST, !s->empty);
    // Both 0 and kBkNoTitle mean that the book has no title of its own.
    const bool title = s->empty && c->title != kBkNoTitle && c->title != 0;
    if (title) SetText(f, BK_TOC_TITLE, TextGet(c->title));
    changed |= Show(f, BK_TOC_TITLE, title);
    SetText(f, BK_TOC_HEADING, BkUtilGetBookName());
    if (changed) FrameQueueLayout(f);
}

struct Entry : UiCtlInstance {
    s32 page = -1;
};

// Fills one contents line. The button has three looks: the page is in the book, its item is
// carried and can be inserted, or neither, and only the second can be pressed.
void EntrySet(Entry* s, u32 page) {
    const u32 f = s->frameId;
    s->page = s32(page);
    const BkPageInfo info = BkUtilGetPageInfo(page);
    const bool cipher = Kind() == kCipherKind;
    if (const u32 button = Child(f, BK_ENTRY_INSERT)) {
        u32 style = BK_INSERT_NONE, state = kBkButtonOwnState;
        bool enabled = false;
        if (info.present) {
            style = BK_INSERT_PRESENT, state = 0;
        } else if (info.item) {
            style = cipher ? BK_INSERT_CIPHER : BK_INSERT_MISSING, enabled = true;
        }
        FrameSendMessage(button, BK_BUTTON_MSG_SET_STYLE, style, 0);
        FrameSendMessage(button, BK_BUTTON_MSG_SET_STATE, state, 0);
        FrameEnable(button, enabled);
        // A button that cannot insert loses its mouse flags too, besides being disabled.
        FrameSetMouseFlags(button, enabled ? 0x11 : 0, ~0u);
    }
    Show(f, BK_ENTRY_NUMBER, !cipher);
    // The layout may hide the leader again when the line gets too narrow; showing it here gives
    // each new page a fresh start.
    Show(f, BK_ENTRY_LEADER, !cipher);
    if (!cipher) SetText(f, BK_ENTRY_NUMBER, TextFormat(kTextPageNumber, {TextNum(1, page)}));
    const BkTitle title = BkPageInfoGetTitle(info);
    if (const u32 t = Child(f, BK_ENTRY_TITLE); t && title.plain) CtlTextBtnSetLiteral(t, title.plain, 256);
    Show(f, BK_ENTRY_TITLE, title.plain != nullptr);
    FrameQueueLayout(f);
}

// The button goes to the left edge and the number to the right, then the title takes its width
// from the rest, and the dots get what remains.
void EntrySize(u32 f, FrRectF r) {
    const float half = HalfLine(f), line = FrameGetTextHeight(f);
    Dock(f, BK_ENTRY_INSERT, MARGINS_TAKE_WIDTH | MARGINS_LEFT | MARGINS_CENTER, &r);
    MarginsInsetRect(MARGINS_LEFT, &r, 2);
    if (Shown(f, BK_ENTRY_NUMBER)) {
        const u32 n = Child(f, BK_ENTRY_NUMBER);
        const FrSizeF m = FrameMeasure(n, {r.x1 - r.x0, r.y1 - r.y0});
        // The number gets 4 units more than it measures; EntryMeasure adds the same 4 and the same
        // half line, and the two must stay in step.
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, m.w + 4, m.h, 0, 0, 0, 0};
        MarginsGetContentRect(n, MARGINS_TAKE_WIDTH | MARGINS_RIGHT | MARGINS_CENTER, &r, &spec);
        MarginsInsetRect(MARGINS_RIGHT, &r, half);
    }
    MarginsSpec title{MARGINS_HEIGHT_MIN, 0, 2 * line, 0, 0, 0, 0};
    Dock(f, BK_ENTRY_TITLE, MARGINS_TAKE_WIDTH | MARGINS_LEFT | MARGINS_CENTER, &r, &title);
    // The dots need more than two line heights of free space: at a height of 12 a gap of 25 shows
    // them and one of 24 does not. A cipher line has no number and therefore no dots.
    const bool leader = Shown(f, BK_ENTRY_NUMBER) && r.x1 - r.x0 > 2 * line;
    Show(f, BK_ENTRY_LEADER, leader);
    if (leader) {
        MarginsInsetRect(MARGINS_LEFT, &r, half);
        Dock(f, BK_ENTRY_LEADER, MARGINS_FILL_WIDTH | MARGINS_CENTER, &r);
    }
}

FrSizeF EntryMeasure(u32 f, FrSizeF available) {
    FrSizeF out{0, 0};
    const float half = FrameGetTextHeight(f) / 2;
    // Adds up the visible children with the gaps EntrySize leaves. A button 16 wide, a number 10
    // wide, a half line of 6 and a title of 80 give 18 + 20 + 80 = 118. The dots are left out, as
    // they only fill spare room and would otherwise widen the line.
    auto add = [&](u32 id, float inset) {
        const u32 c = Child(f, id);
        if (!c || !FrameIsVisible(c)) return;
        const FrSizeF m = FrameMeasure(c, available);
        out.w += m.w + inset;
        out.h = std::max(out.h, m.h);
    };
    add(BK_ENTRY_INSERT, 2);
    add(BK_ENTRY_NUMBER, 4 + half);
    add(BK_ENTRY_TITLE, 0);
    const FrRectF m = FrameGetMargins(f);
    out.w += m.x0 + m.x1;
    out.h += m.y0 + m.y1;
    return out;
}

class CLeft final : public Left {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        UiMakeButton(f, BK_LEFT_TAKE_OUT, 0x8100, kTextTakeOut);
        UiMakeButton(f, BK_LEFT_BOOK_ACTION, 0x8100, kTextBookAction);
        Create(f, 256, BK_LEFT_PICTURE, BkPictureProc);
        Create(f, 256, BK_LEFT_NAME, BkArtText13Proc);
        Create(f, 0x500, BK_LEFT_RULE, UiCtlTextShyProc);
        // Side 0 passes through to the base and turns on the left paper; until then nothing is
        // painted.
        FrameSendMessage(f, BK_PAGE_MSG_SIDE, 0, 0);
    }
    void PaintOver(const FrPaintInfo& p) override { BkArtDrawCorner(frameId, 1, p.outer); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        // Neither notice carries a page, so the receiver has to know which page the left face
        // shows.
        if (n->childId == BK_LEFT_TAKE_OUT) FrameNotifyParent(frameId, BK_FACE_NOTIFY_TAKE_OUT, 0, 0);
        if (n->childId == BK_LEFT_BOOK_ACTION) FrameNotifyParent(frameId, BK_FACE_NOTIFY_BOOK_ACTION, 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const u32 f = frameId;
        FrRectF r = Client(w);
        const u32 top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        Dock(f, BK_LEFT_NAME, top, &r);
        Dock(f, BK_LEFT_RULE, top, &r);
        // Both dock to the bottom and take their height, so the book action lies lowest and the
        // take-out button sits above it. A hidden button takes no room.
        for (u32 id : {BK_LEFT_BOOK_ACTION, BK_LEFT_TAKE_OUT}) {
            if (!Shown(f, id)) continue;
            MarginsSpec spec{MARGINS_WIDTH_MAX, 100, 0, 0, 0, 0, 0};
            Dock(f, id, MARGINS_BOTTOM | MARGINS_CENTER | MARGINS_TAKE_HEIGHT, &r, &spec);
        }
        // Docked last, so the picture is centred in the space between the rule and the buttons.
        if (Shown(f, BK_LEFT_PICTURE)) Dock(f, BK_LEFT_PICTURE, MARGINS_CENTER, &r);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_FACE_MSG_SET) return FrameDefProc(info, w, l);
        LeftSet(this, u32(w));
        return 0;
    }
};

class CRight final : public Right {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        body = CreateBody(f, BK_RIGHT_BODY);
        if (const u32 view = Child(BK_RIGHT_BODY)) FrameSetMouseFlags(view, 0, kTransparent);
        Create(f, 256, BK_RIGHT_TITLE, BkArtText13Proc);
        Create(f, 0x500, BK_RIGHT_RULE, UiCtlTextShyProc);
        if (const u32 image = Create(f, 256, BK_RIGHT_MISSING_PICTURE, CtlImgProc)) {
            HHandle material = BkArtGet(BK_ART_MISSING_PAGE);
            CtlImgSetImage(image, material, {101.0f / 128, 103.0f / 128}, {0, 0}, {128, 128});
            HandleClose(material);
        }
        UiSetText(Create(f, 256, BK_RIGHT_MISSING_TEXT, BkArtText13Proc), kTextMissing);
        // The style never changes, because this button is shown only for a missing page whose item
        // is carried.
        if (const u32 b = Create(f, 256, BK_RIGHT_INSERT, BkButtonProc))
            FrameSendMessage(b, BK_BUTTON_MSG_SET_STYLE, BK_INSERT_MISSING, 0);
        UiSetText(Create(f, 256, BK_RIGHT_INSERT_TEXT, BkArtText13Proc), kTextInsert);
        Create(f, 256, BK_RIGHT_NUMBER, BkArtText14Proc);
        FrameSendMessage(f, BK_PAGE_MSG_SIDE, 1, 0);
    }
    void PaintOver(const FrPaintInfo& p) override {
        // The corner is left off the last page: with 6 slots, page 5 gives 5 + 1 = 6 and no
        // corner. BkContextGet asserts without a context, so its existence is tested first.
        if (BkContextExists() && s32(BkContextGet()->slotCount) != page + 1) BkArtDrawCorner(frameId, 0, p.outer);
    }
    void OnChildNotify(uintptr_t w) override {
        // The page travels with the notice, and the test keeps an unset face or the contents from
        // asking for an insert.
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            n && n->childId == BK_RIGHT_INSERT && n->code == CTL_BTN_NOTIFY_ACTIVATED && page > 0)
            FrameNotifyParent(frameId, BK_FACE_NOTIFY_INSERT, u32(page), 0);
    }
    void OnSize(uintptr_t w) override { RightSize(frameId, Client(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case BK_PAGE_RIGHT_MSG_MISSING: RightMissing(this, w != 0); return 0;
            case BK_FACE_MSG_SET: RightSet(this, u32(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CToc final : public Toc {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        Create(f, 0x9000, BK_TOC_TITLE, BkArtText13Proc);
        Create(f, 256, BK_TOC_PICTURE, BkPictureProc);
        UiSetText(Create(f, 256, BK_TOC_HEADING, BkArtText14Proc), kBkContentsTitle);
        Create(f, 0x500, BK_TOC_RULE, UiCtlTextShyProc);
        list = BkTocCreateList(f, BK_TOC_LIST);
    }
    void PaintOver(const FrPaintInfo& p) override {
        // Contents on the left side get no corner; the side is the one given with the last range.
        if (side == 1) BkArtDrawCorner(frameId, 0, p.outer);
    }
    void OnChildNotify(uintptr_t w) override { BkTocRaiseLine(frameId, BK_TOC_LIST, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t w) override {
        const u32 f = frameId;
        FrRectF r = Client(w);
        const u32 top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        Dock(f, BK_TOC_HEADING, top, &r);
        Dock(f, BK_TOC_RULE, top, &r);
        MarginsInsetRect(MARGINS_TOP, &r, HalfLine(f));
        // TocSet shows either the list or the picture and title, so the hidden ones are skipped
        // and the shown ones start right below the rule.
        if (Shown(f, BK_TOC_LIST)) {
            MarginsInsetRect(MARGINS_BOTTOM, &r, 32);
            Dock(f, BK_TOC_LIST, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r);
        }
        if (Shown(f, BK_TOC_PICTURE)) {
            Dock(f, BK_TOC_PICTURE, MARGINS_TOP | MARGINS_CENTER | MARGINS_TAKE_HEIGHT, &r);
            MarginsInsetRect(MARGINS_TOP, &r, HalfLine(f));
        }
        if (Shown(f, BK_TOC_TITLE)) Dock(f, BK_TOC_TITLE, MARGINS_TOP | MARGINS_FILL_WIDTH, &r);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_FACE_MSG_SET) return FrameDefProc(info, w, l);
        if (const auto* range = reinterpret_cast<const BkTocRange*>(w)) TocSet(this, *range);
        return 0;
    }
};

class CEntry final : public Entry {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        if (const u32 t = Create(f, 0x300, BK_ENTRY_TITLE, CtlTextBtnProc)) {
            const u32 colour = 0xFF054B50, hover = 0xFF09828B;
            FrameSendMessage(t, CTL_TEXT_BTN_MSG_SET_COLOR, uintptr_t(&colour), 0);
            FrameSendMessage(t, CTL_TEXT_BTN_MSG_SET_HOVER_COLOR, uintptr_t(&hover), 0);
        }
        if (const u32 t = Create(f, CTL_TEXT_SINGLE_LINE, BK_ENTRY_LEADER, BkArtText12Proc)) {
            std::u16string dots;
            // Makes 64 characters on a single line; EntrySize decides how much width they get.
            for (u32 i = 0; i < 32; ++i) dots += u" .";
            CtlTextSetText(t, TextChars(BkPlainText(dots.c_str())));
        }
        Create(f, 0x300, BK_ENTRY_NUMBER, BkArtText12Proc);
        Create(f, 0x8300, BK_ENTRY_INSERT, BkButtonProc);
        // The line itself ignores the mouse, and its title and insert button raise the notices.
        FrameSetMouseFlags(f, 0, kTransparent);
    }
    void OnGetMargins(uintptr_t l) override {
        if (l) *reinterpret_cast<FrRectF*>(l) = {0, 4, 0, 4};
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        // The line does not name its page. The list wraps this notice in its own, where the line's
        // id gives the page.
        if (n->childId == BK_ENTRY_INSERT && n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, BK_TOC_LINE_INSERT, 0, 0);
        if (n->childId == BK_ENTRY_TITLE && n->code == CTL_TEXT_BTN_NOTIFY_CLICK) FrameNotifyParent(frameId, BK_TOC_LINE_TURN, 0, 0);
    }
    void OnSize(uintptr_t w) override { EntrySize(frameId, Client(w)); }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, EntryMeasure(frameId, {m->availableWidth, m->availableHeight}));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_TOC_ENTRY_MSG_SET) return FrameDefProc(info, w, l);
        EntrySet(this, u32(w));
        return 0;
    }
};

}  // namespace

// The id given belongs to the scrolled view, but the list inside it is returned, because lines are
// added to the list. Zero means that one of the two could not be made, and TocSet then skips the
// lines.
u32 BkTocCreateList(u32 face, u32 id) {
    const u32 view = Create(face, 0x8100, id, BkArtViewProc);
    if (!view) return 0;
    const u32 list = CtlViewCreateContent(view, 0, CtlFrameListProc, 0);
    FrameSetMouseFlags(view, 0, kTransparent);
    if (list) FrameSetMouseFlags(list, 0, kTransparent);
    return list;
}

bool BkTocRaiseLine(u32 face, u32 listId, const FrNotifyInfo* n) {
    if (!n || n->childId != listId || n->code != CTL_FLIST_NOTIFY_ITEM || !n->wparam) return false;
    const auto* line = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
    if (line->code == BK_TOC_LINE_INSERT || line->code == BK_TOC_LINE_TURN) FrameNotifyParent(face, line->code, line->childId, 0);
    return true;
}

// Wraps plain text as the argument of a literal text, giving the coded form the text controls are
// set from. Null counts as an empty text.
const u16* BkPlainText(const char16_t* text) { return TextFormat(kTextLiteral, {TextStr(7, text ? text : u"")}); }

// The faces name this procedure as their class base in CFace::OnClassQuery, so it keeps the side
// and picture state for each face frame.
u32 BkPageBaseProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBase>::Proc(info, w, l);
}

u32 BkPageLeftProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLeft>::Proc(info, w, l);
}

u32 BkPageRightProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRight>::Proc(info, w, l);
}

u32 BkTocPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CToc>::Proc(info, w, l);
}

u32 BkTocEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEntry>::Proc(info, w, l);
}
