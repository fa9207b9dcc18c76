// Inventories: where items lie, the weapon sets, held items, gold and the
// equipment block. The operations check every value before they change
// anything: a message that breaks the model is dropped with one line.

#include "client/ItCliInv.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ItCliContext.h"
#include "client/ItCliMsg.h"

#include <cstdio>
#include <cstring>

using namespace ItemClient;

namespace {

u32 Hand(const CItem* it) {
    return ItCliTypeToSlot(it->info.type);
}

// Announces a hand slot again after something that decides its visibility has changed. A held item
// of type 6 is announced for slot 0 last, so it has the final word over the hidden weapon there.
void RefreshHand(CInventory* inv, u32 slot) {
    CBag* eq = inv->equipmentBag;
    if (eq && slot < eq->slots.size())
        if (CItem* it = eq->slots[slot]) Broadcast(UI_MSG_ITEM_EQUIPPED, {inv->agent, it->id, slot, InvShown(inv, it)});
    if (slot == 0 && inv->heldItem && inv->heldItem->info.type == 6)
        Broadcast(UI_MSG_ITEM_EQUIPPED, {inv->agent, inv->heldItem->id, 0, 1});
}

// Stores both hands of a set and announces the items that enter or leave it. Null empties a hand.
// Inventories with noWeaponSets ignore the call; otherwise the set itself is announced even when
// neither hand changed.
void SetWeaponSet(CInventory* inv, u32 set, CItem* main, CItem* off) {
    if (inv->noWeaponSets) return;
    WeaponSet& w = inv->weaponSets[set];
    CItem** stored[2] = {&w.main, &w.off};
    CItem* wanted[2] = {main, off};
    for (u32 h = 0; h < 2; ++h) {
        CItem* old = *stored[h];
        if (old == wanted[h]) continue;
        if (old) {
            // Bit n of weaponSets stands for set n: leaving set 2 clears 1 << 2 = 4, so an item in
            // sets 0 and 2 goes from 5 to 1.
            old->weaponSets &= u8(~(1u << set));
            Broadcast(UI_MSG_ITEM_WEAPON_SETS, {inv->agent, old->id, old->weaponSets});
        }
        if (wanted[h]) {
            wanted[h]->weaponSets |= u8(1u << set);
            Broadcast(UI_MSG_ITEM_WEAPON_SETS, {inv->agent, wanted[h]->id, wanted[h]->weaponSets});
        }
        *stored[h] = wanted[h];
    }
    Broadcast(UI_MSG_WEAPON_SET_CHANGED, {inv->agent, set});
}

// Copies what lies in equipment slots 0 and 1 into the active set, empty slots included, so the
// set follows the worn weapons. A bag with fewer than two slots has no pair to copy.
void SyncActive(CInventory* inv) {
    CBag* eq = inv->equipmentBag;
    if (!eq || eq->slots.size() < 2) return;
    SetWeaponSet(inv, inv->activeSet, eq->slots[0], eq->slots[1]);
}

bool Drop(u32 msg, const char* why, u32 a = 0, u32 b = 0) {
    return InvDrop(msg, why, a, b);
}

// The kinds whose items the inventory windows list.
bool Listed(u32 kind) {
    return kind == kBagCarried || kind == kBagAuxiliary || kind == kBagStoragePane || kind == kBagStorage;
}

// Gives null both for id 0 and for an unknown id; a caller that must tell them apart has to look
// at the id too.
CItem* NonNullItem(u32 id) {
    return id ? Find(id) : nullptr;
}

}  // namespace

