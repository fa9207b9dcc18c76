// The login frame: the chain of dialogs a login result asks for, what a
// decline does on the wire, the rating marks and the options button.

#include "LoginKit.h"

#include "engine/controls/DlgMsg.h"
#include "net/gc/GcReq.h"
#include "ui/ActFrLogin.h"
#include "ui/account/ActDlgEmail.h"
#include "ui/account/ActDlgEula.h"
#include "ui/account/ActMatrixCard.h"

namespace kvtest {
namespace {

// Logs in against a loopback server and checks which dialog the login frame puts up next. The
// tests of the dialog chain are tables of cases handed to one runner, which scripts the server's
// answer, builds a new frame, logs in, then either expects the login to finish or declines the
// open dialog and waits for the server to receive the logout. The remaining tests need no login:
// they post a region event or click the frame's own buttons. Notifications gathered in the
// fixture's notes tell when a login is done.
u32 s_options = 0;

// Counts the request and still passes each message to the default handler, so the recording frame
// otherwise behaves normally.
u32 OptionsRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_OPTIONS_REQUEST) ++s_options;
    return FrameDefProc(info, w, l);
}

class ActFrLoginTest : public ActDlgLoginTest {
protected:
    // Sets the handles that the login helpers use. The dialog must exist before its fields can be
    // found, hence the first Frame().
    void MakeFrame() {
        const u32 d = Dialog(0, 0, kWidth, kHeight);
        frame = Child(d, ActFrLoginProc, 0, 0, 0, kWidth, kHeight, 0, 0);
        Frame();
        dialog = Row(kActFrLoginDialog);
        ASSERT_NE(dialog, 0u);
        host = FrameGetChild(dialog, kActDlgLoginFields);
        // No forms here: the dialog and its fields need a place.
        FrameSetRect(dialog, {200, 100}, {380, 330});
        FrameSetRect(host, {10, 100}, {360, 220});
        Frame();
        account = Field(kActCtlLoginEditAccount);
        password = Field(kActCtlLoginEditPassword);
        ASSERT_TRUE(account && password);
    }
    // Returns 0 while that row's dialog is closed, which OpenRow relies on.
    u32 Row(u32 row) { return FrameGetChild(frame, u32(kActFrLoginDialogs) + row); }
    // The one chain dialog other than the login dialog that is open, or -1.
    s32 OpenRow() {
        for (u32 row = 0; row < kActFrLoginRows; ++row)
            if (row != kActFrLoginDialog && Row(row)) return s32(row);
        return -1;
    }
    bool Done() {
        for (const Note& n : notes)
            if (n.code == kActFrLoginNotifyDone) return true;
        return false;
    }
    void LogIn() {
        Fill(u"tester@example.invalid", u"test-only");
        CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    }
    u32 Logouts() {
        u32 n = 0;
        // Counts the logout messages among all events the server holds, so a caller has to compare
        // with an earlier count.
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == loopsrv::EventKind::Recv && e.msg.code == 0x0D;
        return n;
    }
    // The button that declines or cancels a row's dialog.
    static u32 DeclineButton(u32 row) {
        switch (row) {
            case kActFrLoginEula: return kActDlgEulaDecline;
            case kActFrLoginMatrixCard: return kActMatrixCancel;
            default: return kActValidationGiveUp;
        }
    }
    struct Case {
        const char* what;
        u32 state, region;
        // Empty means the server's answer carries no agreement version.
        std::optional<u32> agreement;
        bool matrix;
        s32 row;  // -1: the login finishes
    };
    void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
            // A fresh copy for each case, so matrix cells set for one case don't carry over to the
            // next.
            loopsrv::LoginScenario l = config.login;
            l.accountState = c.state;
            l.code = c.region;
            l.agreement = c.agreement;
            if (c.matrix) l.matrixCells = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
            loopsrv::ServerSetLoginScenario(server, l);
            // Done() searches all notes, so one left from an earlier case would end the wait below
            // at once.
            notes.clear();
            MakeFrame();
            const u32 before = Logouts();
        LogIn();
            // Waits for either outcome, so a wrong dialog shows up in the row comparison instead
            // of as a timeout.
            ASSERT_TRUE(WaitFor([&] { return OpenRow() >= 0 || Done(); })) << c.what;
            EXPECT_EQ(OpenRow(), c.row) << c.what;
            if (c.row < 0) {
                EXPECT_TRUE(Done()) << c.what;
                EXPECT_FALSE(FrameIsEnabled(frame)) << c.what;
                GcLogout();
            } else {
                EXPECT_FALSE(FrameIsVisible(dialog)) << c.what << ": the login dialog steps aside";
                CtlBtnClick(FrameGetChild(Row(u32(c.row)), DeclineButton(u32(c.row))));
                Frame();
                EXPECT_EQ(OpenRow(), -1) << c.what;
                EXPECT_TRUE(FrameIsVisible(dialog)) << c.what << ": the login dialog is back";
                EXPECT_FALSE(Done()) << c.what;
            // The dialogs change within one frame, but the message has to reach the server, so
            // this one is waited for.
            EXPECT_TRUE(WaitFor([&] { return Logouts() > before; })) << c.what << ": the server sees the logout";
            }
            FrameDestroy(FrameGetParent(frame));
            Frame();
        }
    }
    u32 frame = 0;
};

