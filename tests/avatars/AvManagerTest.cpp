// The manager: its table, hiding, the highlight filters, the visibility and
// area queries against a brute-force walk of the same cells and masks,
// picking and target cycling.

#include "AvKit.h"

#include "base/rtl/Random.h"

#include <algorithm>
#include <set>

using namespace avtest;

namespace {

// Each view shares its id with an agent, so a test moves the agent and looks at the view. Picks
// read what the last Stamp found, so a test that adds views calls Stamp before it picks.
class AvManagerTest : public AvTest {
protected:
    // The agent is placed before the view that stands for it is added. The caller must not delete
    // the returned view; the one test whose view is refused deletes its own.
    TestView* Add(u32 id, float x, float y, u32 kind = kAvKindChar, float radius = 20, float fx = 1, float fy = 0) {
        Agent(id, x, y, fx, fy);
        auto* v = new TestView(id, kind, radius);
        EXPECT_TRUE(AvAddView(v));
        return v;
    }
    // Stamps the views around the camera eye, as the frame's render pass does.
    void Stamp() {
        TArray<HModel> out;
        AvCollectRenderModels(&out, 0.1f);
        EXPECT_EQ(out.Count(), 0u);
    }
};

TEST_F(AvManagerTest, RemovingTheHighestIdShrinksTheTableToTheNextView) {
    Add(3, 0, 0);
    Add(7, 10, 0);
    TestView* top = Add(40, 20, 0);
    // The count is the highest id plus one, not the number of views: three views with a top id of
    // 40 give 41, and without 40 the next id down gives 7 + 1 = 8.
    EXPECT_EQ(AvGetViewTableCount(), 41u);
    AvRemoveView(top);
    EXPECT_EQ(AvGetViewTableCount(), 8u);
    AvRemoveView(AvGetView(3));
    EXPECT_EQ(AvGetViewTableCount(), 8u) << "a lower id leaves the count";
    EXPECT_EQ(AvGetView(3), nullptr);
    // Id 500 lies past the end of the table, which must give null just as the empty slot 3 does.
    EXPECT_EQ(AvGetView(500), nullptr);
}

TEST_F(AvManagerTest, AnIdAboveTheAgentStoresLimitIsRefused) {
    // The agent itself is made, so a missing agent can't be what refuses the view.
    Agent(kAgMaxAgentId + 1, 0, 0);
    auto* v = new TestView(kAgMaxAgentId + 1, kAvKindChar);
    EXPECT_FALSE(AvAddView(v));
    // A refused view still belongs to the caller. After a successful add this delete would be
    // wrong.
    delete v;
    EXPECT_EQ(AvGetViewTableCount(), 0u);
}

TEST_F(AvManagerTest, HidingNestsAndNewViewsFollowIt) {
    TestView* v = Add(1, 0, 0);
    // The calls return the nesting level: hides take it from 0 to -1 and -2, shows bring it back
    // through -1 to 0, and views appear again only at 0.
    EXPECT_EQ(AvHideAllViews(), -1);
    EXPECT_EQ(AvHideAllViews(), -2);
    EXPECT_TRUE(v->flags & ViewHidden);
    TestView* late = Add(2, 0, 0);
    EXPECT_TRUE(late->flags & ViewHidden) << "made while views are hidden";
    EXPECT_EQ(AvShowAllViews(), -1);
    EXPECT_TRUE(v->flags & ViewHidden);
    EXPECT_FALSE(AvViewsShown());
    EXPECT_EQ(AvShowAllViews(), 0);
    EXPECT_FALSE(v->flags & ViewHidden);
    EXPECT_FALSE(late->flags & ViewHidden);
    EXPECT_TRUE(AvViewsShown());
}

TEST_F(AvManagerTest, FilterBitsFollowTheFilters) {
    TestView* c = Add(1, 0, 0, kAvKindChar);
    TestView* g = Add(2, 0, 0, kAvKindGadget);
    // Setting a filter re-marks the views already in the table, so neither view has to be added
    // again.
    AvSetFilterA(kAvKindGadget);
    EXPECT_FALSE(c->flags & ViewMatchA);
    EXPECT_TRUE(g->flags & ViewMatchA);
    // Kinds and filters are bit masks and one shared bit is a match: 219 & 0x1 is 1, so the
    // character matches without having its whole kind in the filter.
    AvSetFilterB(0x1 | kAvKindGadget);
    EXPECT_TRUE(c->flags & ViewMatchB) << "one allegiance bit of 219";
    EXPECT_TRUE(g->flags & ViewMatchB);
    TestView* i = Add(3, 0, 0, kAvKindItem);
    // A view added after the filters were set is tested against them as it joins. The item shares
    // no bit with either one.
    EXPECT_FALSE(i->flags & (ViewMatchA | ViewMatchB));
    AvSetFilterA(0);
    EXPECT_FALSE(g->flags & ViewMatchA);
    AvSetFilterB(kAvKindItem);
    EXPECT_FALSE(c->flags & ViewMatchB);
    EXPECT_TRUE(i->flags & ViewMatchB);
}

// What the partition holds of a view: its cell range {c0, r0, c1, r1}.
struct Range {
    u32 c0, r0, c1, r1;
};

Range RangeOf(const AgentView* v) {
    const u8* r = v->partition.record.range;
    return {r[0], r[1], r[2], r[3]};
}

// Reads one cell of a mask kept row by row in 32-bit words: column 37 is bit 5 of the row's second
// word. The range check has to come first, as a negative column or row would index outside the
// vector; cells off the mask count as unseen.
bool Bit(const std::vector<u32>& mask, s64 wc, s64 wr) {
    const s64 side = 272 >> kAvMaskLevel, words = (side + 31) / 32;
    if (wc < 0 || wr < 0 || wc >= side || wr >= side) return false;
    return (mask[size_t(wr * words + wc / 32)] >> (wc % 32)) & 1u;
}

TEST_F(AvManagerTest, VisibilityAndAreaQueriesMatchABruteForceWalk) {
    RandomPm rng;
    // The fixed seed repeats the same masks, views and eyes on each run, so a failing round can be
    // reproduced.
    RandomPmSeed(&rng, 93);
    const s64 side = 272 >> kAvMaskLevel, words = (side + 31) / 32;
    for (auto& m : Map().masks) {
        m.assign(size_t(side * words), 0);
        // The second draw, shifted up by 16, mixes more random bits into the upper half of the
        // word.
        for (auto& w : m) w = RandomPmNext(&rng) ^ (RandomPmNext(&rng) << 16);
    }
    std::vector<TestView*> views;
    for (u32 id = 1; id <= 300; ++id) {
        const float x = RandomPmFloat(&rng) * 40000 - 20000, y = RandomPmFloat(&rng) * 40000 - 20000;
        // Every third id is a gadget, 100 of the 300. Radii up to 900 make many views wider than a
        // 768-unit cell, so their ranges cover several cells.
        views.push_back(Add(id, x, y, (id % 3) ? kAvKindChar : kAvKindGadget, RandomPmFloat(&rng) * 900));
    }
    const float* w = Map().rect;
    u32 seenCount = 0, unseenCount = 0, areaCount = 0;
    for (int round = 0; round < 6; ++round) {
        const Vec3 eye = {RandomPmFloat(&rng) * 44000 - 22000, RandomPmFloat(&rng) * 44000 - 22000, -500};
        AvSetCamera(eye, {eye.x + 1, eye.y, 0});
        Stamp();
        // A view counts as found when its record carries this frame's stamp. Older stamps simply
        // stop matching, so nothing has to be cleared between rounds.
        const u32 stamp = AvGetVisitStamp();
        // The eye clamped into the map, in 96-unit cells; partition cells of 768.
        const float ex = std::clamp(eye.x, w[0], w[2] - 1), ey = std::clamp(eye.y, w[1], w[3] - 1);
        // Columns count from the low x edge, but rows count down from the high y edge, so a larger
        // y gives a smaller row.
        const s64 t = s64(std::floor((ex - w[0]) / 96)), o = s64(std::floor((w[3] - ey) / 96));
        // Eight 96-unit cells make one partition cell, and the mask offset moves in steps of four
        // partition cells. With t = 100, cc is 12 and dc is (8 - 3) * 4 = 20, which puts the eye
        // in mask column 32; with t = 127 it is column 15 + 20 = 35. The eye's own cell thus stays
        // within mask columns 32 to 35.
        const s64 cc = t >> 3, cr = o >> 3, dc = (8 - (t >> 5)) << 2, dr = (8 - (o >> 5)) << 2;
        for (TestView* v : views) {
            const Range r = RangeOf(v);
            bool seen = false, below = false;
            for (s64 row = r.r0; row < r.r1; ++row)
                for (s64 col = r.c0; col < r.c1; ++col) {
                    // Cells outside the square of kAvViewReach around the eye don't count, even
                    // where their mask bit is set.
                    if (std::abs(col - cc) > s64(kAvViewReach) || std::abs(row - cr) > s64(kAvViewReach)) continue;
                    // One set bit under the view's range is enough to make the whole view seen.
                    seen |= Bit(Map().masks[0], col + dc, row + dr);
                    below |= Bit(Map().masks[1], col + dc, row + dr);
                }
            (seen ? seenCount : unseenCount)++;
            EXPECT_EQ(v->partition.record.words[0] == stamp, seen) << v->agentId << " round " << round;
            // The second mask has a stamp word of its own, so a view can be found by one mask and
            // not by the other.
            EXPECT_EQ(v->partition.record.words[1] == stamp, below) << v->agentId << " round " << round;
        }
        // An area query over a random rectangle, gadgets only.
        float rect[4] = {RandomPmFloat(&rng) * 30000 - 20000, RandomPmFloat(&rng) * 30000 - 20000, 0, 0};
        // The far corner is built from the near one, so the rectangle can't be inside out.
        rect[2] = rect[0] + RandomPmFloat(&rng) * 10000;
        rect[3] = rect[1] + RandomPmFloat(&rng) * 10000;
        TArray<u32> got;
        AvCollectInRect(rect, kAvKindGadget, &got);
        const float cell = 768;
        // A rectangle may start left of the map. The clamp comes before the cast because
        // converting a negative float to an unsigned integer is undefined.
        const u32 c0 = u32(std::max(0.0f, std::floor((rect[0] - w[0]) / cell)));
        // The end cell is exclusive: offsets 700 to 1600 give 0 and 3, which covers cells 0, 1 and
        // 2.
        const u32 c1 = u32(std::ceil((rect[2] - w[0]) / cell));
        // Rows run against y, so the rectangle's high y edge gives the first row and its low edge
        // the last.
        const u32 r0 = u32(std::max(0.0f, std::floor((w[3] - rect[3]) / cell)));
        const u32 r1 = u32(std::ceil((w[3] - rect[1]) / cell));
        std::set<u32> expect, found;
        for (TestView* v : views) {
            const Range r = RangeOf(v);
            // Both ranges are half open, so ranges that merely touch don't overlap. The test is by
            // cell: a gadget outside the rectangle is still expected if it shares a cell with it.
            if (v->kind == kAvKindGadget && r.c0 < c1 && c0 < r.c1 && r.r0 < r1 && r0 < r.r1) expect.insert(v->agentId);
        }
        // A view spanning several cells is met several times in a walk, yet must be listed once;
        // insert reports false for a repeat.
        for (u32 k = 0; k < got.Count(); ++k) EXPECT_TRUE(found.insert(got[k]).second) << "listed twice";
        EXPECT_EQ(found, expect) << "round " << round;
        areaCount += u32(found.size());
    }
    // These totals keep the comparison from passing emptily, with views that were all seen, all
    // unseen or never in a rectangle.
    EXPECT_GT(seenCount, 50u);
    EXPECT_GT(unseenCount, 50u);
    EXPECT_GT(areaCount, 5u);
}

// A ray along +x at height 50 from the origin.
constexpr Vec3 kOrigin = {0, 0, -50}, kAlongX = {1, 0, 0};

TEST_F(AvManagerTest, PicksIgnoreHitsNearerThanTheFocusOr500) {
    Add(1, 400, 0);   // hit at 380
    Add(2, 1000, 0);  // hit at 980
    Stamp();
    AgentView* v = AvPickAlongRay(kAvKindChar, kOrigin, kAlongX);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->agentId, 2u);
    AvRemoveView(AvGetView(2));
    Stamp();
    EXPECT_EQ(AvPickAlongRay(kAvKindChar, kOrigin, kAlongX), nullptr) << "nearer than 500";
    Add(3, 1200, 0);
    // The focus stands 300 to the side, so the ray misses it and it only sets the limit, about
    // nine tenths of 1335. View 3 is hit at 1180 and falls under it.
    Add(9, 1300, 300);  // the focus, 1335 from the eye: hits under 1202 are ignored
    AvViewsSetFocusAgent(9);
    Stamp();
    EXPECT_EQ(AvPickAlongRay(kAvKindChar, kOrigin, kAlongX), nullptr);
    Add(4, 1400, 0);
    // View 4 joined after the last stamp, so it needs a new one before a pick can find it at 1380.
    Stamp();
    v = AvPickAlongRay(kAvKindChar, kOrigin, kAlongX);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->agentId, 4u);
}

