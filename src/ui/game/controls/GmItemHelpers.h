#pragma once
// Item gestures shared by the world view and the item windows: the agent
// that carries an inventory and back, equipment slot masks, and the request a
// use, a move or a take-off turns into. No state. Game thread only.

#include "base/rtl/Types.h"

// A text id that shows no text.
constexpr u32 kGmNoText = 100267;

// Any worn piece (slots 2 to 8) / any hand (slots 0 and 1). Bits above slot
// 8 come from item data and are not looked at.
bool GmItemSlotMaskTest(u32 mask);
bool GmItemSlotMaskTestHands(u32 mask);
// The own agent or a hero's agent for an inventory key; 0 for any other.
u32 GmItemAgentOfInventory(u32 inventory);
// The inventory key of the own agent or a hero; 0 for any other agent.
u32 GmItemInventoryOfAgent(u32 agent);
// Sends 55 {item} for the own agent, 56 {agent, item} for a hero.
void GmItemUseOnAgent(u32 item, u32 agent);
// Moves an item into a bag slot: whole, in part, as a bag, or taken off.
void GmItemMove(u32 item, u32 quantity, u32 bagIndex, u32 slot);
// Takes an equipped piece off into a bag (-1: none): 86 for the own
// character, 87 for a hero.
void GmItemUnequip(u32 agent, u32 position, s32 bagIndex, u32 slot);
// The dyeable rule: the item exists, takes dye (no info flag 0x200), is no
// dye itself, and lies in the own character's inventory.
bool GmDyeCanDyeItem(u32 item);
// Plays an interface sound by its archive file (silent when absent).
void GmItemPlaySound(u32 file);
// The text naming an item kind with its flags (0x10000, 0x100000, 0x4000000);
// kGmNoText for a kind that has none.
u32 GmTypeFlagsTextId(u32 kind, u32 flags);