namespace ItemClient {

// The format may take up to two u32 values; surplus ones are ignored, and text past 159 characters
// is cut. The false result lets a check return the call directly.
bool InvDrop(u32 msg, const char* why, u32 a, u32 b) {
    char line[160];
    std::snprintf(line, sizeof line, why, a, b);
    LogPrintA(2, "Item message %u dropped: %s", msg, line);
    return false;
}

CInventory* FindInventory(u32 agent) {
    auto& m = Ctx()->inventories;
    auto it = m.find(agent);
    return it == m.end() ? nullptr : it->second.get();
}

CBag* FindBag(u32 id) {
    auto& m = Ctx()->bags;
    auto it = m.find(id);
    return it == m.end() ? nullptr : it->second.get();
}

// Tells whether a worn item is visible. It goes by the slot alone and not by the kind of bag, so
// it only makes sense for items in the equipment bag.
u32 InvShown(const CInventory* inv, const CItem* it) {
    if (!(it->state & kItemPlaced)) return 0;
    switch (it->slot) {
        // Anything held hides both hand slots.
        case 0: return inv->heldItem ? 0 : 1;
        case 1: {
            if (inv->heldItem) return 0;
            const CBag* eq = inv->equipmentBag;
            const CItem* main = eq && !eq->slots.empty() ? eq->slots[0] : nullptr;
            // A main item with flag 0x200000 hides the item in slot 1, which stays in its slot all
            // the same.
            return main && (main->info.flags & 0x200000) ? 0 : 1;
        }
        default: return 1;
    }
}

// Puts the item down and announces it. The slot must exist and be empty, and the item must lie in
// no bag; otherwise usedCount and holdingBag stop matching the slots.
void InvPlace(CInventory* inv, CItem* it, CBag* bag, u32 slot) {
    bag->slots[slot] = it;
    ++bag->usedCount;
    it->state |= kItemPlaced;
    it->holdingBag = bag;
    it->slot = u8(slot);
    if (bag->kind == kBagEquipment) {
        Broadcast(UI_MSG_ITEM_EQUIPPED, {inv->agent, it->id, slot, InvShown(inv, it)});
        if (slot <= 1) {
            // 1 - slot is the other hand. It is announced again because the item in slot 0 can
            // decide whether slot 1 is visible.
            RefreshHand(inv, 1 - slot);
            SyncActive(inv);
        }
    } else if (Listed(bag->kind)) {
        Broadcast(UI_MSG_ITEM_ADDED, {inv->agent, it->id, bag->index, slot});
    }
}

// Undoes InvPlace. The item keeps its weapon set bits here, apart from what SyncActive changes in
// the active set; callers that want it out of all sets also call InvClearFromWeaponSets.
void InvTakeOut(CInventory* inv, CItem* it, CBag* bag, u32 slot) {
    KV_ASSERTM(slot < bag->slots.size() && bag->slots[slot] == it, "ItCliInv");
    bag->slots[slot] = nullptr;
    --bag->usedCount;
    it->state &= ~kItemPlaced;
    it->holdingBag = nullptr;
    it->slot = 0;
    if (bag->kind == kBagEquipment) {
        Broadcast(UI_MSG_ITEM_UNEQUIPPED, {inv->agent, it->id, slot});
        if (slot <= 1) RefreshHand(inv, 1 - slot);
        Broadcast(UI_MSG_ITEM_REMOVED, {inv->agent, it->id, bag->index, slot});
        // Runs once the slot is empty, so the active set loses the item as well.
        if (slot <= 1) SyncActive(inv);
    } else if (Listed(bag->kind)) {
        Broadcast(UI_MSG_ITEM_REMOVED, {inv->agent, it->id, bag->index, slot});
    }
}

// Takes the item out of the sets its bits name. Items whose type maps to no hand slot (above 1)
// are skipped, and so is a null inventory. The other hand's item is passed back unchanged so that
// it stays in the set.
void InvClearFromWeaponSets(CInventory* inv, CItem* it) {
    const u32 hand = Hand(it);
    if (hand > 1 || !inv) return;
    for (u32 n = 0; n < 4; ++n) {
        if (!(it->weaponSets & (1u << n))) continue;
        WeaponSet& w = inv->weaponSets[n];
        // The hand that holds it, whatever its type says.
        if (w.main == it)
            SetWeaponSet(inv, n, nullptr, w.off);
        else if (w.off == it)
            SetWeaponSet(inv, n, w.main, nullptr);
    }
}

// Every reference to an item that is about to go, without announcements.
void InvForgetItem(Context* c, CItem* it) {
    // Inventories and bags are scanned in full instead of following the item's own links, so a
    // reference that the item does not know of is cleared too.
    for (auto& [agent, inv] : c->inventories) {
        for (WeaponSet& w : inv->weaponSets) {
            if (w.main == it) w.main = nullptr;
            if (w.off == it) w.off = nullptr;
        }
        if (inv->heldItem == it) inv->heldItem = nullptr;
    }
    for (auto& [id, bag] : c->bags) {
        for (CItem*& s : bag->slots)
            if (s == it) {
                s = nullptr;
                --bag->usedCount;
            }
        if (bag->item == it) bag->item = nullptr;
    }
    it->holdingBag = nullptr;
    it->providedBag = nullptr;
    it->weaponSets = 0;
    it->state &= ~kItemPlaced;
}

// The slots stay occupied, so usedCount is left alone. The links in `old` are not cleared, and
// whatever placement `now` had is overwritten, so `now` should not lie in a bag of its own.
void InvRebind(Context* c, CItem* old, CItem* now) {
    for (auto& [agent, inv] : c->inventories) {
        for (WeaponSet& w : inv->weaponSets) {
            if (w.main == old) w.main = now;
            if (w.off == old) w.off = now;
        }
        if (inv->heldItem == old) inv->heldItem = now;
    }
    for (auto& [id, bag] : c->bags) {
        for (CItem*& s : bag->slots)
            if (s == old) s = now;
        if (bag->item == old) bag->item = now;
    }
    now->holdingBag = old->holdingBag;
    now->providedBag = old->providedBag;
    now->slot = old->slot;
    now->weaponSets = old->weaponSets;
    // Only the placed bit is taken over: with now 0x2 and old 0x5 the result is 0x6, so the
    // assigned bit of `old` stays behind.
    now->state = (now->state & ~kItemPlaced) | (old->state & kItemPlaced);
}

// A bag record leaves the store: nothing may keep pointing at it.
void BagForget(Context* c, CBag* bag) {
    // The items survive and become unplaced, with no announcement. The record itself is not freed;
    // callers erase it from the store right after this call.
    for (CItem* it : bag->slots)
        if (it) {
            it->state &= ~kItemPlaced;
            it->holdingBag = nullptr;
            it->slot = 0;
        }
    // The provider may have moved on to another bag, whose link must stay.
    if (bag->item && bag->item->providedBag == bag) bag->item->providedBag = nullptr;
    for (auto& [agent, inv] : c->inventories) {
        for (CBag*& b : inv->bags)
            if (b == bag) b = nullptr;
        if (inv->equipmentBag == bag) inv->equipmentBag = nullptr;
        // Only the owner's count goes down; a pane already removed has no owner and was counted
        // off then.
        if (bag->kind == kBagStoragePane && bag->owner == inv.get() && inv->storagePaneCount) --inv->storagePaneCount;
    }
}

// Empties an inventory and frees the bags in its places, but keeps the record with its agent id;
// the callers erase it from the map.
void InvClear(Context* c, CInventory* inv) {
    // 16 places and the equipment bag, copied first because BagForget sets the inventory's own
    // pointers to null during the loop.
    CBag* all[17];
    for (u32 i = 0; i < 16; ++i) all[i] = inv->bags[i];
    all[16] = inv->equipmentBag;
    for (CBag* bag : all) {
        if (!bag) continue;
        BagForget(c, bag);
        c->bags.erase(bag->id);
    }
    // These items may outlive the inventory, so their set bits must not go on naming sets that are
    // about to be reset.
    for (WeaponSet& w : inv->weaponSets) {
        if (w.main) w.main->weaponSets = 0;
        if (w.off) w.off->weaponSets = 0;
    }
    const u32 agent = inv->agent;
    *inv = CInventory{};
    inv->agent = agent;
    // A detached bag has no place in the inventory but still names it as owner; this keeps it from
    // pointing at a freed record.
    for (auto& [id, bag] : c->bags)
        if (bag->owner == inv) bag->owner = nullptr;
}

void InvClearAll(Context* c) {
    for (auto& [agent, inv] : c->inventories) InvClear(c, inv.get());
    c->inventories.clear();
    c->own = nullptr;
}

}  // namespace ItemClient

