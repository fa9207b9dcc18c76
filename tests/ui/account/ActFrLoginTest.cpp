// The login frame: the chain of dialogs a login result asks for, what a
// decline does on the wire, the rating marks and the options button.

#include "ui/LoginKit.h"

#include "engine/controls/DlgMsg.h"
#include "net/gc/GcReq.h"
#include "ui/account/ActFrLogin.h"
#include "const/ConstEula.h"
#include "ui/account/ActDlgEmail.h"
#include "ui/account/ActDlgEula.h"
#include "ui/account/ActMatrixCard.h"
#include "ui/account/ActMotd.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/CtlFrameList.h"

namespace kvtest {
namespace {

u32 s_options = 0;

// Counts requests for the options and passes each message on, so the recording dialog keeps its
// default behaviour.
u32 OptionsRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_OPTIONS) ++s_options;
    return FrameDefProc(info, w, l);
}

// Hosts the whole login frame instead of the bare login dialog of the base fixture. The frame
// shows one dialog of the chain at a time; Row() finds them by number, and Run() drives a login
// against the loopback server and checks which one opens.
class ActFrLoginTest : public ActDlgLoginTest {
protected:
    // Builds a fresh frame under a new dialog and points the inherited dialog, host, account and
    // password members at the login dialog inside it. It has to run again after a frame is
    // destroyed, since those members would otherwise hold dead ids. A failed ASSERT leaves only
    // this helper, not the test that called it.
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
    // The dialogs of the chain are children of the frame, with ids that count up from
    // kActFrLoginDialogs.
    u32 Row(u32 row) { return FrameGetChild(frame, u32(kActFrLoginDialogs) + row); }
    // The one chain dialog other than the login dialog that is open, or -1.
    s32 OpenRow() {
        // Returns the lowest open row. The login dialog is skipped because it remains a child even
        // while it is hidden.
        for (u32 row = 0; row < kActFrLoginRows; ++row)
            if (row != kActFrLoginDialog && Row(row)) return s32(row);
        return -1;
    }
    // Scans all notes gathered so far, so a test that logs in twice has to clear them in between.
    bool Done() {
        for (const Note& n : notes)
            if (n.code == kActFrLoginNotifyDone) return true;
        return false;
    }
    // Only starts the login. The result comes back from the server later, so callers follow this
    // with WaitFor.
    void LogIn() {
        Fill(u"tester@example.invalid", u"test-only");
        CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    }
    // Counts the messages with code 0x0D that the server received since it started. Tests take the
    // number beforehand and wait for it to grow, because earlier logins may have left some.
    u32 Logouts() {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == loopsrv::EventKind::Recv && e.msg.code == 0x0D;
        return n;
    }
    // The button that declines or cancels a row's dialog.
    static u32 DeclineButton(u32 row) {
        switch (row) {
            case kActFrLoginEula: return kActDlgEulaDecline;
            case kActFrLoginMatrixCard: return kActMatrixCancel;
            // Every row without a case of its own gets the validation dialog's button, so a new
            // kind of row in Run() needs an entry here.
            default: return kActValidationGiveUp;
        }
    }
    // One login scenario and its expected outcome. The region travels as the scenario's code, and
    // an empty agreement means that the server reports no accepted version.
    struct Case {
        const char* what;
        u32 state, region;
        std::optional<u32> agreement;
        bool matrix;
        s32 row;  // -1: the login finishes
    };
    // Plays each case from a new frame to its end. A case either finishes the login or opens one
    // row, which is then declined; declining must bring back the login dialog and log out. A
    // failed ASSERT returns from here, so the remaining cases are not run.
    void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
            // Starts from the configured scenario each time, so nothing set for one case reaches
            // the next.
            loopsrv::LoginScenario l = config.login;
            l.accountState = c.state;
            l.code = c.region;
            l.agreement = c.agreement;
            // Three 32-bit little-endian cell numbers, 1, 2 and 3. Without them the server asks
            // for no card.
            if (c.matrix) l.matrixCells = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
            loopsrv::ServerSetLoginScenario(server, l);
            notes.clear();
            MakeFrame();
            const u32 before = Logouts();
        LogIn();
            // Waits for either outcome, so a wrong one is reported by the comparison below at once
            // instead of running into the time limit.
            ASSERT_TRUE(WaitFor([&] { return OpenRow() >= 0 || Done(); })) << c.what;
            EXPECT_EQ(OpenRow(), c.row) << c.what;
            if (c.row < 0) {
                EXPECT_TRUE(Done()) << c.what;
                EXPECT_FALSE(FrameIsEnabled(frame)) << c.what;
                // A finished login stays logged in, so it is ended here before the next case logs
                // in again.
                GcLogout();
            } else {
                EXPECT_FALSE(FrameIsVisible(dialog)) << c.what << ": the login dialog steps aside";
                CtlBtnClick(FrameGetChild(Row(u32(c.row)), DeclineButton(u32(c.row))));
                Frame();
                EXPECT_EQ(OpenRow(), -1) << c.what;
                EXPECT_TRUE(FrameIsVisible(dialog)) << c.what << ": the login dialog is back";
                EXPECT_FALSE(Done()) << c.what;
            // The logout travels over the connection, so the server may see it some time after the
            // button press.
            EXPECT_TRUE(WaitFor([&] { return Logouts() > before; })) << c.what << ": the server sees the logout";
            }
            // The frame's parent is the dialog MakeFrame created; destroying it removes the whole
            // set-up of this case.
            FrameDestroy(FrameGetParent(frame));
            Frame();
        }
    }
    u32 frame = 0;
};

