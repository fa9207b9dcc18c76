#pragma once
// The login screens' test scene: the UI scene with the preferences and a
// default archive in a temporary folder, the login fields in a recording
// dialog, and (LoginServerScene) the connection API started against the
// loopback server with the test account.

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
#include "avatars/CpsCache.h"
#include "engine/controls/UiScene.h"
#include "base/rtl/OsStr.h"
#include "frames/FrApi.h"
#include "platform/storage/File.h"
#include "frames/FrMsg.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostTyping.h"
#include "net/gc/GcApi.h"
#include "prefs/PrApi.h"
#include "ui/account/ActCtlLoginLegacy.h"
#include "ui/account/ActDlgLogin.h"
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

inline constexpr u32 kVkBack = 0x08, kVkTab = 0x09;

inline std::vector<u32> s_marks;  // the last marks handed to the account field

inline u32 MarksProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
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
        PrSetHooksForTest(nullptr);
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
    void TearDown() override {
        UiScene::TearDown();
        // As the program's stop does: a cached cape texture still waiting for its
        // file would otherwise be read after the archive is gone.
        CpsCacheFlushAll();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        UiLanguageReset();
        PrSetHooksForTest(nullptr);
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
        kvtest::TypeText(host::WinId(window), text);
        Frame();
    }
    bool HasSuffix() { return FrameGetChild(account, 0) != 0; }
    // A file of the default archive, by its file-id name.
    void WriteArchiveFile(const char16_t* name, const std::vector<u8>& bytes) {
        HFile f = FileOpen(name, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    LoginCredentials Credentials() {
        LoginCredentials c;
        FrameSendMessage(host, ACT_CTL_LOGIN_GET_CREDENTIALS, uintptr_t(&c), 0);
        return c;
    }

    std::string folder;
    HHandle archive = nullptr;
    u32 host = 0, account = 0, password = 0, security = 0;
};

// The dialog against the loopback server with the test account.
class ActDlgLoginTest : public ActCtlLoginTest {
protected:
    void SetUp() override {
        ActCtlLoginTest::SetUp();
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
        loopsrv::ServerSetFaults(server, loopsrv::Role::Auth, 0, authFaults);
        NetSettingsSetKeyParams(config.keys.keyBlock.data(), u32(config.keys.keyBlock.size()));
        NetSettingsSetDomain("example");
        GcConnSetLookup(FakeLookup, FakeCancel);
        const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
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
    // The bound only ends a failing test. It is counted in steps as well as
    // seconds: the thread sanitizer on a busy machine takes seconds a step,
    // and a wait for the scene's own timers needs its steps however long
    // they take.
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (u32 step = 0; step < 2000 || std::chrono::steady_clock::now() < end; ++step) {
            Frame();
            GcFlushSends();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Noted(u32 code) {
        for (const Note& n : notes)
            if (n.code == code) return true;
        return false;
    }
    void MakeDialog() {
        const u32 d = Dialog(100, 100, 400, 340);
        dialog = Child(d, ActDlgLoginProc, 0, 10, 10, 380, 330, 0, 1);
        Frame();
        host = FrameGetChild(dialog, kActDlgLoginFields);
        FrameSetRect(host, {10, 100}, {360, 220});  // no form here: the fields need a place
        Frame();
        account = Field(kActCtlLoginEditAccount);
        password = Field(kActCtlLoginEditPassword);
        ASSERT_TRUE(account && password);
    }
    void Fill(const std::u16string& name, const std::u16string& secret) {
        FrameSetFocus(account);
        Type(name);
        FrameSetFocus(password);
        Type(secret);
    }
    loopsrv::Config config;
    loopsrv::Faults authFaults;  // of the connection the scene opens
    loopsrv::Server* server = nullptr;
    u32 dialog = 0;
};

}  // namespace kvtest
