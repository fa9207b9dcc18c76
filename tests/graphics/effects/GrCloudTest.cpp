#include "graphics/effects/GrCloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "graphics/FakeServices.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "graphics/core/GrDyn.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrId.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

#include "graphics/EffectOutput.h"

namespace {

using Drawn = DrawnEffect;

Drawn Draw(HGrCloud cloud, u32 drawFlags = 0, const GrMatrix* camera = nullptr) {
    u32 transformed = 7;
    Drawn d = OutputEffect(cloud, drawFlags, camera, &transformed);
    EXPECT_EQ(transformed, 1u);
    return d;
}

void PlaceEmitter(HGrCloud cloud, u32 emitter, float x, float y, float z) {
    GrTransIdentity(GR_TRANS_MODEL);
    const float v[3] = {x, y, z};
    GrTransTranslate(GR_TRANS_MODEL, v);
    GrCloudSetEmitterTransform(cloud, emitter);
    GrTransIdentity(GR_TRANS_MODEL);
}

const float kZero3[3] = {0, 0, 0};
const float kZero2[2] = {0, 0};
const float kOne2[2] = {1, 1};

// One emitter at (0, 0, z) that lays one particle on its first update and
// none for the next second, with the given velocity; no force, no drag.
HGrCloud Dropper(float z, const float* velocity, float size = 0, u32 flags = 0) {
    HGrCloud c = GrCloudCreate(0, kZero3, size, kZero3, 0, 5, 5, flags);
    EXPECT_EQ(GrCloudAddEmitter(c, GR_CLOUD_SPHERE, 1, kZero2, velocity, kZero2, kZero2, kZero2,
                                kOne2),
              0);
    PlaceEmitter(c, 0, 0, 0, z);
    return c;
}

}  // namespace

