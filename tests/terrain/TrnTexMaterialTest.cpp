// The chunk materials: the programs, the ladder of variants with its try
// flags, the shiny variant with the map's cube, and the modes' own materials.

#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnTexMaterial.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The device as the ladder sees it: a capability word, and preparation that
// answers from a script (the last answer repeats).
struct FakeDevice {
    u32 caps = 0;
    std::vector<u32> answers = {1};
    u32 asked = 0;
};
FakeDevice* s_fake = nullptr;

u32 FakeCaps() {
    return s_fake->caps;
}
u32 FakePrepare(HHandle) {
    const u32 i = s_fake->asked++;
    return s_fake->answers[i < s_fake->answers.size() ? i : s_fake->answers.size() - 1];
}

constexpr u32 kD3d8 = 0x80 | 0x1000 | 0x80000 | 0x100000;  // programs
constexpr u32 kD3d9 = 0x1000 | 0x80000 | 0x100000;         // effects in stored descriptions

class TrnMaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fake = &m_fake;
        const TrnMaterialOps ops = {FakeCaps, FakePrepare};
        TrnSetMaterialOps(&ops);
        m_t = TrnCreate(TrnRect{0, 0, 6144, 6144}, 0);
        m_chunk = trnkit::HoldChunk(m_t, 0, 0);
        m_chunk->largest = -100;  // 100 units above the zero level
        const u8 white[4] = {255, 255, 255, 255}, grey[4] = {128, 128, 128, 128};
        m_colour = GrTextureCreateColor(white);
        m_light = GrTextureCreateColor(grey);
        if (!m_t->tex.atlas.texture) m_t->tex.atlas.texture = GrTextureCreateColor(white);
        if (!m_t->tex.blank) m_t->tex.blank = GrTextureCreateColor(grey);
    }
    void TearDown() override {
        HandleClose(m_colour);
        HandleClose(m_light);
        TrnDestroy(m_t);
        TrnSetMaterialOps(nullptr);
        s_fake = nullptr;
    }
    // A material of the chunk (low quality with the colour texture, else
    // high): its rung and its texture objects.
    struct Built {
        u32 rung = 0;
        u32 programs = 0;  // the material carries programs or an effect
        std::vector<CRefObject*> textures;
    };
    Built Build(bool low) {
        HHandle m = TrnTexChunkMaterial(&m_t->tex, m_t, m_chunk, low ? m_colour : nullptr, m_light);
        Built b;
        b.rung = m_t->tex.rung;
        CIGrMaterial* object = GrMaterialFromHandle(m);
        EXPECT_NE(object, nullptr);
        if (!object) return b;
        b.programs = GrMatHasProgram(object);
        for (CIGrTexture* t : object->textureSet->Textures()) b.textures.push_back(reinterpret_cast<CRefObject*>(t));
        HandleClose(m);
        return b;
    }
    static CRefObject* Object(HHandle h) { return HandleGetObject(h, FourCC("grtx")); }

    FakeDevice m_fake;
    TrnTerrain* m_t = nullptr;
    TrnChunk* m_chunk = nullptr;
    HHandle m_colour = nullptr, m_light = nullptr;
};

std::string Text(const std::vector<u32>& stored) {
    std::vector<u32> t = stored;
    t.push_back(host::ShaderVersion::End);
    return host::ShaderDisassemble(t.data(), t.size());
}

TEST(TrnProgramTest, PixelProgramsAreStoredWithoutTheEndToken) {
    const std::vector<u32> high = TrnProgram(TRN_PROGRAM_PLAIN_HIGH), low = TrnProgram(TRN_PROGRAM_PLAIN_LOW);
    EXPECT_EQ(high.size() * 4, 128u);
    EXPECT_EQ(low.size() * 4, 72u);
    EXPECT_EQ(Text(high),
              "ps_1_1\n"
              "tex t0\n"
              "tex t1\n"
              "tex t2\n"
              "tex t3\n"
              "lrp r1, t1.wwww, t1, t0\n"
              "lrp r1, t2.wwww, t2, r1\n"
              "mul r0, v0, r1\n"
              "mul r1, v1, r1\n"
              "lrp r0, t3.wwww, r1, r0\n");
    EXPECT_EQ(Text(low),
              "ps_1_1\n"
              "tex t0\n"
              "tex t1\n"
              "mul r0, v0, t0\n"
              "mul t0, v1, t0\n"
              "lrp r0, t1.wwww, t0, r0\n");
}

