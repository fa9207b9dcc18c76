#pragma once
// The facade through which the outer UI and the other window subsystems
// reach the in-game helpers: the start view, skill texts, the skill-image
// cache, the preference value maps, the map display type, the reading time,
// the kind-and-flags text and the two checks of who may be watched. Game
// thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "prefs/UiPrefMap.h"
#include "ui/game/controls/GmCtlTextureCache.h"
#include "ui/game/controls/GmItemHelpers.h"

void GmApiComputeStartView(const float ground[2], float yaw, Vec3* eye, Vec3* target);
const u16* GmApiSkillText(u32 skill, u32 form);
// A use of the icon texture cache; GmCtlSkImageCacheRelease gives it back.
GmCtlTextureCache* GmApiSkillImageCacheAcquire();
// Trims the icon cache to 100 entries (it must exist).
void GmApiSkillImageCacheTrim();
void GmApiPrefValueMap(u32 index, const UiPrefPair** pairs, u32* count);
u32 GmApiMapDisplayType(u32 mapId);
float GmApiReadingTime(const char16_t* text);
u32 GmApiCanWatchPlayer(u32 playerId);
u32 GmApiCanWatchAgent(u32 agentId);
// The player who owns an agent's view (0: none); tests may answer for it
// (null: the view's own record).
u32 GmApiAgentOwner(u32 agentId);
void GmApiSetOwnerLookupForTest(u32 (*owner)(u32 agentId));
// The allegiance of an agent (7: no view); tests may answer for it.
u32 GmApiAgentAllegiance(u32 agentId);
void GmApiSetAllegianceLookupForTest(u32 (*allegiance)(u32 agentId));
