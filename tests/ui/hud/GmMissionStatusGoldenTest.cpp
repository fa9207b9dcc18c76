// The mission status as the player sees it (shapes, looks and layout: the
// harness draws no text): the mission line with its tint, countdown and
// buttons stacked over the mission clock's line; and, once no line needs the
// room, the match's score box in the same place. The art is flat-coloured
// sheets, so a look drawn from the wrong place shows. To make the goldens
// again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmMissionStatusGolden.*'

#include "../game/inventory/InvFixture.h"

#include <string>

#include "client/CliUiMsg.h"
#include "client/MsCliClock.h"
#include "frames/FrApi.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/score/ScoreBox.h"
#include "ui/hud/GmMissionStatus.h"

namespace kvtest {
namespace {

class GmMissionStatusGolden : public GameUi {
protected:
    GmMissionStatusGolden() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        if (HasFatalFailure()) return;
        // The buttons' faces, the panel and tip frames, the score box icons.
        for (u32 id : {14220u, 14221u, 14222u, 14223u, 14224u, 14225u, 14226u, 14227u}) InvWriteSheet(id, 32, 32, 32, 32);
        for (u32 id : {14240u, 14241u}) InvWriteSheet(id, 32, 32, 32, 32, true);
        InvWriteSheet(332780, 512, 128, 52, 52);
        EnterWorld(12, 1, 40);
        ASSERT_NE(View(), 0u);
        // The status frame as the world view's container holds it, at a
        // rectangle of the root; the container itself has no place in the
        // harness's forms, so it steps aside.
        Do([&] {
            FrameShow(Find(u"MissionStatus"), 0);
            status = FrameCreate(View(), 0x300, 0x7400, GmMissionStatusProc, 0, nullptr);
            FrameSetRect(status, {262, 300}, {500, 220});
        });
        Run(32);
    }
    std::u16string Coded(u32 id) {
        std::u16string out;
        Do([&] { out = TextChars(TextGet(id)); });
        return out;
    }
    void Mission(u32 text, u32 f, u32 seconds) {
        const std::u16string t = Coded(text);
        const GmMissionStatusText r{text ? t.c_str() : nullptr, f, 7, seconds};
        Notify(UI_MSG_MISSION_STATUS_TEXT, uintptr_t(&r));
    }
    void Clock(u32 panel, u32 noClock) {
        const std::u16string t = Coded(2100);
        const MsCliClockChanged r{panel, noClock, t.c_str()};
        Notify(UI_MSG_CLOCK_CHANGED, uintptr_t(&r));
    }
    u32 Child(u32 id) {
        u32 f = 0;
        Do([&] { f = FrameGetChild(status, id); });
        return f;
    }
    bool Visible(u32 f) {
        u32 v = 0;
        Do([&] { v = f ? FrameIsVisible(f) : 0; });
        return v != 0;
    }
    u32 status = 0;
};

TEST_F(GmMissionStatusGolden, TheMissionLineStandsOverTheClock) {
    // Tinted with the primary and secondary buttons, 45 s to go.
    Mission(2102, 1 | 4, 45);
    Clock(1, 0);
    Run(2000);
    ASSERT_NE(Child(kGmMsnMission), 0u);
    ASSERT_NE(Child(kGmMsnClock), 0u);
    EXPECT_FALSE(Visible(Child(kGmMsnScoreBox))) << "a line needs the room";
    Golden("mission-status-lines", 8, 400);
}

TEST_F(GmMissionStatusGolden, WithoutLinesTheScoreBoxShows) {
    Mission(2102, 1, 45);
    Run(100);
    Mission(0, 0, 0);
    // Two boxes of the match: a panel with an icon, and a plain one.
    for (u32 box : {0u, 1u}) {
        ASSERT_TRUE(Recv(424, {loopsrv::Num(box), loopsrv::Num(box ? 0u : u32(kScoreBoxPanel)), loopsrv::Num(0), loopsrv::Text(Coded(2105)),
                               loopsrv::Num(0xFFFFFFFF), loopsrv::Text(Coded(2106)), loopsrv::Num(0xFF00FF00),
                               loopsrv::Num(box ? 18 : 2), loopsrv::Num(0)}));
    }
    Run(400);
    ASSERT_EQ(Child(kGmMsnMission), 0u);
    ASSERT_TRUE(Visible(Child(kGmMsnScoreBox)));
    Golden("mission-status-score", 8, 400);
}

}  // namespace
}  // namespace kvtest
