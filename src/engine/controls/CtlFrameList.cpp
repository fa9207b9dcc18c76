/*
 * Keeps the children of a frame as an ordered list of keyed items, with an optional second
 * procedure that adds a single selection. The order is held in the frame system's sibling chain,
 * so sorting and moving relink frames and then queue a layout. The exported helpers pack their
 * arguments into a record on the stack and send a message, which Control carries out on the list's
 * state. CtlFrameListGroupProc sees messages first, settles the selection while the affected item
 * still exists, and hands most of them to CtlFrameListProc as its base.
 */
#include "engine/controls/CtlFrameList.h"

#include <algorithm>
#include <new>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "frames/FrApi.h"

namespace ICtlFrameList {

// State of one list, allocated on attach and freed on detach. A null layout or measure selects the
// built-in vertical stack, and a null compare leaves the items unsorted.
struct FrameList {
    u32 frame = 0;
    CtlFrameListLayout layout = nullptr;
    CtlFrameListMeasure measure = nullptr;
    CtlFrameListCompare compare = nullptr;
};

// The key counts only while has is nonzero: Deselect leaves the old key behind, and 0 can be a
// real key.
struct Group {
    u32 frame = 0;
    u32 has = 0;
    u32 key = 0;
};

// The data slot holds a FrameList in one procedure and a Group in the other, so T must match the
// procedure that received info.
template <class T>
T* StateOf(const FrMsgInfo* info, const char* what) {
    KV_ASSERTM(info->data && *info->data, what);
    return reinterpret_cast<T*>(*info->data);
}

// The chain walks below take a result of 0 from these helpers as the end of the list.
u32 First(u32 list) {
    return FrameGetRelative(list, FR_REL_FIRST_SIBLING, 0);
}
u32 Next(u32 list, u32 item) {
    return FrameGetRelative(list, FR_REL_NEXT_SIBLING, item);
}
u32 Prev(u32 list, u32 item) {
    return FrameGetRelative(list, FR_REL_PREV_SIBLING, item);
}
u32 Last(u32 list) {
    return FrameGetRelative(list, FR_REL_LAST_SIBLING, 0);
}
// For keys that must exist; CTL_FLIST_MSG_GET asks FrameGetChild directly, so there an absent key
// is an ordinary answer.
u32 Item(u32 list, u32 key) {
    const u32 item = FrameGetChild(list, key);
    KV_ASSERTM(item != 0, "CtlFrameList: no item with that key");
    return item;
}

// Gathers the items in chain order for layout and measuring. Hidden ones take part only with
// CTL_FLIST_KEEP_HIDDEN, which makes them keep their space.
void Collect(u32 list, TArray<u32>* out) {
    out->Reserve(50);
    const bool all = FrameTestStyle(list, CTL_FLIST_KEEP_HIDDEN);
    for (u32 c = First(list); c; c = Next(list, c))
        if (all || FrameIsVisible(c)) out->Add(c);
}

// Moves one item to its place, assuming the others are already in order. A true compare(a, b)
// means that a belongs after b. With ascending keys 1, 5, 2, 3 and p the 5, the walk passes 2 and
// 3 and links p behind 3. Only if p need not go down is the way up tried.
void ResortItem(FrameList* s, u32 p) {
    const u32 list = s->frame;
    bool moved = false;
    u32 q = Next(list, p);
    if (q && s->compare(p, q)) {
        for (u32 r = Next(list, q); r && s->compare(p, r); r = Next(list, q)) q = r;
        // Relation 0 links the frame directly after the other one, and 1 directly before it.
        FrameSetRelation(p, 0, q);
        moved = true;
    } else if (u32 r = Prev(list, p); r && s->compare(r, p)) {
        for (u32 t = Prev(list, r); t && s->compare(t, p); t = Prev(list, r)) r = t;
        FrameSetRelation(p, 1, r);
        moved = true;
    }
    if (moved) FrameQueueLayout(list);
}

// Bottom-up merge sort over the sibling chain; stable.
void ResortAll(FrameList* s) {
    const u32 list = s->frame;
    bool moved = false;
    for (u32 run = 1;; run *= 2) {
        u32 merges = 0;
        for (u32 p = First(list); p;) {
            // p starts the left run and q the right one, while r is the first item after both. r
            // is not moved by this merge, so it remains a valid start for the next pair.
            u32 q = p;
            for (u32 i = 0; i < run && q; ++i) q = Next(list, q);
            u32 r = q;
            for (u32 i = 0; i < run && r; ++i) r = Next(list, r);
            // The left run is used up when p reaches q, the right one when q reaches r; what
            // remains is already linked in order.
            while (p != q && q != r) {
                // The right item moves only if the left one must come after it, so ties keep their
                // order as long as compare is false for equals. Its successor has to be read
                // before relinking, which changes it.
                if (s->compare(p, q)) {
                    const u32 after = Next(list, q);
                    FrameSetRelation(q, 1, p);
                    q = after ? after : 0;
                    moved = true;
                } else {
                    p = Next(list, p);
                }
            }
            ++merges;
            p = r;
        }
        // A pass with at most one merge has covered the whole chain, so it is sorted; an empty
        // list ends here too. For 3, 1, 2 the first pass gives 1, 3, 2 in two merges, and the
        // second gives 1, 2, 3 in one.
        if (merges <= 1) break;
    }
    if (moved) FrameQueueLayout(list);
}

// The key is read only for the after and before modes and must then exist. When nothing is found
// both outputs become 0; since 0 may also be a key, the frame is the one to test. Either output
// pointer may be null.
u32 Find(u32 list, const CtlFrameListFind* f, bool visibleOnly) {
    auto ok = [&](u32 c) { return !visibleOnly || FrameIsVisible(c); };
    u32 c = 0;
    switch (f->mode) {
        case CTL_FLIST_AFTER:
            for (c = Next(list, Item(list, f->key)); c && !ok(c); c = Next(list, c)) {}
            break;
        case CTL_FLIST_BEFORE:
            for (c = Prev(list, Item(list, f->key)); c && !ok(c); c = Prev(list, c)) {}
            break;
        case CTL_FLIST_FIRST:
            for (c = First(list); c && !ok(c); c = Next(list, c)) {}
            break;
        case CTL_FLIST_LAST:
            for (c = Last(list); c && !ok(c); c = Prev(list, c)) {}
            break;
        default: KV_ASSERTM(false, "CtlFrameList: item mode outside 0 to 3");
    }
    if (f->outFrame) *f->outFrame = c;
    if (f->outKey) *f->outKey = c ? FrameGetChildId(c) : 0;
    return c;
}

void Control(FrameList* s, u32 code, uintptr_t wparam, uintptr_t out) {
    const u32 list = s->frame;
    switch (code) {
        case CTL_FLIST_MSG_CLEAR: FrameDestroyChildren(list); break;
        case CTL_FLIST_MSG_ADD: {
            const auto* a = reinterpret_cast<const CtlFrameListAdd*>(wparam);
            const u32 p = FrameCreate(list, a->style | 0x300, a->key, a->proc, a->param, nullptr);
            if (out) *reinterpret_cast<u32*>(out) = p;
            // A failed creation has already been reported as 0 through out, and without a compare
            // the item stays where it was created.
            if (!p || !s->compare) break;
            const u32 first = First(list), last = Last(list);
            // Tries both ends before walking the chain. In an ascending list 2, 5, 9 a new 1 goes
            // before 2 and a 12 after 9, while a 7 is left to ResortItem. An item equal to the
            // first goes in front of it.
            if (first && first != p && !s->compare(p, first)) {
                FrameSetRelation(p, 1, first);
                FrameQueueLayout(list);
            } else if (last && last != p && !s->compare(last, p)) {
                FrameSetRelation(p, 0, last);
                FrameQueueLayout(list);
            } else {
                ResortItem(s, p);
            }
            break;
        }
        case CTL_FLIST_MSG_REMOVE: FrameDestroy(Item(list, u32(wparam))); break;
        case CTL_FLIST_MSG_NEXT:
        case CTL_FLIST_MSG_NEXT_VISIBLE:
            Find(list, reinterpret_cast<const CtlFrameListFind*>(wparam), code == CTL_FLIST_MSG_NEXT_VISIBLE);
            break;
        case CTL_FLIST_MSG_GET: *reinterpret_cast<u32*>(out) = FrameGetChild(list, u32(wparam)); break;
        case CTL_FLIST_MSG_GET_RECT: {
            KV_ASSERTM(out, "CtlFrameList: no out rectangle");
            const u32 item = Item(list, u32(wparam));
            FrPointF at{}, root{};
            FrSizeF size{};
            FrameGetGeometry(item, &at, &size, nullptr, nullptr);
            // The item's position is relative to the list, so it is mapped from there to frame 0;
            // the size is added unchanged.
            FrameMapPoint(&root, list, at, 0);
            *reinterpret_cast<FrRectF*>(out) = {root.x, root.y, root.x + size.w, root.y + size.h};
            break;
        }
        case CTL_FLIST_MSG_IS_EMPTY: *reinterpret_cast<u32*>(out) = First(list) == 0; break;
        case CTL_FLIST_MSG_IS_VISIBLE: *reinterpret_cast<u32*>(out) = FrameIsVisible(Item(list, u32(wparam))); break;
        case CTL_FLIST_MSG_MOVE: {
            const auto* m = reinterpret_cast<const CtlFrameListMove*>(wparam);
            const u32 item = Item(list, m->key);
            // The other key is looked up only for the after and before modes. Compare is not
            // consulted, so on a sorted list a later full resort can undo the move.
            switch (m->mode) {
                case CTL_FLIST_AFTER: FrameSetRelation(item, 0, Item(list, m->other)); break;
                case CTL_FLIST_BEFORE: FrameSetRelation(item, 1, Item(list, m->other)); break;
                case CTL_FLIST_FIRST: FrameSetRelation(item, 1, First(list)); break;
                case CTL_FLIST_LAST: FrameSetRelation(item, 0, Last(list)); break;
                default: KV_ASSERTM(false, "CtlFrameList: item mode outside 0 to 3");
            }
            FrameQueueLayout(list);
            break;
        }
        case CTL_FLIST_MSG_RESORT_ALL:
            if (s->compare) ResortAll(s);
            break;
        case CTL_FLIST_MSG_RESORT: {
            const u32 item = Item(list, u32(wparam));
            if (s->compare) ResortItem(s, item);
            break;
        }
        case CTL_FLIST_MSG_SET_LAYOUT: {
            const auto proc = reinterpret_cast<CtlFrameListLayout>(wparam);
            // A new layout procedure only places the items again, whereas a new measure procedure
            // can change the list's own size and therefore invalidates the layout.
            if (proc != s->layout) s->layout = proc, FrameQueueLayout(list);
            break;
        }
        case CTL_FLIST_MSG_SET_MEASURE: {
            const auto proc = reinterpret_cast<CtlFrameListMeasure>(wparam);
            if (proc != s->measure) s->measure = proc, FrameInvalidateLayout(list);
            break;
        }
        case CTL_FLIST_MSG_SET_SORT: {
            const auto proc = reinterpret_cast<CtlFrameListCompare>(wparam);
            if (proc == s->compare) break;
            // A null procedure stops sorting but keeps the present order; any other one sorts the
            // existing items at once.
            s->compare = proc;
            if (proc) ResortAll(s);
            break;
        }
        case CTL_FLIST_MSG_SHOW: {
            const auto* v = reinterpret_cast<const CtlFrameListShow*>(wparam);
            const u32 item = Item(list, v->key);
            const u32 was = FrameIsVisible(item);
            FrameShow(item, v->visible);
            // The real visibility before and after is compared, so a request that changes nothing
            // costs no layout. With CTL_FLIST_KEEP_HIDDEN the item keeps its space, and nothing
            // has to move.
            if (!FrameTestStyle(list, CTL_FLIST_KEEP_HIDDEN) && was != FrameIsVisible(item)) {
                FrameInvalidateLayout(list);
                FrameQueueLayout(list);
            }
            break;
        }
        default: break;
    }
}

void Deselect(Group* g) {
    if (!g->has) return;
    // Cleared before the messages go out, so a handler that asks for the selection finds none, and
    // a nested Deselect returns at once.
    g->has = 0;
    const u32 item = Item(g->frame, g->key);
    FrameSendMessage(item, CTL_FLIST_ITEM_DESELECT, 0, 0);
    if (FrameIsValid(g->frame)) FrameNotifyParent(g->frame, CTL_FLIST_NOTIFY_DESELECTED, g->key, 0);
}

// Going from key 3 to key 5 tells item 3, then the parent that 3 is deselected, then item 5, then
// the parent that 5 is selected. Choosing the selected key again sends nothing.
void Select(Group* g, u32 key) {
    if (g->has && g->key == key) return;
    Deselect(g);
    if (!FrameIsValid(g->frame)) return;
    const u32 item = Item(g->frame, key);
    KV_ASSERTM(FrameIsVisible(item), "CtlFrameList: selecting a hidden item");
    // Recorded before the messages, so their handlers already read the new key from the group.
    g->has = 1;
    g->key = key;
    FrameSendMessage(item, CTL_FLIST_ITEM_SELECT, 0, 0);
    if (FrameIsValid(g->frame)) FrameNotifyParent(g->frame, CTL_FLIST_NOTIFY_SELECTED, key, 0);
}

// The selection leaves the selected item: to the nearest visible sibling
// below, else above (style 0x2000), else nowhere.
void MoveAway(Group* g) {
    if (!g->has) return;
    const u32 list = g->frame;
    u32 to = 0;
    if (FrameTestStyle(list, CTL_FLIST_GROUP_MOVE)) {
        // The selected item must still be in the chain, as the search starts from it. With items 1
        // to 4 and 3 hidden, leaving 2 selects 4, and leaving 4 selects 2.
        const u32 item = Item(list, g->key);
        for (u32 c = Next(list, item); c && !to; c = Next(list, c))
            if (FrameIsVisible(c)) to = c;
        for (u32 c = Prev(list, item); c && !to; c = Prev(list, c))
            if (FrameIsVisible(c)) to = c;
    }
    if (to)
        Select(g, FrameGetChildId(to));
    else
        Deselect(g);
}

}  // namespace ICtlFrameList