TEST_F(ActFrLoginTest, TheLoginResultOpensTheDialogItAsksForAndADeclineLogsOut) {
    // In the first case all three dialogs have a reason to open: state 3, version 5 against the 17
    // of region 0, and a matrix card. Validation wins, which fixes its place at the head of the
    // chain.
    Run({
        {"validation state 3 comes first", 3, 0, 5, true, kActFrLoginValidation},
        {"another agreement version", 0, 0, 5, false, kActFrLoginEula},
        {"no version: the agreement is asked for", 0, 0, std::nullopt, false, kActFrLoginEula},
    });
}

TEST_F(ActFrLoginTest, TheMatrixCardIsAskedForAndCancellingItLogsOut) {
    // Version 17 is what region 0 asks for, so the agreement is passed over and the card is next.
    Run({{"the matrix card", 0, 0, 17, true, kActFrLoginMatrixCard}});
}

TEST_F(ActFrLoginTest, ALoginWithNothingToAskFinishes) {
    // A login skips the agreement in three ways: the region's row has version 0 (region 4), the
    // region has no row at all (region 9), or the accepted version equals the row's (17 for region
    // 0).
    Run({
        {"a row of version 0 never asks", 0, 4, std::nullopt, false, -1},
        {"a row of version 0 never asks, whatever version was accepted", 0, 4, 5, false, -1},
        {"a region without a row", 0, 9, std::nullopt, false, -1},
        {"the accepted version and no matrix card", 0, 0, 17, false, -1},
    });
}

TEST_F(ActFrLoginTest, TheRatingMarksFollowTheEffectiveRegionOnly) {
    MakeFrame();
    // Posts the region as a four-byte payload, then runs a frame so that the login frame has
    // handled it.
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
    // Comparing the id shows that the marks were left alone and not destroyed and built again.
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRating), marks) << "the same region keeps the marks";
    region(0);
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRating), 0u);
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRatingText), 0u);
    // The single byte has the value 1, the region that shows the marks. If the frame read it
    // despite its length, the marks could come back.
    const u8 shortRecord = 1;
    GcPostUi(10, 1, &shortRecord);
    Frame();
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginRating), 0u) << "a short payload is dropped";
}

TEST_F(ActFrLoginTest, OptionsButtonAsksForTheOptionsAndTheHideBoxIsKept) {
    MakeFrame();
    // The recorder is a dialog of its own and no parent of the frame, so the request reaches it
    // through its registration and not by passing up from the button.
    const u32 recorder = Dialog(0, 0, 10, 10);
    FramePushHandler(recorder, OptionsRecorder, 0);
    FrameRegisterNotify(recorder, UI_MSG_OPTIONS);
    s_options = 0;
    CtlBtnClick(FrameGetChild(frame, kActFrLoginOptions));
    EXPECT_EQ(s_options, 1u);
    // Flag 20 starts from a known 0, so the two presses have to take it to 1 and back.
    PrSetFlag(20, 0);
    CtlBtnClick(FrameGetChild(frame, kActFrLoginHideUi));
    EXPECT_EQ(PrGetFlag(20), 1u);
    CtlBtnClick(FrameGetChild(frame, kActFrLoginHideUi));
    EXPECT_EQ(PrGetFlag(20), 0u);
}

