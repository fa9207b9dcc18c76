#pragma once
// The software device's Direct3D 8 face: the system object. It reports the same
// adapter as the Direct3D 9 face, with the limits of the older interface, and
// makes GpuDevice8 devices over the same core.

#include "host/gpu/GpuSystem9.h"

namespace host {

class GpuDevice8;

class GpuSystem8 : public GpuObject {
public:
    u32 adapterCount() const { return 1; }
    GpuStatus deviceCaps(u32 adapter, GpuDeviceType type, GpuCaps& out) const;
    GpuStatus adapterIdentifier(u32 adapter, u32 flags, GpuAdapterIdentifier& out) const;
    GpuStatus adapterDisplayMode(u32 adapter, GpuDisplayMode& out) const;
    // Modes of every display format, the 32-bit ones first.
    u32 adapterModeCount(u32 adapter) const;
    GpuStatus enumAdapterModes(u32 adapter, u32 mode, GpuDisplayMode& out) const;
    GpuStatus checkDeviceFormat(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat, u32 usage,
                                GpuResourceType resource, GpuFormat format) const;
    GpuStatus checkDepthStencilMatch(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                     GpuFormat renderTarget, GpuFormat depth) const;
    GpuStatus checkDeviceMultiSampleType(u32 adapter, GpuDeviceType type, GpuFormat surface, bool windowed,
                                         u32 multiSampleType) const;
    GpuStatus createDevice(u32 adapter, GpuDeviceType type, uintptr_t focusWindow, u32 behaviour,
                           GpuPresentParams& params, GpuDevice8** out);

    std::string videoMemoryText() const { return core_->videoMemoryText(); }
    u64 availableVideoMemory() const { return core_->availableVideoMemory(); }

private:
    friend GpuSystem8* bindGpuSystem8();
    explicit GpuSystem8(GpuSystem9* core) : core_(GpuRef<GpuSystem9>::adopt(core)) {}
    ~GpuSystem8() override = default;

    GpuRef<GpuSystem9> core_;
};

// A new reference to the system, or null when it is switched off (GpuFaults).
GpuSystem8* bindGpuSystem8();

namespace IGpu {
// What the Direct3D 8 face reports about itself.
void FillCaps8(GpuCaps& caps);
}  // namespace IGpu

}  // namespace host
