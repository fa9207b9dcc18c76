// Operations of the back end's modules for shaders and states, post-processing, fog, lights, clip planes,
// viewport and gamma, which the lifecycle calls. They hold nothing yet, so
// there is nothing to release, rebuild or apply.

#include "graphics/d3d9/Dx9Dev.h"

void Dx9PostReleaseDefault(IDx9::DxDevice*) {}
void Dx9ShaderRelease(IDx9::DxDevice*) {}
void Dx9DrawStateRebuild(IDx9::DxDevice*) {}
void Dx9StateApplyClipPlanes(IDx9::DxDevice*) {}
void Dx9StateApplyViewport(IDx9::DxDevice*) {}
void Dx9StateSetGamma(IDx9::DxDevice*) {}
