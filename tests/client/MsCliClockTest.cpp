// The mission clock and the progress bars, fed as bytes on a virtual clock.

#include "client/CliUiMsg.h"
#include "client/MsCliClock.h"
#include "client/MsCliProgress.h"

#include "CliKit.h"
#include "base/rtl/Time.h"

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// A coded text with a text part (its structure words lie below 32), and one
// that breaks the grammar.
const std::u16string kCaption = u"\x0108\x0107" u"Go\x0001";
const std::u16string kBadCaption = u"abc";

// The tests move time by hand, so remaining times can be compared exactly. The helpers send the
// server's messages as bytes and read the state back through the public getters.
class MsCliClockTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        mode = TimeGetClockMode();
        // The fixture installs a time slot of its own, so virtual time set here doesn't reach
        // other tests; TearDown clears the property before it destroys the slot.
        slot = ITime::SlotCreate();
        PropSet(kPropSlotTime, slot);
        TimeSetVirtual(100000, 126227808000000000ull);
        TimeSetClockMode(kTimeClockVirtual);
    }
    void TearDown() override {
        TimeSetClockMode(mode);
        PropSet(kPropSlotTime, nullptr);
        ITime::SlotDestroy(slot);
        CliTest::TearDown();
    }
    // A missing clock comes back as 0xFFFFFFFF, which keeps it apart from a clock that has run
    // down to 0. 0xDEAD would show up if the getter succeeded without writing.
    u32 Remaining() {
        u32 v = 0xDEAD;
        return MsCliGetClockRemaining(&v) ? v : 0xFFFFFFFFu;
    }
    // The duration decides the direction: with one, the remaining time is duration less elapsed;
    // with 0, the clock counts up from elapsed.
    bool Start(u32 flags, u32 elapsed, u32 duration, const std::u16string& caption = kCaption) {
        return Send({391, {Text(caption), Num(flags), Num(elapsed), Num(duration)}});
    }
    // The default kind 0xFF reads back as -1, and 7 and 8 come back as valueC and valueD.
    bool AddBar(u32 bar, float rate, float fill, u32 kind = 0xFF) {
        return Send({418, {Num(bar), Text(kCaption), Text(u""), Num(kind), Float(rate), Float(fill), Num(7), Num(8)}});
    }
    MsCliProgressRecord Bar(u32 bar) {
        MsCliProgressRecord r;
        // The fill pattern makes a field that the getter leaves unwritten visible to the caller's
        // checks.
        MemFill(&r, 0xCC, sizeof r);
        EXPECT_EQ(MsCliGetProgress(bar, &r), 1u) << bar;
        return r;
    }
    u32 mode = 0;
    void* slot = nullptr;
};

TEST_F(MsCliClockTest, ACountDownEndsAtZeroAndACountUpKeepsCounting) {
    // The 5 must be overwritten: the getter writes 0 even when it reports that there is no clock.
    u32 v = 5;
    EXPECT_EQ(MsCliGetClockRemaining(&v), 0u);
    EXPECT_EQ(v, 0u);

    ASSERT_TRUE(Start(3, 1000, 5000));
    EXPECT_EQ(Remaining(), 4000u);
    const Heard* h = Last(UI_MSG_CLOCK_CHANGED);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->words, (std::vector<u32>{1, 1}));
    EXPECT_EQ(h->text, kCaption);
    // Elapsed time is now 1000 + 3999 = 4999 of 5000. Two more milliseconds pass the end, where an
    // unsigned subtraction would wrap if it were not held at 0.
    TimeAdvanceVirtual(3999);
    EXPECT_EQ(Remaining(), 1u);
    TimeAdvanceVirtual(2);
    EXPECT_EQ(Remaining(), 0u) << "past its duration";

    ASSERT_TRUE(Start(0, 250, 0));
    EXPECT_EQ(HeardCount(UI_MSG_CLOCK_REMOVED), 1u) << "the old clock goes first";
    TimeAdvanceVirtual(70000);
    EXPECT_EQ(Remaining(), 70250u);

    // The stop message carries the final elapsed value, 500, which replaces the 70250 counted so
    // far.
    ASSERT_TRUE(Send({392, {Num(500)}}));
    TimeAdvanceVirtual(9000);
    EXPECT_EQ(Remaining(), 500u) << "a stopped clock keeps its value";
    ASSERT_TRUE(Send({389, {}}));
    ASSERT_TRUE(Send({389, {}}));
    // One removal came from the second Start and one from the first 389.
    EXPECT_EQ(HeardCount(UI_MSG_CLOCK_REMOVED), 2u) << "nothing to remove the second time";
    EXPECT_EQ(Remaining(), 0xFFFFFFFFu);
}

