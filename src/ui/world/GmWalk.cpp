/*
 * Turns held movement keys, double taps and mouse state into walk, turn and stop orders for the
 * player's own character. The key and mouse handlers mostly only change the shared record;
 * GmWalkUpdate reads it, works out a direction and decides whether a new order is due. A click on
 * the ground and GmWalkMoveToPoint send their order at once. While the point-walk flag is set, the
 * update keeps its bookkeeping but sends no key movement, and the next handled key or mouse press
 * clears the flag. The last destination is remembered to drop repeated orders, so stopping has to
 * forget it.
 */
#include "ui/world/GmWalk.h"

#include <cmath>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/ChCliApi.h"
#include "engine/agent/AgApi.h"
#include "engine/map/Map.h"
#include "engine/map/MapProp.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "graphics/core/GrTrans.h"
#include "ui/game/controls/GmGround.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmView.h"

namespace {

// Infinity stands for "no destination yet" in lastDestination, and in turnTime for a turn that is
// already past its slow start.
constexpr float kUnset = __builtin_inff();
constexpr float kTurnRate = 2.0943952f;  // 120 degrees per second
constexpr float kDistance = 768;
constexpr u32 kSlots = 7;
constexpr u32 kForwardLatch = 1, kBackwardLatch = 2;

struct Record {
    u32 player = 0;
    // These hold the input in effect, not the physical keys: pressing one key of a pair clears the
    // other's field even while that key stays down.
    u32 forward = 0, backward = 0, strafeLeft = 0, strafeRight = 0, turnLeft = 0, turnRight = 0, autoRun = 0;
    u32 flags = 0;
    u32 slots[kSlots] = {};
    s32 lastForward = 0, lastStrafe = 0;
    // lastTurn is what the previous update worked out, lastTurnRate the rate last passed to
    // ChCliTurn. Under point walk only lastTurn goes on changing.
    float lastTurn = 0;
    float lastTurnRate = 0;
    float turnTime = 0;
    MapPos lastDestination{kUnset, kUnset, 0, 0};
    u32 lastSendMs = 0;
    // Set exactly while camera request 3 is held, so that the request is raised and released once;
    // mouseWalking does the same for request 5.
    u32 keyboardMoving = 0;
    float mouseX = 0, mouseY = 0;
    // Bit 1 belongs to the mouse down and up handlers; bits 2 and 4 come in through
    // GmWalkSetButtons.
    u32 buttons = 0;
    u32 walkButtonMs = 0;
    u32 mouseWalking = 0;
    u32 aboutFace = 0, aboutFaceMs = 0;
};
Record s_walk;

// Elapsed times are unsigned differences of this clock, so they stay right across one wrap of the
// counter.
u32 Now() {
    return TimeGetMs();
}
// A time of 0 means none.
u32 Stamp() {
    const u32 t = Now();
    return t ? t : 1;
}

// Ends the 0.2 second window of a double tap. A null payload becomes kSlots, which the assertion
// rejects. After double taps are switched off a pending timer changes nothing here.
void LatchTimer(const EvtInfo*, const void* payload) {
    const u32 slot = payload ? *static_cast<const u32*>(payload) : kSlots;
    KV_ASSERTM(slot < kSlots, "GmWalk");
    if (s_walk.flags & kGmWalkDoubleTap) s_walk.slots[slot] = 0;
}

void Normalise(float v[2]) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // A zero vector is left as it is, which avoids a division by zero.
    if (n > 0) v[0] /= n, v[1] /= n;
}

// The camera's view direction on the ground, normalised.
void GroundViewDirection(float out[2]) {
    const Vec3 d = GmCamGetViewDirection();
    out[0] = d.x;
    out[1] = d.y;
    Normalise(out);
}

// Only asks for the turn; GmWalkUpdate carries it out. With any mouse button held the request is
// dropped, though the backward latch and its timer are cleared all the same.
void AboutFace() {
    s_walk.slots[kBackwardLatch] = 0;
    EvtKillTimer(LatchTimer, kBackwardLatch);
    if (!(s_walk.buttons & 7)) {
        s_walk.aboutFace = 1;
        s_walk.aboutFaceMs = Stamp();
    }
}