using namespace ICtlFrameList;

u32 CtlFrameListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlFrameList: second attach");
            // MEM_ZERO clears the block and the placement new then sets the defaults. FrameList
            // has no member that needs destroying, so detach can release it with MemFree alone.
            auto* s = new (MemAlloc(sizeof(FrameList), MEM_ZERO, "CtlFrameList", __LINE__)) FrameList;
            s->frame = info->frameId;
            *info->data = reinterpret_cast<uintptr_t>(s);
            return 0;
        }
        case FrMsgDetach:
            MemFree(StateOf<FrameList>(info, "CtlFrameList: no state"));
            *info->data = 0;
            return 0;
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            // Codes up to FrNotifyMouseDown stop here and do not reach the list's parent.
            if (n->code <= FrNotifyMouseDown) return 0;
            const FrNotifyInfo copy = *n;
            // The parent receives a pointer to a copy on this stack frame, so it may use the
            // record only during the call.
            FrameNotifyParent(info->frameId, CTL_FLIST_NOTIFY_ITEM, reinterpret_cast<uintptr_t>(&copy), 0);
            return 0;
        }
        case FrMsgSize: {
            FrameList* s = StateOf<FrameList>(info, "CtlFrameList: no state");
            const auto* m = reinterpret_cast<const FrSizeMsg*>(wparam);
            TArray<u32> items{64};
            Collect(info->frameId, &items);
            const FrSizeF size{m->clientWidth, m->clientHeight};
            if (s->layout) {
                s->layout(items, &size);
                return 0;
            }
            // The vertical axis points up, so stacking starts at the top edge and subtracts:
            // height 100 with items of 30 and 20 places them at 70 and 50. Items that do not fit
            // run below 0.
            float y = size.h;
            for (u32 item : items) {
                const float h = FrameMeasure(item, {size.w, 0}).h;
                y -= h;
                FrameSetRect(item, {0, y}, {size.w, h});
            }
            return 0;
        }
        case FrMsgMeasure: {
            FrameList* s = StateOf<FrameList>(info, "CtlFrameList: no state");
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            TArray<u32> items{64};
            Collect(info->frameId, &items);
            // A custom procedure has to fill in m->out itself, because the built-in result is
            // skipped.
            if (s->measure) {
                s->measure(items, m);
                return 0;
            }
            FrSizeF out{0, 0};
            for (u32 item : items) {
                const FrSizeF is = FrameMeasure(item, {m->availableWidth, 0});
                out.w = std::max(out.w, is.w);
                out.h += is.h;
            }
            // Items of 80 by 30 and 120 by 20 with 200 available give 200 by 50, or 120 by 50 with
            // CTL_FLIST_WIDEST.
            if (!FrameTestStyle(info->frameId, CTL_FLIST_WIDEST)) out.w = m->availableWidth;
            *m->out = out;
            return 0;
        }
        default:
            // Control messages that arrive while there is no state are ignored here, before
            // StateOf could assert.
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase && info->data && *info->data)
                Control(StateOf<FrameList>(info, "CtlFrameList: no state"), info->code, wparam, lparam);
            return 0;
    }
}

