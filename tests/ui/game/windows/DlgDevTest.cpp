// The developer windows: the text style list and the sound tuning sliders.

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/Array.h"
#include "const/ConstTxtStyle.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "prefs/PrTestKit.h"
#include "sound/SndMain.h"
#include "ui/game/windows/DlgDev.h"

namespace kvtest {
namespace {

// The array's count can include the terminating zero, which would make a comparison with a literal
// fail. Only zeros at the end are dropped, and an array of nothing but zeros gives an empty
// string.
std::u16string Str(const TArray<char16_t>& a) {
    std::u16string s(a.Ptr(), a.Count());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

std::u16string TextOf(u32 frame) {
    TArray<char16_t> t;
    CtlTextGetText(frame, &t);
    return Str(t);
}

// An index without a name prints as a question mark, as style 12 and font 8 do. The effects show
// the raw hex value and then the names of the set bits, with a question mark for the unnamed part,
// and no brackets at all for 0.
TEST(DlgDevText, AStyleIsDescribedByNamesEffectsColourAndHeight) {
    const struct {
        // The colour's hex digits are joined without padding, so 255, 0, 15 becomes 0xFF0F and not
        // 0xFF000F. The decimal values in brackets tell such cases apart.
        u32 index, font, effects, r, g, b;
        // The height is printed with one decimal. 12.25 lies exactly between two results and comes
        // out as 12.2, the even digit.
        float height;
        std::u16string text;
    } cases[] = {
        {0, 0, 0, 255, 0, 15, 16,
         u"    * Style: BODY (0)\n    * Font: BODY (0)\n    * Effects: 0\n"
         u"    * Color (RGB): 0xFF0F (255, 0, 15)\n    * Height: 16.0\n\n"},
        {11, 7, 0x201, 1, 2, 3, 12.25f,
         u"    * Style: CINECAPTION (11)\n    * Font: BANNER (7)\n    * Effects: 0x201 (Bold, ?)\n"
         u"    * Color (RGB): 0x123 (1, 2, 3)\n    * Height: 12.2\n\n"},
        {12, 8, 0x110, 0, 0, 0, 0,
         u"    * Style: ? (12)\n    * Font: ? (8)\n    * Effects: 0x110 (Shadow, Underline)\n"
         u"    * Color (RGB): 0x000 (0, 0, 0)\n    * Height: 0.0\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(IDlgDev::DescribeStyle(c.index, c.font, c.effects, c.r, c.g, c.b, c.height), c.text);
    }
}

// The dialog look reads the preferences and the (empty) archive's art.
class DlgDevScene : public UiTextScene {
protected:
    DlgDevScene() { strings[8] = u"%str1%"; }  // the coded literal
    // The hooks must be in place before PrInit runs, so that the preferences start on the fakes.
    void SetUp() override {
        UiTextScene::SetUp();
        services = prtest::Fakes();
        PrSetHooksForTest(&services);
        PrInit();
    }
    // The scene is taken down while the preference hooks still stand, and only then are they
    // removed.
    void TearDown() override {
        UiTextScene::TearDown();
        PrSetHooksForTest(nullptr);
    }
    // The hooks are set by address, so the fakes live in the fixture and not in SetUp.
    PrServices services{};
};

// The list's items are numbered from 1: style i has its sample at 2 * i + 1 and its description at
// 2 * i + 2, so style 0 is described by item 2 and style 1 by item 4. The colours follow after the
// last style.
TEST_F(DlgDevScene, TheTextDialogListsEveryStyleAndEveryMarkupColour) {
    const u32 dialog = FrameCreate(0, FR_STYLE_TOPLEVEL, 0, DlgDevTextProc, 0, nullptr);
    Frame();
    const u32 view = FrameGetChild(dialog, 0);
    ASSERT_NE(view, 0u);
    const u32 list = CtlViewGetContent(view);
    ASSERT_NE(list, 0u);
    // A sample and its description per style, then the colours.
    const u32 styles = kConstTxtStyleRows;
    for (u32 i = 0; i < styles; ++i) {
        const ConstTxtStyleRow* row = ConstTxtStyleGet(i);
        const u32 description = CtlFrameListGetItem(list, 2 * i + 2);
        ASSERT_NE(description, 0u);
        EXPECT_EQ(TextOf(description), IDlgDev::DescribeStyle(i, row->font, row->flags, row->red, row->green,
                                                               row->blue, FontGetLineHeight(s32(i))));
        EXPECT_EQ(CtlTextGetColor(description), 0xFFC7F0FEu);
    }
    const u32 first = CtlFrameListGetItem(list, 2 * styles + 1), last = CtlFrameListGetItem(list, 2 * styles + 15);
    ASSERT_NE(first, 0u);
    ASSERT_NE(last, 0u);
    // Item 15 exists and item 16 does not, which fixes the number of colours at 15.
    EXPECT_EQ(CtlFrameListGetItem(list, 2 * styles + 16), 0u);
    Frame();
    EXPECT_EQ(std::u16string(FrameGetTitle(dialog)), u"DlgDevText");
    TArray<char16_t> text;
    CtlTextMlGetText(first, &text);
    // Each colour line names its colour twice, once as the markup's argument and once as the text
    // to read.
    EXPECT_EQ(Str(text), u"<c=@CinName>@CinName</c>");
    CtlTextMlGetText(last, &text);
    EXPECT_EQ(Str(text), u"<c=@Warning>@Warning</c>");
    FrameDestroy(dialog);
}

class DlgDevSoundScene : public DlgDevScene {
protected:
    void SetUp() override {
        DlgDevScene::SetUp();
        // The slider values outlive the dialog, so they are reset before it is created. Otherwise
        // it would open with what an earlier test had set.
        IDlgDev::ResetSoundValues();
        dialog = FrameCreate(0, FR_STYLE_TOPLEVEL, 0, DlgDevSoundProc, 0, nullptr);
        Frame();
    }
    // The dialog's values and the engine's 3D settings are both shared by the whole program, so
    // each is put back for the tests that follow.
    void TearDown() override {
        DlgDevScene::TearDown();
        IDlgDev::ResetSoundValues();
        SndSet3dSettings(1.0f, 0.3f, 15.0f, 600.0f);  // the engine's values before any start
    }
    std::u16string Child(u32 id) const { return TextOf(FrameGetChild(dialog, id)); }
    // The player moves a slider to the value.
    void Move(u32 slider, s32 value) {
        const u32 f = FrameGetChild(dialog, slider);
        CtlSliderSetValue(f, value);
        FrameNotifyParent(f, CTL_SLIDER_NOTIFY_CHANGED, 0, 0);
    }
    u32 dialog = 0;
};

// Ids run in threes of label, slider and value, such as 80, 81 and 82. Ids 12 and 13 are derived
// from the default distance of 90 feet: 30% of it is 27 and 1200% is 1080.
TEST_F(DlgDevSoundScene, ValuesStartFromTheirTablesAndEverySliderIsLaidOut) {
    const std::pair<u32, std::u16string> texts[] = {
        {0, u"FallOff"}, {2, u"1.00"}, {3, u"MinDist"}, {5, u"30%"}, {6, u"MaxDist"}, {8, u"1200%"},
        {9, u"DefDist"}, {11, u"90'"}, {12, u"DefMinDist: 27.00'"}, {13, u"DefMaxDist: 1080.00'"},
        {14, u"default"}, {16, u"0"}, {80, u"speech"}, {82, u"0"},
    };
    for (const auto& [id, text] : texts) EXPECT_EQ(Child(id), text) << id;
    EXPECT_EQ(std::u16string(FrameGetTitle(dialog)), u"DlgDevSound");
    EXPECT_EQ(CtlSliderGetValue(FrameGetChild(dialog, DLG_DEV_SOUND_MAXDIST)), 1200);
    EXPECT_EQ(CtlSliderGetValue(FrameGetChild(dialog, 81)), 0);
    // The layout puts each row 24 units below the one before.
    FrPointF a, b;
    FrSizeF size, parent;
    FrameGetGeometry(FrameGetChild(dialog, DLG_DEV_SOUND_FALLOFF), &a, &size, &parent, nullptr);
    FrameGetGeometry(FrameGetChild(dialog, DLG_DEV_SOUND_MINDIST), &b, &size, &parent, nullptr);
    // The upper row has the larger y, since y grows upwards here. The second geometry call
    // overwrote the size, so the width checked next is that of the MinDist slider.
    EXPECT_NEAR(a.y - b.y, 24, 0.5);
    EXPECT_NEAR(size.w, 256, 0.5);
}

// Percentages become factors and feet are multiplied by 12. At 500% and 90 feet the range is 5 *
// 90 * 12 = 5400, compared as its square.
TEST_F(DlgDevSoundScene, ASliderMoveSetsTheDistanceModelWithScaledValues) {
    Move(DLG_DEV_SOUND_MAXDIST, 500);
    EXPECT_EQ(Child(8), u"500%");
    EXPECT_EQ(Child(13), u"DefMaxDist: 450.00'");
    EXPECT_FLOAT_EQ(SndGetRangeSq(1), 5.0f * 5.0f) << "the maximum-distance scale, squared";
    EXPECT_FLOAT_EQ(SndGetRangeSq(0), (5.0f * 90 * 12) * (5.0f * 90 * 12));
    // The new default distance also moves the derived minimum, 30% of 100 feet, and the range
    // becomes 5 * 1200 = 6000. The 500% set before stays in force.
    Move(DLG_DEV_SOUND_DEFDIST, 100);
    EXPECT_EQ(Child(11), u"100'");
    EXPECT_EQ(Child(12), u"DefMinDist: 30.00'");
    EXPECT_FLOAT_EQ(SndGetRangeSq(0), (5.0f * 1200) * (5.0f * 1200));
    // The slider holds whole hundredths, so 1000 is shown as 10.00.
    Move(DLG_DEV_SOUND_FALLOFF, 1000);
    EXPECT_EQ(Child(2), u"10.00");
    // A category's volume is kept and shown.
    Move(DLG_DEV_SOUND_FIRST_CATEGORY + 3 * 22 + 1, -1000);
    EXPECT_EQ(Child(DLG_DEV_SOUND_FIRST_CATEGORY + 3 * 22 + 2), u"-1000");
}

}  // namespace
}  // namespace kvtest
