/*
 * Checks the adapter queries and device creation of the graphics system that bindGpuSystem9
 * returns. The fixture binds a fresh system for each test and puts the shared GpuFaults switches
 * back to their defaults on both sides of it. Tests then query the system directly, or set
 * switches first and expect the answers to change. Desktop mode is a second piece of shared state,
 * set through a static call that the fixture does not undo, so a test that changes it must put it
 * back itself.
 */
#include "host/gpu/GpuDevice9.h"

#include <gtest/gtest.h>

namespace host {
namespace {

class GpuSystemTest : public ::testing::Test {
protected:
    // The reset has to come before the bind: with systemUnavailable still set, bindGpuSystem9
    // returns null. A failed assertion here makes the framework skip the test body.
    void SetUp() override {
        GpuFaults::reset();
        system_ = bindGpuSystem9();
        ASSERT_NE(system_, nullptr);
    }
    // Drops the reference taken in SetUp, then clears whatever switches the test set, so that a
    // test may leave them set when it ends.
    void TearDown() override {
        system_->release();
        GpuFaults::reset();
    }
    GpuSystem9* system_ = nullptr;
};

// These are the answers with no switch set; the next test overrides some of them, such as the
// constant count of 256.
TEST_F(GpuSystemTest, ReportsOneHardwareAdapterWithTheCapabilitiesTheBackEndChoosesBy) {
    EXPECT_EQ(system_->adapterCount(), 1u);
    GpuCaps caps;
    ASSERT_EQ(system_->deviceCaps(0, GpuDeviceType::Hal, caps), GpuStatus::Ok);
    EXPECT_TRUE(caps.devCaps & GpuDevCaps::HwRasterization);
    EXPECT_TRUE(caps.devCaps & GpuDevCaps::HwTransformAndLight);
    EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps.maxVertexShaderConst, 256u);
    EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0103u);
    EXPECT_EQ(caps.maxUserClipPlanes, 0u);
    EXPECT_EQ(caps.maxTextureBlendStages, 8u);
    EXPECT_EQ(caps.textureCaps & GpuTextureCaps::Pow2, 0u);  // any texture size
    EXPECT_EQ(caps.textureFilterCaps & GpuFilterCaps::MinAnisotropic, 0u);
    EXPECT_TRUE(caps.textureFilterCaps & GpuFilterCaps::MipLinear);
    EXPECT_TRUE(caps.caps2 & GpuCaps2::FullScreenGamma);
    EXPECT_TRUE(caps.textureCaps & GpuTextureCaps::CubeMap);
    // Each filter bit is tested on its own and printed on failure, so the message tells which of
    // the four is absent.
    for (u32 f : {GpuFilterCaps::MinPoint, GpuFilterCaps::MinLinear, GpuFilterCaps::MipPoint, GpuFilterCaps::MipLinear})
        EXPECT_TRUE(caps.cubeTextureFilterCaps & f) << f;
    // The two refusals differ: index 1 is past the single adapter and is an invalid call, while a
    // device type that is not offered on a valid adapter is merely not available.
    EXPECT_EQ(system_->deviceCaps(1, GpuDeviceType::Hal, caps), GpuStatus::InvalidCall);
    EXPECT_EQ(system_->deviceCaps(0, GpuDeviceType::Ref, caps), GpuStatus::NotAvailable);

    GpuAdapterIdentifier id;
    ASSERT_EQ(system_->adapterIdentifier(0, 0, id), GpuStatus::Ok);
    EXPECT_FALSE(id.description.empty());
    EXPECT_EQ(system_->videoMemoryText(), "256 MB");
    // The byte count must agree with the text above: 256 shifted left by 20 is 268435456 bytes.
    // The u64 keeps the shift in 64-bit arithmetic.
    EXPECT_EQ(system_->availableVideoMemory(), u64(256) << 20);
}

