#include "graphics/core/GrBound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

TEST(GrBound, BoxesPointsAndSpheres) {
    GrBounds b;
    GrBoundsFromBox(&b, {0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(b.x, 1);
    EXPECT_EQ(b.hz, 1);
    EXPECT_NEAR(b.radius, 1.732f, 0.01f);

    GrBoundsFromPoints(&b, 0, nullptr, 12);
    for (float x : {b.x, b.y, b.z, b.radius, b.hx, b.hy, b.hz}) EXPECT_EQ(x, 0);
    // Positions at a stride of 16 bytes.
    const float points[12] = {0, 0, 0, 99, 4, 0, 0, 99, 0, 2, 0, 99};
    GrBoundsFromPoints(&b, 3, points, 16);
    EXPECT_EQ(b.x, 2);
    EXPECT_EQ(b.y, 1);
    EXPECT_EQ(b.hx, 2);
    EXPECT_EQ(b.hz, 0);
    EXPECT_NEAR(b.radius, std::sqrt(5.0f), 0.02f);

    const GrSphere spheres[2] = {{0, 0, 0, 1}, {4, 0, 0, 1}};
    GrBoundsFromSpheres(&b, 2, spheres);
    EXPECT_EQ(b.x, 2);
    EXPECT_EQ(b.hx, 3);
    EXPECT_EQ(b.hy, 1);

    GrBoundsFromBox(&b, {0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(GrBoundsOverlapBox(&b, {1, 1, 1}, {3, 3, 3}), 1u);
    EXPECT_EQ(GrBoundsOverlapBox(&b, {2, 0, 0}, {3, 3, 3}), 0u);  // touching faces
}

TEST(GrBound, RaysAndCones) {
    const GrSphere s = {0, 10, 0, 2};
    EXPECT_FLOAT_EQ(GrSphereRayDistance(&s, {0, 0, 0}, {0, 1, 0}), 8);
    EXPECT_EQ(GrSphereRayDistance(&s, {0, 9, 0}, {0, 1, 0}), 0);  // inside
    EXPECT_EQ(GrSphereRayDistance(&s, {5, 0, 0}, {0, 1, 0}),
              std::numeric_limits<float>::infinity());
    EXPECT_EQ(GrSphereInCone(&s, {5, 0, 0}, {0, 1, 0}, 0), 0u);
    EXPECT_EQ(GrSphereInCone(&s, {5, 0, 0}, {0, 1, 0}, 0.35f), 1u);
}

TEST(GrBound, CullTestAgainstABoxShapedVolume) {
    // Looking down +z from the origin: sides at x, y = +-10, near plane z >= 0.
    const GrPlane view[5] = {{1, 0, 0, -10}, {0, 1, 0, -10}, {-1, 0, 0, -10}, {0, -1, 0, -10},
                             {0, 0, -1, 0}};
    GrBounds b;
    float depth = -1;
    GrBoundsFromBox(&b, {-1, -1, 49}, {1, 1, 51});
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 0, nullptr, &depth), 1u);
    const float s4 = -50, r = b.radius;
    EXPECT_FLOAT_EQ(depth, (s4 + 100 - r) * 0.9990234375f / 100 + 0.0009765625f);
    GrBoundsFromBox(&b, {20, -1, 49}, {22, 1, 51});
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 0, nullptr, &depth), 0u);
    GrBoundsFromBox(&b, {-1, -1, 200}, {1, 1, 202});
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 0, nullptr, &depth), 0u);  // past the far distance
    // A box whose sphere crosses a side plane but whose box does not reach in.
    GrBoundsFromBox(&b, {10.5f, 10.5f, 49}, {12, 12, 51});
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 0, nullptr, &depth), 0u);
    // An occluder group that holds the sphere.
    GrBoundsFromBox(&b, {-1, -1, 49}, {1, 1, 51});
    const GrPlane occluder[5] = {{1, 0, 0, -5}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5},
                                 {0, 0, 1, -60}};
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 1, occluder, &depth), 0u);
}

