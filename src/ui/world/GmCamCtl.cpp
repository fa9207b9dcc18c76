/*
 * Turns the target agent, the player's input and the active effects into camera goals, one
 * controller class per mode. Once a frame a controller's Update picks a target point and distance
 * limits, nudges the yaw, pitch and distance goals and ends in GmCamStateIntegrate; the cinematic
 * controller instead writes eye, target and field of view itself. An Update that returns 0 has
 * produced no view for that frame. Drags and wheel steps change the same goals between updates,
 * mostly through the base handlers. First person and the free-camera keys live in s_shared, so
 * they survive a change of controller. Height grows towards negative z throughout.
 */
#include "ui/world/GmCamCtl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliQuest.h"
#include "client/CiCliApi.h"
#include "client/CommCli.h"
#include "engine/map/Map.h"
#include "engine/map/MapQuery.h"
#include "frames/FrKey.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/world/GmCam.h"

namespace {

constexpr float kPi = 3.1415927f;
// Radians of yaw for a horizontal drag of 1.0, about 120.6 degrees; the sign makes a positive drag
// lower the yaw.
constexpr float kRotateX = -2.1048672f;
// A screen's height of drag turns the pitch by 45 degrees: 300 pixels are a
// third of the range, not all of it.
constexpr float kRotateY = -0.7853982f;
// A drag pitches from a little below the target (14 degrees up) to 45
// degrees down: past either end the character left the view (the sky alone,
// or a small figure from high above). The free camera keeps the whole range.
constexpr float kDragPitchUp = -0.24504423f;
constexpr float kDragPitchDown = 0.7853982f;
// Eight wheel steps cover 750 units of distance.
constexpr float kWheelStep = 93.75f;
// The health state's flag of a dead agent.
constexpr u32 kHealthDead = 0x10;

// Process-wide values that outlive the controllers.
struct Shared {
    // Held free-camera keys as bits: 0x3f moves, 0x40 asks for the readout, 0x780 turns.
    u32 freeKeys = 0;
    float speedScale = 1;
    u32 firstPerson = 0;
    // Outward wheel steps gathered while in first person; FirstPersonStep drains it by 0.5 per
    // second.
    float firstPersonSum = 0;
};
Shared s_shared;

bool Valid(u32 agent) {
    return agent && AvIsAgentValid(agent);
}

// Starts from the origin, so that is the answer if the avatar call writes nothing.
Vec3 Position(u32 agent) {
    Vec3 p{};
    AvGetPosition(&p, agent);
    return p;
}

// Falls back to the +x direction, so callers never work with an unset facing.
void Facing(u32 agent, float out[2]) {
    if (!AvGetFacing(out, agent)) out[0] = 1, out[1] = 0;
}

float Height(u32 agent) {
    float h = 0;
    AvGetHeight(agent, &h);
    return h;
}

u32 StateFlags(u32 agent) {
    const AgentView* v = AvGetView(agent);
    return v ? v->flags : 0;
}

// Points the player's character along the camera's yaw, which is how turning the camera also
// steers.
void LookAlongYaw(float yaw) {
    const float f[2] = {std::cos(yaw), std::sin(yaw)};
    ChCliSetDesiredFacing(f);
}

void Limits(GmCamState* s, float minimum, float maximum) {
    s->minDistance = minimum;
    s->maxDistance = maximum;
}

// The player cameras' limits in and out of first person.
void PlayerLimits(GmCamState* s, u32 alternate) {
    // First person wins over the alternate camera, and its range of 1 to 2 keeps the eye
    // practically at the target.
    if (s_shared.firstPerson) Limits(s, 1, 2);
    else if (alternate) Limits(s, 400, 550);
    else Limits(s, 25, 750);
}

// The target of the player cameras.
Vec3 PlayerTarget(u32 agent, const float v[2], u32 alternate, u32 lowered, float k) {
    // The alternate view wins over the lowered one and aims 150 ahead of the agent and 180 up.
    // Without either, the aim is a share of the body height: k = 0.92 and height 100 put it 92
    // above the feet.
    Vec3 p = Position(agent);
    if (alternate) return {p.x + 150 * v[0], p.y + 150 * v[1], p.z - 180};
    if (lowered) return {p.x, p.y, p.z - 80};
    return {p.x, p.y, p.z - k * Height(agent)};
}

// First person: a long enough zoom out leaves it one step out.
void FirstPersonStep(GmCamController* c, GmCamState* s, float dt, u32 alternate) {
    if (!s_shared.firstPerson) return;
    // Two steps give exactly 2 and are not enough; a third in quick succession leaves first
    // person. Left alone, two steps drain away in four seconds.
    if (s_shared.firstPersonSum > 2) {
        s_shared.firstPersonSum = 0;
        // Has to be cleared before the OnWheel call below: FirstPersonWheel would otherwise
        // swallow that step, and PlayerLimits would still choose the first-person range.
        s_shared.firstPerson = 0;
        // The step out starts from the first-person distance under the
        // limits of the camera it returns to.
        PlayerLimits(s, alternate);
        c->OnWheel(s, -1);
    } else if (s_shared.firstPersonSum > 0) {
        s_shared.firstPersonSum = std::max(0.0f, s_shared.firstPersonSum - 0.5f * dt);
    }
}

// The first-person zoom-out sum; true when the wheel is taken by it.
bool FirstPersonWheel(s32 steps) {
    if (!s_shared.firstPerson) return false;
    // Only outward steps count. Inward ones are still taken, but change nothing.
    if (steps < 0) s_shared.firstPersonSum += float(-steps);
    return true;
}

void AutoZoom(GmCamState* s, float dt) {
    // After 60 without a target notice or agent action the goal drifts in to 275 at 5 units per
    // second, so from 300 it takes five seconds. The max keeps the last step from passing 275. A
    // zoom by hand sets idleSinceZoom to 0, which blocks the drift for as long as that timer is
    // not unset again.
    if (s->idleTargetNotice >= 60 && s->idleAgentAction >= 60 && s->idleSinceZoom == kGmCamUnset &&
        s->goalDistance > 275)
        GmCamAddDistance(s, std::max(275 - s->goalDistance, -5 * dt), 0);
}

// Squared ground distance, height ignored; compare it with squared limits.
float Ground2(const Vec3& a, const Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y;
    return x * x + y * y;
}

// The group of an agent's character; the character client records none yet,
// so every agent shares group 0.
u32 GroupCode(u32) {
    return 0;
}

}  // namespace