// ---- Operations of the item channel's handlers ----

void ItCliInvCreate(u32 agent, u32 flag) {
    // Flag 0 makes this the own inventory, which most getters below read; any other value gives an
    // inventory without weapon sets.
    Context* c = Ctx();
    if (FindInventory(agent)) {
        Drop(328, "agent %u has an inventory already", agent);
        return;
    }
    auto inv = std::make_unique<CInventory>();
    inv->agent = agent;
    inv->noWeaponSets = flag != 0;
    // The raw pointer stays valid after the move, since only ownership passes to the map.
    if (!flag) c->own = inv.get();
    c->inventories[agent] = std::move(inv);
}

void ItCliInvDestroy(u32 msg, u32 agent) {
    Context* c = Ctx();
    CInventory* inv = FindInventory(agent);
    if (!inv) {
        Drop(msg, "agent %u has no inventory", agent);
        return;
    }
    // Needs the record alive, so it comes before the erase; msg is only the number for the log
    // line.
    InvClear(c, inv);
    if (c->own == inv) c->own = nullptr;
    c->inventories.erase(agent);
}

namespace {

// The common checks of a placement into (bag, slot).
bool CheckTarget(u32 msg, CInventory* inv, u32 agent, CItem* it, u32 item, CBag* bag, u32 bagId, u32 slot) {
    if (!inv) return Drop(msg, "agent %u has no inventory", agent);
    if (!it) return Drop(msg, "item %u is unknown", item);
    if (!bag) return Drop(msg, "bag %u is unknown", bagId);
    if (slot >= bag->slots.size()) return Drop(msg, "slot %u is past the bag's %u slots", slot, u32(bag->slots.size()));
    // A slot that holds this very item passes, so a repeated placement is left to the caller to
    // handle.
    if (bag->slots[slot] && bag->slots[slot] != it) return Drop(msg, "slot %u of bag %u is taken", slot, bagId);
    return true;
}

}  // namespace

