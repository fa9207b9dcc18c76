#pragma once
// The player's commands: each checks the client's state, sometimes stops the
// own character first, and sends one game-channel message with the caller's
// values. A command whose check fails sends nothing and changes nothing.
// Commands that return the state answer the mission's instance type when
// they do not send (0 when they sent); those that return the flags answer
// the controlled record's state flags inverted (all ones without a record),
// 0 when they sent. Game thread only.

#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

void ChCliCommandAiMode(u32 agent, u32 mode);  // mode 0..2
void ChCliCommandTarget(u32 agent, u32 target);
void ChCliCommandClearTarget(u32 agent);
u32 ChCliCommandMoveTo(u32 agent, const MapPos* position);
u32 ChCliCommandAllMoveTo(const MapPos* position);
u32 ChCliSendMsg36(u32 value);  // 1..37
u32 ChCliSendMsg37(u32 hero);   // 1..38
void ChCliSendMsg38(u32 value);
void ChCliSendMsg39(u32 agent, u32 value);
void ChCliSendEffectSkill(u32 agent, u32 skill);
void ChCliCallTarget(u32 kind, u32 agent);
void ChCliSendSkillUse(u32 agent, u32 skill);
void ChCliSendMsg44(u32 agent, u32 value1, u32 value2);
void ChCliActOnAgent45(u32 agent, u32 value);
void ChCliSendMsg47();
void ChCliSendMsg48(u32 value);
// Pairs {low, high} of 16 bits each; at most 16.
void ChCliSendMsg50(u32 value, u32 count, const u32 (*pairs)[2]);
u32 ChCliSendMsg51(u32 value);
u32 ChCliSendMsg51With(u32 value, u32 flag);
// Asks to drop the carried bundle: sent only while the own agent carries one.
void ChCliSendMsg53();
void ChCliSendMsg54(u32 value);
void ChCliSendMsg57(u32 value);
void ChCliActOnAgent58(u32 agent);
// At most 4 values.
void ChCliGuildAddService(u32 value, u32 byte, u32 count, const u32* values);
u32 ChCliGuildAdjustFaction(u32 value1, u32 value2, u32 value3);
void ChCliGuildRegister(u32 value, const char16_t* name, const char16_t* tag);
void ChCliGuildTabard(u32 value, const u8 design[5], u32 value2, u32 byte);
void ChCliActOnAgent64(u32 agent, u32 value);
u32 ChCliSendVendorRequest(u32 value);
void ChCliActOnAgent70(u32 agent, u32 value);
void ChCliSendMsg72(u32 agent, u32 flag);
void ChCliSendMsg73(u32 agent);
void ChCliSendMsg74(u32 value);
// The character record of the preferences; one above 256 bytes is logged
// and not sent.
void ChCliSavePreferences(u32 size, const void* record);
void ChCliSendMapPoint(const MapPos* point);
u32 ChCliActOnAgent80(u32 agent);
// Item lists of at most 16 with optional quantity lists (one byte each). The
// first quantity list is left out when every quantity is the item's own.
void ChCliVendorTransact(u32 value1, u32 value2, u32 count1, const u32* list1, const u8* quantities1, u32 value3,
                         u32 count2, const u32* list2, const u8* quantities2);
u32 ChCliSendMsg82(u32 value);
void ChCliSendMsg83(u32 value1, u32 flag, u32 value2, u32 count1, const u32* list1, u32 value3, u32 count2,
                    const u32* list2);
u32 ChCliSendAccountName(u32 value, const char16_t* name);
void ChCliSendMsg86(u32 value1, u32 value2, u32 value3);
void ChCliSendMsg87(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliActOnAgent88(u32 agent, u32 value);
u32 ChCliActOnAgent89(u32 agent, u32 value);
void ChCliSendMsg90(u32 value);
void ChCliSendMsg91(u32 value);
void ChCliSendMsg93(u32 value1, u32 value2);
void ChCliSendTitle(u32 title);
void ChCliSendTitleClear();
void ChCliSendMsg102(u32 value1, u32 value2);
void ChCliVote(const char16_t* name, u32 choice);  // choice 0..5