TEST(GrCloud, AFixedSceneDrawsTheSameVertices) {
    // Two emitters, colour and size curves, texture frames and a collider,
    // four frames on a fresh thread, so EffectRand starts from 1.
    Drawn d;
    std::thread([&] {
        const float force[3] = {0, 0, -2};
        HGrCloud c = GrCloudCreate(0, force, 1, kZero3, 0.1f, 0.5f, 1.0f, GR_CLOUD_QUADS);
        const float ring[2] = {1, 2}, up[3] = {0, 0, 1}, radial[2] = {0.5f, 0.5f};
        ASSERT_EQ(GrCloudAddEmitter(c, GR_CLOUD_RING, 0.05f, ring, up, kZero2, radial, kZero2, kOne2), 0);
        const float ball[2] = {0, 0.5f}, side[3] = {1, 0, 0}, spread[2] = {0, 1}, mass[2] = {1, 2};
        ASSERT_EQ(GrCloudAddEmitter(c, GR_CLOUD_SPHERE, 0.1f, ball, side, kZero2, kZero2, spread, mass), 1);
        const float times[3] = {0, 0.5f, 1};
        const u32 colors[3] = {0xFFFF0000, 0x80008000, 0x000000FF};
        GrCloudSetColors(c, 3, times, colors);
        const float sizeTimes[2] = {0, 1}, sizes[2] = {1, 3};
        GrCloudSetSizes(c, 2, sizeTimes, sizes);
        const float plane[4] = {0, 0, 1, 0.5f};
        const u32 bounce = GR_CLOUD_BOUNCE;
        const float damping = 0.25f;
        ASSERT_EQ(GrCloudSetColliders(c, 1, plane, &bounce, &damping), 1u);
        GrCloudSetTextureFrames(c, 2, 2, 1, 3, 10);
        PlaceEmitter(c, 1, 0, 2, 0);
        const u32 on[2] = {1, 1};
        for (u32 frame = 0; frame < 4; ++frame) {
            PlaceEmitter(c, 0, 0.25f * float(frame), 0, 0);
            EXPECT_EQ(GrCloudUpdate(c, 1.0f / 30, 2, on), 1u);
        }
        d = Draw(c);
        HandleFree(c);
    }).join();
    if (std::getenv("KV_PRINT_GOLDEN")) {
        for (const GrEffectVertex& v : d.vertices)
            std::printf("{%.6ff, %.6ff, %.6ff, 0x%08X, %g, %g},\n", double(v.x), double(v.y),
                        double(v.z), v.color, double(v.u), double(v.v));
    }
    // The ring emitter lays one particle in each of frames 1 to 3 (0.05 s
    // apart in 1/30 s frames), the other in frames 1 and 3: five sprites.
    ASSERT_EQ(d.vertices.size() % 4, 0u);
    const std::vector<GrEffectVertex> golden = {
        {-0.136385f, 2.721928f, -0.089512f, 0xDDBB2200, 0.5, 0.5},
        {1.130281f, 2.721928f, -0.089512f, 0xDDBB2200, 1, 0.5},
        {1.130281f, 1.455261f, -0.089512f, 0xDDBB2200, 1, 1},
        {-0.136385f, 1.455261f, -0.089512f, 0xDDBB2200, 0.5, 1},
        {0.114223f, 1.626550f, 0.114721f, 0xDDBB2200, 0.5, 0.5},
        {1.380889f, 1.626550f, 0.114721f, 0xDDBB2200, 1, 0.5},
        {1.380889f, 0.359883f, 0.114721f, 0xDDBB2200, 1, 1},
        {0.114223f, 0.359883f, 0.114721f, 0xDDBB2200, 0.5, 1},
        {0.277291f, 1.295208f, 0.076053f, 0xE9D41500, 0.5, 0.5},
        {1.443958f, 1.295208f, 0.076053f, 0xE9D41500, 1, 0.5},
        {1.443958f, 0.128541f, 0.076053f, 0xE9D41500, 1, 1},
        {0.277291f, 0.128541f, 0.076053f, 0xE9D41500, 0.5, 1},
        {-0.461260f, 2.582304f, 0.111850f, 0xF6EE0800, 0, 0.5},
        {0.605407f, 2.582304f, 0.111850f, 0xF6EE0800, 0.5, 0.5},
        {0.605407f, 1.515637f, 0.111850f, 0xF6EE0800, 0.5, 1},
        {-0.461260f, 1.515637f, 0.111850f, 0xF6EE0800, 0, 1},
        {-1.446931f, -0.601866f, 0.032167f, 0xF6EE0800, 0, 0.5},
        {-0.380264f, -0.601866f, 0.032167f, 0xF6EE0800, 0.5, 0.5},
        {-0.380264f, -1.668533f, 0.032167f, 0xF6EE0800, 0.5, 1},
        {-1.446931f, -1.668533f, 0.032167f, 0xF6EE0800, 0, 1},
    };
    ASSERT_EQ(d.vertices.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
        const GrEffectVertex& a = d.vertices[i];
        const GrEffectVertex& b = golden[i];
        EXPECT_NEAR(a.x, b.x, 1e-4f) << i;
        EXPECT_NEAR(a.y, b.y, 1e-4f) << i;
        EXPECT_NEAR(a.z, b.z, 1e-4f) << i;
        EXPECT_EQ(a.color, b.color) << i;
        EXPECT_EQ(a.u, b.u) << i;
        EXPECT_EQ(a.v, b.v) << i;
    }
    for (size_t p = 0; p < d.vertices.size() / 4; ++p) {
        const u16 b = u16(4 * p);
        const std::vector<u16> want = {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)};
        EXPECT_EQ(std::vector<u16>(d.indices.begin() + 6 * p, d.indices.begin() + 6 * p + 6), want);
    }
}

