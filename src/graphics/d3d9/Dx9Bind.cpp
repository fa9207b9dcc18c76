// Binding of the device system, once per process while devices use it.

#include "base/rtl/EdAssert.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/DxShared.h"

namespace IDx9 {
// Fills the adapter records from the system (Dx9Enum.cpp).
void EnumAdapters(host::GpuSystem9* system);
void ClearAdapters();
void ForgetVideoMemory();
}  // namespace IDx9

namespace {

using Binding = DxBinding<host::GpuSystem9>;

Binding& B() {
    static Binding b;
    return b;
}

void Drop() {
    B().Drop(IDx9::ClearAdapters);
}

}  // namespace

host::GpuSystem9* Dx9BindGet() {
    return B().Get(host::bindGpuSystem9, IDx9::EnumAdapters);
}

u32 Dx9BindAcquire() {
    if (!Dx9BindGet()) return 0;
    B().uses++;
    return 1;
}

void Dx9BindRelease() {
    KV_ASSERT(B().uses > 0);
    if (B().Release()) Drop();
}

DxLoggedOnce& Dx9BindLogged() {
    return B().logged;
}

u32 Dx9BindUseCount() {
    return B().uses;
}

void Dx9BindResetForTests() {
    KV_ASSERT(B().uses == 0);
    Drop();
    IDx9::ForgetVideoMemory();
}