// Base.
void GmCamController::OnDrag(GmCamState* s, u32 flags, const float d[2]) {
    // Flag 4 rotates and wins over flag 2, which zooms with the vertical part of the drag.
    if (flags & 4) {
        if (d[0] != 0) GmCamAddYaw(s, d[0] * kRotateX, 1);
        if (d[1] != 0) {
            float delta = d[1] * kRotateY;
            // Clamps the resulting pitch and turns it back into a delta: at pitch 0.70 a delta of
            // 0.30 becomes about 0.085. A pitch that starts outside the range is pulled to its
            // edge by the first vertical drag.
            if (!(s->flags & kGmCamFree))
                delta = std::clamp(s->goalPitch + delta, kDragPitchUp, kDragPitchDown) - s->goalPitch;
            GmCamAddPitch(s, delta, 1);
        }
    } else if ((flags & 2) && d[1] != 0) {
        // Zooming out runs at full rate. Zooming in slows with closeness: factor 1 from distance
        // 400 upwards, 0.2 at 100 and below, so the last stretch stays controllable.
        const float k = d[1] < 0 ? 1.0f : std::clamp((s->goalDistance - 25) * 0.0026666666f, 0.2f, 1.0f);
        GmCamAddDistance(s, k * d[1] * -750, 1);
        s->idleSinceZoom = 0;
    }
}

void GmCamController::OnWheel(GmCamState* s, s32 steps) {
    // A zero step must not reach idleSinceZoom, or it would count as a zoom and stop AutoZoom.
    if (!steps) return;
    GmCamAddDistance(s, float(-steps) * kWheelStep, 1);
    s->idleSinceZoom = 0;
}

// Player effects.
void GmCamCtlPlayerBase::OnEffectAdded(u32 skill) {
    // Effects are kept as flags, not counted: one removal ends the view however often the effect
    // was added.
    if (skill == 2504) alternate = 1;
    if (skill == 3401) lowered = 1;
}

void GmCamCtlPlayerBase::OnEffectRemoved(u32 skill) {
    if (skill == 2504) alternate = 0;
    if (skill == 3401) lowered = 0;
}

void GmCamCtlPlayerBase::OnDetach(GmCamState* s) {
    // Leaves out the first-person range on purpose of the next controller, which must not inherit
    // limits of 1 to 2.
    if (alternate) Limits(s, 400, 550);
    else Limits(s, 25, 750);
}

// Mode 0.
GmCamCtlPlayer::GmCamCtlPlayer(GmCamState* s) {
    GmCamRestoreSaved(s);
    // Comes after the restore so that the character's facing decides the yaw, but only when
    // neither input nor a reset happened within the last 0.25.
    if (s->idleInput >= 0.25f && s->idleSinceReset >= 0.25f) {
        float f[2];
        ChCliGetOwnFacing(f);
        GmCamYawFromDirection(s, f[0], f[1]);
    }
}

