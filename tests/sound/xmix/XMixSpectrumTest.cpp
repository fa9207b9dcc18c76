#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "XMixVoiceRig.h"
#include "sound/xmix/xmix_geometry.h"
#include "sound/xmix/xmix_spectrum.h"

namespace {

using xmixtest::VoiceRig;

// The clipped magnitude of bin k of the windowed block, in double precision.
double NaiveBin(const std::vector<float>& x, u32 k, s32 window) {
    const size_t n = x.size();
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double p = 2.0 * M_PI * double(i) / double(n);
        double w = 1.0;
        switch (window) {
        case 1: w = 1.0 - std::fabs(2.0 * double(i) / double(n) - 1.0); break;
        case 2: w = 0.54 - 0.46 * std::cos(p); break;
        case 3: w = 0.5 * (1.0 - std::cos(p)); break;
        case 4: w = 0.42 - 0.5 * std::cos(p) + 0.08 * std::cos(2.0 * p); break;
        case 5: w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2.0 * p) - 0.01168 * std::cos(3.0 * p); break;
        default: break;
        }
        // Every sample starts with an imaginary part of 1e-8.
        sum += std::complex<double>(w * double(x[i]) / double(n), double(1e-8f)) * std::polar(1.0, -p * double(k));
    }
    return std::min(1.0, 2.5 * std::abs(sum));
}

TEST(XMixSpectrum, MatchesADirectTransformForEveryWindow) {
    const u32 n = 1024;
    std::vector<float> x(n);
    for (u32 i = 0; i < n; ++i) {
        x[i] = float(0.3 * std::sin(2.0 * M_PI * 37.0 * i / n) + 0.2 * std::cos(2.0 * M_PI * 201.3 * i / n));
    }
    // The ring starts mid-way: the newest n samples wrap around its end.
    std::vector<float> ring(2 * n);
    for (u32 i = 0; i < n; ++i) ring[(i + 1500) % (2 * n)] = x[i];
    for (s32 window = 0; window <= 6; ++window) {
        std::vector<float> values(n / 2, -1.0f);
        ASSERT_EQ(XMixFftSpectrum(ring.data(), 1500, 2 * n, values.data(), n, 0, 1, window), kXMixOk);
        for (u32 k = 0; k + 1 < n / 2; ++k) {
            ASSERT_NEAR(values[k], NaiveBin(x, k, window == 6 ? 0 : window), 1e-4) << window << " bin " << k;
        }
        EXPECT_EQ(values[n / 2 - 1], 0.0f);
    }
    // The largest size, at a spread of bins.
    const u32 big = 16384;
    std::vector<float> y(big);
    for (u32 i = 0; i < big; ++i) y[i] = float(0.4 * std::sin(2.0 * M_PI * 1000.5 * i / big));
    std::vector<float> values(big / 2);
    ASSERT_EQ(XMixFftSpectrum(y.data(), 0, big, values.data(), big, 0, 1, 3), kXMixOk);
    for (u32 k = 0; k + 1 < big / 2; k += 97) ASSERT_NEAR(values[k], NaiveBin(y, k, 3), 1e-4) << k;
    for (u32 k : {999u, 1000u, 1001u, 1002u}) ASSERT_NEAR(values[k], NaiveBin(y, k, 3), 1e-4) << k;
}

TEST(XMixSpectrum, AFullScaleSineLightsItsBinAndTheChannelAnswersItsCounts) {
    VoiceRig rig(1024);
    // A sine at bin 16 of 1024 that loops whole.
    std::vector<float> sine(1024);
    for (u32 i = 0; i < 1024; ++i) sine[i] = float(std::sin(2.0 * M_PI * 16.0 * i / 1024.0));
    SampleSoftware* sample = rig.sample(kXMixFormatFloat, 1, 1024, sine.data());
    sample->mode = kXMixModeLoopNormal;
    ChannelSoftware* v = rig.voices[0];
    std::vector<float> values(16385);
    EXPECT_EQ(v->getWaveData(values.data(), 16, 0), kXMixErrInvalidHandle);  // nothing played yet
    rig.play(0, sample);
    EXPECT_EQ(v->getSpectrum(values.data(), 32, 0, 0), kXMixErrInvalidParam);
    EXPECT_EQ(v->getSpectrum(values.data(), 512, 1, 0), kXMixErrInvalidParam);  // a mono sound
    EXPECT_EQ(v->getWaveData(values.data(), 16, 0), kXMixOk);  // makes the history
    for (s32 i = 0; i < 17; ++i) rig.mix(1024);
    ASSERT_EQ(v->getSpectrum(values.data(), 512, 0, 0), kXMixOk);
    EXPECT_NEAR(values[16], 1.0f, 1e-6);
    for (u32 k = 0; k < 511; ++k) {
        if (k != 16) {
            ASSERT_LT(values[k], 1e-3) << k;
        }
    }
    EXPECT_EQ(v->getSpectrum(values.data(), 64, 0, 0), kXMixOk);
    ASSERT_EQ(v->getWaveData(values.data(), 16384, 0), kXMixOk);
    for (u32 i = 0; i < 16384; ++i) ASSERT_EQ(values[i], sine[i % 1024]) << i;
    EXPECT_EQ(v->getWaveData(values.data(), 16385, 0), kXMixErrInvalidParam);
    EXPECT_EQ(v->getWaveData(values.data(), 16, 1), kXMixErrInvalidParam);
}

