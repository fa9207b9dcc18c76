#pragma once
// The modules that hang on the agent views (decals, footprints, shadows, the
// character module, selection, sound cues, music, projectiles, streaks,
// ghosts, mannequins, flags, the gadget and item modules), as the views' life,
// frame and render call them. Not built yet: each hook does nothing (README,
// "Not yet built"), except the selection's, which keeps its three agent ids
// and sends nothing. A test may record the hooks' calls by name.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

void AvSetModuleRecorder(void (*recorder)(const char* hook));

// Life.
void AvDecalStartup();
void AvDecalShutdown();
void AvFootprintStartup();
void AvFootprintShutdown();
void AvShadowStartup();
void AvShadowShutdown();
void AvCharStartup();
void AvCharShutdown();
void AvCharPoolsShutdown();
void AvSelectStartup();
void AvSelectShutdown();
void AvSoundStartup();
void AvSoundShutdown();
void AvMusicStartup();
void AvMusicShutdown();
void AvGhostShutdown();
void AvStreakShutdown();
void AvProjShutdown();
void AvFlagShutdown();
void AvItemShutdown();
void AvGadgetShutdown();
void AvMannequinShutdown();
void AvGadgetStaticsShutdown();

// Frame and render.
void AvCharShowPendingEffects();
void AvDecalUpdate();
void AvMusicUpdate(float seconds);
void AvSelectUpdate();
void AvShadowSwap();
void AvShadowAssign();
void AvFootprintRender(TArray<HModel>* list, float seconds);
void AvGhostRender(TArray<HModel>* list, float seconds);
void AvProjRender(TArray<HModel>* list, float seconds);
void AvStreakRender(TArray<HModel>* list, float seconds);
void MannequinRender(const Vec3& eye, TArray<HModel>* list, float seconds);

// The manager's calls into the character module: the meters of every
// agent's record, the global queue's congestion and the agentless view.
void AvCharAdvanceMeters(float seconds);
u32 AvCharQueueCongested();
void AvCharDrainAgentless();
void AvCharMarkerBob(float seconds);
void AvCharSetFocusState(u32 agentId, u32 focus);
// A character view after a cinematic: a held named sequence ends and the
// items in its hands show again.
void AvCharLeaveCinematic(u32 agentId);
void AvMusicSetMood(u32 mood);
// Every item view refreshes its ownership look.
void AvItemRefreshOwnership();

// Selection: the ring of a view, the views coming and going, hiding.
HHandle AvSelectCreateRing(u32 kind, float radius);
void AvSelectViewAdded(u32 agentId);
void AvSelectViewRemoved(u32 agentId, u32 isCharacter);
void AvSelectSaveState();
void AvSelectRestoreState();
u32 AvSelectGetMarked();
u32 AvSelectGetCandidate();
u32 AvSelectGetSelected();
u32 AvSelectGetHover();
void AvSelectSetHover(u32 agentId);
void AvSelectSelect(u32 agentId);
void AvSelectSetAutoTarget(u32 on);
void AvSelectSetItemCandidates(u32 on);
void AvSelectPlaceFlag(u32 index, const Vec3& position);
void AvSelectRemoveFlag(u32 index);
void AvSelectPlaceGroundMarker(const Vec3& position);
