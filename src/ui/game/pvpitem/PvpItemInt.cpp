/*
 * Decides which item and upgrade rows a page may offer and reads the equipment saved for an agent.
 * A fixed table ties each page kind to a tab text, an equipment slot and the item types it
 * accepts; the row filter combines it with model, chapter, flag and profession tests. Nothing is
 * kept between calls, and an out-of-range kind or row gets a refusal or a none value instead of a
 * table read.
 */
#include "ui/game/pvpitem/PvpItemInt.h"

#include <initializer_list>
#include <vector>

#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliProfession.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstItemPvp.h"

namespace IPvpItem {

struct Kind {
    u32 tab, slot;
    std::initializer_list<u32> types;
};
// Indexed by kind. Kinds 0 and 1 share slot 0 and differ only in their types, so a slot does not
// identify a kind.
const Kind kKinds[kPvpKindCount] = {
    {54107, 0, {5, 15, 26, 32, 35}}, {54108, 0, {2, 22, 27, 28, 36}}, {50509, 1, {12, 24, 39}},
    {54109, 4, {16}},                {54110, 2, {7}},                 {54111, 6, {13}},
    {54112, 3, {19}},                {54113, 5, {4}},
};

bool In(u32 v, std::initializer_list<u32> set) {
    for (u32 s : set)
        if (s == v) return true;
    return false;
}

// index counts 32-bit words, not bytes. The word is put together low byte first, which works at
// any alignment.
u32 Word(const u8* b, u32 index) {
    const u8* p = b + 4 * index;
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

}  // namespace IPvpItem

u32 PvpKindTabText(u32 kind) { return kind < kPvpKindCount ? IPvpItem::kKinds[kind].tab : 0; }

u32 PvpKindToSlot(u32 kind) { return kind < kPvpKindCount ? IPvpItem::kKinds[kind].slot : kPvpSlotNone; }

u32 PvpKindAcceptsType(u32 kind, u32 type) {
    return kind < kPvpKindCount && IPvpItem::In(type, IPvpItem::kKinds[kind].types);
}

// Only slots that hold a single type are answered; slots 0 and 1 take several and give
// kPvpTypeNone.
u32 PvpSlotToItemType(u32 slot) {
    switch (slot) {
        case 2: return 7;
        case 3: return 19;
        case 4: return 16;
        case 5: return 4;
        case 6: return 13;
        default: return kPvpTypeNone;
    }
}

u32 PvpUpgradeFitsType(u32 itemType, u32 upgradeType) {
    using IPvpItem::In;
    // Equal types fit before any group is looked at, and an unknown item type accepts everything.
    // Otherwise the group decides: item type 12 takes upgrade 40 but not 37.
    if (upgradeType == itemType || itemType == kPvpTypeNone) return 1;
    if (In(itemType, {2, 5, 15, 27, 32, 35, 36})) return In(upgradeType, {37, 38, 40});
    if (In(itemType, {4, 7, 13, 16, 19})) return upgradeType == 0;
    if (In(itemType, {12, 24, 39})) return In(upgradeType, {39, 40});
    if (In(itemType, {22, 26})) return In(upgradeType, {37, 40, 41});
    return 0;
}

u32 PvpUnlockIsLocked(u32 row) {
    if (row > kPvpUnlockRowLast) return 1;
    std::vector<u32> bits;
    AcctCliGetPvpUnlockBits(&bits);
    // One bit per row, 32 to a word: row 70 is bit 6 of word 2. Rows beyond the words received
    // count as locked.
    return row / 32 >= bits.size() || !(bits[row / 32] >> (row % 32) & 1);
}

// Tries kinds 0 to 2 and gives 3 for every other type, so type 7 also gives 3 although kind 4
// accepts it.
u32 PvpKindOfType(u32 type) {
    for (u32 kind = 0; kind < 3; ++kind)
        if (PvpKindAcceptsType(kind, type)) return kind;
    return 3;
}

u32 PvpAgentProfession(u32 agent) {
    // The own character's comes with its player record; a hero's with the
    // professions the server reports per agent.
    u32 p = kProfessionNone;
    if (agent && agent == ChCliGetOwnAgentId()) {
        const ChCliPlayerData* own = ChCliGetPlayerRecord(MsCliGetPlayerId());
        p = own ? own->words[5] : kProfessionNone;
    } else if (agent) {
        p = ProfessionGetPrimary(agent);
    }
    return p <= 10 ? p : kPvpProfessionAny;
}

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
u32 PvpChapterAccessible(u32 chapter) { return chapter < 32 && (MsCliGetChapterAccessAlt() >> chapter & 1); }

u32 PvpItemListRowVisible(const PvpListConfig& c, u32 filter, u32 listKind, u32 row) {
    if (listKind == 0) {
        const ConstItemPvpRow* r = row <= kPvpItemRowLast ? ConstItemPvpGet(row) : nullptr;
        if (!r || !r->modelFileId || !PvpChapterAccessible(r->value5) || !(r->flags & filter)) return 0;
        if (r->value4 != kPvpProfessionAny && r->value4 != c.profession) return 0;
        // Both tests are needed, as the slot alone would let rows of kind 1 into the list of kind
        // 0.
        return ItCliTypeToSlot(r->type) == c.slot && PvpKindAcceptsType(c.kind, r->type);
    }
    const ConstItemPvpUnlock* u = row <= kPvpUnlockRowLast ? ConstItemPvpGetUnlock(row) : nullptr;
    if (!u || !u->modelFileId || !PvpChapterAccessible(u->value3) || !(u->flags & filter)) return 0;
    if (u->value6 != kPvpProfessionAny && u->value6 != c.profession) return 0;
    return !(u->value5 & 1) && PvpUpgradeFitsType(c.itemType, u->value2);
}

PvpSaved PvpReadSaved(u32 agent) {
    PvpSaved out{};
    u8 block[200] = {};
    if (!agent || !ItCliGetInventoryBlock(agent, block)) return out;
    u32 count = IPvpItem::Word(block, 0);
    if (count > kPvpSavedMax) {
        LogPrintA(2, "PvpItem: saved equipment of agent %u has %u entries, cut to %u", agent, count, kPvpSavedMax);
        count = kPvpSavedMax;
    }
    for (u32 i = 0; i < count; ++i) {
        // Word 0 is the count and each entry takes seven words, so entry 2 starts at word 15. The
        // 200 bytes hold the count and seven entries.
        const u32 at = 1 + 7 * i;
        PvpSavedEntry e{IPvpItem::Word(block, at), IPvpItem::Word(block, at + 1), IPvpItem::Word(block, at + 2),
                        {IPvpItem::Word(block, at + 3), IPvpItem::Word(block, at + 4), IPvpItem::Word(block, at + 5)},
                        IPvpItem::Word(block, at + 6)};
        bool bad = e.slot > 8 || e.itemRow > kPvpItemRowLast || e.upgradeCount > kPvpUpgradesMax;
        // Runs only while the entry is good, so an oversized upgradeCount does not index past the
        // array.
        for (u32 k = 0; !bad && k < e.upgradeCount; ++k) bad = e.upgrades[k] > kPvpUnlockRowLast;
        if (bad) {
            LogPrintA(2, "PvpItem: saved equipment entry %u of agent %u is out of range (slot %u, row %u, %u upgrades)", i,
                      agent, e.slot, e.itemRow, e.upgradeCount);
            // A bad entry is left out and the later ones move up, so positions in the result can
            // differ from those in the block.
            continue;
        }
        // Readers go through all upgrade places without looking at the count, so leftovers beyond
        // it must be 0.
        for (u32 k = e.upgradeCount; k < kPvpUpgradesMax; ++k) e.upgrades[k] = 0;
        out.entries[out.count++] = e;
    }
    return out;
}
