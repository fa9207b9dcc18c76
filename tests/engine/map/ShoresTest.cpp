// The shores: their stream, the strips, the wave shapes, the light and the
// window of built cells that follows the camera.

#include "MapKit.h"
#include "engine/map/ShrApi.h"
#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "mapwrite/ShoreWrite.h"

#include <cmath>
#include <cstring>

using namespace maptest;

namespace {

// Each cell is 3072 units square (61440 / 20), the step the ShoreWindow fixture uses to place its
// chains and camera.
const float kRect[4] = {-30720.0f, -30720.0f, 30720.0f, 30720.0f};  // 20 x 20 cells
// The list holds one name and ends with an empty one, hence the second explicit null. Index 0 is
// therefore the only valid name index, and the malformed case below needs only index 1.
const std::u16string kNames = std::u16string(u"surf.tga") + u'\0' + u'\0';

// Points are flat x, y pairs, so {0, 0, 100, 0} is a chain of two points. The height and strength
// set here pass the loader's checks, which lets a malformed case fail through its own single edit.
mapw::ShoreChainRecord Chain(std::vector<float> points, u32 flags = 0, float frequency = 0.0f) {
    mapw::ShoreChainRecord c;
    c.points = std::move(points);
    c.flags = flags;
    c.frequency = frequency;
    c.height = 4.0f;
    c.strength = 0.5f;
    return c;
}

// Returns null when the loader refuses the stream; otherwise the caller must pass the result to
// ShoresDestroy.
Shores* LoadSet(const mapw::ShoreSet& s) {
    const Bytes b = mapw::ShoreStream(s);
    return ShoresLoad(kRect, u32(b.size()), b.data(), kNames.c_str());
}

// A strip vertex is six floats: x, y, z, a packed colour, then the texture coordinates. The colour
// is an integer stored in a float's place, so its bits are copied rather than converted, and alpha
// is the top byte.
u32 Alpha(const std::vector<float>& v, size_t vertex) {
    u32 c;
    std::memcpy(&c, &v[vertex * 6 + 3], 4);
    return c >> 24;
}

}  // namespace

TEST_F(MapFixture, ShoreStreamLoadsChainsAndRefusesMalformedOnes) {
    mapw::ShoreSet good;
    good.chains = {Chain({0, 0, 100, 0}), Chain({0, 0, 10, 10, 20, 0}, 1, 2.0f)};
    Shores* s = LoadSet(good);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ShoresChainCount(s), 2u);
    ShoresDestroy(s);

    // A chain of one point is left out with a line; the layer loads.
    mapw::ShoreSet single = good;
    single.chains.push_back(Chain({5, 5}));
    m_log.Clear();
    s = LoadSet(single);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ShoresChainCount(s), 2u);
    EXPECT_EQ(m_log.Count("Shore chain 2 has 1 points and is left out.\n"), 1u);
    ShoresDestroy(s);

    // Each edit breaks one rule of an otherwise good set. For the point count, 0x20000000 points
    // of two floats come to 2^32 bytes, which is 0 in 32 bits, so a length check multiplied out in
    // u32 would let it through.
    struct Case {
        const char* name;
        void (*change)(mapw::ShoreSet&);
    } cases[] = {
        {"magic", [](mapw::ShoreSet& x) { x.magic = 0x53484F53; }},
        {"version", [](mapw::ShoreSet& x) { x.version = 2; }},
        {"strength above 1", [](mapw::ShoreSet& x) { x.chains[0].strength = 1.5f; }},
        {"strength below 0", [](mapw::ShoreSet& x) { x.chains[0].strength = -0.1f; }},
        {"strength NaN", [](mapw::ShoreSet& x) { x.chains[0].strength = std::nanf(""); }},
        {"name index", [](mapw::ShoreSet& x) { x.chains[1].name = 1; }},
        {"point not finite", [](mapw::ShoreSet& x) { x.chains[0].points[1] = INFINITY; }},
        {"height not finite", [](mapw::ShoreSet& x) { x.chains[0].height = NAN; }},
        {"frequency not finite", [](mapw::ShoreSet& x) { x.chains[0].frequency = INFINITY; }},
        {"point count past the end", [](mapw::ShoreSet& x) { x.chains[1].pointCount = 0x20000000; }},
        {"chain count past the end", [](mapw::ShoreSet& x) { x.chainCount = 3; }},
        {"no end marker", [](mapw::ShoreSet& x) { x.end = false; }},
    };
    for (const Case& c : cases) {
        mapw::ShoreSet bad = good;
        c.change(bad);
        EXPECT_EQ(LoadSet(bad), nullptr) << c.name;
    }
    const Bytes whole = mapw::ShoreStream(good);
    // Only the size shrinks; the buffer behind it stays whole. A loader that reads past the given
    // size would find valid bytes and succeed, which this loop would catch.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(ShoresLoad(kRect, u32(n), whole.data(), kNames.c_str()), nullptr) << n;
}

