// The world view's input on the running UI: mouse buttons and the wheel
// through the window layer, key actions through a bound key map, dragged
// objects, and the selection requests with their interactions.

#include "../GameUi.h"

#include "net/LogCapture.h"

#include "text/TextEncode.h"

#include "client/CharMsg.h"

#include <cmath>

#include "avatars/AvChar.h"
#include "avatars/AvManager.h"
#include "client/ItCliApi.h"
#include <cstring>

#include "const/ConstMission.h"
#include "ui/world/GmApi.h"
#include "client/PyCliParty.h"
#include "ui/world/GmCam.h"
#include "ui/hud/GmCoreAction.h"
#include "engine/map/MapDetail.h"
#include "models/ModelApi.h"
#include "ui/game/windows/DlgDev.h"
#include "ui/world/GmViewInput.h"
#include "ui/world/GmViewWindows.h"
#include "ui/world/GmWalk.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kAgent = 40, kOther = 41, kOtherPlayer = 6;

u32 s_allegiance = 0;
std::vector<std::vector<u32>> s_hints;

// Hears the interaction hint as a heads-up child would.
u32 HintListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_SERVER_TIMED);
    if (info->code == UI_MSG_SERVER_TIMED && w) {
        // The message layer's record, its tag the coded text.
        const auto* h = reinterpret_cast<const CharMsgTimed*>(w);
        const u16* tag = reinterpret_cast<const u16*>(h->tag);
        const u32 text = tag ? TextReadValue(&tag) : 0;
        s_hints.push_back({h->flags, text, h->value1, h->milliseconds, h->value2});
    }
    return FrameDefProc(info, w, l);
}

// Map 12 made a map of type 7 without flag 0x40000 for a test.
constexpr u32 kHintMap = 12;
void MakeHintMap(bool on) {
    if (!on) return ConstMissionSetForTest(kHintMap, nullptr);
    u32 row[kConstMissionWords];
    std::memcpy(row, ConstMissionGet(kHintMap), sizeof row);
    row[3] = 7;
    row[4] &= ~0x40000u;
    ConstMissionSetForTest(kHintMap, row);
}

class GmViewInputTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        Do([] { GmCoreActionResetForTest(); });
        s_allegiance = 0;
        s_hints.clear();
    }
    void TearDown() override {
        Do([] {
            GmCoreActionResetForTest();
            MakeHintMap(false);
            GmApiSetAllegianceLookupForTest(nullptr);
            GmApiSetOwnerLookupForTest(nullptr);
            ConstMissionSetForTest(12, nullptr);
            GmCamResetForTest();
            GmWalkResetForTest();
        });
        GameUi::TearDown();
    }
    void Enter(u32 instance = 0) {
        EnterWorld(12, instance, kAgent);
        ASSERT_NE(View(), 0u);
        Run(32);
        ForgetSent();
    }
    // Another player's character beside the own one; agent event 36 with
    // `controlled` bits (3 makes it the controlled, focused one).
    void AddOther(u32 controlled = 3) {
        const float inf = __builtin_inff();
        Recv(89, {Num(kOtherPlayer), loopsrv::Text(u"Bo")});
        Recv(90, {Num(kOtherPlayer), Num(kOther), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bo")});
        Recv(34, {Num(kOther), Num(kChCliPlayerBase + kOtherPlayer), Num(1), Num(0), Pt(300, 200), Num(0), Pt(1, 0),
                  Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                  Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
        if (controlled) Recv(36, {Num(kOther), Num(controlled)});
        Run(16);
        ASSERT_NE(AvIsAgentValid(kOther), 0);
        Do([] {
            GmApiSetAllegianceLookupForTest([](u32 agent) { return agent == kOther ? s_allegiance : 0u; });
        });
        ForgetSent();
    }
    void Select(u32 flags, u32 agent) {
        const u32 r[2] = {flags, agent};
        Notify(UI_MSG_SELECT_AGENT, uintptr_t(r));
    }
    std::vector<GmCoreActionCall> Performed() {
        std::vector<GmCoreActionCall> out;
        Do([&] { out = GmCoreActionPerformed(); });
        return out;
    }
    void Tap(u32 key, u32 modifiers = 0) {
        KeyDown(key, modifiers);
        KeyUp(key, modifiers);
        Run(16);
    }
    // The frame messages as the toolkit hands them to the view.
    void Mouse(u32 code, u32 button, float x, float y, u32 pressed, u32 doubleClick = 0) {
        const FrMouseMsg m{button, doubleClick, x, y, 1, pressed, 0};
        Do([&] {
            if (code == FrMsgMouseDown) GmViewOnMouseDown(View(), &m);
            else if (code == FrMsgMouseUp) GmViewOnMouseUp(View(), &m);
            else if (code == FrMsgWheel) GmViewOnWheel(View(), &m);
            else GmViewOnMouseMove(View(), &m);
        });
    }
    void Action(u32 action, u32 modifiers = 0) {
        const FrKeyMsg k{action, 0, modifiers};
        Do([&] {
            GmViewOnKeyDown(View(), &k);
            GmViewOnKeyUp(View(), &k);
        });
    }
    void ActionDown(u32 action) {
        const FrKeyMsg k{action, 0, 0};
        Do([&] { GmViewOnKeyDown(View(), &k); });
    }
    void ActionUp(u32 action) {
        const FrKeyMsg k{action, 0, 0};
        Do([&] { GmViewOnKeyUp(View(), &k); });
    }
    // The view's centre in root units (the view fills the root).
    void Centre(float* x, float* y) {
        Do([&] { GmViewGetSize(x, y); });
        *x /= 2;
        *y /= 2;
    }
};

// The mouse through the window layer, on a view laid out over the window.
class GmViewMouseTest : public GmViewInputTest {
protected:
    GmViewMouseTest() { layOut = true; }
    // The loading screen covers the view until its fade ends: clicks wait for it.
    void Enter(u32 instance = 0) {
        GmViewInputTest::Enter(instance);
        const auto loading = [this] {
            u32 screen = 0;
            Do([&] { screen = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameLoad); });
            return screen != 0;
        };
        for (u32 frames = 0; frames < 1000 && loading(); ++frames) Run(16);
        ASSERT_FALSE(loading()) << "the loading screen is gone";
        // The harness keeps no window placements, so the skill bar, the own
        // bars, the target frame, the damage monitor and the weapon bar
        // spread over the view: out of the way, the clicks reach the ground.
        Do([this] {
            for (u32 id : {100u, 107u, 108u, 110u, 14u, 112u})
                if (const u32 child = FrameGetChild(View(), id)) FrameShow(child, 0);
        });
        Run(16);
        ForgetSent();
    }
};

// The view is a scene frame, so its mouse points run -1 to 1 across it and
// the ray goes through the point under the mouse.
TEST_F(GmViewMouseTest, AClickWalksToTheGroundPointUnderTheMouse) {
    Enter();
    Run(3000);  // the camera arrives at its goals and holds still
    Do([] { AvHideAll(); });  // no agent under the mouse
    Vec3 eye{}, target{};
    float fov = 0;
    Do([&] { GmCamComputeView(&eye, &target, &fov); });
    ASSERT_LT(eye.z, 0) << "the eye is above the ground (z grows downwards)";
    const float fx = target.x - eye.x, fy = target.y - eye.y;
    FrSizeF size{};
    Do([&] { size = FrRootGetSize(); });
    const float w = size.w, h = size.h;
    struct Case {
        const char* where;
        float x, y;  // fractions of the view, y from the bottom
    };
    // "lower" meets the ground between the camera and the character.
    const Case cases[] = {{"centre", 0.5f, 0.5f}, {"higher", 0.5f, 0.55f}, {"right", 0.55f, 0.55f}, {"lower", 0.5f, 0.3f}};
    std::vector<std::vector<float>> points;
    for (const Case& c : cases) {
        ForgetSent();
        Move(c.x * w, c.y * h);
        Run(16);
        Press(0, c.x * w, c.y * h, 1);
        Run(16);
        Release(0, c.x * w, c.y * h, 0);
        Run(16);
        const auto clicks = AllSent(69);
        ASSERT_EQ(clicks.size(), 1u) << c.where;
        points.push_back(Floats(clicks[0].fields[0]));
        ASSERT_EQ(points.back().size(), 2u);
        Do([] { GmWalkStop(); });
        Run(16);
    }
    // The centre: where the line from the eye through the target meets the
    // ground (the flat field's altitude there).
    MapPos at{points[0][0], points[0][1], 0, 0};
    float ground = 0;
    Do([&] { ground = MapQueryTerrainAltitude(&at, 0); });
    const float t = (ground - eye.z) / (target.z - eye.z);
    EXPECT_NEAR(points[0][0], eye.x + t * fx, 2.0f);
    EXPECT_NEAR(points[0][1], eye.y + t * fy, 2.0f);
    // Higher on the screen is farther from the eye, on the same vertical
    // plane; right of the centre is right of the view direction (z grows
    // downwards: the right of (fx, fy) is (fy, -fx)).
    const float n = std::sqrt(fx * fx + fy * fy);
    const auto along = [&](const std::vector<float>& p) { return ((p[0] - eye.x) * fx + (p[1] - eye.y) * fy) / n; };
    const auto across = [&](const std::vector<float>& p) { return ((p[0] - eye.x) * fy - (p[1] - eye.y) * fx) / n; };
    EXPECT_GT(along(points[1]), along(points[0]) + 10);
    EXPECT_NEAR(across(points[1]), 0, 1.0f);
    EXPECT_GT(across(points[2]), 10);
    EXPECT_LT(along(points[3]), along(points[0]) - 10);
    EXPECT_NEAR(across(points[3]), 0, 1.0f);
}

// The cursor over a picked agent: looked up every fourth draw, the agent's
// cursor for a friend, the foe's for allegiance 3, none off the agent.
TEST_F(GmViewMouseTest, TheHoverCursorFollowsTheAgentUnderTheMouse) {
    Enter();
    AddOther(0);
    Do([] {
        auto* v = static_cast<CCharView*>(AvGetView(kOther));
        ASSERT_NE(v, nullptr);
        // The pick body and the footing a body model would give it: a view
        // without a model stands at z 0 until it moves.
        v->bounds[1][0] = 20;
        v->bounds[1][1] = 100;
        const MapPos at{v->position.x, v->position.y, 0, 0};
        v->position.z = v->QueryGround(at, nullptr);
    });
    Run(1000);  // the camera holds still
    // A point of the view (-1 to 1 across it) where the hover's pick meets it.
    float px = 2, py = 2;
    Do([&] {
        for (float y = -0.95f; y < 1 && px > 1; y += 0.05f)
            for (float x = -0.95f; x < 1; x += 0.05f)
                if (AvPickAgent(0x40026DB | 0x2000000, x, y) == kOther) {
                    px = x, py = y;
                    break;
                }
    });
    ASSERT_LE(px, 1.0f) << "the other character is in view";
    FrSizeF size{};
    Do([&] { size = FrRootGetSize(); });
    const auto frames = [&](u32 type) {
        for (u32 i = 1; i <= 8; ++i) {
            Run(16);
            if (GmViewHoverType() == type) return i;
        }
        return 0u;
    };
    const u32 type = AvGetType(kOther);
    ASSERT_NE(type, 0u);
    Move((px + 1) / 2 * size.w, (py + 1) / 2 * size.h);
    EXPECT_GT(frames(type), 0u) << "the agent under the mouse is the hover";
    EXPECT_EQ(AvGetHover(), kOther);
    s_allegiance = 3;
    Move((px + 1) / 2 * size.w + 1, (py + 1) / 2 * size.h);
    Run(64);
    EXPECT_EQ(GmViewHoverType(), type) << "a foe keeps the type, with the foe's cursor";
    // The last look-up came four draws after the one that found the agent;
    // the next is four draws on.
    Move(0.02f * size.w, 0.98f * size.h);
    EXPECT_EQ(frames(0), 4u) << "off the agent the cursor clears at the next fourth draw";
}

TEST_F(GmViewMouseTest, TheLeftButtonUnderTheRightWalksAndSelectsNothing) {
    Enter();
    Do([] { AvHideAll(); });
    float x, y;
    Centre(&x, &y);
    Run(1000);
    EXPECT_GT(GmCamGetState()->idleAgentAction, 0.9f);
    Press(0, x, y, 1);
    Run(16);
    EXPECT_EQ(GmWalkGetView().buttons & 1, 1u) << "a click on the ground starts a walk";
    EXPECT_LT(GmCamGetState()->idleAgentAction, 0.1f) << "and counts as an action";
    Release(0, x, y, 0);
    Run(16);
    EXPECT_EQ(GmWalkGetView().buttons & 1, 0u);
    // The right button held: the left one starts walking, picks nothing.
    ForgetSent();
    Press(1, x, y, 2);
    Run(16);
    EXPECT_EQ(GmCamGetRequest(4), 1u) << "mouse look";
    Press(0, x, y, 3);
    Run(16);
    EXPECT_TRUE(AllSent(69).empty());
    EXPECT_EQ(GmWalkGetView().buttons & 1, 1u);
    Release(0, x, y, 2);
    Release(1, x, y, 0);
    Run(16);
    EXPECT_EQ(GmCamGetRequest(4), 0u);
    // A point at infinity is no point.
    Mouse(FrMsgMouseDown, 0, __builtin_inff(), 0, 1);
    EXPECT_TRUE(AllSent(69).empty());
}

// The rotate drag through the window layer: the button of held mask 4 down,
// then a relative move, turns the goal yaw by dx x -2.1048672.
TEST_F(GmViewMouseTest, TheRotateDragTurnsTheGoalYaw) {
    Enter();
    Run(1000);
    float x, y;
    Centre(&x, &y);
    const float yaw = GmCamGetState()->goalYaw;
    Press(2, x, y, 4);
    Run(16);
    EXPECT_EQ(GmCamGetRequest(4), 1u) << "mouse look";
    Look(0.05f, 0, 4);
    Run(16);
    EXPECT_NEAR(GmCamGetState()->goalYaw, yaw + 0.05f * -2.1048672f, 1e-4);
    Release(2, x, y, 0);
    Run(16);
    EXPECT_EQ(GmCamGetRequest(4), 0u);
}

TEST_F(GmViewInputTest, TheWheelStepsTheCameraByWholeNotches) {
    Enter();
    float x, y;
    Centre(&x, &y);
    const float before = GmCamGetState()->goalDistance;
    Mouse(FrMsgWheel, 240, x, y, 0);
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, before - 2 * 93.75f);
    Mouse(FrMsgWheel, 119, x, y, 0);
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, before - 2 * 93.75f) << "less than a notch";
}