TEST(GrCloud, AfterALongPauseOnlyParticlesThatCanLiveAreEmitted) {
    // Life 1 s, one particle every 0.1 s: a 10 s frame lays about ten, not a hundred.
    HGrCloud c = GrCloudCreate(0, kZero3, 0, kZero3, 0, 1, 1, 0);
    ASSERT_EQ(GrCloudAddEmitter(c, GR_CLOUD_SPHERE, 0.1f, kZero2, kZero3, kZero2, kZero2, kZero2, kOne2), 0);
    const u32 on = 1;
    EXPECT_EQ(GrCloudUpdate(c, 10, 1, &on), 1u);
    const u32 count = EffectGeometry(c)->GetVertexCount() / 3;
    EXPECT_GE(count, 9u);
    EXPECT_LE(count, 11u);
    // They all die within the next second.
    EXPECT_EQ(GrCloudUpdate(c, 0, 1, &on), 1u);  // no time: nothing changes
    EXPECT_EQ(EffectGeometry(c)->GetVertexCount() / 3, count);
    const float left = GrCloudRemoveEmitters(c);
    EXPECT_GE(left, 0.85f);
    EXPECT_LE(left, 1.0f);
    EXPECT_EQ(GrCloudUpdate(c, 1.01f, 1, &on), 0u);
    EXPECT_EQ(EffectGeometry(c)->GetVertexCount(), 0u);
    EXPECT_EQ(GrCloudRemoveEmitters(c), 0);
    HandleFree(c);
}

TEST(GrCloud, CollidersActOnlyOnParticlesCrossingFromTheFront) {
    struct Case {
        u32 mode;
        float startZ, velocityZ;
        bool alive;
        float endZ;
    };
    // Plane z = 0 facing +z. A particle at z = 0.5 falling at 10 crosses in
    // the 0.1 s frame at its middle (l = 0.5).
    const Case cases[] = {
        {GR_CLOUD_BOUNCE, 1, -10, true, 0.5f},   // reflected, then half the frame up
        {GR_CLOUD_SLIDE, 1, -10, true, -0.5f},   // nothing but the crossing point
        {GR_CLOUD_STICK, 1, -10, true, 0},       // stopped where it met the plane
        {GR_CLOUD_KILL, 1, -10, false, 0},
        // From behind, going out through the front: never touched.
        {GR_CLOUD_BOUNCE, -1, 10, true, 0.5f},
        {GR_CLOUD_STICK, -1, 10, true, 0.5f},
        {GR_CLOUD_KILL, -1, 10, true, 0.5f},
    };
    for (const Case& k : cases) {
        const float velocity[3] = {0, 0, k.velocityZ};
        HGrCloud c = Dropper(k.startZ, velocity);
        const float plane[4] = {0, 0, 1, 0};
        const float damping = 0;
        ASSERT_EQ(GrCloudSetColliders(c, 1, plane, &k.mode, &damping), 1u);
        const u32 on = 1;
        GrCloudUpdate(c, 0.05f, 1, &on);  // laid and moved 0.05 s: z = start +- 0.5
        ASSERT_EQ(EffectGeometry(c)->GetVertexCount(), 3u);
        GrCloudUpdate(c, 0.1f, 1, &on);
        const Drawn d = Draw(c);
        ASSERT_EQ(d.vertices.size(), k.alive ? 3u : 0u) << k.mode << " " << k.startZ;
        if (k.alive) {
            EXPECT_NEAR(d.vertices[0].z, k.endZ, 1e-5f) << k.mode << " " << k.startZ;
        }
        HandleFree(c);
    }
    // A mode past 3 comes from a damaged file: the list is refused.
    HGrCloud c = Dropper(0, kZero3);
    const float plane[4] = {0, 0, 1, 0};
    const u32 bad = 4;
    const float damping = 0;
    EXPECT_EQ(GrCloudSetColliders(c, 1, plane, &bad, &damping), 0u);
    HandleFree(c);
}

