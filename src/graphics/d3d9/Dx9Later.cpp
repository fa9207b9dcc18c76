// Operations of the back end's modules for post-processing and precompiled
// effects, which the lifecycle and the material objects call. They hold
// nothing yet, so there is nothing to release or make.

#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9MatShader.h"

void Dx9PostReleaseDefault(IDx9::DxDevice*) {}
IDx9::CDxMaterialShader* Dx9EffectCreate(IDx9::DxDevice*, u32) { return nullptr; }