// An open chain of two points: one quad with both line vertices clear (the
// chain's ends), edge vertices pushed out along the left normal by 6/7 of the
// texture's height, and the quad facing the sky.
TEST(ShoreStrip, AnOpenPairMakesOneQuadWithClearEnds) {
    // The second field is 0 for an open chain and 1 for a closed one; height and strength follow.
    ShoreStripChain c{{0, 0, 100, 0}, 0, 4.0f, 0.5f};
    const float cell[4] = {0, 0, 0, 0};
    std::vector<float> v;
    std::vector<u16> ix;
    // With a texture height of 112 the push is 112 * 6 / 7 = 96. The segment runs along +x, so its
    // left normal is (0, 1) and the edge lands at y = 96.
    ShoreStripBuild(c, cell, 128, 112, &v, &ix);
    ASSERT_EQ(v.size(), 4u * 6);
    ASSERT_EQ(ix.size(), 6u);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Alpha(v, k), 0u) << k;
    // Vertex 0: the edge of the first point, (0, 96) at z (h - 1) / 2; vertex 1 the line at z h - 1.
    EXPECT_FLOAT_EQ(v[1], 96.0f);
    EXPECT_FLOAT_EQ(v[2], 1.5f);
    EXPECT_FLOAT_EQ(v[6 + 2], 3.0f);
    // Vertex 2 is the edge of the second point, as edge and line vertices alternate. Its u is 100
    // * 7 / 6 / 128, about 0.911; the tolerance allows for the approximate length.
    EXPECT_NEAR(v[6 * 2 + 4], 100.0f * 7.0f / 6.0f / 128.0f, 0.005f) << "u runs with the (quickly taken) length";
    for (size_t t = 0; t < ix.size(); t += 3) {
        const float* a = &v[6 * ix[t]];
        const float* b = &v[6 * ix[t + 1]];
        const float* d = &v[6 * ix[t + 2]];
        // This is the z part of the triangle's cross product in index order. Up is negative z
        // here, so a negative value means the face points upwards.
        const float z = (d[0] - b[0]) * (a[1] - b[1]) - (d[1] - b[1]) * (a[0] - b[0]);
        EXPECT_LT(z, 0.0f) << "triangle " << t / 3 << " faces the sky";
    }
    // A three-point chain's middle line vertex carries the strength.
    ShoreStripChain three{{0, 0, 100, 0, 200, 0}, 0, 4.0f, 0.5f};
    // The same vectors are passed again, and the exact size checked next shows that the build
    // replaces their contents instead of appending. The middle alpha is 0.5 * 255 = 127.5, cut to
    // 127.
    ShoreStripBuild(three, cell, 128, 112, &v, &ix);
    ASSERT_EQ(v.size(), 6u * 6);
    EXPECT_EQ(Alpha(v, 3), 127u);
    EXPECT_EQ(Alpha(v, 5), 0u);
}

