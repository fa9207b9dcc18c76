// Binding of the Direct3D 8 device system, once per process while records use it.

#include "base/rtl/EdAssert.h"
#include "graphics/d3d8/DxDev.h"
#include "host/win/HostWin.h"

namespace {

struct Binding {
    host::GpuSystem8* system = nullptr;
    u32 uses = 0;
};

Binding& B() {
    static Binding b;
    return b;
}

void Drop() {
    Binding& b = B();
    DxEnumClear();
    if (b.system) b.system->release();
    b.system = nullptr;
}

}  // namespace

host::GpuSystem8* DxBindGet() {
    Binding& b = B();
    if (b.system) return b.system;
    b.system = host::bindGpuSystem8();
    if (!b.system) return nullptr;
    // The adapter's display mode is the window layer's screen.
    host::Rect screen = host::ScreenGetRect();
    host::GpuSystem9::setDesktopMode({u32(screen.width()), u32(screen.height()), 60, host::GpuFormat::X8R8G8B8});
    DxEnumAdapters(b.system);
    return b.system;
}

u32 DxBindAcquire() {
    if (!DxBindGet()) return 0;
    B().uses++;
    return 1;
}

void DxBindRelease() {
    Binding& b = B();
    KV_ASSERT(b.uses > 0);
    if (--b.uses == 0) Drop();
}

u32 DxBindUseCount() {
    return B().uses;
}

void DxBindResetForTests() {
    KV_ASSERT(B().uses == 0);
    Drop();
    DxEnumForgetVideoMemory();
}
