/*
 * Shows the slots of one bag as a pane, and the contents of bag 6 in a window of its own. A pane
 * keeps a copy of its bag's item ids, and entry i belongs to the child kInvBagSlotFirst + i.
 * Messages change one entry or make the pane read the bag again, after which the slots concerned
 * are refreshed. User actions go the other way: a slot notifies the pane, which broadcasts or
 * sends a request and leaves its copy alone until a message reports the result. The window for bag
 * 6 is filled once, only loses items after that, and destroys itself when none remain.
 */
#include "ui/game/inventory/InvBag.h"

#include <vector>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "client/TrdCliApi.h"
#include "const/ConstItemColor.h"
#include "const/ConstKey.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCaption.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiMake.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace IInvBag {

// Each refresh starts from these flags, so marks of the previous item in a slot do not linger.
constexpr u32 kSlotFlags = INV_SLOT_BAG_STYLE | INV_SLOT_REFUSES_EQUIPPED | INV_SLOT_TAKES_ITEMS |
                           INV_SLOT_TAKES_EMPTY_BAGS;
// The bag index is added to this, so bags 0 to 3 use actions 178 to 181.
constexpr u32 kBagKeyAction = 178;
constexpr u32 kAuxBag = 6;
// The slot number sent when a drop names the bag but no slot in it.
constexpr u32 kSlotTail = 255;
constexpr u32 kPictureComponent = 111825, kPictureDye = 9079, kPictureKit = 152353, kPictureBorder = 134698;
constexpr u32 kSoundDye = 91633, kSoundKit = 91621;
constexpr float kSlotWidth = 39, kSlotHeight = 48;

// After a read, items has one entry per slot of the bag, with 0 for an empty slot.
struct Bag : UiCtlInstance {
    u32 bag = 0;
    std::vector<u32> items;
};

// Bag messages name an inventory first; those about another inventory than the own one must not
// change the pane.
bool OwnInventory(u32 inventory) {
    return ItCliHasOwnInventory() && inventory == ItCliGetInventoryAgent();
}

void Read(Bag& b) {
    // Cleared before the check, so without an own inventory the pane has no entries instead of old
    // ones.
    b.items.clear();
    if (!ItCliHasOwnInventory()) return;
    const u32 count = ItCliGetBagSlotCount(b.bag);
    // Filled with 0 first, so a slot the client does not write counts as empty.
    b.items.assign(count, 0);
    if (count) ItCliGetBagItems(b.bag, b.items.data(), count);
}

u32 Slot(const Bag& b, u32 i) {
    return FrameGetChild(b.frameId, kInvBagSlotFirst + i);
}

void RefreshSlot(const Bag& b, u32 i) {
    const u32 slot = Slot(b, i);
    // Entries and child slots can differ in number after a new read, because only Build and
    // Resized create slots; an index lacking either is skipped.
    if (!slot || i >= b.items.size()) return;
    const u32 item = b.items[i];
    u32 flags = kSlotFlags;
    // An id the client does not know is still passed to the slot, but no further questions are
    // asked about it.
    if (item && ItCliItemExists(item)) {
        if (ItCliGetItemWeaponSets(item)) flags |= INV_SLOT_WEAPON_SET;
        if (ItCliGetItemFlags(item)) flags |= INV_SLOT_ITEM_FLAGS;
    }
    FrameSendMessage(slot, INV_SLOT_MSG_ITEM, item, 0);
    FrameSendMessage(slot, INV_SLOT_MSG_FLAGS, flags, 0);
}

void RefreshAll(const Bag& b) {
    for (u32 i = 0; i < b.items.size(); ++i) RefreshSlot(b, i);
}

// Expects that no slots exist yet, which is why Resized destroys the children first.
void CreateSlots(const Bag& b) {
    for (u32 i = 0; i < b.items.size(); ++i) {
        FrameCreate(b.frameId, 0, kInvBagSlotFirst + i, InvSlotProc, 0, nullptr);
        RefreshSlot(b, i);
    }
}

