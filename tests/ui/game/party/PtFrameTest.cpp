// The party window's frame: its body, flags, title, colour and size by the
// situation; the redirect popup; and the observer's panel of team buttons
// with the chosen team's roster.

#include "PtFixture.h"

#include <algorithm>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/party/PtFrame.h"
#include "ui/game/party/PtObserve.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewNotify.h"
#include "const/ConstColor.h"
#include <array>

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

constexpr u32 kOther = 6;

class PtFrameTest : public PtFixture {
protected:
    u32 Window(u32 host) {
        u32 f = 0;
        Do([&] { f = FrameCreate(host, 32, kGmChildParty, PtFrameProc, 0, u"Party"); });
        return f;
    }
    // Teams of a match: index, key and colour; the first with an emblem.
    void Teams(std::vector<std::array<u32, 3>> teams) {
        for (const auto& t : teams) ASSERT_TRUE(Recv(431, {Num(t[0]), Num(t[1]), Num(0), Num(t[2]), Num(3), Text(u"T")}));
    }
    bool Decoded(const u16* coded) {
        const std::u16string want(TextChars(coded));
        return std::find(graphics.decodes.begin(), graphics.decodes.end(), want) != graphics.decodes.end();
    }
    FrSizeF Size(u32 f) {
        FrSizeF s{};
        Do([&] { FrameGetGeometry(f, nullptr, &s, nullptr, nullptr); });
        return s;
    }
    void ExpectBody(u32 f, u32 body, u32 answer) {
        ASSERT_NE(f, 0u);
        Do([&] {
            for (u32 id : {kPtFrameRoster, kPtFramePanel, kPtFrameObserve})
                EXPECT_EQ(FrameGetChild(f, id) != 0, id == body) << id;
            u32 out = 99;
            FrameSendMessage(f, PT_FRAME_MSG_BODY, 0, uintptr_t(&out));
            EXPECT_EQ(out, answer);
        });
    }
    u32 Tint(u32 f) {
        u32 tint = 0;
        Do([&] { FrameSendMessage(f, PT_FRAME_MSG_TINT, 0, uintptr_t(&tint)); });
        return tint;
    }
};

// Each situation has its body alone, and the body query answers by it.
TEST_F(PtFrameTest, AnOutpostHasThePartyPanel) {
    Enter();
    OwnParty({kPlayer});
    ExpectBody(Window(Host()), kPtFramePanel, 2);
}

TEST_F(PtFrameTest, ATeamInstanceHasTheOwnRoster) {
    Enter(1);
    Teams({{1, 0xA1, 2}, {2, 0xA2, 3}});
    OwnParty({kPlayer});
    ExpectBody(Window(Host()), kPtFrameRoster, 0);
}

TEST_F(PtFrameTest, AnObserverHasTheObservePanel) {
    Enter(1, 1);
    Teams({{1, 0xA1, 2}, {2, 0xA2, 3}});
    ExpectBody(Window(Host()), kPtFrameObserve, 1);
}

TEST_F(PtFrameTest, AMapWithoutPartyFormingGivesTheNarrowPlainWindow) {
    MapWord(kWordFlags, 0x80000);
    Enter();
    OwnParty({kPlayer});
    graphics.decodes.clear();
    const u32 f = Window(Host());
    ASSERT_NE(f, 0u);
    Run(16);
    EXPECT_NEAR(Size(f).w, 150.0f, 0.5f);
    Do([&] { EXPECT_TRUE(Decoded(TextGet(1207))); });
}

TEST_F(PtFrameTest, TheTitleCountsTheOwnPartyOnly) {
    Enter();
    OwnParty({kPlayer});
    graphics.decodes.clear();
    const u32 f = Window(Host());
    Do([&] { EXPECT_TRUE(Decoded(TextFormat(52068, {TextNum(1, 1), TextNum(2, 8)}))); });
    PlayerJoins(kParty, kOther);
    Do([&] { EXPECT_TRUE(Decoded(TextFormat(52068, {TextNum(1, 2), TextNum(2, 8)}))); });
    // Another party's member: measured again, titled as before.
    graphics.decodes.clear();
    Snapshot(20, {30});
    PlayerJoins(20, 31);
    Do([&] { EXPECT_FALSE(Decoded(TextFormat(52068, {TextNum(1, 2), TextNum(2, 8)}))); });
}

