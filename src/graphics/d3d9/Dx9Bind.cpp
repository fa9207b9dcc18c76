// Binding of the device system, once per process while devices use it.

#include "base/rtl/EdAssert.h"
#include "graphics/d3d9/Dx9Dev.h"

namespace IDx9 {
// Fills the adapter records from the system (Dx9Enum.cpp).
void EnumAdapters(host::GpuSystem9* system);
void ClearAdapters();
void ForgetVideoMemory();
}  // namespace IDx9

namespace {

struct Binding {
    host::GpuSystem9* system = nullptr;
    u32 uses = 0;
};

Binding& B() {
    static Binding b;
    return b;
}

void Drop() {
    Binding& b = B();
    IDx9::ClearAdapters();
    if (b.system) b.system->release();
    b.system = nullptr;
}

}  // namespace

host::GpuSystem9* Dx9BindGet() {
    Binding& b = B();
    if (b.system) return b.system;
    b.system = host::bindGpuSystem9();
    if (!b.system) return nullptr;
    // The adapter's display mode is the window layer's screen.
    host::Rect screen = host::ScreenGetRect();
    host::GpuSystem9::setDesktopMode(
        {u32(screen.width()), u32(screen.height()), 60, host::GpuFormat::X8R8G8B8});
    IDx9::EnumAdapters(b.system);
    return b.system;
}

u32 Dx9BindAcquire() {
    if (!Dx9BindGet()) return 0;
    B().uses++;
    return 1;
}

void Dx9BindRelease() {
    Binding& b = B();
    KV_ASSERT(b.uses > 0);
    if (--b.uses == 0) Drop();
}

u32 Dx9BindUseCount() {
    return B().uses;
}

void Dx9BindResetForTests() {
    KV_ASSERT(B().uses == 0);
    Drop();
    IDx9::ForgetVideoMemory();
}