u32 GmCamCtlPlayer::Update(GmCamState* s, float dt, u32 agent) {
    if (!Valid(agent)) return 0;
    FirstPersonStep(this, s, dt, alternate);
    float v[2];
    Facing(agent, v);
    // State flag 0x2000 drops the aim point from 92 to 33 percent of the body height.
    const float k = StateFlags(agent) & 0x2000 ? 0.33f : 0.92f;
    const Vec3 target = PlayerTarget(agent, v, alternate, lowered, k);
    // True when turning by key is more recent than both camera input and agent action. In that
    // case follow latches: once the camera has been behind the character it stays set. In the
    // other branch it is measured afresh each frame, so orbiting away ends it.
    if (s->idleInput > s->idleKeyTurn && s->idleAgentAction > s->idleKeyTurn) {
        follow = follow || GmCamIsBehindCharacter(s, v);
        if (follow) {
            ChCliSetDesiredFacing(v);
            if (ChCliTurnedRecently()) GmCamYawFromDirection(s, v[0], v[1]);
        }
    } else {
        follow = GmCamIsBehindCharacter(s, v);
    }
    PlayerLimits(s, alternate);
    GmCamStateIntegrate(s, dt, 1.5f, target, v, kGmCamFov);
    return 1;
}

void GmCamCtlPlayer::OnDrag(GmCamState* s, u32 flags, const float d[2]) {
    // In free look only the camera turns; the character keeps its facing.
    if (s->flags & kGmCamFreeLook) return GmCamController::OnDrag(s, flags, d);
    // Must be stored before the base handler changes goalYaw.
    s->yawBeforeInput = s->goalYaw;
    GmCamController::OnDrag(s, flags, d);
    LookAlongYaw(s->goalYaw);
}

void GmCamCtlPlayer::OnWheel(GmCamState* s, s32 steps) {
    if (FirstPersonWheel(steps)) return;
    s->yawBeforeInput = s->goalYaw;
    GmCamController::OnWheel(s, steps);
    LookAlongYaw(s->goalYaw);
    // 25 is the lower limit of the normal player range, so zooming fully in is what enters first
    // person. The next Update then narrows the limits to 1 to 2.
    if (s->goalDistance == 25) s_shared.firstPerson = 1;
}

// Mode 1.
u32 GmCamCtlCinematic::Update(GmCamState* s, float dt, u32 agent) {
    if (!Valid(agent)) return 0;
    float e[3] = {}, t[3] = {}, fov = 0;
    u32 flags = 0;
    CiCliStep(e, t, dt, &fov, &flags);
    // Flag 1 switches request 0 off, yet the values of this step still go on to form the view
    // below.
    if (flags & 1) GmCamSetRequest(0, 0);
    // The script gives the field of view: a zero one keeps the last view.
    if (!(fov != 0) || !std::isfinite(fov)) {
        LogPrintA(2, "GmCamCtl: the cinematic camera gave a field of view of %f", double(fov));
        return 0;
    }
    const Vec3 E{e[0], e[1], e[2]}, T{t[0], t[1], t[2]};
    // The look-back eye is the eye mirrored through the target on the ground, at the same height:
    // target x 10 and eye x 4 give 16.
    const Vec3 R{2 * T.x - E.x, 2 * T.y - E.y, E.z};
    // Flag 2 asks for a smoothed move; without it everything snaps, giving a hard cut.
    if (flags & 2) {
        GmCamSmoothPointOrbit(&s->eye, dt, T, E, 1);
        GmCamSmoothPointOrbit(&s->reverseEye, dt, T, R, 1);
        GmCamSmoothPointUpdate(&s->target, dt, kGmCamUnset, 10, T, 1);
        GmCamSmoothValueUpdate(&s->fov, dt, fov);
    } else {
        GmCamSmoothPointSnap(&s->eye, E);
        GmCamSmoothPointSnap(&s->reverseEye, R);
        GmCamSmoothPointSnap(&s->target, T);
        // Current value and goal are both set, so nothing is left to blend.
        s->fov = {fov, fov};
    }
    return 1;
}

// Mode 2.
GmCamCtlFollowAgent::GmCamCtlFollowAgent(GmCamState* s, const float facing[2]) {
    const Vec3& cur = s->target.current;
    const Vec3& eye = s->eye.current;
    // Starts from the yaw of the present view, or from the agent's facing when there is no view
    // yet.
    const float c = cur.x == kGmCamUnset || eye.x == kGmCamUnset ? std::atan2(facing[1], facing[0])
                                                                   : std::atan2(cur.y - eye.y, cur.x - eye.x);
    facingYaw = std::atan2(facing[1], facing[0]);
    // Picks the orbit direction that reaches the facing the short way round. With c = 3.0 and
    // facing -3.0 both comparisons are false, so the sign is +1 and the yaw passes through pi
    // instead of turning back through zero.
    sign = (c < facingYaw) == (std::fabs(facingYaw - c) < kPi) ? 1.0f : -1.0f;
    s->minDistance = 150;
    GmCamSetPitchAnchors(s, 0.2617994f, 0.7853982f, 150, 700);
    s->goalHeightOffset = 0;
    GmCamSetYawDistance(s, c, 700);
}

