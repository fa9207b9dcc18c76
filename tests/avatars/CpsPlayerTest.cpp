// The player composite's choice of body and its height scale.

#include "avatars/CpsData.h"
#include "avatars/CpsPlayer.h"
#include "client/CharData.h"
#include "kvcontent/KcWriters.h"
#include "platform/storage/ArchiveTestUtil.h"

#include <gtest/gtest.h>

namespace {

using kvcontent::CompositeData;
using kvcontent::CompositeRecord;

// Race 0, profession 1: every part for both sexes.
CompositeData Complete() {
    CompositeData d;
    d.races = 1;
    const u32 types[] = {1, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 i = 0; i < 9; ++i) {
        // Ids start at 1, so the loop's record i will sit at index i + 1 once the filler is put in
        // front below. Type 13, the last, gets id 9 and file 14508.
        d.lists[{0, 1, types[i]}] = {u16(i + 1)};
        CompositeRecord r;
        // 0x21 sets bits 0 and 5, the presence bits of words 1 and 6 that are filled on the next
        // line.
        r.words[0] = types[i] << 22 | 0x21;
        r.words[1] = r.words[6] = 14500 + i;
        d.records.push_back(r);
    }
    d.records.insert(d.records.begin(), CompositeRecord{});
    return d;
}

// The race travels in the chapter field and the sex in the form field.
u32 Word(u32 race, u32 sex, u32 profession, u32 height = 8) {
    return CharDataPackField(kCharFieldChapter, race) | CharDataPackField(kCharFieldForm, sex) |
           CharDataPackField(kCharFieldProfession, profession) | CharDataPackBodyScale(height);
}

class CpsPlayerTest : public ::testing::Test {
protected:
    // A failed assertion here ends only Load, so the test body would go on with whatever tables
    // are there.
    void Load(const CompositeData& d) {
        const std::vector<u8> bytes = kvcontent::CompositeWrite(d);
        ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
    }
    void TearDown() override { CpsDataClear(); }
};

TEST_F(CpsPlayerTest, AMissingTripleIsSubstitutedWithItsLine) {
    Load(Complete());
    struct Case {
        u32 word;
        u32 race, sex, profession;
        const char* first;  // the first check's line, or none
        bool substituted;
    } cases[] = {
        {Word(0, 1, 1), 0, 1, 1, nullptr, false},
        {Word(1, 0, 1), 0, 0, 1, "Composite: Missing skeleton [race 1, sex 0, profession 1]", true},
        {Word(0, 0, 2), 0, 0, 1, "Composite: Missing skeleton [race 0, sex 0, profession 2]", true},
    };
    for (const Case& c : cases) {
        archive_test::LogCapture log;
        // None of these starting values is an expected answer, so an output that was not written
        // fails the comparison.
        u32 race = 9, sex = 9, profession = 99;
        ASSERT_EQ(CpsFindCompositeAssets(c.word, 0, &race, &sex, &profession), 1u);
        EXPECT_EQ(race, c.race);
        EXPECT_EQ(sex, c.sex);
        EXPECT_EQ(profession, c.profession);
        const std::vector<std::string> lines = log.Lines();
        // Race 1 lacks every part, yet only the skeleton is named. One line for the missing part
        // and one for the substitute make two, and a complete triple logs nothing.
        EXPECT_EQ(lines.size(), c.first ? 2u : 0u) << "only the first check is said";
        if (c.first && lines.size() == 2) {
            EXPECT_EQ(lines[0], c.first);
            EXPECT_EQ(lines[1], "Composite: Substituting [race " + std::to_string(c.race) + ", sex " +
                                    std::to_string(c.sex) + ", profession " + std::to_string(c.profession) + "]");
        }
    }
    // Without any complete triple there is nothing to find.
    CompositeData bare = Complete();
    // The records stay and only two cells go. Race 0 with profession 1 was the only filled
    // combination, so no substitute is left and the result is 0.
    bare.lists.erase({0, 1, 12});
    bare.lists.erase({0, 1, 13});
    Load(bare);
    u32 race, sex, profession;
    EXPECT_EQ(CpsFindCompositeAssets(Word(0, 0, 1), 0, &race, &sex, &profession), 0u);
}

TEST_F(CpsPlayerTest, HeightScalesBetweenTheProfessionsEnds) {
    struct Case {
        u32 sex, profession, height;
        float scale;
    } cases[] = {
        {1, 0, 8, 0.86f + 8 * 0.16f / 15},  // height 0: about 0.9453
        {1, 0, 0, 0.86f},                   // -8: the low end
        {1, 0, 15, 1.02f},                  // 7: the high end
        {0, 1, 0, 0.97f},
    };
    // The tolerance covers float rounding and is far below one height step of about 0.0107.
    for (const Case& c : cases)
        EXPECT_NEAR(CpsProfessionScale(Word(0, c.sex, c.profession, c.height), c.sex, c.profession), c.scale, 1e-5f)
            << c.profession << " " << c.height;
}

}  // namespace
