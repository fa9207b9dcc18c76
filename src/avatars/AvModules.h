#pragma once
// The modules that hang on the agent views (decals, footprints, shadows, the
// character module, selection, sound cues, music, projectiles, streaks,
// ghosts, mannequins, flags, the gadget and item modules), as the views' life,
// frame and render call them. The hooks of modules not built yet do nothing
// (README, "Not yet built"). A test may record the hooks' calls by name.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

void AvSetModuleHooksForTest(void (*recorder)(const char* hook));
// The built modules report their life and frame calls here too.
void AvModuleNote(const char* call);

// Life.
void AvDecalStartup();
void AvDecalShutdown();
void AvCharStartup();
void AvCharShutdown();
void AvCharPoolsShutdown();
void AvItemShutdown();
void AvGadgetShutdown();
void AvMannequinShutdown();
void AvGadgetStaticsShutdown();

// Frame and render.
void AvCharShowPendingEffects();
void AvDecalUpdate();
void MannequinRender(const Vec3& eye, TArray<HModel>* list, float seconds);

// The manager's calls into the character module: the meters of every
// agent's record (not built yet), the stall test of the global action list
// and the drain of the agentless view (AvChar.cpp).
void AvCharAdvanceMeters(float seconds);
u32 AvCharQueueCongested();
void AvCharDrainAgentless();
void AvCharMarkerBob(float seconds);
void AvCharSetFocusState(u32 agentId, u32 focus);
// A character view after a cinematic: a held named sequence ends and the
// items in its hands show again.
void AvCharLeaveCinematic(u32 agentId);
// Every item view refreshes its ownership look.
void AvItemRefreshOwnership();
// What the selection and the music read of a character view (AvChar.cpp):
// its allegiance (1 same side, 2 group, 3 hostile, 4 to 6 others), level
// (the slot byte; 0 while not known) and flag word (0x800 boss, 0x20000 party
// member), and the flags of its character record (0x10000: not selectable);
// 0 without a view.
u32 AvCharGetAllegiance(u32 agentId);
u32 AvCharGetLevel(u32 agentId);
u32 AvCharGetFlags(u32 agentId);
u32 AvCharGetInfoFlags(u32 agentId);

