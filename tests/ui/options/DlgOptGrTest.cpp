// The graphics page and its advanced panel: the mode and refresh lists, the
// confirmation and the revert, the quality slider, gamma and what a change
// of one list writes.

#include "ui/options/OptTestKit.h"

#include <vector>

#include "avatars/AvShadow.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/DlgMsg.h"
#include "engine/map/MapDetail.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/PostProcManager.h"
#include "host/gpu/GpuDiag.h"
#include "text/TextApi.h"
#include "ui/options/DlgGraphics.h"
#include "ui/options/DlgOptGr.h"

namespace kvtest {
namespace {

// Drives the graphics page as a child of the test dialog and checks what a choice does to the
// page's lists, the device's settings, the stored preferences and the world's detail levels.
// Display modes come from a hook that reads s_modes, and a second hook counts into s_fatal, so a
// test that wants other modes fills s_modes before Open(). Open() builds the page, Pick() plays a
// selection, and the outcome is read back from the device and the preferences. OptScene puts the
// process-wide detail, shadow and post-processing state back afterwards.
struct FakeMode {
    u32 w, h, bits, rate;
};
std::vector<FakeMode> s_modes;
u32 s_fatal = 0;

class DlgOptGrTest : public OptScene {
protected:
    void SetUp() override {
        OptScene::SetUp();
        // Deliberately not in size order: behind the windowed entry the list reads 800 x 600, then
        // 1024 x 768, so index 2 is 1024 x 768.
        s_modes = {{1024, 768, 32, 60}, {800, 600, 32, 60}};
        s_fatal = 0;
        DlgOptGrServices fakes{
            [](u32 i, u32* w, u32* h, u32* bits, u32* rate) -> u32 {
                // Zero marks the end of the modes; the outputs stay unwritten then.
                if (i >= s_modes.size()) return 0;
                *w = s_modes[i].w, *h = s_modes[i].h, *bits = s_modes[i].bits, *rate = s_modes[i].rate;
                return 1;
            },
            [] { ++s_fatal; },
        };
        // The hooks must be in place before Open(), because the page fills its lists from them.
        DlgOptGrSetHooksForTest(&fakes);
        // These writes must follow OptScene::SetUp(), which has by then saved the earlier levels
        // for its TearDown() to restore.
        MapSetDetailLevel(kMapDetailTerrain, 3);
        MapSetDetailLevel(kMapDetailReflections, 2);
        AvSetShadowQuality(2);
        PostProcDisable();
    }
    void TearDown() override {
        // The base goes first, so whatever the page asks for while it closes is still answered by
        // the fakes.
        OptScene::TearDown();
        DlgOptGrSetHooksForTest(nullptr);
    }
    u32 Open() {
        page = Child(dialog, DlgOptGrProc, 0, 10, 10, 700, 500);
        Frames(2);
        return page;
    }
    u32 List(u32 id) const { return FrameGetChild(page, id); }
    std::vector<std::u16string> Entries(u32 id) const {
        std::vector<std::u16string> out;
        const u32 list = List(id);
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
            char16_t text[128];
            CtlDropListCopyItemText(list, s32(i), 128, text);
            out.push_back(text);
        }
        return out;
    }
    // The player picks entry i of a list.
    void Pick(u32 id, s32 i) {
        const u32 list = List(id);
        // A pick takes two steps: the message moves the list's own selection, and the notification
        // tells the page about it. The page then finds the list and the notification in agreement.
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, u32(i), 0);
        FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, u32(i), 0);
    }
    // Decodes the coded text to plain characters, so that it compares directly with what Entries()
    // returns.
    static std::u16string T(u32 id) { return Coded(TextGet(id)); }
    u32 page = 0;
};

TEST_F(DlgOptGrTest, ModesAreFilteredGroupedAndSortedWithWindowedFirst) {
    // Three rows must drop out: 1024 x 768 has 16 bits, 640 x 480 is too small, and 799 x 600
    // misses the smallest width by one. The two 1280 x 1024 rows differ only in rate and share one
    // entry, which leaves three sizes.
    s_modes = {{1280, 1024, 32, 75}, {1024, 768, 16, 60}, {640, 480, 32, 60}, {800, 600, 32, 60},
               {1280, 1024, 32, 60}, {1280, 720, 32, 60}, {799, 600, 32, 60}};
    Open();
    auto size = [](const char16_t* s) { return Coded(TextFormat(1352, {TextStr(7, s)})); };
    // Equal widths are ordered by height, so 1280 x 720 comes before 1280 x 1024.
    EXPECT_EQ(Entries(kDlgOptGrResolution),
              (std::vector<std::u16string>{T(1351), size(u"800 x 600"), size(u"1280 x 720"), size(u"1280 x 1024")}));
    Pick(kDlgOptGrResolution, 3);
    Frames(3);
    // The rates were supplied as 75, then 60; they come out ascending behind an entry that carries
    // no number.
    EXPECT_EQ(Entries(kDlgOptGrRefresh),
              (std::vector<std::u16string>{T(1355), Coded(TextFormat(1354, {TextNum(1, 60)})),
                                           Coded(TextFormat(1354, {TextNum(1, 75)}))}));
    EXPECT_TRUE(FrameIsEnabled(List(kDlgOptGrRefresh)));
    Pick(kDlgOptGrResolution, 0);
    Frames(3);
    EXPECT_EQ(Entries(kDlgOptGrRefresh), (std::vector<std::u16string>{T(1355)}));
    EXPECT_FALSE(FrameIsEnabled(List(kDlgOptGrRefresh))) << "windowed has no rate to choose";
}