TEST_F(GmViewInputTest, ClicksAndKeysActOnAgentsByTheirAllegiance) {
    Enter();
    AddOther();
    // The headless root is never displayed, so the view hid the agent views
    // at its start; hidden views take no hover.
    Do([] {
        if (!AvViewsShown()) AvShowAll();
    });
    Do([] { GmCoreActionSetDefaultForTest(0); });
    s_allegiance = 1;
    Select(2, kOther);
    EXPECT_TRUE(Performed().empty()) << "a plain click on an ally only selects";
    EXPECT_EQ(AvGetHover(), kOther);
    Select(3, kOther);
    ASSERT_EQ(Performed().size(), 1u) << "a double click acts";
    EXPECT_EQ(Performed()[0].clickStyle, 0u);
    Action(128);
    ASSERT_EQ(Performed().size(), 2u) << "action 128 acts on the hovered agent";
    s_allegiance = 3;
    Select(2, kOther);
    ASSERT_EQ(Performed().size(), 3u) << "a plain click on a foe acts";
    EXPECT_EQ(Performed()[2].agent, kOther);
    EXPECT_EQ(Performed()[2].clickStyle, 1u);
    // A double click without a click is nobody's gesture.
    const size_t n = Performed().size();
    Select(1, kOther);
    EXPECT_EQ(Performed().size(), n);
}

