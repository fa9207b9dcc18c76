#include "MapKit.h"

#include "base/rtl/ByteLe.h"
#include "engine/map/MapSight.h"
#include "engine/map/StApi.h"
#include "engine/map/StBuild.h"
#include "mapwrite/LayerWrite.h"

#include <algorithm>
#include <random>

using namespace maptest;

namespace {

SightLayer* Import(const mapw::Sight& s) {
    const Bytes b = mapw::SightBloatedStream(s);
    return SightImport(nullptr, nullptr, u32(b.size()), b.data());
}

// A box object of world corners lo..hi (identity matrix, local = world).
mapw::SightObject Box(const float lo[3], const float hi[3], u32 flags = 8, s32 prop = -1) {
    mapw::SightObject o;
    o.hulls = {mapw::BoxHull(lo, hi, flags)};
    o.propId = prop;
    o.footprint[0] = lo[0], o.footprint[1] = lo[1], o.footprint[2] = hi[0], o.footprint[3] = hi[1];
    return o;
}

// The first hit over every enabled hull of the scene, no tree.
float BruteForce(const mapw::Sight& s, const std::vector<u32>& states, const float a[3], const float b[3], u32 mask,
                 float radius) {
    float want = 1;
    u32 m = mask ? mask : 8;
    for (u32 k = 0; k < s.objects.size(); ++k) {
        const float* mx = s.objects[k].matrix;
        float la[3], lb[3];
        for (int i = 0; i < 3; ++i) {
            la[i] = mx[4 * i] * a[0] + mx[4 * i + 1] * a[1] + mx[4 * i + 2] * a[2] + mx[4 * i + 3];
            lb[i] = mx[4 * i] * b[0] + mx[4 * i + 1] * b[1] + mx[4 * i + 2] * b[2] + mx[4 * i + 3];
        }
        for (const mapw::SightHull& h : s.objects[k].hulls) {
            if (!(h.flags & m & 0xC) || ((h.flags & 1) && states[k] != 1) || ((h.flags & 2) && states[k] != 2))
                continue;
            float g = 1;
            if (SightTestHull(&h.planes[0][0], u32(h.planes.size()), la, lb, radius, &g) && g < want) want = g;
        }
    }
    return want;
}

}  // namespace

TEST(Sight, SegmentsAndSpheresAgainstOneBox) {
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    mapw::Sight s;
    s.objects = {Box(lo, hi)};
    SightLayer* l = Import(s);
    ASSERT_NE(l, nullptr);
    float f = 0.5f;
    const float inA[3] = {2, 2, 2}, inB[3] = {8, 8, 8};
    EXPECT_EQ(SightQuerySegment(l, inA, inB, 0, &f, 0.0f), 0u);  // inside: not blocked
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(SightQuerySegment(l, inA, inB, 0, &f, 1.0f), 1u);  // a sphere inside: hit at 0
    EXPECT_EQ(f, 0.0f);
    // The entry lies just before the face at x = 0 (1e-8 of plane distance).
    const float nearFrom[3] = {-0.01f, 5, 5}, nearTo[3] = {0.01f, 5, 5};
    EXPECT_EQ(SightQuerySegment(l, nearFrom, nearTo, 0, &f, 0.0f), 1u);
    EXPECT_LT(f, 0.5f);
    EXPECT_GT(f, 0.5f - 1e-5f);
    const float from[3] = {-10, 5, 5}, to[3] = {10, 5, 5};
    // A sphere of radius 2 touches the grown face at x = -2.
    EXPECT_EQ(SightQuerySegment(l, from, to, 0, &f, 2.0f), 1u);
    EXPECT_NEAR(f, 0.4f, 1e-5f);
    // A miss above.
    const float over[3] = {-10, 5, -5}, overEnd[3] = {10, 5, -5};
    EXPECT_EQ(SightQuerySegment(l, over, overEnd, 0, &f, 0.0f), 0u);
    SightDestroy(l);
}

