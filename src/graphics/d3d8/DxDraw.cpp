// Operations of the drawing half (draw state, shader objects, buffers and the
// performance display) that the device calls. They keep nothing until that
// half is built.

#include "graphics/d3d8/DxDev.h"

using IDx8::DxDevice;

void DxDrawStateReset(DxDevice*) {}
void DxShaderRelease(DxDevice*) {}
void DxShaderResetState(DxDevice*) {}
void DxBufferReleaseDynamic(DxDevice*) {}
void DxBufferEndFrame(DxDevice*) {}
void DxPerfHudDraw(DxDevice*) {}
void DxPerfHudDestroy(DxDevice*) {}