// The normal at a point sums the left normals of one segment each side for a
// closed chain of fewer than 8 points, two otherwise.
TEST(ShoreStrip, TheNormalWindowFollowsTheChainsSize) {
    auto normalAt = [](const std::vector<float>& p, u32 i, s32 k) {
        const s32 n = s32(p.size() / 2);
        float sx = 0, sy = 0;
        // Segment j runs from point j to j + 1, so k = 1 at point 0 takes segments -1 and 0. The
        // signed index and the double modulo turn -1 into the last segment, since % keeps the sign
        // in C++.
        for (s32 j = s32(i) - k; j <= s32(i) + k - 1; ++j) {
            const s32 a = ((j % n) + n) % n, b = (a + 1) % n;
            // The left normal of (dx, dy) is (-dy, dx). The terms are summed at full length, so a
            // longer segment pulls the result more strongly.
            sx -= p[2 * b + 1] - p[2 * a + 1];
            sy += p[2 * b] - p[2 * a];
        }
        const float l = std::sqrt(sx * sx + sy * sy);
        return std::pair<float, float>{sx / l, sy / l};
    };
    const std::vector<float> four = {0, 0, 300, 40, 280, 500, -20, 260};
    const std::vector<float> eight = {0, 0, 150, -30, 300, 40, 320, 300, 280, 500, 100, 520, -20, 260, -40, 100};
    // The corner is deliberately away from zero: the positions expected below are the chain's own
    // coordinates plus the push, with no cell offset taken off.
    const float cell[4] = {-1000, -1000, 0, 0};
    struct Case {
        const std::vector<float>* points;
        s32 k;
    } cases[] = {{&four, 1}, {&eight, 2}};
    for (const Case& c : cases) {
        ShoreStripChain chain{*c.points, 1, 0.0f, 1.0f};
        std::vector<float> v;
        std::vector<u16> ix;
        ShoreStripBuild(chain, cell, 128, 70, &v, &ix);
        const u32 n = u32(c.points->size() / 2);
        // A closed chain repeats its first point to shut the ring, so four points give five vertex
        // pairs, or 10 vertices.
        ASSERT_EQ(v.size(), size_t(2 * (n + 1)) * 6) << n;
        for (u32 i = 0; i < n; ++i) {
            const auto [nx, ny] = normalAt(*c.points, i, c.k);
            // One pair takes 12 floats, so 12 * i is the edge vertex of point i. The push is 70 *
            // 6 / 7 = 60.
            EXPECT_NEAR(v[12 * i], (*c.points)[2 * i] + nx * 60.0f, 1e-3f) << n << " point " << i;
            EXPECT_NEAR(v[12 * i + 1], (*c.points)[2 * i + 1] + ny * 60.0f, 1e-3f) << n << " point " << i;
        }
    }
}

// Up to phase 0.5 the offset follows a sine, after it a slower cosine; both give 1.0625 - 1 =
// 0.0625 at the join. The later alphas fit 0.9 * 255 * cos(pi * (phase - 0.5)): 229 at 0.5, 162 at
// 0.75 and 7 at 0.99.
TEST(ShoreWaves, PhasesShapeTheOffsetAndTheFade) {
    struct Case {
        float phase, offset;
        u32 alpha;
    } cases[] = {
        {0.5f, 0.0625f, 229},  // a still chain
        {0.0f, -1.0f, 127},
        {0.25f, float(std::sin(0.25 * 3.141592653589793) * 1.0625 - 1.0), 127},
        {0.75f, float(std::cos(0.25 * 3.141592653589793 / 2.0) * 1.0625 - 1.0), 162},
        {0.99f, float(std::cos(0.49 * 3.141592653589793 / 2.0) * 1.0625 - 1.0), 7},
    };
    for (const Case& c : cases) {
        float offset;
        u32 alpha;
        ShorePhaseShape(c.phase, &offset, &alpha);
        EXPECT_NEAR(offset, c.offset, 1e-6f) << c.phase;
        EXPECT_EQ(alpha, c.alpha) << c.phase;
    }
}

