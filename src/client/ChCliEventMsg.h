#pragma once
// The game channel's rows of agent events, visible equipment, quests, map
// markers and map state, and the senders of the quest commands.

#include "base/rtl/Types.h"

void ChCliEventMsgRegister();

void CharMsgSend19(u32 quest);
void CharMsgSend20(u32 quest);
void CharMsgSend21();
void CharMsgSend23(u32 quest, u32 unplaced);
