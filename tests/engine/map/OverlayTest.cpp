// Map overlays through their handles, and the terrain decals they lie on.

#include "MapKit.h"
#include "engine/map/MapOverlay.h"
#include "graphics/mesh/GrBuild.h"
#include "terrain/TrnDecal.h"

#include <cmath>

using namespace maptest;

namespace {

// Each TEST_F here starts with an open current map that has terrain, a fixed camera and a white
// texture shared by the overlays. The death test stays off this fixture and builds its own map
// inside the child process.
class OverlayTest : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        ASSERT_EQ(MapOpen(u"(null)", 0, nullptr, 0), 1u);
        ASSERT_NE(MapGetCurrent()->terrain, nullptr);
        // Sets a known camera to start from. The rebuild test later moves the eye to (0, -500,
        // -800), which has to differ from this one to count as a change.
        MapUpdateView({0, -1000, -300}, {0, 0, 0}, 0, {0, 0, -1}, nullptr);
        const u8 white[4] = {255, 255, 255, 255};
        m_texture = GrTextureCreateColorEx(white, 0);
    }
    void TearDown() override {
        HandleClose(m_texture);
        MapFixture::TearDown();
    }
    // Makes a one-layer circle, passing the addresses of the texture and of the flags as arrays of
    // one entry. The caller owns the returned handle and closes it.
    HMapOverlay Ring(float radius, u32 flags = MAP_OVERLAY_ALPHA_PULSE) {
        return MapOverlayCreateCircle(radius, 1, &m_texture, &flags);
    }
    // Returns a copy taken at the time of the call, so a test has to ask again after each step
    // that may change the overlay.
    static MapOverlayState State(HMapOverlay h) {
        MapOverlayState s;
        MapOverlayGetState(h, &s);
        return s;
    }
    // Draws the current map into a list that is thrown away. What the tests look at is the side
    // effect on the overlay: its rebuild count and its model.
    static void Draw(u32 clock = 0) {
        TArray<HHandle> list(16);
        u32 fog = 0;
        u8 colour[4];
        MapDraw(&list, nullptr, {clock, &fog, colour});
    }
    static void Place(HMapOverlay h, float x, float y) {
        const float rotation[2] = {1, 0};
        MapOverlaySetPlacement(h, {x, y, 0, 0}, rotation);
    }
    HHandle m_texture = nullptr;
};

const u8 kOpaque[4] = {255, 0, 0, 255};

// The slopes are linear, so a triangle lies on the plane whatever its size. At (100, -50) the
// height is -25 - 6.25 - 40 = -71.25.
float PlaneHeight(float x, float y) {
    return -0.25f * x + 0.125f * y - 40.0f;
}
// Folds along x = 0. The grid starts at -3072 and 32 steps of 96 lead to 0, so the fold falls on a
// grid line and flat triangles can still match it.
float Ridge(float x, float) {
    return -std::fabs(x) * 0.5f;
}

}  // namespace

TEST_F(OverlayTest, CreationSizesAndTextureScale) {
    HMapOverlay h = Ring(0.5f);
    ASSERT_NE(h, nullptr);
    MapOverlayState s = State(h);
    // The requested radius of 0.5 is raised to 1, and the scale follows the raised value: 0.5 / 1
    // = 0.5.
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_EQ(s.textureScale[0], 0.5f);
    EXPECT_EQ(s.flags & 1u, 1u);
    MapOverlaySetRadius(h, 40.0f);
    EXPECT_EQ(State(h).textureScale[1], 0.5f / 40.0f);
    const float rect[4] = {0, 0, 30, 40};
    MapOverlaySetRect(h, rect);
    s = State(h);
    // The radius becomes half the diagonal of the 30 by 40 rectangle: sqrt(900 + 1600) / 2 = 25.
    // Bit 0 of the flags, set for a circle, is cleared by the change of shape.
    EXPECT_EQ(s.radius, 25.0f);
    EXPECT_EQ(s.textureScale[1], -1.0f / 40.0f);
    EXPECT_EQ(s.flags & 1u, 0u);
    HandleClose(h);

    MapSetCurrent(nullptr);
    EXPECT_EQ(Ring(10), nullptr);
    EXPECT_EQ(m_log.Count("MapOverlayCreateCircle: no current map"), 1u);
}

