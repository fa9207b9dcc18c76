// The sample cache: sample identity, single-instance plays, the memory budget
// and the eviction of idle samples.
#include "SndKit.h"

#include "base/rtl/Handle.h"
#include "platform/system/OsSystemInfo.h"
#include "sound/SndCache.h"

#include <cstdlib>

using namespace sndtest;

namespace {

class SndCacheTest : public SndTest {
protected:
    void TearDown() override {
        SndTest::TearDown();
        OsSetInstalledMemoryMb(0);
    }
};

TEST_F(SndCacheTest, ThreeDAndPlainAreTwoSamples) {
    AddSound(u"beep", 100);
    StartMute();
    HSound plain = SndPlay(u"beep", kSndFlagLoop);
    HSound placed = SndPlayAt(u"beep", kSndFlagLoop, {1, 0, 0}, 0);
    EXPECT_EQ(SndCacheSampleCount(), 2u);
    HSound again = SndPlay(u"beep", kSndFlagLoop);
    EXPECT_EQ(SndCacheSampleCount(), 2u);
    for (HSound h : {plain, placed, again}) HandleClose(h);
}

TEST_F(SndCacheTest, SingleInstanceWithAUserGivesAnEmptyHandle) {
    AddSound(u"beep", 100);
    StartMute();
    HSound first = SndPlay(u"beep", kSndFlagLoop | kSndFlagSingle);
    EXPECT_EQ(SndIsActive(first), 1u);
    HSound second = SndPlay(u"beep", kSndFlagLoop | kSndFlagSingle);
    EXPECT_EQ(SndIsActive(second), 0u);
    EXPECT_EQ(g_mute.plays, 1u);
    HandleClose(first);
    if (second) HandleClose(second);
}

TEST_F(SndCacheTest, BudgetFollowsInstalledMemory) {
    const struct {
        u32 mb, budget;
    } cases[] = {{128, 16u << 20}, {256, 16u << 20}, {271, 16u << 20}, {272, 32u << 20},
                 {399, 32u << 20}, {400, 64u << 20}, {24000, 64u << 20}};
    for (const auto& c : cases) {
        OsSetInstalledMemoryMb(c.mb);
        SndCacheSetBudget();
        EXPECT_EQ(ISndCache::GetBudget(), c.budget) << c.mb;
    }
}

TEST_F(SndCacheTest, OldestIdleSampleGoesFirst) {
    OsSetInstalledMemoryMb(256);  // 16 MiB
    const char16_t* names[] = {u"a", u"b", u"c"};
    for (const char16_t* name : names) AddSound(name, 150000);  // 6.6 MB each
    StartMute();
    for (const char16_t* name : names) {
        HSound h = SndPlay(name, kSndFlagLoop);
        ASSERT_EQ(SndIsActive(h), 1u);
        HandleClose(h);  // stops the loop: the sample turns idle
        Frame(10);
    }
    // a and b stayed below the budget together; c pushed the total over it, and a went.
    EXPECT_EQ(SndCacheSampleCount(), 2u);
    EXPECT_LT(ISndCache::GetTotal(), ISndCache::GetBudget());
    HSound b = SndPlay(u"b", kSndFlagLoop);
    EXPECT_EQ(SndCacheSampleCount(), 2u);
    HSound a = SndPlay(u"a", kSndFlagLoop);
    EXPECT_EQ(SndCacheSampleCount(), 3u);
    // Samples with users are never evicted, whatever the total.
    Frame(10);
    EXPECT_EQ(SndCacheSampleCount(), 2u);  // only the idle c went
    HandleClose(a);
    HandleClose(b);
}

// A name whose file is missing, or is found but holds no sound (a picture
// that shares its file id with a sound the program asks for), costs one log
// line however often it is played: the sample record stays and remembers it.
TEST_F(SndCacheTest, AMissingOrSoundlessFileIsLoggedOnceHoweverOftenItPlays) {
    const std::u16string picture = WriteFile("ring.dds", {'D', 'D', 'S', ' ', 0x7C, 0, 0, 0, 7, 0, 0, 0});
    StartMute();
    for (const char16_t* name : {picture.c_str(), u"no-such-sound"}) {
        LogLines().clear();
        for (u32 i = 0; i < 3; ++i) {
            HSound h = SndPlay(name, 0);
            Frame(10);
            if (h) HandleClose(h);
        }
        Frame(10);
        EXPECT_LE(LogLines().size(), 1u) << LogLines().size() << " lines, the first: "
                                         << (LogLines().empty() ? "" : LogLines()[0]);
    }
    EXPECT_EQ(g_mute.plays, 0u);
}

}  // namespace

// An idle sample still cached when the program ends is torn down with its
// idle list alive (the address sanitizer catches the old order at exit).
TEST_F(SndCacheTest, ExitWithAnIdleSampleCached) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AddSound(u"beep", 100);
            StartMute();
            HandleClose(SndPlay(u"beep", kSndFlagLoop));
            Frame(10);
            std::exit(SndCacheSampleCount() == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
