// Precompiled effect blocks: the checks a block must pass before use, and the
// choice of technique by shader versions and detail level.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "Dx9Kit.h"
#include "graphics/AmatWriter.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrId.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/core/GrTrans.h"
#include "host/gpu/GpuGolden.h"
#include "image/ImgFmt.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9ShaderCache.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/ShaderWriter.h"
#include "host/win/HostDisplay.h"

using namespace IDx9;
using host::ShaderReg;
namespace ShaderVersion = host::ShaderVersion;

namespace {

// Log lines narrowed to char. The list is shared by the tests of both suites, so a test clears it
// before it adds the sink.
std::vector<std::string> gEffectLog;
// Keeps the low byte of each unit, which is exact for the ASCII messages compared here.
void Sink(u32, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p) s.push_back(char(*p));
    gEffectLog.push_back(s);
}

// Samples texture 0 and multiplies it by c2, the register that the sample effect names "tint". Two
// instructions are also enough to exceed the limit of one that a later test sets.
std::vector<u32> PixelTokens() {
    host::ShaderWriter w(ShaderVersion::Ps11);
    w.tex(ShaderReg::t(0)).mul(ShaderReg::r(0), ShaderReg::t(0), ShaderReg::c(2));
    return w.finish();
}

// The m4x4 reads c0 to c3, which is why the sample effect gives grWorldViewProj four registers
// from c0.
std::vector<u32> VertexTokens() {
    host::ShaderWriter w;
    w.dcl(0, 0, ShaderReg::v(0)).m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0));
    return w.finish();
}

// A pixel program (0), a vertex program (1), two sampler sets and one technique.
Dx9EffectDesc Sample() {
    Dx9EffectDesc d;
    // A set is a texture index and its words: a mask of sampler states, then one value per set bit
    // from the lowest up. 0xE6 has bits 1, 2, 5, 6 and 7, so five values follow; 0xE0 has bits 5,
    // 6 and 7, so three follow.
    d.samplerSets = {{0, {0xE6, 3, 3, 2, 2, 1}}, {1, {0xE0, 2, 2, 1}}};
    // A constant's word holds the register count in its upper half and the first register in its
    // lower half: 1 << 16 | 2 is one register at c2, 4 << 16 is four registers from c0.
    d.programs = {{PixelTokens(), {{"tint", 1u << 16 | 2}}}, {VertexTokens(), {{"grWorldViewProj", 4u << 16}}}};
    Dx9EffectPassDesc p;
    // Render states need two mask words, for states 0 to 31 and 32 to 63, before the values. Here
    // states 19, 20 and 27 get 5, 6 and 1.
    p.renderWords = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
    p.samplers = {0, 1};
    p.pixelProgram = 0;
    p.vertexProgram = 1;
    // Step codes and step words run in parallel, one of each per texture step. The low part of a
    // step word is a slot in the material's remap list, and 0xFFFFFFFF names no slot.
    p.steps = {0, 0x100};
    p.stepWords = {0xFFFFFFFF, 0x101};
    p.mode = 3;
    p.flags = 0x81;
    // The two version numbers are the lowest vertex and pixel shader versions the technique runs
    // on.
    d.techniques = {{"high", 0x101, 0x101, {p}}};
    return d;
}

// The views point into the bytes, so each parse keeps its bytes alive.
DxEffectBlock Parse(const std::vector<u8>& written, bool* ok) {
    // The outer vector may reallocate as it grows, but that moves the inner vectors and leaves
    // their heap buffers where they are. Blocks parsed earlier therefore stay valid, and a test
    // can hold several at once.
    static std::vector<std::vector<u8>> kept;
    kept.push_back(written);
    DxEffectBlock b;
    *ok = Dx9EffectParse(kept.back().data(), kept.back().size(), &b);
    return b;
}

}  // namespace