TEST_F(OverlayTest, RebuildsOnlyWhenMovedOrTheCameraChanges) {
    HMapOverlay h = Ring(50);
    Place(h, 100, 100);
    Draw();
    EXPECT_EQ(State(h).rebuilds, 0u) << "base alpha 0: neither rebuilt nor drawn";
    MapOverlaySetColor(h, kOpaque);
    Draw();
    EXPECT_EQ(State(h).rebuilds, 1u);
    EXPECT_NE(State(h).model, nullptr);
    Place(h, 200, 100);
    Place(h, 200, 100);
    Draw();
    Draw();
    EXPECT_EQ(State(h).rebuilds, 2u) << "the same placement twice marks one rebuild";
    const Vec3 eye = {0, -500, -800}, target = {0, 0, 0}, up = {0, 0, -1};
    MapUpdateView(eye, target, 0, up, nullptr);
    MapUpdateView(eye, target, 0, up, nullptr);
    Draw();
    Draw();
    EXPECT_EQ(State(h).rebuilds, 3u) << "one camera change, one rebuild";
    // Values from the server that are not finite leave the overlay as it was.
    const float rotation[2] = {1, 0};
    MapOverlaySetPlacement(h, {NAN, 0, 0, 0}, rotation);
    MapOverlaySetRadius(h, INFINITY);
    // Two values are refused, but a single message contains this text. The count has to be
    // adjusted if the wording of either refusal changes.
    EXPECT_EQ(m_log.Count("not finite"), 1u);
    EXPECT_EQ(State(h).radius, 50.0f);
    Draw();
    EXPECT_EQ(State(h).rebuilds, 3u);
    HandleClose(h);
}

TEST_F(OverlayTest, AnimationAndParameterCheck) {
    const u32 flags[2] = {MAP_OVERLAY_ALPHA_PULSE | MAP_OVERLAY_SCALE_PULSE, MAP_OVERLAY_ALPHA_PULSE};
    const HHandle textures[2] = {m_texture, m_texture};
    HMapOverlay h = MapOverlayCreateCircle(10, 2, textures, flags);
    MapOverlaySetColor(h, kOpaque);
    // Both layers pulse in alpha with default parameters: 128 at time 0, the peak of 255 at 1 and
    // 128 again at 2. Layer 1 lacks the scale flag, so its scale stays exactly 1.
    EXPECT_EQ(MapOverlayAlphaAt(h, 0, 0.0), 128);
    EXPECT_EQ(MapOverlayAlphaAt(h, 0, 1.0), 255);
    EXPECT_EQ(MapOverlayAlphaAt(h, 0, 2.0), 128);
    EXPECT_NEAR(MapOverlayScaleAt(h, 0, 0.0), 2.0f / 1.8f, 1e-6f);
    EXPECT_EQ(MapOverlayScaleAt(h, 1, 0.0), 1.0f);
    EXPECT_TRUE(MapOverlayCheckParams(h));
    // The two ring entries of a selection style: scale amplitude and frequency of layer 0.
    const MapOverlayParam ring[2] = {{0, 3, 0.25f}, {0, 5, 0.333333f}};
    MapOverlaySetParams(h, 2, ring);
    EXPECT_EQ(MapOverlayGetParam(h, 0, 3), 0.25f);
    EXPECT_EQ(MapOverlayGetParam(h, 1, 3), 0.1f);
    HandleClose(h);
}

// The whole setup runs inside the lambda because EXPECT_DEATH executes it in a child process. The
// map, texture and overlay it leaves open therefore do not exist in the parent.
TEST(OverlayDeathTest, AlphaPulsesMustAgree) {
    ExeIoEnsureStarted();
    auto differ = [] {
        mapw::Map m;
        MapSetCurrent(Load(mapw::Write(m)));
        const u32 flags[2] = {MAP_OVERLAY_ALPHA_PULSE, MAP_OVERLAY_ALPHA_PULSE};
        const u8 white[4] = {255, 255, 255, 255};
        HHandle t = GrTextureCreateColorEx(white, 0);
        const HHandle textures[2] = {t, t};
        HMapOverlay h = MapOverlayCreateCircle(10, 2, textures, flags);
        // Gives layer 1 another value for parameter 0 than layer 0 has. With both layers pulsing
        // in alpha, that difference is what makes the check abort.
        const MapOverlayParam p = {1, 0, 0.25f};
        MapOverlaySetParams(h, 1, &p);
    };
    EXPECT_DEATH(differ(), "parameters fail the check");
}

