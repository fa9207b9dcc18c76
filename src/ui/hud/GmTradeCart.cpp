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


struct Cart {
    u32 flags = 0;
    u32 capacity = kGmTradeCartCapacity;
    u32 frame = 0;
    u32 readOnly = 0;
    u32 count = 0;
    GmTradeCartItem slots[kGmTradeCartCapacity] = {};
    std::vector<u16> summary;
};

Cart* CartOf(u32 frame);

u32 SlotFrame(const Cart& c, u32 key) {
    const u32 list = FrameGetChild(c.frame, kGmTradeCartSlots);
    return list ? FrameGetChild(list, key) : 0;
}

void ShowSlot(const Cart& c, u32 key) {
    const u32 slot = SlotFrame(c, key);
    if (!slot) return;
    const GmCtlItemImageItem item{0, c.slots[key].item, c.slots[key].item ? GM_ITEM_KIND_ITEM : GM_ITEM_KIND_NONE};
    FrameSendMessage(slot, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&item), 0);
    FrameSendMessage(slot, GM_ITEMIMAGE_MSG_QUANTITY, uintptr_t(c.slots[key].item ? s32(c.slots[key].quantity) : -1), 0);
}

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
    c.summary.clear();
    for (const u16* p = coded; p && *p; ++p) c.summary.push_back(*p);
    c.summary.push_back(0);
    if (const u32 t = FrameGetChild(c.frame, kGmTradeCartSummary))
        CtlTextMlSetText(t, reinterpret_cast<const char16_t*>(c.summary.data()));
}

void Redraw(const Cart& c) {
    FrameClearContent(c.frame);
}

u32 Add(Cart& c, u32 item, u32 quantity, bool byPlayer) {
    KV_ASSERTM(!(byPlayer && c.readOnly), "GmTradeCart: a player's addition to a read-only cart");
    if (c.count >= c.capacity) return 0;
    if (!item || !ItCliItemExists(item)) {
        LogPrintA(2, "GmTradeCart: item %u is not known", item);
        return 0;
    }
    if (!quantity) {
        quantity = ItCliGetItemQuantity(item);
        if (!quantity) {
            LogPrintA(2, "GmTradeCart: item %u has a stack of 0", item);
            return 0;
        }
        if (quantity > 1) {
            if (!FrameGetChild(c.frame, kGmTradeCartSplit)) {
                const GmItemSplitCreate record{item, TextGet(1097), TextGet(1098)};
                if (const u32 box = FrameCreate(c.frame, 0, kGmTradeCartSplit, GmItemSplitProc,
                                                uintptr_t(&record), nullptr))
                    FramePushHandler(box, UiCtlDlgProc, 0);
            }
            return 0;
        }
    }
    if (byPlayer) c.flags |= GM_TRADECART_UNCONFIRMED;
    c.slots[c.count] = {item, quantity};
    ShowSlot(c, c.count);
    ++c.count;
    if (byPlayer) {
        const GmTradeCartItem added{item, quantity};
        FrameNotifyParent(c.frame, GM_TRADECART_NOTIFY_ADDED, uintptr_t(&added), 0);
    }
    Summarise(c);
    Redraw(c);
    return 1;
}

void Remove(Cart& c, u32 key, bool notify) {
    if ((c.flags & GM_TRADECART_LOCKED) || key >= c.capacity || !c.slots[key].item) return;
    const GmTradeCartItem gone = c.slots[key];
    c.slots[key] = {};
    ShowSlot(c, key);
    if (c.count) --c.count;
    if (notify) FrameNotifyParent(c.frame, GM_TRADECART_NOTIFY_REMOVED, uintptr_t(&gone), 0);
    Summarise(c);
}

// Removes a slot's item and moves the later ones up.
void RemoveAndClose(Cart& c, u32 key) {
    if ((c.flags & GM_TRADECART_LOCKED) || key >= c.capacity || !c.slots[key].item) return;
    Remove(c, key, true);
    for (u32 i = key + 1; i < c.capacity && c.slots[i].item; ++i) {
        KV_ASSERTM(c.slots[i].quantity, "GmTradeCart: a moved slot without quantity");
        c.slots[i - 1] = c.slots[i];
        c.slots[i] = {};
        ShowSlot(c, i - 1);
        ShowSlot(c, i);
    }
    Summarise(c);
    Redraw(c);
}

