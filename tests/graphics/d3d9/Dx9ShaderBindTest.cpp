// Binding the vertex program of a material's pass and filling the constants it
// reads: light counts and haze in the configuration, global constants from the
// part or the device buffer, matrices, time and the pixel constants of a pass.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Dx9Kit.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "graphics/d3d9/Dx9ShaderCache.h"
#include "graphics/d3d9/Dx9ShaderGen.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuResources.h"
#include "host/gpu/ShaderWriter.h"
#include "host/win/HostDisplay.h"

using namespace host;
using IDx9::DxDevice;

namespace {

// Checks what binding a material's vertex program leaves on the device. The fixture patches two
// callbacks in the core table, opens a test device on it and makes a material with id 5. Tests
// then call the Dx9Shader functions and read back registers, the bound shader and the count of
// device calls. The device object carries the shared state (fog switches, shader cache, bound
// program), so a later step in a test sees what an earlier one bound. Call log and captured text
// are cleared wherever a count must cover the next step alone.
constexpr u32 kDev = 1;

// A material object of the test's own: one pass with fixed steps, or a precompiled program.
class TestMaterial : public IDx9::CDxMaterialShader {
public:
    TestMaterial(DxDevice* d, u32 id) : CDxMaterialShader(d, id) {}
    u32 ApplyPass(u32, IDx9::DxPassApply*) override { return 1; }
    u32 GetPassCount() const override { return 1; }
    // The step pointer goes straight into the vector below, so it holds until a test changes that
    // vector or the material goes away.
    void GetPassInfo(u32, IDx9::DxPassProgram* out) const override {
        out->vertexProgram = program;
        out->mode = mode;
        out->stepCount = u32(steps.size());
        out->stepCodes = steps.data();
    }
    u32 IsValid() const override { return 1; }
    // With -1 the pass gets a generated program keyed by its steps. A cache index from
    // Dx9ShaderCacheAddBlob selects a precompiled one instead.
    s32 program = -1;
    // The mode lands in the configuration from bit 8 up: 1 gives 0x100, and 1 + 8 gives 0x900.
    u32 mode = 1;  // oD0
    std::vector<u32> steps = {0};
};

// Index 9 lies past the three buffer entries, so a value for it can come from the part alone.
// Index 2 is the last entry of the buffer.
u32 FakeConstLookup(const char* name, u32) { return std::string(name) == "waterFresnel" ? 9 : 2; }

GrDeviceConstant gBuffer[3];
void FakeGetBuffer(u32, u32* count, const GrDeviceConstant** data) {
    *count = 3;
    *data = gBuffer;
}

// The buffer stores raw words, so the float's bit pattern is copied rather than its value
// converted.
u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}


// One constant of a part: its material constant index, then the four floats of a register. The
// assertion below keeps the array free of padding, since it is handed over as a bare pointer with
// a count of entries.
struct PartConstant {
    u32 id;
    float v[4];
};
static_assert(sizeof(PartConstant) == 20);

std::vector<std::string> gLog;
void CaptureLog(u32, const char16_t* text) {
    std::string s;
    // Narrowing each character is enough for the ASCII text the tests search for.
    for (const char16_t* p = text; *p; ++p) s += char(*p);
    gLog.push_back(s);
}