TEST_F(OverlayTest, ADetachedOverlayOutlivesItsMap) {
    HMapOverlay h = Ring(30);
    MapOverlaySetColor(h, kOpaque);
    Place(h, 0, 0);
    Draw();
    // A model has to exist before the map goes, or the null model expected afterwards would prove
    // nothing.
    ASSERT_NE(State(h).model, nullptr);
    MapSetCurrent(nullptr);  // destroys the map
    MapOverlayState s = State(h);
    EXPECT_EQ(s.attached, 0u);
    EXPECT_EQ(s.model, nullptr);
    Place(h, 10, 10);  // stored, nothing else
    MapOverlaySetRadius(h, 5);
    // The getter hands out a handle that the caller has to close, even when the overlay is
    // detached.
    HHandle t = MapOverlayGetTexture(h, 0);
    EXPECT_NE(t, nullptr);
    HandleClose(t);
    HandleClose(h);  // the last handle frees it (ASan checks)
}

TEST_F(OverlayTest, DecalsLieOnTheTerrainAndCoverTheShape) {
    TrnTerrain* t = MapGetCurrent()->terrain;
    struct Case {
        // The first circle lies well inside the map, the second straddles the fold of the ridge,
        // and the third is centred on a corner of the map, so that clipping leaves a quarter of
        // it.
        float (*height)(float, float);
        float circle[3];
    } cases[] = {{PlaneHeight, {100, -50, 130}}, {Ridge, {0, 0, 200}}, {PlaneHeight, {-3072, 3072, 100}}};
    for (const Case& c : cases) {
        SetTerrainHeights(t, c.height);
        std::vector<Vec3> points;
        std::vector<u16> indices;
        TrnDecalCircleMesh(t, c.circle, &points, &indices);
        ASSERT_FALSE(points.empty());
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const Vec3& p : points) {
            EXPECT_NEAR(p.z, c.height(p.x, p.y), 1e-3f) << p.x << " " << p.y;
            EXPECT_GE(p.x, -3072.0f);  // nothing off the map
            EXPECT_LE(p.y, 3072.0f);
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        // Exact equality requires the circle's outermost points to be vertices. For the corner
        // case x1 is -3072 + 100 = -2972, while x0 is clipped from -3172 to -3072.
        EXPECT_EQ(x1, std::min(c.circle[0] + c.circle[2], 3072.0f));
        EXPECT_EQ(x0, std::max(c.circle[0] - c.circle[2], -3072.0f));
        EXPECT_EQ(y1, std::min(c.circle[1] + c.circle[2], 3072.0f));
        EXPECT_EQ(indices.size() % 3, 0u);
        // Interior vertices sit on the 96-unit grid lines.
        for (const Vec3& p : points) {
            if (p.x != x0 && p.x != x1) {
                EXPECT_EQ(std::fmod(p.x + 3072.0f, 96.0f), 0.0f);
            }
        }
    }

    // A turned square: every vertex inside it (or on its edges) and on the plane.
    SetTerrainHeights(t, PlaneHeight);
    const float q[8] = {0, -100, 100, 0, 0, 100, -100, 0};
    std::vector<Vec3> points;
    std::vector<u16> indices;
    TrnDecalPolygonMesh(t, q, &points, &indices);
    ASSERT_FALSE(indices.empty());
    double area = 0;
    for (size_t k = 0; k < indices.size(); k += 3) {
        const Vec3 &a = points[indices[k]], &b = points[indices[k + 1]], &c = points[indices[k + 2]];
        // The absolute value makes the winding irrelevant. A gap lowers the sum and an overlap
        // raises it; the square has diagonals of 200, hence 200 * 200 / 2 = 20000.
        area += 0.5 * std::fabs(double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x));
    }
    EXPECT_NEAR(area, 20000.0, 1.0);
    for (const Vec3& p : points) {
        EXPECT_LE(std::fabs(p.x) + std::fabs(p.y), 100.0f + 1e-3f);
        EXPECT_NEAR(p.z, PlaneHeight(p.x, p.y), 1e-3f);
    }
}
