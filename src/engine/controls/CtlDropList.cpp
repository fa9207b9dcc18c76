/*
 * Runs a drop-down list: a closed field showing the selected text, and a popup list that exists
 * just while it is open. The Ctl functions at the end wrap messages, which CtlDropListProc passes
 * to OnControl on the DropList held in the frame's data slot from attach to detach. Texts are
 * decoded asynchronously: Add sends a request with a tag, and the text-ready message finds the
 * entry by that tag, then sorts and repaints. Keys, mouse and popup notifications meet in Choose,
 * which tells the parent. Popup rows and entries share their indices, which the selection code
 * relies on.
 */
#include "engine/controls/CtlDropList.h"

#include <algorithm>
#include <new>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"

namespace ICtlDropList {

constexpr u32 kTextLayer = 6;
constexpr u32 kTypeAheadTimer = 0;
constexpr u32 kTypeAheadRoom = 32;
// Shared by every drop list. Starting at 1 keeps it apart from the 0 of a fresh Entry, and a new
// number per request lets answers to outdated requests go unmatched.
u32 s_nextTag = 1;

// Held by pointer, so sorting moves just the pointers and an Entry keeps its address for life.
struct Entry {
    u32 tag = 0;
    u32 value = 0;
    CtlDecodedText text;
    u32 choosable = 1;
};

// The state of one drop list. Whether it is open is not stored: the popup is the frame's child 0,
// and its presence is the answer.
struct DropList {
    u32 frame;
    TArray<Entry*> entries{8};
    char16_t typed[kTypeAheadRoom] = {};
    // At most kTypeAheadRoom - 1, which leaves room for the terminator.
    u32 typedLength = 0;
    // The height offered to the popup when it is measured, not the height it ends up with.
    float popupHeight = 2000.0f;
    // Index into entries, or -1 for none.
    s32 selection = -1;
    // Nonzero from it means the first text belongs after the second. While null, entries stay in
    // the order they were added.
    CtlDropListCompare compare = nullptr;

    ~DropList() {
        // Entries are built with placement new in MemAlloc memory, so they need the explicit
        // destructor call and MemFree instead of delete.
        for (Entry* e : entries) e->~Entry(), MemFree(e);
    }
    u32 Popup() const { return FrameGetChild(frame, 0); }
    u32 Count() const { return entries.Count(); }

    void Add(const char16_t* text, u32 value, u32 choosable) {
        KV_ASSERTM(text, "CtlDropList: null entry text");
        Entry* e = new (MemAlloc(sizeof(Entry), 0, "CtlDropList", __LINE__)) Entry;
        e->tag = s_nextTag++;
        e->value = value;
        e->choosable = choosable;
        e->text.SetSource(text);
        // The entry is tagged and stored before its text is requested, so even an answer that
        // arrives during the request finds it.
        entries.Add(e);
        CtlRequestDecode(frame, e->text, e->tag);
    }