u32 CtlFrameListGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 list = info->frameId;
    switch (info->code) {
        // Naming the base class is what makes FrameDefProc pass the remaining messages on to the
        // plain list.
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlFrameListProc; return 0;
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlFrameList: second group attach");
            auto* g = new (MemAlloc(sizeof(Group), MEM_ZERO, "CtlFrameList", __LINE__)) Group;
            g->frame = list;
            *info->data = reinterpret_cast<uintptr_t>(g);
            break;
        }
        case FrMsgDetach:
            MemFree(StateOf<Group>(info, "CtlFrameList: no group state"));
            *info->data = 0;
            // Calls the base directly, so that it can release its own state as well.
            return FrameDefProc(info, wparam, lparam);
        case FrMsgChildNotify: {
            Group* g = StateOf<Group>(info, "CtlFrameList: no group state");
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            // These two codes are used up by the group; the others go to the base, which may
            // forward them to the parent.
            if (n->code == 7) {
                Select(g, n->childId);
                return 0;
            }
            if (n->code == 6) {
                if (g->has && g->key == n->childId) MoveAway(g);
                return 0;
            }
            break;
        }
        // Deselecting looks the item up by key, so it must happen before the base destroys the
        // children.
        case CTL_FLIST_MSG_CLEAR: Deselect(StateOf<Group>(info, "CtlFrameList: no group state")); break;
        case CTL_FLIST_MSG_ADD: {
            // The base runs first because the item has to exist before it can be selected. The
            // case returns its result instead of breaking, as a second pass through the base would
            // add the item again.
            const u32 r = FrameDefProc(info, wparam, lparam);
            // First and last being the same item means that it is the only one; Select requires it
            // to be visible.
            if (FrameTestStyle(list, CTL_FLIST_GROUP_FIRST) && First(list) && First(list) == Last(list))
                Select(StateOf<Group>(info, "CtlFrameList: no group state"), FrameGetChildId(First(list)));
            return r;
        }
        case CTL_FLIST_MSG_REMOVE: {
            Group* g = StateOf<Group>(info, "CtlFrameList: no group state");
            // The selection moves while the item is still linked; the base destroys it afterwards.
            if (g->has && g->key == u32(wparam)) MoveAway(g);
            break;
        }
        case CTL_FLIST_MSG_SHOW: {
            Group* g = StateOf<Group>(info, "CtlFrameList: no group state");
            const auto* v = reinterpret_cast<const CtlFrameListShow*>(wparam);
            // Only hiding the selected item matters. It is still visible at this point, and the
            // base hides it after the selection has left.
            if (g->has && g->key == v->key && !v->visible) MoveAway(g);
            break;
        }
        case CTL_FLIST_MSG_GROUP_RESET: Deselect(StateOf<Group>(info, "CtlFrameList: no group state")); return 0;
        case CTL_FLIST_MSG_GROUP_GET: {
            KV_ASSERTM(lparam, "CtlFrameList: no out record");
            const Group* g = StateOf<Group>(info, "CtlFrameList: no group state");
            *reinterpret_cast<CtlFrameListGroupState*>(lparam) = {g->has, g->key};
            return 0;
        }
        case CTL_FLIST_MSG_GROUP_SET: Select(StateOf<Group>(info, "CtlFrameList: no group state"), u32(wparam)); return 0;
        default: break;
    }
    // The selection changes above run handlers of the items and the parent, which may destroy the
    // list; the base is then not called.
    if (!FrameIsValid(list)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

// Returns the new item's frame, or 0 if it could not be created. The address of a local record can
// be sent because the message is handled before the call returns.
u32 CtlFrameListAddItem(u32 list, u32 style, u32 key, FrProc proc, uintptr_t param) {
    const CtlFrameListAdd a{style, key, proc, param};
    u32 item = 0;
    FrameSendMessage(list, CTL_FLIST_MSG_ADD, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&item));
    return item;
}

