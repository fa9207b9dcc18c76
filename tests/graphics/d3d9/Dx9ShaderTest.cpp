// State and constant caches of the Direct3D 9 back end on the software device.

#include <gtest/gtest.h>

#include "Dx9Kit.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"

using namespace host;
using IDx9::DxDevice;

namespace {

// Checks that render states, sampler states, stage states and shader constants reach the software
// device when they differ from what it already holds, and stay away when they don't. The fixture
// opens a device and clears its call log. A test then calls the back end directly and counts the
// logged calls. The caches carry over from one step to the next, so the order of steps inside a
// test matters.
constexpr u32 kDev = 1;

class Dx9ShaderTest : public ::testing::Test {
protected:
    // The log is cleared after the device opens, so the calls made while opening don't disturb the
    // counts. A failed ASSERT here keeps the test body from running with a null device.
    void SetUp() override {
        Dx9PrepareTestHost();
        table = core.Table();
        d = Dx9OpenTestDevice(kDev, core, &table, 64, 48);
        ASSERT_TRUE(d && d->device);
        log().setEnabled(true);
        log().clear();
    }
    void TearDown() override {
        Dx9CloseTestDevice(kDev);
    }
    GpuCallLog& log() { return d->device->callLog(); }
    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
};

// A set is two mask words followed by one value per set bit, in ascending state order. Bit n of
// the second word is state 32 + n, so 55 is bit 23 there. The count passed is in words: 2 masks +
// 4 values = 6.
TEST_F(Dx9ShaderTest, RenderStateSetsChangeOnlyWhatDiffers) {
    // SRCBLEND 5, DESTBLEND 6, ALPHABLENDENABLE 1, STENCILPASS 3.
    const u32 blend[] = {(1u << 19) | (1u << 20) | (1u << 27), 1u << (55 - 32), 5, 6, 1, 3};
    Dx9ShaderApplyRenderSet(d, 6, blend);
    EXPECT_EQ(log().count(GpuCall::SetRenderState), 4u);
    log().clear();
    Dx9ShaderApplyRenderSet(d, 6, blend);
    EXPECT_EQ(log().count(GpuCall::SetRenderState), 0u) << "the same set again";

    // Only blending on: SRCBLEND, DESTBLEND and STENCILPASS go back to their defaults.
    const u32 on[] = {1u << 27, 0, 1};
    Dx9ShaderApplyRenderSet(d, 3, on);
    EXPECT_EQ(log().count(GpuCall::SetRenderState, 19, 2), 1u);
    EXPECT_EQ(log().count(GpuCall::SetRenderState, 20, 1), 1u);
    EXPECT_EQ(log().count(GpuCall::SetRenderState, 55, 1), 1u);
    EXPECT_EQ(log().count(GpuCall::SetRenderState), 3u);

    // The defaults: everything clears and each state is set once at most.
    log().clear();
    const u32 none[] = {0, 0};
    // State 27 is the one state still off its default here, hence a single call.
    Dx9ShaderApplyRenderSet(d, 2, none);
    EXPECT_EQ(log().count(GpuCall::SetRenderState, 27, 0), 1u);
    EXPECT_EQ(log().count(GpuCall::SetRenderState), 1u);
    EXPECT_EQ(d->renderMask[0] | d->renderMask[1], 0u);

    // Bit 19 is SRCBLEND itself: {0x80000, 0, 1} sets it to 1.
    log().clear();
    const u32 src[] = {0x80000, 0, 1};
    Dx9ShaderApplyRenderSet(d, 3, src);
    EXPECT_EQ(log().count(GpuCall::SetRenderState, 19, 1), 1u);
    Dx9ShaderApplyRenderSet(d, 2, none);

    // A single state equal to its default changes nothing.
    log().clear();
    Dx9ShaderSetRenderState(d, 22, 3);
    EXPECT_EQ(log().count(GpuCall::SetRenderState), 0u);
    // 1 differs from the default 3, so the first call goes out and the repeat is dropped.
    Dx9ShaderSetRenderState(d, 22, 1);
    Dx9ShaderSetRenderState(d, 22, 1);
    EXPECT_EQ(log().count(GpuCall::SetRenderState), 1u);
}

TEST_F(Dx9ShaderTest, SamplerAndStageSetsUseTheirStagesDefaults) {
    // Sampler and stage sets have one mask word in front of their values.
    const u32 sampler[] = {1u << 7, 2};  // linear mip filter
    Dx9ShaderApplySamplerSet(d, 1, 2, sampler);
    EXPECT_EQ(log().count(GpuCall::SetSamplerState, 1, 7), 1u);
    const u32 empty[] = {0};
    Dx9ShaderApplySamplerSet(d, 1, 1, empty);
    EXPECT_EQ(log().count(GpuCall::SetSamplerState, 1, 7), 2u);
    EXPECT_EQ(log().entries().back().c, 0u);

    log().clear();
    // The value 0 differs from stage 3's default of 3, so the empty set that follows has something
    // to restore.
    const u32 stage[] = {1u << 11, 0};
    Dx9ShaderApplyStageSet(d, 3, 2, stage);
    Dx9ShaderApplyStageSet(d, 3, 1, empty);
    EXPECT_EQ(log().entries().back().c, 3u) << "the coordinate index defaults to the stage number";
    EXPECT_EQ(Dx9ShaderStageDefault(0, 1), 4u);
    EXPECT_EQ(Dx9ShaderStageDefault(2, 1), 1u);
}

// The lookup is case sensitive, and 54 is the answer for a name it doesn't know, the empty one
// included.
TEST(Dx9ShaderNames, NamedConstantsAreFoundByExactName) {
    struct Case {
        const char* name;
        u32 id;
    } cases[] = {{"grBones", 53},         {"grProjection", 0}, {"grLightPtPos7", 38}, {"grTexTrans0", 39},
                 {"grHazeParams", 52},    {"grbones", 54},     {"GrBones", 54},       {"myConstant", 54},
                 {"grNothing", 54},       {"", 54}};
    for (const Case& c : cases) EXPECT_EQ(Dx9ShaderConstantId(c.name), c.id) << c.name;
}

TEST_F(Dx9ShaderTest, ConstantsGoToTheDeviceOnlyWhenTheyChange) {
    const float colour[4] = {1, 0.5f, 0.25f, 1};
    Dx9ShaderSetVertexConstant(d, 10, colour);
    Dx9ShaderSetVertexConstant(d, 10, colour);
    EXPECT_EQ(log().count(GpuCall::SetVertexShaderConstant), 1u) << "the same light colour twice";
    const float block[8] = {1, 0.5f, 0.25f, 1, 0, 0, 0, 1};
    log().clear();
    // The first register is in the low 16 bits and the count above them: 10 | 2 << 16 means
    // registers 10 and 11. Register 10 already holds these values, yet both go up in one call
    // because 11 differs.
    Dx9ShaderSetVertexConstants(d, 10 | 2u << 16, block);
    EXPECT_EQ(log().count(GpuCall::SetVertexShaderConstant, 10, 2), 1u);
    Dx9ShaderSetVertexConstants(d, 10 | 2u << 16, block);
    Dx9ShaderSetVertexConstants(d, 60 | 2u << 16, block);
    Dx9ShaderSetVertexConstants(d, 60 | 2u << 16, block);
    EXPECT_EQ(log().count(GpuCall::SetVertexShaderConstant), 3u) << "registers above 52 are always uploaded";
    log().clear();
    Dx9ShaderSetPixelConstant(d, 2, colour);
    Dx9ShaderSetPixelConstant(d, 2, colour);
    EXPECT_EQ(log().count(GpuCall::SetPixelShaderConstant), 1u);
}

}  // namespace