// Places an item that lies in no bag. Repeating its current place is ignored silently, while an
// item lying elsewhere drops the message; moving it takes ItCliInvMoveItem.
void ItCliInvPlaceItem(u32 agent, u32 item, u32 bagId, u32 slot) {
    CInventory* inv = FindInventory(agent);
    CItem* it = Find(item);
    CBag* bag = FindBag(bagId);
    if (!CheckTarget(322, inv, agent, it, item, bag, bagId, slot)) return;
    if (it->holdingBag == bag && it->slot == slot) return;  // it lies there already
    if (it->holdingBag) return void(Drop(322, "item %u lies in bag %u already", item, it->holdingBag->id));
    InvPlace(inv, it, bag, slot);
    if (it->info.flags & 0x4) FileRequestManifest(it);
}

void ItCliInvMoveItem(u32 agent, u32 item, u32 bagId, u32 slot) {
    CInventory* inv = FindInventory(agent);
    CItem* it = Find(item);
    CBag* bag = FindBag(bagId);
    if (!CheckTarget(335, inv, agent, it, item, bag, bagId, slot)) return;
    // Taking the item out first also makes a move onto its own slot work, as InvPlace then finds
    // the slot empty and the count stays right.
    if (it->holdingBag) InvTakeOut(inv, it, it->holdingBag, it->slot);
    InvPlace(inv, it, bag, slot);
    // Items in storage panes belong to no weapon set.
    if (bag->kind == kBagStoragePane) InvClearFromWeaponSets(inv, it);
}

void ItCliInvSwapItems(u32 agent, u32 a, u32 b) {
    CInventory* inv = FindInventory(agent);
    CItem* x = Find(a);
    CItem* y = Find(b);
    if (!inv) return void(Drop(342, "agent %u has no inventory", agent));
    if (!x || !x->holdingBag) return void(Drop(342, "item %u is unknown or in no bag", a));
    if (!y || !y->holdingBag || y == x) return void(Drop(342, "item %u is unknown or in no bag", b));
    CBag* bx = x->holdingBag;
    CBag* by = y->holdingBag;
    // Saved now because InvTakeOut sets the item's slot to 0.
    const u32 sx = x->slot, sy = y->slot;
    // Each item is checked against the bag it is going to: y goes into bx and x into by.
    if (bx->kind == kBagStoragePane) InvClearFromWeaponSets(inv, y);
    if (by->kind == kBagStoragePane) InvClearFromWeaponSets(inv, x);
    // Both leave before either is placed, so that each target slot is empty. With x in slot 3 and
    // y in slot 7, x ends in 7 and y in 3.
    InvTakeOut(inv, x, bx, sx);
    InvTakeOut(inv, y, by, sy);
    InvPlace(inv, x, by, sy);
    InvPlace(inv, y, bx, sx);
}

