// The root and "Game" frames of the running UI: the per-frame services, web
// pages, caption buttons, the language key, the screen query, travel, the
// screen flow on the servers' notifications and the map load.

#include "UiStartKit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/Str.h"
#include "client/CliFeed.h"
#include "client/CliNotify.h"
#include "client/CharMsg.h"
#include "client/CommCli.h"
#include "client/CtChatLog.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "engine/agent/AgApi.h"
#include "engine/map/Map.h"
#include "engine/map/MapData.h"
#include "models/MdlTex.h"
#include "avatars/AvApi.h"
#include "platform/system/Param.h"
#include "mapwrite/MapWrite.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/DlgMsg.h"
#include "events/EvtQueue.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "ui/account/ActDlgLogin.h"
#include "ui/account/ActFrLogin.h"
#include "client/CliUiMsg.h"
#include "ui/UiGame.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/charcreate/CharCreate.h"
#include "ui/UiLanguage.h"
#include "ui/UiRoot.h"
#include "ui/store/DnStat.h"

namespace kvtest {
namespace {

std::vector<std::string> s_calls;
std::vector<std::string> s_opened;
u32 s_mapFile = 0;

class UiRootGameTest : public UiStartTest {
protected:
    void SetUp() override {
        UiStartTest::SetUp();
        s_calls.clear();
        s_opened.clear();
        UiRootServices fakes{
            [] { return s_calls.push_back("downloader"), 0u; },
            [](u32) { s_calls.push_back("text"); },
            [] { s_calls.push_back("text2"); },
            [] { s_calls.push_back("send"); },
            [] { s_calls.push_back("sound"); },
            [](u32 ms) { return s_calls.push_back("selftest " + std::to_string(ms)), 1u; },
            [](const char* url) { return s_opened.push_back(url), 1u; },
        };
        UiRootSetHooksForTest(&fakes);
    }
    void TearDown() override {
        UiStartTest::TearDown();
        UiRootSetHooksForTest(nullptr);
    }
    void Up() {
        ASSERT_EQ(Init(), 1u);
        InStep([] { UiCreateRoot(); });
        root = UiRootGet();
        ASSERT_NE(root, 0u);
        game = FrameGetChild(root, kUiRootGame);
        ASSERT_NE(game, 0u);
    }
    void Frame() {
        s_calls.clear();
        StepAfter(16);
        Enter();
    }
    u32 Child(u32 id) { return FrameGetChild(game, id); }
    u32 LoginDialog() {
        const u32 login = FrameGetChild(Child(kUiGamePregame), kUiPregameLogin);
        return FrameGetChild(login, u32(kActFrLoginDialogs) + kActFrLoginDialog);
    }
    static void Broadcast(u32 code, uintptr_t w = 0) { FrameBroadcast(code, w, 0); }
    // An archive file of the given bytes.
    static void StoreFile(u32 id, const std::vector<u8>& bytes) {
        HFile f = FileOpenId(id, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    // A map of side 12288 whose second key is 77, stored as fetched.
    static void StoreMap(u32 id) {
        char16_t name[8] = {};
        FileIdToName(id, name);
        mapw::Map m;
        m.form = mapw::kFormStripped;  // as fetched: the first load bloats it
        m.params->rect[0] = m.params->rect[1] = -6144;
        m.params->rect[2] = m.params->rect[3] = 6144;
        m.params->keys[1] = 77;
        m.params->maskName = name;
        m.mission = mapw::Mission{};
        const std::vector<u8> image = mapw::Write(m);
        ASSERT_FALSE(image.empty());
        StoreFile(id, image);
    }

    // The mission client loads the map; the code of the message it then sent.
    u32 LoadMap(CliFeed& feed, u32 id) {
        s_mapFile = id;
        InStep([] { MsCliLoadMap(s_mapFile, 10, 20, 0, 0, 0, 1); });
        const std::vector<u8> sent = feed.SentBytes();
        return sent.size() >= 2 ? u32(sent[0] | sent[1] << 8) : 0u;
    }

    u32 root = 0, game = 0;
};

const std::vector<std::string> kServices = {"downloader", "text", "text2", "send", "sound", "selftest 5"};

TEST_F(UiRootGameTest, PerFrameServicesRunWhileNoWorldViewIsUp) {
    Up();
    Frame();
    EXPECT_EQ(s_calls, kServices);
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    ASSERT_NE(Child(kUiGameWorld), 0u);
    Frame();
    EXPECT_EQ(s_calls, kServices) << "the world view runs them, once";
    // Leaving the map destroys the world view, which hands them back.
    FrameDestroy(Child(kUiGameWorld));
    Frame();
    EXPECT_EQ(s_calls, kServices);
}

// Background downloads are allowed from the root's start.
TEST_F(UiRootGameTest, BackgroundDownloadsAreAllowedFromTheStart) {
    DnStatSetWatching(0);
    Up();
    EXPECT_EQ(DnStatIsWatching(), 1u);
}

// Whether a coded text is text id or holds it as a nested string.
bool Holds(const u16* coded, u32 id) {
    if (!coded) return false;
    const std::u16string have(reinterpret_cast<const char16_t*>(coded));
    const std::u16string want(reinterpret_cast<const char16_t*>(TextGet(id)));
    for (size_t at = 0; at < have.size(); ++at)
        if (have.compare(at, want.size(), want) == 0) return true;
    return false;
}

// Chat lines reach the chat log's store once the game is entered, so a chat
// window opened later replays them.
TEST_F(UiRootGameTest, ChatLinesReachTheStoreOnceTheGameIsEntered) {
    Up();
    const auto line = [](u32 id) {
        const CommCliChatLine l{3, TextGet(id)};
        Broadcast(UI_MSG_CHAT_LINE, uintptr_t(&l));
    };
    const auto stored = [] {
        std::vector<u32> kinds;
        u32 cursor = 0, kind = 0;
        while (CtChatLogNextLine(&cursor, &kind)) kinds.push_back(kind);
        return kinds;
    };
    line(23);
    EXPECT_TRUE(stored().empty()) << "not in the game";
    const u32 entered[2] = {1, 0};
    Broadcast(UI_MSG_GAME_ENTERED, uintptr_t(entered));
    line(23);
    const CharMsgChatNamed named{4, TextGet(24), u"Ruth", u""};
    Broadcast(UI_MSG_CHAT_NAMED, uintptr_t(&named));
    const CommCliChatLine hidden{7, TextGet(24)};
    Broadcast(UI_MSG_CHAT_LINE, uintptr_t(&hidden));
    EXPECT_EQ(stored(), (std::vector<u32>{3, 4})) << "kind 7 is never stored";
    u32 cursor = 0, kind = 0;
    EXPECT_TRUE(Holds(CtChatLogNextLine(&cursor, &kind), 23)) << "a line as it came";
    const u16* sender = CtChatLogNextLine(&cursor, &kind);
    EXPECT_TRUE(Holds(sender, 1643) && Holds(sender, 24)) << "the sender's line holds the message";
}

// The play-time notice: none within an hour of the last; text 31477 past two
// hours of play.
TEST(UiRootPlayTime, NoticeEveryHourAndABreakPastTwo) {
    struct Case {
        u32 now, created, last, text;  // text 0: none
    } cases[] = {
        {1000, 1000, 1000, 0}, {1059, 1000, 1000, 0}, {1060, 1000, 1000, 31476},
        {1120, 1000, 1060, 31476}, {1121, 1000, 1061, 31477}, {1200, 1000, 1150, 0},
    };
    for (const Case& c : cases) {
        const u16* text = UiRootPlayTimeNotice(c.now, c.created, c.last);
        if (!c.text) {
            EXPECT_EQ(text, nullptr) << c.now;
            continue;
        }
        EXPECT_TRUE(Holds(text, c.text)) << c.now;
        EXPECT_FALSE(Holds(text, c.text == 31476 ? 31477 : 31476)) << c.now;
    }
}

u32 s_travelCancelled = 0;
u32 TravelListener(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_TRAVEL_CANCELLED) ++s_travelCancelled;
    return FrameDefProc(info, w, l);
}

// A party's result text asks whether to travel: the product's question box,
// whose No cancels the travel.
TEST_F(UiRootGameTest, APartyResultTextAsksTheTravelQuestion) {
    Up();
    s_travelCancelled = 0;
    FrameRegisterNotify(FrameCreate(0, 0, 0, TravelListener, 0, nullptr), UI_MSG_TRAVEL_CANCELLED);
    const UiTravelQuestion q{5, TextChars(TextGet(23))};
    Broadcast(UI_MSG_PARTY_RESULT_TEXT, uintptr_t(&q));
    const u32 box = Child(kUiGameTravelAsk);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(FrameHasHandler(box, UiArtQuestionBoxProc));
    ASSERT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON4), 0u);
    ASSERT_NE(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6), 0u);
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON4));
    EXPECT_EQ(s_travelCancelled, 1u);
}

