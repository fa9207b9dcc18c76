#include "graphics/effects/GrLightning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/core/GrDyn.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/core/GrId.h"

#include "graphics/EffectOutput.h"

namespace {

using Drawn = DrawnEffect;

Drawn Draw(HGrLightning effect, u32 drawFlags = 0) {
    u32 transformed = 7;
    Drawn d = OutputEffect(effect, drawFlags, nullptr, &transformed);
    EXPECT_EQ(transformed, 0u);
    return d;
}

const float kPoint[2] = {0, 0};

// One source at the origin aimed at one target at (10, 0, 0), both exact
// points, bolts living `life` seconds; the source fires every `interval`.
HGrLightning Pair(float life, u32 interior, float interval, float reshape = 0) {
    HGrLightning l = GrLightningCreate(0, life, life, 0, reshape, interior, 0, 1, 0.5f, 0.2f);
    const float origin[3] = {0, 0, 0}, far[3] = {10, 0, 0};
    EXPECT_EQ(GrLightningAddTarget(l, GR_LIGHTNING_BALL, kPoint, far), 0);
    EXPECT_EQ(GrLightningAddSource(l, GR_LIGHTNING_BALL, interval, kPoint, origin, 1), 0);
    return l;
}

}  // namespace

TEST(GrLightning, AFrameLongerThanASecondCountsAsOne) {
    // Bolts of 1.5 s from a source firing every 0.5 s: a 5 s frame fires as
    // a 1 s frame would (one or two bolts, by the source's random start, not
    // ten), and ages nothing past its life.
    HGrLightning l = Pair(1.5f, 2, 0.5f);
    EXPECT_EQ(GrLightningUpdate(l, 1, 5, 1), 1u);
    const u32 bolts = EffectGeometry(l)->GetVertexCount() / 6;
    EXPECT_GE(bolts, 1u);
    EXPECT_LE(bolts, 2u);
    EXPECT_EQ(GrLightningUpdate(l, 0, 5, 1), 1u);  // aged 1 s: still alive at 1
    EXPECT_EQ(EffectGeometry(l)->GetVertexCount() / 6, bolts);
    EXPECT_EQ(GrLightningUpdate(l, 0, 0.6f, 1), 0u);  // 1.6 s: gone
    EXPECT_EQ(EffectGeometry(l)->GetVertexCount(), 0u);
    HandleFree(l);
}