void Mark(const Bag& b, u32 item, u32 on) {
    for (u32 i = 0; i < b.items.size(); ++i) {
        // Empty slots hold 0, so without the first test an item id of 0 would mark the first empty
        // slot.
        if (item && b.items[i] == item) {
            FrameSendMessage(Slot(b, i), INV_SLOT_MSG_MARK, on, 0);
            return;
        }
    }
}

void Titles(const Bag& b) {
    // Storage bags are not carried and get neither a title nor a key text here.
    if (!ItCliIsCarriedBagIndex(b.bag) || !ItCliHasOwnInventory()) return;
    const u32 bagItem = ItCliGetBagItemId(b.bag);
    // A name the client cannot compose leaves the title as it is.
    const u16* name = bagItem && ItCliItemExists(bagItem) ? ItCliGetItemName(bagItem, 2, 0) : nullptr;
    if (name && *name) FrameSetTitle(b.frameId, name);
    if (b.bag > 3) return;
    u32 index = 0, key = 0;
    if (FrameFindKeyMapping(kBagKeyAction + b.bag, &index, &key)) FrameSetKeyText(b.frameId, ConstKeyGetName(key));
}

void MoveRequest(const Bag& b, u32 item, u32 slot, u32 split) {
    if (!item || !ItCliItemExists(item)) {
        LogPrintA(2, "InvBag: item %u is gone", item);
        return;
    }
    // A split needs at least two pieces; asked for a single one, it becomes a plain move of the
    // whole item.
    const u32 record[4] = {item, b.bag, slot, split && ItCliGetItemQuantity(item) >= 2 ? 1u : 0u};
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, uintptr_t(record), 0);
}

// The caller owns the returned handle and has to close it.
HHandle Picture(u32 file, u32 flags) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return GrTextureLoad(name, flags);
}

void TargetedDrag(u32 slot, u32 kind, u32 picture) {
    HHandle texture = picture ? Picture(picture, 0) : nullptr;
    // The texture is only lent to the slot for the length of the message, and this function closes
    // its own handle afterwards.
    const InvTargetedDrag drag{kind, texture};
    FrameSendMessage(slot, INV_SLOT_MSG_TARGETED_DRAG, uintptr_t(&drag), 0);
    HandleClose(texture);
}

// The dye's picture takes the dye's own colour, on a copy of the loaded
// picture so that other users of the file keep theirs.
void DyeDrag(u32 slot, const ItemInfo* info) {
    HHandle texture = Picture(kPictureDye, 68);
    if (texture && !ConstItemColorIsDefault(info->infoWord, info->flags)) {
        float c[5];
        ConstItemColorResolve(info->infoWord, info->flags, info->infoWord, info->infoByte, c);
        HHandle tinted = GrTextureCloneHandle(texture);
        GrTextureAdjust(tinted, c[0], c[1], c[2], c[3], c[4]);
        // The loaded picture is given up once the copy exists. From here texture names whichever
        // handle is still owned, so the single close at the end serves both paths.
        HandleClose(texture);
        texture = tinted;
    }
    const InvTargetedDrag drag{kInvDragDye, texture};
    FrameSendMessage(slot, INV_SLOT_MSG_TARGETED_DRAG, uintptr_t(&drag), 0);
    HandleClose(texture);
}

void UseKit(u32 slot, u32 item) {
    const u32 kind = ItCliGetModifier606(item);
    switch (kind) {
        case 1: TargetedDrag(slot, kInvDragKit, kPictureKit); break;
        case 2:
        case 3:
        case 6: TargetedDrag(slot, kInvDragSalvageKit, 0); break;
        // Kind 7 needs no target: the request goes out at once, without a drag and without the kit
        // sound.
        case 7: ItCliSendMsg132(item); return;
        // Other kinds still start a kit drag with the component picture; only kind 8 is logged.
        default:
            if (kind == 8) LogPrintA(2, "InvBag: kit %u has no kit kind", item);
            TargetedDrag(slot, kInvDragKit, kPictureComponent);
            break;
    }
    GmItemPlaySound(kSoundKit);
}

