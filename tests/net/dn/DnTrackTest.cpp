// The progress tracker over made-up cache statistics, the splash's download
// text, and the disc installation's percent.
#include "net/dn/DnTrack.h"

#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"
#include "net/dn/DnSplash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

u32 g_now = 1000;
// Time stands still unless a test moves g_now, so speeds come out exact. The unit is milliseconds.
u32 Clock() {
    return g_now;
}

class DnTrackTest : public ::testing::Test {
protected:
    // Every test starts at the same time with downloads enabled; the test of the disabled state
    // switches them off itself.
    void SetUp() override {
        g_now = 1000;
        DnTrackSetClockForTest(Clock);
        DnSetEnabled(1);
    }
    void TearDown() override {
        DnTrackSetClockForTest(nullptr);
        DnSetEnabled(0);
    }
};

TEST(DnSplashText, BytesBelow1024000ShowInKilobytesAndFromThereInMegabytes) {
    // A megabyte here is 1000 KB of 1024 bytes, and a tenth is 102400. Bytes are cut off (1023999
    // / 1024 gives 999), while the speed is rounded to the nearest KB: 511 gives 0 and 512 gives
    // 1.
    struct Case {
        u32 bytes, speed;
        const char* text;
    } cases[] = {
        {1023999, 2048, "999 KB 2"},
        {1024000, 2048, "1.0 MB 2"},
        {5 * 1024000 + 3 * 102400, 10240, "5.3 MB 10"},
        {0, 511, "0 KB 0"},
        {0, 512, "0 KB 1"},
    };
    for (const Case& c : cases) {
        char out[64];
        DnSplashFormatBytes(out, sizeof out, "%u KB %u", "%u.%u MB %u", c.bytes, c.speed);
        EXPECT_EQ(std::string(out), c.text) << c.bytes;
    }
}

