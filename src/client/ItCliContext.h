#pragma once
// The item context (slot 16), shared by the item client's modules.

#include "base/rtl/Types.h"
#include "client/ItCliApi.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ItemClient {

struct CBag;
struct CInventory;
class ItemTimer;

// A heap coded string; empty means none.
using Coded = std::vector<u16>;

enum ItemState : u32 {
    kItemAssigned = 0x1,
    kItemComplete = 0x2,
    kItemPlaced = 0x4,
};

struct CItem {
    u32 id = 0;
    u32 agentId = 0;
    CBag* providedBag = nullptr;
    CBag* holdingBag = nullptr;
    std::vector<u32> modifiers;  // ends with kItCliModifierEnd once complete
    std::u16string customText;   // empty: none
    ItemInfo info{};
    Coded descText, baseName, nameText, nameText2;
    u32 state = 0;
    u32 extra = 0;
    u16 constIndex = 1513;
    u8 constByte = 0;
    u8 quantity = 0;
    u8 weaponSets = 0;
    u8 classByte = 11;
    u8 slot = 0;
};

enum BagKind : u32 {
    kBagCarried = 1,
    kBagEquipment = 2,
    kBagAuxiliary = 3,
    kBagStoragePane = 4,
    kBagStorage = 5,
    kBagFresh = 7,
};

struct CBag {
    u32 kind = kBagFresh;
    u32 index = kItCliBagNone;
    u32 id = 0;
    CItem* item = nullptr;
    u32 usedCount = 0;
    CInventory* owner = nullptr;
    std::vector<CItem*> slots;
};

struct WeaponSet {
    CItem* main = nullptr;
    CItem* off = nullptr;
};

struct CInventory {
    u32 agent = 0;
    CBag* bags[16] = {};
    CBag* equipmentBag = nullptr;
    CItem* heldItem = nullptr;
    u32 storagePaneCount = 0;
    WeaponSet weaponSets[4];
    u32 activeSet = 0;
    std::unique_ptr<std::array<u32, 50>> block;
    u32 blockReady = 0;
    u32 noWeaponSets = 0;
    u32 goldCharacter = 0;
    u32 goldStorage = 0;
};

struct MarketEntry {
    u32 key, value, value2, time;
};

struct MarketList {
    std::vector<MarketEntry> entries;
    u32 listValue = 0;
};

struct FileTable {
    std::unordered_map<u32, u32> defs;  // file id -> ready
    std::vector<u32> waiting;
    u32 notifyWhenReady = 0;
    u32 drainRegistered = 0;
};

using BookCell = std::array<std::u16string, 4>;

struct Context {
    std::unordered_map<u32, ItemTimer*> timers;
    std::unordered_map<u32, std::unique_ptr<CBag>> bags;  // by bag id
    std::vector<std::vector<BookCell>> books;
    FileTable files;
    std::vector<CItem*> items;
    std::unordered_map<u32, std::unique_ptr<CInventory>> inventories;
    CInventory* own = nullptr;
    std::vector<MarketEntry> staging;
    std::unique_ptr<MarketList> markets[kItCliMarketLists];
    u32 refreshMarks = 0;
};

Context* Ctx();
// The item, or null when the id is not in the table.
CItem* Find(u32 item);
// The item, asserted to exist (and to be complete when asked).
CItem* Get(u32 item, bool complete = false);
CInventory* FindInventory(u32 agent);
CBag* FindBag(u32 id);

// Records.
void ItemApplyGeneral(u32 msgId, u32 item, u32 fileId, u32 type, u32 infoByte, u32 infoWord, u32 constIndex,
                      u32 constByte, u32 flags, u32 unitValue);
void ItemApplyInfo(u32 item, u32 value, u32 quantity, const std::vector<u16>& name, const u32* modifiers,
                   u32 count);
void ItemDestroy(Context* c, CItem* it);
void ItemUpdated(CItem* it);
void ItemRecompose(CItem* it, bool all);
void FileRequest(Context* c, const u32* ids, u32 count, u32 notifyItem);
void FileRequestManifest(CItem* it);
void FileClear(Context* c);
void BookSet(u32 row, u32 column, const std::u16string text[4]);

// Inventories (the handlers check their values first).
void InvClearAll(Context* c);
// A bag record leaves the store: nothing keeps pointing at it.
void BagForget(Context* c, CBag* bag);
// One line "Item message N dropped: why" (why is a format of a and b); -> false.
bool InvDrop(u32 msg, const char* why, u32 a, u32 b);
void InvForgetItem(Context* c, CItem* it);
// Every reference to `old` goes to `now`, which takes over its placement.
void InvRebind(Context* c, CItem* old, CItem* now);
void InvClearFromWeaponSets(CInventory* inv, CItem* it);
void InvTakeOut(CInventory* inv, CItem* it, CBag* bag, u32 slot);
void InvPlace(CInventory* inv, CItem* it, CBag* bag, u32 slot);
u32 InvShown(const CInventory* inv, const CItem* it);

// Assignment timers.
void AssignCancel(CItem* it);
void AssignStart(Context* c, u32 ms, u32 viewValue, CItem* it);
void AssignClearAll(Context* c);

// Market lists.
void MarketRemoveKey(Context* c, u32 item);
void MarketClear(Context* c);

// The views the start-up installed (members may be null).
const ItCliViews& Views();

// A copy of a coded string from the text ring; null gives none.
Coded CodedCopy(const u16* text);
inline const u16* CodedOrNull(const Coded& c) {
    return c.empty() ? nullptr : c.data();
}

void Broadcast(u32 code, std::initializer_list<u32> words);

}  // namespace ItemClient

#include "client/ItemName.h"

// Registers the items on the ground (agents of kind 4) with the agent store.
void ItCliAgentRegister();
