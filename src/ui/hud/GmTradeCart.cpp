/*
 * Keeps a cart of items for a trade: a row of slots with a text summary, filled by the player's
 * drops or by control messages. A slot asks the cart, through the slot list, whether a drop is
 * welcome and reports what should be added or removed; the cart then changes its array, refreshes
 * the slot's picture and rewrites the summary. Filled slots stay packed from index 0, so count is
 * also the next free slot. A stack larger than 1 that comes without a quantity goes through the
 * split dialog, whose answer re-enters the same adding path.
 */
#include "ui/hud/GmTradeCart.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/windows/GmItemSplit.h"

namespace {

constexpr u32 kSlotWidth = 52, kSlotHeight = 64;
constexpr u32 kDragKindItem = 5, kDragKindBagItem = 6, kDragKindCartItem = 7;
constexpr u32 kCursorAllowed = 9075, kCursorRefused = 8957, kCursorImage = 89820;
constexpr u32 kVeilColor = 0x80FFFFFF;
constexpr u32 kNoFlagsItem = 0x100;

// What a slot asks its cart, through the slot list (notification 6 with the
// slot's own record).
enum : u32 {
    kSlotAskRefuse = 6,  // wparam u32* out: 1 while the cart refuses drops
    kSlotAskMayAdd = 7,  // wparam the item, lparam u32* out: 1 when it is in no slot
    kSlotAct = 8,        // wparam an item to add, or 0: this slot's item leaves
};


// Between operations, indices 0 to count - 1 are filled and the rest hold item 0. Add relies on
// this to write at count, so a removal from the middle must be followed by closing the gap.
struct Cart : UiCtlInstance {
    u32 flags = 0;
    u32 capacity = kGmTradeCartCapacity;
    u32 readOnly = 0;
    u32 count = 0;
    GmTradeCartItem slots[kGmTradeCartCapacity] = {};
    std::vector<u16> summary;
};

// A slot's child id in the list is its index in the array, as Build assigns it. Returns 0 while
// the list or the slot does not exist.
u32 SlotFrame(const Cart& c, u32 key) {
    const u32 list = FrameGetChild(c.frameId, kGmTradeCartSlots);
    return list ? FrameGetChild(list, key) : 0;
}

void ShowSlot(const Cart& c, u32 key) {
    const u32 slot = SlotFrame(c, key);
    if (!slot) return;
    const GmCtlItemImageItem item{0, c.slots[key].item, c.slots[key].item ? GM_ITEM_KIND_ITEM : GM_ITEM_KIND_NONE};
    FrameSendMessage(slot, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&item), 0);
    FrameSendMessage(slot, GM_ITEMIMAGE_MSG_QUANTITY, uintptr_t(c.slots[key].item ? s32(c.slots[key].quantity) : -1), 0);
}

// Rebuilds the text from the first count slots, so it must run after they change. An item that is
// gone or nameless is skipped, and the separator is added only once there is text, so a skipped
// first item leaves no leading separator.
void Summarise(Cart& c) {
    TextBuffer text;
    for (u32 i = 0; i < c.count; ++i) {
        const GmTradeCartItem& s = c.slots[i];
        const u16* name = nullptr;
        const u16* body = nullptr;
        if (ItCliItemExists(s.item)) ItCliDescribeItem(s.item, 255, s.quantity, 0, &name, &body);
        if (!name || !*name) continue;
        // The name lives in the text ring: kept before the ring moves on.
        TextBuffer own;
        TextBufferConcat(&own, name);
        if (text.Count()) TextBufferAppendFormat(&text, 8, {TextStr(7, u". ")});
        if (s.quantity == 1) TextBufferAppendFormat(&text, 75295, {TextCoded(10, own.Ptr())});
        else TextBufferConcat(&text, own.Ptr());
    }
    const u16* coded = text.Count() ? text.Ptr() : TextGet(1);
    // The cart keeps its own terminated copy, since text is a local buffer and GmTradeCartGetView
    // hands out this pointer later.
    c.summary.clear();
    for (const u16* p = coded; p && *p; ++p) c.summary.push_back(*p);
    c.summary.push_back(0);
    if (const u32 t = FrameGetChild(c.frameId, kGmTradeCartSummary))
        CtlTextMlSetText(t, reinterpret_cast<const char16_t*>(c.summary.data()));
}