class Dx9ShaderBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        table = core.Table();
        // The callbacks are replaced in a copy of the table, before the device is opened with its
        // address. The table is a fixture member, so it outlives the device.
        table.GrMatConstLookup = FakeConstLookup;
        table.DdiDeviceGetBuffer = FakeGetBuffer;
        for (u32 i = 0; i < 3; ++i)
            for (u32 k = 0; k < 4; ++k) gBuffer[i].words[k] = Bits(float(10 * i + k));
        d = Dx9OpenTestDevice(kDev, core, &table, 64, 48);
        ASSERT_TRUE(d && d->device && d->shaderCache);
        // Haze mode depends on this switch, so tests start with fog on and change it themselves.
        d->fogOn = 1;
        // Nothing here deletes the material; the tests reach it through the device by its id, 5.
        material = new TestMaterial(d, 5);
        log().setEnabled(true);
        log().clear();
        gLog.clear();
        LogAddSink(CaptureLog);
    }
    void TearDown() override {
        LogRemoveSink(CaptureLog);
        Dx9CloseTestDevice(kDev);
    }
    GpuCallLog& log() { return d->device->callLog(); }
    // Asks the cache for the program of a given key. The same key gives the same pointer, so
    // comparing it with the bound shader tells whether the bind built exactly this configuration.
    // A wrong configuration shows up as a different pointer.
    GpuShader* Expected(u32 config, u32 fvf) {
        return Dx9ShaderCacheGetVertexShader(d->shaderCache, nullptr, DX9_SHADER_NO_INDEX, config, fvf,
                                             u32(material->steps.size()), material->steps.data(), d->boneCount);
    }
    std::vector<float> VertexRegisters(u32 first, u32 count) {
        std::vector<float> out(4 * count);
        d->device->getVertexShaderConstantF(first, out.data(), count);
        return out;
    }
    std::vector<float> PixelRegister(u32 reg) {
        std::vector<float> out(4);
        d->device->getPixelShaderConstantF(reg, out.data(), 1);
        return out;
    }

    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
    TestMaterial* material = nullptr;
};

TEST_F(Dx9ShaderBindTest, ConfigurationCarriesLightsHazeAndMode) {
    struct Row {
        u32 renderFlags, dirs, points, fogOn, hazeOn, config;
    };
    // Bits 0-2 hold the directional count, bits 3-5 the point count, bits 6-7 the haze mode and
    // the rest the pass mode. The first row is 0x100 + 0x18 + 2 = 0x11A.
    const Row rows[] = {
        {0, 2, 3, 1, 0, 0x100 | 3 << 3 | 2},
        {0, 8, 8, 1, 0, 0x100 | 7 << 3 | 7},  // a count never wraps: 8 binds 7
        {0, 1, 0, 1, 1, 0x140 | 1},          // height haze
        {0, 1, 0, 0, 1, 0x180 | 1},          // fog off: no haze
        {0x100, 1, 0, 1, 0, 0x180 | 1},      // the item's no-fog flag
        {0x800, 0, 1, 1, 0, 0x900 | 1 << 3}, // mode + 8
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        d->fogOn = row.fogOn;
        d->hazeOn = row.hazeOn;
        ASSERT_TRUE(Dx9ShaderBindVertexShader(d, 5, row.renderFlags, 0, 0x112, row.dirs, row.points, nullptr, 0));
        EXPECT_EQ(d->vertexShader, Expected(row.config, 0x112));
    }
}

TEST_F(Dx9ShaderBindTest, ProgramAndFormatAreSetOnlyWhenTheyChange) {
    ASSERT_TRUE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x112, 1, 0, nullptr, 0));
    ASSERT_TRUE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x112, 1, 0, nullptr, 0));
    EXPECT_EQ(log().count(GpuCall::SetVertexShader, 1), 1u);
    EXPECT_EQ(log().count(GpuCall::SetFvf), 1u);
    // The vertex format is part of the program's key, so a second texture set changes both the
    // format and the shader.
    ASSERT_TRUE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x212, 1, 0, nullptr, 0));
    EXPECT_EQ(log().count(GpuCall::SetVertexShader, 1), 2u);
    EXPECT_EQ(log().count(GpuCall::SetFvf), 2u);
    // grWorldViewProj of the generated program sits in c0-c3 and is uploaded transposed.
    EXPECT_EQ(Dx9ShaderConstantRegisters(d, 5), 4u << 16);
    // A location packs the register count in the high half and the first register in the low half.
    // All bits set means the bound program has no such constant.
    EXPECT_EQ(Dx9ShaderConstantRegisters(d, 49), 0xFFFFFFFFu) << "not read by the program";
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    Dx9ShaderSetMatrix(d, 5, m);
    // Register c0 gets the first column of m, 0, 4, 8, 12, because a program computes each output
    // component as one dot product with a register.
    const std::vector<float> want = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    EXPECT_EQ(VertexRegisters(0, 4), want);
    log().clear();
    Dx9ShaderSetMatrix(d, 5, m);
    EXPECT_EQ(log().count(GpuCall::SetVertexShaderConstant), 0u) << "the same matrix again";
    Dx9ShaderUnbindVertexShader(d);
    EXPECT_EQ(log().count(GpuCall::SetVertexShader, 0), 1u);
    EXPECT_EQ(Dx9ShaderConstantRegisters(d, 5), 0xFFFFFFFFu);
}