u32 GmCamCtlFollowAgent::Update(GmCamState* s, float dt, u32 agent) {
    if (!Valid(agent)) return 0;
    const Vec3 p = Position(agent);
    float f[2];
    Facing(agent, f);
    // 0.04 radians per second, a full circle in about 157 seconds, until the first drag or wheel
    // step clears orbiting.
    if (orbiting != 0) GmCamAddYaw(s, dt * sign * 0.04f, 0);
    // A dead agent lies on the ground: the camera aims at its feet.
    const float wanted = (AvGetCharHealth(agent).state & kHealthDead) ? 0.0f : -0.92f * Height(agent);
    // The aim height moves at most 100 units per second, so it sinks when the agent dies: from 92
    // up to the ground takes 0.92 seconds.
    const float step = 100 * dt;
    heightOffset += std::clamp(wanted - heightOffset, -step, step);
    s->goalHeightOffset = heightOffset;
    GmCamStateIntegrate(s, dt, 0.2f, p, f, kGmCamFov);
    return 1;
}

void GmCamCtlFollowAgent::OnDetach(GmCamState* s) {
    // Undoes the minimum of 150 set by the constructor.
    s->minDistance = 25;
}

void GmCamCtlFollowAgent::OnDrag(GmCamState* s, u32 flags, const float d[2]) {
    orbiting = 0;
    GmCamSetManualPitch(s);
    GmCamController::OnDrag(s, flags, d);
}

void GmCamCtlFollowAgent::OnWheel(GmCamState* s, s32 steps) {
    orbiting = 0;
    GmCamSetManualPitch(s);
    GmCamController::OnWheel(s, steps);
}

// Mode 3.
GmCamCtlDev::GmCamCtlDev(GmCamState* s) {
    // Flight begins where the eye is now, read before the restore below can change the state; with
    // no view yet it begins at the origin.
    position = s->eye.current;
    if (position.x == kGmCamUnset) position = {};
    s->goalHeightOffset = 0;
    GmCamRestoreSaved(s);
    // kGmCamFree also lifts the pitch clamp in the base OnDrag.
    s->flags |= kGmCamNoSight | kGmCamFree;
    // The free eye flies anywhere: the terrain builds faster under it.
    if (MapGetCurrent()) MapTerrainSetB(1);
}

u32 GmCamCtlDev::Update(GmCamState* s, float dt, u32 agent) {
    if (!Valid(agent)) return 0;
    const u32 k = s_shared.freeKeys;
    // The factor is 0.05 degrees per unit of turnSpeed: 2.5 degrees per second at 50, 250 at 5000.
    const float turn = dt * turnSpeed * 0.0008726647f;
    if (k & 0x80) GmCamAddYaw(s, turn, 1);
    if (k & 0x100) GmCamAddYaw(s, -turn, 1);
    if (k & 0x200) GmCamAddPitch(s, turn, 1);
    if (k & 0x400) GmCamAddPitch(s, -turn, 1);
    // The +x direction stands in while there is no view, or when eye and target coincide and a
    // division by zero would follow.
    Vec3 v{1, 0, 0};
    const Vec3 &t = s->target.current, &e = s->eye.current;
    if (t.x != kGmCamUnset && e.x != kGmCamUnset) {
        Vec3 d{t.x - e.x, t.y - e.y, t.z - e.z};
        const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (n > 0) v = {d.x / n, d.y / n, d.z / n};
    }
    const float d = dt * moveSpeed;
    // Forward and back follow the full view direction, height included, so looking down and moving
    // forward descends.
    if (k & 1) position = {position.x + v.x * d, position.y + v.y * d, position.z + v.z * d};
    if (k & 2) position = {position.x - v.x * d, position.y - v.y * d, position.z - v.z * d};
    // Sideways movement uses only the ground part of the view direction, so it slows as the view
    // steepens: at 60 degrees of pitch it runs at half speed.
    if (k & 4) position.x -= v.y * d, position.y += v.x * d;
    if (k & 8) position.x += v.y * d, position.y -= v.x * d;
    if (k & 0x10) position.z -= 0.2f * d;
    if (k & 0x20) position.z += 0.2f * d;
    const float sc = s_shared.speedScale;
    // Speed builds while a move key is held and falls twice as fast after release. At scale 1 it
    // goes from 50 to 5000 in about 2.8 seconds. The floor of 50 makes the next key press move at
    // once. The turn speed below works the same way.
    if (k & 0x3f) moveSpeed = std::min(moveSpeed + 1750 * sc * dt, 5000 * sc);
    else moveSpeed = std::max(moveSpeed - 3500 * sc * dt, 50 * sc);
    if (k & 0x780) turnSpeed = std::min(turnSpeed + 1750 * sc * dt, 5000 * sc);
    else turnSpeed = std::max(turnSpeed - 3500 * sc * dt, 50 * sc);
    Limits(s, 25, 750);
    if (k & 0x40) {
        // Prints once per press; the flag has to drop to 0 before the next readout.
        if (!readout) GmCamDebugReadout(s);
        readout = 1;
    } else {
        readout = 0;
    }
    const float f[2] = {1, 0};
    // The flown point is passed as the target, so rotation and zoom work around it. Passing the
    // field of view's own goal leaves it unchanged.
    GmCamStateIntegrate(s, dt, 1.5f, position, f, s->fov.goal);
    return 1;
}

