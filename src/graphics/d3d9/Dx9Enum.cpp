// Adapter records, the capability word, multisampling, video memory and the
// two enumeration commands.

#include <cstdlib>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/DxShared.h"

using host::GpuStatus;

namespace IDx9 {

namespace {

// Builds the list of display adapters and answers queries from it. EnumAdapters empties the list
// and has Describe turn each hardware adapter's device caps into a record with a capability word;
// the two commands then look records up by list index. The list and the video memory figure sit in
// one static object shared by the functions here. The memory figure is worked out once and
// outlives a new enumeration until ForgetVideoMemory drops it.
struct EnumModule {
    std::vector<DxAdapter> adapters;
    bool memoryKnown = false;
    u32 memory = 0;
};

EnumModule& E() {
    static EnumModule e;
    return e;
}

// Records keep a pointer to one of these tables, which stays good in copied records because the
// tables are static.
const u32 kQualityNvidia[4] = {0, 0, 1, 2};
const u32 kQualityOther[4] = {0, 0, 0, 1};

// Drops the high half that marks a vertex or pixel shader version, so 0xFFFF0104 becomes 0x0104.
// The major number is the upper byte, so versions compare as plain integers.
u32 MinorMajor(u32 version) {
    return version & 0xFFFF;
}

// Appends one record, or none when the caps cannot be read or a hardware device lacks
// rasterization. Skipped adapters make list indices differ from ordinals: if ordinal 0 is skipped,
// index 0 holds ordinal 1.
void Describe(host::GpuSystem9* system, u32 ordinal, host::GpuDeviceType type) {
    host::GpuCaps caps;
    if (system->deviceCaps(ordinal, type, caps) != GpuStatus::Ok) return;
    const bool hal = type == host::GpuDeviceType::Hal;
    if (hal && !(caps.devCaps & host::GpuDevCaps::HwRasterization)) return;
    DxAdapter a;
    a.ordinal = ordinal;
    a.deviceType = u32(type);
    a.clipPlanes = caps.maxUserClipPlanes;
    a.pixelShaderVersion = caps.pixelShaderVersion;
    // The usable stage count is the smaller of the two limits: 8 blend stages with 4 simultaneous
    // textures give 4.
    a.textureStages = caps.maxTextureBlendStages < caps.maxSimultaneousTextures ? caps.maxTextureBlendStages
                                                                                  : caps.maxSimultaneousTextures;
    a.vertexShaderVersion = caps.vertexShaderVersion;
    // Has to come before the tests below, which read the compatibility bits to override what the
    // caps report.
    Dx9CompatQuery(&a);
    if (caps.maxUserClipPlanes == 0) a.compatibility |= 0x1;

    EnumModule& e = E();
    // Only the first adapter described sets the figure, and later ones share it. Two compatibility
    // bits force 16 MB or 64 MB instead of asking the system.
    if (!e.memoryKnown) {
        if (a.compatibility & 0x8000000) e.memory = 0x1000000;
        else if (a.compatibility & 0x10000000) e.memory = 0x4000000;
        else e.memory = DxVideoMemoryOf(system->videoMemoryText().c_str(), system->availableVideoMemory());
        e.memoryKnown = true;
    }
    a.videoMemory = e.memory;

    u32 c = DXCAPS_ALWAYS;
    if (caps.cubeTextureFilterCaps & host::GpuFilterCaps::MipPoint) c |= DXCAPS_CUBE_MIP;
    if ((caps.textureFilterCaps & host::GpuFilterCaps::MinAnisotropic) && caps.maxAnisotropy >= 4 &&
        !(a.compatibility & 0x10))
        c |= DXCAPS_ANISOTROPIC;
    if (caps.textureFilterCaps & host::GpuFilterCaps::MipLinear) c |= DXCAPS_TRILINEAR;
    if (caps.caps2 & host::GpuCaps2::FullScreenGamma) c |= DXCAPS_GAMMA;
    if (hal) {
        c |= DXCAPS_HAL;
        if (caps.devCaps & host::GpuDevCaps::HwRasterization) c |= DXCAPS_HW_RASTER;
        if (caps.devCaps & host::GpuDevCaps::HwTransformAndLight) c |= DXCAPS_HW_TNL;
    }
    // Either conditional support or the absence of the power-of-two restriction is enough.
    if ((caps.textureCaps & host::GpuTextureCaps::NonPow2Conditional) ||
        !(caps.textureCaps & host::GpuTextureCaps::Pow2))
        c |= DXCAPS_NONPOW2;
    // The pixel shader flags add up: version 2.0 sets all three.
    if (MinorMajor(caps.pixelShaderVersion) >= 0x0101) c |= DXCAPS_PS_1_1;
    if (MinorMajor(caps.pixelShaderVersion) >= 0x0104) c |= DXCAPS_PS_1_4;
    if (MinorMajor(caps.pixelShaderVersion) >= 0x0200) c |= DXCAPS_PS_2_0;
    if (type == host::GpuDeviceType::Ref) c |= DXCAPS_REFERENCE;
    if (MinorMajor(caps.vertexShaderVersion) >= 0x0101 && MinorMajor(caps.pixelShaderVersion) >= 0x0101)
        c |= DXCAPS_VS;
    // This bit turns vertex shaders on at version 1.1 whatever the caps said, so it must come
    // after the normal test and before the removals below.
    if (a.compatibility & 0x4000000) {
        KV_ASSERT(hal && (a.compatibility & 0x40) && (caps.devCaps & host::GpuDevCaps::HwTransformAndLight));
        a.vertexShaderVersion = 0xFFFE0101;
        c |= DXCAPS_VS | DXCAPS_HW_TNL;
    }
    // The order matters: a device without pixel shader 1.1 loses vertex shaders, even forced ones,
    // but one that loses the 1.1 flag to bit 0x800 on the next line keeps them.
    if (!(c & DXCAPS_PS_1_1)) c &= ~DXCAPS_VS;
    if (a.compatibility & 0x800) c &= ~DXCAPS_PS_1_1;
    if (a.compatibility & 0x10000) c &= ~DXCAPS_VS;
    if (c & DXCAPS_VS) {
        c |= DXCAPS_VS_USABLE;
        a.vertexShaderFlag = 128;
        // The constant count is held between 96 and 256: a reported 0 becomes 96 and 1024 becomes
        // 256.
        u32 n = caps.maxVertexShaderConst;
        a.vertexShaderConstants = n < 96 ? 96 : n > 256 ? 256 : n;
    }
    a.capabilities = c;

    if (!(a.compatibility & 0x200)) {
        // Sample counts 2, 3 and 4 map to the three multisample flags by shifting the first, so
        // those flags must stay consecutive bits.
        const u32 levels[3] = {2, 3, 4};
        for (u32 i = 0; i < 3; i++)
            if (system->checkDeviceMultiSampleType(ordinal, type, host::GpuFormat::X8R8G8B8, false, levels[i],
                                                   nullptr) == GpuStatus::Ok)
                a.capabilities |= DXCAPS_MULTISAMPLE_1 << i;
        // Non-maskable multisampling is tried only when none of the three sample counts works.
        if (!(a.capabilities & (DXCAPS_MULTISAMPLE_1 | DXCAPS_MULTISAMPLE_2 | DXCAPS_MULTISAMPLE_3))) {
            u32 qualities = 0;
            if (system->checkDeviceMultiSampleType(ordinal, type, host::GpuFormat::X8R8G8B8, false,
                                                   host::GpuMultisampleNonMaskable, &qualities) == GpuStatus::Ok) {
                a.capabilities |= DXCAPS_MULTISAMPLE_1;
                a.nonMaskable = 1;
                if (a.vendorId == 0x10DE) {
                    a.qualityTable = kQualityNvidia;
                    // With this vendor one quality level gives flags 1 and 2, and two or more give
                    // all three. Other vendors get flags 1 and 3 from one level up.
                    if (qualities >= 1) a.capabilities |= DXCAPS_MULTISAMPLE_2;
                    if (qualities > 1) a.capabilities |= DXCAPS_MULTISAMPLE_3;
                } else {
                    a.qualityTable = kQualityOther;
                    if (qualities >= 1) a.capabilities |= DXCAPS_MULTISAMPLE_3;
                }
            }
        }
    }
    e.adapters.push_back(a);
}

}  // namespace

void EnumAdapters(host::GpuSystem9* system) {
    KV_ASSERT(system);
    E().adapters.clear();
    for (u32 i = 0; i < system->adapterCount(); i++) Describe(system, i, host::GpuDeviceType::Hal);
    E().adapters.shrink_to_fit();
}

void ClearAdapters() {
    E().adapters.clear();
}

void ForgetVideoMemory() {
    E().memoryKnown = false;
    E().memory = 0;
}

}  // namespace IDx9

