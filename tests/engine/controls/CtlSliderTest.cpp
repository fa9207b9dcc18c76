// The slider: walking toward a click, dragging and the release, values set
// without notice, the disabled thumb, and a slider of one value.

#include <gtest/gtest.h>

#include <vector>

#include "UiScene.h"
#include "engine/controls/CtlSlider.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "host/win/HostWin.h"

namespace kvtest {
namespace {

class SliderTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(0, 0, 800, 600);
    }
    // A horizontal slider of 200 x 16 units.
    u32 Slider(s32 minimum, s32 maximum) {
        // The range lives only as long as this function, so the control must be done with the
        // pointer, or have copied the values, by the time it returns.
        const CtlSliderRange r{minimum, maximum};
        const u32 s = Child(dialog, CtlSliderProc, 0, 10, 10, 10, 10, reinterpret_cast<uintptr_t>(&r));
        FrameSetRect(s, {100, 300}, {200, 16});
        Frames(2);
        notes.clear();
        return s;
    }
    // Gives the notified values in the order they came, so a test can tell a repeated or skipped
    // value from a correct walk.
    std::vector<uintptr_t> Changes(u32 s) const {
        std::vector<uintptr_t> out;
        for (const Note& n : notes)
            if (n.frame == s && n.code == CTL_SLIDER_NOTIFY_CHANGED) out.push_back(n.wparam);
        return out;
    }
    u32 dialog = 0;
};

TEST_F(SliderTest, AClickBesideTheThumbWalksTowardIt) {
    const u32 s = Slider(0, 10);
    // 0.99 is 198 of 200 units, far beyond the thumb, which is 8 units long and starts at the left
    // end.
    Press(s, 0, 0.99f, 0.5f);
    EXPECT_EQ(Codes(s), (std::vector<u32>{CTL_SLIDER_NOTIFY_PRESSED, CTL_SLIDER_NOTIFY_CHANGED}));
    EXPECT_EQ(CtlSliderGetValue(s), 1) << "one step at once";
    // At about 16 ms a frame, 13 frames are 208 ms, 16 are 256 ms and 23 are 368 ms, just past the
    // steps due at 250 and 350 ms.
    Frames(13);  // 0.21 s
    EXPECT_EQ(CtlSliderGetValue(s), 1);
    Frames(3);  // 0.26 s
    EXPECT_EQ(CtlSliderGetValue(s), 2) << "the next after a quarter second";
    Frames(7);  // 0.1 s later
    EXPECT_EQ(CtlSliderGetValue(s), 3) << "then ten a second";
    // The seven remaining steps need 0.7 s and these frames last 1.6 s, so the walk must also stop
    // at 10 while the press is still held.
    Frames(100);
    EXPECT_EQ(CtlSliderGetValue(s), 10) << "until it reaches the click";
    EXPECT_EQ(Changes(s), (std::vector<uintptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Release(s, 0, 0.99f, 0.5f);
    ASSERT_EQ(notes.back().code, u32(CTL_SLIDER_NOTIFY_RELEASED));
    EXPECT_EQ(notes.back().wparam, 10u);
}

TEST_F(SliderTest, ADragNotifiesChangedValuesAndTheReleaseSnaps) {
    const u32 s = Slider(0, 10);
    const float unit = 1.0f / 200;  // a frame unit as a fraction of the slider
    // The thumb's centre travels 192 units over ten steps, so its place for a value v is 4 + 19.2
    // x v units.
    const float value = 19.2f * unit;  // (200 - 8) / 10
    Press(s, 0, 4 * unit, 0.5f);  // the thumb's centre
    MoveTo(s, 4 * unit + value * 0.3f, 0.5f);
    EXPECT_TRUE(Changes(s).empty()) << "less than half a value";
    // 2.2 values of travel round to 2. The jump notifies the value it lands on and not the 1 it
    // passes.
    MoveTo(s, 4 * unit + value * 2.2f, 0.5f);
    EXPECT_EQ(Changes(s), (std::vector<uintptr_t>{2}));
    Release(s, 0, 4 * unit + value * 2.2f, 0.5f);
    ASSERT_EQ(notes.back().code, u32(CTL_SLIDER_NOTIFY_RELEASED));
    // The pointer is still at 2.2, but the release reports the rounded value.
    EXPECT_EQ(notes.back().wparam, 2u);
    EXPECT_EQ(CtlSliderGetValue(s), 2);
}

TEST_F(SliderTest, SettingTheValueMovesTheThumbQuietly) {
    const u32 s = Slider(-5, 5);
    CtlSliderSetValue(s, 3);
    Frame();
    EXPECT_EQ(CtlSliderGetValue(s), 3);
    EXPECT_TRUE(notes.empty());
    FrameSetFocus(s);
    // Unlike the setter, a key press is the user's own change and does notify, once, with the new
    // value.
    Key(host::KeyRight);
    EXPECT_EQ(CtlSliderGetValue(s), 4);
    EXPECT_EQ(Changes(s), (std::vector<uintptr_t>{4}));
}

// The slider fills the window: the toolkit draws a smaller frame's content
// scaled down for now.
TEST_F(SliderTest, ADisabledThumbIsDrawnInTheTrackColour) {
    const CtlSliderRange r{0, 10};
    const u32 s = Child(dialog, CtlSliderProc, 0, 0, 0, kWidth, kHeight, reinterpret_cast<uintptr_t>(&r));
    Frame();
    const u32 all = kWidth * kHeight;
    EXPECT_GT(Count(0x808080, 0, 0, s32(kWidth), s32(kHeight)), 0u);
    // The thumb covers only a small part of the window, so its colour has to stay below a tenth of
    // all pixels.
    EXPECT_LT(Count(0x808080, 0, 0, s32(kWidth), s32(kHeight)), all / 10);
    FrameEnable(s, 0);
    // Clears the drawn content so that the next frame shows the disabled look and not the earlier
    // picture.
    FrameClearContent(s);
    Frame();
    EXPECT_EQ(Count(0x808080, 0, 0, s32(kWidth), s32(kHeight)), 0u);
    EXPECT_GT(Count(0xC8C8C8, 0, 0, s32(kWidth), s32(kHeight)), 0u);
}

TEST_F(SliderTest, ASliderOfOneValueTakesNoInput) {
    // Both ends are 5, so the span between them is 0 and there is no other value to go to. The
    // press is held for 40 frames to cover the repeated steps as well as the first.
    const u32 s = Slider(5, 5);
    Press(s, 0, 0.9f, 0.5f);
    Frames(40);
    Release(s, 0, 0.9f, 0.5f);
    EXPECT_TRUE(Changes(s).empty());
    FrameSetFocus(s);
    Key(host::KeyRight);
    EXPECT_EQ(CtlSliderGetValue(s), 5);
    EXPECT_TRUE(Changes(s).empty());

    // The span is 4294967295, which does not fit in an s32, so a plain signed difference of the
    // two ends would overflow.
    const u32 wide = Slider(INT32_MIN, INT32_MAX);
    CtlSliderSetValue(wide, INT32_MAX);
    EXPECT_EQ(CtlSliderGetValue(wide), INT32_MAX) << "a range across the whole of s32";
    CtlSliderSetValue(wide, INT32_MIN);
    EXPECT_EQ(CtlSliderGetValue(wide), INT32_MIN);
}

}  // namespace
}  // namespace kvtest
