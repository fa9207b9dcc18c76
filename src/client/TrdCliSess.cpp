/*
 * Connects the trade context to the server: handlers apply incoming messages to the context and
 * broadcast the change to the UI, and small senders build the outgoing records. Requests start in
 * TrdCliApi.cpp, which records what is pending before it calls a sender here. OnResult() completes
 * or undoes that pending request, while the other handlers follow the opening, the partner's offer
 * and the end of the trade. TrdCliMsgRegister() ties the formats, the handlers and the context
 * slot together.
 */
#include "client/TrdCliSess.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/TrdCliContext.h"
#include "client/TrdCliMsgTables.h"

#include <algorithm>

using namespace ITrdCli;

namespace {

// Passes the address of its own parameter, so the value can be read only while the broadcast runs.
void Broadcast(u32 code, u32 value) {
    CliBroadcast(code, uintptr_t(&value), 0);
}

int OnPartnerOpened(const void* record, void*) {
    CliRecord r(record);
    const u32 partner = r.U32();
    Ctx()->flags |= kTrdFlagOpen;
    // This opening is answered by sending the partner's id back as message 0; OnOwnOpened() sends
    // nothing.
    TrdCliSendPartner(partner);
    // The first word tells receivers which opening it was: 1 here, 0 from OnOwnOpened().
    const u32 note[2] = {1, partner};
    CliBroadcast(UI_MSG_TRADE_STARTED, uintptr_t(note), 0);
    return 1;
}

int OnResult(const void* record, void*) {
    CliRecord r(record);
    const u32 result = r.U32();
    Context* c = Ctx();
    // A result without an open trade, or above 3, changes nothing; a pending request stays
    // pending.
    if (!(c->flags & kTrdFlagOpen) || result > 3) return 1;
    // 0 completes the pending request, 1 refuses it, 2 closes the trade, and 3 only raises a
    // notice and leaves the request pending.
    switch (result) {
        case 0: {
            // What the arguments mean depends on the request: for a submit the first one is the
            // gold, not an item.
            const u32 item = c->args[0], quantity = c->args[1];
            switch (c->pending) {
                case kPendingAdd:
                    c->own.entries.push_back({item, quantity});
                    Broadcast(UI_MSG_TRADE_ITEM_ADDED, item);
                    break;
                // Withdrawing drops both flags, so a new offer may be submitted; a retract below
                // drops only the submitted flag.
                case kPendingWithdraw: c->flags &= ~(kTrdFlagSubmitted | kTrdFlagAccepted); break;
                case kPendingRemove: {
                    auto& e = c->own.entries;
                    // Both fields must match and one entry at most goes. With entries {9, 2} and
                    // {9, 5}, removing item 9 recorded quantity 2, so {9, 5} stays.
                    auto it = std::find_if(e.begin(), e.end(), [&](const TrdCliEntry& x) {
                        return x.itemId == item && x.quantity == quantity;
                    });
                    if (it != e.end()) {
                        e.erase(it);
                        Broadcast(UI_MSG_TRADE_ITEM_REMOVED, item);
                    }
                    break;
                }
                case kPendingRetract: c->flags &= ~kTrdFlagSubmitted; break;
                case kPendingSubmit: c->own.gold = c->args[0]; break;
                // An accept needs no work here, as its flag was set when it was sent.
                default: break;
            }
            // Cleared before the broadcast, so a receiver that reacts with a new request is not
            // refused as busy and its record is not wiped afterwards.
            ClearPending(c);
            CliBroadcast(UI_MSG_TRADE_REQUEST_DONE, 0, 0);
            break;
        }
        case 1:
            // Accept and submit are the requests that set their flag ahead of the answer, so only
            // these two have something to undo.
            if (c->pending == kPendingAccept) c->flags &= ~kTrdFlagAccepted;
            if (c->pending == kPendingSubmit) c->flags &= ~kTrdFlagSubmitted;
            ClearPending(c);
            CliBroadcast(UI_MSG_TRADE_REQUEST_REFUSED, 0, 0);
            break;
        case 2:
            // The removals are announced while the entries still exist; Clear() comes last because
            // it empties them.
            AnnounceOwnRemoved(c);
            CliBroadcast(UI_MSG_TRADE_CLOSED, 0, 0);
            Clear(c);
            break;
        default: CliBroadcast(UI_MSG_TRADE_NOTICE, 0, 0); break;
    }
    return 1;
}

int OnValue(const void* record, void*) {
    CliRecord r(record);
    const u32 zero = r.U32(), value = r.U32();
    if (zero != 0) {
        LogPrintA(2, "Trade message 2 dropped: its first field is %u, not 0", zero);
        return 1;
    }
    Broadcast(UI_MSG_TRADE_VALUE, value);
    return 1;
}

int OnPartnerGold(const void* record, void*) {
    CliRecord r(record);
    const u32 gold = r.U32();
    Ctx()->partner.gold = gold;
    Broadcast(UI_MSG_TRADE_PARTNER_GOLD, gold);
    return 1;
}

int OnPartnerItem(const void* record, void*) {
    CliRecord r(record);
    const u32 item = r.U32(), quantity = r.U32();
    std::vector<TrdCliEntry>& e = Ctx()->partner.entries;
    // Bounds the list whatever the server sends: with 64 entries held, the next one is logged and
    // dropped.
    if (e.size() >= kTrdCliMaxPartnerEntries) {
        LogPrintA(2, "Trade message 4 dropped: the partner's offer holds %u entries already", kTrdCliMaxPartnerEntries);
        return 1;
    }
    e.push_back({item, quantity});
    return 1;
}

int OnOwnOpened(const void* record, void*) {
    CliRecord r(record);
    const u32 partner = r.U32();
    Ctx()->flags |= kTrdFlagOpen;
    const u32 note[2] = {0, partner};
    CliBroadcast(UI_MSG_TRADE_STARTED, uintptr_t(note), 0);
    return 1;
}

int OnPartnerReady(const void*, void*) {
    CliBroadcast(UI_MSG_TRADE_PARTNER_READY, 0, 0);
    return 1;
}

int OnPartnerChanged(const void* record, void*) {
    Context* c = Ctx();
    c->partner = Offer{};
    // Messages 7 and 8 both empty the partner's offer, but only 7 also takes back the player's
    // acceptance.
    if (CliRecord(record).Id() == 7) c->flags &= ~kTrdFlagAccepted;
    CliBroadcast(UI_MSG_TRADE_PARTNER_RESET, 0, 0);
    return 1;
}

int OnEnded(const void*, void*) {
    Context* c = Ctx();
    AnnounceOwnRemoved(c);
    CliBroadcast(UI_MSG_TRADE_ENDED, 0, 0);
    Clear(c);
    return 1;
}

MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 0: return OnPartnerOpened;
        case 1: return OnResult;
        case 2: return OnValue;
        case 3: return OnPartnerGold;
        case 4: return OnPartnerItem;
        case 5: return OnOwnOpened;
        case 6: return OnPartnerReady;
        case 7:
        case 8: return OnPartnerChanged;
        // Of the registered incoming ids only 9 gets here.
        default: return OnEnded;
    }
}