void Redraw(const Cart& c) {
    FrameClearContent(c.frameId);
}

// Appends an item at the first free slot and returns 1, or returns 0 when the cart is full, the
// item is unknown, its stack is 0 or the split dialog has to ask first. With byPlayer the cart
// becomes unconfirmed and the parent is told; additions by message skip both and may fill a
// read-only cart.
u32 Add(Cart& c, u32 item, u32 quantity, bool byPlayer) {
    KV_ASSERTM(!(byPlayer && c.readOnly), "GmTradeCart: a player's addition to a read-only cart");
    if (c.count >= c.capacity) return 0;
    if (!item || !ItCliItemExists(item)) {
        LogPrintA(2, "GmTradeCart: item %u is not known", item);
        return 0;
    }
    // Quantity 0 means not chosen yet. A stack of 1 goes straight in. A stack of 5 opens the
    // dialog, unless one is already open, and adds nothing now; the dialog's answer calls Add
    // again with a quantity above 0, which passes this block by.
    if (!quantity) {
        quantity = ItCliGetItemQuantity(item);
        if (!quantity) {
            LogPrintA(2, "GmTradeCart: item %u has a stack of 0", item);
            return 0;
        }
        if (quantity > 1) {
            if (!FrameGetChild(c.frameId, kGmTradeCartSplit)) {
                const GmItemSplitCreate record{item, TextGet(1097), TextGet(1098)};
                if (const u32 box = FrameCreate(c.frameId, 0, kGmTradeCartSplit, GmItemSplitProc,
                                                uintptr_t(&record), nullptr))
                    FramePushHandler(box, UiCtlDlgProc, 0);
            }
            return 0;
        }
    }
    if (byPlayer) c.flags |= GM_TRADECART_UNCONFIRMED;
    // The slot is written and count raised before the parent hears of it, so a parent that reads
    // the cart during the notification finds the new item. The summary still has its old text at
    // that moment.
    c.slots[c.count] = {item, quantity};
    ShowSlot(c, c.count);
    ++c.count;
    if (byPlayer) {
        const GmTradeCartItem added{item, quantity};
        FrameNotifyParent(c.frameId, GM_TRADECART_NOTIFY_ADDED, uintptr_t(&added), 0);
    }
    Summarise(c);
    Redraw(c);
    return 1;
}

// Clears one slot without moving the others, so on its own it suits only the last filled slot;
// RemoveAndClose handles the rest. A locked cart, a key out of range or an empty slot changes
// nothing.
void Remove(Cart& c, u32 key, bool notify) {
    if ((c.flags & GM_TRADECART_LOCKED) || key >= c.capacity || !c.slots[key].item) return;
    const GmTradeCartItem gone = c.slots[key];
    c.slots[key] = {};
    ShowSlot(c, key);
    if (c.count) --c.count;
    if (notify) FrameNotifyParent(c.frameId, GM_TRADECART_NOTIFY_REMOVED, uintptr_t(&gone), 0);
    Summarise(c);
}

// Removes a slot's item and moves the later ones up.
void RemoveAndClose(Cart& c, u32 key) {
    // Repeats the test in Remove because a refused removal must not reach the loop, which would
    // overwrite the slot that was kept.
    if ((c.flags & GM_TRADECART_LOCKED) || key >= c.capacity || !c.slots[key].item) return;
    Remove(c, key, true);
    // With A, B, C and key 0, the loop leaves B, C and an empty third slot. The parent has already
    // been told by now, while the gap was still open.
    for (u32 i = key + 1; i < c.capacity && c.slots[i].item; ++i) {
        KV_ASSERTM(c.slots[i].quantity, "GmTradeCart: a moved slot without quantity");
        c.slots[i - 1] = c.slots[i];
        c.slots[i] = {};
        ShowSlot(c, i - 1);
        ShowSlot(c, i);
    }
    // Remove made its summary with the gap in place and count already lowered: in a cart of A, B,
    // C losing A it covered slots 0 and 1 and missed C, so the text is built again.
    Summarise(c);
    Redraw(c);
}

// Item 0 never matches, although empty slots hold it; otherwise a missing id would find the first
// free slot.
s32 SlotOf(const Cart& c, u32 item) {
    for (u32 i = 0; i < c.capacity; ++i)
        if (item && c.slots[i].item == item) return s32(i);
    return -1;
}

