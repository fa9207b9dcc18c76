// Featured lists: filled entry by entry, completed, served from the cache for
// a minute.

#include "client/CliUiMsg.h"
#include "client/MsCliFeat.h"

#include "CliKit.h"
#include "base/rtl/Time.h"

namespace {

using namespace kvtest;
using loopsrv::Field;
using loopsrv::Num;
using loopsrv::Text;

// Feeds featured lists to the client as server messages, 405 for an entry and 406 for the end of a
// list, and checks what can then be read back, what is broadcast and what is sent to the server.
// Entry and Done build these messages; a list is known by its kind and page together. Time stands
// still on a virtual clock in a slot of the test's own until a test advances it, so the cache's
// minute passes at once. TearDown puts back the earlier clock mode before it destroys the slot.
class MsCliFeatTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        mode = TimeGetClockMode();
        slot = ITime::SlotCreate();
        PropSet(kPropSlotTime, slot);
        TimeSetVirtual(5, 126227808000000000ull);
        TimeSetClockMode(kTimeClockVirtual);
    }
    void TearDown() override {
        TimeSetClockMode(mode);
        PropSet(kPropSlotTime, nullptr);
        ITime::SlotDestroy(slot);
        CliTest::TearDown();
    }
    bool Entry(u32 kind, u32 page, u32 index, u32 value, std::vector<std::u16string> parts = {}) {
        // The 9 comes back as the entry's extra. The part count must match the texts appended
        // after it.
        std::vector<Field> f = {Num(kind), Num(9), Num(page), Num(index), Num(value), Text(u"entry"),
                                Num(u32(parts.size()))};
        for (const auto& p : parts) f.push_back(Text(p));
        return Send({405, f});
    }
    bool Done(u32 kind, u32 page) { return Send({406, {Num(kind), Num(page)}}); }
    u32 mode = 0;
    void* slot = nullptr;
};

TEST_F(MsCliFeatTest, AListIsFilledCompletedAndReplacedByTheNextFill) {
    ASSERT_TRUE(Entry(300, 2, 3, 77, {u"a", u"b"}));
    const MsCliFeatEntry* e = MsCliGetFeaturedEntry(300, 2, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->extra, 9u);
    EXPECT_EQ(e->value, 77u);
    EXPECT_EQ(std::u16string(e->text), u"entry");
    ASSERT_EQ(e->partCount, 2u);
    EXPECT_EQ(std::u16string(e->parts[1]), u"b");
    // Slots past partCount read as null, so a reader may stop at either.
    EXPECT_EQ(e->parts[2], nullptr);
    EXPECT_EQ(MsCliGetFeaturedEntry(300, 2, 0), nullptr) << "slots before the index are empty";
    EXPECT_EQ(MsCliGetFeaturedEntry(300, 1, 3), nullptr);

    ASSERT_TRUE(Done(300, 2));
    EXPECT_EQ(Last(UI_MSG_FEATURED_READY)->words, (std::vector<u32>{300, 2}));
    ASSERT_TRUE(Entry(300, 2, 0, 5));
    EXPECT_EQ(MsCliGetFeaturedEntry(300, 2, 3), nullptr) << "a new fill replaces the completed list";
    ASSERT_NE(MsCliGetFeaturedEntry(300, 2, 0), nullptr);
    ASSERT_TRUE(Done(300, 2));
    // No entry came since the last end, so this one completes an empty list.
    ASSERT_TRUE(Done(300, 2));
    EXPECT_EQ(MsCliGetFeaturedEntry(300, 2, 0), nullptr) << "a second end leaves it empty";
    HeardList().clear();
    ASSERT_TRUE(Done(301, 0));
    EXPECT_TRUE(HeardList().empty()) << "an unknown list is ignored";
}

TEST_F(MsCliFeatTest, ACompletedListIsServedFromTheCacheForAMinute) {
    MsCliRequestFeatured(300, 2);
    ASSERT_TRUE(Entry(300, 2, 0, 1));
    MsCliRequestFeatured(300, 2);
    // SentCodes also empties the record, so later checks see only newer messages.
    EXPECT_EQ(SentCodes(), (std::vector<u32>{147, 147})) << "an incomplete list is asked again";
    ASSERT_TRUE(Done(300, 2));
    HeardList().clear();
    // At 59000 ms the request is answered by the broadcast alone. The next 1000 ms make exactly
    // 60000, and there the list already counts as expired.
    TimeAdvanceVirtual(59000);
    MsCliRequestFeatured(300, 2);
    EXPECT_TRUE(SentCodes().empty());
    EXPECT_EQ(HeardCount(UI_MSG_FEATURED_READY), 1u);
    TimeAdvanceVirtual(1000);
    MsCliRequestFeatured(300, 2);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 147u);
    EXPECT_EQ(sent[0].fields[0].num, 300u);
    EXPECT_EQ(sent[0].fields[1].num, 2u);
}

TEST_F(MsCliFeatTest, ListsPastTheLimitAreDropped) {
    // None of these lists is completed, so each holds its place when one more kind arrives.
    for (u32 i = 0; i < kMsCliFeatLists; ++i) ASSERT_TRUE(Entry(i, 0, 0, 1));
    LogCapture log;
    // A dropped entry still counts as a handled message, so Send returns true and only the log
    // shows the loss.
    ASSERT_TRUE(Entry(5000, 0, 0, 1));
    EXPECT_EQ(log.Count("Mission message 405 dropped"), 1u);
    EXPECT_EQ(MsCliGetFeaturedEntry(5000, 0, 0), nullptr);
    ASSERT_TRUE(Entry(3, 0, 255, 1));
    EXPECT_NE(MsCliGetFeaturedEntry(3, 0, 255), nullptr) << "a known list still takes entries";
}

}  // namespace