TEST_F(MsCliClockTest, ACorrectionMayShortenTheElapsedTimeNeverLengthenIt) {
    ASSERT_TRUE(Start(0, 1000, 10000));
    // The broadcast from Start is dropped here, so the counts below cover corrections only; they
    // add up across the cases.
    HeardList().clear();
    struct Case {
        u32 elapsed;
        u32 remaining;
        u32 broadcasts;
    } cases[] = {
        {2000, 9000, 0},  // would move the start earlier
        {1000, 9000, 0},  // the same start
        {400, 9600, 1},
    };
    // Virtual time stands still, so only the correction can change the result. An elapsed 2000
    // would give 8000 but is refused and 9000 stays; 400 is taken and gives 10000 - 400 = 9600.
    for (const Case& c : cases) {
        ASSERT_TRUE(Send({390, {Num(c.elapsed)}}));
        EXPECT_EQ(Remaining(), c.remaining) << c.elapsed;
        EXPECT_EQ(HeardCount(UI_MSG_CLOCK_CHANGED), c.broadcasts) << c.elapsed;
    }
    // Stopping sends no change broadcast of its own, as the count below is still the one from the
    // 400 case.
    ASSERT_TRUE(Send({392, {Num(400)}}));
    ASSERT_TRUE(Send({390, {Num(400)}}));
    EXPECT_EQ(HeardCount(UI_MSG_CLOCK_CHANGED), 1u) << "a stopped clock at the same value";
    ASSERT_TRUE(Send({390, {Num(3000)}}));
    EXPECT_EQ(Remaining(), 7000u) << "a stopped clock takes any value";
    EXPECT_EQ(HeardCount(UI_MSG_CLOCK_CHANGED), 2u);

    // 393 replaces the caption and the flags of the existing clock. Flags 1 are heard as {1, 0},
    // where the 3 in the first test was heard as {1, 1}.
    ASSERT_TRUE(Send({393, {Text(kBadCaption), Num(1)}}));
    const Heard* h = Last(UI_MSG_CLOCK_CHANGED);
    EXPECT_EQ(h->words, (std::vector<u32>{1, 0}));
    EXPECT_EQ(h->text, u"") << "a caption that is not a coded text is shown as nothing";
}