void Empty(Cart& c) {
    // Goes from the last slot down, so no removal opens a gap. The parent is notified of each
    // item, and a locked cart keeps them all.
    for (u32 i = c.capacity; i-- > 0;) Remove(c, i, true);
    if (!(c.flags & GM_TRADECART_LOCKED)) c.count = 0;
    Summarise(c);
    Redraw(c);
}

void LayoutSlots(const TArray<u32>& items, const FrSizeF* size) {
    float x = 0;
    for (u32 i = 0; i < items.Count(); ++i) {
        FrameSetRect(items[i], {x, 0}, {float(kSlotWidth), size ? size->h : float(kSlotHeight)});
        x += kSlotWidth;
    }
}
void MeasureSlots(const TArray<u32>& items, const FrMeasureMsg* m) {
    if (m && m->out) *m->out = {float(items.Count() * kSlotWidth), float(kSlotHeight)};
}

void Build(Cart& c, u32 style) {
    c.readOnly = (style & GM_TRADECART_STYLE_READ_ONLY) ? 1 : 0;
    FrameCreate(c.frameId, 0x300, kGmTradeCartSummary, CtlTextMlProc, 0, nullptr);
    if (const u32 summary = FrameGetChild(c.frameId, kGmTradeCartSummary)) FrameSetLayer(summary, 21);
    const u32 list = FrameCreate(c.frameId, 0x300, kGmTradeCartSlots, CtlFrameListProc, 0, nullptr);
    if (list) {
        FrameSendMessage(list, CTL_FLIST_MSG_SET_LAYOUT, uintptr_t(&LayoutSlots), 0);
        FrameSendMessage(list, CTL_FLIST_MSG_SET_MEASURE, uintptr_t(&MeasureSlots), 0);
        for (u32 key = 0; key < c.capacity; ++key) {
            // The key becomes the child id, which SlotNotify later uses as the slot index.
            const CtlFrameListAdd add{0, key, GmTradeCartSlotProc, 0};
            FrameSendMessage(list, CTL_FLIST_MSG_ADD, uintptr_t(&add), 0);
        }
    }
    for (u32 code : {UI_MSG_ITEM_REMOVED, UI_MSG_ITEM_UPDATED, UI_MSG_ICON_INVALIDATED}) FrameRegisterNotify(c.frameId, code);
    // The slots are still empty, so this sends no removal notices; it gives the summary its first
    // text.
    Empty(c);
}

float Gap(u32 frame) {
    return FrameGetTextHeight(frame) / 2;
}

void SlotNotify(Cart& c, const FrNotifyInfo* n) {
    if (!n) return;
    switch (n->code) {
        case kSlotAskRefuse:
            if (n->wparam) *reinterpret_cast<u32*>(n->wparam) = c.readOnly;
            break;
        case kSlotAskMayAdd:
            if (n->lparam) *reinterpret_cast<u32*>(n->lparam) = SlotOf(c, u32(n->wparam)) < 0 ? 1 : 0;
            break;
        case kSlotAct:
            if (c.readOnly) break;
            // Quantity 0 lets Add look up the stack and ask for a split if needed. The item goes
            // to the first free slot, whichever slot it was dropped on.
            if (n->wparam) Add(c, u32(n->wparam), 0, true);
            else RemoveAndClose(c, n->childId);
            break;
        default: break;
    }
}

// The item id sits in a different place for each code: the second word of the record for a
// removal, the first for an update, and wparam itself for an invalidated icon. An id that is in no
// slot is ignored.
u32 OnNotification(Cart& c, u32 code, uintptr_t w) {
    const u32* r = reinterpret_cast<const u32*>(w);
    switch (code) {
        case UI_MSG_ITEM_REMOVED:
            if (r) {
                const s32 i = SlotOf(c, r[1]);
                if (i >= 0) RemoveAndClose(c, u32(i));
            }
            return 0;
        case UI_MSG_ITEM_UPDATED:
        case UI_MSG_ICON_INVALIDATED: {
            const u32 item = code == UI_MSG_ITEM_UPDATED ? (r ? r[0] : 0) : u32(w);
            const s32 i = SlotOf(c, item);
            if (i < 0) return 0;
            // An existing item that has become placed leaves the cart; otherwise the slot is only
            // sent its picture and the cart's quantity again.
            if (ItCliItemExists(item) && ItCliItemIsPlaced(item)) RemoveAndClose(c, u32(i));
            else ShowSlot(c, u32(i));
            return 0;
        }
        default: return 0;
    }
}

