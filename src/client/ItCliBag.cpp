// Bags: records of the item context's bag store, which inventories hold by
// index. The operations check every value before they change anything.

#include "base/rtl/Log.h"
#include "client/ItCliContext.h"
#include "client/ItCliInv.h"

using namespace ItemClient;

namespace {

bool Drop(u32 msg, const char* why, u32 a = 0, u32 b = 0) {
    return InvDrop(msg, why, a, b);
}

}  // namespace

// Adds a bag record, or replaces the one with the same id. The checks come first, so a dropped
// message leaves the old record and its links as they were.
void ItCliInvAddBag(u32 agent, u32 kind, u32 index, u32 bagId, u32 slotCount, u32 item) {
    Context* c = Ctx();
    CInventory* inv = FindInventory(agent);
    if (!inv) {
        Drop(323, "agent %u has no inventory", agent);
        return;
    }
    // The 16 places are split by kind: carried bags use 0 to 4, storage 5, auxiliary 6 and panes 7
    // to 15. Other kinds keep kItCliBagNone and get no place in the array; the equipment bag has
    // its own pointer.
    u32 at = kItCliBagNone;
    switch (kind) {
        case kBagCarried:
            if (index > 4) return void(Drop(323, "bag index %u is outside carried bags (kind %u)", index, kind));
            at = index;
            break;
        case kBagStoragePane:
            if (index < 7 || index > 15) return void(Drop(323, "bag index %u is outside storage panes (kind %u)", index, kind));
            at = index;
            break;
        case kBagAuxiliary: at = 6; break;
        case kBagStorage: at = 5; break;
        default: break;
    }
    CBag* old = FindBag(bagId);
    // A bag with the same id may sit there, since it is replaced below; only a different one
    // blocks the message.
    if (kind == kBagEquipment && inv->equipmentBag && inv->equipmentBag != old)
        return void(Drop(323, "agent %u has an equipment bag already", agent));
    if (at < 16 && inv->bags[at] && inv->bags[at] != old)
        return void(Drop(323, "bag index %u of agent %u is taken", at, agent));
    CItem* provider = Find(item);
    if (old) {
        // The links go first, because erasing the map entry frees the record they point at.
        BagForget(c, old);
        c->bags.erase(bagId);
    }
    auto bag = std::make_unique<CBag>();
    CBag* b = bag.get();
    b->kind = kind;
    b->index = at;
    b->id = bagId;
    b->item = provider;
    b->slots.assign(slotCount, nullptr);
    b->owner = inv;
    c->bags[bagId] = std::move(bag);
    if (provider) {
        // An item provides one bag at a time, so its former bag loses the link back to it.
        if (provider->providedBag && provider->providedBag != b) provider->providedBag->item = nullptr;
        provider->providedBag = b;
        provider->state |= kItemPlaced;
    }
    if (kind == kBagEquipment)
        inv->equipmentBag = b;
    else if (at < 16)
        inv->bags[at] = b;
    // BagForget has already taken off a replaced pane that this inventory owned, so with 3 panes
    // the count runs 3, 2, 3 and not up to 4.
    if (kind == kBagStoragePane) ++inv->storagePaneCount;
    if (kind == kBagCarried) Broadcast(UI_MSG_BAG_ADDED, {agent, at, provider ? provider->id : 0});
}

