#pragma once
// The check a reduced cloth mesh must pass before the bloat keeps it.

#include "base/rtl/Types.h"

// 1 when every vertex 0..locked-1 is used and every edge of the triangle list
// can be reached from a locked vertex along edges; the first edge that cannot
// is logged. indexCount is a nonzero multiple of 3 and locked is nonzero.
u32 MdlClothValidate(u32 vertexCount, u32 indexCount, const u16* indices, u32 locked);
