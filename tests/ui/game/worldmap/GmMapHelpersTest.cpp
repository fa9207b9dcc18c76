// The world-map look-ups against the mission table, the mission client's
// current map and instance type, and the character client.

#include "../../GameUi.h"

#include <cmath>

#include "client/ChCliQuest.h"
#include "const/ConstMission.h"
#include "ui/game/worldmap/GmMapHelpers.h"

namespace kvtest {
namespace {

constexpr u32 kHere = 12;  // the map the tests enter
constexpr u32 kOther = 200;
// Both coordinates are set to this when a map has no point to show.
constexpr float kInf = __builtin_inff();

class GmMapHelpersTest : public GameUi {
protected:
    void TearDown() override {
        // A null row puts the built one back. The overrides sit in the shared mission table, so
        // one left behind would change what later tests read.
        for (u32 map : {kHere, kOther, kOther + 1}) ConstMissionSetForTest(map, nullptr);
        GameUi::TearDown();
    }
    void Enter(u32 instance, u32 observer = 0) {
        Travel(kHere, instance, observer);
        LoadMap();
    }
    // A row of map `map` made from the built one with words changed.
    static void Row(u32 map, std::initializer_list<std::pair<u32, u32>> words) {
        // Dropping the earlier override first means the copy below starts from the built row, so
        // words changed by one case do not leak into the next.
        ConstMissionSetForTest(map, nullptr);
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(map), sizeof row);
        for (auto [at, value] : words) row[at] = value;
        ConstMissionSetForTest(map, row);
    }
    u32 Region() {
        u32 r = 0;
        Do([&] { r = MsCliGetMapRegion(); });
        return r;
    }
};

TEST_F(GmMapHelpersTest, WorldPointsLandInTheRectangleAndBack) {
    Enter(0);
    Do([] {
        // The flat map spans -3072..3072 on both axes: its top-left corner is
        // the rectangle's corner, one unit is 96 world units, y turns down.
        const u32 rect[4] = {100, 40, 164, 104};
        struct Case {
            float world[2], map[2];
        };
        // In the last case x is (96 + 3072) / 96 = 33 units from the left edge, giving 133, and y
        // is (3072 + 192) / 96 = 34 units from the top, giving 74.
        const Case cases[] = {{{-3072, 3072}, {100, 40}}, {{0, 0}, {132, 72}}, {{96, -192}, {133, 74}}};
        for (const Case& c : cases) {
            float p[2], back[2];
            GmMapWorldToMap(p, rect, c.world);
            EXPECT_FLOAT_EQ(p[0], c.map[0]);
            EXPECT_FLOAT_EQ(p[1], c.map[1]);
            GmMapMapToWorld(back, rect, p);
            EXPECT_FLOAT_EQ(back[0], c.world[0]);
            EXPECT_FLOAT_EQ(back[1], c.world[1]);
        }
        // An all-zero rectangle maps every point to its corner.
        const u32 empty[4] = {};
        for (const Case& c : cases) {
            // Starts at 1 so that the zeros below must have been written by the call.
            float p[2] = {1, 1};
            GmMapWorldToMap(p, empty, c.world);
            EXPECT_EQ(p[0], 0.0f);
            EXPECT_EQ(p[1], 0.0f);
        }
    });
}

class GmMapHelpersInstanceTest : public GmMapHelpersTest, public ::testing::WithParamInterface<u32> {};

// An instance prefers the second rectangle and a town the first, and each falls back to the other
// when its own is empty.
TEST_P(GmMapHelpersInstanceTest, TheMissionRectangleFollowsTheInstanceType) {
    const u32 instance = GetParam();
    Enter(instance);
    struct Case {
        u32 first[4], second[4];
        u32 inTown[4], inInstance[4];
    };
    // Empty means that all four words are 0. In the last case the single 9 is enough for the
    // rectangle to count, so it is returned as it stands in both places.
    const Case cases[] = {
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{0, 0, 0, 0}, {5, 6, 7, 8}, {5, 6, 7, 8}, {5, 6, 7, 8}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 9, 0}, {0, 0, 9, 0}, {0, 0, 9, 0}},
    };
    for (const Case& c : cases) {
        // Words 18 to 21 hold the first rectangle and 22 to 25 the second.
        Row(kOther, {{18, c.first[0]}, {19, c.first[1]}, {20, c.first[2]}, {21, c.first[3]},
                     {22, c.second[0]}, {23, c.second[1]}, {24, c.second[2]}, {25, c.second[3]}});
        u32 r[4] = {};
        Do([&] { GmMapGetMissionRect(r, kOther); });
        const u32* want = instance ? c.inInstance : c.inTown;
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(r[i], want[i]) << instance << " " << c.first[0] << " " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, GmMapHelpersInstanceTest, ::testing::Values(0u, 1u));

