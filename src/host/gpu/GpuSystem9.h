#pragma once
// The software device's system object: one adapter, what it can do, its display
// modes and format checks, and device creation.

#include "host/gpu/GpuObject.h"
#include "host/gpu/GpuTypes.h"

#include <string>

namespace host {

class GpuDevice9;

// Capability bits, by the words that carry them.
namespace GpuDevCaps {
inline constexpr u32 HwTransformAndLight = 0x10000, HwRasterization = 0x80000, PureDevice = 0x100000;
}
namespace GpuCaps2 {
inline constexpr u32 FullScreenGamma = 0x20000, CanRenderWindowed = 0x80000, CanManageResource = 0x10000000;
}
namespace GpuTextureCaps {
inline constexpr u32 Perspective = 0x1, Pow2 = 0x2, Alpha = 0x4, CubeMap = 0x800, NonPow2Conditional = 0x100,
                     MipMap = 0x4000;
}
namespace GpuVtxPCaps {
inline constexpr u32 NoVsdtUByte4 = 0x80;
}
namespace GpuFilterCaps {
inline constexpr u32 MinPoint = 0x100, MinLinear = 0x200, MinAnisotropic = 0x400, MipPoint = 0x10000,
                     MipLinear = 0x20000, MagPoint = 0x1000000, MagLinear = 0x2000000;
}

struct GpuCaps {
    GpuDeviceType deviceType = GpuDeviceType::Hal;
    u32 adapterOrdinal = 0;
    u32 caps2 = 0;
    u32 devCaps = 0;
    u32 textureCaps = 0;
    u32 textureFilterCaps = 0;
    u32 cubeTextureFilterCaps = 0;
    u32 maxTextureWidth = 0, maxTextureHeight = 0;
    u32 maxAnisotropy = 0;
    u32 maxUserClipPlanes = 0;
    u32 maxTextureBlendStages = 0;
    u32 maxSimultaneousTextures = 0;
    u32 maxPrimitiveCount = 0;
    u32 maxVertexIndex = 0;
    u32 maxStreams = 0;
    u32 vertexShaderVersion = 0;
    u32 maxVertexShaderConst = 0;
    u32 pixelShaderVersion = 0;
    float pixelShader1xMaxValue = 0;
    // Transform and lighting without a program (the Direct3D 8 face).
    u32 vertexProcessingCaps = 0;
    u32 maxActiveLights = 0;
    u32 maxVertexBlendMatrixIndex = 0;
};

struct GpuAdapterIdentifier {
    std::string driver;
    std::string description;
    std::string deviceName;
    u64 driverVersion = 0;  // product, version, subversion, build: 16 bits each, high to low
    u32 vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    u8 deviceIdentifier[16] = {};
    u32 whqlLevel = 0;
};

class GpuSystem9 : public GpuObject {
public:
    u32 adapterCount() const { return 1; }
    GpuStatus deviceCaps(u32 adapter, GpuDeviceType type, GpuCaps& out) const;
    GpuStatus adapterIdentifier(u32 adapter, u32 flags, GpuAdapterIdentifier& out) const;
    GpuStatus adapterDisplayMode(u32 adapter, GpuDisplayMode& out) const;
    u32 adapterModeCount(u32 adapter, GpuFormat format) const;
    GpuStatus enumAdapterModes(u32 adapter, GpuFormat format, u32 mode, GpuDisplayMode& out) const;
    GpuStatus checkDeviceFormat(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat, u32 usage,
                                GpuResourceType resource, GpuFormat format) const;
    GpuStatus checkDepthStencilMatch(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                     GpuFormat renderTarget, GpuFormat depth) const;
    GpuStatus checkDeviceMultiSampleType(u32 adapter, GpuDeviceType type, GpuFormat surface, bool windowed,
                                         u32 multiSampleType, u32* qualityLevels) const;
    GpuStatus createDevice(u32 adapter, GpuDeviceType type, uintptr_t focusWindow, u32 behaviour,
                           GpuPresentParams& params, GpuDevice9** out);

    // Video memory as a diagnostics report gives it ("256 MB"), and in bytes.
    std::string videoMemoryText() const;
    u64 availableVideoMemory() const;

    // The desktop's display mode (headless: a fixed mode a test may change).
    static void setDesktopMode(const GpuDisplayMode& mode);

private:
    friend GpuSystem9* bindGpuSystem9();
    GpuSystem9() = default;
    ~GpuSystem9() override = default;
};

// A new reference to the system, or null when it is switched off (GpuFaults).
GpuSystem9* bindGpuSystem9();

// What the device reports about itself; shared by the system and its devices.
namespace IGpu {
void FillCaps(GpuCaps& caps);
bool IsDisplayMode(u32 width, u32 height);
GpuDisplayMode DesktopMode();
}  // namespace IGpu

}  // namespace host
