// The shiny settings reach the graphics layer's global shader constants.

#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMatProgram.h"
#include "terrain/TrnDataKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
    EXPECT_EQ(Lanes(back, "trnShinyScale"), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(Lanes(back, "trnShinyStrength"), (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f}));
    EXPECT_EQ(Lanes(back, "trnShinyHeight"), (std::vector<float>{-1.0f / 4000.0f, 0, 0, 0}));
    EXPECT_EQ(Lanes(back, "trnNScale"), (std::vector<float>{1.5f, 0, 0, 0}));
    EXPECT_EQ(Lanes(back, "trnConst0"), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(Lanes(back, "trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2, 3}));
    TrnSetShiny(&tex, nullptr, 0.75f, 0.0f, 1.5f, 2000.0f);
    EXPECT_EQ(Lanes(back, "trnShinyScale"), (std::vector<float>{0, 0, 0, 0}));
    TrnTexDestroy(&tex);
    HandleFree(device);
}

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
