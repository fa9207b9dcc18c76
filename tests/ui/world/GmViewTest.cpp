// The world view on the running UI: created by the game frame when the own
// agent is ready, with its heads-up sets, placements and hide reasons, the
// world map, the frame's draw order and camera, the window registry and the
// notifications it registers, fed hostile payloads.

#include "../GameUi.h"

#include <cmath>
#include <cstring>

#include "client/CiCliApi.h"
#include "text/TextApi.h"
#include "client/CliUiMsg.h"
#include "text/TextEncode.h"
#include "client/CommCli.h"
#include "client/CliNotify.h"
#include "avatars/AvSelect.h"
#include "avatars/AvManager.h"
#include "avatars/AvApi.h"
#include "const/ConstMission.h"
#include "const/ConstKey.h"
#include "frames/FrNonclient.h"
#include "net/LogCapture.h"
#include "net/gc/GcApi.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/windows/GmTrade.h"
#include "ui/options/DlgCustomize.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmCamCtl.h"
#include "../RecordingFrame.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

// Drives the world view through map entry, broadcasts and direct calls, then reads the outcome
// from child frames, hide reasons, camera requests, window slots and sent messages. Preferences,
// switches and replaced map rows are set before entry where a test wants the view to find them as
// it is created. After that Do wraps calls into the running UI, Notify delivers a broadcast and
// Run lets game time pass. Draw hooks and a replaced map row are global state, so the test or
// TearDown has to take them out again.
constexpr u32 kTestMap = 12;  // an outpost-capable map row

// The draw hooks are lambdas without captures, so the calls they see have to land in a list at
// file level. SetUp empties it for each test.
std::vector<std::string> s_draws;

// Entering the world is left to each test instead of SetUp, so a test can first change what the
// view reads on creation, or enter as an observer.
class GmViewTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_draws.clear();
        RecordingFrameForget();
    }
    // Runs even when a test stops at a failed ASSERT, so a hook or a replaced map row cannot leak
    // into the next test. They go before the base class takes the UI down.
    void TearDown() override {
        GmViewSetDrawHooksForTest(nullptr);
        MapSetFrameHooksForTest(nullptr);
        ConstMissionSetForTest(kTestMap, nullptr);
        GameUi::TearDown();
    }
    // Enters as a player whose own agent is 40; the camera test asks for that agent by number.
    // Instance type 0 is the outpost and 1 the explorable or battle instance. Observers need the
    // fourth argument of EnterWorld, so their tests call it directly.
    void Enter(u32 instance = 0) {
        EnterWorld(kTestMap, instance, 40);
        ASSERT_NE(View(), 0u) << "the world view stands";
    }
    // Looks up a direct child of the view by its id and gives 0 when there is none, whereas Find
    // goes by the frame's name.
    u32 Hud(u32 id) { return FrameGetChild(View(), id); }
};

TEST_F(GmViewTest, EnteringTheWorldMakesTheViewWithThePlayerSet) {
    Enter();
    EXPECT_TRUE(FrameHasHandler(View(), GmViewProc));
    EXPECT_EQ(FrameGetChild(game, kUiGameLoad), 0u);
    u32 n = 0;
    const GmViewHudRow* rows = GmViewHudTable(&n);
    // Walks the view's own table, so a new row is checked without touching the test: its child
    // must exist exactly when its set belongs to a player in an outpost district, and must be
    // absent otherwise.
    for (u32 i = 0; i < n; ++i) {
        const GmViewHudRow& r = rows[i];
        // The district selector comes in a district of an outpost (district 3 here).
        const bool expected = r.set == kGmHudAlways || r.set == kGmHudPlayer || r.set == kGmHudWeapons ||
                              r.set == kGmHudDistrict;
        const u32 f = Hud(r.id);
        EXPECT_EQ(f != 0, expected) << r.id;
        if (!f) continue;
        // Name and child id must lead to the same frame; a row under the wrong name fails here
        // though its child exists.
        EXPECT_EQ(Find(r.name), f) << r.id;
    }
    EXPECT_EQ(Hud(7), 0u) << "no Perf without its switch";
    EXPECT_EQ(Hud(85), 0u) << "no observer set";
    EXPECT_FALSE(FrameIsVisible(Find(u"BtnTrade")));
    // The answer reads the other way round from the name: 0 while the given reason hides the
    // child, 1 when that reason does not. The other tests here rely on the same sense.
    EXPECT_EQ(GmViewChildHiddenFor(111, kGmHideOwn), 0u);
    EXPECT_NE(Hud(kGmChildCinematic), 0u);
    // Camera requests 6, 7 and 8 follow observing, preference 24 and the instance type.
    EXPECT_EQ(GmCamGetRequest(6), 0u);
    EXPECT_EQ(GmCamGetRequest(7), 0u);
    EXPECT_EQ(GmCamGetRequest(8), 1u);
}

// The heads-up district selector learns the player's district in its own
// record: the district language, then the district region.
TEST_F(GmViewTest, TheDistrictSelectorShowsThePlayersDistrict) {
    const u32 before = GcGetDistrictLanguage();
    // Set before entry, because the selector's record is filled from it when the view comes. The
    // old value is put back before the checks, which work on the record already fetched.
    GcSetDistrictLanguage(4);
    Enter();
    const UiDistrictRecord r = UiCtlDistrictGetCurrent(Hud(75));
    GcSetDistrictLanguage(s32(before));
    EXPECT_EQ(r.map, s32(kTestMap));
    EXPECT_EQ(r.region, 4) << "the district language";
    EXPECT_EQ(r.language, 2) << "the district region";
    EXPECT_EQ(r.district, 3);
}