void ItCliInvTakeItem(u32 agent, u32 item) {
    CInventory* inv = FindInventory(agent);
    CItem* it = Find(item);
    // An unknown item ends the call without a log line, unlike an item that lies in no bag.
    if (!it) return;
    if (!inv) return void(Drop(337, "agent %u has no inventory", agent));
    if (!it->holdingBag) return void(Drop(337, "item %u is in no bag", item));
    InvTakeOut(inv, it, it->holdingBag, it->slot);
    if (it->weaponSets) InvClearFromWeaponSets(inv, it);
}

// Id 0 empties a hand. A nonzero id that is not found drops the whole message, so a set is never
// stored with half of it missing.
void ItCliInvSetWeaponSet(u32 agent, u32 set, u32 main, u32 off) {
    CInventory* inv = FindInventory(agent);
    if (!inv) return void(Drop(331, "agent %u has no inventory", agent));
    if (set > 3) return void(Drop(331, "weapon set %u is above 3", set));
    CItem* m = NonNullItem(main);
    CItem* o = NonNullItem(off);
    if ((main && !m) || (off && !o)) return void(Drop(331, "item %u is unknown", main && !m ? main : off));
    SetWeaponSet(inv, set, m, o);
}

// Only switches the number; neither the worn items nor the stored sets change here. Later changes
// to equipment slots 0 and 1 are then copied into the newly active set.
void ItCliInvSetActiveSet(u32 agent, u32 set) {
    CInventory* inv = FindInventory(agent);
    if (!inv) return void(Drop(332, "agent %u has no inventory", agent));
    if (set > 3) return void(Drop(332, "weapon set %u is above 3", set));
    if (inv->noWeaponSets || set == inv->activeSet) return;
    inv->activeSet = set;
    Broadcast(UI_MSG_WEAPON_SET_ACTIVE, {agent, set});
}

void ItCliInvSetHeldItem(u32 agent, u32 item) {
    CInventory* inv = FindInventory(agent);
    if (!inv) return void(Drop(341, "agent %u has no inventory", agent));
    // An unknown id counts as holding nothing. Both hands are announced again because a held item
    // hides both.
    inv->heldItem = NonNullItem(item);
    RefreshHand(inv, 0);
    RefreshHand(inv, 1);
}

// The sum wraps at 32 bits, so adding 0xFFFFFFFB to 100 gives 95. The new total is announced, not
// the amount.
void ItCliInvAddGold(u32 msg, u32 agent, u32 amount, bool storage) {
    CInventory* inv = FindInventory(agent);
    if (!inv) return void(Drop(msg, "agent %u has no inventory", agent));
    if (storage) {
        inv->goldStorage += amount;
        Broadcast(UI_MSG_STORAGE_GOLD_CHANGED, {agent, inv->goldStorage});
    } else {
        inv->goldCharacter += amount;
        Broadcast(UI_MSG_GOLD_CHANGED, {agent, inv->goldCharacter});
    }
}

// Fills the block only if ItCliRequestInventoryBlock has created it; otherwise the data is
// ignored.
void ItCliInvSetBlock(u32 agent, u32 count, const u32 (*entries)[7]) {
    CInventory* inv = FindInventory(agent);
    if (!inv || !inv->block) return;
    auto& b = *inv->block;
    b.fill(0);
    b[0] = count;
    for (u32 e = 0; e < count && e < 7; ++e) {
        // The 50 words are the count and 7 entries of 7 words, so entry 2 starts at word 15.
        u32* piece = &b[1 + 7 * e];
        piece[0] = entries[e][0];
        piece[1] = entries[e][1];
        const u32 n = entries[e][2];
        piece[2] = n;
        // At most three values fit between the number n and the entry's last word; unused places
        // keep the 0 from the fill.
        for (u32 k = 0; k < n && k < 3; ++k) piece[3 + k] = entries[e][3 + k];
        piece[6] = entries[e][6];
    }
    inv->blockReady = 1;
    Broadcast(UI_MSG_INVENTORY_BLOCK, {agent});
}

// ---- Getters ----

