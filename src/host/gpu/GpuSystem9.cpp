/*
 * Describes one software adapter, number 0, from fixed tables and the settings in GpuFaults, and
 * builds devices on it. Another adapter number is answered with InvalidCall, or with a mode count
 * of 0. Format questions go through FormatFind, whose entry says whether a format can serve as
 * depth or as a render target. The desktop mode is the one piece of changeable state kept here,
 * and all system objects share it.
 */
#include "host/gpu/GpuSystem9.h"

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuDeviceState.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuFormats.h"

#include <cstdio>

namespace host {

namespace {

struct ModeSize {
    u32 width, height;
};
// The position in this table is the mode number within a format, and both display formats use the
// same sizes.
const ModeSize kModes[] = {{800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 800},  {1280, 1024},
                           {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}};
constexpr u32 kRefresh = 60;

// Built on first use and returned by reference, so that setDesktopMode can overwrite the same
// object the queries read.
GpuDisplayMode& Desktop() {
    static GpuDisplayMode mode{1920, 1080, kRefresh, GpuFormat::X8R8G8B8};
    return mode;
}

bool IsDisplayFormat(GpuFormat f) {
    return f == GpuFormat::X8R8G8B8 || f == GpuFormat::R5G6B5;
}

bool IsDepthFormat(GpuFormat f) {
    return f == GpuFormat::D24S8 || f == GpuFormat::D24X8 || f == GpuFormat::D16;
}

}  // namespace

namespace IGpu {

void FillCaps(GpuCaps& c) {
    // Clears whatever the caller had in the structure. Fields not set below, such as
    // maxActiveLights, therefore read 0 until FillCaps8 sets them.
    c = GpuCaps{};
    c.deviceType = GpuDeviceType::Hal;
    c.adapterOrdinal = 0;
    c.caps2 = GpuCaps2::CanManageResource | GpuCaps2::FullScreenGamma;
    c.devCaps = GpuDevCaps::HwTransformAndLight | GpuDevCaps::HwRasterization | GpuDevCaps::PureDevice;
    // Any texture size: neither the power-of-two flag nor its conditional form.
    c.textureCaps = GpuTextureCaps::Perspective | GpuTextureCaps::Alpha | GpuTextureCaps::MipMap |
                    GpuTextureCaps::CubeMap;
    c.textureFilterCaps = GpuFilterCaps::MinPoint | GpuFilterCaps::MinLinear | GpuFilterCaps::MipPoint |
                          GpuFilterCaps::MipLinear | GpuFilterCaps::MagPoint | GpuFilterCaps::MagLinear;
    c.cubeTextureFilterCaps = c.textureFilterCaps;
    c.maxTextureWidth = c.maxTextureHeight = 4096;
    // Goes with the filter flags above, which leave out MinAnisotropic. Raise both together.
    c.maxAnisotropy = 1;
    c.maxUserClipPlanes = 0;
    c.maxTextureBlendStages = 8;
    c.maxSimultaneousTextures = 8;
    c.maxPrimitiveCount = 0xFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    c.maxStreams = 16;
    // The low two bytes hold major and minor version: 0x0101 is vertex shader 1.1, and 0x0103
    // below is pixel shader 1.3.
    c.vertexShaderVersion = 0xFFFE0101;
    c.maxVertexShaderConst = 256;
    c.pixelShaderVersion = 0xFFFF0103;
    c.pixelShader1xMaxValue = 8.0f;
    // Stays last so that an edit wins over every value set above.
    if (GpuFaults::get().editCaps) GpuFaults::get().editCaps(c);
}

// Compares the size only; refresh rate and format play no part.
bool IsDisplayMode(u32 width, u32 height) {
    for (const ModeSize& m : kModes)
        if (m.width == width && m.height == height) return true;
    // The desktop's own mode is a display mode too.
    return width == Desktop().width && height == Desktop().height;
}

GpuDisplayMode DesktopMode() {
    return Desktop();
}

}  // namespace IGpu

// Takes effect at once for every system object, in adapterDisplayMode, DesktopMode and
// IsDisplayMode. The numbered mode lists come from kModes and do not change.
void GpuSystem9::setDesktopMode(const GpuDisplayMode& mode) {
    Desktop() = mode;
}

GpuSystem9* bindGpuSystem9() {
    if (GpuFaults::get().systemUnavailable) return nullptr;
    return new GpuSystem9();
}

GpuStatus GpuSystem9::deviceCaps(u32 adapter, GpuDeviceType type, GpuCaps& out) const {
    // The adapter is checked before the type, so a call with both wrong gets InvalidCall. Neither
    // refusal touches out.
    if (adapter != 0) return GpuStatus::InvalidCall;
    if (type != GpuDeviceType::Hal) return GpuStatus::NotAvailable;
    IGpu::FillCaps(out);
    return GpuStatus::Ok;
}

GpuStatus GpuSystem9::adapterIdentifier(u32 adapter, u32, GpuAdapterIdentifier& out) const {
    if (adapter != 0) return GpuStatus::InvalidCall;
    // Fields not filled below, such as subSysId and revision, come out as zero instead of keeping
    // old content.
    out = GpuAdapterIdentifier{};
    out.driver = "kvsoftgpu";
    out.description = "Korvane software device";
    out.deviceName = "display0";
    out.driverVersion = GpuFaults::get().driverVersion;
    out.vendorId = GpuFaults::get().vendorId;
    out.deviceId = GpuFaults::get().deviceId;
    return GpuStatus::Ok;
}

GpuStatus GpuSystem9::adapterDisplayMode(u32 adapter, GpuDisplayMode& out) const {
    if (adapter != 0) return GpuStatus::InvalidCall;
    out = Desktop();
    return GpuStatus::Ok;
}

u32 GpuSystem9::adapterModeCount(u32 adapter, GpuFormat format) const {
    // An unknown format counts as having no modes, which lets enumAdapterModes rely on this count
    // as its only check.
    if (adapter != 0 || !IsDisplayFormat(format)) return 0;
    return u32(std::size(kModes));
}

GpuStatus GpuSystem9::enumAdapterModes(u32 adapter, GpuFormat format, u32 mode, GpuDisplayMode& out) const {
    // Covers a wrong adapter and a wrong format as well: their count is 0, so even mode 0 is
    // refused before kModes is indexed.
    if (mode >= adapterModeCount(adapter, format)) return GpuStatus::InvalidCall;
    out = {kModes[mode].width, kModes[mode].height, kRefresh, format};
    return GpuStatus::Ok;
}

GpuStatus GpuSystem9::checkDeviceFormat(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat, u32 usage,
                                        GpuResourceType resource, GpuFormat format) const {
    if (adapter != 0) return GpuStatus::InvalidCall;
    if (type != GpuDeviceType::Hal || !IsDisplayFormat(adapterFormat)) return GpuStatus::NotAvailable;
    // Buffers are accepted before the lookup, so their format and usage are not examined.
    if (resource == GpuResourceType::VertexBuffer || resource == GpuResourceType::IndexBuffer) return GpuStatus::Ok;
    if (resource != GpuResourceType::Texture && resource != GpuResourceType::Surface &&
        resource != GpuResourceType::CubeTexture)
        return GpuStatus::NotAvailable;
    const IGpu::FormatInfo* info = IGpu::FormatFind(format);
    if (!info) return GpuStatus::NotAvailable;
    // Decides the case alone: with DepthStencil set, a RenderTarget bit in the same usage is not
    // looked at.
    if (usage & GpuUsage::DepthStencil) return info->depth ? GpuStatus::Ok : GpuStatus::NotAvailable;
    // Without the DepthStencil usage a depth format passes as a plain surface but not as a texture
    // or cube texture.
    if (info->depth) return resource == GpuResourceType::Surface ? GpuStatus::Ok : GpuStatus::NotAvailable;
    if ((usage & GpuUsage::RenderTarget) && !info->renderTarget) return GpuStatus::NotAvailable;
    return GpuStatus::Ok;
}

GpuStatus GpuSystem9::checkDepthStencilMatch(u32 adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                             GpuFormat renderTarget, GpuFormat depth) const {
    if (adapter != 0) return GpuStatus::InvalidCall;
    if (type != GpuDeviceType::Hal || !IsDisplayFormat(adapterFormat) || !IsDepthFormat(depth))
        return GpuStatus::NotAvailable;
    const IGpu::FormatInfo* info = IGpu::FormatFind(renderTarget);
    // Any of the three depth formats goes with any format that can be a render target; their bit
    // depths are not compared.
    return info && info->renderTarget ? GpuStatus::Ok : GpuStatus::NotAvailable;
}

GpuStatus GpuSystem9::checkDeviceMultiSampleType(u32 adapter, GpuDeviceType type, GpuFormat surface, bool,
                                                 u32 multiSampleType, u32* qualityLevels) const {
    if (adapter != 0) return GpuStatus::InvalidCall;
    // Zeroed before the checks below, so a NotAvailable answer comes with 0 levels. A wrong
    // adapter returns earlier and leaves the value alone.
    if (qualityLevels) *qualityLevels = 0;
    const IGpu::FormatInfo* info = IGpu::FormatFind(surface);
    // Type 0, no multisampling, is always reported. Types 2 and 4 and the non-maskable type need
    // the reportMultisample setting.
    const bool reported = multiSampleType == 0 ||
                          (GpuFaults::get().reportMultisample &&
                           (multiSampleType == 2 || multiSampleType == 4 || multiSampleType == GpuMultisampleNonMaskable));
    if (type != GpuDeviceType::Hal || !info || !reported) return GpuStatus::NotAvailable;
    if (qualityLevels) *qualityLevels = 1;
    return GpuStatus::Ok;
}

GpuStatus GpuSystem9::createDevice(u32 adapter, GpuDeviceType type, uintptr_t focusWindow, u32 behaviour,
                                   GpuPresentParams& params, GpuDevice9** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    if (adapter != 0) return GpuStatus::InvalidCall;
    if (type != GpuDeviceType::Hal) return GpuStatus::NotAvailable;
    u32 processing = behaviour & (GpuCreate::SoftwareVertexProcessing | GpuCreate::HardwareVertexProcessing |
                                  GpuCreate::MixedVertexProcessing);
    // Exactly one processing bit must be set. Clearing the lowest set bit leaves 0 only for a
    // single bit: 0x40 & 0x3F is 0, while 0x60 & 0x5F is 0x40 and is refused.
    if (processing == 0 || (processing & (processing - 1))) return GpuStatus::InvalidCall;
    auto* device = new GpuDevice9();
    GpuStatus status = device->build(params, false);
    if (status != GpuStatus::Ok) {
        // The device is given up through its reference count, and the caller's pointer stays null.
        device->release();
        return status;
    }
    // Stored only after build has succeeded, so build cannot read these two from the state.
    device->st_->focusWindow = focusWindow;
    device->st_->behaviour = behaviour;
    *out = device;
    return GpuStatus::Ok;
}

std::string GpuSystem9::videoMemoryText() const {
    if (!GpuFaults::get().videoMemoryText.empty()) return GpuFaults::get().videoMemoryText;
    char buf[32];
    // The shift divides by 1048576 and drops the remainder: 268435456 bytes give "256 MB".
    std::snprintf(buf, sizeof buf, "%u MB", u32(GpuFaults::get().videoMemoryBytes >> 20));
    return buf;
}

u64 GpuSystem9::availableVideoMemory() const {
    return GpuFaults::get().videoMemoryBytes;
}

}  // namespace host