// A square of side 2 at z, facing -z (vertices counter-clockwise seen from -z).
struct Square {
    Square(float z, float direct, u32 extra = 0) {
        const float v[12] = {-1, -1, z, -1, 1, z, 1, 1, z, 1, -1, z};
        std::copy(std::begin(v), std::end(v), vertices);
        polygon.flags = 4 | extra;
        polygon.directOcclusion = direct;
        polygon.reverbOcclusion = direct;
        polygon.vertices = vertices;
    }
    float vertices[12];
    GeometryPolygon polygon = {};
};

struct World {
    World() {
        std::memset(&geometry, 0, sizeof(geometry));
        const float origin[3] = {0, 0, 0};
        GeometryTreeInit(&geometry.tree, origin, 0.01f);
        for (s32 i = 0; i < 3; ++i) geometry.rotation[4 * i] = geometry.inverse[4 * i] = 1.0f;
    }
    ~World() { GeometryTreeRelease(&geometry.tree); }
    void add(Square& s) {
        s.polygon.dirtyNext = geometry.dirty;
        geometry.dirty = &s.polygon;
    }
    GeometrySegment line(float x, float y, float z0, float z1) {
        GeometrySegment s = {{x, y, z0}, {x, y, z1}, 1.0f, 1.0f};
        GeometryTestLine(&geometry, &s);
        return s;
    }
    GeometryObject geometry;
};

TEST(XMixGeometry, PolygonsOccludeTheLinesThroughThem) {
    World world;
    Square near(1.0f, 0.5f, kGeometryDoubleSided), far(2.0f, 0.5f, kGeometryDoubleSided);
    world.add(near);
    world.add(far);
    ASSERT_EQ(GeometryUpdate(&world.geometry), kXMixOk);
    EXPECT_FALSE(near.polygon.flags & kGeometryDegenerate);
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 3).direct, 0.25f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 3, 0).direct, 0.25f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 1.5f).direct, 0.5f);
    EXPECT_FLOAT_EQ(world.line(5, 0, 0, 3).direct, 1.0f);
    // Through a vertex and along an edge count as inside.
    EXPECT_FLOAT_EQ(world.line(1, 1, 0, 1.5f).direct, 0.5f);
    EXPECT_FLOAT_EQ(world.line(1, 0, 0, 1.5f).direct, 0.5f);
    // The world box covers both polygons.
    EXPECT_LE(world.geometry.worldMin[2], 1.0f);
    EXPECT_GE(world.geometry.worldMax[2], 2.0f);
    // A moved geometry tests in its own space.
    world.geometry.position[0] = 10.0f;
    EXPECT_FLOAT_EQ(world.line(10, 0, 0, 3).direct, 0.25f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 3).direct, 1.0f);
}

TEST(XMixGeometry, SingleSidedStoppingAndDegeneratePolygons) {
    World world;
    Square front(1.0f, 0.5f);  // single-sided, normal towards -z
    world.add(front);
    ASSERT_EQ(GeometryUpdate(&world.geometry), kXMixOk);
    EXPECT_NEAR(front.polygon.normal[2], -1.0f, 1e-6);
    // From its front (start at -z, in front of a -z normal) nothing occludes.
    EXPECT_FLOAT_EQ(world.line(0, 0, 0, 3).direct, 1.0f);
    EXPECT_FLOAT_EQ(world.line(0, 0, 3, 0).direct, 0.5f);

    // Below 0.05 the rest is not tested.
    std::vector<Square> walls;  // outlives the tree that indexes them
    walls.reserve(4);
    World stack;
    for (s32 i = 0; i < 4; ++i) walls.emplace_back(1.0f + float(i), 0.9f, kGeometryDoubleSided);
    for (Square& s : walls) stack.add(s);
    ASSERT_EQ(GeometryUpdate(&stack.geometry), kXMixOk);
    GeometrySegment s = {{0, 0, 0}, {0, 0, 5}, 1.0f, 1.0f};
    EXPECT_EQ(GeometryTestLine(&stack.geometry, &s), 0);
    EXPECT_FLOAT_EQ(s.direct, 0.1f * 0.1f);
    EXPECT_EQ(s.start[2], 0.0f);  // the segment's points come back as they were

    // All vertices on a line: degenerate, the normal left as summed (zero).
    float line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    GeometryPolygon flat = {};
    flat.flags = 3;
    flat.vertices = line;
    World other;
    other.geometry.dirty = &flat;
    ASSERT_EQ(GeometryUpdate(&other.geometry), kXMixOk);
    EXPECT_TRUE(flat.flags & kGeometryDegenerate);
    EXPECT_EQ(flat.normal[0], 0.0f);
    // A polygon taken out of the tree no longer occludes; the rest still do.
    GeometryTreeRemove(&walls[1].polygon.item);
    for (Square& w : walls) w.polygon.directOcclusion = w.polygon.reverbOcclusion = 0.5f;
    GeometrySegment again = {{0, 0, 0}, {0, 0, 5}, 1.0f, 1.0f};
    EXPECT_EQ(GeometryTestLine(&stack.geometry, &again), 1);
    EXPECT_FLOAT_EQ(again.direct, 0.125f);
    // Inactive polygons are left out when refreshed.
    walls[2].polygon.flags |= kGeometryInactive;
    stack.add(walls[2]);
    ASSERT_EQ(GeometryUpdate(&stack.geometry), kXMixOk);
    GeometrySegment third = {{0, 0, 0}, {0, 0, 5}, 1.0f, 1.0f};
    GeometryTestLine(&stack.geometry, &third);
    EXPECT_FLOAT_EQ(third.direct, 0.25f);
}

}  // namespace
