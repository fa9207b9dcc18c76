#pragma once
// The party channel: its formats, handlers and senders on the shared game
// channel, and the game channel's player-mark row.

#include "base/rtl/Types.h"

#include <initializer_list>

// Registers the party channel and context slot 19 (from CliRegisterAll).
void PyCliMsgRegister();

namespace IPyCli {
// One message of numbers only, its fields in order.
void SendNumbers(u32 id, std::initializer_list<u32> fields);
void SendInviteByName(const char16_t* name);
void SendChooseBattle(u32 index, const char16_t* text);
void SendAdvertise(u32 kind, const char16_t* text, u32 index);
void SendTravelKey(const u8 key[16], u32 flag);
}  // namespace IPyCli
