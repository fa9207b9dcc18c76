// Sound instances and voices: the cap of 256, category budgets, the hand-over of
// voices between looping 3-D sounds, timed sounds and the load level.

#include "SndKit.h"

#include "sound/SndSound.h"

#include "base/rtl/Handle.h"

#include <vector>

using namespace sndtest;

namespace {

// Tests that need their own budgets load them through Categories before StartMute.
class SndSoundTest : public SndTest {
protected:
    void Categories(const std::u16string& text) {
        SndLoadCategorySettings(WriteProfile("categories.ini", text).c_str());
    }
};

TEST(SndPriority, ClassesFollowTheFlags) {
    // Where several flags are set, one decides: 0x14 holds both 0x10 and 4 yet gives 6, and 0x2001
    // gives 2, not the 1 of flag 1 alone.
    const struct {
        u32 flags;
        u32 priority;
    } cases[] = {{0x10, 6}, {0x14, 6}, {4, 5}, {3, 4}, {2, 3}, {0x2000, 2}, {0x2001, 2}, {1, 1}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(SndPriorityClass(c.flags), c.priority) << c.flags;
}

TEST_F(SndSoundTest, TheVoiceCapRefusesTheLowestClass) {
    AddSound(u"beep", 5000);
    // A budget of 400 lies above the 256 plays, so the voice cap is what refuses, not the
    // category.
    Categories(u"[default]\r\nMinSounds=400\r\nMaxSounds=400\r\n");
    StartMute();
    std::vector<HSound> plain;
    for (int i = 0; i < 256; ++i) plain.push_back(SndPlay(u"beep", 0));
    // The count includes the newcomer, so the 256th plain sound meets an equal class.
    EXPECT_EQ(SndGetStat(0), 255u);
    EXPECT_EQ(SndIsActive(plain.back()), 0u);

    // The newcomer is again the 256th, but class 5 outranks the class 0 sounds. One of them gives
    // way, so the count stays at 255.
    HSound loud = SndPlay(u"beep", 4);
    EXPECT_EQ(SndIsActive(loud), 1u) << "category 4 is class 5";
    EXPECT_EQ(SndGetStat(0), 255u);
    u32 displaced = 0;
    for (HSound h : plain) displaced += SndIsActive(h) ? 0 : 1;
    EXPECT_EQ(displaced, 2u);  // the refused one and the one that gave way

    // Class 0 against a full set whose lowest class is also 0: an equal class displaces nothing,
    // so this start is refused.
    HSound late = SndPlay(u"beep", 0);
    EXPECT_EQ(SndIsActive(late), 0u);
    for (HSound h : plain) HandleClose(h);
    HandleClose(loud);
    HandleClose(late);
}

TEST_F(SndSoundTest, CategoryBudgetRefusesStarts) {
    AddSound(u"beep", 5000);
    Categories(u"[default]\r\nMinSounds=2\r\nMaxSounds=2\r\n");
    StartMute();
    // The first two plays fill the budget of 2 and their handles are not kept; only the third
    // needs closing.
    SndPlay(u"beep", kSndFlagForget);
    SndPlay(u"beep", kSndFlagForget);
    HSound third = SndPlay(u"beep", 0);
    EXPECT_EQ(SndIsActive(third), 0u);
    EXPECT_EQ(SndGetStat(0), 2u);
    HandleClose(third);
}

TEST_F(SndSoundTest, TwoLoopsWithOneVoiceSwapAsTheListenerWalks) {
    AddSound(u"hum", 1000);
    Categories(u"[default]\r\nMinSounds=1\r\nMaxSounds=1\r\n");
    StartMute();
    // Both loops count as active at once, although the budget leaves one voice between them. Which
    // of them is heard is settled only when a frame commits the listener.
    HSound a = SndPlayAt(u"hum", kSndFlagLoop, {300, 0, 0}, 0);
    HSound b = SndPlayAt(u"hum", kSndFlagLoop, {5000, 0, 0}, 0);
    EXPECT_EQ(SndIsActive(a) + SndIsActive(b), 2u);
    EXPECT_EQ(g_mute.plays, 0u) << "loops wait for the listener commit";

    Frame(100);
    EXPECT_EQ(g_mute.plays, 1u);
    EXPECT_EQ(g_mute.lastPlay.position.x, 300.0f);
    EXPECT_EQ(SndGetStat(0), 1u);

    // The listener now stands on b and 4700 units from a, so the single voice changes hands. That
    // start is the second play, while the voice count stays at 1.
    Frame(100, {5000, 0, 0});
    EXPECT_EQ(g_mute.plays, 2u);
    EXPECT_EQ(g_mute.lastPlay.position.x, 5000.0f);
    EXPECT_EQ(SndGetStat(0), 1u);
    EXPECT_EQ(g_mute.BufferCount(), 1u) << "the silent loop gave its buffer back";

    // Out of range: virtual, still reads as playing.
    Frame(100, {1e7f, 0, 0});
    // Neither loop holds a voice here, yet both handles stay active, unlike a one-shot, which is
    // refused when out of range.
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(SndIsActive(a) + SndIsActive(b), 2u);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndSoundTest, ATimedSoundEndsAfterItsDuration) {
    AddSound(u"tick", 300);
    StartMute();
    SndPlayRequest request{};
    request.params.flags = kSndFlagTimed;
    request.params.duration = 1000;
    HSound h = SndPlayRequestRun(u"tick", &request);
    // Nine frames of 100 ms reach 900 of the 1000 ms, three times the sound's own 300. The tenth
    // frame reaches the duration and ends it.
    for (int i = 0; i < 9; ++i) Frame(100);
    EXPECT_EQ(SndIsActive(h), 1u) << "its buffer loops";
    Frame(100);
    EXPECT_EQ(SndIsActive(h), 0u);
    HandleClose(h);
}

TEST_F(SndSoundTest, StereoSoundsPlayInTwoDimensions) {
    AddSound(u"mono", 500, 1);
    AddSound(u"stereo", 500, 2);
    StartMute();
    // Both sounds start from the same distant point, so only the channel count can explain the
    // different outcomes.
    const SndVector far = {1e7f, 0, 0};
    HSound mono = SndPlayAt(u"mono", 0, far, 0);
    EXPECT_EQ(SndIsActive(mono), 0u) << "a 3-D one-shot out of range is refused";
    HSound stereo = SndPlayAt(u"stereo", 0, far, 0);
    EXPECT_EQ(SndIsActive(stereo), 1u);
    // The 3-D and movable flags are gone from what the device receives, so distance no longer
    // refuses the sound.
    EXPECT_EQ(g_mute.lastPlay.flags & (kSndFlag3d | kSndFlagMovable), 0u);
    HandleClose(mono);
    HandleClose(stereo);
}

TEST_F(SndSoundTest, MovesBelowTheThresholdAndOfFixedSoundsChangeNothing) {
    AddSound(u"beep", 5000);
    StartMute();
    HSound fixed = SndPlayAt(u"beep", 0, {10, 0, 0}, 0);
    HSound movable = SndPlayAt(u"beep", kSndFlagMovable, {10, 0, 0}, 0);
    // The call reports success even though the fixed sound stays at 10, so the return value does
    // not tell whether it moved.
    EXPECT_EQ(SndSetPosition(fixed, {100, 0, 0}), 1u);
    // The public calls used here don't show the stored position, so the test reaches the sound
    // object through its handle. The pointers are used only while the handles are open.
    auto* fixedSound = static_cast<CSoundHandle*>(HandleGetObject(fixed, kSndHandleKey))->sound;
    auto* movableSound = static_cast<CSoundHandle*>(HandleGetObject(movable, kSndHandleKey))->sound;
    EXPECT_EQ(fixedSound->params.position.x, 10.0f);
    SndSetPosition(movable, {30, 0, 0});  // 20 units: below the 24-unit threshold
    EXPECT_EQ(movableSound->params.position.x, 10.0f);
    // The distance is measured from the stored 10, not from the ignored 30: 40 - 10 = 30 passes
    // the threshold, whereas 40 - 30 = 10 would not.
    SndSetPosition(movable, {40, 0, 0});
    EXPECT_EQ(movableSound->params.position.x, 40.0f);
    HandleClose(fixed);
    HandleClose(movable);
}

TEST_F(SndSoundTest, TheLoadLevelFallsAndRisesAtItsRates) {
    AddSound(u"beep", 10000);
    Categories(u"[default]\r\nMinSounds=100\r\nMaxSounds=100\r\n");
    StartMute();
    // Filling every voice pushes the level down from 1.0. A 200 ms frame may take off 0.5 * 0.2 =
    // 0.1, giving 0.9 and then 0.8.
    for (u32 i = 0; i < SndGetVoiceLimit(); ++i) SndPlay(u"beep", kSndFlagForget);
    Frame(200);
    EXPECT_NEAR(SndGetLoadLevel(), 0.9f, 1e-5f) << "falls by at most 0.5 a second";
    Frame(200);
    EXPECT_NEAR(SndGetLoadLevel(), 0.8f, 1e-5f);
    SndStopAll(100);
    // With the voices stopped, one frame adds back at most 0.03 * 0.2 = 0.006, so recovery is far
    // slower than the fall.
    Frame(200);
    EXPECT_NEAR(SndGetLoadLevel(), 0.806f, 1e-5f) << "rises by at most 0.03 a second";
}

TEST(SndEnvelope, InterpolatesAndFinishesAtItsLastPoint) {
    SndEnvelope single;
    single.points.push_back({});
    single.points[0].mb = -300;
    bool finished = false;
    // With true the result comes from the point's mb field; the ramp below passes false and reads
    // value. A lone point finishes at once, even with no time passed.
    EXPECT_EQ(SndEnvelopeAdvance(&single, 0, true, &finished), -300.0f);
    EXPECT_TRUE(finished);

    SndEnvelope ramp;
    SndEnvelopePoint p{};
    p.value = 1.0f;
    p.time = 0;
    ramp.points.push_back(p);
    p.value = 2.0f;
    p.time = 100;
    ramp.points.push_back(p);
    // A quarter of the way from 1 to 2: 1 + 25 / 100 = 1.25.
    EXPECT_FLOAT_EQ(SndEnvelopeAdvance(&ramp, 25, false, &finished), 1.25f);
    // The flag was still true from the single envelope, so this also shows that the call clears it
    // while points remain.
    EXPECT_FALSE(finished);
    EXPECT_FLOAT_EQ(SndEnvelopeAdvance(&ramp, 100, false, &finished), 2.0f);
    EXPECT_TRUE(finished);
}

}  // namespace
