// The UI's start against the fixture content set: the data start-up fills an
// empty archive from the loopback server, then the UI starts headless on it
// with the set's string files, fonts, styles, markup bullet and forms.
#include "events/EvtTestUtil.h"
#include "const/ConstEula.h"
#include "const/ConstFont.h"
#include "const/ConstText.h"
#include "const/ConstTxtStyle.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrFont.h"
#include "frames/FrText.h"
#include "kvcontent/KcManifest.h"
#include "loopsrv/LsContent.h"
#include "net/dn/DnApi.h"
#include "net/DnStartKit.h"
#include "platform/storage/FileTestUtil.h"
#include "prefs/PrApi.h"
#include "ui/UiApi.h"
#include "ui/UiChSelect.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/win/HostDisplay.h"
#include "net/GcTestWorld.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthAddress.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/NetSettings.h"
#include "ui/ActCtlLoginLegacy.h"
#include "ui/ActDlgLogin.h"
#include "ui/ActFrLogin.h"
#include "ui/UiGame.h"
#include "ui/UiPregame.h"
#include "ui/UiRoot.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrKey.h"
#include "ui/options/UiScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {

class KcUiStartTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        setenv("XDG_CONFIG_HOME", folder.Native("config").c_str(), 1);
        std::string why;
        std::string native = folder.Native("");
        if (!native.empty() && native.back() == '/') native.pop_back();
        // The same server signs in the test account with its two characters.
        ASSERT_TRUE(loopsrv::KeysLoad(std::string(KV_TEST_DATA) + "/loopsrv", &config.keys, &why)) << why;
        config.login.account = u"tester@example.invalid";
        config.login.password = u"test-only";
        loopsrv::LoginCharacter one, two;
        one.name = u"Test One";
        two.name = u"Test Two";
        config.login.characters = {one, two};
        // The account has accepted the current licence agreement.
        config.login.agreement = ConstEulaGet(0)->version;
        server = dnkit::Begin(native, folder.Path("Kv.dat"), &why, config);
        ASSERT_NE(server, nullptr) << why;
        loopsrv::FileScenario files;
        ASSERT_TRUE(loopsrv::ContentLoad(KV_CONTENT_FIXTURE "/content.dat", &files, &why)) << why;
        loopsrv::ServerSetFileScenario(server, files);
        kvcontent::Failure failure;
        ASSERT_TRUE(kvcontent::ManifestLoad(std::string(KV_TEST_DATA) + "/content/manifest.tsv", &manifest, &failure))
            << failure.Describe();
        list0 = manifest.List(0);
        ConstManifestSetForTest(0, list0.data(), u32(list0.size()));
        PrSetServices(nullptr);
        PrInit();
    }
    void TearDown() override {
        if (live) InStep([] { UiShutdown(); });
        if (connected) {
            Enter();
            GcApiShutdown();
            GcConnSetLookup(nullptr, nullptr);
            GcConnSetAuthServer(u"");
            GcAuthForgetAddress();
        }
        dnkit::End(server);
        PrSetServices(nullptr);
        GameContextTest::TearDown();
    }
    // Runs fn inside a step of the context, as its handlers run.
    void InStep(void (*fn)()) {
        static void (*s_fn)();
        s_fn = fn;
        kvtest::World().react = [](const EvtInfo* info, const void* payload) {
            if (info->code == EVT_POSTED && static_cast<const EvtPostHeader*>(payload)->code == 0x7E570002) s_fn();
        };
        EvtPost(created, 0x7E570002, 0, 0, nullptr);
        StepAfter(16);
        kvtest::World().react = nullptr;
        Enter();
    }
    // Steps the context until done holds (the server answers on its own thread).
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            StepAfter(16);
            Enter();
            GcFlushSends();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Received(u32 code) {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Recv && e.msg.code == code) return true;
        return false;
    }
    // Typing as the window layer delivers it: each character while a key is held.
    void Type(u32 field, const std::u16string& text) {
        FrameSetFocus(field);
        const host::WinId w = host::WinId(window);
        for (char16_t c : text) {
            host::InjectVk(w, 0x7B, true);
            host::InjectText(w, std::u16string(1, c));
            host::InjectVk(w, 0x7B, false);
            StepAfter(16);
            Enter();
        }
    }
    // From an empty archive to character select: the start-up fetches the set,
    // the login screen takes the typed account and password, and the server's
    // two characters are listed.
    void LogInToCharacterSelect() {
    DnSetEnabled(1);
    ASSERT_EQ(DnStartup(), 1u);
    Start();
    Enter();
    ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
    static u32 s_started = ~0u;
    InStep([] {
        static u8 login[1132] = {};
        s_started = UiInit(reinterpret_cast<const LoginInfo*>(login));
    });
    ASSERT_EQ(s_started, 1u);
    NetSettingsSetKeyParams(config.keys.keyBlock.data(), u32(config.keys.keyBlock.size()));
    NetSettingsSetDomain("example");
    GcConnSetLookup(kvtest::FakeLookup, kvtest::FakeCancel);
    const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
    ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
    GcAuthForgetAddress();
    GcAuthResetForTests();
    Enter();
    GcApiStart(loopsrv::ServerPort(server));
    connected = true;
    InStep([] { UiCreateRoot(); });
    StepAfter(16);
    Enter();
    ASSERT_EQ(UiGetScreen(), kUiScreenLogin);
    IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_TRUE(dx && dx->window);
    window = uintptr_t(dx->window);
    pregame = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGamePregame);
    const u32 dialog =
        FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginDialogs + kActFrLoginDialog);
    const u32 page = FrameGetChild(FrameGetChild(FrameGetChild(dialog, kActDlgLoginFields), 0), 0);
    ASSERT_NE(page, 0u);
    Type(FrameGetChild(page, kActCtlLoginEditAccount), u"tester@example.invalid");
    Type(FrameGetChild(page, kActCtlLoginEditPassword), u"test-only");
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(dialog, kActDlgLoginBtnLogin)));
    CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == 2; })) << "screen " << UiGetScreen() << ": " << [&] {
        std::string t;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) t += loopsrv::EventText(e) + "\n";
        return t;
    }();
    ASSERT_EQ(UiPregameGetSlotCount(), 2);
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(0)), u"Test One");
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(1)), u"Test Two");
    }
    u32 pregame = 0;
    bool connected = false;
    uintptr_t window = 0;
    filetest::TempFolder folder;
    loopsrv::Config config;
    loopsrv::Server* server = nullptr;
    kvcontent::Manifest manifest;
    std::vector<u32> list0;
};