TEST_F(ActFrLoginTest, TheLoginResultOpensTheDialogItAsksForAndADeclineLogsOut) {
    // The first case would also qualify for the agreement (5, not the accepted 17) and the matrix
    // card, which shows that validation wins.
    Run({
        {"validation state 3 comes first", 3, 0, 5, true, kActFrLoginValidation},
        {"another agreement version", 0, 0, 5, false, kActFrLoginEula},
        {"no version: the agreement is asked for", 0, 0, std::nullopt, false, kActFrLoginEula},
    });
}

TEST_F(ActFrLoginTest, TheMatrixCardIsAskedForAndCancellingItLogsOut) {
    // State 0 and version 17 pass the earlier checks, leaving only the card.
    Run({{"the matrix card", 0, 0, 17, true, kActFrLoginMatrixCard}});
}

TEST_F(ActFrLoginTest, ALoginWithNothingToAskFinishes) {
    // Regions 4 and 9 finish without a version, whereas region 0 without one opens the agreement.
    Run({
        {"a row of version 0 never asks", 0, 4, std::nullopt, false, -1},
        {"a region without a row", 0, 9, std::nullopt, false, -1},
        {"the accepted version and no matrix card", 0, 0, 17, false, -1},
    });
}

TEST_F(ActFrLoginTest, TheRatingMarksFollowTheEffectiveRegionOnly) {
    MakeFrame();
    auto region = [&](s32 value) {
        GcPostUi(10, 4, &value);
        Frame();
    };
    region(1);
    const u32 marks = FrameGetChild(frame, kActFrLoginRating);
    ASSERT_NE(marks, 0u);
    EXPECT_NE(FrameGetChild(frame, kActFrLoginRatingReason), 0u);
    EXPECT_NE(FrameGetChild(frame, kActFrLoginRatingText), 0u);
    region(1);
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRating), marks) << "the same region keeps the marks";
    region(0);
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRating), 0u);
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRatingText), 0u);
    // One byte holding 1: were it taken as region 1, the marks just removed would return.
    const u8 shortRecord = 1;
    GcPostUi(10, 1, &shortRecord);
    Frame();
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRating), 0u) << "a short payload is dropped";
}

TEST_F(ActFrLoginTest, OptionsButtonAsksForTheOptionsAndTheHideBoxIsKept) {
    MakeFrame();
    const u32 recorder = Dialog(0, 0, 10, 10);
    FramePushHandler(recorder, OptionsRecorder, 0);
    FrameRegisterNotify(recorder, UI_MSG_OPTIONS_REQUEST);
    s_options = 0;
    CtlBtnClick(FrameGetChild(frame, kActFrLoginOptions));
    EXPECT_EQ(s_options, 1u);
    // Starts from a known value, so the two clicks must give 1 and then 0.
    PrSetFlag(20, 0);
    CtlBtnClick(FrameGetChild(frame, kActFrLoginHideUi));
    EXPECT_EQ(PrGetFlag(20), 1u);
    CtlBtnClick(FrameGetChild(frame, kActFrLoginHideUi));
    EXPECT_EQ(PrGetFlag(20), 0u);
}

}  // namespace
}  // namespace kvtest
