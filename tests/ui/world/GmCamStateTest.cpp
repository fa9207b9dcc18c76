// The camera's orbit state: easing, unwrapping, the pitch rules, the sea
// plane, the terrain pitch over a profile, the terrain lift of the eye, the
// swept sphere against triangles and the shake curve.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ui/world/GmCamState.h"

namespace {

// The map as a test draws it: a height function over a 96-unit grid.
float (*s_height)(float x, float y) = [](float, float) { return 0.0f; };
u32 s_sightHits = 0;

constexpr float kRect[4] = {-3072, -3072, 3072, 3072};

GmCamMapCalls TestMap() {
    return {
        [](float x, float y) { return s_height(x, y); },
        [](const Vec3&, const Vec3&, float* f) { return *f = 1, s_sightHits; },
        [](const Vec3& from, const Vec3& to, std::vector<Vec3>* points) {
            points->clear();
            const float dx = to.x - from.x, dy = to.y - from.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            const u32 n = u32(length / 24) + 1;
            for (u32 i = 0; i <= n; ++i) {
                const float t = float(i) / float(n);
                const float x = from.x + dx * t, y = from.y + dy * t;
                points->push_back({x, y, s_height(x, y)});
            }
        },
        [](float out[4]) {
            for (u32 i = 0; i < 4; ++i) out[i] = kRect[i];
            return 1u;
        },
        [](u32 out[4]) {
            out[0] = out[1] = 0;
            out[2] = out[3] = 65;
        },
        [](u32 c, u32 j) { return s_height(kRect[0] + 96.0f * float(c), kRect[3] - 96.0f * float(j)); },
    };
}

class GmCamStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        map = TestMap();
        GmCamSetMapHooksForTest(&map);
        s_height = [](float, float) { return 0.0f; };
        s_sightHits = 0;
        GmCamStateReset(&s);
    }
    void TearDown() override { GmCamSetMapHooksForTest(nullptr); }

    GmCamMapCalls map;
    GmCamState s;
};

TEST_F(GmCamStateTest, ATargetJumpOf500SnapsEveryPoint) {
    const float facing[2] = {1, 0};
    s.flags |= kGmCamNoSight;
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {0, 0, -100}, facing, 1.3f);
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {100, 0, -100}, facing, 1.3f);
    EXPECT_LT(s.target.current.x, 100.0f) << "a short move eases";
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {700, 0, -100}, facing, 1.3f);
    EXPECT_EQ(s.target.current.x, 700.0f);
    EXPECT_EQ(s.eye.current.x, s.eye.goal.x);
    EXPECT_EQ(s.reverseEye.current.y, s.reverseEye.goal.y);
}

TEST_F(GmCamStateTest, YawUnwrapsTheShortWay) {
    s.yaw = -3.0f;
    GmCamSetYaw(&s, 3.0f, 0);
    EXPECT_NEAR(s.yaw, 3.2831853f, 1e-4);
    GmCamAddYaw(&s, 0.5f, 1);
    EXPECT_NEAR(s.goalYaw, 3.5f - 6.2831855f, 1e-5) << "wrapped into [-pi, pi]";
    EXPECT_EQ(s.yaw, s.goalYaw);
}

TEST_F(GmCamStateTest, ManualPitchBelowTheTargetCutsTheDistance) {
    const float facing[2] = {1, 0};
    s.flags |= kGmCamNoSight;
    s.pitch = s.goalPitch = -0.5f;
    s.distance = s.goalDistance = 400;
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {0, 0, -1000}, facing, 1.3f);
    EXPECT_NEAR(s.distance, 60 / std::sin(0.5f), 0.05f);
    EXPECT_NEAR(s.distance, 125.15f, 0.05f);
    s.minDistance = 200;
    s.distance = 400;
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {0, 0, -1000}, facing, 1.3f);
    EXPECT_EQ(s.distance, 200.0f) << "never below the minimum";
}