    // A comparison that involves an entry still decoding places nothing.
    bool After(const Entry* a, const Entry* b) const {
        // False both ways makes an undecoded entry rank equal to any other; the sort is repeated
        // when its text arrives.
        if (!a->text.Shown() || !b->text.Shown()) return false;
        return compare(a->text.Shown(), a->value, b->text.Shown(), b->value) != 0;
    }
    // In-place quicksort around the middle entry, the larger part kept for later.
    void Sort() {
        struct Range {
            s32 lo, hi;
        };
        // Ranges still to be sorted, both ends inclusive. As the smaller part is sorted first and
        // is at most half of its range, the stack grows with the logarithm of the count.
        TArray<Range> stack{16};
        // An empty list gives {0, -1}, which the inner loop rejects.
        stack.Add({0, s32(Count()) - 1});
        while (stack.Count()) {
            Range r = stack.Pop();
            while (r.lo < r.hi) {
                // The pivot is kept as an entry pointer, not an index, because the swaps below may
                // move it to another slot.
                const Entry* pivot = entries[u32(r.lo + (r.hi - r.lo) / 2)];
                s32 i = r.lo, j = r.hi;
                // For C, A, B the pivot is A: i stops at C, j passes B and stops at A, and the
                // swap gives A, C, B with i = 1 and j = 0. Range 1..2 is then sorted to B, C.
                while (i <= j) {
                    while (i <= r.hi && After(pivot, entries[u32(i)])) ++i;
                    while (j >= r.lo && After(entries[u32(j)], pivot)) --j;
                    // Both scans stop on equal entries, and stepping past the swapped pair
                    // guarantees progress even when all are equal.
                    if (i <= j) std::swap(entries[u32(i++)], entries[u32(j--)]);
                }
                // Push the larger part, go on with the smaller.
                if (j - r.lo > r.hi - i) {
                    if (r.lo < j) stack.Add({r.lo, j});
                    r.lo = i;
                } else {
                    if (i < r.hi) stack.Add({i, r.hi});
                    r.hi = j;
                }
            }
        }
    }

    // Zeroed before sending, so a drop list whose subclass stays silent gets no offsets and the
    // default popup procedure.
    CtlDropListHints Hints() const {
        CtlDropListHints h{};
        FrameSendMessage(frame, CTL_DROP_MSG_HINTS, 0, reinterpret_cast<uintptr_t>(&h));
        return h;
    }

    void Open();
    // May be called when already closed. Destroying the popup raises its destroying notification,
    // from which the parent learns of the closing.
    void Close() {
        if (const u32 p = Popup()) FrameDestroy(p);
        if (FrameTestStyle(frame, CTL_DROP_TYPE_AHEAD)) FrameRemoveKeyReceiver(frame);
    }
    void Highlight() {
        if (const u32 p = Popup()) CtlListSelect(p, selection);
    }
    // For choices made by the user: choosing the current entry again is silent. The parent is told
    // last because its handler may destroy the drop list, members included; the mouse and
    // activation branches check the frame before they close the popup.
    void Choose(s32 index) {
        if (index == selection) return;
        selection = index;
        FrameClearContent(frame);
        FrameNotifyParent(frame, CTL_DROP_NOTIFY_SELECTED, uintptr_t(index), 0);
    }
    // The popup's row under a point of the drop list, or -1.
    s32 RowAt(float x, float y) const {
        const u32 p = Popup();
        if (!p) return -1;
        FrPointF q{};
        // Mouse messages of the drop list carry its own coordinates, while the hit test expects
        // the popup's.
        FrameMapPoint(&q, frame, {x, y}, p);
        s32 row, column;
        CtlListHitTest(p, q.x, q.y, &row, &column);
        return row;
    }
    bool Choosable(s32 row) const { return row >= 0 && u32(row) < Count() && entries[u32(row)]->choosable; }

