#pragma once
// The item client: every item the game server has described, the inventories
// and bags they lie in, their composed names, items on the ground with their
// assignment timers, and the market lists. The user interface reads them here
// and sends requests through the senders; only the server's answers change
// the records. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// Item ids past this are refused: the item table grows to the largest id.
constexpr u32 kItCliMaxItemId = 65535;
// Book rows past this are refused.
constexpr u32 kItCliMaxBookRow = 65535;
constexpr u32 kItCliTypeCount = 46;
constexpr u32 kItCliModifierEnd = 0xC0000000;
constexpr u32 kItCliBagNone = 16;  // a bag index: no bag
constexpr u32 kItCliMarketLists = 6;
constexpr u32 kItCliMarketStageLimit = 1024;
// An assignment longer than this (ms) is cut to it.
constexpr u32 kItCliAssignMaxMs = 24u * 3600u * 1000u;

struct ItemInfo {
    u32 fileId;  // without bit 31
    u8 type;     // 0..45
    u8 infoByte;
    u16 infoWord;
    u32 unitValue;
    u32 flags;
    u32 value;
};

// Item records. An unknown id, or an incomplete item where a getter needs a
// complete one, is a caller's error (assertion).
u32 ItCliItemExists(u32 item);
const ItemInfo* ItCliGetItemInfo(u32 item);
u32 ItCliGetItemQuantity(u32 item);
u32 ItCliGetItemFlags(u32 item);
u32 ItCliGetItemConstIndex(u32 item);
u32 ItCliGetItemConstByte(u32 item);
u32 ItCliGetItemClassByte(u32 item);
// Byte 77 of the item record, its class byte (6 and 9 mark helms that take no
// dye); 0 for an item not yet complete.
u32 ItCliGetItemByte77(u32 item);
u32 ItCliGetItemWeaponSets(u32 item);
// The record's weapon-set byte, nonzero while a weapon set holds the item;
// 0 for an id the client does not hold (vendor pages ask with server ids).
u32 ItCliGetItemFlagByte(u32 item);
u32 ItCliHasCustomText(u32 item);
u32 ItCliItemIsPlaced(u32 item);
u32 ItCliItemIsPlain(u32 item);
u32 ItCliItemIsComplete(u32 item);
u32 ItCliGetItemAgent(u32 item);
u32 ItCliGetItemValue(u32 item, u32* out);
u32 ItCliGetItemValueAlt(u32 item, u32* out);
u32 ItCliGetBookRow(u32 item);
u32 ItCliGetModifier648(u32 item);
u32 ItCliGetModifier587(u32 item);
u32 ItCliGetModifier592(u32 item);
u32 ItCliGetModifier606(u32 item);
u32 ItCliGetModifier598(u32 item);
u32 ItCliGetModifier614(u32 item);
u32 ItCliGetDyeModifier(u32 item, u32* raw);
u32 ItCliGetModifier603(u32 item);
u32 ItCliGetItemPvpIndex(u32 item);
u32 ItCliGetBookCell(u32 item, u32 column, const char16_t* out[4]);
u32 ItCliCanApplyUpgrade(u32 target, u32 upgrade);
u32 ItCliItemIsEquippable(u32 item);
u32 ItCliGetItemSlotMask(u32 item);
u32 ItCliTypeToSlot(u32 type);
u32 ItCliTypeInClass(u32 classCode, u32 type);
u32 ItCliTypeAccepts(u32 upgradeFlags, u32 targetType, u32 targetFlags, u32 strict);
const u16* ItCliGetKindText(u32 kind);
const u16* ItCliFormatMoney(u32 amount, u32 longForm);
// Modifier lookups over a list ended by kItCliModifierEnd: the 10-bit and the
// 18-bit argument of the first word with the id, or the default.
u32 ItCliItemGetModifier(const u32* modifiers, u32 id, u32 fallback);
u32 ItCliItemGetModifierWide(const u32* modifiers, u32 id, u32 fallback);

// Names, as coded strings in the thread's text ring.
const u16* ItCliGetItemName(u32 item, u32 displayFlags, u32 quantity);
const u16* ItCliGetItemText(u32 item, u32 displayFlags, u32 word);
void ItCliDescribeItem(u32 item, u32 displayFlags, u32 quantity, u32 word, const u16** name, const u16** text);
void ItCliDescribeItemShort(u32 item, u32 displayFlags, u32 quantity, const u16** name, const u16** text);
void ItCliDescribePvpItem(u32 row, u32 displayFlags, const u16** name, const u16** text);
u32 ItCliGetPvpItemRequirement(u32 row, u32* attribute, u32* rank);

// Context-wide.
void ItCliEnableFileNotify();
u32 ItCliHasOwnInventory();