TEST_F(AvManagerTest, AWeightMovesAViewBackAndTiesGoToTheLaterView) {
    TestView* heavy = Add(1, 1000, 0);
    // Each step of weight adds 200 to the hit distance, so 1380 loses to the 1280 of view 2.
    heavy->weight = 2;  // 980 + 400
    Add(2, 1300, 0);    // 1280
    Stamp();
    ASSERT_NE(AvPickAlongRay(kAvKindChar, kOrigin, kAlongX), nullptr);
    EXPECT_EQ(AvPickAlongRay(kAvKindChar, kOrigin, kAlongX)->agentId, 2u);
    // The weight is read at pick time, so no new stamp is needed; 980 + 200 now beats 1280.
    heavy->weight = 1;  // 1180
    EXPECT_EQ(AvPickAlongRay(kAvKindChar, kOrigin, kAlongX)->agentId, 1u);
    // Two views the ray meets at the same distance.
    Add(5, 2000, 5);
    // The centres lie 5 to either side of the ray, which makes the two hit distances equal.
    Add(6, 2000, -5);
    AvRemoveView(AvGetView(1));
    AvRemoveView(AvGetView(2));
    Stamp();
    EXPECT_EQ(AvPickAlongRay(kAvKindChar, kOrigin, kAlongX)->agentId, 6u);
    EXPECT_EQ(AvPickAlongRay(kAvKindGadget, kOrigin, kAlongX), nullptr) << "the filter";
}

