/*
 * Feeds hand-made byte streams to the chunk readers and checks both the result and how far the
 * cursor moved, since callers go on reading from there. The writer is tested by comparing its
 * bytes, and then its output is read back with Next, Skip and Expect. A last test follows nested
 * progress stages through a callback that collects the reported values in g_reports.
 */
#include "engine/services/MsChunk.h"
#include "engine/services/MsProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ExpectCase {
    const char* name;
    u32 form;
    std::vector<u8> bytes;
    u32 id;
    bool result;
    // Counts on failure too: a sized header that was read stays consumed (5 bytes) even when the
    // id or the body is wrong, while a header that does not fit moves nothing.
    size_t advance;  // cursor movement
};

TEST(MsChunk, ExpectEdgeCases) {
    const ExpectCase cases[] = {
        {"sized empty body at the end", MAP_FORM_BLOATED, {7, 0, 0, 0, 0}, 7, true, 5},
        {"raw empty body at the end", MAP_FORM_RAW, {7, 0, 0, 0, 0}, 7, true, 5},
        {"sized body one byte short", MAP_FORM_BLOATED, {7, 10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 7, false, 5},
        {"sized wrong id", MAP_FORM_BLOATED, {7, 0, 0, 0, 0}, 8, false, 5},
        {"sized header does not fit", MAP_FORM_BLOATED, {7, 0, 0, 0}, 7, false, 0},
        {"compact at the end", MAP_FORM_STRIPPED, {}, 255, false, 0},
        {"compact match", MAP_FORM_STRIPPED, {255}, 255, true, 1},
        {"compact wrong id", MAP_FORM_STRIPPED, {3}, 255, false, 1},
    };
    for (const ExpectCase& c : cases) {
        const u8* begin = c.bytes.data();
        const u8* end = begin + c.bytes.size();
        const u8* cursor = begin;
        u32 size = 0xDEAD;
        // The compact form has a one-byte header without a size, so no size pointer is passed for
        // it.
        bool ok = MsChunkExpect(c.form, &cursor, end, c.id, c.form == MAP_FORM_STRIPPED ? nullptr : &size);
        EXPECT_EQ(ok, c.result) << c.name;
        EXPECT_EQ(size_t(cursor - begin), c.advance) << c.name;
        if (ok) {
            EXPECT_LE(cursor, end) << c.name;
        }
    }
}

TEST(MsChunk, WriteAndPatchInBothForms) {
    TArray<u8> out;
    u32 pos = 0;
    // The size is written as 0 and its offset kept in pos. Here the id takes byte 0, so pos is 1,
    // and the patch later stores the 12 body bytes added since.
    MsChunkWrite(MAP_FORM_BLOATED, 3, 0, &pos, &out);
    for (u8 b = 0; b < 12; ++b) out.Add(b);
    MsChunkPatchSize(MAP_FORM_BLOATED, pos, &out);
    std::vector<u8> got(out.begin(), out.end());
    std::vector<u8> want = {3, 12, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(got, want);
    EXPECT_EQ(pos, 1u);

    TArray<u8> compact;
    // The compact form has no size field to patch, so the position must keep its old value.
    u32 untouched = 77;
    MsChunkWrite(MAP_FORM_STRIPPED, 3, 12, &untouched, &compact);
    ASSERT_EQ(compact.Count(), 1u);
    EXPECT_EQ(compact[0], 3);
    EXPECT_EQ(untouched, 77u);
}

TEST(MsChunk, NextAndSkipWalkASizedStream) {
    TArray<u8> out;
    u32 pos;
    MsChunkWrite(MAP_FORM_BLOATED, 1, 0, &pos, &out);
    out.Add(0xAA);
    out.Add(0xBB);
    MsChunkPatchSize(MAP_FORM_BLOATED, pos, &out);
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, &out);
    const u8* cursor = out.Ptr();
    const u8* end = cursor + out.Count();
    u32 id = 0, size = 0;
    ASSERT_TRUE(MsChunkNext(MAP_FORM_BLOATED, &cursor, end, &id, &size));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(size, 2u);
    // Next left the cursor at the body; stepping back over the header lets Skip take the same
    // chunk from its start.
    cursor -= MS_CHUNK_HEADER_SIZED;
    ASSERT_TRUE(MsChunkSkip(MAP_FORM_BLOATED, &cursor, end));
    EXPECT_TRUE(MsChunkExpect(MAP_FORM_BLOATED, &cursor, end, MS_CHUNK_END, nullptr));
    EXPECT_EQ(cursor, end);
    // A body running past the end: Next stores the id but fails; Skip stops at the end.
    u8 bad[] = {9, 100, 0, 0, 0, 1};
    cursor = bad;
    EXPECT_FALSE(MsChunkNext(MAP_FORM_BLOATED, &cursor, bad + sizeof bad, &id, nullptr));
    EXPECT_EQ(id, 9u);
    cursor = bad;
    EXPECT_FALSE(MsChunkSkip(MAP_FORM_BLOATED, &cursor, bad + sizeof bad));
    EXPECT_EQ(cursor, bad + sizeof bad);
}

std::vector<float> g_reports;
void Record(int, uintptr_t user, float value) {
    EXPECT_EQ(user, uintptr_t(0x1234));
    g_reports.push_back(value);
}

// A stage covers its fraction of the parent's whole span, not of what is left. Inside the outer 0
// to 0.5, two halves of 0.25 end at 0.25 and 0.5, and closing the outer stage reports 0.5 again.
TEST(MsProgress, NestedStagesReportTheirEnds) {
    g_reports.clear();
    MsProgress p;
    MsProgressInit(&p, Record, 0x1234);
    MsProgressPush(&p, 0.5f);
    MsProgressPush(&p, 0.5f);
    MsProgressPop(&p);   // 0.25
    MsProgressPush(&p, 0.5f);
    MsProgressPop(&p);   // 0.5
    MsProgressPop(&p);   // 0.5
    MsProgressPush(&p, 0.5f);
    MsProgressPop(&p);   // 1.0
    EXPECT_EQ(g_reports, (std::vector<float>{0.25f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(p.lastReported, 1.0f);
    MsProgress silent;
    // Without a callback the progress value still advances.
    MsProgressInit(&silent, nullptr, 0);
    MsProgressPush(&silent, 1.0f);
    MsProgressPop(&silent);
    EXPECT_EQ(silent.current, 1.0f);
}

}  // namespace