TEST_F(MsCliClockTest, BarsFillAtTheirRateWithinZeroAndOne) {
    // 31 is the highest bar number accepted; 32 is refused in the breach test.
    ASSERT_TRUE(AddBar(31, 0.001f, 0.9f));
    ASSERT_TRUE(AddBar(2, -0.5f, 0.5f, 3));
    EXPECT_EQ(Last(UI_MSG_PROGRESS_ADDED)->words, std::vector<u32>{2});
    MsCliProgressRecord r = Bar(31);
    EXPECT_EQ(r.bar, 31u);
    EXPECT_EQ(r.kind, -1) << "the kind byte is signed";
    EXPECT_EQ(r.title, kCaption);
    EXPECT_EQ(r.text, nullptr) << "an empty text is none";
    EXPECT_EQ(r.valueC, 7u);
    EXPECT_EQ(r.valueD, 8u);

    // Two steps add up: 0.9 + 0.001 * (60 + 40) = 1.0, give or take rounding. The later step of
    // 1000 goes far past the end, so the clamp must give exactly 1. Bar 2 falls from 0.5 and is
    // held at 0.
    MsCliAdvanceProgress(60);
    MsCliAdvanceProgress(40);
    EXPECT_FLOAT_EQ(Bar(31).fill, 1.0f);
    MsCliAdvanceProgress(1000);
    EXPECT_EQ(Bar(31).fill, 1.0f);
    EXPECT_EQ(Bar(2).fill, 0.0f);
    // A NaN fails every ordered comparison, so a plain clamp could let it through and the bar
    // would stay broken.
    MsCliAdvanceProgress(__builtin_nanf(""));
    EXPECT_EQ(Bar(31).fill, 0.0f) << "not a number becomes 0";

    // 420 replaces the numbers and 421 the two texts, with one broadcast each. A malformed text
    // reads back as null here, while the clock's caption was heard as an empty string.
    ASSERT_TRUE(Send({420, {Num(2), Num(4), Float(0.25f), Float(0.5f), Num(1), Num(2)}}));
    r = Bar(2);
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.rate, 0.25f);
    EXPECT_EQ(r.fill, 0.5f);
    ASSERT_TRUE(Send({421, {Num(2), Text(kBadCaption), Text(kCaption)}}));
    r = Bar(2);
    EXPECT_EQ(r.title, nullptr);
    EXPECT_EQ(r.text, kCaption);
    EXPECT_EQ(HeardCount(UI_MSG_PROGRESS_CHANGED), 2u);

    ASSERT_TRUE(Send({419, {Num(2)}}));
    EXPECT_EQ(Last(UI_MSG_PROGRESS_REMOVED)->words, std::vector<u32>{2});
    // A failed read clears the record, so a caller that ignores the result sees zeros and null
    // texts and not the 0xCC bytes.
    MemFill(&r, 0xCC, sizeof r);
    EXPECT_EQ(MsCliGetProgress(2, &r), 0u);
    EXPECT_EQ(r.rate, 0.0f);
    EXPECT_EQ(r.title, nullptr);
}

TEST_F(MsCliClockTest, BarProtocolBreachesAreDroppedWithOneLine) {
    ASSERT_TRUE(AddBar(5, 0.1f, 0.25f));
    HeardList().clear();
    // In order: a number out of range, a bar that already exists, a removal of an absent bar, a
    // change to a number out of range, and new texts for an absent bar.
    const loopsrv::Msg cases[] = {
        {418, {Num(32), Text(kCaption), Text(u""), Num(0), Float(0), Float(0), Num(0), Num(0)}},
        {418, {Num(5), Text(kCaption), Text(u""), Num(0), Float(0), Float(0.75f), Num(0), Num(0)}},
        {419, {Num(6)}},
        {420, {Num(40), Num(0), Float(0), Float(0.75f), Num(0), Num(0)}},
        {421, {Num(4), Text(kCaption), Text(kCaption)}},
    };
    for (const loopsrv::Msg& m : cases) {
        LogCapture log;
        // Send still succeeds: a breach costs the message, not the connection.
        ASSERT_TRUE(Send(m)) << m.code;
        EXPECT_EQ(log.Count("dropped"), 1u) << m.code;
    }
    EXPECT_TRUE(HeardList().empty());
    // The duplicate add carried 0.75, so 0.25 shows that it did not overwrite the existing bar.
    EXPECT_EQ(Bar(5).fill, 0.25f);
    MsCliProgressRecord r;
    for (u32 bar : {4u, 6u, 32u, 40u}) EXPECT_EQ(MsCliGetProgress(bar, &r), 0u) << bar;
}

TEST_F(MsCliClockTest, LeavingTheMapForgetsTheClockAndTheBarsWithoutABroadcast) {
    Attempt(0);  // connected: in game
    ASSERT_TRUE(Start(0, 0, 1000));
    ASSERT_TRUE(AddBar(0, 0, 0.5f));
    // The broadcasts from setting up are cleared, so a removal heard below could only come from
    // leaving the map.
    HeardList().clear();
    MsCliLeaveMap();
    EXPECT_EQ(Remaining(), 0xFFFFFFFFu);
    MsCliProgressRecord r;
    EXPECT_EQ(MsCliGetProgress(0, &r), 0u);
    EXPECT_EQ(HeardCount(UI_MSG_CLOCK_REMOVED), 0u);
}

}  // namespace
