#pragma once
// A window with a scene of its own: only then does the frame layer hand it a
// draw pass in its client viewport, where it draws its models.

#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"

class UiCtlSceneInstance : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->style) *q->style |= FR_STYLE_SCENE;
    }
};