// Reads a size in megabytes and returns bytes, or 0 for null or text without a leading number.
// Base 0 also accepts hex and octal, and trailing text is ignored. Results that do not fit
// saturate: "64" gives 67108864, "4096" gives 0xFFFFFFFF.
u32 Dx9EnumParseMemoryText(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    unsigned long long mb = std::strtoull(text, &end, 0);
    if (end == text) return 0;
    u64 bytes = u64(mb) << 20;
    // The first test catches counts so large that the shift itself would have lost their high
    // bits.
    if (mb > 0xFFFFF || bytes > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return u32(bytes);
}

u32 Dx9EnumAdapterCount() {
    return u32(IDx9::E().adapters.size());
}

// Copies the record out and returns 1; for an index past the end it returns 0 and leaves out
// untouched.
u32 Dx9EnumGetAdapter(u32 index, IDx9::DxAdapter* out) {
    if (index >= IDx9::E().adapters.size()) return 0;
    *out = IDx9::E().adapters[index];
    return 1;
}

u32 Dx9EnumCommand(const void* command) {
    GrDdiEnumerate cmd = GrDdiRead<GrDdiEnumerate>(command);
    host::GpuSystem9* system = Dx9BindGet();
    if (!system) return DDI_NO_RUNTIME;
    IDx9::DxAdapter a;
    if (!Dx9EnumGetAdapter(cmd.adapter, &a)) return DDI_NO_DEVICE;
    // Each output is optional. The adapter identifier is fetched only when there is a buffer with
    // room for text.
    if (cmd.text && cmd.textCapacity) {
        host::GpuAdapterIdentifier id;
        DX9_CHECK(system->adapterIdentifier(a.ordinal, 0, id));
        DxEnumCopyText(id.description, cmd.text, cmd.textCapacity);
    }
    if (cmd.caps) *cmd.caps = a.capabilities;
    if (cmd.videoMemory) *cmd.videoMemory = a.videoMemory;
    return DDI_OK;
}

u32 Dx9Enum2Command(const void* command) {
    GrDdiEnumerate2 cmd = GrDdiRead<GrDdiEnumerate2>(command);
    host::GpuSystem9* system = Dx9BindGet();
    if (!system) return DDI_NO_RUNTIME;
    IDx9::DxAdapter a;
    if (!Dx9EnumGetAdapter(cmd.adapter, &a)) return DDI_NO_DEVICE;
    // Lets a caller step modeIndex up from 0 until this code ends the walk. The system is asked
    // with the record's ordinal, not the list index.
    if (cmd.modeIndex >= system->adapterModeCount(a.ordinal, host::GpuFormat::X8R8G8B8)) return DDI_NO_MORE_MODES;
    host::GpuDisplayMode mode;
    DX9_CHECK(system->enumAdapterModes(a.ordinal, host::GpuFormat::X8R8G8B8, cmd.modeIndex, mode));
    DxEnumWriteMode(mode, cmd.width, cmd.height, cmd.bitsPerPixel, cmd.refreshRate);
    return DDI_OK;
}
