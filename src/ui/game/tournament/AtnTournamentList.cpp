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
#include "text/TextApi.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/tournament/AtnLayout.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentDetail.h"

namespace IAtnTournamentList {

constexpr u32 kOpenText = 59774, kCloseText = 40, kCaptionText = 59773, kMarkText = 65453;
constexpr float kButtonWidth = 120, kRowHeight = 32;
constexpr u32 kMarkFont = 2;

struct Page {
    u32 frame;
    u32 selected = 0;
};
struct List {
    u32 frame;
    u32 selected = 0;
};
struct Row {
    u32 frame;
    u32 tournament = 0;
};

template <class T>
T* Object(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<T*>(*info->data) : nullptr;
}

void Button(u32 parent, u32 id, u32 text) {
    if (const u32 b = FrameCreate(parent, 0x8100, id, UiCtlBtnProc, 0, nullptr)) CtlBtnSetText(b, TextChars(TextGet(text)));
}

void Send(u32 parent, u32 child, u32 message, uintptr_t w = 0) {
    if (const u32 c = FrameGetChild(parent, child)) FrameSendMessage(c, message, w, 0);
}

void Dock(u32 parent, u32 id, u32 flags, FrRectF* r, MarginsSpec* spec = nullptr) {
    if (const u32 c = FrameGetChild(parent, id); c && FrameIsVisible(c)) MarginsGetContentRect(c, flags, r, spec);
}

// ---- List page ----

void PageSelect(Page* p, u32 id) {
    p->selected = id;
    if (const u32 b = FrameGetChild(p->frame, kAtnListOpen)) FrameEnable(b, id ? 1 : 0);
}

void PageNotify(Page* p, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kAtnListClose:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(p->frame, ATN_LIST_NOTIFY_CLOSE, 0, 0);
            return;
        case kAtnListOpen:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED && p->selected)
                FrameNotifyParent(p->frame, ATN_LIST_NOTIFY_OPEN, p->selected, 0);
            return;
        case kAtnListList:
            if (n->code == ATN_TLIST_NOTIFY_SELECTED) PageSelect(p, u32(n->wparam));
            else if (n->code == ATN_TLIST_NOTIFY_DOUBLE)
                if (const u32 b = FrameGetChild(p->frame, kAtnListOpen); b && FrameIsEnabled(b)) CtlBtnClick(b);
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
    FrRectF copy = r;
    for (u32 id : {kAtnListClose, kAtnListOpen}) {
        MarginsSpec spec{MARGINS_WIDTH_MAX, kButtonWidth, 0, 0, 0, 0, 0};
        Dock(f, id, id == kAtnListClose ? 0x89 : 0x109, &copy, &spec);
    }
    float buttons = 0;
    for (u32 id : {kAtnListClose, kAtnListOpen})
        if (const u32 b = FrameGetChild(f, id)) buttons = std::max(buttons, FrameMeasure(b, {kButtonWidth, 0}).h);
    r.y0 = std::min(r.y1, r.y0 + buttons + line);
    Dock(f, kAtnListList, 0x60, &r);
}

// ---- Tournament list ----

u32 Rows(u32 listFrame) {
    const u32 view = FrameGetChild(listFrame, kAtnTournListView);
    return view ? CtlViewGetContent(view) : 0;
}

void ListSelect(List* l, u32 id) {
    if (id && !MsCliGetTournament(id)) id = 0;
    l->selected = id;
    if (id) {
        Send(l->frame, kAtnTournListDetail, ATN_DETAIL_MSG_SET, id);
        Send(l->frame, kAtnTournListDetail, ATN_DETAIL_MSG_REFRESH);
    }
    FrameNotifyParent(l->frame, ATN_TLIST_NOTIFY_SELECTED, id, 0);
}