TEST(GrCloud, OutputCountsAndTheBackToFrontOrder) {
    // The first update lays two particles at z = 0 (the accumulator starts
    // full), the next one each where the emitter is put: z = 3, 1, 2.
    for (u32 flags : {0u, u32(GR_CLOUD_QUADS), u32(GR_CLOUD_FLAT)}) {
        HGrCloud c = GrCloudCreate(0, kZero3, 1, kZero3, 0, 5, 5, flags);
        ASSERT_EQ(GrCloudAddEmitter(c, GR_CLOUD_SPHERE, 0.1f, kZero2, kZero3, kZero2, kZero2,
                                    kZero2, kOne2),
                  0);
        const u32 on = 1;
        for (float z : {0.0f, 3.0f, 1.0f, 2.0f}) {
            PlaceEmitter(c, 0, 0, 0, z);
            GrCloudUpdate(c, 0.1f, 1, &on);
        }
        CIGrGeometry* g = EffectGeometry(c);
        const bool quads = flags != 0;  // the flat flag brings the quads
        EXPECT_EQ(g->GetVertexCount(), quads ? 20u : 15u);
        EXPECT_EQ(g->GetIndexCount(), quads ? 30u : 0u);
        const u32 per = quads ? 4 : 3;
        auto zs = [&](const Drawn& d) {
            std::vector<float> out;
            for (size_t i = 0; i < d.vertices.size(); i += per) {
                float z = 0;
                for (u32 j = 0; j < per; ++j) z += d.vertices[i + j].z;
                out.push_back(z / float(per));
            }
            return out;
        };
        EXPECT_EQ(zs(Draw(c)), (std::vector<float>{0, 0, 3, 1, 2})) << flags;
        // The camera looks along +z: farthest (largest z) first, and the
        // particles keep that order.
        EXPECT_EQ(zs(Draw(c, kGrDrawSortBackToFront)), (std::vector<float>{3, 2, 1, 0, 0})) << flags;
        EXPECT_EQ(zs(Draw(c)), (std::vector<float>{3, 2, 1, 0, 0})) << flags;
        HandleFree(c);
    }
}

TEST(GrCloud, CurvesAndFramesFollowTheirSpecialCases) {
    const float velocity[3] = {0, 0, 0};
    HGrCloud c = Dropper(0, velocity, 1, GR_CLOUD_QUADS);
    const u32 on = 1;
    GrCloudUpdate(c, 1e-6f, 1, &on);
    // One colour key without sizes: one entry for every age.
    const float t0 = 0;
    const u32 red = 0xFFFF0000;
    GrCloudSetColors(c, 1, &t0, &red);
    EXPECT_EQ(Draw(c).vertices[0].color, red);
    // Sizes make a table of 60 entries a second: the one-entry colours are
    // spread over it. The sprite is then 2 across (the size at age 0).
    const float times[2] = {0, 5}, sizes[2] = {2, 4};
    GrCloudSetSizes(c, 2, times, sizes);
    Drawn d = Draw(c);
    EXPECT_EQ(d.vertices[0].color, red);
    EXPECT_NEAR(d.vertices[1].x - d.vertices[0].x, 2, 1e-3f);
    const u32 colors[2] = {0xFF00FF00, 0xFF0000FF};
    GrCloudSetColors(c, 2, times, colors);
    EXPECT_EQ(Draw(c).vertices[0].color, 0xFF00FF00u);
    EXPECT_EQ(Draw(c, kGrDrawHalfColor).vertices[0].color, 0x7F007F00u);
    // Frames: at age 0 entry (first cell mod frame count) = entry 2, grid cell 7 of 4 x 3.
    GrCloudSetTextureFrames(c, 4, 3, 5, 3, 0);
    d = Draw(c);
    EXPECT_FLOAT_EQ(d.vertices[0].u, 0.75f);
    EXPECT_FLOAT_EQ(d.vertices[0].v, 1.0f / 3);
    EXPECT_FLOAT_EQ(d.vertices[2].u, 1.0f);
    EXPECT_FLOAT_EQ(d.vertices[2].v, 2.0f / 3);
    GrCloudSetTextureFrames(c, 0, 3, 0, 3, 0);  // no cells: plain corners
    EXPECT_EQ(Draw(c).vertices[2].u, 1);
    HandleFree(c);
}