void SendBare(u32 id) {
    CliOutRecord<4> r(id);
    CliSend(r);
}

void SendItem(u32 id, u32 item, u32 quantity) {
    // The size is in bytes: 4 for the id and 4 for each value, so 12 with two values. The quantity
    // takes a full word here even though its wire format is a byte.
    CliOutRecord<12> r(id);
    r.Put(item);
    r.Put(quantity);
    CliSend(r);
}

void SendWord(u32 id, u32 value) {
    CliOutRecord<8> r(id);
    r.Put(value);
    CliSend(r);
}

}  // namespace

void TrdCliMsgRegister() {
    PropRegisterCreate(kPropSlotTrade, TrdCliContextCreate);
    PropRegisterDestroy(kPropSlotTrade, TrdCliContextDestroy);
    CliChannelRegister(kTrdSendFormats, kTrdRecvFormats, HandlerFor);
}

void TrdCliSendPartner(u32 partnerId) { SendWord(0, partnerId); }
void TrdCliSendCancel() { SendBare(1); }
void TrdCliSendAddItem(u32 itemId, u32 quantity) { SendItem(2, itemId, quantity); }
void TrdCliSendSubmit(u32 gold) { SendWord(3, gold); }
void TrdCliSendWithdraw() { SendBare(4); }
void TrdCliSendRemoveItem(u32 itemId, u32 quantity) { SendItem(5, itemId, quantity); }
void TrdCliSendRetract() { SendBare(6); }
void TrdCliSendAccept() { SendBare(7); }
