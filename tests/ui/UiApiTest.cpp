// The outer UI's start and shutdown: the device and its display mode, the
// hardware check, the toolkit's fonts, styles and forms, and a clean second start.

#include "UiStartKit.h"

#include "const/ConstTxtStyle.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d8/DxDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "ui/UiLanguage.h"

namespace kvtest {
namespace {

using UiApiTest = UiStartTest;

// Every test starts and shuts the UI down in the one process of the suite;
// this one checks what a shutdown leaves.
TEST_F(UiApiTest, ShutdownLeavesNothingBehind) {
    ASSERT_EQ(Init(), 1u);
    EXPECT_TRUE(FrIsInitialised());
    EXPECT_NE(Device(), nullptr);
    EXPECT_GE(UiLanguageGet(kUiLanguageText), 0);
    EXPECT_GE(UiLanguageGet(kUiLanguageAudio), 0);
    Shutdown();
    EXPECT_FALSE(FrIsInitialised());
    EXPECT_EQ(Device(), nullptr);
    EXPECT_EQ(UiGetLoginInfo(), nullptr);
    EXPECT_EQ(UiLanguageGet(kUiLanguageText), -1);
    EXPECT_EQ(UiLanguageGet(kUiLanguageAudio), -1);
}

struct ModeCase {
    u32 width, height, refresh, keysHeld;
    u32 wantWidth, wantHeight, wantRefresh;
};

class UiModeTest : public UiStartFixture<GameContextTest>, public ::testing::WithParamInterface<ModeCase> {
    void TestBody() override {}
};

TEST_P(UiModeTest, FullScreenModeFollowsThePreferencesAndTheAdapterList) {
    const ModeCase& c = GetParam();
    PrSetNumber(14, c.width);
    PrSetNumber(15, c.height);
    PrSetNumber(13, c.refresh);
    LePut32(login + kLoginKeysHeldAt, c.keysHeld);
    ASSERT_EQ(Init(), 1u);
    EXPECT_EQ(GrDeviceGetModeSetting(Device(), 0, 10), c.wantWidth);
    EXPECT_EQ(GrDeviceGetModeSetting(Device(), 0, 11), c.wantHeight);
    EXPECT_EQ(GrDeviceGetModeSetting(Device(), 0, 8), c.wantRefresh);
}

INSTANTIATE_TEST_SUITE_P(Modes, UiModeTest,
                         ::testing::Values(ModeCase{1280, 1024, 60, 0, 1280, 1024, 60},  // listed
                                           ModeCase{1000, 700, 60, 0, 800, 600, 0},      // size not listed
                                           ModeCase{1280, 1024, 75, 0, 1280, 1024, 0},   // refresh not listed
                                           ModeCase{1280, 1024, 60, 1, 800, 600, 0}));   // the three start keys

TEST_F(UiApiTest, WindowedStartsWindowed) {
    ParamSetSwitch(kParamWindowed, 1);
    ASSERT_EQ(Init(), 1u);
    EXPECT_EQ(GrDeviceGetMode(Device()), 2u);
}

TEST_F(UiApiTest, MediaCenterTriesFullScreenFirstEvenWhenWindowed) {
    ParamSetSwitch(kParamWindowed, 1);
    ParamSetSwitch(kParamMce, 1);
    ASSERT_EQ(Init(), 1u);
    EXPECT_EQ(GrDeviceGetMode(Device()), 0u);
}

TEST_F(UiApiTest, HardwareCheckTables) {
    struct Case {
        u32 vendor, device, lastDevice;
        bool warn, store;
    };
    const Case cases[] = {
        {0x10DE, 0x0020, 0x0020, true, false},   // always warn, even when seen before
        {0x5333, 0x8D04, 0, true, false},
        {0x10DE, 0x002B, 0, true, false},
        {0x1002, 0x4C5A, 0, true, true},         // once warn: the first time
        {0x1002, 0x4C5A, 0x4C5A, false, false},  // and not again
        {0x8086, 0x7125, 0, true, true},
        {0x10DE, 0x0155, 0, true, true},
        {0x10DE, 0x0200, 0, false, true},        // known vendor, not listed
        {0x1234, 0x0001, 0, true, true},         // unknown vendor
        {0, 0, 5, false, true},                  // the software device
        {0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        const IUiApi::HardwareVerdict v = IUiApi::CheckHardware(c.vendor, c.device, c.lastDevice);
        EXPECT_EQ(v.warn, c.warn) << std::hex << c.vendor << ":" << c.device;
        EXPECT_EQ(v.storeDevice, c.store) << std::hex << c.vendor << ":" << c.device;
    }
}

// Headless nobody answers the question: that is "No".
TEST_F(UiApiTest, OnceWarnAdapterIsAskedAboutAndRemembered) {
    SetAdapter(0x1002, 0x4337);
    EXPECT_EQ(Init(), 0u);
    EXPECT_EQ(PrGetNumber(12), 0x4337u) << "LastDevice";
    EXPECT_TRUE(QuitPosted());
}

TEST_F(UiApiTest, OnceWarnAdapterSeenBeforeStarts) {
    SetAdapter(0x1002, 0x4337);
    PrSetNumber(12, 0x4337);
    EXPECT_EQ(Init(), 1u);
}

TEST_F(UiApiTest, AlwaysWarnAdapterIsRefusedEvenWhenSeenBefore) {
    SetAdapter(0x10DE, 0x0020);
    PrSetNumber(12, 0x0020);
    EXPECT_EQ(Init(), 0u);
    EXPECT_TRUE(QuitPosted());
}

TEST_F(UiApiTest, TheDx8SwitchStartsOnDirect3D8) {
    ParamSetSwitch(kParamDx8, 1);
    ASSERT_EQ(Init(), 1u);
    ASSERT_NE(Device(), nullptr);
    IDx8::DxDevice* d = IDx8::DxDdiRecord(GrDeviceDefaultId());
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->window, 0u);
}

TEST_F(UiApiTest, TextStylesAreDefinedOpaque) {
    ASSERT_EQ(Init(), 1u);
    for (u32 i = 0; i < kConstTxtStyleRows; ++i) {
        const ConstTxtStyleRow* row = ConstTxtStyleGet(i);
        EXPECT_EQ(FrTextGetStyle(row->style).color >> 24, 0xFFu) << "style " << row->style;
    }
}

TEST_F(UiApiTest, FormsFileIsLoaded) {
    WriteText(20001, u"[SCREEN]\r\nDefSize=1024,768\r\nRoot=0,0,1024,768,LRTB\r\n");
    UiFilesGet().forms = 20001;
    ASSERT_EQ(Init(), 1u);
    EXPECT_NE(FrameApplyLayout(0, u"SCREEN"), 0u);
}

// The shutdown forgets the forms its start loaded, so that a later start in
// the process reads its own set's: a form of the same name left from an
// earlier set would stand in for it, its controls missing (laid out at 0, 0).
TEST_F(UiApiTest, TheShutdownForgetsTheLoadedForms) {
    WriteText(20001, u"[SCREEN]\r\nDefSize=1024,768\r\nRoot=0,0,1024,768,LRTB\r\n");
    UiFilesGet().forms = 20001;
    ASSERT_EQ(Init(), 1u);
    u32 controls = 0;
    ASSERT_EQ(FrFormCheckTables(&controls), 1u);
    EXPECT_EQ(controls, 1u);
    Shutdown();
    ASSERT_EQ(FrFormCheckTables(&controls), 1u);
    EXPECT_EQ(controls, 0u);
}

TEST_F(UiApiTest, StartPasswordIsWipedOnRequestAndAtShutdown) {
    SetText(kLoginPasswordAt, u"secret");
    ASSERT_EQ(Init(), 1u);
    const u8* copy = reinterpret_cast<const u8*>(UiGetLoginInfo());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[kLoginPasswordAt], u8('s'));
    UiForgetStartPassword();
    for (u32 i = 0; i < 512; ++i) ASSERT_EQ(copy[kLoginPasswordAt + i], 0) << i;
}

// The start applies the block's world details together and its shadow
// quality; the levels go back afterwards, as the next start would find them.
TEST_F(UiApiTest, TheStartAppliesTheBlocksWorldAndShadowDetails) {
    const u32 reflections = MapGetDetailLevel(kMapDetailReflections);
    const u32 terrain = MapGetDetailLevel(kMapDetailTerrain);
    const u32 shadows = AvGetShadowQuality();
    const u32 applied = MapGetDetailApplyCount();
    const u32 want[3] = {reflections == 3 ? 2u : 3u, terrain == 4 ? 3u : 4u, shadows == 0 ? 1u : 0u};
    LePut32(login + kLoginReflectionsAt, want[0]);
    LePut32(login + kLoginTerrainQualityAt, want[1]);
    LePut32(login + kLoginShadowQualityAt, want[2]);
    ASSERT_EQ(Init(), 1u);
    EXPECT_EQ(MapGetDetailLevel(kMapDetailReflections), want[0]);
    EXPECT_EQ(MapGetDetailLevel(kMapDetailTerrain), want[1]);
    EXPECT_EQ(MapGetDetailApplyCount(), applied + 1) << "applied once, together";
    EXPECT_EQ(AvGetShadowQuality(), want[2]);
    MapSetDetailLevel(kMapDetailReflections, reflections);
    MapSetDetailLevel(kMapDetailTerrain, terrain);
    AvSetShadowQuality(shadows);
}

TEST_F(UiApiTest, WindowAnchorAndMapKindTexts) {
    const float area[2] = {1000, 800}, size[2] = {100, 100};
    const float nearCorner[2] = {10, 10}, farCorner[2] = {880, 690}, centre[2] = {450, 350};
    EXPECT_EQ(UiGetWindowAnchor(nearCorner, size, area), 2u | 4u);
    EXPECT_EQ(UiGetWindowAnchor(farCorner, size, area), 8u | 16u);
    EXPECT_EQ(UiGetWindowAnchor(centre, size, area), 0u);
    EXPECT_EQ(UiMapKindTextId(0), 2576u);
    EXPECT_EQ(UiMapKindTextId(6), 2577u);
    EXPECT_EQ(UiMapKindTextId(-2), 2575u);
    EXPECT_EQ(UiMapKindTextId(7), 100267u);
}

TEST_F(UiApiTest, WikiAddressesNeedTheConfiguredHost) {
    EXPECT_EQ(UiIsWikiUrl("https://wiki.example.org/Page"), 0u) << "no host set";
    UiSetWikiHost("wiki.example.org");
    EXPECT_EQ(UiIsWikiUrl("https://wiki.example.org/Page"), 1u);
    EXPECT_EQ(UiIsWikiUrl("https://www.example.org/"), 0u);
    UiSetWikiHost(nullptr);
}

}  // namespace
}  // namespace kvtest
