// The login fields: the regional suffix, the password's limits, the focus
// walk between the fields and the marks on characters an account name may
// not hold.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/UiScene.h"
#include "base/rtl/OsStr.h"
#include "frames/FrApi.h"
#include "platform/storage/File.h"
#include "frames/FrMsg.h"
#include "host/win/HostDisplay.h"
#include "net/gc/GcApi.h"
#include "prefs/PrApi.h"
#include "ui/ActCtlLoginLegacy.h"
#include "ui/ActDlgLogin.h"
#include "ui/DlgNetCancel.h"
#include "net/GcTestWorld.h"
#include "loopsrv/LsServer.h"
#include "net/gc/GcAuthAddress.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/NetSettings.h"
#include "base/rtl/ByteLe.h"
#include "ui/UiLanguage.h"

namespace kvtest {
namespace {

constexpr u32 kVkBack = 0x08, kVkTab = 0x09;

// File scope, because MarksProc is a plain function and is pushed without a context. SetUp empties
// it so that no test sees the marks of the one before.
std::vector<u32> s_marks;  // the last marks handed to the account field

// Listens in on the field without changing it. The values are copied while the message is being
// delivered, since the list belongs to the sender, and each message then goes on to the default
// handling.
u32 MarksProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == CTL_EDIT_MSG_SET_VALUE_LIST) {
        const auto* list = reinterpret_cast<const CtlEditValueList*>(w);
        s_marks.assign(list->values, list->values + list->count);
    }
    return FrameDefProc(info, w, l);
}

// Puts the login fields alone in a dialog and drives them with keys, text and messages. Make fills
// in the frame ids that the other helpers use, so a test calls it first. Preferences and the
// archive live in a temporary folder of the test's own.
class ActCtlLoginTest : public UiScene {
protected:
    // The order matters: the configuration variable has to name the new folder before PrInit runs,
    // and the default archive has to be open before a test reaches the connection API. A failed
    // assertion leaves only this function, so a derived SetUp has to check for it.
    void SetUp() override {
        char pattern[] = "/tmp/kv-login-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        PrSetServices(nullptr);
        PrInit();
        // The connection API keeps its records in the default archive.
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        UiScene::SetUp();
        s_marks.clear();
    }
    // Undoes SetUp from the top down. The frames go first, the archive stops being the default
    // before its handle is closed, and the folder is removed once nothing in it is open.
    void TearDown() override {
        UiScene::TearDown();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        UiLanguageReset();
        PrSetServices(nullptr);
        std::filesystem::remove_all(folder);
    }

    // The host in a recording dialog, and the fields on its page.
    void Make(u32 style, const LoginDefaults* defaults = nullptr) {
        const u32 d = Dialog(100, 100, 400, 260);
        // The defaults travel as the creation parameter, so the fields can be filled and the first
        // focus chosen while the control is being made.
        host = Child(d, ActCtlLoginProc, style, 10, 10, 380, 240, uintptr_t(defaults));
        Frame();
        account = Field(kActCtlLoginEditAccount);
        password = Field(kActCtlLoginEditPassword);
        security = Field(kActCtlLoginEditSecurity);
        ASSERT_TRUE(account && password && security);
    }
    // The fields sit two levels down: the host's child 0 holds the pages, and child 0 of that is
    // the page with the fields. A missing level gives 0, which Make turns into a failed assertion.
    u32 Field(u32 id) {
        const u32 pages = FrameGetChild(host, 0);
        const u32 page = pages ? FrameGetChild(pages, 0) : 0;
        return page ? FrameGetChild(page, id) : 0;
    }
    // Typing as the window layer delivers it: each character while a key is held.
    void Type(const std::u16string& text) {
        const host::WinId w = host::WinId(window);
        for (char16_t c : text) {
            host::InjectVk(w, 0x7B, true);
            host::InjectText(w, std::u16string(1, c));
            host::InjectVk(w, 0x7B, false);
        }
        Frame();
    }
    // The suffix is a child frame of the account field and exists only while it is shown, so its
    // presence is the test.
    bool HasSuffix() { return FrameGetChild(account, 0) != 0; }
    // The control writes straight into the local, whose address is good only during the send. The
    // caller gets a copy.
    LoginCredentials Credentials() {
        LoginCredentials c;
        FrameSendMessage(host, ACT_CTL_LOGIN_GET_CREDENTIALS, uintptr_t(&c), 0);
        return c;
    }

    std::string folder;
    HHandle archive = nullptr;
    u32 host = 0, account = 0, password = 0, security = 0;
};