// At file level for the same reason as the draw list: the broadcast hook captures nothing.
std::vector<std::u16string> s_chatLines;

// On entering a town the guild's waiting counts go to the chat, each only
// when not 0: counter 2 first (text 32923), then 0 (32921) and 1 (32922).
TEST_F(GmViewTest, TheGuildCountersReachTheChatOnEntry) {
    // Entry is split into its steps here instead of using Enter, so that the guild messages arrive
    // after the travel but before the map loads and the view reads the counters.
    Travel(kTestMap, 0);
    std::vector<u8> key(16, 0);
    // Two entries of kind 2 and one of kind 0 make counter 2 equal 2, counter 0 equal 1 and leave
    // counter 1 at 0, which must give no line.
    for (u32 kind : {2u, 2u, 0u}) {
        // Gives each entry a key of its own, starting with 1, 2 and 3, so the three count
        // separately.
        ++key[0];
        ASSERT_TRUE(Recv(295, {loopsrv::Bytes(key), loopsrv::Text(u"Order"), loopsrv::Text(u"ORD"),
                               loopsrv::Text(u"Aria"), loopsrv::Num(1), loopsrv::Num(2), loopsrv::Num(kind)}));
    }
    s_chatLines.clear();
    CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
        // The first argument points to a chat line only for this code, so other broadcasts must be
        // dropped before the cast.
        if (code != UI_MSG_CHAT_LINE) return;
        const auto* line = reinterpret_cast<const CommCliChatLine*>(first);
        const char16_t* t = TextChars(line->text);
        s_chatLines.emplace_back(t);
    });
    LoadMap();
    Arrive(40);
    CliSetBroadcastHooksForTest(nullptr);
    ASSERT_NE(View(), 0u);
    std::vector<std::u16string> want;
    Do([&] {
        // The expected lines come from the same text formatter, so the test fixes text ids, counts
        // and order but not the wording. Comparing whole vectors also rules out a line for the
        // empty counter.
        for (auto [text, count] : {std::pair{32923u, 2u}, std::pair{32921u, 1u}})
            want.emplace_back(TextChars(TextFormat(text, {TextNum(1, count)})));
    });
    EXPECT_EQ(s_chatLines, want);
}

// The agent display options follow preference flags 57, 58 and 17 when the
// view comes and whenever one of them changes.
TEST_F(GmViewTest, TheAgentDisplayOptionsFollowTheirPreferences) {
    Do([] {
        PrSetFlag(57, 1);
        PrSetFlag(58, 0);
        PrSetFlag(17, 1);
    });
    Enter();
    // Each starting value is the opposite of the one expected below, so a read that did not happen
    // cannot pass.
    u32 a = 0, b = 1, floater = 0;
    Do([&] {
        a = AvSelectGetAutoTarget();
        b = AvSelectGetItemCandidates();
        floater = AvGetFloaterStyle();
    });
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(floater, 1u);
    Do([&] {
        PrSetFlag(58, 1);
        PrSetFlag(17, 0);
    });
    Run(16);
    // Reads first and only then puts flags 57 and 58 back to 0; flag 17 was already cleared above.
    Do([&] {
        b = AvSelectGetItemCandidates();
        floater = AvGetFloaterStyle();
        PrSetFlag(57, 0);
        PrSetFlag(58, 0);
    });
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(floater, 0u);
}

// An observer without the automatic follow (preference flag 24 off) tells
// the server with message 38 {0}; with it on, the view sends no 38 {0}.
TEST_F(GmViewTest, AnObserverWithoutTheAutomaticFollowSaysSo) {
    for (u32 follow : {0u, 1u}) {
        // Each round needs a fresh view, since the message is sent on entry. The calls still pair
        // up: the framework's own SetUp precedes the first round and its TearDown follows the
        // last.
        TearDown();
        SetUp();
        ForgetSent();  // the first round's messages
        Do([&] { PrSetFlag(24, follow); });
        EnterWorld(kTestMap, 1, 40, 1);
        ASSERT_NE(View(), 0u);
        u32 offs = 0;
        // Counts only the messages 38 whose first field is 0, so a 38 with another value, such as
        // one that follows a party, does not disturb the result.
        for (const loopsrv::Msg& m : AllSent(38)) offs += m.fields[0].num == 0;
        EXPECT_EQ(offs, follow ? 0u : 1u) << follow;
        Do([] { PrSetFlag(24, 0); });
    }
}

TEST_F(GmViewTest, ThePerfSwitchAddsThePerfChild) {
    ParamSetSwitch(19, 1);
    Enter();
    ASSERT_NE(Find(u"Perf"), 0u);
    EXPECT_EQ(FrameGetChildId(Find(u"Perf")), 7u);
}

TEST_F(GmViewTest, AnExplorableInstanceKeepsItsWeaponsUnlessTheMapIsOfKindFive) {
    Enter(1);
    EXPECT_NE(Find(u"WeaponBar"), 0u);
    EXPECT_EQ(GmCamGetRequest(8), 0u);
}