TEST_F(AvManagerTest, PicksStopAtTheGroundAndAtViewsNotFound) {
    Add(1, 1000, 0);
    // The ray dips to the ground (z = 0) 500 along.
    const Vec3 down = {0.995037f, 0, 0.0995037f};
    Stamp();
    // The ray reaches the ground after about 502 units, well short of the view near 980.
    EXPECT_EQ(AvPickAlongRay(kAvKindChar, kOrigin, down), nullptr);
    // The view stands where a level ray would hit it, so the empty masks alone must be what hides
    // it.
    for (auto& m : Map().masks) std::fill(m.begin(), m.end(), 0u);
    Stamp();
    EXPECT_EQ(AvPickAlongRay(kAvKindChar, kOrigin, kAlongX), nullptr) << "not found by the visibility query";
}

TEST_F(AvManagerTest, ViewsNearTheRayAreMarked) {
    TestView* v = Add(1, 1000, 40);  // 40 off the ray: within 20 + 0.025 x 1000
    // At 1000 along, the margin is 20 + 25 = 45, and 90 is outside it.
    TestView* far = Add(2, 1000, 90);
    Stamp();
    // The result is ignored; the marks are a side effect of the pick.
    AvPickAlongRay(kAvKindChar, kOrigin, kAlongX);
    EXPECT_TRUE(v->flags & ViewNearRay);
    EXPECT_FALSE(far->flags & ViewNearRay);
    AvSetManagerFlags(kAvManNoNearRay);
    // This moves the agent. The view follows in AvUpdateViews, which therefore runs before the
    // stamp and the pick.
    AgStoreFind(1, 1)->pos.y = 300;
    AvUpdateViews(0.1f);
    Stamp();
    AvPickAlongRay(kAvKindChar, kOrigin, kAlongX);
    EXPECT_FALSE(v->flags & ViewNearRay) << "the refresh drops what left the ray";
}