s32 SlotOf(const Cart& c, u32 item) {
    for (u32 i = 0; i < c.capacity; ++i)
        if (item && c.slots[i].item == item) return s32(i);
    return -1;
}

void Empty(Cart& c) {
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
    FrameCreate(c.frame, 0x300, kGmTradeCartSummary, CtlTextMlProc, 0, nullptr);
    if (const u32 summary = FrameGetChild(c.frame, kGmTradeCartSummary)) FrameSetLayer(summary, 21);
    const u32 list = FrameCreate(c.frame, 0x300, kGmTradeCartSlots, CtlFrameListProc, 0, nullptr);
    if (list) {
        FrameSendMessage(list, CTL_FLIST_MSG_SET_LAYOUT, uintptr_t(&LayoutSlots), 0);
        FrameSendMessage(list, CTL_FLIST_MSG_SET_MEASURE, uintptr_t(&MeasureSlots), 0);
        for (u32 key = 0; key < c.capacity; ++key) {
            const CtlFrameListAdd add{0, key, GmTradeCartSlotProc, 0};
            FrameSendMessage(list, CTL_FLIST_MSG_ADD, uintptr_t(&add), 0);
        }
    }
    for (u32 code : {UI_MSG_ITEM_REMOVED, UI_MSG_ITEM_UPDATED, UI_MSG_ICON_INVALIDATED}) FrameRegisterNotify(c.frame, code);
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
            if (n->wparam) Add(c, u32(n->wparam), 0, true);
            else RemoveAndClose(c, n->childId);
            break;
        default: break;
    }
}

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
            if (ItCliItemExists(item) && ItCliItemIsPlaced(item)) RemoveAndClose(c, u32(i));
            else ShowSlot(c, u32(i));
            return 0;
        }
        default: return 0;
    }
}

std::vector<Cart*>& Carts() {
    static std::vector<Cart*> s;
    return s;
}
Cart* CartOf(u32 frame) {
    for (Cart* c : Carts())
        if (c->frame == frame) return c;
    return nullptr;
}

// The slots: an item picture that takes drops and starts drags.
struct Slot {
    u32 frame = 0;
    u32 flags = 0;  // 1 pressed, 2 dragging
    float pressX = 0, pressY = 0;
    u32 style = 0;
};
enum : u32 { kSlotPressed = 1, kSlotDragging = 2 };
constexpr u32 kSlotStyleBase = 32, kSlotStyleHighlight = 0x800, kSlotStyleDragging = 0x1000;

void SlotStyle(Slot& s, u32 style) {
    s.style = style;
    FrameSendMessage(s.frame, GM_ITEMIMAGE_MSG_FLAGS, style, 0);
}

// Asks the cart through the slot list; the list hands it on as notification 6.
u32 Ask(const Slot& s, u32 code, uintptr_t w) {
    u32 out = 0;
    if (code == kSlotAskMayAdd) FrameNotifyParent(s.frame, code, w, uintptr_t(&out));
    else FrameNotifyParent(s.frame, code, uintptr_t(&out), 0);
    return out;
}

u32 SlotItem(const Slot& s) {
    u32 item = 0;
    FrameSendMessage(s.frame, GM_ITEMIMAGE_MSG_GET_ITEM, uintptr_t(&item), 0);
    return item;
}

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
    FrameSendMessage(s.frame, GM_ITEMIMAGE_MSG_GET_QUANTITY, uintptr_t(&quantity), 0);
    if (const u32 cursor = FrameCreateDragImage(0, GmCtlItemImageProc, 0, {39, 48}, {19.5f, 24})) {
        const GmCtlItemImageItem shown{0, item, GM_ITEM_KIND_ITEM};
        FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
        FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_QUANTITY, uintptr_t(s32(quantity)), 0);
    }
    FrameBeginDrag(s.frame, 0, 0, kDragKindCartItem, reinterpret_cast<const void*>(uintptr_t(item)), 0);
    SlotStyle(s, s.style | kSlotStyleDragging);
    s.flags |= kSlotDragging;
}

}  // namespace

