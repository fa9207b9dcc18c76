// The party windows' shared rules: search types, the map rules for the party
// controls, the status line's height, its style from the container, who can
// be invited, party sizes and the selection keys.

#include "PtFixture.h"

#include "frames/FrApi.h"
#include "ui/hud/GmAgentStatus.h"

namespace kvtest {
namespace {

using loopsrv::Num;

TEST(PtUtil, SearchTypesOrderAndName) {
    struct Case {
        u32 type, order, text;
    };
    // The order is a rank, not the type itself: type 2 comes first with 0, then types 0, 1, 4, 3
    // and 5. Type 77 lies outside the listed types and must get the same rank and text as type 5.
    const Case cases[] = {{0, 1, 57782}, {1, 2, 57784}, {2, 0, 57785}, {3, 4, 57786},
                          {4, 3, 57833}, {5, 5, 100267}, {77, 5, 100267}};
    for (const Case& c : cases) {
        EXPECT_EQ(PtSearchTypeOrder(c.type), c.order) << c.type;
        EXPECT_EQ(PtSearchTypeText(c.type), c.text) << c.type;
    }
}

TEST(PtUtil, PairKeysKeepIdsAboveSixteenBits) {
    // Ids with bits above the low sixteen, such as 0x12345 beside 0xFFFFFFFF, would come back cut
    // short or mixed if the key gave each half only sixteen bits.
    const u32 pairs[][2] = {{0xFFFE, 0xFFFE}, {0x12345, 0xFFFFFFFF}, {0, 1}, {0xFFFFFFFF, 0}};
    for (const auto& p : pairs) {
        // Neither out starts at a value found in the pairs, so an out left unwritten fails the
        // comparison.
        u32 a = 7, b = 7;
        PtUnpackKey(PtPackKey(p[0], p[1]), &a, &b);
        EXPECT_EQ(a, p[0]);
        EXPECT_EQ(b, p[1]);
    }
    EXPECT_NE(PtPackKey(1, 2), PtPackKey(2, 1));
    PtUnpackKey(PtPackKey(3, 4), nullptr, nullptr);  // both outs may be left out
}

TEST(PtUtil, MemberNotificationsAreTheEightCounts) {
    const u32 member[] = {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMEN_CLEARED,
                          UI_MSG_PARTY_HERO_ADDED,     UI_MSG_PARTY_HERO_REMOVED,     UI_MSG_PARTY_PLAYER_JOINED,
                          UI_MSG_PARTY_PLAYER_LEFT,    UI_MSG_PARTY_VALUE_CHANGED};
    for (u32 c : member) EXPECT_TRUE(PtIsMemberNotification(c)) << std::hex << c;
    // Being a party message is not enough: a new leader or an added minion must not count as a
    // member change, nor must 0.
    for (u32 c : {UI_MSG_PARTY_LEADER_CHANGED, UI_MSG_PARTY_ACTIVE, UI_MSG_PARTY_MINION_ADDED, 0u})
        EXPECT_FALSE(PtIsMemberNotification(c)) << std::hex << c;
}

class PtUtilTest : public PtFixture {
protected:
    // Declared on the base fixture so that the plain and the laid-out test run the same comparison
    // at different pixel units.
    void StatusLineAgainstPlain();
};

TEST_F(PtUtilTest, MapRulesFollowTypeFlagsAndInstance) {
    Enter();
    struct Case {
        u32 type, flags, button, guide, forming;
    };
    // The last three rows show that the two flag bits act separately: 0x1000000 takes away the
    // button, 0x80000 takes away forming, and 0x1080000 does both while type 15 keeps its battle
    // guide.
    const Case cases[] = {
        {0, 0, 1, 0, 1},        {1, 0, 1, 0, 1},         {2, 0, 0, 0, 1},  {3, 0, 0, 0, 1},
        {4, 0, 1, 1, 1},        {9, 0, 1, 0, 1},         {10, 0, 0, 0, 1}, {13, 0, 0, 0, 1},
        {14, 0, 0, 0, 1},       {15, 0, 1, 1, 1},        {16, 0, 0, 0, 1}, {0, 0x1000000, 0, 0, 1},
        {4, 0x80000, 1, 1, 0},  {15, 0x1080000, 0, 1, 0},
    };
    for (const Case& c : cases) {
        MapWord(kWordType, c.type);
        MapWord(kWordFlags, c.flags);
        Do([&] {
            EXPECT_EQ(PtMapHasPartyButton(), c.button) << c.type << " " << std::hex << c.flags;
            EXPECT_EQ(PtMapHasBattleGuide(), c.guide) << c.type;
            EXPECT_EQ(PtMapAllowsPartyForming(), c.forming) << std::hex << c.flags;
        });
    }
    MapWord(kWordMaxParty, 6);
    Do([] { EXPECT_EQ(PtMapMaxPartySize(), 6u); });
}

TEST_F(PtUtilTest, BattleGuideOnlyOutsideGameInstances) {
    // Type 4 has a guide in the map rules test, which enters without an argument, so the 0
    // expected here comes from the instance and not from the type.
    MapWord(kWordType, 4);
    Enter(1);
    Do([] { EXPECT_EQ(PtMapHasBattleGuide(), 0u); });
}

TEST_F(PtUtilTest, StatusLineStyleFollowsTheContainer) {
    Enter();
    struct Case {
        u32 container, style;
    };
    // Container bit 0x400 passes through unchanged, while 0x800 and 0x1000 reappear seven bits
    // higher as 0x40000 and 0x80000. With all three set, 0x11A000 + 0x400 + 0x40000 + 0x80000
    // gives 0x1DA400.
    const Case cases[] = {{0, 0x11A000}, {0x400, 0x11A400}, {0x800, 0x15A000}, {0x1000, 0x19A000}, {0x1C00, 0x1DA400}};
    for (const Case& c : cases) {
        Do([&] {
            const u32 f = FrameCreate(View(), c.container, 501, FrameDefProc, 0, nullptr);
            EXPECT_EQ(PtEntryStatusStyle(f), c.style) << std::hex << c.container;
            // The next case creates its frame under the same parent and id, so this one has to go
            // first.
            FrameDestroy(f);
        });
    }
}

// The harness's own window is one pixel per unit; in a small window of
// ordinary proportions, a unit is more than a pixel.
class PtUtilLaidOutTest : public PtUtilTest {
protected:
    PtUtilLaidOutTest() { layOut = true; }
};

TEST_F(PtUtilTest, StatusLineGrowsAtLargePixelUnitsAndSnaps) {
    Enter();
    Do([] { EXPECT_EQ(FrameGetPixelUnit(), 1.0f); });
    StatusLineAgainstPlain();
}

TEST_F(PtUtilLaidOutTest, StatusLineGrowsAtLargePixelUnitsAndSnaps) {
    Enter();
    ShowWindow(800, 600);  // a window this small draws its units smaller than pixels
    // Without this check the comparison could pass on the ungrown height and prove nothing about
    // the extra 4.
    Do([] { EXPECT_GT(FrameGetPixelUnit(), 1.0f); });
    StatusLineAgainstPlain();
}

void PtUtilTest::StatusLineAgainstPlain() {
    // The plain agent status control beside the entry's status line: the
    // same height, grown by 4 only where the pixel unit is above 1.
    Do([&] {
        // Both controls get the same style and are measured in the same space, which leaves the
        // frame procedure as the only cause of a height difference.
        const u32 plain = FrameCreate(View(), 0x11A300, 501, GmAgentStatusProc, 0, nullptr);
        const u32 line = FrameCreate(View(), 0x11A300, 502, PtEntryStatusProc, 0, nullptr);
        const FrSizeF a = FrameMeasure(plain, {200, 100});
        const FrSizeF b = FrameMeasure(line, {200, 100});
        const float unit = FrameGetPixelUnit();
        // The 4 is added before snapping, and a unit of exactly 1 adds nothing.
        EXPECT_EQ(b.h, FrameSnapCoord(a.h + (unit > 1.0f ? 4.0f : 0.0f))) << unit;
        // Snapping a height already on the pixel grid leaves it as it is.
        EXPECT_EQ(b.h, FrameSnapCoord(b.h));
        FrameDestroy(plain);
        FrameDestroy(line);
    });
}

TEST_F(PtUtilTest, PartySizesAddTheCountsAndTheValueWord) {
    Enter();
    OwnParty({kPlayer, 6});
    HeroMember(0, kPlayer, 60, 3);
    Henchman(0, 70);
    Henchman(0, 71);
    ASSERT_TRUE(Recv(476, {Num(0), Num(2)}));
    Do([] {
        // Two players, one hero, two henchmen and the value word of 2 from message 476 make 7;
        // leaving out the henchmen gives 5.
        EXPECT_EQ(PtPartySize(0), 2u + 1u + 2u + 2u);
        EXPECT_EQ(PtPartySizeNoHenchmen(0), 2u + 1u + 2u);
        EXPECT_EQ(PtPartySize(9), 0u) << "an unknown party counts nothing";
    });
}

TEST_F(PtUtilTest, LeaderNameIsTheFirstPlayersAndEmptyWithoutOne) {
    Enter();
    OwnParty({kPlayer});
    Snapshot(8, {});
    Do([] {
        const u16* own = PtPartyLeaderName(0);
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own[0], 0u);
        // A party without players yields a pointer to an empty string, not null.
        const u16* none = PtPartyLeaderName(8);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none[0], 0u);
    });
}

