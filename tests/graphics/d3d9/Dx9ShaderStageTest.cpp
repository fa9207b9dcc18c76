// Stage programs of the Direct3D 9 back end: a material's stage records
// compiled into passes of step codes and state sets, and applied.

#include <gtest/gtest.h>

#include <climits>

#include "Dx9Kit.h"
#include "graphics/material/GrStage.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "graphics/d3d9/Dx9ShaderStage.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"

using namespace host;
using IDx9::DxDevice;

namespace {

// Drives the stage compiler through a fake core: a test fills the global gMat, Bind turns it into
// stage records on request, and the compiled passes are read back or applied to a test device.
// Compile drops any earlier object of the same id before making a new one, so changes to gMat or
// the adapter take effect; Prepare goes through the DDI and reuses what exists. Stage, sampler and
// render sets are sparse, so most checks look a state up with Value, where -1 means the set leaves
// that state out. SetUp resets gMat because it outlives each test.
constexpr u32 kDev = 1;

// The material the fake core hands out: built layers, or fixed records of one pass.
struct FakeMaterial {
    // Parallel arrays with one entry per layer. Bind passes only the length of ops, so layerFlags
    // must be at least as long.
    std::vector<u32> ops, layerFlags;
    // Takes priority over ops when not empty; a test that wants built layers has to clear it
    // first.
    std::vector<GrStageRecord> fixed;
    u32 shadingFlags = 0;
    // Counts each Bind call, failed ones included, which lets a test prove that a material was not
    // compiled again.
    u32 calls = 0;
    u32 effect = 0;
};
FakeMaterial gMat;

// Stands in for the core's bind callback. Fixed records always form one pass, so limits[pass] is
// their count and outLast is set at once. Otherwise GrStageBuild splits the layers over passes and
// decides which is the last. A return of 0 means the build failed.
u32 Bind(u32, u32 pass, u32* limits, void* out, u32* outFlags, u32* outLast) {
    gMat.calls++;
    auto* records = static_cast<GrStageRecord*>(out);
    *outFlags = gMat.shadingFlags;
    if (!gMat.fixed.empty()) {
        // The caller owns the array, which must have room for every fixed record, the closing
        // frame-buffer record included.
        std::copy(gMat.fixed.begin(), gMat.fixed.end(), records);
        limits[pass] = u32(gMat.fixed.size());
        *outLast = 1;
        return 1;
    }
    if (!GrStageBuild(u32(gMat.ops.size()), gMat.ops.data(), gMat.layerFlags.data(), pass, limits, records,
                      outLast))
        return 0;
    GrStageComplete(records, limits[pass], nullptr, nullptr);
    return 1;
}
u32 Query(u32) { return gMat.effect; }

GrStageRecord Stage(u32 argument, u32 colourOp, u32 alphaOp, u32 flags, s32 slot, s32 source, s32 transform) {
    return {argument, colourOp, alphaOp, flags, slot, source, transform, -1, -1};
}
// The record that closes a pass. Its colour operation field carries the blend code, and slot -1
// means it has no texture.
GrStageRecord Frame(u32 blend, u32 flags = 0) { return {0, blend, 24, flags, -1, INT_MAX, -1, -1, -1}; }

class Dx9ShaderStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMat = FakeMaterial{};
        Dx9PrepareTestHost();
        // The callbacks are replaced before the device is opened, because opening receives the
        // table's address. The table is a fixture member, so it is still alive when TearDown
        // closes the device.
        table = core.Table();
        table.DdiMaterialBind = Bind;
        table.DdiMaterialQuery = Query;
        d = Dx9OpenTestDevice(kDev, core, &table, 64, 48);
        ASSERT_TRUE(d && d->device);
        // Logging starts after the device is open and from an empty log, so calls made while
        // opening are not counted.
        log().setEnabled(true);
        log().clear();
    }
    void TearDown() override {
        Dx9CloseTestDevice(kDev);
    }
    GpuCallLog& log() { return d->device->callLog(); }
    std::vector<Dx9StagePassView> Compile(u32 id) {
        // An object is made once per id and then reused, so without this release a second Compile
        // of the same id would describe the old records.
        Dx9ShaderReleaseMaterial(d, id);
        Dx9ShaderMaterialObject(d, id);
        return Dx9StageDescribe(d, id);
    }
    u32 Prepare(u32 id) {
        GrDdiPrepareMaterial p = GrDdiMake<GrDdiPrepareMaterial>();
        p.kind = id;
        return Send(kDev, p);
    }
    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
};