void Use(const Bag& b, u32 item) {
    if (!item || !ItCliItemExists(item) || !ItCliItemIsComplete(item)) return;
    // Searches from the end with i one above the index, so 0 can mean not found without an
    // unsigned index running below zero.
    u32 i = u32(b.items.size());
    while (i && b.items[i - 1] != item) --i;
    if (!i) return;
    const u32 slot = Slot(b, i - 1);
    const ItemInfo* info = ItCliGetItemInfo(item);
    // For items with this flag the type alone decides. A type not listed ends here and is not
    // tried as equipment further down.
    if (info->flags & 0x1000000) {
        switch (info->type) {
            case 8: TargetedDrag(slot, kInvDragUpgrade, kPictureComponent); return;
            case 9:
            case 31:
            case 33:
            case 34:
            case 43: ItCliSendMsg132(item); return;
            case 10:
                DyeDrag(slot, info);
                GmItemPlaySound(kSoundDye);
                return;
            case 21: TargetedDrag(slot, kInvDragUseItem, kPictureDye); return;
            case 29: UseKit(slot, item); return;
            default: return;
        }
    }
    if (ItCliItemIsEquippable(item)) {
        u32 agent = ChCliGetOwnAgentId();
        // The own agent is the default; the query carries the variable's address, so a listener
        // can put another agent in its place.
        FrameBroadcast(UI_MSG_EQUIP_AGENT_QUERY, uintptr_t(&agent), 0);
        const u32 record[2] = {item, agent};
        FrameBroadcast(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(record), 0);
        return;
    }
    if (info->type == 3) {
        // Starts as none, and the request is sent only if the lookup leaves it so, that is, for an
        // item in no bag.
        u32 bag = kItCliBagNone, used = 0;
        ItCliGetItemBag(item, &bag, &used);
        if (bag == kItCliBagNone) ItCliSendMsg113(item, u32(-1));
    }
}

void ChildNotify(Bag& b, const FrNotifyInfo* n) {
    // Children below the first slot id are not slots; turning them away also keeps the subtraction
    // below from wrapping.
    if (!n || n->childId < kInvBagSlotFirst) return;
    const u32 i = n->childId - kInvBagSlotFirst;
    switch (n->code) {
        case INV_SLOT_NOTIFY_BOOK_ENTRY: {
            const auto* e = reinterpret_cast<const InvBookEntry*>(n->wparam);
            if (!e || !ItCliItemExists(e->book) || e->entry > 17 || !ItCliHasOwnInventory()) {
                LogPrintA(2, "InvBag: a book entry that cannot be taken");
                return;
            }
            // The bag and slot sent are those of the slot that raised the notice.
            ItCliSendMsg109(e->book, e->entry, s32(b.bag), i);
            return;
        }
        case INV_SLOT_NOTIFY_USE:
            // Checked against the entries because the child may be left from before a read that
            // returned fewer slots.
            if (i < b.items.size()) Use(b, b.items[i]);
            return;
        case INV_SLOT_NOTIFY_MOVE:
            if (const auto* m = reinterpret_cast<const InvMoveDrop*>(n->wparam)) MoveRequest(b, m->item, i, m->split);
            return;
        case INV_SLOT_NOTIFY_DRAG_ENDED: FrameNotifyParent(b.frameId, INV_BAG_NOTIFY_DRAG_ENDED, 0, 0); return;
        default: return;
    }
}