TEST(Sight, MasksStatesAndPropIds) {
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    const float lo2[3] = {20, 0, 0}, hi2[3] = {30, 10, 10};
    mapw::Sight s;
    s.objects = {Box(lo, hi, 4), Box(lo2, hi2, 8 | 1, 42)};
    SightLayer* l = Import(s);
    ASSERT_NE(l, nullptr);
    const float from[3] = {-10, 5, 5}, to[3] = {40, 5, 5};
    float f = 1;
    EXPECT_EQ(SightQuerySegment(l, from, to, 0, &f, 0.0f), 0u);  // mask 0 is 8; box 1 needs state 1
    EXPECT_EQ(SightQuerySegment(l, from, to, 4, &f, 0.0f), 1u);  // box 0 in category 4
    EXPECT_NEAR(f, 0.2f, 1e-5f);
    SightSetObjectState(l, 7, 1);  // unknown prop id: nothing
    EXPECT_EQ(SightQuerySegment(l, from, to, 8, &f, 0.0f), 0u);
    SightSetObjectState(l, 42, 1);
    EXPECT_EQ(SightQuerySegment(l, from, to, 8, &f, 0.0f), 1u);
    EXPECT_NEAR(f, 0.6f, 1e-5f);
    SightSetObjectState(l, 42, 2);
    EXPECT_EQ(SightQuerySegment(l, from, to, 8, &f, 0.0f), 0u);
    SightDestroy(l);
}

TEST(Sight, ASegmentOnASplitPlaneGoesLow) {
    // Three boxes split at x = 10: the one left of it lies low.
    mapw::Sight s;
    const float a0[3] = {0, 0, 0}, a1[3] = {10, 10, 10}, b0[3] = {10.5f, 0, 0}, b1[3] = {20, 10, 10};
    const float c0[3] = {-20, 0, 0}, c1[3] = {-10, 10, 10};
    s.objects = {Box(c0, c1), Box(a0, a1), Box(b0, b1)};
    s.leafSize = 1;
    SightLayer* l = Import(s);
    ASSERT_NE(l, nullptr);
    const float from[3] = {10, -5, 5}, to[3] = {10, 15, 5};  // on the plane x = 10, inside box a's face
    float f = 1;
    EXPECT_EQ(SightQuerySegment(l, from, to, 0, &f, 0.0f), 1u);
    SightDestroy(l);
}

// Random scenes: the tree walk equals a brute-force test of every enabled hull.
TEST(Sight, RandomScenesMatchBruteForce) {
    std::mt19937 rng(87);
    std::uniform_real_distribution<float> pos(0, 2000), size(5, 120), unit(0, 1);
    for (int scene = 0; scene < 20; ++scene) {
        mapw::Sight s;
        s.leafSize = 1 + scene % 3;
        std::vector<u32> states;
        for (int k = 0; k < 60; ++k) {
            float lo[3] = {pos(rng), pos(rng), -size(rng)}, hi[3];
            for (int i = 0; i < 2; ++i) hi[i] = lo[i] + size(rng);
            hi[2] = size(rng);
            u32 flags = (rng() % 3 == 0 ? 4 : 8) | (rng() % 5 == 0 ? 1 + rng() % 2 : 0);
            mapw::SightObject o = Box(lo, hi, flags, k);
            if (k % 2) {  // a prism: the box cut by a slanted plane
                o.hulls[0].planes.push_back({1, 1, 0, -(lo[0] + hi[0]) / 2 - (lo[1] + hi[1]) / 2});
            }
            if (k % 3 == 0) {
                // Turned a quarter about z and moved to (tx, ty): local = (y - ty, tx - x, z).
                float tx = pos(rng), ty = pos(rng);
                const float m[12] = {0, 1, 0, -ty, -1, 0, 0, tx, 0, 0, 1, 0};
                std::copy(m, m + 12, o.matrix);
                o.footprint[0] = tx - hi[1], o.footprint[2] = tx - lo[1];
                o.footprint[1] = lo[0] + ty, o.footprint[3] = hi[0] + ty;
            }
            s.objects.push_back(o);
            states.push_back(rng() % 3);
        }
        SightLayer* l = Import(s);
        ASSERT_NE(l, nullptr);
        for (u32 k = 0; k < states.size(); ++k) SightSetObjectState(l, s32(k), states[k]);
        for (int q = 0; q < 200; ++q) {
            float a[3] = {pos(rng), pos(rng), 50 * (unit(rng) - 0.5f)};
            float b[3] = {pos(rng), pos(rng), 50 * (unit(rng) - 0.5f)};
            if (q % 7 == 0) b[0] = a[0];  // axis-parallel runs
            u32 mask = q % 3 == 0 ? 0 : (q % 3 == 1 ? 4 : 12);
            float radius = q % 2 ? 0.0f : 10 * unit(rng);
            float f = 1;
            u32 hit = SightQuerySegment(l, a, b, mask, &f, radius);
            const float want = BruteForce(s, states, a, b, mask, radius);
            ASSERT_EQ(f, want) << scene << " " << q;
            ASSERT_EQ(hit, want < 1.0f ? 1u : 0u);
        }
        SightDestroy(l);
    }
}