namespace {

// The getters that go through here need an own inventory; ItCliHasOwnInventory tells beforehand
// whether there is one.
CInventory* Own() {
    CInventory* own = Ctx()->own;
    KV_ASSERTM(own != nullptr, "ItCliApi: no own inventory");
    return own;
}

CBag* OwnBag(u32 index) {
    KV_ASSERTM(index <= 15, "ItCliApi: bag index");
    return Own()->bags[index];
}

CInventory* Inventory(u32 agent) {
    CInventory* inv = FindInventory(agent);
    KV_ASSERTM(inv != nullptr, "ItCliApi: no inventory");
    return inv;
}

}  // namespace

u32 ItCliHasOwnInventory() { return Ctx()->own != nullptr; }
u32 ItCliGetInventoryAgent() { return Own()->agent; }
u32 ItCliGetGoldCharacter() { return Own()->goldCharacter; }
u32 ItCliGetGoldStorage() { return Own()->goldStorage; }
u32 ItCliGetActiveWeaponSet() { return Own()->activeSet; }
u32 ItCliGetStoragePaneCount() { return Own()->storagePaneCount; }
u32 ItCliIsCarriedBagIndex(u32 index) { return index <= 4; }

void ItCliGetWeaponSet(u32 set, u32 out[2]) {
    KV_ASSERTM(set <= 3 && out, "ItCliApi");
    const WeaponSet& w = Own()->weaponSets[set];
    out[0] = w.main ? w.main->id : 0;
    // The off item reads as 0 beside a main item with flag 0x200000, though the set still stores
    // it.
    out[1] = w.off && !(w.main && (w.main->info.flags & 0x200000)) ? w.off->id : 0;
}

u32 ItCliGetBagId(s32 index) {
    // -1 is accepted as "no bag"; other negative values fail the assertion.
    if (index == -1) return 0;
    KV_ASSERTM(index >= 0, "ItCliApi: bag index");
    const CBag* b = OwnBag(u32(index));
    return b ? b->id : 0;
}

u32 ItCliGetBagUsedCount(u32 index) {
    const CBag* b = OwnBag(index);
    return b ? b->usedCount : 0;
}

u32 ItCliGetBagSlotCount(u32 index) {
    const CBag* b = OwnBag(index);
    return b ? u32(b->slots.size()) : 0;
}

u32 ItCliGetBagItemId(u32 index) {
    const CBag* b = OwnBag(index);
    return b && b->item ? b->item->id : 0;
}

// Returns the bag's full slot count, not the number written: 20 slots with a capacity of 8 fill 8
// ids and return 20. Empty slots are written as 0, so positions match slots.
u32 ItCliGetBagItems(u32 index, u32* out, u32 capacity) {
    const CBag* b = OwnBag(index);
    if (!b) return 0;
    for (u32 s = 0; s < b->slots.size() && s < capacity; ++s) out[s] = b->slots[s] ? b->slots[s]->id : 0;
    return u32(b->slots.size());
}

// Reports the bag the item provides, not the one it lies in; ItCliGetItemBagIndex gives the
// latter. Items of another type than 3 read as none with 0 used.
void ItCliGetItemBag(u32 item, u32* outIndex, u32* outUsed) {
    KV_ASSERTM(outIndex && outUsed, "ItCliApi");
    const CItem* it = Get(item);
    *outIndex = kItCliBagNone;
    *outUsed = 0;
    if (it->info.type == 3 && it->providedBag) {
        *outIndex = it->providedBag->index;
        *outUsed = it->providedBag->usedCount;
    }
}

u32 ItCliGetItemBagIndex(u32 item) {
    const CItem* it = Get(item);
    return it->holdingBag ? it->holdingBag->index : kItCliBagNone;
}

// An item taken out of its bag also reads 0, so the slot only means something while the item lies
// in a bag.
u32 ItCliGetItemSlot(u32 item) { return Get(item)->slot; }

u32 ItCliGetItemEquipPosition(u32 item) {
    const CItem* it = Get(item);
    // 9 lies just past the equipment slots 0 to 8 that ItCliGetEquippedItem accepts.
    return it->holdingBag && it->holdingBag->kind == kBagEquipment ? it->slot : 9;
}

u32 ItCliGetItemOwner(u32 item) {
    const CItem* it = Find(item);
    if (!it) return 0;
    if (it->holdingBag && it->holdingBag->owner) return it->holdingBag->owner->agent;
    // An item attached as a carried bag lies in no bag itself, so its owner is found through the
    // bag it provides.
    if (it->providedBag && it->providedBag->owner) return it->providedBag->owner->agent;
    return 0;
}

