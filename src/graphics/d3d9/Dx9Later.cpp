// The lifecycle's post-processing step: post-processing draws through the
// core's render-target textures, which the texture module releases and
// rebuilds, so the back end holds nothing of its own to release.

#include "graphics/d3d9/Dx9Dev.h"

void Dx9PostReleaseDefault(IDx9::DxDevice*) {}