TEST_F(UiRootGameTest, WebPagesOpenAtOnceOrAfterTheQuestion) {
    Up();
    PrSetFlag(67, 0);
    UiOpenUrl("https://a.example/");
    EXPECT_EQ(s_opened, std::vector<std::string>{"https://a.example/"});
    EXPECT_EQ(FrameGetChild(root, kUiRootUrlBox), 0u);
    PrSetFlag(67, 1);
    UiOpenUrl("https://b.example/");
    EXPECT_EQ(s_opened.size(), 1u);
    const u32 box = FrameGetChild(root, kUiRootUrlBox);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(FrameHasHandler(box, UiCtlDlgProc)) << "the question stands on the dialog's panel";
    DlgMsgSetChecked(box, 1);
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON5));
    EXPECT_EQ(s_opened.back(), "https://b.example/");
    EXPECT_EQ(PrGetFlag(67), 0u) << "don't ask again";
    UiOpenUrl("https://c.example/");
    EXPECT_EQ(s_opened.back(), "https://c.example/");
}

TEST_F(UiRootGameTest, DeclinedPageIsNotOpenedAndAnEmptyAddressIsDropped) {
    Up();
    PrSetFlag(67, 1);
    UiOpenUrl("https://b.example/");
    CtlBtnClick(FrameGetChild(FrameGetChild(root, kUiRootUrlBox), DLG_MSG_CHILD_BUTTON2));
    EXPECT_TRUE(s_opened.empty());
    EXPECT_EQ(PrGetFlag(67), 1u);
    Broadcast(UI_MSG_OPEN_URL, uintptr_t(""));
    EXPECT_TRUE(s_opened.empty());
}