// Unhooks the bag from the inventory but leaves the record in the store, with the items still in
// its slots. Adding a bag with the same id later replaces that record.
void ItCliInvRemoveBag(u32 agent, u32 bagId) {
    CInventory* inv = FindInventory(agent);
    CBag* bag = FindBag(bagId);
    if (!inv) return void(Drop(338, "agent %u has no inventory", agent));
    if (!bag) return void(Drop(338, "bag %u is unknown", bagId));
    // The index test comes before the array access, since a bag without a place holds
    // kItCliBagNone.
    const bool placed = bag->kind == kBagEquipment ? inv->equipmentBag == bag : bag->index < 16 && inv->bags[bag->index] == bag;
    if (!placed) return void(Drop(338, "bag %u is not in the inventory of agent %u", bagId, agent));
    if (bag->item && bag->item->providedBag == bag) bag->item->providedBag = nullptr;
    for (CItem* it : bag->slots)
        if (it) {
            it->state &= ~kItemPlaced;
            if (it->weaponSets) InvClearFromWeaponSets(inv, it);
        }
    if (bag->kind == kBagEquipment)
        inv->equipmentBag = nullptr;
    else
        inv->bags[bag->index] = nullptr;
    if (bag->kind == kBagStoragePane && inv->storagePaneCount) --inv->storagePaneCount;
    if (bag->kind == kBagCarried) {
        // The items are announced before their bag, so listeners hear of each removal while the
        // bag is still known to them.
        for (u32 s = 0; s < bag->slots.size(); ++s)
            if (bag->slots[s]) Broadcast(UI_MSG_ITEM_REMOVED, {agent, bag->slots[s]->id, bag->index, s});
        Broadcast(UI_MSG_BAG_REMOVED, {agent, bag->index});
    }
    // Without an owner, a later BagForget does not lower storagePaneCount a second time for this
    // pane.
    bag->owner = nullptr;
}

// Turns a placed item into a carried bag: the item leaves the slot it lies in and becomes the
// provider of a new record at the given index.
void ItCliInvAttachBagItem(u32 agent, u32 index, u32 bagId, u32 slotCount, u32 item) {
    Context* c = Ctx();
    CInventory* inv = FindInventory(agent);
    CItem* it = Find(item);
    if (!inv) return void(Drop(330, "agent %u has no inventory", agent));
    if (index > 4) return void(Drop(330, "bag index %u is outside carried bags (kind %u)", index, 1));
    if (!it || !(it->state & kItemPlaced)) return void(Drop(330, "item %u is unknown or not placed", item));
    CBag* old = FindBag(bagId);
    if (inv->bags[index] && inv->bags[index] != old) return void(Drop(330, "bag index %u of agent %u is taken", index, agent));
    // InvTakeOut clears kItemPlaced, which is why the flag is set again at the end: a providing
    // item counts as placed though it lies in no bag.
    if (it->holdingBag) InvTakeOut(inv, it, it->holdingBag, it->slot);
    if (it->weaponSets) InvClearFromWeaponSets(inv, it);
    if (old) {
        BagForget(c, old);
        c->bags.erase(bagId);
    }
    auto bag = std::make_unique<CBag>();
    CBag* b = bag.get();
    *b = CBag{kBagCarried, index, bagId, it, 0, inv, std::vector<CItem*>(slotCount, nullptr)};
    c->bags[bagId] = std::move(bag);
    inv->bags[index] = b;
    if (it->providedBag && it->providedBag != b) it->providedBag->item = nullptr;
    it->providedBag = b;
    it->holdingBag = nullptr;
    it->state |= kItemPlaced;
    Broadcast(UI_MSG_BAG_ADDED, {agent, index, item});
}

// The reverse of attaching: the carried bag leaves its index and the item that provided it goes
// into a slot of another bag.
void ItCliInvDetachBagItem(u32 agent, u32 item, u32 bagId, u32 slot) {
    CInventory* inv = FindInventory(agent);
    CItem* it = Find(item);
    CBag* target = FindBag(bagId);
    if (!inv) return void(Drop(344, "agent %u has no inventory", agent));
    if (!it) return void(Drop(344, "item %u is unknown", item));
    CBag* provided = it->providedBag;
    if (!provided || provided->index > 4 || inv->bags[provided->index] != provided)
        return void(Drop(344, "item %u provides no carried bag of agent %u", item, agent));
    // The item cannot go into the bag it provides, because that bag leaves the inventory here.
    if (!target || target == provided) return void(Drop(344, "bag %u is unknown", bagId));
    // InvPlace tests neither range nor occupancy, so both are settled before the first change.
    if (slot >= target->slots.size()) return void(Drop(344, "slot %u is past the bag's %u slots", slot, u32(target->slots.size())));
    if (target->slots[slot]) return void(Drop(344, "slot %u of bag %u is taken", slot, bagId));
    inv->bags[provided->index] = nullptr;
    if (provided->kind == kBagCarried) {
        for (u32 s = 0; s < provided->slots.size(); ++s)
            if (provided->slots[s]) Broadcast(UI_MSG_ITEM_REMOVED, {agent, provided->slots[s]->id, provided->index, s});
        Broadcast(UI_MSG_BAG_REMOVED, {agent, provided->index});
    }
    provided->item = nullptr;
    it->providedBag = nullptr;
    InvPlace(inv, it, target, slot);
}

