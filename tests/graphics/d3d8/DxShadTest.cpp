// Shader objects of the Direct3D 8 back end on the software device: the key a
// draw asks for, the cache and its retry with fewer lights, stored programs, the
// constants sent before a draw, and material passes.

#include "graphics/d3d8/DxKit.h"

using namespace dx8kit;

namespace {

// Calls the back end's shader and material functions directly and checks them through the device's
// own fields and the software device's log of GPU calls. A draw first selects a vertex shader,
// which fills s->record; the constant upload then takes the same s, so selection has to come
// first. Stored programs, materials and the constants buffer are globals that a test fills before
// the call that reads them. Material passes go through Setup, and tests clear the log right before
// a step whose calls they want to judge on their own.
class DxShadTest : public DxKit {};
TEST_F(DxShadTest, TheKeyFollowsTheDrawAndTheDevice) {
    // Entry 0 belongs to the texture stage, entry 1 to the pass record. The key takes over the
    // first alone: its second source slot must read 1, not the 0 given here.
    const u32 sources[2] = {0x20000, 0};
    const u32 transforms[2] = {0x103, 0};
    struct Row {
        const char* what;
        u32 fvf, flags, fogOn, hazeOn;
        bool material;
        u32 dual, haze, dir, point, depthAsW;
    };
    // Haze is 2 with fog off, whatever hazeOn says, 1 with both on and 0 with fog alone. Flag
    // 0x800 asks for the dual light, which needs normals in the format, and 0x8000 sets depthAsW.
    // Lights need both normals and a material command: the last row has 2 and 3 lights set on s
    // but expects 0 and 0.
    const Row rows[] = {
        {"lit format with a material command", kLitFvf, 0x800, 1, 0, true, 1, 0, 2, 3, 0},
        {"no normals: no lights and no dual light", 0x102, 0x800, 1, 0, true, 0, 0, 0, 0, 0},
        {"fog off beats haze", kLitFvf, 0, 0, 1, true, 0, 2, 2, 3, 0},
        {"haze while fogged", kLitFvf, 0x8000, 1, 1, true, 0, 1, 2, 3, 1},
        {"without a material command", kLitFvf, 0, 1, 0, false, 0, 2, 0, 0, 0},
    };
    for (const Row& row : rows) {
        // Cleared for each row so that the record checked below comes from this row's selection
        // and not from the one before.
        s->record = nullptr;
        s->dirLights = 2, s->pointLights = 3;
        s->materialCommand = row.material ? &materialCommand : nullptr;
        s->stageRecordCount = 2;
        s->sources = sources, s->transforms = transforms;
        d->fogOn = row.fogOn, d->hazeOn = row.hazeOn;
        u32 usage = 0;
        ASSERT_TRUE(DxShadSelectVertexShader(d, s, row.fvf, row.flags, true, VSKEY_GENERATED, &usage)) << row.what;
        ASSERT_TRUE(s->record);
        const u32* k = s->record->key;
        EXPECT_EQ(k[VSKEY_DUAL_LIGHT], row.dual) << row.what;
        EXPECT_EQ(k[VSKEY_HAZE], row.haze) << row.what;
        EXPECT_EQ(k[VSKEY_DIR_LIGHTS], row.dir) << row.what;
        EXPECT_EQ(k[VSKEY_POINT_LIGHTS], row.point) << row.what;
        EXPECT_EQ(k[VSKEY_DEPTH_AS_W], row.depthAsW) << row.what;
        // One texture stage from the pass; the rest read their own set untransformed.
        EXPECT_EQ(k[VSKEY_SOURCES], 0x20000u);
        EXPECT_EQ(k[VSKEY_TRANSFORMS], 0x103u);
        EXPECT_EQ(k[VSKEY_SOURCES + 1], 1u);
        EXPECT_EQ(k[VSKEY_TRANSFORMS + 1], 0u);
        // The optional out parameter reports the usage kept in the record; other tests pass null
        // for it.
        EXPECT_EQ(usage, s->record->usage);
        EXPECT_NE(s->vertexShader, 0u);
    }
}

// A shader that is too long is built again with one point light less until the device takes it.
// The record keeps the key of the request and not of what was built, which is what lets a later
// identical request find it.
TEST_F(DxShadTest, ARefusedShaderIsRetriedWithFewerLightsAndKeptUnderTheRequestedKey) {
    // Enough for the transform and one directional light, not for a point light.
    GpuFaults::get().maxProgramInstructions = 16;
    s->materialCommand = &materialCommand;
    s->dirLights = 1, s->pointLights = 8;
    ASSERT_TRUE(DxShadSelectVertexShader(d, s, kLitFvf, 0, false, VSKEY_GENERATED, nullptr));
    IDx8::VertexShaderRecord* r = s->record;
    EXPECT_EQ(r->key[VSKEY_POINT_LIGHTS], 8u);
    // Tried with 8, 7, ... 0 point lights before the directional one would go.
    const u32 attempts = Count(GpuCall::CreateVertexShader);
    EXPECT_EQ(attempts, 9u);
    // The key still says 8 point lights, so the tokens have to show what was really built: c18 is
    // still read, while c34 has gone with the point lights.
    const std::string text = ShaderDisassemble(r->tokens.data(), r->tokens.size());
    EXPECT_EQ(text.find("c34"), std::string::npos) << text;
    EXPECT_NE(text.find("c18"), std::string::npos) << text;

    // The same request elsewhere finds the record without a new attempt.
    s->record = nullptr;
    ASSERT_TRUE(DxShadSelectVertexShader(d, s, kLitFvf, 0, false, VSKEY_GENERATED, nullptr));
    EXPECT_EQ(s->record, r);
    // An unchanged count shows that the refused attempts are not repeated for the second request.
    EXPECT_EQ(Count(GpuCall::CreateVertexShader), attempts);
}

// The upload compares constants with the device's copy in d->vertexConstants and sends changed
// neighbours together. A constant's number gives its register modulo 75: tint, 106, goes to 31,
// wave, 107, to 32 and the unknown 146 to 71, while 50 to 67 keep their numbers.
TEST_F(DxShadTest, ConstantsGoInRunsOfAtMostFifteenWithOverridesAndTheDeviceBuffer) {
    // A stored program reading 20 consecutive built-in registers, and material constants.
    Program p;
    ShaderWriter w;
    static const char* kNames[] = {"grTexTrans0T0", "grTexTrans0T1", "grTexTrans0T2", "grTexTrans0T3",
                                   "grTexTrans1T0", "grTexTrans1T1", "grTexTrans1T2", "grTexTrans1T3",
                                   "grTexTrans2T0", "grTexTrans2T1", "grTexTrans2T2", "grTexTrans2T3",
                                   "grTexTrans3T0", "grTexTrans3T1", "grTexTrans3T2", "grTexTrans3T3",
                                   "grFogColor",    "grFogParams",   "tint",          "wave",
                                   "unknown"};
    w.mov(R::r(0), R::v(0));
    // Registers c0 to c20 match the names by position: 16 rows of texture transforms, two fog
    // values and three material constants.
    for (u32 i = 0; i < 21; ++i) w.add(R::r(0), R::r(0), R::c(i));
    w.mov(R::oPos(), R::r(0));
    p.words = w.finish();
    p.names.assign(std::begin(kNames), std::end(kNames));
    gPrograms[7] = p;
    ASSERT_TRUE(DxShadSelectVertexShader(d, s, 0x102, 0, false, 7, nullptr));
    // Selecting a stored program marks its id with the core, here once.
    EXPECT_EQ(gIdBits, (std::vector<std::pair<u32, u32>>{{GR_ID_PROGRAM_B, 7}}));

    // Each value tells its slot: the first component is i, so register 67 = 50 + 17 must later
    // read 17.
    for (u32 i = 0; i < 18; ++i) {
        const float v[4] = {float(i), 1, 2, 3};
        DxShadSetConst(d, DXC_TEX_TRANS + i, v);
    }
    // tint (106) from the draw's overrides, wave (107) from the device's buffer,
    // unknown (146) from neither.
    struct Override {
        u32 key;
        float v[4];
    };
    // Key 10 is tint and has to win over entry 10 of the buffer below. Key 5 belongs to no
    // constant of this program, so its nines must not reach a register.
    const Override overrides[2] = {{5, {9, 9, 9, 9}}, {10, {4, 3, 2, 1}}};
    // The upload gets these records with a count of 2 and walks them as a key and four floats, so
    // padding would shift what it reads.
    static_assert(sizeof(Override) == 20);
    // Twelve entries cover wave at 11 and tint at 10 but nothing for the unknown constant, which
    // falls back to zeros.
    gBuffer.resize(12);
    const float wave[4] = {7, 7, 7, 7}, tintInBuffer[4] = {-1, -1, -1, -1}, stale[4] = {5, 5, 5, 5};
    std::memcpy(gBuffer[11].words, wave, 16);
    std::memcpy(gBuffer[10].words, tintInBuffer, 16);
    std::memcpy(d->vertexConstants[(146) % 75], stale, 16);  // so the zeros must be sent
    d->device->callLog().clear();
    DxShadUploadVertexConsts(d, s, overrides, 2);

    // Pairs of first register and register count. Runs come in register order, not in the order of
    // the names: tint and wave are neighbours and share one call, and the 18 values from 50 split
    // into 50-64 and 65-67.
    std::vector<std::pair<u32, u32>> runs;
    for (const GpuCallEntry& e : d->device->callLog().entries())
        if (e.call == GpuCall::SetVertexShaderConstant) runs.push_back({e.a, e.b});
    // 50-67 in runs of 15 and 3; tint at 31, wave at 32, unknown at 71.
    EXPECT_EQ(runs, (std::vector<std::pair<u32, u32>>{{31, 2}, {50, 15}, {65, 3}, {71, 1}}));
    float got[4];
    // Reads from the device itself rather than from the back end's copy, so it shows what really
    // arrived.
    auto reg = [&](u32 r) {
        d->device->getVertexShaderConstant(r, got, 1);
        return std::vector<float>(got, got + 4);
    };
    EXPECT_EQ(reg(31), std::vector<float>({4, 3, 2, 1}));
    EXPECT_EQ(reg(32), std::vector<float>({7, 7, 7, 7}));
    EXPECT_EQ(reg(71), std::vector<float>({0, 0, 0, 0}));
    EXPECT_EQ(reg(67), std::vector<float>({17, 1, 2, 3}));

    // Unchanged values are not sent again.
    d->device->callLog().clear();
    DxShadUploadVertexConsts(d, s, overrides, 2);
    EXPECT_EQ(Count(GpuCall::SetVertexShaderConstant), 0u);
}

// The refusal is remembered per program and not per vertex format: two formats ask for program 3,
// yet one entry is kept and no shader is created.
TEST_F(DxShadTest, ADamagedStoredVertexProgramSkipsItsDrawsAndIsReleasedById) {
    gPrograms[3] = Program{{ShaderVersion::Vs11, ShaderOp::Mov, 0xC00F0000, 0xA0E40004, ShaderVersion::End}, {"tint"}};
    EXPECT_FALSE(DxShadSelectVertexShader(d, s, 0x102, 0, false, 3, nullptr));
    EXPECT_FALSE(DxShadSelectVertexShader(d, s, 0x112, 0, false, 3, nullptr));
    EXPECT_EQ(Count(GpuCall::CreateVertexShader), 0u);
    EXPECT_EQ(d->refusedPrograms.size(), 1u);
    // Releasing the id removes every record made for it.
    GrDdiReleaseObject rel = GrDdiMake<GrDdiReleaseObject>();
    rel.idType = GR_ID_PROGRAM_B;
    rel.id = 3;
    EXPECT_EQ(Send8(rel), u32(DDI_OK));
    EXPECT_EQ(HashFirst(d->shadCache->byKey), nullptr);
    // The release also has to clear the pointer in s, or the next draw could use a record that has
    // been removed.
    EXPECT_EQ(s->record, nullptr);
}

TEST_F(DxShadTest, PixelProgramsAreCreatedOnceAndSetAgainAfterARelease) {
    ShaderWriter w(ShaderVersion::Ps11);
    w.tex(R::t(0)).mul(R::r(0), R::t(0), R::c(0));
    gPrograms[4] = Program{w.finish(), {"grFogColor"}};
    // Serves as the damaged program at the end, where it must fail before a shader is created for
    // it.
    gPrograms[5] = Program{{ShaderVersion::Ps11, DXASM_MACRO_FOG, 0, 0, ShaderVersion::End}, {}};
    d->adapter.capabilities |= IDx8::DX8CAPS_PIXEL_SHADERS;

    EXPECT_EQ(DxShadSetPixelProgramId(d, 4), 1u);
    EXPECT_EQ(DxShadSetPixelProgramId(d, 4), 1u);
    EXPECT_EQ(Count(GpuCall::CreatePixelShader), 1u);
    EXPECT_EQ(d->device->callLog().count(GpuCall::SetPixelShader, 1), 1u);
    // The pair joins entry 66 of the constant table, the fog colour, to pixel register 2. The
    // upload further down must therefore log register 2 with a count of 1.
    EXPECT_EQ(d->pixelConstMaps[4], (std::vector<u32>{66, 2}));

    // Its constants are sent only for materials that ask for them.
    const float fog[4] = {0.5f, 0.25f, 0, 1};
    DxShadSetConst(d, DXC_FOG_COLOR, fog);
    DxShadUploadPixelConsts(d, 4, 0, nullptr, 0);
    EXPECT_EQ(Count(GpuCall::SetPixelShaderConstant), 0u);
    DxShadUploadPixelConsts(d, 4, 0x10000000, nullptr, 0);
    EXPECT_EQ(d->device->callLog().count(GpuCall::SetPixelShaderConstant, 2, 1), 1u);

    GrDdiReleaseObject rel = GrDdiMake<GrDdiReleaseObject>();
    rel.idType = GR_ID_PROGRAM_A;
    rel.id = 4;
    EXPECT_EQ(Send8(rel), u32(DDI_OK));
    // If the old handle stayed here, a new shader that happened to get the same handle would pass
    // for already set, and the set call would be skipped.
    EXPECT_EQ(d->currentPixelShader, 0u);
    EXPECT_EQ(DxShadSetPixelProgramId(d, 4), 1u);
    EXPECT_EQ(Count(GpuCall::CreatePixelShader), 2u);
    EXPECT_NE(d->currentPixelShader, 0u);

    // A damaged program fails its pass; no pixel shaders: every program fails.
    EXPECT_EQ(DxShadSetPixelProgramId(d, 5), 0u);
    EXPECT_EQ(Count(GpuCall::CreatePixelShader), 2u);
    // 0xFFFFFFFF means no program: the call succeeds and leaves no pixel shader current.
    EXPECT_EQ(DxShadSetPixelProgramId(d, 0xFFFFFFFF), 1u);
    EXPECT_EQ(d->currentPixelShader, 0u);
    // Program 4 exists by now, so its failure shows that the capability counts even for a shader
    // already created.
    d->adapter.capabilities &= ~IDx8::DX8CAPS_PIXEL_SHADERS;
    EXPECT_EQ(DxShadSetPixelProgramId(d, 4), 0u);
}

TEST_F(DxShadTest, AResetRewritesTheFixedConstantsAndDropsEveryShader) {
    ASSERT_TRUE(DxShadSelectVertexShader(d, s, kLitFvf, 0, false, VSKEY_GENERATED, nullptr));
    const float junk[4] = {9, 9, 9, 9};
    // Overwrites a fixed constant so that the values checked after the reset cannot simply be left
    // over from the start.
    DxShadSetConst(d, DXC_ZHOT, junk);
    ASSERT_EQ(Send8(ResetCmd(0x2B85)), u32(DDI_OK));
    // The record belongs to the cache, so the pointer to it has to go together with the cache.
    EXPECT_EQ(s->record, nullptr);
    EXPECT_EQ(d->shadCache, nullptr);
    const auto& t = d->constTable;
    ASSERT_GE(t.size(), 96u);
    EXPECT_EQ(t[DXC_ZHOT], (std::array<float, 4>{0, 0.5f, 1, 2}));
    EXPECT_EQ(t[DXC_HALF], (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(t[DXC_ONE], (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(t[DXC_CONST_COLOR], (std::array<float, 4>{1, 1, 1, 1}));
    // Without UBYTE4 the scale is 256 times larger, 3 * 256 = 768. Direct3D hands a colour's bytes
    // to a vertex shader as fractions from 0 to 1, while UBYTE4 arrives as whole numbers.
    const float scale = (d->adapter.capabilities & IDx8::DX8CAPS_UBYTE4) ? 3.0f : 768.0f;
    EXPECT_EQ(t[DXC_BONE_SCALE], (std::array<float, 4>{scale, scale, scale, scale}));
}

// Tokens are in Direct3D 8's declaration format: a stream selector, one token per element with the
// type from bit 16 up and the input register in the low bits, then the end mark. 0x40040005 is
// type 4 in register 5.
TEST_F(DxShadTest, DeclarationsFollowTheVertexFormat) {
    const struct {
        u32 fvf, caps;
        std::vector<u32> tokens;
    } rows[] = {
        {0x152, 0, {0x20000000, 0x40020000, 0x40020003, 0x40040005, 0x40010007, 0xFFFFFFFF}},
        {0x216, IDx8::DX8CAPS_UBYTE4, {0x20000000, 0x40020000, 0x40050002, 0x40020003, 0x40010007, 0x40010008, 0xFFFFFFFF}},
        {0x006, 0, {0x20000000, 0x40020000, 0x40040002, 0xFFFFFFFF}},
    };
    for (const auto& row : rows) {
        // Assigned outright so that UBYTE4 follows the row. The last two rows both fill register
        // 2, with type 5 where the device has UBYTE4 and type 4 where it has not.
        d->adapter.capabilities = row.caps;
        std::vector<u32> out;
        DxShadBuildDeclaration(d, row.fvf, out);
        EXPECT_EQ(out, row.tokens) << std::hex << row.fvf;
    }
}

// ---------------------------------------------------------------------------
// Material passes

constexpr u32 NONE = 0xFFFFFFFF;  // render state rows
// Direct3D 8's numbers for texture stage states, paired with a stage in the rows below. They
// overlap the render states: 24 is TTF for a stage but ALPHAREF beside NONE.
enum : u32 { COLOROP = 1, COLORARG1 = 2, COLORARG2 = 3, ALPHAOP = 4, ALPHAARG1 = 5, ALPHAARG2 = 6, TCI = 11,
             ADDRESSU = 13, MINFILTER = 17, MAXANISO = 21, TTF = 24 };
// Direct3D 8's numbers for render states, paired with NONE in place of a stage.
enum : u32 { FILLMODE = 8, ALPHATEST = 15, SRCBLEND = 19, DESTBLEND = 20, CULLMODE = 22, ALPHAREF = 24,
             ALPHAFUNC = 25, ALPHABLEND = 27, FOGCOLOR = 34, ZBIAS = 47, STENCILPASS = 55, STENCILFUNC = 56 };

// One pass compiled and applied from scratch: the states it sends.
TEST_F(DxShadTest, PassesCompileIntoTheStatesTheyDifferIn) {
    struct Row {
        const char* what;
        std::vector<GrStageRecord> records;
        u32 materialFlags;
        u32 caps;
        std::vector<std::vector<u32>> sent;  // {stage or NONE, state, value} that must be among those sent
    };
    // A row lists the states it is about, and others may be sent as well. The values are
    // Direct3D's: argument 0x12 is the texture, 2, with the complement bit 0x10, and culling 1 is
    // none, 2 clockwise.
    const Row rows[] = {
        {"texture modulated by the vertex colour", {Stage(0x1 | 0x400 | 0x2, 13, 0, 0x80), PassRecord(0)}, 0x4, 0,
         {{0, COLORARG2, 0}, {0, ADDRESSU, 3}, {0, MINFILTER, 2}, {NONE, STENCILPASS, 3}}},
        {"complemented texture, swapped operation", {Stage(0x1 | 0x40 | 0x2, 19, 0), PassRecord(0)}, 0, 0,
         {{0, COLOROP, 18}, {0, COLORARG1, 1}, {0, COLORARG2, 0x12}, {NONE, CULLMODE, 1}}},
        {"alpha from the second argument only", {Stage(0x1, 13, 16), PassRecord(0)}, 0, 0, {{0, ALPHAOP, 3}}},
        {"anisotropic filtering where the device has it", {Stage(0x3, 13, 0, 0x2000), PassRecord(0)}, 0,
         IDx8::DX8CAPS_ANISOTROPIC, {{0, MINFILTER, 3}, {0, MAXANISO, 4}}},
        {"blend 7 tests alpha at 1", {Stage(0x3, 13, 0), PassRecord(7)}, 0, 0,
         {{NONE, ALPHABLEND, 1}, {NONE, SRCBLEND, 5}, {NONE, DESTBLEND, 6}, {NONE, ALPHATEST, 1},
          {NONE, ALPHAFUNC, 7}, {NONE, ALPHAREF, 1}}},
        {"blend 2 with the stage's hint tests below 63", {Stage(0x3, 13, 0, 0x40000), PassRecord(2)}, 0, 0,
         {{NONE, ALPHAFUNC, 4}, {NONE, ALPHAREF, 63}}},
        {"clockwise culling and stencil decrement", {Stage(0x3, 13, 0), PassRecord(0)}, 0x8 | 0x1000000, 0,
         {{NONE, CULLMODE, 2}, {NONE, STENCILPASS, 5}}},
        {"stencil test", {Stage(0x3, 13, 0), PassRecord(0)}, 0x2000000, 0, {{NONE, STENCILFUNC, 2}}},
        {"camera-space coordinates through a projected transform",
         {Stage(0x3, 13, 0, 0x1000 | 0x1000000, 0, -1, 0), PassRecord(0)}, 0, 0, {{0, TCI, 0x20000}, {0, TTF, 0x103}}},
    };
    for (const Row& row : rows) {
        gMaterials[1] = Material{{row.records}, row.materialFlags};
        d->adapter.capabilities = row.caps;
        // The rows all reuse material 1, so the passes built for the previous row have to go, or
        // the new records would not be read.
        d->passRows.clear();
        // Forgets what the device was last told, so states are sent even where two rows agree on
        // them.
        DxShadResetPassCaches(d);
        d->device->callLog().clear();
        ASSERT_EQ(Setup(1, 0), 1u) << row.what;
        for (const auto& e : row.sent) EXPECT_TRUE(SentState(e[0], e[1], e[2])) << row.what << ": " << e[1];
        // Applying it again sends nothing.
        d->device->callLog().clear();
        ASSERT_EQ(Setup(1, 0), 1u);
        EXPECT_TRUE(Sent().empty()) << row.what;
    }
}

TEST_F(DxShadTest, PassesResetWhatThePreviousOneSet) {
    // Pass 0 uses two texture stages and blend 7; pass 1 has one stage, blend 0 and the wireframe
    // flag 0x400000. Whatever pass 0 changed and pass 1 does not mention must therefore be put
    // back.
    gMaterials[1] = Material{{{Stage(0x3, 13, 0), Stage(0x1, 13, 13, 0, 1, 1), PassRecord(7)},
                              {Stage(0x3, 13, 0), PassRecord(0, 0x400000)}}};
    ASSERT_EQ(Setup(1, 0), 1u);
    d->device->callLog().clear();
    DxPassSetup out;
    ASSERT_EQ(Setup(1, 1, false, &out), 1u);
    EXPECT_TRUE(out.last);
    // Stage 1 goes back to disabled, ending the cascade after stage 0.
    EXPECT_TRUE(SentState(1, COLOROP, 1));
    // Blending goes back to its defaults; the wireframe pass is biased by its index.
    EXPECT_TRUE(SentState(NONE, ALPHABLEND, 0));
    EXPECT_TRUE(SentState(NONE, SRCBLEND, 2));
    EXPECT_TRUE(SentState(NONE, DESTBLEND, 1));
    EXPECT_TRUE(SentState(NONE, FILLMODE, 2));
    EXPECT_TRUE(SentState(NONE, ZBIAS, 1));
    // Two passes were set up, but the material's id is marked once.
    EXPECT_EQ(gIdBits, (std::vector<std::pair<u32, u32>>{{GR_ID_MATERIAL, 1}}));
}

TEST_F(DxShadTest, TheVertexShaderPathLeavesCoordinateIndicesToTheProgram) {
    d->adapter.capabilities |= IDx8::DX8CAPS_VERTEX_SHADERS;
    gMaterials[1] = Material{{{Stage(0x3, 13, 0, 0, 0, 3), PassRecord(0)}}};
    // Sets 3 and 5 differ from their stage numbers 0 and 1, so an index left behind by this
    // material would show.
    gMaterials[2] = Material{{{Stage(0x3, 13, 0, 0, 0, 3), Stage(0x1, 13, 13, 0, 1, 5), PassRecord(0)}}};
    // The fixed-function pass leaves stage 0 on set 3 and stage 1 on set 5.
    ASSERT_EQ(Setup(2, 0), 1u);
    d->device->callLog().clear();
    ASSERT_EQ(Setup(1, 0, true), 1u);
    // A coordinate index may be sent only if it equals its stage number, so material 1's own set 3
    // must not get through. Stage 1 is put right too, although this material has no record for it.
    for (const auto& e : Sent()) EXPECT_FALSE(e[1] == TCI && e[2] != e[0]) << "stage " << e[0] << " index " << e[2];
    EXPECT_TRUE(SentState(0, TCI, 0));
    EXPECT_TRUE(SentState(1, TCI, 1));
    // Without vertex shaders the path is refused.
    d->adapter.capabilities &= ~IDx8::DX8CAPS_VERTEX_SHADERS;
    EXPECT_EQ(Setup(1, 0, true), 0u);
}

// Each refusal by ValidateDevice costs the pass one texture stage. With a limit of 2 the four
// stages shrink to two, and the pass record brings the count to 3.
TEST_F(DxShadTest, StagesAreDroppedUntilTheDeviceValidatesThePass) {
    GpuFaults::get().validateStageLimit = 2;
    gMaterials[1] = Material{{{Stage(0x3, 13, 0), Stage(0x1, 13, 13, 0, 1), Stage(0x1, 13, 13, 0, 2),
                               Stage(0x1, 13, 13, 0, 3), PassRecord(0)}}};
    DxPassSetup out;
    ASSERT_EQ(Setup(1, 0, false, &out), 1u);
    EXPECT_EQ(out.stageRecordCount, 3u);
    EXPECT_EQ(Count(GpuCall::ValidateDevice), 3u);  // with 4, 3 and 2 texture stages
    // Opcode 32 on a prepared material answers at once.
    const u32 binds = gMaterials[1].binds;
    GrDdiPrepareMaterial prep = GrDdiMake<GrDdiPrepareMaterial>();
    // kind carries the material id: 1 has been set up above, while 2, used further down, has not.
    prep.kind = 1;
    EXPECT_EQ(Send8(prep), u32(DDI_OK));
    EXPECT_EQ(gMaterials[1].binds, binds);
    // An unprepared one is built whole.
    gMaterials[2] = Material{{{Stage(0x3, 13, 0), PassRecord(0)}, {Stage(0x3, 13, 0), PassRecord(3)}}};
    prep.kind = 2;
    EXPECT_EQ(Send8(prep), u32(DDI_OK));
    // Both passes are there although neither has been drawn.
    EXPECT_EQ(d->passRows[2].passCount, 2u);
}

TEST_F(DxShadTest, StageRecordsThatCannotBeDrawnMakeTheMaterialInvalid) {
    const std::vector<GrStageRecord> rows[] = {
        {Stage(0x0, 13, 0), PassRecord(0)},                                // stage 0 reading the current colour
        {Stage(0x3, 13, 0, 0x1000, 0, 0, 0), PassRecord(0)},              // projected without generated coordinates
        {Stage(0x3, 1, 0), PassRecord(0)},                                // an operation the device cannot express
        {Stage(0x3, 40, 0), PassRecord(0)},                               // an operation past the table
    };
    // One new id per row, so that no row meets the remembered result of another.
    u32 id = 10;
    for (const auto& records : rows) {
        gMaterials[id] = Material{{records}};
        EXPECT_EQ(Setup(id, 0), 0u) << id;
        // The second call has to fail from memory: binds staying at 1 shows that the bad records
        // are not compiled at every draw.
        EXPECT_EQ(Setup(id, 0), 0u) << id;
        EXPECT_EQ(gMaterials[id].binds, 1u) << "not rebuilt: " << id;
        ++id;
    }
}

// An additive pass adds to a picture that is already fogged, so fading it to the fog colour would
// add that colour a second time, while black adds nothing. Blend 3 therefore sends 0, and blend 0
// puts 0xFF808080 back.
TEST_F(DxShadTest, AdditivePassesFogToBlack) {
    d->fogOn = 1;
    d->fogColor = 0xFF808080;
    gMaterials[1] = Material{{{Stage(0x3, 13, 0), PassRecord(3)}}};
    gMaterials[2] = Material{{{Stage(0x3, 13, 0), PassRecord(0)}}};
    ASSERT_EQ(Setup(1, 0), 1u);
    EXPECT_TRUE(SentState(NONE, FOGCOLOR, 0));
    ASSERT_EQ(Setup(2, 0), 1u);
    EXPECT_TRUE(SentState(NONE, FOGCOLOR, 0xFF808080));
    d->device->callLog().clear();
    ASSERT_EQ(Setup(2, 0), 1u);
    EXPECT_FALSE(SentState(NONE, FOGCOLOR, 0xFF808080));
}

}  // namespace