// A key bound to the action is held.
bool ActionHeld(u32 action) {
    u32 index = 0, key = 0;
    while (FrameFindKeyMapping(action, &index, &key))
        if (FrameIsKeyDown(key)) return true;
    return false;
}

// GmWalkStop also forgets the last destination, so a later walk to the same spot is not taken for
// a repeat.
void StopMouseWalk() {
    s_walk.mouseWalking = 0;
    GmCamSetRequest(5, 0);
    GmWalkStop();
}

}  // namespace

// Resets before switching, so that keys held for one player do not move the next. An id above
// kChCliMaxPlayerId becomes 0, which the mouse handlers and the update treat as having no player.
void GmWalkSetPlayer(u32 playerId) {
    GmWalkReset();
    if (playerId > kChCliMaxPlayerId) {
        LogPrintA(2, "GmWalk: player %u is out of range", playerId);
        playerId = 0;
    }
    s_walk.player = playerId;
}

// Drops held input, latches and camera requests but keeps the player and the flags; GmWalkShutdown
// clears those as well.
void GmWalkReset() {
    Record& w = s_walk;
    w.forward = w.backward = w.strafeLeft = w.strafeRight = w.turnLeft = w.turnRight = w.autoRun = 0;
    w.lastForward = w.lastStrafe = 0;
    w.lastTurn = 0;
    for (u32 i = 0; i < kSlots; ++i) {
        if (w.slots[i]) EvtKillTimer(LatchTimer, i);
        w.slots[i] = 0;
    }
    w.aboutFace = w.aboutFaceMs = 0;
    if (w.keyboardMoving) GmCamSetRequest(3, 0);
    w.keyboardMoving = 0;
    w.mouseX = w.mouseY = 0;
    w.buttons = 0;
    w.walkButtonMs = 0;
    if (w.mouseWalking) GmCamSetRequest(5, 0);
    w.mouseWalking = 0;
}

void GmWalkShutdown() {
    GmWalkReset();
    s_walk.flags = 0;
    s_walk.player = 0;
}

void GmWalkSetDoubleTap(u32 on) {
    if (on) {
        s_walk.flags |= kGmWalkDoubleTap;
        return;
    }
    s_walk.flags &= ~kGmWalkDoubleTap;
    for (u32& s : s_walk.slots) s = 0;
}

void GmWalkRegisterKeys(u32 frame) {
    for (u32 a : {kGmWalkStrafeLeft, kGmWalkStrafeRight, kGmWalkTurnLeft, kGmWalkTurnRight, kGmWalkBackward,
                  kGmWalkAboutFace, kGmWalkForward, kGmWalkAutoRun})
        FrameRegisterKey(frame, a, 4);
}

// Leaves consumed alone for an action it does not know. In each left/right pair the latest press
// wins.
void GmWalkKeyDown(u32 action, u32* consumed) {
    Record& w = s_walk;
    const bool doubleTap = (w.flags & kGmWalkDoubleTap) != 0;
    switch (action) {
        case kGmWalkStrafeLeft: w.strafeLeft = 1, w.strafeRight = 0; break;
        case kGmWalkStrafeRight: w.strafeRight = 1, w.strafeLeft = 0; break;
        case kGmWalkTurnLeft: w.turnLeft = 1, w.turnRight = 0; break;
        case kGmWalkTurnRight: w.turnRight = 1, w.turnLeft = 0; break;
        case kGmWalkBackward:
            if (doubleTap) {
                // The first press already walks backward and opens the window; a second one within
                // 0.2 seconds turns the character about instead.
                if (w.slots[kBackwardLatch]) {
                    AboutFace();
                    break;
                }
                w.slots[kBackwardLatch] = 1;
                EvtSetTimer(LatchTimer, kBackwardLatch, 0.2f);
            }
            w.backward = 1, w.autoRun = 0, w.forward = 0;
            break;
        case kGmWalkForward:
            if (!doubleTap) {
                w.forward = 1, w.autoRun = 0, w.backward = 0;
            } else if (!w.slots[kForwardLatch]) {
                EvtSetTimer(LatchTimer, kForwardLatch, 0.2f);
                w.forward = 1, w.autoRun = 0, w.backward = 0;
                w.slots[kForwardLatch] = 1;
            } else {
                EvtKillTimer(LatchTimer, kForwardLatch);
                // Auto-run replaces forward on the second tap. Key-up clears only forward, so the
                // character keeps running after the key is released.
                w.autoRun = 1, w.forward = 0, w.backward = 0;
                w.slots[kForwardLatch] = 0;
            }
            break;
        case kGmWalkAboutFace: AboutFace(); break;
        case kGmWalkAutoRun: w.autoRun = !w.autoRun, w.forward = 0, w.backward = 0; break;
        default: return;
    }
    *consumed = 1;
    // A handled key takes control back from a walk to a point, so the next update may send orders
    // again.
    w.flags &= ~kGmWalkPointWalk;
}