// Index a must hold a bag, while b may be empty; the bag then simply moves. Each bag's index field
// is changed with its place, because announcements and getters read it from the record.
void ItCliInvSwapBags(u32 agent, u32 a, u32 b) {
    CInventory* inv = FindInventory(agent);
    if (!inv) return void(Drop(336, "agent %u has no inventory", agent));
    if (a > 4 || b > 4) return void(Drop(336, "bag indexes %u and %u are not both carried bags", a, b));
    if (a == b) return;
    if (!inv->bags[a]) return void(Drop(336, "agent %u has no bag at index %u", agent, a));
    CBag* x = inv->bags[a];
    CBag* y = inv->bags[b];
    inv->bags[b] = x;
    x->index = b;
    inv->bags[a] = y;
    if (y) y->index = a;
    Broadcast(UI_MSG_BAGS_SWAPPED, {agent, a, b});
}

void ItCliInvResizeBag(u32 agent, u32 bagId, u32 slotCount) {
    CInventory* inv = FindInventory(agent);
    CBag* bag = FindBag(bagId);
    if (!inv) return void(Drop(333, "agent %u has no inventory", agent));
    if (!bag) return void(Drop(333, "bag %u is unknown", bagId));
    // Items past the new end leave the bag rather than point past it.
    for (u32 s = slotCount; s < bag->slots.size(); ++s)
        if (CItem* it = bag->slots[s]) {
            LogPrintA(2, "Item message 333: item %u leaves slot %u of the shrunk bag %u", it->id, s, bagId);
            // The item is unhooked by hand rather than through InvTakeOut, so no removal is
            // announced for it. Shrinking from 10 slots to 8 visits slots 8 and 9; growing visits
            // none.
            if (it->weaponSets) InvClearFromWeaponSets(inv, it);
            it->state &= ~kItemPlaced;
            it->holdingBag = nullptr;
            it->slot = 0;
            --bag->usedCount;
        }
    bag->slots.resize(slotCount, nullptr);
    Broadcast(UI_MSG_BAG_RESIZED, {agent, bag->index, slotCount});
}

void ItCliInvCompactBag(u32 agent, u32 bagId) {
    CInventory* inv = FindInventory(agent);
    CBag* bag = FindBag(bagId);
    if (!inv) return void(Drop(327, "agent %u has no inventory", agent));
    if (!bag) return void(Drop(327, "bag %u is unknown", bagId));
    // The next free slot. It never runs ahead of s, so no unvisited item is overwritten: A, empty,
    // B, C becomes A, B, C, empty, with B going from 2 to 1 and C from 3 to 2.
    u32 to = 0;
    for (u32 s = 0; s < bag->slots.size(); ++s)
        if (CItem* it = bag->slots[s]) {
            // Emptied first, so that an item already in its final slot (to equals s) is written
            // back and not lost. The number of items stays the same, so usedCount needs no change.
            bag->slots[s] = nullptr;
            bag->slots[to] = it;
            it->slot = u8(to++);
        }
    if (bag->kind == kBagCarried) Broadcast(UI_MSG_BAG_COMPACTED, {agent, bag->index});
}
