#include "graphics/d3d9/Dx9Ddi.h"

#include "graphics/GrDdi.h"

// No Direct3D 9 device can be made here yet: every command answers that the
// runtime cannot be loaded, so the interface choice and device creation fail.
u32 Dx9DdiExecute(u32 /*deviceIndex*/, u32 byteCount, const void* commands) {
    return GrDdiRunUnavailable(byteCount, commands, DDI_NO_RUNTIME);
}
