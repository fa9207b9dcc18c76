// Lifecycle of a Direct3D 8 back-end record.

#include "graphics/d3d8/DxDev.h"

#include "graphics/core/GrDdi.h"

// Each live record holds one use of the binding, released with the record.
// The Direct3D device itself is not made yet, so the core is told the runtime
// is not available and chooses another interface.
u32 DxDevCreate(IDx8::DxDevice* d, const void* /*command*/) {
    if (!d->bindingHeld && DxBindAcquire()) d->bindingHeld = 1;
    return DDI_NO_RUNTIME;
}

void DxDevDestroy(IDx8::DxDevice* d) {
    if (d->bindingHeld) DxBindRelease();
    d->bindingHeld = 0;
}
