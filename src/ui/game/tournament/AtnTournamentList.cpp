/*
 * Shows the tournaments of the client's table as sorted rows, together with the details of the
 * selected one and the page's buttons. Rebuild and marks messages enter at the page and go down to
 * the list, which compares its rows with the table and hands them their records and mark flags.
 * Selections and double clicks climb the other way, through the frame list and the list frame to
 * the page, whose stored id decides whether Open is enabled. A row's child id is its tournament
 * id, and that key ties the rows to the table, the sort order and the selection.
 */
#include "ui/game/tournament/AtnTournamentList.h"

#include <algorithm>
#include <vector>

#include "base/rtl/Log.h"
#include "client/MsCliTourn.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "image/FntColor.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/tournament/AtnLayout.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentDetail.h"

namespace IAtnTournamentList {

constexpr u32 kOpenText = 59774, kCloseText = 40, kCaptionText = 59773, kMarkText = 65453;
constexpr float kButtonWidth = 120, kRowHeight = 32;
constexpr u32 kMarkFont = 2;

// Zero means that no tournament is selected; PageSelect disables the Open button for it.
struct Page : UiCtlInstance {
    u32 selected = 0;
};
struct List : UiCtlInstance {
    u32 selected = 0;
};

void Send(u32 parent, u32 child, u32 message, uintptr_t w = 0) {
    if (const u32 c = FrameGetChild(parent, child)) FrameSendMessage(c, message, w, 0);
}

// A missing or hidden child is passed over and leaves the rectangle as it was, so its room goes to
// the children docked after it.
void Dock(u32 parent, u32 id, u32 flags, FrRectF* r, MarginsSpec* spec = nullptr) {
    if (const u32 c = FrameGetChild(parent, id); c && FrameIsVisible(c)) MarginsGetContentRect(c, flags, r, spec);
}

// ---- List page ----

void PageSelect(Page* p, u32 id) {
    // The id is stored even while the button is missing, because OnAttach calls this again with
    // the stored id once the children exist.
    p->selected = id;
    if (const u32 b = FrameGetChild(p->frameId, kAtnListOpen)) FrameEnable(b, id ? 1 : 0);
}

void PageNotify(Page* p, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kAtnListClose:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(p->frameId, ATN_LIST_NOTIFY_CLOSE, 0, 0);
            return;
        case kAtnListOpen:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED && p->selected)
                FrameNotifyParent(p->frameId, ATN_LIST_NOTIFY_OPEN, p->selected, 0);
            return;
        case kAtnListList:
            // A double click carries no id of its own: it presses Open if that button is enabled,
            // and so opens the id stored by the last selection.
            if (n->code == ATN_TLIST_NOTIFY_SELECTED) PageSelect(p, u32(n->wparam));
            else if (n->code == ATN_TLIST_NOTIFY_DOUBLE)
                if (const u32 b = FrameGetChild(p->frameId, kAtnListOpen); b && FrameIsEnabled(b)) CtlBtnClick(b);
            return;
        default: return;
    }
}

void PageSize(u32 f, const FrSizeMsg* s) {
    const float line = FrameGetTextHeight(f);
    FrRectF r{0, 0, s->clientWidth, s->clientHeight};
    Dock(f, kAtnListCaption, 0x130, &r);
    r.y1 -= line;
    AtnRectFit(&r);
    // The buttons are docked in a copy, so r keeps its edges for the list.
    FrRectF copy = r;
    for (u32 id : {kAtnListClose, kAtnListOpen}) {
        MarginsSpec spec{MARGINS_WIDTH_MAX, kButtonWidth, 0, 0, 0, 0, 0};
        Dock(f, id, id == kAtnListClose ? 0x89 : 0x109, &copy, &spec);
    }
    float buttons = 0;
    for (u32 id : {kAtnListClose, kAtnListOpen})
        if (const u32 b = FrameGetChild(f, id)) buttons = std::max(buttons, FrameMeasure(b, {kButtonWidth, 0}).h);
    // The list starts past the taller button and one text line: a button height of 24 and a line
    // of 14 move y0 from 0 to 38. The min keeps y0 from passing y1 on a very low page.
    r.y0 = std::min(r.y1, r.y0 + buttons + line);
    Dock(f, kAtnListList, 0x60, &r);
}

