#pragma once
// The player's side of a trade between two players: whether a trade is open,
// both offers, and the one request that may be outstanding.

#include "base/rtl/Types.h"
#include "client/TrdCli.h"

// UI notifications of the trade client.
constexpr u32 UI_MSG_TRADE_ITEM_ADDED = 0x10000101;       // const u32* {item id}
constexpr u32 UI_MSG_TRADE_ITEM_REMOVED = 0x10000102;     // const u32* {item id}
constexpr u32 UI_MSG_TRADE_CLOSED = 0x1000015b;           // none
constexpr u32 UI_MSG_TRADE_PARTNER_GOLD = 0x1000015c;     // const u32* {gold}
constexpr u32 UI_MSG_TRADE_ENDED = 0x1000015d;            // none
constexpr u32 UI_MSG_TRADE_STARTED = 0x1000015e;          // const u32* {by the partner, partner id}
constexpr u32 UI_MSG_TRADE_PARTNER_READY = 0x1000015f;    // none
constexpr u32 UI_MSG_TRADE_PARTNER_RESET = 0x10000160;    // none
constexpr u32 UI_MSG_TRADE_NOTICE = 0x10000161;           // none
constexpr u32 UI_MSG_TRADE_VALUE = 0x10000162;            // const u32* {value}
constexpr u32 UI_MSG_TRADE_REQUEST_REFUSED = 0x10000163;  // none
constexpr u32 UI_MSG_TRADE_REQUEST_DONE = 0x10000164;     // none

// Trade flags.
constexpr u32 kTrdFlagOpen = 0x1;
constexpr u32 kTrdFlagSubmitted = 0x2;
constexpr u32 kTrdFlagAccepted = 0x4;

// The most entries the partner's offer keeps.
constexpr u32 kTrdCliMaxPartnerEntries = 64;

struct TrdCliEntry {
    u32 itemId;
    u32 quantity;
};

void* TrdCliContextCreate();
void TrdCliContextDestroy(void* context);

// Requests: 1 when sent, 0 when refused here (nothing is sent then).
u32 TrdCliCancel();
u32 TrdCliAccept();
u32 TrdCliAddItem(u32 itemId, u32 quantity);
u32 TrdCliWithdrawAcceptance();
u32 TrdCliRemoveItem(u32 itemId);
u32 TrdCliRetractOffer();
u32 TrdCliSubmitOffer(u32 gold);

u32 TrdCliIsBusy();
u32 TrdCliGetFlags();
// The offers; the entries stay valid until the next change of the trade.
void TrdCliGetSessionState(u32* gold, u32* count, const TrdCliEntry** entries);
void TrdCliGetPartnerOffer(u32* gold, u32* count, const TrdCliEntry** entries);