TEST_F(ActCtlLoginTest, AtSignHidesTheSuffixAndTheSuffixCompletesTheName) {
    Make(0);
    EXPECT_EQ(FrameGetFocus(), account) << "no default account: the account field first";
    EXPECT_FALSE(HasSuffix()) << "no territory, language or server region chose one";
    // Territory 1 selects suffix 5, the one the completed name is checked against at the end.
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 1, 0);
    ASSERT_TRUE(HasSuffix());
    Type(u"tester@");
    Frame();
    EXPECT_FALSE(HasSuffix());
    // Removes the '@' just typed, leaving "tester". The name is no longer a full address, so the
    // suffix returns and is appended when the credentials are read.
    Key(kVkBack);
    Frame();
    EXPECT_TRUE(HasSuffix());
    EXPECT_EQ(std::u16string(Credentials().account), std::u16string(u"tester") + ActCtlLoginSuffix(5));
}

TEST_F(ActCtlLoginTest, TerritoryChoiceOrLanguagePicksTheSuffix) {
    Make(0);
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 2, 0);
    // The suffix frame carries its index as user value: territory 2 gives 6 here, and language 1
    // gives 1 below.
    EXPECT_EQ(FrameGetUserValue(FrameGetChild(account, 0)), 6u);
    UiLanguageSet(1, kUiLanguageText);
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 0, 0);
    ASSERT_TRUE(HasSuffix()) << "choice 0 falls back to the language rule";
    EXPECT_EQ(FrameGetUserValue(FrameGetChild(account, 0)), 1u);
}

TEST_F(ActCtlLoginTest, LongPasswordIsRecordedWholeAndSentCut) {
    Make(0);
    FrameSetFocus(password);
    // Seven characters more than the field takes: 410 are typed and 403 stay.
    Type(std::u16string(410, u'p'));
    Frame();
    EXPECT_EQ(CtlEditGetTextLength(password), kLoginPasswordField - 1) << "the field holds 403";
    // There are two lengths to tell apart. The recorded length counts all 403 characters the field
    // held, while the returned password stops at kLoginPasswordKept.
    const LoginCredentials c = Credentials();
    EXPECT_EQ(GcGetPasswordLength(), 403u);
    EXPECT_EQ(std::u16string(c.password), std::u16string(kLoginPasswordKept, u'p'));
    FrameSendMessage(host, ACT_CTL_LOGIN_CLEAR_PASSWORD, 0, 0);
    EXPECT_EQ(CtlEditGetTextLength(password), 0u);
}

TEST_F(ActCtlLoginTest, FocusWalkFollowsTheDisabledFields) {
    // Each row is one Tab press. With style 0 the walk is account, password, security and round
    // again. Without the security field the password leads back to the account, and with a locked
    // account the security field leads to the password.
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
        // The cases hold child ids, not frames, because each Make builds new frames. Field looks
        // them up in the current dialog.
        FrameSetFocus(Field(c.from));
        Key(kVkTab);
        Frame();
        EXPECT_EQ(FrameGetFocus(), Field(c.to)) << "style " << c.style << " from " << c.from;
        // Destroys the dialog, not just the host inside it, so the next case starts without a
        // second set of fields.
        FrameDestroy(FrameGetParent(host));
        Frame();
    }
}

TEST_F(ActCtlLoginTest, FirstEmptyFieldSkipsALockedAccount) {
    Make(ACT_CTL_LOGIN_ACCOUNT_LOCKED);
    // Asks for the locked field first, so the result shows that neither request leaves the focus
    // there.
    FrameSendMessage(host, ACT_CTL_LOGIN_FOCUS_ACCOUNT, 0, 0);
    FrameSendMessage(host, ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY, 0, 0);
    EXPECT_EQ(FrameGetFocus(), password);
}

TEST_F(ActCtlLoginTest, DefaultsFillTheFieldsAndReadinessIsReported) {
    const LoginDefaults defaults{u"tester@example.invalid", u"Test One"};
    Make(0, &defaults);
    EXPECT_EQ(FrameGetFocus(), password) << "a default account: the password field first";
    // Drops the notes from creation, so that what is checked below was caused by the typing.
    notes.clear();
    // One character is enough: the defaults already fill the account and security fields, and only
    // the password was empty.
    Type(u"x");
    Frame();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().code, kActCtlLoginNotifyReady);
    EXPECT_EQ(notes.back().wparam, 1u);
    const LoginCredentials c = Credentials();
    EXPECT_EQ(std::u16string(c.account), u"tester@example.invalid");
    EXPECT_EQ(std::u16string(c.security), u"Test One");
    FrameSendMessage(host, ACT_CTL_LOGIN_CLEAR, 0, 0);
    // The same note reports both ways: 1 when the fields are ready, 0 once clearing has emptied
    // them. With no account left, the focus goes back to the account field.
    EXPECT_EQ(notes.back().wparam, 0u);
    EXPECT_EQ(FrameGetFocus(), account);
}

