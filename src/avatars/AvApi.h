#pragma once
// The agent view API: the only door into the agent views. The game frame
// starts and stops the views with the map and drives them once a frame, the
// character, gadget and item clients create and remove views, and the
// in-game windows query them. An entry that concerns one agent does nothing
// (and answers 0) when the agent has no view; every entry but the life calls
// does nothing while the views are stopped. Game thread only.

#include "avatars/AvAgent.h"
#include "avatars/AvCharAnim.h"
#include "avatars/AvManager.h"
#include "avatars/AvPrefs.h"
#include "avatars/AvSeq.h"
#include "avatars/AvTrigger.h"
#include "avatars/AvUtil.h"
#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

struct AvObservedAgent {
    u32 agentId;
    float x, y;  // the agent's map marker
    u32 plane, extra;
};

// Life and frame.
void AvStartup();
void AvShutdown();
u32 AvIsRunning();
void AvFrameUpdate(float seconds);
void AvRender(TArray<HModel>* list, u32* first, float seconds, u32* count);
void AvSetCamera(const Vec3& eye, const Vec3& target);
void AvEnterCinematic();
void AvLeaveCinematic();
s32 AvIsCinematic();
void AvSetMusicMood(u32 mood);

// The per-map values: the instance type of the map (2 without one), word 4
// (display flags) and word 2 of its mission row (0 without a row).
u32 AvGetViewMode();
u32 AvGetDisplayFlags();
u32 AvGetMissionWord2();

// Views.
void AvCreateCharView(u32 agentId, u32 characterId);
void AvCreatePlayerCharView(u32 agentId, u32 characterId, u32 playerId);
void AvRemoveCharView(u32 agentId);
void AvCreateGadgetView(u32 agentId, u32 gadgetId);
void AvRemoveGadgetView(u32 agentId);
void AvCreateItemView(u32 agentId, u32 item);
// Removes the agent's item view unless it is held (0x10000).
void AvRemoveItemView(u32 agentId);
void AvGiveItem(u32 itemAgent, u32 holderAgent);

// Queries. Those with an output leave it zeroed and answer false when the
// agent has no view.
s32 AvIsAgentValid(u32 agentId);
// 1 when the agent's character view stands with its body, animations and
// textures loaded: what a first picture of it shows whole.
u32 AvIsBodyWhole(u32 agentId);
u32 AvGetType(u32 agentId);
bool AvGetPosition(Vec3* out, u32 agentId);
bool AvGetVelocity(Vec3* out, u32 agentId);
bool AvGetFacing(float out[2], u32 agentId);
bool AvGetHeight(u32 agentId, float* out);
u32 AvGetFocusAgent();
void AvSetFocusAgent(u32 agentId);
void AvObserve(u32 agentId);
// The observed agent whose map marker the views follow (0: none).
u32 AvGetFocusMarker();
void AvCollectViews(u32 filter, TArray<u32>* out);
void AvCollectViewsInRect(const float rect[4], u32 filter, TArray<u32>* out);
u32 AvPickAgent(u32 filter, float x, float y);
s32 AvHideAll();
s32 AvShowAll();
// The travel-mark grid (columns, rows) and its cells, one u16 each, row by
// row: 0 empty, else 0x8000 | (y sub-position << 6) | x sub-position.
const u16* AvGetFootprintGrid(u32 size[2]);
bool AvSetViewMaxOpacity(u32 agentId, u8 value);

// Selection and flags.
u32 AvGetHoverOrSelected();
u32 AvGetCandidate();
u32 AvGetSelected();
u32 AvGetHover();
void AvSetHover(u32 agentId);
void AvSetSelected(u32 agentId);
u32 AvTargetNearest(u32 filter);
u32 AvTargetNext(u32 filter);
u32 AvTargetPrevious(u32 filter);
void AvSetAutoTarget(u32 on);
void AvSetItemCandidates(u32 on);
// The agent display options of the preferences: flag 57 the automatic target
// in combat (A), flag 58 the automatic candidate out of it (B), flag 17 the
// skill floaters' text (the floater style).
void AvSelectSetOptionA(u32 on);
void AvSelectSetOptionB(u32 on);
void AvSetDisplayFlag(u32 value);
void AvPlaceFlag(u32 index, const Vec3& position);
void AvRemoveFlag(u32 index);
void AvPlaceGroundMarker(const Vec3& position);

void AvLogSave();

// What the character client tells the views besides creating and removing
// them. The two refreshes re-evaluate the party flag of one or every
// character view; the interface sound plays the content's sound of its
// number (none past 22); the other four do nothing here.
void AvPlayInterfaceSound(u32 index);
void AvRemovePlayer(u32 agentId);
void AvSetRelation(u32 agentId, u32 relation);
void AvSetPlayerProfession(u32 agentId, u32 profession, u32 byteValue);
void AvAgentLeft(u32 agentId);
void AvRefreshAgent(u32 agentId);
void AvRefreshAllAgents();

struct ChCliViews;
// The entries above as the table the start-up hands the character client.
const ChCliViews* AvGetClientViews();