// ---- Tournament list ----

u32 Rows(u32 listFrame) {
    // The rows live in the view's content frame, one level below the view. While the view is
    // missing this gives 0, and ListMarks and ListRebuild then return at once.
    const u32 view = FrameGetChild(listFrame, kAtnTournListView);
    return view ? CtlViewGetContent(view) : 0;
}

void ListSelect(List* l, u32 id) {
    // An id that has left the table counts as no selection.
    if (id && !MsCliGetTournament(id)) id = 0;
    l->selected = id;
    // With id 0 the details get no message, while the page is still told below, so that it can
    // disable Open.
    if (id) {
        Send(l->frameId, kAtnTournListDetail, ATN_DETAIL_MSG_SET, id);
        Send(l->frameId, kAtnTournListDetail, ATN_DETAIL_MSG_REFRESH);
    }
    FrameNotifyParent(l->frameId, ATN_TLIST_NOTIFY_SELECTED, id, 0);
}

void ListMarks(List* l) {
    const u32 rows = Rows(l->frameId);
    if (!rows) return;
    u32 frame = 0, key = 0;
    // The walk goes on from the last key and sends each row 1 or 0, so a mark that no longer
    // applies is taken off. Rows added by ListRebuild have no mark until this runs.
    for (CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &frame, &key); frame;
         CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &frame, &key))
        FrameSendMessage(frame, ATN_ROW_MSG_MARK, MsCliGetTournamentRegistration(key) ? 1 : 0, 0);
}

void ListRebuild(List* l) {
    const u32 rows = Rows(l->frameId);
    if (!rows) return;
    if (MsCliGetTournamentCount() == 0) {
        FrameSendMessage(rows, CTL_FLIST_MSG_CLEAR, 0, 0);
        return;
    }
    // Read before rows are added or removed; afterwards it could not tell a first fill from an
    // update.
    const bool wasEmpty = CtlFrameListIsEmpty(rows) != 0;
    std::vector<const MsCliTournament*> records;
    u32 at = 0;
    while (const MsCliTournament* t = MsCliTournamentIterNext(&at))
        if (t->id) records.push_back(t);
    // Ordered by id for the binary search below; the order on screen comes from
    // AtnTournListCompare.
    std::sort(records.begin(), records.end(), [](auto* a, auto* b) { return a->id < b->id; });
    std::vector<u32> ids;
    for (const MsCliTournament* t : records) ids.push_back(t->id);
    auto known = [&](u32 id) { return std::binary_search(ids.begin(), ids.end(), id); };
    // Keys are collected first and removed after the walk, because the walk finds the next row
    // from the key of the current one, which must still be in the list.
    std::vector<u32> gone;
    u32 frame = 0, key = 0;
    for (CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &frame, &key); frame;
         CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &frame, &key))
        if (!known(key)) gone.push_back(key);
    for (u32 id : gone) FrameSendMessage(rows, CTL_FLIST_MSG_REMOVE, id, 0);
    for (const MsCliTournament* t : records) {
        // A row that is already there is kept and gets its new record. With rows 3 and 5 and a
        // table of 5 and 8, row 3 is removed, row 5 updated and row 8 added.
        u32 row = CtlFrameListGetItem(rows, t->id);
        if (!row) row = CtlFrameListAddItem(rows, 0, t->id, AtnTournRowProc, 0);
        if (row) FrameSendMessage(row, ATN_ROW_MSG_RECORD, uintptr_t(t), 0);
    }
    // A start that moved moves its row.
    CtlFrameListResortAll(rows);
    // Only a first fill picks the top row; an update of a list that had rows leaves the choice
    // alone. This comes after the resort, so the first item is the one at the top.
    if (wasEmpty) {
        CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &frame, &key);
        if (frame) CtlFrameListGroupSet(rows, key);
    }
    Send(l->frameId, kAtnTournListDetail, ATN_DETAIL_MSG_REFRESH);
}

