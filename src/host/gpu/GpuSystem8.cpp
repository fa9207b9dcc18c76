/*
 * Answers adapter queries and creates devices for the older interface by passing each call to the
 * GpuSystem9 held in core_. Answers change only where the two interfaces differ: the capability
 * limits, one mode list across both display formats, and counted multisampling without quality
 * levels. bindGpuSystem8 is the way in: it obtains the core and wraps it, and adopt then ties that
 * reference to the wrapper's life.
 */
#include "host/gpu/GpuSystem8.h"

#include "host/gpu/GpuDevice8.h"
#include "host/gpu/GpuDiag.h"

namespace host {

namespace {

// adapterModeCount and enumAdapterModes both walk this array, so its order fixes which mode a
// number means. A reorder changes the numbers callers may have stored.
const GpuFormat kModeFormats[] = {GpuFormat::X8R8G8B8, GpuFormat::R5G6B5};

}  // namespace

namespace IGpu {

void FillCaps8(GpuCaps& c) {
    // Must come first, because it resets the whole structure before filling it.
    FillCaps(c);
    c.caps2 |= GpuCaps2::CanRenderWindowed;
    c.maxVertexShaderConst = kFixedConstBase;
    c.maxActiveLights = 8;
    // The highest usable index, not the number of matrices.
    c.maxVertexBlendMatrixIndex = kBlendMatrices - 1;
    c.vertexProcessingCaps = GpuFaults::get().noUByte4 ? GpuVtxPCaps::NoVsdtUByte4 : 0;
    // Runs after the values above so that the hook can override them too. FillCaps has already
    // applied it to the shared values.
    if (GpuFaults::get().editCaps) GpuFaults::get().editCaps(c);
}

}  // namespace IGpu

GpuSystem8* bindGpuSystem8() {
    if (GpuFaults::get().system8Unavailable) return nullptr;
    GpuSystem9* core = bindGpuSystem9();
    return core ? new GpuSystem8(core) : nullptr;
}

GpuStatus GpuSystem8::deviceCaps(u32 adapter, GpuDeviceType type, GpuCaps& out) const {
    GpuStatus status = core_->deviceCaps(adapter, type, out);
    // Here the core call serves to check adapter and type, since FillCaps8 fills the structure
    // again from its defaults. On failure out stays as it was.
    if (status == GpuStatus::Ok) IGpu::FillCaps8(out);
    return status;
}

GpuStatus GpuSystem8::adapterIdentifier(u32 adapter, u32 flags, GpuAdapterIdentifier& out) const {
    return core_->adapterIdentifier(adapter, flags, out);
}

GpuStatus GpuSystem8::adapterDisplayMode(u32 adapter, GpuDisplayMode& out) const {
    return core_->adapterDisplayMode(adapter, out);
}

u32 GpuSystem8::adapterModeCount(u32 adapter) const {
    u32 n = 0;
    // Adapter 0 gives 12 + 12 = 24; any other adapter gives 0.
    for (GpuFormat f : kModeFormats) n += core_->adapterModeCount(adapter, f);
    return n;
}

GpuStatus GpuSystem8::enumAdapterModes(u32 adapter, u32 mode, GpuDisplayMode& out) const {
    for (GpuFormat f : kModeFormats) {
        u32 n = core_->adapterModeCount(adapter, f);
        if (mode < n) return core_->enumAdapterModes(adapter, f, mode, out);
        // Turns the number into one within the next format's list: mode 14 becomes 14 - 12 = 2,
        // the third R5G6B5 mode, 1152 x 864.
        mode -= n;
    }
    return GpuStatus::InvalidCall;
}

GpuStatus GpuSystem8::checkDeviceFormat(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat, u32 usage,
                                        GpuResourceType resource, GpuFormat format) const {
    return core_->checkDeviceFormat(adapter, type, adapterFormat, usage, resource, format);
}

GpuStatus GpuSystem8::checkDepthStencilMatch(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                             GpuFormat renderTarget, GpuFormat depth) const {
    return core_->checkDepthStencilMatch(adapter, type, adapterFormat, renderTarget, depth);
}

GpuStatus GpuSystem8::checkDeviceMultiSampleType(u32 adapter, GpuDeviceType type, GpuFormat surface, bool windowed,
                                                 u32 multiSampleType) const {
    // This interface knows counted samples only.
    if (multiSampleType == GpuMultisampleNonMaskable) return GpuStatus::NotAvailable;
    // Null because this call has no quality result to hand back.
    return core_->checkDeviceMultiSampleType(adapter, type, surface, windowed, multiSampleType, nullptr);
}

GpuStatus GpuSystem8::createDevice(u32 adapter, GpuDeviceType type, uintptr_t focusWindow, u32 behaviour,
                                   GpuPresentParams& params, GpuDevice8** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    GpuDevice9* core = nullptr;
    GpuStatus status = core_->createDevice(adapter, type, focusWindow, behaviour, params, &core);
    if (status != GpuStatus::Ok) return status;
    *out = new GpuDevice8(core);
    return GpuStatus::Ok;
}

}  // namespace host