u32 GmTradeCartProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Cart* c = info->data ? reinterpret_cast<Cart*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgAttach: {
            c = new Cart;
            c->frame = info->frameId;
            *info->data = uintptr_t(c);
            Carts().push_back(c);
            Build(*c, info->style);
            return 0;
        }
        case FrMsgDetach:
            if (c) {
                auto& all = Carts();
                for (size_t i = 0; i < all.size(); ++i)
                    if (all[i] == c) all.erase(all.begin() + long(i));
                delete c;
                *info->data = 0;
            }
            return 0;
        default: break;
    }
    if (!c) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            if (p && (p->layers & 0x100) && c->flags) {
                const u32 list = FrameGetChild(c->frame, kGmTradeCartSlots);
                FrPointF at{};
                FrSizeF size{};
                if (list) FrameGetGeometry(list, &at, &size, nullptr, nullptr);
                const u8 rgba[4] = {u8(kVeilColor >> 16), u8(kVeilColor >> 8), u8(kVeilColor), u8(kVeilColor >> 24)};
                HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
                FrameAddModel(c->frame, {at.x, at.y, at.x + size.w, at.y + size.h}, material, {1, 1}, {0, 0}, 8,
                              nullptr);
                HandleClose(material);
            }
            return FrameDefProc(info, w, l);
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (!n) return 0;
            if (n->childId == kGmTradeCartSplit && n->code == GM_ITEM_SPLIT_NOTIFY_ACCEPTED) {
                const auto* answer = reinterpret_cast<const GmItemSplitAnswer*>(n->wparam);
                if (answer && answer->quantity && !c->readOnly) Add(*c, answer->item, answer->quantity, true);
            } else if (n->childId == kGmTradeCartSlots && n->code == CTL_FLIST_NOTIFY_ITEM) {
                SlotNotify(*c, reinterpret_cast<const FrNotifyInfo*>(n->wparam));
            }
            return 0;
        }
        case FrMsgSize: {
            const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
            if (!s) return 0;
            const float gap = Gap(c->frame);
            float top = s->clientHeight;
            if (const u32 summary = FrameGetChild(c->frame, kGmTradeCartSummary)) {
                const FrSizeF m = FrameMeasure(summary, {s->clientWidth, s->clientHeight});
                top -= m.h;
                FrameSetRect(summary, {0, top}, {s->clientWidth, m.h});
            }
            top -= gap;
            if (const u32 list = FrameGetChild(c->frame, kGmTradeCartSlots))
                FrameSetRect(list, {0, 0}, {s->clientWidth, top > 0 ? top : 0});
            return 0;
        }
        case FrMsgMeasure: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
            if (!m || !m->out) return 0;
            const float gap = Gap(c->frame);
            FrSizeF summary{}, list{};
            if (const u32 f = FrameGetChild(c->frame, kGmTradeCartSummary))
                summary = FrameMeasure(f, {m->availableWidth, m->availableHeight});
            if (const u32 f = FrameGetChild(c->frame, kGmTradeCartSlots))
                list = FrameMeasure(f, {m->availableWidth, m->availableHeight});
            *m->out = {list.w + 2 * gap, summary.h + list.h + 3 * gap};
            return 0;
        }
        case GM_TRADECART_MSG_ADD: {
            const auto* item = reinterpret_cast<const GmTradeCartItem*>(w);
            return item ? Add(*c, item->item, item->quantity, false) : 0;
        }
        case GM_TRADECART_MSG_CONFIRM:
            if (c->count) c->flags &= ~GM_TRADECART_UNCONFIRMED;
            Redraw(*c);
            return 0;
        case GM_TRADECART_MSG_EMPTY: Empty(*c); return 0;
        case GM_TRADECART_MSG_TAKE_BACK:
            if (c->count) {
                Remove(*c, c->count - 1, false);
                c->flags &= ~GM_TRADECART_UNCONFIRMED;
                Redraw(*c);
            }
            return 0;
        case GM_TRADECART_MSG_READ_ONLY:
            c->readOnly = w ? 1 : 0;
            Redraw(*c);
            return 0;
        case GM_TRADECART_MSG_LOCK:
            if (w) c->flags |= GM_TRADECART_LOCKED;
            else c->flags &= ~GM_TRADECART_LOCKED;
            Redraw(*c);
            return 0;
        default:
            if (info->code >= FrMsgUiBase) return OnNotification(*c, info->code, w);
            return FrameDefProc(info, w, l);
    }
}

