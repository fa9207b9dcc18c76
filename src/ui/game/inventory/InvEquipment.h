#pragma once
// The upper part of the inventory window: the viewed character (the player
// or one of the player's heroes) as a figure between the nine equipment
// slots, the cape slot, the gold carried, the equipment-set and PvP item
// buttons, the equipment template menu, and the four selectors that show or
// hide the cape, the helm and the two costume pieces. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Child ids.
enum : u32 {
    kInvEquipBackground = 0,
    kInvEquipConfigSets = 1,
    kInvEquipDoll = 2,
    kInvEquipSlotFirst = 3,  // position p is child p + 3
    kInvEquipGold = 13,
    kInvEquipPvpItem = 14,
    kInvEquipCape = 15,
    kInvEquipSaveLoad = 16,
    kInvEquipVisFirst = 17,  // piece i is child i + 17
};
constexpr u32 kInvEquipPositions = 9;
constexpr u32 kInvVisPieces = 4;

// Control message: the viewed agent (0: the player).
constexpr u32 INV_EQUIP_MSG_SET_AGENT = 64;
// To the parent: the equipment-set button, the PvP item button.
enum : u32 {
    INV_EQUIP_NOTIFY_EQUIP_SETS = 6,
    INV_EQUIP_NOTIFY_PVP_ITEM = 7,
};

u32 InvEquipmentProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The viewed agent of a pane (0: none).
u32 InvEquipmentGetAgent(u32 frame);

// The visibility selectors: creation parameter the piece 0..3.
u32 InvVisibilityStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The option icon of a menu entry: creation parameter the icon class.
u32 InvVisibilityEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A piece's current option for the flags (7 when none matches), and an
// option's bit pattern within the piece's mask (false: not an option of it).
u32 InvVisibilityOption(u32 piece, u32 flags);
bool InvVisibilityPattern(u32 piece, u32 option, u32* pattern, u32* mask);
// The options of a piece, in menu order.
void InvVisibilityOptions(u32 piece, u32 out[4]);
// The selector's current option (7: none), for tests.
u32 InvVisibilityGetOption(u32 frame);
// What a selector does when the player picks an option.
void InvVisibilityChoose(u32 frame, u32 option);