TEST_F(GmMapHelpersTest, TheLocationPointNeedsAPlaceInTheCurrentRegion) {
    Enter(0);
    const u32 region = Region();
    const u32 rect[4] = {10, 10, 20, 20};
    const u32 empty[4] = {};
    struct Case {
        const char* what;
        u32 map, region, x, y;
        u32 mission[4];
        const u32* rect;
        float want[2];
    };
    // The stored point is raised by 35, from 400 to 365, but the middle of the rectangle is not.
    // The middle is cut to a whole number: (100 + 151) / 2 gives 125, not 125.5.
    const Case cases[] = {
        {"the point, 35 up", kOther, region, 300, 400, {0, 0, 0, 0}, rect, {300, 365}},
        {"the middle of the rectangle", kOther, region, 0, 0, {100, 50, 151, 90}, rect, {125, 70}},
        {"no point and no rectangle", kOther, region, 0, 0, {0, 0, 0, 0}, rect, {kInf, kInf}},
        {"another region", kOther, region + 1, 300, 400, {0, 0, 0, 0}, rect, {kInf, kInf}},
        {"an empty map rectangle", kOther, region, 300, 400, {0, 0, 0, 0}, empty, {kInf, kInf}},
        {"no map", kConstMissionCount, region, 300, 400, {0, 0, 0, 0}, rect, {kInf, kInf}},
    };
    for (const Case& c : cases) {
        // The "no map" case uses an index one past the table, so it has no row to write. Words 22
        // to 25 are cleared so that a built second rectangle cannot stand in for an empty first
        // one.
        if (c.map < kConstMissionCount)
            Row(c.map, {{1, c.region}, {16, c.x}, {17, c.y}, {18, c.mission[0]}, {19, c.mission[1]},
                        {20, c.mission[2]}, {21, c.mission[3]}, {22, 0}, {23, 0}, {24, 0}, {25, 0}});
        float p[2] = {};
        u32 got = 9;
        Do([&] { got = GmMapGetLocationPoint(p, c.rect, c.map); });
        // An infinite expectation also means a return value of 0. The exact comparisons that
        // follow work for it, since equal infinities compare equal.
        EXPECT_EQ(got, std::isinf(c.want[0]) ? 0u : 1u) << c.what;
        EXPECT_EQ(p[0], c.want[0]) << c.what;
        EXPECT_EQ(p[1], c.want[1]) << c.what;
    }
}

TEST_F(GmMapHelpersTest, TagStatesByTypeHiddenKnownAndRedirect) {
    Enter(0);
    constexpr u32 kHidden = 0x20, kPorts = 0x10000, kRedirect = 0x8000000;
    struct Case {
        u32 type, flags, x;
        u32 want;
    };
    // Type 2 needs only the ports flag, while 5, 17 and 18 need a non-zero point as well. The
    // hidden flag overrides both for types 2 and 5, and type 14 gives 0 even with flag and point.
    const Case cases[] = {
        {2, kPorts, 0, 0x4},      {2, kPorts | kHidden, 0, 0}, {2, 0, 0, 0},
        {14, kPorts, 5, 0},       {17, kPorts, 5, 0x2},        {18, kPorts, 5, 0x2},
        {17, kPorts, 0, 0},       {17, 0, 5, 0},               {5, kPorts, 5, 0x7},
        {5, kPorts, 0, 0},        {5, kPorts | kHidden, 5, 0}, {0, 0, 5, 0},
    };
    for (const Case& c : cases) {
        Row(kOther, {{3, c.type}, {4, c.flags}, {16, c.x}, {17, 0}});
        u32 got = 99;
        Do([&] { got = GmMapGetTagState(kOther); });
        EXPECT_EQ(got, c.want) << c.type << " " << std::hex << c.flags << " " << c.x;
        // A row that stands for another map answers as that map.
        Row(kOther + 1, {{3, 5}, {4, kRedirect}, {15, kOther}, {16, 0}});
        Do([&] { got = GmMapGetTagState(kOther + 1); });
        EXPECT_EQ(got, c.want) << "redirected " << c.type;
    }
}