TEST_F(DlgOptGrTest, AWindowedMultisampleChangeNeedsNoConfirmation) {
    // The setting is written for the window (mode 2) and full screen (mode 0) before the page is
    // built, as the list's entries are checked right after Open().
    GrDeviceSetSetting(nullptr, 2, 18, 0x200);
    GrDeviceSetSetting(nullptr, 0, 18, 0x200);
    Open();
    ASSERT_EQ(Entries(kDlgOptGrMultiSample), (std::vector<std::u16string>{T(1360), T(1362)}));
    Pick(kDlgOptGrMultiSample, 1);
    Frames(1);
    EXPECT_EQ(FrameGetChild(page, kDlgOptGrConfirm), 0u);
    EXPECT_EQ(FrameGetChild(page, kDlgOptGrFailure), 0u);
    // Index 1 arrives as 2 in the device and in the preference: the entry's value is stored, not
    // its place in the list.
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 2, 5), 2u);
    EXPECT_EQ(PrGetChoice(1), 2);
}

TEST_F(DlgOptGrTest, ATimedOutConfirmationRestoresTheModeAndRate) {
    Open();
    ASSERT_EQ(GrDeviceGetMode(nullptr), 2u);
    Pick(kDlgOptGrResolution, 2);  // 1024 x 768, full screen
    Pick(kDlgOptGrRefresh, 1);      // 60
    const u32 confirm = FrameGetChild(page, kDlgOptGrConfirm);
    ASSERT_NE(confirm, 0u);
    EXPECT_EQ(GrDeviceGetMode(nullptr), 0u);
    // The countdown runs out.
    const FrTimerMsg last{1, 1.0f};
    // The timer's id is the count left, so id 1 with 1.0 second elapsed takes the countdown to
    // zero without waiting for it.
    OptSend(confirm, FrMsgTimer, &last);
    EXPECT_FALSE(FrameIsValid(confirm));
    EXPECT_EQ(GrDeviceGetMode(nullptr), 2u) << "back to the window";
    // The list has to return along with the device, or it would show a size that is not in use.
    EXPECT_EQ(CtlDropListGetSelection(List(kDlgOptGrResolution)), 0);
    EXPECT_EQ(s_fatal, 0u);
}

TEST_F(DlgOptGrTest, ARefusedApplyRevertsAndSaysSo) {
    // A size the display does not offer: the device refuses it.
    s_modes.push_back({1000, 700, 32, 60});
    Open();
    // Windowed plus three sizes. The list offers 1000 x 700 because it trusts the hook, while the
    // device makes its own check when the mode is applied.
    ASSERT_EQ(CtlDropListGetCount(List(kDlgOptGrResolution)), 4u);
    Pick(kDlgOptGrResolution, 2);  // 1000 x 700
    EXPECT_EQ(s_fatal, 0u);
    const u32 box = FrameGetChild(page, kDlgOptGrFailure);
    ASSERT_NE(box, 0u);
    TArray<char16_t> text(64);
    CtlTextMlGetSourceText(FrameGetChild(box, DLG_MSG_CHILD_TEXT), &text);
    EXPECT_EQ(std::u16string(text.Count() ? text.Ptr() : u""), T(1356));
    // A refused mode leaves nothing to confirm, so the failure box appears in place of the
    // confirmation.
    EXPECT_EQ(FrameGetChild(page, kDlgOptGrConfirm), 0u);
    EXPECT_EQ(CtlDropListGetSelection(List(kDlgOptGrResolution)), 0) << "the confirmed entry again";
    EXPECT_EQ(GrDeviceGetMode(nullptr), 2u);
}

TEST_F(DlgOptGrTest, ARevertThatFailsTooStopsTheProgram) {
    Open();
    // With resets failing for these depth formats, both the switch to 1024 x 768 and the way back
    // to the window fail, which is the case that reaches the fatal hook.
    host::GpuFaults::get().resetFailsForDepth = {host::GpuFormat::D24S8, host::GpuFormat::D24X8, host::GpuFormat::D16};
    Pick(kDlgOptGrResolution, 2);
    // The faults live outside the fixture, so they are cleared at once; left in, they would also
    // hit later resets.
    host::GpuFaults::get().resetFailsForDepth.clear();
    EXPECT_EQ(s_fatal, 1u);
}