TEST_F(GmCamStateTest, TheTargetStaysAboveTheSeaPlaneAndTheLowerEyeDecidesTheShift) {
    const float facing[2] = {1, 0};
    s.flags |= kGmCamNoSight | kGmCamFree;
    s.pitch = s.goalPitch = 0.5f;
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {0, 0, 0}, facing, 1.3f);
    EXPECT_EQ(s.target.goal.z, -20.0f) << "raised to -20";
    // A pitch below the target puts the eye under the sea plane; the reverse
    // eye sits above: the eye decides.
    GmCamStateReset(&s);
    s.pitch = s.goalPitch = -0.2f;
    s.distance = s.goalDistance = 100;
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {0, 0, -30}, facing, 1.3f);
    const float eyeZ = -30 + 100 * std::sin(0.2f);  // 19.87 below the target
    const float shift = -20 - eyeZ;
    EXPECT_NEAR(s.eye.goal.z, -20.0f, 1e-3);
    EXPECT_NEAR(s.target.goal.z, -30 + shift, 1e-3);
    EXPECT_NEAR(s.reverseEye.goal.z, -20.0f, 1e-3) << "on the other side at the same height";
    // Both above the plane: nothing moves.
    GmCamStateReset(&s);
    s.pitch = s.goalPitch = 0.3f;
    GmCamStateIntegrate(&s, 0.016f, 1.5f, {0, 0, -500}, facing, 1.3f);
    EXPECT_EQ(s.target.goal.z, -500.0f);
}

TEST_F(GmCamStateTest, AutomaticPitchFollowsTheDistance) {
    struct Case {
        float distance, pitch;
    };
    for (Case c : {Case{25, -0.3926991f}, Case{750, 0.5235988f}, Case{400, 0.314f}})
        EXPECT_NEAR(GmCamPitchForDistance(&s, c.distance), c.pitch, 2e-3) << c.distance;
}

TEST_F(GmCamStateTest, ARidgeBehindTheTargetRaisesTheEyePitch) {
    const float back[2] = {1, 0};  // the eye lies toward -x
    const Vec3 target{0, 0, -80};
    EXPECT_EQ(GmCamTerrainPitch(&s, back, 0.224f, 400, target), 0.224f) << "flat ground keeps the pitch";
    s_height = [](float x, float) { return x < -150 && x > -250 ? -300.0f : 0.0f; };
    const float raised = GmCamTerrainPitch(&s, back, 0.224f, 400, target);
    EXPECT_GT(raised, 0.224f);
    // The sight line now clears the first profile point on the ridge (24-unit steps).
    EXPECT_LE(target.z - 168 * std::tan(raised), -300.0f);
    s.flags |= kGmCamFree;
    EXPECT_EQ(GmCamTerrainPitch(&s, back, 0.224f, 400, target), 0.224f) << "the free camera ignores the ground";
}

TEST_F(GmCamStateTest, AProfileTooShortKeepsThePlainPitch) {
    GmCamMapCalls shortLine = map;
    shortLine.terrainLine = [](const Vec3& from, const Vec3&, std::vector<Vec3>* points) {
        points->assign(1, from);
    };
    GmCamSetMapHooksForTest(&shortLine);
    const float dir[2] = {1, 0};
    EXPECT_EQ(GmCamTerrainPitch(&s, dir, 0.3f, 400, {0, 0, -80}), 0.3f);
    // Points that do not advance are passed over.
    shortLine.terrainLine = [](const Vec3& from, const Vec3&, std::vector<Vec3>* points) {
        points->assign({from, {from.x - 30, from.y, -200}, {from.x - 30, from.y, -200}, {from.x - 500, from.y, 0}});
    };
    GmCamSetMapHooksForTest(&shortLine);
    EXPECT_TRUE(std::isfinite(GmCamTerrainPitch(&s, dir, 0.3f, 400, {0, 0, -80})));
}

TEST_F(GmCamStateTest, TheLiftRestsASphereOnASlopeAndLeavesHighEyesAlone) {
    s_height = [](float x, float) { return -0.5f * x; };  // rises toward +x
    const Vec3 below{480, 0, 0};                         // ground at -240
    const Vec3 lifted = GmCamTerrainLift(below, 50);
    // A sphere of radius 50 resting on the plane z = -x/2: the centre lies 50
    // along the normal above the plane.
    const float normal = std::sqrt(1.25f);
    EXPECT_NEAR(lifted.z, -240 - 50 * normal, 1.5f);
    EXPECT_EQ(lifted.x, below.x);
    const Vec3 high{480, 0, -600};
    EXPECT_EQ(GmCamTerrainLift(high, 50).z, -600.0f);
    const Vec3 outside{5000, 0, 0};
    EXPECT_EQ(GmCamTerrainLift(outside, 50).z, 0.0f);
}