// Writes the sample and parses it again, then checks the fields that would shift if one side
// counted or placed an array differently.
TEST(Dx9Effect, AWrittenBlockReadsBackAsWritten) {
    bool ok = false;
    const std::vector<u8> bytes = Dx9EffectWrite(Sample());
    DxEffectBlock b = Parse(bytes, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(b.samplerSets.size(), 2u);
    EXPECT_EQ(b.samplerSets[1].texture, 1u);
    // The mask and its five values.
    EXPECT_EQ(b.samplerSets[0].wordCount, 6u);
    // The view points at raw little-endian bytes of the block, so words are fetched through
    // LeGet32 and not through a typed pointer.
    EXPECT_EQ(LeGet32(b.samplerSets[0].words), 0xE6u);
    ASSERT_EQ(b.programs.size(), 2u);
    EXPECT_EQ(b.programs[0].pixel, 1u);
    EXPECT_EQ(b.programs[0].version, ShaderVersion::Ps11);
    EXPECT_EQ(b.programs[1].pixel, 0u);
    EXPECT_EQ(LeGet32(b.programs[1].blob), u32(DX9_TAG_SHAD));
    // The stored size leaves out the tag and the size word itself, so the whole blob is 8 bytes
    // longer.
    EXPECT_EQ(b.programs[1].blobBytes, 8 + LeGet32(b.programs[1].blob + 4));
    ASSERT_EQ(b.techniques.size(), 1u);
    const DxEffectTechnique& t = b.techniques[0];
    EXPECT_STREQ(t.name, "high");
    EXPECT_EQ(t.minVertex, 0x101u);
    ASSERT_EQ(t.passes.size(), 1u);
    const DxEffectPass& p = t.passes[0];
    EXPECT_EQ(p.renderCount, 5u);
    EXPECT_EQ(p.samplerCount, 2u);
    // Second entry of the sampler list: entries are 4 bytes wide, and it names sampler set 1.
    EXPECT_EQ(LeGet32(p.samplers + 4), 1u);
    EXPECT_EQ(p.vertexProgram, 1u);
    EXPECT_EQ(p.stepCount, 2u);
    EXPECT_EQ(LeGet32(p.stepWords + 4), 0x101u);
    EXPECT_EQ(p.mode, 3u);
    EXPECT_EQ(p.flags, 0x81u);
}

TEST(Dx9Effect, APassWithoutStatesAndAGeneratedVertexProgramIsAccepted) {
    Dx9EffectDesc d = Sample();
    Dx9EffectPassDesc& p = d.techniques[0].passes[0];
    p.renderWords.clear();
    p.vertexProgram = 2;  // the program count: generated from the steps
    // Removes the mask along with the values. An empty list is a legal set that changes no state,
    // unlike a mask whose values are missing.
    d.samplerSets[1].second.clear();
    bool ok = false;
    DxEffectBlock b = Parse(Dx9EffectWrite(d), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(b.techniques[0].passes[0].renderCount, 0u);
    EXPECT_EQ(b.techniques[0].passes[0].vertexProgram, 2u);
    EXPECT_EQ(b.samplerSets[1].wordCount, 0u);
}

// Each case spoils one property of the valid sample. The writer puts out what it is given, so the
// parser is the one that has to refuse it.
TEST(Dx9Effect, DamagedBlocksAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Dx9EffectDesc&)> edit;
    };
    // The state numbers in the cases come from bit positions: 0x10 is sampler state 4, 0x80 is
    // render state 7, and 0x8 in the second mask word is 32 + 3 = 35. The constant word 2 has a
    // register count of zero, and 2 << 16 | 7 would take c7 and c8.
    const Case cases[] = {
        {"sampler words one short of the mask", [](Dx9EffectDesc& d) { d.samplerSets[1].second.pop_back(); }},
        {"sampler state without a default (4)", [](Dx9EffectDesc& d) { d.samplerSets[1].second = {0x10, 1}; }},
        {"render words one short", [](Dx9EffectDesc& d) { d.techniques[0].passes[0].renderWords.pop_back(); }},
        {"render state without a default (7)",
         [](Dx9EffectDesc& d) { d.techniques[0].passes[0].renderWords = {0x80, 0, 1}; }},
        {"render state 35 without a default",
         [](Dx9EffectDesc& d) { d.techniques[0].passes[0].renderWords = {0, 0x8, 1}; }},
        {"one render word", [](Dx9EffectDesc& d) { d.techniques[0].passes[0].renderWords = {0}; }},
        {"pixel program index past the programs",
         [](Dx9EffectDesc& d) { d.techniques[0].passes[0].pixelProgram = 2; }},
        {"pixel program index naming a vertex program",
         [](Dx9EffectDesc& d) { d.techniques[0].passes[0].pixelProgram = 1; }},
        {"vertex program index naming a pixel program",
         [](Dx9EffectDesc& d) { d.techniques[0].passes[0].vertexProgram = 0; }},
        {"sampler set index past the sets", [](Dx9EffectDesc& d) { d.techniques[0].passes[0].samplers[1] = 2; }},
        {"eight samplers", [](Dx9EffectDesc& d) { d.techniques[0].passes[0].samplers.assign(8, 0); }},
        {"eight steps",
         [](Dx9EffectDesc& d) {
             // Both lists grow together, so the count of eight is the sole fault and not a
             // mismatch between them.
             d.techniques[0].passes[0].steps.assign(8, 0);
             d.techniques[0].passes[0].stepWords.assign(8, 0);
         }},
        {"mode past five bits", [](Dx9EffectDesc& d) { d.techniques[0].passes[0].mode = 0x20; }},
        {"constant of no registers", [](Dx9EffectDesc& d) { d.programs[0].constants[0].second = 2; }},
        {"pixel constant past c7", [](Dx9EffectDesc& d) { d.programs[0].constants[0].second = 2u << 16 | 7; }},
        {"program without tokens", [](Dx9EffectDesc& d) { d.programs[1].tokens.clear(); }},
        {"program of neither kind", [](Dx9EffectDesc& d) { d.programs[1].tokens[0] = 0x12340101; }},
    };
    for (const Case& c : cases) {
        Dx9EffectDesc d = Sample();
        c.edit(d);
        // Starts as true, so a parse that failed to write its result would show up as a failure.
        bool ok = true;
        Parse(Dx9EffectWrite(d), &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

// Overwrites single words in a good block. This reaches tags, sizes, counts and relative offsets
// that the writer cannot be made to get wrong through a description.
TEST(Dx9Effect, DamagedBytesAreRefused) {
    const std::vector<u8> good = Dx9EffectWrite(Sample());
    DxEffectBlock b;
    ASSERT_TRUE(Dx9EffectParse(good.data(), good.size(), &b));
    // Offsets are taken from the pointers of a successful parse. The technique record starts 28
    // bytes before its name. The pass starts 52 bytes of header plus 20 bytes of render words,
    // five words of 4 bytes, before its sampler list.
    const u64 shad = u64(b.programs[0].blob - good.data());
    const u64 tech = u64(reinterpret_cast<const u8*>(b.techniques[0].name) - good.data()) - 28;
    const u64 pass = u64(b.techniques[0].passes[0].samplers - good.data()) - 52 - 20;
    struct Case {
        const char* what;
        u64 at;
        u32 value;
    };
    // The size word leaves out the first 8 bytes, so the full length already claims 8 too many. A
    // relative offset counts from its own field: -16 at byte 12 points to byte -4, ahead of the
    // block.
    const Case cases[] = {
        {"block tag", 0, 0x53395845},
        {"block size past the bytes", 4, u32(good.size())},
        {"sampler array rel past the end", 12, u32(good.size())},
        {"sampler array rel before the start", 12, u32(-16)},
        {"technique count beyond the bytes", 24, 0x40000000},
        {"shader tag", shad, 0x44414854},
        {"shader size past the block", shad + 4, u32(good.size())},
        {"token count past the shader", shad + 8, 0x1000},
        {"technique tag", tech, 0x48434555},
        {"technique name rel past the end", tech + 8, u32(good.size())},
        {"pass tag", pass, 0x53534151},
        {"pass count huge", tech + 16, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes = good;
        // Guards the four-byte write below in case a derived offset does not fit the block.
        ASSERT_LE(c.at + 4, bytes.size()) << c.what;
        LePut32(bytes.data() + c.at, c.value);
        EXPECT_FALSE(Dx9EffectParse(bytes.data(), bytes.size(), &b)) << c.what;
    }
    // A name that runs to the end without its terminator.
    std::vector<u8> unterminated = good;
    // The offset is measured from the field at tech + 8, so this value makes the name begin at the
    // very last byte. With 'x' there, no terminator is left inside the block and the parser must
    // not search beyond it.
    LePut32(unterminated.data() + tech + 8, u32(good.size() - 1 - (tech + 8)));
    unterminated.back() = 'x';
    EXPECT_FALSE(Dx9EffectParse(unterminated.data(), unterminated.size(), &b));
}

TEST(Dx9Effect, EveryShortenedBlockIsRefusedWithoutReadingPastIt) {
    // The size word follows each cut, so the block claims only the bytes it has:
    // whatever was cut off, some counted array or block now reaches past the end.
    const std::vector<u8> good = Dx9EffectWrite(Sample());
    DxEffectBlock b;
    for (size_t cut = 0; cut < good.size(); cut += 1) {
        // An allocation of its own for each length, so a read past the cut leaves the vector's
        // memory and a memory checker can notice it.
        std::vector<u8> bytes(good.begin(), good.begin() + cut);
        // The size word occupies bytes 4 to 7 and exists in full from a length of 8 on. A cut at 8
        // claims 0 bytes; shorter ones would make the subtraction wrap.
        if (cut >= 8) LePut32(bytes.data() + 4, u32(cut - 8));
        EXPECT_FALSE(Dx9EffectParse(bytes.data(), bytes.size(), &b)) << cut;
    }
    // The bytes available count too: a size word claiming more than there is fails.
    EXPECT_FALSE(Dx9EffectParse(good.data(), good.size() - 1, &b));
}

TEST(Dx9Effect, TechniqueChoice) {
    const u32 v11 = 0x101, v14 = 0x104;
    Dx9EffectDesc d = Sample();
    // Copied and not referenced, because the technique list it comes from is replaced on the next
    // line.
    const Dx9EffectPassDesc pass = d.techniques[0].passes[0];
    d.techniques = {{"high", v11, v14, {pass}}, {"medium", v11, v11, {pass}}, {"low", v11, v11, {pass}}};
    bool ok = false;
    const DxEffectBlock hml = Parse(Dx9EffectWrite(d), &ok);
    ASSERT_TRUE(ok);
    d.techniques = {{"high", v11, v14, {pass}}};
    const DxEffectBlock onlyHigh = Parse(Dx9EffectWrite(d), &ok);
    d.techniques = {{"low", v11, v11, {pass}}, {"high", v11, v11, {pass}}};
    const DxEffectBlock lowThenHigh = Parse(Dx9EffectWrite(d), &ok);
    d.techniques = {{"high", v11, v11, {pass}}, {"medium", v11, v11, {pass}}};
    const DxEffectBlock highMedium = Parse(Dx9EffectWrite(d), &ok);
    struct Case {
        const DxEffectBlock* block;
        u32 pixel, detail;
        s32 chosen;
    };
    // Detail 3 admits high, medium and low, detail 1 admits low, and detail 0 rules out
    // everything. Among the techniques that the shader versions support, the first admitted one in
    // file order wins. If none is admitted, the last supported one is taken, and -1 means that
    // there is nothing to use.
    const Case cases[] = {
        {&hml, v11, 3, 1},          // high unsupported, medium the first the level allows
        {&hml, v11, 2, 1},
        {&hml, v11, 1, 2},          // only low is allowed
        {&hml, v11, 0, -1},         // detail 0: no technique
        {&hml, v14, 3, 0},
        {&hml, v14, 1, 2},
        {&onlyHigh, v11, 3, -1},    // nothing supported
        {&onlyHigh, v14, 1, 0},     // the last supported when no name matches the level
        {&lowThenHigh, v11, 3, 0},  // the first allowed one wins, not the best
        {&highMedium, v11, 1, 1},   // no letter allowed: the last supported
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9EffectChooseTechnique(*c.block, v11, c.pixel, c.detail, 7), c.chosen)
            << c.pixel << " " << c.detail;
}

TEST(Dx9Effect, AnUnknownTechniqueNameIsTakenAtAnyLevelAndLogged) {
    Dx9EffectDesc d = Sample();
    d.techniques[0].name = "ultra";
    // The unknown name comes first and "high" second. An answer of 0 therefore shows that "ultra"
    // was accepted and not skipped in favour of a name the level knows.
    d.techniques.push_back(d.techniques[0]);
    d.techniques[1].name = "high";
    bool ok = false;
    const DxEffectBlock b = Parse(Dx9EffectWrite(d), &ok);
    ASSERT_TRUE(ok);
    gEffectLog.clear();
    LogAddSink(Sink);
    // Level 1 would not admit "high" and level 3 would; the unknown name is chosen at both.
    for (u32 detail : {1u, 3u}) EXPECT_EQ(Dx9EffectChooseTechnique(b, 0x101, 0x101, detail, 41), 0);
    EXPECT_EQ(Dx9EffectChooseTechnique(b, 0x101, 0x101, 0, 41), -1);
    LogRemoveSink(Sink);
    // Three calls leave two lines: the message is repeated on later choices, while the call that
    // rules out every technique adds none.
    ASSERT_EQ(gEffectLog.size(), 2u);
    EXPECT_EQ(gEffectLog[0], "Invalid shader technique name for 41.");
}

// ---------------------------------------------------------------------------
// The effect object of a material on the software device.

namespace {

constexpr u32 kDev = 1;

// Stands for a material file as the callbacks present it: the effect block, the shading flags and
// the list that maps step slots to other numbers.
struct FakeMaterial {
    std::vector<u8> block;  // empty: a material file without an effect
    u32 shadingFlags = 0;
    std::vector<u32> remap{5, 6};
};
std::map<u32, FakeMaterial> gMaterials;
// Records the type and id passed to the id-bit callback, which shows which materials were prepared
// with success.
std::vector<std::pair<u32, u32>> gIdBits;

u32 Query(u32) { return 1; }
// Flags and remap list are filled in whether or not the chunk is found. The pointers lead into the
// map's entry, and std::map keeps entries in place when further ids are added, so they hold until
// the map is cleared. An unknown id creates an empty material.
const void* GetChunk(u32 id, u32 chunk, u32* flags, const u32** remap, u32* remapCount) {
    FakeMaterial& m = gMaterials[id];
    *flags = m.shadingFlags;
    *remap = m.remap.data();
    *remapCount = u32(m.remap.size());
    return chunk == DX9_TAG_DX9S && !m.block.empty() ? m.block.data() : nullptr;
}
// Answers 3 for whatever name is asked, so a test can predict the number a named constant resolves
// to.
u32 MatConst(const char*, u32) { return 3; }
u32 Bind(u32, u32, u32*, void*, u32*, u32* last) {
    *last = 1;
    return 0;
}
void IdSetBit(u32, u32 type, u32 id) { gIdBits.push_back({type, id}); }

// Creates a bare device for tests that look at effect objects and device states. The fakes replace
// entries of the core's table before the create command passes its address. Create must come
// before reset, and the device object is checked after both.
class Dx9EffectDevice : public ::testing::Test {
protected:
    void SetUp() override {
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        gMaterials.clear();
        gIdBits.clear();
        table = core.Table();
        table.DdiMaterialQuery = Query;
        table.DdiMaterialGetChunk = GetChunk;
        table.GrMatConstLookup = MatConst;
        table.GrIdSetBit = IdSetBit;
        table.DdiMaterialBind = Bind;
        // Settings 10 and 11 of group 2 are width and height, giving a 64 by 48 target.
        core.Set(2, 10, 64), core.Set(2, 11, 48);
        GrDdiCreateDevice c = GrDdiMake<GrDdiCreateDevice>();
        c.callbacks = &table;
        ASSERT_EQ(Send(kDev, c), u32(DDI_OK));
        GrDdiReset r = GrDdiMake<GrDdiReset>();
        r.dirtyFlags = 0xFFFFFFFF;
        ASSERT_EQ(Send(kDev, r), u32(DDI_OK));
        d = DeviceRecord(kDev);
        ASSERT_TRUE(d && d->device);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, so the destroy command is sent if a record
        // exists.
        if (DeviceRecord(kDev)) Send(kDev, GrDdiMake<GrDdiDestroyDevice>());
        Dx9BindResetForTests();
        host::GpuFaults::reset();
        host::HostReset();
    }
    // The material's id travels in the field called kind. Returns the status, because several
    // tests expect a refusal.
    u32 Prepare(u32 id) {
        GrDdiPrepareMaterial p = GrDdiMake<GrDdiPrepareMaterial>();
        p.kind = id;
        return Send(kDev, p);
    }
    void Release(u32 id) {
        GrDdiReleaseObject r = GrDdiMake<GrDdiReleaseObject>();
        r.idType = GR_ID_MATERIAL;
        r.id = id;
        Send(kDev, r);
    }
    // The value starts at zero, so a failed query is reported by the EXPECT and returns something
    // defined.
    u32 Sampler(u32 stage, u32 state) {
        u32 v = 0;
        EXPECT_EQ(d->device->getSamplerState(stage, state, v), host::GpuStatus::Ok);
        return v;
    }
    u32 Render(u32 state) {
        u32 v = 0;
        EXPECT_EQ(d->device->getRenderState(state, v), host::GpuStatus::Ok);
        return v;
    }
    u32 Stage(u32 stage, u32 state) {
        u32 v = 0;
        EXPECT_EQ(d->device->getTextureStageState(stage, state, v), host::GpuStatus::Ok);
        return v;
    }

    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
};

}  // namespace

TEST_F(Dx9EffectDevice, TheDevicesVersionsAndDetailChooseTheTechnique) {
    // The software device runs pixel programs up to 1.3: a technique asking for 1.4 is unsupported.
    Dx9EffectDesc desc = Sample();
    const Dx9EffectPassDesc pass = desc.techniques[0].passes[0];
    // Low has two passes and the others one, so the pass count below confirms which technique was
    // really built.
    desc.techniques = {{"high", 0x101, 0x104, {pass}}, {"medium", 0x101, 0x101, {pass}}, {"low", 0x101, 0x101, {pass, pass}}};
    gMaterials[4].block = Dx9EffectWrite(desc);
    struct Case {
        u32 detail;
        s32 technique;
        u32 result;
    } cases[] = {{3, 1, DDI_OK}, {2, 1, DDI_OK}, {1, 2, DDI_OK}, {0, -1, DDI_NOT_POSSIBLE}};
    for (const Case& c : cases) {
        // Written straight into the device record. The release at the end of the loop matters: the
        // next Prepare has to build the effect anew to take the new level into account.
        d->shaderDetail = c.detail;
        EXPECT_EQ(Prepare(4), c.result) << c.detail;
        EXPECT_EQ(Dx9EffectTechnique(d, 4), c.technique) << c.detail;
        const CDxMaterialShader* object = Dx9ShaderFindMaterial(d, 4);
        // The object exists even where no technique was chosen; it then has no passes.
        ASSERT_TRUE(object);
        EXPECT_EQ(object->GetPassCount(), c.technique == 2 ? 2u : c.technique < 0 ? 0u : 1u);
        Release(4);
        EXPECT_EQ(Dx9ShaderFindMaterial(d, 4), nullptr);
    }
}

TEST_F(Dx9EffectDevice, AMaterialFileWithoutAnEffectDrawsThroughItsStages) {
    // Indexing the map creates the entry with an empty block, so the chunk callback returns null
    // for it.
    gMaterials[4];
    Prepare(4);
    // -2 says that the material has no effect at all, as opposed to -1 for an effect without a
    // usable technique.
    EXPECT_EQ(Dx9EffectTechnique(d, 4), -2);
    EXPECT_TRUE(Dx9ShaderFindMaterial(d, 4));
}

TEST_F(Dx9EffectDevice, InvalidDataAndRefusedProgramsGiveNoTechnique) {
    std::vector<u8> damaged = Dx9EffectWrite(Sample());
    // Makes the block claim 4 bytes less than it has, so its last word lies outside and the parse
    // fails.
    LePut32(damaged.data() + 4, LeGet32(damaged.data() + 4) - 4);  // one word short
    gMaterials[4].block = damaged;
    // Every instruction slot is one too many: the device refuses the pixel program.
    gMaterials[5].block = Dx9EffectWrite(Sample());
    gEffectLog.clear();
    LogAddSink(Sink);
    EXPECT_EQ(Prepare(4), u32(DDI_NOT_POSSIBLE));
    // Lowered after material 4, whose data is already refused as invalid. For material 5 the data
    // is good and the failure comes from creating its program.
    host::GpuFaults::get().maxProgramInstructions = 1;
    EXPECT_EQ(Prepare(5), u32(DDI_NOT_POSSIBLE));
    LogRemoveSink(Sink);
    EXPECT_EQ(Dx9EffectTechnique(d, 4), -1);
    EXPECT_EQ(Dx9EffectTechnique(d, 5), -1);
    EXPECT_EQ(Dx9ShaderFindMaterial(d, 5)->GetPassCount(), 0u);
    std::vector<std::string> invalid;
    // Keeps the lines that begin with the message, as a refused program may log others. rfind with
    // position 0 compares the start of the line and does not search further.
    for (const std::string& line : gEffectLog)
        if (line.rfind("Invalid shader data", 0) == 0) invalid.push_back(line);
    EXPECT_EQ(invalid, (std::vector<std::string>{"Invalid shader data for 4.", "Invalid shader data for 5."}));
    // Nothing stays registered for the refused effect.
    EXPECT_EQ(Dx9ShaderCacheReferences(d->shaderCache, 0), 0u);
    // The id bit belongs to a successful preparation, and neither material had one.
    EXPECT_TRUE(gIdBits.empty());
}

// Render state 22 is the cull mode: 1 draws both sides, 2 and 3 cull clockwise and
// counter-clockwise faces. Pass flags 1 and 2 choose modes 3 and 2, but a shading flag of the
// material overrides them: 0x8 with pass flag 1 gives 2, and 0x10 gives 1. Shading flag 0x1000
// leaves the culling alone and adds 0x10 to the pass mode, 3 becoming 0x13.
TEST_F(Dx9EffectDevice, PreparedPassesResolveStepsCullingAndMode) {
    struct Case {
        u32 shadingFlags, passFlags, cull, mode;
    } cases[] = {
        {0, 0, 1, 3},         {0, 1, 3, 3},    {0, 2, 2, 3},      {0x4, 0, 3, 3},
        {0x8, 1, 2, 3},       {0x10, 1, 1, 3}, {0x1000, 0, 1, 0x13},
    };
    u32 id = 10;
    for (const Case& c : cases) {
        Dx9EffectDesc desc = Sample();
        desc.techniques[0].passes[0].flags = c.passFlags;
        desc.techniques[0].passes[0].stepWords = {0x1, 0x102};  // slot 2 is past the remap list
        gMaterials[id].block = Dx9EffectWrite(desc);
        gMaterials[id].shadingFlags = c.shadingFlags;
        // A new id per case, so no effect prepared for an earlier case is found and reused.
        ASSERT_EQ(Prepare(id), u32(DDI_OK));
        CDxMaterialShader* object = Dx9ShaderFindMaterial(d, id);
        DxPassProgram info;
        object->GetPassInfo(0, &info);
        EXPECT_GE(info.vertexProgram, 0);
        EXPECT_EQ(info.mode, c.mode) << c.shadingFlags;
        EXPECT_EQ(info.stepCount, 2u);
        DxPassApply out;
        ASSERT_EQ(object->ApplyPass(0, &out), 1u);
        // The effect has one pass, so index 1 is out of range and reports 0 instead of applying
        // something.
        EXPECT_EQ(object->ApplyPass(1, &out), 0u);
        EXPECT_EQ(Render(22), c.cull) << c.shadingFlags << " " << c.passFlags;
        // Slot 1 of the remap list {5, 6} gives 6. Slot 2 does not exist, and its step resolves to
        // 0xFFFFFFFF, the same value as a step without a slot.
        EXPECT_EQ(out.stepWords[0], 6u);
        EXPECT_EQ(out.stepWords[1], 0xFFFFFFFFu);
        ++id;
    }
    // One recorded bit per prepared material, the first for id 10.
    EXPECT_EQ(gIdBits.size(), std::size(cases));
    EXPECT_EQ(gIdBits[0], (std::pair<u32, u32>{GR_ID_MATERIAL, 10}));
}

TEST_F(Dx9EffectDevice, ApplyingAPassSetsItsStatesSamplersProgramAndFogColour) {
    Dx9EffectDesc desc = Sample();
    desc.techniques[0].passes[0].vertexProgram = 2;  // the program count: generated from the steps
    gMaterials[4].block = Dx9EffectWrite(desc);
    gMaterials[4].remap = {5, 6};
    ASSERT_EQ(Prepare(4), u32(DDI_OK));
    CDxMaterialShader* object = Dx9ShaderFindMaterial(d, 4);
    DxPassProgram info;
    object->GetPassInfo(0, &info);
    // A generated vertex program has no index of its own in the effect, so the pass reports -1 and
    // keeps the step codes from which it is made.
    EXPECT_EQ(info.vertexProgram, -1);
    EXPECT_EQ(info.stepCodes[1], 0x100u);
    // Set after Prepare: the fog colour is worked out when the pass is applied and not stored with
    // the effect.
    d->fogOn = 1;
    d->fogColor = 0xFF102030;
    DxPassApply out;
    ASSERT_EQ(object->ApplyPass(0, &out), 1u);
    EXPECT_EQ(out.textureCount, 2u);
    EXPECT_EQ(out.textureIndices[0], 0);
    EXPECT_EQ(out.textureIndices[1], 1);
    // Slot 1 is remapped to 6, and bit 8 stays set beside it.
    EXPECT_EQ(out.stepWords[1], 6u | 0x100u);
    EXPECT_EQ(out.passFlags, 0x81u);
    // The pixel program's one constant, "tint" in c2: a material constant (54 + 3).
    ASSERT_EQ(out.pixelConstantCount, 1u);
    EXPECT_EQ(out.pixelConstants[0], 57u);
    // Count and register are passed through unchanged: one register at c2.
    EXPECT_EQ(out.pixelConstants[1], 1u << 16 | 2);
    // Render states of the pass, culling and the black fog of pass flag 0x80.
    EXPECT_EQ(Render(19), 5u);
    EXPECT_EQ(Render(20), 6u);
    EXPECT_EQ(Render(27), 1u);
    // Pass flags 0x81 combine bit 0, which gives cull mode 3, with bit 7, which replaces the
    // device's fog colour 0xFF102030 by zero in state 34.
    EXPECT_EQ(Render(22), 3u);
    EXPECT_EQ(Render(34), 0u);
    // Mask 0xE6 with 3, 3, 2, 2, 1: clamped in U and V, linear filtering, point mip filter.
    EXPECT_EQ(Sampler(0, 1), 3u);
    EXPECT_EQ(Sampler(0, 2), 3u);
    EXPECT_EQ(Sampler(0, 5), 2u);
    EXPECT_EQ(Sampler(0, 6), 2u);
    EXPECT_EQ(Sampler(0, 7), 1u);
    // State 10, the maximum anisotropy, is absent from the mask and still has a defined value of 1
    // after the apply.
    EXPECT_EQ(Sampler(0, 10), 1u);
    // The second sampler's step code has bit 8: projected coordinates there only.
    EXPECT_EQ(Stage(0, 24), 0u);
    // Texture stage state 24 holds the transform flags, and 0x100 is the flag for projected
    // coordinates.
    EXPECT_EQ(Stage(1, 24), 0x100u);
    host::GpuShader* ps = nullptr;
    d->device->getPixelShader(&ps);
    EXPECT_TRUE(ps);
    // Reading the shader back takes a reference, which has to be returned or the program would
    // outlive its effect.
    if (ps) ps->release();
    EXPECT_EQ(d->pixelShaderSet, 1u);
    // A second apply changes nothing on the device.
    d->device->callLog().setEnabled(true);
    d->device->callLog().clear();
    ASSERT_EQ(object->ApplyPass(0, &out), 1u);
    EXPECT_EQ(d->device->callLog().count(host::GpuCall::SetRenderState), 0u);
    EXPECT_EQ(d->device->callLog().count(host::GpuCall::SetSamplerState), 0u);
    EXPECT_EQ(d->device->callLog().count(host::GpuCall::SetPixelShader), 0u);
}

TEST_F(Dx9EffectDevice, AnisotropicFilteringOverridesTheSamplerFilters) {
    // Changed before Prepare. Compare the results with the preceding test, which uses the same
    // samplers without this setting.
    core.Set(2, 12, 1);
    gMaterials[4].block = Dx9EffectWrite(Sample());
    ASSERT_EQ(Prepare(4), u32(DDI_OK));
    DxPassApply out;
    ASSERT_EQ(Dx9ShaderFindMaterial(d, 4)->ApplyPass(0, &out), 1u);
    // The address mode still comes from the block. The filters do not: minification becomes 3,
    // anisotropic, mipmapping rises from point (1) to linear (2), and the maximum anisotropy goes
    // from 1 to 4.
    EXPECT_EQ(Sampler(0, 1), 3u);
    EXPECT_EQ(Sampler(0, 5), 2u);
    EXPECT_EQ(Sampler(0, 6), 3u);
    EXPECT_EQ(Sampler(0, 7), 2u);
    EXPECT_EQ(Sampler(0, 10), 4u);
    // The second set asks for 2 here and is overridden as well, so the setting reaches both
    // samplers.
    EXPECT_EQ(Sampler(1, 6), 3u);
}

TEST_F(Dx9EffectDevice, TheFogColourFollowsThePassBits) {
    struct Case {
        // Without a bit the device's fog colour is used; 0x80 gives black, 0x100 mid grey and
        // 0x200 white in its place.
        u32 flags, colour;
    } cases[] = {{0, 0xFF102030}, {0x80, 0}, {0x100, 0xFF7F7F7F}, {0x200, 0xFFFFFFFF}};
    d->fogOn = 1;
    d->fogColor = 0xFF102030;
    u32 id = 20;
    // The fog colour of the device stays the same throughout, so differences in state 34 come from
    // the pass flags.
    for (const Case& c : cases) {
        Dx9EffectDesc desc = Sample();
        desc.techniques[0].passes[0].flags = c.flags;
        gMaterials[id].block = Dx9EffectWrite(desc);
        ASSERT_EQ(Prepare(id), u32(DDI_OK));
        DxPassApply out;
        Dx9ShaderFindMaterial(d, id)->ApplyPass(0, &out);
        EXPECT_EQ(Render(34), c.colour) << c.flags;
        ++id;
    }
}

TEST_F(Dx9EffectDevice, EffectsShareProgramsAndReleaseThem) {
    gMaterials[4].block = Dx9EffectWrite(Sample());
    // Identical bytes, hence identical programs, which the cache is expected to recognise for a
    // second material.
    gMaterials[5].block = gMaterials[4].block;
    ASSERT_EQ(Prepare(4), u32(DDI_OK));
    ASSERT_EQ(Prepare(5), u32(DDI_OK));
    // Pixel program 0 and vertex program 1 of the cache, held by both effects.
    EXPECT_EQ(Dx9ShaderCacheReferences(d->shaderCache, 0), 2u);
    EXPECT_EQ(Dx9ShaderCacheReferences(d->shaderCache, 1), 2u);
    Release(4);
    // Material 5 still draws with the program, so releasing material 4 may take away one reference
    // and no more.
    EXPECT_EQ(Dx9ShaderCacheReferences(d->shaderCache, 0), 1u);
    Release(5);
    EXPECT_EQ(Dx9ShaderCacheReferences(d->shaderCache, 0), 0u);
    EXPECT_EQ(Dx9ShaderCacheReferences(d->shaderCache, 1), 0u);
}

// ---------------------------------------------------------------------------
// A material with an effect drawn by the core through the back end and the
// software device, against a golden (KV_UPDATE_GOLDENS=1 remakes it).

namespace {

// 8 x 8 pictures: a checker of red and white, and a blue-to-green ramp.
HGrTexture Picture(bool checker) {
    // The checker has cells of 2 by 2 pixels, starting with red at the top left. The ramp runs
    // from blue 255 at x = 0 to green 224 and blue 31 at x = 7.
    std::vector<u32> pixels(64);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            pixels[y * 8 + x] = checker ? ((x / 2 + y / 2) % 2 ? 0xFFFFFFFFu : 0xFFE02020u)
                                        : 0xFF000000u | (x * 32) << 8 | (255 - x * 32);
    u8* levels[1] = {reinterpret_cast<u8*>(pixels.data())};
    const u32 size[2] = {8, 8};
    return GrTextureCreate(levels, A8R8G8B8, size, 1, GR_TEX_SINGLE_LEVEL);
}

// A precompiled vertex program placing the quad through grWorldViewProj with
// the first coordinates doubled, and a ps_1_1 program blending the two
// textures by a material constant; sampler 0 clamps with point filtering,
// sampler 1 wraps with linear filtering.
std::vector<u8> EffectImage() {
    // c4 is defined inside the program with (2, 2, 0, 0), clear of c0 to c3 that the matrix fills.
    // Output coordinate 0 is doubled through it and coordinate 1 passes unchanged, so the two
    // textures appear at different scales.
    host::ShaderWriter vs;
    vs.def(4, 2, 2, 0, 0)
        .dcl(0, 0, ShaderReg::v(0))
        .dcl(5, 0, ShaderReg::v(1))
        .m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0))
        .mul(ShaderReg::oT(0), ShaderReg::v(1), ShaderReg::c(4))
        .mov(ShaderReg::oT(1), ShaderReg::v(1));
    host::ShaderWriter ps(ShaderVersion::Ps11);
    // lrp computes c1 * t0 + (1 - c1) * t1. With c1 at 0.75, a red checker texel (224, 32, 32)
    // over the blue end of the ramp (0, 0, 255) gives about (168, 24, 88).
    ps.tex(ShaderReg::t(0)).tex(ShaderReg::t(1)).lrp(ShaderReg::r(0), ShaderReg::c(1), ShaderReg::t(0), ShaderReg::t(1));
    Dx9EffectDesc d;
    // 0x86 sets states 1, 2 and 7 and leaves the filters 5 and 6 to their defaults; 0x66 sets 1,
    // 2, 5 and 6.
    d.samplerSets = {{0, {0x86, 3, 3, 1}}, {1, {0x66, 1, 1, 2, 2}}};
    // The vertex program comes first here, the reverse of the sample effect, so the pass below
    // names pixel program 1 and vertex program 0.
    d.programs = {{vs.finish(), {{"grWorldViewProj", 4u << 16}}}, {ps.finish(), {{"effectMix", 1u << 16 | 1}}}};
    Dx9EffectPassDesc p;
    p.samplers = {0, 1};
    p.pixelProgram = 1;
    p.vertexProgram = 0;
    d.techniques = {{"high", 0x101, 0x101, {p}}};
    const std::vector<u8> effect = Dx9EffectWrite(d);
    kvtest::AmatWriter w;
    w.Grmt(1, 2, 0, 1);
    // The effect block follows the material's own record as a further chunk, which is where the
    // core has to find it.
    w.bytes.insert(w.bytes.end(), effect.begin(), effect.end());
    return w.bytes;
}

}  // namespace

// Runs the whole path with the real core and no fake callbacks: material file, effect, model,
// frame and capture.
TEST(Dx9EffectFrame, AnEffectWithAPixelProgramAndItsSamplerSets) {
    constexpr u32 kW = 48, kH = 32;
    host::GpuFaults::reset();
    host::HostReset();
    host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetDefault(device);
    // The size is set before the settings are applied, so the target is created with the
    // dimensions that the capture and the golden assume.
    GrDeviceSetSetting(device, 2, 10, kW);
    GrDeviceSetSetting(device, 2, 11, kH);
    GrDeviceSetModeCurrent(device, 2);
    GrDeviceApplySettings(device);
    // The order matters: the sampler sets name textures 0 and 1, so the checker is the one
    // weighted by the constant.
    HHandle textures[2] = {Picture(true), Picture(false)};
    const std::vector<u8> image = EffectImage();
    HHandle material = GrMaterialCreateFromData(u32(image.size()), image.data(), 2, textures, 0, nullptr, 0);
    const float mix[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    u32 words[4];
    // Constants are passed as words, so the floats are handed over by their bits and not converted
    // to integers.
    std::memcpy(words, mix, sizeof words);
    // The name is the link to the effect: it must match the constant name in the pixel program's
    // list.
    GrDeviceSetConstant(device, GrMatConstLookup("effectMix", 1), words);
    const float rect[4] = {0.1f, 0.1f, 0.9f, 0.9f};
    HHandle model = GrModelCreateQuad(rect, 1, 0, material);
    const float unit[4] = {0, 0, 1, 1};
    for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
    GrTransMultOrthographic(GR_TRANS_PROJECTION, unit, 1);
    GrModelSetView(model);
    // The model receives its view and transform while the orthographic projection is current, and
    // the projection is reset afterwards.
    GrModelSetTransform(model, 0);
    GrTransIdentity(GR_TRANS_PROJECTION);
    EXPECT_EQ(GrDevicePrepareMaterial(device, material), 1u);
    const u32 grey = 0xFF404040u;
    GrDeviceClear(device, 0x3, &grey);
    GrDeviceRender(device, 1, &model, 0);
    std::vector<u32> pixels(kW * kH);
    const u32 size[2] = {kW, kH};
    GrDeviceCapture(device, A8R8G8B8, size, pixels.data());
    host::test::ExpectGolden("dx9_effect", pixels, kW, kH);
    // Outside the quad the clear colour; inside, 3/4 of the checker and 1/4 of the ramp.
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x404040u);
    // Users are freed before what they use: the model, its material, the textures and finally the
    // device. The binding and host state are reset after that, so later tests start fresh.
    HandleFree(model);
    HandleFree(material);
    for (HHandle t : textures) HandleFree(t);
    HandleFree(device);
    Dx9BindResetForTests();
    host::HostReset();
}