    void Place(const FrSizeMsg* m);
    bool OnKey(const FrKeyMsg* k);
    void OnControl(u32 code, uintptr_t wparam, uintptr_t out);
};

void DropList::Open() {
    KV_ASSERTM(!Popup(), "CtlDropList: opening an open popup");
    const CtlDropListHints h = Hints();
    // The popup has to be child 0, the id that Popup and the child-notify branch look for.
    const u32 popup = FrameCreate(frame, 0x128, 0, h.popupProc ? h.popupProc : CtlDropListPopupProc, 0, nullptr);
    if (!popup) return;
    // Rows are added in entry order, so a row number reported by the list can be used directly as
    // an entry index.
    for (const Entry* e : entries) {
        CtlListCellDesc d{};
        d.flags = CTL_LIST_CELL_TEXT | CTL_LIST_CELL_DATA;
        d.text = const_cast<char16_t*>(e->text.text.Ptr());
        d.data = (FrameTestStyle(frame, CTL_DROP_SINGLE_LINE) ? u32(CTL_LIST_DATA_SINGLE_LINE) : 0u) |
                 (e->choosable ? 0u : u32(CTL_LIST_DATA_NOT_CHOOSABLE));
        CtlListAddRow(popup, &d);
    }
    if (selection >= 0) CtlListSelect(popup, selection);
    FrameQueueLayout(frame);
}

// Sets the popup below the field, or above it if it would leave the root at the bottom. The y axis
// points up: with a field from y 100 to 120 and no offsets, a popup 80 high starts at 20 and stays
// below, while one 150 high would start at -50 and goes to 120 instead.
void DropList::Place(const FrSizeMsg* m) {
    const u32 popup = Popup();
    if (!popup) return;
    const CtlDropListHints h = Hints();
    const float ph = FrameMeasure(popup, {m->clientWidth, popupHeight}).h;
    FrPointF at{m->outer.x0 + h.leftInset, m->outer.y0 - ph + h.downOffset};
    FrPointF onRoot{};
    FrameMapPoint(&onRoot, frame, at, 0);
    if (onRoot.y < 0) at.y = m->outer.y1 + h.upOffset;
    // The left inset shifts the popup and narrows it by the same amount, so its right edge stays;
    // extraWidth then moves that edge outward.
    FrameSetRect(popup, at, {m->clientWidth - h.leftInset + h.extraWidth, ph});
}

// Returns true when the key is used up, even if the selection did not move; false lets the base
// procedure have it.
bool DropList::OnKey(const FrKeyMsg* k) {
    const u32 key = k->key;
    const bool open = Popup() != 0;
    s32 to = selection;
    if (key == 9 || key == 20 || key == 105) {
        if (!open) return false;
        Close();
        return true;
    }
    if (key == 28 || key == 30) {
        // On a closed list these keys just open it; the selection moves from the next press on.
        if (!open) {
            Open();
            if (FrameIsValid(frame)) FrameNotifyParent(frame, CTL_DROP_NOTIFY_OPENED, 0, 0);
            return true;
        }
        // Stops at the last entry without wrapping. An empty list has -1 < -1, so nothing happens.
        if (selection < s32(Count()) - 1) to = selection + 1;
    } else if (key == 29 || key == 31) {
        if (!open) return false;
        // With nothing selected, moving up enters from the end; an empty list yields -1 again.
        if (selection < 0) to = s32(Count()) - 1;
        else if (selection > 0) to = selection - 1;
    } else {
        if (!FrameTestStyle(frame, CTL_DROP_TYPE_AHEAD) || !open) return false;
        // The key code itself serves as the character, except 21, which stands for a space. Once
        // 31 characters are held, further keys add nothing but still search.
        if (typedLength < kTypeAheadRoom - 1) typed[typedLength++] = key == 21 ? u' ' : char16_t(key);
        typed[typedLength] = 0;
        // The first entry that begins with the typed text wins, and without a match the selection
        // stays. With "Ant" and "Bear", B selects index 1 and a following E keeps it.
        for (u32 i = 0; i < Count(); ++i) {
            char16_t shown[32];
            CtlDropListCopyItemText(frame, s32(i), 32, shown);
            if (StrCmpIW(shown, typed, typedLength) == 0) {
                to = s32(i);
                break;
            }
        }
        // When this timer fires, the typed prefix is cleared and the next key starts a new word.
        FrameSetTimer(frame, kTypeAheadTimer, 1.0f);
    }
    if (to != selection) {
        Choose(to);
        if (FrameIsValid(frame)) Highlight();
    }
    return true;
}

// Carries out the control messages. Input structures come through wparam; the count and selection
// are written through out, while the entry data goes back into the caller's own structure.
void DropList::OnControl(u32 code, uintptr_t wparam, uintptr_t out) {
    switch (code) {
        case CTL_DROP_MSG_ADD:
        case CTL_DROP_MSG_ADD_DISABLED: {
            const auto* item = reinterpret_cast<const CtlDropListItem*>(wparam);
            Add(item->text, item->value, code == CTL_DROP_MSG_ADD);
            break;
        }
        case CTL_DROP_MSG_CLEAR:
            // The popup goes first, since its rows stand for the entries freed next.
            Close();
            for (Entry* e : entries) e->~Entry(), MemFree(e);
            entries.SetCount(0);
            selection = -1;
            FrameClearContent(frame);
            FrameInvalidateLayout(frame);
            break;
        case CTL_DROP_MSG_CLOSE: Close(); break;
        case CTL_DROP_MSG_GET_COUNT: *reinterpret_cast<u32*>(out) = Count(); break;
        case CTL_DROP_MSG_GET_SELECTION: *reinterpret_cast<s32*>(out) = selection; break;
        case CTL_DROP_MSG_COPY_TEXT: {
            const auto* c = reinterpret_cast<const CtlDropListCopy*>(wparam);
            if (!c->length || !c->buffer) break;
            // An index outside the list or a text not yet decoded is answered with a fallback
            // rather than an assert, unlike the entry data below.
            const char16_t* s = c->index >= 0 && u32(c->index) < Count() && entries[u32(c->index)]->text.Shown()
                                    ? entries[u32(c->index)]->text.Shown()
                                    : u"";
            u32 n = 0;
            // Truncates to the buffer with room for the terminator: a length of 4 turns "Bear"
            // into "Bea".
            for (; s[n] && n + 1 < c->length; ++n) c->buffer[n] = s[n];
            c->buffer[n] = 0;
            break;
        }
        case CTL_DROP_MSG_GET_DATA: {
            auto* d = reinterpret_cast<CtlDropListData*>(wparam);
            KV_ASSERTM(d->index >= 0 && u32(d->index) < Count(), "CtlDropList: no such entry");
            d->value = entries[u32(d->index)]->value;
            break;
        }
        // Opening by message sends no opened notification; the key and mouse paths send it
        // themselves.
        case CTL_DROP_MSG_OPEN:
            if (Popup()) break;
            Open();
            if (FrameIsValid(frame) && FrameTestStyle(frame, CTL_DROP_TYPE_AHEAD)) {
                // Paired with the removal in Close, which tests the same style bit.
                FrameAddKeyReceiver(frame, 1);
                FrameSetFocus(frame);
            }
            break;
        case CTL_DROP_MSG_SET_POPUP_HEIGHT:
            popupHeight = *reinterpret_cast<const float*>(wparam);
            if (Popup()) FrameQueueLayout(frame);
            break;
        case CTL_DROP_MSG_SET_SELECTION: {
            s32 index = s32(wparam);
            // Here -1 means the last entry, not none. On an empty list it comes out as -1 again,
            // which passes the assert.
            if (index == -1) index = s32(Count()) - 1;
            KV_ASSERTM(index >= -1 && index < s32(Count()), "CtlDropList: selecting past the entries");
            if (index == selection) break;
            // Unlike Choose this does not notify the parent, so a parent may set the selection
            // from its own handler without being called back.
            selection = index;
            FrameClearContent(frame);
            Highlight();
            break;
        }
        case CTL_DROP_MSG_SET_COMPARE: {
            const auto proc = reinterpret_cast<CtlDropListCompare>(wparam);
            if (proc == compare) break;
            compare = proc;
            // Sorts what is already there; a null procedure just stops later sorting and leaves
            // the present order.
            if (compare) Sort();
            break;
        }
        case CTL_DROP_MSG_SET_DATA: {
            const auto* d = reinterpret_cast<const CtlDropListData*>(wparam);
            // -1 again addresses the last entry, but here the list must not be empty.
            const s32 index = d->index == -1 ? s32(Count()) - 1 : d->index;
            KV_ASSERTM(index >= 0 && u32(index) < Count(), "CtlDropList: no such entry");
            entries[u32(index)]->value = d->value;
            break;
        }
        // The default drawing. Paint sends this message to the frame itself, so a subclass can
        // answer it first and draw differently.
        case CTL_DROP_MSG_DRAW_TEXT: FrameAddTextRecord(frame, reinterpret_cast<const FrTextDrawMsg*>(wparam)); break;
        default: break;
    }
}

// Valid between attach and detach; outside that span the slot is 0 and the assert fires.
DropList* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlDropList: no state");
    return reinterpret_cast<DropList*>(*info->data);
}