// The party keys select members by their entries: a player entry stands
// for its player's agent and is watched as its player (75, when it may be);
// cycling steps on from the hovered member and wraps; the own-member key
// selects the own agent.
// In an explorable instance (view mode 1) another player's character is a
// party member while its player is in the own party's player list: its view
// carries the party flag once the party arrives.
TEST_F(GmViewInputTest, APlayerInTheOwnPartyIsAPartyMemberInViewModeOne) {
    Enter(1);
    AddOther();
    const auto member = [this] {
        bool on = false;
        Do([&] {
            const auto* v = static_cast<const CCharView*>(AvGetView(kOther));
            on = v && (v->charFlags & kCharParty);
        });
        return on;
    };
    EXPECT_FALSE(member());
    ASSERT_TRUE(Recv(468, {Num(9)}));
    ASSERT_TRUE(Recv(461, {Num(9), Num(kPlayer), Num(1)}));
    ASSERT_TRUE(Recv(461, {Num(9), Num(kOtherPlayer), Num(1)}));
    ASSERT_TRUE(Recv(469, {Num(9)}));
    ASSERT_TRUE(Recv(436, {Num(9), Num(0)}));
    Run(16);
    EXPECT_TRUE(member());
}

TEST_F(GmViewInputTest, ThePartyKeysSelectMembersByTheirEntries) {
    Enter();
    AddOther();
    // Party 9 with the own player and the other one, made the own party.
    ASSERT_TRUE(Recv(468, {Num(9)}));
    ASSERT_TRUE(Recv(461, {Num(9), Num(kPlayer), Num(1)}));
    ASSERT_TRUE(Recv(461, {Num(9), Num(kOtherPlayer), Num(1)}));
    ASSERT_TRUE(Recv(469, {Num(9)}));
    ASSERT_TRUE(Recv(436, {Num(9), Num(0)}));
    Run(16);
    u32 party = 0, players = 0;
    Do([&] {
        party = PyCliGetPartyId();
        players = PyCliGetPartyPlayerEntryCount(party);
        // The headless root is never displayed: its views are hidden, and
        // hidden views take no hover.
        if (!AvViewsShown()) AvShowAll();
        // The players own their characters' views.
        GmApiSetOwnerLookupForTest(
            [](u32 agent) { return agent == kAgent ? kPlayer : agent == kOther ? kOtherPlayer : 0u; });
    });
    ASSERT_EQ(party, 9u);
    ASSERT_EQ(players, 2u);
    ForgetSent();
    struct Case {
        u32 action, hover;
        std::vector<u32> watched;  // the players sent with 75
    } cases[] = {
        {150, kAgent, {kPlayer}},  // entry 0: the own player
        {151, kOther, {}},         // entry 1: another player, not watchable here
        {202, kAgent, {kPlayer}},  // forward from entry 1 wraps to entry 0
        {203, kOther, {}},         // backward from entry 0 wraps to entry 1
        {159, kAgent, {kPlayer}},  // the own member
        {152, kAgent, {}},         // no entry 2: nothing changes
    };
    for (const Case& c : cases) {
        ForgetSent();
        Action(c.action);
        Run(16);
        EXPECT_EQ(AvGetHover(), c.hover) << "action " << c.action;
        std::vector<u32> watched;
        for (const auto& m : AllSent(75)) watched.push_back(m.fields[0].num);
        EXPECT_EQ(watched, c.watched) << "action " << c.action;
        EXPECT_TRUE(AllSent(73).empty()) << "action " << c.action;
    }
    EXPECT_TRUE(Performed().empty()) << "a party selection never acts";
}

