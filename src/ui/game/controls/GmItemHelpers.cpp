/*
 * Turns item gestures into client requests. The functions keep no state of their own: each call
 * reads the item's and the heroes' current data, checks it, and then sends one request or none. A
 * move is the widest path: it sorts the item into a loose one, a bag or an equipped piece, and
 * hands the last to the take-off function once the wearer is found. Commands go out only for the
 * own character or a hero; another agent is logged and dropped.
 */
#include "ui/game/controls/GmItemHelpers.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/CliMsg.h"
#include "client/ItCliApi.h"
#include "platform/storage/File.h"
#include "ui/UiApi.h"

namespace {
constexpr u32 kSoundUse = 91608;
constexpr u32 kSoundUnequip = 91625;
// Equipment positions run 0 to 8, so 9 stands for an item that nobody wears.
constexpr u32 kNotEquipped = 9;
// Serves twice: as the exclusive limit of a target bag index, and as the start value that tells an
// item which is no bag.
constexpr u32 kNoBag = 16;

void Sound(u32 file) {
    GmItemPlaySound(file);
}

// Agent 0 is turned away before the hero lookup.
bool IsHero(u32 agent) {
    return agent && ChCliGetHeroEntry(agent) != nullptr;
}
}  // namespace

// Example: 0x203 has only bits 0, 1 and 9 set and gives false; 0x4 (slot 2) gives true.
bool GmItemSlotMaskTest(u32 mask) {
    return (mask & 0x1FC) != 0;
}

bool GmItemSlotMaskTestHands(u32 mask) {
    return (mask & 0x3) != 0;
}

// The own inventory is compared first; otherwise the hero entries are walked with a cursor that
// must start at 0 until one holds the key. Callers must treat the result 0 as no known wearer.
u32 GmItemAgentOfInventory(u32 inventory) {
    KV_ASSERTM(inventory != 0, "GmItemHelpers");
    if (inventory == ItCliGetInventoryAgent()) return ChCliGetOwnAgentId();
    u32 cursor = 0;
    while (const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor))
        if (e->inventory == inventory) return e->agent;
    return 0;
}

u32 GmItemInventoryOfAgent(u32 agent) {
    KV_ASSERTM(agent != 0, "GmItemHelpers");
    if (agent == ChCliGetOwnAgentId()) return ItCliGetInventoryAgent();
    const ChCliHeroEntry* e = ChCliGetHeroEntry(agent);
    return e ? e->inventory : 0;
}

// The agent is checked before the sound plays, so a refused use stays silent. The sound does not
// wait for an answer to the request.
void GmItemUseOnAgent(u32 item, u32 agent) {
    KV_ASSERTM(item && agent, "GmItemHelpers");
    // The agent comes with a drop on the world: it may be anyone by now.
    const bool own = agent == ChCliGetOwnAgentId();
    if (!own && !IsHero(agent)) {
        LogPrintA(2, "GmItemHelpers: agent %u is neither the own character nor a hero", agent);
        return;
    }
    Sound(kSoundUse);
    if (own) CliSendWords<8>(55, {item});
    else CliSendWords<12>(56, {agent, item});
}