// Lets the highlight follow the pointer while no button is held. It moves the popup's row alone;
// the drop list's selection changes when a row is chosen.
u32 PopupHoverProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    if (info->code == FrMsgMouseMove) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m->pressed) {
            s32 row, column;
            CtlListHitTest(info->frameId, m->x, m->y, &row, &column);
            if (row >= 0) CtlListSelect(info->frameId, row);
        }
    }
    return FrameDefProc(info, wparam, lparam);
}

}  // namespace ICtlDropList

using namespace ICtlDropList;

u32 CtlDropListPopupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlListProc; return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            // Pushed after the list has attached.
            FramePushHandler(info->frameId, PopupHoverProc, 0);
            return r;
        }
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a != 0) break;
            CtlAddColorQuad(info->frameId, u->rect, 0xFF000000, u->c, u->d);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 CtlDropListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlDefControlProc; return 0;
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a != 0) break;
            const FrRectF r = u->rect;
            // The indicator is a square as wide as the field is high: a 200 by 20 rectangle gives
            // it x 180 to 200, and the rest is the text background.
            const float side = r.y1 - r.y0;
            const bool open = State(info)->Popup() != 0;
            CtlAddColorQuad(frame, {r.x1 - side, r.y0, r.x1, r.y1}, open ? 0xFFFF8080 : 0xFF404040, u->c);
            CtlAddColorQuad(frame, {r.x0, r.y0, r.x1 - side, r.y1}, 0xFF202020, u->c);
            return 0;
        }
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlDropList: second attach");
            DropList* d = new (MemAlloc(sizeof(DropList), 0, "CtlDropList", __LINE__)) DropList;
            // The frame and the data slot must be set before the Add calls below, which request
            // decoding for this frame.
            d->frame = frame;
            *info->data = reinterpret_cast<uintptr_t>(d);
            FrameRegisterNotify(frame, FrMsgFontsChanged);
            const auto* list = wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr;
            // The creation parameter points to a pointer to strings laid end to end, closed by an
            // empty one. From "One" the step is 3 + 1 characters to the next string.
            for (const char16_t* s = list; s && *s; s += StrLenW(s) + 1) d->Add(s, 0, 1);
            if (d->Count()) d->selection = 0;
            break;
        }
        case FrMsgDetach: {
            DropList* d = State(info);
            d->~DropList();
            MemFree(d);
            *info->data = 0;
            break;
        }
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            DropList* d = State(info);
            // Draws when the text layer is being repainted and the selected entry is decoded; the
            // text-ready message clears the content so that a late text gets painted.
            if ((p->layers & (1u << kTextLayer)) && d->selection >= 0 && u32(d->selection) < d->Count() &&
                d->entries[u32(d->selection)]->text.Shown())
                FrameSendRectMessage(frame, CTL_DROP_MSG_DRAW_TEXT, d->entries[u32(d->selection)]->text.Shown(), ~0u,
                                     {0, 0, p->clientWidth, p->clientHeight}, 0, 0, 0, nullptr, nullptr);
            break;
        }
        case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(lparam) = {0, 0, 16, 0}; return 0;
        case FrMsgKeyDown:
            if (State(info)->OnKey(reinterpret_cast<const FrKeyMsg*>(wparam))) return 1;
            break;
        case FrMsgFocus:
            // Losing the focus closes the popup, and so does hiding the frame below.
            if (!wparam) State(info)->Close();
            if (FrameIsValid(frame)) FrameClearContent(frame);
            break;
        case FrMsgShow:
            if (!wparam) State(info)->Close();
            break;
        case FrMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            if (m->button != 0) break;
            DropList* d = State(info);
            if (d->Popup()) {
                d->Close();
            } else {
                d->Open();
                if (FrameIsValid(frame)) FrameNotifyParent(frame, CTL_DROP_NOTIFY_OPENED, 0, 0);
            }
            break;
        }
        case FrMsgMouseMove: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            DropList* d = State(info);
            // Covers dragging from the field into the popup with the button still down, when the
            // drop list gets the moves.
            if (!(m->pressed & 1) || !d->Popup()) break;
            const s32 row = d->RowAt(m->x, m->y);
            if (row >= 0) CtlListSelect(d->Popup(), row);
            break;
        }
        case FrMsgMouseUp: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            DropList* d = State(info);
            if (m->button != 0 || !d->Popup()) break;
            const s32 row = d->RowAt(m->x, m->y);
            // Releasing over the field, outside the rows or on an entry that can't be chosen
            // leaves the popup open, so a plain click opens it and a second click can choose.
            if (row < 0 || !d->Choosable(row)) break;
            d->Choose(row);
            if (FrameIsValid(frame)) d->Close();
            break;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            if (n->childId != 0) break;
            DropList* d = State(info);
            if (n->code == CTL_LIST_NOTIFY_ACTIVATE || n->code == CTL_LIST_NOTIFY_ACTIVATE_ALT) {
                const s32 row = reinterpret_cast<const CtlListActivate*>(n->wparam)->row;
                d->Choose(row);
                if (FrameIsValid(frame)) d->Close();
            } else if (n->code == FrNotifyCreated || n->code == FrNotifyDestroying) {
                // Sent from here so that every way of destroying the popup reports it, not just
                // Close.
                if (n->code == FrNotifyDestroying) FrameNotifyParent(frame, CTL_DROP_NOTIFY_CLOSED, 0, 0);
                if (!FrameIsValid(frame)) return 0;
                // The indicator's colour depends on whether the popup exists, so both events
                // repaint.
                FrameClearContent(frame);
                FrameQueueLayout(frame);
            }
            break;
        }
        case FrMsgSize: State(info)->Place(reinterpret_cast<const FrSizeMsg*>(wparam)); break;
        case FrMsgMeasure: {
            // The base procedure runs first because its result is then overwritten.
            const u32 r = FrameDefProc(info, wparam, lparam);
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            const float line = FrameGetTextHeight(frame);
            // At least one line height wide, and otherwise as wide as the widest decoded text,
            // measured on a single line with practically no limit.
            float w = line;
            for (const Entry* e : State(info)->entries)
                if (e->text.Shown())
                    w = std::max(w, FrameMeasureText(frame, e->text.Shown(), ~0u, {0, 0, 1e6f, 1e6f},
                                                     FR_TEXT_SINGLE_LINE, -1, 0).w);
            *m->out = {w, line};
            return r;
        }
        case FrMsgFont:
            FrameClearContent(frame);
            FrameInvalidateLayout(frame);
            break;
        case FrMsgTextReady: {
            DropList* d = State(info);
            const auto* t = reinterpret_cast<const FrTextReadyMsg*>(wparam);
            // Looked up by tag because sorting and clearing change the indices; an answer for a
            // removed entry finds no match and is dropped.
            for (Entry* e : d->entries)
                if (e->tag == t->index) {
                    KV_ASSERTM(!e->text.Shown(), "CtlDropList: a decoded text for a decoded entry");
                    e->text.Append(t->text);
                    // Sorting reorders the array being iterated, so the loop must end right after
                    // it.
                    if (d->compare) d->Sort();
                    break;
                }
            FrameClearContent(frame);
            FrameInvalidateLayout(frame);
            break;
        }
        case FrMsgTimer:
            if (reinterpret_cast<const FrTimerMsg*>(wparam)->id == kTypeAheadTimer) {
                DropList* d = State(info);
                d->typedLength = 0;
                d->typed[0] = 0;
            }
            break;
        case FrMsgFontsChanged:
            for (Entry* e : State(info)->entries)
                if (e->text.DropDecoded()) {
                    // The new tag makes an answer to the earlier request for this entry go
                    // unmatched.
                    e->tag = s_nextTag++;
                    CtlRequestDecode(frame, e->text, e->tag);
                }
            break;
        default:
            // The hints message is left to a subclass: Hints sends it to this same frame, and
            // OnControl has no answer for it.
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase && info->code != CTL_DROP_MSG_HINTS)
                State(info)->OnControl(info->code, wparam, lparam);
            break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