// The value of a state in a one-mask set, or -1 when the set leaves it out.
s64 Value(const std::vector<u32>& set, u32 state, u32 masks = 1) {
    // A set starts with its mask words, one bit per state, followed by the values of the set bits
    // in ascending state order. With one mask of 0x12, states 1 and 4 are present: state 1 is at
    // index 1 and state 4 at index 2. Walking the bits and stepping the index for each one present
    // finds the value.
    u32 at = masks;
    for (u32 s = 0; s < 32 * masks; ++s) {
        if (!((set[s >> 5] >> (s & 31)) & 1)) continue;
        if (s == state) return set[at];
        ++at;
    }
    return -1;
}

TEST_F(Dx9ShaderStageTest, FourTextureLayersOnATwoStageDeviceBecomeSeveralPasses) {
    gMat.ops = {13, 13, 13, 13};
    gMat.layerFlags = {0, 0, 0, 0};
    // The stage count is read while compiling, so it has to change before Compile, not after.
    d->adapter.textureStages = 2;
    auto passes = Compile(5);
    ASSERT_GE(passes.size(), 2u);
    u32 layers = 0;
    for (const auto& p : passes) {
        // One record of each pass is the frame-buffer record, so the texture layers are one fewer
        // than the records.
        EXPECT_LE(p.records - 1, 2u);
        layers += p.records - 1;
    }
    EXPECT_EQ(layers, 4u);
    EXPECT_EQ(passes[1].blend, 13u) << "later passes multiply onto the first";
    // The same material on the full device is one pass of four stages.
    d->adapter.textureStages = 8;
    passes = Compile(5);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].records, 5u);
    EXPECT_EQ(Prepare(5), u32(DDI_OK));
}

TEST_F(Dx9ShaderStageTest, OperationsAndArgumentsOfAStage) {
    struct Case {
        u32 op;
        // -1 expects the state to be absent, which happens when the wanted value is already the
        // default of stage 1.
        s64 colourOp, arg1, arg2;
    } cases[] = {
        {13, GpuTop::Modulate, -1, -1},  // texture x current: both arguments are stage 1 defaults
        {19, GpuTop::ModulateAlphaAddColor, GpuTa::Current, GpuTa::Texture},
        {0, GpuTop::SelectArg1, -1, -1},
        {15, GpuTop::Modulate, GpuTa::Texture | GpuTa::Complement, -1},
        {22, GpuTop::BlendCurrentAlpha, GpuTa::Current, GpuTa::Texture},
    };
    for (const Case& c : cases) {
        // Stage 1 (its defaults are those of stage 1): the texture as first argument, current as second.
        gMat.fixed = {Stage(0x1, 13, 16, 0, 0, 0, -1), Stage(0x1, c.op, 16, 0, 1, 0, -1), Frame(0)};
        auto passes = Compile(3);
        ASSERT_EQ(passes.size(), 1u) << c.op;
        const std::vector<u32>& set = passes[0].stageSets[1];
        // States 1 to 5 are Direct3D's colour operation, its two arguments, the alpha operation
        // and its first argument.
        EXPECT_EQ(Value(set, 1), c.colourOp) << c.op;
        EXPECT_EQ(Value(set, 2), c.arg1) << c.op;
        EXPECT_EQ(Value(set, 3), c.arg2) << c.op;
        EXPECT_EQ(Value(set, 4), s64(GpuTop::SelectArg2)) << "alpha kept: " << c.op;
        EXPECT_EQ(Value(set, 5), -1);
    }
    // Unsupported codes make the material invalid.
    for (u32 op : {1u, 2u, 4u, 8u, 9u, 10u, 12u, 17u, 18u, 20u}) {
        gMat.fixed = {Stage(0x1, op, 16, 0, 0, 0, -1), Frame(0)};
        EXPECT_TRUE(Compile(3).empty()) << op;
        EXPECT_EQ(Prepare(3), u32(DDI_NOT_POSSIBLE)) << op;
    }
    // Stage 0's own defaults: modulate texture by current leaves the colour part empty.
    gMat.fixed = {Stage(0x401, 13, 16, 0, 0, 0, -1), Frame(0)};
    auto passes = Compile(3);
    ASSERT_EQ(passes.size(), 1u);
    // Modulate is the default operation of stage 0 but not of stage 1, so the same code 13 that is
    // written out above is left out here.
    EXPECT_EQ(Value(passes[0].stageSets[0], 1), -1);
    EXPECT_EQ(Value(passes[0].stageSets[0], 3), s64(GpuTa::Diffuse));
    EXPECT_EQ(passes[0].vertexColour, 1u);
}