// The slots: an item picture that takes drops and starts drags.
struct Slot : UiCtlInstance {
    u32 flags = 0;  // 1 pressed, 2 dragging
    float pressX = 0, pressY = 0;
    u32 style = 0;
};
enum : u32 { kSlotPressed = 1, kSlotDragging = 2 };
constexpr u32 kSlotStyleBase = 32, kSlotStyleHighlight = 0x800, kSlotStyleDragging = 0x1000;

void SlotStyle(Slot& s, u32 style) {
    s.style = style;
    FrameSendMessage(s.frameId, GM_ITEMIMAGE_MSG_FLAGS, style, 0);
}

// Asks the cart through the slot list; the list hands it on as notification 6.
u32 Ask(const Slot& s, u32 code, uintptr_t w) {
    u32 out = 0;
    // The answer's address moves to lparam when wparam carries the item. Since out starts at 0, a
    // question nobody answers reads as not refused for the one and not addable for the other.
    if (code == kSlotAskMayAdd) FrameNotifyParent(s.frameId, code, w, uintptr_t(&out));
    else FrameNotifyParent(s.frameId, code, uintptr_t(&out), 0);
    return out;
}

u32 SlotItem(const Slot& s) {
    u32 item = 0;
    FrameSendMessage(s.frameId, GM_ITEMIMAGE_MSG_GET_ITEM, uintptr_t(&item), 0);
    return item;
}

// Existence is tested before the item's info pointer is followed, and the cart's check for
// duplicates comes last. A cart item's own drag kind is not among those accepted, so dragging from
// one slot to another is refused.
bool Acceptable(const Slot& s, const FrDragMsg* m) {
    if (!m || (m->kind != kDragKindItem && m->kind != kDragKindBagItem)) return false;
    const u32 item = u32(m->data);
    if (!item || !ItCliItemExists(item) || Ask(s, kSlotAskRefuse, 0)) return false;
    if (!ItCliIsCarriedBagIndex(ItCliGetItemBagIndex(item))) return false;
    if (ItCliGetItemInfo(item)->flags & kNoFlagsItem) return false;
    if (m->kind == kDragKindBagItem) {
        u32 index = 0, used = 0;
        ItCliGetItemBag(item, &index, &used);
        if (index != kItCliBagNone) return false;
    }
    return Ask(s, kSlotAskMayAdd, item) != 0;
}

void CursorFor(u32 frame, bool accepted) {
    static const u32 kHot[2] = {0, 0};
    char16_t name[8] = {};
    FileIdToName(accepted ? kCursorAllowed : kCursorRefused, name);
    FrameSetCursor(frame, name, kHot);
    if (!accepted) {
        FileIdToName(kCursorImage, name);
        FrameLoadCursor(frame, name);
    }
}

void BeginDrag(Slot& s) {
    const u32 item = SlotItem(s);
    if (!item) return;
    u32 quantity = 0;
    FrameSendMessage(s.frameId, GM_ITEMIMAGE_MSG_GET_QUANTITY, uintptr_t(&quantity), 0);
    // 39 by 48 is three quarters of the 52 by 64 slot, held at its centre. If no drag image can be
    // made, the drag still begins.
    if (const u32 cursor = FrameCreateDragImage(0, GmCtlItemImageProc, 0, {39, 48}, {19.5f, 24})) {
        const GmCtlItemImageItem shown{0, item, GM_ITEM_KIND_ITEM};
        FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
        FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_QUANTITY, uintptr_t(s32(quantity)), 0);
    }
    FrameBeginDrag(s.frameId, 0, 0, kDragKindCartItem, reinterpret_cast<const void*>(uintptr_t(item)), 0);
    // The item stays in the cart during the drag and is only styled as dragged; FrMsgDragFinished
    // decides whether it leaves.
    SlotStyle(s, s.style | kSlotStyleDragging);
    s.flags |= kSlotDragging;
}