// What the device is handed carries the end token its decoder needs, and
// every program passes the device's checks.
TEST(TrnProgramTest, EveryProgramDecodesOnTheDevice) {
    for (u32 which : {TRN_PROGRAM_PLAIN_HIGH, TRN_PROGRAM_PLAIN_LOW, TRN_PROGRAM_SHINE, TRN_PROGRAM_SHINE_BUMPED}) {
        const std::vector<u32> t = TrnProgramForDevice(which);
        EXPECT_EQ(t.back(), host::ShaderVersion::End);
        std::unique_ptr<host::IGpu::PixelProgram> p;
        EXPECT_EQ(host::IGpu::PixelProgramDecode(t.data(), t.size(), 0, p), host::GpuStatus::Ok) << which;
        const std::vector<u32> stored = TrnProgram(which);
        EXPECT_NE(host::IGpu::PixelProgramDecode(stored.data(), stored.size(), 0, p), host::GpuStatus::Ok)
            << "stored without its end";
    }
    for (u32 which :
         {TRN_PROGRAM_VERTEX_HIGH, TRN_PROGRAM_VERTEX_LOW, TRN_PROGRAM_VERTEX_SHINE, TRN_PROGRAM_VERTEX_SHINE_BUMPED}) {
        const std::vector<u32> t = TrnProgramForDevice(which);
        std::unique_ptr<host::IGpu::VertexProgram> p;
        EXPECT_EQ(host::IGpu::VertexProgramDecode(t.data(), t.size(), 0, p), host::GpuStatus::Ok) << which;
    }
}

// Each row: the capability word, the device's answers to preparation, the
// quality, then the rung taken, the preparations asked and the try flags.
TEST_F(TrnMaterialTest, TheLadderTakesTheFirstVariantTheDeviceDraws) {
    struct Case {
        u32 caps;
        std::vector<u32> answers;
        bool low;
        u32 rung, asked;
        u8 flags[3];
        u32 programs;
    } const cases[] = {
        {kD3d8, {1}, false, TRN_RUNG_PROGRAMS, 1, {2, 1, 1}, 1},
        {kD3d8, {0, 1}, false, TRN_RUNG_TECHNIQUE, 2, {0, 2, 1}, 1},
        {kD3d8, {0}, false, TRN_RUNG_STAGES, 2, {0, 0, 1}, 0},
        {kD3d8, {0}, true, TRN_RUNG_STAGES, 1, {1, 1, 0}, 0},
        {kD3d8, {1}, true, TRN_RUNG_PROGRAMS, 1, {1, 1, 2}, 1},
        {0x80 | 0x1000, {1}, false, TRN_RUNG_TECHNIQUE, 1, {1, 2, 1}, 1},  // no vertex programs
        {kD3d9, {0}, false, TRN_RUNG_STORED, 0, {1, 1, 1}, 1},  // the effect in the description
        {kD3d9, {0}, true, TRN_RUNG_STORED, 0, {1, 1, 1}, 1},
        {0x1000, {0}, false, TRN_RUNG_STORED, 0, {1, 1, 1}, 0},  // stages alone
        {0, {0}, true, TRN_RUNG_STORED, 0, {1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "caps " << std::hex << c.caps << std::dec << " answers "
                                        << c.answers[0] << " low " << c.low);
        m_fake = FakeDevice{c.caps, c.answers, 0};
        for (u8& f : m_t->tex.tryFlags) f = 1;
        const Built b = Build(c.low);
        EXPECT_EQ(b.rung, c.rung);
        EXPECT_EQ(m_fake.asked, c.asked);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m_t->tex.tryFlags[i], c.flags[i]) << i;
        EXPECT_EQ(b.programs, c.programs);
        // The same again: a variant that worked or failed is not prepared again.
        const u32 asked = m_fake.asked;
        EXPECT_EQ(Build(c.low).rung, c.rung);
        EXPECT_EQ(m_fake.asked, asked);
    }
}