TEST_F(UiRootGameTest, CaptionButtonsShowOnlyInFullScreen) {
    // The forms size the root to the window, so it hears of size changes.
    WriteText(20001, u"[SCREEN]\r\nDefSize=1024,768\r\nRoot=0,0,1024,768,LRTB\r\n");
    UiFilesGet().forms = 20001;
    PrSetNumber(14, 1280);
    PrSetNumber(15, 1024);
    ParamSetSwitch(kParamWindowed, 1);
    Up();
    Frame();
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(root, kUiRootBtnExit)));
    EXPECT_EQ(PrGetFlag(46), 0u) << "the windowed switch holds for this run only";
    GrDeviceSetModeCurrent(Device(), 0);
    ASSERT_NE(GrDeviceApplySettings(Device()), 0u);
    const u32 size[2] = {1280, 1024};
    EvtQueueAppend(IEvtApi::Queue(created), EVT_WINDOW_SIZE, sizeof size, size);
    Frame();
    Frame();
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(root, kUiRootBtnExit)));
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(root, kUiRootBtnMin)));
    EXPECT_EQ(PrGetFlag(46), 0u) << "Windowed follows the mode";
    EXPECT_EQ(PrGetNumber(14), 1280u);
    // Without the switch, a window the player chose is kept.
    ParamSetSwitch(kParamWindowed, 0);
    GrDeviceSetModeCurrent(Device(), 2);
    ASSERT_NE(GrDeviceApplySettings(Device()), 0u);
    const u32 windowSize[2] = {1024, 768};
    EvtQueueAppend(IEvtApi::Queue(created), EVT_WINDOW_SIZE, sizeof windowSize, windowSize);
    Frame();
    Frame();
    EXPECT_EQ(PrGetFlag(46), 1u);
}