TEST_F(Dx9ShaderStageTest, StepCodesFollowTheCoordinateSourceAndTransform) {
    struct Case {
        s32 source, transform;
        // The word holds the transform index, with 0x100 added under flag 0x800000: transform 5
        // gives 0x105. Without a transform it is -1 seen as unsigned. A plain transform adds
        // 0x8000 to the code, so source 1 gives 0x8001.
        u32 flags, code, word;
    } cases[] = {
        {0, -1, 0, 0, 0xFFFFFFFF},
        {2, -1, 0, 2, 0xFFFFFFFF},
        {-1, -1, 0, 0x22C, 0xFFFFFFFF},
        {-2, -1, 0, 0x22B, 0xFFFFFFFF},
        {-3, -1, 0, 0x2228, 0xFFFFFFFF},
        {1, 3, 0, 0x8001, 3},
        {-3, 4, 0x1000000, 0x12028, 4},
        {-1, -1, 0x1001000, 0x32C, 0xFFFFFFFF},
        {0, 5, 0x800000, 0x8000, 0x105},
    };
    for (const Case& c : cases) {
        gMat.fixed = {Stage(0x1, 13, 16, c.flags, 0, c.source, c.transform), Frame(0)};
        auto passes = Compile(4);
        ASSERT_EQ(passes.size(), 1u) << c.source;
        EXPECT_EQ(passes[0].stepCodes[0], c.code) << std::hex << c.source << " " << c.transform;
        EXPECT_EQ(passes[0].transforms[0], c.word) << c.source;
        EXPECT_EQ(passes[0].stepCodes[1], 0xFFFFFFFFu) << "the frame-buffer record has no step";
        const u32 flags = passes[0].passFlags;
        EXPECT_EQ((flags & 0x800) != 0, c.transform != -1);
        EXPECT_EQ((flags & 0x400) != 0, (c.flags & 0x800000) != 0);
    }
    // A stage without a texture has no step.
    gMat.fixed = {Stage(0x10, 0, 16, 0, -1, 0, -1), Frame(0)};
    EXPECT_EQ(Compile(4)[0].stepCodes[0], 0xFFFFFFFFu);
    // Records the material module should have refused: invalid, not fatal.
    for (auto bad : {Stage(0x1, 13, 16, 0, 0, -4, -1), Stage(0x1, 13, 16, 0x1000, 0, -1, -1),
                     Stage(0x1, 13, 16, 0x1001000, 0, 1, -1)}) {
        // The three records break different rules: a source below -3, flag 0x1000 without
        // 0x1000000, and both flags with source 1, a pair accepted above with source -1.
        gMat.fixed = {bad, Frame(0)};
        EXPECT_TRUE(Compile(4).empty());
        EXPECT_EQ(Prepare(4), u32(DDI_NOT_POSSIBLE));
    }
}

