// The login fields: the regional suffix, the password's limits, the focus
// walk between the fields and the marks on characters an account name may
// not hold.

#include "ui/LoginKit.h"

#include "client/FriendApi.h"
#include "ui/account/ActDlgLogin.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/UiApi.h"
#include "frames/FrFrame.h"

namespace kvtest {
namespace {

TEST_F(ActCtlLoginTest, AtSignHidesTheSuffixAndTheSuffixCompletesTheName) {
    Make(0);
    EXPECT_EQ(FrameGetFocus(), account) << "no default account: the account field first";
    EXPECT_FALSE(HasSuffix()) << "no territory, language or server region chose one";
    // Territory choice 1 selects suffix 5, which is the index compared at the end of this test.
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 1, 0);
    ASSERT_TRUE(HasSuffix());
    Type(u"tester@");
    Frame();
    EXPECT_FALSE(HasSuffix());
    // Removes the at sign again. The remaining "tester" is no full address, so the suffix returns
    // and the credentials carry "tester" followed by it.
    Key(kVkBack);
    Frame();
    EXPECT_TRUE(HasSuffix());
    EXPECT_EQ(std::u16string(Credentials().account), std::u16string(u"tester") + ActCtlLoginSuffix(5));
}

TEST_F(ActCtlLoginTest, TerritoryChoiceOrLanguagePicksTheSuffix) {
    Make(0);
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 2, 0);
    // The suffix is child 0 of the account field and keeps its index as user value: territory
    // choice 2 gives suffix 6, a different number from the choice itself.
    EXPECT_EQ(FrameGetUserValue(FrameGetChild(account, 0)), 6u);
    // The language has to be set before choice 0 is sent, because that message is what makes the
    // fields choose again. Language 1 then gives suffix 1.
    UiLanguageSet(1, kUiLanguageText);
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 0, 0);
    ASSERT_TRUE(HasSuffix()) << "choice 0 falls back to the language rule";
    EXPECT_EQ(FrameGetUserValue(FrameGetChild(account, 0)), 1u);
}

TEST_F(ActCtlLoginTest, LongPasswordIsRecordedWholeAndSentCut) {
    Make(0);
    FrameSetFocus(password);
    // Seven characters more than the field takes, so 410 typed characters end as 403.
    Type(std::u16string(410, u'p'));
    Frame();
    EXPECT_EQ(CtlEditGetTextLength(password), kLoginPasswordField - 1) << "the field holds 403";
    // Taking the credentials comes before reading the recorded length. The record keeps the full
    // 403, while the password handed out is cut to kLoginPasswordKept characters.
    const LoginCredentials c = Credentials();
    EXPECT_EQ(GcGetPasswordLength(), 403u);
    EXPECT_EQ(std::u16string(c.password), std::u16string(kLoginPasswordKept, u'p'));
    FrameSendMessage(host, ACT_CTL_LOGIN_CLEAR_PASSWORD, 0, 0);
    EXPECT_EQ(CtlEditGetTextLength(password), 0u);
}

TEST_F(ActCtlLoginTest, FocusWalkFollowsTheDisabledFields) {
    // Tab goes from account to password to security and round again. Without a security field the
    // password leads straight to the account; with a locked account the security field leads to
    // the password.
    struct Case {
        u32 style;
        u32 from, to;
    } cases[] = {
        {0, kActCtlLoginEditAccount, kActCtlLoginEditPassword},
        {0, kActCtlLoginEditPassword, kActCtlLoginEditSecurity},
        {0, kActCtlLoginEditSecurity, kActCtlLoginEditAccount},
        {ACT_CTL_LOGIN_NO_SECURITY, kActCtlLoginEditPassword, kActCtlLoginEditAccount},
        {ACT_CTL_LOGIN_ACCOUNT_LOCKED, kActCtlLoginEditSecurity, kActCtlLoginEditPassword},
    };
    for (const Case& c : cases) {
        Make(c.style);
        FrameSetFocus(Field(c.from));
        Key(kVkTab);
        Frame();
        EXPECT_EQ(FrameGetFocus(), Field(c.to)) << "style " << c.style << " from " << c.from;
        // Each style needs fresh fields, so the dialog that holds them goes with them. The frame
        // after it lets the removal take effect before the next Make.
        FrameDestroy(FrameGetParent(host));
        Frame();
    }
}

TEST_F(ActCtlLoginTest, FirstEmptyFieldSkipsALockedAccount) {
    Make(ACT_CTL_LOGIN_ACCOUNT_LOCKED);
    // The account is empty too, so an order by emptiness alone would choose it. Being locked takes
    // it out of the search, even after a request to focus it.
    FrameSendMessage(host, ACT_CTL_LOGIN_FOCUS_ACCOUNT, 0, 0);
    FrameSendMessage(host, ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY, 0, 0);
    EXPECT_EQ(FrameGetFocus(), password);
}