TEST_F(UiRootGameTest, ScreenQueryAnswersForTheChildren) {
    Up();
    EXPECT_EQ(UiGetScreen(), kUiScreenLogin) << "the pregame's own answer";
    struct Step {
        u32 child, screen;
    };
    for (const Step& s : {Step{kUiGameAccount, kUiScreenAccount}, Step{kUiGameLoad, kUiScreenLoad},
                          Step{kUiGameWorld, kUiScreenWorld}, Step{kUiGameStore, kUiScreenStore},
                          Step{kUiGameCreation, kUiScreenCreation}}) {
        FrameCreate(game, 0, s.child, FrameDefProc, s.child, nullptr);
        EXPECT_EQ(UiGetScreen(), s.screen) << "child " << s.child;
    }
    FrameDestroy(Child(kUiGameCreation));
    FrameDestroy(Child(kUiGameStore));
    const u32 leave[2] = {1, 1};
    Broadcast(UI_MSG_LEAVE_WORLD, uintptr_t(leave));
    EXPECT_EQ(UiGetScreen(), kUiScreenWorldLeaving);
}

TEST_F(UiRootGameTest, EnterTheWorldRequests) {
    const u8 noKey[16] = {};
    u8 key[16] = {};
    key[3] = 9;
    const u32 lastKey[4] = {0, 0, 5, 0}, none[4] = {};
    struct Case {
        s32 map;
        const u8* key;
        u32 lastMap;
        const u32* lastKey;
        bool resetMap;
        s32 kind, wantMap;
    };
    const Case cases[] = {
        {300, noKey, 0, none, false, 1, 300},   // a given map
        {900, noKey, 0, none, false, 1, 0},     // past the table
        {877, key, 0, none, false, 0, 877},     // a key travels by key
        {877, noKey, 0, none, true, 1, 0},      // resetmap
        {877, noKey, 120, lastKey, false, 0, 877},  // the last instance's key
        {877, noKey, 120, none, false, 1, 0},   // a district no account code may enter
        {877, noKey, 877, none, false, 1, 0},   // no last map
        {877, noKey, 5000, none, false, 1, 0},  // a server map id past the table
        {877, noKey, 0, none, false, 1, 0},
    };
    // An account code the login named none of may enter no district.
    GcSetAccountCodeForTest(7);
    for (const Case& c : cases) {
        const UiTravelRequest r = UiGameEnterRequest(c.map, c.key, c.lastMap, c.lastKey, c.resetMap);
        EXPECT_EQ(r.kind, c.kind) << c.map << " " << c.lastMap;
        EXPECT_EQ(r.map, c.wantMap) << c.map << " " << c.lastMap;
    }
    GcSetAccountCodeForTest(0);
    EXPECT_EQ(UiGameEnterRequest(877, noKey, 120, none, false).map, 120) << "an account of region 0 enters its last map";
    const UiTravelRequest byKey = UiGameEnterRequest(877, key, 0, none, false);
    EXPECT_EQ(byKey.key[3], 9);
}

// What the game frame's travel asks of the mission client, as the request
// the server receives: server kind, map, value, district language, extra, key.
struct TravelAsk {
    s32 kind;
    u32 map, value;
    s32 language;
    u32 extra;
    u8 keyByte;
};
std::vector<TravelAsk> s_asks;
u32 s_defaultEntries = 0;

