// Start-up, device choice, options and the per-frame update.

#include "SndKit.h"

#include "base/rtl/Handle.h"
#include "sound/SndCache.h"

#include <algorithm>

using namespace sndtest;

namespace {

class SndMainTest : public SndTest {};

bool Logged(const std::string& text) {
    // Matches a whole line, not a part of one, among the level-2 lines the kit keeps.
    return std::find(LogLines().begin(), LogLines().end(), text) != LogLines().end();
}

// The hardware 3-D option decides only for the automatic choice: XMix stays XMix with it on, and
// Direct stays Direct with it off.
TEST_F(SndMainTest, ChoicesPickTheirDevice) {
    const struct {
        u32 choice;
        u32 hardware3d;
        SoundDevice* device;
    } cases[] = {
        {kSndChoiceAuto, 0, &g_xmix},  {kSndChoiceAuto, 1, &g_direct}, {kSndChoiceXMix, 1, &g_xmix},
        {kSndChoiceDirect, 0, &g_direct}, {kSndChoiceMute, 0, &g_mute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice * 10 + c.hardware3d);
        SndSetDeviceChoice(c.choice);
        SndSetHardware3d(c.hardware3d);
        SndInitialize(0);
        EXPECT_EQ(SndGetDevice(), c.device);
        EXPECT_EQ(SndIsOff(), 0u);
        // Each case needs a shutdown, so that the next start picks its device afresh.
        SndShutdown();
        EXPECT_EQ(SndIsOff(), 1u);
    }
}

TEST_F(SndMainTest, NoSoundStartsNothing) {
    AddSound(u"beep", 100);
    SndSetDeviceChoice(kSndChoiceNone);
    SndInitialize(0);
    EXPECT_EQ(SndIsOff(), 1u);
    EXPECT_TRUE(Calls().empty());
    // Even with sound off a play returns a real handle. It is inactive, loads no sample and still
    // has to be closed.
    HSound h = SndPlay(u"beep", 0);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(SndIsActive(h), 0u);
    EXPECT_EQ(SndCacheSampleCount(), 0u);
    HandleClose(h);
}

TEST_F(SndMainTest, DevicesNotBuiltFailToStartAndStaySilent) {
    ISndMain::SetDevices(nullptr, nullptr, nullptr);
    for (u32 choice : {kSndChoiceAuto, kSndChoiceXMix, kSndChoiceDirect}) {
        // Cleared in each round, so that every choice has to log its own failure.
        LogLines().clear();
        SndSetDeviceChoice(choice);
        SndInitialize(0);
        EXPECT_EQ(SndIsOff(), 1u);
        EXPECT_TRUE(Logged("Sound failed to init"));
    }
    SndSetDeviceChoice(kSndChoiceMute);
    SndInitialize(0);
    EXPECT_EQ(SndIsOff(), 0u);
    // With no device installed the mute choice falls back to the built-in mute device, so it is
    // the one choice that still starts.
    EXPECT_EQ(SndGetDevice(), MuteDeviceGet());
}

TEST_F(SndMainTest, TooFewHardwareVoicesGiveModeOneAndLimit28) {
    // One 2-D voice short of the 28 needed. The 64 3-D voices don't make up for it, and the limit
    // stays at 28 for every quality.
    g_direct.channels2d = 27;
    g_direct.channels3d = 64;
    SndSetHardware3d(1);
    SndInitialize(0);
    ASSERT_EQ(SndGetDevice(), &g_direct);
    EXPECT_EQ(SndGetHardwareMode(), 1u);
    for (s32 q = 0; q <= 4; ++q) {
        SndSetQuality(q);
        EXPECT_EQ(SndGetVoiceLimit(), 28u) << q;
    }
    SndShutdown();

    // Enough voices: hardware 3-D, bounded by the device's 3-D voices.
    g_direct.channels2d = 28;
    g_direct.channels3d = 40;
    SndSetHardware3d(0);
    SndSetHardware3d(1);
    SndInitialize(0);
    EXPECT_EQ(SndGetHardwareMode(), 0u);
    SndSetQuality(4);
    // The limit is the smaller of the quality's row and the device's 3-D voices: quality 4 allows
    // 92 and is cut to 40, while the 36 of quality 1 fits.
    EXPECT_EQ(SndGetVoiceLimit(), 40u);
    SndSetQuality(1);
    EXPECT_EQ(SndGetVoiceLimit(), 36u);
}

TEST_F(SndMainTest, QualityIsClampedAndPicksItsRow) {
    const struct {
        s32 set;
        u32 quality;
        u32 limit;
        // Out-of-range settings go to the nearest end, 7 to 4 and -3 to 0. The engine is not
        // started here, so the rows must be readable without a device.
        u32 fade;
    } cases[] = {{7, 4, 92, 20}, {-3, 0, 28, 80}, {0, 0, 28, 80}, {3, 3, 60, 30}};
    for (const auto& c : cases) {
        SndSetQuality(c.set);
        EXPECT_EQ(SndGetQuality(), c.quality) << c.set;
        EXPECT_EQ(SndGetVoiceLimit(), c.limit) << c.set;
        EXPECT_EQ(SndGetFadeInterval(), c.fade) << c.set;
    }
}

TEST_F(SndMainTest, ALongPauseAdvancesTheClocksBy200Ms) {
    AddSound(u"clip", 300);
    StartMute();
    HSound h = SndPlay(u"clip", 0);
    // Only the elapsed time is capped; SndGetTime still follows the full 5000 ms. The sound has
    // then played 200 ms, 210 after the next frame and 310 after the one of 100, past its 300 ms
    // end. The last frame gives the engine one more update to drop it.
    Frame(5000);
    EXPECT_EQ(SndGetElapsed(), 200u);
    EXPECT_EQ(SndGetTime(), g_now);
    Frame(10);
    EXPECT_EQ(SndIsActive(h), 1u) << "200 ms of the 300 ms sound have played";
    Frame(100);
    Frame(10);
    EXPECT_EQ(SndIsActive(h), 0u);
    HandleClose(h);
}

TEST_F(SndMainTest, OneUpdateRunsItsSixteenStepsInOrder) {
    StartMute();
    SndSetListener({500, 0, 0}, {0, 1, 0});
    Calls().clear();
    // The trace writes into the same list as the devices, so the comparison also proves in which
    // step each device call falls: UpdateListener in the listener step, Commit in the commit step
    // and HasSeriousError in the error step.
    ISndMain::SetStepTrace([](const char* step) { Calls().push_back(std::string("step ") + step); });
    g_now += 100;
    SndUpdate();
    const std::vector<std::string> expected = {
        "step clock",     "step purge", "step one-shots", "step cache", "step timers",   "step listener",
        "UpdateListener", "step envelopes", "step occlusion", "step music",  "step fades",   "step evict",
        "step load",      "step budgets", "step commit", "Commit", "step error", "HasSeriousError", "step previous"};
    EXPECT_EQ(Calls(), expected);
}

TEST_F(SndMainTest, ASeriousDeviceErrorTurnsSoundOff) {
    StartMute();
    // Set after the start, so the error is found by the running update rather than by
    // initialization.
    g_mute.seriousError = 1;
    Frame(10);
    EXPECT_EQ(SndIsOff(), 1u);
    EXPECT_TRUE(Logged("A serious sound error occurred, turning off sound."));
}

TEST_F(SndMainTest, ListenerCommitsFollowTheQualityInterval) {
    const struct {
        s32 quality;
        // 20 frames make up the second, so 5 commits mean one in four frames on average and 20
        // mean one in each.
        u32 commits;  // over 1 s of 50 ms frames; from quality 2 sounds' marks count
    } cases[] = {{0, 5}, {1, 6}, {2, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        SndSetQuality(c.quality);
        StartMute();
        // Zeroed after StartMute, whose first update may already have committed the listener.
        g_mute.listenerUpdates = 0;
        for (int i = 0; i < 20; ++i) {
            SndMarkListenerDirty();  // sounds moving in between
            Frame(50, {float(i * 100), 0, 0});
        }
        EXPECT_EQ(g_mute.listenerUpdates, c.commits);
        SndShutdown();
    }

    // The XMix device commits at every update.
    SndSetDeviceChoice(kSndChoiceXMix);
    SndSetQuality(0);
    SndInitialize(0);
    SndUpdate();
    g_xmix.listenerUpdates = 0;
    // The listener stays at the origin throughout, so these commits don't depend on movement.
    for (int i = 0; i < 20; ++i) Frame(50);
    EXPECT_EQ(g_xmix.listenerUpdates, 20u);
}

TEST_F(SndMainTest, ResetOptionsAndStartValues) {
    SndSetGlobalFocus(1);
    SndSetHardware3d(1);
    SndSetEax(1);
    SndSetQuality(4);
    SndSetCategoryVolume(2, 0.3f);
    SndResetOptions();
    // The sum is 0 only when all three options are off.
    EXPECT_EQ(SndGetGlobalFocus() + SndGetHardware3d() + SndGetEax(), 0u);
    EXPECT_EQ(SndGetQuality(), 2u);
    // Category 2, turned down to 0.3 above, must read the same total as the four left alone.
    for (u32 c = 0; c < 5; ++c) EXPECT_EQ(SndGetCategoryTotal(c), -193) << c;

    SndSetParam(kSndParamFastBuffers, 1);
    // Both parameters are set before the start to show the difference: the fast-buffer setting
    // survives it, while this one is back at 0 with no add-on registered.
    SndSetParam(kSndParamMusicA, 5);
    StartMute();
    EXPECT_EQ(SndGetParam(kSndParamFastBuffers), 1u);
    EXPECT_EQ(SndGetParam(kSndParamMusicA), 0u);
    EXPECT_EQ(SndGetMusicAddOnState(), 0u);
    SndShutdown();
    EXPECT_EQ(SndGetParam(kSndParamFastBuffers), 0u) << "parameters are freed at shutdown";
}

}  // namespace