TEST_F(GmMapHelpersTest, OutpostsNeedChapterAccessOrAPvpCharacter) {
    Enter(0);
    // Filled beforehand, so an empty list afterwards shows that the call discards old entries even
    // when it adds none.
    std::vector<u32> list = {1, 2, 3};
    Do([&] { GmMapCollectOutposts(2, &list); });
    EXPECT_TRUE(list.empty()) << "no chapter access, flag 11 clear: not even chapter 0's outpost";
    // A region row of 8 is out of range and trips an assertion, which the harness passes on as an
    // exception.
    EXPECT_THROW(Do([&] { GmMapCollectOutposts(8, &list); }), GameUiAssert);
}

TEST_F(GmMapHelpersTest, StandingAndItsIcon) {
    Enter(0);
    struct Case {
        u32 region, fixed, threshold;
        u32 want;
    };
    // The guild standing value is 0 here.
    const Case cases[] = {
        {1, 0, 0, 4}, {2, 0, 0, 0}, {2, 1, 7, 1}, {2, 4, 7, 1}, {2, 4, 0, 4},
    };
    for (const Case& c : cases) {
        Row(kOther, {{1, c.region}, {10, c.threshold}, {11, c.fixed}});
        u32 got = 99;
        Do([&] { got = GmMapGetStanding(kOther); });
        EXPECT_EQ(got, c.want) << c.region << " " << c.fixed << " " << c.threshold;
    }
    const u32 icons[][2] = {{0, 1}, {1, 2}, {2, 5}, {4, 5}};
    for (auto [standing, icon] : icons) EXPECT_EQ(GmMapStandingToIcon(standing), icon) << standing;
}

TEST_F(GmMapHelpersTest, FootprintsShowInInstancesWithoutTheOwnImageFlag) {
    EXPECT_EQ(GmMapShowsFootprints(1, 0), 1u);
    EXPECT_EQ(GmMapShowsFootprints(0, 0), 0u);
    EXPECT_EQ(GmMapShowsFootprints(1, 0x40000), 0u);
}

class GmMapImageTest : public GmMapHelpersTest,
                       public ::testing::WithParamInterface<std::tuple<u32, u32, u32, u32>> {};

TEST_P(GmMapImageTest, TheMapsOwnImageWhenObservingOrInAnInstanceWithTheFlag) {
    const auto [instance, observer, image, flags] = GetParam();
    Enter(instance, observer);
    // The call under test takes no map and looks at the current one, so the row changed is that of
    // the map entered.
    Row(kHere, {{26, image}, {4, flags}});
    u32 got = 9;
    Do([&] { got = GmMapUsesMapImage(); });
    EXPECT_EQ(got, observer || (image && flags && instance) ? 1u : 0u);
}

// The first case meets all three conditions and the next three each drop one: the instance, the
// image, the flag. The last has none of them and still gives 1, because observing is enough alone.
INSTANTIATE_TEST_SUITE_P(Cases, GmMapImageTest,
                         ::testing::Values(std::make_tuple(1u, 0u, 16100u, 0x40000u),
                                           std::make_tuple(0u, 0u, 16100u, 0x40000u),
                                           std::make_tuple(1u, 0u, 0u, 0x40000u),
                                           std::make_tuple(1u, 0u, 16100u, 0u),
                                           std::make_tuple(0u, 1u, 0u, 0u)));

}  // namespace
}  // namespace kvtest