TEST_F(UiRootGameTest, TravelRequestsReachTheMissionClient) {
    Up();
    MsCliServices fake = MsCliGetServices();
    fake.EnterDefaultMap = [] { ++s_defaultEntries; };
    fake.EnterMap = [](s32 kind, u32 map, u32 value, s32 language, const char16_t*, const u8*, const u8 target[16],
                       u32 extra) { s_asks.push_back({kind, map, value, language, extra, target[3]}); };
    MsCliSetHooksForTest(&fake);
    s_asks.clear();
    s_defaultEntries = 0;
    UiTravelRequest byKey;
    byKey.kind = 0;
    byKey.key[3] = 9;
    UiTravelRequest toMap;
    toMap.kind = 1;
    toMap.map = 0;
    toMap.region = 2;
    toMap.district = 4;
    toMap.language = 3;
    UiTravelRequest back;
    back.kind = 2;
    const u32 type = ConstMissionGet(0)[3];
    const s32 mapKind = s32(MsCliGetServerKind(0, type == 2 || type == 14 || type == 18));
    struct Case {
        UiTravelRequest request;
        TravelAsk want;
    };
    const Case cases[] = {
        {byKey, {2, 0, 0, -3, u32(-1), 9}},  // the key rides in the target record
        {toMap, {mapKind, 0, 4, 2, 3, 0}},
        {back, {1, 0, 0, -3, u32(-1), 0}},
    };
    for (const Case& c : cases) {
        s_asks.clear();
        UiGameTravel(game, c.request, 0);
        ASSERT_EQ(s_asks.size(), 1u) << "kind " << c.request.kind;
        const TravelAsk& a = s_asks[0];
        EXPECT_EQ(a.kind, c.want.kind) << "kind " << c.request.kind;
        EXPECT_EQ(a.map, c.want.map) << "kind " << c.request.kind;
        EXPECT_EQ(a.value, c.want.value) << "kind " << c.request.kind;
        EXPECT_EQ(a.language, c.want.language) << "kind " << c.request.kind;
        EXPECT_EQ(a.extra, c.want.extra) << "kind " << c.request.kind;
        EXPECT_EQ(a.keyByte, c.want.keyByte) << "kind " << c.request.kind;
        EXPECT_NE(Child(kUiGameWaitTravel), 0u) << "the wait box stands while the mission client asks";
        FrameDestroy(Child(kUiGameWaitTravel));
    }
    EXPECT_NE(MsCliGetConnFlags() & kMsCliConnRequestPending, 0u);
    // A map of a type no game server kind serves is not asked for (the
    // mission client would refuse it fatally); the screens stay usable.
    u32 row[kConstMissionWords] = {};
    row[3] = 17;
    ConstMissionSetForTest(5, row);
    UiTravelRequest unserved;
    unserved.kind = 1;
    unserved.map = 5;
    s_asks.clear();
    UiGameTravel(game, unserved, 0);
    ConstMissionSetForTest(5, nullptr);
    EXPECT_TRUE(s_asks.empty());
    EXPECT_EQ(Child(kUiGameWaitTravel), 0u);
    // Character creation asks for the default map's game server.
    FrameNotifyParent(Child(kUiGamePregame), 14, 1, 0);
    EXPECT_EQ(s_defaultEntries, 1u);
    EXPECT_NE(Child(kUiGameWaitCreation), 0u);
    MsCliSetHooksForTest(nullptr);
}

TEST_F(UiRootGameTest, TravelFailures) {
    Up();
    UiTravelFailure f{};
    Broadcast(UI_MSG_GAME_CONNECT_RESULT, uintptr_t(&f));
    EXPECT_EQ(Child(kUiGameAccount), 0u) << "code 0 does nothing";
    EXPECT_EQ(Child(kUiGameError16), 0u);
    f.code = 106;
    Broadcast(UI_MSG_GAME_CONNECT_RESULT, uintptr_t(&f));
    ASSERT_NE(Child(kUiGameAccount), 0u);
    EXPECT_TRUE(FrameTestStyle(Child(kUiGameAccount), 4096));
    EXPECT_NE(Child(kUiGameError14), 0u);
    f.code = 33;
    Broadcast(UI_MSG_GAME_CONNECT_RESULT, uintptr_t(&f));
    EXPECT_NE(Child(kUiGameError16), 0u);
}

