// The score chart's line builder: vertex and index counts over widths,
// sample counts and offsets, where the ribbon starts and how high a value
// stands, the mitred joints, and counts that do not match.

#include <gtest/gtest.h>

#include <vector>

#include "ui/game/score/ScoreLine.h"

namespace {

struct Line {
    std::vector<ScoreLineVertex> vertices;
    std::vector<u16> indices;
};
Line Build(const std::vector<u32>& samples, float width, float height, u32 offset) {
    Line l;
    const u32 v = ScoreLineVertexCount(u32(samples.size()), width, offset);
    l.vertices.resize(v);
    l.indices.resize(ScoreLineIndexCount(v));
    EXPECT_TRUE(ScoreLineBuild(samples.data(), u32(samples.size()), width, height, offset, l.vertices.data(), v,
                               l.indices.data(), u32(l.indices.size())));
    return l;
}

TEST(ScoreLineTest, CountsFollowWidthSamplesAndOffset) {
    struct Case {
        u32 samples;
        float width;
        u32 offset;
        u32 vertices;
    };
    const Case cases[] = {
        {0, 512, 0, 0},          // no samples
        {1, 512, 0, 0},          // one sample: nothing in view
        {2, 512, 0, 4},          // s = 0: 3 x 2 - 2
        {3, 512, 0, 7},          //
        {300, 512, 0, 898},      // the samples are fewer than the width
        {300, 100.9f, 0, 298},   // the width's whole part bounds them: 3 x 100 - 2
        {300, 512, 88, 766},     // s = 44: 3 x 256 - 2
        {300, 512, 89, 766},     // an odd offset counts as the even one below
        {300, 512, 596, 4},      // s = 298: the last two samples
        {300, 512, 598, 0},      // s = 299: one sample left
        {300, 512, 0xFFFFFFFF, 0},
        {300, 1, 0, 0},          // 3 x 1 - 2 is fewer than 4
        {300, 0, 0, 0},
        {300, -5, 0, 0},
        {100000, 40000, 0, kScoreLineMaxVertices},  // only what 16-bit indices reach
    };
    for (const Case& c : cases) {
        const u32 v = ScoreLineVertexCount(c.samples, c.width, c.offset);
        EXPECT_EQ(v, c.vertices) << c.samples << " samples, width " << c.width << ", offset " << c.offset;
        EXPECT_EQ(ScoreLineIndexCount(v), v >= 4 ? 3 * v - 6 : 0u);
    }
    EXPECT_EQ(ScoreLineIndexCount(3), 0u);
    EXPECT_LE(3u * kScoreLineMaxVertices - 6, 0xFFFFFu);
}

TEST(ScoreLineTest, TheRibbonStartsAtTheOffsetWithItsValuesScaled) {
    // A flat series: the first pair stands at x = offset around the value's
    // height, 1.5 units to each side.
    const std::vector<u32> flat(20, 128);
    for (u32 offset : {0u, 10u}) {
        const Line l = Build(flat, 512, 256, offset);
        ASSERT_GE(l.vertices.size(), 4u);
        const float y = 128.0f * (256 - 12) / 255 + 12;
        EXPECT_FLOAT_EQ(l.vertices[0].x, float(offset));
        EXPECT_FLOAT_EQ(l.vertices[1].x, float(offset));
        EXPECT_NEAR((l.vertices[0].y + l.vertices[1].y) / 2, y, 1e-4);
        EXPECT_NEAR(l.vertices[0].y - l.vertices[1].y, 3.0f, 1e-4);
        // The next sample 32/15 units further right.
        EXPECT_NEAR(l.vertices[3].x, offset + kScoreSampleStep, 1e-4);
        for (const ScoreLineVertex& v : l.vertices) EXPECT_EQ(v.z, 0.0f);
    }
    struct Case {
        u32 value;
        float y;
    };
    const Case heights[] = {{0, 12}, {255, 256}, {256, 256}, {100000, 256}};
    for (const Case& c : heights) EXPECT_FLOAT_EQ(ScoreLineY(c.value, 256), c.y) << c.value;
}

TEST(ScoreLineTest, ASharpTurnIsMitredAndAGentleOneIsNot) {
    // Flat, then one step up by a whole chart: the joint at sample 2 turns by
    // far more than 2.1333 units of rise, so its third vertex is the outer
    // side of the next segment, not the lower side again.
    const Line sharp = Build({0, 0, 0, 255, 255}, 512, 256, 0);
    const ScoreLineVertex& lower = sharp.vertices[4], &third = sharp.vertices[5];
    EXPECT_FALSE(lower.x == third.x && lower.y == third.y) << "mitred";
    // Rises differing by less than 2.1333 keep the plain offsets.
    const Line gentle = Build({0, 0, 0, 1, 2}, 512, 256, 0);
    EXPECT_EQ(gentle.vertices[4].x, gentle.vertices[5].x);
    EXPECT_EQ(gentle.vertices[4].y, gentle.vertices[5].y);
}

TEST(ScoreLineTest, TheIndexListEndsWithTheLastVertex) {
    for (u32 n : {2u, 3u, 50u, 400u}) {
        std::vector<u32> s(n);
        for (u32 i = 0; i < n; ++i) s[i] = (i * 37) % 300;
        const Line l = Build(s, 512, 200, 6);
        if (l.vertices.empty()) continue;
        EXPECT_EQ(l.indices.back(), l.vertices.size() - 1) << n;
        for (u16 i : l.indices) EXPECT_LT(i, l.vertices.size());
    }
}

TEST(ScoreLineTest, CountsThatDoNotMatchFillNothing) {
    const std::vector<u32> s(10, 5);
    std::vector<ScoreLineVertex> v(40, {-1, -1, -1, -1, -1});
    std::vector<u16> ix(120, 7);
    const u32 nv = ScoreLineVertexCount(10, 512, 0);
    EXPECT_FALSE(ScoreLineBuild(s.data(), 10, 512, 256, 0, v.data(), nv + 1, ix.data(), 3 * nv - 3));
    EXPECT_FALSE(ScoreLineBuild(s.data(), 10, 512, 256, 0, v.data(), nv, ix.data(), 3));
    EXPECT_FALSE(ScoreLineBuild(nullptr, 10, 512, 256, 0, v.data(), nv, ix.data(), 3 * nv - 6));
    EXPECT_EQ(v[0].x, -1.0f);
    EXPECT_EQ(ix[0], 7);
    EXPECT_TRUE(ScoreLineBuild(nullptr, 0, 512, 256, 0, nullptr, 0, nullptr, 0)) << "nothing to draw";
}

}  // namespace