// The new count must be read before the slots are created, and the old slots must go first because
// the new ones use the same ids.
void Resized(Bag& b) {
    Read(b);
    FrameDestroyChildren(b.frameId);
    CreateSlots(b);
    FrameInvalidateLayout(b.frameId);
    // Comes last, because a parent that rebuilds its panes in answer destroys this one, and b must
    // not be used after that.
    FrameNotifyParent(b.frameId, INV_BAG_NOTIFY_RESIZED, 0, 0);
}

// A slot the server names that the pane does not have: the pane reads its bag again.
bool SlotKnown(Bag& b, u32 slot, const char* what) {
    if (slot < b.items.size()) return true;
    LogPrintA(2, "InvBag: %s at slot %u of bag %u, which has %u slots; reading the bag again", what, slot, b.bag,
              u32(b.items.size()));
    // The new read already holds the change being reported, so the result is false and the caller
    // skips its own write, whose index may still be out of range.
    Read(b);
    RefreshAll(b);
    return false;
}

// Returns 1 when the pane was destroyed.
u32 Notification(Bag& b, u32 code, uintptr_t w) {
    const u32* r = reinterpret_cast<const u32*>(w);
    if (!r) return 0;
    switch (code) {
        case UI_MSG_BAG_COMPACTED:
            // Compacting can move many items at once, so the whole bag is read instead of single
            // entries being changed.
            if (OwnInventory(r[0]) && r[1] == b.bag) {
                Read(b);
                RefreshAll(b);
            }
            return 0;
        case UI_MSG_BAGS_SWAPPED:
            // The pane ends here, so b must not be touched after the call.
            if (OwnInventory(r[0]) && (r[1] == b.bag || r[2] == b.bag)) return FrameDestroy(b.frameId), 1;
            return 0;
        case UI_MSG_BAG_REMOVED:
            if (OwnInventory(r[0]) && r[1] == b.bag) return FrameDestroy(b.frameId), 1;
            return 0;
        case UI_MSG_BAG_RESIZED:
            if (OwnInventory(r[0]) && r[1] == b.bag) Resized(b);
            return 0;
        case UI_MSG_ITEM_ADDED:
            // The record holds inventory, item, bag and slot in this order. SlotKnown stands last
            // because it may read the bag again, which should happen only for a message about this
            // bag.
            if (OwnInventory(r[0]) && r[2] == b.bag && SlotKnown(b, r[3], "an added item")) {
                b.items[r[3]] = r[1];
                RefreshSlot(b, r[3]);
            }
            return 0;
        case UI_MSG_ITEM_REMOVED:
            if (OwnInventory(r[0]) && r[2] == b.bag && SlotKnown(b, r[3], "a removed item")) {
                b.items[r[3]] = 0;
                RefreshSlot(b, r[3]);
            }
            return 0;
        // The trade messages carry the item in the first field and no inventory, so the item is
        // looked up among the entries instead.
        case UI_MSG_TRADE_ITEM_ADDED: Mark(b, r[0], 1); return 0;
        case UI_MSG_TRADE_ITEM_REMOVED: Mark(b, r[0], 0); return 0;
        case UI_MSG_ITEM_UPDATED: {
            // The entries are all read again, but only slots holding the named item are refreshed.
            Read(b);
            for (u32 i = 0; i < b.items.size(); ++i)
                if (r[0] && b.items[i] == r[0]) RefreshSlot(b, i);
            return 0;
        }
        default: return 0;
    }
}

