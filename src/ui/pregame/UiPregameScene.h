#pragma once
// The pregame frame's 3-D set: the scene model with its backdrop and sky,
// the lights, fog and haze, the account's characters on the spot the scene
// model marks, and a camera that glides around that spot. On the login
// screen the camera circles slowly; at character select and in creation the
// player turns and zooms it within the mode's limits. It also plays the
// login sounds and moves the sound listener with the camera. The pregame
// window makes its scene at attach, hands it to every call and frees it at
// detach; one scene at a time. Game thread only.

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

struct UiPregameScene;

// Attach, before the screens are made: the camera, models, lights and spot.
UiPregameScene* UiPregameSceneSetUp(u32 frame);
// Attach, after the screens: the login sounds, fog and haze.
void UiPregameSceneStart(UiPregameScene* scene);
// Detach: frees the scene.
void UiPregameSceneTearDown(UiPregameScene* scene);
// The frame's messages 28, 37, 39, 43, 45, 49 and 61; 1 when handled.
// Every call but the camera's computation accepts a null scene and does nothing.
u32 UiPregameSceneOnMessage(UiPregameScene* scene, u32 code, uintptr_t wparam);

void UiPregameScenePlaceSlot(UiPregameScene* scene, UiChModel* model);
void UiPregameSceneHighlight(UiPregameScene* scene, UiChModel* model);
void UiPregameSceneSetCameraMode(UiPregameScene* scene, u32 mode);
u32 UiPregameSceneGetCameraMode(const UiPregameScene* scene);
// Frames the selected (else the new) character again.
void UiPregameSceneFrame(UiPregameScene* scene, u32 flushComposites);
void UiPregameSceneGetScreenSpan(UiPregameScene* scene, float out[2]);
// The new character took a look (its appearance is already set).
void UiPregameSceneSetLook(UiPregameScene* scene, UiChModel* model);

// Null without a scene.
const UiPregameCamera* UiPregameSceneGetCamera(const UiPregameScene* scene);
// A camera from the smoothed values: current (0) or target (1).
void UiPregameSceneComputeCamera(const UiPregameScene* scene, u32 which, Vec3* eye, Vec3* target);
