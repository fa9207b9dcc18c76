#pragma once
// Movement input: the movement keys, double taps, hold-to-walk and clicks on
// the ground become movement orders for the player's own character through
// the character client. While the character moves by keyboard the camera is
// asked for mode 4 (request 3), while it follows the mouse for mode 5
// (request 5). One process-wide record; game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// The movement actions of the key map.
enum : u32 {
    kGmWalkStrafeLeft = 145,
    kGmWalkStrafeRight = 146,
    kGmWalkTurnLeft = 162,
    kGmWalkTurnRight = 163,
    kGmWalkBackward = 172,
    kGmWalkAboutFace = 177,
    kGmWalkForward = 173,
    kGmWalkAutoRun = 183,
};
// Record flags.
enum : u32 { kGmWalkDoubleTap = 0x1, kGmWalkPointWalk = 0x2 };

void GmWalkSetPlayer(u32 playerId);
void GmWalkReset();
void GmWalkShutdown();
void GmWalkSetDoubleTap(u32 on);
void GmWalkRegisterKeys(u32 frame);
void GmWalkKeyDown(u32 action, u32* consumed);
void GmWalkKeyUp(u32 action, u32* consumed);
void GmWalkUpdate(float dt);
void GmWalkMouseDownOnGround(float x, float y);
void GmWalkMouseDown();
void GmWalkMouseMove(float x, float y);
void GmWalkSetButtons(u32 buttons, u32 pressed);
void GmWalkMouseUp();
void GmWalkBeginPointWalk();
void GmWalkMoveToPoint(const MapPos& point);
void GmWalkStopAutoRun();
void GmWalkSendMove(const Vec3& position, const float direction[2], float distance, s32 forward, s32 strafe,
                    u32 remember);
void GmWalkSendTurn(float rate);
void GmWalkStop();
void GmWalkSendMoveTo(const MapPos& point);
void GmWalkDevTeleportToScreen(float x, float y);
void GmWalkDevTeleportToMissionPoint(u32 index);

// What tests read.
struct GmWalkView {
    u32 player;
    u32 flags;
    u32 autoRun;
    u32 keyboardMoving;
    u32 mouseWalking;
    u32 buttons;
    float turnTime;
    s32 lastForward, lastStrafe;
    float lastTurn;
    float lastDestination[2];
};
GmWalkView GmWalkGetView();
// Tests: the record back to its start. The program never calls it.
void GmWalkResetForTest();
