// Selection, hover and the candidate: the marks on the views, the
// notification, the candidate search with its hysteresis, hiding, and the
// ids from server events that have no view.

#include "AvKit.h"

#include "avatars/AvManager.h"
#include "avatars/AvSelect.h"
#include "engine/map/Map.h"
#include "engine/map/MapOverlay.h"
#include "net/LogCapture.h"

using namespace avtest;

namespace {

// Drives the selection code through its setters and its tick, then reads the outcome from the
// getters, the flags on the agent views and the recorded broadcasts. The fixture puts the focus
// point at the origin and places character views around it. The notification checks clear the
// broadcast list first, so that what they count comes from the step under test. The ground marker
// test opens a map of its own and closes it at the end.
class AvSelectTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvSetFocusPoint({0, 0, 0});
    }
    // A character view at (x, y); the camera looks along +y.
    AgentView* Char(u32 id, float x, float y, u32 allegiance = 1) {
        // The view must exist before Flags can read it. Allegiance 3 is what the tests use for a
        // hostile character; the default of 1 is not hostile.
        Agent(id, x, y);
        AvCreateCharView(id, id);
        SetCharacter(id, allegiance, 1);
        return AvGetView(id);
    }
    // Other flag bits are masked off so that a test can compare for equality. The view is
    // dereferenced directly, so the id must have one.
    static u32 Flags(u32 id) { return AvGetView(id)->flags & (ViewRinged | ViewLabelled | ViewHighlighted); }
    static const AvTargetChanged& LastTarget() {
        // Searched from the back to get the newest one. The result refers into the broadcast list
        // and must not be read after a clear.
        for (auto it = Broadcasts().rbegin(); it != Broadcasts().rend(); ++it)
            if (it->code == UI_MSG_TARGET_CHANGED) return it->target;
        // ADD_FAILURE does not end the test, so a zeroed static keeps the returned reference
        // valid.
        static AvTargetChanged none = {};
        ADD_FAILURE() << "no target notification";
        return none;
    }
};

TEST_F(AvSelectTest, PointingRingsTheHoverAndLabelsTheCandidateUnlessTheHoverIsHostile) {
    Char(1, 0, 100);
    Char(2, 50, 100);
    Char(3, -50, 100, 3);
    // The second argument becomes the candidate, as r.candidate shows further down. With nothing
    // pointed at, the candidate itself carries the ring.
    AvSelectSetTargets(0, 1);
    EXPECT_EQ(Flags(1), u32(ViewRinged));

    AvSelectSetHover(2);
    EXPECT_EQ(AvSelectGetMarked(), 2u);
    EXPECT_EQ(Flags(2), u32(ViewRinged));
    EXPECT_EQ(Flags(1), u32(ViewLabelled)) << "the candidate is labelled while another is pointed at";

    AvSelectSetHover(3);
    EXPECT_EQ(Flags(3), u32(ViewRinged));
    EXPECT_EQ(Flags(2), 0u);
    EXPECT_EQ(Flags(1), 0u) << "pointing at a hostile character labels nothing";

    // Moving off gives the ring back to the candidate.
    Broadcasts().clear();
    // The hover goes from 3 to 0 and the mark moves to 1, so both report a change. The candidate
    // was 1 throughout and reports none.
    AvSelectSetHover(0);
    EXPECT_EQ(Flags(1), u32(ViewRinged));
    EXPECT_EQ(Flags(3), 0u);
    ASSERT_EQ(Count(UI_MSG_TARGET_CHANGED), 1u);
    const AvTargetChanged& r = LastTarget();
    EXPECT_EQ(r.marked, 1u);
    EXPECT_EQ(r.markedChanged, 1u);
    EXPECT_EQ(r.candidate, 1u);
    EXPECT_EQ(r.candidateChanged, 0u);
    EXPECT_EQ(r.hover, 0u);
    EXPECT_EQ(r.hoverChanged, 1u);

    Broadcasts().clear();
    AvSelectSetTargets(0, 1);
    EXPECT_EQ(Count(UI_MSG_TARGET_CHANGED), 0u) << "nothing changed, nothing sent";
}