// The chain against the loopback server's account: what each dialog sends.
class ActFrLoginChainTest : public ActFrLoginTest {
protected:
    // Prepares a login that skips the agreement, so that the validation state and the card cells
    // alone decide what opens. The server takes 123456789 as the right card answer.
    void Scenario(u32 state, const std::vector<u8>& cells = {}) {
        loopsrv::LoginScenario l = config.login;
        l.accountState = state;
        l.agreement = 0;  // the region's row has version 17 except where a test asks
        l.code = 4;       // a region whose row asks for no agreement
        l.matrixCells = cells;
        l.matrixAnswer = u"123456789";
        l.matrixBadCode = 6;
        loopsrv::ServerSetLoginScenario(server, l);
    }
    bool Received(u32 code) {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Recv && e.msg.code == code) return true;
        return false;
    }
    // Presses the keypad by child id, which equals the digit: '7' minus '0' is child 7. The code
    // has to go in this way because the code field ignores typing.
    void Keys(u32 row, const std::u16string& digits) {
        const u32 card = Row(row), keypad = FrameGetChild(card, kActMatrixKeypad);
        for (char16_t d : digits) CtlBtnClick(FrameGetChild(keypad, u32(d - u'0')));
        CtlBtnClick(FrameGetChild(card, kActMatrixSubmit));
    }
    // Raises the link notification directly from the text control, so no mouse position over the
    // link is needed.
    void Link(u32 row, u32 child) {
        FrameNotifyParent(FrameGetChild(Row(row), child), CTL_TEXT_ML_NOTIFY_LINK, 1, 0);
        Frame();
    }
    // Type() names no target; the text goes to whatever has the focus, so the focus has to be set
    // first.
    void TypeInto(u32 edit, const std::u16string& text) {
        FrameSetFocus(edit);
        Type(text);
    }
};

TEST_F(ActFrLoginChainTest, AGoodCardCodeEntersAndABadOneShowsTheErrorAndLogsOut) {
    const std::vector<u8> cells = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    Scenario(0, cells);
    MakeFrame();
    LogIn();
    ASSERT_TRUE(WaitFor([&] { return OpenRow() == s32(kActFrLoginMatrixCard); }));
    Keys(kActFrLoginMatrixCard, u"123456789");
    ASSERT_TRUE(WaitFor([&] { return Done(); })) << "the right answer finishes the login";
    EXPECT_EQ(OpenRow(), -1);
    GcLogout();
    FrameDestroy(FrameGetParent(frame));
    // Without this Done() would still find the note of the first, successful login, and the check
    // that the wrong answer does not finish would fail.
    notes.clear();
    MakeFrame();
    const u32 before = Logouts();
    LogIn();
    ASSERT_TRUE(WaitFor([&] { return OpenRow() == s32(kActFrLoginMatrixCard); }));
    // Nine digits like the right answer but in another order, so it is refused for its content and
    // not for its length.
    Keys(kActFrLoginMatrixCard, u"987654321");
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(frame, kActFrLoginError) != 0; })) << "a wrong answer shows the error";
    EXPECT_FALSE(Done());
    // Sends code 6 to the frame as though it came from the error dialog. After that the chain is
    // closed, the login dialog is visible again and the server gets a logout.
    FrameNotifyParent(FrameGetChild(frame, kActFrLoginError), 6, 0, 0);
    Frame();
    EXPECT_EQ(OpenRow(), -1);
    EXPECT_TRUE(FrameIsVisible(dialog));
    EXPECT_TRUE(WaitFor([&] { return Logouts() > before; }));
}

TEST_F(ActFrLoginChainTest, AnotherAgreementVersionIsAcceptedAndKept) {
    loopsrv::LoginScenario l = config.login;
    l.agreement = 5;
    l.code = 0;
    loopsrv::ServerSetLoginScenario(server, l);
    // The bytes are a UTF-16 little-endian mark and "Ok". The agreement's file has to exist before
    // the dialog opens, as the accept button stays disabled when it cannot be read.
    WriteArchiveFile(ConstEulaGet(0)->files[0], {0xFF, 0xFE, 'O', 0, 'k', 0});
    MakeFrame();
    LogIn();
    ASSERT_TRUE(WaitFor([&] { return OpenRow() == s32(kActFrLoginEula); }));
    const u32 accept = FrameGetChild(Row(kActFrLoginEula), kActDlgEulaAccept);
    ASSERT_TRUE(FrameIsEnabled(accept));
    CtlBtnClick(accept);
    EXPECT_TRUE(Done());
    // The accepted version is now the 17 of the region's row and no longer the 5 that the server
    // reported.
    EXPECT_EQ(GcGetAcceptedEula(), 17u);
}