u32 ItCliHasInventory(u32 agent) { return FindInventory(agent) ? 1 : 0; }

u32 ItCliGetEquippedItem(u32 agent, u32 slot, u32* outShown) {
    KV_ASSERTM(slot <= 8 && outShown, "ItCliApi");
    *outShown = 0;
    // The agent comes from the server: one without an inventory wears nothing.
    const CInventory* inv = FindInventory(agent);
    if (!inv) {
        LogPrintA(2, "ItCliApi: agent %u has no inventory to wear item slot %u", agent, slot);
        return 0;
    }
    const CBag* eq = inv->equipmentBag;
    if (!eq || slot >= eq->slots.size() || !eq->slots[slot]) return 0;
    *outShown = InvShown(inv, eq->slots[slot]);
    return eq->slots[slot]->id;
}

// Searches the own carried bags in index and slot order, beginning after start. Passing each
// result back as start walks through the matches: with items 11 and 14 matching, start 0 gives 11,
// 11 gives 14 and 14 gives 0.
u32 ItCliFindItemByValue(u32 value, u32 start) {
    const CInventory* own = Own();
    bool passed = start == 0;
    if (start) {
        const CItem* s = Get(start);
        KV_ASSERTM(ItCliGetItemOwner(start) == own->agent, "ItCliApi: start item");
        if (!s->holdingBag || s->holdingBag->kind != kBagCarried) return 0;
    }
    for (const CBag* b : own->bags) {
        if (!b || b->kind != kBagCarried) continue;
        for (const CItem* it : b->slots) {
            if (!it) continue;
            // Skips everything up to and including the start item, so it is not returned again.
            if (!passed) {
                passed = it->id == start;
                continue;
            }
            if ((it->state & kItemComplete) && it->info.value == value) return it->id;
        }
    }
    return 0;
}

// Lists the carried bags first, then the equipment bag. outCount is the number written, so a full
// buffer does not show whether items were left out.
void ItCliCollectInventoryItems(u32 agent, u32 capacity, u32* out, u32* outCount) {
    KV_ASSERTM(outCount && (out || !capacity), "ItCliApi");
    const CInventory* inv = Inventory(agent);
    u32 n = 0;
    auto take = [&](const CBag* b) {
        if (!b) return;
        for (const CItem* it : b->slots)
            if (it && n < capacity) out[n++] = it->id;
    };
    for (u32 i = 0; i <= 4; ++i)
        if (inv->bags[i] && inv->bags[i]->kind == kBagCarried) take(inv->bags[i]);
    take(inv->equipmentBag);
    *outCount = n;
}

u32 ItCliGetInventoryBlock(u32 agent, u8 out[200]) {
    KV_ASSERTM(out != nullptr, "ItCliApi");
    const CInventory* inv = FindInventory(agent);
    if (!inv || !inv->block || inv->blockReady != 1) {
        std::memset(out, 0, 200);
        return 0;
    }
    // Writes each word with its lowest byte first, whatever the machine's byte order: 0x11223344
    // becomes 44 33 22 11. 50 words fill the 200 bytes.
    for (u32 i = 0; i < 50; ++i)
        for (u32 k = 0; k < 4; ++k) out[4 * i + k] = u8((*inv->block)[i] >> (8 * k));
    return 1;
}

u32 ItCliIsInventoryBlockReady(u32 agent) {
    const CInventory* inv = FindInventory(agent);
    return inv && inv->block && inv->blockReady == 1;
}

void ItCliRequestInventoryBlock(u32 agent) {
    CInventory* inv = Inventory(agent);
    // The block must exist before the reply comes, because ItCliInvSetBlock ignores an inventory
    // without one. A repeated request reuses it and marks it not ready until new data arrives.
    if (!inv->block) inv->block = std::make_unique<std::array<u32, 50>>();
    inv->blockReady = 0;
    ItCliSendMsg139(agent);
}

u32 ItCliFindBagWithRoom() {
    const CInventory* own = Own();
    for (u32 i = 0; i <= 4; ++i) {
        const CBag* b = own->bags[i];
        // A bag with no slots counts as full, since 0 equals 0.
        if (b && b->usedCount != b->slots.size()) return i;
    }
    return kItCliBagNone;
}