// The order of the checks matters: existence first, then the bag test, then worn or loose. Bag
// index and slot name the target place; quantity must not be 0, and the whole stack is moved by
// passing its full size.
void GmItemMove(u32 item, u32 quantity, u32 bagIndex, u32 slot) {
    KV_ASSERTM(item != 0 && quantity != 0 && bagIndex < kNoBag, "GmItemHelpers");
    // The item may be gone or changed between a drag and its drop.
    if (!ItCliItemExists(item)) {
        LogPrintA(2, "GmItemHelpers: item %u is gone", item);
        return;
    }
    u32 bag = kNoBag, used = 0;
    ItCliGetItemBag(item, &bag, &used);
    // A bag that still has something in it stays where it is, without a log line.
    if (bag != kNoBag && used) return;
    const u32 position = ItCliGetItemEquipPosition(item);
    const u32 stack = ItCliGetItemQuantity(item);
    if (position == kNotEquipped) {
        // Loose items take one of three requests. An empty bag has its own message; with a stack
        // of 250, quantity 250 asks for a move and quantity 50 for a split.
        if (bag != kNoBag) ItCliSendMsg131(item, s32(bagIndex), slot);
        else if (quantity == stack) ItCliRequestMove(item, s32(bagIndex), slot);
        else ItCliRequestSplit(item, quantity, s32(bagIndex), slot);
        return;
    }
    if (quantity != stack) {
        LogPrintA(2, "GmItemHelpers: a part of equipped item %u cannot move", item);
        return;
    }
    // The take-off request needs an agent, but the item only knows its inventory, so the owner key
    // is mapped back to the own character or a hero.
    const u32 owner = ItCliGetItemOwner(item);
    const u32 agent = owner ? GmItemAgentOfInventory(owner) : 0;
    if (!agent) {
        LogPrintA(2, "GmItemHelpers: equipped item %u has no known wearer", item);
        return;
    }
    GmItemUnequip(agent, position, s32(bagIndex), slot);
}

// Also called directly by windows, so it repeats the agent check instead of relying on the caller.
// The bag index becomes a bag id here, because both messages carry the id.
void GmItemUnequip(u32 agent, u32 position, s32 bagIndex, u32 slot) {
    KV_ASSERTM(agent != 0, "GmItemHelpers");
    const bool own = agent == ChCliGetOwnAgentId();
    if (!own && !IsHero(agent)) {
        LogPrintA(2, "GmItemHelpers: agent %u is neither the own character nor a hero", agent);
        return;
    }
    Sound(kSoundUnequip);
    const u32 bagId = ItCliGetBagId(bagIndex);
    if (own) ChCliSendMsg86(position, bagId, slot);
    else ChCliSendMsg87(agent, position, bagId, slot);
}

// The cheap tests come first, and the item info is tested for null before its flags and type are
// read. An item in a hero's inventory fails the last comparison.
bool GmDyeCanDyeItem(u32 item) {
    if (!item || !ItCliItemExists(item) || !ItCliHasOwnInventory()) return false;
    const ItemInfo* info = ItCliGetItemInfo(item);
    if (!info || (info->flags & 0x200) || info->type == 10) return false;
    return ItCliGetItemOwner(item) == ItCliGetInventoryAgent();
}

void GmItemPlaySound(u32 file) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    UiSoundPlay(name, 0);
}

// Flag 0x4000000 wins over every kind. After that 0x10000 goes before 0x100000: kind 2 with both
// gives 8624, with only the second 8636, with neither no text. The first group of kinds shows 8629
// even without a flag, and kinds 12, 22 and 24 react to 0x100000 alone.
u32 GmTypeFlagsTextId(u32 kind, u32 flags) {
    if (flags & 0x4000000) return 39906;
    const bool a = flags & 0x10000, b = flags & 0x100000;
    struct Row {
        u32 a, b, none;
    };
    auto pick = [&](Row r) { return a ? r.a : b ? r.b : r.none; };
    switch (kind) {
        case 0: case 4: case 7: case 13: case 16: case 19: return pick({53717, 8629, 8629});
        case 2: return pick({8624, 8636, kGmNoText});
        case 5: return pick({8625, 8637, kGmNoText});
        case 15: return pick({8626, 8638, kGmNoText});
        case 26: return pick({8627, 8639, kGmNoText});
        case 27: return pick({8628, 8640, kGmNoText});
        case 32: return pick({21694, 21697, kGmNoText});
        case 35: return pick({39535, 39539, kGmNoText});
        case 36: return pick({39536, 39540, kGmNoText});
        case 12: return b ? 39659 : kGmNoText;
        case 22: return b ? 39660 : kGmNoText;
        case 24: return b ? 39661 : kGmNoText;
        default: return kGmNoText;
    }
}