// Crowded scenes: large boxes straddle many splits (nodes holding many
// objects), some hulls have too many planes for a box (always tested), and
// most segments come from above and stop short, as lines of sight do.
TEST(Sight, CrowdedScenesMatchBruteForce) {
    std::mt19937 rng(122);
    std::uniform_real_distribution<float> pos(0, 4000), size(10, 700), unit(0, 1);
    for (int scene = 0; scene < 6; ++scene) {
        mapw::Sight s;
        s.leafSize = 2 + scene % 4;
        std::vector<u32> states;
        for (int k = 0; k < 300; ++k) {
            float lo[3] = {pos(rng), pos(rng), -200 * unit(rng)}, hi[3] = {lo[0] + size(rng), lo[1] + size(rng), 0};
            u32 flags = (rng() % 4 == 0 ? 4 : 8) | (rng() % 6 == 0 ? 1 : 0);
            mapw::SightObject o = Box(lo, hi, flags, k);
            if (k % 25 == 0) {  // 18 planes: no box, tested wherever the walk reaches it
                for (int i = 0; i < 12; ++i) o.hulls[0].planes.push_back({0, 0, -1, lo[2] - 1});
            }
            s.objects.push_back(o);
            states.push_back(rng() % 2);
        }
        SightLayer* l = Import(s);
        ASSERT_NE(l, nullptr);
        for (u32 k = 0; k < states.size(); ++k) SightSetObjectState(l, s32(k), states[k]);
        for (int q = 0; q < 400; ++q) {
            float a[3] = {pos(rng), pos(rng), q % 4 ? -1000.0f : -300 * unit(rng)};
            float b[3] = {a[0] + 3000 * (unit(rng) - 0.5f), a[1] + 3000 * (unit(rng) - 0.5f), -150 * unit(rng)};
            u32 mask = q % 5 == 0 ? 4 : 0;
            float radius = q % 9 == 0 ? 20 * unit(rng) : 0.0f;
            float f = 1;
            u32 hit = SightQuerySegment(l, a, b, mask, &f, radius);
            const float want = BruteForce(s, states, a, b, mask, radius);
            ASSERT_EQ(f, want) << scene << " " << q;
            ASSERT_EQ(hit, want < 1.0f ? 1u : 0u);
        }
        SightDestroy(l);
    }
}

// A stored node named by both children of its parent (valid, if odd): the
// walk follows the stored tree as it is, so what lies below the lost child is
// not seen, and the shared node is reached from either side.
TEST(Sight, ANodeSharedByTwoParentsIsWalkedAsStored) {
    const float a0[3] = {-100, 0, 0}, a1[3] = {-50, 10, 10}, b0[3] = {50, 0, 0}, b1[3] = {100, 10, 10};
    const float m0[3] = {-10, 100, 0}, m1[3] = {10, 110, 10};  // on the root's split, off the segments' way
    mapw::Sight s;
    s.objects = {Box(a0, a1), Box(m0, m1), Box(b0, b1)};
    s.leafSize = 1;
    Bytes b = mapw::SightBloatedStream(s);
    // Chunk 0 starts after the 8-byte header and its 5-byte sub-chunk header.
    const u32 root = 13;
    ASSERT_EQ(LeGet32(&b[root + 12]), 1u) << "the middle box straddles the root's split";
    const u32 low = LeGet32(&b[root]), high = LeGet32(&b[root + 4]);
    ASSERT_NE(low, 0u);
    ASSERT_NE(high, 0u);
    const float acrossA[3] = {-120, 5, 5}, acrossAEnd[3] = {-30, 5, 5};
    const float acrossB[3] = {30, 5, 5}, acrossBEnd[3] = {120, 5, 5};
    float f = 1;
    SightLayer* l = SightImport(nullptr, nullptr, u32(b.size()), b.data());
    ASSERT_NE(l, nullptr);
    const bool aLow = SightQuerySegment(l, acrossA, acrossAEnd, 0, &f, 0.0f) == 1;
    EXPECT_EQ(SightQuerySegment(l, acrossB, acrossBEnd, 0, &f, 0.0f), 1u);
    SightDestroy(l);
    ASSERT_TRUE(aLow);
    // Both children name the low one: box B is no longer in the tree.
    for (int i = 0; i < 4; ++i) b[root + 4 + i] = u8(low >> (8 * i));
    l = SightImport(nullptr, nullptr, u32(b.size()), b.data());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(SightQuerySegment(l, acrossA, acrossAEnd, 0, &f, 0.0f), 1u);
    EXPECT_NEAR(f, 20.0f / 90.0f, 1e-5f);
    EXPECT_EQ(SightQuerySegment(l, acrossB, acrossBEnd, 0, &f, 0.0f), 0u);
    // A segment on the high side reaches the shared node and tests box A whole.
    const float longRun[3] = {30, 5, 5}, longRunEnd[3] = {-120, 5, 5};
    EXPECT_EQ(SightQuerySegment(l, longRun, longRunEnd, 0, &f, 0.0f), 1u);
    EXPECT_NEAR(f, 80.0f / 150.0f, 1e-5f);
    EXPECT_EQ(SightQuerySegment(l, longRun, longRunEnd, 0, &f, 2.0f), 1u);  // and a swept sphere
    SightDestroy(l);
}