void GmCamCtlDev::OnDetach(GmCamState* s) {
    // Clears what the constructor set; kGmCamFree left on would remove the pitch clamp from the
    // next mode.
    s->flags &= ~(kGmCamNoSight | kGmCamFree);
    if (MapGetCurrent()) MapTerrainSetB(0);
}

void GmCamCtlDev::OnWheel(GmCamState* s, s32 steps) {
    s->yawBeforeInput = s->goalYaw;
    GmCamController::OnWheel(s, steps);
    LookAlongYaw(s->goalYaw);
}

// Mode 4.
GmCamCtlMode4::GmCamCtlMode4(GmCamState* s) {
    GmCamRestoreSaved(s);
}

u32 GmCamCtlMode4::Update(GmCamState* s, float dt, u32 agent) {
    if (!Valid(agent)) return 0;
    FirstPersonStep(this, s, dt, alternate);
    float v[2];
    Facing(agent, v);
    const Vec3 target = PlayerTarget(agent, v, alternate, lowered, 0.92f);
    // Unlike mode 0, the yaw returns to the character's own facing whenever input and reset are at
    // least 0.25 old, every frame, except in free look.
    if (s->idleInput >= 0.25f && s->idleSinceReset >= 0.25f && !(s->flags & kGmCamFreeLook)) {
        float f[2];
        ChCliGetOwnFacing(f);
        GmCamYawFromDirection(s, f[0], f[1]);
    }
    time += dt;
    AutoZoom(s, dt);
    PlayerLimits(s, alternate);
    GmCamStateIntegrate(s, dt, 8.0f, target, v, kGmCamFov);
    return 1;
}

void GmCamCtlMode4::OnDrag(GmCamState* s, u32 flags, const float d[2]) {
    GmCamController::OnDrag(s, flags, d);
    // The camera turns first, since the character is to face the new yaw.
    if (!(s->flags & kGmCamFreeLook)) LookAlongYaw(s->goalYaw);
}

void GmCamCtlMode4::OnWheel(GmCamState* s, s32 steps) {
    // Only mode 0 switches first person on, but the flag outlives its controller, so this mode has
    // to honour it too.
    if (FirstPersonWheel(steps)) return;
    GmCamController::OnWheel(s, steps);
}

// Mode 5.
GmCamCtlMode5::GmCamCtlMode5(GmCamState* s) {
    GmCamRestoreSaved(s);
}

u32 GmCamCtlMode5::Update(GmCamState* s, float dt, u32 agent) {
    if (!Valid(agent)) return 0;
    float v[2];
    Facing(agent, v);
    const Vec3 target = PlayerTarget(agent, v, alternate, lowered, 0.92f);
    // Follows the facing of the target agent, with no exception for free look.
    if (s->idleInput >= 0.25f && s->idleSinceReset >= 0.25f) GmCamYawFromDirection(s, v[0], v[1]);
    AutoZoom(s, dt);
    PlayerLimits(s, alternate);
    GmCamStateIntegrate(s, dt, 0.8f, target, v, kGmCamFov);
    return 1;
}

// Modes 6 and 7.
bool GmCamOverviewStart(u32 agent, u32 marker, Vec3* out) {
    // The agent wins over the marker. The point lies 100 above the agent, or above the map's
    // altitude at the marker. On false, out is left untouched.
    if (agent) {
        const Vec3 p = Position(agent);
        *out = {p.x, p.y, p.z - 100};
        return true;
    }
    ChCliAgentMarker m{};
    if (!ChCliGetAgentMarker(marker, &m)) return false;
    *out = {m.position.x, m.position.y, MapQueryAltitudeAt(&m.position, 1.0f) - 100};
    return true;
}