// The system was bound in SetUp, before these switches are set, so the test also requires that
// they take effect on a system already bound.
TEST_F(GpuSystemTest, TestSwitchesChangeTheIdentityCapabilitiesAndMemoryText) {
    GpuFaults& f = GpuFaults::get();
    f.vendorId = 0x10DE;
    f.deviceId = 0x0322;
    // Four 16-bit fields packed from the top down, here 6, 14, 10 and 5670; the u64 casts are
    // needed because shifts by 32 and 48 do not fit a 32-bit operand.
    f.driverVersion = (u64(6) << 48) | (u64(14) << 32) | (u64(10) << 16) | 5670;
    // The hook edits the capabilities the caller receives, so a test can alter one field and leave
    // the others as reported.
    f.editCaps = [](GpuCaps& c) { c.maxVertexShaderConst = 8192; };
    f.videoMemoryText = "64 MB (shared)";
    GpuAdapterIdentifier id;
    ASSERT_EQ(system_->adapterIdentifier(0, 0, id), GpuStatus::Ok);
    EXPECT_EQ(id.vendorId, 0x10DEu);
    EXPECT_EQ(id.deviceId, 0x0322u);
    EXPECT_EQ(id.driverVersion, f.driverVersion);
    GpuCaps caps;
    ASSERT_EQ(system_->deviceCaps(0, GpuDeviceType::Hal, caps), GpuStatus::Ok);
    EXPECT_EQ(caps.maxVertexShaderConst, 8192u);
    EXPECT_EQ(system_->videoMemoryText(), "64 MB (shared)");
}

TEST_F(GpuSystemTest, ListsDisplayModesFrom800x600To1920x1080) {
    for (GpuFormat f : {GpuFormat::X8R8G8B8, GpuFormat::R5G6B5}) {
        u32 n = system_->adapterModeCount(0, f);
        // Asserted rather than expected, since n is unsigned: with no modes, n - 1 below would
        // wrap round to a huge index.
        ASSERT_GT(n, 1u);
        GpuDisplayMode first, last;
        ASSERT_EQ(system_->enumAdapterModes(0, f, 0, first), GpuStatus::Ok);
        ASSERT_EQ(system_->enumAdapterModes(0, f, n - 1, last), GpuStatus::Ok);
        EXPECT_EQ(first.width, 800u);
        EXPECT_EQ(first.height, 600u);
        EXPECT_EQ(last.width, 1920u);
        EXPECT_EQ(last.height, 1080u);
        EXPECT_EQ(last.format, f);
        // Valid indices run from 0 to n - 1, so n itself is the first one refused. It comes last
        // because the contents of the mode no longer matter by then.
        EXPECT_EQ(system_->enumAdapterModes(0, f, n, last), GpuStatus::InvalidCall);
    }
    // A format with no display modes gives a count of zero, not an error. The same format is still
    // accepted for textures and render targets in the format checks.
    EXPECT_EQ(system_->adapterModeCount(0, GpuFormat::A8R8G8B8), 0u);
    GpuDisplayMode desktop;
    ASSERT_EQ(system_->adapterDisplayMode(0, desktop), GpuStatus::Ok);
    EXPECT_EQ(desktop.format, GpuFormat::X8R8G8B8);
}