TEST_F(PtFrameTest, TheWindowNeverGetsNarrowerThanItsLeast) {
    Enter();
    OwnParty({kPlayer});
    const u32 f = Window(Host());
    Do([&] { FrameSetRect(f, {10, 10}, {120, 300}); });
    Run(16);
    Do([&] { PtFrameResize(f); });
    Run(16);
    EXPECT_GE(Size(f).w, kPtFrameMinWidth);
}

TEST_F(PtFrameTest, TheRandomTintTakesATeamColour) {
    Enter();
    OwnParty({kPlayer});
    const u32 f = Window(Host());
    EXPECT_EQ(Tint(f), 0u);
    for (int i = 0; i < 16; ++i) {
        Notify(UI_MSG_PARTY_TINT_RANDOM);
        const u32 tint = Tint(f);
        EXPECT_EQ(tint >> 24, 0xBEu);
        bool team = false;
        for (u32 t = 1; t <= 7; ++t) team = team || (tint & 0xFFFFFF) == (ConstColorGetTeam(nullptr, t) & 0xFFFFFF);
        EXPECT_TRUE(team) << std::hex << tint;
    }
}

TEST_F(PtFrameTest, ATeamInstanceTintsInTheOwnTeamsColourOnceItHasAPartyId) {
    Enter(1);
    Teams({{3, 0xA3, 4}});
    const u32 host = Host();
    const u32 before = Window(host);
    ASSERT_NE(before, 0u);
    EXPECT_EQ(Tint(before), 0u);  // no party id yet: no colour
    Do([&] { FrameDestroy(before); });
    OwnParty({kPlayer});
    const u32 f = Window(host);
    EXPECT_EQ(Tint(f), (ConstColorGetTeam(nullptr, 4) & 0xFFFFFF) | 0xBE000000u);
}

TEST_F(PtFrameTest, TheRedirectPopupSpeaksToTheLeader) {
    Enter(1, 1);
    const u32 host = Host();
    u32 f = 0;
    Do([&] { f = FrameCreate(host, 0, kGmChildRedirect, PtRedirectProc, 0, u"DlgRedirect"); });
    ASSERT_NE(f, 0u);
    const u32 button = FrameGetChild(f, kPtRedirectButton), text = FrameGetChild(f, kPtRedirectText);
    auto source = [&] {
        TArray<char16_t> out;
        CtlTextGetSourceText(text, &out);
        return std::u16string(out.Ptr());
    };
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(f));
        EXPECT_FALSE(FrameIsVisible(button));
        EXPECT_EQ(source(), std::u16string(TextChars(TextGet(1225))));
    });
    OwnParty({kPlayer}, 1);
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(button));
        EXPECT_EQ(source(), std::u16string(TextChars(TextGet(1224))));
    });
    // The party client sends only for an observing leader.
    ForgetSent();
    Do([&] { CtlBtnClick(button); });
    EXPECT_FALSE(WasSent(174));
    Do([] { PyCliSetObserverFlag(); });
    Do([&] { CtlBtnClick(button); });
    EXPECT_TRUE(WasSent(174));
}

// ---- The observe panel ----

class PtObserveTest : public PtFrameTest {
protected:
    u32 Panel(u32 host, float width = 300) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(host, 0x380, kPtFrameObserve, PtObserveProc, 0, nullptr);
            FrameSetRect(f, {0, 0}, {width, 300});
        });
        return f;
    }
    u32 Team(u32 panel) {
        u32 team = 0;
        Do([&] {
            FrameSendMessage(FrameGetChild(panel, kPtObserveSwitch), PT_OBSERVE_SWITCH_MSG_SELECTED, 0, uintptr_t(&team));
        });
        return team;
    }
    u32 RosterParty(u32 panel) {
        u32 party = ~0u;
        Do([&] {
            const u32 view = FrameGetChild(panel, kPtObserveView);
            if (view && CtlViewGetContent(view)) party = FrameGetUserValue(CtlViewGetContent(view));
        });
        return party;
    }
};