void GmCamCtlOverview::Start(GmCamState* s, u32 a, u32, bool observer, const Vec3& start) {
    agent = a;
    // Pitch anchors, yaw and distance are set up only while kGmCamSaving is on; otherwise the
    // present ones carry over and just the limits change.
    const bool saving = (s->flags & kGmCamSaving) != 0;
    if (observer) Limits(s, 500, 2250);
    else Limits(s, 150, 1400);
    s->flags |= kGmCamNoSight | kGmCamKeepAltitude;
    if (saving) {
        if (observer) GmCamSetPitchAnchors(s, 0.3926991f, 0.7853982f, 500, 2250);
        else GmCamSetPitchAnchors(s, 0.2617994f, 0.6283185f, 150, 1400);
        s->goalHeightOffset = 0;
        const Vec3 &t = s->target.current, &e = s->eye.current;
        const float yaw = t.x == kGmCamUnset || e.x == kGmCamUnset ? 0.0f : std::atan2(t.y - e.y, t.x - e.x);
        GmCamSetYawDistance(s, yaw, observer ? 500.0f : 700.0f);
    }
    // The goal point starts at the present target and glides to start. With no view yet it begins
    // at start, so there is no glide. The destination is written after the snap so that the snap
    // cannot replace it.
    GmCamSmoothPointSnap(&goal, s->target.current.x == kGmCamUnset ? start : s->target.current);
    goal.goal = start;
}

void GmCamCtlOverview::OnDetach(GmCamState* s) {
    // Returns to the player range and gives sight checks and altitude handling back to the next
    // mode.
    Limits(s, 25, 750);
    s->flags &= ~(kGmCamNoSight | kGmCamKeepAltitude);
}

GmCamCtlMode6::GmCamCtlMode6(GmCamState* s, u32 a, u32 marker, const Vec3& start) {
    Start(s, a, marker, false, start);
}

u32 GmCamCtlMode6::Update(GmCamState* s, float dt, u32 a) {
    // The agent is fixed at construction; following another one takes a new controller.
    KV_ASSERTM(a == agent, "GmCamCtl");
    // Without an agent the starting point stays the destination; with one, it is recomputed from
    // the agent's position each frame.
    Vec3 g = goal.goal;
    if (agent) {
        const Vec3 p = Position(agent);
        g = {p.x, p.y, p.z - 100};
    }
    GmCamSmoothPointUpdate(&goal, dt, kGmCamUnset, 2.5f, g, 0);
    const float f[2] = {0, 1};
    GmCamStateIntegrate(s, dt, 1.5f, goal.current, f, kGmCamFov);
    return 1;
}

GmCamCtlObserver::GmCamCtlObserver(GmCamState* s, u32 a, u32 marker, const Vec3& start) {
    Start(s, a, marker, true, start);
}

// Mean position of the agents between inner and outer ground distance from p, or p itself when
// none qualifies, which also avoids dividing by zero. A group of ~0u turns the group filter off.
Vec3 GmCamCtlObserver::Average(const Vec3& p, float inner, float outer, u32 group) {
    KV_ASSERTM(list.Count() == 0, "GmCamCtl");
    const float rect[4] = {p.x - outer, p.y - outer, p.x + outer, p.y + outer};
    AvCollectViewsInRect(rect, 136, &list);
    Vec3 sum{};
    u32 n = 0;
    for (u32 i = 0; i < list.Count(); ++i) {
        const Vec3 q = Position(list[i]);
        const float d = std::sqrt(Ground2(q, p));
        // The query covers a square, so its corners are cut here: with outer 168, an agent offset
        // by (150, 150) is 212 away and is dropped.
        if (d < inner || d > outer) continue;
        if (agent && group != ~0u && GroupCode(list[i]) == group) continue;
        sum = {sum.x + q.x, sum.y + q.y, sum.z + q.z};
        ++n;
    }
    // Emptied for the next call, whose assertion demands an empty list.
    list.Truncate(0);
    return n ? Vec3{sum.x / float(n), sum.y / float(n), sum.z / float(n)} : p;
}

