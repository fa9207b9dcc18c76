/*
 * Runs the inventory window, its row of bag slots and the trash. The window's own state is
 * openBag; Open and Close keep it in step with the pane frame, the row's highlight and the layout.
 * A click or hover on a slot travels as a notification from slot to row to window, and orders
 * travel down as control messages. Whether the storage window is open is not stored but asked of
 * the parent each time. The row remembers the item forming each bag and turns drops into requests;
 * its display changes when the inventory notifications arrive.
 */
#include "ui/game/inventory/Inv.h"

#include <algorithm>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/inventory/InvBag.h"
#include "ui/game/inventory/InvEquipment.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/game/controls/GmItemHelpers.h"
#include "ui/hud/GmPosseRoster.h"

namespace IInv {

constexpr u32 kPrefOpenBag = 9;
constexpr u32 kEquipBag = 4;
constexpr u32 kBagKeyFirst = 178, kBagKeys = 4;
constexpr u32 kChildStyle = 768;
constexpr u32 kTitle = 849, kTitleHero = 51772;
constexpr u32 kSlotTail = 255;
constexpr u32 kNotEquipped = 9;
constexpr u32 kKeyMapSize = 117;

struct Window : UiCtlInstance {
    // Also the child id of the open bag's pane, which is how Open and Close find it.
    u32 openBag = kInvNoBag;
};

// The world view answers 1 while the storage bags window is open.
bool AggregateOpen(const Window& w) {
    // The parent writes through the pointer during the call; a query left unanswered counts as
    // closed.
    u32 answer = 0;
    FrameNotifyParent(w.frameId, GM_INVENTORY_NOTIFY_AGGREGATE_QUERY, uintptr_t(&answer), 0);
    return answer != 0;
}

bool HasBag(u32 bag) {
    // The range test comes first and turns away kInvNoBag (16) before the client is asked about
    // it.
    return bag < kInvCarriedBags && ItCliHasOwnInventory() && ItCliGetBagItemId(bag) != 0;
}

// A bag notification of the own inventory, else null.
const u32* OwnPayload(uintptr_t w) {
    const u32* r = reinterpret_cast<const u32*>(w);
    // The first word names the inventory the notification is about. Bag indices start at r[1], and
    // callers read them after a non-null answer.
    return r && ItCliHasOwnInventory() && r[0] == ItCliGetInventoryAgent() ? r : nullptr;
}

void Relayout(const Window& w) {
    FrameQueueLayout(w.frameId);
    FrameInvalidateLayout(w.frameId);
}

void ToRow(const Window& w, u32 bag) {
    if (const u32 row = w.Child(kInvChildBags)) FrameSendMessage(row, INV_BAGS_MSG_OPEN_BAG, bag, 0);
}

void Close(Window& w) {
    if (w.openBag == kInvNoBag) return;
    if (const u32 pane = w.Child(w.openBag)) FrameDestroy(pane);
    // The stored preference is left as it is, so a window built later opens the closed bag again.
    w.openBag = kInvNoBag;
    ToRow(w, kInvNoBag);
    Relayout(w);
}

void Open(Window& w, u32 bag) {
    if (bag == w.openBag) return;
    if (w.openBag != kInvNoBag)
        if (const u32 pane = w.Child(w.openBag)) FrameDestroy(pane);
    // The old pane is gone by now, so a request for a missing bag ends with no bag open.
    if (!HasBag(bag)) {
        w.openBag = kInvNoBag;
        ToRow(w, kInvNoBag);
        Relayout(w);
        return;
    }
    w.openBag = bag;
    ToRow(w, bag);
    Relayout(w);
    // The pane may exist already: a drag that hovered away from bag 0 leaves pane 0 hidden, and
    // hovering back shows it again instead of creating a second child with the same id.
    if (const u32 pane = w.Child(bag)) FrameShow(pane, 1);
    else FrameCreate(w.frameId, kChildStyle, bag, InvBagProc, bag, nullptr);
    FrameNotifyParent(w.frameId, GM_INVENTORY_NOTIFY_BAG_OPENED, bag, 0);
    // Stored as bag plus one, which leaves 0 for no bag: bag 2 is written as 3, and RememberedBag
    // turns 3 back into 2. Values above 5 are logged there and read as no bag.
    PrSetNumber(kPrefOpenBag, bag + 1);
}

// The bag remembered across sessions (16: none).
u32 RememberedBag() {
    const u32 v = PrGetNumber(kPrefOpenBag);
    if (!v) return kInvNoBag;
    if (v > kInvCarriedBags) {
        LogPrintA(2, "Inv: the remembered bag %u is not a carried bag", v);
        return kInvNoBag;
    }
    return v - 1;
}

// Agent 0 stands for the player. The equipment pane gets the agent even when no name is known; the
// title then stays plain.
void SetAgent(const Window& w, u32 agent) {
    if (const u32 pane = w.Child(kInvChildEquipment)) FrameSendMessage(pane, INV_EQUIP_MSG_SET_AGENT, agent, 0);
    const u16* name = agent ? ChCliGetAgentName(agent) : nullptr;
    if (agent && name) FrameSetTitle(w.frameId, TextFormat(kTitleHero, {TextCoded(10, TextGet(kTitle)), TextCoded(11, name)}));
    else FrameSetTitle(w.frameId, TextGet(kTitle));
}

void Build(Window& w) {
    FrameSetMouseFlags(w.frameId, FR_MOUSE_DROP, 0);
    // The children come first: Open sends to the bag row, SetAgent sends to the equipment pane,
    // and the roster is asked for its selection. Each of these steps is skipped without a sign if
    // its child is missing.
    FrameCreate(w.frameId, kChildStyle, kInvChildBags, InvBagsProc, 0, nullptr);
    FrameCreate(w.frameId, kChildStyle, kInvChildEquipment, InvEquipmentProc, 0, nullptr);
    FrameCreate(w.frameId, kChildStyle, kInvChildLabel, UiCtlTextShyProc, 0, nullptr);
    FrameCreate(w.frameId, kChildStyle, kInvChildRoster, GmPosseRosterProc, 0, nullptr);
    const u32 remembered = RememberedBag();
    const bool aggregate = AggregateOpen(w);
    if (remembered != kInvNoBag && !aggregate) Open(w, remembered);
    else if (aggregate) Open(w, kEquipBag);
    // Stays 0 if the roster gives no answer. The player's own agent id is mapped to 0 as well, so
    // both cases show the player under the plain title.
    u32 selected = 0;
    if (const u32 roster = w.Child(kInvChildRoster))
        FrameSendMessage(roster, GM_POSSE_MSG_GET_SELECTED, uintptr_t(&selected), 0);
    SetAgent(w, selected == ChCliGetOwnAgentId() ? 0 : selected);
    for (u32 k = 0; k < kBagKeys; ++k) FrameRegisterKey(w.frameId, kBagKeyFirst + k, 4);
    FrameRegisterNotify(w.frameId, UI_MSG_BAGS_SWAPPED);
    FrameRegisterNotify(w.frameId, UI_MSG_BAG_REMOVED);
}

void ChildNotify(Window& w, const FrNotifyInfo* n) {
    if (!n) return;
    const u32 id = n->childId, code = n->code, value = u32(n->wparam);
    if (id < kInvCarriedBags) {
        if (code == INV_BAG_NOTIFY_DRAG_ENDED) {
            // Clears up panes that a hover hid during the drag. Dragging from bag 0 over slot 2
            // hides pane 0 and opens pane 2; when pane 0 reports the end of the drag, it is
            // destroyed and pane 2 stays.
            for (u32 b = 0; b < kInvCarriedBags; ++b)
                if (b != w.openBag)
                    if (const u32 pane = w.Child(b)) FrameDestroy(pane);
        } else if (code == INV_BAG_NOTIFY_RESIZED) {
            FrameInvalidateLayout(w.frameId);
        }
        return;
    }
    switch (id) {
        case kInvChildBags:
            if (code == INV_BAGS_NOTIFY_CLICK) {
                // Choosing a bag other than 4 asks the parent to close the storage window first. A
                // click on the bag already open leaves it open, because Open returns at once;
                // INV_MSG_TOGGLE_BAG is the path that closes it.
                if (value != kEquipBag) FrameNotifyParent(w.frameId, GM_INVENTORY_NOTIFY_CLOSE_AGGREGATE, 0, 0);
                Open(w, value);
            } else if (code == INV_BAGS_NOTIFY_HOVER) {
                if (value == w.openBag || !HasBag(value) || AggregateOpen(w)) return;
                // The pane opened before the drag stays hidden until the drag ends.
                if (w.openBag != kInvNoBag)
                    if (const u32 pane = w.Child(w.openBag)) FrameShow(pane, 0);
                // With openBag cleared, Open does not destroy the pane just hidden.
                w.openBag = kInvNoBag;
                Relayout(w);
                Open(w, value);
            }
            return;
        case kInvChildEquipment:
            if (code == INV_EQUIP_NOTIFY_EQUIP_SETS) FrameNotifyParent(w.frameId, GM_INVENTORY_NOTIFY_TOGGLE_EQUIP_SET, 0, 0);
            else if (code == INV_EQUIP_NOTIFY_PVP_ITEM)
                FrameNotifyParent(w.frameId, GM_INVENTORY_NOTIFY_TOGGLE_PVP_CREATE, 0, 0);
            return;
        case kInvChildRoster:
            if (code == GM_POSSE_NOTIFY_SELECTED) SetAgent(w, value == ChCliGetOwnAgentId() ? 0 : value);
            return;
        default: return;
    }
}

// Places a child at the upper edge of what is left; returns its height.
float Place(u32 frame, float x, float top, float width, bool fullWidth, bool place) {
    if (!frame || !FrameIsVisible(frame)) return 0;
    const FrSizeF size = FrameMeasure(frame, {width, 100000});
    const float w = fullWidth ? width : size.w;
    // Positions count upward: with top at 300 and a height of 40 the frame sits at 260, and the
    // caller subtracts the returned 40 to get the next top. A child without full width is centred,
    // so a width of 60 in 100 starts at 20.
    if (place) FrameSetRect(frame, {fullWidth ? x : x + (width - w) / 2, top - size.h}, {w, size.h});
    return size.h;
}

// Measuring and placing share this walk, so both use the same order and gaps. From the top come
// roster, label, equipment, bag row and open pane. With heights 40, 20, 200, 50 and 100 the height
// answered is 40 + 2 + 20 + 200 + 5 + 50 + 8 + 100 = 425.
FrSizeF Layout(const Window& w, float width, float height, bool place) {
    float widest = 0;
    for (u32 id : {kInvChildBags, kInvChildEquipment, kInvChildLabel})
        if (const u32 c = w.Child(id)) widest = std::max(widest, FrameMeasure(c, {width, 100000}).w);
    // Bag row, equipment and label set the common width. The roster is centred in it without
    // widening it, while the open pane is centred in the full width and can widen the answer.
    const float usable = std::min(width, widest);
    float top = height;
    top -= Place(w.Child(kInvChildRoster), 0, top, usable, false, place);
    top -= 2;
    top -= Place(w.Child(kInvChildLabel), 0, top, usable, true, place);
    top -= Place(w.Child(kInvChildEquipment), 0, top, usable, true, place);
    top -= 5;
    top -= Place(w.Child(kInvChildBags), 0, top, usable, true, place);
    float paneWidth = 0;
    if (w.openBag != kInvNoBag)
        if (const u32 pane = w.Child(w.openBag)) {
            top -= 8;
            paneWidth = FrameMeasure(pane, {width, 100000}).w;
            top -= Place(pane, 0, top, width, false, place);
        }
    return {std::max(widest, paneWidth), height - top};
}

}  // namespace IInv