TEST_F(Dx9ShaderBindTest, GlobalConstantsComeFromThePartThenTheDeviceBuffer) {
    ShaderWriter w;
    w.dcl(0, 0, ShaderReg::v(0)).m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0));
    // waterFresnel is material constant 9 (part only), "glow" 2 (device buffer), grTime at c6.
    const auto blob = ShadBlob(w.finish(), {{"grWorldViewProj", 4u << 16}, {"waterFresnel", 1u << 16 | 4},
                                        {"glow", 1u << 16 | 5}, {"grTime", 1u << 16 | 6}});
    const u32 index = Dx9ShaderCacheAddBlob(d->shaderCache, blob.data(), blob.size());
    ASSERT_NE(index, DX9_SHADER_NO_INDEX);
    material->program = s32(index);
    // The entries around index 9 are decoys: the lookup must go by id and not by position.
    const PartConstant part[] = {{1, {9, 9, 9, 9}}, {9, {0.5f, 1.5f, 2.5f, 3.5f}}, {12, {7, 7, 7, 7}}};
    ASSERT_TRUE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x112, 0, 0, part, 3));
    EXPECT_EQ(VertexRegisters(4, 1), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
    // The part has no entry 2, so "glow" falls back to buffer entry 2, filled with 10 * 2 + k.
    EXPECT_EQ(VertexRegisters(5, 1), (std::vector<float>{20, 21, 22, 23}));
    // Without the part's entry, waterFresnel (9) is past the buffer: the register keeps its value.
    ASSERT_TRUE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x112, 0, 0, part, 1));
    EXPECT_EQ(VertexRegisters(4, 1), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));

    // grTime: seconds within 8 hours, uploaded when it changed.
    log().clear();
    // Time counts in units of 100 ns, so 288000000000 is 28800 seconds or 8 hours. The three whole
    // periods drop out and 12345678 units remain, 1.2345678 seconds.
    Dx9ShaderTimeConstantAt(d, 3 * 288000000000ull + 12345678);
    EXPECT_FLOAT_EQ(VertexRegisters(6, 1)[2], 1.2345678f);
    // Five whole periods leave the same remainder, so the second call must not upload again.
    Dx9ShaderTimeConstantAt(d, 5 * 288000000000ull + 12345678);
    EXPECT_EQ(log().count(GpuCall::SetVertexShaderConstant), 1u);
    Dx9ShaderCacheRelease(d->shaderCache, index);
}

TEST_F(Dx9ShaderBindTest, AnItemWithoutAProgramIsSkippedAndTheFirstSkipLogged) {
    // A limit of one instruction refuses the requested program and its simpler substitutes as
    // well, leaving the bind with no shader.
    GpuFaults::get().maxProgramInstructions = 1;
    EXPECT_FALSE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x112, 2, 1, nullptr, 0));
    EXPECT_FALSE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x112, 2, 1, nullptr, 0));
    EXPECT_FALSE(d->vertexShader);
    u32 skips = 0;
    for (const auto& line : gLog) skips += line.find("item skipped") != std::string::npos;
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(log().count(GpuCall::SetVertexShader), 0u);
}

