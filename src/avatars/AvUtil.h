#pragma once
// The attachment-point lookup the views use on their models.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

// -> 1 and the first position of the point, or 0 and (0, 0, 0).
s32 AvGetAttachPoint(HModel model, u32 point, Vec3* out);
// -> 0 (out untouched) when the model has fewer than count positions.
s32 AvGetAttachPoints(HModel model, u32 point, u32 count, Vec3* out);
// Frees the lookup's scratch array (the views' shutdown).
void AvUtilShutdown();
