#include "graphics/d3d8/DxDdi.h"

#include "graphics/core/GrDdi.h"

// No Direct3D 8 device can be made here yet: every command answers that the
// runtime cannot be loaded, so the interface choice and device creation fail.
u32 DxDdiExecute(u32 /*deviceIndex*/, u32 byteCount, const void* commands) {
    return GrDdiRunUnavailable(byteCount, commands, DDI_NO_RUNTIME);
}