TEST_F(Dx9ShaderBindTest, PassPixelConstantsByCode) {
    IDx9::DxLight light;
    light.a[0] = 0.1f, light.a[1] = 0.2f, light.a[2] = 0.3f;
    light.b[0] = 0.4f, light.b[1] = 0.5f, light.b[2] = 0.6f;
    const float ambient[4] = {0.25f, 0.5f, 0.75f, 1};
    d->fogColorF[0] = 0.9f;
    const PartConstant part[] = {{1, {4, 3, 2, 1}}};
    Dx9PassSources src;
    src.ambient = ambient;
    src.firstDirectional = &light;
    // The colour is packed as alpha, red, green, blue from the top byte: 0x80, 0xFF, 0x40, 0x00.
    // The register receives it as red, green, blue, alpha.
    src.colour = 0x80FF4000;
    src.partConstants = part;
    src.partConstantCount = 1;
    // 54 + 1 from the part, 54 + 2 from the buffer, 54 + 7 from nowhere (zero); 99 and 3 skipped.
    const u32 pairs[] = {6, 0, 7, 1, 15, 2, 48, 3, 50, 4, 55, 5, 56, 6, 61, 7, 3, 0, 57, 9};
    Dx9ShaderPassPixelConstants(d, pairs, 10, src);
    EXPECT_EQ(PixelRegister(0), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(PixelRegister(1), (std::vector<float>{0.4f, 0.5f, 0.6f, 0}));
    EXPECT_EQ(PixelRegister(2), (std::vector<float>{0.1f, 0.2f, 0.3f, 0}));
    EXPECT_EQ(PixelRegister(3), (std::vector<float>{1, 64 / 255.0f, 0, 128 / 255.0f}));
    EXPECT_EQ(PixelRegister(4), (std::vector<float>{0.9f, 0, 0, 1}));
    EXPECT_EQ(PixelRegister(5), (std::vector<float>{4, 3, 2, 1}));
    EXPECT_EQ(PixelRegister(6), (std::vector<float>{20, 21, 22, 23}));
    EXPECT_EQ(PixelRegister(7), (std::vector<float>{0, 0, 0, 0}));

    // No directional colour under render flag 0x1000; the direction stays.
    src.renderFlags = 0x1000;
    log().clear();
    // Three pairs cover ambient, light colour and direction. Ambient and direction equal what the
    // registers already hold, so one upload remains.
    Dx9ShaderPassPixelConstants(d, pairs, 3, src);
    EXPECT_EQ(PixelRegister(1), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(PixelRegister(2), (std::vector<float>{0.1f, 0.2f, 0.3f, 0}));
    EXPECT_EQ(log().count(GpuCall::SetPixelShaderConstant), 1u) << "only the changed register";
}

TEST_F(Dx9ShaderBindTest, ReleasingTheMaterialsReleasesTheCacheAndRestoreMakesItAgain) {
    ASSERT_TRUE(Dx9ShaderBindVertexShader(d, 5, 0, 0, 0x112, 1, 0, nullptr, 0));
    // Drops the cache, the bound shader and the material objects together. The old material
    // pointer must not be used afterwards, so a new object is made below.
    Dx9ShaderRelease(d);
    EXPECT_FALSE(d->shaderCache);
    EXPECT_FALSE(d->vertexShader);
    EXPECT_FALSE(Dx9ShaderFindMaterial(d, 5));
    Dx9ShaderRestore(d);
    EXPECT_TRUE(d->shaderCache);
    // A new filter option makes every material object again.
    material = new TestMaterial(d, 5);
    Dx9ShaderSetOption(d, 1);
    EXPECT_FALSE(Dx9ShaderFindMaterial(d, 5));
    EXPECT_TRUE(d->shaderCache);
}

}  // namespace
