/*
 * Checks bounds built from boxes, points and spheres, then the overlap, ray, cone and cull queries
 * on them, against values small enough to work out by hand.
 */
#include "graphics/GrBound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    // The points span 0 to 4 in x and 0 to 2 in y, which gives centre (2, 1, 0), half sizes (2, 1,
    // 0) and radius sqrt(4 + 1).
    GrBoundsFromPoints(&b, 3, points, 16);
    EXPECT_EQ(b.x, 2);
    EXPECT_EQ(b.y, 1);
    EXPECT_EQ(b.hx, 2);
    EXPECT_EQ(b.hz, 0);
    EXPECT_NEAR(b.radius, std::sqrt(5.0f), 0.02f);

    const GrSphere spheres[2] = {{0, 0, 0, 1}, {4, 0, 0, 1}};
    // In x the spheres reach from -1 to 5, hence centre 2 and half size 3.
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
    // The centre lies atan(5 / 10) = 0.46 radians off the axis and the sphere covers asin(2 /
    // 11.18) = 0.18 of that, so its near edge is at about 0.28.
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
    // The centre at z = 50 is at -50 from the near plane. The factors are 1023/1024 and 1/1024,
    // which map 0..1 to 1/1024..1; here the depth is about 0.483.
    EXPECT_FLOAT_EQ(depth, (s4 + 100 - r) * 0.9990234375f / 100 + 0.0009765625f);
    GrBoundsFromBox(&b, {20, -1, 49}, {22, 1, 51});
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 0, nullptr, &depth), 0u);
    GrBoundsFromBox(&b, {-1, -1, 200}, {1, 1, 202});
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 0, nullptr, &depth), 0u);  // past the far distance
    // A box whose sphere crosses a side plane but whose box does not reach in.
    GrBoundsFromBox(&b, {10.5f, 10.5f, 49}, {12, 12, 51});
    // The centre is 1.25 outside the x side: less than the radius of 1.46, more than the half size
    // of 0.75.
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 0, nullptr, &depth), 0u);
    // An occluder group that holds the sphere.
    GrBoundsFromBox(&b, {-1, -1, 49}, {1, 1, 51});
    const GrPlane occluder[5] = {{1, 0, 0, -5}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5},
                                 {0, 0, 1, -60}};
    // A negative plane distance means inside. The centre is at -5 from the four sides and -10 from
    // the last plane, both deeper than the radius of 1.73.
    EXPECT_EQ(GrBoundsCullTest(&b, view, 100, 1, occluder, &depth), 0u);
}