void ListMarks(List* l) {
    const u32 rows = Rows(l->frame);
    if (!rows) return;
    u32 frame = 0, key = 0;
    for (CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &frame, &key); frame;
         CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &frame, &key))
        FrameSendMessage(frame, ATN_ROW_MSG_MARK, MsCliGetTournamentRegistration(key) ? 1 : 0, 0);
}

void ListRebuild(List* l) {
    const u32 rows = Rows(l->frame);
    if (!rows) return;
    if (MsCliGetTournamentCount() == 0) {
        FrameSendMessage(rows, CTL_FLIST_MSG_CLEAR, 0, 0);
        return;
    }
    const bool wasEmpty = CtlFrameListIsEmpty(rows) != 0;
    std::vector<const MsCliTournament*> records;
    u32 at = 0;
    while (const MsCliTournament* t = MsCliTournamentIterNext(&at))
        if (t->id) records.push_back(t);
    std::sort(records.begin(), records.end(), [](auto* a, auto* b) { return a->id < b->id; });
    std::vector<u32> ids;
    for (const MsCliTournament* t : records) ids.push_back(t->id);
    auto known = [&](u32 id) { return std::binary_search(ids.begin(), ids.end(), id); };
    std::vector<u32> gone;
    u32 frame = 0, key = 0;
    for (CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &frame, &key); frame;
         CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &frame, &key))
        if (!known(key)) gone.push_back(key);
    for (u32 id : gone) FrameSendMessage(rows, CTL_FLIST_MSG_REMOVE, id, 0);
    for (const MsCliTournament* t : records) {
        u32 row = CtlFrameListGetItem(rows, t->id);
        if (!row) row = CtlFrameListAddItem(rows, 0, t->id, AtnTournRowProc, 0);
        if (row) FrameSendMessage(row, ATN_ROW_MSG_RECORD, uintptr_t(t), 0);
    }
    // A start that moved moves its row.
    CtlFrameListResortAll(rows);
    if (wasEmpty) {
        CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &frame, &key);
        if (frame) CtlFrameListGroupSet(rows, key);
    }
    Send(l->frame, kAtnTournListDetail, ATN_DETAIL_MSG_REFRESH);
}