void ListSize(u32 f, const FrSizeMsg* s) {
    FrRectF r{0, 0, s->clientWidth, s->clientHeight};
    if (const u32 d = FrameGetChild(f, kAtnTournListDetail)) {
        const float h = FrameMeasure(d, {s->clientWidth, 0}).h;
        // The details are shown only if they fit in half the height: measured at 180 they show in
        // a height of 400 (200 >= 180) and are hidden in one of 300 (150), where the rows get all
        // the room.
        const bool show = s->clientHeight * 0.5f >= h;
        FrameShow(d, show ? 1 : 0);
        if (show) {
            FrameSetRect(d, {0, 0}, {s->clientWidth, h});
            r.y0 = std::min(r.y1, r.y0 + h + FrameGetTextHeight(f));
        }
    }
    Dock(f, kAtnTournListView, 0x60, &r);
}

// ---- Row ----

void RowSize(u32 f, const FrSizeMsg* s) {
    const float w = s->clientWidth, h = s->clientHeight;
    if (const u32 c = FrameGetChild(f, kAtnRowHighlight)) FrameSetRect(c, {0, 2}, {w, std::max(0.0f, h - 4)});
    // Worked from the right edge inwards: with w 300 and a mark 20 wide, the mark stands at x 276
    // and the name runs from 4 to 272. Without a mark the name runs to 296.
    float right = w - 4;
    if (const u32 m = FrameGetChild(f, kAtnRowMark)) {
        const FrSizeF ms = FrameMeasure(m, {w, h});
        right -= ms.w;
        FrameSetRect(m, {right, 4}, {ms.w, std::max(0.0f, h - 8)});
        right -= 4;
    }
    if (const u32 c = FrameGetChild(f, kAtnRowName)) FrameSetRect(c, {4, 4}, {std::max(0.0f, right - 4), std::max(0.0f, h - 8)});
}

}  // namespace IAtnTournamentList

using namespace IAtnTournamentList;

u32 AtnTournListRows(u32 list) {
    return Rows(list);
}

u32 AtnTournListCompare(u32 a, u32 b) {
    AtnTournamentFields ta{}, tb{};
    const u32 ha = AtnTournamentFieldsGet(FrameGetChildId(a), &ta);
    const u32 hb = AtnTournamentFieldsGet(FrameGetChildId(b), &tb);
    // Two missing rows give 0 both ways, so neither claims to follow the other. For two known rows
    // with starts 100 and 200 the result is 1, which puts a after b.
    if (!ha || !hb) return !ha && hb;
    if (ta.startTime != tb.startTime) return ta.startTime < tb.startTime;
    return ta.id < tb.id;
}

