#pragma once
// The game channel's rows of pets, heroes, titles, vendor interactions, point
// balances and character values, pools and morale, the observer and scores:
// each handler checks the server's values before any store changes (a value
// the stores cannot take drops the message with one log line).

void ChCliStoreMsgRegister();