TEST_F(Dx9ShaderStageTest, BlendCodesSetBlendingAlphaTestAndFogColour) {
    struct Case {
        u32 blend;
        s64 src, dst, alphaTest, ref, func;
        u32 fog;
    } cases[] = {
        {0, -1, -1, -1, -1, -1, 0x00112233},
        {1, -1, -1, 1, 0x80, GpuCmp::GreaterEqual, 0x00112233},
        {2, -1, -1, 1, 0x7F, GpuCmp::LessEqual, 0x00112233},
        {3, -1, GpuBlend::One, -1, -1, -1, 0},
        {5, -1, GpuBlend::SrcAlpha, 1, -1, GpuCmp::GreaterEqual, 0},
        {7, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, 1, 1, GpuCmp::GreaterEqual, 0x00112233},
        {8, GpuBlend::InvSrcAlpha, GpuBlend::SrcAlpha, 1, 0xFE, GpuCmp::LessEqual, 0x00112233},
        {10, GpuBlend::InvSrcColor, GpuBlend::SrcColor, -1, -1, -1, 0xFFFFFFFF},
        {14, GpuBlend::DestColor, GpuBlend::SrcColor, -1, -1, -1, 0xFF7F7F7F},
        {23, GpuBlend::Zero, -1, -1, -1, -1, 0x00112233},
    };
    GrDdiSetFog fog = GrDdiMake<GrDdiSetFog>();
    fog.color = 0x00112233, fog.start = 1, fog.end = 2;
    // The fog colour is sent once, before any pass is applied. Blend codes that need no colour of
    // their own must bring it back after a row that replaced it.
    Send(kDev, fog);
    for (const Case& c : cases) {
        gMat.fixed = {Stage(0x1, 13, 16, 0, 0, 0, -1), Frame(c.blend)};
        auto passes = Compile(6);
        ASSERT_EQ(passes.size(), 1u) << c.blend;
        const std::vector<u32>& rs = passes[0].renderSet;
        // Render sets cover 64 states, so they have two mask words and their values start at index
        // 2.
        EXPECT_EQ(Value(rs, 19, 2), c.src) << c.blend;
        EXPECT_EQ(Value(rs, 20, 2), c.dst) << c.blend;
        EXPECT_EQ(Value(rs, 27, 2), c.blend ? 1 : -1) << c.blend;
        EXPECT_EQ(Value(rs, 15, 2), c.alphaTest) << c.blend;
        EXPECT_EQ(Value(rs, 24, 2), c.ref) << c.blend;
        EXPECT_EQ(Value(rs, 25, 2), c.func) << c.blend;
        EXPECT_EQ(Value(rs, 22, 2), s64(GpuCull::None));
        EXPECT_EQ(Value(rs, 55, 2), s64(GpuStencilOp::Replace));
        // No state of any set equals its default.
        for (u32 s = 0; s < 64; ++s)
            if (Value(rs, s, 2) >= 0) {
                EXPECT_NE(u32(Value(rs, s, 2)), Dx9ShaderRenderDefault(s)) << s;
            }
        // Fog colour is checked on the device and not in the set, since it depends on the current
        // fog as well as on the blend code.
        IDx9::DxPassApply out;
        ASSERT_EQ(Dx9ShaderMaterialObject(d, 6)->ApplyPass(0, &out), 1u);
        u32 value = 0;
        d->device->getRenderState(GpuRs::FogColor, value);
        EXPECT_EQ(value, c.fog) << c.blend;
        EXPECT_EQ(out.textureCount, 1u);
        EXPECT_EQ(out.textureIndices[0], 0);
    }
    // The alpha reference flag, cull and stencil from the material.
    gMat.fixed = {Stage(0x1, 13, 16, 0x40000, 0, 0, -1), Frame(7, 0x400000)};
    gMat.shadingFlags = 0x8 | 0x1000000;
    auto passes = Compile(6);
    EXPECT_EQ(Value(passes[0].renderSet, 24, 2), 0xC0);
    EXPECT_EQ(Value(passes[0].renderSet, 22, 2), s64(GpuCull::Clockwise));
    EXPECT_EQ(Value(passes[0].renderSet, 8, 2), s64(GpuFill::Wireframe));
    EXPECT_EQ(Value(passes[0].renderSet, 55, 2), s64(GpuStencilOp::DecrSat));
}

