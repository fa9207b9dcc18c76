#include "base/rtl/Space.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Each test starts with an empty cache and leaves every buffer returned.
class Space : public testing::Test {
protected:
    void SetUp() override {
        SpaceFreeCached();
        Counts(0, 0);
    }
    void TearDown() override { SpaceFreeCached(); }
    static void Counts(u32 live, u32 cached) {
        u32 l = 99, c = 99;
        SpaceGetCounts(&l, &c);
        EXPECT_EQ(l, live);
        EXPECT_EQ(c, cached);
    }
};

}  // namespace

TEST_F(Space, TheLargestCachedBufferServesFirst) {
    void* small = SpaceAlloc(1000, false);
    void* large = SpaceAlloc(40000, false);
    Counts(2, 0);
    SpaceFree(small);
    SpaceFree(large);
    Counts(2, 2);
    void* a = SpaceAlloc(500, false);
    void* b = SpaceAlloc(500, false);
    EXPECT_EQ(a, large);
    EXPECT_EQ(b, small);
    Counts(2, 0);
    SpaceFree(a);
    SpaceFree(b);
}

TEST_F(Space, BuffersAboveTheLimitGoBackToTheHeap) {
    void* big = SpaceAlloc(70000, false);
    static_cast<u8*>(big)[69999] = 1;
    Counts(1, 0);
    SpaceFree(big);
    Counts(0, 0);
    void* again = SpaceAlloc(70000, false);
    Counts(1, 0);
    SpaceFree(again);

    // A request above the limit never takes a cached buffer.
    void* cached = SpaceAlloc(65536, false);
    SpaceFree(cached);
    void* big2 = SpaceAlloc(65537, false);
    Counts(2, 1);
    SpaceFree(big2);
    Counts(1, 1);
}

TEST_F(Space, ASmallCachedBufferGrowsToTheRequest) {
    void* small = SpaceAlloc(1000, false);
    SpaceFree(small);
    u8* grown = static_cast<u8*>(SpaceAlloc(2000, true));
    Counts(1, 0);
    for (u32 i = 0; i < 2000; ++i) ASSERT_EQ(grown[i], 0) << i;
    grown[1999] = 7;
    SpaceFree(grown);
    // The grown record is known under its (possibly new) address.
    EXPECT_EQ(SpaceAlloc(1500, false), grown);
    SpaceFree(grown);
    Counts(1, 1);
}

TEST_F(Space, ZeroFillClearsAReusedBuffer) {
    u8* a = static_cast<u8*>(SpaceAlloc(64, false));
    for (int i = 0; i < 64; ++i) a[i] = 0xEE;
    SpaceFree(a);
    u8* b = static_cast<u8*>(SpaceAlloc(32, true));
    ASSERT_EQ(a, b);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(b[i], 0);
    EXPECT_EQ(b[32], 0xEE);  // only the size asked for is cleared
    SpaceFree(b);
}

TEST_F(Space, ThreadsShareThePool) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                u32 size = 1 + u32((i * 37 + t * 101) % 70000);
                u8* p = static_cast<u8*>(SpaceAlloc(size, true));
                p[size - 1] = u8(t);
                SpaceFree(p);
            }
        });
    }
    for (auto& th : threads) th.join();
    u32 live, cached;
    SpaceGetCounts(&live, &cached);
    EXPECT_EQ(live, cached);  // everything handed out came back
    EXPECT_LE(cached, 4u);
}

TEST(SpaceDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(SpaceAlloc(0, false), "Space.cpp");
    int local = 0;
    EXPECT_DEATH(SpaceFree(&local), "not a scratch buffer");
    void* p = SpaceAlloc(16, false);
    SpaceFree(p);
    EXPECT_DEATH(SpaceFree(p), "freed twice");
    // A buffer still out when the process ends is reported.
    EXPECT_DEATH(
        {
            SpaceAlloc(16, false);
            exit(0);
        },
        "never returned");
}