class CCart : public Cart {
public:
    void OnAttach(uintptr_t) override {
        Build(*this, FrameTestStyle(frameId, GM_TRADECART_STYLE_READ_ONLY));
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Either flag draws the veil, so a locked cart and an unconfirmed one look alike here.
        if (!p || !(p->layers & 0x100) || !flags) return;
        const u32 list = Child(kGmTradeCartSlots);
        FrPointF at{};
        FrSizeF size{};
        if (list) FrameGetGeometry(list, &at, &size, nullptr, nullptr);
        // The alpha moves from the high byte to the end: 0x80FFFFFF becomes FF, FF, FF, 80, white
        // at about half opacity.
        const u8 rgba[4] = {u8(kVeilColor >> 16), u8(kVeilColor >> 8), u8(kVeilColor), u8(kVeilColor >> 24)};
        HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
        FrameAddModel(frameId, {at.x, at.y, at.x + size.w, at.y + size.h}, material, {1, 1}, {0, 0}, 8, nullptr);
        HandleClose(material);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmTradeCartSplit && n->code == GM_ITEM_SPLIT_NOTIFY_ACCEPTED) {
            const auto* answer = reinterpret_cast<const GmItemSplitAnswer*>(n->wparam);
            // The cart may have turned read-only while the dialog was open. The answer is then
            // dropped, as Add asserts against a player's addition to such a cart.
            if (answer && answer->quantity && !readOnly) Add(*this, answer->item, answer->quantity, true);
        } else if (n->childId == kGmTradeCartSlots && n->code == CTL_FLIST_NOTIFY_ITEM) {
            SlotNotify(*this, reinterpret_cast<const FrNotifyInfo*>(n->wparam));
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float gap = Gap(frameId);
        // The summary takes its measured height from the far end of the y axis, and the slots get
        // the rest less one gap. With height 100, summary 20 and gap 6, the summary covers 80 to
        // 100 and the slots 0 to 74. When too little is left, the list's height is 0.
        float top = s->clientHeight;
        if (const u32 summary = Child(kGmTradeCartSummary)) {
            const FrSizeF m = FrameMeasure(summary, {s->clientWidth, s->clientHeight});
            top -= m.h;
            FrameSetRect(summary, {0, top}, {s->clientWidth, m.h});
        }
        top -= gap;
        if (const u32 list = Child(kGmTradeCartSlots)) FrameSetRect(list, {0, 0}, {s->clientWidth, top > 0 ? top : 0});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        const float gap = Gap(frameId);
        FrSizeF summary{}, list{};
        if (const u32 f = Child(kGmTradeCartSummary)) summary = FrameMeasure(f, {m->availableWidth, m->availableHeight});
        if (const u32 f = Child(kGmTradeCartSlots)) list = FrameMeasure(f, {m->availableWidth, m->availableHeight});
        // Only the slot list and the gaps set the width. With gap 6, a summary 20 high and slots
        // 64 high, the height is 20 + 64 + 18 = 102.
        FrameAnswerMeasure(w, {list.w + 2 * gap, summary.h + list.h + 3 * gap});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_TRADECART_MSG_ADD: {
                const auto* item = reinterpret_cast<const GmTradeCartItem*>(w);
                return item ? Add(*this, item->item, item->quantity, false) : 0;
            }
            case GM_TRADECART_MSG_CONFIRM:
                if (count) flags &= ~GM_TRADECART_UNCONFIRMED;
                Redraw(*this);
                return 0;
            case GM_TRADECART_MSG_EMPTY: Empty(*this); return 0;
            case GM_TRADECART_MSG_TAKE_BACK:
                if (count) {
                    // Takes the last item, so no gap opens, and unlike the other removals does not
                    // notify the parent.
                    Remove(*this, count - 1, false);
                    flags &= ~GM_TRADECART_UNCONFIRMED;
                    Redraw(*this);
                }
                return 0;
            case GM_TRADECART_MSG_READ_ONLY:
                readOnly = w ? 1 : 0;
                Redraw(*this);
                return 0;
            case GM_TRADECART_MSG_LOCK:
                if (w) flags |= GM_TRADECART_LOCKED;
                else flags &= ~GM_TRADECART_LOCKED;
                Redraw(*this);
                return 0;
            default:
                if (info->code >= FrMsgUiBase) return OnNotification(*this, info->code, w);
                return FrameDefProc(info, w, l);
        }
    }
};

