// The person list: texts about one person and kind within the delay share a
// record, names match ignoring case, a record goes at the first tick that
// ends its delay, and clearing takes every record quietly.

#include <gtest/gtest.h>

#include "net/LogCapture.h"
#include "ui/world/GmPerson.h"

namespace kvtest {
namespace {

class GmPersonTest : public ::testing::Test {
protected:
    // A running world's list is left as it was.
    void SetUp() override {
        ASSERT_FALSE(GmPersonExists()) << "a world is still running";
        GmPersonCreate();
    }
    void TearDown() override { GmPersonDestroy(); }
};

TEST_F(GmPersonTest, TextsOfOnePersonAndKindShareARecord) {
    GmPersonSetFriendText1(u"Aria Dawn", u"Aria");
    GmPersonSetGuildText1(u"Aria of the Vale", u"ARIA");
    GmPersonSetGuildText0(u"Gone", u"aria");
    ASSERT_EQ(GmPersonCount(), 2u) << "the other kind is a record of its own";
    const GmPersonRecord* one = GmPersonFind(1, u"aRiA");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->name, u"Aria") << "the first name stays the key";
    EXPECT_EQ(one->friendText, u"Aria Dawn");
    EXPECT_EQ(one->guildText, u"Aria of the Vale");
    const GmPersonRecord* zero = GmPersonFind(0, u"Aria");
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(zero->friendText.empty());
    EXPECT_EQ(zero->guildText, u"Gone");
    EXPECT_EQ(GmPersonFind(1, u"Bo"), nullptr);
}

// Updates do not renew the delay: the record goes at the tick that brings it
// to 0 or below.
TEST_F(GmPersonTest, ARecordEndsWhenItsDelayRunsOut) {
    GmPersonSetFriendText0(u"x", u"Aria");
    GmPersonTick(0.5f);
    GmPersonSetFriendText0(u"y", u"Aria");
    GmPersonTick(1.0f);
    GmPersonSetGuildText1(u"z", u"Bo");
    GmPersonTick(0.25f);
    ASSERT_EQ(GmPersonCount(), 2u);
    EXPECT_EQ(GmPersonFind(0, u"Aria")->friendText, u"y");
    GmPersonTick(0.25f);
    EXPECT_EQ(GmPersonFind(0, u"Aria"), nullptr) << "exactly 0 ends it";
    EXPECT_NE(GmPersonFind(1, u"Bo"), nullptr);
    GmPersonTick(1.5f);
    EXPECT_EQ(GmPersonCount(), 0u);
}

TEST_F(GmPersonTest, ClearingTakesRecordsStillWaiting) {
    GmPersonSetFriendText0(u"x", u"Aria");
    GmPersonSetGuildText1(u"y", u"Bo");
    GmPersonClear();
    EXPECT_EQ(GmPersonCount(), 0u);
    EXPECT_EQ(GmPersonExists(), 1u);
    GmPersonTick(3);
    EXPECT_EQ(GmPersonCount(), 0u);
}

// Names come from friend and guild records: an empty or missing one makes
// no record.
TEST_F(GmPersonTest, APersonWithoutANameIsLeftOut) {
    LogCapture log;
    GmPersonSetFriendText1(u"x", u"");
    GmPersonSetGuildText0(u"x", nullptr);
    GmPersonSetGuildText1(nullptr, u"Aria");
    EXPECT_EQ(log.Count("GmPerson"), 2u);
    ASSERT_EQ(GmPersonCount(), 1u);
    EXPECT_TRUE(GmPersonFind(1, u"Aria")->guildText.empty());
}

}  // namespace
}  // namespace kvtest