TEST_F(ActCtlLoginTest, RefusedAccountCharactersAreMarked) {
    Make(0);
    // Pushed after Make, since the account field has to exist, and before the typing that produces
    // the marks.
    FramePushHandler(account, MarksProc, 0);
    Type(u"Ab\u00e4+;x y");
    Frame();
    // Eight characters are typed and seven marks come back, one for each character kept. Only the
    // third, the a with two dots, is marked; '+' and ';' pass.
    EXPECT_EQ(s_marks, (std::vector<u32>{0, 0, 1, 0, 0, 0, 0})) << "blanks never reach the field";
}

TEST(ActDlgLoginTerritoryTest, LanguageRegionAndInstallationChooseTheRow) {
    // In these rows language 7 decides alone, while language 0 leaves the choice to the region.
    // Region 5 gives row 1 even with installation 6, and region 3 falls to row 0. A territory is
    // sent in each case, even when nothing is known.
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

// The dialog against the loopback server with the test account.
class ActDlgLoginTest : public ActCtlLoginTest {
protected:
    // Brings up both ends of the connection. The server starts first because its port is known
    // only then, and the client's keys, lookup and server address are set before GcApiStart uses
    // them.
    void SetUp() override {
        ActCtlLoginTest::SetUp();
        // An assertion that failed in the base SetUp returned only from there, so without this
        // check the server would start on a half-built fixture.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(loopsrv::KeysLoad(std::string(KV_TEST_DATA) + "/loopsrv", &config.keys, &error)) << error;
        config.login.account = u"tester@example.invalid";
        config.login.password = u"test-only";
        loopsrv::LoginCharacter one, two;
        one.name = u"Test One";
        two.name = u"Test Two";
        config.login.characters = {one, two};
        server = loopsrv::ServerStart(config, &error);
        ASSERT_NE(server, nullptr) << error;
        // The client gets the key block the server was configured with, so both ends work from the
        // same parameters.
        NetSettingsSetKeyParams(config.keys.keyBlock.data(), u32(config.keys.keyBlock.size()));
        NetSettingsSetDomain("example");
        GcConnSetLookup(FakeLookup, FakeCancel);
        const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
        // The address is digits, dots and a colon, so widening it character by character gives
        // correct UTF-16.
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
        // Connection state outlives a single test, so it is dropped before the new server is
        // contacted.
        GcAuthForgetAddress();
        GcAuthResetForTests();
        Enter();
        GcApiStart(loopsrv::ServerPort(server));
        // The start connects at once; the tests begin with the link up.
        ASSERT_TRUE(WaitFor([] {
            u32 key;
            return GcAuthGetConnection(&key) == 0;
        }));
    }
    // The client shuts down while the archive it keeps records in is still open, as the base
    // TearDown closes it. The server stops after its client is gone, and is null if SetUp ended
    // early.
    void TearDown() override {
        Enter();
        GcApiShutdown();
        GcConnSetLookup(nullptr, nullptr);
        GcConnSetAuthServer(u"");
        ActCtlLoginTest::TearDown();
        if (server) loopsrv::ServerStop(server);
        GcAuthForgetAddress();
    }
    // Steps the scene until done holds (the server answers on its own thread).
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            // Each round runs the scene and pushes out queued sends before asking, so done sees
            // the state after at least one step. The limit is 20 seconds, after which the caller
            // gets false.
            Frame();
            GcFlushSends();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Searches all the notes, not just the last, because others may follow the one wanted.
    bool Noted(u32 code) {
        for (const Note& n : notes)
            if (n.code == code) return true;
        return false;
    }
    void MakeDialog() {
        const u32 d = Dialog(100, 100, 400, 340);
        dialog = Child(d, ActDlgLoginProc, 0, 10, 10, 380, 330, 0, 1);
        Frame();
        // The inherited helpers work on host, so it is pointed at the fields the dialog made for
        // itself. From here Field, Type and Credentials act on those.
        host = FrameGetChild(dialog, kActDlgLoginFields);
        FrameSetRect(host, {10, 100}, {360, 220});  // no form here: the fields need a place
        Frame();
        account = Field(kActCtlLoginEditAccount);
        password = Field(kActCtlLoginEditPassword);
        ASSERT_TRUE(account && password);
    }
    // Typed text goes to the focused field, so the focus is set before each part.
    void Fill(const std::u16string& name, const std::u16string& secret) {
        FrameSetFocus(account);
        Type(name);
        FrameSetFocus(password);
        Type(secret);
    }
    loopsrv::Config config;
    loopsrv::Server* server = nullptr;
    u32 dialog = 0;
};

TEST_F(ActDlgLoginTest, RefusedNameShowsTheCheckAndSendsNothing) {
    MakeDialog();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, kActDlgLoginBtnLogin))) << "nothing typed";
    Fill(u"t%st@example.invalid", u"secret");
    // The name is 20 characters with the '%' counted: the field keeps the refused character, and
    // it is the login button that turns the name down.
    EXPECT_EQ(CtlEditGetTextLength(account), 20u);
    EXPECT_EQ(CtlEditGetTextLength(password), 6u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, kActDlgLoginBtnLogin)));
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    Frame();
    const u32 box = FrameGetChild(dialog, kActDlgLoginError);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginWait), 0u) << "no request runs";
    // The dialog stays disabled as long as the error box is up, and is usable again only after the
    // box has been dismissed.
    EXPECT_FALSE(FrameIsEnabled(dialog));
    // Plays the box's part in being dismissed: the note reaches the dialog as if the box had sent
    // it, and the dialog removes the box.
    FrameNotifyParent(box, 6, 0, 0);
    Frame();
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginError), 0u);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(CtlEditGetTextLength(password), 0u) << "the password is cleared";
    // The account text is kept, so after the clearing the password is the first empty field.
    EXPECT_EQ(FrameGetFocus(), password) << "the first empty field";
}