TEST_F(KcUiStartTest, TheUiStartsHeadlessOnTheSet) {
    DnSetEnabled(1);
    ASSERT_EQ(DnStartup(), 1u);
    Start();
    Enter();
    ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
    static u32 s_started = ~0u;
    InStep([] {
        static u8 login[1132] = {};
        s_started = UiInit(reinterpret_cast<const LoginInfo*>(login));
    });
    ASSERT_EQ(s_started, 1u);
    // The string files of every language are the set's.
    ASSERT_NE(ConstTextGetFiles(0), nullptr);
    // Every text style, opaque; every font id of the current set has a font.
    for (u32 i = 0; i < kConstTxtStyleRows; ++i)
        EXPECT_EQ(FrTextGetStyle(ConstTxtStyleGet(i)->style).color >> 24, 0xFFu) << i;
    for (u32 font = 0; font < 8; ++font) {
        float height = 0;
        FrFontGet(font, nullptr, &height, nullptr);
        EXPECT_GT(height, 0.0f) << "font " << font;
    }
    // The set's forms loaded: each applies.
    for (const char16_t* form : {u"SCREEN", u"UiRoot", u"ActDlgLogin", u"UiCharSelect"})
        EXPECT_NE(FrameApplyLayout(0, form), 0u);
    InStep([] { UiCreateRoot(); });
    StepAfter(16);
    Enter();
    EXPECT_EQ(UiGetScreen(), kUiScreenLogin) << "the pregame opens with the login screen";
}

// The login screen takes the typed password and reaches character select
// with the account's characters; Play starts the travel into the game.
TEST_F(KcUiStartTest, ATypedLoginReachesCharacterSelectAndPlayHandsOnATravel) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    // Play on the second: the server is asked (0x0A); after its answer the
    // game frame waits while the mission client asks for a game server (0x29)
    // for map 0 with the server kind of map 0's type.
    const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
    ASSERT_NE(select, 0u);
    FrameSendMessage(select, kUiChSelectPlayName, uintptr_t(u"Test Two"), 0);
    ASSERT_TRUE(WaitFor([&] { return Received(0x29); }));
    EXPECT_TRUE(Received(0x0A));
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) {
        if (e.kind != loopsrv::EventKind::Recv || e.msg.code != 0x29) continue;
        ASSERT_GE(e.msg.fields.size(), 3u);
        const u32 type = ConstMissionGet(0)[3];
        EXPECT_EQ(e.msg.fields[1].num, MsCliGetServerKind(0, type == 2 || type == 14 || type == 18));
        EXPECT_EQ(e.msg.fields[2].num, 0u) << "map";
    }
}

// At character select the exit action (a key the test's key map binds to it)
// opens the two-button box; its first button logs out and the login screen
// returns.
TEST_F(KcUiStartTest, TheExitActionAtCharacterSelectLogsOut) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    u32 map[kFrKeyCount];
    for (u32 i = 0; i < kFrKeyCount; ++i) map[i] = i;
    map[79] = kUiKeyExitMenu;
    FrameSetKeyMap(kFrKeyCount, map);
    FrKeyOnKeyDown(EvtKeyPayload{79, 0, 0});
    FrKeyOnKeyUp(EvtKeyPayload{79, 0, 0});
    const u32 box = FrameGetChild(UiRootGet(), kUiRootExitMenu);
    ASSERT_NE(box, 0u);
    ASSERT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6), 0u);
    ASSERT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON4), 0u);
    EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_BUTTON2), 0u) << "two buttons outside the world";
    EXPECT_FALSE(Received(0x0D));
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6));
    ASSERT_TRUE(WaitFor([&] { return Received(0x0D); }));
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == kUiScreenLogin; })) << "screen " << UiGetScreen();
    EXPECT_EQ(FrameGetChild(UiRootGet(), kUiRootExitMenu), 0u);
}

}  // namespace

