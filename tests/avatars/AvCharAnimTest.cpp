// Animation sets: one per model file name whatever its letter case, the runs
// of the sequence table, the special keys, and the minute an idle set stays.

#include "AvKit.h"

#include "net/LogCapture.h"

using namespace avtest;

namespace {

// Checks how animation sets are built from a model's sequence table and how they are shared and
// freed. AvCharAnimAcquire finds or builds the set for a model's file and adds a reference,
// AvCharAnimRelease drops it, and a set without users stays counted until a purge made during a
// later acquire. Each acquire therefore needs its release, and the idle times are driven by the
// test clock.
class AvCharAnimTest : public AvTest {};

TEST_F(AvCharAnimTest, RunsOfEqualKeysInTableOrder) {
    const HModel m = MakeModel(0x900, 20, 100, 0, {5, 5, 7, 9, 9, 9}, 3);
    CAvAnimSet* set = AvCharAnimAcquire(m, 0);
    ASSERT_EQ(set->runs.size(), 3u);
    // Each row is key, first index and count. Keys 5, 5, 7, 9, 9, 9 give 5 from index 0 twice, 7
    // at index 2 once and 9 from index 3 three times.
    const u32 expect[3][3] = {{5, 0, 2}, {7, 2, 1}, {9, 3, 3}};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(set->runs[k].key, expect[k][0]);
        EXPECT_EQ(set->runs[k].first, expect[k][1]);
        EXPECT_EQ(set->runs[k].count, expect[k][2]);
    }
    EXPECT_EQ(set->points, (std::vector<u32>{100, 101, 102}));
    EXPECT_TRUE(set->specialKeys.empty());
    // With no special key in the table, every lookup entry stays 0.
    for (u16 w : set->lookup) EXPECT_EQ(w, 0);
    AvCharAnimRelease(set);
}

// The remainder by 23 is only a quick filter. Both keys leave 4 and pass it, but only the second
// is a listed special key, so the exact comparison must follow.
TEST_F(AvCharAnimTest, SpecialKeysAreThoseOfTheTableNotJustOfTheFilter) {
    const u32 passes = 0x30000004;  // (key - 0x30000000) mod 23 = 4
    ASSERT_EQ((passes - 0x30000000u) % 23u, 4u);
    ASSERT_EQ((0x48A1B171u - 0x30000000u) % 23u, 4u);
    const HModel m = MakeModel(0x901, 20, 100, 0, {passes, 0x48A1B171});
    CAvAnimSet* set = AvCharAnimAcquire(m, 1);
    EXPECT_EQ(set->specialKeys, (std::vector<u32>{0x48A1B171}));
    AvCharAnimRelease(set);
}

TEST_F(AvCharAnimTest, OneSetPerFileNameWhateverTheCase) {
    const HModel a = MakeModel(0x902);
    const HModel b = ModelCreateSimple(Name(0x902).c_str(), nullptr);
    models.push_back(b);
    CAvAnimSet* first = AvCharAnimAcquire(a, 0);
    EXPECT_EQ(AvCharAnimAcquire(b, 0), first);
    // Two acquires account for two references; the third is the one that keeps the set alive when
    // nobody uses it.
    EXPECT_EQ(first->RefCount(), 3u);
    // A loose file reached by a name in other letters.
    const std::u16string lower = m_dir.Path("hero.mdl");
    Loose(lower, mdltest::InstModel());
    std::u16string upper = lower;
    // Only the last eight characters, the file name itself, are put in capitals, so the folder
    // part of the path stays as it was.
    for (size_t k = upper.size() - 8; k < upper.size(); ++k)
        if (upper[k] >= u'a' && upper[k] <= u'z') upper[k] = char16_t(upper[k] - 32);
    const HModel c = ModelCreateSimple(lower.c_str(), nullptr);
    const HModel d = ModelCreateSimple(upper.c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    models.push_back(c);
    models.push_back(d);
    CAvAnimSet* hero = AvCharAnimAcquire(c, 0);
    EXPECT_EQ(AvCharAnimAcquire(d, 0), hero);
    EXPECT_NE(hero, first);
    for (CAvAnimSet* s : {first, first, hero, hero}) AvCharAnimRelease(s);
    EXPECT_EQ(AvCharAnimCount(), 2u) << "idle sets stay";
}

TEST_F(AvCharAnimTest, IdleSetsLastAMinuteAndPurgesComeAtMostEvery15Seconds) {
    const HModel a = MakeModel(0x903);
    const HModel b = MakeModel(0x904);
    AvCharAnimRelease(AvCharAnimAcquire(a, 0));
    m_clock->Advance(16000);
    AvCharAnimRelease(AvCharAnimAcquire(b, 0));  // a purge: a is 16 s idle
    EXPECT_EQ(AvCharAnimCount(), 2u);
    m_clock->Advance(43000);  // a is 59 s idle
    AvCharAnimRelease(AvCharAnimAcquire(b, 0));
    EXPECT_EQ(AvCharAnimCount(), 2u);
    m_clock->Advance(2000);  // 61 s, but the last purge was 2 s ago
    AvCharAnimRelease(AvCharAnimAcquire(b, 0));
    EXPECT_EQ(AvCharAnimCount(), 2u);
    // The clock stands at 74 s and the last purge was at 59 s, so 15 s have passed and a purge may
    // run again. Set a, idle since 0 s, is over its minute and goes during the acquire.
    m_clock->Advance(13000);
    CAvAnimSet* held = AvCharAnimAcquire(b, 0);
    EXPECT_EQ(AvCharAnimCount(), 1u) << "a is freed; b was used 15 s ago";
    AvCharAnimRelease(held);
}

TEST_F(AvCharAnimTest, MoreRunsThanTheLookupIndexesAreCutWithOneLogLine) {
    std::vector<u32> keys(kAvAnimMaxRuns + 2);
    // All 65537 keys differ, so each makes a run of its own, two more than fit. As key k + 1 sits
    // at index k, the last run kept has the key 65535, equal to the limit.
    for (u32 k = 0; k < keys.size(); ++k) keys[k] = k + 1;
    const HModel m = MakeModel(0x905, 20, 100, 0, keys);
    kvtest::LogCapture log;
    CAvAnimSet* set = AvCharAnimAcquire(m, 0);
    EXPECT_EQ(set->runs.size(), size_t(kAvAnimMaxRuns));
    EXPECT_EQ(set->runs.back().key, kAvAnimMaxRuns);
    EXPECT_EQ(log.Count("more than 65535 sequence runs"), 1u);
    AvCharAnimRelease(set);
}

}  // namespace