TEST_F(ActCtlLoginTest, DefaultsFillTheFieldsAndReadinessIsReported) {
    // Account and security are supplied, so the password is the one thing missing and a single
    // typed character makes the fields ready.
    const LoginDefaults defaults{u"tester@example.invalid", u"Test One"};
    Make(0, &defaults);
    EXPECT_EQ(FrameGetFocus(), password) << "a default account: the password field first";
    // Drops the notes from the creation, so that the last one is known to come from the typing.
    // Its wparam is 1 for ready and 0 for not ready.
    notes.clear();
    Type(u"x");
    Frame();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().code, kActCtlLoginNotifyReady);
    EXPECT_EQ(notes.back().wparam, 1u);
    const LoginCredentials c = Credentials();
    EXPECT_EQ(std::u16string(c.account), u"tester@example.invalid");
    EXPECT_EQ(std::u16string(c.security), u"Test One");
    FrameSendMessage(host, ACT_CTL_LOGIN_CLEAR, 0, 0);
    EXPECT_EQ(notes.back().wparam, 0u);
    EXPECT_EQ(FrameGetFocus(), account);
}

TEST_F(ActCtlLoginTest, RefusedAccountCharactersAreMarked) {
    Make(0);
    // The handler must sit on the field before the typing, as it collects the marks that are
    // compared below.
    FramePushHandler(account, MarksProc, 0);
    // Eight characters go in and seven marks come out: the blank is dropped. Only the third, the a
    // with diaeresis, is refused, while '+' and ';' are accepted.
    Type(u"Ab\u00e4+;x y");
    Frame();
    EXPECT_EQ(s_marks, (std::vector<u32>{0, 0, 1, 0, 0, 0, 0})) << "blanks never reach the field";
}

TEST(ActDlgLoginTerritoryTest, LanguageRegionAndInstallationChooseTheRow) {
    // The region wins over the installation: region 5 with installation 6 gives row 1, not the row
    // 2 that region 6 would give. A region without a row of its own falls to row 0, and so does
    // the case with nothing chosen, which differs in keeping the list hidden.
    struct Case {
        s32 language, region, install;
        u32 row;
        bool shown;
    } cases[] = {
        {7, -1, -1, 1, true},  // language value 7: territory 5, the list shown
        {0, 6, -1, 2, false},
        {0, 5, 6, 1, true},
        {0, 3, 5, 0, true},  // any other region: territory 7
        {0, -1, -1, 0, false},
    };
    for (const Case& c : cases) {
        const ActDlgLoginTerritory t = ActDlgLoginChooseTerritory(c.language, c.region, c.install);
        EXPECT_EQ(t.row, c.row) << c.language << " " << c.region;
        EXPECT_TRUE(t.send);
        EXPECT_EQ(t.shown, c.shown) << c.language << " " << c.region << " " << c.install;
    }
}

TEST_F(ActDlgLoginTest, RefusedNameShowsTheCheckAndSendsNothing) {
    MakeDialog();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, kActDlgLoginBtnLogin))) << "nothing typed";
    // The field itself takes the percent sign, so all 20 characters arrive and the login button is
    // enabled. The name is refused when the button is clicked, before a request starts.
    Fill(u"t%st@example.invalid", u"secret");
    EXPECT_EQ(CtlEditGetTextLength(account), 20u);
    EXPECT_EQ(CtlEditGetTextLength(password), 6u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, kActDlgLoginBtnLogin)));
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    Frame();
    const u32 box = FrameGetChild(dialog, kActDlgLoginError);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginWait), 0u) << "no request runs";
    EXPECT_FALSE(FrameIsEnabled(dialog));
    // Dismissing the box enables the dialog again and clears the password. The account keeps its
    // text, which makes the password the first empty field.
    FrameNotifyParent(box, 6, 0, 0);
    Frame();
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginError), 0u);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(CtlEditGetTextLength(password), 0u) << "the password is cleared";
    EXPECT_EQ(FrameGetFocus(), password) << "the first empty field";
}

// A file-level counter, because the frame procedure is a plain function without access to the
// fixture. The test resets it before use.
u32 s_urls = 0;
// Counts the open requests and passes every message on, so the frame otherwise behaves like a
// default one.
u32 UrlCounter(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_OPEN_URL) ++s_urls;
    return FrameDefProc(info, w, l);
}