// Developer keys: 34 forces full model detail without impostors (and lets go
// again), 36 and 37 open and close the developer dialogs, 86 flips the map's
// debug detail, 42 logs what the prop probe found.
TEST_F(GmViewInputTest, DeveloperKeysOpenTheirDialogsAndSwitchDetail) {
    const auto dev = [&](u32 key) {
        const FrKeyMsg k{key, 0, 6};
        u32 handled = 0;
        Do([&] { handled = GmViewDevKeyDown(View(), &k); });
        EXPECT_EQ(handled, 1u) << key;
    };
    u32 full = 0, impostorsOff = 0;
    const auto counters = [&] {
        Do([&] {
            full = ModelGetForceFullDetail();
            impostorsOff = ModelGetDisableImpostors();
        });
    };
    counters();
    const u32 full0 = full, off0 = impostorsOff;
    dev(34);
    counters();
    EXPECT_EQ(full, full0 + 1);
    EXPECT_EQ(impostorsOff, off0 + 1);
    dev(34);
    counters();
    EXPECT_EQ(full, full0);
    EXPECT_EQ(impostorsOff, off0);
    for (u32 key : {36u, 37u}) {
        const u32 child = key == 36 ? 15 : 16;
        dev(key);
        u32 dialog = 0;
        Do([&] { dialog = FrameGetChild(View(), child); });
        ASSERT_NE(dialog, 0u) << key;
        Do([&] { EXPECT_TRUE(FrameHasHandler(dialog, key == 36 ? DlgDevSoundProc : DlgDevTextProc)); });
        dev(key);
        Do([&] { EXPECT_EQ(FrameGetChild(View(), child), 0u) << key; });
    }
    u32 level = 0;
    Do([&] { level = MapGetDetailLevel(0); });
    dev(86);
    Do([&] { EXPECT_EQ(MapGetDetailLevel(0), level == 1 ? 0u : 1u); });
    dev(86);
    Do([&] { EXPECT_EQ(MapGetDetailLevel(0), level == 1 ? 1u : 0u); });
    // 42 probes the props under the pointer: the test map has none.
    {
        LogCapture log;
        dev(42);
        EXPECT_EQ(log.Count("No prop intersection found"), 1u);
    }
    // The view's going lets go of a forced detail.
    dev(34);
    Do([] { GmViewDevKeysRelease(); });
    counters();
    EXPECT_EQ(full, full0);
}