TEST(DnDisc, PercentOfTheDiscSetNeverPassesOneHundredAndSurvivesBadTotals) {
    struct Case {
        // The copied share of this disc is added to the bytes already done. In the first case half
        // of 1000 is 500, and 500 of 2000 is 25 percent. With done 7 and total 3, done is cut to
        // 2, and 2 of 3 gives 66. Nothing to copy counts as a finished disc.
        u64 copied, toCopy, disc, done, total;
        u32 percent;
    } cases[] = {
        {50, 100, 1000, 0, 2000, 25},
        {100, 100, 1000, 1000, 2000, 100},
        {0, 100, 1000, 1000, 2000, 50},
        {100, 100, 5000, 0, 2000, 100},  // a disc claiming more than the set
        {10, 100, 1, 0, 0, 10},          // no total: clamped to 1 byte
        {0, 100, 1, 7, 3, 66},           // done beyond the total: kept below it
        {0, 0, 1, 0, 1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DnDiscPercent(c.copied, c.toCopy, c.disc, c.done, c.total), c.percent) << c.copied << "/" << c.total;
}

// The total comes before the last two arguments, which describe the file now arriving: its bytes
// so far and its full size.
FcStats Stats(u32 created, u32 done, u32 destroyed, u32 total, u32 received = 0, u32 size = 0) {
    FcStats s{};
    s.created = created;
    s.done = done;
    s.destroyed = destroyed;
    s.totalReceived = total;
    s.received = received;
    s.size = size;
    return s;
}

TEST_F(DnTrackTest, TheBarNeverGoesBackAndIsFullOnlyWhenEveryEntryIsGone) {
    DnTrackReset(Stats(0, 0, 0, 0), 0, 0);
    u32 last = 0;
    DnProgress p{};
    // Ten files of 20000 bytes arrive one by one, then a new request adds more.
    for (u32 i = 0; i <= 10; ++i) {
        // Each file is seen at 0, 5000, 10000 and 15000 bytes. The total includes the partial
        // file: at file 2, part 2 it is 2 x 20000 + 10000 = 50000.
        for (u32 part = 0; part < 4; ++part) {
            g_now += 50;
            DnTrackRead(kFcConnected, Stats(10, i, i, i * 20000 + part * 5000, part * 5000, i < 10 ? 20000 : 0), &p);
            EXPECT_GE(p.fraction, last);
            EXPECT_EQ(p.percent, p.fraction * 100 / 4096);
            if (i < 10) {
                // Until the tenth entry is destroyed the bar must stay short of 4096, however many
                // bytes have come.
                EXPECT_LT(p.fraction, 4096u);
            }
            last = p.fraction;
        }
    }
    EXPECT_EQ(p.fraction, 4096u);  // 10 created, 10 destroyed
    EXPECT_EQ(p.phase, kDnPhaseLoading);
    g_now += 50;
    // Five more entries would pull the true share down to 10 of 15, but the bar keeps its highest
    // value.
    DnTrackRead(kFcConnected, Stats(15, 10, 10, 200000), &p);
    EXPECT_EQ(p.fraction, 4096u);
}

TEST_F(DnTrackTest, PhaseAndFilesRemainingFollowTheStatistics) {
    struct Case {
        u32 status;
        FcStats stats;
        u32 phase;
        // Created less destroyed, so 3 and 1 leave 2. It is -1 where the count is unknown: before
        // a connection and after a failure. Once all are done but not all destroyed, the phase is
        // decompressing.
        s32 remaining;
    } cases[] = {
        {kFcLookingUp, Stats(0, 0, 0, 0), kDnPhaseConnecting, -1},
        {kFcNoServer, Stats(3, 0, 0, 0), kDnPhaseConnecting, -1},
        {kFcConnected, Stats(3, 1, 1, 10), kDnPhaseDownloading, 2},
        {kFcConnected, Stats(3, 3, 2, 10), kDnPhaseDecompressing, 1},
        {kFcComplete, Stats(3, 3, 3, 10), kDnPhaseLoading, 0},
        {kFcNotFound, Stats(3, 1, 1, 10), kDnPhaseFailed, -1},
    };
    for (const Case& c : cases) {
        // The tracker keeps its state between reads, so without a reset one case's bar would carry
        // over into the next.
        DnTrackReset(Stats(0, 0, 0, 0), 0, 0);
        DnProgress p{};
        g_now += 10;
        DnTrackRead(c.status, c.stats, &p);
        EXPECT_EQ(p.phase, c.phase) << c.status << " " << c.stats.created;
        EXPECT_EQ(p.remaining, c.remaining) << c.status << " " << c.stats.created;
    }
    // While held, the count is unknown and the bar stays.
    DnTrackReset(Stats(0, 0, 0, 0), 1, 0);
    DnProgress p{};
    // These statistics alone would fill the bar; after the hold is cleared, the same ones do.
    DnTrackRead(kFcConnected, Stats(3, 3, 3, 10), &p);
    EXPECT_EQ(p.remaining, -1);
    EXPECT_EQ(p.fraction, 0u);
    DnTrackClearHold();
    DnTrackRead(kFcConnected, Stats(3, 3, 3, 10), &p);
    EXPECT_EQ(p.fraction, 4096u);
}

TEST_F(DnTrackTest, SpeedIsBytesOverTheSampledTimeAndTheSignatureFollowsChanges) {
    DnTrackReset(Stats(0, 0, 0, 0), 0, 0);
    DnProgress p{};
    DnTrackRead(kFcConnected, Stats(5, 0, 0, 0), &p);
    const u32 first = p.signature;
    for (u32 i = 1; i <= 4; ++i) {
        g_now += 100;
        // Four steps add 40000 bytes in 400 ms, which makes 100000 bytes a second.
        DnTrackRead(kFcConnected, Stats(5, 0, 0, i * 10000, i * 10000, 100000), &p);
    }
    EXPECT_EQ(p.speed, 100000u);  // 10000 bytes every 100 ms
    EXPECT_EQ(p.bytes, 40000u);
    EXPECT_NE(p.signature, first);
    // A long silence after the last sample lowers the speed.
    g_now += 1000;
    // The byte count is unchanged a second later, so the same bytes spread over a longer time.
    // Only the drop is checked, not an exact speed.
    DnTrackRead(kFcConnected, Stats(5, 0, 0, 40000, 40000, 100000), &p);
    EXPECT_LT(p.speed, 100000u);
}

TEST_F(DnTrackTest, WhenDisabledTheReadIsCompleteUnlessHeld) {
    // Overrides SetUp. With downloads off and nothing created, a read reports a full bar instead
    // of an empty one.
    DnSetEnabled(0);
    DnTrackReset(Stats(0, 0, 0, 0), 0, 0);
    DnProgress p{};
    DnTrackRead(kFcConnected, Stats(0, 0, 0, 0), &p);
    EXPECT_EQ(p.percent, 100u);
    EXPECT_EQ(p.fraction, 4096u);
    EXPECT_EQ(p.phase, kDnPhaseLoading);
    // The hold wins over the disabled state: the second argument, 1, keeps the bar at 0.
    DnTrackReset(Stats(0, 0, 0, 0), 1, 0);
    DnTrackRead(kFcConnected, Stats(0, 0, 0, 0), &p);
    EXPECT_EQ(p.percent, 0u);
}

}  // namespace
