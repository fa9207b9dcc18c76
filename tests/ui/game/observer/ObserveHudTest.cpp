// The observer's heads-up controls: the two toggles and the strip of the
// observed teams' rosters.

#include "ObFixture.h"

#include "client/CliUiMsg.h"
#include "frames/FrRect.h"
#include "ui/game/observer/ObserveHud.h"
#include "ui/world/GmCam.h"

namespace kvtest {
namespace {

class ObserveHudTest : public ObFixture {
protected:
    void TearDown() override {
        Do([] { GmCamSetRequest(kObCamFollowRequest, 0); });
        ObFixture::TearDown();
    }
    u32 Make(FrProc proc, FrPointF at, FrSizeF size) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, 0x7000 + made++, proc, 0, nullptr);
            FrameSetRect(f, at, size);
        });
        Run(32);
        return f;
    }
    void Check(u32 frame, u32 id, bool on) {
        Do([&] { FrameNotifyParent(FrameGetChild(frame, id), on ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED, 0, 0); });
        Run(16);
    }
    u32 Flag(u32 f) {
        u32 v = 0;
        Do([&] { v = PrGetFlag(f); });
        return v;
    }
    // Teams of the instance: index i has key 100 + i.
    void Teams(u32 count) {
        for (u32 i = 0; i < count; ++i) ASSERT_TRUE(Recv(431, {Num(i), Num(100 + i), Num(0), Num(1), Num(0), Text(u"Team")}));
    }
    void Rank(std::vector<u32> keys) {
        std::vector<u32> r = {u32(keys.size())};
        r.insert(r.end(), keys.begin(), keys.end());
        Notify(UI_MSG_OBSERVER_RANK, uintptr_t(r.data()));
        Run(32);
    }
    // The shown rosters' teams, left to right, with their rectangles.
    std::vector<std::pair<u32, FrRectF>> Shown(u32 strip) {
        std::vector<std::pair<u32, FrRectF>> out;
        Do([&] {
            for (u32 team : ObservedTeams(strip)) {
                const u32 c = FrameGetChild(strip, team + kObRosterBase);
                if (!FrameIsVisible(c)) continue;
                FrPointF at{};
                FrSizeF size{};
                FrameGetGeometry(c, &at, &size, nullptr, nullptr);
                out.push_back({team, {at.x, at.y, at.x + size.w, at.y + size.h}});
            }
        });
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.x0 < b.second.x0; });
        return out;
    }
    u32 made = 0;
};

TEST_F(ObserveHudTest, TheFollowToggleSendsThirtyEightAndSetsTheCameraAndTheFlag) {
    Enter();
    const u32 hud = Make(ObserveAutoProc, {10, 10}, {130, 60});
    u32 checked = 1;
    Do([&] { checked = CtlBtnIsChecked(FrameGetChild(hud, kObAutoFollow)); });
    EXPECT_EQ(checked, 0u);
    ForgetSent();
    Check(hud, kObAutoFollow, true);
    ExpectSent(38, {1});
    u32 request = 0;
    Do([&] { request = GmCamGetRequest(kObCamFollowRequest); });
    EXPECT_EQ(request, 1u);
    EXPECT_EQ(Flag(kObFlagFollow), 1u);
    Check(hud, kObAutoFollow, false);
    ExpectSent(38, {0});
    EXPECT_EQ(Flag(kObFlagFollow), 0u);
    Check(hud, kObAutoHideUi, true);
    EXPECT_EQ(Flag(kObFlagHideUi), 1u);

    // A new HUD starts checked only with both the request and the flag.
    Do([] {
        GmCamSetRequest(kObCamFollowRequest, 1);
        PrSetFlag(kObFlagFollow, 1);
    });
    const u32 again = Make(ObserveAutoProc, {10, 80}, {130, 60});
    Do([&] {
        checked = CtlBtnIsChecked(FrameGetChild(again, kObAutoFollow));
        EXPECT_EQ(CtlBtnIsChecked(FrameGetChild(again, kObAutoHideUi)), 1u);
    });
    EXPECT_EQ(checked, 1u);
}

TEST_F(ObserveHudTest, TheStripShowsAsManyRostersAsFitAndKeepsThemInPlace) {
    EnterWorld(kMap, kMsCliInstanceTeams, kAgent, 1);
    Teams(4);
    const u32 hud = Make(ObservedPartiesHudProc, {500, 10}, {500, 200});
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    const u32 strip = Child(hud, kObPartiesStrip);
    ASSERT_NE(strip, 0u);
    Rank({100, 101, 102, 103, 999});
    auto shown = Shown(strip);
    ASSERT_EQ(shown.size(), 3u) << "ceil(500 / 220) columns";
    for (const auto& [team, r] : shown) EXPECT_NEAR(r.x1 - r.x0, 165.0f, 8.0f) << team << ": a third of the strip inside its border";
    EXPECT_NEAR(shown[1].second.x0 - shown[0].second.x1, 4.0f, 0.6f);

    Rank({101, 102});
    shown = Shown(strip);
    ASSERT_EQ(shown.size(), 2u);
    Rank({103, 102});
    shown = Shown(strip);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, 3u) << "team 3 takes the place team 1 left";
    EXPECT_EQ(shown[1].first, 2u) << "team 2 stays on the right";
}

