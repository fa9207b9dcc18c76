// The login fields: the regional suffix, the password's limits, the focus
// walk between the fields and the marks on characters an account name may
// not hold.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/controls/CtlEdit.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "host/win/HostDisplay.h"
#include "net/gc/GcApi.h"
#include "prefs/PrApi.h"
#include "ui/ActCtlLoginLegacy.h"
#include "ui/UiLanguage.h"

namespace kvtest {
namespace {

constexpr u32 kVkBack = 0x08, kVkTab = 0x09;

std::vector<u32> s_marks;  // the last marks handed to the account field

u32 MarksProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == CTL_EDIT_MSG_SET_VALUE_LIST) {
        const auto* list = reinterpret_cast<const CtlEditValueList*>(w);
        s_marks.assign(list->values, list->values + list->count);
    }
    return FrameDefProc(info, w, l);
}

class ActCtlLoginTest : public UiScene {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv-login-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        PrSetServices(nullptr);
        PrInit();
        UiScene::SetUp();
        s_marks.clear();
    }
    void TearDown() override {
        UiScene::TearDown();
        UiLanguageReset();
        PrSetServices(nullptr);
        std::filesystem::remove_all(folder);
    }

    // The host in a recording dialog, and the fields on its page.
    void Make(u32 style, const LoginDefaults* defaults = nullptr) {
        const u32 d = Dialog(100, 100, 400, 260);
        host = Child(d, ActCtlLoginProc, style, 10, 10, 380, 240, uintptr_t(defaults));
        Frame();
        account = Field(kActCtlLoginEditAccount);
        password = Field(kActCtlLoginEditPassword);
        security = Field(kActCtlLoginEditSecurity);
        ASSERT_TRUE(account && password && security);
    }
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
    bool HasSuffix() { return FrameGetChild(account, 0) != 0; }
    LoginCredentials Credentials() {
        LoginCredentials c;
        FrameSendMessage(host, ACT_CTL_LOGIN_GET_CREDENTIALS, uintptr_t(&c), 0);
        return c;
    }

    std::string folder;
    u32 host = 0, account = 0, password = 0, security = 0;
};

TEST_F(ActCtlLoginTest, AtSignHidesTheSuffixAndTheSuffixCompletesTheName) {
    Make(0);
    EXPECT_EQ(FrameGetFocus(), account) << "no default account: the account field first";
    EXPECT_FALSE(HasSuffix()) << "no territory, language or server region chose one";
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 1, 0);
    ASSERT_TRUE(HasSuffix());
    Type(u"tester@");
    Frame();
    EXPECT_FALSE(HasSuffix());
    Key(kVkBack);
    Frame();
    EXPECT_TRUE(HasSuffix());
    EXPECT_EQ(std::u16string(Credentials().account), std::u16string(u"tester") + ActCtlLoginSuffix(5));
}

TEST_F(ActCtlLoginTest, TerritoryChoiceOrLanguagePicksTheSuffix) {
    Make(0);
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 2, 0);
    EXPECT_EQ(FrameGetUserValue(FrameGetChild(account, 0)), 6u);
    UiLanguageSet(1, kUiLanguageText);
    FrameSendMessage(host, ACT_CTL_LOGIN_SET_TERRITORY, 0, 0);
    ASSERT_TRUE(HasSuffix()) << "choice 0 falls back to the language rule";
    EXPECT_EQ(FrameGetUserValue(FrameGetChild(account, 0)), 1u);
}

TEST_F(ActCtlLoginTest, LongPasswordIsRecordedWholeAndSentCut) {
    Make(0);
    FrameSetFocus(password);
    Type(std::u16string(410, u'p'));
    Frame();
    EXPECT_EQ(CtlEditGetTextLength(password), kLoginPasswordField - 1) << "the field holds 403";
    const LoginCredentials c = Credentials();
    EXPECT_EQ(GcGetPasswordLength(), 403u);
    EXPECT_EQ(std::u16string(c.password), std::u16string(kLoginPasswordKept, u'p'));
    FrameSendMessage(host, ACT_CTL_LOGIN_CLEAR_PASSWORD, 0, 0);
    EXPECT_EQ(CtlEditGetTextLength(password), 0u);
}

TEST_F(ActCtlLoginTest, FocusWalkFollowsTheDisabledFields) {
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
        FrameDestroy(FrameGetParent(host));
        Frame();
    }
}

TEST_F(ActCtlLoginTest, FirstEmptyFieldSkipsALockedAccount) {
    Make(ACT_CTL_LOGIN_ACCOUNT_LOCKED);
    FrameSendMessage(host, ACT_CTL_LOGIN_FOCUS_ACCOUNT, 0, 0);
    FrameSendMessage(host, ACT_CTL_LOGIN_FOCUS_FIRST_EMPTY, 0, 0);
    EXPECT_EQ(FrameGetFocus(), password);
}

TEST_F(ActCtlLoginTest, DefaultsFillTheFieldsAndReadinessIsReported) {
    const LoginDefaults defaults{u"tester@example.invalid", u"Test One"};
    Make(0, &defaults);
    EXPECT_EQ(FrameGetFocus(), password) << "a default account: the password field first";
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
    FramePushHandler(account, MarksProc, 0);
    Type(u"Ab\u00e4+;x y");
    Frame();
    EXPECT_EQ(s_marks, (std::vector<u32>{0, 0, 1, 0, 0, 0, 0})) << "blanks never reach the field";
}

}  // namespace
}  // namespace kvtest