using namespace IInv;

namespace IInv {

class CWindow final : public Window {
public:
    void OnAttach(uintptr_t) override { Build(*this); }
    void OnKey24(uintptr_t wp) override {
        const auto* k = reinterpret_cast<const FrKeyMsg*>(wp);
        if (!k || k->key < kBagKeyFirst || k->key >= kBagKeyFirst + kBagKeys) return;
        const u32 bag = k->key - kBagKeyFirst;
        if (!HasBag(bag)) return;
        const u32 frame = frameId;
        FrameNotifyParent(frame, GM_INVENTORY_NOTIFY_CLOSE_AGGREGATE, 0, 0);
        // The parent may destroy the window while handling the notification, and this object with
        // it. The local copy of frameId lets the check run without touching a member.
        if (FrameIsValid(frame)) Open(*this, bag);
    }
    void OnChildNotify(uintptr_t wp) override { ChildNotify(*this, reinterpret_cast<const FrNotifyInfo*>(wp)); }
    // Stored gold may be dropped anywhere on the window; nothing below hears
    // of drags over it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t wp, uintptr_t) {
        if (info->code != FrMsgDragOver) return false;
        const auto* m = reinterpret_cast<const FrDragMsg*>(wp);
        if (m && m->kind == kInvDragGoldStored && m->accepted) *reinterpret_cast<u32*>(m->accepted) = kInvDropWindow;
        return true;
    }
    void OnSize(uintptr_t wp) override {
        if (const auto* m = reinterpret_cast<const FrSizeMsg*>(wp)) Layout(*this, m->clientWidth, m->clientHeight, true);
    }
    void OnMeasure(uintptr_t wp) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(wp))
            FrameAnswerMeasure(wp, Layout(*this, m->availableWidth, m->availableHeight, false));
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t wp, uintptr_t lp) {
        switch (info->code) {
            case GM_INVENTORY_MSG_AGGREGATE_OPENED:
                // A window with no bag open stays that way; an open bag gives way to bag 4.
                if (openBag != kInvNoBag && openBag != kEquipBag) Open(*this, kEquipBag);
                return 0;
            case GM_INVENTORY_MSG_AGGREGATE_CLOSED: {
                const u32 bag = RememberedBag();
                if (bag != kInvNoBag) Open(*this, bag);
                return 0;
            }
            case INV_MSG_OPEN_BAG:
                if (!AggregateOpen(*this)) Open(*this, u32(wp));
                return 0;
            case INV_MSG_TOGGLE_BAG:
                if (AggregateOpen(*this)) return 0;
                if (u32(wp) == openBag) Close(*this);
                else Open(*this, u32(wp));
                return 0;
            case UI_MSG_BAGS_SWAPPED:
                // r[1] and r[2] are the swapped bags. If either is the open one, its pane closes
                // rather than following the bag to its new slot.
                if (const u32* r = OwnPayload(wp); r && (r[1] == openBag || r[2] == openBag)) Close(*this);
                return 0;
            case UI_MSG_BAG_REMOVED:
                if (const u32* r = OwnPayload(wp); r && r[1] == openBag) Close(*this);
                return 0;
            default: return FrameDefProc(info, wp, lp);
        }
    }
};

}  // namespace IInv

