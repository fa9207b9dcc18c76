/*
 * Extends the edit box with a list of suggestions that opens under or over it and completes the
 * text being typed. CtlEditAutoCompleteProc receives the box's messages and keeps one state object
 * per frame, which owns the suggestions as nodes. Text changes open, filter or close the list,
 * arrow keys walk through its visible items, and activating an item puts its text in the box.
 * Nodes outlive the list, which is a child frame built from them at each opening and destroyed at
 * each closing. Node ids double as the list's item keys, so selections and notifications lead back
 * to the nodes.
 */
#include "engine/controls/CtlEditAutoComplete.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextSelectable.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"

namespace ICtlEditAutoComplete {

constexpr u32 kListStyle = 0x8128;
constexpr u32 kItemStyle = 0x3801;
constexpr u32 kKeyDown = 28, kKeyUp = 31;

struct Node {
    TArray<char16_t> text{128};  // with its terminator
    // The generation of the last suggestion block that contained this text; SetSuggestions drops
    // nodes whose mark is out of date.
    u32 mark = 0;
    // Stays with the node for life, whereas its index in the nodes array changes when others are
    // removed.
    u32 id = 0;
};

struct CtlEditAutoComplete {
    u32 frame = 0;
    // What the player entered, without the completed tail or a text previewed by the arrows.
    // OnTextChange compares lengths with it, and OnArrow restores it.
    TArray<char16_t> typed{128};
    TArray<Node*> nodes{8};
    u32 generation = 0;
    u32 nextId = 0;
    bool changing = false;  // the box's own edits: their notifications are not the player's
};

// The defaults are filled in first and then offered to the frame by message, so a field its
// handler leaves alone keeps its default. The frame is asked again at each use rather than once.
CtlEditAutoCompleteSkin Skin(u32 frame) {
    CtlEditAutoCompleteSkin skin{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};
    FrameSendMessage(frame, CTL_AUTOCOMPLETE_MSG_SKIN, 0, reinterpret_cast<uintptr_t>(&skin));
    return skin;
}

// The list is child 0 of the box and its handle isn't stored: a result of 0 means that the list is
// closed.
u32 List(const CtlEditAutoComplete* s) {
    return FrameGetChild(s->frame, 0);
}

void ReadText(u32 frame, TArray<char16_t>* out) {
    const u32 n = CtlEditGetTextLength(frame);
    out->SetCount(n + 1);
    CtlEditGetText(frame, n + 1, out->Ptr());
    (*out)[n] = 0;
}

// An array without even a terminator counts as empty; subtracting 1 from a count of 0 would wrap
// around.
u32 Length(const TArray<char16_t>& t) {
    return t.Count() ? t.Count() - 1 : 0;
}

// Compares exactly, case included, unlike the prefix match, so "Bob" and "bob" are separate
// suggestions. The text is a slice given by length and needs no terminator.
Node* FindNode(CtlEditAutoComplete* s, const char16_t* text, u32 length) {
    for (u32 i = 0; i < s->nodes.Count(); ++i) {
        Node* n = s->nodes[i];
        if (Length(n->text) != length) continue;
        bool same = true;
        for (u32 k = 0; k < length && same; ++k) same = n->text[k] == text[k];
        if (same) return n;
    }
    return nullptr;
}

Node* NodeById(CtlEditAutoComplete* s, u32 id) {
    for (u32 i = 0; i < s->nodes.Count(); ++i)
        if (s->nodes[i]->id == id) return s->nodes[i];
    return nullptr;
}

void AddItem(u32 list, const Node* n, FrProc entry) {
    const u32 item = CtlFrameListAddItem(list, kItemStyle, n->id, entry, 0);
    if (item) FrameSendMessage(item, CTL_SELTEXT_MSG_SET_LITERAL, reinterpret_cast<uintptr_t>(n->text.Ptr()), 0);
}

// An empty typed text matches every suggestion that isn't empty itself.
bool Shows(const Node* n, const TArray<char16_t>& typed) {
    const u32 len = Length(n->text);
    return len > 0 && CtlEditAutoCompleteMatches(n->text.Ptr(), len, typed.Ptr(), Length(typed));
}

void Filter(CtlEditAutoComplete* s, const TArray<char16_t>& typed) {
    const u32 list = List(s);
    for (u32 i = 0; i < s->nodes.Count(); ++i) CtlFrameListShowItem(list, s->nodes[i]->id, Shows(s->nodes[i], typed));
}

// Must be called with the list closed. It adds all nodes unfiltered, so OnTextChange calls Filter
// straight after it. Creation can fail, so callers ask List again afterwards.
void Open(CtlEditAutoComplete* s) {
    KV_ASSERTM(List(s) == 0, "CtlEditAutoComplete: the list is open");
    const CtlEditAutoCompleteSkin skin = Skin(s->frame);
    CtlViewCreate content{0, CtlFrameListGroupProc, 0};
    const u32 list = FrameCreate(s->frame, kListStyle, 0, skin.listProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    if (!list) return;
    FrameSetLayer(list, -1);
    for (u32 i = 0; i < s->nodes.Count(); ++i) AddItem(list, s->nodes[i], skin.entryProc);
    CtlFrameListSetSortProc(list, CtlTextSelectableSortGreater);
}

void Close(CtlEditAutoComplete* s) {
    if (const u32 list = List(s)) FrameDestroy(list);
}

// The flag spans both calls so that a change notification raised by them doesn't run OnTextChange
// again and complete the completion. s->typed is left alone; callers update it where needed.
void SetEditText(CtlEditAutoComplete* s, const char16_t* text, u32 caret, u32 anchor) {
    s->changing = true;
    CtlEditSetText(s->frame, text);
    CtlEditSetSelection(s->frame, caret, anchor);
    s->changing = false;
}

// Completes inline when the text has grown. With "ab" typed and "abcd" the first visible item, the
// box gets "abcd" with caret 4 and anchor 2, so "cd" is selected and the next character replaces
// it.
void OnTextChange(CtlEditAutoComplete* s) {
    TArray<char16_t> now(128);
    ReadText(s->frame, &now);
    const u32 length = Length(now);
    const bool always = FrameTestStyle(s->frame, CTL_AUTOCOMPLETE_ALWAYS);
    if (length == 0 && !always) {
        Close(s);
    } else if (FrameHasFocus(s->frame)) {
        if (List(s)) Filter(s, now);
        else {
            Open(s);
            Filter(s, now);
        }
        const u32 list = List(s);
        // Only growth completes. If Backspace removes the selected "cd", the length is 2 again,
        // equal to the stored "ab", and the tail isn't put back.
        if (list && length > Length(s->typed)) {
            u32 item = 0, key = 0;
            CtlFrameListGetNextVisibleItem(list, CTL_FLIST_FIRST, 0, &item, &key);
            const Node* n = item ? NodeById(s, key) : nullptr;
            if (n && Length(n->text) >= length) SetEditText(s, n->text.Ptr(), Length(n->text), length);
        } else if (list) {
            CtlFrameListGroupReset(list);
        }
    }
    // Stores the text as read before completion; storing the completed one would make the next
    // typed character look like a deletion.
    s->typed = now;
}

// The view scrolls by its content's coordinates; the list's item rectangle
// is in root coordinates, so the item's own place is taken instead.
void ScrollTo(u32 list, u32 key) {
    const u32 item = CtlFrameListGetItem(list, key);
    if (!item) return;
    FrPointF at{};
    FrSizeF size{};
    FrameGetGeometry(item, &at, &size, nullptr, nullptr);
    const FrRectF r{at.x, at.y, at.x + size.w, at.y + size.h};
    CtlViewScrollRectIntoView(list, &r);
}

// Walks the visible items and previews each in the box. Stepping past either end restores the
// typed text and clears the selection, so with "abc" and "abd" visible for "ab", Down gives "abc",
// "abd", "ab", then "abc" again.
void OnArrow(CtlEditAutoComplete* s, bool down) {
    const u32 list = List(s);
    if (!list) return;
    u32 selected = 0, item = 0, key = 0;
    if (CtlFrameListGroupGet(list, &selected)) {
        CtlFrameListGetNextVisibleItem(list, down ? CTL_FLIST_AFTER : CTL_FLIST_BEFORE, selected, &item, &key);
        if (!item) {
            SetEditText(s, s->typed.Ptr(), Length(s->typed), Length(s->typed));
            CtlFrameListGroupReset(list);
            return;
        }
    } else {
        CtlFrameListGetNextVisibleItem(list, down ? CTL_FLIST_FIRST : CTL_FLIST_LAST, 0, &item, &key);
        if (!item) return;
    }
    CtlFrameListGroupSet(list, key);
    if (const Node* n = NodeById(s, key)) SetEditText(s, n->text.Ptr(), Length(n->text), Length(n->text));
    ScrollTo(list, key);
}

// The list wraps its item's notification in its own: the inner record in wparam carries the item's
// key as childId.
void OnListNotify(CtlEditAutoComplete* s, const FrNotifyInfo* n) {
    if (n->code != CTL_FLIST_NOTIFY_ITEM) return;
    const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
    if (!item) return;
    const u32 list = List(s);
    if (item->code == CTL_SELTEXT_NOTIFY_ACTIVATED) {
        if (const Node* node = NodeById(s, item->childId)) {
            // Caret at the end and anchor at 0 select the whole text, so typing replaces it.
            SetEditText(s, node->text.Ptr(), Length(node->text), 0);
            s->typed = node->text;
        }
        // Comes last because it destroys the list the notification came from; the item's record
        // isn't read after this.
        Close(s);
    } else if (item->code == CTL_SELTEXT_NOTIFY_DECODED && item->wparam == 0 && list) {
        // This item's place and visibility are worked out again, the latter against the box's
        // present text.
        CtlFrameListResortItem(list, item->childId);
        TArray<char16_t> now(128);
        ReadText(s->frame, &now);
        if (const Node* node = NodeById(s, item->childId)) CtlFrameListShowItem(list, node->id, Shows(node, now));
    }
}

struct Replace {
    CtlEditAutoComplete* s;
    u32 mark;
    FrProc entry;
};

// Called for each text of a new block. A known text only gets the new mark and keeps its id and
// list item; a text repeated within the block finds the node its first occurrence added.
void OnText(void* context, const char16_t* text, u32 length) {
    auto* r = static_cast<Replace*>(context);
    if (Node* n = FindNode(r->s, text, length)) {
        n->mark = r->mark;
        return;
    }
    Node* n = new (MemAlloc(sizeof(Node), 0, "CtlEditAutoComplete", __LINE__)) Node;
    for (u32 i = 0; i < length; ++i) n->text.Add(text[i]);
    n->text.Add(0);
    n->mark = r->mark;
    n->id = r->s->nextId++;
    r->s->nodes.Add(n);
    if (const u32 list = List(r->s)) AddItem(list, n, r->entry);
}

// Nodes are built by placement new in MemAlloc storage, so the destructor and MemFree are called
// separately.
void FreeNode(Node* n) {
    n->~Node();
    MemFree(n);
}

// Replaces the set by mark and sweep: texts in the block get the flipped mark, and nodes still
// carrying the old one are removed. The survivors then all share one mark, which is why a single
// alternating bit is enough. A null block or null texts marks nothing and so empties the set.
void SetSuggestions(CtlEditAutoComplete* s, const CtlEditAutoCompleteBlock* block) {
    const CtlEditAutoCompleteSkin skin = Skin(s->frame);
    Replace r{s, s->generation ^ 1u, skin.entryProc};
    if (block && block->texts) CtlEditAutoCompleteSplit(block->texts, block->length, OnText, &r);
    const u32 list = List(s);
    // Runs backwards because a removed node's slot is filled with the last one, which has already
    // been checked. With A, B, C and B outdated, C moves to index 1 and the loop goes on with A.
    for (u32 i = s->nodes.Count(); i-- > 0;) {
        Node* n = s->nodes[i];
        if (n->mark == r.mark) continue;
        // The item was given a pointer to the node's text and is found by the node's id, so it
        // goes before the node is freed.
        if (list) FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, n->id, 0);
        FreeNode(n);
        s->nodes[i] = s->nodes[s->nodes.Count() - 1];
        s->nodes.Truncate(s->nodes.Count() - 1);
    }
    s->generation = r.mark;
}

void Place(CtlEditAutoComplete* s, const FrSizeMsg* m) {
    const u32 list = List(s);
    if (!list) return;
    const CtlEditAutoCompleteSkin skin = Skin(s->frame);
    float width = m->clientWidth - skin.leftOffset + skin.extraWidth;
    if (width < 0) width = 0;
    const FrSizeF size = FrameMeasure(list, {width, skin.maxListHeight});
    const float h = size.h < skin.maxListHeight ? size.h : skin.maxListHeight;
    // y grows upwards from the box's bottom edge, so the list is first tried below. With a gap of
    // 2 and a height of 100, y is -102; if that maps to below 0 in root coordinates, the list goes
    // above the box instead.
    float y = -skin.gapBelow - h;
    FrPointF origin{};
    FrameMapPoint(&origin, s->frame, {0, y}, 0);
    if (origin.y < 0) y = m->clientHeight + skin.gapAbove;
    FrameSetRect(list, {skin.leftOffset, y}, {width, h});
}

}  // namespace ICtlEditAutoComplete

