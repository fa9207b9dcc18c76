/*
 * Checks the five matrix stacks and the views built from them. Calls change the current matrix of
 * one stack, and the tests then read it back, send points through it, or ask for the current view,
 * which is derived from stacks 0 and 1. The stacks are global and outlive a test, so each push
 * needs its pop or pop-invert before ResetStacks, which replaces only the current matrices. Fatal
 * calls run in the child process of EXPECT_EXIT and leave the stacks here as they were.
 */
#include "graphics/core/GrTrans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "graphics/core/GrId.h"

namespace {

// Every test leaves the stacks at depth 0; this brings the current matrices
// back to the identity.
void ResetStacks() {
    for (u32 kind = 0; kind < 5; ++kind) GrTransIdentity(kind);
}

float Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

TEST(GrTrans, TheInverseStackFollowsRandomSequencesOnTheProjectionStack) {
    // The fixed seed repeats the same sequences on each run, so a reported round and step can be
    // reached again.
    std::mt19937 rng(1512);
    std::uniform_real_distribution<float> u(-1, 1);
    for (u32 round = 0; round < 40; ++round) {
        ResetStacks();
        u32 depth = 0;
        for (u32 step = 0; step < 24; ++step) {
            const u32 op = rng() % 9;
            // The + 2 keeps the last component at 1 or more, so the length is never 0 and the
            // division below gives a unit axis, which GrTransRotate insists on.
            const float axisRaw[3] = {u(rng), u(rng), u(rng) + 2};
            const float len = Length(axisRaw);
            const float axis[3] = {axisRaw[0] / len, axisRaw[1] / len, axisRaw[2] / len};
            switch (op) {
            case 0: {  // multiply by rigid rows
                GrTransPush(3);  // build the rows on another stack
                GrTransRotate(3, axis, u(rng) * 3);
                const float* m = GrTransGetMatrix(3)->m;
                // The rows are copied out before the pop, because m points into a matrix whose
                // slot the pop frees for reuse.
                const float r0[4] = {m[0], m[1], m[2], u(rng)}, r1[4] = {m[4], m[5], m[6], u(rng)},
                            r2[4] = {m[8], m[9], m[10], u(rng)};
                GrTransPop(3, 1);
                GrTransMultRows(0, r0, r1, r2);
                break;
            }
            case 1: GrTransRotate(0, axis, u(rng) * 3); break;
            // The factor stays between 0.5 and 2.5; a factor of 0 would leave no inverse to check.
            case 2: GrTransScale(0, 1.5f + u(rng)); break;
            case 3: {
                // Opposite edges stay at least 1.5 apart, as from -0.5 to 1, so the frustum never
                // becomes flat.
                const float rect[4] = {-1 + u(rng) * 0.5f, -1, 1, 1 + u(rng) * 0.5f};
                GrTransMultFrustum(0, rect, 3 + u(rng));
                break;
            }
            case 4: {
                const float v[3] = {u(rng), u(rng), u(rng)};
                GrTransTranslate(0, v);
                break;
            }
            case 5:
                // depth mirrors the real stack depth, and the comma keeps both changes under the
                // same condition. The cap of 6 stays clear of the fatal depth limit.
                if (depth < 6) GrTransPush(0), ++depth;
                break;
            case 6:
                if (depth) GrTransPop(0, 1), --depth;
                break;
            case 7:
                // Recall goes back to the pushed matrix but leaves the level in place, so depth
                // does not change; the pop-invert below does use up a level.
                if (depth) GrTransRecall(0, 1);
                break;
            case 8:
                if (depth) GrTransPopInvert(0), --depth;
                break;
            }
            for (u32 k = 0; k < 4; ++k) {
                float p[3] = {u(rng), u(rng), u(rng)};
                float q[3];
                std::memcpy(q, p, sizeof p);
                // Forward through the matrix, then back through the inverse kept beside it: the
                // point returns only if every operation so far updated both alike.
                GrTransTransformPoints(0, 0, 1, q);
                GrTransTransformPoints(0, 1, 1, q);
                for (u32 c = 0; c < 3; ++c)
                    ASSERT_NEAR(q[c], p[c], 2e-3f) << "round " << round << " step " << step;
            }
        }
        if (depth) GrTransPop(0, depth);
    }
    ResetStacks();
}

TEST(GrTrans, PushMultiplyPopGivesBackThePushedMatrixBitForBit) {
    ResetStacks();
    const float axis[3] = {0, 0, 1};
    GrTransRotate(2, axis, 0.3f);
    GrMatrix before = *GrTransGetMatrix(2);
    GrTransPush(2);
    GrTransScale(2, 3);
    // Remembers the address of the scaled matrix, to show below that the pop made its slot
    // available again.
    const GrMatrix* written = GrTransGetMatrix(2);
    GrTransPop(2, 1);
    EXPECT_EQ(std::memcmp(GrTransGetMatrix(2), &before, sizeof before), 0);
    GrTransScale(2, 2);  // the next multiply reuses the freed slot
    EXPECT_EQ(GrTransGetMatrix(2), written);

    // Translate after a push copies; after a multiply it changes in place.
    GrTransIdentity(2);
    GrTransPush(2);
    const GrMatrix* pushed = GrTransGetMatrix(2);
    const float v[3] = {1, 2, 3};
    GrTransTranslate(2, v);
    // The push shares the matrix instead of copying it, so the first change has to move to another
    // slot or it would alter the saved level.
    EXPECT_NE(GrTransGetMatrix(2), pushed);
    EXPECT_EQ(pushed->m[3], 0);
    const GrMatrix* moved = GrTransGetMatrix(2);
    GrTransTranslate(2, v);
    EXPECT_EQ(GrTransGetMatrix(2), moved);
    // Both translations add up in the same slot: 1 + 1 = 2 in x.
    EXPECT_EQ(moved->m[3], 2);
    // Recall after a push and a multiply: the pushed matrix, depth as after the push.
    GrTransScale(2, 2);
    GrTransRecall(2, 1);
    EXPECT_EQ(GrTransGetMatrix(2), pushed);
    GrTransPop(2, 1);  // one level is left to pop
    EXPECT_EXIT(GrTransPop(2, 1), testing::ExitedWithCode(1), "GrTrans.cpp");

    // Pop-invert of C = S x T gives T^-1.
    GrTransPush(2);
    GrTransTranslate(2, v);
    GrTransPopInvert(2);
    EXPECT_FLOAT_EQ(GrTransGetMatrix(2)->m[11], -3);
    ResetStacks();
}

TEST(GrTrans, SlotAndDepthLimitsAreFatal) {
    ResetStacks();
    // No push is involved: the scales alone use up the matrix slots, while the next case reaches
    // the limit on depth.
    EXPECT_EXIT(
        {
            for (u32 i = 0; i < 96; ++i) GrTransScale(2, 1.5f);
        },
        testing::ExitedWithCode(1), "GrTrans.cpp");
    EXPECT_EXIT(
        {
            for (u32 i = 0; i < 30; ++i) GrTransPush(2);
        },
        testing::ExitedWithCode(1), "GrTrans.cpp");
    // The length is the square root of 2, and a rotation axis that is not of unit length is fatal.
    const float axis[3] = {1, 1, 0};
    EXPECT_EXIT(GrTransRotate(2, axis, 1), testing::ExitedWithCode(1), "GrTrans.cpp");
    EXPECT_EXIT(GrTransScale(1, 2), testing::ExitedWithCode(1), "GrTrans.cpp");
    EXPECT_EXIT(GrTransGetMatrix(5), testing::ExitedWithCode(1), "GrTrans.cpp");
}

TEST(GrTrans, AViewIsRebuiltOnceAfterTheProjectionOrViewChanges) {
    ResetStacks();
    GrTransMultPerspective(0, 1.2f, 1000);
    GrView* view = GrViewGetCurrent();
    const u32 builds = GrViewBuildCount();
    EXPECT_EQ(GrViewGetCurrent(), view);
    const float v[3] = {1, 0, 0};
    // Stacks 2 to 4 play no part in the view, so changing them must not cost a rebuild.
    for (u32 kind = 2; kind < 5; ++kind) {
        GrTransTranslate(kind, v);
        GrTransScale(kind, 2);
        GrTransIdentity(kind);
    }
    GrViewGetCurrent();
    EXPECT_EQ(GrViewBuildCount(), builds);
    for (u32 kind = 0; kind < 2; ++kind) {
        GrTransPush(kind);
        GrTransTranslate(kind, v);
        // The pop brings back the old matrix, yet the view still counts as changed. The first
        // request afterwards rebuilds it and the second reuses it, which adds one build for each
        // kind.
        GrTransPop(kind, 1);
        GrViewGetCurrent();
        GrViewGetCurrent();
        EXPECT_EQ(GrViewBuildCount(), builds + 1 + kind);
    }
    // A kept view outlives the cache; the id of a dropped view is released.
    GrView* kept = GrViewGetCurrent();
    // The reference must be taken before the view stack changes, since the next request for the
    // current view drops the cached one.
    GrViewAddRef(kept);
    const u32 keptId = GrViewGetId(kept);
    GrTransIdentity(1);
    EXPECT_NE(GrViewGetCurrent(), nullptr);
    EXPECT_EQ(GrViewFromId(keptId), kept);
    GrViewRelease(kept);
    EXPECT_EQ(GrIdIsLive(GR_ID_TRANSFORM, keptId), 0u);
    ResetStacks();
}

TEST(GrTrans, ScreenPointsAndTheCamera) {
    ResetStacks();
    GrTransMultPerspective(0, 1.2f, 1000);
    float nearPoint[3], farPoint[3];
    // The second argument is the depth, 0 on the near plane and 1 on the far plane. The near
    // distance is the far one divided by 1024, here about 0.977.
    GrTransScreenToWorld(nearPoint, 0, 0, 0);
    GrTransScreenToWorld(farPoint, 1, 0, 0);
    EXPECT_NEAR(nearPoint[2], 1000.0f / 1024, 1e-4f);
    EXPECT_NEAR(farPoint[2], 1000, 1e-2f);
    EXPECT_NEAR(nearPoint[0], 0, 1e-6f);
    EXPECT_NEAR(farPoint[1], 0, 1e-3f);

    // A camera at (5, 0, 0) looking along +x.
    const float eye[3] = {5, 0, 0}, target[3] = {10, 0, 0}, up[3] = {0, 0, 1};
    GrTransLookAt(1, eye, target, up);
    float ray[3];
    GrTransScreenToRay(ray, 0, 0);
    EXPECT_NEAR(ray[0], 1, 0.01f);
    GrView* view = GrViewGetCurrent();
    const GrPlane* planes;
    const Vec3* points;
    GrViewGetFrustum(view, &planes, &points);
    // The first point is the eye itself; a corner of the near plane would be at about 5.977.
    EXPECT_NEAR(points[0].x, 5, 1e-4f);
    // A point ahead lies inside every plane (n.p + d <= 0).
    for (u32 i = 0; i < 5; ++i)
        EXPECT_LE(planes[i].nx * 50 + planes[i].d, 0) << i;
    float v4[16], p4[16], e[3];
    DdiTransformGetCamera(GrViewGetId(view), v4, p4, e);
    EXPECT_NEAR(e[0], 5, 1e-4f);
    EXPECT_EQ(p4[11], 1);
    EXPECT_EQ(p4[15], 0);
    ResetStacks();
}

TEST(GrTrans, OrthographicAndRectangleMappings) {
    ResetStacks();
    const float rect[4] = {0, 0, 800, 600};
    GrTransMultOrthographic(0, rect, 10);
    EXPECT_EQ(GrTransGetMatrix(0)->flags, 22u);
    // The far corner of the rectangle maps to (1, 1), and depth 5 of 10 to 0.5.
    float p[3] = {800, 600, 5};
    GrTransTransformPoints(0, 0, 1, p);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], 1);
    EXPECT_FLOAT_EQ(p[2], 0.5f);
    GrTransTransformPoints(0, 1, 1, p);
    EXPECT_FLOAT_EQ(p[0], 800);
    // An orthographic view: the side planes come from the near corners.
    GrView* view = GrViewGetCurrent();
    const GrPlane* planes;
    const Vec3* points;
    GrViewGetFrustum(view, &planes, &points);
    // (400, 300, 5) is the middle of the box, so it must lie on the inner side of all five planes.
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_LE(planes[i].nx * 400 + planes[i].ny * 300 + planes[i].nz * 5 + planes[i].d, 1e-3f)
            << i;
    }

    const struct {
        GrRectMapping map;
        u32 flags;
        float x, y;  // where (1, 1) goes
    } cases[] = {
        {{{0, 0, 2, 2}, 0, 0, 1, 1, 0}, 0, 1, 1},
        {{{0, 0, 4, 4}, 0, 0, 1, 1, 0}, 2, 3, 3},
        {{{0, 0, 4, 2}, 1, 0, 1, 1, 0}, 6, 4, 1},
        {{{0, 0, 2, 2}, 1, 0, 1, 1, 1}, 8, 2, 1},
    };
    // The first case maps this rectangle onto itself, so the flags stay 0 and (1, 1) does not
    // move.
    const float source[4] = {0, 0, 2, 2};
    for (const auto& c : cases) {
        GrTransIdentity(2);
        GrTransMultRectMap(2, source, &c.map);
        EXPECT_EQ(GrTransGetMatrix(2)->flags, c.flags);
        float q[3] = {1, 1, 1};
        GrTransTransformPoints(2, 0, 1, q);
        EXPECT_FLOAT_EQ(q[0], c.x);
        EXPECT_FLOAT_EQ(q[1], c.y);
    }
    // The clip quads of the current view: a quad ahead gets five planes.
    ResetStacks();
    GrTransMultPerspective(0, 1.2f, 1000);
    const float quad[12] = {-1, -1, 10, 1, -1, 10, 1, 1, 10, -1, 1, 10};
    GrTransSetClipQuads(1, quad);
    u32 id, clipCount;
    const GrPlane* clip;
    float depth;
    GrViewGetCullData(GrViewGetCurrent(), &id, &planes, &depth, &clipCount, &clip);
    // Stops the test here on a mismatch, because the loop below reads five entries.
    ASSERT_EQ(clipCount, 5u);
    // The quad's plane faces the eye; a point behind the quad is behind every plane.
    for (u32 i = 0; i < 5; ++i)
        EXPECT_LT(clip[i].nx * 0 + clip[i].ny * 0 + clip[i].nz * 20 + clip[i].d, 0) << i;
    // The depth is the distance from the near to the far plane, about 999.02.
    EXPECT_NEAR(depth, 1000 - 1000.0f / 1024, 0.1f);
    ResetStacks();
}
