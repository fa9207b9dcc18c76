#pragma once
// A window class on the control default: it names CtlDefProc as its base.

#include "engine/controls/CtlDef.h"
#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"

class UiCtlDefInstance : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlDefProc); }
};