TEST_F(GpuSystemTest, FormatChecksMatchWhatTheDeviceCreates) {
    struct Row {
        u32 usage;
        GpuResourceType type;
        GpuFormat format;
        GpuStatus expected;
    };
    // The answer depends on usage and resource type as well as format: V8U8 and Dxt1 pass as plain
    // textures but not as render targets, and X8R8G8B8 is refused as a depth format.
    const Row rows[] = {
        {0, GpuResourceType::Texture, GpuFormat::A8R8G8B8, GpuStatus::Ok},
        {0, GpuResourceType::Texture, GpuFormat::A4R4G4B4, GpuStatus::Ok},
        {0, GpuResourceType::Texture, GpuFormat::Dxt1, GpuStatus::Ok},
        {0, GpuResourceType::Texture, GpuFormat::Dxt5, GpuStatus::Ok},
        {0, GpuResourceType::Texture, GpuFormat::A8L8, GpuStatus::Ok},
        {0, GpuResourceType::Texture, GpuFormat::V8U8, GpuStatus::Ok},
        {0, GpuResourceType::Texture, GpuFormat::R32F, GpuStatus::Ok},
        {0, GpuResourceType::CubeTexture, GpuFormat::A8R8G8B8, GpuStatus::Ok},
        {0, GpuResourceType::VolumeTexture, GpuFormat::A8R8G8B8, GpuStatus::NotAvailable},
        {GpuUsage::RenderTarget, GpuResourceType::Texture, GpuFormat::V8U8, GpuStatus::NotAvailable},
        {GpuUsage::RenderTarget, GpuResourceType::Texture, GpuFormat::A8R8G8B8, GpuStatus::Ok},
        {GpuUsage::RenderTarget, GpuResourceType::Texture, GpuFormat::R5G6B5, GpuStatus::Ok},
        {GpuUsage::RenderTarget, GpuResourceType::Texture, GpuFormat::L8, GpuStatus::NotAvailable},
        {GpuUsage::RenderTarget, GpuResourceType::Texture, GpuFormat::Dxt1, GpuStatus::NotAvailable},
        {GpuUsage::DepthStencil, GpuResourceType::Surface, GpuFormat::D24S8, GpuStatus::Ok},
        {GpuUsage::DepthStencil, GpuResourceType::Surface, GpuFormat::D16, GpuStatus::Ok},
        {GpuUsage::DepthStencil, GpuResourceType::Surface, GpuFormat::X8R8G8B8, GpuStatus::NotAvailable},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(system_->checkDeviceFormat(0, GpuDeviceType::Hal, GpuFormat::X8R8G8B8, r.usage, r.type, r.format),
                  r.expected)
            << "format " << u32(r.format) << " usage " << r.usage;
    }
    EXPECT_EQ(system_->checkDepthStencilMatch(0, GpuDeviceType::Hal, GpuFormat::X8R8G8B8, GpuFormat::A8R8G8B8,
                                              GpuFormat::D24S8),
              GpuStatus::Ok);
    // Starts at a value the check does not expect, so the 1 found afterwards must have been
    // written by the call.
    u32 quality = 99;
    EXPECT_EQ(system_->checkDeviceMultiSampleType(0, GpuDeviceType::Hal, GpuFormat::X8R8G8B8, false, 0, &quality),
              GpuStatus::Ok);
    EXPECT_EQ(quality, 1u);
    for (u32 type : {2u, 4u, GpuMultisampleNonMaskable})
        EXPECT_EQ(system_->checkDeviceMultiSampleType(0, GpuDeviceType::Hal, GpuFormat::X8R8G8B8, false, type, &quality),
                  GpuStatus::NotAvailable);
    // The test switch makes 2 and 4 samples reported.
    GpuFaults::get().reportMultisample = true;
    for (u32 type : {2u, 4u})
        EXPECT_EQ(system_->checkDeviceMultiSampleType(0, GpuDeviceType::Hal, GpuFormat::X8R8G8B8, false, type, &quality),
                  GpuStatus::Ok);
    // The switch covers just the sample counts 2 and 4; 8 stays refused while it is on.
    EXPECT_EQ(system_->checkDeviceMultiSampleType(0, GpuDeviceType::Hal, GpuFormat::X8R8G8B8, false, 8, &quality),
              GpuStatus::NotAvailable);
}

TEST_F(GpuSystemTest, TheDesktopsOwnModeIsAFullScreenMode) {
    // Tries a full-screen device of the given size and keeps only the status, releasing any device
    // at once so that one attempt cannot affect the next.
    auto create = [&](u32 width, u32 height) {
        GpuPresentParams p;
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        p.backBufferFormat = GpuFormat::X8R8G8B8;
        p.windowed = false;
        GpuDevice9* dev = nullptr;
        GpuStatus status = system_->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, p, &dev);
        if (dev) dev->release();
        return status;
    };
    const GpuDisplayMode desktop = IGpu::DesktopMode();
    // 640x480 is smaller than the first listed mode, 800x600, so it can be accepted only because
    // it equals the desktop's mode.
    GpuSystem9::setDesktopMode({640, 480, 60, GpuFormat::X8R8G8B8});
    EXPECT_EQ(create(640, 480), GpuStatus::Ok);
    // Restores the saved mode for later tests, and shows the other half of the rule: the size
    // accepted a moment ago is now refused. The check above is an EXPECT, so this line runs even
    // when it fails.
    GpuSystem9::setDesktopMode(desktop);
    EXPECT_EQ(create(640, 480), GpuStatus::InvalidCall);
}

