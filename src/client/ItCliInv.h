#pragma once
// The inventory operations that the item channel's messages apply. Each checks
// its values first: a message that breaks the model is dropped with one line.

#include "base/rtl/Types.h"

void ItCliInvCreate(u32 agent, u32 flag);
void ItCliInvDestroy(u32 msg, u32 agent);
void ItCliInvAddBag(u32 agent, u32 kind, u32 index, u32 bagId, u32 slotCount, u32 item);
void ItCliInvRemoveBag(u32 agent, u32 bagId);
void ItCliInvAttachBagItem(u32 agent, u32 index, u32 bagId, u32 slotCount, u32 item);
void ItCliInvDetachBagItem(u32 agent, u32 item, u32 bagId, u32 slot);
void ItCliInvSwapBags(u32 agent, u32 a, u32 b);
void ItCliInvResizeBag(u32 agent, u32 bagId, u32 slotCount);
void ItCliInvCompactBag(u32 agent, u32 bagId);
void ItCliInvPlaceItem(u32 agent, u32 item, u32 bagId, u32 slot);
void ItCliInvMoveItem(u32 agent, u32 item, u32 bagId, u32 slot);
void ItCliInvSwapItems(u32 agent, u32 a, u32 b);
void ItCliInvTakeItem(u32 agent, u32 item);
void ItCliInvSetWeaponSet(u32 agent, u32 set, u32 main, u32 off);
void ItCliInvSetActiveSet(u32 agent, u32 set);
void ItCliInvSetHeldItem(u32 agent, u32 item);
void ItCliInvAddGold(u32 msg, u32 agent, u32 amount, bool storage);
// Up to 7 entries of {slot, PvP row, modifier count, three modifiers, dye}.
void ItCliInvSetBlock(u32 agent, u32 count, const u32 (*entries)[7]);