// A server's text for the message box is coded; a plain one and one that
// breaks the grammar show as literals, so no server text reaches the decoder
// unchecked.
TEST_F(UiRootGameTest, AServerTextOpensItsBoxCodedPlainOrBroken) {
    Up();
    const char16_t* texts[] = {u"\x0108\x0107" u"party says\x0001", u"party says", u"\x0108\x0107" u"party says",
                               u"\x0108\x0003\x0002"};
    for (const char16_t* t : texts) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(t)));
        Broadcast(UI_MSG_PARTY_SERVER_TEXT, uintptr_t(t));
        ASSERT_NE(Child(kUiGameServerText), 0u);
        Frame();
        Frame();
        EXPECT_NE(Child(kUiGameServerText), 0u);
    }
}

u32 s_creationOpen = 0;
u32 CreationQueryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_CREATION_OPEN_QUERY);
    if (info->code == UI_MSG_CREATION_OPEN_QUERY) *reinterpret_cast<u32*>(w) = s_creationOpen;
    return FrameDefProc(info, w, l);
}

TEST_F(UiRootGameTest, ConnectionLostDuringCreationReturnsToThePregamePage) {
    Up();
    s_creationOpen = 1;
    FrameCreate(0, 0, 0, CreationQueryProc, 0, nullptr);
    FrameCreate(game, 0, kUiGameCreation, FrameDefProc, kUiGameCreation, nullptr);
    const u32 pregame = Child(kUiGamePregame);
    const u32 code = 3;
    Broadcast(UI_MSG_GAME_CONNECTION_CLOSED, uintptr_t(&code));
    EXPECT_EQ(Child(kUiGameCreation), 0u);
    EXPECT_EQ(Child(kUiGamePregame), pregame) << "no logout: the same pregame";
    EXPECT_NE(Child(kUiGameError17), 0u) << "code 3 is shown";
    s_creationOpen = 0;
}

TEST_F(UiRootGameTest, AutomaticLoginRunsOnce) {
    SetText(kLoginEmailAt, u"a@example.invalid");
    SetText(kLoginPasswordAt, u"pw");
    SetText(kLoginCharacterAt, u"Rhea");
    Up();
    // The fields take the account from the command line, which is empty here:
    // the login is tried and stops at the name check.
    EXPECT_NE(FrameGetChild(LoginDialog(), kActDlgLoginError), 0u) << "the login was tried";
    const u8* copy = reinterpret_cast<const u8*>(UiGetLoginInfo());
    EXPECT_EQ(copy[kLoginPasswordAt], 0) << "the password went with the login";
    UiGameLogout(game);
    ASSERT_NE(Child(kUiGamePregame), 0u);
    ASSERT_NE(LoginDialog(), 0u) << "after a logout the login screen shows";
    EXPECT_EQ(FrameGetChild(LoginDialog(), kActDlgLoginError), 0u) << "and not tried again";
}

TEST_F(UiRootGameTest, WorldViewFaults) {
    Up();
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);  // no load screen
    const u32 world = Child(kUiGameWorld);
    ASSERT_NE(world, 0u);
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);  // a second world view
    EXPECT_EQ(Child(kUiGameWorld), world);
    EXPECT_EQ(UiGetScreen(), kUiScreenWorld);
}