TEST_F(GmViewTest, AnExplorableInstanceOfAKindFiveMapHasNoWeapons) {
    u32 row[kConstMissionWords];
    // Works on a copy of the real row and changes word 0 alone, so the missing weapon bar can only
    // come from the map's kind.
    std::memcpy(row, ConstMissionGet(kTestMap), sizeof row);
    // A precondition of the test: were the plain map already of kind 5, the change below would do
    // nothing and the previous test would contradict this one.
    ASSERT_NE(row[0], 5u) << "the plain map is not of kind 5";
    row[0] = 5;
    ConstMissionSetForTest(kTestMap, row);
    Enter(1);
    ConstMissionSetForTest(kTestMap, nullptr);
    EXPECT_EQ(Find(u"WeaponBar"), 0u);
    EXPECT_NE(Find(u"SkillBar"), 0u) << "the rest of the player set stands";
}

TEST_F(GmViewTest, AnObserverGetsTheObserverSetAndItsPlacements) {
    EnterWorld(kTestMap, 1, 40, 1);
    ASSERT_NE(View(), 0u);
    for (const char16_t* name : {u"ObserveAuto", u"ObservedPartiesHud", u"Chat", u"Target", u"StartMenuBar"})
        EXPECT_NE(Find(name), 0u);
    for (const char16_t* name : {u"SkillBar", u"WeaponBar", u"Compass", u"StatHealth", u"BtnTrade"})
        EXPECT_EQ(Find(name), 0u);
    u32 n = 0;
    const GmViewHudRow* rows = GmViewHudTable(&n);
    for (u32 i = 0; i < n; ++i)
        EXPECT_EQ(Hud(rows[i].id) != 0, rows[i].set == kGmHudAlways || rows[i].set == kGmHudObserver) << rows[i].id;
    EXPECT_EQ(GmCamGetRequest(6), 1u);
    // The nine observer rows answer the placement query; each places its
    // child, but for the warm-up window (103), which only a player has.
    u32 placed = 0;
    const GmViewPlacementRow* nine = GmViewHudPlacementTable(1, &placed);
    // This check and the one on list.count stop the test before the loop below could read entries
    // that were not filled.
    ASSERT_EQ(placed, 9u);
    UiWindowList list{};
    Notify(UI_MSG_WINDOW_LIST, uintptr_t(&list));
    ASSERT_EQ(list.count, 9u);
    EXPECT_EQ(list.records[0], 5u);
    for (u32 i = 0; i < placed; ++i) {
        EXPECT_EQ(list.ids[i], nine[i].child) << i;
        EXPECT_EQ(list.records[i], nine[i].slot) << i;
        // Only bit 0 of the answer says that the row is always shown, so other bits are masked
        // off.
        EXPECT_EQ(list.flags[i] & 1, nine[i].always) << i;
        EXPECT_EQ(Hud(nine[i].child) != 0, nine[i].child != 103) << nine[i].child;
    }
    Do([&] { GmViewHudShowAll(View(), 2, 0); });  // walks the observed party windows too
}

TEST_F(GmViewTest, RunFiresTheWorldMapTimerAfterExactlyItsTime) {
    Enter();
    Do([&] { GmViewWorldMapToggle(View()); });
    const u32 map = Hud(kGmChildWorldMap);
    ASSERT_NE(map, 0u);
    EXPECT_EQ(FrameGetUserValue(map), u32(kGmMapOpening));
    // Stops one millisecond short of the 300 ms the map takes to open: at 299 it is still opening
    // and the chat is visible, and the single millisecond after that completes it.
    Run(299);
    EXPECT_EQ(FrameGetUserValue(map), u32(kGmMapOpening));
    EXPECT_TRUE(FrameIsVisible(Find(u"Chat")));
    Run(1);
    EXPECT_EQ(FrameGetUserValue(map), u32(kGmMapOpen));
    EXPECT_TRUE(GmViewGetFlags() & kGmViewWorldMapOpen);
    for (u32 id : {12u, 14u, 76u, 110u}) {
        EXPECT_EQ(GmViewChildHiddenFor(id, kGmHideWorldMap), 0u) << id;
        // The hide reason is kept by id even if the child was not created, so visibility can be
        // checked only for those that exist.
        if (Hud(id)) {
            EXPECT_FALSE(FrameIsVisible(Hud(id))) << id;
        }
    }
    EXPECT_EQ(GmViewWorldMapBlocksInput(), 1u);
    // A child the player hid stays hidden when the map closes.
    Do([&] { GmViewChildSetHidden(View(), 14, 0, kGmHideCustomise); });
    Do([&] { GmViewWorldMapToggle(View()); });
    EXPECT_EQ(FrameGetUserValue(map), u32(kGmMapClosing));
    // The children and the input come back as soon as closing begins, while the map frame itself
    // stays until its fade is over.
    EXPECT_TRUE(FrameIsVisible(Find(u"Chat")));
    EXPECT_FALSE(FrameIsVisible(Hud(14)));
    EXPECT_EQ(GmViewWorldMapBlocksInput(), 0u);
    Run(400);
    EXPECT_EQ(Hud(kGmChildWorldMap), 0u) << "faded out and gone";
}