bool GmTradeCartGetView(u32 frame, GmTradeCartView* out) {
    const Cart* c = CartOf(frame);
    if (!c || !out) return false;
    out->flags = c->flags;
    out->readOnly = c->readOnly;
    out->count = c->count;
    for (u32 i = 0; i < kGmTradeCartCapacity; ++i) out->slots[i] = c->slots[i];
    out->summary = c->summary.empty() ? nullptr : c->summary.data();
    return true;
}

u32 GmTradeCartSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Slot* s = info->data ? reinterpret_cast<Slot*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(w)->outBase = GmCtlItemImageProc; return 0;
        case FrMsgAttach:
            s = new Slot;
            s->frame = info->frameId;
            *info->data = uintptr_t(s);
            SlotStyle(*s, kSlotStyleBase);
            FrameSetMouseFlags(s->frame, FR_MOUSE_DROP, 0);
            return 0;
        case FrMsgDetach:
            delete s;
            *info->data = 0;
            return 0;
        default: break;
    }
    if (!s) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgMeasure: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
            if (m && m->out) *m->out = {float(kSlotWidth), float(kSlotHeight)};
            return 0;
        }
        case FrMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
            if (!m || m->button != 0 || Ask(*s, kSlotAskRefuse, 0)) return 0;
            if (m->doubleClick) {
                FrameNotifyParent(s->frame, kSlotAct, 0, 0);
            } else {
                s->flags |= kSlotPressed;
                s->pressX = m->x;
                s->pressY = m->y;
            }
            return 0;
        }
        case FrMsgMouseMove: {
            const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
            if (!m || !(s->flags & kSlotPressed) || (s->flags & kSlotDragging)) return 0;
            const float dx = m->x - s->pressX, dy = m->y - s->pressY;
            if (dx * dx + dy * dy >= 9) BeginDrag(*s);
            return 0;
        }
        case FrMsgMouseUp: s->flags &= ~(kSlotPressed | kSlotDragging); return 0;
        case FrMsgDragMove: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            if (m) CursorFor(s->frame, m->accepted != 0);
            return 0;
        }
        case FrMsgDragFinished: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            FrameClearCursor(s->frame);
            if (m && m->accepted == 5) FrameNotifyParent(s->frame, kSlotAct, 0, 0);
            s->flags &= ~kSlotDragging;
            SlotStyle(*s, s->style & ~kSlotStyleDragging);
            return 0;
        }
        case FrMsgDragOver: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            if (!m || !m->accepted) return 0;
            const bool ok = Acceptable(*s, m);
            if (ok) *reinterpret_cast<u32*>(m->accepted) = 3;
            SlotStyle(*s, ok ? s->style | kSlotStyleHighlight : s->style & ~kSlotStyleHighlight);
            return 0;
        }
        case FrMsgDropTarget:
            if (!w) SlotStyle(*s, s->style & ~kSlotStyleHighlight);
            return 0;
        case FrMsgDrop: {
            const auto* m = reinterpret_cast<const FrDragMsg*>(w);
            SlotStyle(*s, s->style & ~kSlotStyleHighlight);
            if (m && Acceptable(*s, m) && u32(m->data) != SlotItem(*s)) FrameNotifyParent(s->frame, kSlotAct, m->data, 0);
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}