u32 InvWindowOpenBag(u32 frame) {
    const Window* w = UiCtlInstanceOf<CWindow>(frame, InvWindowProc);
    return w ? w->openBag : kInvNoBag;
}

u32 InvWindowProc(const FrMsgInfo* info, uintptr_t wp, uintptr_t lp) {
    return UiCtlBind<CWindow>::Proc(info, wp, lp);
}

// The bag row.
namespace IInvBags {

constexpr u32 kBackgrounds[kInvCarriedBags] = {10, 12, 11, 11, 12};
constexpr u32 kAcceptFlags = INV_SLOT_TAKES_EMPTY_BAGS | INV_SLOT_TAKES_FULL_BAGS | INV_SLOT_TAKES_ITEMS;

struct Bags : UiCtlInstance {
    // The item forming each bag, 0 for none. The swap handler takes the two items from here, and
    // DropOn uses it to tell an occupied slot from an empty one.
    u32 bagItems[kInvCarriedBags] = {};
};

u32 Slot(const Bags& b, u32 i) {
    return b.Child(i);
}

void ShowBagItem(Bags& b, u32 i, u32 item) {
    // An item the client does not know is logged and shown as an empty slot, so an entry is 0 or
    // an item that existed when it was set.
    if (item && !ItCliItemExists(item)) {
        LogPrintA(2, "Inv: bag %u is formed by unknown item %u", i, item);
        item = 0;
    }
    b.bagItems[i] = item;
    const u32 slot = Slot(b, i);
    FrameSendMessage(slot, INV_SLOT_MSG_ITEM, item, 0);
    FrameSendMessage(slot, INV_SLOT_MSG_FLAGS, kAcceptFlags, 0);
}

void KeyLabels(const Bags& b) {
    u32 map[kKeyMapSize] = {};
    FrameGetKeyMap(kKeyMapSize, map);
    u32 keys[kInvCarriedBags] = {};
    InvBagsKeyLabels(kKeyMapSize, map, keys);
    for (u32 i = 0; i < kInvCarriedBags; ++i) FrameSendMessage(Slot(b, i), INV_SLOT_MSG_KEY, keys[i], 0);
}

void MoveRequest(u32 item, u32 bag, u32 split) {
    // The split flag needs a quantity of at least 2; a single item moves whole even when a split
    // was asked for. The record is on the stack, so listeners can use it just during the
    // broadcast.
    const u32 record[4] = {item, bag, kSlotTail, split && ItCliGetItemQuantity(item) > 1 ? 1u : 0u};
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(record), 0);
}