TEST_F(GmViewTest, TwoQuickTogglesNeverHideTheHeadsUpChildren) {
    Enter();
    Do([&] { GmViewWorldMapToggle(View()); });
    Run(100);
    Do([&] { GmViewWorldMapToggle(View()); });
    EXPECT_EQ(FrameGetUserValue(Hud(kGmChildWorldMap)), u32(kGmMapClosing));
    // The second toggle came at 100 ms, before the map was open. Waiting 400 ms more passes the
    // 300 ms mark, so an opening timer left running would set the open flag and hide the children.
    Run(400);
    EXPECT_FALSE(GmViewGetFlags() & kGmViewWorldMapOpen);
    EXPECT_EQ(GmViewChildHiddenFor(12, kGmHideWorldMap), 1u);
    EXPECT_TRUE(FrameIsVisible(Find(u"Chat")));
}

TEST_F(GmViewTest, APlaceholderRecordsTheControlMessagesItGets) {
    Enter();
    u32 chat = 0;
    Do([&] { chat = FrameCreate(View(), 0, 297, RecordingFrameProc, 0, nullptr); });
    ASSERT_NE(chat, 0u);
    // Starts at 7 so that the 0 expected below has to come from the frame's answer.
    u32 answer = 7;
    Do([&] { answer = FrameSendMessage(chat, 66, 1, 2); });
    EXPECT_EQ(answer, 0u);
    const std::vector<u32> got = RecordingFrameMessages(chat);
    EXPECT_NE(std::find(got.begin(), got.end(), 66u), got.end());
}

TEST_F(GmViewTest, OneFrameDrawsInTheMapsOrder) {
    Enter();
    GmViewSetDrawHooksForTest([](const char* call) { s_draws.push_back(call); });
    Run(16);
    const std::vector<std::string> order = {"ModelAdvanceClock", "MapUpdateView", "ModelViewChanged", "AvRender",
                                            "ModelPushView",     "MapDrawReflection", "ModelPopView", "MapDraw",
                                            "GrDeviceFlush"};
    // Guards the iterator sum in the next check, which would run past the end of a shorter list.
    // Only the beginning of the list is compared; later calls may follow freely.
    ASSERT_GE(s_draws.size(), order.size());
    EXPECT_EQ(std::vector<std::string>(s_draws.begin(), s_draws.begin() + order.size()), order);
}

TEST_F(GmViewTest, CinematicsHideTheHeadsUpChildrenAndShowThemAgain) {
    Enter();
    const u32 one = 1;
    Notify(UI_MSG_CINEMATIC_PLAYING, uintptr_t(&one));
    EXPECT_EQ(GmViewChildHiddenFor(12, kGmHideCinematic), 0u);
    EXPECT_FALSE(FrameIsVisible(Find(u"Chat")));
    EXPECT_EQ(GmCamGetRequest(0), 1u);
    Notify(UI_MSG_CINEMATIC_ENDED);
    EXPECT_TRUE(FrameIsVisible(Find(u"Chat")));
    EXPECT_EQ(GmCamGetRequest(0), 0u);
}

TEST_F(GmViewTest, TheCameraLooksAtTheOwnAgentFromBehind) {
    Enter();
    Run(32);
    Vec3 eye, target, agent;
    float fov, height = 0;
    Do([&] {
        GmCamComputeView(&eye, &target, &fov);
        AvGetPosition(&agent, 40);
        AvGetHeight(40, &height);
    });
    EXPECT_EQ(GmCamGetMode(), 0u);
    ASSERT_NE(GmCamGetController(), nullptr) << "the player camera";
    EXPECT_NEAR(target.x, kSpawn[0], 1e-3);
    EXPECT_NEAR(target.y, kSpawn[1], 1e-3);
    // Up is towards smaller z, so the eye height is subtracted: an agent standing at z 0 with
    // height 100 is looked at near z -92. The check that the eye is above uses the same direction.
    EXPECT_NEAR(target.z, agent.z - 0.92f * height, 1e-3) << "at the eye height of the character";
    const GmCamState* s = GmCamGetState();
    EXPECT_FLOAT_EQ(s->goalDistance, 400);
    EXPECT_FLOAT_EQ(s->goalPitch, 0.224f);
    EXPECT_NEAR(s->goalYaw, 0, 1e-5) << "behind the agent's facing (1, 0)";
    EXPECT_LT(eye.x, target.x) << "the eye is behind the agent";
    EXPECT_LT(eye.z, target.z) << "and above it";
}

TEST_F(GmViewTest, AFrustumCornerPastTheLimitIsLoggedAndTheViewReset) {
    Vec3 corners[8];
    // Corners lying exactly on the limit in both signs are still valid, so the limit is inclusive.
    for (Vec3& c : corners) c = {1000000, -1000000, 0};
    LogCapture log;
    EXPECT_TRUE(GmViewFrustumValid({0, 0, 0}, {1, 0, 0}, 1.3f, corners));
    // Half a unit past the limit on one axis of one corner is enough to fail. Floats of this size
    // are 1/16 apart, so the half is not rounded away.
    corners[5].y = -1000000.5f;
    EXPECT_FALSE(GmViewFrustumValid({0, 0, 0}, {1, 0, 0}, 1.3f, corners));
    // The capture covers both calls, so a count of one also shows that the valid frustum did not
    // log this line.
    EXPECT_EQ(log.Count("Invalid frustum:"), 1u);
    EXPECT_EQ(log.Count("Fov = "), 2u);
    EXPECT_EQ(log.Count("Point "), 8u);
}

