// The match introduction on the running world view of a team match: the
// cards on their circle and the times they appear, the order by the first
// figure, the figure line, when there is no introduction, and the fades that
// end with the container.

#include "../GameUi.h"

#include <cmath>

#include "const/ConstMission.h"
#include "engine/controls/CtlText.h"
#include "frames/FrContent.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/hud/GmMatch.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kOwn = 40, kMap = 12;

// One team as the tests feed it. The key is also the child id of the team's card in the container;
// a first figure of 0 counts as missing.
struct Team {
    u32 key, first, second;
};

class GmMatchTest : public GameUi {
protected:
    // The replaced map row is kept outside the fixture, so it must be dropped here or later tests
    // on map 12 would see it.
    void TearDown() override {
        ConstMissionSetForTest(kMap, nullptr);
        GameUi::TearDown();
    }
    // Sets the map's type, enters the world, sends the teams and only then creates the
    // introduction, since GmMatchCreate needs the type and the teams in place.
    void Enter(u32 instance, u32 mapType, const std::vector<Team>& teams) {
        u32 row[kConstMissionWords];
        // Dropping an earlier override first makes the copy below start from the map's own row;
        // only word 3, the type, is then changed.
        ConstMissionSetForTest(kMap, nullptr);
        for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
        row[3] = mapType;
        ConstMissionSetForTest(kMap, row);
        EnterWorld(kMap, instance, kOwn);
        ASSERT_NE(View(), 0u);
        for (u32 i = 0; i < teams.size(); ++i) {
            // Both messages name the team by its index i: the first brings its key, the second its
            // two figures.
            ASSERT_TRUE(Recv(431, {Num(i), Num(teams[i].key), Num(1), Num(1 + i % 7), Num(2), Text(u"Team")}));
            ASSERT_TRUE(Recv(430, {Num(i), Num(teams[i].first), Num(teams[i].second), Text(u"Lead")}));
        }
        Do([&] { GmMatchCreate(View()); });
        // Stays 0 when no introduction was made, which is what the tests for the missing
        // introduction check.
        container = Find(u"Match");
    }
    u32 Card(u32 key) {
        u32 c = 0;
        Do([&] { c = container && FrameIdIsLive(container) ? FrameGetChild(container, key) : 0; });
        return c;
    }
    // Gives -1 when the container or the card is gone, so a test that expects 0 also proves that
    // the card exists and is merely hidden.
    float Alpha(u32 key) {
        float a = -1;
        Do([&] {
            const u32 c = container && FrameIdIsLive(container) ? FrameGetChild(container, key) : 0;
            if (c) a = FrameGetAlpha(c);
        });
        return a;
    }
    // A card's centre relative to the container's centre.
    FrPointF Offset(u32 key) {
        FrPointF at{}, cat{};
        FrSizeF size{}, csize{};
        Do([&] {
            FrameGetGeometry(container, &cat, &csize, nullptr, nullptr);
            FrameGetGeometry(FrameGetChild(container, key), &at, &size, nullptr, nullptr);
        });
        // Positive y is up. In a container of 1024 by 768, a card of 200 by 100 at (412, 434)
        // gives 412 + 100 - 512 = 0 and 434 + 50 - 384 = 100, so it stands 100 above the centre.
        return {at.x + size.w / 2 - csize.w / 2, at.y + size.h / 2 - csize.h / 2};
    }
    std::u16string Figures(u32 key) {
        TArray<char16_t> t;
        Do([&] { CtlTextGetSourceText(FrameGetChild(Card(key), kGmMatchCardFigures), &t); });
        // The source text can end in zero characters, which would make it differ from the expected
        // string, so they are cut off; an empty text gives an empty string.
        u32 n = t.Count();
        while (n && t[n - 1] == 0) --n;
        return std::u16string(t.Ptr(), n);
    }
    // A failed ASSERT inside Enter returns only from Enter, so the tests assert on this themselves
    // before they use it.
    u32 container = 0;
};

TEST_F(GmMatchTest, TwoTeamsShowTogetherAfterTwoSecondsAboveAndBelowTheCentre) {
    Enter(1, 3, {{100, 4, 9}, {200, 6, 9}});
    ASSERT_NE(container, 0u);
    Run(16);
    EXPECT_EQ(Alpha(100), 0.0f);
    EXPECT_EQ(Alpha(200), 0.0f);
    const FrPointF above = Offset(100), below = Offset(200);
    EXPECT_NEAR(above.x, 0, 0.5);
    EXPECT_NEAR(above.y, 100, 0.5);
    EXPECT_NEAR(below.x, 0, 0.5);
    EXPECT_NEAR(below.y, -100, 0.5);
    // 16 + 1950 = 1966 ms since creation, just short of the two seconds; the next 100 ms lead to
    // 2066, just past them.
    Run(1950);
    EXPECT_EQ(Alpha(100), 0.0f);
    Run(100);
    EXPECT_GT(Alpha(100), 0.0f);
    EXPECT_EQ(Alpha(100), Alpha(200));
}

