#pragma once
// The trade context, shared by the trade client's modules.

#include "base/rtl/Types.h"
#include "client/TrdCliApi.h"

#include <vector>

namespace ITrdCli {

enum Pending : u32 {
    kPendingNone = 0,
    kPendingCancel = 1,
    kPendingAccept = 2,
    kPendingAdd = 3,
    kPendingWithdraw = 4,
    kPendingRemove = 5,
    kPendingRetract = 6,
    kPendingSubmit = 7,
};

struct Offer {
    u32 gold = 0;
    std::vector<TrdCliEntry> entries;
};

struct Context {
    u32 flags = 0;
    u32 pending = kPendingNone;
    u32 args[2] = {};
    Offer own;
    Offer partner;
};

Context* Ctx();
void Clear(Context* c);
void ClearPending(Context* c);
// UI_MSG_TRADE_ITEM_REMOVED for each entry of the own offer.
void AnnounceOwnRemoved(const Context* c);

}  // namespace ITrdCli