void CtlFrameListGetNextItem(u32 list, u32 mode, u32 key, u32* outFrame, u32* outKey) {
    const CtlFrameListFind f{mode, key, outFrame, outKey};
    FrameSendMessage(list, CTL_FLIST_MSG_NEXT, reinterpret_cast<uintptr_t>(&f), 0);
}

void CtlFrameListGetNextVisibleItem(u32 list, u32 mode, u32 key, u32* outFrame, u32* outKey) {
    const CtlFrameListFind f{mode, key, outFrame, outKey};
    FrameSendMessage(list, CTL_FLIST_MSG_NEXT_VISIBLE, reinterpret_cast<uintptr_t>(&f), 0);
}

// Returns 0 for a key that is not in the list, so this also serves as the test for one.
u32 CtlFrameListGetItem(u32 list, u32 key) {
    u32 item = 0;
    FrameSendMessage(list, CTL_FLIST_MSG_GET, key, reinterpret_cast<uintptr_t>(&item));
    return item;
}

void CtlFrameListGetItemRect(u32 list, u32 key, FrRectF* out) {
    KV_ASSERTM(out, "CtlFrameList: no out rectangle");
    *out = {0, 0, 0, 0};
    FrameSendMessage(list, CTL_FLIST_MSG_GET_RECT, key, reinterpret_cast<uintptr_t>(out));
}

