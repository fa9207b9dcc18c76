#include "ui/pregame/UiPregameScene.h"

#include "avatars/CpsApi.h"

#include "frames/FrContent.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/pregame/UiChModel.h"

namespace IUiPregameScene {
u32 s_cameraMode = 0;
}  // namespace IUiPregameScene

using namespace IUiPregameScene;

void UiPregameSceneSetUp(u32) {
    s_cameraMode = 0;
}

void UiPregameSceneTearDown() {
    s_cameraMode = 0;
}

void UiPregameScenePlaceSlot(u32, UiChModel*) {}

void UiPregameSceneHighlight(UiChModel*) {}

void UiPregameSceneSetCameraMode(u32 mode) {
    s_cameraMode = mode;
}

u32 UiPregameSceneGetCameraMode() {
    return s_cameraMode;
}

void UiPregameSceneFrame() {
    // The slot models' composites do their deferred work once a frame.
    CpsUpdate(0);
}

void UiPregameSceneGetScreenSpan(float out[2]) {
    out[0] = out[1] = 0;
}

void UiPregameSceneSetLook(u32) {}

void UiPregameSceneDraw(u32 frame, const FrPaintInfo* paint) {
    if (paint) UiCtlAddFill(frame, paint->client, kUiPregameSceneColor, 0);
}