TEST_F(GmViewInputTest, DragsOverTheViewAreAnsweredByKind) {
    Enter();
    struct Case {
        u32 kind, instance0, instance1;
    };
    const Case cases[] = {{0, 1, 1}, {3, 0, 5}, {7, 5, 5}, {9, 9, 9}, {10, 10, 10}};
    for (const Case& c : cases) {
        u32 answer = 77;
        const FrDragMsg d{10, 10, c.kind, 0, uintptr_t(&answer), 0, 0};
        Do([&] { GmViewOnDragOver(View(), &d); });
        EXPECT_EQ(answer, c.instance0) << c.kind;
    }
}

TEST_F(GmViewInputTest, DroppedGoldAndItemsGoToTheGroundOrAsk) {
    Enter(1);
    ASSERT_TRUE(Recv(328, {Num(kAgent), Num(0)}));
    ForgetSent();
    u32 answer = 0;
    const FrDragMsg gold{10, 10, 3, 0, uintptr_t(&answer), 0, 0};
    Do([&] { GmViewOnDrop(View(), &gold); });
    ExpectSent(54, {1});
    // A single item: 59 s after a trade it asks with text 1112; at 60 s it goes.
    ASSERT_TRUE(Recv(355, {Num(9), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}));
    ASSERT_TRUE(Recv(357, {Num(9), Num(0), Num(1), loopsrv::Text(u"Sword"), Num(0)}));
    ForgetSent();
    Do([] { GmViewLastTradeSet(); });
    Run(59000);
    Do([&] { GmViewDropItem(View(), 9); });
    const u32 box = FrameGetChild(View(), kGmChildConfirm);
    ASSERT_NE(box, 0u) << "asked";
    EXPECT_EQ(FrameGetUserValue(box), 9u);
    EXPECT_TRUE(AllSent(51).empty());
    Run(1000);
    Do([&] { GmViewDropItem(View(), 9); });
    ExpectSent(51, {9});
}

TEST_F(GmViewInputTest, TheWorldMapKeyWorksWhileTheMapTakesEveryOtherKey) {
    Enter();
    Action(140);
    Run(400);
    ASSERT_EQ(GmViewWorldMapBlocksInput(), 1u);
    Action(138);
    EXPECT_EQ(FrameGetChild(View(), kGmChildWindowFirst + 8), 0u) << "ignored under the map";
    Action(140);
    Run(400);
    EXPECT_EQ(GmViewWorldMapBlocksInput(), 0u);
}

TEST_F(GmViewInputTest, WindowKeysToggleTheirRows) {
    Enter();
    struct Case {
        u32 action, row;
    };
    const Case cases[] = {{138, 8}, {139, 17}, {142, 39}, {185, 13}, {186, 14}, {228, 16}};
    for (const Case& c : cases) {
        Action(c.action);
        const u32 open = FrameGetChild(View(), kGmChildWindowFirst + c.row);
        EXPECT_TRUE(open && FrameIsVisible(open)) << c.action << " opens";
        Action(c.action);
        Run(16);
        const u32 child = FrameGetChild(View(), kGmChildWindowFirst + c.row);
        EXPECT_TRUE(child == 0 || !FrameIsVisible(child)) << c.action << " closes";
    }
    // On a map of map type 4 the start-menu entry of "MapWindow" is greyed
    // out, and its key 182 does nothing.
    Action(182);
    EXPECT_NE(FrameGetChild(View(), kGmChildWindowFirst + 23), 0u) << "182 opens the map window";
    Action(182);
    Run(16);
    Do([] {
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(12), sizeof row);
        row[3] = 4;
        ConstMissionSetForTest(12, row);
    });
    Action(182);
    const u32 map = FrameGetChild(View(), kGmChildWindowFirst + 23);
    EXPECT_TRUE(map == 0 || !FrameIsVisible(map));
}