// Follows both links of the validation notice in two logins. The scenario stays at state 2
// throughout, which is why each login, the last one with the new name included, opens the notice
// again.
TEST_F(ActFrLoginChainTest, ValidationStateTwoSendsTheMailAndAChangedAddressLogsInAnew) {
    Scenario(2);
    MakeFrame();
    LogIn();
    ASSERT_TRUE(WaitFor([&] { return OpenRow() == s32(kActFrLoginValidation); }));
    Link(kActFrLoginValidation, kActValidationResend);
    // The info dialog appears only once the server has answered, so the message with code 0x17 is
    // sure to be in its event list by then.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(frame, kActFrLoginInfo) != 0; }));
    EXPECT_TRUE(Received(0x17));
    EXPECT_EQ(OpenRow(), -1) << "the notice closes when the mail is sent";

    // Dismissing the notice plays on; the next login asks again.
    GcLogout();
    FrameDestroy(FrameGetParent(frame));
    notes.clear();
    MakeFrame();
    LogIn();
    ASSERT_TRUE(WaitFor([&] { return OpenRow() == s32(kActFrLoginValidation); }));
    Link(kActFrLoginValidation, kActValidationChange);
    ASSERT_EQ(OpenRow(), s32(kActFrLoginEmailChange));
    const u32 change = Row(kActFrLoginEmailChange);
    // The fields need places before they can be typed into. They are stacked by id, 30 apart and
    // 24 high, so they do not overlap: an id of 2 sits at 140.
    FrameSetRect(change, {100, 100}, {400, 300});
    for (u32 id : {kActChangeEmailNew, kActChangeEmailConfirm, kActChangeEmailPassword})
        FrameSetRect(FrameGetChild(change, id), {10, 200 - 30.0f * float(id)}, {380, 24});
    Frame();
    TypeInto(FrameGetChild(change, kActChangeEmailNew), u"new@example.invalid");
    TypeInto(FrameGetChild(change, kActChangeEmailConfirm), u"new@example.invalid");
    TypeInto(FrameGetChild(change, kActChangeEmailPassword), u"test-only");
    const u32 before = Logouts();
    CtlBtnClick(FrameGetChild(change, kActChangeEmailSubmit));
    // The row closes only after the server's answer, so the checks on the message and the account
    // name come after this wait.
    ASSERT_TRUE(WaitFor([&] { return OpenRow() == -1; }));
    EXPECT_TRUE(Received(0x05));
    EXPECT_EQ(loopsrv::ServerAccountName(server), u"new@example.invalid");
    EXPECT_TRUE(WaitFor([&] { return Logouts() > before; })) << "a changed address logs out";
    EXPECT_TRUE(FrameIsVisible(dialog));
    ASSERT_NE(FrameGetChild(frame, 0), 0u) << "the notice names both addresses";
    // Removes the notice directly instead of pressing a button in it, then logs in again with the
    // new address.
    FrameDestroy(FrameGetChild(frame, 0));
    Frame();
    Fill(u"new@example.invalid", u"test-only");
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    EXPECT_TRUE(WaitFor([&] { return OpenRow() == s32(kActFrLoginValidation); })) << "the new name logs in";
}

class ActFrLoginMotdTest : public ActFrLoginTest {
protected:
    // The announcement goes into config before the inherited SetUp runs, so it is already there
    // for whatever the set-up reads.
    void SetUp() override {
        const std::u16string text = u"\xFEFF[Welcome]\r\nexact=LangEnglish\r\nheader=Test server\r\ntext=Hello\r\n";
        std::vector<u8> bytes;
        // Splits each unit into its low and then its high byte, which makes the file UTF-16
        // little-endian: 0xFEFF becomes FF FE, the mark at its start.
        for (char16_t c : text) bytes.push_back(u8(c)), bytes.push_back(u8(c >> 8));
        config.auth.file10 = bytes;
        ActFrLoginTest::SetUp();
    }
};

TEST_F(ActFrLoginMotdTest, TheServersAnnouncementShowsOnTheLoginScreen) {
    // The file arrives over the connection, so the test waits for status 0 before it makes the
    // frame that shows it.
    ASSERT_TRUE(WaitFor([] { return GcGetFile10Status() == 0; }));
    UiLanguageSet(0, kUiLanguageText);  // the section is for English
    MakeFrame();
    const u32 motd = FrameGetChild(frame, kActFrLoginMotd);
    ASSERT_NE(motd, 0u);
    // The entries are not children of the view itself but items of its content frame, so the way
    // goes from view to content to item 0.
    const u32 list = CtlViewGetContent(FrameGetChild(motd, kActMotdList));
    ASSERT_NE(list, 0u);
    const u32 first = CtlFrameListGetItem(list, 0);
    ASSERT_NE(first, 0u) << "the file's entry comes first";
    TArray<char16_t> source;
    CtlTextMlGetSourceText(FrameGetChild(first, kActMotdEntryHeader), &source);
    const std::u16string header(source.Ptr(), source.Count());
    // Searches for the text instead of comparing all of it, so anything the entry puts around the
    // header does not matter.
    EXPECT_NE(header.find(u"Test server"), std::u16string::npos);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(first, kActMotdEntryBody))) << "the first entry starts expanded";
}

}  // namespace
}  // namespace kvtest