// Cycling starts from the focus agent's view, so it is made before the candidates. Those stand
// straight ahead of it, where unweighted costs rise with distance.
class AvCycleTest : public AvManagerTest {
protected:
    void SetUp() override {
        AvManagerTest::SetUp();
        Add(1, 0, 0);  // the focus, facing +x
        AvViewsSetFocusAgent(1);
    }
    // Turns null into 0, an id no view here has, so a missing result fails a comparison instead of
    // crashing the test.
    static u32 Id(AgentView* v) { return v ? v->agentId : 0; }
    static constexpr u32 kOthers = kAvKindGadget;  // the focus (219) is no candidate
};

TEST_F(AvCycleTest, EqualCostsNearestKeepsTheLowerIdNextTakesTheHigher) {
    Add(5, 1000, 0, kAvKindGadget);
    Add(9, 1000, 0, kAvKindGadget);
    EXPECT_EQ(Id(AvCycleNearest(kOthers)), 5u);
    // No item exists, so the wider filter has the same two candidates; only the restart makes the
    // choice open again.
    EXPECT_EQ(Id(AvCycleNext(kOthers | kAvKindItem)), 9u) << "a new filter starts afresh";
}

TEST_F(AvCycleTest, CandidatesBeyondTheCostLimitAreNeverChosen) {
    Add(5, 4600, 0, kAvKindGadget);
    EXPECT_EQ(AvCycleNearest(kOthers), nullptr);
    EXPECT_EQ(AvCycleNext(kOthers), nullptr);
    EXPECT_EQ(AvCyclePrevious(kOthers), nullptr);
    TestView* heavy = Add(6, 100, 0, kAvKindGadget);
    // For cycling a step of weight costs 750, not the 200 of a pick. Six steps bring this near
    // view to the same 4600 as view 5.
    heavy->weight = 6;  // 100 + 4500
    EXPECT_EQ(AvCycleNearest(kOthers), nullptr);
}

