#pragma once
// The account channel: the server's account records for the account client.

// Registers the channel's formats and the account context slot.
void AcctCliMsgRegister();
