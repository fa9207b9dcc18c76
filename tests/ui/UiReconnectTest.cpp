// The reconnect question's countdown, and the PvP/PvE page's choice.

#include "LoginKit.h"

#include "engine/controls/CtlBtn.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMsg.h"
#include "ui/charcreate/UiCharCreatePvpPvm.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "ui/UiPregame.h"
#include "ui/UiReconnect.h"
#include "ui/pregame/UiCardSelect.h"

namespace kvtest {
namespace {

// The scene with the preferences and an archive.
class UiReconnectTest : public ActCtlLoginTest {};

TEST_F(UiReconnectTest, TheCountdownHoldsYesBackUntilThreeSecondsHavePassed) {
    struct Case {
        u32 countdown;
        bool held;
    };
    // A countdown of 1 starts with Yes disabled and a timer child; 0 starts with Yes enabled and
    // no timer, and the long tick must change nothing there.
    for (const Case& c : {Case{1, true}, Case{0, false}}) {
        const u32 d = Dialog(100, 100, 420, 180);
        const UiReconnectParams params{c.countdown, u"Connect again?"};
        const u32 box = Child(d, UiReconnectProc, 0, 0, 0, 420, 180, uintptr_t(&params), 9);
        Frame();
        const u32 yes = FrameGetChild(box, kUiReconnectYes);
        EXPECT_EQ(FrameIsEnabled(yes) != 0, !c.held) << c.countdown;
        EXPECT_EQ(FrameGetChild(box, kUiReconnectTimer) != 0, c.held) << "a timer child only with the countdown";
        // 4000 ms in a single step passes the three seconds without landing on them, so the end
        // must be found by time passed and not by counting ticks.
        StepAfter(4000);  // one long tick
        Enter();
        EXPECT_TRUE(FrameIsEnabled(yes));
        EXPECT_EQ(FrameGetChild(box, kUiReconnectTimer), 0u);
        notes.clear();
        CtlBtnClick(yes);
        CtlBtnClick(FrameGetChild(box, kUiReconnectNo));
        EXPECT_EQ(Codes(box), (std::vector<u32>{kUiReconnectNotifyYes, kUiReconnectNotifyNo}));
        FrameDestroy(d);
    }
}

// Kept outside the fixture because the account hooks are captureless lambdas, which cannot reach a
// member.
u64 s_access = 0;

// Shows the PvP/PvE page for an account whose access the test chooses. Access comes before Make,
// so the page is built with its cards already open or locked; MoveToCard and LastChoice then drive
// the carousel and read what the page reported.
class UiPvpPvmTest : public ActCtlLoginTest {
protected:
    void TearDown() override {
        MsCliSetHooksForTest(nullptr);
        MsCliResetChapterAccess();
        ActCtlLoginTest::TearDown();
    }
    // The account's access: PvE alone (bit 20), PvP alone (bit 3), both (bit 0).
    void Access(bool pve, bool pvp) {
        // Bit 0 covers both kinds and is used alone: true, true gives 1, PvE alone 1048576, PvP
        // alone 8 and neither 0.
        s_access = pve && pvp ? 1 : pve ? 1u << 20 : pvp ? 1u << 3 : 0;
        services = MsCliGetServices();
        services.AccountAccess = [](u32) { return s_access; };
        services.AccountAccess2 = [](u32) { return u64(0); };
        MsCliSetHooksForTest(&services);
        MsCliResetChapterAccess();
    }
    // A member and not a local of Access, so the address given to MsCliSetHooksForTest stays good
    // until TearDown takes the hooks away.
    MsCliServices services{};
    u32 Make() {
        const u32 d = Dialog(0, 0, kWidth, kHeight);
        page = Child(d, UiCharCreatePvpPvmProc, 0, 0, 0, kWidth, kHeight, 0, kUiPregameCreationPage);
        // No forms here: the carousel needs a place.
        FrameSetRect(FrameGetChild(page, kUiPvpPvmCards), {0, 200}, {float(kWidth), 200});
        Frame();
        // The cards rise in long steps.
        for (u32 i = 0; i < 4; ++i) UiCardSelectStep(Cards(), 1.0f);
        return d;
    }
    u32 Cards() { return FrameGetChild(page, kUiPvpPvmCards); }
    // A card's centre as a fraction of the carousel, from its top-left corner.
    FrPointF CardAt(u32 index) {
        UiCardSelectCardState s{};
        EXPECT_TRUE(UiCardSelectGetCardState(Cards(), index, &s));
        // Card positions run from -1 to 1 with y up, pointer positions from 0 to 1 with y down: 0,
        // 0.5 becomes 0.5, 0.25.
        return {(s.screen[0] + 1) / 2, 1 - (s.screen[1] + 1) / 2};
    }
    void MoveToCard(u32 index) {
        const FrPointF p = CardAt(index);
        MoveTo(Cards(), p.x, p.y);
    }
    s32 LastChoice(u32 d) {
        // -2 tells that no choice was reported, since -1 is a real report meaning no card. The
        // last report wins.
        s32 choice = -2;
        for (const Note& n : notes)
            if (n.code == kUiPvpPvmNotifyChoice) choice = s32(n.wparam);
        (void)d;
        return choice;
    }
    u32 page = 0;
};

TEST_F(UiPvpPvmTest, AccessChoosesThePreselectedCardAndNextSendsIt) {
    struct Case {
        u32 pve, pvp;
        s32 sent;
    };
    // With both kinds open card 0 is preselected, with PvP alone card 1, and with neither no card,
    // which Next still reports as -1.
    for (const Case& c : {Case{1, 1, 0}, Case{0, 1, 1}, Case{0, 0, -1}}) {
        Access(c.pve, c.pvp);
        const u32 d = Make();
        s32 selected = -2;
        FrameSendMessage(FrameGetChild(page, kUiPvpPvmCards), UiCardSelectGetSelected, 0, uintptr_t(&selected));
        EXPECT_EQ(selected, c.sent) << "preselected";
        notes.clear();
        CtlBtnClick(FrameGetChild(page, kUiPvpPvmNext));
        EXPECT_EQ(LastChoice(d), c.sent) << c.pve << c.pvp;
        FrameDestroy(d);
    }
}

TEST_F(UiPvpPvmTest, HoveringALockedCardFadesItsReasonInOnce) {
    Access(true, false);
    Make();
    MoveToCard(1);
    Frame();
    const u32 reason = FrameGetChild(page, kUiPvpPvmPvpRestrict);
    ASSERT_NE(reason, 0u);
    EXPECT_EQ(FrameGetChild(page, kUiPvpPvmPvmRestrict), 0u) << "the open card has no reason";
    // Leaving the card and coming back must find the same frame, so the reason is not made again
    // on a second hover.
    MoveToCard(0);
    Frame();
    MoveToCard(1);
    Frame();
    EXPECT_EQ(FrameGetChild(page, kUiPvpPvmPvpRestrict), reason) << "created once";
    const FrPointF at = CardAt(1);
    Press(Cards(), 0, at.x, at.y);
    Release(Cards(), 0, at.x, at.y);
    s32 selected = -2;
    FrameSendMessage(FrameGetChild(page, kUiPvpPvmCards), UiCardSelectGetSelected, 0, uintptr_t(&selected));
    EXPECT_EQ(selected, 0) << "a locked card is not chosen";
}

TEST_F(UiPvpPvmTest, BackAndADoubleClickedCardAnswerAtOnce) {
    Access(true, true);
    const u32 d = Make();
    const u32 record[2] = {1, 1};  // picked with the flag: card 1
    // Card 1 is selected first, then the carousel's notification is raised by hand, so the choice
    // is reported without a click on Next.
    FrameSendMessage(FrameGetChild(page, kUiPvpPvmCards), UiCardSelectSetSelected, 1, 0);
    FrameNotifyParent(FrameGetChild(page, kUiPvpPvmCards), kUiCardSelectNotifySelect, uintptr_t(record), 0);
    EXPECT_EQ(LastChoice(d), 1);
    CtlBtnClick(FrameGetChild(page, kUiPvpPvmBack));
    EXPECT_EQ(Codes(page).back(), kUiPvpPvmNotifyBack);
    EXPECT_FALSE(FrameIsEnabled(page));
}

}  // namespace
}  // namespace kvtest