TEST_F(ObserveHudTest, AHoveredStripKeepsItsTeamsUntilTheMouseLeaves) {
    EnterWorld(kMap, kMsCliInstanceTeams, kAgent, 1);
    Teams(3);
    const u32 hud = Make(ObservedPartiesHudProc, {0, 0}, {600, 200});
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    const u32 strip = Child(hud, kObPartiesStrip);
    ASSERT_NE(strip, 0u);
    Rank({100, 101});
    const u32 hover[2] = {strip, 0};
    Do([&] { FrMsgSend(FrFrameFromId(strip), FrMsgHoverChanged, uintptr_t(hover), 0); });
    Rank({102});
    EXPECT_EQ(Shown(strip).size(), 2u);
    const u32 away[2] = {0, strip};
    Do([&] { FrMsgSend(FrFrameFromId(strip), FrMsgHoverChanged, uintptr_t(away), 0); });
    Rank({102});
    ASSERT_EQ(Shown(strip).size(), 1u);
    EXPECT_EQ(Shown(strip)[0].first, 2u);
}

// Keys the team store does not know come from the server's ranking; they are
// dropped, and a ranking of nothing else hides the strip.
TEST_F(ObserveHudTest, UnknownTeamKeysAreDropped) {
    EnterWorld(kMap, kMsCliInstanceTeams, kAgent, 1);
    Teams(2);
    const u32 hud = Make(ObservedPartiesHudProc, {0, 0}, {600, 200});
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    const u32 strip = Child(hud, kObPartiesStrip);
    ASSERT_NE(strip, 0u);
    struct Case {
        std::vector<u32> keys, teams;
    };
    for (const Case& c : {Case{{999, 100, 0, 101, 0xFFFFFFFF}, {0, 1}}, Case{{999, 0}, {}}, Case{{101}, {1}}}) {
        Rank(c.keys);
        EXPECT_EQ(Visible(strip), !c.teams.empty()) << c.keys.size() << " keys";
        if (c.teams.empty()) continue;
        std::vector<u32> teams;
        for (const auto& [team, r] : Shown(strip)) teams.push_back(team);
        std::sort(teams.begin(), teams.end());
        EXPECT_EQ(teams, c.teams) << c.keys.size() << " keys";
    }
}

}  // namespace
}  // namespace kvtest

// The strip as the player sees it: the rosters of two observed teams side by
// side, each with its henchmen, the strip flush with the lower right corner
// of its heads-up frame. The harness has no string file, so the picture
// holds the rosters' frames, icons and layout. To make it again after a
// deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='ObserveHudGolden.*'
namespace kvtest {
namespace {

class ObserveHudGolden : public ObserveHudTest {
protected:
    ObserveHudGolden() { layOut = true; }
    void Party(u32 party, std::vector<u32> henchmen) {
        ASSERT_TRUE(Recv(468, {Num(party)}));
        ASSERT_TRUE(Recv(469, {Num(party)}));
        for (u32 agent : henchmen) ASSERT_TRUE(Recv(449, {Num(party), Num(agent), Text(u"Hench"), Num(1), Num(2)}));
    }
};

TEST_F(ObserveHudGolden, TwoTeamsRostersSideBySide) {
    EnterWorld(kMap, kMsCliInstanceTeams, kAgent, 1);
    ShowWindow();
    WriteDialogArt();
    // Stand-ins for the rosters' border and the entries' bar backdrop.
    InvWriteSheet(14246, 64, 64, 64, 64, true);
    InvWriteSheet(205438, 128, 32, 128, 32);
    Teams(3);
    Party(1, {201, 202, 203});
    Party(2, {204, 205});
    const u32 hud = Make(ObservedPartiesHudProc, {500, 40}, {500, 300});
    Notify(UI_MSG_PARTY_SERVER_FLAG_SET);
    const u32 strip = Child(hud, kObPartiesStrip);
    ASSERT_NE(strip, 0u);
    Rank({101, 102});
    Run(400);
    const auto shown = Shown(strip);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, 1u);
    EXPECT_EQ(shown[1].first, 2u);
    Golden("observed-parties-strip", 8, 400);
}

}  // namespace
}  // namespace kvtest
