// The sound page: volumes and preferences, the hardware boxes on a device
// without hardware channels, and the defaults.

#include "ui/options/OptTestKit.h"

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlSlider.h"
#include "sound/SndMain.h"
#include "ui/options/UiOptions.h"

namespace kvtest {
namespace {

class SoundPageTest : public OptScene {};

TEST_F(SoundPageTest, SlidersSetVolumesAndPreferences) {
    SndSetCategoryVolume(3, 0.4f);
    const u32 page = Child(dialog, UiSoundPageProc, 0, 10, 10, 400, 500);
    const u32 music = FrameGetChild(page, 2);
    EXPECT_EQ(CtlSliderGetValue(music), 40);
    CtlSliderSetValue(music, 65);
    FrameNotifyParent(music, CTL_SLIDER_NOTIFY_CHANGED, 65, 0);
    EXPECT_NEAR(SndGetCategoryVolume(3), 0.65f, 0.005f) << "the sound module keeps volumes in steps";
    EXPECT_EQ(PrGetNumber(27), 65u);
    // No hardware channels and no EAX here: both boxes stay off.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, 16)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, 17)));
    EXPECT_EQ(FrameGetChild(FrameGetChild(page, 19), 0), 0u) << "the music add-on reports no status: no icon";
    CtlBtnClick(FrameGetChild(page, 18));
    EXPECT_NEAR(SndGetCategoryVolume(3), 0.8f, 0.005f);
    EXPECT_EQ(PrGetNumber(27), 80u);
    EXPECT_EQ(CtlSliderGetValue(music), 80);
    EXPECT_EQ(PrGetNumber(19), 2u);
}

}  // namespace
}  // namespace kvtest