u32 GmCamCtlObserver::Update(GmCamState* s, float dt, u32 a) {
    KV_ASSERTM(a == agent, "GmCamCtl");
    const Vec3 c = agent ? Position(agent) : goal.goal;
    Vec3 m = Average(c, 0, 168, ~0u);
    // With nobody near, Average hands back the goal, which already includes the 100. Raising it
    // again would make the camera climb every frame.
    if (m.x != goal.goal.x || m.y != goal.goal.y || m.z != goal.goal.z) m.z -= 100;
    const Vec3 o = Average(m, 1000, 2000, agent ? GroupCode(agent) : ~0u);
    float u[2] = {0, 0}, look = 0;
    // Far agents on opposite sides average out near m and give no direction; only a mean more than
    // 1000 away shifts the look point.
    if (Ground2(o, m) > 1000.0f * 1000.0f) {
        const float angle = std::atan2(o.y - m.y, o.x - m.x);
        // Rounds to steps of 45 degrees so that small shifts of the far agents do not swing the
        // view: 0.5 radians becomes 0.785.
        const float snapped = std::round(angle * 1.2732395f) * (kPi / 4);
        u[0] = std::cos(snapped);
        u[1] = std::sin(snapped);
        look = 600;
    }
    const Vec3& eye = s->eye.current;
    const float lx = m.x + look * u[0], ly = m.y + look * u[1];
    const float yaw = eye.x == kGmCamUnset ? s->goalYaw : std::atan2(ly - eye.y, lx - eye.x);
    // A jump of 2000 or more on the ground widens to the far limit, so that both ends fit better;
    // otherwise the near limit is wanted.
    const float dist = Ground2(m, goal.current) >= 2000.0f * 2000.0f ? 2250.0f : 500.0f;
    const float pitch = GmCamPitchForDistance(s, dist);
    // Wrapped below to the short way round: yaw 3.0 against goal -3.0 gives 6.0, which becomes
    // about -0.28.
    float dyaw = yaw - s->goalYaw;
    while (dyaw > kPi) dyaw -= 2 * kPi;
    while (dyaw < -kPi) dyaw += 2 * kPi;
    const float dpitch = pitch - s->goalPitch, ddist = dist - s->goalDistance;
    // Within 11.25 degrees the turn fades out, beyond it the weight grows by 1 per second up to 2,
    // so turns start and stop softly.
    if (std::fabs(dyaw) <= 0.19634955f) turnWeight = std::max(0.0f, turnWeight - dt);
    else turnWeight = std::min(2.0f, turnWeight + dt);
    // Hand input holds the automatic moves off for 2, then they return gradually: half strength at
    // 4.5, full at 7.
    const float g = s->idleInput >= 7 ? 1.0f : std::max(0.0f, s->idleInput - 2) * 0.2f;
    // The share is capped at 1 so that a long frame cannot overshoot, and a yaw that is not a
    // number never reaches the state.
    if (std::isfinite(dyaw)) GmCamAddYaw(s, std::min(1.0f, g * turnWeight * dt) * dyaw, 0);
    GmCamAddPitch(s, std::min(1.0f, g * dt) * dpitch, 0);
    GmCamAddDistance(s, std::min(1.0f, g * dt) * ddist, 0);
    // 28224 is 168 squared, the radius of the near average above; inside it the follow weight
    // fades.
    if (Ground2(goal.current, m) + (goal.current.z - m.z) * (goal.current.z - m.z) <= 28224)
        moveWeight = std::max(0.0f, moveWeight - dt);
    else moveWeight = std::min(2.0f, moveWeight + dt);
    // Grows with the square of the distance: 300 at distance 500, capped at 1800 from about 1225
    // outwards.
    const float k = std::min(6.0f, (s->goalDistance * 0.002f) * (s->goalDistance * 0.002f)) * 300;
    GmCamSmoothPointUpdate(&goal, dt, k, moveWeight * 0.8f, m, 0);
    const float f[2] = {0, 1};
    GmCamStateIntegrate(s, dt, 1.5f, goal.current, f, kGmCamFov);
    return 1;
}

// Mode 8.
GmCamCtlMode8::GmCamCtlMode8(GmCamState* s) {
    GmCamRestoreSaved(s);
    Limits(s, 25, 750);
}

u32 GmCamCtlMode8::Update(GmCamState* s, float dt, u32 agent) {
    if (!Valid(agent)) return 0;
    const float h = 0.92f * Height(agent);
    Vec3 p = Position(agent);
    p.z -= h;
    float v[2];
    Facing(agent, v);
    TArray<u32> views;
    u32 partner = 0;
    AvCollectViews(128, &views);
    for (u32 i = 0; i < views.Count() && !partner; ++i)
        if (views[i] != agent && GroupCode(views[i]) == 0x6E6F6E63) partner = views[i];
    if (!partner) {
        // The first list is dropped before the wider fallback, which takes the first agent found
        // other than the target.
        views.Truncate(0);
        AvCollectViews(8, &views);
        for (u32 i = 0; i < views.Count() && !partner; ++i)
            if (views[i] != agent) partner = views[i];
    }
    const bool f = s->idleInput > s->idleKeyTurn && s->idleAgentAction > s->idleKeyTurn;
    if (f) follow = follow || GmCamIsBehindCharacter(s, v);
    else follow = GmCamIsBehindCharacter(s, v);
    if (!partner) {
        // With no partner this works as a plain follow camera in the normal player range.
        if (f && follow) ChCliSetDesiredFacing(v);
        Limits(s, 25, 750);
        GmCamStateIntegrate(s, dt, 1.5f, p, v, kGmCamFov);
        return 1;
    }
    Vec3 q = Position(partner);
    // Raised by the target agent's height, not the partner's own.
    q.z -= h;
    Limits(s, 600, 800);
    const Vec3 mid{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
    // Turns the line from agent to partner by 11.5 degrees so that the two do not stand exactly
    // behind each other: (100, 0) becomes about (98, -20).
    const float a = -0.2007129f, dx = q.x - p.x, dy = q.y - p.y;
    const float r[2] = {dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a)};
    if (f && s->idleInput >= 0.25f && s->idleSinceReset >= 0.25f) GmCamYawFromDirection(s, r[0], r[1]);
    GmCamStateIntegrate(s, dt, 1.5f, mid, r, kGmCamFov);
    return 1;
}