TEST_F(GpuSystemTest, CreationRefusesParametersItCannotHonour) {
    struct Row {
        const char* what;
        u32 width, height;
        GpuFormat format;
        bool windowed;
        GpuFormat depth;
        u32 behaviour;
        GpuStatus expected;
    };
    const u32 hw = GpuCreate::HardwareVertexProcessing;
    // Each refused row spoils one thing. Windowed sizes are free, as 64x48 shows, but a
    // full-screen size must match a mode exactly: 800x600 passes and 801x600 does not.
    const Row rows[] = {
        {"windowed", 64, 48, GpuFormat::Unknown, true, GpuFormat::D24S8, hw, GpuStatus::Ok},
        {"full screen mode", 800, 600, GpuFormat::R5G6B5, false, GpuFormat::D16, hw | GpuCreate::PureDevice,
         GpuStatus::Ok},
        {"zero size", 0, 48, GpuFormat::X8R8G8B8, true, GpuFormat::D24S8, hw, GpuStatus::InvalidCall},
        {"no such mode", 801, 600, GpuFormat::X8R8G8B8, false, GpuFormat::D24S8, hw, GpuStatus::InvalidCall},
        {"colour depth format", 64, 48, GpuFormat::X8R8G8B8, true, GpuFormat::X8R8G8B8, hw, GpuStatus::InvalidCall},
        {"texture-only format", 64, 48, GpuFormat::Dxt1, true, GpuFormat::D24S8, hw, GpuStatus::InvalidCall},
        {"two processing kinds", 64, 48, GpuFormat::X8R8G8B8, true, GpuFormat::D24S8,
         hw | GpuCreate::SoftwareVertexProcessing, GpuStatus::InvalidCall},
    };
    for (const Row& r : rows) {
        // Built anew for every row because createDevice writes back into it, as the check for the
        // Unknown format below relies on.
        GpuPresentParams p;
        p.backBufferWidth = r.width;
        p.backBufferHeight = r.height;
        p.backBufferFormat = r.format;
        p.windowed = r.windowed;
        p.autoDepthStencil = true;
        p.autoDepthStencilFormat = r.depth;
        GpuDevice9* dev = nullptr;
        EXPECT_EQ(system_->createDevice(0, GpuDeviceType::Hal, 0, r.behaviour, p, &dev), r.expected) << r.what;
        // Status and pointer must agree: a device comes back exactly when the row expects Ok.
        EXPECT_EQ(dev != nullptr, r.expected == GpuStatus::Ok) << r.what;
        if (dev) {
            // Unknown asks the system to choose the back buffer format, and the choice is reported
            // in the caller's own parameters.
            if (r.format == GpuFormat::Unknown) {
                EXPECT_EQ(p.backBufferFormat, GpuFormat::X8R8G8B8);
            }
            dev->release();
        }
    }
}

TEST_F(GpuSystemTest, SwitchesFailBindingAndCreationForTests) {
    // The fixture already holds its system, so this switch affects only the new bind and system_
    // stays usable below.
    GpuFaults::get().systemUnavailable = true;
    EXPECT_EQ(bindGpuSystem9(), nullptr);
    GpuFaults::reset();

    // The failure is tied to the depth format requested, so the same parameters fail with D24S8
    // and succeed with D16, as a caller falling back to another depth format would find.
    GpuFaults::get().createFailsForDepth = {GpuFormat::D24S8};
    GpuPresentParams p;
    p.backBufferWidth = p.backBufferHeight = 8;
    p.autoDepthStencil = true;
    GpuDevice9* dev = nullptr;
    for (GpuFormat depth : {GpuFormat::D24S8, GpuFormat::D16}) {
        p.autoDepthStencilFormat = depth;
        GpuStatus status = system_->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, p, &dev);
        EXPECT_EQ(status, depth == GpuFormat::D24S8 ? GpuStatus::NotAvailable : GpuStatus::Ok);
    }
    // D16 comes last in the loop, so the device held here is the one from the successful attempt,
    // and it is the only one to release.
    ASSERT_NE(dev, nullptr);
    dev->release();
}

}  // namespace
}  // namespace host