void CtlDropListAddItem(u32 frame, const char16_t* text, u32 value) {
    // The structure lives on this stack frame and is read while the message is being sent.
    const CtlDropListItem i{text, value};
    FrameSendMessage(frame, CTL_DROP_MSG_ADD, reinterpret_cast<uintptr_t>(&i), 0);
}

void CtlDropListAddDisabledItem(u32 frame, const char16_t* text, u32 value) {
    const CtlDropListItem i{text, value};
    FrameSendMessage(frame, CTL_DROP_MSG_ADD_DISABLED, reinterpret_cast<uintptr_t>(&i), 0);
}

void CtlDropListClose(u32 frame) {
    FrameSendMessage(frame, CTL_DROP_MSG_CLOSE, 0, 0);
}

u32 CtlDropListGetCount(u32 frame) {
    // Preset so that a frame that does not answer reports no entries; the selection below starts
    // at -1 for the same reason.
    u32 n = 0;
    FrameSendMessage(frame, CTL_DROP_MSG_GET_COUNT, 0, reinterpret_cast<uintptr_t>(&n));
    return n;
}

s32 CtlDropListGetSelection(u32 frame) {
    s32 v = -1;
    FrameSendMessage(frame, CTL_DROP_MSG_GET_SELECTION, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

void CtlDropListCopyItemText(u32 frame, s32 index, u32 length, char16_t* buffer) {
    const CtlDropListCopy c{index, length, buffer};
    FrameSendMessage(frame, CTL_DROP_MSG_COPY_TEXT, reinterpret_cast<uintptr_t>(&c), 0);
}

u32 CtlDropListGetItemData(u32 frame, s32 index) {
    // The index must name an existing entry; -1 is not taken as the last one here, though
    // CtlDropListSetItemData accepts it.
    CtlDropListData d{index, 0};
    FrameSendMessage(frame, CTL_DROP_MSG_GET_DATA, reinterpret_cast<uintptr_t>(&d), 0);
    return d.value;
}

void CtlDropListOpen(u32 frame) {
    FrameSendMessage(frame, CTL_DROP_MSG_OPEN, 0, 0);
}

void CtlDropListSetPopupHeight(u32 frame, float height) {
    FrameSendMessage(frame, CTL_DROP_MSG_SET_POPUP_HEIGHT, reinterpret_cast<uintptr_t>(&height), 0);
}

void CtlDropListSetItemData(u32 frame, s32 index, u32 value) {
    const CtlDropListData d{index, value};
    FrameSendMessage(frame, CTL_DROP_MSG_SET_DATA, reinterpret_cast<uintptr_t>(&d), 0);
}

u32 CtlDropListIsOpen(u32 frame) {
    KV_ASSERTM(frame != 0, "CtlDropList: no frame");
    // Asks the frame tree directly, without a message, by the same test as Popup.
    return FrameGetChild(frame, 0) != 0;
}
