#pragma once
// Model combining: the part files of a composite merged into its private
// geometry and skeleton copy, one geoset per equal material, seams welded and
// unused bones dropped. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct ModelGeometry;
struct ModelSkeleton;

// Fills out (emptied by the caller) from the parts; the skeleton is the
// composite's private copy and is rewritten for the kept bones. results[k]
// is part k's model flags word, 0 when it was left out. slotTextures are the
// instance's six slot textures (may be null). 1 when the combination was
// made; 0 leaves out empty (the composite stays a placeholder).
u32 ModelCombine(ModelGeometry* out, u32 count, ModelGeometry* const* parts, ModelSkeleton* skeleton,
                 const HHandle* slotTextures, u32* results);