// The game frame loads the map the mission client names: a map that reads
// becomes current, the agent store takes its rectangle and the client
// confirms it (151); one that does not read leaves the default map standing,
// and the client reports it (146) and drops the map's files.
TEST_F(UiRootGameTest, TheGameFrameLoadsTheMapTheMissionClientNames) {
    Up();
    const u32 good = 0x4101, bad = 0x4102;
    StoreMap(good);
    StoreFile(bad, {'n', 'o', ' ', 'm', 'a', 'p'});
    CliFeed feed;
    feed.Open();
    CliSetGameConnForTest(feed.conn);
    auto load = [&](u32 id) { return LoadMap(feed, id); };
    static std::vector<u32> stops;
    stops.clear();
    ISndMain::SetStopAllTrace([](u32 fadeMs) { stops.push_back(fadeMs); });
    EXPECT_EQ(load(good), 151u);
    ISndMain::SetStopAllTrace(nullptr);
    EXPECT_EQ(stops, std::vector<u32>{500}) << "every sound stops with a 500 ms fade";
    const MapContext* map = MapGetCurrent();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.rect[2], 6144.0f);
    EXPECT_EQ(map->params.keys[1], 77u);
    const MapPos inside{6500, 0, 0, 0}, outside{8000, 0, 0, 0};
    EXPECT_EQ(AgApiIsInBounds(&inside), 1u) << "the agent store has the map's rectangle";
    EXPECT_EQ(AgApiIsInBounds(&outside), 0u);
    {
        LogCapture log;
        EXPECT_EQ(load(bad), 146u);
        EXPECT_EQ(log.Count("Creating default map"), 1u);
    }
    EXPECT_FALSE(ArchiveStreamExists(nullptr, bad, 0)) << "the damaged map's files go";
    EXPECT_TRUE(ArchiveStreamExists(nullptr, good, 0));
    CliSetGameConnForTest(nullptr);
    feed.Close();
}

// Each map load draws the map once with every model texture counted ready,
// and then waits for textures again; without the interface (noui) the new
// map's agent views start hidden.
std::vector<u32> s_drawSkips;

TEST_F(UiRootGameTest, AMapLoadDrawsWithTexturesReadyAndNoUiHidesTheViews) {
    Up();
    const u32 map = 0x4103;
    StoreMap(map);
    CliFeed feed;
    feed.Open();
    CliSetGameConnForTest(feed.conn);
    MapSetFrameHooksForTest([](const char* call) {
        if (std::string(call) == "MapDraw") s_drawSkips.push_back(ModelTextureWaitSkipped());
    });
    for (u32 noUi : {0u, 1u, 0u}) {
        ParamSetSwitch(kParamNoUi, noUi);
        s_drawSkips.clear();
        ASSERT_EQ(LoadMap(feed, map), 151u) << noUi;
        EXPECT_EQ(s_drawSkips, std::vector<u32>{1}) << noUi;
        EXPECT_EQ(ModelTextureWaitSkipped(), 0u) << noUi;
        // One show undoes one hide: it answers 0 only where the load hid them.
        EXPECT_EQ(AvShowAll(), noUi ? 0 : 1) << noUi;
    }
    MapSetFrameHooksForTest(nullptr);
    CliSetGameConnForTest(nullptr);
    feed.Close();
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {
TEST_F(UiRootGameTest, ACreatedCharacterBecomesCurrentAndEntersTheWorld) {
    Up();
    MsCliServices fake = MsCliGetServices();
    fake.EnterDefaultMap = [] { ++s_defaultEntries; };
    fake.EnterMap = [](s32 kind, u32 map, u32 value, s32 language, const char16_t*, const u8*, const u8 target[16],
                       u32 extra) { s_asks.push_back({kind, map, value, language, extra, target[3]}); };
    MsCliSetHooksForTest(&fake);
    s_asks.clear();
    const u32 creation = FrameCreate(game, 0, kUiGameCreation, FrameDefProc, kUiGameCreation, nullptr);
    FrameNotifyParent(creation, kCharCreateNotifyCreated, 0, 0);  // without its record: nothing
    EXPECT_NE(StrCmpW(MsCliGetCharacterName(), u"Rowan Vale"), 0);
    CharCreateCreated record{};
    record.key[0] = 0x04030201;
    const std::u16string name = u"Rowan Vale";
    std::copy(name.begin(), name.end(), record.name);
    FrameNotifyParent(creation, kCharCreateNotifyCreated, uintptr_t(&record), 0);
    EXPECT_EQ(StrCmpW(MsCliGetCharacterName(), u"Rowan Vale"), 0);
    EXPECT_EQ(MsCliGetAccessKey()[0], 1u);
    EXPECT_EQ(MsCliGetAccessKey()[3], 4u);
    EXPECT_EQ(s_asks.size(), 1u) << "the travel to the world started";
    MsCliSetHooksForTest(nullptr);
}
}  // namespace
}  // namespace kvtest
