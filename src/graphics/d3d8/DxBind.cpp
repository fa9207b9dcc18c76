// Binding of the Direct3D 8 device system, once per process while records use it.

#include "base/rtl/EdAssert.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/DxShared.h"

namespace {

using Binding = DxBinding<host::GpuSystem8>;

Binding& B() {
    static Binding b;
    return b;
}

void Drop() {
    B().Drop(DxEnumClear);
}

}  // namespace

host::GpuSystem8* DxBindGet() {
    return B().Get(host::bindGpuSystem8, DxEnumAdapters);
}

// Takes a use only when the system could be bound, so a caller that gets 0 must not release.
u32 DxBindAcquire() {
    if (!DxBindGet()) return 0;
    B().uses++;
    return 1;
}

void DxBindRelease() {
    KV_ASSERTM(B().uses > 0, "binding released more often than taken");
    if (B().Release()) Drop();
}

DxLoggedOnce& DxBindLogged() {
    return B().logged;
}

u32 DxBindUseCount() {
    return B().uses;
}

// Requires that no uses are left, because Drop does not look at the count and would pull the
// system from under a live record.
void DxBindResetForTests() {
    KV_ASSERT(B().uses == 0);
    Drop();
    DxEnumForgetVideoMemory();
}