void ListSize(u32 f, const FrSizeMsg* s) {
    FrRectF r{0, 0, s->clientWidth, s->clientHeight};
    if (const u32 d = FrameGetChild(f, kAtnTournListDetail)) {
        const float h = FrameMeasure(d, {s->clientWidth, 0}).h;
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
    if (!ha || !hb) return !ha && hb;
    if (ta.startTime != tb.startTime) return ta.startTime < tb.startTime;
    return ta.id < tb.id;
}

u32 AtnListPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    Page* p = Object<Page>(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            if (info->data) *info->data = uintptr_t(p = new Page{f});
            Button(f, kAtnListOpen, kOpenText);
            Button(f, kAtnListClose, kCloseText);
            if (const u32 t = FrameCreate(f, 256, kAtnListCaption, CtlTextProc, 0, nullptr))
                CtlTextSetText(t, TextChars(TextGet(kCaptionText)));
            FrameCreate(f, 0, kAtnListList, AtnTournListProc, 0, nullptr);
            // The list announced its first selection before the button was there.
            if (p) PageSelect(p, p->selected);
            return r;
        }
        case FrMsgDetach:
            delete p;
            if (info->data) *info->data = 0;
            return FrameDefProc(info, w, l);
        case FrMsgChildNotify:
            if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && p) PageNotify(p, n);
            return 0;
        case FrMsgSize:
            if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) PageSize(f, s);
            return 0;
        case ATN_LIST_MSG_REBUILD: Send(f, kAtnListList, ATN_LIST_MSG_REBUILD); return 0;
        case ATN_LIST_MSG_MARKS: Send(f, kAtnListList, ATN_LIST_MSG_MARKS); return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 AtnTournListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    List* m = Object<List>(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            if (info->data) *info->data = uintptr_t(new List{f});
            FrameCreate(f, 0x300, kAtnTournListDetail, AtnDetailProc, 0, nullptr);
            if (const u32 view = FrameCreate(f, 0x8000, kAtnTournListView, UiCtlViewProc, 0, nullptr)) {
                FramePushHandler(view, UiCtlBorderProc, 0);
                if (const u32 rows = CtlViewCreateContent(view, 0x6000, CtlFrameListGroupProc, 0))
                    CtlFrameListSetSortProc(rows, AtnTournListCompare);
            }
            return r;
        }
        case FrMsgDetach:
            delete m;
            if (info->data) *info->data = 0;
            return FrameDefProc(info, w, l);
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (!n || !m || n->childId != kAtnTournListView) return 0;
            if (n->code == CTL_FLIST_NOTIFY_ITEM) {
                const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                if (item && item->code == ATN_ROW_NOTIFY_DOUBLE) FrameNotifyParent(f, ATN_TLIST_NOTIFY_DOUBLE, 0, 0);
            } else if (n->code == CTL_FLIST_NOTIFY_DESELECTED) {
                ListSelect(m, 0);
            } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                ListSelect(m, u32(n->wparam));
            }
            return 0;
        }
        case FrMsgSize:
            if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) ListSize(f, s);
            return 0;
        case ATN_LIST_MSG_REBUILD:
            if (m) ListRebuild(m);
            return 0;
        case ATN_LIST_MSG_MARKS:
            if (m) ListMarks(m);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 AtnTournRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    Row* r = Object<Row>(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 res = FrameDefProc(info, w, l);
            if (info->data) *info->data = uintptr_t(new Row{f});
            if (const u32 t = FrameCreate(f, 0x8300, kAtnRowName, CtlTextProc, 0, nullptr)) {
                FrameSendMessage(t, 69, 64, 0);
                FrameSetMouseFlags(t, 0, ~0u);
            }
            if (const u32 s = FrameCreate(f, 0, kAtnRowHighlight, GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(s, -1);
            VnAcctNameSetMarkNormal(f);
            return res;
        }
        case FrMsgDetach:
            delete r;
            if (info->data) *info->data = 0;
            return FrameDefProc(info, w, l);
        case FrMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
            if (!m || m->button != 0) return 0;
            FrameNotifyParent(f, m->doubleClick ? ATN_ROW_NOTIFY_DOUBLE : ATN_ROW_NOTIFY_CLICK, 0, 0);
            return 0;
        }
        case FrMsgMouseHover:
            Send(f, kAtnRowHighlight, GM_SELECTION_MSG_HOVER, w ? 1 : 0);
            return FrameDefProc(info, w, l);
        case FrMsgSize:
            if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) RowSize(f, s);
            return 0;
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {m->availableWidth, kRowHeight};
            return 0;
        case CTL_FLIST_ITEM_DESELECT: VnAcctNameSetMarkNormal(f); return 0;
        case CTL_FLIST_ITEM_SELECT: VnAcctNameSetMarkHighlight(f); return 0;
        case ATN_ROW_MSG_RECORD: {
            AtnTournamentFields t{};
            if (!r || !AtnTournamentFieldsRead(reinterpret_cast<const MsCliTournament*>(w), &t)) return 0;
            r->tournament = t.id;
            if (const u32 c = FrameGetChild(f, kAtnRowName)) CtlTextSetText(c, TextChars(AtnNameLine(t)));
            return 0;
        }
        case ATN_ROW_MSG_MARK: {
            const u32 mark = FrameGetChild(f, kAtnRowMark);
            if (w && !mark) {
                if (const u32 t = FrameCreate(f, 0x8300, kAtnRowMark, CtlTextProc, 0, nullptr)) {
                    FrameSetFont(t, kMarkFont);
                    CtlTextSetText(t, TextChars(TextGet(kMarkText)));
                    FrameSetMouseFlags(t, 0, ~0u);
                    FrameQueueLayout(f);
                }
            } else if (!w && mark) {
                FrameDestroy(mark);
                FrameQueueLayout(f);
            }
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}
