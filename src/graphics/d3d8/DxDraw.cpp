// Operations of the drawing half (draw state, shader objects, buffers and the
// performance display) that the device calls. They keep nothing until that
// half is built.

#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d8/DxBuffer.h"
#include "graphics/d3d8/DxShad.h"

using IDx8::DxDevice;

void DxDrawStateReset(DxDevice*) {}
void DxShaderRelease(DxDevice* d) {
    DxShadReleaseAll(d);
}
void DxShaderResetState(DxDevice* d) {
    DxShadResetConsts(d);
}
void DxBufferReleaseDynamic(DxDevice* d) {
    DxBufferShutdown(d);
}
void DxBufferEndFrame(DxDevice* d) {
    DxBufferNewFrame(d->buffers);
}
void DxPerfHudDraw(DxDevice*) {}
void DxPerfHudDestroy(DxDevice*) {}
