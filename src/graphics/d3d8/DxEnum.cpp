// Adapter records of the Direct3D 8 back end: the capability word, video
// memory and the two enumeration commands.

#include <vector>

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/DxShared.h"
#include "graphics/d3d9/Dx9Dev.h"

using host::GpuStatus;
using namespace IDx8;

namespace {

// The video memory figure has its own flag because it outlives the adapter list: clearing or
// refilling the list keeps it, and only DxEnumForgetVideoMemory has it found again.
struct EnumModule {
    std::vector<DxAdapter> adapters;
    bool memoryKnown = false;
    u32 memory = 0;
};

EnumModule& E() {
    static EnumModule e;
    return e;
}

u32 Version(u32 v) {
    return v & 0xFFFF;
}

// Adds at most one record. A device whose capabilities can't be read, or which is turned down
// below, leaves no gap, so a record's index can differ from its ordinal; calls to the system must
// use the stored ordinal.
void Describe(host::GpuSystem8* system, u32 ordinal, host::GpuDeviceType type) {
    host::GpuCaps caps;
    if (system->deviceCaps(ordinal, type, caps) != GpuStatus::Ok) return;
    const bool hal = type == host::GpuDeviceType::Hal;
    const bool raster = caps.devCaps & host::GpuDevCaps::HwRasterization;
    // A Hal device must rasterize in hardware and a device of another type must not; a mismatch is
    // dropped.
    if (hal != raster) return;
    DxAdapter a;
    a.ordinal = ordinal;
    a.deviceType = u32(type);
    a.clipPlanes = caps.maxUserClipPlanes;
    a.pixelShaderVersion = caps.pixelShaderVersion;
    a.textureStages = caps.maxTextureBlendStages < caps.maxSimultaneousTextures ? caps.maxTextureBlendStages
                                                                                  : caps.maxSimultaneousTextures;
    DxCompatApply(&a);
    // The workaround bits come from DxCompatApply, so this copy has to follow it. Bit 0x1, added
    // next, is not in the copy, and no test below looks for it.
    const u32 w = a.workarounds;
    if (caps.maxUserClipPlanes == 0) a.workarounds |= 0x1;

    EnumModule& e = E();
    if (!e.memoryKnown) {
        // 0x4000000 wins when both override bits are set; without either, the figure is worked out
        // from the system's text and its available memory. Later records reuse the first result.
        e.memory = w & 0x4000000   ? 0x1000000
                   : w & 0x8000000 ? 0x4000000
                                   : DxVideoMemoryOf(system->videoMemoryText().c_str(), system->availableVideoMemory());
        e.memoryKnown = true;
    }
    a.videoMemory = e.memory;

    u32 c = 0;
    if (hal) {
        c |= DX8CAPS_HAL;
        if (raster) c |= DX8CAPS_HW_RASTER;
        if (caps.devCaps & host::GpuDevCaps::HwTransformAndLight) c |= DX8CAPS_HW_TNL;
    }
    if (type == host::GpuDeviceType::Ref) c |= DX8CAPS_REFERENCE;
    if ((caps.caps2 & host::GpuCaps2::CanRenderWindowed) && !(w & 0x20000)) c |= DX8CAPS_WINDOWED;
    if (caps.caps2 & host::GpuCaps2::FullScreenGamma) c |= DX8CAPS_GAMMA;
    if ((caps.textureFilterCaps & host::GpuFilterCaps::MinAnisotropic) && caps.maxAnisotropy >= 4 && !(w & 0x10))
        c |= DX8CAPS_ANISOTROPIC;
    if (caps.textureFilterCaps & host::GpuFilterCaps::MipLinear) c |= DX8CAPS_TRILINEAR;
    if (caps.cubeTextureFilterCaps & host::GpuFilterCaps::MipPoint) c |= DX8CAPS_CUBE_MIP;
    // The upper half of a version word names the shader kind, so it is masked off first:
    // 0xFFFF0101 compares as 0x0101, version 1.1.
    if (Version(caps.pixelShaderVersion) >= 0x0101) c |= DX8CAPS_PIXEL_SHADERS;
    if (Version(caps.vertexShaderVersion) >= 0x0101) c |= DX8CAPS_VERTEX_SHADERS;
    // Textures of other sizes count as supported either conditionally or when the power-of-two
    // restriction is absent.
    if ((caps.textureCaps & host::GpuTextureCaps::NonPow2Conditional) ||
        !(caps.textureCaps & host::GpuTextureCaps::Pow2))
        c |= DX8CAPS_NONPOW2;
    // The device flag is a negative one: when set, the vertex type is missing.
    if (!(caps.vertexProcessingCaps & host::GpuVtxPCaps::NoVsdtUByte4)) c |= DX8CAPS_UBYTE4;
    if (w & 0x2000000) {
        // Forced shaders run on software vertex processing.
        KV_ASSERTM(w & 0x40, "forced vertex shaders without software vertex processing");
        c |= DX8CAPS_VERTEX_SHADERS | DX8CAPS_HW_TNL;
    }
    // These steps depend on their order. Vertex shaders, forced ones included, fall away when the
    // device has no pixel shaders, but switching pixel shaders off with 0x800 comes later and
    // leaves vertex shaders on. The usable bit and the marker are decided last, from what remains.
    if (!(c & DX8CAPS_PIXEL_SHADERS)) c &= ~DX8CAPS_VERTEX_SHADERS;
    if (w & 0x800) c &= ~DX8CAPS_PIXEL_SHADERS;
    if (w & 0x8000) c &= ~DX8CAPS_VERTEX_SHADERS;
    if (c & DX8CAPS_VERTEX_SHADERS) {
        a.vertexShaderMarker = 128;
        c |= DX8CAPS_VS_USABLE;
    }
    c |= DX8CAPS_ALWAYS;
    if (!(w & 0x200)) {
        // Each count has its own bit, counted up from the one for two samples: four samples is i =
        // 2, so the bit moves up by two.
        const u32 samples[3] = {2, 3, 4};
        for (u32 i = 0; i < 3; i++)
            if (system->checkDeviceMultiSampleType(ordinal, type, host::GpuFormat::X8R8G8B8, false, samples[i]) ==
                GpuStatus::Ok)
                c |= DX8CAPS_MULTISAMPLE_2 << i;
    }
    a.capabilities = c;
    e.adapters.push_back(a);
}

}  // namespace