TEST_F(AvSelectTest, ScoresOfHostilesByDistanceAndDirection) {
    const float ahead[2] = {0, 1};
    // Equal bounds of 0 demand a score of exactly zero. For {1000, 577} the cosine is 577 / 1154.5
    // = 0.4998, just under the limit.
    struct Case {
        float dx, dy, low, high;
    } cases[] = {
        {0, 0.5f, 0.99f, 1.01f},         // straight ahead, very near
        {0, 0, 0.99f, 1.01f},            // on the focus point
        {1000.0f, 577.0f, 0.0f, 0.0f},   // cosine below 0.5, far
        {168.0f, 0.0f, 0.0f, 0.0f},      // to the side, 168 away
        {-168.0f, -1.0f, 0.0f, 0.0f},    // behind
        {0, 1000.0f, 0.766f, 0.767f},    // ahead: the far weight alone
    };
    for (const Case& c : cases) {
        const float s = AvSelectScore(c.dx, c.dy, ahead);
        EXPECT_GE(s, c.low) << c.dx << ", " << c.dy;
        EXPECT_LE(s, c.high) << c.dx << ", " << c.dy;
    }
}

TEST_F(AvSelectTest, TheCandidateKeepsItsPlaceWhileTheBoostLasts) {
    Char(1, 0, 1000, 3);
    AvSelectSetAutoTarget(1);
    EXPECT_EQ(AvSelectGetCandidate(), 1u) << "the switch searches at once";
    EXPECT_FLOAT_EQ(AvSelectGetBoost(), 0.2f);
    EXPECT_EQ(Flags(1), u32(ViewRinged));

    // 5 % better than the candidate: (12500 - 425) = 1.05 x (12500 - 1000).
    Char(2, 0, 425, 3);
    // Zero seconds leaves the boost of 0.2 whole; the two ticks of 0.1 that follow use it up.
    AvSelectTick(0.0f);
    EXPECT_EQ(AvSelectGetCandidate(), 1u) << "within the 10 % margin";
    AvSelectTick(0.1f);  // the search runs every second frame
    AvSelectTick(0.1f);
    EXPECT_EQ(AvSelectGetCandidate(), 2u) << "the margin is gone with the boost";
    EXPECT_EQ(Flags(2), u32(ViewRinged));
    EXPECT_EQ(Flags(1), 0u);

    // A rival more than 10 % better wins at once, boost or not.
    Char(3, 0, 0.5f, 3);
    // Agent 3 scores about 1 against about 0.8 for agent 2, well past the margin. Two ticks cover
    // the search's rhythm of every second frame.
    AvSelectTick(0.0f);
    AvSelectTick(0.0f);
    EXPECT_EQ(AvSelectGetCandidate(), 3u);
    AvSelectSetAutoTarget(0);
    EXPECT_EQ(AvSelectGetCandidate(), 0u);
}

TEST_F(AvSelectTest, ItemCandidatesTakeTheNearestItemWithin200) {
    Agent(4, 150, 0);
    AvCreateItemView(4, 1);
    Agent(5, 120, 0);
    AvCreateItemView(5, 1);
    Agent(6, 0, 190);
    AvCreateItemView(6, 1);
    // The distances are 150, 120 and 190. Agent 6 lies straight ahead and still loses, so
    // direction does not make up for distance here.
    AvSelectSetItemCandidates(1);
    EXPECT_EQ(AvSelectGetCandidate(), 5u);
    AvRemoveItemView(5);
    EXPECT_EQ(AvSelectGetCandidate(), 0u) << "a removed candidate is cleared";
    // The place stays empty until a tick searches again; then 150 beats 190.
    AvSelectTick(0);
    EXPECT_EQ(AvSelectGetCandidate(), 4u);
}

