// Character rules: the packed appearance word, levels from experience, and
// the earliest-time scheduling of a record's timers.

#include "client/CharData.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgTimer.h"

#include "CliKit.h"

namespace {

// Checks the pure calculations of character data and the choice of a timer's due time. The packing
// tests compare exact bits, the level tests sit on both sides of a threshold, and the schedule
// test reuses one timer item so that each call has to replace the time set before.
TEST(CharDataTest, FieldsPackToTheirBitsAndBodyScaleIsStoredLessEight) {
    EXPECT_EQ(CharDataPackField(kCharFieldChapter, 0x3F), 0xC0000000u);
    EXPECT_EQ(CharDataUnpackField(kCharFieldHairStyle, 0xFFFFFFFF), 63u);
    // The field starts at bit 1 and holds four bits: 0 - 8 is stored as 1000 and 15 - 8 as 0111.
    EXPECT_EQ(CharDataPackBodyScale(0) >> 1, 0b1000u);
    EXPECT_EQ(CharDataPackBodyScale(15) >> 1, 0b0111u);
    EXPECT_EQ(CharDataPackField(kCharFieldBodyScale, u32(-8)), 0x10u);
    for (u32 c : {0u, 7u, 8u, 15u}) EXPECT_EQ(CharDataUnpackBodyScale(CharDataPackBodyScale(c)), c);
    EXPECT_EQ(CharDataNextRankCost(12), -1);
    EXPECT_EQ(CharDataSkillPrice(25), 1000u);
}

TEST(CharDataTest, LevelsFollowExperience) {
    // From level 22 at 182600 a level takes 15000 points: (4294967295 - 182600) / 15000 is 286318,
    // plus 22 gives 286340.
    const struct {
        u32 xp, level;
    } cases[] = {{0, 0}, {1999, 0}, {2000, 1}, {182599, 21}, {182600, 22}, {197600, 23}, {0xFFFFFFFF, 286340}};
    for (const auto& c : cases) EXPECT_EQ(CharDataLevelOfXp(c.xp), c.level) << c.xp;
    u32 start, end;
    CharDataLevelSpan(5000, &start, &end);
    EXPECT_EQ(start, 4600u);
    EXPECT_EQ(end, 7800u);
}

struct Item : AgTimerItem {
    void OnTimer() override {}
};

class CharDataScheduleTest : public kvtest::CliTest {};

TEST_F(CharDataScheduleTest, TheEarliestSelectedTimeIsTaken) {
    Item item;
    const u32 now = AgTimerGetServerTime();
    const u32 times[2] = {now + 500, now + 300};
    const struct {
        u32 mask, due;
    } cases[] = {{0b01, now + 500}, {0b10, now + 300}, {0b11, now + 300}};
    for (const auto& c : cases) {
        CharDataScheduleEarliest(&item, c.mask, 2, times);
        EXPECT_EQ(item.Due(), c.due) << c.mask;
    }
    // An empty mask selects no time and takes the item off the queue.
    CharDataScheduleEarliest(&item, 0, 2, times);
    EXPECT_FALSE(item.IsQueued());
}

}  // namespace