void DropOn(const Bags& b, u32 i, const InvMoveDrop* d) {
    if (!d || !d->item || !ItCliItemExists(d->item) || !ItCliItemIsComplete(d->item)) {
        LogPrintA(2, "Inv: a drop on bag slot %u without a known item", i);
        return;
    }
    const u32 item = d->item;
    const bool occupied = b.bagItems[i] != 0;
    if (ItCliGetItemInfo(item)->type == 3) {
        u32 bag = kItCliBagNone, used = 0;
        ItCliGetItemBag(item, &bag, &used);
        if (bag != kItCliBagNone) {
            // The item already forms a bag. Take bag 1 dropped on slot 3: if used is 0 and slot 3
            // is occupied, the call is ItCliSendMsg131(item, 3, 255). If used is nonzero or slot 3
            // is empty, it is ItCliSendMsg122(1, 3).
            if (!used && occupied) ItCliSendMsg131(item, s32(i), kSlotTail);
            else ItCliSendMsg122(s32(bag), s32(i));
        } else if (occupied) {
            // An item of type 3 that forms no bag yet is moved into the bag of an occupied slot
            // like an ordinary item. On an empty slot it goes out as message 113 with the slot
            // number instead.
            MoveRequest(item, i, d->split);
        } else {
            ItCliSendMsg113(item, i);
        }
        return;
    }
    const u32 position = ItCliGetItemEquipPosition(item);
    if (position != kNotEquipped) {
        // Taking off an equipped item needs its wearer, so the owning inventory is resolved to an
        // agent first. If none is found, the drop is logged and nothing is sent.
        const u32 owner = ItCliGetItemOwner(item);
        const u32 agent = owner && ItCliHasOwnInventory() ? GmItemAgentOfInventory(owner) : 0;
        if (agent) GmItemUnequip(agent, position, s32(i), kSlotTail);
        else LogPrintA(2, "Inv: equipped item %u has no known wearer", item);
        return;
    }
    MoveRequest(item, i, d->split);
}