TEST(GrCloud, DamagedParametersAreRefused) {
    EXPECT_EQ(GrCloudCreate(0, kZero3, 1, kZero3, 0, 0, 1, 0), nullptr);
    EXPECT_EQ(GrCloudCreate(0, kZero3, 1, kZero3, 0, 2, 1, 0), nullptr);
    EXPECT_EQ(GrCloudCreate(0, kZero3, 1, kZero3, 0, NAN, 1, 0), nullptr);
    HGrCloud c = GrCloudCreate(0, kZero3, 1, kZero3, 0, 1, 2, 0);
    ASSERT_NE(c, nullptr);
    const float backwards[2] = {2, 1}, zeroMass[2] = {0, 1}, infinite[2] = {0, INFINITY};
    struct Case {
        u32 shape;
        float interval;
        const float* shapeRange;
        const float* mass;
    };
    const Case cases[] = {
        {5, 0.1f, kZero2, kOne2}, {0, 0, kZero2, kOne2},        {0, -1, kZero2, kOne2},
        {0, 0.1f, backwards, kOne2}, {0, 0.1f, kZero2, zeroMass}, {0, 0.1f, infinite, kOne2},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GrCloudAddEmitter(c, k.shape, k.interval, k.shapeRange, kZero3, kZero2, kZero2,
                                    kZero2, k.mass),
                  -1);
    HandleFree(c);
}

TEST(GrCloud, ParticlesStopAtTheIndexLimit) {
    // 1e-7 s apart with a life of 100 s: the frame lays no more than 16-bit
    // indices can draw, and the update ends.
    HGrCloud c = GrCloudCreate(0, kZero3, 1, kZero3, 0, 100, 100, GR_CLOUD_QUADS);
    ASSERT_EQ(GrCloudAddEmitter(c, GR_CLOUD_SPHERE, 1e-7f, kZero2, kZero3, kZero2, kZero2, kZero2,
                                kOne2),
              0);
    const u32 on = 1;
    GrCloudUpdate(c, 1, 1, &on);
    GrCloudUpdate(c, 1, 1, &on);
    EXPECT_EQ(EffectGeometry(c)->GetVertexCount(), 4 * kGrCloudMaxParticles);
    const Drawn d = Draw(c);
    EXPECT_EQ(d.indices.back(), 65534);
    HandleFree(c);
}

TEST(GrCloud, DepthSortOrdersDescending) {
    std::vector<GrCloudDepth> items;
    for (u32 i = 0; i < 1000; ++i) items.push_back({float((i * 7919) % 1000) / 10, i});
    std::vector<GrCloudDepth> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const GrCloudDepth& a, const GrCloudDepth& b) { return a.key > b.key; });
    GrCloudSortDepths(items.data(), u32(items.size()));
    for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i].key, expected[i].key) << i;
    // Broken keys (a particle gone to NaN) leave a permutation, never a crash.
    for (u32 i = 0; i < 200; i += 3) items[i].key = NAN;
    GrCloudSortDepths(items.data(), u32(items.size()));
    std::vector<bool> seen(items.size());
    for (const GrCloudDepth& d : items) seen[d.index] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1000);
}

