// The download status indicator: its quality icon, the downloaded amount's
// text, and the download icon that lingers three seconds after the count
// stops changing unless the downloader still has work.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "base/rtl/ByteLe.h"
#include "client/MsCliGame.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "ui/store/DnStat.h"

namespace kvtest {
namespace {

// The tests write these values, the two fakes below hand them to the indicator, and SetUp zeroes
// them because they outlive a single test. s_resets runs the other way: the fake counts in it and
// the tests read it.
u32 s_bytes = 0, s_pending = 0, s_resets = 0, s_latest = 0, s_average = 0;

void FakeTrack(u32* bytes, u32* pending) {
    // Two null pointers ask for a new baseline. The fake only counts the request and leaves
    // s_bytes alone, so a test has to set the new total itself.
    if (!bytes && !pending) {
        ++s_resets;
        return;
    }
    // Either pointer may be null on its own, so a caller can ask for just one of the two values.
    if (bytes) *bytes = s_bytes;
    if (pending) *pending = s_pending;
}

void FakePing(u32* latest, u32* average) {
    *latest = s_latest;
    *average = s_average;
}

TEST(DnStatRules, QualityByLatency) {
    struct Case {
        u32 latest, average, quality;
    };
    // Quality 3 needs both values at zero: {0, 40} already gives 0. A limit belongs to the worse
    // step, so 249 gives 0 and 250 gives 1, 749 gives 1 and 750 gives 2. In {5000, 10} the low
    // average does not soften the latest value.
    for (const Case c : {Case{0, 0, 3}, Case{0, 40, 0}, Case{249, 0, 0}, Case{250, 0, 1}, Case{749, 0, 1}, Case{750, 0, 2},
                         Case{5000, 10, 2}})
        EXPECT_EQ(DnStatQualityOf(c.latest, c.average), c.quality) << c.latest;
}

TEST(DnStatRules, AmountInKilobytesOrMegabytes) {
    struct Case {
        u32 bytes, text, whole, tenth;
    };
    // The text changes at 1024000 bytes, which is 1000 * 1024. Below it the whole part is bytes /
    // 1024 and the tenth stays 0, so 1023999 gives 999. From there on the unit is 1024000 bytes:
    // 1536000 gives 1 and 5, and 0xFFFFFFFF gives 4194 and 3.
    for (const Case c : {Case{1023, 47336, 0, 0}, Case{1023999, 47336, 999, 0}, Case{1024000, 47337, 1, 0},
                         Case{1536000, 47337, 1, 5}, Case{0xFFFFFFFF, 47337, 4194, 3}}) {
        u32 text, whole, tenth;
        DnStatAmount(c.bytes, &text, &whole, &tenth);
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_EQ(whole, c.whole) << c.bytes;
        EXPECT_EQ(tenth, c.tenth) << c.bytes;
    }
}

class DnStatTest : public UiTextScene {
protected:
    void SetUp() override {
        UiTextScene::SetUp();
        s_bytes = s_pending = s_resets = s_latest = s_average = 0;
        // The fakes go in before the indicator is created, so its first frame already reads them.
        DnStatSetSourcesForTest(FakeTrack, FakePing);
        DnStatSetWatching(1);
        const u32 d = Dialog(0, 0, 100, 100);
        stat = Child(d, DnStatProc, 0, 10, 10, 16, 16);
        Frame();
    }
    void TearDown() override {
        // The scene goes down while the fakes are still installed. Watching is then set back to 1
        // for the tests that follow.
        UiTextScene::TearDown();
        DnStatSetSourcesForTest(nullptr, nullptr);
        DnStatSetWatching(1);
    }
    void Seconds(float s) {
        // The clock moves 100 ms per frame, so the indicator sees time pass in small steps instead
        // of one jump. Rounding in t can shift the number of steps by one, so the checks keep
        // clear of the exact limit.
        for (float t = 0; t < s; t += 0.1f) {
            World().now += 100;
            Frame();
        }
    }
    u32 stat = 0;
};

TEST_F(DnStatTest, TheDownloadIconLingersThreeSecondsUnlessWorkIsPending) {
    Seconds(0.5f);
    EXPECT_FALSE(DnStatDownloadShown(stat)) << "nothing until the downloader is busy";
    s_pending = 1;
    Frame();
    EXPECT_TRUE(DnStatDownloadShown(stat));
    EXPECT_EQ(s_resets, 1u) << "tracking starts from a new baseline";
    s_bytes = 40000;
    Frame();
    EXPECT_EQ(DnStatBytesShown(stat), 40000u);
    Seconds(5);
    EXPECT_TRUE(DnStatDownloadShown(stat)) << "work is pending";
    s_pending = 0;
    // The count last changed more than five seconds ago, so the three seconds are long over and
    // only the pending work kept the icon up.
    Seconds(2);
    EXPECT_FALSE(DnStatDownloadShown(stat)) << "no change for more than three seconds";
    s_pending = 1;
    Frame();
    s_bytes = 50000;
    Frame();
    s_pending = 0;
    // The linger runs from the change to 50000: 2.5 seconds is inside it, and one more second
    // makes 3.5.
    Seconds(2.5f);
    EXPECT_TRUE(DnStatDownloadShown(stat)) << "within three seconds of the last change";
    Seconds(1);
    EXPECT_FALSE(DnStatDownloadShown(stat));
}

TEST_F(DnStatTest, NothingIsTrackedWhileWatchingIsOff) {
    DnStatSetWatching(0);
    s_pending = 1;
    // Work and bytes are both present, so only the switch can keep the icon hidden.
    s_bytes = 1000;
    Seconds(1);
    EXPECT_FALSE(DnStatDownloadShown(stat));
    EXPECT_EQ(s_resets, 0u);
    DnStatSetWatching(1);
    Frame();
    EXPECT_TRUE(DnStatDownloadShown(stat));
}

TEST_F(DnStatTest, TheQualityIconFollowsTheLatency) {
    EXPECT_EQ(DnStatQuality(stat), 3u) << "no sample yet";
    // The order 250, 750, 100 makes the icon get worse twice and then recover. The average stays 0
    // throughout.
    for (const auto& [latest, quality] : {std::pair<u32, u32>{250, 1}, {750, 2}, {100, 0}}) {
        s_latest = latest;
        Seconds(1.2f);
        EXPECT_EQ(DnStatQuality(stat), quality) << latest;
    }
}

TEST_F(DnStatTest, NoGameServerAddressWithoutAConnection) {
    u8 address[kMsCliAddressBytes];
    // Filling with 0xFF first means a zero read back can only come from the call having written
    // it.
    std::fill(std::begin(address), std::end(address), u8(0xFF));
    MsCliGetServerAddress(address);
    EXPECT_EQ(LeGet32(address), 0u) << "the tooltip shows no address";
}

}  // namespace
}  // namespace kvtest