TEST_F(AvCycleTest, NextWrapsToTheOldestValidAndPreviousWalksBack) {
    Add(5, 300, 0, kAvKindGadget);
    Add(6, 600, 0, kAvKindGadget);
    Add(7, 900, 0, kAvKindGadget);
    std::vector<u32> order;
    for (int k = 0; k < 5; ++k) order.push_back(Id(AvCycleNext(kOthers)));
    EXPECT_EQ(order, (std::vector<u32>{5, 6, 7, 5, 6}));
    // The fifth call left 6 current, so previous steps to 5 and then wraps round to 7.
    EXPECT_EQ(Id(AvCyclePrevious(kOthers)), 5u);
    EXPECT_EQ(Id(AvCyclePrevious(kOthers)), 7u);
    // Fresh, previous takes the most expensive first.
    EXPECT_EQ(Id(AvCycleNearest(kOthers)), 5u);
    // Only 5 has been visited, so previous takes unvisited candidates from the costly end: 7 at
    // 900, then 6 at 600.
    EXPECT_EQ(Id(AvCyclePrevious(kOthers)), 7u);
    EXPECT_EQ(Id(AvCyclePrevious(kOthers)), 6u);
    // A visited view that moved out of reach is dropped on the way.
    AgStoreFind(1, 5)->pos.x = 9000;
    AvUpdateViews(0.1f);
    EXPECT_EQ(Id(AvCycleNext(kOthers)), 7u);
    // View 5 at 9000 is past the cost limit, so the walk passes over it and comes round to 6.
    EXPECT_EQ(Id(AvCycleNext(kOthers)), 6u);
    TArray<u32> visited;
    AvCycleVisited(&visited);
    // View 5 has left the visited list itself and wasn't just skipped; 6 and 7 remain.
    ASSERT_EQ(visited.Count(), 2u);
}

TEST_F(AvCycleTest, RemovingTheCurrentViewHandsCurrentOn) {
    Add(5, 300, 0, kAvKindGadget);
    Add(6, 600, 0, kAvKindGadget);
    Add(7, 900, 0, kAvKindGadget);
    // Three calls fill the visited list with 5, 6 and 7 and leave 7, its last entry, current.
    AvCycleNext(kOthers);
    AvCycleNext(kOthers);
    AvCycleNext(kOthers);
    EXPECT_EQ(Id(AvCycleCurrent()), 7u);
    AvRemoveView(AvGetView(7));
    EXPECT_EQ(Id(AvCycleCurrent()), 6u) << "nothing after it: the nearest before";
    // This makes the first entry current, so the next removal has to hand on forwards instead of
    // back.
    AvCyclePrevious(kOthers);
    EXPECT_EQ(Id(AvCycleCurrent()), 5u);
    AvRemoveView(AvGetView(5));
    EXPECT_EQ(Id(AvCycleCurrent()), 6u) << "the next valid visited view";
}

TEST_F(AvCycleTest, WithoutAFocusViewCyclingDoesNothing) {
    Add(5, 300, 0, kAvKindGadget);
    EXPECT_EQ(Id(AvCycleNearest(kOthers)), 5u);
    // The focus agent still exists; it is the loss of its view that stops cycling, though view 5
    // is still in reach.
    AvRemoveView(AvGetView(1));
    EXPECT_EQ(AvCycleNext(kOthers), nullptr);
    EXPECT_EQ(Id(AvCycleCurrent()), 5u) << "unchanged";
}

}  // namespace