// Inventories: the own one unless an agent is given.
u32 ItCliGetInventoryAgent();
u32 ItCliGetGoldCharacter();
u32 ItCliGetGoldStorage();
u32 ItCliGetActiveWeaponSet();
void ItCliGetWeaponSet(u32 set, u32 out[2]);
u32 ItCliGetStoragePaneCount();
u32 ItCliIsCarriedBagIndex(u32 bagIndex);
u32 ItCliGetBagId(s32 bagIndex);
u32 ItCliGetBagUsedCount(u32 bagIndex);
u32 ItCliGetBagSlotCount(u32 bagIndex);
u32 ItCliGetBagItemId(u32 bagIndex);
// One id per slot, 0 for an empty one; -> the slot count (0: no bag).
u32 ItCliGetBagItems(u32 bagIndex, u32* out, u32 capacity);
void ItCliGetItemBag(u32 item, u32* outIndex, u32* outUsed);
u32 ItCliGetItemBagIndex(u32 item);
u32 ItCliGetItemSlot(u32 item);
u32 ItCliGetItemEquipPosition(u32 item);
u32 ItCliGetItemOwner(u32 item);
u32 ItCliGetEquippedItem(u32 agent, u32 slot, u32* outShown);
// 1 when the agent has an inventory (the getters above assert otherwise).
u32 ItCliHasInventory(u32 agent);
u32 ItCliFindItemByValue(u32 value, u32 startItem);
void ItCliCollectInventoryItems(u32 agent, u32 capacity, u32* outIds, u32* outCount);
u32 ItCliGetInventoryBlock(u32 agent, u8 out[200]);
u32 ItCliIsInventoryBlockReady(u32 agent);
void ItCliRequestInventoryBlock(u32 agent);
// The lowest carried bag index 0..4 with room, 16 when none.
u32 ItCliFindBagWithRoom();

// Market lists (no getter reads them: the notification tells the count).
u32 ItCliMarketGetCount(u32 list);

// Requests to the server. Those that return report whether they sent.
void ItCliSendMsg107(u32 item);
void ItCliSendMsg108(u32 item, u32 otherItem, u32 value);
void ItCliSendMsg109(u32 item, u32 value, s32 bagIndex, u32 slot);
void ItCliRequestDestroy(u32 item);
void ItCliRequestDye(u32 item, u32 count, const u32* dyes);
void ItCliSendMsg113(u32 bagItem, u32 bagIndex);
void ItCliSendMsg114(u32 item, u32 otherItem);
void ItCliRequestUseTome(u32 item, u32 skill);
void ItCliSendMsg118(u32 item);
u32 ItCliRequestMove(u32 item, s32 bagIndex, u32 slot);
void ItCliRequestAcceptAll(u32 bagIndex);
void ItCliSendMsg122(s32 bagIndex, s32 value);
u32 ItCliRequestSplit(u32 item, u32 count, s32 bagIndex, u32 slot);
void ItCliSendMsg125(u32 agent, u32 item, u32 otherItem);
void ItCliSendMsg126();
void ItCliSendMsg127();
void ItCliSendMsg128();
void ItCliSendMsg129(u32 value);
void ItCliRequestGold(u32 goldCharacter, u32 goldStorage);
void ItCliSendMsg131(u32 bagItem, s32 bagIndex, u32 value);
void ItCliSendMsg132(u32 item);
void ItCliSendMsg133(u32 value, u32 item);
void ItCliSendMsg134(u32 agent, u32 item);
void ItCliSendMsg135();
void ItCliSendMsg136();
void ItCliSendMsg138(u32 value, u32 value2);
void ItCliRequestPvpItem(u32 agent, u32 pvpRow, u32 count, const u32* unlockRows, u32 value, u32 value2,
                         u32 value3);

// The views of items on the ground and the composite models, installed by the
// start-up; until then (and for any member left null) nothing is told.
struct ItCliViews {
    void (*CreateItemView)(u32 agent, u32 item);
    void (*DestroyItemView)(u32 agent);
    void (*SetItemViewValue)(u32 agent, u32 value);
    void (*SetItemViewWord)(u32 agent, u32 word);
    void (*SetViewValue)(u32 value, u32 agent);
    void (*RefreshView)(u32 agent);
    void (*RefreshItem)(u32 item);
    // The files an item's manifest names: appends them to `out` (room for
    // `room`), -> the count.
    u32 (*GetManifestFiles)(u32 count, const u32* fileIds, u32* out, u32 room);
};
void ItCliSetViews(const ItCliViews* views);

// Tests: where file requests go in place of the downloader (null: back).
using ItCliFileRequestProc = void (*)(u32 count, const u32* ids, u32 flags);
void ItCliSetFileRequestForTest(ItCliFileRequestProc proc);