// Refills the list from nothing, so indices handed out earlier may then mean other adapters.
void DxEnumAdapters(host::GpuSystem8* system) {
    KV_ASSERT(system);
    E().adapters.clear();
    for (u32 i = 0; i < system->adapterCount(); i++) Describe(system, i, host::GpuDeviceType::Hal);
    E().adapters.shrink_to_fit();
}

void DxEnumClear() {
    E().adapters.clear();
}

void DxEnumForgetVideoMemory() {
    E().memoryKnown = false;
    E().memory = 0;
}

// Returns 0 and leaves the output alone when the index is past the end.
u32 DxGetAdapter(u32 index, DxAdapter* out) {
    if (index >= E().adapters.size()) return 0;
    *out = E().adapters[index];
    return 1;
}

u32 DxEnumCommand(DxDevice*, const void* command) {
    GrDdiEnumerate cmd = GrDdiRead<GrDdiEnumerate>(command);
    host::GpuSystem8* system = DxBindGet();
    if (!system) return DDI_NO_RUNTIME;
    DxAdapter a;
    if (!DxGetAdapter(cmd.adapter, &a)) return DDI_NO_DEVICE;
    host::GpuAdapterIdentifier id;
    KV_ASSERTM(system->adapterIdentifier(a.ordinal, 0, id) == GpuStatus::Ok, "adapter identifier");
    DxEnumCopyText(id.description, cmd.text, cmd.textCapacity);
    // The caller may pass null for either figure it does not want.
    if (cmd.caps) *cmd.caps = a.capabilities;
    if (cmd.videoMemory) *cmd.videoMemory = a.videoMemory;
    return DDI_OK;
}

u32 DxEnum2Command(DxDevice*, const void* command) {
    GrDdiEnumerate2 cmd = GrDdiRead<GrDdiEnumerate2>(command);
    host::GpuSystem8* system = DxBindGet();
    if (!system) return DDI_NO_RUNTIME;
    DxAdapter a;
    if (!DxGetAdapter(cmd.adapter, &a)) return DDI_NO_DEVICE;
    // Callers can count modeIndex up from 0 until this result ends the list.
    if (cmd.modeIndex >= system->adapterModeCount(a.ordinal)) return DDI_NO_MORE_MODES;
    host::GpuDisplayMode mode;
    KV_ASSERTM(system->enumAdapterModes(a.ordinal, cmd.modeIndex, mode) == GpuStatus::Ok, "display mode");
    DxEnumWriteMode(mode, cmd.width, cmd.height, cmd.bitsPerPixel, cmd.refreshRate);
    return DDI_OK;
}
