#pragma once
// The window of a trade with another player: the invitation prompt when the
// partner asked, then the partner's offer above the player's own (a gold
// entry and a cart), and the buttons that submit, modify, accept or cancel.
// Every change of the player's side is one request to the trade client; the
// window moves on only when the server has answered. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Control messages.
enum : u32 {
    GM_TRADE_MSG_VIEW = 64,     // presses "BtnView" while the prompt shows
    GM_TRADE_MSG_IS_BUSY = 65,  // -> 1 outside the prompt; wparam u32* out (optional) too
    GM_TRADE_MSG_PARTNER = 66,  // wparam u32* out: the partner's player id
};

// Child ids.
enum : u32 {
    kGmTradeBtnModify = 0,
    kGmTradeBtnCancel = 1,
    kGmTradeBtnAccept = 2,
    kGmTradeTxtPartnerOffer = 3,
    kGmTradeTxtPartnerModifying = 4,
    kGmTradeTxtWarnModified = 5,
    kGmTradeTxtPlayerOffer = 6,
    kGmTradeCartPartner = 7,
    kGmTradeCartPlayer = 8,
    kGmTradeGoldPartner = 9,
    kGmTradeGoldEditPlayer = 10,
    kGmTradeConfirm = 11,
    kGmTradeTxtPrompt = 12,
    kGmTradeBtnDecline = 13,
    kGmTradeBtnView = 14,
};

// The steps of a trade.
enum : u32 {
    kGmTradeStatePrompt = 0,
    kGmTradeStateEditing = 1,
    kGmTradeStateSubmitted = 2,
    kGmTradeStateAccepted = 3,
    kGmTradeStateLocked = 4,
    kGmTradeStateFinished = 5,
};

// The requests the window waits for (0: none).
enum : u32 {
    kGmTradeTxCancel = 1,
    kGmTradeTxAccept = 2,
    kGmTradeTxModify = 3,
    kGmTradeTxOffer = 4,
    kGmTradeTxRemove = 5,
    kGmTradeTxSubmit = 6,
    kGmTradeTxRetract = 7,
};

// The creation record (the record of UI_MSG_TRADE_STARTED).
struct GmTradeCreate {
    u32 incoming;  // 1: the partner asked
    u32 partner;   // the partner's player id
};

u32 GmTradeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Where a window stands, for tests.
struct GmTradeView {
    u32 state, transaction, partnerFlags, partnerValue, partner, queued;
    u32 modifyText;  // the text "BtnModify" shows (100267: none)
};
bool GmTradeGetView(u32 frame, GmTradeView* out);
