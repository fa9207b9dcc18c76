#pragma once
// The player's side of a trade between two players: whether a trade is open,
// both offers, and the one request that may be outstanding.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "client/TrdCli.h"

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