// Releasing a key hands over to its opposite if that is still held. Hold left, press right,
// release right: strafeRight becomes 0 and strafeLeft returns to 1. About-face and auto-run have
// no entry, so their release is not consumed.
void GmWalkKeyUp(u32 action, u32* consumed) {
    Record& w = s_walk;
    struct Pair {
        u32 action, opposite;
        u32 *state, *other;
    };
    const Pair pairs[] = {
        {kGmWalkStrafeLeft, kGmWalkStrafeRight, &w.strafeLeft, &w.strafeRight},
        {kGmWalkStrafeRight, kGmWalkStrafeLeft, &w.strafeRight, &w.strafeLeft},
        {kGmWalkTurnLeft, kGmWalkTurnRight, &w.turnLeft, &w.turnRight},
        {kGmWalkTurnRight, kGmWalkTurnLeft, &w.turnRight, &w.turnLeft},
        {kGmWalkBackward, kGmWalkForward, &w.backward, &w.forward},
        {kGmWalkForward, kGmWalkBackward, &w.forward, &w.backward},
    };
    for (const Pair& p : pairs)
        if (p.action == action) {
            *p.state = 0;
            if (ActionHeld(p.opposite)) *p.other = 1;
            *consumed = 1;
            return;
        }
}

// Sends one walk order at once and also starts the hold timer. If no ground lies under the point
// no order goes out, but holding the button can still start a mouse walk.
void GmWalkMouseDownOnGround(float x, float y) {
    Record& w = s_walk;
    if (!w.player) return;
    GmWalkBeginPointWalk();
    // Point walk was needed only for the silent update inside GmWalkBeginPointWalk. Left set, it
    // would keep hold-to-walk from following the mouse.
    w.flags &= ~kGmWalkPointWalk;
    w.mouseX = x, w.mouseY = y;
    w.buttons |= 1;
    w.walkButtonMs = Stamp();
    w.aboutFace = 0;
    w.autoRun = 0;
    Vec3 hit;
    if (!GmGroundUnder(x, y, &hit)) return;
    AvPlaceGroundMarker(hit);
    GmWalkSendMoveTo({hit.x, hit.y, 0, 0});
}

void GmWalkMouseDown() {
    Record& w = s_walk;
    if (!w.player) return;
    w.flags &= ~kGmWalkPointWalk;
    w.buttons |= 1;
    w.mouseX = w.mouseY = 0;
    // With no start time holding alone does not walk; the first real mouse move sets it.
    w.walkButtonMs = 0;
    w.aboutFace = 0;
    w.autoRun = 0;
}

void GmWalkMouseMove(float x, float y) {
    Record& w = s_walk;
    const float dx = x - w.mouseX, dy = y - w.mouseY;
    // Moves shorter than about 0.03 are ignored without storing the position, so a slow drift adds
    // up until it counts.
    if (dx * dx + dy * dy < 0.001f) return;
    w.mouseX = x, w.mouseY = y;
    if (!(w.buttons & 1)) return;
    if (!w.walkButtonMs) w.walkButtonMs = Stamp();
    w.flags &= ~kGmWalkPointWalk;
    w.autoRun = 0;
}