TEST_F(ActDlgLoginTest, TheLinksShowTheMarkerAndTheSupportLinkOpensItsPageOnce) {
    MakeDialog();
    const u32 support = FrameGetChild(dialog, kActDlgLoginUrlSupport);
    ASSERT_NE(support, 0u);
    EXPECT_TRUE(FrameHasHandler(support, UiCtlUrlProc));
    const u32 links[] = {kActDlgLoginBtnCreate, kActDlgLoginBtnForgot, kActDlgLoginUrlSupport, kActDlgLoginBtnNetDiag};
    // Gives the links separate places: tops at 10, 35, 60 and 85 with a height of 20 leave a gap
    // of 5, so a click on one cannot land on another.
    for (u32 i = 0; i < 4; ++i) FrameSetRect(FrameGetChild(dialog, links[i]), {40, 10 + 25.0f * float(i)}, {120, 20});
    Frame();
    for (u32 id : links)
        EXPECT_GT(FrFrameFromId(FrameGetChild(dialog, id))->content.layers[0].Count(), 0u) << "marker of " << id;
    s_urls = 0;
    // The hidden child receives the open request in the test's place. It is registered before the
    // click, or the request would pass uncounted.
    FrameRegisterNotify(FrameCreate(dialog, FR_STYLE_HIDDEN, 77, UrlCounter, 0, nullptr), UI_MSG_OPEN_URL);
    Click(support);
    EXPECT_EQ(s_urls, 1u);
}

TEST_F(ActDlgLoginTest, HidingIdleClearsThePassword) {
    MakeDialog();
    Fill(u"tester@example.invalid", u"secret");
    ASSERT_EQ(CtlEditGetTextLength(password), 6u);
    // No request is running here. The same call during a wait keeps the password, as the login
    // test below checks.
    FrameShow(dialog, 0);
    EXPECT_EQ(CtlEditGetTextLength(password), 0u);
}

TEST_F(ActDlgLoginTest, RightPasswordReportsTheResultAndForgetsAnUnrememberedAccount) {
    PrSetFlag(45, 0);
    // Stores an older name first, so that the empty string at the end proves the login erased it
    // and not that nothing was ever there.
    PrSetString(0, u"old@example.invalid");
    MakeDialog();
    Fill(u"tester@example.invalid", u"test-only");
    FriendAdd(u"Kept", u"Kept", 3);
    // Confirms the friend is present before the login; otherwise its absence afterwards would
    // prove nothing.
    EXPECT_NE(FriendFindByName(u"Kept"), nullptr);
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    Frame();
    ASSERT_NE(FrameGetChild(dialog, kActDlgLoginWait), 0u);
    EXPECT_EQ(FriendFindByName(u"Kept"), nullptr) << "a login starts with an empty friends list";
    // Hides and shows the dialog while the wait is open. The nine characters of "test-only" must
    // survive, unlike on an idle dialog.
    FrameShow(dialog, 0);
    FrameShow(dialog, 1);
    EXPECT_EQ(CtlEditGetTextLength(password), 9u) << "hiding while waiting keeps the password";
    ASSERT_TRUE(WaitFor([&] { return Noted(kActDlgLoginNotifyDone); }));
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginWait), 0u);
    EXPECT_EQ(std::u16string(PrGetString(0)), u"");
    EXPECT_EQ(std::u16string(PrGetString(2)), u"");
}

TEST_F(ActDlgLoginTest, WrongPasswordShowsTheErrorAndDismissingItClearsThePassword) {
    MakeDialog();
    Fill(u"tester@example.invalid", u"wrong");
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    // The refusal arrives with the answer to the request, so the test waits for the error box
    // instead of expecting it right after the click.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) != 0; }));
    EXPECT_FALSE(Noted(kActDlgLoginNotifyDone));
    FrameNotifyParent(FrameGetChild(dialog, kActDlgLoginError), 6, 0, 0);
    Frame();
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(CtlEditGetTextLength(password), 0u);
    EXPECT_EQ(FrameGetFocus(), password);
}

TEST_F(ActDlgLoginTest, CancellingTheWaitLeavesAUsableDialog) {
    MakeDialog();
    Fill(u"tester@example.invalid", u"test-only");
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    const u32 wait = FrameGetChild(dialog, kActDlgLoginWait);
    ASSERT_NE(wait, 0u);
    FrameNotifyParent(wait, kDlgNetCancelNotify, 0, 0);
    // The wait closes some time after the cancel and not within the notification, so the state of
    // the dialog is checked once it is gone.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginWait) == 0; }));
    EXPECT_FALSE(Noted(kActDlgLoginNotifyDone));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginError), 0u) << "a cancel shows no error";
}

}  // namespace
}  // namespace kvtest
