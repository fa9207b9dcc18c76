// The generic view: facing and turning, ground queries, the model's axes on
// slopes, the distance fade and the cylinder pick, and the label rule with
// its notifications.

#include "AvKit.h"

#include <cmath>

using namespace avtest;

namespace {

// Exercises the view's per-frame work against a stub map and agents that the tests move by hand. A
// test places an agent, adds a view for it, changes the agent or the map, then calls Update and
// reads the view's flags, axes, opacity or the broadcasts it caused. Heights run downwards: up is
// negative z, so standing above the ground means a smaller z. Many checks depend on state left by
// the preceding Update, so the order and number of those calls matter.
constexpr float kPi = 3.14159265358979f;

class AvViewTest : public AvTest {
protected:
    // The agent is created before its view, since the view takes its starting position and facing
    // from it. No test in this class deletes the view after handing it to AvAddView.
    TestView* Add(u32 id, float x, float y, u32 kind = kAvKindChar, float fx = 1, float fy = 0) {
        Agent(id, x, y, fx, fy);
        auto* v = new TestView(id, kind);
        EXPECT_TRUE(AvAddView(v));
        return v;
    }
};

TEST_F(AvViewTest, AZeroFacingFacesPlusX) {
    TestView* v = Add(1, 0, 0, kAvKindChar, 0, 0);
    EXPECT_EQ(v->facing[0], 1.0f);
    EXPECT_EQ(v->facing[1], 0.0f);
    EXPECT_EQ(v->facingAngle, 0.0f);
}

TEST_F(AvViewTest, TurningIsFastForLargeDifferencesAndSnapsBelowADegree) {
    struct Case {
        float target;   // the agent's facing angle; the view faces 0
        float expect;   // the view's angle after 0.1 s
        u32 bit;        // the turning bit
    } cases[] = {
        {kPi, 2.0f, ViewTurningLeft},               // 20 rad/s
        {0.1f, 0.1f, ViewTurningLeft},              // the 5 rad/s step cut to the difference
        {-0.1f, -0.1f, ViewTurningRight},
        {0.5f * kPi / 180.0f, 0.5f * kPi / 180.0f, ViewTurningLeft},  // snaps
        {-0.7f, -0.5f, ViewTurningRight},          // 5 rad/s minimum
    };
    u32 id = 1;
    for (const Case& c : cases) {
        AgAgent* a = Agent(id, 100.0f * float(id), 0);
        auto* v = new TestView(id, kAvKindChar);
        AvAddView(v);
        // As a float kPi lies slightly above pi, so its sine is a tiny negative number and the
        // angle of that vector can come out near -pi, a right turn. The exact vector (-1, 0) keeps
        // the half turn a left one.
        if (c.target == kPi) Face(a, -1, 0);
        else Face(a, std::cos(c.target), std::sin(c.target));
        v->Update(0.1f);
        EXPECT_NEAR(v->facingAngle, c.expect, 1e-4f) << c.target;
        EXPECT_NEAR(v->facing[0], std::cos(c.expect), 1e-4f);
        // Even the case that snaps within a single update must report its turning bit.
        EXPECT_EQ(v->flags & (ViewTurningLeft | ViewTurningRight), c.bit) << c.target;
        ++id;
    }
}

TEST_F(AvViewTest, TurningBitsClearOnlyWhenTheFacingIsReached) {
    AgAgent* a = Agent(1, 0, 0);
    auto* v = new TestView(1, kAvKindChar);
    AvAddView(v);
    Face(a, -1, 0);
    // The first step covers 2.0 of the 3.14 rad. The 0.01 s step leaves it short of the goal, and
    // a full second at 5 rad/s or more is ample for the rest.
    v->Update(0.1f);
    EXPECT_TRUE(v->flags & ViewTurningLeft);
    v->Update(0.01f);  // still turning
    EXPECT_TRUE(v->flags & ViewTurningLeft);
    v->Update(1.0f);   // arrives at the angle
    EXPECT_TRUE(v->flags & ViewTurningLeft) << "the step that arrives still counts as turning";
    v->Update(0.1f);   // the vector snaps to the agent's
    // Exact equality works because the vector is now the agent's own; one computed from the angle
    // would keep a small rounding error in y.
    EXPECT_EQ(v->facing[0], -1.0f);
    EXPECT_EQ(v->facing[1], 0.0f);
    EXPECT_NE(v->flags & (ViewTurningLeft | ViewTurningRight), 0u);
    // Only an update that begins with the facing already equal to the agent's clears the bits, so
    // they outlast the arrival by one more update.
    v->Update(0.1f);
    EXPECT_EQ(v->flags & (ViewTurningLeft | ViewTurningRight), 0u);
}

TEST_F(AvViewTest, StandingStillOnPlaneZeroAsksTheMapNothingNew) {
    Map().a = 0.01f;
    TestView* v = Add(1, 500, 0);
    v->Update(0.1f);
    EXPECT_EQ(Map().queries, 0u) << "not moved since it was made";
    // Moves the agent behind the view's back; the view notices at its next Update and makes one
    // query for the new point.
    AgStoreFind(1, 1)->pos.x = 600;
    v->Update(0.1f);
    const u32 asked = Map().queries;
    EXPECT_EQ(asked, 1u);
    // The ground at x 600 is at z 6, and one unit above it is 5 because z grows downwards.
    EXPECT_FLOAT_EQ(v->position.z, 6.0f - 1.0f) << "one unit above the ground";
    for (int k = 0; k < 5; ++k) v->Update(0.1f);
    EXPECT_EQ(Map().queries, asked);
}

TEST_F(AvViewTest, OnAnotherPlaneTheGroundIsAskedAgainOnlyAfterAFailure) {
    Agent(1, 300, 0, 1, 0, 2);
    auto* v = new TestView(1, kAvKindChar);
    AvAddView(v);
    v->Update(0.1f);
    // Taken as a baseline after the first update, so the later checks count only additional
    // queries.
    const u32 asked = Map().queries;
    v->Update(0.1f);
    EXPECT_EQ(Map().queries, asked) << "same point, last query succeeded";
    AgStoreFind(1, 1)->pos.x = 301;
    // Failure is switched on together with a move, because at an unchanged point with a good last
    // answer the view would not ask at all.
    Map().fail = 1;
    v->Update(0.1f);
    EXPECT_TRUE(v->flags & ViewNoGround);
    EXPECT_EQ(Map().queries, asked + 1);
    v->Update(0.1f);
    EXPECT_EQ(Map().queries, asked + 2) << "a failed query is retried";
    Map().fail = 0;
    v->Update(0.1f);
    EXPECT_FALSE(v->flags & ViewNoGround);
    const u32 settled = Map().queries;
    v->Update(0.1f);
    EXPECT_EQ(Map().queries, settled);
}

// A person placed while the map cannot answer (its model came before the map
// was current) stands still on plane 0: it asks again until it stands on the
// ground, then asks no more.
TEST_F(AvViewTest, AStillViewWhoseModelFoundNoGroundAsksUntilItStandsOnIt) {
    Map().a = 0.01f;
    TestView* v = Add(1, 500, 0);
    const HModel model = MakeModel(0x900);
    Map().fail = 1;
    // Attaching a model looks for the ground at once: the flag is set before any Update, and z
    // stays at 0 as there was no answer to use.
    v->AttachModel(model);
    ASSERT_TRUE(v->flags & ViewNoGround);
    EXPECT_EQ(v->position.z, 0.0f);
    v->Update(0.1f);
    EXPECT_TRUE(v->flags & ViewNoGround) << "the map still cannot answer";
    Map().fail = 0;
    v->Update(0.1f);
    EXPECT_FALSE(v->flags & ViewNoGround);
    EXPECT_FLOAT_EQ(v->position.z, 5.0f - 1.0f) << "one unit above the ground";
    const u32 asked = Map().queries;
    for (int k = 0; k < 5; ++k) v->Update(0.1f);
    EXPECT_EQ(Map().queries, asked) << "standing on the ground, it asks no more";
}

TEST_F(AvViewTest, OnASlopeTheModelsAxesStayPerpendicularInTheFacingsPlane) {
    Map().a = 0.3f;
    Map().b = -0.2f;
    const HModel plain = MakeModel(0x900);
    const HModel leaning = MakeModel(0x901, 20, 100, 0x10000);
    // The second case depends on this model bit, so the test stops here if the model was built
    // without it.
    ASSERT_EQ(ModelGetDataFlags(leaning) & 0x8, 0x8u);
    struct Case {
        HModel model;
        u32 tilt;
        const char* what;
    } cases[] = {{plain, 1, "up = normal"}, {leaning, 0, "lean along the facing"}, {plain, 0, "upright"}};
    u32 id = 1;
    for (const Case& c : cases) {
        // A unit vector, 0.36 + 0.64 = 1, off both axes, so that mixing up x and y would show.
        const float fx = 0.6f, fy = 0.8f;
        Agent(id, 100.0f * float(id), 50, fx, fy);
        auto* v = new TestView(id, kAvKindChar);
        AvAddView(v);
        // Set before the model is attached, since the axes are read straight after AttachModel
        // with no Update between.
        v->SetGroundTilt(c.tilt);
        v->AttachModel(c.model);
        const Vec3 f = v->forward, u = v->up;
        EXPECT_NEAR(f.x * u.x + f.y * u.y + f.z * u.z, 0.0f, 1e-5f) << c.what;
        EXPECT_NEAR(f.x * f.x + f.y * f.y + f.z * f.z, 1.0f, 1e-5f) << c.what;
        // In the vertical plane of the facing: no part across it.
        EXPECT_NEAR(f.x * -fy + f.y * fx, 0.0f, 1e-5f) << c.what;
        // With tilt on, up follows the ground normal and may lean sideways; the sideways check on
        // up therefore belongs to the leaning case only.
        if (c.tilt) {
            EXPECT_NEAR(u.x, v->groundNormal.x, 1e-6f);
            EXPECT_NEAR(u.z, v->groundNormal.z, 1e-6f);
        } else if (c.model == leaning) {
            EXPECT_NEAR(u.x * -fy + u.y * fx, 0.0f, 1e-5f) << "leans only along the facing";
            EXPECT_LT(u.z, -0.9f);
        } else {
            EXPECT_EQ(u.x, 0.0f);
            EXPECT_EQ(u.y, 0.0f);
            EXPECT_EQ(u.z, -1.0f);
        }
        ++id;
    }
}

TEST_F(AvViewTest, FadeWithDistanceAndThePickBeyondIt) {
    AvSetCamera({0, 0, 0}, {1, 0, 0});
    struct Case {
        float x;
        u8 maxOpacity;
        u8 expect;
    } cases[] = {{4800, 255, 204}, {4700, 255, 255}, {4700, 100, 100}, {5001, 255, 0}, {4750, 255, 255}};
    u32 id = 1;
    for (const Case& c : cases) {
        TestView* v = Add(id++, c.x, 0);
        v->SetMaxOpacity(c.maxOpacity);
        v->UpdateDistanceFade();
        EXPECT_EQ(v->opacity, c.expect) << c.x;
        // Goes in as the farthest distance allowed and comes back as the distance of the hit.
        float t = 10000;
        // The ray starts 100 units short of the view, 50 above its base, and meets the cylinder at
        // 80, so the radius is 20. A view faded to 0 must not be hit.
        const s32 hit = v->Pick({c.x - 100, 0, -50}, {1, 0, 0}, &t);
        EXPECT_EQ(hit != 0, c.expect != 0) << c.x;
        if (hit) {
            EXPECT_NEAR(t, 80.0f, 1e-3f);
        }
    }
}

TEST_F(AvViewTest, InCinematicModeOnlyKeepFadeViewsKeepTheirMaximum) {
    // Both views stand far inside the distance where fading starts, so only the cinematic flag and
    // the keep-fade setting can make their opacities differ.
    TestView* plain = Add(1, 100, 0);
    TestView* kept = Add(2, 200, 0);
    plain->SetMaxOpacity(40);
    kept->SetMaxOpacity(40);
    kept->SetKeepFade(1);
    AvSetManagerFlags(kAvManCinematic);
    plain->UpdateDistanceFade();
    kept->UpdateDistanceFade();
    EXPECT_EQ(plain->opacity, 255);
    EXPECT_EQ(kept->opacity, 40);
}

TEST_F(AvViewTest, TheLabelRule) {
    struct Case {
        u32 flags;
        u32 visible, nearOnly;
        s32 priority;
    } cases[] = {
        {0, 0, 0, -6},
        {ViewLabelled, 1, 0, -6},
        {ViewHighlighted | ViewRinged, 1, 0, -4},
        {ViewRinged, 1, 0, -5},
        {ViewMatchA, 1, 0, -6},
        {ViewNearRay, 1, 0, -6},
        {ViewMatchB | ViewNearFocus, 1, 1, -6},
        {ViewMatchB, 0, 0, -6},
        {ViewNearFocus, 0, 0, -6},
        {ViewMatchB | ViewNearFocus | ViewNoNearLabel, 0, 0, -6},
        {ViewMatchB | ViewNearFocus | ViewLabelled, 1, 0, -6},
        {ViewLabelled | ViewHidden, 0, 0, -6},
        {ViewMatchB | ViewNearFocus | ViewHidden | ViewHighlighted, 0, 0, -4},
    };
    // Priority starts at -6; a ring raises it to -5 and a highlight to -4, and the two together do
    // not add up. Hiding a view removes its label but leaves the priority as computed.
    for (const Case& c : cases) {
        // Neither 9 nor a priority of 0 is an expected result, so a rule that returned 0 without
        // writing its outputs would be caught.
        u32 nearOnly = 9;
        s32 priority = 0;
        EXPECT_EQ(AvLabelRule(c.flags, &nearOnly, &priority), c.visible) << std::hex << c.flags;
        EXPECT_EQ(nearOnly, c.nearOnly) << std::hex << c.flags;
        EXPECT_EQ(priority, c.priority) << std::hex << c.flags;
    }
}

TEST_F(AvViewTest, ANearLabelHidesWhenTheViewLeavesTheFocusAndPriorityChangesUpdate) {
    // The filter is set before the view is added, as the match bit is checked right after
    // AvAddView.
    AvSetFilterB(kAvKindChar);
    AgAgent* a = Agent(1, 1000, 0);
    auto* v = new TestView(1, kAvKindChar);
    v->label = u"Name";
    AvAddView(v);
    EXPECT_TRUE(v->flags & ViewMatchB);
    v->Update(0.1f);
    ASSERT_TRUE(v->flags & ViewNearFocus);
    EXPECT_EQ(Count(UI_MSG_AGENT_LABEL_SHOW), 1u);
    v->SetHighlighted(1);
    // The highlight moves the priority from -6 to -4. The assertion also guards the next line,
    // which needs at least one broadcast to read.
    ASSERT_EQ(Count(UI_MSG_AGENT_LABEL_UPDATE), 1u) << "only the priority changed";
    EXPECT_EQ(Broadcasts().back().priority, -4);
    v->SetHighlighted(0);
    // Cleared after the highlight is taken off, so that whatever this sent is not counted with the
    // hide.
    Broadcasts().clear();
    a->pos.x = 1600;
    v->Update(0.1f);
    EXPECT_FALSE(v->flags & ViewNearFocus);
    ASSERT_EQ(Count(UI_MSG_AGENT_LABEL_HIDE), 1u);
    EXPECT_EQ(Broadcasts().back().agent, 1u);
    // With another rule bit the label stays.
    a->pos.x = 1000;
    v->Update(0.1f);
    // Labelled makes the label visible on its own, no longer only near the focus, so leaving the
    // focus must not send a hide.
    v->SetLabelled(1);
    Broadcasts().clear();
    a->pos.x = 1600;
    v->Update(0.1f);
    EXPECT_EQ(Count(UI_MSG_AGENT_LABEL_HIDE), 0u);
}

TEST_F(AvViewTest, AStraightDownRayIsNeverNearButStillPicks) {
    TestView* v = Add(1, 0, 0);
    // The direction has no horizontal part and so no heading to measure nearness along; the answer
    // is false even though the ray runs through the view's own x and y.
    EXPECT_FALSE(v->NearRay({0, 0, -500}, {0, 0, 1}, 5000, 0.025f));
    float t = 5000;
    v->Pick({0, 0, -500}, {0, 0, 1}, &t);  // runs without the ground-plane division
}

TEST_F(AvViewTest, GetAttachPointFallsBackToHalfTheHeight) {
    TestView* v = Add(1, 10, 20);
    Vec3 p;
    // No model is attached, so there is no attachment point to look up and the view's own position
    // is used. The result is 50 less in z, which is higher up.
    v->GetAttachPoint(100, &p);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.z, v->position.z - 50.0f);
}

}  // namespace
