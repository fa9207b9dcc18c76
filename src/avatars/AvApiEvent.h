#pragma once
// The agent view API's event entries for characters: the character client
// turns every server event about a living agent into one of these calls.
// Most queue an action or an event on the agent's character view, shown in
// step with its animation; the lasting values (meters, state word, slot,
// status bytes, guild, colour, pose) also reach the agent's CCharData when
// it has no view, so a view made later starts with them.
//
// Agent ids and values come from the server: an entry that cannot use them
// (no view where one is needed, agent 0, a meter index above 1, a value that
// is not finite, a gain where only losses are allowed) writes one level-2
// line and changes nothing; getters then answer zeros. Game thread only.
//
// The getters of the windows that were there before (AvGetCharHealth,
// AvGetCharEnergy, AvGetCharSlot, AvGetCharAllegiance, AvGetStateFlags,
// AvGetCharPlayerId, AvIsPlayerChar, AvGetCharColor) are in AvChar.h.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// Look and animation.
void AvCharSetTeamColour(u32 agentId, u32 on);
// -> 768 when a busier animation refuses it, -1 when the body lacks it, 0
// without a view.
s32 AvCharPlaySequence(u32 agentId, u32 sequence, u32 hold, u32 variant);
void AvCharEndHeldSequence(u32 agentId);
s32 AvCharPlayModelSequence(u32 agentId, u32 sequence, u32 once);
s32 AvCharStopModelSequence(u32 agentId, u32 sequence);
s32 AvCharSetModelSequenceParam(u32 agentId, u32 sequence, float value);
s32 AvCharRebuildBody(u32 agentId);
void AvCharMorph(u32 agentId, u32 modelFile);
void AvCharUnmorph(u32 agentId);
s32 AvCharFadeTo(u32 agentId, u32 ms, float target);
s32 AvCharSetGlow(u32 agentId, u32 glowIndex);
void AvCharCarryProp(u32 agentId, u32 propRow);
s32 AvCharDropProp(u32 agentId);
void AvCharRefreshHands(u32 agentId, u32 hide);

// Reads.
u8 AvGetCharFlagByte(u32 agentId);
u8 AvGetCharColourIndex(u32 agentId);
void AvGetCharPair(u32 agentId, u32* first, u32* second);
s32 AvIsCharFlag4(u32 agentId);
s32 AvIsCharActive(u32 agentId);

// Sounds at the character.
void AvCharStartChannel(u32 agentId, HHandle sound);
void AvCharStopChannel(u32 agentId);
// -> the playing sound (HSound, held by the view), null without a view or
// while the previous one plays.
HHandle AvPlayCharSound(u32 agentId, const char16_t* name, u32 flags);

// Lasting values.
void AvResetCharData(u32 agentId);
void AvCharSetAttackTiming(u32 agentId, float time, float speed);
void AvCharSetGuild(u32 agentId, u32 guild);
void AvCharSetGuildNow(u32 agentId, u32 guild);
void AvCharSetSlot(u32 agentId, u32 slot);
void AvCharSetSlotNow(u32 agentId, u32 slot);
void AvCharSetStatus(u32 agentId, u32 a, u32 b);
void AvCharSetColourIndex(u32 agentId, u32 index);
void AvCharSetPose(u32 agentId, u32 pose);
void AvCharSetState(u32 agentId, u32 state);
void AvCharChangeState(u32 agentId, u32 state);
void AvCharRefreshParty(u32 agentId);
void AvCharRefreshPartyAll();

// Meters (0 the second meter, 1 health; deltas and values are fractions of
// the maximum).
void AvCharDamage(u32 agentId, u32 source, float delta, u32 skill, u32 flags);
void AvCharSetMeterShown(u32 agentId, u32 meter, float value);
void AvCharSetMeterMax(u32 agentId, u32 meter, u32 maximum);
void AvCharSetMeterRate(u32 agentId, u32 meter, float rate);
void AvCharAddHealth(u32 agentId, u32 flag, float delta);

// Actions, by type. The one-shot mark of the next strike.
void AvCharMarkProjectileNext(u32 agentId);
void AvCharAction0(u32 agentId);
void AvCharAction1(u32 agentId);
void AvCharAction2(u32 agentId);
void AvCharAction3(u32 agentId, u32 target, u32 variant);
void AvCharAction5(u32 agentId, u32 sequence, u32 flags, u32 variant);
void AvCharAction6(u32 agentId, u32 a, u32 b);
void AvCharAction7(u32 agentId, u32 a, u32 b);
void AvCharAction8(u32 agentId, u32 a, u32 b);
void AvCharAction9(u32 agentId, u32 hand, u32 item);
// A projectile launched at the target position (message 166).
void AvCharAction11(u32 agentId, const MapPos* target, u32 projectile, float flightTime, u32 effect);
// Its arrival (message 169).
void AvCharAction12(u32 agentId, u32 projectile, u32 b);
// The same on the agentless view, for a gadget's projectile; the gadget's
// arrival then calls AvCharProjectileArrived (AvChar.h).
void AvCharAction12Agentless(u32 projectile, u32 b);
void AvCharAction13(u32 agentId, u32 a);
void AvCharAction15(u32 agentId);
void AvCharAction17(u32 agentId);
void AvCharAction18(u32 agentId);
void AvCharAction19(u32 agentId);
void AvCharAction21(u32 agentId, u32 target, u32 skill);
void AvCharAction22(u32 agentId);
void AvCharAction23(u32 agentId);
void AvCharAction24(u32 agentId, float castTime);
void AvCharAction25(u32 agentId, u32 target, u32 skill);
void AvCharAction27(u32 agentId, u32 hand);
// Runs the callback once every action queued before it has run (at once
// when none waits).
void AvQueueCallback(int (*callback)());

// Events, by type.
void AvCharEventNone(u32 agentId);
void AvCharEvent0(u32 agentId, u32 aura, u32 on);
void AvCharEvent1(u32 agentId, u32 a, u32 b);
void AvCharEvent3(u32 agentId, u32 marker);
void AvCharEvent4(u32 agentId, u32 value);
void AvCharEvent5(u32 agentId, u32 colourCode, u32 value);
void AvCharEvent7(u32 agentId, u32 actor, u32 result, u32 c, u32 d);
void AvCharEvent8(u32 agentId, u32 allegiance);
void AvCharEvent9(u32 agentId, u32 otherAgent, u32 effectRow);
// An effect at a place on the ground (message 163): the effect row, its
// scale byte and flag byte.
void AvCharEvent10(const MapPos* position, u32 a, u32 effectRow, u32 scale, u32 flag);
void AvCharEvent11(u32 agentId, u32 source, u32 meter, float delta, u32 value, u32 flags);
void AvCharEvent12(u32 agentId, u32 meter, float valueA, float rateA);
void AvCharEvent13(u32 agentId, u32 a, u32 number);
void AvCharEvent19(u32 agentId, float duration);
