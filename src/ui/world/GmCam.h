#pragma once
// The game camera as the world view calls it. The start view is complete;
// the modes and controllers are not built yet: the requests are stored, the
// target agent is kept, and the view is the start view behind the target
// agent at its position and facing. Game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "ui/world/GmCamState.h"

// Target 80 above the terrain at (x, y), eye 400 away at pitch 0.224.
void GmCamComputeStartView(float x, float y, float yaw, Vec3* target, Vec3* eye);

void GmCamSetRequest(u32 index, u32 on);
u32 GmCamGetRequest(u32 index);
void GmCamSetTargetAgent(u32 agent);
u32 GmCamGetTargetAgent();
void GmCamOnAgentGone(u32 agent);
// Every request off, no target, the orbit state reset.
void GmCamReset();
void GmCamSetInvertY(u32 on);
void GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov);
void GmCamComputeView(Vec3* eye, Vec3* target, float* fov);
GmCamState* GmCamGetState();