// The distance from p to the triangle, by the closest point.
float TriangleDistance(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    auto sub = [](Vec3 u, Vec3 v) { return Vec3{u.x - v.x, u.y - v.y, u.z - v.z}; };
    auto dot = [](Vec3 u, Vec3 v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    auto len = [&](Vec3 u) { return std::sqrt(dot(u, u)); };
    auto seg = [&](Vec3 q, Vec3 u, Vec3 v) {
        const Vec3 uv = sub(v, u);
        float t = dot(sub(q, u), uv) / dot(uv, uv);
        t = std::fmin(1, std::fmax(0, t));
        return len(sub(q, {u.x + uv.x * t, u.y + uv.y * t, u.z + uv.z * t}));
    };
    const Vec3 ab = sub(b, a), ac = sub(c, a);
    const Vec3 n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
    const float nl = len(n);
    const Vec3 nn{n.x / nl, n.y / nl, n.z / nl};
    const float d = dot(sub(p, a), nn);
    const Vec3 q{p.x - nn.x * d, p.y - nn.y * d, p.z - nn.z * d};
    const Vec3 v2 = sub(q, a);
    const float d00 = dot(ab, ab), d01 = dot(ab, ac), d11 = dot(ac, ac), d20 = dot(v2, ab), d21 = dot(v2, ac);
    const float den = d00 * d11 - d01 * d01;
    const float u = (d11 * d20 - d01 * d21) / den, w = (d00 * d21 - d01 * d20) / den;
    if (u >= 0 && w >= 0 && u + w <= 1) return std::fabs(d);
    return std::fmin(seg(p, a, b), std::fmin(seg(p, b, c), seg(p, c, a)));
}

TEST_F(GmCamStateTest, TheSweptSphereAgreesWithABruteForceMarch) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xy(-150, 150), z(-100, 100);
    // The sweep looks 10000 ahead as the lift does; the march the first 1000.
    const float r = 50, limit = 10000, marched = 1000;
    const Vec3 o{0, 0, -600}, d{0, 0, 1};
    u32 contacts = 0, misses = 0, exact = 0;
    for (int i = 0; i < 300; ++i) {
        Vec3 a{xy(rng), xy(rng), z(rng)}, b{xy(rng), xy(rng), z(rng)}, c{xy(rng), xy(rng), z(rng)};
        // Wound so that the normal faces the sphere (up, smaller z).
        const Vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ac{c.x - a.x, c.y - a.y, c.z - a.z};
        if (ab.x * ac.y - ab.y * ac.x > 0) std::swap(b, c);
        // Ground-like: slopes up to 60 degrees. The test starts only with the
        // sphere clear of the triangle's plane, which a near-vertical triangle
        // under the start would fail.
        const Vec3 n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
        if (std::fabs(n.z) < 0.5f * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z)) continue;
        float t = 0;
        const bool hit = GmCamSweepSphere(o, r, d, limit, a, b, c, &t);
        float march = -1;
        for (float s = 0; s < marched; s += 0.05f)
            if (TriangleDistance({o.x, o.y, o.z + s}, a, b, c) <= r) {
                march = s;
                break;
            }
        if (march < 0) {
            EXPECT_TRUE(!hit || t >= marched) << i << " t " << t;
            continue;
        }
        ++contacts;
        // Outside the face the contact is the edge point nearest the plane
        // contact, cast back: exact on the face; on an edge a point of the
        // triangle, so never early but up to about half the radius late; and
        // it can pass a vertex that the sphere only grazes.
        if (!hit) {
            ++misses;
            continue;
        }
        EXPECT_GE(t, march - 0.5f) << i << ": never a contact before the sphere touches";
        EXPECT_LE(t, march + r / 2) << i;
        exact += std::fabs(t - march) <= 1.0f;
    }
    EXPECT_GT(contacts, 30u);
    EXPECT_LE(misses * 10, contacts) << misses << " of " << contacts;
    EXPECT_GE(exact * 10, contacts * 8) << exact << " of " << contacts << " within a unit";
}

TEST_F(GmCamStateTest, TheShakeCurvePassesItsKeysAndItsWeightsSumToOne) {
    GmCamShakeCurve c;
    GmCamShakeStart(&c, 10, 0.1f);
    const Vec3 atB = GmCamShakeValue(&c, 0), atC = GmCamShakeValue(&c, 1);
    EXPECT_NEAR(atB.x, c.b.x, 1e-5);
    EXPECT_NEAR(atB.z, c.b.z, 1e-5);
    EXPECT_NEAR(atC.y, c.c.y, 1e-5);
    GmCamShakeCurve ones;
    ones.a = ones.b = ones.c = {1, 1, 1};
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f}) EXPECT_NEAR(GmCamShakeValue(&ones, t).x, 1.0f, 1e-5) << t;
    const Vec3 oldC = c.c;
    GmCamShakeAdvance(&c, 0.15f);
    EXPECT_NEAR(c.phase, 0.5f, 1e-4);
    EXPECT_EQ(c.b.x, oldC.x) << "one key step";
}

}  // namespace
