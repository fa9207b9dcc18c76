#pragma once
// The game channel's rows of skills, skillbars, effects, attributes,
// professions and skill offers: their handlers check each server value before
// any store changes (a value the stores cannot take drops the message with
// one log line), and their senders build the player's requests.

#include "base/rtl/Types.h"

void ChCliSkillMsgRegister();

void CharMsgSend14(u32 agent, u32 changeId, u32 attribute);
void CharMsgSend16(u32 agent, u32 changeId, u32 attribute);
// Both lists take the same count, cut to 16.
void CharMsgSend17(u32 agent, u32 count, const u32* attributes, const u32* ranks);
void CharMsgSend29(u32 agent, u32 slot);
void CharMsgSend33(u32 agent, u32 skill, u32 copy, u32 target);
void CharMsgSend34(u32 agent, u32 skill, u32 copy);
void CharMsgSend46(u32 skill, u32 copy, u32 target, u32 flag);
void CharMsgSend67(u32 slot);
void CharMsgSend77(u32 skill, u32 copy, u32 target, u32 flag);
void CharMsgSend96();
void CharMsgSend97(u32 skill);
void CharMsgSend98(u32 agent, u32 slot, u32 skill, u32 copy);
// The count is cut to 8.
void CharMsgSend99(u32 agent, u32 count, const u32* skills);
void CharMsgSend100(u32 agent, u32 skillA, u32 copyA, u32 skillB, u32 copyB);
void CharMsgSend101(u32 agent, u32 skill, u32 copy, u32 slot);