u32 CtlFrameListIsEmpty(u32 list) {
    u32 v = 0;
    FrameSendMessage(list, CTL_FLIST_MSG_IS_EMPTY, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

u32 CtlFrameListIsItemVisible(u32 list, u32 key) {
    u32 v = 0;
    FrameSendMessage(list, CTL_FLIST_MSG_IS_VISIBLE, key, reinterpret_cast<uintptr_t>(&v));
    return v;
}

// The other key matters only for the after and before modes.
void CtlFrameListMoveItem(u32 list, u32 key, u32 mode, u32 other) {
    const CtlFrameListMove m{key, mode, other};
    FrameSendMessage(list, CTL_FLIST_MSG_MOVE, reinterpret_cast<uintptr_t>(&m), 0);
}

void CtlFrameListResortAll(u32 list) {
    FrameSendMessage(list, CTL_FLIST_MSG_RESORT_ALL, 0, 0);
}

void CtlFrameListResortItem(u32 list, u32 key) {
    FrameSendMessage(list, CTL_FLIST_MSG_RESORT, key, 0);
}

// A null procedure brings back the built-in stack.
void CtlFrameListSetLayoutProc(u32 list, CtlFrameListLayout proc) {
    FrameSendMessage(list, CTL_FLIST_MSG_SET_LAYOUT, reinterpret_cast<uintptr_t>(proc), 0);
}

// The procedure must return true when its first item belongs after its second, and false for equal
// items, or ties lose their order.
void CtlFrameListSetSortProc(u32 list, CtlFrameListCompare proc) {
    FrameSendMessage(list, CTL_FLIST_MSG_SET_SORT, reinterpret_cast<uintptr_t>(proc), 0);
}

void CtlFrameListShowItem(u32 list, u32 key, u32 visible) {
    const CtlFrameListShow v{key, visible};
    FrameSendMessage(list, CTL_FLIST_MSG_SHOW, reinterpret_cast<uintptr_t>(&v), 0);
}

void CtlFrameListGroupReset(u32 group) {
    FrameSendMessage(group, CTL_FLIST_MSG_GROUP_RESET, 0, 0);
}

// The return value tells whether anything is selected; when it is 0 the key may be left over from
// an earlier selection.
u32 CtlFrameListGroupGet(u32 group, u32* key) {
    KV_ASSERTM(key, "CtlFrameList: no out key");
    CtlFrameListGroupState s{0, 0};
    FrameSendMessage(group, CTL_FLIST_MSG_GROUP_GET, 0, reinterpret_cast<uintptr_t>(&s));
    *key = s.key;
    return s.has;
}

// The key must belong to a visible item; clearing the selection is left to CtlFrameListGroupReset,
// as key 0 is treated like any other.
void CtlFrameListGroupSet(u32 group, u32 key) {
    FrameSendMessage(group, CTL_FLIST_MSG_GROUP_SET, key, 0);
}