TEST_F(ActDlgLoginTest, HidingIdleClearsThePassword) {
    MakeDialog();
    Fill(u"tester@example.invalid", u"secret");
    ASSERT_EQ(CtlEditGetTextLength(password), 6u);
    // Checked without a frame in between: the password has to be gone by the time the hide
    // returns.
    FrameShow(dialog, 0);
    EXPECT_EQ(CtlEditGetTextLength(password), 0u);
}

TEST_F(ActDlgLoginTest, RightPasswordReportsTheResultAndForgetsAnUnrememberedAccount) {
    PrSetFlag(45, 0);
    // An account left over from earlier, so that the empty string at the end shows a removal and
    // not just that nothing was stored.
    PrSetString(0, u"old@example.invalid");
    MakeDialog();
    Fill(u"tester@example.invalid", u"test-only");
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    Frame();
    ASSERT_NE(FrameGetChild(dialog, kActDlgLoginWait), 0u);
    // Hidden and shown again while the request runs. The 9 characters of "test-only" have to
    // survive, unlike when the dialog is hidden idle.
    FrameShow(dialog, 0);
    FrameShow(dialog, 1);
    EXPECT_EQ(CtlEditGetTextLength(password), 9u) << "hiding while waiting keeps the password";
    // The done note comes only after the server's answer, so the preferences are read after it.
    ASSERT_TRUE(WaitFor([&] { return Noted(kActDlgLoginNotifyDone); }));
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginWait), 0u);
    EXPECT_EQ(std::u16string(PrGetString(0)), u"");
    EXPECT_EQ(std::u16string(PrGetString(2)), u"");
}

TEST_F(ActDlgLoginTest, WrongPasswordShowsTheErrorAndDismissingItClearsThePassword) {
    MakeDialog();
    Fill(u"tester@example.invalid", u"wrong");
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    // This error depends on the server's reply, so the box is waited for, where a refused name
    // shows it after a single frame.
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
    // Taken right after the click with no frame run: the wait box already exists when the click
    // returns.
    const u32 wait = FrameGetChild(dialog, kActDlgLoginWait);
    ASSERT_NE(wait, 0u);
    FrameNotifyParent(wait, kDlgNetCancelNotify, 0, 0);
    // The cancel need not finish within the call, so the scene is stepped until the wait box is
    // gone. Only then do the missing done note and error box mean anything.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginWait) == 0; }));
    EXPECT_FALSE(Noted(kActDlgLoginNotifyDone));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(FrameGetChild(dialog, kActDlgLoginError), 0u) << "a cancel shows no error";
}

}  // namespace
}  // namespace kvtest