void ChildNotify(Bags& b, const FrNotifyInfo* n) {
    // The trash is child 5 of the same row, so this bound keeps its notifications out.
    if (!n || n->childId >= kInvCarriedBags) return;
    const u32 i = n->childId;
    switch (n->code) {
        case INV_SLOT_NOTIFY_CLICK: FrameNotifyParent(b.frameId, INV_BAGS_NOTIFY_CLICK, i, 0); return;
        case INV_SLOT_NOTIFY_HOVER: FrameNotifyParent(b.frameId, INV_BAGS_NOTIFY_HOVER, i, 0); return;
        case INV_SLOT_NOTIFY_MOVE: DropOn(b, i, reinterpret_cast<const InvMoveDrop*>(n->wparam)); return;
        case INV_SLOT_NOTIFY_BOOK_ENTRY:
            // The drag data is a {book, entry} record, not an item.
            LogPrintA(2, "Inv: a book entry dropped on bag slot %u is not taken", i);
            return;
        default: return;
    }
}

}  // namespace IInvBags

using namespace IInvBags;

void InvBagsKeyLabels(u32 count, const u32* keyMap, u32 out[kInvCarriedBags]) {
    for (u32 i = 0; i < kInvCarriedBags; ++i) out[i] = 0;
    // Inverts the map: the index is the key and the value its action, with actions 178 to 181
    // standing for bags 0 to 3. keyMap[50] = 180 gives out[2] = 50. If two keys share an action
    // the higher index wins, and out[4] stays 0.
    for (u32 k = 0; keyMap && k < count; ++k)
        if (keyMap[k] >= kBagKeyFirst && keyMap[k] < kBagKeyFirst + kBagKeys) out[keyMap[k] - kBagKeyFirst] = k;
}