TEST_F(GmMatchTest, FiveTeamsAppearOneAfterAnotherOnTheirCircle) {
    // The first figures rise with the keys, so the sorted order is the key order and card i has
    // key i + 1.
    Enter(1, 16, {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}});
    ASSERT_NE(container, 0u);
    Run(16);
    // A fifth of the circle, 72 degrees, counted clockwise from the top. Card 1 is thus expected
    // at x = 240 sin 72 = 228.3 and y = 240 cos 72 = 74.2.
    const float step = 2 * float(M_PI) / 5;
    for (u32 i = 0; i < 5; ++i) {
        const FrPointF o = Offset(i + 1);
        EXPECT_NEAR(o.x, 240 * std::sin(step * float(i)), 0.5) << i;
        EXPECT_NEAR(o.y, 240 * std::cos(step * float(i)), 0.5) << i;
    }
    Run(1984 + 50);  // 2.05 s
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Card i has begun at 2.0 + 0.2 i seconds and no later one has.
        for (u32 k = 0; k < 5; ++k) {
            if (k <= i) EXPECT_GT(Alpha(k + 1), 0.0f) << k;
            else EXPECT_EQ(Alpha(k + 1), 0.0f) << k;
        }
        // The first check comes at 2050 ms and each pass adds 200, so every check falls 50 ms
        // after one card's start and 150 ms before the next one's.
        Run(200);
    }
}

TEST_F(GmMatchTest, ATeamWithoutAFirstFigureStandsLast) {
    Enter(1, 12, {{10, 0, 1}, {20, 7, 1}, {30, 3, 1}});
    ASSERT_NE(container, 0u);
    Run(16);
    // Sorted 30, 20, 10: the first above the centre, the rest clockwise.
    EXPECT_NEAR(Offset(30).y, 200, 0.5);
    // With three cards 120 degrees apart on a radius of 200, the second is near x = 173 and the
    // last near x = -173, so the sign of x alone tells their order.
    EXPECT_GT(Offset(20).x, 0.0f);
    EXPECT_LT(Offset(10).x, 0.0f);
}

TEST_F(GmMatchTest, TheFigureLineNamesMissingFigures) {
    Enter(1, 3, {{1, 5, 7}, {2, 0, 7}, {3, 5, 0}});
    ASSERT_NE(container, 0u);
    struct Case {
        u32 key, first, second;
        bool numbered;
    };
    // Team 3 was sent a second figure of 0 but is expected to show 1000. Team 2 has no first
    // figure, so text 537 stands in place of the number.
    for (const Case& c : {Case{1, 5, 7, true}, Case{2, 0, 7, false}, Case{3, 5, 1000, true}}) {
        std::u16string want;
        Do([&] {
            const u16* first = c.numbered ? TextFormat(4, {TextNum(1, c.first)}) : TextGet(537);
            // The text is copied into a string within the same Do, because the text module may
            // reuse its buffer for the next text.
            want = TextChars(TextFormat(531, {TextNum(1, c.second), TextCoded(10, first)}));
        });
        EXPECT_EQ(Figures(c.key), want) << c.key;
    }
}

struct NoMatch {
    u32 instance, mapType, teams;
};
class GmMatchNoneTest : public GmMatchTest, public testing::WithParamInterface<NoMatch> {};

TEST_P(GmMatchNoneTest, NoIntroductionOutsideATeamMatch) {
    const NoMatch c = GetParam();
    std::vector<Team> teams;
    // Keys start at 1 and both figures are set, so a missing introduction can only come from the
    // instance, the map type or the number of teams.
    for (u32 i = 0; i < c.teams; ++i) teams.push_back({i + 1, 1, 1});
    Enter(c.instance, c.mapType, teams);
    EXPECT_EQ(container, 0u);
}
// One team; a map type other than 3, 12 and 16; an instance without teams.
INSTANTIATE_TEST_SUITE_P(Cases, GmMatchNoneTest,
                         testing::Values(NoMatch{1, 3, 1}, NoMatch{1, 4, 2}, NoMatch{1, 0, 3}, NoMatch{0, 3, 0},
                                         NoMatch{2, 16, 0}));

TEST_F(GmMatchTest, CardsFadeInStayAndTheLastOneTakesTheContainer) {
    Enter(1, 3, {{100, 4, 9}, {200, 6, 9}});
    ASSERT_NE(container, 0u);
    // Half a second into the fade-in, which takes about one second; the wide bounds leave room for
    // the frame steps.
    Run(2000 + 500);
    const float half = Alpha(100);
    EXPECT_GT(half, 0.3f);
    EXPECT_LT(half, 0.7f);
    Run(600);
    EXPECT_EQ(Alpha(100), 1.0f);
    Run(9000);  // 12.1 s: both fading out
    EXPECT_GT(Alpha(100), 0.0f);
    EXPECT_LT(Alpha(100), 1.0f);
    // At 12.7 s the last card has faded out and the container must have gone with it.
    Run(600);
    // Starts as true, so the check passes only if the container was really looked up and found
    // gone.
    bool live = true;
    Do([&] { live = FrameIdIsLive(container) != 0; });
    EXPECT_FALSE(live);
}

}  // namespace
}  // namespace kvtest
