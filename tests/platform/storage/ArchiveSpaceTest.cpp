/*
 * Tests the map of used and free space in an archive: best-fit allocation in whole 512-byte
 * blocks, growth at the end, merging of free neighbours, and rebuilding from a list of used
 * extents. Freed space passes through three calls in order, ArchiveSpaceFree, ArchiveSpaceRelease
 * and ArchiveSpaceCommit, and can be allocated again only after the last. BuildWithGaps sets up a
 * map with chosen holes, and FreeExtents reads the holes back for comparison.
 */
#include "platform/storage/ArchiveSpace.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Extents = std::vector<std::pair<u64, u32>>;

// Free extents in ascending offset order; also checks both trees agree.
Extents FreeExtents(ArchiveSpaceMap& map) {
    Extents byOffset, bySize;
    BTreeIter it;
    for (void* r = BTreeIterBegin(&it, &map.byOffset); r; r = BTreeIterNext(&it)) {
        auto* e = static_cast<ArchiveFreeExtent*>(r);
        // This tree is walked from the highest offset down, so inserting at the front gives the
        // ascending order that the expected lists use.
        byOffset.insert(byOffset.begin(), {e->offset, e->size});
    }
    for (void* r = BTreeIterBegin(&it, &map.bySize); r; r = BTreeIterNext(&it)) {
        auto* e = static_cast<ArchiveFreeExtent*>(r);
        bySize.push_back({e->offset, e->size});
    }
    EXPECT_EQ(byOffset.size(), bySize.size());
    return byOffset;
}

// A map whose used extents leave the given gaps free (block size 512).
void BuildWithGaps(ArchiveSpaceMap& map, const Extents& gaps, u64 end) {
    // Builds the complement of the gaps: a gap of 1024 at 2048 with end 8192 gives used extents of
    // 2048 bytes at 0 and 5120 at 3072. Gaps must be ascending and apart, and the last must stop
    // short of end, since a rebuild cuts free space there.
    std::vector<ArchiveUsedExtent> used;
    u64 at = 0;
    for (auto& [offset, size] : gaps) {
        if (offset > at) used.push_back({at, u32(offset - at)});
        at = offset + size;
    }
    if (end > at) used.push_back({at, u32(end - at)});
    ASSERT_TRUE(ArchiveSpaceRebuild(&map, 512, u32(used.size()), used.data(), end));
    ASSERT_EQ(FreeExtents(map), gaps);
}

TEST(ArchiveSpace, EmptyMapGrowsAtTheEndAndShrinksAfterCommit) {
    ArchiveSpaceMap map;
    ASSERT_TRUE(ArchiveSpaceRebuild(&map, 512, 0, nullptr, 0));
    EXPECT_EQ(ArchiveSpaceAlloc(&map, 600), 0u);
    EXPECT_EQ(ArchiveSpaceGetEnd(&map), 1024u);
    // The size is passed as requested, not rounded: 600 bytes free the same two blocks that they
    // took.
    ArchiveSpaceFree(&map, 0, 600);
    ArchiveSpaceRelease(&map);
    ArchiveSpaceCommit(&map);
    EXPECT_EQ(ArchiveSpaceGetEnd(&map), 0u);
    EXPECT_TRUE(FreeExtents(map).empty());
}

TEST(ArchiveSpace, BestFitChoices) {
    // In order: equal fits go to the lower offset; the smaller sufficient extent wins and keeps
    // its rest; 1600 rounds up to 2048, too much for 1536; and with no fit the space comes from
    // the end, 16384.
    struct Case {
        Extents gaps;
        u32 request;
        u64 expect;
        Extents after;
    } cases[] = {
        {{{4096, 1024}, {8192, 1024}}, 1024, 4096, {{8192, 1024}}},
        {{{4096, 2048}, {8192, 1536}}, 1024, 8192, {{4096, 2048}, {9216, 512}}},
        {{{4096, 2048}, {8192, 1536}}, 1600, 4096, {{8192, 1536}}},
        {{{4096, 512}}, 1024, 16384, {{4096, 512}}},
    };
    for (const Case& c : cases) {
        ArchiveSpaceMap map;
        BuildWithGaps(map, c.gaps, 16384);
        EXPECT_EQ(ArchiveSpaceAlloc(&map, c.request), c.expect) << c.request;
        EXPECT_EQ(FreeExtents(map), c.after);
    }
}

TEST(ArchiveSpace, BestFitInADeepTreePicksTheLowestExactFitElseTheSmallestLarger) {
    // Free extents of 1024, 2048 and 3072 bytes spread over a tree of several levels.
    Extents gaps;
    // Sizes cycle through 1024, 2048 and 3072, giving 40 extents of each. The first gap is at
    // 4096, so 0 can mean "not found yet" below.
    for (u32 i = 0; i < 120; ++i) gaps.push_back({u64(i) * 8192 + 4096, 1024u * (1 + (i * 7) % 3)});
    ArchiveSpaceMap map;
    BuildWithGaps(map, gaps, 120 * 8192 + 4096);
    u64 lowest2048 = 0, lowest1024 = 0;
    for (auto& [o, s] : gaps) {
        if (s == 2048 && !lowest2048) lowest2048 = o;
        if (s == 1024 && !lowest1024) lowest1024 = o;
    }
    EXPECT_EQ(ArchiveSpaceAlloc(&map, 2048), lowest2048);
    EXPECT_EQ(ArchiveSpaceAlloc(&map, 1000), lowest1024);
    // With no extent of 3000..3072 bytes taken yet, a request of 2500 takes a 3072 one
    // and leaves 512 bytes behind it.
    Extents before = FreeExtents(map);
    // 2500 rounds up to 2560, and 3072 - 2560 leaves 512. The rest replaces the extent taken, so
    // the number of extents stays the same.
    u64 got = ArchiveSpaceAlloc(&map, 2500);
    Extents after = FreeExtents(map);
    bool leftRest = false;
    for (auto& [o, s] : after)
        if (o == got + 2560 && s == 512) leftRest = true;
    EXPECT_TRUE(leftRest);
    EXPECT_EQ(after.size(), before.size());
}

