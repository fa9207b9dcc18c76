// Operations of the back end's post-processing and draw-state modules, which
// the lifecycle calls. They hold nothing yet, so there is nothing to release.

#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9MatShader.h"

void Dx9PostReleaseDefault(IDx9::DxDevice*) {}