// The masks of the name keys, in an outpost (instance type 0) and in a
// battle (type 1), where allies and foes are told apart.
struct GmNameMaskCase {
    u32 instance, bits, strip, mask;
};
// The bits 0xE000 are the three single keys together, and their mask is the three single masks
// combined. Setting strip removes 0x600 from the 0x4000 key: 0x6A0 becomes 0xA0 in an outpost and
// 0xA000693 becomes 0xA000093 in a battle.
const GmNameMaskCase kNameMaskCases[] = {
    {0, 0x8000, 0, 0x2000001}, {0, 0x4000, 0, 0x6A0},     {0, 0x4000, 1, 0xA0},
    {0, 0x2000, 0, 0x1000600}, {0, 0xE000, 0, 0x2000001 | 0x6A0 | 0x1000600},
    {1, 0x8000, 0, 0x2008},    {1, 0x4000, 0, 0xA000693}, {1, 0x4000, 1, 0xA000093},
    {1, 0x2000, 0, 0x1000600}, {1, 0xE000, 0, 0x2008 | 0xA000693 | 0x1000600},
};

class GmViewNameMaskTest : public GmViewTest, public ::testing::WithParamInterface<u32> {};

TEST_P(GmViewNameMaskTest, NameDisplayMasks) {
    const u32 instance = GetParam();
    // The mask depends on the instance the view stands in, so each parameter enters once and then
    // checks only the cases of its own type.
    Enter(instance);
    for (const GmNameMaskCase& c : kNameMaskCases)
        if (c.instance == instance)
            EXPECT_EQ(GmViewNameDisplayMask(c.bits, c.strip), c.mask)
                << std::hex << c.bits << " in instance type " << c.instance;
}
INSTANTIATE_TEST_SUITE_P(InstanceTypes, GmViewNameMaskTest, ::testing::Values(0u, 1u));

// In a battle (instance type 1) the map row's flag 0x20000, and no other,
// gives the agent models their pass (view flag bit 11).
struct GmModelPassCase {
    u32 instance, rowFlag;
    bool pass;
};
class GmViewModelPassTest : public GmViewTest, public ::testing::WithParamInterface<GmModelPassCase> {};

TEST_P(GmViewModelPassTest, TheMapRowsFlagGivesTheAgentModelsTheirPass) {
    const GmModelPassCase c = GetParam();
    u32 row[kConstMissionWords];
    std::memcpy(row, ConstMissionGet(kTestMap), sizeof row);
    // Clears both 0x20000 and 0x40000 before setting the one under test, so flags the real row may
    // carry cannot decide the result. The row has to be in place before entry.
    row[4] = (row[4] & ~0x60000u) | c.rowFlag;
    ConstMissionSetForTest(kTestMap, row);
    Enter(c.instance);
    EXPECT_EQ((GmViewGetFlags() & kGmViewAgentModelPass) != 0, c.pass)
        << "instance type " << c.instance << ", row flag " << std::hex << c.rowFlag;
}
INSTANTIATE_TEST_SUITE_P(RowFlags, GmViewModelPassTest,
                         ::testing::Values(GmModelPassCase{1, 0x20000, true}, GmModelPassCase{1, 0x40000, false},
                                           GmModelPassCase{0, 0x20000, false}));

TEST_F(GmViewTest, PlacementsTurnWindowRecordsIntoAnchors) {
    PrWindowPos chat{kPrWindowSet | kPrWindowLeft | kPrWindowBottom, {10, 20, 30, 40}};
    PrSetWindowPos(4, &chat);
    PrWindowPos bundle{0, {0, 0, 0, 0}};  // an always-shown row: bit 0 does not hide it
    PrSetWindowPos(3, &bundle);
    PrWindowPos compass{0, {0, 0, 0, 0}};
    PrSetWindowPos(6, &compass);
    Enter();
    FrAnchor a{};
    FrameGetAnchors(Find(u"Chat"), &a);
    FrAnchor expected{};
    // The expectation uses the preferences' own conversion, so this checks that the view hands the
    // record to the right frame, not the arithmetic of the conversion.
    PrWindowPosToPlacement(&chat, &expected);
    EXPECT_EQ(a.flags, expected.flags);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(a.a[i], expected.a[i]) << i;
    EXPECT_TRUE(FrameIsVisible(Find(u"Bundle")));
    EXPECT_EQ(GmViewChildHiddenFor(13, kGmHideCustomise), 0u) << "the compass is switched off";
    // A changed record is applied again.
    compass.flags = kPrWindowSet;
    Do([&] { PrSetWindowPos(6, &compass); });
    EXPECT_EQ(GmViewChildHiddenFor(13, kGmHideCustomise), 1u);
}

TEST_F(GmViewTest, ThePlacementQueryAnswersThePlayerRows) {
    Enter();
    UiWindowList list{};
    Notify(UI_MSG_WINDOW_LIST, uintptr_t(&list));
    EXPECT_EQ(list.owner, View());
    EXPECT_EQ(list.count, 24u);
    EXPECT_EQ(list.firstPlaceId, 134u);
    EXPECT_EQ(list.ids[0], 11u);
    EXPECT_EQ(list.flags[0], 1u) << "always shown";
    EXPECT_EQ(list.records[0], 3u);
    EXPECT_EQ(list.records[23], 33u);
}

