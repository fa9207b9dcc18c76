#pragma once
// A bag pane: the slots of one bag of the own inventory as a grid of item
// slots, kept in step with the item client, turning the slots' clicks and
// drops into item requests. And the auxiliary bag window, where the server
// leaves items for the player to accept; it closes when it is empty. Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Slot i of the bag is child i + 2.
constexpr u32 kInvBagSlotFirst = 2;
// Pane style: no caption.
constexpr u32 INV_BAG_NO_CAPTION = 1024;
// Control message: a move drop on the pane itself (const InvMoveDrop*).
constexpr u32 INV_BAG_MSG_DROP = 64;
// To the parent: a drag from the pane ended; the pane changed its size.
enum : u32 {
    INV_BAG_NOTIFY_DRAG_ENDED = 6,
    INV_BAG_NOTIFY_RESIZED = 7,
};
// The pane's measure for a slot count.
FrSizeF InvBagMeasure(u32 count);
// Where slot i lies in a pane of the given height (lower-left corner).
FrPointF InvBagSlotPosition(u32 i, float height);

// Creation parameter: the bag index.
u32 InvBagProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The items a pane mirrors, for tests (false: no pane).
bool InvBagGetItems(u32 frame, u32* bag, u32* count, const u32** items);
// Uses the item in the pane (the double press of its slot).
void InvBagUseItem(u32 frame, u32 item);

// The auxiliary bag window: child 0 the accept button, slots 1..n.
constexpr u32 kInvAuxAccept = 0;
u32 InvAuxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Items still waiting in the window (0 when it is not one).
u32 InvAuxRemaining(u32 frame);