TEST_F(DlgOptGrTest, TheQualitySliderFollowsTheWorld) {
    struct Case {
        u32 terrain, reflections, shadows;
        bool post;
        s32 position;
    };
    // The order of the rows matters: the last one asks for terrain 7 and so works on the 3 set by
    // the row before it. The third row differs from the first only in post-processing, which alone
    // moves the slider from 0 to 2.
    for (const Case& c : {Case{1, 0, 1, false, 0}, Case{2, 1, 2, false, 1}, Case{1, 0, 1, true, 2},
                          Case{3, 3, 3, false, 3},
                          // A terrain level past the range is refused: level 3 stays.
                          Case{7, 0, 0, false, 2}}) {
        MapSetDetailLevel(kMapDetailTerrain, c.terrain);
        MapSetDetailLevel(kMapDetailReflections, c.reflections);
        AvSetShadowQuality(c.shadows);
        if (c.post) PostProcEnable();
        else PostProcDisable();
        // The page is built after the world is set, so the slider shows what the page read when it
        // opened.
        Open();
        EXPECT_EQ(CtlSliderGetValue(List(kDlgOptGrQuality)), c.position) << c.terrain << " " << c.post;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGrTest, GammaIsStoredInFixedPoint) {
    GrDeviceSetSetting(nullptr, 0, 4, 0);
    Open();
    const u32 advanced = FrameGetChild(page, kDlgOptGrAdvanced);
    const u32 slider = FrameGetChild(advanced, kDlgGraphicsGamma);
    EXPECT_EQ(CtlSliderGetValue(slider), 166) << "no gamma set reads as 1.0";
    CtlSliderSetValue(slider, 500);
    FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, 500, 0);
    // 131072 is 2 x 65536, so the slider's 500 is stored as 2.0 with sixteen fraction bits. Both
    // modes and the preference receive the same number.
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 0, 4), 131072u);
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 2, 4), 131072u);
    EXPECT_EQ(PrGetNumber(8), 131072u);
}

TEST_F(DlgOptGrTest, ATerrainChangeWritesOnlyTheWorldValues) {
    Open();
    const u32 advanced = FrameGetChild(page, kDlgOptGrAdvanced);
    // Set after Open(), when the panel has already been built. A terrain change that wrote out the
    // whole panel would replace these values, and the checks below would show it.
    GrDeviceSetSetting(nullptr, 2, 9, 2);
    GrDeviceSetSetting(nullptr, 2, 13, 1);
    GrDeviceSetSetting(nullptr, 2, 4, 70000);
    GrDeviceSetSetting(nullptr, 2, 15, 1);
    // Remembered before the pick, so the comparison does not depend on what the store starts with.
    const u32 shader = PrGetChoice(3), lod = PrGetNumber(22), gamma = PrGetNumber(8), vsync = PrGetFlag(65);
    const u32 terrain = FrameGetChild(advanced, kDlgGraphicsTerrain);
    FrameSendMessage(terrain, CTL_DROP_MSG_SET_SELECTION, 0, 0);
    FrameNotifyParent(terrain, CTL_DROP_NOTIFY_SELECTED, 0, 0);
    // Entry 0 means level 1, as the list counts from 0 and the terrain levels from 1. The
    // preference holds the level, not the index.
    EXPECT_EQ(MapGetDetailLevel(kMapDetailTerrain), 1u);
    EXPECT_EQ(PrGetChoice(5), 1);
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 2, 9), 2u);
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 2, 13), 1u);
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 2, 4), 70000u);
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 2, 15), 1u);
    EXPECT_EQ(u32(PrGetChoice(3)), shader);
    EXPECT_EQ(PrGetNumber(22), lod);
    EXPECT_EQ(PrGetNumber(8), gamma);
    EXPECT_EQ(PrGetFlag(65), vsync);
    EXPECT_EQ(CtlSliderGetValue(List(kDlgOptGrQuality)), 0) << "the page follows the panel";
}

TEST_F(DlgOptGrTest, TheTextureListRunsFromTwoDown) {
    Open();
    const u32 textures = FrameGetChild(FrameGetChild(page, kDlgOptGrAdvanced), kDlgGraphicsTextures);
    FrameSendMessage(textures, CTL_DROP_MSG_SET_SELECTION, 0, 0);
    FrameNotifyParent(textures, CTL_DROP_NOTIFY_SELECTED, 0, 0);
    // Entry 0 is written as 2 to both the preference and the device, so the index must not be
    // taken for the value.
    EXPECT_EQ(PrGetNumber(22), 2u);
    EXPECT_EQ(GrDeviceGetModeSetting(nullptr, 2, 13), 2u);
}

}  // namespace
}  // namespace kvtest