TEST(Sight, DamagedGeometryIsDropped) {
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    mapw::Sight s;
    s.objects = {Box(lo, hi), Box(lo, hi)};
    s.leafSize = 1;
    const Bytes good = mapw::SightBloatedStream(s);
    // Chunk 0 starts after the 8-byte header and its 5-byte sub-chunk header.
    struct Case {
        const char* what;
        u32 at;
        u32 value;
    };
    const u32 tree = 13;
    const u32 objects = tree + LeGet32(&good[9]) + 5;
    const Case cases[] = {
        {"object index past the count", tree + 16, 2},
        {"a child before its parent", tree + 0, 0xFFFFFFF0u},
        {"node count past the chunk", tree + 12, 1000},
        {"hull set past chunk 2", objects, 100000},
    };
    kvtest::LogCapture log;
    for (const Case& c : cases) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[c.at + i] = u8(c.value >> (8 * i));
        SightLayer* l = SightImport(nullptr, nullptr, u32(b.size()), b.data());
        ASSERT_NE(l, nullptr) << c.what;
        const float from[3] = {-10, 5, 5}, to[3] = {20, 5, 5};
        float f = 0.25f;
        EXPECT_EQ(SightQuerySegment(l, from, to, 0, &f, 0.0f), 0u) << c.what;
        EXPECT_EQ(f, 0.25f) << c.what;  // an empty layer leaves the fraction
        SightDestroy(l);
    }
    EXPECT_EQ(log.Count("geometry is damaged"), 4u);
    // Stream failures.
    Bytes bad = good;
    bad[4] = 3;
    EXPECT_EQ(SightImport(nullptr, nullptr, u32(bad.size()), bad.data()), nullptr);
    EXPECT_EQ(SightImport(nullptr, nullptr, u32(good.size() - 1), good.data()), nullptr);
    // A map without props or zone objects bloats into a clear layer.
    TArray<u8> empty(16);
    const Bytes stripped = mapw::SightStrippedStream();
    const float rect[4] = {0, 0, 3072, 3072};
    ASSERT_TRUE(SightBloat(u32(stripped.size()), stripped.data(), nullptr, nullptr, rect, &empty));
    SightLayer* l = SightImport(nullptr, nullptr, empty.Count(), empty.Ptr());
    ASSERT_NE(l, nullptr);
    SightDestroy(l);
}

// A stored hull may have no planes, and a layer may hold nothing else: it
// bounds nothing, so a segment passes and a sphere starts inside it.
TEST(Sight, AHullWithoutPlanesStopsOnlyASphere) {
    mapw::SightObject o;
    o.hulls = {mapw::SightHull{}};
    o.footprint[0] = o.footprint[1] = 0, o.footprint[2] = o.footprint[3] = 10;
    mapw::Sight s;
    s.objects = {o};
    SightLayer* l = Import(s);
    ASSERT_NE(l, nullptr);
    const float from[3] = {-10, 5, 5}, to[3] = {20, 5, 5};
    float f = 0.5f;
    EXPECT_EQ(SightQuerySegment(l, from, to, 0, &f, 0.0f), 0u);
    EXPECT_EQ(SightQuerySegment(l, from, to, 0, &f, 2.0f), 1u);
    EXPECT_EQ(f, 0.0f);
    SightDestroy(l);
}