void GmWalkSetButtons(u32 buttons, u32 pressed) {
    Record& w = s_walk;
    // Bit 1 is kept from the record and bits 2 and 4 from the caller: with 1 stored and 4 passed
    // in, the result is 5.
    w.buttons = (w.buttons & 1) | (buttons & 6);
    if (pressed) w.flags &= ~kGmWalkPointWalk;
    else if (w.flags & kGmWalkPointWalk) return;
    if ((w.buttons & 6) && w.mouseWalking) StopMouseWalk();
}

void GmWalkMouseUp() {
    Record& w = s_walk;
    w.mouseX = w.mouseY = 0;
    w.buttons &= ~1u;
    w.walkButtonMs = 0;
    // Stops only a walk that follows the mouse. After a short click mouseWalking is still 0, so
    // the character goes on to the clicked point.
    if (!(w.flags & kGmWalkPointWalk) && w.mouseWalking) StopMouseWalk();
}

void GmWalkBeginPointWalk() {
    s_walk.flags |= kGmWalkPointWalk;
    s_walk.autoRun = 0;
    // With auto-run cleared and no key held, this update records zero movement without sending a
    // stop. Otherwise a later update would see forward change from 1 to 0 and cancel the point
    // order that follows.
    GmWalkUpdate(0);
}

void GmWalkMoveToPoint(const MapPos& point) {
    if (!s_walk.player) return;
    GmWalkBeginPointWalk();
    GmWalkSendMoveTo(point);
}

void GmWalkStopAutoRun() {
    s_walk.autoRun = 0;
}

// Turns a direction into a destination: from (100, 50) with direction (0, 3) and distance 768 it
// is (100, 818).
void GmWalkSendMove(const Vec3& p, const float d[2], float distance, s32 forward, s32 strafe, u32 remember) {
    float u[2] = {d[0], d[1]};
    // A ray that hits right under the character gives no direction.
    if (u[0] == 0 && u[1] == 0) return;
    Normalise(u);
    const float x = p.x + distance * u[0], y = p.y + distance * u[1];
    MapPos& last = s_walk.lastDestination;
    // Plane -1 marks a destination made from a direction, so an order to a given point with
    // another plane never counts as its repeat.
    if (x == last.x && y == last.y && last.plane == u32(-1)) return;
    // Remembered only once a character walked: a key pressed before the own
    // character can act (not yet controlled, or frozen) walks as soon as it can.
    if (ChCliWalkDirection(u, distance, forward, strafe, remember) && remember) last = {x, y, u32(-1), 0};
}

void GmWalkSendTurn(float rate) {
    if (rate == s_walk.lastTurnRate) return;
    s_walk.lastTurnRate = rate;
    ChCliTurn(rate);
}

void GmWalkStop() {
    // Without this, walking again towards the same spot would be dropped as a repeat.
    s_walk.lastDestination = {kUnset, kUnset, 0, 0};
    ChCliSendPosition();
}

void GmWalkSendMoveTo(const MapPos& point) {
    MapPos& last = s_walk.lastDestination;
    if (point.x == last.x && point.y == last.y && point.plane == last.plane) return;
    last = point;
    ChCliWalkToPoint(&point);
}

void GmWalkDevTeleportToScreen(float x, float y) {
    if (!s_walk.player) return;
    Vec3 hit;
    if (!GmGroundUnder(x, y, &hit)) return;
    LogPrintA(2, "GmWalk: no developer teleport in this client (%.0f, %.0f)", double(hit.x), double(hit.y));
}

void GmWalkDevTeleportToMissionPoint(u32 index) {
    if (!s_walk.player) return;
    if (!MapGetCurrent() || !MapGetMissionPoint(1, index)) return;
    LogPrintA(2, "GmWalk: no developer teleport in this client (mission point %u)", index);
}