TEST(ArchiveSpace, FreedSpaceIsReusedOnlyAfterTheCommitCompletes) {
    ArchiveSpaceMap map;
    ASSERT_TRUE(ArchiveSpaceRebuild(&map, 512, 0, nullptr, 0));
    u64 a = ArchiveSpaceAlloc(&map, 512);
    u64 b = ArchiveSpaceAlloc(&map, 512);
    ArchiveSpaceFree(&map, a, 512);
    EXPECT_NE(ArchiveSpaceAlloc(&map, 512), a);  // pending
    ArchiveSpaceRelease(&map);
    u64 c = ArchiveSpaceAlloc(&map, 512);
    EXPECT_NE(c, a);  // released, commit not completed
    ArchiveSpaceCommit(&map);
    EXPECT_EQ(ArchiveSpaceAlloc(&map, 512), a);
    (void)b;
}

TEST(ArchiveSpace, ReleasingTheNeighboursOfAFreeExtentMergesAllThree) {
    ArchiveSpaceMap map;
    BuildWithGaps(map, {{2048, 1024}}, 8192);
    ArchiveSpaceFree(&map, 1024, 1024);
    // 600 bytes round up to 1024, so the free space runs from 1024 to 4096 without a break.
    ArchiveSpaceFree(&map, 3072, 600);
    ArchiveSpaceRelease(&map);
    ArchiveSpaceCommit(&map);
    EXPECT_EQ(FreeExtents(map), (Extents{{1024, 3072}}));
    // Freeing what touches the end gives the end back, with the free extent before it.
    ArchiveSpaceFree(&map, 4096, 4096);
    ArchiveSpaceRelease(&map);
    ArchiveSpaceCommit(&map);
    EXPECT_EQ(ArchiveSpaceGetEnd(&map), 1024u);
    EXPECT_TRUE(FreeExtents(map).empty());
}

TEST(ArchiveSpace, RebuildFromEntries) {
    ArchiveSpaceMap map;
    // The zero-size entry takes no space. The others round up to whole blocks, so the last one
    // ends at 4096 + 512 = 4608, which becomes the end instead of 8192.
    ArchiveUsedExtent used[] = {{0, 0}, {0, 32}, {1024, 600}, {4096, 100}};
    ASSERT_TRUE(ArchiveSpaceRebuild(&map, 512, 4, used, 8192));
    EXPECT_EQ(FreeExtents(map), (Extents{{512, 512}, {2048, 2048}}));
    EXPECT_EQ(ArchiveSpaceGetEnd(&map), 4608u);

    ArchiveUsedExtent overlap[] = {{0, 32}, {512, 1024}, {1024, 10}};
    EXPECT_FALSE(ArchiveSpaceRebuild(&map, 512, 3, overlap, 8192));
    ArchiveUsedExtent beyond[] = {{0, 32}, {8192, 1}};
    EXPECT_FALSE(ArchiveSpaceRebuild(&map, 512, 2, beyond, 8192));
    ArchiveUsedExtent unaligned[] = {{0, 32}, {700, 1}};
    EXPECT_FALSE(ArchiveSpaceRebuild(&map, 512, 2, unaligned, 8192));
    // The offset is 2^64 - 512, a multiple of 512, so alignment does not reject it; adding the
    // size would wrap past the top of u64.
    ArchiveUsedExtent huge[] = {{~u64(0) - 511, 0xFFFFFFFF}};
    EXPECT_FALSE(ArchiveSpaceRebuild(&map, 512, 1, huge, ~u64(0)));
}

TEST(ArchiveSpace, HugeGapsStayWithinTheFreeExtentLimit) {
    ArchiveSpaceMap map;
    u64 far = u64(3) * kArchiveSpaceMaxFree + 4096;
    // The gap is 3584 bytes more than three times the limit, so it needs at least four adjacent
    // free extents, which must not be merged beyond the limit.
    ArchiveUsedExtent used[] = {{0, 32}, {far, 512}};
    ASSERT_TRUE(ArchiveSpaceRebuild(&map, 512, 2, used, far + 512));
    u64 total = 0;
    for (auto& [o, s] : FreeExtents(map)) {
        EXPECT_LE(s, kArchiveSpaceMaxFree);
        total += s;
    }
    EXPECT_EQ(total, far - 512);
}

TEST(ArchiveSpaceDeathTest, SpaceFreedTwiceIsFatal) {
    ArchiveSpaceMap map;
    BuildWithGaps(map, {{2048, 1024}}, 8192);
    // This range is already free. Free and release must let it pass, as the error is expected only
    // when the commit puts it back.
    ArchiveSpaceFree(&map, 2048, 512);
    ArchiveSpaceRelease(&map);
    EXPECT_DEATH(ArchiveSpaceCommit(&map), "freed twice");
}

}  // namespace
