// Reads an effect's geometry back the way the back end does: every vertex and
// index it reports, output under the identity model matrix.
#pragma once

#include <vector>

#include "graphics/core/GrDyn.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/core/GrMatrix.h"

struct DrawnEffect {
    std::vector<GrEffectVertex> vertices;
    std::vector<u16> indices;
};

CIGrGeometry* EffectGeometry(HHandle effect);

// `transformed` receives the geometry's answer whether it transformed the
// vertices itself.
DrawnEffect OutputEffect(HHandle effect, u32 drawFlags, const GrMatrix* camera, u32* transformed);