class CSlot : public Slot {
public:
    void OnAttach(uintptr_t) override {
        SlotStyle(*this, kSlotStyleBase);
        FrameSetMouseFlags(frameId, FR_MOUSE_DROP, 0);
    }
    // The slot's own answer to these messages; the item picture below never sees them.
    void Consume(u32 code, uintptr_t w) {
        const auto* drag = reinterpret_cast<const FrDragMsg*>(w);
        const auto* mouse = reinterpret_cast<const FrMouseMsg*>(w);
        switch (code) {
            case FrMsgMeasure: FrameAnswerMeasure(w, {float(kSlotWidth), float(kSlotHeight)}); return;
            case FrMsgMouseDown:
                // A read-only cart refuses here, so neither a double click nor a drag can start on
                // its slots. Otherwise a double click asks the cart to remove the item at once.
                if (!mouse || mouse->button != 0 || Ask(*this, kSlotAskRefuse, 0)) return;
                if (mouse->doubleClick) {
                    FrameNotifyParent(frameId, kSlotAct, 0, 0);
                } else {
                    flags |= kSlotPressed;
                    pressX = mouse->x;
                    pressY = mouse->y;
                }
                return;
            case FrMsgMouseMove: {
                if (!mouse || !(flags & kSlotPressed) || (flags & kSlotDragging)) return;
                const float dx = mouse->x - pressX, dy = mouse->y - pressY;
                // The drag starts once the pointer is 3 units away: (3, 0) gives 9 and passes, (2,
                // 2) gives 8 and does not.
                if (dx * dx + dy * dy >= 9) BeginDrag(*this);
                return;
            }
            case FrMsgMouseUp: flags &= ~(kSlotPressed | kSlotDragging); return;
            case FrMsgDragMove:
                if (drag) CursorFor(frameId, drag->accepted != 0);
                return;
            case FrMsgDragFinished:
                FrameClearCursor(frameId);
                // The item leaves the cart only if the target answered 5; with another result it
                // stays in its slot.
                if (drag && drag->accepted == 5) FrameNotifyParent(frameId, kSlotAct, 0, 0);
                flags &= ~kSlotDragging;
                SlotStyle(*this, style & ~kSlotStyleDragging);
                return;
            case FrMsgDragOver: {
                if (!drag || !drag->accepted) return;
                const bool ok = Acceptable(*this, drag);
                // Here accepted is the address to answer through; in the move and finish messages
                // it is a plain value.
                if (ok) *reinterpret_cast<u32*>(drag->accepted) = 3;
                SlotStyle(*this, ok ? style | kSlotStyleHighlight : style & ~kSlotStyleHighlight);
                return;
            }
            case FrMsgDropTarget:
                if (!w) SlotStyle(*this, style & ~kSlotStyleHighlight);
                return;
            case FrMsgDrop:
                SlotStyle(*this, style & ~kSlotStyleHighlight);
                // Tested again at the drop, since the cart or the item may have changed after the
                // last drag-over.
                if (drag && Acceptable(*this, drag) && u32(drag->data) != SlotItem(*this))
                    FrameNotifyParent(frameId, kSlotAct, drag->data, 0);
                return;
            default: return;
        }
    }
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), GmCtlItemImageProc); }
    // Answered by the slot alone, as the item picture below would press,
    // drag and measure a picture of its own.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case FrMsgMeasure:
            case FrMsgMouseDown:
            case FrMsgMouseMove:
            case FrMsgMouseUp:
            case FrMsgDragMove:
            case FrMsgDragFinished:
            case FrMsgDragOver:
            case FrMsgDropTarget:
            case FrMsgDrop: Consume(info->code, w); return true;
            default: return false;
        }
    }
};

}  // namespace

u32 GmTradeCartProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCart>::Proc(info, w, l);
}

bool GmTradeCartGetView(u32 frame, GmTradeCartView* out) {
    const CCart* c = out ? UiCtlInstanceOf<CCart>(frame, GmTradeCartProc) : nullptr;
    if (!c) return false;
    out->flags = c->flags;
    out->readOnly = c->readOnly;
    out->count = c->count;
    for (u32 i = 0; i < kGmTradeCartCapacity; ++i) out->slots[i] = c->slots[i];
    // Points into the cart's own vector, so it is good only until the next Summarise or the cart's
    // end.
    out->summary = c->summary.empty() ? nullptr : c->summary.data();
    return true;
}

u32 GmTradeCartSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSlot>::Proc(info, w, l);
}