TEST_F(PtObserveTest, ThreeTeamsGiveThreeButtonsAndTheMenuButton) {
    Enter(1, 1);
    Teams({{1, 0xA1, 1}, {2, 0xA2, 2}, {3, 0xA3, 3}});
    const u32 host = Host();
    const u32 panel = Panel(host);
    ASSERT_NE(panel, 0u);
    const u32 sw = FrameGetChild(panel, kPtObserveSwitch);
    Do([&] {
        for (u32 id : {0u, 2u, 3u, 4u}) EXPECT_NE(FrameGetChild(sw, id), 0u) << id;
        EXPECT_EQ(FrameGetChild(sw, 1), 0u);
        EXPECT_EQ(FrameGetChild(sw, 5), 0u);
        EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(sw, 2)));
    });
    EXPECT_EQ(Team(panel), 1u);
    EXPECT_NE(FrameGetChild(panel, kPtObserveView), 0u);
    ASSERT_EQ(Heard(kPtNotifyActivated).size(), 1u);
    EXPECT_EQ(Heard(kPtNotifyActivated)[0].w, 1u);

    // Another team: a new roster and report 6.
    const u32 before = FrameGetChild(panel, kPtObserveView);
    Do([&] { CtlBtnClick(FrameGetChild(sw, 4)); });
    EXPECT_EQ(Team(panel), 3u);
    Do([&] {
        EXPECT_FALSE(CtlBtnIsChecked(FrameGetChild(sw, 2)));
        EXPECT_TRUE(FrameIsValid(FrameGetChild(panel, kPtObserveView)));
    });
    EXPECT_NE(FrameGetChild(panel, kPtObserveView), before);
    ASSERT_EQ(Heard(kPtNotifyActivated).size(), 2u);
    EXPECT_EQ(Heard(kPtNotifyActivated)[1].w, 3u);

    // The menu button reports its rectangle and the team.
    Do([&] { CtlBtnClick(FrameGetChild(sw, kPtObserveMenuButton)); });
    ASSERT_EQ(Heard(kPtNotifySelection).size(), 1u);
}

TEST_F(PtObserveTest, NarrowPanelsWrapTheButtonsIntoRows) {
    Enter(1, 1);
    Teams({{1, 0xA1, 1}, {2, 0xA2, 2}, {3, 0xA3, 3}, {4, 0xA4, 4}});
    const u32 host = Host();
    Do([&] { FrameSetRect(host, {10, 10}, {60, 300}); });
    const u32 panel = Panel(host, 60);
    Run(16);
    const u32 sw = FrameGetChild(panel, kPtObserveSwitch);
    std::vector<FrPointF> at;
    Do([&] {
        for (u32 id : {2u, 3u, 4u, 5u, 0u}) {
            FrPointF p{};
            FrameGetGeometry(FrameGetChild(sw, id), &p, nullptr, nullptr, nullptr);
            at.push_back(p);
        }
    });
    // Two buttons a row: 0 + 24 + 1 = 25 fits below 60 - 24, 50 does not.
    EXPECT_EQ(at[0].y, at[1].y);
    EXPECT_NEAR(at[2].y, at[0].y - 25, 0.01f);
    EXPECT_NEAR(at[2].x, 0, 0.01f);
    EXPECT_NEAR(at[1].x, 25, 0.01f);
    EXPECT_NEAR(at[4].y, at[0].y - 50, 0.01f);
    FrSizeF measured{};
    Do([&] { measured = FrameMeasure(sw, {60, 0}); });
    EXPECT_NEAR(measured.h, 24 + 2 * 25, 0.01f);
}

TEST_F(PtObserveTest, ATeamWithoutAnEmblemPaintsOneLayer) {
    Enter(1, 1);
    Teams({{1, 0xA1, 1}});
    const u32 panel = Panel(Host());
    u32 layers = 0, menu = 9;
    Do([&] {
        const u32 sw = FrameGetChild(panel, kPtObserveSwitch);
        FrameSendMessage(FrameGetChild(sw, 2), PT_OBSERVE_BUTTON_MSG_LAYERS, 0, uintptr_t(&layers));
        FrameSendMessage(FrameGetChild(sw, 0), PT_OBSERVE_BUTTON_MSG_LAYERS, 0, uintptr_t(&menu));
    });
    EXPECT_EQ(layers, 1u);
    EXPECT_EQ(menu, 0u);
}