// Picks one of three modes in order: following the held mouse, a pending about-face, then the
// keys. Without a valid agent for the player it returns before touching the record.
void GmWalkUpdate(float dt) {
    Record& w = s_walk;
    const u32 now = Now();
    u32 moving = 0;
    const u32 agent = w.player ? ChCliGetPlayerAgentId(w.player) : 0;
    if (!agent || !AvIsAgentValid(agent)) return;
    MapPos mp{};
    AgGetAgentPosition(&mp, agent);
    const Vec3 P{mp.x, mp.y, 0};
    float F[2];
    ChCliGetOwnFacing(F);
    const bool pointWalk = (w.flags & kGmWalkPointWalk) != 0;

    // Only the walk button may be down. The walk begins after 750 ms of holding, and then the
    // point under the mouse is looked up again every 250 ms or more.
    if ((w.buttons & 7) == 1 && w.walkButtonMs) {
        // Hold-to-walk: the character follows the point under the mouse.
        if (now - w.walkButtonMs >= (w.mouseWalking ? 250u : 750u)) {
            Vec3 hit;
            if (!pointWalk && GmGroundUnder(w.mouseX, w.mouseY, &hit)) {
                const float d[2] = {hit.x - P.x, hit.y - P.y};
                GmWalkSendMove(P, d, kDistance, 1, 0, 1);
            }
            if (!w.mouseWalking) {
                GmCamSetRequest(5, 1);
                w.mouseWalking = 1;
            }
            w.walkButtonMs = Stamp();
        }
    } else if (w.aboutFace) {
        // Cleared first so that it runs once. The order goes 2 units against the camera's view:
        // for a view of (0, 1) the character ends up facing (0, -1).
        w.aboutFace = 0;
        float v[2];
        GroundViewDirection(v);
        const float facing[2] = {-v[0], -v[1]};
        GmWalkSendTurn(0);
        GmWalkSendMove(P, facing, 2, 1, 0, 1);
        ChCliSetDesiredFacing(facing);
    } else {
        // With button 4 held outside free look, the turn keys strafe instead of turning.
        const bool strafeTurn = (w.buttons & 4) && !GmCamIsFreeLook();
        // Buttons 1 and 4 together count as forward. Forward and backward cancel out to 0.
        s32 f = s32(w.autoRun || w.forward || (w.buttons & 5) == 5) - s32(w.backward);
        s32 s = s32(w.strafeRight) - s32(w.strafeLeft);
        float t = 0;
        if (strafeTurn) {
            s += s32(w.turnRight) - s32(w.turnLeft);
        } else {
            Vec3 v{};
            AvGetVelocity(&v, agent);
            const bool still = v.x == 0 && v.y == 0 && v.z == 0 && !ChCliGetOwnMoveFlag();
            // A character carried along by an earlier order, with no movement key down, is not
            // turned by the keys.
            if (f || s || still) t = float(s32(w.turnLeft) - s32(w.turnRight));
        }
        // Idle now and idle at the last update: leaving here sends no stop, so a walk started by a
        // click goes on undisturbed.
        if (f == 0 && s == 0 && t == 0 && w.lastForward == 0 && w.lastStrafe == 0 && w.lastTurn == 0) return;
        if (t != 0 && w.lastTurn == 0) GmCamNoteKeyTurn();
        moving = f || s || t != 0;

        // keyboardMoving still holds the previous update's value, so the character turns to the
        // camera's view only as key movement begins.
        if (!pointWalk && (f || s) && !w.keyboardMoving && !GmCamIsFreeLook()) {
            GroundViewDirection(F);
            ChCliSetDesiredFacing(F);
        }
        if (t == 0) {
            w.turnTime = 0;
        } else if (f == 0 && s == 0) {
            // After a turn on the spot, starting to walk keeps the full rate, because infinity is
            // past every step below.
            w.turnTime = kUnset;
        } else {
            // Turning while walking speeds up in steps: about 51 degrees per second at first, 68
            // after half a second, 90 after 0.75 and 120 after one.
            if (w.turnTime < 0.5f) t *= 0.425f;
            else if (w.turnTime < 0.75f) t *= 0.565f;
            else if (w.turnTime < 1.0f) t *= 0.752f;
            w.turnTime += dt;
        }
        if (!pointWalk && t != 0) {
            // Rotates the facing by this frame's share: t = 1 and dt = 0.05 give 6 degrees,
            // anticlockwise for a left turn.
            const float a = t * dt * kTurnRate, c = std::cos(a), sn = std::sin(a);
            const float r[2] = {F[0] * c - F[1] * sn, F[0] * sn + F[1] * c};
            F[0] = r[0], F[1] = r[1];
            ChCliSetDesiredFacing(F);
        }
        const float a[2] = {float(f) * F[0], float(f) * F[1]};
        // The right-hand side of the facing: F = (0, 1) and s = 1 give (1, 0).
        const float b[2] = {float(s) * F[1], float(s) * -F[0]};
        float D[2];
        if (f == 0) D[0] = b[0], D[1] = b[1];
        else if (s == 0) D[0] = a[0], D[1] = a[1];
        else if (f > 0) D[0] = 2 * a[0] + b[0], D[1] = 2 * a[1] + b[1], Normalise(D);
        else D[0] = a[0] + b[0], D[1] = a[1] + b[1], Normalise(D);

        if (!pointWalk) {
            const bool turnChanged = t != w.lastTurnRate;
            bool force = f != w.lastForward || s != w.lastStrafe || (w.lastTurn != 0 && t == 0) || turnChanged;
            float wx = 0, wy = 0;
            const MapPos& last = w.lastDestination;
            const bool hasLast = last.x != kUnset && last.y != kUnset;
            if (hasLast) {
                float u[2] = {last.x - P.x, last.y - P.y};
                Normalise(u);
                wx = D[0] - u[0], wy = D[1] - u[1];
            } else {
                wx = D[0], wy = D[1];
            }
            // Squared distance between two unit directions, the wanted one and the one to the last
            // destination: 0.268 is about 30 degrees, 0.0003 about one.
            const float w2 = wx * wx + wy * wy;
            const u32 since = now - w.lastSendMs;
            if (!force && (f || s)) {
                const float lx = last.x - P.x, ly = last.y - P.y;
                // Renews the order once less than 256 units remain, so a character walking 768
                // units at a time does not run out of path.
                if (!hasLast || lx * lx + ly * ly < 65536) force = true;
                else if ((since >= 250 && w2 >= 0.268f) || (since >= 500 && w2 >= 0.0003f)) force = true;
            }
            if (turnChanged) GmWalkSendTurn(t);
            if (force) {
                if (f == 0 && s == 0) GmWalkStop();
                else GmWalkSendMove(P, D, kDistance, f, s, 1);
            } else if ((f || s) && since >= 50 && w2 >= 0.0003f) {
                // Passes on small corrections without remembering them. The last destination and
                // send time stay, so the deviation is still measured from the last remembered
                // order.
                GmWalkSendMove(P, D, kDistance, f, s, 0);
            }
            if (turnChanged || force) w.lastSendMs = now;
        }
        // Recorded under point walk too, so that input from that time is not mistaken for a fresh
        // change afterwards.
        w.lastForward = f;
        w.lastStrafe = s;
        w.lastTurn = t;
    }

    if (w.aboutFaceMs) {
        if (now - w.aboutFaceMs < 500) moving = 1;
        else w.aboutFaceMs = 0;
    }
    if (moving && !w.keyboardMoving) GmCamSetRequest(3, 1);
    else if (!moving && w.keyboardMoving) GmCamSetRequest(3, 0);
    w.keyboardMoving = moving;
}

GmWalkView GmWalkGetView() {
    const Record& w = s_walk;
    return {w.player,     w.flags,      w.autoRun,  w.keyboardMoving,
            w.mouseWalking, w.buttons,  w.turnTime, w.lastForward,
            w.lastStrafe, w.lastTurn,   {w.lastDestination.x, w.lastDestination.y}};
}

void GmWalkResetForTest() {
    // The timers must go before the record is replaced, since clearing the latches alone would
    // leave them pending.
    for (u32 i = 0; i < kSlots; ++i) EvtKillTimer(LatchTimer, i);
    s_walk = Record{};
}