void Build(Bag& b) {
    FrameSetMouseFlags(b.frameId, 0, ~0u);
    Read(b);
    CreateSlots(b);
    Titles(b);
    static const u32 kCodes[] = {UI_MSG_BAG_COMPACTED,    UI_MSG_BAGS_SWAPPED,      UI_MSG_BAG_REMOVED,
                                 UI_MSG_BAG_RESIZED,      UI_MSG_ITEM_ADDED,        UI_MSG_ITEM_REMOVED,
                                 UI_MSG_TRADE_ITEM_ADDED, UI_MSG_TRADE_ITEM_REMOVED, UI_MSG_ITEM_UPDATED};
    for (u32 code : kCodes) FrameRegisterNotify(b.frameId, code);
    u32 gold = 0, count = 0;
    const TrdCliEntry* offer = nullptr;
    TrdCliGetSessionState(&gold, &count, &offer);
    // The messages registered above only tell of later changes, so items already on offer are
    // marked here.
    for (u32 i = 0; offer && i < count; ++i) Mark(b, offer[i].itemId, 1);
    // A pane without a caption has no frame art and does not listen for key changes.
    if (!FrameTestStyle(b.frameId, INV_BAG_NO_CAPTION)) {
        FramePushHandler(b.frameId, UiArtPanelProc, 0);
        FrameRegisterNotify(b.frameId, FrMsgKeyMapChanged);
    }
}

void Layout(const Bag& b, float height) {
    for (u32 i = 0; i < b.items.size(); ++i)
        if (const u32 slot = Slot(b, i)) FrameSetRect(slot, InvBagSlotPosition(i, height), {kSlotWidth, kSlotHeight});
}

}  // namespace IInvBag

using namespace IInvBag;

// Five slots to a row, 50 units each, plus 6: 12 slots make (12 + 4) / 5 = 3 rows and a height of
// 156, and an empty bag still gets 6.
FrSizeF InvBagMeasure(u32 count) {
    // A partial last row counts, so that every slot lies inside the pane.
    return {211, float((count + 4) / 5) * 50 + 6};
}

// Rows are counted from the top while y grows upwards. In a pane 156 high, slot 7 is in column 2
// of row 1, at x 86 and y 54; the third row lies at y 4.
FrPointF InvBagSlotPosition(u32 i, float height) {
    return {4 + 41 * float(i % 5), height - 52 - 50 * float(i / 5)};
}

namespace IInvBag {

class CBag final : public Bag {
public:
    void OnAttach(uintptr_t w) override {
        // The parameter is the bag index itself, so one level of indirection is enough.
        bag = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        Build(*this);
    }
    void OnChildNotify(uintptr_t w) override { ChildNotify(*this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnPaint(uintptr_t w) override {
        // Content layer 5 carries the border.
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && (p->layers & 0x20)) UiCtlArtThirds(frameId, kPictureBorder, {32, 32}, p->client, 5);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrSizeMsg*>(w)) Layout(*this, m->clientHeight);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, InvBagMeasure(u32(items.size()))); }
    // Titles also looks up the bag's key, so running it again brings the key text up to date.
    void OnKeyMapChanged() override { Titles(*this); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == INV_BAG_MSG_DROP) {
            // A storage tab sends this message for a drop on it, which names no slot.
            if (const auto* m = reinterpret_cast<const InvMoveDrop*>(w)) MoveRequest(*this, m->item, kSlotTail, m->split);
            return 0;
        }
        // Notification may have destroyed the pane, so its result is dropped and 0 is returned
        // without touching the object again.
        if (info->code >= FrMsgUiBase) return Notification(*this, info->code, w), 0;
        return FrameDefProc(info, w, l);
    }
};

const Bag* BagOf(u32 frame) {
    return UiCtlInstanceOf<CBag>(frame, InvBagProc);
}

}  // namespace IInvBag

bool InvBagGetItems(u32 frame, u32* bag, u32* count, const u32** items) {
    const Bag* b = BagOf(frame);
    if (!b) return false;
    if (bag) *bag = b->bag;
    if (count) *count = u32(b->items.size());
    // Points into the pane's own vector, so the caller may use it only until the pane reads its
    // bag again or is destroyed.
    if (items) *items = b->items.data();
    return true;
}

void InvBagUseItem(u32 frame, u32 item) {
    if (const Bag* b = BagOf(frame)) Use(*b, item);
}

u32 InvBagProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBag>::Proc(info, w, l);
}