TEST_F(PtObserveTest, UnknownTeamsMakeNoButtons) {
    Enter(1, 1);
    Teams({{1, 0xA1, 1}, {2, 0xA1, 2}});  // one key twice
    const u32 panel = Panel(Host());
    Do([&] {
        const u32 sw = FrameGetChild(panel, kPtObserveSwitch);
        EXPECT_NE(FrameGetChild(sw, 2), 0u);
        EXPECT_NE(FrameGetChild(sw, 3), 0u);
        const GmViewPartyEntry unknown{{}, 40};
        FrameSendMessage(panel, PT_OBSERVE_MSG_ENTRY, uintptr_t(&unknown), 0);
    });
    EXPECT_EQ(Team(panel), 1u);
}

// What the player sees of the party window in an outpost, drawn with the
// test content set in the window's place of its "GmView-Party" layout: the
// own player (ready, with a hero), the second player and a henchman, each
// with its name and status line, and the panel's buttons with their texts.
// Planted faults (the title with another text, the second player with
// another name) must change the picture. To make the golden again after a
// deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='PtFrameGolden.*'
struct PartyFault {
    const char* what;
    u32 title = 0;
    const char16_t* other = u"Bo";
};

class PtFrameGolden : public PtFrameTest {
protected:
    PtFrameGolden() { UseContentSet(); }
    u32 Shown(const PartyFault& fault) {
        Enter();
        OtherArrives(kOther, 61, fault.other, 300, 200);
        Hireling(70, 320, 200);
        OwnParty({kPlayer, kOther});
        HeroRecord(4, 62);
        HeroMember(kParty, kPlayer, 62, 4);
        Henchman(kParty, 70);
        EXPECT_TRUE(Recv(467, {Num(kParty), Num(kPlayer), Num(1)}));
        ShowWindow();
        Do([&] { GmViewPartyWindowShow(View(), 1); });
        u32 window = 0;
        Do([&] { window = FrameGetChild(View(), kGmChildParty); });
        if (!window) return 0;
        Run(64);
        if (fault.title) Do([&] { FrameSetTitle(window, TextGet(fault.title)); });
        EXPECT_TRUE(RunUntil([&] { return DrawnTexts(window).size() >= 6; })) << "the window's texts";
        Settle();
        return window;
    }
};

TEST_F(PtFrameGolden, AnOutpostPartyWithAHeroAHenchmanAndASecondPlayer) {
    const u32 window = Shown({"none"});
    ASSERT_NE(window, 0u);
    // The content's place, at the right edge below the top; the window's
    // height follows its roster, not the screen.
    const FrRectF r = Rect(window);
    EXPECT_GT(r.x0, 700);
    EXPECT_LT(r.y1 - r.y0, 400);
    // Every file is read before the picture is taken: a few strays where
    // the world behind moves along the horizon.
    Golden("party-window", 8, 40);
}

// The golden sees what it is for: another text, another name, each changes
// the picture beyond the strays allowed.
const PartyFault kPartyFaults[] = {
    {"the window titled \"Log In\"", 173},
    {"the second player named Quill", 0, u"Quill"},
};

class PtFrameGoldenFault : public PtFrameGolden, public ::testing::WithParamInterface<u32> {};

TEST_P(PtFrameGoldenFault, DiffersFromTheGolden) {
    const PartyFault& f = kPartyFaults[GetParam()];
    SCOPED_TRACE(f.what);
    ASSERT_NE(Shown(f), 0u);
    ExpectDiffersFromGolden("party-window", 8, 40);
}

INSTANTIATE_TEST_SUITE_P(Planted, PtFrameGoldenFault, ::testing::Range(0u, u32(std::size(kPartyFaults))));

}  // namespace
}  // namespace kvtest