TEST_F(GmViewInputTest, MovementActionsReachTheWalkAndCloseNothingElse) {
    Enter();
    ActionDown(146);
    Run(16);
    EXPECT_EQ(GmWalkGetView().lastStrafe, 1);
    ActionDown(145);
    Run(16);
    EXPECT_EQ(GmWalkGetView().lastStrafe, -1) << "the latest strafe wins";
    ActionUp(145);
    ActionUp(146);
    Run(32);
    EXPECT_EQ(GmWalkGetView().lastStrafe, 0);
}

// The fifth default action in a map of type 7 or 11 shows the hint, unless
// the customise screen hides the hint child.
TEST_F(GmViewInputTest, EveryFifthDefaultActionShowsTheHint) {
    MakeHintMap(true);
    Enter();
    AddOther();
    Do([] {
        if (!AvViewsShown()) AvShowAll();
        GmCoreActionSetDefaultForTest(0);
        FrameCreate(UiRootGet(), 0, 90, HintListenerProc, 0, nullptr);
    });
    s_allegiance = 1;
    for (u32 i = 1; i <= 4; ++i) Select(3, kOther);
    EXPECT_TRUE(s_hints.empty()) << "four actions";
    Select(3, kOther);
    ASSERT_EQ(s_hints.size(), 1u) << "the fifth";
    EXPECT_EQ(s_hints[0], (std::vector<u32>{0x10000000, 2243, 0, 15000, 18}));
    EXPECT_EQ(Performed().size(), 5u) << "each one acts";
    for (u32 i = 1; i <= 4; ++i) Select(3, kOther);
    EXPECT_EQ(s_hints.size(), 1u) << "the count starts again";
    Do([&] { GmViewChildSetHidden(View(), 94, 0, kGmHideCustomise); });
    Select(3, kOther);
    EXPECT_EQ(s_hints.size(), 1u) << "hidden by the customise screen";
}

// Held keys through the window layer.
class GmViewKeyTest : public GmViewInputTest {
protected:
    GmViewKeyTest() { layOut = true; }
};

// With the key of action 148 held, acting on an agent also calls it as the
// target (41, kind 10 for a view without flag 0x10).
TEST_F(GmViewKeyTest, ActingWhileTheCallKeyIsHeldCallsTheTarget) {
    Enter();
    AddOther();
    Do([] {
        if (!AvViewsShown()) AvShowAll();
        GmCoreActionSetDefaultForTest(6);
        AvSetHover(kOther);
    });
    Action(128);
    EXPECT_TRUE(AllSent(41).empty()) << "not held";
    Bind(148, 'N');
    KeyDown('N');
    Run(16);
    Action(128);
    const auto calls = AllSent(41);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fields[0].num, 10u);
    EXPECT_EQ(calls[0].fields[1].num, kOther);
    KeyUp('N');
    Run(16);
}

// Releasing one strafe key while the other is held strafes the other way.
TEST_F(GmViewKeyTest, ReleasingAStrafeKeyFallsBackToTheHeldOne) {
    Enter();
    Bind(kGmWalkStrafeLeft, 'Q');
    Bind(kGmWalkStrafeRight, 'E');
    KeyDown('E');
    Run(32);
    EXPECT_EQ(GmWalkGetView().lastStrafe, 1);
    KeyDown('Q');
    Run(32);
    EXPECT_EQ(GmWalkGetView().lastStrafe, -1) << "the latest strafe wins";
    KeyUp('Q');
    Run(32);
    EXPECT_EQ(GmWalkGetView().lastStrafe, 1) << "right is still held";
    KeyUp('E');
    Run(32);
    EXPECT_EQ(GmWalkGetView().lastStrafe, 0);
}

}  // namespace
}  // namespace kvtest
