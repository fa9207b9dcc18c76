#include "graphics/effects/GrEffect.h"
#include "graphics/effects/GrStreak.h"

#include <gtest/gtest.h>

#include "graphics/core/GrDyn.h"
#include "graphics/core/GrId.h"

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

TEST(GrEffect, RandStartsAtOneOnEveryThread) {
    std::vector<u32> first;
    std::thread([&] {
        for (int i = 0; i < 3; ++i) first.push_back(EffectRand());
    }).join();
    EXPECT_EQ(first, (std::vector<u32>{41, 18467, 6334}));
    std::vector<u32> again;
    std::thread([&] {
        for (int i = 0; i < 3; ++i) again.push_back(EffectRand());
    }).join();
    EXPECT_EQ(again, first);
}

namespace {

struct Drawn {
    std::vector<GrEffectVertex> vertices;
    std::vector<u16> indices;
};

Drawn Draw(HGrStreak streak, u32 drawFlags = 0) {
    CIGrGeometry* g = GrGeometryFromId(static_cast<CIGrIdObject*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, streak))->Id());
    Drawn d;
    d.vertices.resize(g->GetVertexCount());
    d.indices.resize(g->GetIndexCount());
    u32 transformed = 7;
    g->OutputVertices(u32(d.vertices.size()), d.vertices.data(), g->GetFormat(), u32(d.indices.size()),
                      d.indices.data(), nullptr, nullptr, &transformed, drawFlags);
    EXPECT_EQ(transformed, 0u);
    return d;
}

const Vec3 kZero{0, 0, 0};

}  // namespace

TEST(GrStreak, FirstUpdateLaysOnlyTheHead) {
    HGrStreak s = GrStreakCreate(0);
    const s32 trail = GrStreakAddTrail(s, 0, 10, 1, 1);
    ASSERT_EQ(trail, 0);
    GrStreakUpdateTrail(s, 0, 0.5f, {0, 0, 0}, kZero, {0, 1, 0}, kZero);
    Drawn d = Draw(s);
    // One point: two vertices, no indices; the head has u = 1 and full alpha.
    ASSERT_EQ(d.vertices.size(), 2u);
    EXPECT_TRUE(d.indices.empty());
    EXPECT_EQ(d.vertices[0].u, 1);
    EXPECT_EQ(d.vertices[0].v, 0);
    EXPECT_EQ(d.vertices[1].v, 1);
    EXPECT_EQ(d.vertices[1].y, 1);
    EXPECT_EQ(d.vertices[0].color, 0xFFFFFFFFu);

    // Moving on by 2.5 spacings (3 with the half carried over) lays three
    // points behind a new head, the old head staying as the oldest point.
    GrStreakUpdateTrail(s, 0, 2.5f, {2.5f, 0, 0}, kZero, {2.5f, 1, 0}, kZero);
    d = Draw(s);
    ASSERT_EQ(d.vertices.size(), 2u * 5);
    EXPECT_EQ(d.indices.size(), 6u * 4);
    const u16 strip[6] = {0, 2, 3, 0, 3, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.indices[i], strip[i]);
    EXPECT_LT(d.vertices[0].color >> 24, d.vertices[8].color >> 24);  // older points fade
    EXPECT_EQ(d.vertices[8].u, 1);
    EXPECT_EQ(d.vertices[8].x, 2.5f);
    // Half colours under the draw flag.
    EXPECT_EQ(Draw(s, kGrDrawHalfColor).vertices[8].color, 0x7F7F7F7Fu);
    HandleClose(s);
}

TEST(GrStreak, FlagsAndLongAdvances) {
    HGrStreak s = GrStreakCreate(0);
    // No fading: alpha 255 whatever the colour's own.
    ASSERT_EQ(GrStreakAddTrail(s, GR_STREAK_NO_FADE, 4, 1, 1), 0);
    GrStreakSetColor(s, 0, 0x10203040);
    GrStreakUpdateTrail(s, 0, 0, kZero, kZero, {0, 1, 0}, kZero);
    GrStreakUpdateTrail(s, 0, 2, {2, 0, 0}, kZero, {2, 1, 0}, kZero);
    for (const GrEffectVertex& v : Draw(s).vertices) EXPECT_EQ(v.color, 0xFF203040u);

    // Advancing by the distance A moved: standing still lays nothing new.
    ASSERT_EQ(GrStreakAddTrail(s, GR_STREAK_ADVANCE_BY_A, 4, 1, 1), 1);
    GrStreakUpdateTrail(s, 1, 99, kZero, kZero, {0, 1, 0}, kZero);
    GrStreakUpdateTrail(s, 1, 99, kZero, kZero, {0, 1, 0}, kZero);
    GrStreakUpdateTrail(s, 1, 99, kZero, kZero, {0, 1, 0}, kZero);
    EXPECT_EQ(Draw(s).vertices.size(), 2u * (4 + 2));

    // An advance far beyond the length lays only points that can still show.
    ASSERT_EQ(GrStreakAddTrail(s, 0, 4, 1, 1), 2);
    GrStreakUpdateTrail(s, 2, 0, kZero, kZero, {0, 1, 0}, kZero);
    GrStreakUpdateTrail(s, 2, 1000, {1000, 0, 0}, kZero, {1000, 1, 0}, kZero);
    const size_t points = Draw(s).vertices.size() / 2 - 6;
    EXPECT_LE(points, 4u + 2);
    EXPECT_GE(points, 4u);

    // Lengths and spacings from model data that cannot make a trail.
    const std::pair<float, float> refused[] = {{0.0f, 1.0f}, {4.0f, 0.0f}, {-1.0f, 1.0f}, {4.0f, std::nanf("")}};
    for (auto [length, spacing] : refused)
        EXPECT_EQ(GrStreakAddTrail(s, 0, length, spacing, 1), -1);
    // A huge length over a tiny spacing is capped.
    ASSERT_EQ(GrStreakAddTrail(s, 0, 1e9f, 1e-3f, 1), 3);
    GrStreakUpdateTrail(s, 3, 0, kZero, kZero, {0, 1, 0}, kZero);
    GrStreakUpdateTrail(s, 3, 1e6f, {1, 0, 0}, kZero, {1, 1, 0}, kZero);
    EXPECT_LE(Draw(s).vertices.size() / 2, 6u + 2 + 4 + kGrStreakMaxPoints);
    // An unknown trail is ignored.
    GrStreakUpdateTrail(s, 9, 1, kZero, kZero, kZero, kZero);
    GrStreakUpdateBounds(s);
    HandleClose(s);
}

TEST(GrEffect, KeyTimesThatAreNotFiniteCountAsZero) {
    const float inf = INFINITY;
    const u32 colors[2] = {0x00000000, 0xFFFFFFFF};
    const float values[2] = {2, 4};
    const struct {
        float t0, t1, age;
        u32 color;
        float value;
    } cases[] = {
        {-inf, 1, 0.5f, 0x7F7F7F7F, 3},  // the first key at 0: halfway
        {NAN, 1, 0.5f, 0x7F7F7F7F, 3},
        {0.25f, inf, 0.5f, 0xFFFFFFFF, 4},  // the last key at 0: past it
        {0, 1, inf, 0xFFFFFFFF, 4},
    };
    for (const auto& c : cases) {
        const float times[2] = {c.t0, c.t1};
        EXPECT_EQ(GrEffectSampleColor(2, times, colors, c.age), c.color) << c.t0 << " " << c.t1;
        EXPECT_EQ(GrEffectSampleValue(2, times, values, c.age), c.value) << c.t0 << " " << c.t1;
    }
}