TEST_F(Dx9ShaderStageTest, SamplerSetsFollowTheStageFlags) {
    struct Case {
        u32 flags, trilinear, aniso;
        // The bias is compared as raw float bits, as Direct3D takes it: 0xBF000000 is -0.5 and
        // 0x3F000000 is 0.5.
        s64 min, mip, bias, maxAniso, u, v;
    } cases[] = {
        {0, 0, 0, GpuFilter::Linear, GpuFilter::Point, -1, -1, -1, -1},
        {0x80 | 0x100, 0, 0, GpuFilter::Linear, GpuFilter::Point, -1, -1, 3, 3},
        {0x20000, 0, 0, GpuFilter::Linear, GpuFilter::Linear, -1, -1, -1, -1},
        {0, 1, 0, GpuFilter::Linear, GpuFilter::Linear, -1, -1, -1, -1},
        {0x10000, 1, 0, GpuFilter::Linear, GpuFilter::Point, -1, -1, -1, -1},
        {0x2000, 0, 0, GpuFilter::Linear, GpuFilter::Point, -1, -1, -1, -1},  // no anisotropy on this device
        {0x2000, 0, 1, GpuFilter::Anisotropic, GpuFilter::Linear, -1, 4, -1, -1},
        {0x8000, 0, 0, GpuFilter::Linear, GpuFilter::Point, 0xBF000000, -1, -1, -1},
        {0x4000, 0, 0, GpuFilter::Linear, GpuFilter::Point, 0x3F000000, -1, -1, -1},
    };
    const u32 caps = d->adapter.capabilities;
    for (const Case& c : cases) {
        d->trilinear = c.trilinear;
        // Anisotropy needs both stage flag 0x2000 and this capability, so the bit is set or
        // cleared explicitly for each row, whatever the test device reports.
        d->adapter.capabilities = c.aniso ? caps | DXCAPS_ANISOTROPIC : caps & ~u32(DXCAPS_ANISOTROPIC);
        gMat.fixed = {Stage(0x1, 13, 16, c.flags, 0, 0, -1), Frame(0)};
        auto passes = Compile(7);
        ASSERT_EQ(passes.size(), 1u);
        const std::vector<u32>& s = passes[0].samplerSets[0];
        EXPECT_EQ(Value(s, 5), s64(GpuFilter::Linear)) << std::hex << c.flags;
        // Mip filtering is linear with flag 0x20000 or the device's trilinear setting, but flag
        // 0x10000 keeps it at Point even when trilinear is on.
        EXPECT_EQ(Value(s, 6), c.min) << std::hex << c.flags;
        EXPECT_EQ(Value(s, 7), c.mip) << std::hex << c.flags;
        EXPECT_EQ(Value(s, 8), c.bias) << std::hex << c.flags;
        EXPECT_EQ(Value(s, 10), c.maxAniso) << std::hex << c.flags;
        EXPECT_EQ(Value(s, 1), c.u);
        EXPECT_EQ(Value(s, 2), c.v);
    }
    d->trilinear = 0;
    d->adapter.capabilities = caps;
}

