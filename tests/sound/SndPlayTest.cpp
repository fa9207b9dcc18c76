// The playback interface: handles, play flags, stops, category volumes and fades,
// parameters and triggers.

#include "SndKit.h"

#include "base/rtl/Handle.h"

#include <cmath>

using namespace sndtest;

namespace {

// Plays short sounds on a mute device and checks the handle, the voice count and the volumes that
// come out. Sounds are added before the engine starts, and a play shows in the device's record as
// soon as the call returns, so nothing is polled here. Time moves just where a test runs a frame,
// which is what makes the category fades step. Parameters, triggers and the handle type check are
// tested without starting the engine.
class SndPlayTest : public SndTest {};

TEST(SndVolume, ConvertsToHundredthsOfDecibels) {
    // The value is 2000 x log10(volume) with the fraction cut off: 0.8 gives -193.8 and so -193.
    // Below 0.01 the curve is left and the result is -10000, silence.
    const struct {
        float volume;
        s32 mb;
    } cases[] = {{1.0f, 0}, {0.8f, -193}, {0.5f, -602}, {0.01f, -4000}, {0.0099f, -10000}, {0.0f, -10000}};
    for (const auto& c : cases) EXPECT_EQ(SndVolumeToMb(c.volume), c.mb) << c.volume;
    EXPECT_NEAR(SndMbToVolume(-602), 0.5f, 0.001f);
    EXPECT_FLOAT_EQ(SndMbToVolume(0), 1.0f);
    EXPECT_DEATH(SndVolumeToMb(1.5f), "SndUtility");
}

TEST_F(SndPlayTest, FireAndForgetReturnsNoHandleAndPlays) {
    AddSound(u"beep", 500);
    StartMute();
    EXPECT_EQ(SndPlay(u"beep", kSndFlagForget), nullptr);
    EXPECT_EQ(g_mute.plays, 1u);
    EXPECT_EQ(SndGetStat(0), 1u);
    // A looping sound without a handle would leave the caller nothing to stop it with, so the pair
    // is fatal. The death test runs in a child process and leaves the counts here alone.
    EXPECT_DEATH(SndPlay(u"beep", kSndFlagForget | kSndFlagLoop), "SndMain");
}

TEST_F(SndPlayTest, PanWinsOverThreeDAndADistanceOfZeroIsTheDefault) {
    AddSound(u"beep", 500);
    StartMute();
    SndPlayRequest request{};
    request.params.flags = kSndFlagPan | kSndFlag3d;
    request.params.position = {1e9f, 0, 0};  // out of range for a 3-D sound
    HSound panned = SndPlayRequestRun(u"beep", &request);
    EXPECT_EQ(SndIsActive(panned), 1u);
    // The mask keeps both flags, so equality with the pan flag also proves that the 3-D flag was
    // dropped, and with it the check of the position.
    EXPECT_EQ(g_mute.lastPlay.flags & (kSndFlag3d | kSndFlagPan), kSndFlagPan);

    HSound placed = SndPlayAt(u"beep", 0, {10, 0, 0}, 0);
    EXPECT_EQ(SndIsActive(placed), 1u);
    EXPECT_EQ(g_mute.lastPlay.flags & (kSndFlag3d | kSndFlagDistance), kSndFlag3d);
    HandleClose(panned);
    HandleClose(placed);
}

TEST_F(SndPlayTest, ClosingTheHandleStopsLoopsOnly) {
    AddSound(u"beep", 500);
    StartMute();
    const struct {
        u32 flags;
        u32 voicesAfterClose;
    } cases[] = {{kSndFlagLoop, 0}, {0, 1}};
    for (const auto& c : cases) {
        HSound h = SndPlay(u"beep", c.flags);
        ASSERT_EQ(SndIsActive(h), 1u);
        HandleClose(h);
        EXPECT_EQ(SndGetStat(0), c.voicesAfterClose) << c.flags;
        // Ends the one-shot that outlived its handle; the count at the end of the test would
        // include it otherwise.
        SndStopAll(100);
    }

    // A duplicated handle keeps the loop until its last reference goes.
    HSound h = SndPlay(u"beep", kSndFlagLoop);
    HSound copy = HandleDuplicate(h);
    HandleClose(h);
    EXPECT_EQ(SndIsActive(copy), 1u);
    HandleClose(copy);
    EXPECT_EQ(SndGetStat(0), 0u);
}

TEST_F(SndPlayTest, StopEndsTheSoundAtOnceEvenWithAFade) {
    AddSound(u"beep", 500);
    StartMute();
    for (u32 fade : {0u, 500u}) {
        HSound h = SndPlay(u"beep", 0);
        SndStop(h, fade);
        EXPECT_EQ(SndIsActive(h), 0u) << fade;
        EXPECT_EQ(SndGetStat(0), 0u);
        HandleClose(h);
    }
    // Detached: the sound plays on, the handle is empty.
    HSound h = SndPlay(u"beep", kSndFlagLoop);
    // The handle no longer refers to the sound but must still be closed. Unlike in the test above,
    // closing it leaves the loop running.
    SndDetach(h);
    EXPECT_EQ(SndIsActive(h), 0u);
    HandleClose(h);
    EXPECT_EQ(SndGetStat(0), 1u);
}

TEST_F(SndPlayTest, CategoryVolumesClampAndReachPlayingSounds) {
    AddSound(u"beep", 500);
    StartMute();
    HSound h = SndPlay(u"beep", 1);
    EXPECT_EQ(g_mute.lastPlay.volume, -193);
    // Clamped to 1.0 before the conversion, which would be fatal for 1.5.
    SndSetCategoryVolume(1, 1.5f);
    EXPECT_EQ(SndGetCategoryTotal(1), 0);
    EXPECT_EQ(g_mute.volumes.back(), 0);
    SndSetCategoryVolume(1, 0.005f);
    EXPECT_EQ(SndGetCategoryTotal(1), -10000);
    EXPECT_EQ(g_mute.volumes.back(), -10000);
    // The volume is read back from the converted total, so the 0.005 that was set is not returned.
    EXPECT_FLOAT_EQ(SndGetCategoryVolume(1), SndMbToVolume(-10000));
    EXPECT_EQ(SndGetCategoryTotal(2), -193) << "other categories keep theirs";

    // Without the window's focus everything is silent, unless focus is global.
    SndSetCategoryVolume(1, 1.0f);
    SndSetFocus(0);
    EXPECT_EQ(g_mute.volumes.back(), -10000);
    SndSetGlobalFocus(1);
    // Focus is reported lost a second time so that the volumes are worked out again under the
    // global setting.
    SndSetFocus(0);
    EXPECT_EQ(g_mute.volumes.back(), 0);
    HandleClose(h);
}

TEST_F(SndPlayTest, CategoryFadesStepAtTheFadeInterval) {
    StartMute();
    // Starts from 0, since the default category volume is -193.
    SndSetCategoryVolume(0, 1.0f);
    SndFadeCategory(0, 0, 0.5f);
    EXPECT_EQ(SndGetCategoryTotal(0), 0) << "nothing before the next step";
    Frame(40);
    EXPECT_EQ(SndGetCategoryTotal(0), -602);

    SndFadeCategory(0, 400, 1.0f);  // from 0.5 to 1.0
    // Five frames of 40 ms are 200 of the 400 ms. The fade is linear in volume, so it stands at
    // 0.5 + 0.25 = 0.75.
    for (int i = 0; i < 5; ++i) Frame(40);
    EXPECT_EQ(SndGetCategoryTotal(0), SndVolumeToMb(0.75f)) << "half way";
    for (int i = 0; i < 5; ++i) Frame(40);
    EXPECT_EQ(SndGetCategoryTotal(0), 0);
}

TEST_F(SndPlayTest, ParametersAndTriggers) {
    EXPECT_EQ(SndGetParam(0x1234), 0u);
    SndSetParam(0x1234, 5);
    SndSetParam(0x1234, 6);
    EXPECT_EQ(SndGetParam(0x1234), 6u);

    // The trigger is a plain function pointer and the lambda can't capture, so it counts in a
    // static, which is reset for repeated runs of the test.
    static u32 fired;
    fired = 0;
    SndAddTrigger([](u32 data) { fired += data; }, 0x9F04894D, 3);
    SndFireTrigger(0x9F04894D);
    SndFireTrigger(0x1);  // unknown: nothing
    EXPECT_EQ(fired, 3u);
    SndRemoveTrigger(0x9F04894D);
    SndFireTrigger(0x9F04894D);
    EXPECT_EQ(fired, 3u);
}

TEST_F(SndPlayTest, HandlesOfAnotherTypeAreFatal) {
    struct Other : CRefObject {};
    // The handle carries its own access key; the sound functions compare it before they use the
    // object as a sound.
    HHandle other = HandleCreate(new Other, "HOther", 0x6F746872);
    EXPECT_DEATH(SndIsActive(other), "accessKey");
    HandleClose(other);
}

}  // namespace