// Who the invite button may aim at: a player's agent stands for its player.
TEST_F(PtUtilTest, InviteTargets) {
    Enter();
    constexpr u32 kMember = 6, kOffered = 7, kFree = 8;
    OtherArrives(kMember, 41, u"Bo", 300, 200);
    OtherArrives(kOffered, 42, u"Cy", 310, 200);
    OtherArrives(kFree, 43, u"Di", 320, 200);
    OwnParty({kPlayer, kMember});
    Snapshot(9, {kOffered});
    Offer(454, 9);
    // This puts the first hireling's agent in the own party, so it is refused while the second,
    // otherwise alike, can be invited.
    Henchman(0, kOwnAgent + 50);
    Hireling(kOwnAgent + 50, 330, 200);
    Hireling(kOwnAgent + 51, 340, 200);
    struct Case {
        u32 agent, owner, result;
    };
    // The owner is reported even when the invite is refused: agent 41 gives player 6 with result
    // 0. Hirelings have owner 0, so the owner alone does not tell whether an invite is possible.
    const Case cases[] = {{41, kMember, 0}, {42, kOffered, 0}, {43, kFree, 1}, {kOwnAgent + 50, 0, 0}, {kOwnAgent + 51, 0, 1}};
    for (const Case& c : cases)
        Do([&] {
            // No case expects 99, so the owner must be written on refusals too.
            u32 owner = 99;
            EXPECT_EQ(PtGetInviteTarget(c.agent, &owner), c.result) << c.agent;
            EXPECT_EQ(owner, c.owner) << c.agent;
            EXPECT_EQ(PtGetInviteTarget(c.agent, nullptr), c.result) << c.agent;
        });
}

}  // namespace
}  // namespace kvtest