namespace IInvBags {

class CBags final : public Bags {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        static const char16_t* const kNames[kInvCarriedBags] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4", u"Slot5"};
        for (u32 i = 0; i < kInvCarriedBags; ++i) FrameCreate(frameId, 0, i, InvSlotProc, 0, kNames[i]);
        FrameCreate(frameId, 0, kInvBagsTrash, InvTrashProc, 0, u"Trash");
        FrameApplyLayout(frameId, u"Inventory-Bags");
        for (u32 i = 0; i < kInvCarriedBags; ++i) {
            ShowBagItem(*this, i, ItCliHasOwnInventory() ? ItCliGetBagItemId(i) : 0);
            FrameSendMessage(Slot(*this, i), INV_SLOT_MSG_BACKGROUND, kBackgrounds[i], 0);
        }
        KeyLabels(*this);
        for (u32 code : {UI_MSG_BAG_ADDED, UI_MSG_BAGS_SWAPPED, UI_MSG_BAG_REMOVED}) FrameRegisterNotify(frameId, code);
        FrameRegisterNotify(frameId, FrMsgKeyMapChanged);
    }
    void OnChildNotify(uintptr_t wp) override { ChildNotify(*this, reinterpret_cast<const FrNotifyInfo*>(wp)); }
    void OnKeyMapChanged() override { KeyLabels(*this); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t wp, uintptr_t lp) {
        // Only the own inventory's bags are in the row (a hero's carried bags are not).
        const u32* r = info->code >= FrMsgUiBase ? OwnPayload(wp) : nullptr;
        // INV_BAGS_MSG_OPEN_BAG carries a number in wp, not a pointer, so wp is read as a payload
        // just for codes from FrMsgUiBase up. The notification cases below can then use r without
        // a null check.
        if (info->code >= FrMsgUiBase && !r) return 0;
        switch (info->code) {
            case INV_BAGS_MSG_OPEN_BAG:
                // With 16, meaning no bag, no slot matches and each gets its own background back.
                for (u32 i = 0; i < kInvCarriedBags; ++i)
                    FrameSendMessage(Slot(*this, i), INV_SLOT_MSG_BACKGROUND,
                                     i == u32(wp) ? u32(kInvSlotBgOpenBag) : kBackgrounds[i], 0);
                return 0;
            case UI_MSG_BAG_ADDED:
                if (r[1] < kInvCarriedBags) ShowBagItem(*this, r[1], r[2]);
                return 0;
            case UI_MSG_BAGS_SWAPPED:
                if (r[1] < kInvCarriedBags && r[2] < kInvCarriedBags) {
                    // Both entries are read before the first ShowBagItem overwrites one of them. A
                    // swap that involves a bag outside the row is skipped.
                    const u32 a = bagItems[r[1]], c = bagItems[r[2]];
                    ShowBagItem(*this, r[1], c);
                    ShowBagItem(*this, r[2], a);
                }
                return 0;
            case UI_MSG_BAG_REMOVED:
                if (r[1] < kInvCarriedBags) ShowBagItem(*this, r[1], 0);
                return 0;
            default: return FrameDefProc(info, wp, lp);
        }
    }
};

}  // namespace IInvBags

