/*
 * Checks how the Direct3D 8 back end describes display adapters: which workaround bits a chip and
 * driver get, and what the enumeration commands answer. The first test hands plain numbers to the
 * rule function, while the others shape the reported device through the shared GpuFaults record
 * and then go through DxDdiExecute or DxGetAdapter. The binding to the runtime outlives a single
 * call, so a test resets it before it changes the reported device and asks again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/core/GrDdi.h"
#include "graphics/d3d8/DxDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "host/gpu/GpuDiag.h"

using namespace IDx8;
using host::GpuFaults;

namespace {

// Packs a four-part driver version with the first part in the top 16 bits, so plain integer
// comparison orders versions: 6.14.10.6176 is below 6.14.10.6177, and both are above 4.13.1.1241.
// A part above 65535 would spill into its neighbour.
constexpr u64 V(u64 a, u64 b, u64 c, u64 d) {
    return a << 48 | b << 32 | c << 16 | d;
}

// Where a rule depends on the driver, two rows sit on either side of its bound: nvidia class 45
// has 0x200000 at 6.14.10.6176 and has lost it at 6.14.10.6177. An expected value is the OR of the
// rules that apply, so changing one rule can touch several rows.
TEST(DxCompat, RulesOfFamiliesClassesSystemsAndDrivers) {
    struct Case {
        const char* name;
        u32 family, deviceClass, os;
        u64 driver;
        u32 expected;
    } cases[] = {
        {"unknown chip", 0, 0, 0, V(6, 14, 10, 9000), 0},
        {"intel, any class", 4, 1, 0, V(1, 0, 0, 0), 0x80},
        {"intel class 27", 4, 27, 0, V(1, 0, 0, 0), 0x80 | 0x1000 | 0x4000000},
        {"intel class 30", 4, 30, 0, V(1, 0, 0, 0), 0x80 | 0x2000040 | 0x8000000},
        {"nvidia class 38 on a new driver", 6, 38, 4, V(6, 14, 10, 9000), 0x20 | 0x800000},
        {"nvidia 4.13.1.1240 only", 6, 45, 0, V(4, 13, 1, 1240), 0x2000 | 0x100 | 0x400000 | 0x800000},
        {"nvidia 4.13.1.1241: above the only version", 6, 45, 0, V(4, 13, 1, 1241),
         0x2000 | 0x400000 | 0x800000},
        {"nvidia 6.14.10.6176: inside the old-driver range", 6, 45, 0, V(6, 14, 10, 6176),
         0x800000 | 0x200000},
        {"nvidia 6.14.10.6177: at the exclusive bound", 6, 45, 0, V(6, 14, 10, 6177), 0x800000},
        {"nvidia on system 2", 6, 45, 2, V(6, 14, 10, 9000), 0x800000 | 0x2},
        {"nvidia class 46 at 6.14.10.5672", 6, 46, 0, V(6, 14, 10, 5672), 0x800000 | 0x8 | 0x200 | 0x200000},
        {"nvidia class 46 at 6.14.10.5673", 6, 46, 0, V(6, 14, 10, 5673), 0x800000 | 0x200000},
        {"ati class 10 at 6.14.10.6496", 3, 10, 0, V(6, 14, 10, 6496), 0x40},
        {"ati class 10 at 6.14.10.6497", 3, 10, 0, V(6, 14, 10, 6497), 0},
        {"ati class 8 on system 1, new driver", 3, 8, 1, V(6, 14, 10, 7000), 0x4000 | 0x8800},
        {"ati on system 4 below 4.14.1.512", 3, 1, 1, V(4, 14, 1, 511), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DxCompatRules(c.family, c.deviceClass, c.os, c.driver), c.expected) << c.name;
}

class DxEnumTest : public ::testing::Test {
protected:
    // Both resets are needed because the fault record and the binding are process-wide and would
    // carry over from an earlier test.
    void SetUp() override {
        GpuFaults::reset();
        DxBindResetForTests();
    }
    void TearDown() override {
        DxBindResetForTests();
        GpuFaults::reset();
    }
    // Sends one enumeration command to adapter `adapter` and returns its result code. Device id 0
    // is used since no device has been created; `caps` and `memory` are written by the command,
    // and the tests also pass a null `memory`.
    static u32 Probe(u32 adapter, u32* caps, u32* memory, char16_t* text = nullptr, u32 capacity = 0) {
        GrDdiEnumerate cmd = GrDdiMake<GrDdiEnumerate>();
        cmd.adapter = adapter;
        cmd.caps = caps;
        cmd.videoMemory = memory;
        cmd.text = text;
        cmd.textCapacity = capacity;
        return DxDdiExecute(0, sizeof cmd, &cmd);
    }
};

TEST_F(DxEnumTest, ProbeReportsCapabilitiesMemoryAndCutDescription) {
    u32 caps = 0, memory = 0;
    // Filled with 'x' so that the check for a terminator in the last slot can't pass on an
    // untouched buffer.
    char16_t text[4] = {u'x', u'x', u'x', u'x'};
    ASSERT_EQ(Probe(0, &caps, &memory, text, 4), 0u);
    EXPECT_EQ(text[3], 0);
    EXPECT_NE(text[0], 0);
    EXPECT_TRUE(caps & DX8CAPS_ALWAYS);
    EXPECT_TRUE(caps & DX8CAPS_HAL);
    EXPECT_FALSE(caps & DX8CAPS_REFERENCE);
    EXPECT_EQ(memory, u32(256) << 20);
    // A capacity of 0 writes nothing.
    text[0] = u'x';
    ASSERT_EQ(Probe(0, &caps, &memory, text, 0), 0u);
    EXPECT_EQ(text[0], u'x');
    EXPECT_EQ(Probe(1, &caps, &memory), u32(DDI_NO_DEVICE));
    // Probing must not leave a device record behind.
    EXPECT_EQ(DxDdiTableSize(), 0u);
}

TEST_F(DxEnumTest, AdaptersOfKnownChipsGetWorkaroundsAndMemory) {
    struct Case {
        const char* name;
        u32 vendor, device;
        u32 workarounds, classA, classB, memory;
        const char16_t* vendorName;
    } cases[] = {
        {"unknown chip", 0x1234, 0x1, 0, 1, 1, u32(256) << 20, u""},
        {"intel 0x7800: 16 MB", 0x8086, 0x7800, 0x80 | 0x4000000, 0, 0, 0x1000000, u"intel"},
        {"intel 0x2582: 64 MB", 0x8086, 0x2582, 0x80 | 0x2000040 | 0x8000000, 1, 1, 0x4000000, u"intel"},
        {"ati 0x4337: class 10", 0x1002, 0x4337, 0, 1, 1, u32(256) << 20, u"ati"},
        {"ati 0x5144: class 14", 0x1002, 0x5144, 0x10, 1, 0, u32(256) << 20, u"ati"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxBindResetForTests();
        GpuFaults::get().vendorId = c.vendor;
        GpuFaults::get().deviceId = c.device;
        GpuFaults::get().driverVersion = V(9, 0, 0, 1);
        ASSERT_TRUE(DxBindGet());
        DxAdapter a;
        ASSERT_TRUE(DxGetAdapter(0, &a));
        // Bit 0 is masked out, so this table says nothing about it.
        EXPECT_EQ(a.workarounds & ~0x1u, c.workarounds);
        EXPECT_EQ(a.classA, c.classA);
        EXPECT_EQ(a.classB, c.classB);
        EXPECT_EQ(a.videoMemory, c.memory);
        EXPECT_EQ(std::u16string(a.vendorName), std::u16string(c.vendorName));
        // Of the rows here only intel 0x2582 has this bit, and its adapter must then offer vertex
        // shaders.
        if (c.workarounds & 0x2000000) {
            EXPECT_TRUE(a.capabilities & DX8CAPS_VERTEX_SHADERS);
        }
    }
}

TEST_F(DxEnumTest, CapabilityRulesFollowTheDeviceReport) {
    struct Case {
        const char* name;
        std::function<void(host::GpuCaps&)> edit;
        u32 present, absent;
    } cases[] = {
        {"as reported", nullptr, DX8CAPS_HW_RASTER | DX8CAPS_HW_TNL | DX8CAPS_ALWAYS, DX8CAPS_REFERENCE},
        {"no pixel shaders drops vertex shaders",
         [](host::GpuCaps& c) { c.pixelShaderVersion = 0xFFFF0000; }, 0,
         DX8CAPS_PIXEL_SHADERS | DX8CAPS_VERTEX_SHADERS | DX8CAPS_VS_USABLE},
        {"no UBYTE4", [](host::GpuCaps& c) { c.vertexProcessingCaps |= host::GpuVtxPCaps::NoVsdtUByte4; }, 0,
         DX8CAPS_UBYTE4},
        {"power-of-two textures only",
         [](host::GpuCaps& c) {
             c.textureCaps |= host::GpuTextureCaps::Pow2;
             c.textureCaps &= ~host::GpuTextureCaps::NonPow2Conditional;
         },
         0, DX8CAPS_NONPOW2},
    };
    // A mask of 0 in `present` or `absent` makes that check hold trivially, so a row states only
    // the side it cares about.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh binding the next probe could still answer from the previous row's
        // capabilities.
        DxBindResetForTests();
        GpuFaults::get().editCaps = c.edit;
        u32 caps = 0;
        ASSERT_EQ(Probe(0, &caps, nullptr), 0u);
        EXPECT_EQ(caps & c.present, c.present);
        EXPECT_EQ(caps & c.absent, 0u);
        DxAdapter a;
        ASSERT_TRUE(DxGetAdapter(0, &a));
        // The marker must agree with the capability bit of the same adapter: 128 with vertex
        // shaders, 0 without.
        EXPECT_EQ(a.vertexShaderMarker, caps & DX8CAPS_VERTEX_SHADERS ? 128u : 0u);
    }
}

TEST_F(DxEnumTest, AdapterWithoutHardwareRasterHasNoEntry) {
    GpuFaults::get().editCaps = [](host::GpuCaps& c) { c.devCaps &= ~host::GpuDevCaps::HwRasterization; };
    u32 caps = 0;
    EXPECT_EQ(Probe(0, &caps, nullptr), u32(DDI_NO_DEVICE));
    // The edited capabilities go first, so the second probe can fail only for the missing runtime
    // and not for the missing hardware rasterizer.
    GpuFaults::reset();
    DxBindResetForTests();
    GpuFaults::get().system8Unavailable = true;
    EXPECT_EQ(Probe(0, &caps, nullptr), u32(DDI_NO_RUNTIME));
}

TEST_F(DxEnumTest, DisplayModesReportDepthAndEnd) {
    std::vector<u32> bits;
    // The loop has no bound of its own: it ends when the command answers DDI_NO_MORE_MODES, and
    // the assertion on 1000 stops a back end that never does.
    for (u32 i = 0;; i++) {
        u32 w = 0, h = 0, b = 0, r = 0;
        GrDdiEnumerate2 cmd = GrDdiMake<GrDdiEnumerate2>();
        cmd.modeIndex = i;
        cmd.width = &w, cmd.height = &h, cmd.bitsPerPixel = &b, cmd.refreshRate = &r;
        u32 result = DxDdiExecute(0, sizeof cmd, &cmd);
        if (result == DDI_NO_MORE_MODES) break;
        ASSERT_EQ(result, 0u);
        EXPECT_GT(w * h, 0u);
        bits.push_back(b);
        ASSERT_LT(i, 1000u);
    }
    // The 32-bit modes come first and report 24 bits; the 16-bit ones 16.
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(bits.front(), 24u);
    EXPECT_EQ(bits.back(), 16u);
    // An adapter that doesn't exist is told apart from a mode index past the end.
    GrDdiEnumerate2 cmd = GrDdiMake<GrDdiEnumerate2>();
    cmd.adapter = 1;
    EXPECT_EQ(DxDdiExecute(0, sizeof cmd, &cmd), u32(DDI_NO_DEVICE));
}

}  // namespace
