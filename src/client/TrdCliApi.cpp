/*
 * Holds the player's side of a trade in one context kept in a property slot and turns the player's
 * requests into messages. A request checks the pending field and, where it matters, the flags,
 * then records its kind and arguments and sends. The handlers in TrdCliSess.cpp later read that
 * record to apply or undo the change and clear it, so no second request goes out while one is
 * outstanding. The getters read the same context.
 */
#include "client/TrdCliApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/TrdCliContext.h"
#include "client/TrdCliSess.h"

using namespace ITrdCli;

namespace ITrdCli {

Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotTrade));
    if (!c) {
        c = static_cast<Context*>(TrdCliContextCreate());
        PropSet(kPropSlotTrade, c);
        // Made before the channels registered: the table must still free it.
        PropRegisterDestroy(kPropSlotTrade, TrdCliContextDestroy);
    }
    return c;
}

void Clear(Context* c) {
    c->flags = 0;
    c->pending = kPendingNone;
    c->args[0] = c->args[1] = 0;
    // Replacing the whole offer ends the life of entry pointers handed out earlier by the offer
    // getters.
    c->own = Offer{};
    c->partner = Offer{};
}

void ClearPending(Context* c) {
    c->pending = kPendingNone;
    c->args[0] = c->args[1] = 0;
}

// Must run before Clear(), which empties the entries this walks.
void AnnounceOwnRemoved(const Context* c) {
    for (const TrdCliEntry& e : c->own.entries) {
        const u32 item = e.itemId;
        // The parameter is the address of a local that lives for this pass only, so a receiver has
        // to copy the id.
        CliBroadcast(UI_MSG_TRADE_ITEM_REMOVED, uintptr_t(&item), 0);
    }
}

}  // namespace ITrdCli

void* TrdCliContextCreate() {
    auto* c = new Context;
    c->own.entries.reserve(32);
    c->partner.entries.reserve(32);
    return c;
}

void TrdCliContextDestroy(void* context) {
    delete static_cast<Context*>(context);
}

void TrdCliReset() {
    Clear(Ctx());
}

u32 TrdCliCancel() {
    Context* c = Ctx();
    // With no trade open there is nothing to cancel: that counts as success, and no message goes
    // out.
    if (!(c->flags & kTrdFlagOpen)) return 1;
    if (c->pending) return 0;
    c->pending = kPendingCancel;
    TrdCliSendCancel();
    return 1;
}

u32 TrdCliAccept() {
    Context* c = Ctx();
    if (c->pending) return 0;
    c->pending = kPendingAccept;
    // Set before the answer is known; result 1 for a pending accept takes it back.
    c->flags |= kTrdFlagAccepted;
    TrdCliSendAccept();
    return 1;
}

u32 TrdCliAddItem(u32 itemId, u32 quantity) {
    Context* c = Ctx();
    // The quantity travels in one byte.
    if (c->pending || quantity > 0xFF) return 0;
    c->pending = kPendingAdd;
    c->args[0] = itemId;
    c->args[1] = quantity;
    TrdCliSendAddItem(itemId, quantity);
    return 1;
}

u32 TrdCliWithdrawAcceptance() {
    Context* c = Ctx();
    if (c->pending || !(c->flags & kTrdFlagAccepted)) return 0;
    c->pending = kPendingWithdraw;
    TrdCliSendWithdraw();
    return 1;
}

u32 TrdCliRemoveItem(u32 itemId) {
    Context* c = Ctx();
    if (c->pending) return 0;
    // The first entry with this id is taken, whole. Its quantity is recorded as well because the
    // answer looks the entry up by both; the entry stays in the offer until result 0 arrives.
    for (const TrdCliEntry& e : c->own.entries)
        if (e.itemId == itemId) {
            c->pending = kPendingRemove;
            c->args[0] = itemId;
            c->args[1] = e.quantity;
            TrdCliSendRemoveItem(itemId, e.quantity);
            return 1;
        }
    return 0;
}

u32 TrdCliRetractOffer() {
    Context* c = Ctx();
    if (c->pending || !(c->flags & kTrdFlagSubmitted)) return 0;
    c->pending = kPendingRetract;
    TrdCliSendRetract();
    return 1;
}

u32 TrdCliSubmitOffer(u32 gold) {
    Context* c = Ctx();
    if (c->pending || (c->flags & kTrdFlagSubmitted)) return 0;
    c->pending = kPendingSubmit;
    c->args[0] = gold;
    // The flag blocks a second submit at once, while the gold enters the own offer only on result
    // 0.
    c->flags |= kTrdFlagSubmitted;
    TrdCliSendSubmit(gold);
    return 1;
}

u32 TrdCliIsBusy() {
    return Ctx()->pending != kPendingNone;
}

u32 TrdCliGetFlags() {
    return Ctx()->flags;
}

void TrdCliGetSessionState(u32* gold, u32* count, const TrdCliEntry** entries) {
    KV_ASSERTM(gold && count && entries, "TrdCliApi");
    const Offer& o = Ctx()->own;
    *gold = o.gold;
    *count = u32(o.entries.size());
    *entries = o.entries.data();
}

void TrdCliGetPartnerOffer(u32* gold, u32* count, const TrdCliEntry** entries) {
    KV_ASSERTM(gold && count && entries, "TrdCliApi");
    const Offer& o = Ctx()->partner;
    *gold = o.gold;
    *count = u32(o.entries.size());
    *entries = o.entries.data();
}