// A map that opens with a cinematic (creation flag bit 0): the heads-up
// children wait hidden and nothing is post-processed until it starts.
TEST_F(GmViewTest, AMapOpeningWithACinematicWaitsForIt) {
    u32 view = 0;
    // Created directly under the game frame because Enter has no way to pass creation flag 1.
    Do([&] { view = FrameCreate(game, 128, kUiGameWorld, GmViewProc, 1, nullptr); });
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(GmViewGetFlags() & kGmViewBannerAwaitsCinematic);
    EXPECT_TRUE(GmViewGetFlags() & kGmViewCinematicPending);
    EXPECT_EQ(GmViewChildHiddenFor(12, kGmHideCinematic), 0u);
    EXPECT_NE(FrameTestStyle(FrameGetChild(view, kGmChildCinematic), 1152), 0u);
    GmViewSetDrawHooksForTest([](const char* call) { s_draws.push_back(call); });
    Run(48);
    EXPECT_EQ(std::count(s_draws.begin(), s_draws.end(), "PostProcRender"), 0);
    const u32 one = 1;
    Notify(UI_MSG_CINEMATIC_PLAYING, uintptr_t(&one));
    // The two flags end at different moments: the pending one when the cinematic starts, the
    // awaiting one only when it has ended, which is also when the children lose their hide reason.
    EXPECT_FALSE(GmViewGetFlags() & kGmViewCinematicPending);
    Notify(UI_MSG_CINEMATIC_ENDED);
    EXPECT_FALSE(GmViewGetFlags() & kGmViewBannerAwaitsCinematic);
    EXPECT_EQ(GmViewChildHiddenFor(12, kGmHideCinematic), 1u);
}

// Leaving tells the root (0x1000009a {0, 0}) and forgets the size.
TEST_F(GmViewTest, DetachHandsTheServicesBackAndForgetsTheSize) {
    Enter();
    // Starts at 1 so that the zeros must have been written by GmViewGetSize.
    float w = 1, h = 1;
    Do([&] { FrameDestroy(View()); });
    GmViewGetSize(&w, &h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(GmViewGet(), 0u);
}

// The registry.
TEST_F(GmViewTest, OpeningAnOpenRowBringsItForwardAndAParameterRebuildsIt) {
    Enter();
    u32 first = 0, again = 0, rebuilt = 0;
    Do([&] { first = GmViewWindowShow(View(), 13, 1, 0); });
    ASSERT_NE(first, 0u);
    EXPECT_EQ(FrameGetChildId(first), 30u);
    EXPECT_TRUE(FrameHasHandler(first, UiCtlDlgProc));
    Do([&] { again = GmViewWindowShow(View(), 13, 1, 0); });
    EXPECT_EQ(again, first);
    // A parameter of 5 where the open window had 0 makes the view build the window anew under the
    // same child id 30.
    Do([&] { rebuilt = GmViewWindowShow(View(), 13, 1, 5); });
    EXPECT_NE(rebuilt, 0u);
    EXPECT_EQ(FrameGetChild(View(), 30), rebuilt);
    // The old frame must be gone, unless the new one was given the same frame id.
    EXPECT_FALSE(FrameIsValid(first) && first != rebuilt);
}

TEST_F(GmViewTest, ClosingARememberedRowWritesItsSlot) {
    Enter();
    // Slot 57 belongs to row 13 and bit 0 marks the window as open. Closing must clear the mark
    // even though no window stands.
    PrSetWindowPosFlags(57, 1);
    Do([&] { GmViewWindowShow(View(), 13, 0, 0); });
    EXPECT_EQ(PrIsWindowPosSet(57), 0u) << "closed although it was not open";
    u32 aux = 0;
    Do([&] { aux = GmViewWindowShow(View(), kGmRowInvAuxiliary, 1, 0); });
    EXPECT_EQ(GmViewWindowIsPersistent(kGmRowInvAuxiliary), 0u);
    EXPECT_EQ(FrameTestStyle(aux, 0x20), 0u) << "style 0";
}

TEST_F(GmViewTest, ARowOpenedUnderTheWorldMapIsCreatedHidden) {
    Enter();
    Do([&] { GmViewWorldMapToggle(View()); });
    Run(300);
    u32 w = 0;
    Do([&] { w = GmViewWindowShow(View(), 13, 1, 0); });
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(FrameIsVisible(w));
}

TEST_F(GmViewTest, RestoreReopensRememberedRowsWithAnAvailableEntry) {
    // Marked as open before entry, because the view reopens remembered windows as it is created.
    for (u32 slot : {53u, 57u, 61u, 50u, 92u}) PrSetWindowPosFlags(slot, 1);
    // In an explorable instance of a kind-5 map the entries of the attributes
    // and the inventory are greyed out.
    u32 row[kConstMissionWords];
    std::memcpy(row, ConstMissionGet(kTestMap), sizeof row);
    row[0] = 5;
    ConstMissionSetForTest(kTestMap, row);
    Enter(1);
    EXPECT_EQ(Find(u"Attributes"), 0u) << "its entry is unavailable";
    EXPECT_NE(Find(u"Friends"), 0u);
    EXPECT_EQ(Find(u"Inventory"), 0u) << "its entry is unavailable";
    EXPECT_EQ(Find(u"AgentCommander0"), 0u) << "no entry: not reopened";
    EXPECT_EQ(Find(u"PartyMinions"), 0u);
}

TEST_F(GmViewTest, AMovedWindowStoresItsPlacementInItsSlot) {
    Enter();
    u32 vendor = 0, vote = 0;
    Do([&] {
        vendor = GmViewWindowShow(View(), kGmRowVendor, 1, 0);
        vote = GmViewWindowShow(View(), 56, 1, 0);
    });
    Do([&] { FrameSetRect(vendor, {100, 100}, {200, 200}); });
    // Puts the slot back to its default after the move, so that only the notification can make it
    // differ.
    PrResetWindowPos(91);
    Notify(UI_MSG_WINDOW_PLACEMENT_CHANGED, vendor);
    EXPECT_EQ(PrIsWindowPosDefault(91), 0u) << "the vendor's slot 91";
    Notify(UI_MSG_WINDOW_PLACEMENT_CHANGED, vote);  // no slot: nothing stored
    // A number that is no window of the view; the notification has to pass without effect.
    Notify(UI_MSG_WINDOW_PLACEMENT_CHANGED, 0xFFFFFF);
    // The party window keeps slot 71.
    u32 party = 0;
    Do([&] { party = FrameCreate(View(), 0, kGmChildParty, RecordingFrameProc, 0, u"Party"); });
    Do([&] { FrameSetRect(party, {300, 300}, {100, 100}); });
    PrResetWindowPos(71);
    Notify(UI_MSG_WINDOW_PLACEMENT_CHANGED, party);
    EXPECT_EQ(PrIsWindowPosDefault(71), 0u);
}

TEST_F(GmViewTest, CloseAllSkipsTheTradeWindow) {
    Enter();
    const GmTradeCreate record{0, 7};
    Do([&] {
        GmViewWindowShow(View(), kGmRowTrade, 1, uintptr_t(&record));
        GmViewWindowShow(View(), 13, 1, 0);
        GmViewWindowShow(View(), 14, 1, 0);
        FrameSendMessage(Find(u"Chat"), 68, 0, 0);
        GmViewWindowsCloseAll(View());
    });
    Run(16);
    EXPECT_NE(Find(u"DlgTrade"), 0u);
    EXPECT_EQ(Find(u"Friends"), 0u);
    EXPECT_EQ(Find(u"Guild"), 0u);
    // Starts at 0, so the 1 must be written by the chat through the pointer in the message.
    u32 closed = 0;
    Do([&] { FrameSendMessage(Find(u"Chat"), 66, reinterpret_cast<uintptr_t>(&closed), 0); });
    EXPECT_EQ(closed, 1u) << "the chat is told";
}

// A window that will not close.
u32 RefuseCloseProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgCloseQuery) {
        *reinterpret_cast<u32*>(l) = 1;
        return 0;
    }
    return FrameDefProc(info, w, l);
}