// Mode 4 and maps with the alternate data flag draw the stored description,
// which mixes the light colours on a device with programs.
TEST_F(TrnMaterialTest, ModeFourAndTheAlternateFlagTakeTheStoredDescription) {
    m_fake.caps = kD3d9;
    m_t->tex.alternateData = 1;
    Built b = Build(false);
    EXPECT_EQ(b.rung, TRN_RUNG_STORED);
    EXPECT_EQ(b.programs, 1u);
    m_t->tex.alternateData = 0;
    m_t->tex.mode = 4;
    b = Build(true);
    EXPECT_EQ(b.rung, TRN_RUNG_MODE);
    EXPECT_EQ(b.programs, 1u);
    ASSERT_EQ(b.textures.size(), 2u);
    EXPECT_EQ(b.textures[1], Object(m_light));
    m_t->tex.mode = 0;
}

const u8 kCubeGrey[4] = {90, 90, 90, 255};
HHandle s_mapCube = nullptr;
HHandle MapCube(const float*) {
    return s_mapCube;
}

// A shore chunk in mode 0: the plain layers, then at texture quality 3 the
// shiny texture three times (the placeholder where none was given) and the
// cube the map gives for the chunk (the terrain's grey cube without one);
// below quality 3, or where the device refuses the richer shine, the cube alone.
TEST_F(TrnMaterialTest, AShoreChunkShinesWithTheMapsCube) {
    TrnTex& tex = m_t->tex;
    tex.shinyStrength = 0.5f;
    tex.shinyHeight = 500;
    TrnTexSetQuality(&tex, 3);
    m_fake.caps = kD3d9;
    Built b = Build(false);
    EXPECT_EQ(b.rung, TRN_RUNG_STORED);
    EXPECT_EQ(b.programs, 1u);
    ASSERT_EQ(b.textures.size(), 8u);
    ASSERT_NE(tex.greyCube, nullptr);
    ASSERT_NE(tex.shinyPlaceholder[0], nullptr);
    EXPECT_EQ(tex.shinyPlaceholder[1], nullptr);
    for (u32 i = 4; i < 7; ++i) EXPECT_EQ(b.textures[i], Object(tex.shinyPlaceholder[0])) << i;
    EXPECT_EQ(b.textures[7], Object(tex.greyCube));

    s_mapCube = GrTextureCubeCreateColor(kCubeGrey, 0);
    TrnMapServices services;
    services.cubeMapAt = MapCube;
    TrnSetMapServices(m_t, services);
    b = Build(true);
    ASSERT_EQ(b.textures.size(), 6u);
    EXPECT_EQ(b.textures[2], Object(tex.shinyPlaceholder[1]));
    EXPECT_EQ(b.textures[5], Object(s_mapCube));

    TrnTexSetQuality(&tex, 2);
    b = Build(true);
    ASSERT_EQ(b.textures.size(), 3u);
    EXPECT_EQ(b.textures[2], Object(s_mapCube));

    // The program device: the richer shine refused, the simpler one taken;
    // then neither, and the plain material's ladder follows.
    TrnTexSetQuality(&tex, 3);
    m_fake = FakeDevice{kD3d8, {0, 1}, 0};
    b = Build(false);
    EXPECT_EQ(b.rung, TRN_RUNG_PROGRAMS);
    EXPECT_EQ(b.textures.size(), 5u);
    m_fake.asked = 0;
    m_fake.answers = {0};
    b = Build(false);
    EXPECT_EQ(b.rung, TRN_RUNG_STAGES);
    EXPECT_EQ(b.textures.size(), 3u);
    // Up in the hills: plain.
    m_chunk->largest = -1000;
    m_fake.caps = kD3d9;
    EXPECT_EQ(Build(false).textures.size(), 4u);
    HandleClose(s_mapCube);
    s_mapCube = nullptr;
}

TEST(TrnProgramTest, PlaceholderColours) {
    u8 high[4], low[4];
    TrnShinyPlaceholderColor(true, high);
    TrnShinyPlaceholderColor(false, low);
    EXPECT_EQ(std::vector<u8>(high, high + 4), (std::vector<u8>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<u8>(low, low + 4), (std::vector<u8>{255, 128, 128, 255}));
}

}  // namespace
