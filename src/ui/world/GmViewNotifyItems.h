#pragma once
// The world view's answers to the notifications of items, trade, the party,
// heroes and pets, the party search and the template windows: the
// trade invitation and the trade request, the icon cache kept in step with
// the items, salvage and upgrade requests with their confirmations, items
// dropped on agents and moved between bags, the answers of the item dialogs
// it opens, the party window and the leader's battle window following the
// party, the heroes' and pets' commander windows, and the heroes' reminders.
// Runs inside the world view's frame procedure. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/game/inventory/MarpConfirmRemoval.h"
#include "ui/world/GmView.h"

// Children of these rows.
enum : u32 {
    kGmChildItemUse = 80,       // an item dropped on an agent: {item, 3}
    kGmChildItemStore = 81,     // a move into or out of storage: {item, 4}
    kGmChildItemStoreSplit = 82,  // a split move that needs a word first: {item, 5}
    kGmChildSalvageConfirm = 97,
    kGmChildSalvageRareConfirm = 98,
};
// The item dialogs are removal confirmations: their record, and their
// messages as the world view uses them (65 the agent, 66 {bag, slot}).
using GmViewItemDialogRecord = MarpConfirmRemovalCreate;
enum : u32 {
    GM_ITEM_DIALOG_MSG_GET_AGENT = MARP_CONFIRM_MSG_GET_WORD,
    GM_ITEM_DIALOG_MSG_GET_PLACE = MARP_CONFIRM_MSG_GET_PAIR,
    GM_ITEM_DIALOG_MSG_SET_AGENT = MARP_CONFIRM_MSG_SET_WORD,
    GM_ITEM_DIALOG_MSG_SET_PLACE = MARP_CONFIRM_MSG_SET_PAIR,
};
constexpr u32 GM_ITEM_DIALOG_NOTIFY_YES = MARP_CONFIRM_NOTIFY_YES;

// Registers the codes of these rows (each also joins the view's list).
void GmViewNotifyItemsRegister(u32 view, void (*add)(u32 view, u32 code));
// 1 when the code is one of these rows (it was handled).
u32 GmViewNotifyItemsRoute(u32 view, u32 code, uintptr_t wparam, uintptr_t lparam);
// The hostile-payload descriptors of these rows.
const GmViewNotifyDescriptor* GmViewNotifyItemsRows(u32* count);
// The answers of the item dialogs and the salvage confirmations.
void GmViewNotifyItemsChildNotify(u32 view, const FrNotifyInfo* n);

// The trade window opened for a trade the server started: the prompt when the
// partner asked, else the trade with the inventory beside it.
struct GmViewTradeStarted {
    u32 prompt;   // 1: the partner asked
    u32 partner;  // the partner's player id
};
void GmViewTradeStart(u32 view, const GmViewTradeStarted* started);
void GmViewSalvageRequest(u32 view, u32 item, u32 a, u32 b, u32 c);
void GmViewItemMoveRequest(u32 view, u32 item, u32 bag, u32 slot, u32 split);
// A move of a quantity that came from a window or the server: nothing, and a
// log line, for no quantity or a bag past the inventory's.
void GmViewItemMove(u32 item, u32 quantity, u32 bag, u32 slot);
// At the map's entry: the reminders of each hero (unspent attribute points;
// in an explorable instance an empty skill bar and no weapon; the map's own
// hero) as chat lines.
void GmViewHeroRemindersShow(u32 view);
// The remembered salvage kit {target, kit} and upgrade pair (tests).
void GmViewSalvageKitGet(u32 out[2]);
void GmViewUpgradePairGet(u32 out[4]);