// The auxiliary bag window.
namespace IInvAux {

// The remaining count starts as the bag's used count and falls as items are removed; at 0 the
// window closes.
struct Aux : UiCtlInstance {
    u32 remaining = 0;
    std::vector<u32> items;
};

void Build(Aux& a) {
    a.remaining = ItCliHasOwnInventory() ? ItCliGetBagUsedCount(kAuxBag) : 0;
    if (ItCliHasOwnInventory()) {
        const u32 count = ItCliGetBagSlotCount(kAuxBag);
        a.items.assign(count, 0);
        if (count) ItCliGetBagItems(kAuxBag, a.items.data(), count);
    }
    // Ids run from 1 without gaps because empty bag slots are skipped before the count goes up.
    // Removed and Layout rely on this, as both stop at the first missing id.
    u32 id = 1;
    for (u32 item : a.items) {
        if (!item) continue;
        if (const u32 slot = FrameCreate(a.frameId, 0, id, InvSlotProc, 0, nullptr)) {
            FrameSendMessage(slot, INV_SLOT_MSG_ITEM, item, 0);
            // Without the flags for taking items that the slots of a bag pane get.
            FrameSendMessage(slot, INV_SLOT_MSG_FLAGS, INV_SLOT_BAG_STYLE, 0);
        }
        ++id;
    }
    UiMakeButton(a.frameId, kInvAuxAccept, 0x8000, 803, u"AcceptAll");
    FrameApplyLayout(a.frameId, u"Inventory-Aux");
    FrameRegisterNotify(a.frameId, UI_MSG_ITEM_REMOVED);
}

void Removed(Aux& a, const u32* r) {
    if (!r || r[2] != kAuxBag || !r[1]) return;
    for (u32 id = 1;; ++id) {
        const u32 slot = FrameGetChild(a.frameId, id);
        if (!slot) break;
        InvSlotView v{};
        if (!InvSlotGetView(slot, &v) || v.item != r[1]) continue;
        // The slot is emptied but not destroyed: a missing child would end the id walks early and
        // hide the slots after it.
        FrameSendMessage(slot, INV_SLOT_MSG_ITEM, 0, 0);
        FrameSendMessage(slot, INV_SLOT_MSG_FLAGS, INV_SLOT_BAG_STYLE, 0);
        if (a.remaining) --a.remaining;
    }
    if (!a.remaining) FrameDestroy(a.frameId);
}

void Layout(const Aux& a, float height) {
    u32 i = 0;
    for (u32 id = 1;; ++id) {
        const u32 slot = FrameGetChild(a.frameId, id);
        if (!slot) break;
        // Four slots to a row with no margin: in a window 200 high the sixth slot, i = 5, lies at
        // x 41 and y 200 - 48 - 50 = 102.
        FrameSetRect(slot, {41 * float(i % 4), height - 48 - 50 * float(i / 4)}, {kSlotWidth, kSlotHeight});
        ++i;
    }
}

}  // namespace IInvAux

using namespace IInvAux;

namespace IInvAux {

class CAux final : public Aux {
public:
    void OnAttach(uintptr_t) override { Build(*this); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Only sends the request, and only while items remain; the slots empty later, as the
        // removal messages arrive.
        if (n && n->childId == kInvAuxAccept && n->code == CTL_BTN_NOTIFY_ACTIVATED && remaining) ItCliRequestAcceptAll(kAuxBag);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrSizeMsg*>(w)) Layout(*this, m->clientHeight);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Removed may destroy the window with its last item, so 0 is returned without using the
        // object again.
        if (info->code == UI_MSG_ITEM_REMOVED) return Removed(*this, reinterpret_cast<const u32*>(w)), 0;
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IInvAux

// A frame that is not such a window also gives 0, the same as an emptied one.
u32 InvAuxRemaining(u32 frame) {
    const Aux* a = UiCtlInstanceOf<CAux>(frame, InvAuxProc);
    return a ? a->remaining : 0;
}

u32 InvAuxProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAux>::Proc(info, w, l);
}