void GmCamCtlMode8::OnDrag(GmCamState* s, u32 flags, const float d[2]) {
    GmCamSetManualPitch(s);
    GmCamController::OnDrag(s, flags, d);
}

void GmCamCtlMode8::OnWheel(GmCamState* s, s32 steps) {
    GmCamSetManualPitch(s);
    GmCamController::OnWheel(s, steps);
}

// Free-camera keys.
namespace {
// A key's bit, and the bit of the opposing key that a press cancels.
struct FreeKey {
    u32 key, bit, opposite;
};
constexpr FreeKey kFreeKeys[] = {
    {'W', 1, 2},       {'S', 2, 1},       {'A', 4, 8},       {'D', 8, 4},         {27, 0x10, 0x20},
    {26, 0x20, 0x10},  {'Q', 0x80, 0x100}, {'E', 0x100, 0x80}, {'2', 0x200, 0x400}, {'Z', 0x400, 0x200},
};
// Must name every key the two handlers below react to, including 0, 7 and 8, which are not in the
// table.
constexpr u32 kFreeKeyOrder[] = {'W', 'A', 'S', 'D', 'Q', 'E', '2', 'Z', 27, 26, 0, 7, 8};
}  // namespace

void GmCamFreeKeyDown(u32 key, u32* consumed) {
    for (const FreeKey& k : kFreeKeys)
        if (k.key == key) {
            // The later key wins: pressing S while W is held moves back, and releasing S does not
            // resume W until it is pressed again.
            s_shared.freeKeys = (s_shared.freeKeys | k.bit) & ~k.opposite;
            *consumed = 1;
            return;
        }
    // Key 0 is noted but not marked consumed. Keys 7 and 8 scale by 3/4 and 4/3, so one press of
    // each cancels out.
    if (key == 0) s_shared.freeKeys |= 0x40;
    else if (key == 7) s_shared.speedScale *= 0.75f, *consumed = 1;
    else if (key == 8) s_shared.speedScale *= 1.3333334f, *consumed = 1;
}

void GmCamFreeKeyUp(u32 key, u32* consumed) {
    for (const FreeKey& k : kFreeKeys)
        if (k.key == key) {
            s_shared.freeKeys &= ~k.bit;
            *consumed = 1;
            return;
        }
    if (key == 0) s_shared.freeKeys &= ~0x40u;
}

void GmCamRegisterFreeKeys(u32 frame) {
    for (u32 key : kFreeKeyOrder) FrameRegisterKey(frame, key, 4);
}

void GmCamDebugReadout(const GmCamState* s) {
    const Vec3 &t = s->target.current, &e = s->eye.current;
    // z grows downwards, so dz is negated below to print a view upwards as a positive angle.
    const float dx = t.x - e.x, dy = t.y - e.y, dz = t.z - e.z;
    const float ground = std::sqrt(dx * dx + dy * dy);
    char line[256];
    std::snprintf(line, sizeof line,
                  "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  "ViewDistance: (%.0f)    Fov: (%.0f)",
                  double(t.x), double(t.y), double(t.z), double(e.x), double(e.y), double(e.z),
                  double(std::atan2(dy, dx) * 57.29578f), double(std::atan2(-dz, ground) * 57.29578f),
                  double(std::sqrt(dx * dx + dy * dy + dz * dz)), double(s->fov.current * 57.29578f));
    std::u16string text(line, line + std::char_traits<char>::length(line));
    CommCliShowText(8, TextFormat(7, {TextStr(1, text.c_str())}));
}

u32 GmCamFreeKeyBits() {
    return s_shared.freeKeys;
}

float GmCamFreeSpeedScale() {
    return s_shared.speedScale;
}

u32 GmCamFirstPerson() {
    return s_shared.firstPerson;
}

float GmCamFirstPersonSum() {
    return s_shared.firstPersonSum;
}

void GmCamCtlResetForTest() {
    // A fresh Shared brings back the defaults, including the speed scale of 1.
    s_shared = Shared{};
}
