#pragma once
// Battle music and music cues: once a frame the creatures near the player are
// weighed, battle starts and ends by that ratio and the time since the last
// combat event, and the music engine follows through sound parameters.
// Agents that play certain event sounds near the listener leave short-lived
// cues. Game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

class AgentView;

constexpr u32 kAvMusicState = 0x4DD95B92;
constexpr u32 kAvMusicBattle = 0x8F249BB0;
constexpr u32 kAvMusicBoss = 0xCCBDD8BD;
constexpr u32 kAvMusicStrong = 0x44F40CE5;
constexpr u32 kAvMusicTrigger = 0x4F262824;
constexpr u32 kAvMusicAlliedFilter = 129409;
constexpr u32 kAvMusicHostileFilter = 129032;

void AvMusicStart();
void AvMusicStop();
void AvMusicUpdate(float seconds);
void AvMusicCombatEvent();
void AvMusicCue(const AgentView* view, const Vec3& position, u32 eventKey);
void AvMusicRemoveCue(u32 agentId);
// The sound script's trigger.
void AvMusicOnTrigger(u32 userData);

// Inspection.
u32 AvMusicInBattle();
float AvMusicGetRatio();
// The cues of a type, oldest first, into out (at most 4); -> their count.
u32 AvMusicGetCues(u32 type, u32 out[4]);