namespace IAtnTournamentList {

class CPage : public Page {
public:
    void OnAttach(uintptr_t) override {
        UiMakeButton(frameId, kAtnListOpen, 0x8100, kOpenText);
        UiMakeButton(frameId, kAtnListClose, 0x8100, kCloseText);
        UiMakeText(frameId, kAtnListCaption, 256, kCaptionText);
        FrameCreate(frameId, 0, kAtnListList, AtnTournListProc, 0, nullptr);
        // The list announced its first selection before the button was there.
        PageSelect(this, selected);
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) PageNotify(this, n);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) PageSize(frameId, s);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // The list answers to the same codes, so the page passes the code on unchanged.
            case ATN_LIST_MSG_REBUILD:
            case ATN_LIST_MSG_MARKS: Send(frameId, kAtnListList, info->code); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CList : public List {
public:
    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0x300, kAtnTournListDetail, AtnDetailProc, 0, nullptr);
        if (const u32 view = FrameCreate(frameId, 0x8000, kAtnTournListView, UiCtlViewProc, 0, nullptr)) {
            FramePushHandler(view, UiCtlBorderProc, 0);
            if (const u32 rows = CtlViewCreateContent(view, 0x6000, CtlFrameListGroupProc, 0))
                CtlFrameListSetSortProc(rows, AtnTournListCompare);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kAtnTournListView) return;
        if (n->code == CTL_FLIST_NOTIFY_ITEM) {
            // The frame list wraps a row's own notification: wparam points to the inner one, which
            // holds the row's code. A plain click is passed over here, since selection arrives by
            // the two codes below.
            const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
            if (item && item->code == ATN_ROW_NOTIFY_DOUBLE) FrameNotifyParent(frameId, ATN_TLIST_NOTIFY_DOUBLE, 0, 0);
        } else if (n->code == CTL_FLIST_NOTIFY_DESELECTED) {
            ListSelect(this, 0);
        } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
            ListSelect(this, u32(n->wparam));
        }
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) ListSize(frameId, s);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATN_LIST_MSG_REBUILD: ListRebuild(this); return 0;
            case ATN_LIST_MSG_MARKS: ListMarks(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CRow : public UiCtlInstance {
public:
    u32 tournament = 0;

    void OnAttach(uintptr_t) override {
        if (const u32 t = FrameCreate(frameId, 0x8300, kAtnRowName, CtlTextProc, 0, nullptr)) {
            CtlTextSetStyleFlags(t, FNT_FX_WIDE_GLOW);
            // With its mouse flags cleared the text leaves clicks and hovering to the row, which
            // handles both.
            FrameSetMouseFlags(t, 0, ~0u);
        }
        if (const u32 s = FrameCreate(frameId, 0, kAtnRowHighlight, GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(s, -1);
        VnAcctNameSetMarkNormal(frameId);
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == 0) FrameNotifyParent(frameId, m->doubleClick ? ATN_ROW_NOTIFY_DOUBLE : ATN_ROW_NOTIFY_CLICK, 0, 0);
    }
    void OnMouseHover(uintptr_t w) override { Send(frameId, kAtnRowHighlight, GM_SELECTION_MSG_HOVER, w ? 1 : 0); }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) RowSize(frameId, s);
    }
    void OnMeasure(uintptr_t w) override {
        // A row takes the width it is offered and a fixed height, whatever its text.
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, {m->availableWidth, kRowHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT: VnAcctNameSetMarkNormal(frameId); return 0;
            case CTL_FLIST_ITEM_SELECT: VnAcctNameSetMarkHighlight(frameId); return 0;
            case ATN_ROW_MSG_RECORD: {
                AtnTournamentFields t{};
                // The record pointer is used within this message and not kept. A record that
                // cannot be read leaves the row as it was.
                if (!AtnTournamentFieldsRead(reinterpret_cast<const MsCliTournament*>(w), &t)) return 0;
                tournament = t.id;
                if (const u32 c = Child(kAtnRowName)) CtlTextSetText(c, TextChars(AtnNameLine(t)));
                return 0;
            }
            case ATN_ROW_MSG_MARK: {
                const u32 mark = Child(kAtnRowMark);
                // Acts only when the flag and the mark frame disagree, so a repeated flag changes
                // nothing. Each change queues a layout, because RowSize gives the name the width
                // that the mark leaves.
                if (w && !mark) {
                    if (const u32 t = UiMakeText(frameId, kAtnRowMark, 0x8300, kMarkText, nullptr, kMarkFont)) {
                        FrameSetMouseFlags(t, 0, ~0u);
                        FrameQueueLayout(frameId);
                    }
                } else if (!w && mark) {
                    FrameDestroy(mark);
                    FrameQueueLayout(frameId);
                }
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IAtnTournamentList

u32 AtnListPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPage>::Proc(info, w, l);
}

u32 AtnTournListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CList>::Proc(info, w, l);
}

u32 AtnTournRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRow>::Proc(info, w, l);
}
