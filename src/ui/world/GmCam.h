#pragma once
// The game camera: one context that picks one of nine modes from ten request
// flags, owns the controller of that mode, and gives the world view its eye,
// target and field of view once a frame. It also keeps the target agent, the
// effects on the player's own agent that change the camera, a screen shake,
// the look-back flag and the last good view. Game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "ui/world/GmCamState.h"

class GmCamController;

constexpr u32 kGmCamRequestCount = 10;
// The skill id a removal answers when no held effect had the id.
constexpr u32 kGmCamNoSkill = 3410;

// Target 80 above the terrain at (x, y), eye 400 away at pitch 0.224.
void GmCamComputeStartView(float x, float y, float yaw, Vec3* target, Vec3* eye);

void GmCamSetRequest(u32 index, u32 value);
u32 GmCamGetRequest(u32 index);
void GmCamSetMode(u32 mode);
u32 GmCamGetMode();
void GmCamControllerCreate();
GmCamController* GmCamGetController();
void GmCamSetTargetAgent(u32 agent);
u32 GmCamGetTargetAgent();
void GmCamSetMarkerAgent(u32 agent);
u32 GmCamGetMarkerAgent();
void GmCamOnAgentGone(u32 agent);
// Every request off, then the context reset: no controller until a target
// or a mode change builds one.
void GmCamReset();

void GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov);
void GmCamGetView(u32 reverse, Vec3* eye, Vec3* target, float* fov);
void GmCamComputeView(Vec3* eye, Vec3* target, float* fov);
Vec3 GmCamGetViewDirection();

void GmCamDrag(u32 flags, float dx, float dy);
void GmCamWheel(s32 steps);
void GmCamSetReverse(u32 on);
u32 GmCamGetReverse();
void GmCamSetFreeLook(u32 on);
u32 GmCamIsFreeLook();
void GmCamSetInvertY(u32 on);
void GmCamNoteKeyTurn();
void GmCamNoteAgentAction();
void GmCamNoteTargetNotice();

void GmCamShake(float amplitude, float seconds);
void GmCamShakeSmooth(float amplitude, float interval, float seconds);
// Shakes whose amplitude falls by 0.0032 per unit of distance from the focus
// agent; none when nothing is left.
void GmCamShakeAtAgent(float amplitude, float seconds, u32 agent);
void GmCamShakeAtPoint(float amplitude, float seconds, float x, float y);
float GmCamShakeTimeLeft();
float GmCamShakeAmplitude();

struct GmCamEffect {
    u32 skill;
    u32 value;
    u32 effectId;
};
void GmCamEffectAdded(const GmCamEffect& effect);
void GmCamEffectRemoved(u32 effectId);
u32 GmCamIsModeEightSkill(u32 skill);
u32 GmCamHoldsSkill(u32 skill);

// The fade of the focus agent for a view: see-through while the eye is
// within 65 of the target.
void GmCamUpdateFade(const Vec3& eye, const Vec3& target);
// The agent drawn see-through because the eye is close, and its alpha.
u32 GmCamFadedAgent();
u32 GmCamFadeAlpha();

GmCamState* GmCamGetState();

// Tests: the context back to its start, and the process-wide values of the
// controllers with it. The program never calls it.
void GmCamResetForTest();
