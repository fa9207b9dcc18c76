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
#include "net/dn/DnTrack.h"
#include "net/fc/FcArchive.h"
#include "net/fc/FcSrv.h"
#include "net/fc/FcStaging.h"
#include "net/DnStartKit.h"
#include "platform/storage/FileTestUtil.h"
#include "prefs/PrApi.h"
#include "platform/system/Param.h"
#include "ui/UiApi.h"
#include "ui/pregame/UiChSelect.h"
#include "ui/pregame/UiChModel.h"
#include "ui/pregame/UiPregameScene.h"
#include "client/ChCliApi.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgStore.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Time.h"
#include "engine/map/EnvApi.h"
#include "engine/map/Map.h"
#include "engine/map/MapPath.h"
#include "engine/map/PathApi.h"
#include "engine/map/MapData.h"
#include "engine/map/PropsApi.h"
#include "avatars/AvApi.h"
#include "KcOwnView.h"
#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"
#include "client/ChCliViews.h"
#include "client/CliRegister.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"
#include "net/LogCapture.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuGolden.h"
#include "host/win/HostDisplay.h"
#include "net/GcTestWorld.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthAddress.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcReq.h"
#include "net/gc/NetSettings.h"
#include "ui/account/ActCtlLoginLegacy.h"
#include "ui/account/ActDlgLogin.h"
#include "ui/account/ActFrLogin.h"
#include "ui/UiGame.h"
#include "ui/hud/LdFrame.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtMonolog.h"
#include "ui/overhead/AtName.h"
#include "ui/overhead/AtParty.h"
#include "terrain/ZnApi.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmCamState.h"
#include "ui/world/GmWalk.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"
#include "ui/game/windows/GmTrade.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/guild/GuildAlliance.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildRoster.h"
#include "ui/game/guild/GuildStatus.h"
#include "ui/game/guild/GuildTransaction.h"
#include "ui/game/guild/GuildWindow.h"
#include "client/ChCliQuest.h"
#include "gen/content/ContentIds.h"
#include "ui/FrameListKeys.h"
#include "ui/GameFields.h"
#include "ui/game/compass/Compass.h"
#include "ui/game/compass/CompassCanvas.h"
#include "ui/game/compass/CompassMarker.h"
#include "ui/game/compass/CompassProj.h"
#include "ui/game/compass/CompassTarget.h"
#include "client/ChCliValues.h"
#include "ui/game/inventory/Inv.h"
#include "ui/game/inventory/InvAccount.h"
#include "ui/game/inventory/InvBag.h"
#include "ui/game/inventory/InvEquipment.h"
#include "ui/game/inventory/InvSalvage.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/game/windows/GmGoldSplit.h"
#include "ui/game/windows/GmItemSplit.h"
#include "ui/world/GmViewInput.h"
#include "ui/game/controls/GmGold.h"
#include "ui/hud/GmTradeCart.h"
#include "client/CommCli.h"
#include "client/TrdCliApi.h"
#include "avatars/AvSelect.h"
#include "ui/world/GmApi.h"
#include "client/ItCliApi.h"
#include "client/ChCliSkill.h"
#include "const/ConstSkill.h"
#include "frames/FrFrame.h"
#include "ui/game/party/PtButtons.h"
#include "ui/game/party/PtFormation.h"
#include "ui/game/party/PtFrame.h"
#include "ui/game/party/PtJoin.h"
#include "ui/game/party/PtPlayer.h"
#include "ui/game/party/PtRoster.h"
#include "ui/game/party/PtHero.h"
#include "ui/game/party/PtTeamAgent.h"
#include "ui/game/quest/QuestLog.h"
#include "engine/controls/CtlView.h"
#include "client/PyCliParty.h"
#include "client/AcctTemplate.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextMl.h"
#include "text/TextApi.h"
#include "ui/hud/GmChat.h"
#include "ui/hud/GmChatLog.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/hud/GmSkBar.h"
#include "ui/hud/GmProgress.h"
#include "ui/hud/GmStartMenu.h"
#include "ui/hud/GmStartMenuBase.h"
#include "ui/hud/GmWeaponBar.h"
#include "avatars/AvApi.h"
#include "base/rtl/Str.h"
#include "engine/map/Map.h"
#include <cmath>
#include "ui/UiPregame.h"
#include "base/rtl/ByteLe.h"
#include "const/ConstChar.h"
#include "engine/controls/DlgMsg.h"
#include "prefs/PrConst.h"
#include "ui/UiNameCreator.h"
#include "ui/charcreate/CharCreate.h"
#include "ui/charcreate/CrAppearanceDoll.h"
#include "ui/charcreate/CrItemColor.h"
#include "ui/charcreate/CrName.h"
#include "ui/charcreate/CrProfession.h"
#include "ui/charcreate/UiCharCreatePvpPvm.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/pregame/UiChSelect.h"
#include "ui/pregame/UiCardSelect.h"
#include "ui/pregame/UiChSelector.h"
#include "ui/UiRoot.h"
#include "text/TextApi.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlImageList.h"
#include "host/gpu/GpuFrameSink.h"
#include "avatars/AvReact.h"
#include "avatars/AvTrigger.h"
#include "avatars/AvSound.h"
#include "engine/map/MapSight.h"
#include "sound/SndMain.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/texture/GrImage.h"
#include "engine/map/EnvLayer.h"
#include "frames/FrRect.h"
#include "frames/FrFrame.h"
#include "ui/options/DlgOptGr.h"
#include "ui/options/UiOptions.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrKey.h"
#include "ui/options/UiScreen.h"
#include "ui/account/ActCreate.h"
#include "ui/account/ActCrPages.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/attributes/GmCharAttrib.h"
#include "ui/controls/UiCtlDistrict.h"
#include "frames/FrKey.h"
#include "frames/FrText.h"
#include "ui/UiApi.h"
#include "host/win/HostPlace.h"
#include "host/win/HostWin.h"

#include <regex>
#include <sstream>
#include <set>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>
#include <string>
#include <vector>

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

#if defined(__SANITIZE_THREAD__)
// Under the thread sanitizer on a busy machine the file server in this process
// answers many times slower than any real one, and the start-up's and the file
// cache's silence limits ran out while it was still sending. Their clocks run
// here at a tenth of the pace, each from its own reading when it was slowed.
constexpr u32 kSlowedBy = 10;
std::atomic<u32> s_startFrom{0}, s_cacheFrom{0};
u32 SteadyMs() {
    return u32(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}
u32 SlowStartClock() {
    const u32 from = s_startFrom.load();
    return from + (TimeGetRealMs() - from) / kSlowedBy;
}
u32 SlowCacheClock() {
    const u32 from = s_cacheFrom.load();
    return from + (SteadyMs() - from) / kSlowedBy;
}
void SlowTheStartUpClocks(bool slow) {
    s_startFrom = TimeGetRealMs();
    s_cacheFrom = SteadyMs();
    DnTrackSetClockForTest(slow ? SlowStartClock : nullptr);
    FcSrvSetClock(slow ? SlowCacheClock : nullptr);
}
#else
void SlowTheStartUpClocks(bool) {}
#endif

class KcUiStartTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        SlowTheStartUpClocks(true);
        GameContextTest::SetUp();
        // The camera is process-wide: each test starts from its first state
        // (the zoom of an earlier test stayed).
        GmCamResetForTest();
        // As the program's start-up does: whatever makes the agent store, its
        // context's end frees it.
        PropRegisterCreate(kPropSlotAgent, AgStoreCreate);
        PropRegisterDestroy(kPropSlotAgent, AgStoreDestroy);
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
        if (!accountsPath.empty()) {
            ASSERT_TRUE(loopsrv::AccountsLoad(accountsPath, &config.login, &why)) << why;
        }
        server = dnkit::Begin(native, folder.Path("Kv.dat"), &why, config);
        ASSERT_NE(server, nullptr) << why;
        loopsrv::FileScenario files;
        ASSERT_TRUE(loopsrv::ContentLoad(contentDat, &files, &why)) << why;
        loopsrv::ServerSetFileScenario(server, files);
        kvcontent::Failure failure;
        ASSERT_TRUE(kvcontent::ManifestLoad(manifestPath, &manifest, &failure))
            << failure.Describe();
        list0 = manifest.List(0);
        ConstManifestSetForTest(0, list0.data(), u32(list0.size()));
        PrSetHooksForTest(nullptr);
        PrInit();
    }
    void TearDown() override {
        if (live) InStep([] { UiShutdown(); });
        if (composites) {
            CpsStop();
            CpsDataClear();
        }
        if (connected) {
            Enter();
            GcApiShutdown();
            GcConnSetLookup(nullptr, nullptr);
            GcConnSetAuthServer(u"");
            GcAuthForgetAddress();
        }
        dnkit::End(server);
        PrSetHooksForTest(nullptr);
        if (commandLine) ParamParseText(u"");
        GameContextTest::TearDown();
        if (joined) {
            FcArchiveSetConverters(FcArchiveConverters{});
            AvLeaveClient();
            GcGameSetConnServices(nullptr);
        }
        SlowTheStartUpClocks(false);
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
    // Steps the context until done holds. The server answers on its own thread
    // and the animations follow the context's clock: it gives up only when
    // both 30 s of the wall clock and 30 s of the context's steps have passed,
    // so that neither a busy machine nor a slow build ends the wait early.
    // A wait for the game's clock to pass seconds takes longer steps.
    bool WaitFor(const std::function<bool()>& done, u32 stepMs = 16) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (u32 step = 0; step < 30000 / stepMs || std::chrono::steady_clock::now() < end; ++step) {
            StepAfter(stepMs);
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
    // Called once the interface has started, before its root frame, where
    // the program's start-up starts the sound.
    virtual void OnUiStarted() {}
    // From an empty archive to the login screen: the start-up fetches the set
    // and the UI comes up on it, signed in to nothing yet.
    void StartToTheLoginScreen() {
        DnSetEnabled(1);
        ASSERT_EQ(DnStartup(), 1u);
        Start();
        Enter();
        ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
        // The composite data, as the program loads it before the UI starts:
        // without it no character gets a body.
        ASSERT_EQ(CpsStart(), nullptr);
        composites = true;
        static u32 s_started = ~0u;
        // The start data: the three start values at their places (e-mail,
        // password, character), empty unless the test gives them.
        static u8 s_login[1132];
        std::memset(s_login, 0, sizeof s_login);
        const auto put = [](u32 at, const std::u16string& text, u32 units) {
            for (u32 i = 0; i < text.size() && i + 1 < units; ++i) {
                s_login[at + 2 * i] = u8(text[i]);
                s_login[at + 2 * i + 1] = u8(text[i] >> 8);
            }
        };
        put(12, startAccount, 256);
        put(540, startPassword, 256);
        put(1052, startCharacter, 20);
        InStep([] { s_started = UiInit(reinterpret_cast<const LoginInfo*>(s_login)); });
        ASSERT_EQ(s_started, 1u);
        OnUiStarted();
        NetSettingsSetKeyParams(config.keys.keyBlock.data(), u32(config.keys.keyBlock.size()));
        NetSettingsSetDomain("example");
        GcConnSetLookup(kvtest::FakeLookup, kvtest::FakeCancel);
        const u32 auth = authPort ? authPort : loopsrv::ServerPort(server);
        const std::string text = "127.0.0.1:" + std::to_string(auth);
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
        GcAuthForgetAddress();
        GcAuthResetForTests();
        Enter();
        GcApiStart(auth);
        connected = true;
        InStep([] { UiCreateRoot(); });
        StepAfter(16);
        Enter();
        ASSERT_EQ(UiGetScreen(), kUiScreenLogin);
        IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
        ASSERT_TRUE(dx && dx->window);
        window = uintptr_t(dx->window);
        pregame = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGamePregame);
        ASSERT_NE(pregame, 0u);
    }
    // The login screen takes the typed account and password, and character
    // select lists the server's two characters.
    void TypeTheLogin() {
        SignIn();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitFor([] { return UiGetScreen() == 2; })) << "screen " << UiGetScreen() << ": " << [&] {
            std::string t;
            for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) t += loopsrv::EventText(e) + "\n";
            return t;
        }();
        ASSERT_GE(UiPregameGetSlotCount(), 2);
        EXPECT_EQ(std::u16string(UiPregameGetSlotName(0)), u"Test One");
        EXPECT_EQ(std::u16string(UiPregameGetSlotName(1)), u"Test Two");
    }
    // Types the test account into the login dialog and presses its button.
    void SignIn() { SignInAs(u"tester@example.invalid", u"test-only"); }
    void SignInAs(const std::u16string& account, const std::u16string& password) {
        const u32 dialog = LoginDialog();
        const u32 page = LoginPage();
        ASSERT_NE(page, 0u);
        Type(FrameGetChild(page, kActCtlLoginEditAccount), account);
        Type(FrameGetChild(page, kActCtlLoginEditPassword), password);
        ASSERT_TRUE(FrameIsEnabled(FrameGetChild(dialog, kActDlgLoginBtnLogin)));
        CtlBtnClick(FrameGetChild(dialog, kActDlgLoginBtnLogin));
    }
    u32 LoginDialog() const {
        return FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), u32(kActFrLoginDialogs) + kActFrLoginDialog);
    }
    // The page of the login control that holds the account and password fields.
    u32 LoginPage() const {
        return FrameGetChild(FrameGetChild(FrameGetChild(LoginDialog(), kActDlgLoginFields), 0), 0);
    }
    // A key pressed and let go, as the window layer delivers it.
    void Press(u32 vk) {
        host::InjectVk(host::WinId(window), vk, true);
        StepAfter(16);
        Enter();
        host::InjectVk(host::WinId(window), vk, false);
        StepAfter(16);
        Enter();
    }
    void Steps(u32 n, u32 ms = 16) {
        for (u32 i = 0; i < n; ++i) {
            StepAfter(ms);
            Enter();
        }
    }
    void LogInToCharacterSelect() {
        StartToTheLoginScreen();
        if (HasFatalFailure()) return;
        TypeTheLogin();
    }
    // The server plays the test world of the program's set. What the
    // program's start-up joins before the game connection starts comes with
    // it: the agents' hook, the views, the game modules' channels and the
    // store's conversion of fetched maps.
    void JoinTheWorld() {
        FcArchiveConverters converters;
        converters.mapFetched = [](u32 baseId, u32 size, const u8* data) {
            return MapBloatFile(baseId, size, data, nullptr, nullptr, 0);
        };
        FcArchiveSetConverters(converters);
        GcGameSetConnServices(AgApiSetConnection);
        AvJoinClient();
        MsgChannelUnregister(0, 0);
        CliRegisterAll();
        joined = true;
        const std::string index = contentDat.substr(0, contentDat.rfind('/')) + "/content-index.tsv";
        std::string why;
        ASSERT_TRUE(loopsrv::WorldLoad(KV_CONTENT_SOURCE "/server/world.ini", config.login, index, &world, &why))
            << why;
        loopsrv::ServerSetWorldScenario(server, world);
    }
    // From character select: Play on "Test One" until the map is entered and
    // its load confirmed or refused; -> the game connection.
    u32 PlayIntoTheMap() {
        const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
        EXPECT_NE(select, 0u);
        FrameSendMessage(select, kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
        u32 conn = 0;
        EXPECT_TRUE(WaitFor([&] {
            for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
                if (e.kind == loopsrv::EventKind::Recv && e.role == loopsrv::Role::Game && (e.msg.code == 151 || e.msg.code == 146))
                    return conn = e.conn, true;
            return false;
        })) << Transcript();
        return conn;
    }
    std::string Transcript() {
        std::string t;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) t += loopsrv::EventText(e) + "\n";
        return t;
    }
    // The content set served; the display tests take the program's own.
    std::string contentDat = KV_CONTENT_FIXTURE "/content.dat";
    std::string manifestPath = std::string(KV_TEST_DATA) + "/content/manifest.tsv";
    std::string accountsPath;  // empty: the two characters above
    u32 authPort = 0;          // 0: the loopback server's
    std::u16string startAccount, startPassword, startCharacter;  // the start data's values
    bool commandLine = false;  // the test parsed a command line of its own
    u32 pregame = 0;
    bool connected = false;
    uintptr_t window = 0;
    filetest::TempFolder folder;
    loopsrv::Config config;
    loopsrv::Server* server = nullptr;
    kvcontent::Manifest manifest;
    std::vector<u32> list0;
    loopsrv::WorldScenario world;
    bool joined = false;
    bool composites = false;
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

// A click on the second card of the strip selects "Test Two"; playing the
// selection then asks the server for that character (0x0A).
TEST_F(KcUiStartTest, AClickOnTheSecondCardSelectsItAndPlayStillAsks) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
    const u32 cards = FrameGetChild(FrameGetChild(select, kUiChSelectSelector), 0);
    ASSERT_NE(cards, 0u);
    // The cards rise one after another; the click waits for the second.
    UiCardSelectCardState card{};
    ASSERT_TRUE(WaitFor([&] {
        return UiCardSelectGetCardState(cards, 1, &card) && (card.flags & kUiCardDrawn) && card.rise > 0.99f;
    }));
    // The card's centre in window pixels (the frame's -1..1 to the root, y down).
    const FrRectF r = FrFrameFromId(cards)->rect.clip, root = FrRectRoot();
    const float fx = (r.x0 + (card.screen[0] + 1) / 2 * (r.x1 - r.x0) - root.x0) / (root.x1 - root.x0);
    const float fy = (r.y0 + (card.screen[1] + 1) / 2 * (r.y1 - r.y0) - root.y0) / (root.y1 - root.y0);
    // In the picture's pixels: the window layer hands the mouse over in them.
    const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_NE(dx, nullptr);
    const s32 x = s32(fx * float(dx->clientRect.width())), y = s32((1 - fy) * float(dx->clientRect.height()));
    const host::WinId w = host::WinId(window);
    host::InjectMouseMove(w, x, y);
    StepAfter(16);
    Enter();
    host::InjectMouseButton(w, 0, true, x, y);
    StepAfter(16);
    Enter();
    host::InjectMouseButton(w, 0, false, x, y);
    ASSERT_TRUE(WaitFor([] { return UiPregameGetSelectedSlot() == 1; })) << "selected " << UiPregameGetSelectedSlot();
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(1)), u"Test Two");
    EXPECT_FALSE(Received(0x0A));
    // This fixture's account may not play from the button (its restriction
    // text shows): Play goes through the screen's own request, as above.
    FrameSendMessage(select, kUiChSelectPlayName, uintptr_t(UiPregameGetSlotName(u32(UiPregameGetSelectedSlot()))), 0);
    ASSERT_TRUE(WaitFor([&] { return Received(0x0A); }));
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

// A district selector at character select, against the server's counts:
// opening its list asks for them (0x0B); when 0x1A reports three districts
// of language 0 the list offers districts 1 to 3 and opens; with style 0x800
// a confirmed pick makes the game frame ask for that district (0x29).
u32 s_relayCode = 0x7E57;
u32 DistrictRelayProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != s_relayCode) return FrameDefProc(info, w, l);
    FrMsgInfo copy = *info;
    copy.code = FrMsgChildNotify;
    return FrameDefProc(&copy, w, l);
}

TEST_F(KcUiStartTest, TheDistrictSelectorAsksForCountsAndAConfirmedPickTravels) {
    config.login.districtCounts = {{0, 3}, {2, 1}};
    loopsrv::ServerSetLoginScenario(server, config.login);
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 selector = FrameCreate(UiRootGet(), UI_DISTRICT_STYLE_TRAVEL, 0x7E57, UiCtlDistrictProc, 0, nullptr);
    FrameSetRect(selector, {100, 300}, {300, 40});
    const UiDistrictRecord here{0, 0, 0, 1};
    FrameSendMessage(selector, UI_DISTRICT_MSG_SET, uintptr_t(&here), 0);
    StepAfter(16);
    Enter();
    const u32 list = FrameGetChild(selector, kUiDistrictList);
    ASSERT_EQ(CtlDropListGetCount(list), 4u) << "without counts: any, district 1, international, other";
    // The player clicks the list.
    const FrRectF r = FrFrameFromId(list)->rect.outer, root = FrRectRoot();
    const float unit = FrameGetPixelUnit();
    const s32 x = s32(((r.x0 + r.x1) / 2 - root.x0) / unit), y = s32((root.y1 - (r.y0 + r.y1) / 2) / unit);
    host::InjectMouseMove(host::WinId(window), x, y);
    host::InjectMouseButton(host::WinId(window), 0, true, x, y);
    host::InjectMouseButton(host::WinId(window), 0, false, x, y);
    ASSERT_TRUE(WaitFor([&] { return Received(0x0B); })) << "busy " << UiCtlDistrictGetBusy(selector);
    ASSERT_TRUE(WaitFor([&] { return CtlDropListIsOpen(list) != 0; }));
    std::vector<s32> numbers;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
        const UiDistrictKey k = UiCtlDistrictDecodeKey(CtlDropListGetItemData(list, s32(i)));
        if (k.kind == 3) numbers.push_back(k.number);
    }
    EXPECT_EQ(numbers, (std::vector<s32>{1, 2, 3}));
    // District 2 is picked (as the list reports a choice) and confirmed.
    s32 index = -1;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
        const UiDistrictKey k = UiCtlDistrictDecodeKey(CtlDropListGetItemData(list, s32(i)));
        if (k.kind == 3 && k.number == 2) index = s32(i);
    }
    ASSERT_GE(index, 0);
    CtlDropListClose(list);
    FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, uintptr_t(index), 0);
    FramePushHandler(selector, DistrictRelayProc, 0);
    FrNotifyInfo n{list, kUiDistrictList, CTL_DROP_NOTIFY_SELECTED, uintptr_t(index), 0};
    FrameSendMessage(selector, s_relayCode, uintptr_t(&n), 0);
    const u32 box = FrameGetChild(selector, kUiDistrictConfirm);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(Received(0x29) || Received(0x25));
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6));
    ASSERT_TRUE(WaitFor([&] { return Received(0x29) || Received(0x25); }));
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) {
        if (e.kind != loopsrv::EventKind::Recv || e.msg.code != 0x29) continue;
        ASSERT_GE(e.msg.fields.size(), 6u);
        EXPECT_EQ(e.msg.fields[2].num, 0u) << "map";
        EXPECT_EQ(e.msg.fields[3].num, 2u) << "district";
        EXPECT_EQ(e.msg.fields[4].num, 0u) << "region";
        EXPECT_EQ(e.msg.fields[5].num, 0u) << "language";
    }
    FrameDestroy(selector);
}

// Every text laid out while a watch runs (drawn or measured).
std::vector<std::u16string>& LaidOut() {
    static std::vector<std::u16string> texts;
    return texts;
}
void NoteLaidOut(const char16_t* text, u32 length) {
    std::u16string t;
    for (u32 i = 0; i < length && text[i]; ++i) t += text[i];
    LaidOut().push_back(t);
}
bool WasLaidOut(const std::u16string& part) {
    for (const std::u16string& t : LaidOut())
        if (t.find(part) != std::u16string::npos) return true;
    return false;
}

// An error box's message lies on the screen with a size.
void ExpectOnTheScreen(u32 box) {
    const u32 message = FrameGetChild(box, 0);
    ASSERT_NE(message, 0u);
    EXPECT_TRUE(FrameIsVisible(message));
    const FrRectF r = FrFrameFromId(message)->rect.outer, root = FrRectRoot();
    EXPECT_GT(r.x1 - r.x0, 100.0f);
    EXPECT_GT(r.y1 - r.y0, 40.0f);
    EXPECT_TRUE(r.x0 >= root.x0 && r.x1 <= root.x1 && r.y0 >= root.y0 && r.y1 <= root.y1)
        << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
}


// The program's own content set and its test account, headless.
class KcUiProgramSetTest : public KcUiStartTest {
protected:
    KcUiProgramSetTest() {
        contentDat = KV_PROGRAM_CONTENT "/content.dat";
        manifestPath = KV_PROGRAM_SOURCE "/manifest.tsv";
        accountsPath = KV_PROGRAM_SOURCE "/server/accounts.ini";
    }
};

// The failed logins a new player meets: each shows the login dialog's error
// box, on the screen with its text, holding the focus until one Return
// dismisses it; the focus is then in Password.
enum class LoginFailure { WrongPassword, UnknownAccount, NoServer, DropAfterHandshake };

class KcUiLoginFailureTest : public KcUiProgramSetTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(KcUiLoginFailureTest, TheErrorBoxIsShownUntilOneReturn) {
    std::u16string account = u"tester@example.invalid", password = u"test-only";
    switch (GetParam()) {
        case LoginFailure::WrongPassword: password = u"not-the-password"; break;
        case LoginFailure::UnknownAccount: account = u"nobody@example.invalid"; break;
        case LoginFailure::NoServer: authPort = kvtest::RefusedPort(); break;
        case LoginFailure::DropAfterHandshake: {
            loopsrv::Faults faults;
            faults.dropAfterHandshake = true;
            loopsrv::ServerSetFaults(server, loopsrv::Role::Auth, 0, faults);
            break;
        }
    }
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    SignInAs(account, password);
    if (HasFatalFailure()) return;
    const u32 dialog = LoginDialog();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) != 0; })) << "no error box";
    const u32 box = FrameGetChild(dialog, kActDlgLoginError);
    Steps(10);
    FrTextSetWatchForTest(nullptr);
    // Drawn: its message lies on the screen with a size, and its text was laid out.
    ExpectOnTheScreen(box);
    EXPECT_TRUE(WasLaidOut(u"(Error ")) << "the box's text";
    // The text names the cause.
    switch (GetParam()) {
        case LoginFailure::WrongPassword:
        case LoginFailure::UnknownAccount: EXPECT_TRUE(WasLaidOut(u"password is incorrect")); break;
        case LoginFailure::NoServer: EXPECT_TRUE(WasLaidOut(u" reach")); break;
        case LoginFailure::DropAfterHandshake: break;
    }
    EXPECT_FALSE(WasLaidOut(u"(code ")) << "no bare code in place of a cause";
    // One Return dismisses it and the password may be typed again.
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) == 0; })) << "the box stays";
    EXPECT_EQ(FrameGetFocus(), FrameGetChild(LoginPage(), kActCtlLoginEditPassword));
}

INSTANTIATE_TEST_SUITE_P(Failures, KcUiLoginFailureTest,
                         ::testing::Values(LoginFailure::WrongPassword, LoginFailure::UnknownAccount,
                                           LoginFailure::NoServer, LoginFailure::DropAfterHandshake));

// A game connection the server drops at once shows the game frame's error
// box for a lost connection.
TEST_F(KcUiStartTest, ADroppedGameConnectionShowsItsErrorBox) {
    loopsrv::Faults faults;
    faults.dropAtOnce = true;
    loopsrv::ServerSetFaults(server, loopsrv::Role::Game, 0, faults);
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test Two"), 0);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    const auto box = [&] {
        return FrameGetChild(game, kUiGameError17) ? FrameGetChild(game, kUiGameError17)
                                                   : FrameGetChild(game, kUiGameError16);
    };
    ASSERT_TRUE(WaitFor([&] { return box() != 0; })) << "screen " << UiGetScreen();
    Steps(4);
    ExpectOnTheScreen(box());
}


// The screens of the road show words, never a text id: the login screen,
// the Options window with each of its tabs, the account wizard and
// character select.
TEST_F(KcUiProgramSetTest, NoTextOnTheRoadReadsAsANumber) {
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Steps(10);
    // Options, each tab.
    CtlBtnClick(FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginOptions));
    ASSERT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) != 0; }));
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    for (u32 tab : {kUiOptionsTabGeneral, kUiOptionsTabGraphics, kUiOptionsTabSound}) {
        FrameSendMessage(FrameGetChild(options, 1), CTL_PAGE_MSG_SHOW, tab, 0);
        Steps(6);
    }
    FrameDestroy(options);
    Steps(2);
    // The account wizard's first pages.
    const auto wizard = [] { return FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameAccountWizard); };
    CtlBtnClick(FrameGetChild(LoginDialog(), kActDlgLoginBtnCreate));
    ASSERT_TRUE(WaitFor([&] { return wizard() != 0; }));
    Steps(6);
    CtlBtnClick(FrameGetChild(FrameGetChild(wizard(), kActCreateLogin), kActCreateLoginBtnCreate));
    Steps(6);
    CtlBtnClick(FrameGetChild(wizard(), kActCreateBtnNext));
    Steps(6);
    // Closed as the wizard closes itself, back to the login screen.
    FrameNotifyParent(wizard(), kActCreateNotifyClosed, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return wizard() == 0; }));
    Steps(4);
    // Character select.
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Steps(30);
    FrTextSetWatchForTest(nullptr);
    std::set<std::string> numbers;
    const std::regex id("#[0-9]+");
    for (const std::u16string& t : LaidOut()) {
        std::string narrow;
        for (char16_t c : t) narrow += c < 128 ? char(c) : '?';
        for (auto m = std::sregex_iterator(narrow.begin(), narrow.end(), id); m != std::sregex_iterator(); ++m)
            numbers.insert(m->str());
    }
    std::string list;
    for (const std::string& n : numbers) list += n + " ";
    EXPECT_TRUE(numbers.empty()) << "texts without words: " << list;
}

// The Options window: its title lies inside the window, and Escape closes
// it as its close box does.
TEST_F(KcUiProgramSetTest, EscapeClosesTheOptionsAndTheTitleLiesInside) {
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    CtlBtnClick(FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginOptions));
    ASSERT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) != 0; }));
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    Steps(6);
    const FrRectF outer = FrFrameFromId(options)->rect.outer;
    const FrRectF title = FrFrameFromId(FrameGetChild(options, 0))->rect.outer;
    EXPECT_GT(title.y1 - title.y0, 8.0f);
    EXPECT_LE(title.y1, outer.y1) << "the title's top inside the window";
    EXPECT_GE(title.y0, outer.y0);
    Press(0x1B);
    EXPECT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) == 0; })) << "Escape";
}

// The map milestone on the program's own content set: against the server's
// test world, the program logs in, plays "Test One", enters the test map and
// loads it.
class KcUiWorldTest : public KcUiStartTest {
protected:
    KcUiWorldTest() {
        contentDat = KV_CONTENT_SET "/content.dat";
        manifestPath = KV_CONTENT_SOURCE "/manifest.tsv";
        accountsPath = KV_CONTENT_SOURCE "/server/accounts.ini";
    }
    void SetUp() override {
        KcUiStartTest::SetUp();
        if (HasFatalFailure()) return;
        JoinTheWorld();
    }
    // The codes the game role received, in order.
    std::vector<u32> GameCodes(u32 conn) {
        std::vector<u32> codes;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Recv && e.conn == conn) codes.push_back(e.msg.code);
        return codes;
    }
};

// After Play the game frame's child 0 is the loading screen of the test map:
// its name over its picture, with the download status under the bar. When
// the world view comes it fades out over 3 seconds and ends itself.
TEST_F(KcUiWorldTest, TheLoadingScreenComesBeforeTheWorldViewAndFadesOut) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) != 0; }));
    const u32 screen = FrameGetChild(game, kUiGameLoad);
    EXPECT_TRUE(FrameHasHandler(screen, LdFrameProc));
    EXPECT_EQ(LdFrameLastBackgroundForTest().file, 134761u) << "the picture of map 0";
    EXPECT_EQ(LdFrameLastBackgroundForTest().preview, 0u);
    EXPECT_EQ(LdFrameLastBackgroundForTest().shaderMaterial, 1u) << "the set's loading effect prepares on the device";
    EXPECT_TRUE(WaitFor([] { return WasLaidOut(u"Test Map"); })) << "the map's name (text 100100)";
    EXPECT_NE(FrameGetChild(screen, kLdChildStatus), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    FrTextSetWatchForTest(nullptr);
    // The world view came: the screen stays until the world is whole, then
    // fades, and no world frame shows without the own character and its
    // heads-up set.
    EXPECT_EQ(FrameGetChild(game, kUiGameLoad), screen);
    const u32 view = FrameGetChild(game, kUiGameWorld);
    // The fade is on the game's clock, not its pace: tenth-second frames.
    ASSERT_TRUE(WaitFor([&] {
        return FrameGetChild(game, kUiGameLoad) != screen || FrFrameFromId(screen)->content.alpha < 1.0f;
    }, 100));
    EXPECT_EQ(AvIsBodyWhole(world.agent), 1u) << "the own character's body, animations and textures";
    EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(u"SkillBar")), 0u);
    EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(u"StatHealth")), 0u);
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }, 100)) << "ended after its fade";
}

std::vector<std::string> s_worldDraws;

// After the entry the world view renders what the map collected, every frame:
// the render cache hands the view (a scene frame) its draw slot. The props in
// the camera's sight are in the props' visible list, which needs the size
// their models' bounds give them.
TEST_F(KcUiWorldTest, TheWorldViewRendersTheMapAndThePropsInSight) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayIntoTheMap(), 0u);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return AvIsAgentValid(world.agent) != 0; }));
    s_worldDraws.clear();
    GmViewSetDrawHooksForTest([](const char* call) { s_worldDraws.push_back(call); });
    const bool rendered = WaitFor([] {
        return std::count(s_worldDraws.begin(), s_worldDraws.end(), std::string("PostProcRender")) >= 3;
    });
    GmViewSetDrawHooksForTest(nullptr);
    ASSERT_TRUE(rendered) << "the collected world is never rendered";
    // Each render follows a collection of the same frame.
    u32 collected = 0, renders = 0;
    for (const std::string& call : s_worldDraws) {
        if (call == "MapDraw") ++collected;
        if (call == "PostProcRender") {
            EXPECT_EQ(++renders, collected);
        }
    }
    // From the spawn the camera looks east, across the ridge: the block east
    // of it is in sight.
    const MapContext* map = MapGetCurrent();
    ASSERT_TRUE(map && map->props);
    const Props* props = map->props;
    Vec3 eye{}, target{};
    float fov = 0;
    GmCamComputeView(&eye, &target, &fov);
    ASSERT_GT(target.x, eye.x) << "the spawn faces east";
    const std::vector<u32> seen = PropsVisibleList(props, 0);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 1u), seen.end()) << "the block east of the ridge";
    // The terrain is lit by the environment's light group: its shadow colour
    // is the second colour (pale yellow 0xFFFF80) at its intensity (byte 205,
    // read as 205/256).
    u32 words[4];
    GrDeviceGetConstant(nullptr, GrMatConstLookupVector("lightAmbient"), words);
    float ambient[4];
    std::memcpy(ambient, words, sizeof ambient);
    EXPECT_NEAR(ambient[0], 205 / 256.0f, 1e-4f);
    EXPECT_NEAR(ambient[1], 205 / 256.0f, 1e-4f);
    EXPECT_NEAR(ambient[2], 128 / 255.0f * 205 / 256.0f, 1e-4f);
}

TEST_F(KcUiWorldTest, TheProgramEntersTheTestMapAndLoadsIt) {
    kvtest::LogCapture log;
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    // The hello carried the token and map the authentication role named.
    loopsrv::Event hello;
    ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Hello, loopsrv::Role::Game, -1, conn}, 0, &hello));
    ASSERT_EQ(hello.bytes.size(), 64u);
    u32 token = 0, map = 0;
    std::memcpy(&token, hello.bytes.data() + 12, 4);
    std::memcpy(&map, hello.bytes.data() + 16, 4);
    EXPECT_EQ(token, world.token);
    EXPECT_EQ(map, world.mapId);
    const std::vector<u32> codes = GameCodes(conn);
    // The map's files arrive with the manifest (142) before the map loads.
    const auto confirm = std::find(codes.begin(), codes.end(), 152u);
    ASSERT_NE(confirm, codes.end());
    const auto fetched = std::find(confirm, codes.end(), 142u);
    ASSERT_NE(fetched, codes.end()) << Transcript();
    EXPECT_NE(std::find(fetched, codes.end(), 151u), codes.end()) << "loaded after the files arrived";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 146u), 0) << "no failed load";
    EXPECT_EQ(ConstMissionGet(world.mapId)[5], world.mapFile) << "the map row names the served map";
    // The loaded map is the one the content tool wrote (maps/test.ini).
    const MapContext* current = MapGetCurrent();
    ASSERT_NE(current, nullptr);
    const float rect[4] = {-3072, -3072, 3072, 3072};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(current->params.rect[i], rect[i]) << i;
        EXPECT_EQ(current->params.keys[i], 0u) << i;
    }
    EXPECT_EQ(current->params.word >> 24, 3u);
    EXPECT_EQ(current->mission.eye.y, -1500.0f);
    EXPECT_EQ(current->mission.eye.z, -900.0f);
    EXPECT_EQ(current->mission.target.z, -90.0f);
    // Its two props, whose models arrived with it.
    ASSERT_NE(current->props, nullptr);
    EXPECT_EQ(PropsGetCount(current->props), 2u);
    EXPECT_EQ(log.Count("Prop FileExists"), 0u);
    // Its path maps were rebuilt from the spawn's seed, match their stored
    // checksum, and carry a route across the map.
    EXPECT_EQ(MapPathDataValid(), 1u);
    PathContext* path = current->path;
    ASSERT_NE(path, nullptr);
    PathPoint from, to, route[64];
    ASSERT_NE(PathLocate(path, -2500, -2500, 0, &from), nullptr);
    ASSERT_NE(PathLocate(path, 2500, 2500, 0, &to), nullptr);
    u32 count = 0;
    PathFindRoute(path, from, to, 1e6f, 64, &count, route);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(route[count - 1].x, 2500.0f);
    EXPECT_EQ(route[count - 1].y, 2500.0f);
    ASSERT_NE(current->environment, nullptr) << "the test map's default environment";
    EXPECT_EQ(EnvGetFogEnd(current->environment), 15000.0f);
    // Its ground-cover zone around the spawn, whose model arrived with it.
    ASSERT_NE(current->zones, nullptr);
    ASSERT_EQ(current->zones->zones.zones.size(), 1u);
    // The own character arrives and the world view stands.
    ASSERT_TRUE(WaitFor([&] { return AgIsAgentKnown(world.agent) == 1; })) << Transcript();
    const u32 view = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld);
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(FrameHasHandler(view, GmViewProc));
    for (const char16_t* name : {u"Chat", u"SkillBar", u"StatHealth", u"Compass", u"WeaponBar"})
        EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(name)), 0u) << "the player set";
    // The own character's view: a character view marked as the own one,
    // with the composite body of its appearance (nothing substituted), the
    // body's idle and run, and the idle playing. Its body is the composites'
    // default player.
    ASSERT_TRUE(WaitFor([&] { return TheOwnCharacterViewIdles(world.agent); })) << Transcript();
    ExpectTheOwnCharacterView(world.agent);
    // The player camera looks at the own agent's eye height from behind
    // its facing, aiming for 400 away at pitch 0.224.
    ASSERT_TRUE(WaitFor([&] { return AvIsAgentValid(world.agent) != 0; }));
    Vec3 eye{}, target{}, at{};
    float fov = 0, facing[2] = {}, height = 0;
    GmCamComputeView(&eye, &target, &fov);
    ASSERT_TRUE(AvGetPosition(&at, world.agent));
    AvGetFacing(facing, world.agent);
    AvGetHeight(world.agent, &height);
    EXPECT_GT(height, 50.0f) << "the body's height";
    EXPECT_EQ(GmCamGetMode(), 0u);
    EXPECT_NE(GmCamGetController(), nullptr);
    // The view eases toward its goals; the target's goal is the eye height.
    const GmCamState* cam = GmCamGetState();
    EXPECT_NEAR(cam->target.goal.x, at.x, 0.01f);
    EXPECT_NEAR(cam->target.goal.y, at.y, 0.01f);
    EXPECT_NEAR(cam->target.goal.z, at.z - 0.92f * height, 0.01f);
    EXPECT_FLOAT_EQ(cam->goalDistance, 400);
    EXPECT_FLOAT_EQ(cam->goalPitch, 0.224f);
    const float yaw = std::atan2(facing[1], facing[0]);
    EXPECT_GT((target.x - eye.x) * std::cos(yaw) + (target.y - eye.y) * std::sin(yaw), 0) << "the eye is behind";
    // The frames placed the cover: plants (level 1) with their models, inside the zone.
    ASSERT_TRUE(WaitFor([&] { return !MapGetCurrent()->zones->place.visible[0].empty(); }));
    for (const ZnInstance* in : MapGetCurrent()->zones->place.visible[0]) {
        EXPECT_EQ(in->level, 1u);
        EXPECT_NE(in->model, nullptr);
        EXPECT_LE(std::fabs(in->position.x), 1400 - 12 + 0.2f * 192) << in->position.x;
        EXPECT_LE(std::fabs(in->position.y), 1400 - 12 + 0.2f * 192) << in->position.y;
    }
    EXPECT_EQ(log.Count("Creating default map"), 0u);
    EXPECT_EQ(log.Count("failed to load"), 0u);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    // The server closes the connection: the map's agents go with it.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{0x0C, {loopsrv::Num(7)}});
    ASSERT_TRUE(WaitFor([&] { return AgIsAgentKnown(world.agent) == 0; }));
}

// The player acts in the test world: the movement key, a click and a held
// button on the ground, the wheel, a camera drag and a window key, each read
// back from what the server received.
class KcUiWorldActTest : public KcUiWorldTest {
protected:
    // Login, Play and the world view up with the own agent's view; -> the game connection.
    u32 IntoTheWorld() {
        LogInToCharacterSelect();
        if (HasFatalFailure()) return 0;
        const u32 conn = PlayIntoTheMap();
        EXPECT_TRUE(WaitFor([&] { return AgIsAgentKnown(world.agent) == 1 && AvIsAgentValid(world.agent) != 0; }));
        // The player acts once the world shows: the loading screen has begun
        // to fade.
        const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
        EXPECT_TRUE(WaitFor([&] {
            const u32 load = FrameGetChild(game, kUiGameLoad);
            return !load || FrFrameFromId(load)->content.alpha < 1.0f;
        })) << "the world is whole";
        view = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld);
        EXPECT_NE(view, 0u);
        Steps(8);
        return conn;
    }
    // The loading screen fades over three seconds after the world shows and
    // covers it until then: a test whose frame dump should show the world
    // waits for it to go. In frames of a tenth of a second: at 16 ms each the
    // fade would draw some 190 frames, too slow to do for every test.
    bool UntilTheLoadingScreenIsGone() {
        const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
        const auto gone = [&] { return FrameGetChild(game, kUiGameLoad) == 0; };
        return gone() || WaitInFrames(gone, 100, 10000);
    }
    // Steps the program in frames of frameMs until done holds or programMs
    // of its clock have passed. Every frame draws the world, which is what
    // takes the time on a busy machine: what follows the program's clock,
    // as the rolling credits do, gets through in fewer frames when they are
    // longer, as on a slow machine.
    bool WaitInFrames(const std::function<bool()>& done, u32 frameMs, u32 programMs) {
        for (u32 passed = 0; passed < programMs; passed += frameMs) {
            StepAfter(frameMs);
            Enter();
            GcFlushSends();
            if (done()) return true;
        }
        return false;
    }
    std::vector<loopsrv::Msg> Got(u32 conn, u32 code, size_t from = 0) {
        std::vector<loopsrv::Msg> out;
        const auto events = loopsrv::ServerEvents(server);
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].conn == conn && events[i].msg.code == code)
                out.push_back(events[i].msg);
        return out;
    }
    size_t Mark() { return loopsrv::ServerEvents(server).size(); }
    void Bind(u32 action, u32 key) {
        u32 map[kFrKeyCount];
        FrameGetKeyMap(kFrKeyCount, map);
        map[key] = action;
        FrameSetKeyMap(kFrKeyCount, map);
    }
    // The window pixel of the view's centre.
    // The centre of the picture, in its pixels: the window layer hands the
    // mouse over in them, whatever the window's own size.
    void ViewCentre(s32* x, s32* y) {
        const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
        *x = dx ? s32(dx->clientRect.width()) / 2 : 0;
        *y = dx ? s32(dx->clientRect.height()) / 2 : 0;
    }
    // A click of the left button on the centre of a frame, through the
    // window layer (in the picture's pixels, y down).
    void Click(u32 frame) {
        const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
        ASSERT_NE(dx, nullptr);
        const FrRectF r = FrFrameFromId(frame)->rect.outer, root = FrRectRoot();
        const float fx = ((r.x0 + r.x1) / 2 - root.x0) / (root.x1 - root.x0);
        const float fy = ((r.y0 + r.y1) / 2 - root.y0) / (root.y1 - root.y0);
        const s32 x = s32(fx * float(dx->clientRect.width())), y = s32((1 - fy) * float(dx->clientRect.height()));
        const host::WinId w = host::WinId(window);
        host::InjectMouseMove(w, x, y);
        Steps(2);
        host::InjectMouseButton(w, 0, true, x, y);
        Steps(2);
        host::InjectMouseButton(w, 0, false, x, y);
        Steps(2);
    }
    static std::vector<float> Floats(const loopsrv::Field& f) {
        std::vector<float> out(f.bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), f.bytes.data(), out.size() * 4);
        return out;
    }
    u32 view = 0;
};

// The input tests share one world per suite: the first to ask enters it, and
// each test hands it on as it found it (camera goals back, the character at
// rest); the last one's suite leaves it. A test that fails takes the world
// down with it, so the next one enters afresh.
class KcUiWorldInputTest : public KcUiWorldActTest {
protected:
    struct SharedWorld {
        bool entered = false;
        EvtContext* created = nullptr;
        u32 pregame = 0, conn = 0, view = 0;
        uintptr_t window = 0;
        loopsrv::Server* server = nullptr;
        loopsrv::WorldScenario world;
        std::vector<u32> list0;  // the manifest the set's constants point into
        filetest::TempFolder folder;
        GmCamState camera;  // as the entry left it
        float at[2] = {}, facing[2] = {};  // where and which way the own character entered
    };
    static SharedWorld& Shared() {
        static SharedWorld s;
        return s;
    }
    static void TearDownTestSuite() {
        if (!Shared().entered) return;
        struct Leaver : KcUiWorldInputTest {
            void TestBody() override {}
        } leaver;
        leaver.SetUp();
        leaver.TearDownWorld();
    }
    void SetUp() override {
        if (!Shared().entered) {
            KcUiWorldActTest::SetUp();
            return;
        }
        SharedWorld& s = Shared();
        live = connected = joined = composites = true;
        created = s.created;
        pregame = s.pregame;
        view = s.view;
        window = s.window;
        server = s.server;
        world = s.world;
        list0.swap(s.list0);
        folder.Swap(s.folder);
        Enter();
    }
    void TearDown() override {
        if (!Shared().entered || HasFailure() || LastOfTheSuite()) return TearDownWorld();
        RestoreCamera();
        ReturnToTheEntry();
        if (HasFailure()) return TearDownWorld();
        SharedWorld& s = Shared();
        s.created = created;
        s.pregame = pregame;
        s.window = window;
        s.server = server;
        list0.swap(s.list0);
        folder.Swap(s.folder);
        PropSetContextTable(nullptr);
    }
    // No other test of the suite is still to run in this process (a filter
    // may pick one): handing the world on would walk back for nobody.
    static bool LastOfTheSuite() {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (!suite) return false;
        for (int i = 0; i < suite->total_test_count(); ++i) {
            const ::testing::TestInfo* t = suite->GetTestInfo(i);
            if (t->should_run() && t->result()->start_timestamp() == 0) return false;
        }
        return true;
    }
    void TearDownWorld() {
        if (Shared().entered) RestoreCamera();
        Shared().entered = false;
        KcUiWorldActTest::TearDown();
    }
    // The zoom, turn and pitch the player gave the camera last the process,
    // as the program keeps them across entries: each test leaves those of
    // the entry.
    void RestoreCamera() {
        GmCamState* c = GmCamGetState();
        const GmCamState& e = Shared().camera;
        c->goalDistance = e.goalDistance, c->savedDistance = e.savedDistance;
        c->goalPitch = e.goalPitch, c->savedPitch = e.savedPitch, c->pitchMode = e.pitchMode;
        c->goalYaw = e.goalYaw, c->savedYaw = e.savedYaw;
        c->flags = e.flags;
    }
    // The own character walks back where it entered, its last leg along the
    // entry's facing, and the camera settles behind it: what a test sees
    // does not depend on where the one before left it. Nothing checks the
    // pace here: the game's clock moves in quarter seconds (in 16 ms frames
    // the walk and the easing drew hundreds of world frames between tests).
    void ReturnToTheEntry() {
        const SharedWorld& s = Shared();
        const u32 own = ChCliGetOwnAgentId();
        for (const float back : {60.0f, 0.0f}) {
            const MapPos p{s.at[0] - back * s.facing[0], s.at[1] - back * s.facing[1], world.plane, 0};
            ChCliWalkToPoint(&p);
            EXPECT_TRUE(WaitFor([&] {
                float at[2] = {}, v[2] = {};
                AgGetAgentPosition2D(at, own);
                AgGetAgentVelocity(v, own);
                return v[0] == 0 && v[1] == 0 && std::fabs(at[0] - p.x) < 4 && std::fabs(at[1] - p.y) < 4;
            }, 250)) << "the own character walks back to " << p.x << "," << p.y;
        }
        EXPECT_TRUE(WaitFor(CameraSettled, 250)) << "the camera settles";
    }
    // The camera has eased to its goals.
    static bool CameraSettled() {
        const GmCamState* c = GmCamGetState();
        return std::fabs(c->distance - c->goalDistance) < 0.5f && std::fabs(c->pitch - c->goalPitch) < 1e-3f &&
               (c->goalYaw == kGmCamUnset || std::fabs(c->yaw - c->goalYaw) < 1e-3f);
    }
    // The shared world's game connection, entered on the first call.
    u32 IntoTheWorld() {
        SharedWorld& s = Shared();
        if (s.entered) return s.conn;
        const u32 conn = KcUiWorldActTest::IntoTheWorld();
        if (HasFailure() || !conn) return conn;
        s.conn = conn;
        s.view = view;
        s.world = world;
        s.camera = *GmCamGetState();
        AgGetAgentPosition2D(s.at, ChCliGetOwnAgentId());
        AgGetAgentFacing(s.facing, ChCliGetOwnAgentId());
        s.entered = true;
        return conn;
    }
};

// Leaving the world and entering again: each test enters on its own.
class KcUiWorldLeaveTest : public KcUiWorldActTest {};

// W of the content's default key map walks forward.
TEST_F(KcUiWorldInputTest, TheForwardKeyWalksAlongTheCameraAndItsReleaseStops) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const Vec3 d = GmCamGetViewDirection();
    const float n = std::sqrt(d.x * d.x + d.y * d.y);
    ASSERT_GT(n, 0);
    const size_t at = Mark();
    host::InjectVk(host::WinId(window), 'W', true);
    // The walk reaches the server through the socket and the server's own
    // thread, however many frames that takes on a busy machine.
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 68, at).empty(); })) << Transcript();
    const auto walks = Got(conn, 68, at);
    const std::vector<float> v = Floats(walks.front().fields[2]);
    ASSERT_EQ(v.size(), 2u);
    const float m = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    EXPECT_NEAR(v[0] / m, d.x / n, 1e-3) << "along the camera's ground direction";
    EXPECT_NEAR(v[1] / m, d.y / n, 1e-3);
    // The stop goes out for a character that has left the last position sent:
    // let it take its first step, however slowly the frames come.
    const u32 own = ChCliGetOwnAgentId();
    float start[2] = {};
    AgGetAgentPosition2D(start, own);
    ASSERT_TRUE(WaitFor([&] {
        float at[2] = {};
        AgGetAgentPosition2D(at, own);
        return std::fabs(at[0] - start[0]) >= 2.0f || std::fabs(at[1] - start[1]) >= 2.0f;
    })) << "the character walks";
    const size_t released = Mark();
    host::InjectVk(host::WinId(window), 'W', false);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 78, released).empty(); })) << "the release stops" << Transcript();
}

TEST_F(KcUiWorldInputTest, AClickOnTheGroundWalksThereAndHoldingFollowsTheMouse) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    const host::WinId w = host::WinId(window);
    host::InjectMouseMove(w, x, y + 40);
    Steps(2);
    // The camera eases in after the entry, on the game's clock: let it
    // arrive, so that the point under the mouse holds still. Its frames here
    // are a quarter second each: at 16 ms it took two hundred of them, and a
    // world frame takes seconds under the thread sanitizer.
    for (u32 i = 0; i < 200 && !CameraSettled(); ++i) Steps(1, 250);
    // The ground point under the mouse, as the camera stands at the click.
    float mx = 0, my = 0;
    GmViewGetMouse(&mx, &my);
    // The picture's centre is the view's; 40 pixels down is below it.
    const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_NE(dx, nullptr);
    EXPECT_NEAR(mx, 0.0f, 0.01f);
    EXPECT_NEAR(my, -80.0f / float(dx->clientRect.height()), 0.01f);
    Vec3 under{};
    ASSERT_TRUE(GmWalkGroundUnder(mx, my, &under));
    size_t at = Mark();
    host::InjectMouseButton(w, 0, true, x, y + 40);
    Steps(1);
    host::InjectMouseButton(w, 0, false, x, y + 40);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 69, at).empty(); }));
    const auto clicks = Got(conn, 69, at);
    ASSERT_EQ(clicks.size(), 1u) << Transcript();
    const std::vector<float> point = Floats(clicks[0].fields[0]);
    ASSERT_EQ(point.size(), 2u);
    // The camera may move a little in the step that takes the click.
    EXPECT_NEAR(point[0], under.x, 40.0f);
    EXPECT_NEAR(point[1], under.y, 40.0f);
    // Held: from 0.75 s the character follows the mouse every 250 ms; the
    // frames here are a quarter second each (the hold is on the game's clock).
    at = Mark();
    host::InjectMouseButton(w, 0, true, x + 30, y + 40);
    Steps(5, 250);
    EXPECT_EQ(GmCamGetMode(), 5u);
    EXPECT_TRUE(WaitFor([&] { return Got(conn, 68, at).size() >= 2; })) << Transcript();
    const size_t released = Mark();
    host::InjectMouseButton(w, 0, false, x + 30, y + 40);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 78, released).empty(); }));
}

// The own character can be picked where it stands on the screen, but it is
// the focus, which the click's and the hover's filters pass by: a click on
// it neither hovers nor watches it, and walks to the ground behind it.
TEST_F(KcUiWorldInputTest, AClickOnTheOwnCharacterPassesTheFocusByAndWalks) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    s32 cx = 0, cy = 0;
    ViewCentre(&cx, &cy);
    const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_NE(dx, nullptr);
    const host::WinId w = host::WinId(window);
    // The camera may still ease in: find the own character on the view's
    // centre line (a pick of any character) at its highest point where the
    // ground lies behind it (at its feet the ground is the one it stands on;
    // the spawn is on a crest: above the middle of the body the ray passes
    // the map's end), put the mouse there, and look again until both hold
    // under the mouse. The window layer hands over picture pixels, 2 / height
    // of the view's units each, y up.
    float mx = 9, my = 9;
    s32 py = cy;
    Vec3 under{};
    bool onIt = false;
    for (u32 attempt = 0; attempt < 20 && !onIt; ++attempt) {
        float highest = kGmCamUnset;
        for (float y = -0.99f; y < 1.0f; y += 0.01f)
            if (AvPickAgent(219, 0, y) == world.agent && GmWalkGroundUnder(0, y, &under)) highest = y;
        if (highest != kGmCamUnset) {
            py = cy - s32(std::lround((highest - 0.01f) * float(dx->clientRect.height()) / 2));
            host::InjectMouseMove(w, cx, py);
        }
        Steps(2);
        GmViewGetMouse(&mx, &my);
        onIt = AvPickAgent(219, mx, my) == world.agent && GmWalkGroundUnder(mx, my, &under);
    }
    ASSERT_TRUE(onIt) << "the own character is under the mouse on the centre line, with ground behind";
    EXPECT_NEAR(mx, 0.0f, 0.01f);
    EXPECT_EQ(AvPickAgent(0x40026DB, mx, my), world.agent) << "the observer's click filter";
    EXPECT_EQ(AvPickAgent(0x60026DB, mx, my), 0u) << "the player's click filter passes the focus by";
    EXPECT_EQ(AvGetHover(), 0u) << "no hover on the focus";
    Vec3 at{};
    ASSERT_TRUE(AvGetPosition(&at, world.agent));
    const Vec3 d = GmCamGetViewDirection();
    const size_t mark = Mark();
    host::InjectMouseButton(w, 0, true, cx, py);
    Steps(1);
    host::InjectMouseButton(w, 0, false, cx, py);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 69, mark).empty(); })) << "it walks" << Transcript();
    EXPECT_TRUE(Got(conn, 73, mark).empty()) << "no watched agent";
    EXPECT_TRUE(Got(conn, 75, mark).empty()) << "no watched player";
    EXPECT_EQ(AvGetHover(), 0u);
    const auto walks = Got(conn, 69, mark);
    ASSERT_FALSE(walks.empty());
    const std::vector<float> point = Floats(walks[0].fields[0]);
    ASSERT_EQ(point.size(), 2u);
    EXPECT_GT((point[0] - at.x) * d.x + (point[1] - at.y) * d.y, 100.0f)
        << "beyond the character: walks to " << point[0] << "," << point[1] << " from " << at.x << "," << at.y
        << " looking " << d.x << "," << d.y << "\n"
        << Transcript();
}

TEST_F(KcUiWorldInputTest, TheWheelAndTheAttributesKey) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    const float before = GmCamGetState()->goalDistance;
    host::InjectWheel(host::WinId(window), 120, x, y);
    Steps(2);
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, before - 93.75f);
    // K of the default key map.
    Press('K');
    const u32 attributes = FrameGetChild(view, 25);
    ASSERT_NE(attributes, 0u) << "\"Attributes\" opens";
    EXPECT_TRUE(FrameIsVisible(attributes));
    Press('K');
    Steps(2);
    const u32 after = FrameGetChild(view, 25);
    EXPECT_TRUE(after == 0 || !FrameIsVisible(after)) << "and closes";
}

// A right-button drag of 300 pixels each way turns the camera round the
// character, which stays in view at the camera's distance; the wheel still
// zooms afterwards.
TEST_F(KcUiWorldInputTest, ARightDragEachWayKeepsTheCharacterInViewAndTheWheelZooms) {
    ASSERT_NE(IntoTheWorld(), 0u);
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    const host::WinId w = host::WinId(window);
    const s32 drags[4][2] = {{300, 0}, {-300, 0}, {0, 300}, {0, -300}};
    for (const auto& d : drags) {
        const float yaw = GmCamGetState()->goalYaw, pitch = GmCamGetState()->goalPitch;
        host::InjectMouseMove(w, x, y);
        Steps(1);
        host::InjectMouseButton(w, 2, true, x, y);
        Steps(1);
        // While the button looks, the pointer is put back to the look
        // centre after each move: ten moves of a tenth each from there.
        host::Point centre;
        ASSERT_TRUE(host::CursorGetPos(centre));
        ASSERT_TRUE(host::WinScreenToClient(w, centre));
        for (s32 i = 1; i <= 10; ++i) {
            host::InjectMouseMove(w, centre.x + d[0] / 10, centre.y + d[1] / 10);
            Steps(1);
        }
        host::InjectMouseButton(w, 2, false, x, y);
        Steps(1);
        const float turned = std::fabs(GmCamGetState()->goalYaw - yaw) + std::fabs(GmCamGetState()->goalPitch - pitch);
        EXPECT_GT(turned, 0.3f) << "the drag " << d[0] << "," << d[1] << " turns the camera";
    }
    // The camera eases to its goals over a second and a half of the game's
    // clock, in quarter-second frames (a world frame takes seconds under the
    // thread sanitizer).
    Steps(6, 250);
    const auto inView = [&](float* distance) {
        Vec3 eye{}, target{}, at{};
        float fov = 0, height = 0;
        GmCamComputeView(&eye, &target, &fov);
        if (!AvGetPosition(&at, world.agent)) return false;
        AvGetHeight(world.agent, &height);
        const Vec3 chest{at.x, at.y, at.z - 0.5f * height};
        const Vec3 look{target.x - eye.x, target.y - eye.y, target.z - eye.z};
        const Vec3 to{chest.x - eye.x, chest.y - eye.y, chest.z - eye.z};
        const float nl = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
        const float nt = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        *distance = nt;
        return nl > 0 && nt > 0 && (look.x * to.x + look.y * to.y + look.z * to.z) / (nl * nt) > std::cos(fov / 2);
    };
    float distance = 0;
    EXPECT_TRUE(inView(&distance)) << "the character is in view";
    EXPECT_GT(distance, 150.0f) << "the camera stays away from the character";
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, 400.0f);
    const float before = GmCamGetState()->goalDistance;
    host::InjectWheel(w, 120, x, y);
    Steps(2);
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, before - 93.75f) << "the wheel zooms";
    Steps(6, 250);
    float nearer = 0;
    EXPECT_TRUE(inView(&nearer));
    EXPECT_LT(nearer, distance - 40.0f) << "the camera came nearer";
}

// The heads-up set at 1024 x 768: the chat box overlaps none of the bars
// at the bottom centre.
TEST_F(KcUiWorldInputTest, TheChatBoxOverlapsNoBar) {
    ASSERT_NE(IntoTheWorld(), 0u);
    const auto rect = [&](const char16_t* name) {
        const u32 f = FrameFindChildByNameHash(view, StrHashIW(name));
        EXPECT_NE(f, 0u) << std::string(name, name + std::char_traits<char16_t>::length(name));
        return f ? FrFrameFromId(f)->rect.outer : FrRectF{};
    };
    const FrRectF chat = rect(u"Chat");
    EXPECT_GT(chat.x1 - chat.x0, 100.0f);
    for (const char16_t* bar : {u"SkillBar", u"WeaponBar", u"Effects", u"StatHealth", u"StatEnergy"}) {
        const FrRectF r = rect(bar);
        const bool apart = r.x0 >= chat.x1 || r.x1 <= chat.x0 || r.y0 >= chat.y1 || r.y1 <= chat.y0;
        EXPECT_TRUE(apart) << std::string(bar, bar + std::char_traits<char16_t>::length(bar)) << " " << r.x0 << ","
                           << r.y0 << " " << r.x1 << "," << r.y1 << " and the chat " << chat.x0 << "," << chat.y0
                           << " " << chat.x1 << "," << chat.y1;
    }
}

// Enter of the default key map opens the chat line; the typed line and
// Enter send it.
TEST_F(KcUiWorldInputTest, EnterOpensTheChatLineAndSendsTheTypedLine) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 chat = FrameFindChildByNameHash(view, StrHashIW(u"Chat"));
    ASSERT_NE(chat, 0u);
    const u32 edit = FrameGetChild(chat, kGmChatChildMessage);
    ASSERT_NE(edit, 0u);
    ASSERT_NE(FrameGetFocus(), edit);
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return FrameGetFocus() == edit; })) << "Enter focuses the chat line";
    const size_t at = Mark();
    Type(edit, u"hello");
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 106, at).empty(); })) << Transcript();
    const std::u16string line = Got(conn, 106, at)[0].fields[0].text;
    EXPECT_EQ(line.substr(line.size() - 5), u"hello");
    EXPECT_TRUE(Got(conn, 68, at).empty()) << "the typed letters do not walk";
}

// The README's automatic login: with the account, the password and the
// character given at start, the login runs by itself into character select,
// where the test account's character is neither restricted nor offered the
// chapter it would lack, and Play enters the world.
TEST_F(KcUiWorldTest, TheAutomaticLoginReachesCharacterSelectFromWhichPlayEntersTheWorld) {
    // As the program's start-up makes them from its command line.
    ParamParseText(u"-email tester@example.invalid -password test-only -character \"Test One\"");
    commandLine = true;
    startAccount = u"tester@example.invalid";
    startPassword = u"test-only";
    startCharacter = u"Test One";
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == kUiScreenCharSelect && UiPregameGetSlotCount() >= 2; }))
        << "screen " << UiGetScreen() << "\n"
        << Transcript();
    const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
    ASSERT_NE(select, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(select, kUiChSelectPurchase) != 0; })) << "the store's offer";
    Steps(20);
    FrTextSetWatchForTest(nullptr);
    EXPECT_FALSE(WasLaidOut(u"Playing this character needs")) << "the account owns its characters' chapters";
    const u32 restrict = FrameGetChild(select, kUiChSelectTxtCharRestrict);
    EXPECT_TRUE(restrict == 0 || FrFrameFromId(restrict)->content.alpha == 0.0f) << "no restriction shows";
    const u32 play = FrameGetChild(select, kUiChSelectPlay);
    ASSERT_NE(play, 0u);
    ASSERT_TRUE(FrameIsEnabled(play));
    CtlBtnClick(play);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; }))
        << "screen " << UiGetScreen() << "\n"
        << Transcript();
    // The loading screen's three-second fade, in tenth-second frames.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }, 100));
    EXPECT_EQ(AgIsAgentKnown(world.agent), 1u);
}

// Escape of the default key map opens the game menu; its "Character Select"
// goes back to character select with the characters listed.
TEST_F(KcUiWorldLeaveTest, EscapeOpensTheMenuWhoseCharacterSelectLeadsBack) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Press(0x1B);
    const auto menu = [] { return FrameGetChild(UiRootGet(), kUiRootExitMenu); };
    ASSERT_TRUE(WaitFor([&] { return menu() != 0; })) << "Escape opens the menu";
    const u32 back = FrameGetChild(menu(), DLG_MSG_CHILD_BUTTON4);
    ASSERT_NE(back, 0u) << "the menu offers character select";
    CtlBtnClick(back);
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == 2 && UiPregameGetSlotCount() >= 2; }))
        << "screen " << UiGetScreen() << Transcript();
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(0)), u"Test One");
    EXPECT_EQ(FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld), 0u) << "the world view is gone";
    // A second Play in the same process enters the map again, on a new game
    // connection, and the world view stands with the own character.
    const size_t at = Mark();
    pregame = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGamePregame);
    ASSERT_NE(FrameGetChild(pregame, kUiPregameCharSelect), 0u);
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    u32 again = 0;
    ASSERT_TRUE(WaitFor([&] {
        const auto events = loopsrv::ServerEvents(server);
        for (size_t i = at; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].role == loopsrv::Role::Game &&
                events[i].msg.code == 151)
                return again = events[i].conn, true;
        return false;
    })) << "the map is entered again\n"
        << Transcript();
    EXPECT_NE(again, conn);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << "screen " << UiGetScreen();
    // The loading screen's three-second fade, in tenth-second frames.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }, 100));
    EXPECT_EQ(AgIsAgentKnown(world.agent), 1u);
    EXPECT_EQ(AvIsBodyWhole(world.agent), 1u);
}

// The world is heard: the sound engine plays into a WAV file as the program
// does with KORVANE_AUDIO=wav:<file>, while the character walks by key and by
// click and goes back to character select through the menu.
class KcUiWorldSoundTest : public KcUiWorldActTest {
protected:
    struct Play {
        std::u16string name;
        Vec3 at;
        double clock;
        float own[2];  // where the own character stood
    };
    static std::vector<Play>& Plays() {
        static std::vector<Play> plays;
        return plays;
    }
    static HSound Recording(const char16_t* name, u32 flags, const SndVector& p, float value) {
        Play play{name, {p.x, p.y, p.z}, AvTriggerGetClock(), {}};
        AgGetAgentPosition2D(play.own, ChCliGetOwnAgentId());
        Plays().push_back(play);
        HSound h = SndPlayAt(name, flags, p, value);
        return h;
    }
    void SetUp() override {
        KcUiWorldActTest::SetUp();
        if (HasFatalFailure()) return;
        wav = folder.Native("world.wav");
        setenv("KORVANE_AUDIO", ("wav:" + wav).c_str(), 1);
        Plays().clear();
        static AvSoundCalls calls;
        calls = AvSound();
        calls.playAt = Recording;
        AvSetSoundHooksForTest(&calls);
    }
    void OnUiStarted() override {
        SndSetMapServices(MapExists, static_cast<u32 (*)(const float*, const float*, u32, float*)>(
                                                    MapQueryLineOfSight));
        InStep([] {
            SndInitialize(1);
            // The preferences' default volumes (the harness starts the
            // interface on a zeroed login record, which mutes them).
            for (u32 category = 0; category < 5; ++category) SndSetCategoryVolume(category, 0.75f);
        });
        sounding = SndIsOff() == 0;
    }
    void TearDown() override {
        // On the game thread, as the program's quit does.
        if (live && sounding) InStep([] { SndShutdown(); });
        ISndMain::ResetState();
        SndSetMapServices(nullptr, nullptr);
        AvSetSoundHooksForTest(nullptr);
        unsetenv("KORVANE_AUDIO");
        KcUiWorldActTest::TearDown();
    }
    // sox's statistics line of the recording, e.g. "RMS lev dB".
    double SoxStat(const std::string& what) {
        const std::string command = "sox '" + wav + "' -n stats 2>&1";
        FILE* p = popen(command.c_str(), "r");
        if (!p) return NAN;
        char line[256];
        double value = NAN;
        while (std::fgets(line, sizeof line, p)) {
            const std::string l = line;
            if (l.rfind(what, 0) == 0) value = std::strtod(l.c_str() + what.size(), nullptr);
        }
        pclose(p);
        return value;
    }
    std::string wav;
    bool sounding = false;
};

TEST_F(KcUiWorldSoundTest, WalkingAndClickingInTheWorldIsHeardWithAStepForEachFoot) {
    const u32 conn = IntoTheWorld();
    ASSERT_TRUE(sounding) << "the sound engine did not start on the WAV sink";
    ASSERT_NE(conn, 0u);
    const host::WinId w = host::WinId(window);
    // Forward on W, back on S, each for a second and a half of the world's
    // clock, then two clicks on the ground ahead.
    const size_t before = Plays().size();
    std::vector<std::pair<double, double>> held;  // the keys' times on the world's clock
    for (u32 key : {u32('W'), u32('S')}) {
        host::InjectVk(w, key, true);
        const double down = AvTriggerGetClock();
        Steps(95);
        held.push_back({down, AvTriggerGetClock()});
        host::InjectVk(w, key, false);
        Steps(40);
    }
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    for (s32 k = 0; k < 2; ++k) {
        host::InjectMouseButton(w, 0, true, x - 80 + 160 * k, y);
        Steps(1);
        host::InjectMouseButton(w, 0, false, x - 80 + 160 * k, y);
        Steps(60);
    }
    // Back to character select through the menu: the world view's leaving
    // sound closes the run.
    Press(0x1B);
    const auto menu = [] { return FrameGetChild(UiRootGet(), kUiRootExitMenu); };
    ASSERT_TRUE(WaitFor([&] { return menu() != 0; }));
    CtlBtnClick(FrameGetChild(menu(), DLG_MSG_CHILD_BUTTON4));
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == 2; }));
    Steps(30);

    // The steps: the feet's sounds in turn, one at each of the run's two
    // step events, so evenly spaced on the world's clock, each where the
    // character stands.
    char16_t left[8] = {}, right[8] = {};
    FileIdToName(14740, left);
    FileIdToName(14741, right);
    std::vector<Play> steps;
    for (size_t i = before; i < Plays().size(); ++i)
        if (Plays()[i].name == left || Plays()[i].name == right) steps.push_back(Plays()[i]);
    ASSERT_GE(steps.size(), 6u) << "three seconds of walking take steps";
    // The view follows its agent a few frames behind.
    for (const Play& p : steps)
        EXPECT_LT(std::hypot(p.at.x - p.own[0], p.at.y - p.own[1]), 200.0f) << "the step sounds at the character";
    // Within one held key's walk: a walk that stops and starts again may
    // begin with either foot.
    std::vector<double> gaps;
    for (size_t i = 1; i < steps.size(); ++i) {
        const bool oneWalk = std::any_of(held.begin(), held.end(), [&](const auto& h) {
            return steps[i - 1].clock >= h.first && steps[i].clock <= h.second;
        });
        if (!oneWalk) continue;
        EXPECT_NE(steps[i].name, steps[i - 1].name) << "step " << i << ": the feet take turns";
        gaps.push_back(steps[i].clock - steps[i - 1].clock);
    }
    ASSERT_FALSE(gaps.empty());
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.1);
    for (double gap : gaps) EXPECT_NEAR(gap, median, 0.05) << "the steps keep the run's beat";

    // Recorded: the wind, the music, the steps and the clicks' sounds.
    InStep([] { SndShutdown(); });
    sounding = false;
    ASSERT_TRUE(std::filesystem::exists(wav));
    const double rms = SoxStat("RMS lev dB");
    RecordProperty("rms_db", std::to_string(rms));
    EXPECT_GT(rms, -40.0) << "sox hears the recording " << wav;
    EXPECT_GT(SoxStat("Length s"), 1.0);
}

// Keeps the last presented frame (and the last one presented while `during`
// holds) and passes every frame on to the window.
class KeepLastFrame : public host::FrameSink {
public:
    void onFrame(const host::GpuFrame& frame) override {
        last.onFrame(frame);
        if (during && during()) held.onFrame(frame);
        if (next) next->onFrame(frame);
    }
    host::FrameSink* next = nullptr;
    host::GpuFrameBuffer last, held;
    std::function<bool()> during;
};

// The same road on a display (run under a virtual X server with the
// program's own content set): pictures of the screens are kept in the folder
// KV_DISPLAY_KEEP names, for people to look at. Without it the tests skip.
class KcUiDisplayTest : public KcUiStartTest {
protected:
    KcUiDisplayTest() {
        if (const char* c = std::getenv("KV_DISPLAY_CONTENT")) contentDat = c;
        if (const char* m = std::getenv("KV_DISPLAY_MANIFEST")) manifestPath = m;
        if (const char* k = std::getenv("KV_DISPLAY_KEEP")) keep = k;
        if (const char* a = std::getenv("KV_DISPLAY_ACCOUNTS")) accountsPath = a;
    }
    void TearDown() override {
        // The record owns its window's sink; ours goes back before it is freed.
        if (sinkDevice && IDx9::DeviceRecord(GrDeviceDefaultId()) == sinkDevice && sinkDevice->sink == &sink)
            sinkDevice->sink = sink.next;
        KcUiStartTest::TearDown();
        if (shown) host::DisplayStop();
    }
    // Shows the window on the display and keeps its frames.
    void Show() {
        if (host::DisplayAvailable()) shown = host::DisplayStart(host::DisplayKind::Sdl);
        IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
        ASSERT_TRUE(dx && dx->device);
        // Through the device record, so that a device reset (the world view
        // may cause one) keeps handing frames to this sink.
        sink.next = dx->sink;
        dx->sink = &sink;
        sinkDevice = dx;
        dx->device->setFrameSink(&sink);
    }
    // Steps until more frames were presented (text decodes and screens fade
    // over frames).
    void Settle(u32 frames = 12) {
        const u32 until = sink.last.frames + frames;
        ASSERT_TRUE(WaitFor([&] { return sink.last.frames >= until; }));
    }
    void Keep(const std::string& name) { KeepFrame(name, sink.last); }
    void KeepFrame(const std::string& name, const host::GpuFrameBuffer& frame) {
        ASSERT_GT(frame.frames, 0u);
        std::filesystem::create_directories(keep);
        ASSERT_TRUE(host::GpuWritePng(keep + "/" + name, frame.width, frame.height, frame.pixels.data(), frame.width,
                                      false));
    }
    // Not one flat colour.
    static bool Varied(const host::GpuFrameBuffer& frame) {
        for (u32 p : frame.pixels)
            if ((p & 0xFFFFFF) != (frame.pixels[0] & 0xFFFFFF)) return true;
        return false;
    }
    // The window pixel of a point of the frame (fractions of its rectangle).
    void ClickFrame(u32 frame) {
        const FrRectF r = FrFrameFromId(frame)->rect.outer, root = FrRectRoot();
        const float fx = ((r.x0 + r.x1) / 2 - root.x0) / (root.x1 - root.x0);
        const float fy = ((r.y0 + r.y1) / 2 - root.y0) / (root.y1 - root.y0);
        const s32 x = s32(fx * float(sink.last.width)), y = s32((1 - fy) * float(sink.last.height));
        const host::WinId w = host::WinId(window);
        // The display reports where its own pointer is (under Xvfb, the screen's
        // middle); a report landing between the press and the release would
        // move the release off the button. The pointer goes there first.
        host::Point origin;
        if (host::DisplayGetClientOrigin(w, origin)) {
            host::CursorSetPos(origin.x + x, origin.y + y);
            host::DisplaySync();
        }
        host::InjectMouseMove(w, x, y);
        StepAfter(16);
        Enter();
        host::InjectMouseButton(w, 0, true, x, y);
        StepAfter(16);
        Enter();
        host::InjectMouseButton(w, 0, false, x, y);
        StepAfter(16);
        Enter();
    }
    // The last frame's pixel at fractions of the window (0, 0 its top-left), 0xRRGGBB.
    u32 Pixel(float fx, float fy) const {
        return sink.last.at(u32(fx * float(sink.last.width)), u32(fy * float(sink.last.height))) & 0xFFFFFF;
    }
    static bool NearRgb(u32 a, u32 b, s32 within) {
        for (u32 shift : {0u, 8u, 16u})
            if (std::abs(s32(a >> shift & 0xFF) - s32(b >> shift & 0xFF)) > within) return false;
        return true;
    }
    static u32 Brightness(u32 rgb) { return std::min({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}); }
    // The row of a frame where the own character's feet meet the ground on
    // its centre column (the camera follows the character): the lowest row
    // whose ground lies at or beyond the feet along the view; 0 when none does.
    u32 FeetRow(const host::GpuFrameBuffer& f) const {
        Vec3 at{};
        if (!AvGetPosition(&at, world.agent)) return 0;
        const Vec3 d = GmCamGetViewDirection();
        const float mx = (float(f.width / 2) + 0.5f) * 2.0f / float(f.width) - 1.0f;
        for (u32 y = f.height; y-- > 0;) {
            Vec3 under{};
            const float my = 1.0f - (float(y) + 0.5f) * 2.0f / float(f.height);
            if (GmWalkGroundUnder(mx, my, &under) && (under.x - at.x) * d.x + (under.y - at.y) * d.y >= 0) return y;
        }
        return 0;
    }
    // The loading picture of the content set is sky over a field, drawn over
    // the whole window; the status line, white, stands under the bar near
    // the bottom, over the Loading art (which has no white in it).
    static void ExpectTheLoadingScreen(const host::GpuFrameBuffer& f) {
        ASSERT_GT(f.frames, 0u);
        const auto at = [&](float fx, float fy) {
            return f.at(u32(fx * float(f.width)), u32(fy * float(f.height))) & 0xFFFFFF;
        };
        const u32 sky = at(0.2f, 0.2f), field = at(0.2f, 0.62f);
        const s32 sr = sky >> 16 & 0xFF, sg = sky >> 8 & 0xFF, sb = sky & 0xFF;
        const s32 fr = field >> 16 & 0xFF, fg = field >> 8 & 0xFF, fb = field & 0xFF;
        EXPECT_TRUE(sb > sr + 40 && sb > sg) << "sky " << std::hex << sky;
        EXPECT_TRUE(fg > fr + 20 && fg > fb + 20) << "field " << std::hex << field;
        u32 white = 0;
        for (u32 y = f.height - f.height / 8; y < f.height; ++y)
            for (u32 x = f.width / 10; x < f.width / 2; ++x) white += Brightness(f.at(x, y) & 0xFFFFFF) > 180;
        EXPECT_GE(white, 5u) << "the status line";
    }
    std::string keep;
    bool shown = false;
    KeepLastFrame sink;
    IDx9::DxDevice* sinkDevice = nullptr;
};

// The login screen and character select, kept as login-app.png and
// character-select.png.
TEST_F(KcUiDisplayTest, TheLoginScreenAndCharacterSelectArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    Keep("login-app.png");
    // Behind the dialogs the inside of the set's sky box, which wears the
    // dialog background (the bloom lifts it a little); below the horizon the
    // set's blocks stand out from it.
    const u32 sky = Pixel(0.2f, 0.05f);
    EXPECT_TRUE(NearRgb(sky, 0x222631, 8)) << std::hex << sky;
    u32 set = 0;
    for (float fx = 0.05f; fx < 0.3f; fx += 0.01f) set += !NearRgb(Pixel(fx, 0.85f), sky, 8);
    EXPECT_GT(set, 10u) << "the set below the horizon";
    TypeTheLogin();
    if (HasFatalFailure()) return;
    // The selected character's body has loaded, the camera framed it and has
    // glided to rest.
    ASSERT_TRUE(WaitFor([] {
        const UiPregameCamera* c = UiPregameSceneGetCamera();
        const s32 selected = UiPregameGetSelectedSlot();
        UiChModel* body = selected >= 0 ? UiPregameGetSlotModel(u32(selected)) : nullptr;
        if (!c || !body) return false;
        float range[2] = {}, height = 0;
        body->MeasureHeight(range, &height);
        const auto still = [](const float value, const float target) { return std::fabs(value - target) < 0.05f; };
        return height > 0 && std::fabs(c->height - height) <= 1 && still(c->lookOffset.value[0], c->lookOffset.target[0]) &&
               still(c->lookOffset.value[1], c->lookOffset.target[1]) && still(c->distance.value, c->distance.target) &&
               still(c->pitch.value, c->pitch.target);
    }));
    Settle(4);
    Keep("character-select.png");
    // The spot's pad lies brighter than the floor beside it, under the middle.
    const u32 pad = Brightness(Pixel(0.5f, 0.97f)), floor = Brightness(Pixel(0.05f, 0.97f));
    EXPECT_GT(pad, floor + 20) << std::hex << Pixel(0.5f, 0.97f) << " " << Pixel(0.05f, 0.97f);
    // The body stands on the pad, whole and in its pictures' colours: down
    // the middle of the picture the shirt comes first, well below the top
    // edge, then the trousers, then (past the boots) the pad.
    const u32 w = sink.last.width, h = sink.last.height, x = w / 2;
    const auto at = [&](u32 y) { return sink.last.at(x, y) & 0xFFFFFF; };
    const auto shirt = [](u32 c) {
        const s32 r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return g > r + 50 && b > r + 50;
    };
    const auto trousers = [](u32 c) {
        const s32 r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return r > b + 15 && r > g && r > 60 && r < 160;
    };
    u32 shirtTop = h, trousersBottom = 0, padTop = h - h / 32;
    for (u32 y = 0; y < h; ++y) {
        if (shirtTop == h && shirt(at(y))) shirtTop = y;
        if (shirtTop < y && trousers(at(y))) trousersBottom = y;
    }
    while (padTop > 0 && Brightness(at(padTop - 1)) > floor + 20) --padTop;
    EXPECT_GT(shirtTop, h / 10) << "the body's top is in the picture";
    EXPECT_GT(trousersBottom, shirtTop + h / 10) << "the trousers below the shirt";
    EXPECT_LT(trousersBottom, padTop) << "the body above the pad";
    EXPECT_LT(padTop - trousersBottom, h / 5) << "the feet on the pad: " << trousersBottom << " " << padTop;
    // The body is drawn at its model's size: the shirt's top edge is the
    // trunk's front top edge (57.6 units up and 6.4 towards the camera in the
    // content's body, times the model's scale) taken through the camera, whose
    // field of view of 75 degrees runs across the diagonal. A body at about
    // 1.85 times its size (as it looks if the angle is read as the vertical
    // one) would reach far above.
    const UiPregameCamera* camera = UiPregameSceneGetCamera();
    UiChModel* body = UiPregameGetSlotModel(u32(UiPregameGetSelectedSlot()));
    ASSERT_TRUE(camera && body);
    const float scale = body->GetModelScale();
    const auto unit = [](Vec3 v) {
        const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vec3{v.x / n, v.y / n, v.z / n};
    };
    const auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const Vec3 eye = camera->eye, toEye = unit({eye.x - camera->spot.x, eye.y - camera->spot.y, 0});
    const Vec3 forward = unit({camera->target.x - eye.x, camera->target.y - eye.y, camera->target.z - eye.z});
    const Vec3 up = unit({forward.z * forward.x, forward.z * forward.y, forward.z * forward.z - 1});  // -z, square to forward
    const Vec3 edge{camera->spot.x + toEye.x * 6.4f * scale - eye.x, camera->spot.y + toEye.y * 6.4f * scale - eye.y,
                    camera->spot.z - 57.6f * scale - eye.z};
    const float aspect = float(w) / float(h);
    const float halfTan = std::tan(camera->fov.value / 2) / std::sqrt(aspect * aspect + 1);
    const float expected = float(h) / 2 * (1 - dot(edge, up) / dot(edge, forward) / halfTan);
    EXPECT_NEAR(float(shirtTop), expected, float(h) / 50) << "the body's scale " << scale;
}

// The login screen with the set's announcement, and the agreement that an
// older accepted version brings after the login, kept as login-motd.png and
// agreement.png.
TEST_F(KcUiDisplayTest, TheAnnouncementAndTheAgreementArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    std::string why;
    std::vector<u8> file10;
    const std::filesystem::path set = std::filesystem::path(accountsPath).parent_path().parent_path();
    ASSERT_TRUE(loopsrv::MotdLoad((set / "motd.ini").string(), &file10, &why)) << why;
    config.auth.file10 = file10;
    loopsrv::ServerSetAuthScenario(server, config.auth);
    config.login.agreement = ConstEulaGet(0)->version + 1;
    loopsrv::ServerSetLoginScenario(server, config.login);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    ASSERT_TRUE(WaitFor([] { return GcGetFile10Status() == 0; }));
    // The panel reads the file when it is made: made again as the file's
    // arrival makes it when there is none.
    const u32 login = FrameGetChild(pregame, kUiPregameLogin);
    FrameDestroy(FrameGetChild(login, kActFrLoginMotd));
    StepAfter(16);
    Enter();
    GcPostUi(51, 0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(login, kActFrLoginMotd) != 0; }));
    Settle(60);
    Keep("login-motd.png");
    SignIn();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(login, u32(kActFrLoginDialogs) + kActFrLoginEula) != 0; }));
    Settle(60);
    Keep("agreement.png");
}

// In full screen on a display of another shape than the picture (the test
// runs at 1280 x 1024 and 1920 x 1080): a click where Password is drawn on
// the screen focuses Password. The screen, bars and all, is kept as
// login-fullscreen-WxH.png.
TEST_F(KcUiDisplayTest, AFullScreenClickOnPasswordFocusesIt) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    if (!host::DisplayAvailable()) GTEST_SKIP() << "no display";
    // The display first, so that the full-screen window takes the whole screen.
    shown = host::DisplayStart(host::DisplayKind::Sdl);
    ASSERT_TRUE(shown);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const host::Rect screen = host::ScreenGetRect();
    host::Rect client;
    host::WinGetClientRect(host::WinId(window), client);
    ASSERT_EQ(client.width(), screen.width()) << "full screen";
    const u32 password = FrameGetChild(LoginPage(), kActCtlLoginEditPassword);
    ASSERT_NE(password, 0u);
    ASSERT_NE(FrameGetFocus(), password);
    // Where Password is drawn: its centre in the picture, then on the screen.
    const FrRectF r = FrFrameFromId(password)->rect.outer, root = FrRectRoot();
    const s32 px = s32(((r.x0 + r.x1) / 2 - root.x0) / (root.x1 - root.x0) * float(sink.last.width));
    const s32 py = s32((1 - ((r.y0 + r.y1) / 2 - root.y0) / (root.y1 - root.y0)) * float(sink.last.height));
    const host::Placement place =
        host::PlacementFit(s32(sink.last.width), s32(sink.last.height), screen.width(), screen.height());
    s32 sx, sy;
    host::PlacementFromPicture(place, px, py, sx, sy);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, screen.left + sx, screen.top + sy);
    XSync(x, False);
    Steps(4);
    for (bool down : {true, false}) {
        Window rootWindow, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(x, DefaultRootWindow(x), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask);
        ASSERT_NE(child, 0u) << "a window under the pointer";
        XEvent e{};
        e.xbutton.type = down ? ButtonPress : ButtonRelease;
        e.xbutton.display = x;
        e.xbutton.window = child;
        e.xbutton.root = rootWindow;
        e.xbutton.x = rx - screen.left;
        e.xbutton.y = ry - screen.top;
        e.xbutton.x_root = rx;
        e.xbutton.y_root = ry;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(x, child, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync(x, False);
        Steps(2);
    }
    EXPECT_TRUE(WaitFor([&] { return FrameGetFocus() == password; })) << "focus " << FrameGetFocus();
    Settle(6);
    // The screen as the player sees it.
    XImage* img = XGetImage(x, DefaultRootWindow(x), 0, 0, u32(screen.width()), u32(screen.height()), AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    std::vector<u32> pixels(size_t(screen.width()) * size_t(screen.height()));
    for (s32 yy = 0; yy < screen.height(); ++yy)
        for (s32 xx = 0; xx < screen.width(); ++xx) pixels[size_t(yy) * size_t(screen.width()) + size_t(xx)] = u32(XGetPixel(img, xx, yy)) | 0xFF000000u;
    XDestroyImage(img);
    XCloseDisplay(x);
    // The bars beside or above the picture are black.
    const u32 bar = place.y > 0 ? pixels[size_t(place.y / 2) * size_t(screen.width()) + size_t(screen.width() / 2)]
                                : pixels[size_t(screen.height() / 2) * size_t(screen.width()) + size_t(place.x / 2)];
    EXPECT_EQ(bar & 0xFFFFFF, 0u) << "a black bar";
    std::filesystem::create_directories(keep);
    ASSERT_TRUE(host::GpuWritePng(keep + "/login-fullscreen-" + std::to_string(screen.width()) + "x" +
                                      std::to_string(screen.height()) + ".png",
                                  u32(screen.width()), u32(screen.height()), pixels.data(), u32(screen.width()), false));
}

// Mouse look with a pointer that reports where it is (a tablet, a remote or
// virtual display; here the X pointer placed by the test): a right-button
// drag of ten small steps down turns the camera's pitch a little. Measured
// from the point the program puts the cursor back to, every step read as the
// whole way from there and the pitch went to its limit.
TEST_F(KcUiDisplayTest, MouseLookWithAnAbsolutePointerTurnsByItsMoves) {
    if (!host::DisplayAvailable()) GTEST_SKIP() << "no display";
    // The world's character comes from the display road's accounts.
    if (accountsPath.empty()) GTEST_SKIP() << "KV_DISPLAY_ACCOUNTS names no accounts";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0 && FrameGetChild(game, kUiGameLoad) == 0; }))
        << Transcript();
    Settle();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    // The window under the middle of the screen is the program's; its origin.
    const Screen* screen = DefaultScreenOfDisplay(x);
    XWarpPointer(x, None, root, 0, 0, 0, 0, WidthOfScreen(screen) / 2, HeightOfScreen(screen) / 2);
    XSync(x, False);
    Window rootWindow, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(x, root, &rootWindow, &child, &rx, &ry, &wx, &wy, &mask);
    ASSERT_NE(child, 0u) << "a window under the pointer";
    int ox = 0, oy = 0;
    Window unused;
    XTranslateCoordinates(x, child, root, 0, 0, &ox, &oy, &unused);
    const s32 px = ox + s32(sink.last.width) / 2, py = oy + s32(sink.last.height) / 2 + 150;
    const auto pointer = [&](s32 ax, s32 ay) {
        XWarpPointer(x, None, root, 0, 0, 0, 0, ax, ay);
        XSync(x, False);
        Steps(2);
    };
    const auto button = [&](bool down, s32 ax, s32 ay) {
        XEvent e{};
        e.xbutton.type = down ? ButtonPress : ButtonRelease;
        e.xbutton.display = x;
        e.xbutton.window = child;
        e.xbutton.root = root;
        e.xbutton.x = ax - ox;
        e.xbutton.y = ay - oy;
        e.xbutton.x_root = ax;
        e.xbutton.y_root = ay;
        e.xbutton.button = Button3;
        e.xbutton.same_screen = True;
        XSendEvent(x, child, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync(x, False);
        Steps(2);
    };
    pointer(px, py);
    const float pitch = GmCamGetState()->goalPitch;
    button(true, px, py);
    for (s32 i = 1; i <= 10; ++i) pointer(px, py + 2 * i);
    button(false, px, py + 20);
    XCloseDisplay(x);
    const float turned = std::fabs(GmCamGetState()->goalPitch - pitch);
    EXPECT_GT(turned, 0.0f) << "the steps turn the camera";
    EXPECT_LT(turned, 0.2f) << "twenty pixels turn it a little, from " << pitch << " to " << GmCamGetState()->goalPitch;
}

// Behind an error box the screen is dimmed, not blacked out: away from the
// box the login screen keeps about four fifths of its brightness.
TEST_F(KcUiDisplayTest, AnErrorBoxDimsTheScreenBehindIt) {
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const auto brightness = [&] {
        u64 sum = 0;
        for (float fy = 0.2f; fy < 0.7f; fy += 0.01f)
            for (float fx = 0.75f; fx < 0.95f; fx += 0.01f) {
                const u32 p = Pixel(fx, fy);
                sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
            }
        return double(sum);
    };
    const double before = brightness();
    ASSERT_GT(before, 0.0);
    SignInAs(u"tester@example.invalid", u"not-the-password");
    if (HasFatalFailure()) return;
    const u32 dialog = LoginDialog();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) != 0; }));
    Settle(30);
    const double ratio = brightness() / before;
    EXPECT_GT(ratio, 0.7) << "the screen behind the box is dimmed, not blacked out";
    EXPECT_LT(ratio, 0.9) << "the screen behind the box is dimmed";
}

// A wrong password's error box, kept as login-error.png: the box is drawn
// over the login screen (its light text on the dark box near the middle).
TEST_F(KcUiDisplayTest, TheWrongPasswordsErrorBoxIsPictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    SignInAs(u"tester@example.invalid", u"not-the-password");
    if (HasFatalFailure()) return;
    const u32 dialog = LoginDialog();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) != 0; }));
    Settle(30);
    Keep("login-error.png");
    // The box's text: bright pixels inside the message's rectangle.
    const FrRectF m = FrFrameFromId(FrameGetChild(FrameGetChild(dialog, kActDlgLoginError), 0))->rect.outer;
    const FrRectF root = FrRectRoot();
    u32 bright = 0;
    for (float fy = 0.1f; fy < 0.9f; fy += 0.02f)
        for (float fx = 0.05f; fx < 0.95f; fx += 0.01f) {
            const float X = (m.x0 + fx * (m.x1 - m.x0) - root.x0) / (root.x1 - root.x0);
            const float Y = 1 - (m.y0 + fy * (m.y1 - m.y0) - root.y0) / (root.y1 - root.y0);
            bright += Brightness(Pixel(X, Y)) > 180;
        }
    EXPECT_GT(bright, 20u) << "the box's text";
    Press(0x0D);
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kActDlgLoginError) == 0; }));
}

// After Play: the loading screen of the test map, kept as loading.png, with
// its picture (sky over a field) and the white status line under the bar.
TEST_F(KcUiDisplayTest, TheLoadingScreenIsPictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) != 0; }));
    Settle(20);
    Keep("loading.png");
    ExpectTheLoadingScreen(sink.last);
}

// The loading screen's golden (tests/data/ui/loading-screen.png; see
// tests/ui/GameUi.h for writing it again): the set's picture through its
// effect, "Test Map", the bar at 40 %, the status text 682 with a remaining
// count, the art band and a fixed server address. The progress and the
// address come from the screen's seams, so the picture holds still.
TEST_F(KcUiDisplayTest, TheLoadingScreenMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    LdFrameSetProgressForTest([](DnProgress* out) {
        // 1.5 MB at 1 KB/s, 12 files to come.
        *out = {7, 40, 40 * 4096 / 100, 2, 1536 * 1024, 1024, 12};
    });
    LdFrameSetServerAddressForTest([](u8* out) {
        std::memset(out, 0, 24);
        const u8 address[8] = {2, 0, 0x1A, 0x0B, 10, 1, 2, 3};  // 10.1.2.3
        std::memcpy(out, address, sizeof address);
    });
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) != 0; }));
    EXPECT_EQ(LdFrameLastBackgroundForTest().shaderMaterial, 1u);
    Settle(30);
    LdFrameSetProgressForTest(nullptr);
    LdFrameSetServerAddressForTest(nullptr);
    Keep("loading-golden.png");
    // The map's name stands in the header style's font, clearly taller than
    // the status line's body text (it was the same small size).
    const host::GpuFrameBuffer& f = sink.last;
    const auto inkRows = [&](float x0, float x1, float y0, float y1) {
        u32 first = 0, last = 0;
        for (u32 y = u32(y0 * float(f.height)); y < u32(y1 * float(f.height)); ++y)
            for (u32 x = u32(x0 * float(f.width)); x < u32(x1 * float(f.width)); ++x)
                if (Brightness(f.at(x, y) & 0xFFFFFF) > 180) {
                    if (!first) first = y;
                    last = y;
                    break;
                }
        return first ? last - first + 1 : 0;
    };
    const u32 name = inkRows(0.3f, 0.7f, 0.5f, 0.85f), status = inkRows(0.09f, 0.3f, 0.9f, 0.955f);
    EXPECT_GT(status, 0u);
    EXPECT_GE(name * 2, status * 3) << "the map name's " << name << " rows, the status line's " << status;
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/loading-screen.png", "loading-screen",
                               sink.last.pixels, sink.last.width, sink.last.height, 8, 64);
}

// The milestone on screen: Play on "Test One" in the test world; the load
// screen while the map's files arrive and the world view after the entry,
// kept as map-load.png and world-entry.png. The load screen shows its
// picture and its status line; in the world view the camera looks
// down on the ground, so most of the lower half of the picture is ground:
// lit (not black) and textured (many colours).
TEST_F(KcUiDisplayTest, TheMapLoadAndTheWorldEntryArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    sink.during = [game] { return FrameGetChild(game, kUiGameLoad) != 0; };
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    sink.during = nullptr;
    KeepFrame("map-load.png", sink.held);
    ExpectTheLoadingScreen(sink.held);
    // The loading screen fades over the world and then goes.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }));
    Settle();
    Keep("world-entry.png");
    EXPECT_TRUE(Varied(sink.last));
    u32 lit = 0, total = 0;
    std::set<u32> colours;
    const host::GpuFrameBuffer& f = sink.last;
    for (u32 y = f.height / 2; y < f.height; y += 2)
        for (u32 x = 0; x < f.width; x += 2) {
            const u32 rgb = f.at(x, y) & 0xFFFFFF;
            ++total;
            if (std::max({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}) >= 24) ++lit;
            colours.insert(rgb);
        }
    EXPECT_GE(lit * 10, total * 7) << lit << " of " << total << " ground pixels lit";
    EXPECT_GE(colours.size(), 64u) << "the ground is textured";
    // Above the horizon the test map's sky texture shows (a blue from 200 up)
    // under its white clouds, not the black of the cleared frame.
    u32 sky = 0, above = 0;
    for (u32 y = f.height / 16; y < f.height / 4; y += 2)
        for (u32 x = 0; x < f.width * 85 / 100; x += 2) {
            const u32 rgb = f.at(x, y) & 0xFFFFFF;
            ++above;
            if ((rgb & 0xFF) >= 200 && (rgb & 0xFF) >= (rgb >> 16 & 0xFF)) ++sky;
        }
    EXPECT_GE(sky * 10, above * 9) << sky << " of " << above << " pixels above the horizon show the sky";
    // Where nothing is drawn (between the sky dome's lowest ring and the far
    // water) the picture shows the map's fog colour, not a black line.
    u32 black = 0;
    for (u32 y = f.height / 8; y < f.height / 2; ++y)
        for (u32 x = 0; x < f.width * 85 / 100; ++x) black += (f.at(x, y) & 0xFFFFFF) == 0;
    EXPECT_LT(black, f.width / 10) << black << " black pixels in the upper half";
}

// The world picture of the program's own set, the map scripts/run.sh plays:
// the pond ahead of the spawn shows its water, and clouds drift over the sky.
// Kept as world-water-clouds.png when KV_DISPLAY_KEEP names a folder.
class KcUiWorldPictureTest : public KcUiDisplayTest {
protected:
    KcUiWorldPictureTest() {
        contentDat = KV_CONTENT_SET "/content.dat";
        manifestPath = KV_CONTENT_SOURCE "/manifest.tsv";
        accountsPath = KV_CONTENT_SOURCE "/server/accounts.ini";
    }
};

TEST_F(KcUiWorldPictureTest, TheTestMapShowsItsPondsWaterAndItsClouds) {
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0 && FrameGetChild(game, kUiGameWorld); }))
        << Transcript();
    Settle(30);
    const host::GpuFrameBuffer& f = sink.last;
    if (!keep.empty()) Keep("world-water-clouds.png");
    const auto rgb = [&](u32 x, u32 y) {
        const u32 c = f.at(x, y);
        return std::array<s32, 3>{s32(c >> 16 & 0xFF), s32(c >> 8 & 0xFF), s32(c & 0xFF)};
    };
    // Clouds: white patches with the blue sky between them, above the horizon.
    u32 white = 0, blue = 0, above = 0;
    for (u32 y = f.height / 50; y < f.height / 5; y += 2)
        for (u32 x = 0; x < f.width; x += 2) {
            const auto c = rgb(x, y);
            ++above;
            white += std::min({c[0], c[1], c[2]}) >= 225;
            blue += c[2] > c[0] + 30 && std::min({c[0], c[1], c[2]}) < 225;
        }
    EXPECT_GE(white * 50, above) << white << " of " << above << " pixels of the sky are cloud";
    EXPECT_GE(blue * 10, above) << blue << " of " << above << " pixels of the sky are clear";
    // Water: where the ground under a pixel lies well inside the pond's shore
    // (390 units round (1500, -700)) the picture is mostly the water's dark
    // blue-green (the character and the plants stand in front of some of
    // it); on the rock around the pond hardly any pixel is.
    u32 inPond = 0, water = 0, onRock = 0, dark = 0;
    for (u32 y = f.height / 3; y < f.height * 2 / 3; y += 3)
        for (u32 x = 0; x < f.width; x += 3) {
            Vec3 under{};
            const float mx = (float(x) + 0.5f) * 2.0f / float(f.width) - 1.0f;
            const float my = 1.0f - (float(y) + 0.5f) * 2.0f / float(f.height);
            if (!GmWalkGroundUnder(mx, my, &under)) continue;
            const float r = std::hypot(under.x - 1500.0f, under.y + 700.0f);
            const auto c = rgb(x, y);
            const bool w = c[2] >= c[0] && std::max({c[0], c[1], c[2]}) < 110;
            if (r < 300.0f) ++inPond, water += w;
            else if (r > 550.0f && r < 900.0f) ++onRock, dark += w;
        }
    ASSERT_GE(inPond, 50u) << "the pond lies ahead of the spawn, in the picture";
    ASSERT_GE(onRock, 50u);
    EXPECT_GE(water * 100, inPond * 45) << water << " of " << inPond << " pixels over the pond show water";
    EXPECT_LE(dark * 10, onRock) << dark << " of " << onRock << " pixels of the rock around it look like water";
}

// The ground cover on the rock ahead of the spawn: plants drawn from their
// picture of leaves, the ground showing between the leaves, not white cards
// (the plants' texture and its alpha test reach their draw). Kept as
// world-plants.png when KV_DISPLAY_KEEP names a folder.
TEST_F(KcUiWorldPictureTest, TheGroundCoverShowsLeavesWithTheGroundBetweenThem) {
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0 && FrameGetChild(game, kUiGameWorld); }))
        << Transcript();
    Settle(30);
    const host::GpuFrameBuffer& f = sink.last;
    if (!keep.empty()) Keep("world-plants.png");
    // Pixels over the grey rock east of the ridge, inside the plants' square
    // and away from the pond and its pale shore.
    u32 ground = 0, white = 0, leaf = 0;
    for (u32 y = f.height / 3; y < f.height * 2 / 3; y += 2)
        for (u32 x = 0; x < f.width; x += 2) {
            Vec3 under{};
            const float mx = (float(x) + 0.5f) * 2.0f / float(f.width) - 1.0f;
            const float my = 1.0f - (float(y) + 0.5f) * 2.0f / float(f.height);
            if (!GmWalkGroundUnder(mx, my, &under)) continue;
            if (under.x < 200.0f || under.x > 1400.0f || std::fabs(under.y) > 1400.0f) continue;
            if (std::hypot(under.x - 1500.0f, under.y + 700.0f) < 600.0f) continue;
            const u32 c = f.at(x, y);
            const s32 r = s32(c >> 16 & 0xFF), g = s32(c >> 8 & 0xFF), b = s32(c & 0xFF);
            ++ground;
            white += std::min({r, g, b}) >= 225;
            leaf += g > r + 30 && g > b + 30;
        }
    ASSERT_GE(ground, 500u) << "the rock ahead of the spawn is in the picture";
    EXPECT_LE(white * 200, ground) << white << " of " << ground << " pixels over the rock are white";
    EXPECT_GE(leaf * 200, ground) << leaf << " of " << ground << " pixels over the rock show leaves";
}

// The own character on entering the world stands on the ridge's crest with
// the camera behind it over the grass slope, which fills the picture's lower
// part up to the crest: the feet meet the ground inside the picture, and the
// body is drawn down to them (its picture's boots, a dark band, right above
// that row, its brown trousers above them), not cut off by the nearer slope.
// Kept as world-feet.png when KV_DISPLAY_KEEP names a folder.
TEST_F(KcUiWorldPictureTest, TheOwnCharacterIsSeenDownToItsFeet) {
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0 && FrameGetChild(game, kUiGameWorld); }))
        << Transcript();
    Settle(30);
    const host::GpuFrameBuffer& f = sink.last;
    if (!keep.empty()) Keep("world-feet.png");
    const u32 feet = FeetRow(f);
    ASSERT_GT(feet, f.height / 3) << "the feet stand below the horizon";
    ASSERT_LT(feet, f.height - 1) << "the feet are below the picture";
    const u32 cx = f.width / 2;
    const auto rgb = [&](u32 x, u32 y) {
        const u32 c = f.at(x, y);
        return std::array<s32, 3>{s32(c >> 16 & 0xFF), s32(c >> 8 & 0xFF), s32(c & 0xFF)};
    };
    u32 boots = 0, near = 0;
    for (u32 y = feet - 6; y <= feet - 2; ++y)
        for (u32 x = cx - 4; x <= cx + 4; ++x) {
            const auto c = rgb(x, y);
            ++near;
            boots += std::max({c[0], c[1], c[2]}) < 56;
        }
    EXPECT_GE(boots * 10, near * 8) << boots << " of " << near << " pixels right above the feet's row " << feet
                                    << " show the boots";
    u32 trousers = 0;
    for (u32 y = feet - std::min(feet, f.height / 12); y < feet - 6; ++y) {
        const auto c = rgb(cx, y);
        trousers += c[0] >= 80 && c[0] > c[1] + 16 && c[1] > c[2];
    }
    EXPECT_GE(trousers * 48, f.height) << trousers << " rows of the trousers above the boots";
}

// The overhead attachments' golden (tests/data/ui/plate-avoidance.png, the
// part of the picture around the own character): three plates on one spot
// stacked without covering each other, dark and light backgrounds, a party
// marker with its count and a speech bubble with its tail, after the world
// entry, as the world view's rows will create them.
TEST_F(KcUiDisplayTest, TheOverheadAttachmentsMatchTheirGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }));
    Settle();
    const u32 view = FrameGetChild(game, kUiGameWorld), own = ChCliGetOwnAgentId();
    ASSERT_NE(own, 0u);
    const AtNameDesc plates[3] = {{own, 1, 0, u"Aria", -3, 0, 0, 0, nullptr, 0, 0},
                                  {own, 1, 0, u"Bo", -2, 0, 0, 0, u"Guard", 0, 0},
                                  {own, 1, 0, u"Cyrus of the Hills", -3, 0, 0, 0, nullptr, 0, 0}};
    const AtPartyDesc party{1, 3, 0xFF00FFFF};
    std::vector<u16> said;
    for (const u16* c = TextFormat(8, {TextStr(7, u"Over here!")}); c && *c; ++c) said.push_back(*c);
    said.push_back(0);
    const AtMonologDesc bubble{own, said.data(), 0, 0};
    auto make = [&](u32 id, FrProc proc, const void* desc) {
        const u32 f = FrameCreate(view, 0, id, proc, uintptr_t(desc), nullptr);
        FrameSetLayer(f, kAtLayer);
        return f;
    };
    for (u32 i = 0; i < 3; ++i) ASSERT_NE(make(kAtBasePlate + i + 1, AtNameProc, &plates[i]), 0u);
    ASSERT_NE(make(kAtBaseMarker + own, AtPartyProc, &party), 0u);
    ASSERT_NE(make(kAtBaseBubble + own, AtMonologProc, &bubble), 0u);
    Settle();
    Keep("plate-avoidance.png");
    // The middle of the picture, where the own character stands: the world
    // around it moves a little (the character breathes), the rest of the
    // heads-up windows are other tests' business.
    const host::GpuFrameBuffer& f = sink.last;
    const u32 w = 480, h = 360, x0 = (f.width - w) / 2, y0 = f.height / 2 - h / 2;
    std::vector<u32> crop;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) crop.push_back(f.at(x0 + x, y0 + y));
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/plate-avoidance.png", "plate-avoidance", crop, w, h,
                               8, w * h / 50);
}

// The width and height of a JPEG file's frame, from its start-of-frame marker.
bool JpegSize(const std::string& path, u32* width, u32* height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xFF) return false;
        const u8 marker = b[i + 1];
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (marker >= 0xC0 && marker <= 0xC2) {
            *height = u32(b[i + 5]) << 8 | b[i + 6];
            *width = u32(b[i + 7]) << 8 | b[i + 8];
            return true;
        }
        i += 2 + length;
    }
    return false;
}

std::string s_shots;

// The login screen's options button opens the options frame with its title
// and the General, Graphics and Sound tabs; the Graphics tab lists the
// windowed mode first. A screenshot of that run reads back at the window's
// size. Kept as options-general.png and options-graphics.png.
TEST_F(KcUiDisplayTest, TheOptionsButtonOpensTheOptionsAndAShotIsTheWindowsSize) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const u32 button = FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), kActFrLoginOptions);
    ASSERT_NE(button, 0u);
    ClickFrame(button);
    ASSERT_TRUE(WaitFor([] { return FrameGetChild(UiRootGet(), kUiRootOptions) != 0; }));
    const u32 options = FrameGetChild(UiRootGet(), kUiRootOptions);
    for (u32 tab : {kUiOptionsTabGeneral, kUiOptionsTabGraphics, kUiOptionsTabSound})
        EXPECT_NE(UiOptionsGetPage(options, tab), 0u) << tab;
    EXPECT_EQ(UiOptionsGetPage(options, kUiOptionsTabKeys), 0u) << "no key page outside the world";
    EXPECT_NE(FrameGetChild(options, 0), 0u) << "title";
    Settle(90);
    Keep("options-general.png");
    FrameSendMessage(FrameGetChild(options, 1), CTL_PAGE_MSG_SHOW, kUiOptionsTabGraphics, 0);
    Settle(90);
    const u32 modes = FrameGetChild(UiOptionsGetPage(options, kUiOptionsTabGraphics), kDlgOptGrResolution);
    ASSERT_NE(modes, 0u);
    ASSERT_GT(CtlDropListGetCount(modes), 0u);
    char16_t first[128] = {};
    CtlDropListCopyItemText(modes, 0, 128, first);
    EXPECT_EQ(std::u16string(first), u"Windowed") << "the windowed entry first";
    Keep("options-graphics.png");
    // A shot of the next drawn frame, into a folder of the test's own.
    s_shots = folder.Native("shots");
    std::filesystem::create_directories(s_shots);
    UiScreenServices services = UiScreenRealServices();
    services.GetFolder = [](u32 capacity, char16_t* out) {
        u32 i = 0;
        for (; i + 1 < capacity && i < s_shots.size(); ++i) out[i] = char16_t(s_shots[i]);
        out[i] = 0;
    };
    UiScreenSetHooksForTest(&services);
    // The screenshot key, as the test's key map binds it.
    u32 map[kFrKeyCount];
    for (u32 i = 0; i < kFrKeyCount; ++i) map[i] = i;
    map[79] = kUiKeyScreenshot;
    FrameSetKeyMap(kFrKeyCount, map);
    FrKeyOnKeyDown(EvtKeyPayload{79, 0, 0});
    FrKeyOnKeyUp(EvtKeyPayload{79, 0, 0});
    auto shot = [] {
        for (const auto& e : std::filesystem::directory_iterator(s_shots))
            if (e.path().extension() == ".jpg") return e.path().string();
        return std::string();
    };
    // The file may still be on its way to the disk: wait for a whole header.
    u32 width = 0, height = 0;
    const bool written = WaitFor([&] { return !shot().empty() && JpegSize(shot(), &width, &height); });
    UiScreenSetHooksForTest(nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(width, sink.last.width);
    EXPECT_EQ(height, sink.last.height);
}

// The login dialog's create button opens the account wizard; its start page
// leads to the address page, pictured with a typed address as
// account-wizard-address.png.
TEST_F(KcUiDisplayTest, TheAccountWizardsAddressPageIsPictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    const u32 dialog =
        FrameGetChild(FrameGetChild(pregame, kUiPregameLogin), u32(kActFrLoginDialogs) + kActFrLoginDialog);
    ASSERT_NE(FrameGetChild(dialog, kActDlgLoginBtnCreate), 0u);
    ClickFrame(FrameGetChild(dialog, kActDlgLoginBtnCreate));
    const auto wizard = [] { return FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameAccountWizard); };
    ASSERT_TRUE(WaitFor([&] { return wizard() != 0; }));
    Settle();
    CtlBtnClick(FrameGetChild(FrameGetChild(wizard(), kActCreateLogin), kActCreateLoginBtnCreate));
    CtlBtnClick(FrameGetChild(wizard(), kActCreateBtnNext));
    ASSERT_EQ(ActCreateGetState(wizard()), kActCreateStateAddress);
    const u32 page = FrameGetChild(wizard(), kActCreateAddress);
    ASSERT_NE(page, 0u);
    Type(FrameGetChild(page, kActCrFirstName), u"Ann");
    Type(FrameGetChild(page, kActCrLastName), u"Lee");
    Type(FrameGetChild(page, kActCrAddress1), u"1 Harbour Road");
    Type(FrameGetChild(page, kActCrCity), u"Port Town");
    Type(FrameGetChild(page, kActCrPostal), u"12345");
    Settle(60);
    EXPECT_TRUE(FrameIsVisible(page));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(wizard(), kActCreateBtnNext))) << "no country chosen yet";
    Keep("account-wizard-address.png");
}

// A test frame with the four progress bar looks at half, a recharge clock at
// half over a white icon and an open district list, kept as progress-bars.png.
// The Effect bar's fill ends at half its inner width; the clock darkens the
// icon's left half.
GmClock s_clock;
FrRectF s_icon{};

u32 ClockFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgPaint) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        const FrRectF& c = p->client;
        s_icon = {c.x1 - 80, c.y1 - 80, c.x1 - 16, c.y1 - 16};
        if (p->layers & 1) {
            static const u8 kPanel[4] = {30, 34, 44, 255};
            HHandle material = FrGr().GrMaterialCreateColor(kPanel, 0x3E0, 0);
            FrameAddModel(info->frameId, c, material, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(material);
        }
        if (p->layers & 0x10) {
            static const u8 kWhite[4] = {255, 255, 255, 255};
            HHandle material = FrGr().GrMaterialCreateColor(kWhite, 0x3E0, 0);
            FrameAddModel(info->frameId, s_icon, material, {1, 1}, {0, 0}, 4, nullptr);
            HandleClose(material);
        }
        if (p->layers & 0x20) {
            HHandle m = GmClockMakeModel(&s_clock, s_icon);
            if (m) FrameAddContent(info->frameId, 1, &m, 5);
            HandleClose(m);
        }
    }
    return FrameDefProc(info, w, l);
}

TEST_F(KcUiDisplayTest, TheProgressBarsAndTheClockArePictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    Settle();
    GmClockCreate(&s_clock, 10);
    GmClockSet(&s_clock, 5, 10);
    const float u = FrameGetPixelUnit();
    const u32 panel = FrameCreate(0, FR_STYLE_TOPLEVEL, 0, ClockFrameProc, 0, nullptr);
    FrameSetRect(panel, {40 * u, 300 * u}, {520 * u, 320 * u});
    struct BarRow {
        FrProc proc;
        u32 style;
        u32 message;
        uintptr_t value;  // the bar's kind, type or colour
    };
    static const u8 kGreen[4] = {0, 255, 0, 255};
    const BarRow rows[] = {
        {UiCtlProgressLoadProc, 0, UI_PROGRESS_LOAD_MSG_KIND, 0},
        {UiCtlProgressMissionProc, 0, UI_PROGRESS_MISSION_MSG_ARROWS, 2},
        {UiCtlProgressEffectProc, 0, UI_PROGRESS_EFFECT_MSG_COLOR, uintptr_t(kGreen)},
        {UiCtlProgressAttribProc, 0, UI_PROGRESS_ATTRIB_MSG_TYPE, 2},
    };
    u32 bars[4] = {};
    for (u32 i = 0; i < 4; ++i) {
        bars[i] = FrameCreate(panel, 0, i + 1, rows[i].proc, 0, nullptr);
        FrameSetRect(bars[i], {20 * u, (260 - 50 * float(i)) * u}, {360 * u, (i == 2 ? 12 : 30) * u});
        FrameSendMessage(bars[i], CTL_PROGRESS_MSG_SET_MAX, 100, 0);
        FrameSendMessage(bars[i], CTL_PROGRESS_MSG_SET_VALUE, 50, 0);
        FrameSendMessage(bars[i], rows[i].message, rows[i].value, 0);
    }
    // An open district list below them, without counts: its fixed entries.
    const u32 selector = FrameCreate(panel, 0, 10, UiCtlDistrictProc, 0, nullptr);
    FrameSetRect(selector, {20 * u, 50 * u}, {240 * u, 30 * u});
    const UiDistrictRecord here{0, 0, 0, 1};
    FrameSendMessage(selector, UI_DISTRICT_MSG_SET, uintptr_t(&here), 0);
    const u32 list = FrameGetChild(selector, kUiDistrictList);
    ASSERT_NE(list, 0u);
    FrameSendMessage(bars[0], CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(TextFormat(8, {TextStr(7, u"Loading")})), 0);
    FrameSendMessage(bars[3], CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(TextFormat(8, {TextStr(7, u"Level 5")})), 0);
    Settle(60);
    CtlDropListOpen(list);
    Settle(60);
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_GE(CtlDropListGetCount(list), 2u) << "the list shows its entries";
    Keep("progress-bars.png");
    // Window pixels of a rectangle in a frame's own units.
    auto pixels = [&](u32 frame, FrRectF r, s32* x0, s32* y0, s32* x1, s32* y1) {
        const FrRectF f = FrFrameFromId(frame)->rect.outer, root = FrRectRoot();
        const float sx = float(sink.last.width) / (root.x1 - root.x0), sy = float(sink.last.height) / (root.y1 - root.y0);
        *x0 = s32(std::lround((f.x0 + r.x0 - root.x0) * sx)), *x1 = s32(std::lround((f.x0 + r.x1 - root.x0) * sx));
        *y0 = s32(std::lround((root.y1 - (f.y0 + r.y1)) * sy)), *y1 = s32(std::lround((root.y1 - (f.y0 + r.y0)) * sy));
    };
    auto rgb = [&](s32 x, s32 y) { return sink.last.at(u32(x), u32(y)) & 0xFFFFFF; };
    // The Effect bar: green from one pixel in, over half the inner width.
    s32 x0, y0, x1, y1;
    FrSizeF size{};
    FrameGetGeometry(bars[2], nullptr, &size, nullptr, nullptr);
    pixels(bars[2], {0, 0, size.w, size.h}, &x0, &y0, &x1, &y1);
    const s32 row = (y0 + y1) / 2;
    s32 first = -1, last = -1;
    for (s32 x = x0; x < x1; ++x) {
        const u32 c = rgb(x, row);
        if ((c >> 8 & 0xFF) > 200 && (c >> 16 & 0xFF) < 60 && (c & 0xFF) < 60) {
            if (first < 0) first = x;
            last = x;
        }
    }
    ASSERT_GE(first, 0) << "no green fill";
    const s32 inner = (x1 - x0) - 2;
    EXPECT_NEAR(first, x0 + 1, 1);
    EXPECT_NEAR(last - first + 1, inner / 2, 2) << "half the inner width";
    // The clock over the white icon: the left half darkened, the right half white.
    pixels(panel, s_icon, &x0, &y0, &x1, &y1);
    u32 darkLeft = 0, whiteRight = 0, total = 0;
    for (s32 y = y0 + 2; y < y1 - 2; ++y)
        for (s32 x = x0 + 2; x < x1 - 2; ++x) {
            if (x == (x0 + x1) / 2 || x == (x0 + x1) / 2 - 1) continue;
            const u32 c = rgb(x, y) & 0xFF;
            ++total;
            if (x < (x0 + x1) / 2) darkLeft += c < 160;
            else whiteRight += c > 240;
        }
    EXPECT_GT(darkLeft, total * 45 / 100) << "the dark wedge covers the left half";
    EXPECT_GT(whiteRight, total * 45 / 100) << "the right half is recharged";
    FrameDestroy(panel);
    GmClockDestroy(&s_clock);
}

}  // namespace

#include "const/ConstCountry.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "ui/controls/UiCtlLabelEdit.h"
#include "ui/store/Store.h"
#include "ui/store/StoreCheckout.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace {

// The store over character select, through its states: the promotion
// (state 7), the start page (8), a showcase (9) with the cart panel open,
// the checkout (0), Confirm (1), pay by phone (6), then, for an account
// without a payment account, the link page (4); kept as store-*.png.
// Each page is checked where the store's forms place it: its panel art lies
// over the backdrop, and the backdrop's clear colour shows in the top band
// in the browsing states.
class KcStoreDisplayTest : public KcUiDisplayTest {
protected:
    static u32 Bits(float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    void SetUp() override {
        KcUiDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        for (u32 entry : {17u, 28u}) {
            loopsrv::StoreEntry e;
            e.value = StoreGetProductCode(entry);
            const float price = 4.5f;
            for (u32 k = 0; k < 4; ++k) std::memcpy(e.a.data() + 4 * k, &price, 4);
            scenario.entries.push_back(e);
        }
        scenario.end1 = 1;
        scenario.prices = {0, 0, 1, Bits(4.5f), 0, 0, 0, Bits(4.5f)};
        scenario.checkoutText = "4111222233334444:123";
        scenario.priced = {0, 4242, 1, Bits(4.5f), 0, 0, 0, Bits(4.5f)};
        NetSettingsSetCredentialKey(config.keys.credKey.data(), u32(config.keys.credKey.size()));
        for (u32 id : {100u, 101u}) ConstCountrySetRowForTest(id, id == 100 ? u"DE" : u"US", 30001 + id);
    }
    void TearDown() override {
        for (u32 id : {100u, 101u}) ConstCountrySetRowForTest(id, nullptr, 0);
        NetSettingsSetCredentialKey(nullptr, 0);
        KcUiDisplayTest::TearDown();
    }
    u32 Game() const { return FrameGetChild(UiRootGet(), kUiRootGame); }
    u32 Store() const { return FrameGetChild(Game(), kUiGameStore); }
    // The pregame asks the game frame for the store, as character select does.
    void OpenStore(u32 promotion) {
        loopsrv::ServerSetStoreScenario(server, scenario);
        static u32 s_promotion;
        s_promotion = promotion;
        InStep([] {
            const u32 request[3] = {0, s_promotion, 1};  // offer flags, promotion, store argument
            const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
            FrameNotifyParent(FrameGetChild(game, kUiGamePregame), kUiPregameNotifyStore, uintptr_t(request), 0);
        });
        ASSERT_NE(Store(), 0u);
    }
    bool At(u32 state) { return Store() && StoreGetState(Store()) == state && !StoreChild(Store(), kStoreNetWait); }
    // A store page notifies the store frame, as its button does.
    void Raise(u32 child, u32 code) {
        const u32 page = StoreChild(Store(), child);
        ASSERT_NE(page, 0u) << "child " << child;
        FrameNotifyParent(page, code, 0, 0);
        Steps(2);
    }
    // The window rectangle of a point range of the store's forms (units of
    // its 1024 x 768 design), in pixels of the last frame.
    void Design(float x0, float y0, float x1, float y1, s32* px0, s32* py0, s32* px1, s32* py1) const {
        const float w = float(sink.last.width), h = float(sink.last.height);
        const float sx = w / 1024, sy = h / 768;
        *px0 = s32(x0 * sx), *px1 = s32(x1 * sx), *py0 = s32(y0 * sy), *py1 = s32(y1 * sy);
    }
    // Share of the pixels of a design rectangle that are near a colour.
    float Share(float x0, float y0, float x1, float y1, u32 rgb, s32 within) const {
        s32 a, b, c, d;
        Design(x0, y0, x1, y1, &a, &b, &c, &d);
        u32 n = 0, total = 0;
        for (s32 y = b; y < d; ++y)
            for (s32 x = a; x < c; ++x) {
                ++total;
                n += NearRgb(sink.last.at(u32(x), u32(y)) & 0xFFFFFF, rgb, within);
            }
        return total ? float(n) / float(total) : 0;
    }
    // The TopBar strip (design row 97 to 105) in its colour.
    void ExpectTopBar(const char* what) {
        EXPECT_GT(Share(100, 99, 900, 103, 0xE6BE3C, 40), 0.5f) << what << ": the TopBar's strip";
    }
    // The Logo's texture in its place: not the backdrop's one colour.
    void ExpectLogo(const char* what, u32 clear) {
        EXPECT_LT(Share(20, 10, 480, 90, clear, 6), 0.9f) << what << ": the Logo";
    }
    static u32 Overlaid(u32 rgb) {
        const u32 art[3] = {20, 24, 40};
        u32 out = 0;
        for (u32 i = 0; i < 3; ++i) {
            const u32 c = rgb >> (16 - 8 * i) & 0xFF;
            out |= ((c * 145 + art[i] * 110) / 255) << (16 - 8 * i);
        }
        return out;
    }
    loopsrv::StoreScenario scenario;
};

TEST_F(KcStoreDisplayTest, TheStoreIsPicturedInItsStates) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle(30);

    // The promotion, right after the first catalogue.
    OpenStore(1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_PROMO); })) << "state " << StoreGetState(Store());
    Settle(120);
    Keep("store-promo.png");
    ExpectTopBar("state 7");
    ExpectLogo("state 7", 0x3C1927);

    // The promotion's own button leads on to the start page (state 8).
    Raise(kStorePromo, 6);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_START); }));
    Settle(120);
    Keep("store-start.png");
    ExpectTopBar("state 8");
    EXPECT_GT(Share(780, 560, 1000, 740, 0x4D251A, 8), 0.5f) << "state 8's clear colour beside the page";

    // A showcase (state 9): its clear colour in the top band, the overlay
    // over the backdrop below it.
    FrameBroadcast(STORE_MSG_GOTO_KIND, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_SHOWCASE_0); }));
    Settle(120);
    Keep("store-showcase.png");
    // The set's backdrop blocks fill the view's upper half: the clear colour
    // shows below them, under the overlay (its art: 20, 24, 40 at 110/255).
    EXPECT_GT(Share(780, 560, 1000, 740, Overlaid(0x5F4216), 10), 0.5f) << "state 9's clear colour under the overlay";
    const u32 band = Brightness(Pixel(900 / 1024.0f, 60 / 768.0f)), below = Brightness(Pixel(900 / 1024.0f, 200 / 768.0f));
    EXPECT_GT(band, below + 8) << "the overlay leaves the top band of 105 units";
    ExpectTopBar("state 9");

    // Two products in the cart: the cart panel opens over the NavBar.
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
    ASSERT_NE(cart, nullptr);
    StoreCartAdd(cart, 17);
    StoreCartAdd(cart, 28);
    Settle(60);
    Keep("store-cart.png");
    const u32 nav = StoreChild(Store(), kStoreNavBar);
    ASSERT_NE(nav, 0u);
    EXPECT_EQ(StoreNavBarPanelTarget(nav), 1.0f);
    EXPECT_LT(Share(790, 130, 1010, 400, 0x5F4216, 6), 0.2f) << "the cart panel's art";

    // The checkout (state 0) with its prices.
    CtlBtnClick(StoreChild(nav, 1));
    ASSERT_TRUE(WaitFor([&] {
        const u32 page = StoreChild(Store(), kStoreCheckout);
        return At(STORE_STATE_CHECKOUT) && page && (StoreCheckoutReadiness(page) & kStoreReadyPriced);
    }));
    Settle(60);
    Keep("store-checkout.png");
    const u32 clear0 = 0x041061;
    EXPECT_LT(Share(60, 130, 960, 690, clear0, 6), 0.5f) << "the checkout's panels";

    // Confirm (state 1) after an order the server accepts.
    const u32 checkout = StoreChild(Store(), kStoreCheckout);
    const u32 pay = StoreChild(checkout, kStoreCheckoutPayment), bill = StoreChild(checkout, kStoreCheckoutBilling);
    StoreFieldSet(pay, kStorePayName, u"Zed Quimby");
    StoreFieldSet(pay, kStorePayCard, u"4111222233334444");
    StoreFieldSet(pay, kStorePayCode, u"123");
    StoreFieldSet(bill, kStoreBillLine1, u"1 Long Road");
    StoreFieldSet(bill, kStoreBillCity, u"Bonn");
    StoreFieldSet(bill, kStoreBillPostal, u"53111");
    const u32 country = StoreChild(bill, kStoreBillCountry);
    ASSERT_TRUE(StoreDropListSelectData(country, 101));
    FrameNotifyParent(country, CTL_DROP_NOTIFY_SELECTED, u32(CtlDropListGetSelection(country)), 0);
    for (u32 id : {kStorePayName, kStorePayCard, kStorePayCode})
        FrameNotifyParent(StoreChild(StoreChild(pay, id), kUiLabelEditBox), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    for (u32 id : {kStoreBillLine1, kStoreBillCity, kStoreBillPostal})
        FrameNotifyParent(StoreChild(StoreChild(bill, id), kUiLabelEditBox), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Steps(2);
    ASSERT_EQ(StoreCheckoutReadiness(checkout), u32(kStoreReadyAll));
    Raise(kStoreCheckoutNext, 6);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_CONFIRM); }));
    Settle(60);
    Keep("store-confirm.png");
    EXPECT_LT(Share(232, 180, 792, 580, 0x5F4216, 6), 0.5f) << "Confirm's panel";

    // Continue, then a product paid by phone (state 6).
    Raise(kStoreConfirm, 7);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_START); }));
    StoreCartSetPhoneProduct(cart, 17);
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_PHONE_PAY); }));
    Settle(60);
    Keep("store-phone.png");
    EXPECT_LT(Share(20, 125, 1004, 690, 0x003399, 6), 0.5f) << "the phone page's panel";

    // The store ends: the pregame's picture is back.
    InStep([] {
        const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
        FrameNotifyParent(FrameGetChild(game, kUiGameStore), 6, 0, 0);
    });
    ASSERT_TRUE(WaitFor([&] { return Store() == 0; }));
    Settle(60);
    Keep("store-closed.png");
    EXPECT_EQ(UiGetScreen(), 2u) << "character select again";
    EXPECT_LT(Share(100, 99, 900, 103, 0xE6BE3C, 40), 0.1f) << "no store bar over the pregame";

    // Unlinked: the link page (state 4), then pay by phone (state 6).
    scenario.openResult = 176;
    OpenStore(0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_START); }));
    cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
    ASSERT_NE(cart, nullptr);
    StoreCartAdd(cart, 17);
    Steps(2);
    CtlBtnClick(StoreChild(StoreChild(Store(), kStoreNavBar), 1));
    ASSERT_TRUE(WaitFor([&] { return At(STORE_STATE_LINK); }));
    Settle(60);
    Keep("store-link.png");
    EXPECT_LT(Share(282, 160, 742, 600, 0x003399, 6), 0.5f) << "the link page's panel";

}


// Scenario (m), skills: after the map entry the game role sends the known
// skills and the own bar; in an outpost the bar is edited (101, 100, 98), in
// an explorable instance a key of action 167 uses slot 3 (77) and the role's
// answers clear the pending marker and start the recharge clock and the
// adrenaline fill.
class KcUiSkillLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kSpell = 1300, kAttack = 1301, kThird = 1302;
    void TearDown() override {
        for (u32 id : {kSpell, kAttack, kThird}) ConstSkillSetForTest(id, nullptr);
        KcUiWorldActTest::TearDown();
    }
    u32 Enter(u32 instance) {
        // Skills of the account's first open chapter, so that the client lets them go.
        for (u32 id : {kSpell, kAttack, kThird}) {
            ConstSkillRow row{};
            row.id = id;
            row.type = id == kAttack ? 14 : 4;
            row.attribute = 51;
            row.title = 48;
            row.counterpart = kConstSkillCount;
            row.recharge = 8;
            row.chargeCap = id == kSpell ? 0 : 100;
            row.name = 1;
            ConstSkillSetForTest(id, &row);
        }
        world.instance = instance;
        loopsrv::ServerSetWorldScenario(server, world);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        const u32 access = MsCliGetChapterAccess();
        for (u32 id : {kSpell, kAttack, kThird}) {
            ConstSkillRow row = *ConstSkillGet(id);
            row.chapter = u8(access ? __builtin_ctz(access) : 0);
            ConstSkillSetForTest(id, &row);
            loopsrv::ServerSend(server, conn, loopsrv::Msg{223, {loopsrv::Num(id), loopsrv::Num(1)}});
        }
        const std::vector<u32> bar = {kSpell, kAttack, 0, kThird, 0, 0, 0, 0};
        std::vector<u8> skills(32), copies(32, 0);
        std::memcpy(skills.data(), bar.data(), 32);
        loopsrv::ServerSend(server, conn,
                            loopsrv::Msg{220, {loopsrv::Num(world.agent), loopsrv::Num(8), loopsrv::Bytes(skills),
                                               loopsrv::Num(8), loopsrv::Bytes(copies), loopsrv::Num(1)}});
        EXPECT_TRUE(WaitFor([&] { return Store(3) == kThird; })) << Transcript();
        return conn;
    }
    u32 Store(u32 slot) {
        u32 skill = 0, copy = 0;
        if (SkillbarHas(world.agent)) ChCliGetSkillbarSlot(world.agent, slot, &skill, &copy);
        return skill;
    }
    u32 Bar() { return FrameFindChildByNameHash(view, StrHashIW(u"SkillBar")); }
    // A skill dropped on a slot as the toolkit delivers it.
    void Drop(u32 bar, u32 slot, GmSkDragData data) {
        u32 accepted = 0;
        FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&data), uintptr_t(&accepted), 0, 0};
        FrMsgSend(FrApiFrame(FrameGetChild(bar, slot)), FrMsgDragOver, uintptr_t(&m), 0);
        EXPECT_EQ(accepted, 3u) << data.skill << " onto " << slot;
        if (accepted) FrMsgSend(FrApiFrame(FrameGetChild(bar, slot)), FrMsgDrop, uintptr_t(&m), 0);
        Steps(4);
    }
    u32 ImageChild(u32 slot, u32 child) {
        const u32 s = FrameGetChild(Bar(), slot);
        const u32 image = s ? FrameGetChild(s, kGmSkBarSlotImage) : 0;
        return image ? FrameGetChild(image, child) : 0;
    }
};

TEST_F(KcUiSkillLoopTest, InAnOutpostTheBarIsEditedOnTheServer) {
    const u32 conn = Enter(0);
    ASSERT_NE(conn, 0u);
    // A bar of the deck builder's style.
    const u32 deck = FrameCreate(view, 0x4500, 9100, GmSkBarProc, 0, nullptr);
    FrameSendMessage(deck, GM_SKBAR_MSG_AGENT, world.agent, 0);
    size_t at = Mark();
    Drop(deck, 2, {kSpell, world.agent, 0});
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 101, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 101, at)[0].fields[1].num, kSpell);
    at = Mark();
    Drop(deck, 1, {kSpell, world.agent, 2});
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 100, at).empty(); })) << Transcript();
    // A skill from outside the bar onto the world view's bar.
    at = Mark();
    Drop(Bar(), 4, {kThird, world.agent, kGmSkDragOutside});
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 98, at).empty(); })) << Transcript();
    const loopsrv::Msg put = Got(conn, 98, at).back();
    EXPECT_EQ(put.fields[1].num, 4u);
    EXPECT_EQ(put.fields[2].num, kThird);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiSkillLoopTest, InAnInstanceTheKeyUsesASlotAndTheAnswersReachIt) {
    const u32 conn = Enter(1);
    ASSERT_NE(conn, 0u);
    // 1 to 8 of the default key map are the slots: 4 is the fourth.
    size_t at = Mark();
    host::InjectVk(host::WinId(window), '4', true);
    Steps(2);
    host::InjectVk(host::WinId(window), '4', false);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 77, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 77, at)[0].fields[0].num, kThird);
    ASSERT_TRUE(WaitFor([&] { return ImageChild(3, GM_SKIMAGE_CHILD_ANIM_MARKER) != 0; })) << "pending";
    // The role answers: the marker clears, the recharge clock runs.
    loopsrv::ServerSend(server, conn,
                        loopsrv::Msg{228, {loopsrv::Num(world.agent), loopsrv::Num(kThird), loopsrv::Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return ImageChild(3, GM_SKIMAGE_CHILD_ANIM_MARKER) == 0; }));
    loopsrv::ServerSend(server, conn,
                        loopsrv::Msg{231, {loopsrv::Num(world.agent), loopsrv::Num(kThird), loopsrv::Num(0),
                                           loopsrv::Num(5)}});
    ASSERT_TRUE(WaitFor([&] { return ImageChild(3, GM_SKIMAGE_CHILD_CLOCK) != 0; }));
    // A charge gain fills the adrenaline of the slots that are not recharging.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{209, {loopsrv::Num(world.agent), loopsrv::Num(25)}});
    ASSERT_TRUE(WaitFor([&] { return ChCliGetSkillbarCharge(world.agent, 1) > 0; })) << Transcript();
    EXPECT_NE(ImageChild(1, GM_SKIMAGE_CHILD_ADRENALINE), 0u);
    EXPECT_EQ(ChCliGetSkillbarCharge(world.agent, 3), 0u);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The compass against the loopback server (CompassScenario): the test plays
// the game role, sending the server's one-off records and answering the
// client's flag commands (31, 32) and lines (50) as the server would. The
// test map (row 0, an outpost) lies on region 2's tiles at (992, 992); the
// instance (row 1) shows its own picture.
class KcUiCompassLoopTest : public KcUiWorldActTest {
protected:
    static loopsrv::Field Point(float x, float y) { return kvtest::Pt(x, y); }
    static loopsrv::Field Float(float f) { return kvtest::F32(f); }
    u32 Enter(u32 map, u32 mapFile, u32 instance) {
        world.mapId = map;
        world.mapFile = mapFile;
        world.instance = instance;
        loopsrv::ServerSetWorldScenario(server, world);
        const u32 conn = IntoTheWorld();
        compass = view ? FrameFindChildByNameHash(view, StrHashIW(u"Compass")) : 0;
        EXPECT_NE(compass, 0u);
        EXPECT_TRUE(WaitFor([&] { return Parts().target != nullptr; })) << "painted";
        return conn;
    }
    CompassParts Parts() {
        CompassParts p{};
        if (compass) CompassGetParts(compass, &p);
        return p;
    }
    u32 MarkerShown(u32 key) {
        const CCompassMarker* m = Parts().markers;
        return m && m->Entries().size() > key ? m->Entries()[key].visible : 0;
    }
    void Send(u32 conn, u32 code, std::vector<loopsrv::Field> fields) {
        loopsrv::ServerSend(server, conn, loopsrv::Msg{code, std::move(fields)});
    }
    // A marker record of the server (142): on the map (flag bit 1).
    void Marker(u32 conn, u32 key, float x, float y) {
        Send(conn, 142, {loopsrv::Num(key), Point(x, y), loopsrv::Num(world.plane), loopsrv::Num(0),
                         loopsrv::Num(kCompassMarkerOnMap), loopsrv::Num(0), loopsrv::Text(u"Mark")});
    }
    // The flag mode's drag ends on the disc at the drawn place of a marker:
    // the drop as the toolkit delivers it, then the drag's end.
    void DropOnMarker(u32 key) {
        const CCompassMarker::Entry e = Parts().markers->Entries()[key];
        FrDragMsg m{e.drawn[0], e.drawn[1], 0, 0, 0, 0, 0};
        FrMsgSend(FrApiFrame(compass), FrMsgDrop, uintptr_t(&m), 0);
        FrameEndDrag();
    }
    void NoBadRecords() {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    u32 compass = 0;
};

TEST_F(KcUiCompassLoopTest, InTheOutpostMarkersFollowTheExploredGridAndTheArrowPointsAtTheQuest) {
    const u32 conn = Enter(0, world.mapFile, 0);
    ASSERT_NE(conn, 0u);
    // The explored grid: 64 x 64 cells of 32 region texels, sent run-length
    // coded in bands of 16 rows: rows 16 to 31 explored. The map's texels
    // (992 to 1056) span cells 31 and 32 each way: its northern half (world
    // y > 0, cell row 31) is explored, its southern half (row 32) is not.
    const std::vector<u8> grid = {5, 0, 255, 255, 255, 255, 4,     6, 0, 0, 255, 255, 255, 255, 3,
                                  5, 0, 255, 255, 255, 255, 4,     5, 0, 255, 255, 255, 255, 4};
    std::vector<u8> words((grid.size() + 3) / 4 * 4, 0);
    std::copy(grid.begin(), grid.end(), words.begin());
    Send(conn, 140, {loopsrv::Num(64), loopsrv::Num(64), loopsrv::Num(u32(grid.size()))});
    Send(conn, 139, {loopsrv::Num(u32(words.size() / 4)), loopsrv::Bytes(words)});
    Marker(conn, 1, -1500, 1500);  // explored
    Marker(conn, 2, 1500, -1500);  // not explored
    ASSERT_TRUE(WaitFor([&] { return MarkerShown(1) == 1; })) << Transcript();
    EXPECT_EQ(MarkerShown(2), 0u);
    // The server marks the southern cell (and its neighbours).
    Send(conn, 141, {loopsrv::Num(32), loopsrv::Num(32)});
    ASSERT_TRUE(WaitFor([&] { return MarkerShown(2) == 1; })) << Transcript();
    // A quest far north-east, made active: the arrow on the rim points at it.
    const float quest[2] = {7000, 6000};
    Send(conn, 74, {loopsrv::Num(5), Point(quest[0], quest[1]), loopsrv::Num(world.plane), loopsrv::Num(0),
                    loopsrv::Num(0), loopsrv::Text(u"Quest"), loopsrv::Text(u""), loopsrv::Text(u""),
                    loopsrv::Num(0)});
    u32 active = 0;
    ASSERT_TRUE(WaitFor([&] {
        ChCliGetActiveQuest(&active, nullptr, nullptr);
        return active == 5 && Parts().target->QuestShown();
    })) << "active " << active << "\n" << Transcript();
    ASSERT_TRUE(WaitFor([&] { return Parts().target->QuestIsArrow(); }));
    const CompassParts p = Parts();
    const CompassView v{{p.centre[0], p.centre[1]}, {p.direction[0], p.direction[1]}};
    float o[2], rim[2];
    CompassOffset(v, quest, o);
    CompassClamp(o, kCompassDiscRadius);
    const float side = std::min(p.disc[2] - p.disc[0], p.disc[3] - p.disc[1]);
    CompassToCanvas(v, o, side, side, p.disc[1], rim);
    EXPECT_NEAR(p.target->QuestAt()[0], rim[0], 0.5f);
    EXPECT_NEAR(p.target->QuestAt()[1], rim[1], 0.5f);
    NoBadRecords();
}

TEST_F(KcUiCompassLoopTest, InTheInstanceTheFlagsGoToTheServerAndLinesComeBack) {
    const u32 conn = Enter(1, ContentIds::TestMapInstance, 1);
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(Parts().buttons, nullptr) << "no hero yet";
    // One hero of the party, standing beside the own character; the own
    // party led by the player.
    const u32 hero = 2, heroAgent = 77;
    const float inf = __builtin_inff();
    Send(conn, 116, {loopsrv::Num(hero), loopsrv::Num(3), loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0),
                     loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0)});
    Send(conn, 34, {loopsrv::Num(heroAgent), loopsrv::Num(kChCliPlayerBase + 9), loopsrv::Num(1), loopsrv::Num(0),
                    Point(world.spawn[0] + 200, world.spawn[1]), loopsrv::Num(0), Point(1, 0), loopsrv::Num(0),
                    Float(100), Float(1), Float(10), loopsrv::Num(0), Float(0), loopsrv::Num(0), loopsrv::Num(0),
                    loopsrv::Num(1000), loopsrv::Num(0), Point(0, 0), Point(inf, inf), loopsrv::Num(0),
                    loopsrv::Num(0), Point(inf, inf), loopsrv::Num(0)});
    Send(conn, 115, {loopsrv::Num(hero), loopsrv::Num(heroAgent), loopsrv::Num(0), loopsrv::Num(0)});
    Send(conn, 436, {loopsrv::Num(0), loopsrv::Num(1)});
    ASSERT_TRUE(WaitFor([&] { return Parts().buttons != nullptr; })) << Transcript();
    // A marker to drop the flags on.
    const float mark[2] = {world.spawn[0] + 900, world.spawn[1] + 400};
    Send(conn, 142, {loopsrv::Num(3), Point(mark[0], mark[1]), loopsrv::Num(world.plane), loopsrv::Num(0),
                     loopsrv::Num(kCompassMarkerOnMap | kCompassMarkerShown), loopsrv::Num(0),
                     loopsrv::Text(u"Mark")});
    ASSERT_TRUE(WaitFor([&] { return MarkerShown(3) == 1; })) << Transcript();
    // The party flag's hotkey, then a drop on the marker: 32 at the marker.
    Bind(214, 'Z');
    Bind(215, 'X');
    const struct {
        u32 key, mode, code;
    } flags[] = {{'Z', 0, 32}, {'X', 1, 31}};
    for (const auto& f : flags) {
        size_t at = Mark();
        host::InjectVk(host::WinId(window), f.key, true);
        Steps(2);
        host::InjectVk(host::WinId(window), f.key, false);
        ASSERT_TRUE(WaitFor([&] { return Parts().mode == f.mode; })) << "the hotkey's mode";
        DropOnMarker(3);
        ASSERT_TRUE(WaitFor([&] { return !Got(conn, f.code, at).empty(); })) << Transcript();
        const loopsrv::Msg sent = Got(conn, f.code, at)[0];
        const std::vector<float> p = Floats(sent.fields[f.code == 31 ? 1 : 0]);
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[0], mark[0]);
        EXPECT_EQ(p[1], mark[1]);
        if (f.code == 31) EXPECT_EQ(sent.fields[0].num, heroAgent);
        // The server's answer: the flag stands (104 for the party, 103 for the hero).
        if (f.code == 32)
            Send(conn, 104, {Point(p[0], p[1]), loopsrv::Num(world.plane)});
        else
            Send(conn, 103, {loopsrv::Num(heroAgent), Point(p[0], p[1]), loopsrv::Num(world.plane)});
        ASSERT_TRUE(WaitFor([&] { return Parts().canvas->FlagShown(f.mode); })) << Transcript();
    }
    // A line drawn on the disc reaches the server as 50.
    CCompassCanvas* canvas = Parts().canvas;
    const CompassParts p = Parts();
    const float side = p.disc[3] - p.disc[1];
    const float from[2] = {side * 0.45f, p.disc[1] + side * 0.5f};
    size_t at = Mark();
    canvas->StrokeBegin(from, 0);
    for (u32 i = 1; i <= 6; ++i) {
        const float q[2] = {from[0] + i * side * 0.02f, from[1] + i * side * 0.01f};
        canvas->StrokeMove(q);
        Steps(2);
    }
    canvas->StrokeEnd(from);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 50, at).empty(); })) << Transcript();
    EXPECT_GE(Got(conn, 50, at)[0].fields.size(), 2u);
    // Another member's line (147) and ping (148) replay on the disc.
    const s32 base[2] = {s32(world.spawn[0] / 96), s32(world.spawn[1] / 96)};
    std::vector<u8> cells;
    for (const auto& c : {std::array<s32, 2>{base[0], base[1]}, std::array<s32, 2>{base[0] + 5, base[1]},
                          std::array<s32, 2>{base[0] + 10, base[1] + 2}}) {
        const u32 e = (u32(c[0]) & 0xFFFF) | (u32(c[1]) << 16);
        for (u32 k = 0; k < 4; ++k) cells.push_back(u8(e >> (8 * k)));
    }
    const size_t before = canvas->Strokes().size();
    Send(conn, 147, {loopsrv::Num(6), loopsrv::Num(21), loopsrv::Num(3), loopsrv::Bytes(cells)});
    ASSERT_TRUE(WaitFor([&] { return canvas->Strokes().size() > before; })) << Transcript();
    Send(conn, 148, {loopsrv::Num((u32(base[0]) & 0xFFFF) | (u32(base[1]) << 16)), loopsrv::Num(0xFF00FF00u)});
    ASSERT_TRUE(WaitFor([&] { return !canvas->Pings().empty(); })) << Transcript();
    NoBadRecords();
}

// Chat against the loopback server: typed lines on every tab and a whisper
// reach the game role as 106 with their prefixes; lines the role sends show
// in the log, and a template link there opens the template.
std::vector<std::u16string> s_templates;
u32 TemplateRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_TEMPLATE_OPEN && w) {
        s_templates.push_back(reinterpret_cast<const GmChatTemplateOpen*>(w)->code);
        s_templates.push_back(reinterpret_cast<const GmChatTemplateOpen*>(w)->name);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class KcUiChatLoopTest : public KcUiWorldActTest {
protected:
    u32 Chat() { return FrameFindChildByNameHash(view, StrHashIW(u"Chat")); }
    u32 Edit() { return FrameGetChild(Chat(), kGmChatChildMessage); }
    void Key(u32 edit, u32 key, u32 modifiers = 0) {
        const FrKeyMsg k{key, 0, modifiers};
        FrameNotifyParent(edit, 13, reinterpret_cast<uintptr_t>(&k), 0);
    }
    void Type(const std::u16string& text) {
        CtlEditSetText(Edit(), text.c_str());
        FrameNotifyParent(Edit(), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    // The shown text of the log's newest line.
    std::u16string Newest() {
        const u32 list = GmChatLogGetList(FrameGetChild(Chat(), kGmChatChildLog));
        u32 f = 0, k = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_LAST, 0, &f, &k);
        if (!f) return {};
        TArray<char16_t> t(128);
        CtlTextMlGetText(FrameGetChild(f, 0), &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    static std::u16string Words(const u16* coded) {
        std::u16string s;
        for (const u16* p = coded; p && *p; ++p) s += char16_t(*p);
        return s;
    }
    // The first piece of a link in the markup of the log's newest line.
    u32 LinkPiece(u32 value) {
        const u32 list = GmChatLogGetList(FrameGetChild(Chat(), kGmChatChildLog));
        u32 item = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_LAST, 0, &item, &key);
        const u32 markup = item ? FrameGetChild(item, 0) : 0;
        for (u32 c = markup ? FrameGetRelative(markup, FR_REL_FIRST_SIBLING, 0) : 0; c;
             c = FrameGetRelative(markup, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == CTL_TEXT_ML_CHILD_LINK_PIECE && FrameGetUserValue(c) == value) return c;
        return 0;
    }
    std::u16string EditText(u32 id) {
        char16_t b[64] = {};
        CtlEditGetText(FrameGetChild(Chat(), id), 64, b);
        return b;
    }
};

TEST_F(KcUiChatLoopTest, TypedLinesReachTheServerAndServerLinesShowWithLinks) {
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_NE(Chat(), 0u);
    size_t at = Mark();
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN, 0, 0);
    const std::pair<u32, const char16_t*> tabs[] = {{49, u"all"}, {53, u"alliance"}, {50, u"guild"},
                                                     {51, u"team"}, {52, u"trade"}};
    for (const auto& [key, text] : tabs) {
        Type(u"");
        Key(Edit(), key, 4);
        Type(text);
        Key(Edit(), 20);
        FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN, 0, 0);
    }
    FrameSendMessage(Chat(), GM_CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(u"Bob"), 0);
    Type(u"psst");
    Key(Edit(), 20);
    ASSERT_TRUE(WaitFor([&] { return Got(conn, 106, at).size() >= 6; })) << Transcript();
    std::vector<std::u16string> lines;
    for (const loopsrv::Msg& m : Got(conn, 106, at)) lines.push_back(m.fields[0].text);
    const std::vector<std::u16string> want = {u"!all", u"%alliance", u"@guild", u"#team", u"$trade", u"\"Bob,psst"};
    EXPECT_EQ(lines, want);

    // A named line with a template group, then a player's line.
    const u32 recorder = FrameCreate(0, 0, 0x7777, TemplateRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_TEMPLATE_OPEN);
    AcctSkillTemplate t{};
    t.primary = 1;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&t, code);
    const std::u16string body = u"try [Fire build;" + std::u16string(code) + u"]";
    loopsrv::ServerSend(server, conn, loopsrv::Msg{94, {loopsrv::Text(Words(TextFormat(8, {TextStr(7, body.c_str())})))}});
    loopsrv::ServerSend(server, conn, loopsrv::Msg{97, {loopsrv::Num(0), loopsrv::Text(u"Dee"), loopsrv::Text(u"")}});
    ASSERT_TRUE(WaitFor([&] { return Newest().find(u"<a=2") != std::u16string::npos; })) << Transcript();
    const std::u16string shown = Newest();
    EXPECT_NE(shown.find(u"Dee"), std::u16string::npos);
    EXPECT_NE(shown.find(u"Fire build"), std::u16string::npos);
    // With its filters open the chat shows its history and takes the mouse:
    // the player clicks the link, then the sender's name.
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_FILTERS, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return LinkPiece(2) && LinkPiece(1) && FrameIsDisplayed(LinkPiece(2)); }))
        << "the line is laid out with its links";
    Click(LinkPiece(2));
    ASSERT_TRUE(WaitFor([&] { return s_templates.size() >= 2; })) << "the link opens the template";
    ASSERT_EQ(s_templates.size(), 2u);
    EXPECT_EQ(s_templates[0], code);
    EXPECT_EQ(s_templates[1], u"Fire build");
    // The code window the link opened closes again, and the chat is in reach.
    for (u32 row = kGmRowTemplateFirst; row < kGmRowTemplateFirst + 7; ++row) GmViewWindowShow(view, row, 0, 0);
    Steps(2);
    Click(LinkPiece(1));
    ASSERT_TRUE(WaitFor([&] { return EditText(kGmChatChildName) == u"Dee"; })) << "the sender's name starts a whisper";
    at = Mark();
    Type(u"hello");
    Key(Edit(), 20);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 106, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 106, at)[0].fields[0].text, u"\"Dee,hello");
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// Trades between the player and a second player against the loopback
// server's trade partner: the partner's invitation or the player's own ask,
// both offers, the acceptance over a customised item, the lock and the
// completion, and the partner's refusal and change of mind. The server plays
// the partner; the test plays the player through the window layer.
struct TradeRecord {
    std::vector<std::vector<u16>> chat;  // notice lines
    std::vector<std::u16string> sounds;
};
TradeRecord& Traded() {
    static TradeRecord r;
    return r;
}

// The notice lines of the chat.
u32 TradeRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_CHAT_LINE) {
        const auto* line = reinterpret_cast<const CommCliChatLine*>(w);
        if (line && line->kind == kCommKindNotice) {
            std::vector<u16> words;
            for (const u16* p = line->text; p && *p; ++p) words.push_back(*p);
            Traded().chat.push_back(words);
        }
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// How many recorded notice lines begin with a text.
size_t NoticeLines(u32 text) {
    const u16* head = TextGet(text);
    std::vector<u16> id;
    for (const u16* p = head; p && *p; ++p) id.push_back(*p);
    return size_t(std::count_if(Traded().chat.begin(), Traded().chat.end(), [&](const std::vector<u16>& line) {
        return line.size() >= id.size() && std::equal(id.begin(), id.end(), line.begin());
    }));
}

class KcUiTradeLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kPartner = 7, kPartnerAgent = 60, kBag = 41, kItem = 10;
    KcUiTradeLoopTest() {
        partner.enabled = true;
        partner.player = kPartner;
        partner.agent = kPartnerAgent;
        partner.name = u"Bren";
        // Two items, the first with a text of its own, and 12,500 gold.
        partner.goods = {{20, 77, 1, u"Thing", u"Mine"}, {21, 77, 1, u"Thing", u""}};
        partner.gold = 12500;
    }
    // A trade leaves a second player beside the entry and the server's trade
    // state behind: the world is not handed on.
    void TearDown() override {
        ISndMain::SetPlayTrace(nullptr);
        GmApiSetOwnerLookupForTest(nullptr);
        Traded() = {};
        TearDownWorld();
    }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Into the world beside the partner, with an item in the player's bag
    // and 3,000 gold; the chat and the sounds recorded.
    u32 Start() {
        using loopsrv::Num;
        Traded() = {};
        loopsrv::ServerSetTradePartnerScenario(server, partner);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        Send(conn, {328, {Num(world.agent), Num(0)}});
        Send(conn, {323, {Num(world.agent), Num(1), Num(1), Num(kBag), Num(20), Num(0)}});
        Send(conn, {355, {Num(kItem), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
        Send(conn, {357, {Num(kItem), Num(0), Num(1), loopsrv::Text(u"Thing"), Num(0)}});
        Send(conn, {322, {Num(world.agent), Num(kItem), Num(kBag), Num(0)}});
        Send(conn, {324, {Num(world.agent), Num(3000)}});
        EXPECT_TRUE(WaitFor([&] {
            return AvIsAgentValid(kPartnerAgent) != 0 && ItCliItemExists(21) && ItCliItemExists(kItem);
        })) << Transcript();
        const u32 recorder = FrameCreate(0, 0, 0x7778, TradeRecorderProc, 0, nullptr);
        FrameRegisterNotify(recorder, UI_MSG_CHAT_LINE);
        ISndMain::SetPlayTrace([](const char16_t* name, u32) { Traded().sounds.push_back(name); });
        return conn;
    }
    u32 Trade() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowTrade); }
    u32 Child(u32 id) { return FrameGetChild(Trade(), id); }
    GmTradeView State() {
        GmTradeView v{};
        if (const u32 t = Trade()) GmTradeGetView(t, &v);
        return v;
    }
    GmTradeCartView Cart(u32 id) {
        GmTradeCartView c{};
        GmTradeCartGetView(Child(id), &c);
        return c;
    }
    // Clicks a button of the window once it shows and takes clicks.
    void PressButton(u32 id) {
        ASSERT_TRUE(WaitFor([&] { return Child(id) && FrameIsDisplayed(Child(id)) && FrameIsEnabled(Child(id)); }))
            << "button " << id << " in state " << State().state;
        Click(Child(id));
    }
    // The partner answers the invitation's prompt: "BtnView" opens the trade.
    void AnswerTheInvitation(u32 conn) {
        const size_t at = Mark();
        Send(conn, {0, {loopsrv::Num(kPartner)}});
        ASSERT_TRUE(WaitFor([&] { return Trade() != 0 && !Got(conn, 0, at).empty(); })) << Transcript();
        EXPECT_EQ(State().state, u32(kGmTradeStatePrompt));
        EXPECT_EQ(State().partner, kPartner);
        PressButton(kGmTradeBtnView);
        ASSERT_TRUE(WaitFor([&] { return State().state == kGmTradeStateEditing; })) << Transcript();
    }
    // Accepts and answers the confirmation for the customised item with yes.
    void AcceptWithConfirmation(u32 conn) {
        const size_t at = Mark();
        PressButton(kGmTradeBtnAccept);
        ASSERT_TRUE(WaitFor([&] { return Child(kGmTradeConfirm) != 0; })) << Transcript();
        EXPECT_TRUE(Got(conn, 7, at).empty()) << "nothing before the answer";
        FrameNotifyParent(Child(kGmTradeConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return !Got(conn, 7, at).empty(); })) << Transcript();
    }
    // Types into one of the gold entry's edits as the player does.
    void TypeGold(u32 edit, const char16_t* text) {
        const u32 e = FrameGetChild(Child(kGmTradeGoldEditPlayer), edit);
        CtlEditSetText(e, text);
        FrameNotifyParent(e, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    u32 PlayerGold() { return FrameSendMessage(Child(kGmTradeGoldEditPlayer), GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0); }
    // The client's trade messages as the partner received them: code and words.
    std::vector<std::vector<u32>> TradeTranscript() {
        std::vector<std::vector<u32>> out;
        for (const loopsrv::Msg& m : loopsrv::ServerTradeMessages(server)) {
            std::vector<u32> words{m.code};
            for (const loopsrv::Field& f : m.fields) words.push_back(f.num);
            out.push_back(words);
        }
        return out;
    }
    size_t ChatLines(u32 text) { return NoticeLines(text); }
    size_t Sounded(u32 file) {
        char16_t name[8] = {};
        FileIdToName(file, name);
        return size_t(std::count(Traded().sounds.begin(), Traded().sounds.end(), std::u16string(name)));
    }
    void ExpectNoBadInput() {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    loopsrv::TradePartnerScenario partner;
};

TEST_F(KcUiTradeLoopTest, ThePartnersInvitationEndsInACarriedOutTrade) {
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    // 1. The invitation shows the prompt; "BtnView" opens the trade beside
    // the inventory.
    AnswerTheInvitation(conn);
    if (HasFatalFailure()) return;
    EXPECT_NE(FrameGetChild(view, kGmChildInventory), 0u) << "the inventory opens beside it";
    // 2. An item offered (2), gold above what is carried clamps, then a
    // valid amount, and the offer submitted (3).
    u32 accepted = 0;
    const FrDragMsg drop{1, 1, 5, kItem, uintptr_t(&accepted), 0, 0};
    const u32 slots = FrameGetChild(Child(kGmTradeCartPlayer), kGmTradeCartSlots);
    FrMsgSend(FrFrameFromId(FrameGetChild(slots, 6)), FrMsgDrop, uintptr_t(&drop), 0);
    ASSERT_TRUE(WaitFor([&] { return State().transaction == 0 && Cart(kGmTradeCartPlayer).count == 1; }))
        << Transcript();
    TypeGold(kGmGoldEditPlat, u"9");
    EXPECT_LE(PlayerGold(), 3000u) << "never more than is carried";
    TypeGold(kGmGoldEditPlat, u"1");
    TypeGold(kGmGoldEditGold, u"250");
    EXPECT_EQ(PlayerGold(), 1250u);
    PressButton(kGmTradeBtnModify);
    ASSERT_TRUE(WaitFor([&] { return State().state == kGmTradeStateSubmitted && State().transaction == 0; }))
        << Transcript();
    // 3. The partner's offer shows: two items and its gold.
    ASSERT_TRUE(WaitFor([&] { return Cart(kGmTradeCartPartner).count == 2; })) << Transcript();
    EXPECT_TRUE(FrameIsVisible(Child(kGmTradeCartPartner)));
    EXPECT_TRUE(FrameIsVisible(Child(kGmTradeGoldPartner)));
    u32 gold = 0, count = 0;
    const TrdCliEntry* entries = nullptr;
    TrdCliGetPartnerOffer(&gold, &count, &entries);
    EXPECT_EQ(gold, 12500u);
    // 4. Accepting asks about the customised item; yes sends 7.
    AcceptWithConfirmation(conn);
    if (HasFatalFailure()) return;
    // 5. The lock, then the trade carried out: the window closes with a
    // line for each side's offer and the trade's sound.
    ASSERT_TRUE(WaitFor([&] { return Trade() == 0; })) << Transcript();
    EXPECT_EQ(ChatLines(1100), 1u) << "what the partner gave";
    EXPECT_EQ(ChatLines(1101), 1u) << "what the player gave";
    EXPECT_EQ(ChatLines(1113), 0u);
    EXPECT_EQ(Sounded(134909), 1u);
    // The client's trade messages, as the partner saw them: the invitation's
    // answer, the item, the submit and the acceptance, once each.
    const std::vector<std::vector<u32>> want = {{0, kPartner}, {2, kItem, 1}, {3, 1250}, {7}};
    EXPECT_EQ(TradeTranscript(), want) << Transcript();
    // A blow of the own character on the partner floats its number over it.
    Send(conn, {165, {loopsrv::Num(16), loopsrv::Num(kPartnerAgent), loopsrv::Num(world.agent),
                      loopsrv::Num(std::bit_cast<u32>(-0.1f))}});
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(view, kAtBaseFloat + kPartnerAgent) != 0; })) << Transcript();
    ExpectNoBadInput();
}

// The player asks with "BtnTrade" over the selected partner (80); the partner
// changes its offer once after the player accepted: the window goes back to
// the submitted step, warns, and a second acceptance carries the trade out.
TEST_F(KcUiTradeLoopTest, ThePlayerAsksAndThePartnerChangesItsOfferAfterTheAcceptance) {
    partner.changeAfterAccept = true;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    // The partner under the mouse and selected shows the button, whose click
    // asks for a trade with it; the selection keeps it while the mouse moves
    // onto the button.
    const u32 button = FrameGetChild(view, kGmChildBtnTrade);
    ASSERT_TRUE(WaitFor([&] {
        AvSetSelected(kPartnerAgent);
        AvSelectSetHover(kPartnerAgent);
        return button && FrameIsDisplayed(button);
    })) << "the trade button shows";
    Click(button);
    ASSERT_TRUE(WaitFor([&] { return State().state == kGmTradeStateEditing; })) << Transcript();
    EXPECT_EQ(State().partner, kPartner);
    PressButton(kGmTradeBtnModify);
    ASSERT_TRUE(WaitFor([&] {
        return State().state == kGmTradeStateSubmitted && State().transaction == 0 &&
               Cart(kGmTradeCartPartner).count == 2;
    })) << Transcript();
    AcceptWithConfirmation(conn);
    if (HasFatalFailure()) return;
    // The partner withdrew and offered again: back to the submitted step,
    // with the warning over its offer.
    ASSERT_TRUE(WaitFor([&] {
        return State().state == kGmTradeStateSubmitted && (State().partnerFlags & 2) &&
               Cart(kGmTradeCartPartner).count == 2;
    })) << Transcript();
    EXPECT_TRUE(FrameIsVisible(Child(kGmTradeTxtWarnModified))) << "the warning shows";
    AcceptWithConfirmation(conn);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Trade() == 0; })) << Transcript();
    EXPECT_EQ(ChatLines(1100), 1u);
    EXPECT_EQ(ChatLines(1101), 0u) << "the player gave nothing";
    EXPECT_EQ(Sounded(134909), 1u);
    const std::vector<std::vector<u32>> want = {{80, kPartnerAgent}, {3, 0}, {7}, {7}};
    EXPECT_EQ(TradeTranscript(), want) << Transcript();
    ExpectNoBadInput();
}

// The partner refuses the player's submit: the window stays on the editing
// step with its controls back, and the player cancels the trade.
TEST_F(KcUiTradeLoopTest, ARefusedSubmitLeavesTheOfferOpenAndCancelEndsTheTrade) {
    partner.refuse = 3;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    AnswerTheInvitation(conn);
    if (HasFatalFailure()) return;
    const size_t at = Mark();
    PressButton(kGmTradeBtnModify);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 3, at).empty() && State().transaction == 0; })) << Transcript();
    Steps(4);
    EXPECT_EQ(State().state, u32(kGmTradeStateEditing));
    EXPECT_TRUE(FrameIsEnabled(Child(kGmTradeBtnModify))) << "the controls take input again";
    EXPECT_TRUE(FrameIsEnabled(Child(kGmTradeGoldEditPlayer)));
    PressButton(kGmTradeBtnCancel);
    ASSERT_TRUE(WaitFor([&] { return Trade() == 0; })) << Transcript();
    EXPECT_EQ(ChatLines(1113), 1u) << "the trade was cancelled";
    EXPECT_EQ(ChatLines(1100), 0u);
    EXPECT_EQ(Sounded(134907), 1u);
    EXPECT_EQ(Sounded(134909), 0u);
    const std::vector<std::vector<u32>> want = {{0, kPartner}, {3, 0}, {1}};
    EXPECT_EQ(TradeTranscript(), want) << Transcript();
    ExpectNoBadInput();
}

// The inventory against the loopback server: the test, as the game role,
// sends the own inventory after the world scenario's entry and answers the
// item requests the way the server would, through the item channel's
// messages; the window is opened with its key and worked with the mouse's
// drags, presses and buttons.
class KcUiInventoryLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kEquipBag = 50, kBagId = 41, kAuxBag = 56, kStorageId = 70;
    static constexpr u32 kBagItem = 100;
    enum : u32 {
        kStack = 10, kSword = 11, kJunk = 12, kKit = 13, kComponent = 14, kTarget = 15,
        kGift = 20, kGift2 = 21, kRune = 30, kRune2 = 31, kSplitOff = 40, kUpgraded = 41,
    };
    static constexpr u32 kUsable = 0x1000000, kSalvageable = 0x400000;
    // The registry rows of the storage, upgrade and salvage windows.
    static constexpr u32 kRowAccount = 18, kRowUpgrade = 22, kRowSalvage = 40;
    // The items move the server's inventory: the world is not handed on.
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    void Item(u32 conn, u32 item, u32 type, u32 flags = 0, u32 quantity = 1, std::vector<u32> modifiers = {}) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(0)}});
        std::vector<loopsrv::Field> info = {Num(item), Num(0), Num(quantity), loopsrv::Text(u"Thing"),
                                            Num(u32(modifiers.size()))};
        for (u32 m : modifiers) info.push_back(loopsrv::Num(m));
        Send(conn, {357, info});
    }
    static u32 Modifier(u32 id, u32 value) { return (id << 20) | (value << 8); }
    // The elements of an array field, after its count.
    static loopsrv::Field Longs(std::vector<u32> values) {
        std::vector<u8> b(values.size() * 4);
        if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
        return loopsrv::Bytes(b);
    }
    void Place(u32 conn, u32 item, u32 bag, u32 slot) {
        Send(conn, {322, {loopsrv::Num(world.agent), loopsrv::Num(item), loopsrv::Num(bag), loopsrv::Num(slot)}});
    }
    void Moved(u32 conn, u32 item, u32 bag, u32 slot) {
        Send(conn, {335, {loopsrv::Num(world.agent), loopsrv::Num(item), loopsrv::Num(bag), loopsrv::Num(slot)}});
    }
    void Bag(u32 conn, u32 kind, u32 index, u32 id, u32 slots, u32 item = 0) {
        using loopsrv::Num;
        Send(conn, {323, {Num(world.agent), Num(kind), Num(index), Num(id), Num(slots), Num(item)}});
    }
    // The server's one-off lines after the entry: the own inventory with two
    // carried bags, the equipment, gold, the storage panes and the
    // auxiliary bag with two items.
    void Stage(u32 conn) {
        using loopsrv::Num;
        Send(conn, {328, {Num(world.agent), Num(0)}});
        Bag(conn, 2, 0, kEquipBag, 9);
        for (u32 i = 0; i < 2; ++i) {
            Item(conn, kBagItem + i, 3);
            Bag(conn, 1, i, kBagId + i, 10, kBagItem + i);
        }
        Item(conn, kStack, 11, 0, 5);
        Item(conn, kSword, 2);
        Item(conn, kJunk, 11);
        Item(conn, kKit, 29, kUsable, 1, {Modifier(606, 2)});
        // The component fits weapons (modifier 603); the target can be
        // taken apart (modifier 603 of 46).
        Item(conn, kComponent, 8, kUsable | 0x10000, 1, {Modifier(603, 2)});
        Item(conn, kTarget, 2, kSalvageable, 1, {Modifier(603, 46)});
        const u32 placed[] = {kStack, kSword, kJunk, kKit, kComponent, kTarget};
        for (u32 i = 0; i < 6; ++i) Place(conn, placed[i], kBagId, i);
        for (u32 i = 7; i <= 15; ++i) Bag(conn, 4, i, kStorageId + i, 20);
        Send(conn, {324, {Num(world.agent), Num(3000)}});
        Bag(conn, 3, 0, kAuxBag, 4);
        Item(conn, kGift, 11);
        Item(conn, kGift2, 11);
        Place(conn, kGift, kAuxBag, 0);
        Place(conn, kGift2, kAuxBag, 1);
        Item(conn, kRune, 8);
        Item(conn, kRune2, 8);
    }
    u32 Inventory() { return FrameGetChild(view, kGmChildInventory); }
    u32 Row(u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); }
    u32 BagSlot(u32 slot) {
        const u32 pane = FrameGetChild(Inventory(), 0);
        return pane ? FrameGetChild(pane, kInvBagSlotFirst + slot) : 0;
    }
    u32 EquipSlot(u32 position) {
        return FrameGetChild(FrameGetChild(Inventory(), kInvChildEquipment), kInvEquipSlotFirst + position);
    }
    u32 SlotItem(u32 slot) {
        InvSlotView v{};
        return slot && InvSlotGetView(slot, &v) ? v.item : 0;
    }
    // A drag of kind carrying data dropped on a frame as the toolkit delivers
    // it: asked first, dropped only when taken; -> the answer.
    u32 Drop(u32 frame, u32 kind, uintptr_t data, u32 modifiers = 0) {
        if (!frame) return ADD_FAILURE() << "no frame to drop on", 0;
        u32 accepted = 0;
        FrDragMsg m{0, 0, kind, data, uintptr_t(&accepted), modifiers, 0};
        FrMsgSend(FrApiFrame(frame), FrMsgDragOver, uintptr_t(&m), 0);
        if (accepted) FrMsgSend(FrApiFrame(frame), FrMsgDrop, uintptr_t(&m), 0);
        Steps(4);
        return accepted;
    }
    // Text typed into an edit as its keys would leave it: the edit holds it
    // and tells its parent.
    void Type(u32 edit, const char16_t* text) {
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    void DoublePress(u32 slot) {
        const FrMouseMsg twice{0, 1, 10, 10, 1, 1, 0};
        FrMsgSend(FrApiFrame(slot), FrMsgMouseDown, uintptr_t(&twice), 0);
        Steps(2);
    }
    // The client's message since a mark, once it came.
    bool Came(u32 conn, u32 code, size_t at) {
        return WaitFor([&] { return !Got(conn, code, at).empty(); });
    }
    std::vector<u32> Words(const loopsrv::Msg& m) {
        std::vector<u32> out;
        for (const loopsrv::Field& f : m.fields) out.push_back(f.num);
        return out;
    }
};

TEST_F(KcUiInventoryLoopTest, TheInventoryIsWorkedAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(kRune2); })) << Transcript();
    // 1. The key of action 139 opens the inventory, and its slot keeps it open.
    Bind(139, 'I');
    Press('I');
    ASSERT_TRUE(WaitFor([&] { return Inventory() != 0; })) << Transcript();
    EXPECT_NE(PrIsWindowPosSet(61), 0u) << "the open state in slot 61";
    if (InvWindowOpenBag(Inventory()) != 0) FrameSendMessage(Inventory(), INV_MSG_OPEN_BAG, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(BagSlot(0)) == kStack; })) << "the first bag";
    // 2. The stack dragged with Shift to the second bag asks how many; 3 of
    // 5 go as a split (123). A plain drag moves (120).
    size_t at = Mark();
    const u32 bagRow = FrameGetChild(Inventory(), kInvChildBags);
    EXPECT_EQ(Drop(FrameGetChild(bagRow, 1), kInvDragItem, kStack, 4), u32(kInvDropMove));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildMoveSplit) != 0; })) << Transcript();
    const u32 prompt = FrameGetChild(view, kGmChildMoveSplit);
    Type(FrameGetChild(prompt, kGmItemSplitEdit), u"3");
    Click(FrameGetChild(prompt, kGmItemSplitOk));
    ASSERT_TRUE(Came(conn, 123, at)) << Transcript();
    EXPECT_EQ(FrameGetChild(view, kGmChildMoveSplit), 0u) << "the prompt goes with its answer";
    EXPECT_EQ(Words(Got(conn, 123, at)[0])[0], u32(kStack));
    Item(conn, kSplitOff, 11, 0, 3);
    Place(conn, kSplitOff, kBagId + 1, 0);
    Send(conn, {317, {Num(kStack), Num(2)}});
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kSplitOff) && ItCliGetItemQuantity(kStack) == 2; }));
    at = Mark();
    EXPECT_EQ(Drop(BagSlot(8), kInvDragItem, kJunk), u32(kInvDropMove));
    ASSERT_TRUE(Came(conn, 120, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 120, at)[0])[0], u32(kJunk));
    Moved(conn, kJunk, kBagId, 8);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(BagSlot(8)) == kJunk; })) << Transcript();
    // 3. A double press on the weapon equips it (55); after the server's
    // answer the equipment pane and the doll's agent wear it.
    at = Mark();
    DoublePress(BagSlot(1));
    ASSERT_TRUE(Came(conn, 55, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 55, at)[0])[0], u32(kSword));
    Moved(conn, kSword, kEquipBag, 0);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(EquipSlot(0)) == kSword; })) << Transcript();
    // 4. The helm selector, at "hidden" with no flags, asks for the helm
    // always shown (93: both helm bits); its option follows the server's
    // answer (241).
    const u32 helm = FrameGetChild(FrameGetChild(Inventory(), kInvChildEquipment), kInvEquipVisFirst + 1);
    ASSERT_NE(helm, 0u);
    EXPECT_EQ(InvVisibilityGetOption(helm), 3u);
    at = Mark();
    InvVisibilityChoose(helm, 0);
    ASSERT_TRUE(Came(conn, 93, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 93, at)[0]), (std::vector<u32>{0xC, 0xC}));
    EXPECT_EQ(InvVisibilityGetOption(helm), 3u) << "until the server answers";
    Send(conn, {241, {Num(0xC), Num(0xC)}});
    ASSERT_TRUE(WaitFor([&] { return InvVisibilityGetOption(helm) == 0; })) << Transcript();
    EXPECT_EQ(ChCliGetVisibilityFlags() & 0xC, 0xCu);
    // 5. The auxiliary bag, as the world view opens it when a map is entered
    // with items waiting: "AcceptAll" asks for the bag (121), and the window
    // closes when the server has moved both items out.
    GmViewWindowShow(view, kGmRowInvAuxiliary, 1, 0);
    const u32 aux = Row(kGmRowInvAuxiliary);
    ASSERT_NE(aux, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(aux, kInvAuxAccept)) != 0; }));
    at = Mark();
    Click(FrameGetChild(aux, kInvAuxAccept));
    ASSERT_TRUE(Came(conn, 121, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 121, at)[0])[0], kAuxBag);
    Moved(conn, kGift, kBagId + 1, 1);
    Moved(conn, kGift2, kBagId + 1, 2);
    ASSERT_TRUE(WaitFor([&] { return Row(kGmRowInvAuxiliary) == 0; })) << Transcript();
    // 6. The trash asks first, and destroys (111) after the confirmation.
    const u32 trash = FrameGetChild(bagRow, kInvBagsTrash);
    at = Mark();
    EXPECT_NE(Drop(trash, kInvDragItem, kJunk), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(trash, 0) != 0; })) << "the confirmation";
    EXPECT_TRUE(Got(conn, 111, at).empty()) << "nothing before the answer";
    Click(FrameGetChild(FrameGetChild(trash, 0), DLG_MSG_CHILD_BUTTON5));
    ASSERT_TRUE(Came(conn, 111, at)) << Transcript();
    EXPECT_EQ(FrameGetChild(trash, 0), 0u) << "the question goes with its answer";
    EXPECT_EQ(Words(Got(conn, 111, at)[0])[0], u32(kJunk));
    Send(conn, {354, {Num(0), Num(kJunk)}});
    ASSERT_TRUE(WaitFor([&] { return !ItCliItemExists(kJunk); })) << Transcript();
    // 7. The storage opens (132) with the four panes the account unlocks; a
    // deposit through the gold prompt moves gold (130), and an item dropped on
    // a tab moves into that pane (120).
    Send(conn, {132, {Num(world.agent), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowAccount) != 0; })) << Transcript();
    const u32 storage = Row(kRowAccount);
    const u32 pages = FrameGetChild(storage, kInvAccountPages);
    const u32 unlocked = InvAccountUnlockedPanes(0);
    EXPECT_EQ(unlocked, 4u) << "the test account owns every chapter: the most chapters unlock";
    for (u32 page = 0; page < 9; ++page) {
        const u32 tab = FrameGetChild(pages, ~page);
        if (tab) {
            EXPECT_EQ(FrameIsEnabled(tab) != 0, page < unlocked) << page;
        }
    }
    Click(FrameGetChild(storage, kInvAccountDeposit));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(storage, kInvAccountDepositPrompt) != 0; })) << Transcript();
    at = Mark();
    const u32 deposit = FrameGetChild(storage, kInvAccountDepositPrompt);
    // 1000 gold is one platinum.
    Type(FrameGetChild(FrameGetChild(deposit, kGmGoldSplitEdit), kGmGoldEditPlat), u"1");
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(deposit, kGmGoldSplitOk)));
    Click(FrameGetChild(deposit, kGmGoldSplitOk));
    ASSERT_TRUE(Came(conn, 130, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 130, at)[0]), (std::vector<u32>{2000, 1000}));
    at = Mark();
    EXPECT_NE(Drop(FrameGetChild(pages, ~1u), kInvDragItem, kSplitOff), 0u);
    ASSERT_TRUE(Came(conn, 120, at)) << Transcript();
    const std::vector<u32> moved = Words(Got(conn, 120, at)[0]);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[0], u32(kSplitOff));
    EXPECT_EQ(moved[1], kStorageId + kInvAccountFirstBag + 1) << "the second pane's bag";
    // The storage closes with its bags window; the first bag opens again.
    GmViewWindowShow(view, kRowAccount, 0, 0);
    GmViewWindowShow(view, kGmRowInvAggregate, 0, 0);
    Steps(2);
    if (InvWindowOpenBag(Inventory()) != 0) FrameSendMessage(Inventory(), INV_MSG_OPEN_BAG, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SlotItem(BagSlot(5)) == kTarget; })) << "the first bag again";
    // 8. The salvage kit dropped on an item starts the salvage (125); the
    // server's answer with two components opens "Salvage", and the first
    // component chosen sends 129.
    at = Mark();
    EXPECT_NE(Drop(BagSlot(5), kInvDragSalvageKit, kKit), 0u);
    ASSERT_TRUE(Came(conn, 125, at)) << Transcript();
    Send(conn, {360, {Num(world.agent), Num(kTarget), Num(2), Longs({kRune, kRune2})}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowSalvage) != 0; })) << Transcript();
    const u32 salvage = Row(kRowSalvage);
    EXPECT_EQ(InvSalvageGetSelected(salvage), 0u) << "the first component";
    at = Mark();
    Click(FrameGetChild(salvage, kInvSalvageBtnSalvage));
    ASSERT_TRUE(Came(conn, 129, at)) << Transcript();
    Send(conn, {361, {}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowSalvage) == 0; })) << Transcript();
    // 9. The upgrade component dropped on the worn weapon asks about the
    // weapon (134); the server's answer (367, 0x10000105) names the item
    // the upgrade makes and the client asks for the upgrade (133); the
    // server's 366 opens "InvUpgrade", and confirming sends 136 alone.
    at = Mark();
    EXPECT_EQ(Drop(EquipSlot(0), kInvDragUpgrade, kComponent), u32(kInvDropUpgrade));
    ASSERT_TRUE(Came(conn, 134, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 134, at)[0]), (std::vector<u32>{world.agent, kSword}));
    Item(conn, kUpgraded, 2);
    Send(conn, {367, {Num(world.agent), Num(kUpgraded), Num(1), Longs({kComponent})}});
    ASSERT_TRUE(Came(conn, 133, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 133, at)[0]), (std::vector<u32>{kUpgraded, kSword}));
    Send(conn, {366, {Num(0), Num(kUpgraded)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowUpgrade) != 0; })) << Transcript();
    at = Mark();
    Click(FrameGetChild(Row(kRowUpgrade), kInvUpgradeBtnConfirm));
    ASSERT_TRUE(Came(conn, 136, at)) << Transcript();
    EXPECT_EQ(Row(kRowUpgrade), 0u) << "the window goes at once";
    EXPECT_TRUE(Got(conn, 135, at).empty()) << "a confirmed upgrade is not also cancelled";
    // The item messages the server received, with their field words.
    for (u32 code : {55u, 93u, 111u, 121u, 123u, 129u, 130u, 133u, 134u, 136u})
        EXPECT_EQ(Got(conn, code).size(), 1u) << code << Transcript();
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// Character creation against the loopback server: character select's Create,
// the play-style page and the wizard's six states, with the test answering
// the creation connection's profession (102) and colour (138) requests as the
// server would, up to a created character that enters the world.
class KcUiCreationLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kAgent = 7, kBag = 50, kHeldPosition = 2;
    void SetUp() override {
        KcUiWorldActTest::SetUp();
        if (HasFatalFailure()) return;
        creation.enabled = true;
        creation.player = 3;
        creation.agent = kAgent;
        creation.equipBag = kBag;
        for (u32 p = 0; p < 7; ++p) {
            ASSERT_TRUE(manifest.ResolveDep("CrPreviewItem" + std::to_string(p) + "Model", &files[p]));
            worn[p] = 1001 + p;
            creation.items.push_back({worn[p], files[p], ItemType(p)});
        }
        creation.heldFile = BaseIdOf("CrPreviewItem" + std::to_string(kHeldPosition) + "Model");
        ASSERT_NE(creation.heldFile, 0u);
        creation.taken = {u"Rowan Vale"};
        loopsrv::ServerSetCreationScenario(server, creation);
    }
    // A sword in the main hand, a shield in the other, the rest as the server's default.
    static u32 ItemType(u32 position) { return position == 1 ? 24 : 2; }
    // The item the creation character's composite wears at a position.
    u32 Wearing(u32 position) {
        s32 slot = -1;
        FrameSendMessage(pregame, kUiPregameGetNewCharSlot, 0, uintptr_t(&slot));
        const UiChModel* model = slot >= 0 ? UiPregameGetSlotModel(u32(slot)) : nullptr;
        return model && model->GetComposite() ? CpsGetSlotItem(model->GetComposite(), position) : 0;
    }
    // A file's base id, as the file role serves it, from the content index.
    u32 BaseIdOf(const std::string& symbol) {
        std::ifstream index(contentDat.substr(0, contentDat.rfind('/')) + "/content-index.tsv");
        for (std::string line; std::getline(index, line);) {
            std::istringstream row(line);
            std::string id, base, name;
            if (row >> id >> base >> name && name == symbol) return u32(std::stoul(base, nullptr, 16));
        }
        return 0;
    }
    // Whether the server answered every request of the creation connection:
    // each profession (102) with 185, each colour (138) with the new item's
    // last record (354 {item, 0}).
    bool Answered() {
        size_t professions = 0, colours = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) {
            if (e.kind != loopsrv::EventKind::Sent || e.conn != conn) continue;
            if (e.msg.code == 185) ++professions;
            if (e.msg.code == 354 && e.msg.fields.size() == 2 && e.msg.fields[1].num == 0) ++colours;
        }
        // The greeting's own 185 is none of the answers.
        return professions == Got(conn, 102).size() + 1 && colours == Got(conn, 138).size();
    }
    // The item worn at a position as the server last placed it.
    u32 Placed(u32 position) {
        u32 item = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Sent && e.conn == conn && e.msg.code == 322 && e.msg.fields.size() == 4 &&
                e.msg.fields[3].num == position)
                item = e.msg.fields[1].num;
        return item;
    }
    static std::string Utf8(const std::u16string& t) { return std::string(t.begin(), t.end()); }
    bool Until(const std::function<bool()>& done) { return WaitFor(done); }
    u32 Game() { return FrameGetChild(UiRootGet(), kUiRootGame); }
    u32 Wizard() { return FrameGetChild(Game(), kUiGameCreation); }
    u32 Child(u32 id) { return FrameGetChild(Wizard(), id); }
    bool Shown(u32 id) { return Child(id) && FrameIsVisible(Child(id)); }
    // The game connection whose hello named the creation token.
    u32 CreationConn() {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Hello && e.role == loopsrv::Role::Game && e.bytes.size() >= 16 &&
                LeGet32(e.bytes.data() + 12) == creation.token)
                return e.conn;
        return 0;
    }
    // Character select's Create, then the play-style page's Next on its first
    // card (PvE): the wizard opens over the scene.
    void OpenTheWizard() {
        LogInToCharacterSelect();
        if (HasFatalFailure()) return;
        // Clicked where the player sees it: a start after one on another set
        // (the tests share the process) lays character select out on its own forms.
        Click(FrameGetChild(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectCharCreate));
        u32 page = 0;
        ASSERT_TRUE(Until([&] {
            page = FrameGetChild(pregame, kUiPregameCreationPage);
            return page && UiGetScreen() == kUiScreenCreationPage;
        })) << "the play-style page";
        Steps(4);
        CtlBtnClick(FrameGetChild(page, kUiPvpPvmNext));
        ASSERT_TRUE(Until([&] { return (conn = CreationConn()) != 0 && Wizard() && ChCliGetOwnAgentId() == kAgent; }))
            << Transcript();
        EXPECT_TRUE(FrameHasHandler(Wizard(), CharCreateProc));
        EXPECT_EQ(UiGetScreen(), kUiScreenCreation);
        EXPECT_EQ(Got(conn, 144).size(), 1u) << "the client acknowledged 397";
        Steps(4);
    }
    void Next(u32 shows) {
        Click(Child(kCharCreateStateNext));
        ASSERT_TRUE(Until([&] { return Shown(shows); })) << "state with child " << shows;
    }
    // From the name state: the name typed, then Create.
    void CreateAs(const std::u16string& name) {
        const u32 edit = FrameGetChild(FrameGetChild(Child(kCharCreateName), kCrNameEntry), kUiNameCreatorEdit);
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, u"");
        Type(edit, name);
        ASSERT_TRUE(Until([&] { return FrameIsEnabled(Child(kCharCreateStateCreate)) != 0; })) << "a valid name";
        Click(Child(kCharCreateStateCreate));
    }
    std::vector<loopsrv::Msg> AuthGot(u32 code, size_t from) {
        std::vector<loopsrv::Msg> out;
        const auto events = loopsrv::ServerEvents(server);
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].role == loopsrv::Role::Auth &&
                events[i].msg.code == code)
                out.push_back(events[i].msg);
        return out;
    }
    u32 Download(u32 position) {
        const u32 download = FrameGetChild(Child(kCharCreateDoll), kCrDollDownload);
        return download ? FrameGetChild(download, position + 1) : 0;
    }
    loopsrv::CreationScenario creation;
    u32 conn = 0;
    u32 files[7] = {}, worn[7] = {};
};

TEST_F(KcUiCreationLoopTest, ACharacterIsCreatedEndToEndAndEntersTheWorld) {
    OpenTheWizard();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Shown(kCharCreateChapter));
    // The profession: the carousel's key to the next card (as the toolkit
    // delivers its registered key) asks the server, whose answer the wizard
    // shows.
    Next(kCharCreateProfession);
    size_t at = Mark();
    const FrKeyMsg forward{31, 0, 0};
    FrMsgSend(FrApiFrame(FrameGetChild(Child(kCharCreateProfession), kCrProfessionCards)), FrMsgKeyDown,
              uintptr_t(&forward), 0);
    ASSERT_TRUE(Until([&] { return !Got(conn, 102, at).empty(); })) << Transcript();
    const u32 profession = Got(conn, 102, at)[0].fields[1].num;
    EXPECT_NE(profession, 1u);
    std::u16string shown, wanted;
    ASSERT_TRUE(Until([&] {
        TArray<char16_t> text(64);
        CtlTextGetText(FrameGetChild(Child(kCharCreateProfession), kCrProfessionName), &text);
        shown.assign(text.Ptr(), text.Count());
        shown.resize(std::u16string(shown.c_str()).size());
        // The content set names each profession by its number.
        const std::string number = "Profession " + std::to_string(profession);
        wanted.assign(number.begin(), number.end());
        return !shown.empty() && shown == wanted;
    })) << "the server's profession " << profession << ": " << Utf8(shown) << " for " << Utf8(wanted);
    Next(kCharCreateSex);
    Next(kCharCreateAppearance);
    Next(kCharCreateItemColor);
    // Two colours, the second while the first is on its way: the client
    // sends it no sooner than 500 ms (its clock) after the first change.
    ASSERT_TRUE(Until([&] { return Answered(); })) << Transcript();
    Steps(40);
    at = Mark();
    const auto colours = [&](u32 picker) {
        return FrameGetChild(FrameGetChild(Child(kCharCreateItemColor), picker), kCrPickColors);
    };
    FrameSendMessage(colours(1), GM_COLORPICK_MSG_CLICK, 3, 0);
    FrameSendMessage(colours(2), GM_COLORPICK_MSG_CLICK, 5, 0);
    ASSERT_TRUE(Until([&] { return !Got(conn, 138, at).empty(); })) << Transcript();
    Steps(400 / 16);
    EXPECT_EQ(Got(conn, 138, at).size(), 1u) << "the second colour waits";
    ASSERT_TRUE(Until([&] { return Got(conn, 138, at).size() == 2; })) << Transcript();
    EXPECT_EQ(Got(conn, 138, at)[0].fields[0].num, kHeldPosition) << "the torso";
    EXPECT_EQ(Got(conn, 138, at)[1].fields[0].num, 3u) << "the legs";
    // The torso's file is held back: its icon shows until the file comes.
    ASSERT_TRUE(Until([&] { return Download(kHeldPosition) != 0; })) << "the download icon\n" << Transcript();
    loopsrv::ServerReleaseHeldFile(server);
    ASSERT_TRUE(Until([&] { return Download(kHeldPosition) == 0; })) << "the icon goes with the file";
    // With every file there, the character wears the new items and the rest
    // (the helm only with the show-head option).
    EXPECT_TRUE(Until([&] {
        for (u32 p : {0u, 1u, 2u, 3u, 5u, 6u})
            if (Wearing(p) != Placed(p)) return false;
        return Wearing(4) == 0;
    })) << "worn: " << Wearing(0) << " " << Wearing(1) << " " << Wearing(2) << " " << Wearing(3) << " " << Wearing(4)
        << " " << Wearing(5) << " " << Wearing(6);
    Next(kCharCreateName);

    // A taken name: the error box, whose retry asks again.
    at = Mark();
    CreateAs(u"Rowan Vale");
    ASSERT_TRUE(Until([&] { return Child(kCharCreateError) != 0; })) << Transcript();
    ASSERT_EQ(Got(conn, 145, at).size(), 1u);
    EXPECT_EQ(Got(conn, 145, at)[0].fields[0].text, u"Rowan Vale");
    Steps(4);
    Click(FrameGetChild(FrameGetChild(Child(kCharCreateError), 0), DLG_MSG_CHILD_BUTTON5));
    ASSERT_TRUE(Until([&] { return Got(conn, 145, at).size() == 2; })) << "the retry sends again";
    ASSERT_TRUE(Until([&] { return Child(kCharCreateError) != 0; }));
    Steps(4);
    Click(FrameGetChild(FrameGetChild(Child(kCharCreateError), 0), DLG_MSG_CHILD_BUTTON2));
    ASSERT_TRUE(Until([&] { return Wizard() && !Child(kCharCreateError) && FrameIsEnabled(Child(kCharCreateName)); }));

    // A free name: created, used, and into the world.
    s32 slot = -1;
    FrameSendMessage(pregame, kUiPregameGetNewCharSlot, 0, uintptr_t(&slot));
    const std::u16string before = PrGetString(kPrStringSlotOrder);
    at = Mark();
    CreateAs(u"Test Three");
    ASSERT_TRUE(Until([&] { return !Got(conn, 145, at).empty(); })) << [&] {
        char16_t typed[32] = {};
        CtlEditGetText(FrameGetChild(FrameGetChild(Child(kCharCreateName), kCrNameEntry), kUiNameCreatorEdit), 32, typed);
        return "typed " + Utf8(typed) + ", create enabled " +
               std::to_string(FrameIsEnabled(Child(kCharCreateStateCreate))) + ", wizard enabled " +
               std::to_string(FrameIsEnabled(Wizard())) + ", screen " + std::to_string(UiGetScreen());
    }();
    ASSERT_TRUE(Until([&] { return !AuthGot(0x0A, at).empty(); })) << Transcript();
    EXPECT_EQ(AuthGot(0x0A, at)[0].fields[1].text, u"Test Three") << "the use-character request";
    ASSERT_TRUE(Until([&] { return FrameGetChild(Game(), kUiGameWorld) != 0; })) << Transcript();
    EXPECT_EQ(std::u16string(MsCliGetCharacterName()), u"Test Three");
    const std::vector<loopsrv::LoginCharacter> characters = loopsrv::ServerCharacters(server);
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_EQ(characters[2].name, u"Test Three");
    // "Test Three" sorts between the account's two characters.
    ASSERT_GE(slot, 0);
    std::u16string expected = before;
    expected.insert(std::min<size_t>(1, expected.size()), 1, char16_t(slot + 1));
    EXPECT_EQ(std::u16string(PrGetString(kPrStringSlotOrder)), expected);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The use-character request refused: result 1 leaves creation and logs out,
// another result shows its error box (wizard child 18).
class KcUiCreationUseTest : public KcUiCreationLoopTest, public ::testing::WithParamInterface<u32> {};

TEST_P(KcUiCreationUseTest, ARefusedUseLogsOutOrShowsItsError) {
    creation.useResult = GetParam();
    loopsrv::ServerSetCreationScenario(server, creation);
    OpenTheWizard();
    if (HasFatalFailure()) return;
    for (const u32 shows : {kCharCreateProfession, kCharCreateSex, kCharCreateAppearance, kCharCreateItemColor,
                            kCharCreateName}) {
        Next(shows);
        if (HasFatalFailure()) return;
    }
    const size_t at = Mark();
    CreateAs(u"Test Three");
    ASSERT_TRUE(Until([&] { return !AuthGot(0x0A, at).empty(); })) << Transcript();
    if (GetParam() == 1) {
        // The wizard's notification 6, on which the game frame logs out.
        EXPECT_TRUE(Until([&] { return Wizard() == 0 && UiGetScreen() == kUiScreenLogin; })) << UiGetScreen();
    } else {
        EXPECT_TRUE(Until([&] { return Child(kCharCreateUseError) != 0; }));
        EXPECT_EQ(FrameGetChild(Game(), kUiGameWorld), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Results, KcUiCreationUseTest, ::testing::Values(1u, 7u));

// World faults from the server, end to end. The game frame's box for a lost
// connection (16 or 17), or 0.
u32 LostConnectionBox() {
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    if (!game) return 0;
    return FrameGetChild(game, kUiGameError17) ? FrameGetChild(game, kUiGameError17)
                                               : FrameGetChild(game, kUiGameError16);
}

class KcUiWorldFaultTest : public KcUiWorldTest {
protected:
    void SetFaults(const std::string& spec) {
        loopsrv::Role role;
        u32 ordinal = 0;
        loopsrv::Faults faults;
        std::string why;
        ASSERT_TRUE(loopsrv::FaultParse(spec, &role, &ordinal, &faults, &why)) << why;
        loopsrv::ServerSetFaults(server, role, ordinal, faults);
    }
    // The lost-connection box stands; Return on it leads back to character
    // select, which lists the account's characters again.
    void ExpectTheWayBackToCharacterSelect() {
        ASSERT_TRUE(WaitFor([] { return LostConnectionBox() != 0; })) << "screen " << UiGetScreen() << "\n"
                                                                       << Transcript();
        ExpectOnTheScreen(LostConnectionBox());
        Press(0x0D);
        ASSERT_TRUE(WaitFor([] { return LostConnectionBox() == 0 && UiGetScreen() == kUiScreenCharSelect; }))
            << "screen " << UiGetScreen();
        EXPECT_GE(UiPregameGetSlotCount(), 2);
    }
};

// Hostile agent messages right after the map entry: each is dropped with
// one log line while the program stays in the world; the last two pass the
// tables' lengths, which breaks the framing, and the program leaves the world
// with its error box. No assertion is reached on the way (it would end the
// test program).
TEST_F(KcUiWorldFaultTest, HostileWorldMessagesAreDroppedOneLineEachUntilTheFramingBreaks) {
    kvtest::LogCapture log;
    SetFaults("world:hostile");
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return log.Count("Agent message 42 dropped") > 0; })) << Transcript();
    const struct {
        const char* line;
        u32 count;
    } dropped[] = {
        {"Agent message 46 dropped", 6}, {"Agent message 43 dropped", 1}, {"Agent message 39 dropped", 1},
        {"Agent message 41 dropped", 1}, {"Agent message 35 dropped", 1}, {"Agent message 42 dropped", 1},
        {"Agent message 34 dropped", 2},
    };
    for (const auto& d : dropped) EXPECT_EQ(log.Count(d.line), d.count) << d.line;
    // The own agent stands where it was, and the half message was whole.
    EXPECT_EQ(AgIsAgentKnown(world.agent), 1u);
    Vec3 at{};
    if (AvIsAgentValid(world.agent)) {
        ASSERT_TRUE(AvGetPosition(&at, world.agent));
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    }
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_EQ(loopsrv::EventText(e).find("cannot encode"), std::string::npos) << loopsrv::EventText(e);
    ExpectTheWayBackToCharacterSelect();
}

// The game connection dropped at once, while the map loads: the lost
// connection box stands, and behind it the way back to character select
// rather than the loading screen.
TEST_F(KcUiWorldFaultTest, AConnectionDroppedWhileTheMapLoadsShowsTheLostConnectionBox) {
    SetFaults("world:drop-at-once");
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    ExpectTheWayBackToCharacterSelect();
}

// The maps cut short in the content archive, as the server serves them: a
// conversion fails on arrival and again after one more fetch; each file is
// given up with one log line naming it, the load fails (146), and the player
// gets the error box and the way back to character select.
TEST_F(KcUiWorldFaultTest, ADamagedMapIsFetchedTwiceThenItsLoadFailsAndLeadsBackToCharacterSelect) {
    kvtest::LogCapture log;
    loopsrv::FileScenario files;
    std::string why;
    ASSERT_TRUE(loopsrv::ContentLoad(contentDat, &files, &why)) << why;
    std::vector<u32> maps;
    for (auto& [base, file] : files.files) {
        if (DnBloatClassify(u32(file.data.size()), file.data.data()) != kDnBloatMap) continue;
        maps.push_back(base);
        file.data.resize(file.data.size() * 2 / 3);
    }
    ASSERT_FALSE(maps.empty());
    loopsrv::ServerSetFileScenario(server, files);
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    const std::vector<u32> codes = GameCodes(conn);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 146u), codes.end()) << Transcript();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 151u), 0) << "never loaded";
    const std::vector<std::string> lines = log.Lines();
    u32 givenUp = 0;
    for (const std::string& line : lines) {
        if (line.find("damaged at its source") == std::string::npos) continue;
        ++givenUp;
        bool named = false;
        for (u32 base : maps) {
            char text[16];
            std::snprintf(text, sizeof text, "%#x:", base);
            named = named || line.find(text) != std::string::npos;
        }
        EXPECT_TRUE(named) << line;
    }
    // Every map of the entry's list arrives with the test map, so each is given up once.
    EXPECT_EQ(givenUp, maps.size());
    ExpectTheWayBackToCharacterSelect();
}

// The game connection dropped right after the map entry, in the world.
TEST_F(KcUiWorldFaultTest, AConnectionDroppedInTheWorldLeadsBackToCharacterSelect) {
    SetFaults("world:drop-in-world");
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ExpectTheWayBackToCharacterSelect();
}

// The guild window against the loopback server (GuildScenario): the player
// leads a guild of six with an allied guild and another guild's alliance
// invitation; the scenario answers every guild request.
class KcUiGuildLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kRowGuild = 14, kAlly = 6;
    void TearDown() override {
        FrTextSetWatchForTest(nullptr);
        Traded() = {};
        KcUiWorldActTest::TearDown();
    }
    u32 Enter() {
        loopsrv::GuildScenario g;
        g.enabled = true;
        g.members = {{u"Bryn", 4, 1, 0}, {u"Cale", 3, 1, 0}, {u"Dara", 3, 0, 30}, {u"Eli", 2, 0, 90}, {u"Fen", 3, 0, 0}};
        g.inviteResults = {0, 12};
        g.removeResult = 13;
        loopsrv::ServerSetGuildScenario(server, g);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        EXPECT_TRUE(WaitFor([] { return GuCliHasGuildData() != 0 && GuCliGetCounter(0) != 0; })) << Transcript();
        // Gold for the invitations' cost.
        loopsrv::ServerSend(server, conn, {328, {loopsrv::Num(world.agent), loopsrv::Num(0)}});
        loopsrv::ServerSend(server, conn, {324, {loopsrv::Num(world.agent), loopsrv::Num(1000)}});
        EXPECT_TRUE(WaitFor([] { return ItCliHasOwnInventory() && ItCliGetGoldCharacter() == 1000; })) << Transcript();
        Traded() = {};
        const u32 recorder = FrameCreate(0, 0, 0x7779, TradeRecorderProc, 0, nullptr);
        FrameRegisterNotify(recorder, UI_MSG_CHAT_LINE);
        LaidOut().clear();
        FrTextSetWatchForTest(NoteLaidOut);
        return conn;
    }
    u32 Window() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kRowGuild); }
    u32 Nav() { return Window() ? FrameGetChild(Window(), kGuildWindowContent) : 0; }
    u32 Pages() { return Nav() ? FrameGetChild(Nav(), kGuildNavPages) : 0; }
    u32 Page(u32 index) {
        FrameSendMessage(Pages(), CTL_PAGE_MSG_SHOW, index, 0);
        Steps(2);
        return CtlPageGetPage(Pages(), s32(index));
    }
    // The roster page's categories, without turning to it.
    u32 Categories() {
        const u32 roster = Pages() ? CtlPageGetPage(Pages(), GUILD_PAGE_ROSTER) : 0;
        return roster ? CtlViewGetContent(FrameGetChild(roster, kGuildRosterMembers)) : 0;
    }
    static std::vector<u32> Keys(u32 list) { return kvtest::FrameListKeys(list); }
    std::vector<std::u16string> Names(u32 rank) {
        std::vector<std::u16string> out;
        const u32 c = CtlFrameListGetItem(Categories(), rank);
        if (!c) return out;
        for (u32 slot : Keys(FrameGetChild(c, kGuildCategoryRows)))
            if (const GuildRosterEntry* e = GuCliGetRosterEntry(slot)) out.push_back(e->displayName);
        return out;
    }
    u32 Row(const std::u16string& name) {
        for (u32 rank = 1; rank <= 5; ++rank) {
            const u32 c = CtlFrameListGetItem(Categories(), rank);
            const u32 rows = c ? FrameGetChild(c, kGuildCategoryRows) : 0;
            for (u32 slot : rows ? Keys(rows) : std::vector<u32>{})
                if (const GuildRosterEntry* e = GuCliGetRosterEntry(slot); e && name == e->displayName)
                    return CtlFrameListGetItem(rows, slot);
        }
        return 0;
    }
    // The player chooses an action in a member's menu and confirms it.
    void Act(const std::u16string& name, u32 value) {
        const u32 row = Row(name);
        ASSERT_NE(row, 0u) << std::string(name.begin(), name.end());
        FrameNotifyParent(FrameGetChild(row, kGuildMemberMenu), UI_DROP_MENU_NOTIFY_PICKED, value, 0);
        ASSERT_NE(FrameGetChild(row, kGuildMemberConfirm), 0u);
        FrameNotifyParent(FrameGetChild(row, kGuildMemberConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
        Steps(2);
    }
    // Types a name into the invited category's field, presses Invite and confirms the cost.
    void Invite(const char16_t* name) {
        const u32 c = CtlFrameListGetItem(Categories(), 1);
        const u32 field = c ? FrameGetChild(c, kGuildCategoryInvite) : 0;
        ASSERT_NE(field, 0u) << "the leader may invite";
        const u32 edit = FrameGetChild(field, kGuildInviteEditName);
        CtlEditSetText(edit, name);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        CtlBtnClick(FrameGetChild(field, kGuildInviteEditButton));
        ASSERT_NE(FrameGetChild(field, kGuildInviteEditConfirm), 0u) << "the cost is asked";
        FrameNotifyParent(FrameGetChild(field, kGuildInviteEditConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
        Steps(2);
    }
    std::vector<loopsrv::Msg> Requests(u32 code) {
        std::vector<loopsrv::Msg> out;
        for (const loopsrv::Msg& m : loopsrv::ServerGuildMessages(server))
            if (m.code == code) out.push_back(m);
        return out;
    }
    size_t ChatLines(u32 text) { return NoticeLines(text); }
};

TEST_F(KcUiGuildLoopTest, TheWindowFollowsTheServerThroughEveryPage) {
    ASSERT_NE(Enter(), 0u);
    // 1. Key action 186 opens the window on the roster: six members by rank.
    Bind(186, 'G');
    host::InjectVk(host::WinId(window), 'G', true);
    Steps(2);
    host::InjectVk(host::WinId(window), 'G', false);
    ASSERT_TRUE(WaitFor([&] { return Pages() != 0; })) << Transcript();
    u32 current = 99;
    FrameSendMessage(Pages(), CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&current));
    EXPECT_EQ(current, u32(GUILD_PAGE_ROSTER));
    EXPECT_EQ(Keys(Categories()), (std::vector<u32>{5, 4, 3, 1, 2}));
    EXPECT_EQ(Names(5), std::vector<std::u16string>{world.name});
    EXPECT_EQ(Names(4), std::vector<std::u16string>{u"Bryn"});
    EXPECT_EQ(Names(3), (std::vector<std::u16string>{u"Cale", u"Dara", u"Fen"})) << "online, last seen, never seen";
    EXPECT_EQ(Names(2), std::vector<std::u16string>{u"Eli"});
    // 2. A member invited by name: 188 with value 2, the chat line, the row.
    Invite(u"Gale");
    ASSERT_TRUE(WaitFor([&] { return Requests(188).size() == 1 && ChatLines(1841) == 1; })) << Transcript();
    EXPECT_EQ(Requests(188)[0].fields[1].text, u"Gale");
    EXPECT_EQ(Requests(188)[0].fields[2].num, 2u);
    ASSERT_TRUE(WaitFor([&] { return Names(1) == std::vector<std::u16string>{u"Gale"}; }));
    // The second invitation is refused with 12: the error box names him.
    Invite(u"Hal");
    ASSERT_TRUE(WaitFor([&] { return WasLaidOut(u"There is no character named Hal."); })) << Transcript();
    EXPECT_TRUE(Names(1) == std::vector<std::u16string>{u"Gale"});
    // 3. A promotion and a removal reach the server; the promoted member moves.
    Act(u"Cale", GUILD_REQ_PROMOTE_MEMBER);
    ASSERT_TRUE(WaitFor([&] { return Names(4).size() == 2; })) << Transcript();
    EXPECT_EQ(Requests(197).at(0).fields[1].text, u"Cale");
    Act(u"Fen", GUILD_REQ_KICK_MEMBER);
    ASSERT_TRUE(WaitFor([&] { return Row(u"Fen") == 0; })) << Transcript();
    EXPECT_EQ(Requests(194).at(0).fields[1].text, u"Fen");
    EXPECT_EQ(Names(3), std::vector<std::u16string>{u"Dara"});
    // 4. The alliance invitation declined: 191, and its list goes.
    const u32 alliance = Page(GUILD_PAGE_ALLIANCE);
    ASSERT_NE(alliance, 0u);
    const u32 invites = FrameGetChild(alliance, kGuildAllianceInvites);
    ASSERT_NE(invites, 0u);
    const u32 rows = CtlViewGetContent(FrameGetChild(invites, kGuildInviteListRows));
    ASSERT_EQ(Keys(rows).size(), 1u);
    CtlFrameListGroupSet(rows, Keys(rows)[0]);
    CtlBtnClick(FrameGetChild(invites, kGuildInviteListDecline));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(alliance, kGuildAllianceInvites) == 0; })) << Transcript();
    EXPECT_EQ(Requests(191).size(), 1u);
    // 5. Removing the allied guild: 193, refused with 13.
    FrameSendMessage(alliance, GUILD_ALLIANCE_MSG_SELECT, kAlly, 0);
    CtlBtnClick(FrameGetChild(alliance, kGuildAllianceRemove));
    ASSERT_NE(FrameGetChild(alliance, kGuildAllianceConfirm), 0u);
    FrameNotifyParent(FrameGetChild(alliance, kGuildAllianceConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return WasLaidOut(u"Allies cannot be removed from the alliance now."); }))
        << Transcript();
    EXPECT_EQ(Requests(193).size(), 1u);
    // 6. A new message of the day: 198, and it shows with its author.
    const u32 motd = FrameGetChild(Page(GUILD_PAGE_STATUS), kGuildStatusMotd);
    ASSERT_NE(motd, 0u);
    CtlBtnClick(FrameGetChild(motd, kGuildMotdBtnEdit));
    CtlEditSetText(FrameGetChild(motd, kGuildMotdEdit), u"Raid at nine");
    CtlBtnClick(FrameGetChild(motd, kGuildMotdBtnSubmit));
    ASSERT_TRUE(WaitFor([&] { return std::u16string(GuCliGetAnnouncement()) == u"Raid at nine"; })) << Transcript();
    EXPECT_EQ(Requests(198).at(0).fields[1].text, u"Raid at nine");
    ASSERT_TRUE(WaitFor([&] { return WasLaidOut(u"Set by " + world.name); }));
    char16_t shown[64] = {};
    CtlEditGetText(FrameGetChild(motd, kGuildMotdEdit), 64, shown);
    EXPECT_EQ(std::u16string(shown), u"Raid at nine");
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// ---- The party window and the quest log against the server (PartyQuestScenario) ----

// The game role, as the test plays it, keeps the own party and the quests:
// it answers the client's invitations, kicks and leaving with party
// snapshots and member records, and the quest requests with details,
// markers and removals. The second player stands beside the entry.
class KcUiPartyLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kParty = 3, kPartner = 7, kPartnerAgent = 60;
    KcUiPartyLoopTest() {
        partner.enabled = true;
        partner.player = kPartner;
        partner.agent = kPartnerAgent;
        partner.name = u"Bren";
    }
    // The party and the partner stay with the server: the world is not handed on.
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    u32 Start() {
        loopsrv::ServerSetTradePartnerScenario(server, partner);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        EXPECT_TRUE(WaitFor([&] { return AvIsAgentValid(kPartnerAgent) != 0; })) << Transcript();
        return conn;
    }
    // The own party with the player as its leader.
    void OwnParty(u32 conn, std::vector<u32> players) {
        using loopsrv::Num;
        Send(conn, {468, {Num(kParty)}});
        for (u32 p : players) Send(conn, {461, {Num(kParty), Num(p), Num(1)}});
        Send(conn, {469, {Num(kParty)}});
        Send(conn, {436, {Num(kParty), Num(1)}});
    }
    u32 Party() { return FrameGetChild(view, kGmChildParty); }
    u32 Panel() { return FrameGetChild(Party(), kPtFramePanel); }
    // A member's entry in the own party's roster of the invite panel.
    u32 Member(u32 list, u32 key) {
        const u32 r = CtlViewGetContent(FrameGetChild(FrameGetChild(Panel(), kPtPanelInvite), kPtInviteView));
        return r ? CtlFrameListGetItem(FrameGetChild(r, list), key) : 0u;
    }
    u32 Quest() { return FrameGetChild(view, u32(kGmChildWindowFirst) + 39); }
    static std::u16string Coded(const char16_t* literal) {
        return TextChars(TextFormat(8, {TextStr(7, literal)}));
    }
    u32 Groups() {
        const u32 list = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList));
        const u32 groups = list ? FrameGetChild(list, 0) : 0;
        u32 n = 0, f = 0, key = 0;
        for (CtlFrameListGetNextItem(groups, CTL_FLIST_FIRST, 0, &f, &key); f;
             CtlFrameListGetNextItem(groups, CTL_FLIST_AFTER, key, &f, &key))
            ++n;
        return n;
    }
    // The quests of the group that lists this one, in list order.
    std::vector<u32> EntriesOf(u32 quest) {
        const u32 list = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList));
        const u32 groups = list ? FrameGetChild(list, 0) : 0;
        u32 f = 0, key = 0;
        for (CtlFrameListGetNextItem(groups, CTL_FLIST_FIRST, 0, &f, &key); f;
             CtlFrameListGetNextItem(groups, CTL_FLIST_AFTER, key, &f, &key)) {
            const u32 entries = FrameGetChild(f, kQuestGroupEntries);
            std::vector<u32> quests;
            u32 e = 0, ek = 0;
            for (CtlFrameListGetNextItem(entries, CTL_FLIST_FIRST, 0, &e, &ek); e;
                 CtlFrameListGetNextItem(entries, CTL_FLIST_AFTER, ek, &e, &ek))
                quests.push_back(ek - 0x80000000u);
            if (std::find(quests.begin(), quests.end(), quest) != quests.end()) return quests;
        }
        return {};
    }
    loopsrv::TradePartnerScenario partner;
};

TEST_F(KcUiPartyLoopTest, ThePartyWindowInvitesTheTargetedPlayerAndLeaves) {
    using loopsrv::Num;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    OwnParty(conn, {world.player});
    ASSERT_TRUE(WaitFor([&] { return Party() != 0 && Panel() != 0; })) << Transcript();

    // The second player targeted, as a click on it or the target key leaves
    // it (selected and the target), and the invite button clicked.
    size_t at = Mark();
    AvSetSelected(kPartnerAgent);
    AvSetHover(kPartnerAgent);
    Steps(4);
    const u32 invite = FrameGetChild(FrameGetChild(Panel(), kPtPanelInvite), kPtInviteButton);
    ASSERT_TRUE(WaitFor([&] { return invite && FrameIsDisplayed(invite) && FrameIsEnabled(invite); }));
    Click(invite);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 167, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 167, at)[0].fields.at(0).num, kPartner);
    Send(conn, {461, {Num(kParty), Num(kPartner), Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return PyCliGetPartyPlayerEntryCount(0) == 2; })) << Transcript();

    // The leave button shows with two members; leaving sends 169.
    const u32 leave = FrameGetChild(Panel(), kPtPanelLeave);
    ASSERT_TRUE(WaitFor([&] { return leave && FrameIsDisplayed(leave); }));
    at = Mark();
    Click(leave);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 169, at).empty(); })) << Transcript();
}

TEST_F(KcUiPartyLoopTest, HenchmanReadyMainButtonAndJoinPanelReachTheServer) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kHenchman = 70, kOffered = 8;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    OwnParty(conn, {world.player});
    ASSERT_TRUE(WaitFor([&] { return Party() != 0 && Panel() != 0; })) << Transcript();
    const auto roster = [&] {
        return CtlViewGetContent(FrameGetChild(FrameGetChild(Panel(), kPtPanelInvite), kPtInviteView));
    };
    const auto item = [&](u32 list, u32 key) {
        const u32 r = roster();
        return r ? CtlFrameListGetItem(FrameGetChild(r, list), key) : 0u;
    };

    // A henchman joins; selected in the roster, the member action sends 176.
    Send(conn, {449, {Num(kParty), Num(kHenchman), Text(u"Mhenlo"), Num(1), Num(2)}});
    ASSERT_TRUE(WaitFor([&] { return item(kPtRosterHenchmen, kHenchman) != 0; })) << Transcript();
    size_t at = Mark();
    Click(item(kPtRosterHenchmen, kHenchman));
    const u32 action = FrameGetChild(Panel(), kPtPanelAction);
    ASSERT_TRUE(WaitFor([&] { return action && FrameIsDisplayed(action) && FrameIsEnabled(action); }));
    Click(action);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 176, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 176, at)[0].fields.at(0).num, kHenchman);
    Send(conn, {450, {Num(kParty), Num(kHenchman)}});
    ASSERT_TRUE(WaitFor([&] { return item(kPtRosterHenchmen, kHenchman) == 0; })) << Transcript();

    // The own entry's ready menu: "ready" sends 182 {1}.
    const u32 own = item(kPtRosterPlayers, world.player);
    ASSERT_NE(own, 0u);
    const u32 menu = FrameGetChild(own, kPtPlayerReady);
    ASSERT_NE(menu, 0u);
    at = Mark();
    FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, kPtReadyItemReady, 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 182, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 182, at)[0].fields.at(0).num, 1u);

    // The main button sends 172; the refusal's text shows in a message box.
    const u32 main = FrameGetChild(Panel(), kPtPanelMain);
    ASSERT_TRUE(WaitFor([&] { return main && FrameIsDisplayed(main) && FrameIsEnabled(main); }));
    at = Mark();
    Click(main);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 172, at).empty(); })) << Transcript();
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    Send(conn, {487, {Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(Panel(), kPtPanelConfirmResult) != 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return WasLaidOut(u"Your party cannot start now."); }));
    FrTextSetWatchForTest(nullptr);
    FrameDestroy(FrameGetChild(Panel(), kPtPanelConfirmResult));

    // A party offers itself: the join panel selects it, and its answer sends 163.
    Send(conn, {468, {Num(kOffered)}});
    Send(conn, {461, {Num(kOffered), Num(kPartner), Num(1)}});
    Send(conn, {469, {Num(kOffered)}});
    Send(conn, {455, {Num(kOffered)}});
    const u32 accept = FrameGetChild(FrameGetChild(Panel(), kPtPanelJoin), kPtJoinAccept);
    ASSERT_TRUE(WaitFor([&] {
        const u32 a = FrameGetChild(FrameGetChild(Panel(), kPtPanelJoin), kPtJoinAccept);
        return a && FrameIsDisplayed(a) && FrameIsEnabled(a);
    })) << Transcript();
    at = Mark();
    Click(accept ? accept : FrameGetChild(FrameGetChild(Panel(), kPtPanelJoin), kPtJoinAccept));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 163, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 163, at)[0].fields.at(0).num, kOffered);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiPartyLoopTest, TheQuestLogOpensOnItsKeyAndAsksTheServer) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    // The quest channel's texts hold 8 units: a coded literal of at most 5.
    const std::u16string ashford = Coded(u"Ford"), lakeside = Coded(u"Lake");
    Send(conn, {81, {Num(1), Num(0), Text(ashford), Text(Coded(u"Wolf")), Text(u""), Num(877)}});
    Send(conn, {81, {Num(2), Num(0), Text(ashford), Text(Coded(u"Bear")), Text(u""), Num(877)}});
    Send(conn, {81, {Num(3), Num(0x20), Text(lakeside), Text(Coded(u"Rats")), Text(u""), Num(877)}});
    ASSERT_TRUE(WaitFor([] { return ChCliQuestExists(3) != 0; })) << Transcript();
    Bind(142, 'J');
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() != 0; })) << "\"Quest\" opens";
    EXPECT_EQ(Groups(), 2u);
    // The names arrive decoded after the entries were listed, and the place
    // group sorts its entries again: "Bear" above "Wolf".
    EXPECT_TRUE(WaitFor([&] { return EntriesOf(1) == std::vector<u32>{2, 1}; })) << Transcript();

    size_t at = Mark();
    const u32 list = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList));
    const QuestKey wolves{kQuestKeyQuest, 1};
    FrameSendMessage(list, QUEST_LIST_MSG_SELECT, uintptr_t(&wolves), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 23, at).empty() && !Got(conn, 20, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 20, at)[0].fields.at(0).num, 1u);
    Send(conn, {77, {Num(1), Text(Coded(u"Drive off the wolves.")), Text(Coded(u"{s}Find the den{sc}Tell the miller"))}});
    ASSERT_TRUE(WaitFor([&] {
        const u32 pane = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogDetail));
        const u32 tasks = pane ? FrameGetChild(pane, kQuestDetailTasks) : 0;
        return tasks && CtlFrameListGetItem(tasks, 0) && CtlFrameListGetItem(tasks, 1);
    })) << "two task lines" << Transcript();

    // Abandoned: 19 for the quest; the server's removal takes the entry away.
    at = Mark();
    const u32 abandon = FrameGetChild(Quest(), kQuestLogAbandon);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(abandon) && FrameIsEnabled(abandon); }));
    Click(abandon);
    const u32 box = FrameGetChild(Quest(), kQuestLogAbandonBox);
    ASSERT_NE(box, 0u);
    Click(FrameGetChild(box, DLG_MSG_CHILD_BUTTON5));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 19, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 19, at)[0].fields.at(0).num, 1u);
    Send(conn, {83, {Num(1)}});
    ASSERT_TRUE(WaitFor([] { return ChCliQuestExists(1) == 0; })) << Transcript();
    QuestKey selected{};
    FrameSendMessage(list, QUEST_LIST_MSG_SELECTION, 0, uintptr_t(&selected));
    EXPECT_NE(selected, wolves);
    EXPECT_EQ(Groups(), 2u);

    // Two mission objectives: their entry joins the list; chosen, it clears
    // the active quest (21) and its pane holds both lines.
    at = Mark();
    Send(conn, {189, {Num(1), Num(0), Text(Coded(u"Win the match"))}});
    Send(conn, {189, {Num(2), Num(0), Text(Coded(u"Hold the gate"))}});
    ASSERT_TRUE(WaitFor([] {
        u32 i = 0, n = 0;
        while (ChCliQuestEntryIterNext(&i) != ~0u) ++n;
        return n == 2;
    })) << Transcript();
    FrameSendMessage(list, QUEST_LIST_MSG_SELECT, uintptr_t(&kQuestMissionKey), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 21, at).empty(); })) << Transcript();
    ASSERT_TRUE(WaitFor([&] {
        const u32 pane = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogDetail));
        const u32 lines = pane ? CtlViewGetContent(FrameGetChild(pane, 0)) : 0;
        return lines && CtlFrameListGetItem(lines, 1) && CtlFrameListGetItem(lines, 2);
    })) << "two objective lines";
    EXPECT_EQ(Groups(), 3u);
}

// The broadcasts of the party entries a test listens to, with their first word.
std::vector<std::pair<u32, u32>>& PartyHeard() {
    static std::vector<std::pair<u32, u32>> heard;
    return heard;
}

u32 PartyRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_PET_COMMANDER_OPEN || info->code == UI_MSG_PET_COMMANDER_CLOSE) {
        PartyHeard().push_back({info->code, w ? *reinterpret_cast<const u32*>(w) : 0u});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

TEST_F(KcUiPartyLoopTest, TheHeroPickerBringsAHeroAndTheMemberActionSendsItAway) {
    using loopsrv::Num;
    constexpr u32 kHero = 4, kOtherHero = 9, kHeroAgent = 101;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    OwnParty(conn, {world.player});
    // Two idle heroes of the account, of primary professions 3 and 1.
    Send(conn, {116, {Num(kOtherHero), Num(10), Num(3), Num(0), Num(0), Num(0), Num(0), Num(0)}});
    Send(conn, {116, {Num(kHero), Num(10), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0)}});
    const auto own = [&] { return Member(kPtRosterPlayers, world.player); };
    const auto picker = [&] { return FrameGetChild(FrameGetChild(own(), kPtPlayerPicker), kPtPickerList); };
    ASSERT_TRUE(WaitFor([&] { return picker() && CtlDropListGetCount(picker()) == 3; })) << Transcript();
    const u32 list = picker();
    std::vector<u32> offered;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) offered.push_back(CtlDropListGetItemData(list, s32(i)));
    ASSERT_EQ(offered, (std::vector<u32>{0, kHero, kOtherHero})) << "the prompt, then by profession";

    // The player picks the first hero: 36 asks for it; the server activates
    // it and adds it to the party, and it stands under the player.
    size_t at = Mark();
    FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 1, 0);
    FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 36, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 36, at)[0].fields.at(0).num, kHero);
    Send(conn, {115, {Num(kHero), Num(kHeroAgent), Num(kHeroAgent), Num(0)}});
    Send(conn, {452, {Num(kParty), Num(world.player), Num(kHeroAgent), Num(kHero), Num(0)}});
    const auto hero = [&] { return own() ? FrameGetChild(own(), kPtPlayerHeroBase + kHeroAgent) : 0u; };
    ASSERT_TRUE(WaitFor([&] { return hero() != 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return picker() && CtlDropListGetCount(picker()) == 2; })) << "the hero is no longer idle";

    // Selected, the hero is sent away by the member action: 37 for it, and
    // the server's removal takes its entry.
    Click(hero());
    const u32 action = FrameGetChild(Panel(), kPtPanelAction);
    ASSERT_TRUE(WaitFor([&] { return action && FrameIsDisplayed(action) && FrameIsEnabled(action); })) << Transcript();
    at = Mark();
    Click(action);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 37, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 37, at)[0].fields.at(0).num, kHero);
    Send(conn, {453, {Num(kParty), Num(world.player), Num(kHeroAgent)}});
    Send(conn, {118, {Num(kHeroAgent)}});
    ASSERT_TRUE(WaitFor([&] { return own() && hero() == 0; })) << Transcript();
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// In a team instance the window is the own team's roster: the player's pet
// stands in its group with the numbered button that opens its commander.
TEST_F(KcUiPartyLoopTest, InATeamInstanceThePetStandsInTheRosterWithItsCommanderButton) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kPet = 85;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    PartyHeard().clear();
    const u32 recorder = FrameCreate(0, 0, 0x7779, PartyRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_PET_COMMANDER_OPEN);
    FrameRegisterNotify(recorder, UI_MSG_PET_COMMANDER_CLOSE);
    // The own team is the own party; the player's character leads it.
    Send(conn, {431, {Num(kParty), Num(world.agent), Num(0), Num(2), Num(3), Text(u"Blue")}});
    OwnParty(conn, {world.player});
    Send(conn, {180, {Num(kPet), Num(world.agent), Text(u"Wolf"), Num(0), Num(0), Num(0)}});
    Send(conn, {172, {Num(kPet), Num(world.agent), Num(0)}});
    const auto roster = [&] { return CtlViewGetContent(FrameGetChild(Party(), kPtFrameRoster)); };
    const auto pet = [&] {
        const u32 r = roster();
        return r ? CtlFrameListGetItem(FrameGetChild(r, kPtRosterPets), kPet) : 0u;
    };
    ASSERT_TRUE(WaitFor([&] { return Party() && roster() && pet(); })) << Transcript();
    EXPECT_EQ(CtlFrameListGetItem(FrameGetChild(roster(), kPtRosterMinions), kPet), 0u) << "not among other minions";
    const u32 button = FrameGetChild(pet(), kPtTeamAgentCommander);
    ASSERT_TRUE(WaitFor([&] { return button && FrameIsDisplayed(button); })) << "the commander button";
    u32 number = 0, agent = kPet;
    FrameBroadcast(UI_MSG_PET_NUMBER_QUERY, uintptr_t(&agent), uintptr_t(&number));
    EXPECT_EQ(number, 1u) << "no heroes: the first pet is number 1";
    const size_t at = Mark();
    Click(button);
    ASSERT_TRUE(WaitFor([] { return !PartyHeard().empty(); }));
    EXPECT_EQ(PartyHeard()[0], (std::pair<u32, u32>{UI_MSG_PET_COMMANDER_OPEN, kPet}));
    Steps(4);
    EXPECT_TRUE(Got(conn, 24, at).empty()) << "opening the commander asks the server nothing";
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The quest's marker comes with the server's answer to the selection, and the
// log opened again shows that quest rather than the objectives; the server
// marks one objective done and words another anew.
TEST_F(KcUiPartyLoopTest, AQuestMarkerAndTheObjectivesChangesReachTheLog) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = Start();
    ASSERT_NE(conn, 0u);
    const std::u16string ford = Coded(u"Ford");
    Send(conn, {81, {Num(1), Num(0), Text(ford), Text(Coded(u"Wolf")), Text(u""), Num(877)}});
    Send(conn, {81, {Num(2), Num(0), Text(ford), Text(Coded(u"Bear")), Text(u""), Num(877)}});
    // Objectives with bullets (value 1).
    Send(conn, {189, {Num(1), Num(1), Text(Coded(u"Win the match"))}});
    Send(conn, {189, {Num(2), Num(1), Text(Coded(u"Hold the gate"))}});
    ASSERT_TRUE(WaitFor([] {
        u32 i = 0, n = 0;
        while (ChCliQuestEntryIterNext(&i) != ~0u) ++n;
        return ChCliQuestExists(2) && n == 2;
    })) << Transcript();
    Bind(142, 'J');
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() != 0; })) << "\"Quest\" opens";
    const auto selection = [&] {
        QuestKey k{};
        FrameSendMessage(CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList)), QUEST_LIST_MSG_SELECTION, 0,
                         uintptr_t(&k));
        return k;
    };
    EXPECT_EQ(selection(), kQuestMissionKey) << "no active quest: the objectives";

    // The bear chosen: 23 asks for its marker, and the server places it.
    size_t at = Mark();
    const QuestKey bear{kQuestKeyQuest, 2};
    FrameSendMessage(CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList)), QUEST_LIST_MSG_SELECT,
                     uintptr_t(&bear), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 23, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 23, at)[0].fields.at(0).num, 2u);
    EXPECT_EQ(Got(conn, 23, at)[0].fields.at(1).num, 1u) << "no marker yet";
    Send(conn, {78, {Num(2), kvtest::Pt(world.spawn[0] + 500, world.spawn[1]), Num(world.plane), Num(0)}});
    ASSERT_TRUE(WaitFor([] {
        u32 quest = 0;
        MapPos p{};
        ChCliGetActiveQuest(&quest, &p, nullptr);
        return quest == 2 && !std::isinf(p.x);
    })) << Transcript();
    // Closed and opened again, the log shows the placed quest, not the objectives.
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() == 0 || !FrameIsDisplayed(Quest()); }));
    Press('J');
    ASSERT_TRUE(WaitFor([&] { return Quest() != 0 && FrameIsDisplayed(Quest()); }));
    EXPECT_EQ(selection(), bear);

    // The objectives chosen (21); the server marks the first done (190) and
    // words the second anew (191).
    at = Mark();
    FrameSendMessage(CtlViewGetContent(FrameGetChild(Quest(), kQuestLogList)), QUEST_LIST_MSG_SELECT,
                     uintptr_t(&kQuestMissionKey), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 21, at).empty(); })) << Transcript();
    const auto line = [&](u32 id) {
        const u32 pane = CtlViewGetContent(FrameGetChild(Quest(), kQuestLogDetail));
        const u32 lines = pane ? CtlViewGetContent(FrameGetChild(pane, 0)) : 0;
        return lines ? CtlFrameListGetItem(lines, id) : 0u;
    };
    ASSERT_TRUE(WaitFor([&] { return line(1) && line(2); })) << "two objective lines";
    const auto bullet = [&](u32 id) { return CtlImageListGetImage(FrameGetChild(line(id), kQuestTaskBullet)); };
    EXPECT_EQ(bullet(1), 1u) << "open";
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    Send(conn, {190, {Num(1)}});
    Send(conn, {191, {Num(2), Text(Coded(u"Take the gate"))}});
    EXPECT_TRUE(WaitFor([&] { return bullet(1) == 0; })) << "done" << Transcript();
    EXPECT_EQ(bullet(2), 1u);
    EXPECT_TRUE(WaitFor([&] { return WasLaidOut(u"Take the gate"); })) << Transcript();
    FrTextSetWatchForTest(nullptr);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

#include "client/CiCliApi.h"
#include "client/CommCli.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "text/TextEncode.h"
#include "ui/hud/GmCinematicEffects.h"
#include "ui/hud/GmLabel.h"
#include "ui/hud/GmQuestComplete.h"
#include "ui/world/GmViewNotify.h"

namespace {

// The heads-up scenario against the loopback server, in an explorable
// instance: a cinematic's bars and skip button and the skip request, and a
// mission completion's banner, rewards and chat line, with the content set's
// banner model and texts.
std::vector<std::u16string>& HudChat() {
    static std::vector<std::u16string> lines;
    return lines;
}

u32 HudChatRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_CHAT_LINE) {
        if (const auto* line = reinterpret_cast<const CommCliChatLine*>(w); line && line->kind == 10)
            HudChat().push_back(TextChars(line->text));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class KcUiHudLoopTest : public KcUiWorldActTest {
protected:
    u32 Cine(u32 id) { return FrameGetChild(FrameGetChild(view, kGmChildCinematic), id); }
    u32 Banner() { return FrameGetChild(view, kGmChildComplete); }
    std::u16string Shown(u32 frame) {
        if (!frame) return {};
        TArray<char16_t> t(128);
        CtlTextMlGetText(frame, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    // The caption's first line (a one-line text control).
    std::u16string CaptionTitle() {
        const u32 line = FrameGetChild(Cine(kGmCineCaption), kGmLabelTitle);
        if (!line) return {};
        TArray<char16_t> t(128);
        CtlTextGetText(line, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    float Alpha(u32 frame) { return frame ? FrFrameFromId(frame)->content.alpha : 0.0f; }
    // A server's own words, as a text the text controls decode.
    static std::u16string Coded(const char16_t* literal) {
        return TextChars(TextFormat(8, {TextStr(7, literal)}));
    }
};

// A cinematic script as the server sends it: a first byte 0 (no command
// carries the extra byte), then per command its opcode, scene 0, its time in
// milliseconds and its values.
struct CineScript {
    std::vector<u8> bytes{0};
    CineScript& U8(u32 v) {
        bytes.push_back(u8(v));
        return *this;
    }
    CineScript& U16(u32 v) { return U8(v).U8(v >> 8); }
    CineScript& At(u32 op, u32 ms) { return U8(op).U8(0).U16(ms).U16(ms >> 16); }
    CineScript& Str(const std::u16string& t) {
        for (char16_t u : t) U16(u);
        return U16(0);
    }
};

TEST_F(KcUiHudLoopTest, ACinematicIsSkippedAndACompletionIsCelebrated) {
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    HudChat().clear();
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 recorder = FrameCreate(0, 0, 0x7778, HudChatRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_CHAT_LINE);

    // The server starts a cinematic: bars, the skip button, the black screen
    // with its caption; the skip reaches the server once.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{261, {loopsrv::Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineSkip) && Cine(kGmCineBarBottom) && Cine(kGmCineBarTop); }))
        << Transcript();
    EXPECT_NE(Cine(kGmCineCaption), 0u) << "a cinematic entered black is captioned";
    EXPECT_NE(Cine(kGmCineOverlay), 0u);
    size_t at = Mark();
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(Cine(kGmCineSkip)) != 0; }));
    Click(Cine(kGmCineSkip));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 105, at).empty(); })) << Transcript();
    EXPECT_FALSE(FrameIsEnabled(Cine(kGmCineSkip)));
    Click(Cine(kGmCineSkip));
    Steps(8);
    EXPECT_EQ(Got(conn, 105, at).size(), 1u) << "one skip request";
    loopsrv::ServerSend(server, conn, loopsrv::Msg{258, {}});
    ASSERT_TRUE(WaitFor([&] { return !Cine(kGmCineSkip) && !Cine(kGmCineBarBottom); })) << "the cinematic ended";

    // Until the loading screen has gone, a frame dump would show it instead of the banner.
    ASSERT_TRUE(UntilTheLoadingScreenIsGone());

    // The mission is complete: the banner model plays, the rewards show and
    // go to the chat.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{109, {loopsrv::Num(5), loopsrv::Num(0), loopsrv::Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Banner() && FrameGetChild(Banner(), kGmCompleteRewards); })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return !Shown(FrameGetChild(Banner(), kGmCompleteRewards)).empty(); }));
    EXPECT_EQ(Shown(FrameGetChild(Banner(), kGmCompleteRewards)), u"Reward: 5 experience");
    ASSERT_EQ(HudChat().size(), 1u);
    const std::u16string summary = TextChars(TextGet(1237));
    EXPECT_EQ(HudChat()[0].compare(0, summary.size(), summary), 0) << "the summary's text";

    // A mission's completion carries no title; a match result does. Its title
    // panel shows near the top, whole once it has faded in, and goes to the
    // chat; without rewards the mission's panel goes.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{153, {loopsrv::Num(1), loopsrv::Text(Coded(u"The gate holds"))}});
    const auto title = [&] { return Banner() ? FrameGetChild(Banner(), kGmCompleteTitle) : 0u; };
    ASSERT_TRUE(WaitFor([&] { return Shown(title()) == u"The gate holds"; })) << Transcript();
    EXPECT_EQ(FrameGetChild(Banner(), kGmCompleteRewards), 0u);
    ASSERT_TRUE(WaitFor([&] { return Alpha(title()) >= 1.0f; })) << "the title fades in";
    EXPECT_TRUE(FrameIsDisplayed(title()));
    const FrRectF r = FrFrameFromId(title())->rect.outer, root = FrRectRoot();
    EXPECT_GT(r.x1 - r.x0, 0.0f);
    EXPECT_GT(r.y1 - r.y0, 0.0f);
    EXPECT_GT(r.y0, (root.y0 + root.y1) / 2) << "in the upper half";
    EXPECT_LE(r.y1, root.y1);
    ASSERT_EQ(HudChat().size(), 2u);
    EXPECT_EQ(HudChat()[1], Coded(u"The gate holds")) << "the title as it came";
    Steps(30);  // a few frames of the banner for the frame dump
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// A script the server sends plays its screen treatments: the subtitle, the
// caption and the colour fade each show and go on the script's timeline, the
// bars stay until the server ends the script.
TEST_F(KcUiHudLoopTest, AServersScriptShowsItsSubtitleCaptionAndFade) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(UntilTheLoadingScreenIsGone()) << "a frame dump shows the treatments";
    const std::vector<u8> script = CineScript()
                                       .At(34, 0).Str(Coded(u"The gate opens")).U8(2)
                                       .At(76, 0).Str(Coded(u"Korvane Keep")).Str(Coded(u"The first morning")).U16(1000)
                                       .At(12, 0).U16(500).U8(0)
                                       .At(10, 3000).U16(500)
                                       .bytes;
    loopsrv::ServerSend(server, conn, {264, {Num(u32(script.size())), loopsrv::Bytes(script)}});
    loopsrv::ServerSend(server, conn, {264, {Num(0), loopsrv::Bytes({})}});
    loopsrv::ServerSend(server, conn, {263, {}});
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineSkip) && Cine(kGmCineBarBottom) && Cine(kGmCineBarTop); }))
        << Transcript();
    EXPECT_EQ(Cine(kGmCineCaption), 0u) << "a cinematic begun by its script starts uncovered";
    EXPECT_EQ(Cine(kGmCineOverlay), 0u);

    loopsrv::ServerSend(server, conn, {260, {Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Shown(Cine(kGmCineSubtitle)) == u"The gate opens"; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return CaptionTitle() == u"Korvane Keep"; }));
    ASSERT_TRUE(WaitFor([&] { return Alpha(Cine(kGmCineOverlay)) >= 1.0f; })) << "the fade covers the screen";
    EXPECT_NE(Cine(kGmCineSubtitle), 0u) << "the subtitle holds its two seconds";

    // Each goes by its own time: the caption after its second and a fade,
    // the subtitle after two seconds, the cover when the script fades in.
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineSubtitle) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineCaption) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineOverlay) == 0; }));
    EXPECT_NE(Cine(kGmCineBarBottom), 0u) << "the script has not ended";
    EXPECT_EQ(CiCliIsPlaying(), 1u);

    // The server ends the script; it was not skipped.
    loopsrv::ServerSend(server, conn, {265, {}});
    ASSERT_TRUE(WaitFor([&] { return !Cine(kGmCineSkip) && !Cine(kGmCineBarBottom) && !Cine(kGmCineBarTop); }))
        << Transcript();
    EXPECT_EQ(CiCliIsPlaying(), 0u);
    EXPECT_TRUE(Got(conn, 105).empty());
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The weapon bar against the server: a key and a click each ask for a set
// with 57, and the highlight follows the server's answers.
TEST_F(KcUiHudLoopTest, WeaponSetsSwitchByKeyAndClickAsTheServerAnswers) {
    using loopsrv::Num;
    constexpr u32 kSword = 900, kAxe = 901;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    u32 kept[4] = {};
    for (u32 i = 0; i < 4; ++i) {
        kept[i] = PrGetFlag(kGmWeaponBarPrefFirst + i);
        PrSetFlag(kGmWeaponBarPrefFirst + i, i < 2);
    }
    const u32 bar = FrameFindChildByNameHash(view, StrHashIW(u"WeaponBar"));
    ASSERT_NE(bar, 0u);
    // The own inventory (a second one is refused, so this is safe either way),
    // two weapons and the sets that hold them.
    loopsrv::ServerSend(server, conn, {328, {Num(world.agent), Num(0)}});
    for (const u32 item : {kSword, kAxe}) {
        loopsrv::ServerSend(server, conn, {355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
        loopsrv::ServerSend(server, conn, {357, {Num(item), Num(0), Num(1), loopsrv::Text(u"\x0108\x0101"), Num(0)}});
    }
    loopsrv::ServerSend(server, conn, {331, {Num(world.agent), Num(0), Num(kSword), Num(0)}});
    loopsrv::ServerSend(server, conn, {331, {Num(world.agent), Num(1), Num(kAxe), Num(0)}});
    auto slot = [&](u32 set) { return FrameGetChild(bar, kGmWeaponBarSlotFirst + set); };
    auto holds = [&](u32 set, u32 item) {
        GmWeaponSlotView v{};
        return slot(set) && GmWeaponSlotGetView(slot(set), &v) && v.main == item;
    };
    ASSERT_TRUE(WaitFor([&] { return holds(0, kSword) && holds(1, kAxe); })) << Transcript();
    auto current = [&] {
        GmWeaponBarView v{};
        return GmWeaponBarGetView(bar, &v) ? v.current : ~0u;
    };
    auto asked = [&](size_t from) {
        const std::vector<loopsrv::Msg> got = Got(conn, 57, from);
        return got.empty() || got[0].fields.empty() ? ~0u : got[0].fields[0].num;
    };

    // The second set's key.
    u32 keys[kFrKeyCount];
    FrameGetKeyMap(kFrKeyCount, keys);
    const u32 keptKey = keys[u32('X')];
    Bind(130, 'X');
    size_t at = Mark();
    FrKeyOnKeyDown(EvtKeyPayload{'X', 0, 0});
    Steps(2);
    FrKeyOnKeyUp(EvtKeyPayload{'X', 0, 0});
    ASSERT_TRUE(WaitFor([&] { return asked(at) != ~0u; })) << Transcript();
    EXPECT_EQ(asked(at), 1u);
    loopsrv::ServerSend(server, conn, {332, {Num(world.agent), Num(1)}});
    EXPECT_TRUE(WaitFor([&] { return current() == 1; })) << "the server's answer moves the highlight";

    // A click on the first set's button.
    at = Mark();
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(slot(0)) != 0; }));
    Click(slot(0));
    ASSERT_TRUE(WaitFor([&] { return asked(at) != ~0u; })) << Transcript();
    EXPECT_EQ(asked(at), 0u);
    loopsrv::ServerSend(server, conn, {332, {Num(world.agent), Num(0)}});
    EXPECT_TRUE(WaitFor([&] { return current() == 0; }));
    Bind(keptKey, 'X');
    for (u32 i = 0; i < 4; ++i) PrSetFlag(kGmWeaponBarPrefFirst + i, kept[i]);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The start menu and the progress bars in the running program: the menu
// opens the entries' windows, a free icon opens its entry, and the server's
// mission progress entries come and go as bars.
class KcUiHudMenuLoopTest : public KcUiWorldInputTest {
protected:
    u32 Hud(const char16_t* name) { return FrameFindChildByNameHash(view, StrHashIW(name)); }
    u32 Popup() { return FrameGetChild(Hud(u"StartMenuBar"), kGmStartMenuPopup); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
};

TEST_F(KcUiHudMenuLoopTest, TheMenuOpensAnEntrysWindowAndItsFreeIconClosesIt) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 button = Hud(u"StartMenuBar");
    ASSERT_NE(button, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(button) != 0; }));
    Click(button);
    ASSERT_TRUE(WaitFor([&] { return Popup() != 0 && FrameIsDisplayed(Popup()); })) << "the popup opens";
    const u32 row = FrameGetChild(Popup(), 4);  // "Friends"
    ASSERT_NE(row, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(row) != 0; }));
    Click(row);
    EXPECT_TRUE(WaitFor([&] { return Popup() == 0 && Hud(u"Friends") != 0; })) << "the row opens its window";
    GmStartMenuIconDrop(4, view, kGmStartMenuIconFirst + 4, {200, 200});
    const u32 icon = FrameGetChild(view, kGmStartMenuIconFirst + 4);
    ASSERT_NE(icon, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(icon) != 0; }));
    Click(icon);
    EXPECT_TRUE(WaitFor([&] { return Hud(u"Friends") == 0; })) << "the icon toggles the window";
    GmStartMenuIconRemove(4, view, kGmStartMenuIconFirst + 4);
}

TEST_F(KcUiHudMenuLoopTest, TheServersProgressEntriesShowAsBars) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 bars = Hud(u"MissionProgress");
    ASSERT_NE(bars, 0u);
    const float half = 0.5f, none = 0;
    u32 halfBits = 0, noneBits = 0;
    std::memcpy(&halfBits, &half, 4);
    std::memcpy(&noneBits, &none, 4);
    Send(conn, {418, {Num(3), loopsrv::Text(u""), loopsrv::Text(u""), Num(1), Num(noneBits), Num(halfBits),
                      Num(0xFF40C040), Num(0xFFFFFFFF)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(bars, 3) != 0; })) << Transcript();
    const u32 control = FrameGetChild(FrameGetChild(FrameGetChild(bars, 3), kGmProgressItemBar), kGmProgressBarControl);
    ASSERT_NE(control, 0u);
    EXPECT_TRUE(WaitFor([&] { return CtlProgressGetValue(control) == 1024; }));
    Send(conn, {419, {Num(3)}});
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(bars, 3) == 0; })) << "the item fades and goes";
}

}  // namespace

#include <bit>

#include "client/ItCliApi.h"
#include "client/FriendApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMouse.h"
#include "sound/SndMain.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnMerchant.h"
#include "ui/game/merchant/VnPlayerInventory.h"
#include "ui/game/controls/GmGold.h"

namespace {

// The merchant against the loopback server (the merchant scenario): the test,
// as the game role, places a merchant beside the own character of the
// inventory scenario, opens the interaction with its two service records
// and three offered goods, and answers the client's transactions with the
// item channel's changes and the results, or refuses them.
class KcUiMerchantLoopTest : public KcUiInventoryLoopTest {
protected:
    static constexpr u32 kNpc = 90, kNpcIndex = 3;
    enum : u32 { kOfferStack = 50, kOfferSword = 51, kOfferFree = 52, kWornHelm = 53 };
    static constexpr u32 kStackable = 0x80000;
    static loopsrv::Field Point(float x, float y) {
        std::vector<u8> b(8);
        std::memcpy(b.data(), &x, 4);
        std::memcpy(b.data() + 4, &y, 4);
        return loopsrv::Bytes(b);
    }
    static loopsrv::Field Float(float f) { return loopsrv::Num(std::bit_cast<u32>(f)); }
    void SetUp() override {
        KcUiInventoryLoopTest::SetUp();
        ISndMain::SetPlayTrace([](const char16_t* name, u32) { Played().push_back(name); });
        Played().clear();
    }
    void TearDown() override {
        ISndMain::SetPlayTrace(nullptr);
        Played().clear();
        KcUiInventoryLoopTest::TearDown();
    }
    static std::vector<std::u16string>& Played() {
        static std::vector<std::u16string> s;
        return s;
    }
    size_t Sounded(u32 file) {
        char16_t name[8] = {};
        FileIdToName(file, name);
        return size_t(std::count(Played().begin(), Played().end(), std::u16string(name)));
    }
    // An item with its value (the general record's last word).
    void Goods(u32 conn, u32 item, u32 type, u32 value, u32 flags = 0, u32 quantity = 1) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(value)}});
        Send(conn, {357, {Num(item), Num(0), Num(quantity), loopsrv::Text(u"Thing"), Num(0)}});
    }
    // The merchant, named, beside the own character.
    void Merchant(u32 conn) {
        using loopsrv::Num;
        const float inf = __builtin_inff();
        // Non-player names come as coded texts (text 8 shows its string), at
        // most 8 units.
        std::u16string name;
        for (const u16* p = TextFormat(8, {TextStr(7, u"Tam")}); p && *p; ++p) name.push_back(char16_t(*p));
        Send(conn, {87, {Num(kNpcIndex), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), loopsrv::Text(name)}});
        Send(conn, {34, {Num(kNpc), Num(kChCliNpcBase + kNpcIndex), Num(1), Num(0), Point(world.spawn[0] + 60, world.spawn[1]),
                         Num(world.plane), Point(1, 0), Num(0), Float(100), Float(1), Float(10), Num(0), Float(0), Num(0),
                         Num(0), Num(1000), Num(0), Point(0, 0), Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
        Send(conn, {36, {Num(kNpc), Num(3)}});
    }
    // The interaction: the agent, the offered goods, their list, the buy
    // record at a factor of 1.0 and the sell record.
    void OpenInteraction(u32 conn) {
        using loopsrv::Num;
        Send(conn, {198, {Num(kNpc)}});
        Goods(conn, kOfferStack, 11, 7, kStackable, 1);
        Goods(conn, kOfferSword, 2, 20);
        Goods(conn, kOfferFree, 11, 0);
        Send(conn, {133, {Num(3), Longs({kOfferStack, kOfferSword, kOfferFree})}});
        Send(conn, {204, {Num(1), Float(1.0f)}});
        Send(conn, {197, {Num(11), Num(0)}});
    }
    u32 Vendor() { return FrameGetChild(view, u32(kGmChildWindowFirst) + u32(kGmRowVendor)); }
    u32 Page(u32 id) {
        const u32 pages = Vendor() ? FrameGetChild(Vendor(), kVnFrameChildPages) : 0;
        return pages ? CtlPageGetPage(pages, s32(id)) : 0;
    }
    u32 Of(u32 page, u32 child) { return page ? FrameGetChild(page, child) : 0; }
    u32 PaneRow(u32 group, u32 item) {
        const u32 pane = Of(Page(1), kVnSellInventory);
        if (!pane) return 0;
        const u32 content = CtlViewGetContent(FrameGetChild(pane, kVnInvList));
        return CtlFrameListGetItem(CtlFrameListGetItem(content, VnGroupListKey(group)), item);
    }
    u32 DetailItem(u32 detail) {
        u32 item = 0;
        if (detail) FrameSendMessage(detail, VN_ITEM_MSG_GET_ITEM, uintptr_t(&item), 0);
        return item;
    }
    void TypeInto(u32 entry, const char16_t* text) {
        ASSERT_NE(entry, 0u);
        const u32 edit = FrameGetChild(entry, kVnQuantityEdit);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    void PressRow(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        FrMsgSend(FrApiFrame(row), FrMsgMouseDown, uintptr_t(&m), 0);
        Steps(2);
    }
    void ExpectNoBadInput() {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    std::vector<u32> ClientCodes(u32 conn, size_t from) {
        std::vector<u32> out;
        for (u32 code : {84u, 81u})
            for (size_t i = 0; i < Got(conn, code, from).size(); ++i) out.push_back(code);
        return out;
    }
};

TEST_F(KcUiMerchantLoopTest, TheMerchantBuysAndSellsAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    Merchant(conn);
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(kRune2); })) << Transcript();
    // A worn helm: equipped items ask before they are sold.
    Goods(conn, kWornHelm, 7, 9);
    Place(conn, kWornHelm, kEquipBag, 4);
    const size_t start = Mark();
    // 1. The interaction opens the window with its two tabs.
    OpenInteraction(conn);
    ASSERT_TRUE(WaitFor([&] { return Vendor() && VnFrameGetPageCount(Vendor()) == 2; })) << Transcript();
    const u32 buy = Page(0);
    ASSERT_TRUE(WaitFor([&] { return DetailItem(Of(buy, kVnBuyDetail)) == kOfferStack; })) << Transcript();
    // 2. Three of the stackable good: 84, and on the server's answer the
    // item shows in the sell pane, the gold drops by 42 and the sound plays.
    const u32 gold = ItCliGetGoldCharacter();
    TypeInto(Of(Of(buy, kVnBuyDetail), kVnBuyRowQuantity), u"3");
    size_t at = Mark();
    CtlBtnClick(Of(buy, kVnBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    const loopsrv::Msg bought = Got(conn, 84, at).front();
    EXPECT_EQ(bought.fields[1].num, 42u) << loopsrv::MsgText(bought);
    Place(conn, kOfferStack, kBagId + 1, 0);
    Send(conn, {339, {Num(world.agent), Num(42)}});
    Send(conn, {206, {Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return PaneRow(1, kOfferStack) != 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return ItCliGetGoldCharacter() == gold - 42; }));
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnBuySound) == 1; }));
    // 3. A refused buy shows its text under the page; a second refusal
    // replaces the first.
    at = Mark();
    CtlBtnClick(Of(buy, kVnBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    Send(conn, {200, {Num(1), Num(3)}});
    ASSERT_TRUE(WaitFor([&] { return Of(buy, kVnBuyError) != 0; })) << Transcript();
    const u32 first = Of(buy, kVnBuyError);
    at = Mark();
    CtlBtnClick(Of(buy, kVnBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    Send(conn, {200, {Num(1), Num(14)}});
    EXPECT_TRUE(WaitFor([&] { return Of(buy, kVnBuyError) != 0 && Of(buy, kVnBuyError) != first; })) << Transcript();
    // 4. Selling the worn sword asks first, then sends.
    const u32 sell = Page(1);
    ASSERT_NE(sell, 0u);
    CtlBtnClick(FrameGetChild(FrameGetChild(Of(sell, kVnSellInventory), kVnInvSelector), 16));
    Steps(2);
    PressRow(PaneRow(16, kWornHelm));
    ASSERT_EQ(DetailItem(Of(sell, kVnSellDetail)), u32(kWornHelm));
    at = Mark();
    CtlBtnClick(Of(sell, kVnSellBtnSell));
    ASSERT_NE(Of(sell, kVnSellConfirm), 0u) << "asked first";
    Steps(4);
    EXPECT_TRUE(Got(conn, 81, at).empty());
    FrameNotifyParent(Of(sell, kVnSellConfirm), DLG_MSG_NOTIFY_BUTTON6, 0, 0);
    ASSERT_TRUE(Came(conn, 81, at)) << Transcript();
    Send(conn, {354, {Num(0), Num(kWornHelm)}});
    Send(conn, {206, {Num(11)}});
    EXPECT_TRUE(WaitFor([&] { return PaneRow(16, kWornHelm) == 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnSellSound) == 1; }));
    // The client sent exactly these transactions.
    const std::vector<u32> want = {84, 84, 84, 81};
    EXPECT_EQ(ClientCodes(conn, start), want) << Transcript();
    // 5. Records without a page leave none.
    for (u32 kind : {7u, 40u}) {
        Send(conn, {197, {Num(kind), Num(0)}});
        Steps(4);
        EXPECT_EQ(VnFrameGetPageCount(Vendor()), 2u) << kind;
    }
    ExpectNoBadInput();
}

}  // namespace

namespace {

// The merchant's buy page with the content's texts (tests/data/ui/
// vendor-buy-texts.png, the window's part of the picture): the goods with
// their prices, the chosen one in the detail row, and a refusal's text under
// the page.
TEST_F(KcUiDisplayTest, TheMerchantsBuyPageWithARefusalMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    using loopsrv::Num;
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }));
    const u32 view = FrameGetChild(game, kUiGameWorld);
    auto send = [&](const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); };
    send({328, {Num(world.agent), Num(0)}});
    send({324, {Num(world.agent), Num(2500)}});
    const u32 goods[3][3] = {{50, 11, 7}, {51, 2, 40}, {52, 11, 0}};
    // Item names travel coded, as the server sends them.
    const char16_t* names[3] = {u"Lantern", u"Rope", u"Bread"};
    for (int i = 0; i < 3; ++i) {
        const auto& g = goods[i];
        send({355, {Num(g[0]), Num(77), Num(g[1]), Num(0), Num(0), Num(1), Num(0), Num(g[1] == 11 ? 0x80000 : 0), Num(g[2])}});
        send({357, {Num(g[0]), Num(0), Num(1), loopsrv::Text(TextChars(TextFormat(8, {TextStr(7, names[i])}))), Num(0)}});
    }
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(52); })) << Transcript();
    const u32 ids[3] = {50, 51, 52};
    ChCliTransaction buy{};
    buy.kind = kVnKindBuy;
    buy.agent = world.agent;
    buy.isNew = 1;
    buy.values[0] = std::bit_cast<u32>(1.0f);
    buy.count = 3;
    buy.list = ids;
    FrameBroadcast(UI_MSG_TRANSACTION, uintptr_t(&buy), 0);
    const u32 window = FrameGetChild(view, u32(kGmChildWindowFirst) + u32(kGmRowVendor));
    ASSERT_NE(window, 0u);
    const u32 page = CtlPageGetPage(FrameGetChild(window, kVnFrameChildPages), 0);
    ASSERT_NE(page, 0u);
    CtlBtnClick(FrameGetChild(page, kVnBuyBtnBuy));
    const u32 refused[2] = {kVnKindBuy, 3};
    FrameBroadcast(UI_MSG_TRANSACTION_FAILED, uintptr_t(refused), 0);
    ASSERT_NE(FrameGetChild(page, kVnBuyError), 0u);
    Settle(24);
    Keep("vendor-buy-texts.png");
    // The window's part of the picture, where the form "GmView-Vendor" puts
    // it (40, 120, 420 x 480 of 1024 x 768, from the top).
    const host::GpuFrameBuffer& f = sink.last;
    const float scale = f.width / 1024.0f;
    const u32 x0 = u32(40 * scale), x1 = std::min(f.width, u32(460 * scale));
    const u32 y0 = u32(120 * scale), y1 = std::min(f.height, u32(600 * scale));
    ASSERT_GT(x1, x0);
    ASSERT_GT(y1, y0);
    std::vector<u32> crop;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) crop.push_back(f.at(x, y));
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/vendor-buy-texts.png", "vendor-buy-texts", crop, x1 - x0,
                               y1 - y0, 8, (x1 - x0) * (y1 - y0) / 50);
}

}  // namespace

// The book viewer against the loopback server (BooksScenario): the test plays
// the game role, sending the own inventory with book 0 of the book table
// (pages 1 and 3 in it, the item of page 2 in a bag) and the page texts,
// opening and closing the book, and answering the insert (108) and take-out
// (109) requests as the server would.
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextBtn.h"
#include "engine/controls/CtlView.h"
#include "ui/game/book/BkBook.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkContext.h"
#include "ui/game/book/BkToc.h"
#include "engine/controls/CtlTextMl.h"
#include "ui/UiMsg.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/game/windows/GmAnnouncement.h"
#include "ui/game/windows/GmDye.h"
#include "ui/game/windows/GmVote.h"
#include "ui/hud/GmBundle.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewNotify.h"

namespace {

class KcUiBooksLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kEquipBag = 50, kBagId = 41, kBagItem = 100;
    static constexpr u32 kBook = 60, kPage2 = 61, kPage3 = 62;
    // Book 0 of the table: four pages of keys 26 to 29.
    static constexpr u32 kKey2 = 27, kKey3 = 28;
    // The inventory changes on the server: the world is not handed on.
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    void Item(u32 conn, u32 item, u32 value, std::vector<u32> modifiers = {}, u32 type = 0, u32 flags = 0,
              u32 quantity = 1) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(0)}});
        std::vector<loopsrv::Field> info = {Num(item), Num(value), Num(quantity), loopsrv::Text(u"Thing"),
                                            Num(u32(modifiers.size()))};
        for (u32 m : modifiers) info.push_back(Num(m));
        Send(conn, {357, info});
    }
    static u32 Wide(u32 id, u32 value) { return (id << 20) | value; }
    // The book as the server sends a known item anew, with its page mask.
    void Renew(u32 conn, u32 item, u32 mask) {
        using loopsrv::Num;
        Send(conn, {358, {Num(item), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(1),
                          loopsrv::Text(u"Thing"), Num(2), Num(Wide(647, 0)), Num(Wide(648, mask))}});
    }
    void Place(u32 conn, u32 item, u32 slot) {
        Send(conn, {322, {loopsrv::Num(world.agent), loopsrv::Num(item), loopsrv::Num(kBagId), loopsrv::Num(slot)}});
    }
    // The server's one-off lines: the inventory with the book and the item of
    // page 2, and the texts of pages 1 to 3.
    void Stage(u32 conn) {
        using loopsrv::Num;
        using loopsrv::Text;
        Send(conn, {328, {Num(world.agent), Num(0)}});
        Send(conn, {323, {Num(world.agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}});
        Item(conn, kBagItem, 0);
        Send(conn, {323, {Num(world.agent), Num(1), Num(0), Num(kBagId), Num(10), Num(kBagItem)}});
        Item(conn, kBook, 0, {Wide(647, 0), Wide(648, 0b101)});
        Item(conn, kPage2, kKey2);
        Place(conn, kBook, 0);
        Place(conn, kPage2, 1);
        // The item channel carries at most eight units of each page text.
        const char16_t* titles[3] = {u"Gate", u"Bridge", u"Tower"};
        for (u32 i = 0; i < 3; ++i)
            Send(conn, {316, {Num(0), Num(i), Text(titles[i]), Text(u"Missing"), Text(u"Once"), Text(u"")}});
    }
    u32 Book() { return FrameGetChild(view, kGmChildBook); }
    u32 Content() { return Book() ? FrameGetChild(Book(), 0) : 0; }
    // The face in a holder of the leaf that holds one.
    u32 Face(u32 holderId) {
        for (u32 i = 0; i < 2; ++i)
            if (const u32 holder = FrameGetChild(FrameGetChild(Content(), i), holderId)) return FrameGetChild(holder, 0);
        return 0;
    }
    u32 Line(u32 page) {
        const u32 toc = Face(BK_LEAF_TOC_LEFT);
        const u32 list = toc ? CtlViewGetContent(FrameGetChild(toc, BK_TOC_LIST)) : 0;
        return list ? CtlFrameListGetItem(list, page) : 0;
    }
    s32 Current() {
        const BkBook* b = BkBookGetState();
        return b ? b->current : -1;
    }
};

TEST_F(KcUiBooksLoopTest, TheServersBookOpensOnItsContentsAndItsPagesGoInAndOut) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kPage2) && ItCliGetModifier648(kBook) == 0b101; })) << Transcript();

    Send(conn, {315, {Num(kBook), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Line(4) != 0; })) << Transcript();
    EXPECT_EQ(Current(), 0) << "the contents spread";
    EXPECT_EQ(BkButtonGetCell(FrameGetChild(Line(1), BK_ENTRY_INSERT)), BkButtonCell(BK_INSERT_PRESENT, 0));
    EXPECT_EQ(BkButtonGetCell(FrameGetChild(Line(3), BK_ENTRY_INSERT)), BkButtonCell(BK_INSERT_PRESENT, 0));
    EXPECT_NE(BkButtonGetCell(FrameGetChild(Line(2), BK_ENTRY_INSERT)), BkButtonCell(BK_INSERT_PRESENT, 0));

    // Page 2's insert button: the server puts the page into the book.
    size_t at = Mark();
    CtlBtnClick(FrameGetChild(Line(2), BK_ENTRY_INSERT));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 108, at).empty(); })) << Transcript();
    const loopsrv::Msg insert = Got(conn, 108, at)[0];
    EXPECT_EQ(insert.fields[0].num, kBook);
    EXPECT_EQ(insert.fields[1].num, kPage2);
    EXPECT_EQ(insert.fields[2].num, 1u);
    Renew(conn, kBook, 0b111);
    Send(conn, {354, {Num(0), Num(kPage2)}});
    ASSERT_TRUE(WaitFor([&] {
        return Line(2) && BkButtonGetCell(FrameGetChild(Line(2), BK_ENTRY_INSERT)) == BkButtonCell(BK_INSERT_PRESENT, 0);
    })) << Transcript();
    EXPECT_EQ(Current(), 0) << "the contents stay";

    // To page 3 by its line's title, then its take-out button.
    FrameNotifyParent(FrameGetChild(Line(3), BK_ENTRY_TITLE), CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Current() == 3 && Face(BK_LEAF_FACE_LEFT) != 0; })) << Transcript();
    at = Mark();
    const u32 takeOut = FrameGetChild(Face(BK_LEAF_FACE_LEFT), BK_LEFT_TAKE_OUT);
    ASSERT_TRUE(takeOut && FrameIsVisible(takeOut)) << "page 3 can be taken out";
    CtlBtnClick(takeOut);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 109, at).empty(); })) << Transcript();
    const loopsrv::Msg out = Got(conn, 109, at)[0];
    EXPECT_EQ(out.fields[0].num, kBook);
    EXPECT_EQ(out.fields[1].num, 2u);
    EXPECT_EQ(out.fields[3].num, 0xFFu) << "no bag slot named";
    Item(conn, kPage3, kKey3);
    Place(conn, kPage3, 2);
    Renew(conn, kBook, 0b011);
    ASSERT_TRUE(WaitFor([&] {
        const u32 right = Face(BK_LEAF_FACE_RIGHT);
        return right && FrameIsVisible(FrameGetChild(right, BK_RIGHT_INSERT));
    })) << "page 3 is missing and its item is held";
    EXPECT_EQ(Current(), 3);

    // The close button; the server's close of a closed book changes nothing.
    CtlBtnClick(FrameGetChild(Content(), BK_BOOK_CLOSE));
    ASSERT_TRUE(WaitFor([&] { return Book() == 0; }));
    Send(conn, {314, {Num(0)}});
    Steps(8);
    EXPECT_EQ(Book(), 0u);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiBooksLoopTest, TheServersVoteIsAnsweredAndItsAnnouncementShows) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kRowAnnouncement = 7, kRowVote = 56;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    auto window = [&](u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); };

    // A vote about a name, every option open (flag 1): the player picks
    // "acceptable" (option 1, value 1) and confirms.
    Send(conn, {255, {Text(u"Tomas"), Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return window(kRowVote) != 0; })) << Transcript();
    const size_t at = Mark();
    CtlBtnClick(FrameGetChild(window(kRowVote), kGmVoteOption0 + 1));
    Steps(2);
    CtlBtnClick(FrameGetChild(window(kRowVote), kGmVoteConfirm));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 104, at).empty(); })) << Transcript();
    const loopsrv::Msg vote = Got(conn, 104, at)[0];
    EXPECT_EQ(vote.fields[0].text, u"Tomas");
    EXPECT_EQ(vote.fields[1].num, 1u);
    EXPECT_TRUE(WaitFor([&] { return window(kRowVote) == 0; })) << "confirming closes the vote";

    Send(conn, {53, {Text(u"Hear ye")}});
    ASSERT_TRUE(WaitFor([&] { return window(kRowAnnouncement) != 0; })) << Transcript();
    const u32 text = CtlViewGetContent(FrameGetChild(window(kRowAnnouncement), kGmAnnouncementView));
    ASSERT_NE(text, 0u);
    TArray<char16_t> shown;
    CtlTextMlGetText(text, &shown);
    const std::u16string all(shown.begin(), shown.end());
    EXPECT_NE(all.find(u"Hear ye"), std::u16string::npos);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiBooksLoopTest, TheBundleLinkComesWithTheServersBundleAndItsClickDropsIt) {
    using loopsrv::Num;
    constexpr u32 kBundle = 70, kBundleType = 6;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 hud = FrameFindChildByNameHash(view, StrHashIW(u"Bundle"));
    ASSERT_NE(hud, 0u);
    const u32 link = FrameGetChild(hud, kGmBundleLink);
    ASSERT_NE(link, 0u);
    EXPECT_FALSE(FrameIsEnabled(link));

    Send(conn, {355, {Num(kBundle), Num(77), Num(kBundleType), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
    Send(conn, {357, {Num(kBundle), Num(0), Num(1), loopsrv::Text(u"Crate"), Num(0)}});
    Send(conn, {112, {Num(world.agent), Num(0), Num(kBundle)}});
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(link) && FrameGetAlpha(link) == 1.0f; })) << Transcript();

    const size_t at = Mark();
    FrameNotifyParent(link, CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 53, at).empty(); })) << Transcript();
    Send(conn, {112, {Num(world.agent), Num(0), Num(0)}});
    EXPECT_TRUE(WaitFor([&] { return !FrameIsEnabled(link) && FrameGetAlpha(link) == 0.0f; })) << Transcript();
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiBooksLoopTest, TwoDyesMixedInTheDyeWindowAreSentAndTheServerRedyesTheItem) {
    using loopsrv::Num;
    constexpr u32 kRowDye = 11, kCoat = 80, kDyeA = 81, kDyeB = 82, kCoatType = 7, kDyeType = 10;
    constexpr u32 kUsable = 0x1000000, kChest = 2;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    auto dye = [](u32 value) { return (590u << 20) | value; };
    Item(conn, kCoat, 0, {}, kCoatType);
    Item(conn, kDyeA, 0, {dye(3)}, kDyeType, kUsable, 2);
    Item(conn, kDyeB, 0, {dye(4)}, kDyeType, kUsable);
    Send(conn, {322, {Num(world.agent), Num(kCoat), Num(kEquipBag), Num(kChest)}});
    Place(conn, kDyeA, 2);
    Place(conn, kDyeB, 3);
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kDyeB) && ItCliItemExists(kCoat); })) << Transcript();

    // The dye used in the inventory window (a double press starts its
    // targeted drag) and dropped on the equipped coat: the coat's slot asks
    // for the dye window.
    Bind(139, 'I');
    Press('I');
    const auto inventory = [&] { return FrameGetChild(view, kGmChildInventory); };
    ASSERT_TRUE(WaitFor([&] { return inventory() != 0; })) << Transcript();
    if (InvWindowOpenBag(inventory()) != 0) FrameSendMessage(inventory(), INV_MSG_OPEN_BAG, 0, 0);
    const auto holds = [](u32 slot, u32 item) {
        InvSlotView v{};
        return slot && InvSlotGetView(slot, &v) && v.item == item;
    };
    const auto bagSlot = [&](u32 slot) {
        const u32 pane = FrameGetChild(inventory(), 0);
        return pane ? FrameGetChild(pane, kInvBagSlotFirst + slot) : 0u;
    };
    const u32 chest =
        FrameGetChild(FrameGetChild(inventory(), kInvChildEquipment), kInvEquipSlotFirst + kChest);
    ASSERT_TRUE(WaitFor([&] { return holds(chest, kCoat) && holds(bagSlot(2), kDyeA); })) << "the coat and the dye";
    const FrMouseMsg twice{0, 1, 10, 10, 1, 1, 0};
    FrMsgSend(FrApiFrame(bagSlot(2)), FrMsgMouseDown, uintptr_t(&twice), 0);
    Steps(2);
    u32 taken = 0;
    FrDragMsg onCoat{0, 0, kInvDragDye, kDyeA, uintptr_t(&taken), 0, 0};
    FrMsgSend(FrApiFrame(chest), FrMsgDragOver, uintptr_t(&onCoat), 0);
    ASSERT_EQ(taken, u32(kInvDropDye)) << "the coat's slot takes the dye";
    FrMsgSend(FrApiFrame(chest), FrMsgDrop, uintptr_t(&onCoat), 0);
    FrameEndDrag();
    const u32 window = [&] {
        u32 w = 0;
        WaitFor([&] { return (w = FrameGetChild(view, kGmChildWindowFirst + kRowDye)) != 0; });
        return w;
    }();
    ASSERT_NE(window, 0u) << Transcript();
    u32 accepted = 0;
    FrDragMsg m{0, 0, kInvDragItem, kDyeB, uintptr_t(&accepted), 0, 0};
    const u32 second = FrameGetChild(window, kGmDyeSlot1 + 1);
    FrMsgSend(FrApiFrame(second), FrMsgDragOver, uintptr_t(&m), 0);
    ASSERT_NE(accepted, 0u) << "the second slot takes a dye";
    FrMsgSend(FrApiFrame(second), FrMsgDrop, uintptr_t(&m), 0);
    Steps(4);

    const size_t at = Mark();
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(window, kGmDyeApply)) != 0; }));
    CtlBtnClick(FrameGetChild(window, kGmDyeApply));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 112, at).empty(); })) << Transcript();
    const loopsrv::Msg request = Got(conn, 112, at)[0];
    ASSERT_EQ(request.fields.size(), 3u) << loopsrv::MsgText(request);
    EXPECT_EQ(request.fields[0].num, kCoat);
    EXPECT_EQ(request.fields[1].num, 2u);
    // The dyes in slot order, in the message's array.
    std::vector<u32> dyes(request.fields[2].bytes.size() / 4);
    if (!dyes.empty()) std::memcpy(dyes.data(), request.fields[2].bytes.data(), dyes.size() * 4);
    ASSERT_GE(dyes.size(), 2u) << loopsrv::MsgText(request);
    EXPECT_EQ(dyes[0], kDyeA);
    EXPECT_EQ(dyes[1], kDyeB);

    // The server's answer: the coat carries the mix.
    Send(conn, {358, {Num(kCoat), Num(77), Num(kCoatType), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(1),
                      loopsrv::Text(u"Thing"), Num(1), Num(dye(0x43))}});
    u32 raw = 0;
    EXPECT_TRUE(WaitFor([&] { return ItCliGetDyeModifier(kCoat, &raw) == 0x43; })) << Transcript();
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

// The crafting and service pages against the loopback server (the services
// scenario, ServicesScenario): the test, as the game role, stages the
// merchant fixture's inventory and merchant, then opens one service after
// another at that merchant with the server's records, and answers the
// client's transactions and requests (66, 81 to 84) as the server would.
#include "client/ChCliProfession.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/merchant/VnCollect.h"
#include "ui/game/merchant/VnCraft.h"
#include "ui/game/merchant/VnElementCache.h"
#include "ui/game/merchant/VnLearnSkill.h"
#include "ui/game/merchant/VnTrade.h"
#include "ui/game/merchant/VnUnlockItem.h"

namespace {

class KcUiServicesLoopTest : public KcUiMerchantLoopTest {
protected:
    static constexpr u32 kMaterialKind = 5;
    enum : u32 {
        kOre1 = 60, kOre3 = 61, kOre10 = 62, kBlade = 63, kCharm = 64,  // crafter
        kTraded = 70,                                                  // trader
        kWanted = 95, kHeld4 = 96, kHeld3 = 97, kHeld7 = 98,           // collector
        kReward = 110, kReward2 = 111,
        kUnlockA = 120, kUnlockB = 121, kUnlockedB = 122,              // item unlock
    };
    static constexpr u32 kBladeRow = 100, kCharmRow = 101, kCollectorKey = 777;

    // The crafting rows of the content set: a blade of 4 units of kind 5 for
    // 300 gold, a charm that also costs skill points.
    void Product(u32 conn, u32 item, u32 row) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(row), Num(1), Num(0), Num(10)}});
        Send(conn, {357, {Num(item), Num(0), Num(1), loopsrv::Text(u"Thing"), Num(0)}});
    }
    // An item of the collector's sort: the info record's value is the key.
    void Keyed(u32 conn, u32 item, u32 quantity) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(11), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
        Send(conn, {357, {Num(item), Num(kCollectorKey), Num(quantity), loopsrv::Text(u"Thing"), Num(0)}});
    }
    void Unlockable(u32 conn, u32 item, u32 price) {
        Item(conn, item, 8, 0, 1, {Modifier(603, 27), (614u << 20) | price});
    }
    // A new interaction with the merchant: its service records follow, and
    // a new window takes the old one's place.
    void Interact(u32 conn, std::vector<loopsrv::Msg> records) {
        before = Page(0);
        Send(conn, {198, {loopsrv::Num(kNpc)}});
        for (const loopsrv::Msg& m : records) Send(conn, m);
    }
    template <class F>
    u32 PageWith(u32 child, F ready) {
        EXPECT_TRUE(WaitFor([&] { return Page(0) && Page(0) != before && Of(Page(0), child) != 0 && ready(Page(0)); }))
            << Transcript();
        return Page(0);
    }
    u32 before = 0;
    u32 ListOf(u32 page, u32 child) { return Of(page, child) ? CtlViewGetContent(Of(page, child)) : 0; }
    u32 RowOf(u32 page, u32 child, u32 item) {
        const u32 list = ListOf(page, child);
        return list ? CtlFrameListGetItem(list, item) : 0;
    }
    static std::vector<u32> Ids(const loopsrv::Field& f) {
        std::vector<u32> out(f.bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), f.bytes.data(), out.size() * 4);
        return out;
    }
    std::u16string Coded(const char16_t* text) {
        std::u16string s;
        for (const u16* p = TextFormat(8, {TextStr(7, text)}); p && *p; ++p) s.push_back(char16_t(*p));
        return s;
    }
};

TEST_F(KcUiServicesLoopTest, CraftingTradingCollectingLearningAndUnlockingAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    Merchant(conn);
    // Three stacks of one material kind, 1000 gold, reward points and a
    // skill point.
    const u32 ores[3][2] = {{kOre1, 1}, {kOre3, 3}, {kOre10, 10}};
    for (u32 i = 0; i < 3; ++i) {
        Item(conn, ores[i][0], 11, kStackable, ores[i][1], {Modifier(592, kMaterialKind)});
        Place(conn, ores[i][0], kBagId + 1, i);
    }
    Send(conn, {339, {Num(world.agent), Num(2000)}});
    std::vector<loopsrv::Field> balances(15, Num(0));
    balances[11] = Num(1000);
    balances[13] = Num(1);
    Send(conn, {235, balances});
    ASSERT_TRUE(WaitFor([&] { return ItCliHasOwnInventory() && ItCliItemExists(kOre10) && ItCliGetGoldCharacter() == 1000; }))
        << Transcript();
    const size_t start = Mark();

    // 1. The crafter: the blade takes the stacks of 1 and 3.
    Product(conn, kBlade, kBladeRow);
    Product(conn, kCharm, kCharmRow);
    Interact(conn, {{133, {Num(2), Longs({kBlade, kCharm})}}, {204, {Num(kVnKindCrafter), Num(0)}}});
    u32 page = PageWith(kVnCraftList, [&](u32 p) { return RowOf(p, kVnCraftList, kBlade) != 0; });
    ASSERT_NE(page, 0u);
    EXPECT_NE(RowOf(page, kVnCraftList, kCharm), 0u);
    PressRow(RowOf(page, kVnCraftList, kBlade));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnCraftBtnCraft)) != 0; })) << Transcript();
    size_t at = Mark();
    const size_t crafted = Sounded(kVnCraftSound);
    CtlBtnClick(Of(page, kVnCraftBtnCraft));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    const loopsrv::Msg craft = Got(conn, 84, at).front();
    ASSERT_GE(craft.fields.size(), 4u) << loopsrv::MsgText(craft);
    EXPECT_EQ(craft.fields[0].num, u32(kVnKindCrafter));
    EXPECT_EQ(craft.fields[1].num, 300u) << loopsrv::MsgText(craft);
    EXPECT_EQ(Ids(craft.fields[3]), (std::vector<u32>{kOre1, kOre3})) << loopsrv::MsgText(craft);
    Send(conn, {354, {Num(0), Num(kOre1)}});
    Send(conn, {354, {Num(0), Num(kOre3)}});
    Place(conn, kBlade, kBagId + 1, 3);
    Send(conn, {339, {Num(world.agent), Num(300)}});
    Send(conn, {206, {Num(kVnKindCrafter)}});
    EXPECT_TRUE(WaitFor([&] { return VnElementCacheExists() && VnElementCacheGetCount(kMaterialKind) == 10; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnCraftSound) == crafted + 1; }));
    // A refused craft shows its text.
    PressRow(RowOf(page, kVnCraftList, kBlade));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnCraftBtnCraft)) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(Of(page, kVnCraftBtnCraft));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    Send(conn, {200, {Num(kVnKindCrafter), Num(3)}});
    EXPECT_TRUE(WaitFor([&] { return Of(page, kVnCraftError) != 0; })) << Transcript();

    // 2. The trader pair: a quote asked, shown and accepted.
    const u32 profession = ProfessionGetPrimary(world.agent);
    Item(conn, kTraded, 8);
    Send(conn, {351, {Num(kTraded), Num(profession)}});
    Interact(conn, {{207, {Num(kVnKindTraderBuy), Num(257), Num(1), Num(0)}},
                    {207, {Num(kVnKindTraderSell), Num(11), Num(10), Num(0)}},
                    {133, {Num(1), Longs({kTraded})}},
                    {251, {Num(1), Longs({400})}},
                    {135, {Num(kVnKindTraderBuy)}}});
    page = PageWith(kVnTradeBuyList, [&](u32 p) { return RowOf(p, kVnTradeBuyList, kTraded) != 0; });
    ASSERT_NE(page, 0u);
    EXPECT_EQ(VnFrameGetPageCount(Vendor()), 2u);
    PressRow(RowOf(page, kVnTradeBuyList, kTraded));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnTradeBuyBtnQuote)) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(Of(page, kVnTradeBuyBtnQuote));
    ASSERT_TRUE(Came(conn, 83, at)) << Transcript();
    const loopsrv::Msg quote = Got(conn, 83, at).front();
    EXPECT_EQ(quote.fields[0].num, u32(kVnKindTraderBuy)) << loopsrv::MsgText(quote);
    Send(conn, {249, {Num(kTraded), Num(450)}});
    ASSERT_TRUE(WaitFor([&] { return DetailItem(Of(page, kVnTradeBuyDetail)) == kTraded && FrameIsEnabled(Of(page, kVnTradeBuyBtnBuy)); }))
        << Transcript();
    at = Mark();
    const size_t traded = Sounded(kVnTradeSound);
    CtlBtnClick(Of(page, kVnTradeBuyBtnBuy));
    ASSERT_TRUE(Came(conn, 81, at)) << Transcript();
    const loopsrv::Msg bought = Got(conn, 81, at).front();
    EXPECT_EQ(bought.fields[1].num, 450u) << loopsrv::MsgText(bought);
    Send(conn, {339, {Num(world.agent), Num(450)}});
    Send(conn, {206, {Num(kVnKindTraderBuy)}});
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnTradeSound) == traded + 1; })) << Transcript();

    // 3. The collector takes 10 units from the stacks of 3, 4 and 7.
    Keyed(conn, kWanted, 10);
    const u32 held[3][2] = {{kHeld4, 4}, {kHeld3, 3}, {kHeld7, 7}};
    for (u32 i = 0; i < 3; ++i) {
        Keyed(conn, held[i][0], held[i][1]);
        Place(conn, held[i][0], kBagId + 1, 5 + i);
    }
    Goods(conn, kReward, 2, 10);
    Goods(conn, kReward2, 2, 10);
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kHeld7) && ItCliItemIsPlaced(kHeld7); })) << Transcript();
    Interact(conn, {{133, {Num(3), Longs({kWanted, kReward, kReward2})}},
                    {199, {Num(kVnKindCollector), loopsrv::Text(Coded(u"Bring me ten."))}}});
    page = PageWith(kVnCollectList, [&](u32 p) { return RowOf(p, kVnCollectList, kReward) != 0; });
    ASSERT_NE(page, 0u);
    PressRow(RowOf(page, kVnCollectList, kReward));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnCollectBtnCollect)) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(Of(page, kVnCollectBtnCollect));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 84, at).empty() || !Got(conn, 81, at).empty(); })) << Transcript();
    const loopsrv::Msg given = Got(conn, 84, at).empty() ? Got(conn, 81, at).front() : Got(conn, 84, at).front();
    EXPECT_EQ(given.fields[0].num, u32(kVnKindCollector)) << loopsrv::MsgText(given);
    EXPECT_EQ(Ids(given.fields[3]), (std::vector<u32>{kHeld3, kHeld4, kHeld7})) << loopsrv::MsgText(given);
    const std::vector<u8> amounts = {3, 4, 3};
    bool counted = false;
    for (const loopsrv::Field& f : given.fields) counted = counted || f.bytes == amounts;
    EXPECT_TRUE(counted) << "3, 4 and 3 units: " << loopsrv::MsgText(given);
    const size_t collected = Sounded(kVnCollectSound);
    Send(conn, {354, {Num(0), Num(kHeld3)}});
    Send(conn, {354, {Num(0), Num(kHeld4)}});
    Place(conn, kReward, kBagId + 1, 8);
    Send(conn, {206, {Num(kVnKindCollector)}});
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnCollectSound) == collected + 1; })) << Transcript();

    // 4. The trainer teaches skill 1 for its price and the skill point.
    Interact(conn, {{133, {Num(2), Longs({1u | 0x80000000u, 2u})}}, {205, {Num(kVnKindTrainer)}}});
    page = PageWith(kVnLearnList, [](u32) { return true; });
    ASSERT_NE(page, 0u);
    const SkListItem one{1, 0};
    FrameSendMessage(Of(page, kVnLearnList), GM_SKLIST_MSG_SELECT, uintptr_t(&one), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnLearnBtnAccept)) != 0; })) << Transcript();
    at = Mark();
    const size_t learned = Sounded(kVnLearnSound);
    CtlBtnClick(Of(page, kVnLearnBtnAccept));
    ASSERT_TRUE(Came(conn, 66, at)) << Transcript();
    EXPECT_EQ(Got(conn, 66, at).front().fields[0].num, 1u | kVnLearnRequest) << loopsrv::MsgText(Got(conn, 66, at).front());
    Send(conn, {222, {Num(1), Num(1)}});
    Send(conn, {206, {Num(kVnKindTrainer)}});
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnLearnSound) == learned + 1; })) << Transcript();

    // 5. The item unlocker: a type's list, an unlock, and the unlocked item
    // in the old one's place.
    Interact(conn, {{197, {Num(kVnKindItemUnlock), Num(0)}}});
    page = PageWith(kVnUnlockItemList, [](u32) { return true; });
    ASSERT_NE(page, 0u);
    at = Mark();
    CtlBtnClick(Of(page, kVnUnlockItemTypeFirst + 1));
    ASSERT_TRUE(Came(conn, 66, at)) << Transcript();
    EXPECT_EQ(Got(conn, 66, at).front().fields[0].num, VnUnlockItemTypeRequest(27));
    Unlockable(conn, kUnlockA, 100);
    Unlockable(conn, kUnlockB, 200);
    Unlockable(conn, kUnlockedB, 0);
    Send(conn, {133, {Num(2), Longs({kUnlockA, kUnlockB})}});
    Send(conn, {134, {Num(kVnKindItemUnlock)}});
    const auto rows = [&] { return RowOf(page, kVnUnlockItemList, 0); };
    const auto row = [&](u32 item) {
        const u32 list = rows() ? FrameGetChild(rows(), kVnUnlockItemGroupList) : 0;
        return list ? CtlFrameListGetItem(list, item) : 0;
    };
    ASSERT_TRUE(WaitFor([&] { return row(kUnlockB) != 0; })) << Transcript();
    PressRow(row(kUnlockB));
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(Of(page, kVnUnlockItemBtnUnlock)) != 0; })) << Transcript();
    at = Mark();
    const size_t unlocked = Sounded(kVnUnlockItemSound);
    CtlBtnClick(Of(page, kVnUnlockItemBtnUnlock));
    ASSERT_TRUE(Came(conn, 84, at)) << Transcript();
    const loopsrv::Msg unlock = Got(conn, 84, at).front();
    EXPECT_EQ(unlock.fields[0].num, u32(kVnKindItemUnlock)) << loopsrv::MsgText(unlock);
    Send(conn, {208, {Num(kUnlockB), Num(kUnlockedB)}});
    Send(conn, {206, {Num(kVnKindItemUnlock)}});
    ASSERT_TRUE(WaitFor([&] { return row(kUnlockedB) != 0 && row(kUnlockB) == 0; })) << Transcript();
    u32 next = 0, key = 0;
    CtlFrameListGetNextItem(FrameGetChild(rows(), kVnUnlockItemGroupList), CTL_FLIST_AFTER, kUnlockA, &next, &key);
    EXPECT_EQ(key, u32(kUnlockedB)) << "the new row stands where the old one stood";
    EXPECT_EQ(DetailItem(Of(page, kVnUnlockItemDetail)), u32(kUnlockedB)) << "and stays selected";
    EXPECT_TRUE(WaitFor([&] { return Sounded(kVnUnlockItemSound) == unlocked + 1; })) << Transcript();

    // The client's transcript: the requests and transactions, in order.
    std::vector<u32> codes;
    const auto events = loopsrv::ServerEvents(server);
    for (size_t i = start; i < events.size(); ++i) {
        const loopsrv::Event& e = events[i];
        if (e.kind == loopsrv::EventKind::Recv && e.conn == conn && (e.msg.code == 66 || (e.msg.code >= 81 && e.msg.code <= 84)))
            codes.push_back(e.msg.code);
    }
    const std::vector<u32> want = {84, 84, 83, 81, 84, 66, 66, 84};
    EXPECT_EQ(codes, want) << Transcript();
    ExpectNoBadInput();
}

}  // namespace

// Skill templates through the whole program (TemplatesScenario): the deck
// builder's template menu saves the bar into the test's user folder, the
// load window puts it back after the server changed the bar, and the deck
// builder's profession list asks for a secondary profession. The test plays
// the game role's answers.
#include "client/AcctCliTemplate.h"
#include "client/ChCliProfession.h"
#include "const/ConstAttrib.h"
#include "engine/controls/CtlDropList.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/templates/TemplatesCode.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesLoad.h"
#include "ui/game/templates/TemplatesSave.h"
#include "ui/game/templates/TemplatesStorageMenu.h"
#include "ui/game/windows/GmDeckBuilder.h"

namespace {

class KcUiTemplatesLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kMine = 1310, kOther = 1311, kSpare = 1312;
    static constexpr u32 kPrimary = 1, kSecondary = 2, kAttrPrimary = 20, kAttrSecondary = 30;

    void SetUp() override {
        KcUiWorldInputTest::SetUp();
        userDir = std::filesystem::temp_directory_path() / ("kvtplloop" + std::to_string(::getpid()));
        std::filesystem::create_directories(userDir);
        const std::string s = userDir.string();
        AcctCliTemplateSetUserDirForTest(std::u16string(s.begin(), s.end()).c_str());
    }
    void TearDown() override {
        AcctCliTemplateClearAll();
        AcctCliTemplateSetUserDirForTest(nullptr);
        for (u32 id : {kMine, kOther, kSpare}) ConstSkillSetForTest(id, nullptr);
        ConstAttribRestoreForTest();
        std::error_code ec;
        std::filesystem::remove_all(userDir, ec);
        KcUiWorldInputTest::TearDown();
    }
    static loopsrv::Field Words(const std::vector<u32>& w) {
        std::vector<u8> b(w.size() * 4);
        for (size_t i = 0; i < w.size(); ++i)
            for (u32 k = 0; k < 4; ++k) b[4 * i + k] = u8(w[i] >> (8 * k));
        return loopsrv::Bytes(b);
    }
    void SendBar(u32 conn, const std::vector<u32>& bar) {
        loopsrv::ServerSend(server, conn,
                            loopsrv::Msg{220, {loopsrv::Num(world.agent), loopsrv::Num(8), Words(bar), loopsrv::Num(8),
                                               Words(std::vector<u32>(8, 0)), loopsrv::Num(1)}});
    }
    u32 Slot(u32 slot) {
        u32 skill = 0, copy = 0;
        if (SkillbarHas(world.agent)) ChCliGetSkillbarSlot(world.agent, slot, &skill, &copy);
        return skill;
    }
    // The character as the server reports it: professions, attributes of
    // both, known skills of both and a bar that uses the secondary.
    u32 Enter() {
        using loopsrv::Num;
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        const u32 access = MsCliGetChapterAccess();
        for (u32 id : {kMine, kOther, kSpare}) {
            ConstSkillRow row{};
            row.id = id;
            row.type = 4;
            row.profession = u8(id == kOther ? kSecondary : kPrimary);
            row.chapter = u8(access ? __builtin_ctz(access) : 0);
            row.attribute = kSkillNoAttribute;
            row.title = kSkillNoTitle;
            row.counterpart = kConstSkillCount;
            row.availability = kSkillAvailablePlayer;
            row.name = 1;
            ConstSkillSetForTest(id, &row);
        }
        ConstAttribSetProfessionForTest(kAttrPrimary, kPrimary);
        ConstAttribSetProfessionForTest(kAttrSecondary, kSecondary);
        const u32 a = world.agent;
        for (const loopsrv::Msg& m :
             {loopsrv::Msg{57, {Num(a), Num(10), Num(0)}}, loopsrv::Msg{185, {Num(a), Num(kPrimary), Num(kSecondary), Num(1)}},
              loopsrv::Msg{184, {Num(a), Num((1u << kSecondary) | (1u << 3))}},
              loopsrv::Msg{60, {Num(a), Num(6), Words({kAttrPrimary, kAttrSecondary, 8, 4, 8, 4})}},
              loopsrv::Msg{223, {Num(kMine), Num(1)}}, loopsrv::Msg{223, {Num(kOther), Num(1)}},
              loopsrv::Msg{223, {Num(kSpare), Num(1)}}})
            loopsrv::ServerSend(server, conn, m);
        SendBar(conn, {kMine, kOther, 0, 0, 0, 0, 0, 0});
        EXPECT_TRUE(WaitFor([&] { return Slot(1) == kOther && ProfessionGetSecondary(a) == kSecondary; })) << Transcript();
        return conn;
    }
    u32 DeckBuilder() { return FrameGetChild(view, kGmChildWindowFirst + kGmRowDeckBuilder); }
    u32 Named(const char16_t* name) { return FrameFindChildByNameHash(view, StrHashIW(name)); }
    // The deck builder's template menu picks one of its entries.
    void Pick(u32 command) {
        const u32 menu = FrameGetChild(DeckBuilder(), kGmDeckBuilderTemplates);
        FrameNotifyParent(FrameGetChild(menu, 0), UI_DROP_MENU_NOTIFY_PICKED, command, 0);
        Steps(2);
    }
    u32 TemplateId(const char16_t* name) {
        u32 cursor = 0;
        while (AcctCliTemplateNext(kAcctTemplateSkill, &cursor))
            if (std::u16string(name) == AcctCliTemplateGetName(cursor)) return cursor;
        return 0;
    }

    std::filesystem::path userDir;
};

TEST_F(KcUiTemplatesLoopTest, TheDeckBuilderSavesTheBarAndLoadsItBackOnTheServer) {
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    ASSERT_TRUE(WaitFor([&] { return DeckBuilder() != 0; }));

    // Save: the file appears under the kind's folder.
    Pick(kTemplatesMenuSave);
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltSaveSkill") != 0; }));
    const u32 save = Named(u"TempltSaveSkill");
    const u32 name = FrameGetChild(save, kTemplatesSaveName);
    CtlEditSetText(name, u"Loop");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    CtlBtnClick(FrameGetChild(save, kTemplatesSaveSave));
    const std::filesystem::path skills = userDir / "Templates" / "Skills";
    auto saved = [&] {
        std::error_code ec;
        if (!std::filesystem::is_directory(skills, ec)) return false;
        for (const auto& e : std::filesystem::directory_iterator(skills, ec))
            if (e.path().filename().string().rfind("Loop", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(saved)) << "a file under " << skills;

    // The server changes the bar; the load window puts the saved one back.
    SendBar(conn, {kSpare, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return Slot(0) == kSpare; })) << Transcript();
    Pick(kTemplatesMenuLoad);
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltLoadSkill") != 0 && TemplateId(u"Loop") != 0; }));
    const u32 load = Named(u"TempltLoadSkill");
    const TemplatesListSelection pick{TemplateId(u"Loop"), 1};
    FrameSendMessage(FrameGetChild(load, kTemplatesLoadList), TEMPLATES_LIST_MSG_SELECT, uintptr_t(&pick), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(load, kTemplatesLoadLoad)) != 0; }));
    size_t at = Mark();
    CtlBtnClick(FrameGetChild(load, kTemplatesLoadLoad));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 99, at).empty(); })) << Transcript();
    // Professions, then attributes, then the bar, in that order.
    std::vector<u32> order;
    const auto events = loopsrv::ServerEvents(server);
    for (size_t i = at; i < events.size(); ++i)
        if (events[i].kind == loopsrv::EventKind::Recv && events[i].conn == conn &&
            (events[i].msg.code == 72 || events[i].msg.code == 17 || events[i].msg.code == 99))
            order.push_back(events[i].msg.code);
    EXPECT_EQ(order, (std::vector<u32>{72, 17, 99})) << Transcript();
    const loopsrv::Msg bar = Got(conn, 99, at)[0];
    ASSERT_GE(bar.fields.size(), 2u) << loopsrv::MsgText(bar);

    // The profession list asks the server for another secondary profession.
    ASSERT_NE(DeckBuilder(), 0u);
    const u32 drop = FrameGetChild(DeckBuilder(), kGmDeckBuilderProfessions);
    ASSERT_GE(CtlDropListGetCount(drop), 2u);
    at = Mark();
    FrameNotifyParent(drop, CTL_DROP_NOTIFY_SELECTED, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 72, at).empty(); })) << Transcript();
    const loopsrv::Msg asked = Got(conn, 72, at)[0];
    ASSERT_GE(asked.fields.size(), 2u);
    EXPECT_EQ(asked.fields[0].num, world.agent);
    EXPECT_EQ(asked.fields[1].num, CtlDropListGetItemData(drop, 0));
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    Steps(2);
    EXPECT_EQ(DeckBuilder(), 0u);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The code window's chat link goes out as a chat line that the log reads
// back as one link, its name cleaned of what would break it.
TEST_F(KcUiTemplatesLoopTest, TheCodeWindowsChatLinkGoesOutAsOneLine) {
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    ASSERT_TRUE(WaitFor([&] { return DeckBuilder() != 0; }));
    Pick(kTemplatesMenuCode);
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltCodeSkill") != 0; }));
    const u32 code = Named(u"TempltCodeSkill");
    const u32 name = FrameGetChild(code, kTemplatesCodeName);
    CtlEditSetText(name, u"Fire;[build]");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(code, kTemplatesCodeLink)) != 0; }));
    CtlBtnClick(FrameGetChild(code, kTemplatesCodeLink));
    Steps(2);
    const u32 chat = FrameFindChildByNameHash(view, StrHashIW(u"Chat"));
    ASSERT_NE(chat, 0u);
    const size_t at = Mark();
    const FrKeyMsg enter{20, 0, 0};
    FrameNotifyParent(FrameGetChild(chat, kGmChatChildMessage), 13, reinterpret_cast<uintptr_t>(&enter), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 106, at).empty(); })) << Transcript();
    const std::u16string line = Got(conn, 106, at)[0].fields[0].text;
    // One link: one opening and one closing bracket, the cleaned name first.
    EXPECT_EQ(std::count(line.begin(), line.end(), u'['), 1) << std::string(line.begin(), line.end());
    EXPECT_EQ(std::count(line.begin(), line.end(), u']'), 1);
    EXPECT_NE(line.find(u"[Firebuild;"), std::u16string::npos) << std::string(line.begin(), line.end());
    for (u32 row = kGmRowTemplateFirst; row < kGmRowTemplateFirst + 7; ++row) GmViewWindowShow(view, row, 0, 0);
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    Steps(2);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

// The companions against the loopback server (CompanionsScenario): the test
// plays the game role, offering a skill to place (131), skills to capture
// (218, 133, 214) and a tome in the inventory, and expects the client's
// answers 67, 96, 97 and 115 from the skill dialogs.
#include "client/AcctCliApi.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/windows/GmAgentCommander.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/game/windows/GmSkDialogs.h"
#include "frames/FrNonclient.h"
#include "prefs/PrApi.h"

namespace {

class KcUiCompanionsLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kEquipBag = 50, kBagId = 41, kBagItem = 100, kTome = 64, kFoe = 90;
    // Skills of profession 1 that the test content lists.
    static constexpr u32 kOffered = 1, kCaptured = 10, kLearned = 11;
    void TearDown() override {
        for (u32 id : {kOffered, kCaptured, kLearned}) ConstSkillSetForTest(id, nullptr);
        AcctCliUnlockClearSkill(kLearned);
        KcUiWorldActTest::TearDown();
    }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    u32 Enter() {
        world.instance = 1;
        loopsrv::ServerSetWorldScenario(server, world);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        // The skills belong to the account's first open campaign.
        const u32 access = MsCliGetChapterAccess();
        for (u32 id : {kOffered, kCaptured, kLearned}) {
            ConstSkillRow row = *ConstSkillGet(id);
            row.chapter = u8(access ? __builtin_ctz(access) : 0);
            row.flags &= ~0x4u;
            ConstSkillSetForTest(id, &row);
        }
        return conn;
    }
    u32 Row(u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); }
    static loopsrv::Field Words(std::vector<u32> words) {
        std::vector<u8> bytes(words.size() * 4);
        if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
        return loopsrv::Bytes(bytes);
    }
    // The server's capture offer: the defeated agents, then the skills.
    void OfferCapture(u32 conn) {
        using loopsrv::Num;
        Send(conn, {218, {Num(1), Words({kFoe})}});
        Send(conn, {133, {Num(1), Words({kCaptured})}});
        Send(conn, {214, {}});
    }
    void SelectSkill(u32 list, u32 skill) {
        const SkListItem item{skill, 0};
        FrameSendMessage(list, GM_SKLIST_MSG_SELECT, uintptr_t(&item), 0);
        FrameNotifyParent(list, GM_SKLIST_NOTIFY_SELECTED, uintptr_t(&item), 0);
        Steps(2);
    }
};

TEST_F(KcUiCompanionsLoopTest, TheSkillDialogsAnswerTheServersOffersOnce) {
    using loopsrv::Num;
    constexpr u32 kRowCapture = 43, kRowPlace = 44, kRowTome = 45;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);

    // An offered skill: slot 3 picked and equipped.
    Send(conn, {131, {Num(world.agent), Num(kOffered)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowPlace) != 0; })) << Transcript();
    const u32 place = Row(kRowPlace);
    const u32 icon = FrameGetChild(place, kGmSkPlaceIcon0 + 3);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(icon) != 0; }));
    Click(icon);
    const u32 equip = FrameGetChild(place, kGmSkPlaceEquip);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(equip) != 0; })) << "the slot is chosen";
    size_t at = Mark();
    CtlBtnClick(equip);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 67, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 67, at)[0].fields.at(0).num, 3u);
    Steps(8);
    EXPECT_EQ(Got(conn, 67, at).size(), 1u) << "one answer";
    EXPECT_EQ(Row(kRowPlace), 0u);

    // A capture offer closed without a choice, then one captured.
    OfferCapture(conn);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowCapture) != 0; })) << Transcript();
    at = Mark();
    FrameClose(Row(kRowCapture));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 96, at).empty(); })) << Transcript();
    OfferCapture(conn);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowCapture) != 0; })) << Transcript();
    const u32 capture = Row(kRowCapture);
    SelectSkill(FrameGetChild(capture, kGmSkCaptureList), kCaptured);
    const u32 take = FrameGetChild(capture, kGmSkCaptureTake);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(take) != 0; }));
    at = Mark();
    CtlBtnClick(take);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 97, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 97, at)[0].fields.at(0).num, kCaptured);

    // A tome in the inventory: the item client has no sender for its window,
    // so the test raises it; learning uses the tome.
    Send(conn, {328, {Num(world.agent), Num(0)}});
    Send(conn, {323, {Num(world.agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}});
    Send(conn, {355, {Num(kBagItem), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
    Send(conn, {357, {Num(kBagItem), Num(0), Num(1), loopsrv::Text(u"Bag"), Num(0)}});
    Send(conn, {323, {Num(world.agent), Num(1), Num(0), Num(kBagId), Num(10), Num(kBagItem)}});
    Send(conn, {355, {Num(kTome), Num(77), Num(11), Num(0), Num(0), Num(1), Num(0), Num(0x1000000), Num(0)}});
    Send(conn, {357, {Num(kTome), Num(0), Num(1), loopsrv::Text(u"Tome"), Num(0)}});
    Send(conn, {322, {Num(world.agent), Num(kTome), Num(kBagId), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kTome) != 0; })) << Transcript();
    AcctCliUnlockSetSkill(kLearned, 1);
    const u32 record[3] = {kTome, 1, 0};
    FrameBroadcast(UI_MSG_SKILL_TOME_OPEN, uintptr_t(record), 0);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowTome) != 0; }));
    const u32 tome = Row(kRowTome);
    SelectSkill(FrameGetChild(tome, kGmSkTomeList), kLearned);
    const u32 learn = FrameGetChild(tome, kGmSkTomeLearn);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(learn) != 0; }));
    at = Mark();
    CtlBtnClick(learn);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 115, at).empty(); })) << Transcript();
    const loopsrv::Msg use = Got(conn, 115, at)[0];
    ASSERT_GE(use.fields.size(), 2u) << loopsrv::MsgText(use);
    EXPECT_EQ(use.fields[0].num, kTome);
    EXPECT_EQ(use.fields[1].num, kLearned);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiCompanionsLoopTest, TheHeroCommandersOrderTheServersHeroesAndFollowTheirNumbers) {
    using loopsrv::Num;
    constexpr u32 kParty = 3, kHeroA = 1, kHeroB = 2, kAgentA = 101, kAgentB = 102, kTarget = 77;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    // Hero windows 0 and 1 were open when the character last played.
    PrSetWindowPosFlags(50, 1);
    PrSetWindowPosFlags(51, 1);
    Send(conn, {468, {Num(kParty)}});
    Send(conn, {461, {Num(kParty), Num(world.player), Num(1)}});
    Send(conn, {469, {Num(kParty)}});
    Send(conn, {436, {Num(kParty), Num(1)}});
    const u32 heroes[2][2] = {{kHeroA, kAgentA}, {kHeroB, kAgentB}};
    for (const auto& h : heroes) {
        Send(conn, {116, {Num(h[0]), Num(5), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
        Send(conn, {115, {Num(h[0]), Num(h[1]), Num(h[1]), Num(0)}});
        Send(conn, {452, {Num(kParty), Num(world.player), Num(h[1]), Num(h[0]), Num(0)}});
    }
    // The party is told again: the commanders sync with it.
    Send(conn, {436, {Num(kParty), Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return Row(0) != 0 && Row(1) != 0; })) << Transcript();
    const GmHeroRecord* b = GmHeroRecordFind(kHeroB);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->slot, 1u);
    EXPECT_EQ(b->partyNumber, 1);

    // A stance button of the first hero's window, then its target button
    // once the server says the hero attacks.
    size_t at = Mark();
    CtlBtnClick(FrameGetChild(Row(0), kGmAgentCommanderMode0 + 2));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 24, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 24, at)[0].fields.at(0).num, kAgentA);
    EXPECT_EQ(Got(conn, 24, at)[0].fields.at(1).num, 2u);
    Send(conn, {100, {Num(kAgentA), Num(kTarget)}});
    const u32 target = FrameGetChild(Row(0), kGmAgentCommanderTarget);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(target) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(target);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 25, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 25, at)[0].fields.at(0).num, kAgentA);
    EXPECT_EQ(Got(conn, 25, at)[0].fields.at(1).num, 0u);

    // The first hero leaves: the second keeps its window and becomes hero 1.
    Send(conn, {453, {Num(kParty), Num(world.player), Num(kAgentA)}});
    ASSERT_TRUE(WaitFor([&] {
        const GmHeroRecord* r = GmHeroRecordFind(kHeroB);
        return r && r->partyNumber == 0;
    })) << Transcript();
    Steps(4);
    EXPECT_NE(Row(1), 0u);
    const std::u16string title = FrameGetTitle(Row(1)) ? FrameGetTitle(Row(1)) : u"";
    EXPECT_NE(title.find(u"Hero 1"), std::u16string::npos);
    PrSetWindowPosFlags(50, 0);
    PrSetWindowPosFlags(51, 0);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

// The unlock and guild service pages against the loopback server
// (UnlocksScenario): the test plays the game role beside the world scenario,
// placing the registrar and the unlockers near the spawn (the merchant's NPC
// stands for each), opening their records and answering the client's
// registration (61), service (59), tabard (63), donation (60), hero (66)
// and account name (85) requests as the server would.
#include "client/CtApi.h"
#include "client/MsCliApi.h"
#include "ui/UiNameCreator.h"
#include "ui/game/merchant/VnAcctNameSet.h"
#include "ui/game/merchant/VnGuildAddService.h"
#include "ui/game/merchant/VnGuildAdjustFaction.h"
#include "ui/game/merchant/VnGuildRegister.h"
#include "ui/game/merchant/VnGuildTabard.h"
#include "ui/game/merchant/VnGuildTabardPickers.h"
#include "ui/game/merchant/VnUnlockHero.h"

namespace {

class KcUiUnlocksLoopTest : public KcUiMerchantLoopTest {
protected:
    static constexpr u32 kFee = 100, kTabardFee = 500, kGuild = 4;
    static constexpr const char16_t* kGuildName = u"Iron Wolves";
    static constexpr const char16_t* kGuildTag = u"IWLF";
    // The NPC's records after the interaction begins.
    void Open(u32 conn, std::vector<loopsrv::Msg> records) {
        Send(conn, {198, {loopsrv::Num(kNpc)}});
        for (const loopsrv::Msg& m : records) Send(conn, m);
    }
    static loopsrv::Msg Record(u32 kind, u32 value = 0) { return {197, {loopsrv::Num(kind), loopsrv::Num(value)}}; }
    // The own guild's long record (with a tabard, of faction 0) and the
    // membership of type 5.
    void GuildRecord(u32 conn, const u32 (&tabard)[7]) {
        using loopsrv::Num;
        std::vector<loopsrv::Field> f = {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xB2)), loopsrv::Text(kGuildName),
                                         loopsrv::Text(kGuildTag), Num(50), Num(0)};
        for (u32 w : tabard) f.push_back(Num(w));
        for (u32 w : {0u, 1200u, 0u, 0u, 0u, 0u}) f.push_back(Num(w));
        Send(conn, {293, f});
    }
    // Point balances: counter 1 (faction) and 11 (reward points).
    void Balances(u32 conn, u32 faction, u32 reward) {
        std::vector<loopsrv::Field> f(15, loopsrv::Num(0));
        f[1] = loopsrv::Num(faction);
        f[11] = loopsrv::Num(reward);
        Send(conn, {235, f});
    }
    u32 Interact2() { return FrameGetChild(view, u32(kGmChildWindowFirst) + u32(kGmRowNpcInteract2)); }
    u32 Interact2Page() {
        const u32 pages = Interact2() ? FrameGetChild(Interact2(), kVnFrameChildPages) : 0;
        return pages ? CtlPageGetPage(pages, 0) : 0;
    }
    void Type(u32 edit, const std::u16string& text) {
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text.c_str());
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Steps(2);
    }
    static std::u16string OwnName() {
        char16_t out[kVnAcctNameLength] = {};
        const char16_t* full = ChCliGetPlayerPlainName(MsCliGetPlayerId());
        CtCopyUntilBracket(out, full ? full : u"", kVnAcctNameLength);
        return out;
    }
    bool Enabled(u32 f) { return f && FrameIsEnabled(f); }
    void Click(u32 button) {
        ASSERT_TRUE(WaitFor([&] { return Enabled(button); })) << "the button is enabled";
        CtlBtnClick(button);
        Steps(2);
    }
    void ExpectNoBadInput() {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
};

TEST_F(KcUiUnlocksLoopTest, GuildServicesAndUnlocksAreWorkedAgainstTheServer) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    Merchant(conn);
    // Gold for the fees and the first service (10000).
    Send(conn, {324, {Num(world.agent), Num(20000)}});
    // Faction points for a donation and reward points for a hero.
    Balances(conn, 5000, 10000);
    ASSERT_TRUE(WaitFor([&] {
        return ItCliHasOwnInventory() && ItCliGetGoldCharacter() >= 23000 && ChCliGetPointBalance(11) == 10000;
    })) << Transcript();
    ASSERT_EQ(GuCliGetOwnGuildIndex(), 0u) << "the character starts without a guild";
    const size_t start = Mark();

    // 1. Registration: refused once (the name is taken), then granted; the
    // own guild's record closes the window.
    Open(conn, {Record(kVnKindGuildRegister, kFee)});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && Page(0); })) << Transcript();
    const u32 reg = Page(0);
    const u32 form = CtlViewGetContent(Of(reg, kVnRegForm));
    Type(FrameGetChild(Of(form, kVnRegFormName), kUiNameCreatorEdit), kGuildName);
    Type(FrameGetChild(Of(form, kVnRegFormTag), kUiNameCreatorEdit), kGuildTag);
    size_t at = Mark();
    Click(Of(reg, kVnRegBtnRegister));
    ASSERT_TRUE(Came(conn, 61, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 61, at).front();
        EXPECT_EQ(m.fields[0].num, kFee) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[1].text, kGuildName) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[2].text, kGuildTag) << loopsrv::MsgText(m);
    }
    Send(conn, {200, {Num(kVnKindGuildRegister), Num(14)}});
    ASSERT_TRUE(WaitFor([&] { return Of(reg, kVnRegError) != 0; })) << Transcript();
    at = Mark();
    Click(Of(reg, kVnRegBtnRegister));
    ASSERT_TRUE(Came(conn, 61, at)) << Transcript();
    const u32 tabard[7] = {0x3A, 0x52, 0xF1, 4, 17, 120, 77};
    GuildRecord(conn, tabard);
    Send(conn, {284, {Num(kGuild), loopsrv::Bytes(std::vector<u8>(16, 0xB2)), Num(5)}});
    Send(conn, {206, {Num(kVnKindGuildRegister)}});
    ASSERT_TRUE(WaitFor([&] { return GuCliGetOwnGuildIndex() != 0 && Vendor() == 0; })) << Transcript();

    // 2. The registrar's other services: a service bought, the tabard
    // redesigned and accepted (which closes the window), and the faction
    // page in the second window.
    Open(conn, {{202, {Num(kVnKindGuildServices), Num(0x0006), Num(0x0004)}},
                Record(kVnKindTabard, kTabardFee), {203, {Num(kVnKindGuildFaction), Num(0)}}});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && VnFrameGetPageCount(Vendor()) == 2 && Interact2Page(); })) << Transcript();
    const u32 services = Page(0), designer = Page(1);
    CtlFrameListGroupSet(CtlViewGetContent(Of(services, kVnSvcList)), 1);
    Steps(2);
    at = Mark();
    Click(Of(services, kVnSvcBtnBuy));
    ASSERT_TRUE(Came(conn, 59, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 59, at).front();
        EXPECT_EQ(m.fields[1].num, 1u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[2].num, 0u) << "no values: " << loopsrv::MsgText(m);
    }
    Send(conn, {206, {Num(kVnKindGuildServices)}});
    ASSERT_TRUE(WaitFor([&] {
        const u32 entry = CtlFrameListGetItem(CtlViewGetContent(Of(services, kVnSvcList)), 1);
        return entry && FrameIsVisible(FrameGetChild(entry, kVnSvcEntryOwned));
    })) << Transcript();

    CtlBtnClick(FrameGetChild(FrameGetChild(Vendor(), kVnFrameChildPages), ~1u));
    Steps(2);
    GuildTabard design{};
    ASSERT_NE(Of(designer, kVnTabPattern), 0u) << "the designer, for a member";
    Click(Of(Of(designer, kVnTabPattern), kVnPatternRight));
    for (u32 p : {kVnTabColor, kVnTabPattern, kVnTabEmblem})
        FrameSendMessage(Of(designer, p), VN_TABARD_MSG_GET, uintptr_t(&design), 0);
    EXPECT_EQ(design.words[kTabardVariant], 18u);
    at = Mark();
    Click(Of(designer, kVnTabAccept));
    ASSERT_TRUE(Came(conn, 63, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 63, at).front();
        ASSERT_EQ(m.fields.size(), 8u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[0].num, kTabardFee);
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(m.fields[1 + i].num, design.words[i]) << i << " " << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[6].num, 120u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[7].num, 77u) << "the guild's word, carried over: " << loopsrv::MsgText(m);
    }
    u32 redesigned[7];
    std::copy(std::begin(design.words), std::end(design.words), redesigned);
    GuildRecord(conn, redesigned);
    Send(conn, {206, {Num(kVnKindTabard)}});
    ASSERT_TRUE(WaitFor([&] { return Vendor() == 0; })) << Transcript();
    EXPECT_EQ(GuCliGetGuildTabard(0)[kTabardVariant], 18u);

    // 3. 5000 faction points donated after typing the own name.
    const u32 faction = Interact2Page();
    ASSERT_TRUE(WaitFor([&] { return Of(faction, kVnFactionBtnDonate) && FrameIsVisible(Of(faction, kVnFactionBtnDonate)); }))
        << Transcript();
    const std::u16string own = OwnName();
    ASSERT_FALSE(own.empty());
    const u32 edit = Of(Of(faction, kVnFactionConfirm), kVnConfirmEdit);
    Type(edit, own);
    at = Mark();
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    ASSERT_TRUE(Came(conn, 60, at)) << Transcript();
    EXPECT_EQ(Words(Got(conn, 60, at).front()), (std::vector<u32>{0, 0, kVnFactionDonation}));
    Balances(conn, 0, 10000);
    Send(conn, {206, {Num(kVnKindGuildFaction)}});
    EXPECT_TRUE(WaitFor([&] { return ChCliGetPointBalance(1) == 0; })) << Transcript();
    EXPECT_NE(Interact2(), 0u) << "the faction page stays open";

    // 4. A hero unlocked for reward points; hero 2 is unlocked already.
    Open(conn, {Record(kVnKindHeroUnlock),
                {121, {Num(0), Num(3), Num(1), Num(1), Num(0), Num(0), Num(0), Num(2), Num(2), Num(0), Num(0), Num(1),
                       Num(3), Num(3), Num(0), Num(0), Num(0)}}});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && Page(0); })) << Transcript();
    const u32 heroes = Page(0);
    const u32 entries = CtlViewGetContent(Of(Of(heroes, kVnHeroList), kVnHeroListView));
    ASSERT_TRUE(WaitFor([&] { return CtlFrameListGetItem(entries, 3) != 0; })) << Transcript();
    CtlFrameListGroupSet(entries, 1);
    Steps(2);
    at = Mark();
    Click(Of(heroes, kVnHeroBtnUnlock));
    ASSERT_TRUE(Came(conn, 66, at)) << Transcript();
    EXPECT_EQ(Got(conn, 66, at).front().fields[0].num, kVnHeroRequest | 1u);
    Send(conn, {206, {Num(kVnKindHeroUnlock)}});
    EXPECT_TRUE(WaitFor([&] { return !Enabled(Of(heroes, kVnHeroBtnUnlock)); })) << "hero 1 is unlocked now";
    Click(Of(heroes, kVnHeroBtnExit));
    ASSERT_TRUE(WaitFor([&] { return Vendor() == 0; })) << Transcript();

    // 5. The account takes the other character's name, confirmed by typing it.
    Open(conn, {Record(kVnKindAccountName)});
    ASSERT_TRUE(WaitFor([&] { return Vendor() && Page(0); })) << Transcript();
    const u32 names = Page(0);
    const u32 list = CtlViewGetContent(Of(names, kVnAcctList));
    u32 other = ~0u;
    std::u16string chosen;
    for (u32 key = 0; key < 4 && other == ~0u; ++key)
        if (const u32 entry = CtlFrameListGetItem(list, key)) {
            char16_t name[kVnAcctNameLength] = {};
            FrameSendMessage(entry, VN_ACCT_ENTRY_MSG_NAME, uintptr_t(name), 0);
            if (name != own) other = key, chosen = name;
        }
    ASSERT_NE(other, ~0u) << "a second character's name";
    EXPECT_EQ(chosen, u"Test Two");
    CtlFrameListGroupSet(list, other);
    Steps(2);
    Click(Of(names, kVnAcctBtnSet));
    ASSERT_NE(Of(names, kVnAcctConfirm), 0u);
    Type(Of(Of(names, kVnAcctConfirm), kVnAcctConfirmEdit), chosen);
    at = Mark();
    Click(Of(Of(names, kVnAcctConfirm), kVnAcctConfirmOk));
    ASSERT_TRUE(Came(conn, 85, at)) << Transcript();
    {
        const loopsrv::Msg m = Got(conn, 85, at).front();
        EXPECT_EQ(m.fields[0].num, 0u) << loopsrv::MsgText(m);
        EXPECT_EQ(m.fields[1].text, chosen) << loopsrv::MsgText(m);
    }
    Send(conn, {206, {Num(kVnKindAccountName)}});
    EXPECT_TRUE(WaitFor([&] { return Vendor() == 0; })) << Transcript();

    // The client sent exactly these requests.
    std::vector<u32> sent;
    const auto events = loopsrv::ServerEvents(server);
    for (size_t i = start; i < events.size(); ++i) {
        const loopsrv::Event& e = events[i];
        const u32 code = e.msg.code;
        if (e.kind == loopsrv::EventKind::Recv && e.conn == conn &&
            (code == 59 || code == 60 || code == 61 || code == 63 || code == 66 || code == 85))
            sent.push_back(code);
    }
    EXPECT_EQ(sent, (std::vector<u32>{61, 61, 59, 63, 60, 66, 85})) << Transcript();
    ExpectNoBadInput();
}

}  // namespace

// ---- Tournaments, the mission status and the character window against the server (TournamentCharacterScenario) ----

#include "base/rtl/Time.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliProfession.h"
#include "client/ChCliTitle.h"
#include "client/MsCliTourn.h"
#include "const/ConstAttrib.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlPage.h"
#include "ui/game/tournament/AtnMain.h"
#include "ui/game/tournament/AtnPartyCategory.h"
#include "ui/game/tournament/AtnPartyList.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentList.h"
#include "ui/game/tournament/AtnViewParties.h"
#include "ui/game/attributes/AttribFrame.h"
#include "ui/game/attributes/AttribList.h"
#include "ui/game/attributes/AttribPages.h"
#include "ui/hud/GmMissionStatus.h"
#include "ui/UiFrameQueue.h"
#include "ui/world/GmViewWindows.h"

namespace {

// The test plays the mission, party and game roles on the world's game
// connection: the schedule and the rounds of the tournaments, the party's
// notice and the mission clock, and the character's attributes and titles,
// each answered as the server would once Got shows the client's request.
class KcUiTournamentLoopTest : public KcUiWorldInputTest {
protected:
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Message 376 for a tournament, its words filled from the named fields.
    static loopsrv::Msg Tournament(const AtnTournamentFields& t, u32 now) {
        u32 w[22] = {};
        w[kAtnWordName] = t.nameText;
        w[kAtnWordSchedule] = t.scheduleText;
        w[3] = now;
        w[kAtnWordTimeA] = t.timeA;
        w[kAtnWordTimeB] = t.timeB;
        w[kAtnWordStart] = t.startTime;
        w[kAtnWordKind] = t.kind;
        w[kAtnWordLastRound] = t.lastRoundWord;
        w[kAtnWordCurrentRound] = t.currentRound;
        w[kAtnWordRoundCount] = t.roundCount;
        w[kAtnWordTypeIndex] = t.typeIndex;
        loopsrv::Msg m{376, {loopsrv::Num(t.id), loopsrv::Num(t.state)}};
        for (u32 i = 1; i <= 21; ++i) m.fields.push_back(loopsrv::Num(w[i]));
        return m;
    }
    AtnTournamentFields Running(u32 id, s32 start) {
        AtnTournamentFields t{};
        t.id = id;
        t.state = 2;
        t.nameText = 2000 + id;
        t.scheduleText = 100267;
        t.startTime = t.timeA = t.timeB = now + u32(start);
        t.roundCount = 3;
        t.lastRoundWord = 3;
        t.currentRound = 2;
        t.typeIndex = 1;
        return t;
    }
    void Schedule(u32 conn, const std::vector<AtnTournamentFields>& list) {
        Send(conn, {374, {}});
        for (const AtnTournamentFields& t : list) Send(conn, Tournament(t, now));
        Send(conn, {375, {}});
    }
    // A round's result rows: name and opponent index (-1 none) per party.
    void Round(u32 conn, u32 id, u32 round, const std::vector<std::pair<std::u16string, s32>>& parties) {
        using loopsrv::Num;
        for (const auto& [name, opponent] : parties) {
            loopsrv::Msg m{383, {Num(0), loopsrv::Text(name), loopsrv::Text(u""), Num(opponent < 0 ? 0xFFFF : u32(opponent))}};
            for (u32 n = 2; n <= 17; ++n) m.fields.push_back(Num(n == 15 ? 1 : n == 17 ? 1 : 0));
            Send(conn, m);
        }
        Send(conn, {384, {Num(id), Num(round), Num(0)}});
    }
    u32 Window() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowAutoTourn); }
    u32 Child(std::initializer_list<u32> path) {
        u32 f = Window();
        for (u32 id : path) f = f ? FrameGetChild(f, id) : 0;
        return f;
    }
    u32 Rows() {
        const u32 list = Child({kAtnMainList, kAtnListList});
        return list ? AtnTournListRows(list) : 0;
    }
    // The styles of the first category's rows.
    std::vector<u32> Styles() {
        std::vector<u32> out;
        const u32 v = Child({kAtnMainPage, kAtnPageParties, kAtnPartiesView});
        const u32 list = v ? CtlViewGetContent(v) : 0;
        u32 item = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
        const u32 rows = item ? FrameGetChild(item, kAtnCategoryRows) : 0;
        for (u32 row : rows ? kvtest::FrameListKeys(rows) : std::vector<u32>{})
            out.push_back(FrameGetUserValue(CtlFrameListGetItem(rows, row)));
        return out;
    }
    std::vector<std::pair<u32, u32>> Asked(u32 conn, size_t at) {
        std::vector<std::pair<u32, u32>> out;
        for (const loopsrv::Msg& m : Got(conn, 157, at)) out.push_back({m.fields[0].num, m.fields[1].num});
        return out;
    }
    u32 StatusFrame() {
        const u32 c = FrameFindChildByNameHash(view, StrHashIW(u"MissionStatus"));
        return c ? UiPlacementContainerGetChild(c, 0) : 0;
    }
    u32 Piece(u32 line, u32 child) {
        const u32 l = StatusFrame() ? FrameGetChild(StatusFrame(), line) : 0;
        return l ? FrameGetChild(l, child) : 0;
    }
    static std::u16string Source(u32 f) {
        TArray<char16_t> t{32};
        if (f) CtlTextGetSourceText(f, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    u32 now = 0;
};

TEST_F(KcUiTournamentLoopTest, TheScheduleRoundsAndPagesFollowTheServer) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    now = TimeGetSeconds2001();
    // The parties in pairs.
    PrSetNumber(0, 0);
    // 1. Three tournaments, the newest start first; the player is registered for 6.
    Schedule(conn, {Running(5, 3600), Running(6, 7200), Running(7, 1800)});
    Send(conn, {380, {loopsrv::Num(6), loopsrv::Num(2), loopsrv::Num(1), loopsrv::Text(u"Team")}});
    ASSERT_TRUE(WaitFor([] { return MsCliGetTournamentRegistration(6) != 0; })) << Transcript();
    FrameBroadcast(UI_MSG_AUTO_TOURN_TOGGLE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() != 0; })) << Transcript();
    EXPECT_EQ(kvtest::FrameListKeys(Rows()), (std::vector<u32>{6, 5, 7}));
    EXPECT_NE(FrameGetChild(CtlFrameListGetItem(Rows(), 6), kAtnRowMark), 0u);
    EXPECT_EQ(FrameGetChild(CtlFrameListGetItem(Rows(), 5), kAtnRowMark), 0u);
    // 2. The registered tournament opens on its registration round: 157 at
    // once and again after 5 s.
    size_t at = Mark();
    FrameNotifyParent(Child({kAtnMainList}), ATN_LIST_NOTIFY_OPEN, 6, 0);
    ASSERT_TRUE(WaitFor([&] { return !Asked(conn, at).empty(); })) << Transcript();
    EXPECT_EQ(Asked(conn, at)[0], (std::pair<u32, u32>{6, 2}));
    ASSERT_TRUE(WaitFor([&] { return Asked(conn, at).size() >= 2; })) << Transcript();
    EXPECT_EQ(Asked(conn, at)[1], (std::pair<u32, u32>{6, 2}));
    // 3. The rows arrive paired: Ann and Bob meet, Cat is left over.
    Round(conn, 6, 2, {{u"Ann", 1}, {u"Bob", 0}, {u"Cat", -1}});
    ASSERT_TRUE(WaitFor([&] { return Styles().size() == 3; })) << Transcript();
    EXPECT_EQ(Styles(), (std::vector<u32>{0, 1, 4}));
    // 4. The list view, and another round: 157 for it.
    FrameNotifyParent(Child({kAtnMainPage}), ATN_PAGE_NOTIFY_VIEW_MODE, 1, 0);
    Steps(2);
    at = Mark();
    FrameNotifyParent(Child({kAtnMainPage}), ATN_PAGE_NOTIFY_ROUND, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return !Asked(conn, at).empty(); })) << Transcript();
    EXPECT_EQ(Asked(conn, at)[0], (std::pair<u32, u32>{6, 1}));
    // 5. A table without tournament 6 takes the page back to the list.
    Schedule(conn, {Running(5, 3600), Running(7, 1800)});
    ASSERT_TRUE(WaitFor([&] { return FrameIsVisible(Child({kAtnMainList})) && !FrameIsVisible(Child({kAtnMainPage})); }))
        << Transcript();
    FrameNotifyParent(Child({kAtnMainPage}), ATN_PAGE_NOTIFY_VIEW_MODE, 0, 0);
    FrameBroadcast(UI_MSG_AUTO_TOURN_TOGGLE, 0, 0);
    Steps(30);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiTournamentLoopTest, TheStatusLinesCountDownAndTheReadyRequestReachesTheRole) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    using loopsrv::Num;
    // The own party, led by another; its notice with 45 seconds and the
    // ready flag, and the mission's clock.
    Send(conn, {468, {Num(3)}});
    Send(conn, {461, {Num(3), Num(world.player + 1), Num(1)}});
    Send(conn, {461, {Num(3), Num(world.player), Num(1)}});
    Send(conn, {469, {Num(3)}});
    Send(conn, {436, {Num(3), Num(0)}});
    const std::u16string notice = TextChars(TextGet(1210)), caption = TextChars(TextGet(59866));
    Send(conn, {445, {Num(45), Num(1), loopsrv::Text(notice)}});
    Send(conn, {391, {loopsrv::Text(caption), Num(0), Num(0), Num(600000)}});
    ASSERT_TRUE(WaitFor([&] { return Piece(kGmMsnParty, kGmMsnLineClock) && Piece(kGmMsnClock, kGmMsnLineClock); }))
        << Transcript();
    EXPECT_EQ(Source(Piece(kGmMsnParty, kGmMsnLineText)), notice);
    EXPECT_EQ(Source(Piece(kGmMsnClock, kGmMsnLineText)), caption);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(StatusFrame(), kGmMsnScoreBox))) << "the party line needs the room";
    // Past 30 s the countdown reads below 30 (in quarter-second frames: at
    // 16 ms the wait took nine hundred of them).
    const std::u16string thirty = TextChars(ConstTimeFormatDuration(30));
    ASSERT_TRUE(WaitFor([&] { return Source(Piece(kGmMsnParty, kGmMsnLineClock)) == thirty; }, 250))
        << Transcript();
    const u32 ready = Piece(kGmMsnParty, kGmMsnLineBtnReady);
    ASSERT_NE(ready, 0u);
    const size_t at = Mark();
    CtlBtnClick(ready);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 170, at).empty(); })) << Transcript();
    EXPECT_FALSE(FrameIsEnabled(ready));
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiTournamentLoopTest, AttributesAndTitlesReachTheRoleWithTheirWords) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    using loopsrv::Num;
    const u32 agent = world.agent;
    // An attribute of the character's profession (the role makes it 1),
    // raised twice, with points.
    const u32 profession = 1;
    Send(conn, {185, {Num(agent), Num(profession), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return ProfessionGetPrimary(agent) == profession; })) << Transcript();
    u32 cursor = 0;
    const u32 attribute = ConstAttribNext(profession, &cursor);
    ASSERT_LT(attribute, kAttribCount);
    if (!AttribHas(agent)) Send(conn, {57, {Num(agent), Num(0), Num(0)}});
    Send(conn, {61, {Num(agent), Num(attribute), Num(2), Num(2)}});
    Send(conn, {58, {Num(agent), Num(20)}});
    ASSERT_TRUE(WaitFor([&] { return AttribHas(agent) && ChCliGetAttribPoints(agent) == 20; })) << Transcript();
    const u32 list = FrameCreate(view, 0x100, 9300, AttribListProc, 0, nullptr);
    FrameSetRect(list, {100, 100}, {300, 300});
    FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, agent, 0);
    Steps(2);
    const u32 item = CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(list, kAttribListView)), attribute);
    ASSERT_NE(item, 0u);
    const auto button = [&](u32 which) { return FrameGetChild(FrameGetChild(item, which), 0); };
    // 1. The raise: 16 {agent, change, attribute}; the role's answer settles
    // the free points.
    const ChCliAttribute* entry = ChCliGetAttribute(agent, attribute);
    ASSERT_TRUE(FrameIsVisible(button(kAttribItemInc)) && FrameIsEnabled(button(kAttribItemInc)))
        << "cost " << entry->cost << ", points " << ChCliGetAttribPoints(agent) << ", instance "
        << MsCliGetInstanceType() << ", map flags " << MsCliGetMapFlags();
    size_t at = Mark();
    CtlBtnClick(button(kAttribItemInc));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 16, at).empty(); })) << Transcript();
    loopsrv::Msg raise = Got(conn, 16, at)[0];
    EXPECT_EQ(raise.fields[0].num, agent);
    EXPECT_EQ(raise.fields[2].num, attribute);
    Send(conn, {61, {Num(agent), Num(attribute), Num(3), Num(3)}});
    Send(conn, {58, {Num(agent), Num(17)}});
    Send(conn, {56, {Num(agent), Num(raise.fields[1].num)}});
    ASSERT_TRUE(WaitFor([&] { return ChCliGetAttribPoints(agent) == 17 && ChCliGetAttribute(agent, attribute)->base == 3; }))
        << Transcript();
    // 2. The lowering: 14.
    at = Mark();
    CtlBtnClick(button(kAttribItemDec));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 14, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 14, at)[0].fields[2].num, attribute);
    Send(conn, {61, {Num(agent), Num(attribute), Num(2), Num(2)}});
    Send(conn, {58, {Num(agent), Num(20)}});
    Send(conn, {56, {Num(agent), Num(Got(conn, 14, at)[0].fields[1].num)}});
    ASSERT_TRUE(WaitFor([&] { return ChCliGetAttribPoints(agent) == 20; })) << Transcript();
    FrameDestroy(list);
    // 3. A title checked and unchecked in the character window: 94, then 95.
    const std::u16string progress = TextChars(TextGet(32924)), tip = TextChars(TextGet(27531));
    Send(conn, {245, {Num(2), Num(0), Num(2), loopsrv::Text(u"Two")}});
    Send(conn, {245, {Num(3), Num(0), Num(3), loopsrv::Text(u"Three")}});
    Send(conn, {248, {Num(4), Num(0), Num(150), Num(2), Num(100), Num(3), Num(300), Num(0), Num(1),
                      loopsrv::Text(progress), loopsrv::Text(tip)}});
    ASSERT_TRUE(WaitFor([] { return ChCliGetTitlePoints(4) == 150; })) << Transcript();
    GmViewWindowShow(view, kGmRowAttributes, 1, 0);
    Steps(4);
    const u32 window = FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowAttributes);
    ASSERT_NE(window, 0u);
    const u32 pages = FrameGetChild(window, kAttribFramePages);
    FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, kAttribPageTitles, 0);
    Steps(2);
    const u32 page = CtlPageGetPage(pages, kAttribPageTitles);
    const u32 titles = page ? CtlViewGetContent(FrameGetChild(page, kAttribPageView)) : 0;
    const u32 check = FrameGetChild(CtlFrameListGetItem(titles, 4), kAttribTitleCheck);
    ASSERT_NE(check, 0u);
    at = Mark();
    CtlBtnClick(check);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 94, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 94, at)[0].fields[0].num, 4u);
    at = Mark();
    CtlBtnClick(check);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 95, at).empty(); })) << Transcript();
    GmViewWindowShow(view, kGmRowAttributes, 0, 0);
    Steps(30);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

#include "ui/game/windows/GmNpc.h"
#include "ui/world/GmViewWindows.h"

namespace {

// A dialog with a non-player character against the loopback server: the
// text in its chunks, the window on 130, the answers the server adds, and
// one answer back however often the player clicks.
class KcUiNpcDialogLoopTest : public KcUiWorldInputTest {
protected:
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    u32 Window() { return view ? FrameGetChild(view, kGmChildWindowFirst + kGmRowNpcInteract) : 0; }
    // The window's real buttons, newest first (it stands at the right).
    std::vector<u32> Buttons() {
        std::vector<u32> out;
        const u32 w = Window();
        for (u32 c = w ? FrameGetRelative(w, FR_REL_FIRST_SIBLING, 0) : 0; c; c = FrameGetRelative(w, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == kGmNpcButton) out.push_back(c);
        return out;
    }
};

TEST_F(KcUiNpcDialogLoopTest, TheChosenAnswerGoesToTheServerOnce) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const std::u16string text = TextChars(TextGet(69096)), yes = TextChars(TextGet(23)), no = TextChars(TextGet(24));
    Send(conn, {129, {Text(text)}});
    Send(conn, {130, {Num(world.agent)}});
    ASSERT_TRUE(WaitFor([&] { return Window() != 0; })) << Transcript();
    Send(conn, {127, {Num(kGmNpcIconButton), Text(yes), Num(7), Num(0)}});
    Send(conn, {127, {Num(kGmNpcIconButton), Text(no), Num(8), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Buttons().size() == 2; })) << Transcript();
    const size_t at = Mark();
    const u32 first = Buttons()[1];
    CtlBtnClick(first);
    CtlBtnClick(Buttons()[0]);
    CtlBtnClick(first);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 66, at).empty(); })) << Transcript();
    Steps(8);
    const auto sent = Got(conn, 66, at);
    ASSERT_EQ(sent.size(), 1u) << Transcript();
    EXPECT_EQ(sent[0].fields[0].num, 7u);
}

}  // namespace

// The performance line in the running program: started with the perf switch,
// the world view shows "Perf" with the figures of its line.
namespace {

class KcUiPerfLoopTest : public KcUiWorldActTest {};

TEST_F(KcUiPerfLoopTest, StartedWithThePerfSwitchTheWorldViewShowsItsLine) {
    // As the program's start-up makes it from its command line.
    ParamParseText(u"-perf");
    commandLine = true;
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(u"Perf")), 0u);
    // Text 1115 of the content's strings, its figures filled in.
    const bool shown = WaitFor([&] {
        for (const std::u16string& t : LaidOut())
            if (t.compare(0, 6, u"Parts ") == 0 && t.find(u"Frames ") != std::u16string::npos &&
                t.find(u" B/s") != std::u16string::npos && t.find(u'%') == std::u16string::npos)
                return true;
        return false;
    });
    FrTextSetWatchForTest(nullptr);
    EXPECT_TRUE(shown) << "a line of text 1115 with its figures";
}

}  // namespace

namespace {

// A gadget's dialog: its text in pieces (271), the window on 272, the
// answers (270), and one 90 back however often the player clicks.
TEST_F(KcUiNpcDialogLoopTest, AGadgetsDialogIsAnsweredOnceWith90) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const std::u16string text = TextChars(TextGet(69096)), yes = TextChars(TextGet(23)), no = TextChars(TextGet(24));
    Send(conn, {271, {Text(text)}});
    Send(conn, {272, {Num(world.agent)}});
    ASSERT_TRUE(WaitFor([&] { return Window() != 0; })) << Transcript();
    Send(conn, {270, {Num(kGmNpcIconButton), Text(yes), Num(5), Num(0)}});
    Send(conn, {270, {Num(kGmNpcIconButton), Text(no), Num(6), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Buttons().size() == 2; })) << Transcript();
    const size_t at = Mark();
    const u32 second = Buttons()[0];
    CtlBtnClick(second);
    CtlBtnClick(Buttons()[1]);
    CtlBtnClick(second);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 90, at).empty(); })) << Transcript();
    Steps(8);
    const auto sent = Got(conn, 90, at);
    ASSERT_EQ(sent.size(), 1u) << Transcript();
    EXPECT_EQ(sent[0].fields[0].num, 6u);
    EXPECT_TRUE(Got(conn, 66, at).empty()) << "a gadget's answer is no character's";
}

}  // namespace

#include "client/ChCliPet.h"
#include "ui/game/windows/GmPetCommander.h"

namespace {

// The own pet against the loopback server: the role adds it (180) and gives
// it a target (100); its commander's second stance button drops the target
// and sets the stance (25, 24); the role removes it (181) and the window goes.
TEST_F(KcUiCompanionsLoopTest, ThePetCommanderOrdersTheServersPet) {
    using loopsrv::Num;
    constexpr u32 kPet = 120, kRowPet = 30;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    Send(conn, {180, {Num(kPet), Num(world.agent), loopsrv::Text(u"Rex"), Num(0), Num(0), Num(0)}});
    Send(conn, {100, {Num(kPet), Num(kFoe)}});
    ChCliPetRecord pet{};
    ASSERT_TRUE(WaitFor([&] { return ChCliGetPet(kPet, &pet) && pet.target == kFoe; })) << Transcript();
    // The party window's pet entry asks for the commander so.
    const u32 ask[1] = {kPet};
    FrameBroadcast(UI_MSG_PET_COMMANDER_OPEN, uintptr_t(ask), 0);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowPet) != 0; })) << Transcript();
    const size_t at = Mark();
    CtlBtnClick(FrameGetChild(Row(kRowPet), kGmPetCommanderMode0 + 1));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 24, at).empty(); })) << Transcript();
    const auto target = Got(conn, 25, at), mode = Got(conn, 24, at);
    ASSERT_EQ(target.size(), 1u) << Transcript();
    EXPECT_EQ(target[0].fields.at(0).num, kPet);
    EXPECT_EQ(target[0].fields.at(1).num, 0u);
    EXPECT_EQ(mode[0].fields.at(0).num, kPet);
    EXPECT_EQ(mode[0].fields.at(1).num, 1u);
    Send(conn, {181, {Num(kPet)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowPet) == 0; })) << Transcript();
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

#include "client/FriendApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/windows/GmFriendsList.h"

namespace {

// The friends window against the account server: a name typed with mixed
// case and double spaces is asked for normalised (0x1A), the server's answer
// (0x0A) adds the member, and ignoring it asks for type 2 (0x0C) and moves it
// to the ignored group once the server says so.
TEST_F(KcUiCompanionsLoopTest, TheFriendsWindowAddsAndIgnoresThroughTheAccountServer) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kRowFriends = 13;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    u32 auth = 0;
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        if (e.role == loopsrv::Role::Auth && e.conn) auth = e.conn;
    ASSERT_NE(auth, 0u);
    const auto authGot = [&](u32 code, size_t from) {
        std::vector<loopsrv::Msg> out;
        const auto events = loopsrv::ServerEvents(server);
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].role == loopsrv::Role::Auth &&
                events[i].msg.code == code)
                out.push_back(events[i].msg);
        return out;
    };
    GmViewWindowShow(view, kRowFriends, 1, 0);
    const auto group = [&](u32 g) {
        const u32 body = FrameGetChild(Row(kRowFriends), kGmFriendsBody);
        const u32 list = body ? CtlViewGetContent(FrameGetChild(body, kGmFriendsView)) : 0;
        const u32 item = list ? CtlFrameListGetItem(list, kGmFriendsGroupKey + g) : 0;
        return item ? FrameGetChild(item, kGmFriendsGroupList) : 0;
    };
    const auto item = [&](u32 g, u32 key) {
        const u32 list = group(g);
        return list ? CtlFrameListGetItem(list, key) : 0;
    };
    // The member's entry in a group's list, keyed by its record's slot.
    const auto member = [&](u32 g) {
        const u32 members = item(g, kGmFriendsItemMembers);
        const FriendEntry* e = FriendFindByName(u"John Smith");
        return members && e ? CtlFrameListGetItem(members, e->slot) : 0;
    };
    ASSERT_TRUE(WaitFor([&] { return item(0, kGmFriendsItemHeader) != 0; })) << "the body, signed in";
    // Every group starts closed: its header opens it (as a click on it
    // tells), and the name goes in as the edit reports typed text.
    FrameNotifyParent(item(0, kGmFriendsItemHeader), UI_GROUP_NOTIFY_OPEN, 1, 0);
    const u32 edit = item(0, kGmFriendsItemFriendEdit);
    ASSERT_NE(edit, 0u);
    size_t at = loopsrv::ServerEvents(server).size();
    CtlEditSetText(edit, u"jOHN   smith");
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !authGot(0x1A, at).empty(); })) << Transcript();
    const loopsrv::Msg add = authGot(0x1A, at)[0];
    ASSERT_GE(add.fields.size(), 4u) << loopsrv::MsgText(add);
    EXPECT_EQ(add.fields[1].num, 1u);
    EXPECT_EQ(add.fields[2].text, u"John Smith");
    EXPECT_EQ(add.fields[3].text, u"John Smith");
    // The answer, then the end of the request (0x1B), which lets the next one go.
    loopsrv::ServerSend(server, auth, {0x0A, {Num(add.fields[0].num), Num(1), Text(u"John Smith")}});
    loopsrv::ServerSend(server, auth, {0x1B, {Num(add.fields[0].num), Num(0), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return member(1) != 0; })) << "an offline friend: " << Transcript();

    // Ignoring: the entry's action 3, as its menu gives it.
    at = loopsrv::ServerEvents(server).size();
    FrameNotifyParent(member(1), GM_FRIENDS_NOTIFY_ACTION, 3, 0);
    ASSERT_TRUE(WaitFor([&] { return !authGot(0x0C, at).empty(); })) << Transcript();
    const loopsrv::Msg change = authGot(0x0C, at)[0];
    ASSERT_GE(change.fields.size(), 3u) << loopsrv::MsgText(change);
    EXPECT_EQ(change.fields[1].num, 2u);
    EXPECT_EQ(change.fields[2].text, u"John Smith");
    Steps(8);
    EXPECT_NE(member(1), 0u) << "only once the server says so";
    loopsrv::ServerSend(server, auth, {0x0A, {Num(change.fields[0].num), Num(2), Text(u"John Smith")}});
    loopsrv::ServerSend(server, auth, {0x1B, {Num(change.fields[0].num), Num(0), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return member(2) != 0 && member(1) == 0; })) << Transcript();
    GmViewWindowShow(view, kRowFriends, 0, 0);
    Steps(4);
}

}  // namespace

#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/game/worldmap/GmMapInfo.h"
#include "ui/game/worldmap/GmMapWindow.h"
#include "ui/game/worldmap/GmMapWindowLayers.h"
#include "ui/game/worldmap/GmMapWorld.h"

namespace {

// The world map and the map window against the loopback server. No record
// unlocks maps yet, so the tests hand the character client the unlocked set
// of the content's three maps of region 2: the instance (map 1) is a place to
// travel to, the landmark (map 2) only a known place.
class KcUiWorldMapLoopTest : public KcUiWorldInputTest {
protected:
    void TearDown() override {
        ChCliSetUnlockedMapsForTest(nullptr);
        TearDownWorld();
    }
    void Send(u32 conn, u32 code, std::vector<loopsrv::Field> fields) {
        loopsrv::ServerSend(server, conn, loopsrv::Msg{code, std::move(fields)});
    }
    void Press(u32 key) {
        host::InjectVk(host::WinId(window), key, true);
        Steps(2);
        host::InjectVk(host::WinId(window), key, false);
        Steps(2);
    }
    u32 WorldMap() { return view ? FrameGetChild(view, kGmChildWorldMap) : 0; }
    u32 MapWindow() { return view ? FrameGetChild(view, kGmChildWindowFirst + kGmRowMapWindow) : 0; }
    u32 Tag(u32 map) { return WorldMap() ? FrameGetChild(WorldMap(), kGmMapWorldTagFirst + map) : 0; }
    const std::vector<u32> unlocked = {0x7};
};

TEST_F(KcUiWorldMapLoopTest, TheMapWindowShowsTheMarkerAndCtrlShiftSendsThePoint) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    // The entry allows map points (bit 2 of 373); the explored grid (64 x 64
    // cells, rows 16 to 31 explored) and a marker in the explored part.
    Send(conn, 373, {loopsrv::Num(2)});
    const std::vector<u8> grid = {5, 0, 255, 255, 255, 255, 4, 6, 0, 0, 255, 255, 255, 255, 3,
                                  5, 0, 255, 255, 255, 255, 4, 5, 0, 255, 255, 255, 255, 4};
    std::vector<u8> words((grid.size() + 3) / 4 * 4, 0);
    std::copy(grid.begin(), grid.end(), words.begin());
    Send(conn, 140, {loopsrv::Num(64), loopsrv::Num(64), loopsrv::Num(u32(grid.size()))});
    Send(conn, 139, {loopsrv::Num(u32(words.size() / 4)), loopsrv::Bytes(words)});
    Send(conn, 142, {loopsrv::Num(1), kvtest::Pt(-1500, 1500), loopsrv::Num(world.plane), loopsrv::Num(0),
                     loopsrv::Num(kCompassMarkerOnMap), loopsrv::Num(0), loopsrv::Text(u"Mark")});
    ASSERT_TRUE(WaitFor([&] { return MsCliHasEntryFlag4() == 1; })) << Transcript();
    Bind(182, 'N');
    Press('N');
    ASSERT_TRUE(WaitFor([&] {
        const CMapLayerMarkers* m = MapWindow() ? GmMapWindowGetMarkers(MapWindow()) : nullptr;
        return m && m->Entries().count(1) && m->Entries().at(1).lit;
    })) << "the marker shows, lit\n" << Transcript();
    // A plain click sends nothing; with Ctrl and Shift held it sends the point.
    size_t at = Mark();
    Click(MapWindow());
    Steps(8);
    EXPECT_TRUE(Got(conn, 79, at).empty());
    host::InjectVk(host::WinId(window), host::KeyControl, true);
    host::InjectVk(host::WinId(window), host::KeyShift, true);
    Steps(2);
    Click(MapWindow());
    host::InjectVk(host::WinId(window), host::KeyShift, false);
    host::InjectVk(host::WinId(window), host::KeyControl, false);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 79, at).empty(); })) << Transcript();
    const std::vector<float> p = Floats(Got(conn, 79, at)[0].fields[0]);
    ASSERT_GE(p.size(), 2u);
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiWorldMapLoopTest, ATagOpensItsPlaceAndTravelReachesTheServer) {
    ChCliSetUnlockedMapsForTest(&unlocked);
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Bind(140, 'M');
    Press('M');
    ASSERT_TRUE(WaitFor([&] { return Tag(1) != 0 && Tag(2) != 0; })) << "the region's tags\n" << Transcript();
    EXPECT_EQ(GmMapGetTagState(2) & kGmMapTagTravel, 0u) << "the landmark is only known";
    ASSERT_TRUE(WaitFor([&] { return FrFrameFromId(WorldMap())->content.alpha >= 1.0f; })) << "faded in";
    // The landmark offers no place to travel to; the instance does.
    Click(FrameGetChild(Tag(2), 0));
    Steps(4);
    EXPECT_EQ(FrameGetChild(WorldMap(), kGmMapWorldInfo), 0u);
    Click(FrameGetChild(Tag(1), 0));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(WorldMap(), kGmMapWorldInfo) != 0; })) << Transcript();
    const u32 panel = FrameGetChild(WorldMap(), kGmMapWorldInfo);
    const size_t at = Mark();
    Click(FrameGetChild(panel, kGmMapInfoTravel));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 184, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 184, at)[0].fields[0].num, 1u) << "the instance";
    // The world map closes half a second after the request.
    EXPECT_TRUE(WaitFor([&] { return WorldMap() == 0 || GmViewWorldMapBlocksInput() == 0; }));
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

#include "client/CharMsg.h"
#include "ui/game/score/ScoreSummary.h"

namespace {

// Windows pictured with the content's texts, each compared on the part of
// the picture where its layout puts it (positions of 1024 x 768, from the top).
class KcUiTextsDisplayTest : public KcUiDisplayTest {
protected:
    // Into the map with the window shown -> the world view.
    u32 Enter() {
        StartToTheLoginScreen();
        if (HasFatalFailure()) return 0;
        Show();
        TypeTheLogin();
        if (HasFatalFailure()) return 0;
        Settle();
        const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
        conn = PlayIntoTheMap();
        EXPECT_NE(conn, 0u);
        EXPECT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
        EXPECT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }));
        return FrameGetChild(game, kUiGameWorld);
    }
    void ExpectCrop(const std::string& name, u32 left, u32 top, u32 width, u32 height) {
        Keep(name + ".png");
        const host::GpuFrameBuffer& f = sink.last;
        const float scale = f.width / 1024.0f;
        const u32 x0 = u32(left * scale), x1 = std::min(f.width, u32((left + width) * scale));
        const u32 y0 = u32(top * scale), y1 = std::min(f.height, u32((top + height) * scale));
        ASSERT_GT(x1, x0);
        ASSERT_GT(y1, y0);
        std::vector<u32> crop;
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x) crop.push_back(f.at(x, y));
        host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/" + name + ".png", name, crop, x1 - x0, y1 - y0, 8,
                                   (x1 - x0) * (y1 - y0) / 50);
    }
    u32 conn = 0;
};

// The guild window on its roster page (tests/data/ui/guild-roster-texts.png):
// the guild's name and status line, the navigation, the categories by rank
// with their titles, online members and members last seen a while ago.
TEST_F(KcUiTextsDisplayTest, TheGuildRosterMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    loopsrv::GuildScenario g;
    g.enabled = true;
    g.members = {{u"Bryn", 4, 1, 0}, {u"Cale", 3, 1, 0}, {u"Dara", 3, 0, 30}, {u"Eli", 2, 0, 90}, {u"Fen", 3, 0, 0}};
    loopsrv::ServerSetGuildScenario(server, g);
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(WaitFor([] { return GuCliHasGuildData() != 0 && GuCliGetCounter(0) != 0; })) << Transcript();
    constexpr u32 kRowGuild = 14;
    GmViewWindowToggle(view, kRowGuild);
    const u32 window = FrameGetChild(view, u32(kGmChildWindowFirst) + kRowGuild);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(window, kGuildWindowContent) != 0; }));
    Settle(24);
    // The dialog layout "Guild".
    ExpectCrop("guild-roster-texts", 212, 100, 600, 580);
}

// The score summary banner over the world (tests/data/ui/score-summary-texts.png):
// the two sides of a match in their teams' colours.
TEST_F(KcUiTextsDisplayTest, TheScoreSummaryMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    Settle();
    // Server texts travel coded.
    const std::u16string blue = TextChars(TextFormat(8, {TextStr(7, u"Blue: 12")}));
    const std::u16string red = TextChars(TextFormat(8, {TextStr(7, u"Red: 9")}));
    const CharMsgTwoTexts sides{1, blue.c_str(), 2, red.c_str(), 0};
    FrameBroadcast(UI_MSG_SERVER_TEXTS_194, uintptr_t(&sides), 0);
    ASSERT_NE(FrameGetChild(view, kGmChildScore), 0u);
    ASSERT_NE(FrameGetChild(FrameGetChild(view, kGmChildScore), kScoreSummarySide2), 0u);
    Settle(24);
    // The banner: the middle 40 % of the width, 95 units under the top.
    ExpectCrop("score-summary-texts", 300, 40, 424, 120);
}

}  // namespace

#include "client/ChCliScore.h"
#include "client/MsnScore.h"
#include "client/PyCliSearch.h"
#include "engine/controls/CtlEdit.h"
#include "ui/game/party/PtBattleGuide.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/party/PtSearch.h"
#include "ui/game/party/PtSearchPartyList.h"
#include "ui/game/score/ScoreBox.h"
#include "ui/game/score/ScoreChart.h"
#include "ui/hud/GmMissionStatus.h"
#include "ui/UiFrameQueue.h"

namespace {

// The party search against the loopback server, in the world's outpost: the
// window on its key with the listed parties in their categories, listing the
// own party and changing only its type, asking to join and the request's row
// on top, an incoming request accepted, and unlisting. On the map made a
// battle map, the leader's battle guide; in an instance, the score chart,
// the summary banner and the score boxes of a match. The server's lines are
// the test's own; the game role answers nothing by itself.
class KcUiPartySearchLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kParty = 3, kRowSearch = 29, kRowBattle = 27, kRowScore = 41;
    void TearDown() override {
        TearDownWorld();
        ConstMissionSetForTest(world.mapId, nullptr);
    }
    // The world's map as another kind of map, before the entry: the client
    // reads its row's type.
    void MapType(u32 type) {
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(world.mapId), sizeof row);
        row[3] = type;
        ConstMissionSetForTest(world.mapId, row);
    }
    // The own party, led by the player.
    void OwnParty() {
        using loopsrv::Num;
        Send({468, {Num(kParty)}});
        Send({461, {Num(kParty), Num(world.player), Num(1)}});
        Send({469, {Num(kParty)}});
        Send({436, {Num(kParty), Num(1)}});
    }
    void Send(const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // A listed party (479): its id, search type, leader, sort value and text.
    void List(u32 id, u32 type, const char16_t* leader, u32 sort, const char16_t* text = u"") {
        using loopsrv::Num;
        Send({479, {Num(id), Num(1), Num(0), Num(2), Num(0), Num(type), Num(0), loopsrv::Text(text),
                    loopsrv::Text(leader), Num(1), Num(2), Num(20), Num(sort)}});
    }
    u32 Window() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kRowSearch); }
    u32 Child(u32 id) { return Window() ? FrameGetChild(Window(), id) : 0; }
    u32 Categories() {
        const u32 page = CtlPageGetPage(Child(kPtSearchPages), s32(kPtSearchPageParties));
        return page ? CtlViewGetContent(FrameGetChild(page, kPtSearchPartyView)) : 0;
    }
    // The parties of a category in their order.
    std::vector<u32> Parties(u32 type) {
        const u32 cat = Categories() ? CtlFrameListGetItem(Categories(), type) : 0;
        return cat ? kvtest::FrameListKeys(FrameGetChild(cat, kPtSearchCategoryList)) : std::vector<u32>{};
    }
    void Select(u32 type, u32 id) {
        const u32 cat = CtlFrameListGetItem(Categories(), type);
        ASSERT_NE(cat, 0u);
        const u32 row = CtlFrameListGetItem(FrameGetChild(cat, kPtSearchCategoryList), id);
        ASSERT_NE(row, 0u);
        Click(row);
    }
    void Describe(const char16_t* text, u32 type) {
        const u32 d = Child(kPtSearchDescription);
        CtlEditSetText(FrameGetChild(d, kPtSearchDescEdit), text);
        const u32 drop = FrameGetChild(d, kPtSearchDescType);
        for (u32 i = 0; i < CtlDropListGetCount(drop); ++i)
            if (CtlDropListGetItemData(drop, s32(i)) == type) FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, i, 0);
    }
    u32 conn = 0;
};

TEST_F(KcUiPartySearchLoopTest, TheSearchListsAsksAcceptsAndUnlists) {
    using loopsrv::Num;
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(PtMapAllowsPartySearch()) << "the world's map is an outpost";
    // The own party, led by the player; three parties listed by others.
    OwnParty();
    List(11, 0, u"Ash", 1);
    List(12, 0, u"Birch", 2);
    List(13, 2, u"Cedar", 3);
    ASSERT_TRUE(WaitFor([] { return PyCliGetSearchEntry(13) != nullptr; })) << Transcript();

    // 1. Key action 191 opens the window on the parties page.
    Bind(191, 'Y');
    Press('Y');
    ASSERT_TRUE(WaitFor([&] { return Categories() != 0; })) << "the search window opens";
    ASSERT_TRUE(WaitFor([&] { return Parties(0).size() == 2 && Parties(2).size() == 1; }));
    EXPECT_EQ(Parties(0), (std::vector<u32>{11, 12}));
    EXPECT_EQ(Parties(2), std::vector<u32>{13});

    // 2. Listing the own party sends 177 with the description.
    size_t at = Mark();
    Describe(u"farm", 2);
    ASSERT_TRUE(FrameIsDisplayed(Child(kPtSearchListed)));
    Click(Child(kPtSearchListed));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 177, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 177, at)[0].fields.at(1).text, u"farm");
    // The server lists it as asked.
    List(20, 2, u"Aria", 4, u"farm");
    Send({480, {Num(20)}});
    // The two lines may arrive in different frames: the listing counts as
    // the own one only once the second has.
    ASSERT_TRUE(WaitFor([&] { return Parties(2).size() == 2 && PyCliSearchGetOwnEntryId() == 20; })) << Transcript();

    // Changing only the search type and confirming with Return in the text
    // sends 181, not a new listing.
    Describe(u"farm", 4);
    Click(FrameGetChild(Child(kPtSearchDescription), kPtSearchDescEdit));
    at = Mark();
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 181, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 181, at)[0].fields.at(0).num, 4u);
    EXPECT_TRUE(Got(conn, 177, at).empty());
    Send({484, {Num(20), Num(4), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Parties(4).size() == 1; })) << Transcript();

    // 3. Asking to join the second party sends 179; the server's request
    // moves that party to the top of its category.
    Select(0, 12);
    at = Mark();
    ASSERT_TRUE(FrameIsDisplayed(Child(kPtSearchJoin)));
    Click(Child(kPtSearchJoin));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 179, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 179, at)[0].fields.at(0).num, 12u);
    Send({477, {Num(20), Num(12)}});
    ASSERT_TRUE(WaitFor([&] { return Parties(0) == std::vector<u32>{12, 11}; })) << Transcript();

    // 4. An incoming request shows its icon; accepting sends 179.
    Send({477, {Num(13), Num(20)}});
    ASSERT_TRUE(WaitFor([&] {
        const u32 cat = CtlFrameListGetItem(Categories(), 2);
        const u32 row = cat ? CtlFrameListGetItem(FrameGetChild(cat, kPtSearchCategoryList), 13) : 0;
        // A row in the list shows a request by its icon; the request's text
        // is the tooltip's.
        const u32 icon = row ? FrameGetChild(row, kPtSearchPartyIcon) : 0;
        return icon && FrameIsDisplayed(icon);
    })) << Transcript();
    Select(2, 13);
    at = Mark();
    ASSERT_TRUE(FrameIsDisplayed(Child(kPtSearchAccept)));
    Click(Child(kPtSearchAccept));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 179, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 179, at)[0].fields.at(0).num, 13u);

    // 5. Unchecking the listing unlists the party (178).
    at = Mark();
    Click(Child(kPtSearchListed));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 178, at).empty(); })) << Transcript();
}

// On a battle map the party panel's battle state shows the guide to the
// leader: leaving it sends 160; shown again, the named battle is chosen and
// named, which sends 171 with the name and closes the guide.
TEST_F(KcUiPartySearchLoopTest, TheLeaderStartsANamedBattleFromTheGuide) {
    using loopsrv::Num;
    MapType(4);
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(PtMapHasBattleGuide()) << "the world's map is a battle map";
    OwnParty();
    // Tournaments the mission client knows, one open (40, for the type 6
    // battle) and one running (41, for type 7): words 1 (the name text) and
    // 18 (the table index: 1 could not be started).
    for (const auto& [id, state] : {std::pair<u32, u32>{40, 0}, {41, 1}}) {
        std::vector<loopsrv::Field> tournament = {Num(id), Num(state)};
        for (u32 w = 1; w <= 21; ++w) tournament.push_back(Num(w == 1 ? 1151 : w == 18 ? 3 : w));
        Send({376, tournament});
    }
    Send({443, {}});
    constexpr u32 kPlain = 1, kNamed = 2, kTourn6 = 3, kTourn7 = 4, kType8 = 5, kType10 = 6;
    const std::pair<u32, u32> battles[] = {{kPlain, 0}, {kNamed, 3}, {kTourn6, 6}, {kTourn7, 7}, {kType8, 8}, {kType10, 10}};
    for (const auto& [index, kind] : battles)
        Send({439, {Num(index), Num(kind), loopsrv::Text(u"Arena"), Num(0), Num(12), Num(index == kTourn6 ? 40 : index == kTourn7 ? 41 : 0)}});
    Send({440, {}});
    const auto guide = [&] { return FrameGetChild(view, u32(kGmChildWindowFirst) + kRowBattle); };
    const auto items = [&] {
        const u32 g = guide();
        return g ? kvtest::FrameListKeys(CtlViewGetContent(FrameGetChild(g, kPtBattleList))) : std::vector<u32>{};
    };
    ASSERT_TRUE(WaitFor([&] { return guide() != 0 && items().size() == 5; }))
        << "the guide shows to the leader, " << testing::PrintToString(items()) << "\n"
        << Transcript();
    EXPECT_TRUE(FrameHasHandler(guide(), PtBattleGuideProc));
    const std::vector<u32> listed = items();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), kType8), 0) << "type 8 is never listed";
    EXPECT_EQ(listed.back(), kNamed) << "the named battle sorts last";

    // 1. Leaving the guide leaves battle selection.
    size_t at = Mark();
    ASSERT_TRUE(FrameIsDisplayed(FrameGetChild(guide(), kPtBattleStop)));
    Click(FrameGetChild(guide(), kPtBattleStop));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 160, at).empty() && guide() == 0; })) << Transcript();
    Send({444, {}});
    Send({443, {}});
    for (const auto& [index, kind] : battles)
        Send({439, {Num(index), Num(kind), loopsrv::Text(u"Arena"), Num(0), Num(12), Num(index == kTourn6 ? 40 : index == kTourn7 ? 41 : 0)}});
    Send({440, {}});
    ASSERT_TRUE(WaitFor([&] { return guide() != 0 && items().size() == 5; })) << "shown again\n" << Transcript();

    // 2. The named battle wants its name before it starts.
    const u32 item = CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(guide(), kPtBattleList)), kNamed);
    ASSERT_NE(item, 0u);
    Click(item);
    const u32 start = FrameGetChild(guide(), kPtBattleStart), name = FrameGetChild(guide(), kPtBattleName);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(name) != 0; })) << "the name field shows for a named battle";
    EXPECT_FALSE(FrameIsEnabled(start)) << "no name yet";
    Click(name);
    Type(name, u"Duel");
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(start) != 0; }));
    at = Mark();
    Click(start);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 171, at).empty(); })) << Transcript();
    const loopsrv::Msg chosen = Got(conn, 171, at)[0];
    EXPECT_EQ(chosen.fields.at(0).num, kNamed);
    EXPECT_EQ(chosen.fields.at(1).text, u"Duel");
    EXPECT_TRUE(WaitFor([&] { return guide() == 0; })) << "the guide closes";
    EXPECT_TRUE(Got(conn, 160, at).empty()) << "starting a battle does not leave the selection";
}

// In an instance the score chart draws the two teams' lines, which grow with
// each appended sample, and the summary banner pulses on the side whose text
// changed.
TEST_F(KcUiPartySearchLoopTest, TheScoreWindowsFollowTheMatch) {
    using loopsrv::Num;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    // The score history: teams 1 and 2 (mask 0x6), three values a sample.
    const auto words = [](const std::vector<u32>& w) {
        std::vector<u8> b(4 * w.size());
        std::memcpy(b.data(), w.data(), b.size());
        return loopsrv::Bytes(b);
    };
    const auto samples = [&](u32 first, u32 count) {
        std::vector<u32> w;
        for (u32 team = 0; team < 2; ++team)
            for (u32 i = first; i < first + count; ++i)
                for (u32 c = 0; c < 3; ++c) w.push_back((i * 9 + team * 80) % 256);
        Send({193, {Num(u32(w.size())), words(w)}});
    };
    samples(0, 10);
    Send({195, {Num(10), Num(0x6)}});
    // Keys reach the world once the loading screen has gone.
    ASSERT_TRUE(WaitFor([&] {
        u32 cursor = 0, row = 0, rows = 0;
        while (ScoreNextRow(&cursor, &row)) ++rows;
        return rows == 2 && FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameLoad) == 0;
    })) << Transcript();
    Bind(189, 'J');
    Press('J');
    const auto chart = [&] {
        const u32 w = FrameGetChild(view, u32(kGmChildWindowFirst) + kRowScore);
        return w ? FrameGetChild(w, kScoreChartHistory) : 0u;
    };
    const auto state = [&] {
        ScoreHistoryState s{};
        if (chart()) FrameSendMessage(chart(), SCORE_HISTORY_MSG_STATE, 0, uintptr_t(&s));
        return s;
    };
    ASSERT_TRUE(WaitFor([&] { return state().teams == 2 && state().vertices[0] > 0; }))
        << "the chart opens on its key: window " << FrameGetChild(view, u32(kGmChildWindowFirst) + kRowScore)
        << ", chart " << chart() << ", " << state().teams << " teams, " << state().vertices[0] << " vertices in "
        << state().width << " x " << state().height << "\n"
        << Transcript();
    EXPECT_TRUE(FrameHasHandler(chart(), ScoreHistoryProc));
    // The content's label font gives the axis its times; scrolled away and
    // back, each second value's label is made once.
    EXPECT_GT(state().labels, 0u) << "the time labels show";
    for (const u32 offset : {640u, 0u, 640u, 320u, 0u}) FrameSendMessage(chart(), SCORE_HISTORY_MSG_OFFSET, offset, 0);
    EXPECT_EQ(state().labelBuilds, state().cachedLabels);
    EXPECT_GT(state().cachedLabels, state().labels);
    // Samples appended one at a time: both lines grow with each.
    for (u32 n = 10; n < 13; ++n) {
        const ScoreHistoryState before = state();
        samples(n, 1);
        Send({196, {Num(n), Num(0x6)}});
        ASSERT_TRUE(WaitFor([&] {
            const ScoreHistoryState s = state();
            return s.vertices[0] > before.vertices[0] && s.vertices[1] > before.vertices[1];
        })) << "sample " << n << "\n"
            << Transcript();
        EXPECT_EQ(state().vertices[0], state().vertices[1]) << "series of equal length";
    }

    // The summary: the two sides, then side 2's text changed (server texts
    // travel coded).
    const auto coded = [](const char16_t* text) {
        return std::u16string(TextChars(TextFormat(8, {TextStr(7, text)})));
    };
    const auto summary = [&] { return FrameGetChild(view, kGmChildScore); };
    const auto shown = [&](u32 side) {
        TArray<char16_t> t(32);
        if (const u32 f = summary() ? FrameGetChild(summary(), side) : 0) CtlTextGetSourceText(f, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    };

    const auto sides = [&](const std::u16string& one, const std::u16string& two) {
        Send({194, {Num(1), Num(2), Num(0), loopsrv::Text(one), loopsrv::Text(two)}});
    };
    sides(coded(u"Blue: 1"), coded(u"Red: 0"));
    ASSERT_TRUE(WaitFor([&] { return summary() && FrameGetChild(summary(), kScoreSummarySide2) != 0; })) << Transcript();
    EXPECT_EQ(FrameGetChild(summary(), kScoreSummaryBurst1), 0u) << "the first record never pulses";
    EXPECT_EQ(FrameGetChild(summary(), kScoreSummaryBurst2), 0u);
    EXPECT_EQ(shown(kScoreSummarySide2), coded(u"Red: 0")) << "the coded text as it came";
    sides(coded(u"Blue: 1"), coded(u"Red: 1"));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(summary(), kScoreSummaryBurst2) != 0; }))
        << "side 2 pulses\n"
        << Transcript();
    EXPECT_EQ(shown(kScoreSummarySide2), coded(u"Red: 1"));
    EXPECT_EQ(FrameGetChild(summary(), kScoreSummaryBurst1), 0u) << "side 1 kept its text";
}

// The score boxes of a match in the mission status window's container: a
// timer counting up, one with a limit counting down, one with a team's icon
// whose changed value pulses.
TEST_F(KcUiPartySearchLoopTest, TheScoreBoxesCountAndPulse) {
    using loopsrv::Num;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const auto coded = [](const char16_t* text) {
        return std::u16string(TextChars(TextFormat(8, {TextStr(7, text)})));
    };
    // The boxes: a timer counting up, one with a limit counting down, one
    // with a team's icon; then the icon box's value changes.
    const auto box = [&](u32 index, u32 flags, u32 limit, const char16_t* label, const char16_t* value, u32 icon,
                         u32 team) {
        Send({424, {Num(index), Num(flags), Num(limit), loopsrv::Text(coded(label)), Num(0xFFFFFFFF),
                    loopsrv::Text(value[0] ? coded(value) : std::u16string()), Num(0xFF00FF00), Num(icon), Num(team)}});
    };
    box(0, kScoreBoxHasTimer, 0, u"Time", u"", kScoreBoxIcons, 0);
    box(1, kScoreBoxHasTimer, 600000, u"Left", u"", kScoreBoxIcons, 0);
    box(2, 0, 0, u"Flags", u"3", 3, 2);
    // The view's child is the placement container; the status frame is its
    // child 0, and the boxes' container the status frame's child.
    const auto container = [&] {
        const u32 place = FrameGetChild(view, kGmChildMissionStatus);
        const u32 status = place ? UiPlacementContainerGetChild(place, 0) : 0;
        return status ? FrameGetChild(status, kGmMsnScoreBox) : 0u;
    };
    const auto part = [&](u32 index, u32 id) {
        const u32 b = container() ? FrameGetChild(container(), index) : 0;
        return b ? FrameGetChild(b, id) : 0u;
    };
    const auto text = [](u32 f) {
        TArray<char16_t> t(32);
        if (f) CtlTextGetSourceText(f, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    };
    ASSERT_TRUE(WaitFor([&] { return part(0, kScoreBoxTimer) && part(1, kScoreBoxTimer) && part(2, kScoreBoxIcon); }))
        << "the boxes show in the mission status window's container\n"
        << Transcript();
    EXPECT_TRUE(FrameHasHandler(container(), ScoreBoxListProc));
    const std::u16string up = text(part(0, kScoreBoxTimer)), down = text(part(1, kScoreBoxTimer));
    ASSERT_TRUE(WaitFor([&] { return text(part(0, kScoreBoxTimer)) != up && text(part(1, kScoreBoxTimer)) != down; }))
        << "both timers count";
    EXPECT_GT(MsCliGetScoreBoxTime(0), 0u);
    EXPECT_LT(MsCliGetScoreBoxTime(1), 600000u);
    EXPECT_EQ(part(2, kScoreBoxBurst), 0u) << "the first record never pulses";
    box(2, 0, 0, u"Flags", u"4", 3, 2);
    ASSERT_TRUE(WaitFor([&] { return part(2, kScoreBoxBurst) != 0; })) << "a new value pulses";
    EXPECT_EQ(text(part(2, kScoreBoxValue)), coded(u"4"));
}

}  // namespace

// The attributes window with the content's texts and art
// (tests/data/ui/attributes-window.png, the window's part of the picture):
// the own character's name, professions and experience, and the first page,
// as the start menu's entry opens it in an outpost.
#include "ui/game/attributes/AttribFrame.h"
#include "ui/world/GmViewWindows.h"

namespace {

TEST_F(KcUiDisplayTest, TheAttributesWindowMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }));
    const u32 view = FrameGetChild(game, kUiGameWorld);
    // The pointer rests where the login road's last click left it, which may
    // be over the window: it moves to open ground, so that no tooltip shows.
    {
        const host::WinId w = host::WinId(window);
        const s32 x = s32(0.9f * float(sink.last.width)), y = s32(0.45f * float(sink.last.height));
        host::Point origin;
        if (host::DisplayGetClientOrigin(w, origin)) {
            host::CursorSetPos(origin.x + x, origin.y + y);
            host::DisplaySync();
        }
        host::InjectMouseMove(w, x, y);
        Settle();
    }
    AttribFrameForgetPage();
    const u32 attributes = GmViewWindowShow(view, kGmRowAttributes, 1, 0);
    ASSERT_NE(attributes, 0u);
    Settle(24);
    Keep("attributes-window.png");
    // The window's rectangle in the picture's pixels (frame units grow upward).
    const host::GpuFrameBuffer& f = sink.last;
    const FrRectF r = FrFrameFromId(attributes)->rect.outer, root = FrRectRoot();
    const auto px = [&](float x) { return u32(std::clamp((x - root.x0) / (root.x1 - root.x0), 0.0f, 1.0f) * float(f.width)); };
    const auto py = [&](float y) {
        return u32(std::clamp(1 - (y - root.y0) / (root.y1 - root.y0), 0.0f, 1.0f) * float(f.height));
    };
    const u32 x0 = px(r.x0), x1 = px(r.x1), y0 = py(r.y1), y1 = py(r.y0);
    ASSERT_GT(x1, x0 + 100) << "the window has a width";
    ASSERT_GT(y1, y0 + 100) << "the window has a height";
    std::vector<u32> crop;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) crop.push_back(f.at(x, y));
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/attributes-window.png", "attributes-window", crop, x1 - x0,
                               y1 - y0, 8, (x1 - x0) * (y1 - y0) / 50);
}

}  // namespace

// PvP items, observed games, the feat board and the rolling credits through
// the whole program (ObserverScenario): the test plays the game role, with
// the account's PvP unlocks and the saved PvP equipment on the account and
// item channels, the observable games on the mission channel, a presented
// feat board with its ranked entries and the credits' chapter.
#include "base/rtl/Array.h"
#include "client/MsCliObserve.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrNonclient.h"
#include "frames/FrTooltip.h"
#include "ui/game/controls/CreditsWindow.h"
#include "ui/game/controls/FeatBoard.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/game/observer/ObGameList.h"
#include "ui/game/observer/ObGameSelect.h"
#include "ui/game/pvpitem/PvpItemCreate.h"
#include "ui/game/pvpitem/PvpItemList.h"
#include "ui/world/GmViewNotify.h"

namespace {

class KcUiObserverLoopTest : public KcUiInventoryLoopTest {
protected:
    static constexpr u32 kRowFeat = 12, kRowObserve = 26;
    static constexpr u32 kMade = 90;
    struct Game {
        u32 id, map, minutes, type, event;
        std::u16string team1, team2;
    };
    // The own player's record again, now made for PvP play (flag bit 11).
    void MadeForPvp(u32 conn) {
        using loopsrv::Num;
        Send(conn, {90, {Num(world.player), Num(world.agent), Num(world.appearance), Num(0), Num(0x800), Num(0),
                         loopsrv::Text(world.name)}});
    }
    // The mission channel's list: one 415 per game, 416 ends it.
    void List(u32 conn, const std::vector<Game>& games) {
        using loopsrv::Num;
        for (const Game& g : games) {
            std::vector<loopsrv::Field> f = {Num(g.id), Num(g.map), Num(g.minutes), Num(g.type), Num(g.event), Num(0), Num(2)};
            for (const std::u16string& name : {g.team1, g.team2})
                for (const loopsrv::Field& x : std::vector<loopsrv::Field>{Num(2), Num(3), Num(1), Num(2), Num(3), Num(4),
                                                                           Num(5), Num(6), Num(7), loopsrv::Text(name)})
                    f.push_back(x);
            Send(conn, {415, f});
        }
        Send(conn, {416, {}});
    }
    u32 Row(u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); }
    u32 ObList() { return FrameGetChild(Row(kRowObserve), kObSelectList); }
    u32 Category(u32 key) { return CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(ObList(), kObListView)), key); }
    u32 Entry(u32 key, u32 game) {
        const u32 c = Category(key);
        return c ? CtlFrameListGetItem(FrameGetChild(c, kObCategoryEntries), game) : 0;
    }
    u32 Selected() { return ObList() ? FrameSendMessage(ObList(), OB_LIST_MSG_SELECTED, 0, 0) : 0; }
    std::u16string Source(u32 text) {
        TArray<char16_t> t;
        if (text) CtlTextGetSourceText(text, &t);
        std::u16string s(t.Ptr(), t.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    static void Press(u32 frame, bool twice = false) {
        const FrMouseMsg m{0, twice ? 1u : 0u, 1, 1, 1, 1, 0};
        FrMsgSend(FrFrameFromId(frame), FrMsgMouseDown, uintptr_t(&m), 0);
    }
    void Key(u32 action, u32 vk) {
        Bind(action, vk);
        host::InjectVk(host::WinId(window), vk, true);
        Steps(2);
        host::InjectVk(host::WinId(window), vk, false);
        Steps(2);
    }
    void NoBadEvents() {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    // The PvP window's page 0 (weapons of slot 0) and its lists.
    u32 PvpPage() {
        const u32 pages = FrameGetChild(Row(kGmRowPvpItemCreate), kPvpCreatePages);
        return pages ? CtlPageGetPage(pages, 0) : 0;
    }
    u32 PvpList(u32 child) { return PvpPage() ? FrameGetChild(PvpPage(), child) : 0; }
    s32 PvpSelected(u32 list) {
        s32 key = kPvpNoKey;
        if (list) FrameSendMessage(list, PVP_LIST_MSG_SELECTED, 0, uintptr_t(&key));
        return key;
    }
    u32 PvpEntry(u32 list, u32 key) {
        return list ? CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(list, kPvpListView)), key) : 0;
    }
};

// Key action 218 opens the PvP window in the outpost; the button waits for
// the unlocks and the saved block, the saved item is preselected, and the
// item made from the player's choice arrives in the slot.
TEST_F(KcUiObserverLoopTest, ThePvpWindowMakesTheChosenItemAndItArrivesEquipped) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Send(conn, {328, {Num(world.agent), Num(0)}});
    Bag(conn, 2, 0, kEquipBag, 9);
    Send(conn, {387, {Num(3), Num(3), Num(3), Num(3)}});
    MadeForPvp(conn);
    ASSERT_TRUE(WaitFor([&] { return ChCliIsOwnPlayerFlag11() != 0; })) << Transcript();
    size_t at = Mark();
    Key(218, 'K');
    ASSERT_TRUE(WaitFor([&] { return Row(kGmRowPvpItemCreate) != 0 && PvpPage() != 0; })) << Transcript();
    ASSERT_TRUE(Came(conn, 139, at)) << Transcript();
    EXPECT_EQ(Got(conn, 139, at)[0].fields[0].num, world.agent);
    const u32 button = FrameGetChild(Row(kGmRowPvpItemCreate), kPvpCreateButton);
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(FrameIsEnabled(button)) << "nothing has arrived yet";
    // The account's unlocks (rows 1 and 2 of the content) and their commit,
    // then the saved block: item row 11 with upgrade 1 in slot 0.
    Send(conn, {28, {Num(1), Num(0)}});
    Send(conn, {28, {Num(2), Num(0)}});
    Send(conn, {29, {}});
    Steps(4);
    EXPECT_FALSE(FrameIsEnabled(button)) << "the saved block is not in yet";
    Send(conn, {353, {Num(world.agent), Num(1), Num(0), Num(11), Num(1), Num(1), Num(0), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(button) != 0; })) << Transcript();
    EXPECT_EQ(PvpSelected(PvpList(kPvpPageItems)), 11) << "the saved item";
    EXPECT_EQ(PvpSelected(PvpList(kPvpPageUpgrades1)), 1) << "its saved upgrade";

    // The player takes item row 1, upgrade 1 and the third dye.
    ASSERT_TRUE(WaitFor([&] { return PvpEntry(PvpList(kPvpPageItems), 1) != 0; }));
    Press(PvpEntry(PvpList(kPvpPageItems), 1));
    Steps(2);
    ASSERT_EQ(PvpSelected(PvpList(kPvpPageItems)), 1);
    ASSERT_TRUE(WaitFor([&] { return PvpEntry(PvpList(kPvpPageUpgrades1), 1) != 0; }));
    Press(PvpEntry(PvpList(kPvpPageUpgrades1), 1));
    FrameSendMessage(FrameGetChild(PvpPage(), kPvpPageDye), GM_COLORPICK_MSG_CLICK, 2, 0);
    Steps(2);
    at = Mark();
    CtlBtnClick(button);
    ASSERT_TRUE(Came(conn, 140, at)) << Transcript();
    // Agent, row, count, the upgrade rows (16-bit words), dye, slot, code.
    const loopsrv::Msg request = Got(conn, 140, at)[0];
    std::vector<u32> words;
    for (const loopsrv::Field& f : request.fields) {
        if (f.bytes.empty()) {
            words.push_back(f.num);
            continue;
        }
        for (size_t i = 0; i + 1 < f.bytes.size(); i += 2) words.push_back(u32(f.bytes[i]) | u32(f.bytes[i + 1]) << 8);
    }
    EXPECT_EQ(words, (std::vector<u32>{world.agent, 1, 1, 1, kPvpDyes[2], 0, 0})) << Transcript();
    EXPECT_FALSE(FrameIsEnabled(button)) << "until the next refresh";

    // As the server makes it: the item, in slot 0 of the equipment.
    Item(conn, kMade, 5, 0x10 | 0x10000000);
    Place(conn, kMade, kEquipBag, 0);
    ASSERT_TRUE(WaitFor([&] {
        u32 shown = 0;
        return ItCliGetEquippedItem(world.agent, 0, &shown) == kMade;
    })) << Transcript();
    GmViewWindowShow(view, kGmRowPvpItemCreate, 0, 0);
    Steps(2);
    NoBadEvents();
}

// Key action 194 opens the observer window: the games come in two
// categories, a selected game shows its teams on the card, the next list
// without it clears the choice, and another game is observed.
TEST_F(KcUiObserverLoopTest, TheObserverWindowListsTheGamesAndObservesTheChosenOne) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    size_t at = Mark();
    Key(194, 'O');
    ASSERT_TRUE(WaitFor([&] { return Row(kRowObserve) != 0; })) << Transcript();
    ASSERT_TRUE(Came(conn, 150, at)) << Transcript();
    // Two matches of type 9 (category 1) and one of type 3 (category 4).
    List(conn, {{21, 0, 12, 9, 0, u"Reds", u"Blues"}, {22, 0, 4, 9, 0, u"Owls", u"Hawks"}, {23, 0, 30, 3, 0, u"Elk", u"Fox"}});
    ASSERT_TRUE(WaitFor([&] { return Entry(1, 21) && Entry(1, 22) && Entry(4, 23); }))
        << "games " << MsCliGetObservedGameCount() << " list " << ObList() << " category " << Category(1) << "\n"
        << Transcript();
    EXPECT_EQ(MsCliGetObservedGameCount(), 3u);
    Press(Entry(1, 21));
    Steps(2);
    ASSERT_EQ(Selected(), 21u);
    const u32 card = FrameGetChild(ObList(), kObListCard);
    ASSERT_NE(card, 0u);
    // The names come as literal texts.
    EXPECT_NE(Source(FrameGetChild(card, kObCardTeam1)).find(u"Reds"), std::u16string::npos);
    EXPECT_NE(Source(FrameGetChild(card, kObCardTeam2)).find(u"Blues"), std::u16string::npos);

    // The window asks again after 15 seconds of the program's clock, here
    // passed in quarter-second frames (each frame draws the world); the
    // answer leaves game 21 out.
    at = Mark();
    WaitInFrames([&] { return !Got(conn, 150, at).empty(); }, 250, 16000);
    ASSERT_TRUE(Came(conn, 150, at)) << Transcript();
    List(conn, {{22, 0, 5, 9, 0, u"Owls", u"Hawks"}, {23, 0, 31, 3, 0, u"Elk", u"Fox"}});
    ASSERT_TRUE(WaitFor([&] { return Entry(1, 21) == 0; })) << Transcript();
    EXPECT_NE(Selected(), 21u) << "the gone game is not chosen";
    EXPECT_EQ(Source(FrameGetChild(card, kObCardTeam1)).find(u"Reds"), std::u16string::npos);

    // Another game observed.
    ASSERT_NE(Entry(4, 23), 0u);
    Press(Entry(4, 23));
    Steps(2);
    ASSERT_EQ(Selected(), 23u);
    const u32 observe = FrameGetChild(Row(kRowObserve), kObSelectObserve);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(observe) != 0; }));
    at = Mark();
    CtlBtnClick(observe);
    ASSERT_TRUE(Came(conn, 148, at)) << Transcript();
    EXPECT_EQ(Got(conn, 148, at)[0].fields[0].num, 23u);
    GmViewWindowShow(view, kRowObserve, 0, 0);
    Steps(2);
    NoBadEvents();
}

// The server presents a feat board: the window opens titled with the
// presenter's name and asks for its first page, four ranked entries show,
// the first with its tooltip. Mission message 399 then rolls the credits,
// which close by themselves.
TEST_F(KcUiObserverLoopTest, AFeatBoardShowsTheServersRanksAndTheCreditsRollThrough) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    size_t at = Mark();
    Send(conn, {132, {Num(world.agent), Num(2), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowFeat) != 0; })) << Transcript();
    ASSERT_TRUE(Came(conn, 147, at)) << Transcript();
    const loopsrv::Msg asked = Got(conn, 147, at)[0];
    ASSERT_EQ(asked.fields.size(), 2u);
    EXPECT_EQ(asked.fields[0].num, 0u) << "board 0";
    EXPECT_EQ(asked.fields[1].num, 0u) << "its first page";
    EXPECT_EQ(std::u16string(FrameGetTitle(Row(kRowFeat))), world.name);
    for (u32 rank = 0; rank < 4; ++rank) {
        std::vector<loopsrv::Field> f = {Num(0), Num(rank == 0 ? 1u : 0u), Num(0), Num(rank), Num(900 - rank), Text(u"Party"),
                                         Num(rank == 0 ? 3u : 0u)};
        if (rank == 0)
            for (const char16_t* m : {u"Ann", u"Bo", u"Cy"}) f.push_back(Text(m));
        Send(conn, {405, f});
    }
    Send(conn, {406, {Num(0), Num(0)}});
    // The first page's list, once the page has its content.
    u32 list = 0;
    auto ranks = [&] {
        const u32 tabs = Row(kRowFeat) ? FrameGetChild(Row(kRowFeat), kFeatTabs) : 0;
        const u32 page = tabs ? CtlPageGetPage(tabs, 0) : 0;
        const u32 content = page ? CtlViewGetContent(page) : 0;
        list = content ? FrameGetChild(content, kFeatPageList) : 0;
        return list;
    };
    ASSERT_TRUE(WaitFor([&] {
        if (!ranks()) return false;
        for (u32 rank = 0; rank < 4; ++rank)
            if (!CtlFrameListGetItem(list, rank)) return false;
        return true;
    })) << Transcript();
    auto tip = [&](u32 rank) {
        const FrTooltip* t = FrFrameFromId(CtlFrameListGetItem(list, rank))->tooltip.tooltip;
        return t ? t->proc : nullptr;
    };
    EXPECT_EQ(tip(0), FeatDetailProc) << "the detail flag gives the first its tooltip";
    EXPECT_EQ(tip(1), nullptr);
    GmViewWindowShow(view, kRowFeat, 0, 0);
    Steps(2);

    // The credits of chapter 5 roll through once and close.
    Send(conn, {399, {Num(5)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildCredits) != 0; })) << Transcript();
    const u32 rolling = FrameGetChild(view, kGmChildCredits);
    // The list fills once the rolling form has its size; unlike the dialog's,
    // the rolling form's list is its own child, not a view's content.
    EXPECT_TRUE(WaitFor([&] {
        u32 first = 0, key = 0;
        if (const u32 items = FrameGetChild(view, kGmChildCredits) == rolling ? FrameGetChild(rolling, kCreditsList) : 0)
            CtlFrameListGetNextItem(items, CTL_FLIST_FIRST, 0, &first, &key);
        return first != 0;
    })) << "chapter 5's categories";
    // They roll the list and the screen's height through at 16 units a
    // second: about a minute of the program's clock for chapter 5 on this
    // screen, in quarter-second frames.
    auto closed = [&] { return FrameGetChild(view, kGmChildCredits) == 0; };
    EXPECT_FALSE(WaitInFrames(closed, 250, 20000)) << "still rolling after 20 s";
    EXPECT_TRUE(WaitInFrames(closed, 250, 180000)) << "the rolling credits close by themselves";
    NoBadEvents();
}

}  // namespace

// Templates from the chat and of the equipment through the whole program
// (TemplatesScenario): a template link in a server's chat line, clicked in
// the log, opens the code window on that template; the own equipment is
// captured once the server's saved block arrives and applied with 140.
namespace {

class KcUiTemplatesLinkLoopTest : public KcUiTemplatesLoopTest {
protected:
    u32 Chat() { return FrameFindChildByNameHash(view, StrHashIW(u"Chat")); }
    // The first piece of a link in the markup of the log's newest line.
    u32 LinkPiece(u32 value) {
        const u32 list = GmChatLogGetList(FrameGetChild(Chat(), kGmChatChildLog));
        u32 item = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_LAST, 0, &item, &key);
        const u32 markup = item ? FrameGetChild(item, 0) : 0;
        for (u32 c = markup ? FrameGetRelative(markup, FR_REL_FIRST_SIBLING, 0) : 0; c;
             c = FrameGetRelative(markup, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == CTL_TEXT_ML_CHILD_LINK_PIECE && FrameGetUserValue(c) == value) return c;
        return 0;
    }
    std::u16string EditText(u32 edit) {
        char16_t b[128] = {};
        if (edit) CtlEditGetText(edit, 128, b);
        return b;
    }
    void Key(u32 action, u32 vk) {
        Bind(action, vk);
        host::InjectVk(host::WinId(window), vk, true);
        Steps(2);
        host::InjectVk(host::WinId(window), vk, false);
        Steps(2);
    }
    void CloseTemplateWindows() {
        for (u32 row = kGmRowTemplateFirst; row < kGmRowTemplateFirst + 7; ++row) GmViewWindowShow(view, row, 0, 0);
        Steps(2);
    }
};

TEST_F(KcUiTemplatesLinkLoopTest, AServersTemplateLinkClickedInTheLogOpensTheCodeWindow) {
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    ASSERT_NE(Chat(), 0u);
    // The own character's bar as a code, in a line of the server's.
    AcctSkillTemplate t{};
    t.primary = kPrimary;
    t.secondary = kSecondary;
    t.skills[0] = kMine;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&t, code);
    std::u16string body = u"see [Loop build;" + std::u16string(code) + u"]", coded;
    for (const u16* p = TextFormat(8, {TextStr(7, body.c_str())}); p && *p; ++p) coded += char16_t(*p);
    loopsrv::ServerSend(server, conn, loopsrv::Msg{94, {loopsrv::Text(coded)}});
    loopsrv::ServerSend(server, conn, loopsrv::Msg{97, {loopsrv::Num(0), loopsrv::Text(u"Dee"), loopsrv::Text(u"")}});
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_FILTERS, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return LinkPiece(2) && FrameIsDisplayed(LinkPiece(2)); })) << Transcript();
    Click(LinkPiece(2));
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltCodeSkill") != 0; })) << "the link opens the code window";
    const u32 window = Named(u"TempltCodeSkill");
    EXPECT_EQ(EditText(FrameGetChild(window, kTemplatesCodeEdit)), code);
    EXPECT_EQ(EditText(FrameGetChild(window, kTemplatesCodeName)), u"Loop build");
    // The decoded template fits the own character: it can be applied.
    EXPECT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(window, kTemplatesCodeLoad)) != 0; }));
    CloseTemplateWindows();
    FrameSendMessage(Chat(), GM_CHAT_MSG_CLOSE, 0, 0);
    Steps(2);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

class KcUiTemplatesEquipLoopTest : public KcUiTemplatesLinkLoopTest {
protected:
    static constexpr u32 kEquipBag = 50;
    // The inventory, the player flag and the unlocks change the server's
    // world: it is not handed on.
    void TearDown() override {
        AcctCliTemplateClearAll();
        AcctCliTemplateSetUserDirForTest(nullptr);
        for (u32 id : {kMine, kOther, kSpare}) ConstSkillSetForTest(id, nullptr);
        ConstAttribRestoreForTest();
        std::error_code ec;
        std::filesystem::remove_all(userDir, ec);
        TearDownWorld();
    }
};

TEST_F(KcUiTemplatesEquipLoopTest, TheOwnEquipmentIsCapturedFromItsBlockAndAppliedWithTheItemRequest) {
    using loopsrv::Num;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    // A character made for PvP play, with its inventory, the campaigns and
    // the account's unlocks 1 and 2.
    for (const loopsrv::Msg& m :
         {loopsrv::Msg{328, {Num(world.agent), Num(0)}},
          loopsrv::Msg{323, {Num(world.agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}},
          loopsrv::Msg{387, {Num(3), Num(3), Num(3), Num(3)}},
          loopsrv::Msg{90, {Num(world.player), Num(world.agent), Num(world.appearance), Num(0), Num(0x800), Num(0),
                            loopsrv::Text(world.name)}},
          loopsrv::Msg{28, {Num(1), Num(0)}}, loopsrv::Msg{28, {Num(2), Num(0)}}, loopsrv::Msg{29, {}}})
        loopsrv::ServerSend(server, conn, m);
    ASSERT_TRUE(WaitFor([&] { return ChCliIsOwnPlayerFlag11() != 0; })) << Transcript();

    // Key action 212: the save window waits for the equipment block.
    size_t at = Mark();
    Key(212, 'K');
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltSaveEquip") != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 139, at).empty(); })) << Transcript();
    const u32 save = Named(u"TempltSaveEquip");
    const u32 button = FrameGetChild(save, kTemplatesSaveSave);
    const u32 name = FrameGetChild(save, kTemplatesSaveName);
    CtlEditSetText(name, u"Gear");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Steps(4);
    EXPECT_FALSE(FrameIsEnabled(button)) << "nothing captured before the block";
    // Slot 0 holds PvP item row 1 with upgrade 1 and dye 3.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{353, {Num(world.agent), Num(1), Num(0), Num(1), Num(1), Num(1), Num(0),
                                                         Num(0), Num(3)}});
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(button) != 0; })) << Transcript();
    CtlBtnClick(button);
    const std::filesystem::path folder = userDir / "Templates" / "Equipment";
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) return false;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().filename().string().rfind("Gear", 0) == 0) return true;
        return false;
    })) << "a file under " << folder;
    CloseTemplateWindows();

    // Key action 209: the load window applies it; the empty slot is made.
    Key(209, 'L');
    auto gear = [&] {
        u32 cursor = 0;
        while (AcctCliTemplateNext(kAcctTemplateEquipment, &cursor))
            if (std::u16string(u"Gear") == AcctCliTemplateGetName(cursor)) return cursor;
        return 0u;
    };
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltLoadEquip") != 0 && gear() != 0; })) << Transcript();
    const u32 load = Named(u"TempltLoadEquip");
    const TemplatesListSelection pick{gear(), 1};
    FrameSendMessage(FrameGetChild(load, kTemplatesLoadList), TEMPLATES_LIST_MSG_SELECT, uintptr_t(&pick), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(load, kTemplatesLoadLoad)) != 0; }));
    at = Mark();
    CtlBtnClick(FrameGetChild(load, kTemplatesLoadLoad));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 140, at).empty(); })) << Transcript();
    const std::vector<loopsrv::Msg> made = Got(conn, 140, at);
    ASSERT_EQ(made.size(), 1u) << Transcript();
    // Agent, row, count, the upgrade rows (16-bit words), dye, slot, code.
    std::vector<u32> words;
    for (const loopsrv::Field& f : made[0].fields) {
        if (f.bytes.empty()) {
            words.push_back(f.num);
            continue;
        }
        for (size_t i = 0; i + 1 < f.bytes.size(); i += 2) words.push_back(u32(f.bytes[i]) | u32(f.bytes[i + 1]) << 8);
    }
    EXPECT_EQ(words, (std::vector<u32>{world.agent, 1, 1, 1, 3, 0, 255})) << Transcript();
    CloseTemplateWindows();
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

// The screen overlay raised by the server's damage to the own character: a
// blow the player can see floats its number over the character; the same
// blow while the camera is in first person (the character faded out, so no
// number can float) flashes the screen light red instead.
#include "avatars/AvAgent.h"
#include "avatars/AvManager.h"
#include "ui/world/GmCamCtl.h"

namespace {

struct OverlayHeard {
    u32 code, agent, colour;
};
std::vector<OverlayHeard> s_overlayHeard;
u32 OverlayRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_SCREEN_OVERLAY && w) {
        s_overlayHeard.push_back({info->code, 0, reinterpret_cast<const u32*>(w)[0]});
        return 0;
    }
    if (info->code == UI_MSG_AGENT_FLOAT_NUMBER && w) {
        const auto* r = reinterpret_cast<const AvFloatNumber*>(w);
        s_overlayHeard.push_back({info->code, r->agentId, r->c});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class KcUiOverlayLoopTest : public KcUiWorldActTest {
protected:
    void SetUp() override {
        KcUiWorldActTest::SetUp();
        s_overlayHeard.clear();
    }
    // First person outlives the world (the camera's shared state): three
    // notches out leave it for the next test.
    void TearDown() override {
        if (view && GmCamFirstPerson()) {
            s32 x = 0, y = 0;
            ViewCentre(&x, &y);
            for (u32 i = 0; i < 3; ++i) host::InjectWheel(host::WinId(window), -120, x, y);
            EXPECT_TRUE(WaitFor([] { return GmCamFirstPerson() == 0; })) << "first person left";
        }
        KcUiWorldActTest::TearDown();
    }
    // Kind 16 of message 165: a blow on the agent by another, a fraction of
    // its health.
    void Blow(u32 conn, u32 agent, u32 source, float delta) {
        using loopsrv::Num;
        loopsrv::ServerSend(server, conn, {165, {Num(16), Num(agent), Num(source), Num(std::bit_cast<u32>(delta))}});
    }
    static u32 HeardCount(u32 code) {
        u32 n = 0;
        for (const OverlayHeard& h : s_overlayHeard) n += h.code == code;
        return n;
    }
    u32 Overlay() { return FrameGetChild(view, kGmChildOverlay); }
};

TEST_F(KcUiOverlayLoopTest, ABlowOnTheUnseenOwnCharacterFlashesTheScreen) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 own = world.agent;
    const u32 recorder = FrameCreate(0, 0, 0x7778, OverlayRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_SCREEN_OVERLAY);
    FrameRegisterNotify(recorder, UI_MSG_AGENT_FLOAT_NUMBER);

    // 1. In view: the number floats, the screen stays as it is.
    ASSERT_NE(AvGetView(own), nullptr);
    ASSERT_GE(AvGetView(own)->maxOpacity, 2) << "the character is shown";
    Blow(conn, own, 0, -0.1f);
    ASSERT_TRUE(WaitFor([] { return HeardCount(UI_MSG_AGENT_FLOAT_NUMBER) == 1; })) << Transcript();
    EXPECT_EQ(s_overlayHeard.back().agent, own);
    EXPECT_EQ(HeardCount(UI_MSG_SCREEN_OVERLAY), 0u);
    EXPECT_EQ(Overlay(), 0u);

    // 2. The wheel zooms in to first person: the camera fades the character out.
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    for (u32 i = 0; i < 8 && !GmCamFirstPerson(); ++i) {
        host::InjectWheel(host::WinId(window), 120, x, y);
        Steps(2);
    }
    ASSERT_TRUE(GmCamFirstPerson()) << "first person at the nearest zoom";
    ASSERT_TRUE(WaitFor([&] { return AvGetView(own) && AvGetView(own)->maxOpacity == 0; })) << "the character fades";

    // 3. The same blow: no number, the overlay flashes light red and goes.
    Blow(conn, own, 0, -0.1f);
    ASSERT_TRUE(WaitFor([&] { return Overlay() != 0; })) << Transcript();
    ASSERT_EQ(HeardCount(UI_MSG_SCREEN_OVERLAY), 1u);
    const u32 lightRed = 0xFF8080FFu;  // red 255, green and blue 128, opaque: bytes in memory order
    EXPECT_EQ(s_overlayHeard.back().colour, lightRed);
    EXPECT_EQ(HeardCount(UI_MSG_AGENT_FLOAT_NUMBER), 1u) << "no second number";
    EXPECT_LT(FrameGetAlpha(Overlay()), 1.0f) << "it fades from the start";
    EXPECT_TRUE(WaitFor([&] { return Overlay() == 0; })) << "the flash ends";
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace

// With the content's texts and art: the match introduction's two team cards
// on their circle (tests/data/ui/match-introduction.png) and a book opened
// by the server, turned to its first text page (tests/data/ui/book-text-page.png).
#include "client/MsnTeam.h"
#include "ui/hud/GmMatch.h"

namespace {

class KcUiMatchBookDisplayTest : public KcUiTextsDisplayTest {
protected:
    void Send(const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Server texts travel coded.
    static std::u16string Coded(const char16_t* text) { return TextChars(TextFormat(8, {TextStr(7, text)})); }
    void Item(u32 item, u32 value, std::vector<u32> modifiers = {}) {
        using loopsrv::Num;
        Send({355, {Num(item), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
        std::vector<loopsrv::Field> info = {Num(item), Num(value), Num(1), loopsrv::Text(u"Thing"),
                                            Num(u32(modifiers.size()))};
        for (u32 m : modifiers) info.push_back(Num(m));
        Send({357, info});
    }
};

TEST_F(KcUiMatchBookDisplayTest, TheMatchIntroductionMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    using loopsrv::Num;
    JoinTheWorld();
    if (HasFatalFailure()) return;
    // The world's map entered as an instance with teams.
    world.instance = kMsCliInstanceTeams;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    ASSERT_EQ(MsCliGetInstanceType(), kMsCliInstanceTeams);
    Settle();
    // Two teams with member details: key, colour, kind, name; the first
    // figures order the cards.
    const struct {
        u32 key, colour, first, second;
        const char16_t *name, *lead;
    } teams[] = {{100, 1, 4, 9, u"Blue Wolves", u"Aria"}, {200, 2, 6, 12, u"Red Hawks", u"Bo"}};
    for (u32 i = 0; i < 2; ++i) {
        Send({431, {Num(i), Num(teams[i].key), Num(1), Num(teams[i].colour), Num(2),
                    loopsrv::Text(Coded(teams[i].name))}});
        Send({430, {Num(i), Num(teams[i].first), Num(teams[i].second), loopsrv::Text(Coded(teams[i].lead))}});
    }
    ASSERT_TRUE(WaitFor([] { return MsCliIsTeamKnown(100) && MsCliIsTeamKnown(200); })) << Transcript();
    // The world view creates it on entering a match map; the test world's
    // map is none, so the test creates it as the view would.
    TArray<u32> keys{2};
    keys.Add(100);
    keys.Add(200);
    const u32 match = FrameCreate(view, 0xA0, 0, GmMatchProc, uintptr_t(&keys), u"Match");
    ASSERT_NE(match, 0u);
    // After two seconds the cards fade in together for one.
    ASSERT_TRUE(WaitFor([&] {
        const u32 a = FrameGetChild(match, 100), b = FrameGetChild(match, 200);
        return a && b && FrameGetAlpha(a) == 1.0f && FrameGetAlpha(b) == 1.0f;
    }));
    Settle(24);
    // The view's centre, the cards above and below it.
    ExpectCrop("match-introduction", 312, 134, 400, 500);
}

TEST_F(KcUiMatchBookDisplayTest, TheBooksTextPageMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kEquipBag = 50, kBagId = 41, kBagItem = 100, kBook = 60;
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = Enter();
    ASSERT_NE(view, 0u);
    Settle();
    // The inventory with book 0 of the table, pages 1 and 3 in it, and the
    // texts of its pages (the item channel keeps eight units of each).
    const u32 agent = world.agent;
    Send({328, {Num(agent), Num(0)}});
    Send({323, {Num(agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}});
    Item(kBagItem, 0);
    Send({323, {Num(agent), Num(1), Num(0), Num(kBagId), Num(10), Num(kBagItem)}});
    Item(kBook, 0, {(647u << 20) | 0, (648u << 20) | 0b101});
    Send({322, {Num(agent), Num(kBook), Num(kBagId), Num(0)}});
    const char16_t* titles[3] = {u"Gate", u"Bridge", u"Tower"};
    for (u32 i = 0; i < 3; ++i)
        Send({316, {Num(0), Num(i), Text(titles[i]), Text(u"Missing"), Text(u"Once"), Text(u"")}});
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kBook) && ItCliGetModifier648(kBook) == 0b101; })) << Transcript();
    Send({315, {Num(kBook), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return BkBookGetState() && BkBookGetState()->current == 0; })) << Transcript();
    Settle();
    // Page 1's line in the contents turns there.
    const u32 content = FrameGetChild(FrameGetChild(view, kGmChildBook), 0);
    u32 toc = 0;
    for (u32 i = 0; i < 2 && !toc; ++i)
        if (const u32 holder = FrameGetChild(FrameGetChild(content, i), BK_LEAF_TOC_LEFT)) toc = FrameGetChild(holder, 0);
    const u32 list = toc ? CtlViewGetContent(FrameGetChild(toc, BK_TOC_LIST)) : 0;
    const u32 line = list ? CtlFrameListGetItem(list, 1) : 0;
    ASSERT_NE(line, 0u);
    FrameNotifyParent(FrameGetChild(line, BK_ENTRY_TITLE), CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([] {
        const BkBook* b = BkBookGetState();
        return b && b->current == 1 && b->turning == -1;
    }));
    Settle(24);
    // The dialog layout "Book".
    ExpectCrop("book-text-page", 256, 140, 512, 450);
}

}  // namespace

// The rolling credits on the display with the program's own content
// (tests/data/ui/rolling-credits.png, the middle of the picture): chapter
// 5's categories with their headings, a single name and the two columns of
// names, half a minute into their roll.
namespace {

class KcUiCreditsDisplayTest : public KcUiDisplayTest {
protected:
    KcUiCreditsDisplayTest() {
        if (std::getenv("KV_DISPLAY_CONTENT")) return;
        contentDat = KV_CONTENT_SET "/content.dat";
        manifestPath = KV_CONTENT_SOURCE "/manifest.tsv";
        accountsPath = KV_CONTENT_SOURCE "/server/accounts.ini";
    }
};

TEST_F(KcUiCreditsDisplayTest, TheRollingCreditsMatchTheirGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    Show();
    TypeTheLogin();
    if (HasFatalFailure()) return;
    Settle();
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }));
    Settle();
    const u32 view = FrameGetChild(game, kUiGameWorld);
    loopsrv::ServerSend(server, conn, loopsrv::Msg{399, {loopsrv::Num(5)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildCredits) != 0; })) << Transcript();
    // From here on a fixed count of frames: the roll stands at the same
    // place on every run. Half a minute in quarter-second frames brings the
    // list from below the screen's bottom to its middle.
    for (u32 i = 0; i < 120; ++i) {
        StepAfter(250);
        Enter();
    }
    ASSERT_NE(FrameGetChild(view, kGmChildCredits), 0u) << "still rolling";
    Settle();
    Keep("rolling-credits.png");
    const host::GpuFrameBuffer& f = sink.last;
    const u32 w = 480, h = 360, x0 = (f.width - w) / 2, y0 = f.height / 2 - h / 2;
    std::vector<u32> crop;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) crop.push_back(f.at(x0 + x, y0 + y));
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/rolling-credits.png", "rolling-credits", crop, w, h, 8,
                               w * h / 50);
}

}  // namespace

#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/GdCliApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmNpc.h"
#include "ui/hud/GmAgentDialogue.h"

namespace {

// A line as the server sends it: coded.
std::u16string ServerText(const char16_t* text) {
    return TextChars(TextFormat(8, {TextStr(7, text)}));
}

// The world entered with the map's title banner gone: it fades over the
// middle of the screen for seconds after the entry.
class KcUiSpeechDisplayTest : public KcUiTextsDisplayTest {
protected:
    u32 EnterQuietly() {
        const u32 view = Enter();
        if (!view) return 0;
        EXPECT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildBanner) != 0; })) << "the map's title";
        EXPECT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildBanner) == 0; })) << "the title faded";
        Settle();
        return view;
    }
};

// A dialogue bubble over the world with the content's fonts and art
// (tests/data/ui/dialogue-bubble.png): the speaker's name, the line and the
// figure of the speaking agent, in the first queue's place.
TEST_F(KcUiSpeechDisplayTest, TheDialogueBubbleMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    const std::u16string line = ServerText(u"The north road stays closed until the thaw.");
    const CharMsgNamedText said{ChCliGetOwnAgentId(), u"Warden Hale", line.c_str(), 0, 1};
    FrameBroadcast(UI_MSG_SERVER_NAMED_TEXT, uintptr_t(&said), 0);
    const u32 queue = FrameGetChild(view, kGmChildNpcDialogue1);
    ASSERT_NE(queue, 0u);
    // Shown whole: faded in, its time running.
    ASSERT_TRUE(WaitFor([&] {
        const u32 bubble = FrameGetChild(queue, said.value);
        return bubble && FrameIsVisible(bubble) && GmAgentDialogueSeconds(bubble) > 0 && FrameGetAlpha(bubble) >= 1.0f;
    }));
    Settle(12);
    // The view's layout "NpcDialogue1".
    ExpectCrop("dialogue-bubble", 312, 260, 400, 160);
}

// The dialog window with the content's fonts and art
// (tests/data/ui/npc-window-texts.png): the dialog text, an answer entry
// with its icon and three answers as buttons along the bottom, where the
// dialog layout puts the window.
TEST_F(KcUiSpeechDisplayTest, TheDialogWindowMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    const std::u16string text = ServerText(u"Well met, traveller. The north road stays closed until the thaw.");
    const CharMsgDialog open{1, 0, text.c_str()};
    FrameBroadcast(UI_MSG_DIALOG_OPEN, uintptr_t(&open), 0);
    const struct {
        u32 icon;
        const char16_t* text;
        u32 value;
    } answers[] = {{3, u"Ask about the thaw", 7}, {kGmNpcIconButton, u"Yes", 1}, {kGmNpcIconButton, u"No", 2},
                   {kGmNpcIconButton, u"Later", 3}};
    for (const auto& a : answers) {
        const std::u16string coded = ServerText(a.text);
        const GdCliDialogText t{a.icon, coded.c_str(), a.value, 0};
        FrameBroadcast(UI_MSG_DIALOG_TEXT, uintptr_t(&t), 0);
    }
    ASSERT_NE(FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowNpcInteract), 0u);
    Settle(24);
    // The dialog layout "NPCInteract".
    ExpectCrop("npc-window-texts", 352, 164, 320, 440);
}

}  // namespace

namespace {

// The loop's own guild comes in the long record, which names its hall's map
// kind; the status line shows it (the golden's tolerance would not notice).
TEST_F(KcUiGuildLoopTest, TheStatusLineNamesTheHallsKind) {
    ASSERT_NE(Enter(), 0u);
    EXPECT_EQ(GuCliGetGuildSixthValue(GuCliGetOwnGuildIndex()), 0u);
    GmViewWindowToggle(view, kRowGuild);
    EXPECT_TRUE(WaitFor([] { return WasLaidOut(u"Hall: Map Kind 0 \u00b7"); })) << Transcript();
}

}  // namespace

#include "client/ChCliHero.h"
#include "ui/game/windows/GmAppearancePicker.h"
#include "ui/game/windows/GmHairStyle.h"
#include "ui/game/windows/GmMercenaryRoster.h"

namespace {

// The stylist and the mercenary roster over the world, with the content's
// figures, fonts and art: what the harness cannot draw.
class KcUiFigureDisplayTest : public KcUiSpeechDisplayTest {
protected:
    void TearDown() override {
        for (u32 key : {kGmHairCredit, 119u, 120u, 121u}) AcctCliSetFeature(key, 0, 0);
        KcUiSpeechDisplayTest::TearDown();
    }
    u32 Open(u32 view, u32 code, const char16_t* name) {
        FrameBroadcast(code, 0, 0);
        return FrameFindChildByNameHash(view, StrHashIW(name));
    }
};

// The mercenary roster (tests/data/ui/mercenary-roster-figures.png): a filled
// slot chosen, its figure cell in the picker's top row beside an empty one,
// its name, the preview figure and the buttons with their texts.
TEST_F(KcUiFigureDisplayTest, TheMercenaryRosterWithItsFiguresMatchesItsGolden) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    AcctCliSetFeature(121, 2, 0);
    ChCliHeroData data{};
    data.hero = ConstCharMercenaryHero(0);
    data.appearanceFlag = 1;
    data.name = u"Kell Dunn";
    HeroDataAdd(&data);
    const u32 window = Open(view, UI_MSG_MERCENARY_ROSTER_OPEN, u"MercenaryRoster");
    ASSERT_NE(window, 0u);
    FrameNotifyParent(FrameGetChild(window, kGmMercPicker), GM_PICKER_NOTIFY_PICKED, 0, 0);
    // The figures turn in over a second.
    Settle(120);
    // The dialog layout "MercenaryRoster".
    ExpectCrop("mercenary-roster-figures", 232, 174, 560, 420);
}

// The stylist over the world, kept as stylist.png for people to look at: the
// own figure in the preview, the pickers' figure cells, the credits, the
// check boxes and the buttons. No golden yet: the hair style picker's many
// cells run past its row and the window.
TEST_F(KcUiFigureDisplayTest, TheStylistIsPictured) {
    if (keep.empty()) GTEST_SKIP() << "KV_DISPLAY_KEEP names no folder";
    JoinTheWorld();
    if (HasFatalFailure()) return;
    const u32 view = EnterQuietly();
    ASSERT_NE(view, 0u);
    AcctCliSetFeature(kGmHairCredit, 1, 0);
    const u32 window = Open(view, UI_MSG_HAIR_STYLE_OPEN, u"HairStyle");
    ASSERT_NE(window, 0u);
    Settle(120);
    Keep("stylist.png");
}

}  // namespace
