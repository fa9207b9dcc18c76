// The re-authentication box of error code 14: the dialog in it signs the
// known player in again, or reports the refusal, or gives up.

#include "ui/LoginKit.h"

#include "text/TextApi.h"
#include "ui/account/ActDlgAuth.h"
#include "ui/UiError.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/DlgMsg.h"

namespace kvtest {
namespace {

// Builds on the login fixture to get a signed-in player first, then points the inherited host,
// account and password at the fields inside the box. SignIn therefore has to run before Open.
class ActDlgAuthTest : public ActDlgLoginTest {
protected:
    void Open() {
        parent = Dialog(100, 100, 400, 300);
        TextBuffer text;
        TextBufferSet(&text, 1);
        box = UiErrorOpen(parent, 3, text.Ptr(), 14);
        ASSERT_NE(box, 0u);
        // The error box holds the dialog for its code as child 0; the fields, buttons, wait and
        // error are children of that dialog, not of the box.
        auth = FrameGetChild(box, 0);
        ASSERT_NE(auth, 0u);
        FrameSetRect(auth, {0, 0}, {380, 280});
        host = FrameGetChild(auth, kActDlgAuthFields);
        FrameSetRect(host, {10, 40}, {360, 200});
        Frame();
        account = Field(kActCtlLoginEditAccount);
        password = Field(kActCtlLoginEditPassword);
        ASSERT_TRUE(account && password);
    }
    // The login the box asks to repeat, through the login dialog.
    void SignIn() {
        MakeDialog();
        Fill(u"tester@example.invalid", u"test-only");
        CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
        // The login must have finished before its dialog is destroyed, because the box takes the
        // account from it.
        ASSERT_TRUE(WaitFor([&] { return Noted(kActDlgLoginNotifyDone); }));
        FrameDestroy(FrameGetParent(dialog));
        Frame();
    }
    bool Answered(u32 code) {
        // Both frame and code must match: the login dialog and the box report into the same list
        // of notes.
        for (const Note& n : notes)
            if (n.frame == box && n.code == code) return true;
        return false;
    }
    // Types the password alone; the account is already filled in and locked.
    void Submit(const std::u16string& secret) {
        FrameSetFocus(password);
        Type(secret);
        CtlBtnClick(FrameGetChild(auth, kActDlgAuthBtnLogin));
    }
    u32 parent = 0, box = 0, auth = 0;
};

TEST_F(ActDlgAuthTest, TheRightPasswordAnswersSevenAndClosesTheBox) {
    // The account is the login's: typed in and locked.
    SignIn();
    if (HasFatalFailure()) return;
    Open();
    EXPECT_FALSE(FrameIsEnabled(account)) << "the account is locked";
    Submit(u"test-only");
    ASSERT_NE(FrameGetChild(auth, kActDlgAuthWait), 0u);
    ASSERT_TRUE(WaitFor([&] { return Answered(7); }));
    // Passes when the box is gone or still on its way out, since its removal may not be complete
    // when the answer 7 is noted.
    EXPECT_FALSE(FrameIsValid(box) && !FrameIsDestroying(box)) << "the box closes";
}

TEST_F(ActDlgAuthTest, ARefusedPasswordShowsTheErrorAndCancelAnswersSix) {
    SignIn();
    if (HasFatalFailure()) return;
    Open();
    Submit(u"wrong");
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(auth, kActDlgAuthErrorOther) != 0; }));
    EXPECT_FALSE(Answered(7));
    // Here 6 is the inner error box telling the dialog it was dismissed. It leaves the dialog open
    // for another try; the 6 checked at the end is the outer box's answer to cancel.
    FrameNotifyParent(FrameGetChild(auth, kActDlgAuthErrorOther), 6, 0, 0);
    Frame();
    EXPECT_EQ(FrameGetChild(auth, kActDlgAuthErrorOther), 0u);
    EXPECT_TRUE(FrameIsEnabled(auth));
    CtlBtnClick(FrameGetChild(auth, kActDlgAuthBtnCancel));
    Frame();
    EXPECT_TRUE(Answered(6));
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// The question box of code 104: its first button answers 7, its second 6,
// and either closes it.
TEST_F(ActDlgLoginTest, TheQuestionBoxAnswersSevenOrSixAndCloses) {
    const u32 parent = Dialog(100, 100, 400, 300);
    TextBuffer text;
    TextBufferSet(&text, 1);
    // Each answer closes its box, so each button gets a new one, with the notes cleared so that an
    // answer can only come from the current round.
    for (const auto& [button, answer] : {std::pair{DLG_MSG_CHILD_BUTTON5, 7u}, std::pair{DLG_MSG_CHILD_BUTTON2, 6u}}) {
        notes.clear();
        const u32 box = UiErrorOpen(parent, 3, text.Ptr(), 104);
        ASSERT_NE(box, 0u);
        const u32 message = FrameGetChild(box, 0);
        ASSERT_NE(message, 0u);
        ASSERT_NE(FrameGetChild(message, DLG_MSG_CHILD_BUTTON2), 0u) << "the box asks";
        Frame();
        CtlBtnClick(FrameGetChild(message, button));
        Frame();
        bool answered = false;
        // The comparisons bind before the |=, so one matching note is enough and later notes
        // cannot undo it.
        for (const Note& n : notes) answered |= n.frame == box && n.code == answer;
        EXPECT_TRUE(answered) << "button " << button;
        EXPECT_FALSE(FrameIsValid(box) && !FrameIsDestroying(box)) << "the box closes";
    }
}

}  // namespace
}  // namespace kvtest