using namespace ICtlEditAutoComplete;

// Splits at zeros and skips empty pieces. The loop runs to i == length without reading there, so a
// last piece lacking a terminator is delivered too: "ab", two zeros and "cd" with length 6 give
// (0, 2) and (4, 2) as start and length.
void CtlEditAutoCompleteSplit(const char16_t* texts, u32 length, CtlEditAutoCompleteTextProc proc, void* context) {
    if (!texts) return;
    u32 start = 0;
    for (u32 i = 0; i <= length; ++i) {
        if (i < length && texts[i] != 0) continue;
        if (i > start) proc(context, texts + start, i - start);
        start = i + 1;
    }
}

// Ignores case for A to Z only; other letters must match exactly. An empty prefix matches any
// text.
bool CtlEditAutoCompleteMatches(const char16_t* text, u32 textLength, const char16_t* prefix, u32 prefixLength) {
    if (prefixLength > textLength) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (u32 i = 0; i < prefixLength; ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

// The block lives on the stack for the length of the send; the handler copies the texts into nodes
// and keeps no pointer to it.
void CtlEditAutoCompleteSetSuggestions(u32 frame, const char16_t* texts, u32 length) {
    const CtlEditAutoCompleteBlock block{texts, 0, length};
    FrameSendMessage(frame, CTL_AUTOCOMPLETE_MSG_SET_SUGGESTIONS, reinterpret_cast<uintptr_t>(&block), 0);
}

u32 CtlEditAutoCompleteProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    auto* s = info->data ? reinterpret_cast<CtlEditAutoComplete*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlEditProc;
            return 0;
        case FrMsgAttach:
            s = new (MemAlloc(sizeof(CtlEditAutoComplete), 0, "CtlEditAutoComplete", __LINE__)) CtlEditAutoComplete;
            s->frame = frame;
            // Gives the array its terminator, so that its pointer is a valid empty string before
            // anything is typed.
            s->typed.Add(0);
            *info->data = reinterpret_cast<uintptr_t>(s);
            return 0;
        case FrMsgDetach:
            KV_ASSERTM(s != nullptr, "CtlEditAutoComplete: no state");
            // The array holds bare pointers, so its own destructor wouldn't free the nodes.
            for (u32 i = 0; i < s->nodes.Count(); ++i) FreeNode(s->nodes[i]);
            s->~CtlEditAutoComplete();
            MemFree(s);
            *info->data = 0;
            return 0;
        case FrMsgKeyDown: {
            const u32 key = reinterpret_cast<const FrKeyMsg*>(wparam)->key;
            // Both arrows are consumed here even while the list is closed and OnArrow does
            // nothing.
            if (s && (key == kKeyDown || key == kKeyUp)) {
                OnArrow(s, key == kKeyDown);
                return 0;
            }
            break;
        }
        case FrMsgFocus:
            if (s) {
                if (!wparam) Close(s);
                else if (FrameTestStyle(frame, CTL_AUTOCOMPLETE_ALWAYS) && !List(s)) Open(s);
            }
            break;
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            // Only the suggestion list's notifications are taken; those of other children go on to
            // FrameDefProc.
            if (s && n->childId == 0 && n->frameId == List(s)) {
                OnListNotify(s, n);
                return 0;
            }
            break;
        }
        case FrMsgNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            // The flag skips just the completion: the notification goes on to FrameDefProc either
            // way.
            if (s && n->frameId == frame && n->code == CTL_EDIT_NOTIFY_CHANGED && !s->changing) OnTextChange(s);
            break;
        }
        case FrMsgSize:
            if (s) Place(s, reinterpret_cast<const FrSizeMsg*>(wparam));
            break;
        case CTL_AUTOCOMPLETE_MSG_SET_SUGGESTIONS:
            if (s) SetSuggestions(s, reinterpret_cast<const CtlEditAutoCompleteBlock*>(wparam));
            return 0;
        default: break;
    }
    // The handlers above send messages and change the box, which can lead to the frame being
    // destroyed, so it is checked before the message is passed on.
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}
