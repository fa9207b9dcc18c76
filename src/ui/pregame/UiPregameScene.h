#pragma once
// The pregame frame's 3-D scene: placing the slot models, the highlight,
// the camera modes and framing, and the login music. Until the character
// models can be drawn it does nothing but clear the frame to one dark
// colour behind the screens.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

class UiChModel;

constexpr u32 kUiPregameSceneColor = 0xFF101418;

void UiPregameSceneSetUp(u32 frame);
void UiPregameSceneTearDown();
void UiPregameScenePlaceSlot(u32 slot, UiChModel* model);
void UiPregameSceneHighlight(UiChModel* model);
void UiPregameSceneSetCameraMode(u32 mode);
u32 UiPregameSceneGetCameraMode();
void UiPregameSceneFrame();
void UiPregameSceneGetScreenSpan(float out[2]);
void UiPregameSceneSetLook(u32 appearance);
// The frame's draw: the dark background.
void UiPregameSceneDraw(u32 frame, const FrPaintInfo* paint);