u32 InvBagsProc(const FrMsgInfo* info, uintptr_t wp, uintptr_t lp) {
    return UiCtlBind<CBags>::Proc(info, wp, lp);
}

// The trash.
namespace IInvTrash {
constexpr u32 kPicture = 122676;
constexpr u32 kBox = 0;
constexpr u32 kBagZero = 0;

bool Takes(const FrDragMsg* m) {
    const u32 item = u32(m->data);
    if (m->kind != kInvDragItem && m->kind != kInvDragBagItem) return false;
    if (!item || !ItCliItemExists(item)) return false;
    if (m->kind == kInvDragItem) return true;
    // A dragged bag has to have used at 0, and bag 0 is refused even then. The starting values
    // pass the test, so an item reported as forming no bag is taken.
    u32 bag = kItCliBagNone, used = 0;
    ItCliGetItemBag(item, &bag, &used);
    return used == 0 && bag != kBagZero;
}

void Ask(u32 trash, u32 item) {
    // One question at a time: a box left from an earlier drop is destroyed, and the item it asked
    // about is forgotten with it.
    if (const u32 old = FrameGetChild(trash, kBox)) FrameDestroy(old);
    const u16* name = ItCliGetItemName(item, 2, 0);
    const u16* text = name && *name ? TextFormat(793, {TextCoded(10, name)}) : TextGet(793);
    const u32 box = FrameCreate(trash, 0xA2410, kBox, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
    if (!box) return;
    FramePushHandler(box, UiCtlDlgProc, 0);
    DlgMsgSetButton5Text(box, TextChars(TextGet(23)));
    DlgMsgSetButton2Text(box, TextChars(TextGet(24)));
    // The box itself carries the item it asks about, so CTrash needs no field and a confirmation
    // cannot be paired with the item of an earlier box.
    FrameSetUserValue(box, item);
}

class CTrash : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, FR_MOUSE_DROP, 0); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[8] = {};
        FileIdToName(kPicture, name);
        FrameAddTexture(frameId, p->client, name, {32, 32}, {0, 0}, {32, 32}, 5, 0, 0, nullptr);
    }
    void OnDragOver(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrDragMsg*>(w);
        if (m && m->accepted) *reinterpret_cast<u32*>(m->accepted) = Takes(m) ? u32(kInvDropTrash) : 0u;
    }
    void OnDrop(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrDragMsg*>(w);
        // Tested again because the item may have changed since the last drag-over. The drop just
        // opens the question; the destroy request is sent from OnChildNotify after button 5.
        if (m && Takes(m)) Ask(frameId, u32(m->data));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kBox || n->code != DLG_MSG_NOTIFY_BUTTON5) return;
        const u32 box = Child(kBox);
        const u32 item = box ? FrameGetUserValue(box) : 0;
        // The server may have taken the item since the question.
        if (item && ItCliItemExists(item)) ItCliRequestDestroy(item);
    }
};
}  // namespace IInvTrash

using namespace IInvTrash;

u32 InvTrashProc(const FrMsgInfo* info, uintptr_t wp, uintptr_t lp) {
    return UiCtlBind<CTrash>::Proc(info, wp, lp);
}