TEST_F(GmViewTest, CloseAllGoesOnPastAWindowThatRefuses) {
    Enter();
    Do([&] {
        // One window is opened on each side of the refusing row, so a loop that gave up at the
        // refusal would leave one of them standing.
        GmViewWindowShow(View(), 8, 1, 0);   // "Attributes", before the refusing one
        GmViewWindowShow(View(), 13, 1, 0);  // "Friends" refuses
        GmViewWindowShow(View(), 14, 1, 0);  // "Guild", after it
        FramePushHandler(Find(u"Friends"), RefuseCloseProc, 0);
        GmViewWindowsCloseAll(View());
    });
    Run(16);
    EXPECT_EQ(Find(u"Attributes"), 0u);
    EXPECT_NE(Find(u"Friends"), 0u) << "it refused";
    EXPECT_EQ(Find(u"Guild"), 0u) << "the windows after it close";
}

TEST_F(GmViewTest, KeyTextsFollowAChangedKeyMap) {
    Enter();
    u32 attributes = 0;
    Do([&] { attributes = GmViewWindowShow(View(), 8, 1, 0); });  // action 138
    ASSERT_NE(attributes, 0u);
    // The key texts the view set since the last look: the key names the
    // toolkit was asked to decode.
    auto keyTexts = [&] {
        // Turns the decoded strings back into key codes by comparing them with every key's name,
        // then empties the list, so each call reports only what was set since the one before.
        std::vector<u32> keys;
        for (const std::u16string& coded : graphics.decodes)
            for (u32 key = 0; key < kFrKeyCount; ++key) {
                const u16* name = ConstKeyGetName(key);
                if (name && std::u16string(TextChars(name)) == coded) keys.push_back(key);
            }
        graphics.decodes.clear();
        return keys;
    };
    auto unbind = [&](u32 action) {
        Do([&] {
            u32 map[kFrKeyCount];
            FrameGetKeyMap(kFrKeyCount, map);
            // Clears the action from every key that carries it, since several keys may be bound to
            // one action.
            for (u32& a : map)
                if (a == action) a = 0;
            FrameSetKeyMap(kFrKeyCount, map);
        });
        Run(16);
    };
    unbind(138);
    // The result is thrown away on purpose: it only empties the list before the first binding.
    keyTexts();
    Bind(138, 'J');
    Run(16);
    EXPECT_EQ(keyTexts(), std::vector<u32>{'J'}) << "the bound key's name";
    Bind(138, 'U');
    Run(16);
    // J comes before U in the key map, so binding U sets the text again, but still with J's name.
    EXPECT_EQ(keyTexts(), std::vector<u32>{'J'}) << "two keys: the first in the map names it";
    unbind(138);
    keyTexts();
    Bind(138, 'U');
    Run(16);
    EXPECT_EQ(keyTexts(), std::vector<u32>{'U'}) << "the new key's name";
    unbind(138);
    EXPECT_TRUE(keyTexts().empty()) << "an action without a key keeps its old text";
}

