#pragma once
// The whole program in process against a content set and the loopback
// server, as the KcUi test files share it: the start-up to the login screen,
// the way into the world, and the pictures on the virtual display.
#include "events/EvtTestUtil.h"
#include "ui/UiStartDetails.h"
#include "const/ConstEula.h"
#include "const/ConstFont.h"
#include "const/ConstText.h"
#include "const/ConstTxtStyle.h"
#include "frames/FrApi.h"
#include "frames/FrRelation.h"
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
#include "host/win/HostTyping.h"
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
#include "ui/game/controls/GmGround.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"
#include "ui/game/windows/GmNpc.h"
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
#include "ui/game/controls/GmSkHelpers.h"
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
#include "ui/game/controls/GmClock.h"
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

namespace kcui {

#if defined(__SANITIZE_THREAD__)
// Under the thread sanitizer on a busy machine the file server in this process
// answers many times slower than any real one, and the start-up's and the file
// cache's silence limits ran out while it was still sending. Their clocks run
// here at a tenth of the pace, each from its own reading when it was slowed.
constexpr u32 kSlowedBy = 10;
inline std::atomic<u32> s_startFrom{0}, s_cacheFrom{0};
inline u32 SteadyMs() {
    return u32(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}
inline u32 SlowStartClock() {
    const u32 from = s_startFrom.load();
    return from + (TimeGetRealMs() - from) / kSlowedBy;
}
inline u32 SlowCacheClock() {
    const u32 from = s_cacheFrom.load();
    return from + (SteadyMs() - from) / kSlowedBy;
}
inline void SlowTheStartUpClocks(bool slow) {
    s_startFrom = TimeGetRealMs();
    s_cacheFrom = SteadyMs();
    DnTrackSetClockForTest(slow ? SlowStartClock : nullptr);
    FcSrvSetClock(slow ? SlowCacheClock : nullptr);
}
#else
inline void SlowTheStartUpClocks(bool) {}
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
        if (serverOnTheProgramsClock) loopsrv::ServerDriveWorldClock(server);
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
    // Advances the context's clock and passes; with serverOnTheProgramsClock
    // the server's world time moves with it.
    std::vector<kvtest::Delivered> StepAfter(u32 ms) {
        if (serverOnTheProgramsClock && server) loopsrv::ServerAdvanceWorldClock(server, ms);
        return GameContextTest::StepAfter(ms);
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
    // Until the world view is up and the loading screen over it has faded out
    // and gone. The fade follows the game's clock over three seconds: the
    // wait steps most of it in tenths of a second (in 16 ms steps it drew
    // some 190 frames of the world, most of a display test's time) and its
    // last tenth in frames, so that it ends on the clock where frames end it
    // (the clouds drift on that clock, and a picture shows them).
    bool UntilTheWorldShows() {
        const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
        const auto load = [game] { return FrameGetChild(game, kUiGameLoad); };
        const auto nearlyGone = [&] {
            return FrameGetChild(game, kUiGameWorld) != 0 && (!load() || FrFrameFromId(load())->content.alpha < 0.1f);
        };
        return WaitFor(nearlyGone, 100) && WaitFor([&] { return load() == 0; });
    }
    // The server's events so far. Waits look at them every step: each is
    // copied once, not the whole list each time.
    const std::vector<loopsrv::Event>& Events() {
        if (heardOf != server) heard.clear(), heardOf = server;
        loopsrv::ServerEventsCatchUp(server, &heard);
        return heard;
    }
    bool Received(u32 code) {
        for (const loopsrv::Event& e : Events())
            if (e.kind == loopsrv::EventKind::Recv && e.msg.code == code) return true;
        return false;
    }
    // Typing as the window layer delivers it, a step after each character.
    void Type(u32 field, const std::u16string& text) {
        FrameSetFocus(field);
        for (char16_t c : text) {
            kvtest::TypeChar(host::WinId(window), c);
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
        kvtest::UiStartCarryDetails(s_login);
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
            for (const loopsrv::Event& e : Events()) t += loopsrv::EventText(e) + "\n";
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
        loopsrv::WorldSetting setting;
        ASSERT_TRUE(loopsrv::WorldLoad(std::string(KV_CONTENT_SOURCE) + "/server/world.ini", config.login, index,
                                       &setting, &why))
            << why;
        world = setting.world;
        loopsrv::ServerSetWorldScenario(server, world);
        if (scripted) {
            loopsrv::ServerSetWorldScript(server, setting.script);
            loopsrv::ServerSetTradePartnerScenario(server, setting.trade);
            worldPartner = setting.trade;
        }
    }
    // From character select: Play on "Test One" until the map is entered and
    // its load confirmed or refused; -> the game connection.
    u32 PlayIntoTheMap() {
        const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
        EXPECT_NE(select, 0u);
        FrameSendMessage(select, kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
        u32 conn = 0;
        EXPECT_TRUE(WaitFor([&] {
            for (const loopsrv::Event& e : Events())
                if (e.kind == loopsrv::EventKind::Recv && e.role == loopsrv::Role::Game && (e.msg.code == 151 || e.msg.code == 146))
                    return conn = e.conn, true;
            return false;
        })) << Transcript();
        return conn;
    }
    std::string Transcript() {
        std::string t;
        for (const loopsrv::Event& e : Events()) t += loopsrv::EventText(e) + "\n";
        return t;
    }
    // The content set served; the display tests take the program's own.
    std::string contentDat = std::string(KV_CONTENT_FIXTURE) + "/content.dat";
    std::string manifestPath = std::string(KV_TEST_DATA) + "/content/manifest.tsv";
    std::string accountsPath;  // empty: the two characters above
    u32 authPort = 0;          // 0: the loopback server's
    std::u16string startAccount, startPassword, startCharacter;  // the start data's values
    bool commandLine = false;  // the test parsed a command line of its own
    // The server's world time (its time messages) follows the steps of the
    // program's clock, as a live server's follows the client's, instead of
    // the wall clock: on a busy machine a step takes long on the wall clock
    // and the agents, whose view keeps up with the server's time, race ahead
    // of the program's clock (a held walk reached the map's edge within a
    // second of it).
    bool serverOnTheProgramsClock = false;
    u32 pregame = 0;
    bool connected = false;
    uintptr_t window = 0;
    filetest::TempFolder folder;
    loopsrv::Config config;
    loopsrv::Server* server = nullptr;
    kvcontent::Manifest manifest;
    std::vector<u32> list0;
    loopsrv::WorldScenario world;
    // The world's script plays too: what stands in the world and answers
    // (the test world as serve plays it). Suites that stage their own
    // belongings and people leave it out.
    bool scripted = false;
    loopsrv::TradePartnerScenario worldPartner;  // the scripted world's trader
    bool joined = false;
    bool composites = false;
    std::vector<loopsrv::Event> heard;  // Events()
    loopsrv::Server* heardOf = nullptr;
};

// Every text laid out while a watch runs (drawn or measured).
inline std::vector<std::u16string>& LaidOut() {
    static std::vector<std::u16string> texts;
    return texts;
}
inline void NoteLaidOut(const char16_t* text, u32 length) {
    std::u16string t;
    for (u32 i = 0; i < length && text[i]; ++i) t += text[i];
    LaidOut().push_back(t);
}
inline bool WasLaidOut(const std::u16string& part) {
    for (const std::u16string& t : LaidOut())
        if (t.find(part) != std::u16string::npos) return true;
    return false;
}

// The dialog window's real buttons, newest first (it stands at the right).
inline std::vector<u32> NpcButtonsOf(u32 view) {
    std::vector<u32> out;
    const u32 w = view ? FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowNpcInteract) : 0;
    for (u32 c = w ? FrameGetRelative(w, FR_REL_FIRST_SIBLING, 0) : 0; c; c = FrameGetRelative(w, FR_REL_NEXT_SIBLING, c))
        if (FrameGetChildId(c) == kGmNpcButton) out.push_back(c);
    return out;
}

// An error box's message lies on the screen with a size.
inline void ExpectOnTheScreen(u32 box) {
    const u32 message = FrameGetChild(box, 0);
    ASSERT_NE(message, 0u);
    EXPECT_TRUE(FrameIsVisible(message));
    const FrRectF r = FrFrameFromId(message)->rect.outer, root = FrRectRoot();
    EXPECT_GT(r.x1 - r.x0, 100.0f);
    EXPECT_GT(r.y1 - r.y0, 40.0f);
    EXPECT_TRUE(r.x0 >= root.x0 && r.x1 <= root.x1 && r.y0 >= root.y0 && r.y1 <= root.y1)
        << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
}

// The map milestone on the program's own content set: against the server's
// test world, the program logs in, plays "Test One", enters the test map and
// loads it.
class KcUiWorldTest : public KcUiStartTest {
protected:
    KcUiWorldTest() {
        contentDat = std::string(KV_CONTENT_SET) + "/content.dat";
        manifestPath = std::string(KV_CONTENT_SOURCE) + "/manifest.tsv";
        accountsPath = std::string(KV_CONTENT_SOURCE) + "/server/accounts.ini";
    }
    void SetUp() override {
        KcUiStartTest::SetUp();
        if (HasFatalFailure()) return;
        JoinTheWorld();
    }
    // The codes the game role received, in order.
    std::vector<u32> GameCodes(u32 conn) {
        std::vector<u32> codes;
        for (const loopsrv::Event& e : Events())
            if (e.kind == loopsrv::EventKind::Recv && e.conn == conn) codes.push_back(e.msg.code);
        return codes;
    }
};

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
        const auto& events = Events();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].conn == conn && events[i].msg.code == code)
                out.push_back(events[i].msg);
        return out;
    }
    size_t Mark() { return Events().size(); }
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
    // A drag with the right button from the view's centre, in ten moves:
    // while the button looks, the pointer is put back to the look centre
    // after each move.
    void RightDrag(s32 dx, s32 dy) {
        s32 x = 0, y = 0;
        ViewCentre(&x, &y);
        const host::WinId w = host::WinId(window);
        host::InjectMouseMove(w, x, y);
        Steps(1);
        host::InjectMouseButton(w, 2, true, x, y);
        Steps(1);
        host::Point centre;
        ASSERT_TRUE(host::CursorGetPos(centre));
        ASSERT_TRUE(host::WinScreenToClient(w, centre));
        for (s32 i = 1; i <= 10; ++i) {
            host::InjectMouseMove(w, centre.x + dx / 10, centre.y + dy / 10);
            Steps(1);
        }
        host::InjectMouseButton(w, 2, false, x, y);
        Steps(1);
    }
    static std::vector<float> Floats(const loopsrv::Field& f) {
        std::vector<float> out(f.bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), f.bytes.data(), out.size() * 4);
        return out;
    }
    std::vector<u32> NpcButtons() const { return NpcButtonsOf(view); }
    u32 view = 0;
};

// The input tests share one world per suite: the first to ask enters it, and
// each test hands it on as it found it (camera goals back, the character at
// rest); the last one's suite leaves it. A test that fails takes the world
// down with it, so the next one enters afresh. The server's time passes with
// the program's: on a busy machine a walk would otherwise race ahead of the
// program's clock.
class KcUiWorldInputTest : public KcUiWorldActTest {
protected:
    KcUiWorldInputTest() { serverOnTheProgramsClock = true; }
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
            if (GmGroundUnder(mx, my, &under) && (under.x - at.x) * d.x + (under.y - at.y) * d.y >= 0) return y;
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
        EXPECT_TRUE(UntilTheWorldShows()) << Transcript();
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

// A line as the server sends it: coded.
inline std::u16string ServerText(const char16_t* text) {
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
        // It fades on the game's clock: stepped in tenths of a second.
        EXPECT_TRUE(WaitFor([&] { return FrameGetChild(view, kGmChildBanner) == 0; }, 100)) << "the title faded";
        Settle();
        return view;
    }
};

}  // namespace kcui