TEST(ShoreLight, TheColourIsTheLitSumClamped) {
    Shores* s = ShoresCreate(kRect);
    const u8 diffuse[3] = {0, 100, 200}, ambient[3] = {50, 50, 50};  // b, g, r
    ShoresSetLight(s, {0, 0, 0.5f}, diffuse, 0.8f, ambient, 0.5f);
    u8 c[3];
    ShoresGetColour(s, c);
    // The inputs are in b, g, r order but the result starts with red, so c[0] uses element 2. The
    // direction's z scales the diffuse part: 200 * 0.8 * 0.5 + 50 * 0.5 is about 105.
    EXPECT_EQ(c[0], u8(std::floor((200 * 0.8f / 255 * 0.5f + 50 * 0.5f / 255) * 255)));
    EXPECT_EQ(c[2], u8(std::floor((50 * 0.5f / 255) * 255)));
    // Red would come to -200 + 5 here, so the sum has to be clamped before it becomes a byte.
    ShoresSetLight(s, {0, 0, -1.0f}, diffuse, 1.0f, ambient, 0.1f);
    ShoresGetColour(s, c);
    EXPECT_EQ(c[0], 0) << "a light from below is clamped";
    ShoresDestroy(s);
}

namespace {

// The mask has 17 words of 17 bits, centred on the camera's cell at word 8, bit 8. It is at file
// scope because the hook takes a plain function, which cannot capture fixture state.
u32 s_mask[17];
const u32* Mask() {
    return s_mask;
}

class ShoreWindow : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        ShoresSetVisibleMaskForTest(Mask);
        for (u32& w : s_mask) w = 0x1FFFF;
        // One long zigzag chain along every row of cells, so every cell has a strip.
        mapw::ShoreSet set;
        // Each chain stays 100 to 300 units into its own row, so a row of cells meets exactly one
        // chain. Row 0 has frequency 0 and stays still, which the water level test relies on.
        for (s32 row = 0; row < 20; ++row) {
            std::vector<float> points;
            const float y = kRect[1] + 100.0f + 3072.0f * float(row);
            for (s32 x = 0; x < 20; ++x)
                points.insert(points.end(), {kRect[0] + 3072.0f * float(x) + 10.0f, y + float(x % 2) * 200.0f});
            // The last point lies 10 units short of the right edge, which carries the chain across
            // the last column as well.
            points.insert(points.end(), {kRect[2] - 10.0f, y + 100.0f});
            set.chains.push_back(Chain(points, 0, row == 0 ? 0.0f : 0.5f));
        }
        m_shores = LoadSet(set);
        ASSERT_NE(m_shores, nullptr);
    }
    void TearDown() override {
        // The shores hold graphics models, so they go before the device. The mask hook is cleared
        // too, or later tests would still see this fixture's mask.
        ShoresDestroy(m_shores);
        ShoresSetVisibleMaskForTest(nullptr);
        HandleFree(m_device);
        MapFixture::TearDown();
    }
    // The camera in cell (cx, cy), at a point inside it.
    static Vec3 At(s32 cx, s32 cy, float dx = 1500.0f) {
        return {kRect[0] + 3072.0f * float(cx) + dx, kRect[1] + 3072.0f * float(cy) + 1500.0f, -300.0f};
    }
    RecordingBackEnd m_back;
    HGrDevice m_device = nullptr;
    Shores* m_shores = nullptr;
};

}  // namespace