TEST_F(AvSelectTest, HidingAndShowingRestoresWhatStillHasAView) {
    Char(1, 0, 100);
    Char(2, 0, 200);
    AvSelectSelect(1);
    AvSelectSetHover(2);
    EXPECT_EQ(Flags(1), u32(ViewHighlighted));
    AvHideAllViews();
    EXPECT_EQ(AvSelectGetSelected(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    EXPECT_EQ(Flags(1), 0u);
    // The refused request must not overwrite the remembered selection: after showing, agent 1 is
    // selected again, not 2.
    AvSelectSelect(2);
    EXPECT_EQ(AvSelectGetSelected(), 0u) << "nothing is selected while hidden";
    AvShowAllViews();
    EXPECT_EQ(AvSelectGetSelected(), 1u);
    EXPECT_EQ(AvSelectGetHover(), 2u);
    EXPECT_EQ(Flags(1), u32(ViewHighlighted));

    AvHideAllViews();
    // The remembered selection loses its view while hidden and has nothing to return to; the hover
    // on agent 2 is restored independently of it.
    AvRemoveCharView(1);
    AvShowAllViews();
    EXPECT_EQ(AvSelectGetSelected(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 2u);
}

// A move order's marker: one ring on the terrain that the next order moves,
// gone while the views are hidden; none without a map.
TEST_F(AvSelectTest, AMoveOrderMarksItsPointWithOneGroundRing) {
    AvPlaceGroundMarker({10, 20, 5});
    EXPECT_EQ(AvSelectGetGroundMarker(), nullptr) << "no map, no overlay";
    ASSERT_EQ(MapOpen(u"(null)", 0, nullptr, 0), 1u);
    // The NaN step expects the place of the step before it, so a refused point leaves the marker
    // standing where it was.
    struct Step {
        Vec3 at;
        float x, y;  // where the marker stands after it
    } steps[] = {
        {{10, 20, 5}, 10, 20},
        {{-30, 40, 0}, -30, 40},
        {{__builtin_nanf(""), 0, 0}, -30, 40},  // refused with a log line
    };
    HHandle first = nullptr;
    kvtest::LogCapture log;
    for (const Step& st : steps) {
        AvPlaceGroundMarker(st.at);
        HHandle m = AvSelectGetGroundMarker();
        ASSERT_NE(m, nullptr);
        if (!first) first = m;
        EXPECT_EQ(m, first) << "one marker, moved";
        MapOverlayState state;
        MapOverlayGetState(m, &state);
        EXPECT_EQ(state.position.x, st.x);
        EXPECT_EQ(state.position.y, st.y);
        EXPECT_EQ(state.position.plane, 0u);
        EXPECT_EQ(state.radius, kAvGroundMarkerRadius);
        EXPECT_EQ(state.color[3], 255) << "drawn";
        EXPECT_EQ(state.attached, 1u);
    }
    EXPECT_EQ(log.Count("AvSelectPlaceGroundMarker: the point is not finite"), 1u);
    EXPECT_FLOAT_EQ(MapOverlayGetParam(first, 0, 5), 0.333333f) << "the pointer ring's pulse";

    AvHideAllViews();
    EXPECT_EQ(AvSelectGetGroundMarker(), nullptr);
    AvPlaceGroundMarker({0, 0, 0});
    EXPECT_EQ(AvSelectGetGroundMarker(), nullptr) << "not while hidden";
    AvShowAllViews();
    AvPlaceGroundMarker({0, 0, 0});
    EXPECT_NE(AvSelectGetGroundMarker(), nullptr);
    // Stopping removes the marker while the map is still open; the map is closed after it.
    AvSelectStop();
    EXPECT_EQ(AvSelectGetGroundMarker(), nullptr);
    MapClose();
}

TEST_F(AvSelectTest, AHoverWhoseViewWentIsRememberedUntilItReturns) {
    Char(7, 0, 100);
    AvSelectSetHover(7);
    AvRemoveCharView(7);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    // Nothing sets the hover again: creating the view is enough to bring the remembered id back,
    // ring included.
    AvCreateCharView(7, 7);
    EXPECT_EQ(AvSelectGetHover(), 7u);
    EXPECT_EQ(Flags(7), u32(ViewRinged));
}

TEST_F(AvSelectTest, IdsWithoutAViewAreLoggedAndTakenAsNone) {
    Char(1, 0, 100);
    AvSelectSelect(1);
    AvSelectSetHover(1);
    kvtest::LogCapture log;
    // The hover on agent 1 is cleared rather than kept, so an id without a view acts like 0.
    AvSelectSetTargets(99, 98);
    EXPECT_EQ(log.Count("AvSelectSetTargets: agent 99 has no view"), 1u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    AvSelectSelect(77);
    EXPECT_EQ(log.Count("AvSelectSelect: agent 77 has no view"), 1u);
    EXPECT_EQ(AvSelectGetSelected(), 0u);
    EXPECT_EQ(Flags(1), 0u);
}

}  // namespace