TEST(GrLightning, CountsAndIndicesPerBolt) {
    struct Case {
        u32 interior;
        std::vector<u16> indices;  // of the first bolt
    };
    const Case cases[] = {
        {1, {0, 2, 1, 1, 2, 3}},
        {2, {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}},
        {3, {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        HGrLightning l = Pair(10, c.interior, 0.01f);
        GrLightningUpdate(l, 1, 0.05f, 1);  // a few bolts
        const u32 bolts = EffectGeometry(l)->GetVertexCount() / (2 * (c.interior + 1));
        ASSERT_GE(bolts, 2u);
        EXPECT_EQ(EffectGeometry(l)->GetVertexCount(), 2 * (c.interior + 1) * bolts);
        EXPECT_EQ(EffectGeometry(l)->GetIndexCount(), 6 * c.interior * bolts);
        const Drawn d = Draw(l);
        EXPECT_EQ(std::vector<u16>(d.indices.begin(), d.indices.begin() + 6 * c.interior), c.indices);
        // The next bolt starts 2 x (interior + 1) vertices on.
        EXPECT_EQ(d.indices[6 * c.interior], 2 * (c.interior + 1));
        // Ends in the middle of the strip, interior points on both edges.
        const GrEffectVertex& start = d.vertices[0];
        const GrEffectVertex& end = d.vertices[2 * c.interior + 1];
        EXPECT_EQ(start.v, 0.5f);
        EXPECT_EQ(end.v, 0.5f);
        EXPECT_EQ(start.x, 0);
        EXPECT_EQ(end.x, 10);
        EXPECT_EQ(d.vertices[1].v, 0);
        EXPECT_EQ(d.vertices[2].v, 1);
        // One texture repeat per unit of length.
        EXPECT_NEAR(end.u - start.u, 10, 1e-4f);
        HandleFree(l);
    }
    // An interior count out of range is brought to 1 or 256.
    HGrLightning none = GrLightningCreate(0, 1, 1, 0, 0, 0, 0, 1, 1, 0);
    HGrLightning many = GrLightningCreate(0, 1, 1, 0, 0, 100000, 0, 1, 1, 0);
    const float origin[3] = {0, 0, 0};
    for (HGrLightning l : {none, many}) {
        GrLightningAddTarget(l, GR_LIGHTNING_BALL, kPoint, origin);
        GrLightningAddSource(l, GR_LIGHTNING_BALL, 0.5f, kPoint, origin, 1);
        GrLightningUpdate(l, 1, 1, 1);
    }
    EXPECT_EQ(EffectGeometry(none)->GetVertexCount() % 4, 0u);
    EXPECT_EQ(EffectGeometry(many)->GetVertexCount() % (2 * 257), 0u);
    EXPECT_GT(EffectGeometry(many)->GetVertexCount(), 0u);
    HandleFree(none);
    HandleFree(many);
}

TEST(GrLightning, MovingATargetCarriesItsBoltsWithoutReshaping) {
    HGrLightning l = Pair(10, 4, 0.3f);
    GrLightningUpdate(l, 1, 0.5f, 1);
    ASSERT_GT(EffectGeometry(l)->GetVertexCount(), 0u);
    const Drawn before = Draw(l);
    const float moved[3] = {10, 3, 0}, back[3] = {10, 0, 0};
    GrLightningSetTarget(l, 0, GR_LIGHTNING_BALL, kPoint, moved);
    const Drawn there = Draw(l);
    EXPECT_EQ(there.vertices[9].x, 10);  // the end of the first bolt (vertex 2 x 4 + 1)
    EXPECT_EQ(there.vertices[9].y, 3);
    EXPECT_EQ(there.vertices[0].y, 0);
    GrLightningSetTarget(l, 0, GR_LIGHTNING_BALL, kPoint, back);
    const Drawn again = Draw(l);
    // Back where it was, the bolt is drawn exactly as before: same bends.
    ASSERT_EQ(again.vertices.size(), before.vertices.size());
    for (size_t i = 0; i < before.vertices.size(); ++i) {
        EXPECT_FLOAT_EQ(again.vertices[i].x, before.vertices[i].x) << i;
        EXPECT_FLOAT_EQ(again.vertices[i].y, before.vertices[i].y) << i;
        EXPECT_FLOAT_EQ(again.vertices[i].z, before.vertices[i].z) << i;
    }
    // A target index that names nothing changes nothing.
    GrLightningSetTarget(l, 5, GR_LIGHTNING_BALL, kPoint, moved);
    HandleFree(l);
}

TEST(GrLightning, ABoltAlongTheZAxisIsStraight) {
    // w1 and w2 vanish: every interior point lies on the axis, the ribbon
    // spreading only sideways.
    HGrLightning l = GrLightningCreate(0, 10, 10, 0, 0, 4, 0, 1, 0.5f, 1);
    const float low[3] = {0, 0, 0}, high[3] = {0, 0, 8};
    GrLightningAddTarget(l, GR_LIGHTNING_BALL, kPoint, high);
    GrLightningAddSource(l, GR_LIGHTNING_BALL, 0.5f, kPoint, low, 1);
    GrLightningUpdate(l, 1, 0.99f, 1);
    const Drawn d = Draw(l);
    ASSERT_GE(d.vertices.size(), 10u);
    for (u32 k = 1; k <= 4; ++k) {
        const GrEffectVertex& a = d.vertices[2 * k - 1];
        const GrEffectVertex& b = d.vertices[2 * k];
        EXPECT_NEAR((a.z + b.z) / 2, 8.0f * float(k) / 5, 1e-4f) << k;
        EXPECT_NEAR(a.x + b.x, 0, 1e-5f);
        EXPECT_NEAR(a.y + b.y, 0, 1e-5f);
    }
    HandleFree(l);
}

TEST(GrLightning, ColoursByAgeAndHalved) {
    HGrLightning l = Pair(1, 1, 0.5f);
    const float times[2] = {0, 1};
    const u32 colors[2] = {0xFF0000FF, 0x000000FF};
    GrLightningSetColors(l, 2, times, colors);
    GrLightningUpdate(l, 1, 0.5f, 1);  // one bolt of age 0
    Drawn d = Draw(l);
    ASSERT_EQ(d.vertices.size(), 4u);
    EXPECT_EQ(d.vertices[0].color, 0xFF0000FFu);
    EXPECT_EQ(Draw(l, kGrDrawHalfColor).vertices[0].color, 0x7F00007Fu);
    GrLightningUpdate(l, 0, 0.5f, 0);  // age 0.5: entry 8 of 16, 8/15 of a second
    d = Draw(l);
    EXPECT_NEAR(double(d.vertices[0].color >> 24), 255 - 255 * 8.0 / 15, 1.0);
    EXPECT_EQ(d.vertices[0].color & 0xFFFFFF, 0xFFu);
    const u32 one = 0x12345678;
    GrLightningSetColors(l, 1, times, &one);
    EXPECT_EQ(Draw(l).vertices[0].color, one);
    HandleFree(l);
}

TEST(GrLightning, DamagedParametersAreRefusedOrMadeSafe) {
    EXPECT_EQ(GrLightningCreate(0, 2, 1, 0, 0, 2, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(GrLightningCreate(0, NAN, 1, 0, 0, 2, 0, 1, 1, 0), nullptr);
    HGrLightning l = Pair(1, 2, 0.5f);
    const float backwards[2] = {1, 0};
    const float origin[3] = {0, 0, 0};
    EXPECT_EQ(GrLightningAddSource(l, 3, 0.5f, kPoint, origin, 1), -1);
    EXPECT_EQ(GrLightningAddSource(l, 0, 0.5f, backwards, origin, 1), -1);
    EXPECT_EQ(GrLightningAddTarget(l, 0, backwards, origin), -1);
    for (u32 i = 1; i < kGrLightningMaxTargets; ++i)
        EXPECT_EQ(GrLightningAddTarget(l, 0, kPoint, origin), s32(i));
    EXPECT_EQ(GrLightningAddTarget(l, 0, kPoint, origin), -1);  // a 33rd
    // An interval of 0 set later is raised too: a second fires 100 bolts
    // (150 at most with what the accumulator held).
    GrLightningSetSource(l, 0, GR_LIGHTNING_BALL, 0, kPoint, origin, 0xFFFFFFFF);
    GrLightningUpdate(l, 1, 1, 0xFFFFFFFF);
    const u32 bolts = EffectGeometry(l)->GetVertexCount() / 6;
    EXPECT_GE(bolts, 99u);
    EXPECT_LE(bolts, 151u);
    // A source index that names nothing changes nothing.
    GrLightningSetSource(l, 9, GR_LIGHTNING_BALL, 1, kPoint, origin, 1);
    HandleFree(l);
}

TEST(GrLightning, ALargeAccumulatorUnderAShortIntervalEnds) {
    // A source with an interval of 1e30 s starts with up to that much in its
    // accumulator; moved to 0.01 s it fires no more than the bolt cap allows,
    // and a source with no target in reach fires nothing at all.
    HGrLightning l = Pair(1, 1, 1e30f);
    const float origin[3] = {0, 0, 0};
    GrLightningAddSource(l, GR_LIGHTNING_BALL, 1e30f, kPoint, origin, 0);
    GrLightningSetSource(l, 0, GR_LIGHTNING_BALL, 0.01f, kPoint, origin, 1);
    GrLightningSetSource(l, 1, GR_LIGHTNING_BALL, 0.01f, kPoint, origin, 0);
    GrLightningUpdate(l, 3, 0.001f, 1);
    EXPECT_LE(EffectGeometry(l)->GetVertexCount(), 65536u);
    GrLightningUpdate(l, 3, 0.001f, 1);
    EXPECT_LE(EffectGeometry(l)->GetVertexCount(), 65536u);
    HandleFree(l);
}
