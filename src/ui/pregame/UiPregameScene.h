#pragma once
// The pregame frame's 3-D set: the scene model with its backdrop and sky,
// the lights, fog and haze, the account's characters on the spot the scene
// model marks, and a camera that glides around that spot. On the login
// screen the camera circles slowly; at character select and in creation the
// player turns and zooms it within the mode's limits. It also plays the
// login sounds and moves the sound listener with the camera. One scene at a
// time, owned by the pregame frame. Game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiSmooth.h"

class UiChModel;

// Timer of the login music.
constexpr u32 kUiPregameSceneMusicTimer = 2;

// The camera's state, read by tests and the creation pages.
struct UiPregameCamera {
    u32 mode;
    SmoothedFloat pitch, distance, fov, yaw;
    SmoothedVec2 lookOffset;  // {shift towards the camera, height above the spot}
    float height, heightLow, heightHigh;  // framing heights of the framed character
    Vec3 spot, facing;
    Vec3 eye, target;  // the camera of the last frame drawn
};

// Attach, before the screens are made: the camera, models, lights and spot.
void UiPregameSceneSetUp(u32 frame);
// Attach, after the screens: the login sounds, fog and haze.
void UiPregameSceneStart(u32 frame);
void UiPregameSceneTearDown();
// The frame's messages 28, 37, 39, 43, 45, 49 and 61; 1 when handled.
u32 UiPregameSceneOnMessage(u32 frame, u32 code, uintptr_t wparam);

void UiPregameScenePlaceSlot(UiChModel* model);
void UiPregameSceneHighlight(UiChModel* model);
void UiPregameSceneSetCameraMode(u32 mode);
u32 UiPregameSceneGetCameraMode();
// Frames the selected (else the new) character again.
void UiPregameSceneFrame(u32 flushComposites);
void UiPregameSceneGetScreenSpan(float out[2]);
// The new character took a look (its appearance is already set).
void UiPregameSceneSetLook(UiChModel* model);

// Null without a scene.
const UiPregameCamera* UiPregameSceneGetCamera();
// A camera from the smoothed values: current (0) or target (1).
void UiPregameSceneComputeCamera(u32 which, Vec3* eye, Vec3* target);