TEST_F(ShoreWindow, TheWindowFollowsTheCameraCellByCell) {
    m_log.Clear();
    ShoresUpdate(m_shores, At(0, 0), 0.0f, 0.0f);
    s32 w[4];
    ShoresGetWindow(m_shores, w);
    // The window is first x, first y, end x, end y, with the ends exclusive: five cells before the
    // camera's cell and five from it on. Cell 0 would give -5 to 5, clipped to 0 to 5.
    EXPECT_EQ(std::vector<s32>(w, w + 4), (std::vector<s32>{0, 0, 5, 5})) << "clipped at the corner";
    // Rows 0 to 4 are in view with one chain each, so 25 cells log only five lines.
    EXPECT_EQ(m_log.Count("Could not get texture dimensions for shore texture.\n"), 5u) << "once per chain in view";

    ShoresUpdate(m_shores, At(10, 10), 0.0f, 0.0f);
    ShoresGetWindow(m_shores, w);
    EXPECT_EQ(std::vector<s32>(w, w + 4), (std::vector<s32>{5, 5, 15, 15}));
    // Indexed row first and relative to cell 5, so before[4][4] is cell (9, 9).
    HHandle before[10][10][2];
    for (s32 j = 0; j < 10; ++j)
        for (s32 i = 0; i < 10; ++i) {
            ShoresCellModels(m_shores, 5 + i, 5 + j, before[j][i]);
            ASSERT_NE(before[j][i][0], nullptr) << i << "," << j;
            ASSERT_NE(before[j][i][1], nullptr);
        }
    // Inside the cell: nothing changes.
    ShoresUpdate(m_shores, At(10, 10, 2900.0f), 0.0f, 0.0f);
    HHandle now[2];
    ShoresCellModels(m_shores, 9, 9, now);
    EXPECT_EQ(now[0], before[4][4][0]);
    // One cell along x: column 5 goes, column 15 comes, the rest keep their models.
    ShoresUpdate(m_shores, At(11, 10), 0.0f, 0.0f);
    ShoresGetWindow(m_shores, w);
    EXPECT_EQ(std::vector<s32>(w, w + 4), (std::vector<s32>{6, 5, 16, 15}));
    for (s32 j = 0; j < 10; ++j) {
        // Starts at 1 because column 5 has left the window. Equal handles show that the remaining
        // cells were kept, not rebuilt.
        for (s32 i = 1; i < 10; ++i) {
            ShoresCellModels(m_shores, 5 + i, 5 + j, now);
            EXPECT_EQ(now[0], before[j][i][0]) << i << "," << j;
        }
        ShoresCellModels(m_shores, 15, 5 + j, now);
        EXPECT_NE(now[0], nullptr) << "built";
        ShoresCellModels(m_shores, 5, 5 + j, now);
        EXPECT_EQ(now[0], nullptr) << "released";
    }
    // Every visible cell gives its two models; none when the view sees nothing.
    TArray<HHandle> list;
    // 10 x 10 cells with two models each. The mask reaches eight cells either side of the camera,
    // so it covers the whole window.
    EXPECT_EQ(ShoresCollectVisible(m_shores, &list), 200u);
    EXPECT_EQ(list.Count(), 200u);
    for (u32& word : s_mask) word = 0;
    s_mask[8] = 1u << 8;  // the camera's own cell
    // Drops the 200 earlier handles, so list[0] below can only come from the next call.
    list.SetCount(0);
    EXPECT_EQ(ShoresCollectVisible(m_shores, &list), 2u);
    ShoresCellModels(m_shores, 11, 10, now);
    EXPECT_EQ(list[0], now[0]);
}

// The strips follow the water up but never below the ground plane.
TEST_F(ShoreWindow, WaterLevelLiftsTheStrips) {
    struct Case {
        float surface, z;
    } cases[] = {{-12.0f, -12.0f}, {5.0f, 0.0f}};
    for (const Case& c : cases) {
        // Cell (2, 0) lies on the still chain of row 0, so the elapsed time adds no wave movement
        // to the height. The camera's cell is the same in both cases, so the second update must
        // move strips already built.
        ShoresUpdate(m_shores, At(2, 0), 0.25f, c.surface);
        HHandle models[2];
        ShoresCellModels(m_shores, 2, 0, models);
        ASSERT_NE(models[0], nullptr);
        // Element 11 is the z translation of the 3 x 4 transform. Smaller z is higher, so the
        // expected value is the lesser of the surface and 0: -12 stays, 5 becomes 0.
        for (HHandle m : models) EXPECT_EQ(GrModelGetTransformSlot(GrModelFromHandle(m), 0)->m[11], c.z) << c.surface;
    }
}