TEST_F(Dx9ShaderStageTest, ApplyingAPassDisablesTheNextStageAndUnbindsAPixelShader) {
    gMat.fixed = {Stage(0x1, 13, 16, 0, 0, 0, -1), Stage(0x1, 13, 16, 0, 1, 1, -1),
                  Stage(0x1, 3, 16, 0, 2, 0, -1), Frame(3)};
    IDx9::DxPassApply out;
    // Leaves three stages active on the device, so the one-stage material applied next has
    // something to switch off.
    Dx9ShaderMaterialObject(d, 8)->ApplyPass(0, &out);
    u32 op = 0;
    d->device->getTextureStageState(2, GpuTss::ColorOp, op);
    EXPECT_EQ(op, GpuTop::Add);
    gMat.fixed = {Stage(0x1, 13, 16, 0, 0, 0, -1), Frame(0)};
    // Set by hand to imitate a bound pixel shader; applying the pass must then unbind it exactly
    // once and clear this field.
    d->pixelShaderSet = 1;
    log().clear();
    Dx9ShaderMaterialObject(d, 9)->ApplyPass(0, &out);
    // Only stage 1 is checked, because Direct3D ends the texture cascade at the first disabled
    // stage and stage 2 no longer matters.
    d->device->getTextureStageState(1, GpuTss::ColorOp, op);
    EXPECT_EQ(op, GpuTop::Disable);
    EXPECT_EQ(log().count(GpuCall::SetPixelShader, 0), 1u);
    EXPECT_EQ(d->pixelShaderSet, 0u);
    EXPECT_EQ(out.passFlags, 0u);
    // A second apply of the same pass changes nothing on the device.
    log().clear();
    Dx9ShaderMaterialObject(d, 9)->ApplyPass(0, &out);
    EXPECT_EQ(log().entries().size(), 0u);
    // The material has one pass, so index 1 is past the end and the call returns 0.
    EXPECT_EQ(Dx9ShaderMaterialObject(d, 9)->ApplyPass(1, &out), 0u);
}

TEST_F(Dx9ShaderStageTest, ObjectsAreMadeOnceAndReleasedByTheCore) {
    gMat.fixed = {Stage(0x1, 13, 16, 0, 0, 0, -1), Frame(0)};
    EXPECT_EQ(Prepare(11), u32(DDI_OK));
    EXPECT_EQ(Prepare(11), u32(DDI_OK));
    EXPECT_EQ(gMat.calls, 1u) << "made on first use only";
    ASSERT_TRUE(Dx9ShaderFindMaterial(d, 11));
    GrDdiReleaseObject r = GrDdiMake<GrDdiReleaseObject>();
    r.idType = 8, r.id = 11;
    Send(kDev, r);
    EXPECT_FALSE(Dx9ShaderFindMaterial(d, 11));
    // A material that reports an effect falls back to its stages while effects cannot be made.
    gMat.effect = 1;
    // Id 12 has not been used before, so this compiles with the effect reported; gMat.fixed still
    // holds the one-pass records that the next check counts.
    EXPECT_EQ(Prepare(12), u32(DDI_OK));
    EXPECT_EQ(Dx9StageDescribe(d, 12).size(), 1u);
    // The pass flags of the material.
    gMat.effect = 0;
    struct Case {
        u32 shading, pass0, pass1;
    } cases[] = {{0, 0, 0}, {0x40000000, 0, 0x10}, {0x20, 0x4, 0x4}, {0x40, 0x8, 0x8}, {0x800000, 0x4, 0x4}};
    for (const Case& c : cases) {
        // Bind prefers fixed records, so they are cleared to let the two layers through. With a
        // single texture stage these become two passes, which shows that 0x40000000 marks only the
        // second pass while the other flags mark both.
        gMat.fixed.clear();
        gMat.ops = {13, 13};
        gMat.layerFlags = {0, 0};
        gMat.shadingFlags = c.shading;
        d->adapter.textureStages = 1;
        auto passes = Compile(13);
        ASSERT_EQ(passes.size(), 2u);
        EXPECT_EQ(passes[0].passFlags, c.pass0) << std::hex << c.shading;
        EXPECT_EQ(passes[1].passFlags, c.pass1) << std::hex << c.shading;
    }
}

}  // namespace