TEST_F(GmViewTest, TheTradeWindowsNotifications) {
    Enter();
    u32 trade = 0;
    const GmTradeCreate record{0, 7};
    Do([&] { trade = GmViewWindowShow(View(), kGmRowTrade, 1, uintptr_t(&record)); });
    const u32 before = GmViewLastTradeMs();
    Run(50);
    Do([&] { FrameNotifyParent(trade, 6, 0, 0); });
    // Only 50 ms were run, so a difference above 60000 shows that the value before the
    // notification was not the time the window opened.
    EXPECT_GT(GmViewLastTradeMs() - before, 60000u) << "the last trade is now";
    Do([&] { FrameNotifyParent(trade, 7, 0, 0); });
    EXPECT_NE(Find(u"Inventory"), 0u);
    EXPECT_EQ(GmViewChildHiddenFor(111, kGmHideOwn), 0u);
    // Built by hand to reach the row's handler directly; a window's child id is the first window
    // id plus its row.
    const FrNotifyInfo close{View(), u32(kGmChildWindowFirst) + u32(kGmRowTrade), 1, 0, 0};
    Do([&] { GmViewWindowChildNotify(View(), kGmRowTrade, &close); });
    Run(16);
    EXPECT_EQ(Find(u"DlgTrade"), 0u) << "code 1 closes";
}

TEST_F(GmViewTest, TemplateKindsNameTheirRows) {
    // The seven kinds map to consecutive rows, 0 to 46 and 6 to 52; kind 7 has no row and must
    // assert, which the test UI reports as an exception.
    for (u32 kind = 0; kind <= 6; ++kind) EXPECT_EQ(GmViewTemplateWindowIndex(kind), 46 + kind);
    EXPECT_THROW(GmViewTemplateWindowIndex(7), GameUiAssert);
}

// A save request without a character carries the template its window copies,
// so the hostile payloads below must be at least that record.
TEST_F(GmViewTest, TheTemplateSaveRequestIsDeclaredWithItsWholeRecord) {
    u32 m = 0;
    const GmViewNotifyDescriptor* d = GmViewNotifyDescriptors(&m);
    const GmViewNotifyDescriptor* save = nullptr;
    for (u32 i = 0; i < m; ++i)
        if (d[i].code == UI_MSG_TEMPLATE_SAVE_OPEN) save = &d[i];
    // Later lines read through this pointer, so a missing descriptor has to end the test here.
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->kind, u32(kGmPayRecord));
    EXPECT_GE(save->size, sizeof(TemplatesOpenRecord));
}

// Every code the view registered, with hostile payloads: nothing asserts.
TEST_F(GmViewTest, HostilePayloadsAreRefusedQuietly) {
    Enter();
    u32 n = 0, m = 0;
    const u32* codes = GmViewRegisteredCodes(&n);
    const GmViewNotifyDescriptor* d = GmViewNotifyDescriptors(&m);
    ASSERT_GT(n, 0u);
    std::vector<u32> registered(codes, codes + n);
    for (u32 code : registered) {
        const GmViewNotifyDescriptor* desc = nullptr;
        for (u32 i = 0; i < m; ++i)
            if (d[i].code == code) desc = &d[i];
        // Whoever registers a new code must also describe its payload, or the test stops at that
        // code.
        ASSERT_NE(desc, nullptr) << "no descriptor for " << std::hex << code;
        // The 64 extra bytes give room past the declared size, so the size in the descriptor must
        // still be right to within that margin.
        std::vector<u8> zeros(desc->size + 64, 0), ones(desc->size + 64, 0xFF);
        // These payloads hold pointers that the view follows, so arbitrary words in them would be
        // read as addresses. They are tried only as null and as a zeroed record.
        if (desc->kind == kGmPayPointers) {
            // Built by the client's own modules: missing parts only.
            Notify(code, 0, 0);
            Notify(code, uintptr_t(zeros.data()), 0);
            continue;
        }
        for (u32 id : {0u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu}) {
            std::vector<u8> rec(desc->size + 64, 0);
            // Writes the same id into every 32-bit word, so whichever field holds an agent, frame
            // or index receives it.
            for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
            switch (desc->kind) {
                case kGmPayAgent:
                // For these kinds the first argument is the id itself, not the address of a
                // record.
                case kGmPayFrame: Notify(code, id); break;
                case kGmPaySlot:
                    Notify(code, id, 0);
                    // The remainder keeps the slot within 0 to 100, so the record is reached too:
                    // the four ids give slots 0, 4, 5 and 67. The call before it tries the raw id
                    // without a record.
                    Notify(code, id % 101, uintptr_t(rec.data()));
                    break;
                default: Notify(code, uintptr_t(rec.data())); break;
            }
        }
        Notify(code, 0, 0);  // a missing payload
        Notify(code, uintptr_t(zeros.data()), 0);
        Notify(code, uintptr_t(ones.data()), 0);
        // Lets a frame pass with whatever the payloads left behind, so an assert that comes only
        // on a later update is met while this code is still the current one.
        Run(16);
    }
    EXPECT_NE(View(), 0u);
}

}  // namespace
}  // namespace kvtest