TEST(GrCloud, SurfaceEmittersLayParticlesOnTheSourceModel) {
    // A one-triangle model moved to x = 5: every particle starts on one of
    // its three corners there, whatever the emitter's own path.
    FakeServices fakes;
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const u16 triangle[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, triangle, 0);
    HGrMaterial material = fakes.Material(1, 0, 1, 4);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrTransIdentity(GR_TRANS_MODEL);
    const float at[3] = {5, 0, 0};
    GrTransTranslate(GR_TRANS_MODEL, at);
    GrModelSetTransform(model, 0);
    GrTransIdentity(GR_TRANS_MODEL);

    HGrCloud c = GrCloudCreate(0, kZero3, 0, kZero3, 0, 5, 5, 0);
    ASSERT_EQ(GrCloudAddEmitter(c, GR_CLOUD_SURFACE, 0.1f, kZero2, kZero3, kZero2, kZero2, kZero2,
                                kOne2),
              0);
    const u32 parts[1] = {0};
    GrCloudSetEmitterSource(c, 0, model, 1, parts);
    PlaceEmitter(c, 0, 0, 0, -7);
    const u32 on = 1;
    GrCloudUpdate(c, 1, 1, &on);
    const Drawn d = Draw(c);
    ASSERT_GE(d.vertices.size(), 30u);
    for (size_t i = 0; i < d.vertices.size(); i += 3) {
        const GrEffectVertex& p = d.vertices[i];
        const bool corner = (p.x == 5 && p.y == 0) || (p.x == 6 && p.y == 0) || (p.x == 5 && p.y == 1);
        EXPECT_TRUE(corner && p.z == 0) << i << ": " << p.x << ", " << p.y << ", " << p.z;
    }
    // The cloud holds the model until its emitters go.
    HandleFree(model);
    GrCloudUpdate(c, 0.1f, 1, &on);
    EXPECT_EQ(GrCloudRemoveEmitters(c) > 0, true);
    HandleFree(c);
    HandleFree(geoset);
}

TEST(GrCloud, ABackEndReadsTheSpritesThroughTheCallbackTable) {
    // One particle of size 1 at the origin, drawn under a view turned about
    // z: the quad's edges run along the view matrix's first two rows, and the
    // draw flags reach the cloud (colours halved).
    const float still[3] = {0, 0, 0};
    HGrCloud c = Dropper(0, still, 1, GR_CLOUD_QUADS);
    const u32 on = 1;
    GrCloudUpdate(c, 1e-6f, 1, &on);
    GrTransIdentity(GR_TRANS_VIEW);
    const float axis[3] = {0, 0, 1};
    GrTransRotate(GR_TRANS_VIEW, axis, 0.5f);
    GrView* view = GrViewGetCurrent();
    const GrMatrix& v = GrTransformGetMatrices(view)[0];
    const u32 id = EffectGeometry(c)->Id();
    const GrDdiCallbacks& table = GrDdiCallbackTable;
    EXPECT_EQ(table.DdiGeometryGetFormat(id), 0x109u);
    ASSERT_EQ(table.DdiGeometryGetVertexCount(id), 4u);
    ASSERT_EQ(table.DdiGeometryGetIndexCount(id), 6u);
    GrMatrix part;
    GrMatrixIdentity(&part);
    GrEffectVertex out[4];
    u16 indices[6];
    u32 transformed = 0;
    EXPECT_EQ(table.DdiGeometryOutput(4, out, 0x109, 6, indices, id, GrViewGetId(view), &part,
                                      &transformed, kGrDrawHalfColor),
              1u);
    EXPECT_EQ(transformed, 1u);
    EXPECT_NE(v.m[1], 0);  // the view is turned
    EXPECT_NEAR(out[1].x - out[0].x, v.m[0], 1e-5f);
    EXPECT_NEAR(out[1].y - out[0].y, v.m[1], 1e-5f);
    EXPECT_NEAR(out[0].x - out[3].x, v.m[4], 1e-5f);
    EXPECT_NEAR(out[0].y - out[3].y, v.m[5], 1e-5f);
    EXPECT_EQ(out[0].color, 0x7F7F7F7Fu);
    GrTransIdentity(GR_TRANS_VIEW);
    HandleFree(c);
}
