#pragma once
// The trade channel: its registration and the senders of the requests.

#include "base/rtl/Types.h"

// Registers the channel's formats and the trade context slot.
void TrdCliMsgRegister();

void TrdCliSendPartner(u32 partnerId);
void TrdCliSendCancel();
void TrdCliSendAddItem(u32 itemId, u32 quantity);
void TrdCliSendSubmit(u32 gold);
void TrdCliSendWithdraw();
void TrdCliSendRemoveItem(u32 itemId, u32 quantity);
void TrdCliSendRetract();
void TrdCliSendAccept();