// Four bounds at a time must answer as the single test does, bit for bit,
// wherever they decide: boxes inside, outside, across each plane, flat, past
// the far distance and behind the near plane, at a stride, in groups of one
// to four, with and without an occluder.
TEST(GrBound, FourAtOnceAnswerAsTheSingleTest) {
    // A slanted volume, so that no plane is axis-aligned.
    const float k = 0.6f, c = 0.8f;
    const GrPlane view[5] = {{c, 0.1f, -k, -1}, {0.1f, c, -k, -2}, {-c, 0, -k, -1},
                             {0, -c, -k, 0.5f}, {0.05f, 0, -1, 1}};
    const GrPlane occluder[5] = {{1, 0, 0, -3}, {-1, 0, 0, -3}, {0, 1, 0, -3}, {0, -1, 0, -3},
                                 {0, 0, 1, -40}};
    struct Holder {
        u32 before[5];
        GrBounds bounds;
        u32 after[3];
    };
    std::vector<Holder> held(1000);
    u32 seed = 15;
    auto next = [&seed](float range) {
        seed = seed * 1664525 + 1013904223;
        return (float(seed >> 8) / float(1 << 24) - 0.5f) * range;
    };
    for (size_t i = 0; i < held.size(); ++i) {
        Vec3 centre = {next(120), next(120), next(260) + 100};
        const Vec3 half = {std::fabs(next(i % 5 ? 16 : 0)), std::fabs(next(16)),
                           i % 7 ? std::fabs(next(16)) : 0};
        if (i % 2) {
            // Moved onto a plane, then a little across it either way: the
            // sphere crosses it and the box may or may not.
            const GrPlane& p = view[i / 2 % 5];
            const float off = p.nx * centre.x + p.ny * centre.y + p.nz * centre.z + p.d -
                              next(2 * (half.x + half.y + half.z));
            const float n2 = p.nx * p.nx + p.ny * p.ny + p.nz * p.nz;
            centre = {centre.x - p.nx * off / n2, centre.y - p.ny * off / n2,
                      centre.z - p.nz * off / n2};
        }
        GrBoundsFromBox(&held[i].bounds, {centre.x - half.x, centre.y - half.y, centre.z - half.z},
                        {centre.x + half.x, centre.y + half.y, centre.z + half.z});
    }
    for (u32 occluders = 0; occluders < 2; ++occluders) {
        GrCullVolume volume;
        GrBoundsCullPrepare(&volume, view, 200, occluders, occluder);
        u32 decided = 0, visible = 0, tested = 0;
        for (u32 count = 1; count <= 4; ++count)
            for (size_t first = 0; first + count <= held.size(); first += count) {
                GrCullFour four;
                GrBoundsCullTestFour(&volume, &held[first].bounds, sizeof(Holder), count, &four);
                const u32 lanes = (1u << count) - 1;
                EXPECT_EQ((four.visible | four.undecided) & ~lanes, 0u);
                EXPECT_EQ(four.visible & four.undecided, 0u);
                for (u32 lane = 0; lane < count; ++lane) {
                    ++tested;
                    float depth = -1;
                    const u32 single = GrBoundsCullTestPrepared(&volume, &held[first + lane].bounds,
                                                                &depth);
                    if (four.undecided >> lane & 1) continue;
                    ++decided;
                    ASSERT_EQ(four.visible >> lane & 1, single) << first + lane;
                    if (!single) continue;
                    ++visible;
                    EXPECT_EQ(std::memcmp(&four.depth[lane], &depth, 4), 0) << first + lane;
                }
            }
        // A box wider than its sphere goes to the single test, which asserts.
        GrBounds odd[2] = {held[1].bounds, {0, 0, 100, 1, 5, 5, 5}};
        GrCullFour four;
        GrBoundsCullTestFour(&volume, odd, sizeof(GrBounds), 2, &four);
        EXPECT_EQ(four.undecided & 2, 2u);
        EXPECT_EQ(four.visible & 2, 0u);
        // Culled lanes are decided; so is nearly every visible one, unless an
        // occluder is left to test.
        EXPECT_GT(decided - visible, tested / 10);
        if (occluders) {
            EXPECT_EQ(visible, 0u);
        } else {
            EXPECT_GT(visible, tested / 10);
            EXPECT_GT(decided, tested * 3 / 4);
        }
    }
}
