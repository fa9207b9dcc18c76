// The shiny settings reach the graphics layer's global shader constants.

#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMatProgram.h"
#include "terrain/TrnDataKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The back end's own callbacks hand out the default device's constant array, and the name is
// turned into an index into it. An id at or past the count gives an empty vector, so a comparison
// with four expected values fails instead of reading beyond the array. The four words are copied
// bit for bit into the floats.
std::vector<float> Lanes(const RecordingBackEnd& back, const char* name) {
    u32 count = 0;
    const GrDeviceConstant* constants = nullptr;
    back.callbacks->DdiDeviceGetBuffer(GrDeviceDefaultId(), &count, &constants);
    const u32 id = GrMatConstLookupVector(name);
    if (id >= count) return {};
    std::vector<float> v(4);
    std::memcpy(v.data(), constants[id].words, 16);
    return v;
}

}  // namespace

TEST(TrnShinyTest, SettingsBecomeTheShaderConstants) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    TrnTex tex;
    TrnTexCreate(&tex);
    TrnSetShiny(&tex, nullptr, 0.75f, 4.0f, 1.5f, 2000.0f);
    // The 4.0 argument arrives as its reciprocal, 1 / 4 = 0.25, repeated in the four lanes.
    EXPECT_EQ(Lanes(back, "trnShinyScale"), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(Lanes(back, "trnShinyStrength"), (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f}));
    // The 2000 argument is doubled, inverted and negated, and fills the first lane alone.
    EXPECT_EQ(Lanes(back, "trnShinyHeight"), (std::vector<float>{-1.0f / 4000.0f, 0, 0, 0}));
    EXPECT_EQ(Lanes(back, "trnNScale"), (std::vector<float>{1.5f, 0, 0, 0}));
    EXPECT_EQ(Lanes(back, "trnConst0"), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(Lanes(back, "trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2, 3}));
    // Zero has no reciprocal, so the expected scale is 0 and not an infinity.
    TrnSetShiny(&tex, nullptr, 0.75f, 0.0f, 1.5f, 2000.0f);
    EXPECT_EQ(Lanes(back, "trnShinyScale"), (std::vector<float>{0, 0, 0, 0}));
    TrnTexDestroy(&tex);
    HandleFree(device);
}

// The two light colours the materials mix: ambient colour x level, and
// diffuse colour x level x the direction's z plus the ambient, held to 1.
TEST(TrnShinyTest, LightConstantsFromTheColoursAndLevels) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    const u8 diffuse[4] = {0, 102, 255, 255};   // BGRA: red 255, green 102, blue 0
    const u8 ambient[4] = {51, 255, 255, 255};  // blue 51
    const float direction[3] = {0.3f, 0.4f, 0.5f};
    TrnSetLightConstants(diffuse, 0.8f, ambient, 0.25f, direction);
    const std::vector<float> a = Lanes(back, "lightAmbient"), d = Lanes(back, "lightDiffusePlusAmbient");
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(d.size(), 4u);
    // Red is 255 / 255 * 0.8 * 0.5 + 0.25 = 0.65. Green is 102 / 255 = 0.4, so 0.4 * 0.8 * 0.5 +
    // 0.25 = 0.41. Blue has no diffuse part and keeps the ambient 51 / 255 * 0.25 = 0.05.
    const float expectA[4] = {0.25f, 0.25f, 0.05f, 1}, expectD[4] = {0.65f, 0.41f, 0.05f, 1};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NEAR(a[i], expectA[i], 1e-6f) << i;
        EXPECT_NEAR(d[i], expectD[i], 1e-6f) << i;
    }
    const float up[3] = {0, 0, 1};
    TrnSetLightConstants(diffuse, 1.0f, ambient, 0.25f, up);
    EXPECT_EQ(Lanes(back, "lightDiffusePlusAmbient")[0], 1.0f);  // 1.25 held to 1
    HandleFree(device);
}

// Five names go in and the first is taken out of the list, so entry 0 of the texture set is what
// was the second name.
TEST(TrnShinyTest, WithMapFlag8TheFirstNameIsTheShinyTexture) {
    trnwrite::Layer l = trnkit::RidgeLayer();
    float rect[4];
    trnkit::Rect(l, rect);
    TrnTerrain* t = trnkit::Import(trnkit::Bloat(trnkit::Compact(l), rect), rect, TRN_FLAG_SHINY_FIRST,
                                   trnkit::NameList(5));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->tex.shiny, nullptr);
    ASSERT_EQ(t->tex.names.Count(), 4u);  // the others make the texture set
    EXPECT_EQ(std::u16string(t->tex.names[0]), u"texba");
    EXPECT_EQ(t->tex.shinyStrength, 0.75f);  // the settings of the optional chunk stay
    TrnDestroy(t);
}
