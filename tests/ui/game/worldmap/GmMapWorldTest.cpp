// The world map frame: the camera between detail and overview, a short
// press that zooms out and a move that pans, the zoom back in, and travel
// through the game frame's notifications.

#include "../../GameUi.h"

#include <cmath>
#include <cstring>

#include "avatars/AvApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "const/ConstMission.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "engine/controls/CtlBtn.h"
#include "prefs/PrApi.h"
#include "ui/UiGame.h"
#include "ui/UiMsg.h"
#include "ui/game/worldmap/GmMapInfo.h"
#include "ui/game/worldmap/GmMapWorld.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

// Tests may override this map's row and those of maps 1 and 2; the fixture's TearDown drops all
// three.
constexpr u32 kMap = 0;  // the test map, region 2 (6144 x 4608 units: a large region)

TEST(GmMapCamera, DetailShowsAUnitAPixelAndTheOverviewTheWholeRegion) {
    const u32 region[4] = {0, 0, 6144, 4608};
    CMapCamera c(region);
    c.SetFrameSize(800, 600);
    const float at[2] = {1000, 1000};
    // The frame shows 800 x 600 units around the target, so the left edge is 1000 - 400 = 600.
    c.SetTarget(at, true);
    const float* v = c.ViewRect();
    EXPECT_FLOAT_EQ(v[2] - v[0], 800);
    EXPECT_FLOAT_EQ(v[3] - v[1], 600);
    EXPECT_FLOAT_EQ(v[0], 600);
    EXPECT_FLOAT_EQ(c.ZoomHint(), 1);
    // At blend 0 the height of 4608 fills 600 pixels, and the width is then 4608 * 800 / 600 =
    // 6144, the whole region, with its middle at 3072.
    c.SetBlend(0);
    v = c.ViewRect();
    EXPECT_FLOAT_EQ(v[3] - v[1], 4608) << "wider than tall: the region's height fills the frame";
    EXPECT_FLOAT_EQ((v[0] + v[2]) / 2, 3072);
    // Targets stay inside the region by half the frame.
    struct Case {
        float x, y, tx, ty;
    };
    // The blend is still 0 here, yet the limits are those of the detail view: x from 400 to 6144 -
    // 400 = 5744, y from 300 to 4608 - 300 = 4308.
    for (const Case k : {Case{0, 0, 400, 300}, Case{99999, 99999, 5744, 4308}, Case{3000, 2000, 3000, 2000}}) {
        const float p[2] = {k.x, k.y};
        c.SetTarget(p, false);
        EXPECT_FLOAT_EQ(c.Target()[0], k.tx);
        EXPECT_FLOAT_EQ(c.Target()[1], k.ty);
    }
    const float nan[2] = {std::nanf(""), 0};
    // A target that is not a number is dropped whole, so the 3000 of the last case stays.
    c.SetTarget(nan, true);
    EXPECT_FLOAT_EQ(c.Target()[0], 3000);
}

class GmMapWorldTest : public GameUi {
protected:
    GmMapWorldTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(kMap, 0, 7);
    }
    // The rows and the unlocked list are set outside the fixture's own members and would otherwise
    // reach the next test.
    void TearDown() override {
        for (u32 map : {0u, 1u, 2u}) ConstMissionSetForTest(map, nullptr);
        ChCliSetUnlockedMapsForTest(nullptr);
        GameUi::TearDown();
    }
    // Changes words of a map's row.
    void Row(u32 map, std::initializer_list<std::pair<u32, u32>> words) {
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(map), sizeof row);
        for (const auto& [i, v] : words) row[i] = v;
        ConstMissionSetForTest(map, row);
    }
    // Whether the frame has a cursor of its own (the test archive may not hold
    // its picture).
    bool HasCursor(u32 frame) {
        bool on = false;
        Do([&] { on = FrFrameFromId(frame)->cursor.slot != nullptr; });
        return on;
    }
    // Uses the same toggle as Open, so it closes only a map that is open. The 400 ms let the
    // closing run before a test opens the map again.
    void Close() {
        Do([&] { GmViewWorldMapToggle(View()); });
        Run(400);
    }
    // Expects the map to be closed, since the toggle would otherwise close it. Returns 0 if no map
    // frame is there after 400 ms.
    u32 Open() {
        Do([&] { GmViewWorldMapToggle(View()); });
        Run(400);
        u32 frame = 0;
        Do([&] { frame = FrameGetChild(View(), kGmChildWorldMap); });
        return frame;
    }
    // The camera in the result is a pointer to the live one, not a copy. A value needed for a
    // later comparison has to be read out before the map moves on.
    GmMapWorldState State(u32 frame) {
        GmMapWorldState s{};
        Do([&] { EXPECT_TRUE(GmMapWorldGetState(frame, &s)); });
        return s;
    }
    // x and y run from -1 to 1 with 0 in the middle. button is an index and held a bit mask, so
    // button 0 goes with 1 and button 2 with 4.
    void Mouse(u32 frame, u32 code, float x, float y, u32 button, u32 held) {
        const FrMouseMsg e{button, 0, x, y, 1, held, 0};
        Do([&] { FrMsgSend(FrFrameFromId(frame), code, uintptr_t(&e), 0); });
    }
};

TEST_F(GmMapWorldTest, AShortPressZoomsOutAClickZoomsBackInAndAMovePans) {
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    GmMapWorldState s = State(frame);
    EXPECT_EQ(s.large, 1u);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldDetail)) << "the player stands in the region";
    Do([&] { EXPECT_NE(FrameGetChild(frame, kGmMapWorldPlayer), 0u) << "the player's icon"; });
    // Held 0.2 s without moving: out to the overview over 0.4 s.
    Mouse(frame, FrMsgMouseDown, 0, 0, 0, 1);
    // 250 ms passes the 0.2 s hold, so the zoom out has started before the button comes up; the
    // release does not stop it.
    Run(250);
    s = State(frame);
    EXPECT_TRUE(s.zoom == kGmMapWorldZoomingOut || s.zoom == kGmMapWorldOverview) << s.zoom;
    Mouse(frame, FrMsgMouseUp, 0, 0, 0, 0);
    Run(500);
    s = State(frame);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldOverview));
    EXPECT_EQ(s.tagPhase, 2u);
    EXPECT_FLOAT_EQ(s.camera->Blend(), 0);
    // A click zooms back in toward the point.
    Mouse(frame, FrMsgMouseDown, 0.5f, 0.5f, 0, 1);
    Mouse(frame, FrMsgMouseUp, 0.5f, 0.5f, 0, 0);
    // 100 ms is a quarter of the 0.4 s zoom, so the blend must lie strictly between its ends.
    Run(100);
    s = State(frame);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldZoomingIn));
    EXPECT_GT(s.camera->Blend(), 0);
    EXPECT_LT(s.camera->Blend(), 1);
    Run(500);
    s = State(frame);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldDetail));
    EXPECT_EQ(s.tagPhase, 0u);
    // A press that moves 3 pixels or more pans instead.
    const float before = s.camera->Target()[0];
    Mouse(frame, FrMsgMouseDown, 0, 0, 0, 1);
    Mouse(frame, FrMsgMouseMove, 0.2f, 0, 0, 1);
    s = State(frame);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldDragging));
    // Holding for 300 ms, longer than the press that zooms out, shows that the move has cancelled
    // that hold.
    Run(300);
    Mouse(frame, FrMsgMouseUp, 0.2f, 0, 0, 0);
    s = State(frame);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldDetail)) << "no zoom out after a pan";
    // The pointer went right, so the view's target goes left and x falls.
    EXPECT_LT(s.camera->Target()[0], before) << "the map follows the pointer";
}

TEST_F(GmMapWorldTest, TravelUsesTheGameFramesNotificationsAndClosesHalfASecondLater) {
    // Static because the frame procedure below captures nothing and can reach only statics. They
    // outlive the test, so they are emptied before use.
    static std::vector<u32> s_heard;
    static std::vector<s32> s_record;
    s_heard.clear();
    s_record.clear();
    Do([&] {
        FrameCreate(UiRootGet(), 0, 92,
                    [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
                        // The listener signs up when it is attached, before the map is opened, so
                        // it hears what the travel sends.
                        if (info->code == FrMsgAttach)
                            // 0x10000078 has no name: nothing raises it.
                            for (u32 c : {UI_MSG_TRAVEL_DISTRICT, UI_MSG_TRAVEL_KEY, UI_MSG_CINEMATIC_PLAYING,
                                          UI_MSG_CINEMATIC_COMMAND, UI_MSG_CINEMATIC_COMMAND + 1})
                                FrameRegisterNotify(info->frameId, c);
                        if (info->code >= 0x10000000) {
                            s_heard.push_back(info->code);
                            if (info->code == UI_MSG_TRAVEL_DISTRICT && w) {
                                const auto* r = reinterpret_cast<const s32*>(w);
                                // The four words are copied out during the message instead of
                                // keeping the sender's pointer.
                                s_record.assign(r, r + 4);
                            }
                            return 0;
                        }
                        return FrameDefProc(info, w, l);
                    },
                    0, nullptr);
    });
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    // The arguments are map, language, region, district, while the record carries the region
    // before the language: 3, 2 goes in and 2, 3 comes out.
    Do([&] { GmMapWorldTravel(frame, 1, 3, 2, 0); });
    EXPECT_EQ(s_heard, std::vector<u32>{UI_MSG_TRAVEL_DISTRICT});
    EXPECT_EQ(s_record, (std::vector<s32>{1, 2, 3, 0})) << "map, region, language, district";
    // Hostile map ids go nowhere.
    Do([&] { GmMapWorldTravel(frame, 877, 0, 0, 0); });
    Do([&] { GmMapWorldTravel(frame, 0xFFFFFFFF, 0, 0, 0); });
    EXPECT_EQ(s_heard.size(), 1u);
    // 400 ms is short of the half second, so the map must still be open; 200 more make 600 and
    // pass it.
    Run(400);
    Do([&] { EXPECT_EQ(FrameGetUserValue(FrameGetChild(View(), kGmChildWorldMap)), u32(kGmMapOpen)); });
    Run(200);
    u32 state = 9;
    Do([&] {
        const u32 map = FrameGetChild(View(), kGmChildWorldMap);
        // The frame may already be gone by now, which counts as closing too.
        state = map ? FrameGetUserValue(map) : kGmMapClosing;
    });
    EXPECT_EQ(state, u32(kGmMapClosing)) << "0.5 s after the travel the map closes";
}

TEST_F(GmMapWorldTest, HostilePayloadsChangeNothingAndEndNothing) {
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    const ChCliQuestNotice far{99, {__builtin_inff(), -__builtin_inff(), 0, 0}, 5000, 0};
    const ChCliQuestNotice noMap{98, {100, 100, 0, 0}, 0xFFFFFFFF, 0};
    const u32 unknown = 12345, hall = 4000;
    struct Case {
        u32 code;
        uintptr_t payload;
    };
    // Null payloads, a position at infinity, map numbers without a map and an unknown quest. Time
    // runs after each, so a rebuild in a later frame is covered as well.
    const Case cases[] = {
        {UI_MSG_EXPLORED_CHANGED, 0},        {UI_MSG_GUILD_UPDATED, 0},
        {UI_MSG_GUILD_CLEARED, 0},           {UI_MSG_GUILD_HALL_MAP, uintptr_t(&hall)},
        {UI_MSG_GUILD_HALLS_READY, 0},       {UI_MSG_QUEST_SET, 0},
        {UI_MSG_QUEST_MOVED, uintptr_t(&far)}, {UI_MSG_QUEST_ACTIVATED, uintptr_t(&noMap)},
        {UI_MSG_QUEST_REMOVED, 0},           {UI_MSG_QUEST_REMOVED, uintptr_t(&unknown)},
        {UI_MSG_QUEST_ACTIVE_CLEARED, 0},
    };
    for (const Case& c : cases) {
        Notify(c.code, c.payload);
        Run(20);
    }
    const float inf = __builtin_inff();
    // Infinite and not-a-number pointer positions go through the press and pan handling. The press
    // is not released, and 20 ms is too short for the hold to run out.
    Mouse(frame, FrMsgMouseDown, inf, -inf, 0, 1);
    Mouse(frame, FrMsgMouseMove, std::nanf(""), 0, 0, 1);
    Run(20);
    // The same id shows that the map was not closed and reopened on the way.
    Do([&] { EXPECT_EQ(FrameGetChild(View(), kGmChildWorldMap), frame); });
}

TEST_F(GmMapWorldTest, ThePanelsTravelGoesWithTheDistrictItChose) {
    static std::vector<s32> s_record;
    s_record.clear();
    Do([&] {
        FrameCreate(UiRootGet(), 0, 93,
                    [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
                        if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_TRAVEL_DISTRICT);
                        if (info->code == UI_MSG_TRAVEL_DISTRICT && w) {
                            const auto* r = reinterpret_cast<const s32*>(w);
                            s_record.assign(r, r + 4);
                            // Returning here keeps the travel request from the default procedure;
                            // other messages fall through to it.
                            return 0;
                        }
                        return FrameDefProc(info, w, l);
                    },
                    0, nullptr);
        // Stored before the panel is made, so the panel finds them as the player's choice:
        // language 4 and region 2 come back in the record, with district 0.
        PrSetNumber(kUiPrefDistrictLanguage, 4);
        PrSetNumber(kUiPrefDistrictRegion, 2);
    });
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    u32 panel = 0;
    Do([&] {
        // The creation data lives only inside this lambda, so the panel has to take what it needs
        // while it is being created.
        const GmMapInfoCreate c{1, {100, 100}};
        panel = FrameCreate(frame, 0, kGmMapWorldInfo, GmMapInfoProc, uintptr_t(&c), nullptr);
    });
    ASSERT_NE(panel, 0u);
    Run(20);
    Do([&] { CtlBtnClick(FrameGetChild(panel, kGmMapInfoTravel)); });
    EXPECT_EQ(s_record, (std::vector<s32>{1, 2, 4, 0})) << "map, region, language, any district";
    Run(20);
    Do([&] { EXPECT_FALSE(FrameIsValid(panel)) << "the panel goes once the travel is asked for"; });
}

// Key 84 with Ctrl and Shift sends the world point under the pointer, and
// only where the entry allows it (bit 4 of 373) when the map was opened.
TEST_F(GmMapWorldTest, CtrlShiftKey84SendsThePointUnderThePointerWhereTheEntryAllows) {
    struct Case {
        u32 entryBits, modifiers;
        bool sent;
    };
    for (const Case c : {Case{4, 0x6, true}, Case{4, 0x2, false}, Case{0, 0x6, false}}) {
        SCOPED_TRACE(c.entryBits * 16 + c.modifiers);
        // Sent before Open because the map goes by the entry bits it finds on opening. This is why
        // the map is closed and opened again for each case.
        ASSERT_TRUE(Recv(373, {loopsrv::Num(c.entryBits)}));
        const u32 frame = Open();
        ASSERT_NE(frame, 0u);
        // The player's icon stands on the player's point.
        FrRectF icon{};
        Vec3 at{};
        Do([&] {
            icon = FrameGetClipRect(FrameGetChild(frame, kGmMapWorldPlayer));
            AvGetPosition(&at, ChCliGetOwnAgentId());
        });
        // The key message carries no position, so the pointer is moved first and given a frame to
        // arrive.
        Move((icon.x0 + icon.x1) / 2, (icon.y0 + icon.y1) / 2);
        Run(16);
        ForgetSent();
        KeyDown(84, c.modifiers);
        KeyUp(84, c.modifiers);
        Run(16);
        EXPECT_EQ(WasSent(79), c.sent);
        for (const loopsrv::Msg& m : sent) {
            // Only a message 79 whose first field holds two floats is measured. In the cases that
            // must send nothing the loop finds none.
            if (m.code != 79 || m.fields.empty() || m.fields[0].bytes.size() < 8) continue;
            float p[2];
            std::memcpy(p, m.fields[0].bytes.data(), 8);
            // 96 world units are one map unit, which is one pixel in the detail view, so the
            // pointer may be off by that much.
            EXPECT_NEAR(p[0], at.x, 96);
            EXPECT_NEAR(p[1], at.y, 96);
        }
        Do([&] { GmViewWorldMapToggle(View()); });
        Run(400);
    }
}

// Region 1 is 1250 units a side: nothing to zoom out to.
TEST_F(GmMapWorldTest, ASmallRegionStaysInDetailWithNoZoomCursorOrTimer) {
    // Word 1 is the region. It is changed before Open, because the map settles on large or small
    // when it is opened.
    Row(kMap, {{1, 1}});
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    GmMapWorldState s = State(frame);
    EXPECT_EQ(s.large, 0u);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldDetail));
    EXPECT_FALSE(HasCursor(frame)) << "no zoom cursor";
    // Held well past 0.2 s: no zoom out.
    Mouse(frame, FrMsgMouseDown, 0, 0, 0, 1);
    Run(300);
    s = State(frame);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldDetail));
    EXPECT_FLOAT_EQ(s.camera->Blend(), 1);
    Mouse(frame, FrMsgMouseUp, 0, 0, 0, 0);
    Run(20);
    EXPECT_EQ(State(frame).zoom, u32(kGmMapWorldDetail));
    // A right-button drag shows the grab cursor and leaves no cursor behind.
    Mouse(frame, FrMsgMouseDown, 0, 0, 2, 4);
    EXPECT_EQ(State(frame).zoom, u32(kGmMapWorldDragging));
    EXPECT_TRUE(HasCursor(frame));
    Mouse(frame, FrMsgMouseUp, 0, 0, 2, 0);
    EXPECT_EQ(State(frame).zoom, u32(kGmMapWorldDetail));
    EXPECT_FALSE(HasCursor(frame));
}

// Maps 1 and 2 of the region become guild halls beside the player: only the
// own guild's hall gets a tag, and only once the guild has one.
TEST_F(GmMapWorldTest, AGuildHallTagShowsOnlyForTheOwnHall) {
    // One word of bits, a bit for each map: 0x7 unlocks maps 0, 1 and 2. The setter takes a
    // pointer, so the vector is static and outlives the test body.
    static const std::vector<u32> unlocked = {0x7};
    ChCliSetUnlockedMapsForTest(&unlocked);
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    const float* centre = State(frame).camera->Centre();
    const u32 x = u32(centre[0]), y = u32(centre[1]);
    // Places the halls 20 and 40 units right of the view's centre, so neither can be missing for
    // lying out of view.
    for (u32 map : {1u, 2u}) Row(map, {{3, 4}, {4, 0}, {16, x + 20 * map}, {17, y}});
    const auto tags = [&] {
        std::vector<bool> out;
        Do([&] {
            for (u32 map : {1u, 2u}) out.push_back(FrameGetChild(frame, kGmMapWorldTagFirst + map) != 0);
        });
        return out;
    };
    // The rows changed after the map was built, so a notification is needed to make the tags
    // again.
    Notify(UI_MSG_GUILD_UPDATED, 0);
    Run(4);
    EXPECT_EQ(tags(), (std::vector<bool>{false, false})) << "no guild, no hall";
    const loopsrv::Field key = loopsrv::Bytes(std::vector<u8>(16, 0xA1));
    std::vector<loopsrv::Field> guild = {loopsrv::Num(4), key, loopsrv::Text(u"Order"), loopsrv::Text(u"ORD"),
                                         loopsrv::Num(50)};
    // The guild arrives as number 4 with its key, message 284 then names the same number and key
    // for the player, and 306 gives the hall's map.
    for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u, 3u, 10u, 0u}) guild.push_back(loopsrv::Num(w));
    ASSERT_TRUE(Recv(292, guild));
    ASSERT_TRUE(Recv(284, {loopsrv::Num(4), key, loopsrv::Num(1)}));
    ASSERT_TRUE(Recv(306, {loopsrv::Num(2)}));
    Run(4);
    Do([&] { ASSERT_EQ(GuCliGetHallMap(), 2u); });
    EXPECT_EQ(tags(), (std::vector<bool>{false, true})) << "the own hall only";
    // No notification is sent by hand this time: the message alone has to move the tag from map 2
    // to map 1.
    ASSERT_TRUE(Recv(306, {loopsrv::Num(1)}));
    Run(4);
    EXPECT_EQ(tags(), (std::vector<bool>{true, false})) << "the hall moved";
}

// The map window over a map that lies outside the region (below its bottom)
// opens with the world map when it was open last time.
TEST_F(GmMapWorldTest, PreferenceFlag70ReopensTheMapWindow) {
    struct Case {
        bool outside;
        u32 flag;
        bool button, window;
    };
    for (const Case c : {Case{true, 1, true, true}, Case{true, 0, true, false}, Case{false, 1, false, false}}) {
        SCOPED_TRACE(c.outside * 2 + c.flag);
        // The rectangle starts at y = 5000, below the region's bottom at 4608, so the region's map
        // cannot show it. The else branch puts back the map's own row, for which neither button
        // nor window appears even with the flag set.
        if (c.outside) Row(kMap, {{16, 300}, {17, 5100}, {18, 100}, {19, 5000}, {20, 500}, {21, 5200}, {22, 100},
                                  {23, 5000}, {24, 500}, {25, 5200}});
        else ConstMissionSetForTest(kMap, nullptr);
        // Set before Open, since the flag is acted on when the map opens.
        Do([&] { PrSetFlag(70, c.flag); });
        const u32 frame = Open();
        ASSERT_NE(frame, 0u);
        Do([&] {
            EXPECT_EQ(FrameGetChild(frame, kGmMapWorldWindowButton) != 0, c.button);
            EXPECT_EQ(FrameGetChild(frame, kGmMapWorldWindow) != 0, c.window);
        });
        if (c.button) {
            // The button toggles the window and the flag with it.
            Do([&] { CtlBtnClick(FrameGetChild(frame, kGmMapWorldWindowButton)); });
            Run(4);
            Do([&] {
                EXPECT_EQ(FrameGetChild(frame, kGmMapWorldWindow) != 0, !c.window);
                EXPECT_EQ(PrGetFlag(70), c.window ? 0u : 1u);
            });
        }
        Close();
    }
    // The last click may have left the flag changed, so it is cleared for later tests.
    Do([] { PrSetFlag(70, 0); });
}

// Each step of either zoom: the blend is the smooth-step of the progress
// (reversed going out) and the tag phase changes at its fixed points.
TEST_F(GmMapWorldTest, TheZoomFollowsTheSmoothStepAndTheTagPhases) {
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    // At a quarter of the way in, 0.0625 * 2.5 = 0.15625. Going out the progress is turned round
    // first: smooth(1 - 0.25) = 0.5625 * 1.5 = 0.84375.
    const auto smooth = [](float t) { return t * t * (3 - 2 * t); };
    struct Way {
        const char* name;
        u32 state, end;
        float first, second;  // where the phase steps
        u32 phases[3];
    };
    // The order matters: the way in starts from the overview that the way out leaves behind.
    const Way ways[] = {
        {"out", kGmMapWorldZoomingOut, kGmMapWorldOverview, 0.2f, 0.6f, {0, 1, 2}},
        {"in", kGmMapWorldZoomingIn, kGmMapWorldDetail, 0.4f, 0.8f, {2, 1, 0}},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        if (w.state == kGmMapWorldZoomingOut) {
            Mouse(frame, FrMsgMouseDown, 0, 0, 0, 1);
            Run(200);
            Mouse(frame, FrMsgMouseUp, 0, 0, 0, 0);
        } else {
            Mouse(frame, FrMsgMouseDown, 0.5f, 0.5f, 0, 1);
            Mouse(frame, FrMsgMouseUp, 0.5f, 0.5f, 0, 0);
        }
        u32 steps = 0, seen = 0;
        // A zoom takes about 400 / 16 = 25 rounds. The limit of 100 ends the loop if the end state
        // is never reached, and the checks after it then fail. The continue below still counts a
        // round and reads the state again.
        for (GmMapWorldState s = State(frame); s.zoom != w.end && steps < 100; ++steps, s = State(frame)) {
            if (s.zoom == kGmMapWorldDetail && w.state == kGmMapWorldZoomingOut) {
                Run(16);  // the hold has not run out yet
                continue;
            }
            ASSERT_EQ(s.zoom, w.state);
            const float p = s.progress;
            const float want = w.state == kGmMapWorldZoomingOut ? smooth(1 - p) : smooth(p);
            // The blend is compared only once the progress has left 0, and only such steps are
            // counted.
            if (p > 0) {
                EXPECT_NEAR(s.camera->Blend(), want, 1e-5f) << p;
                ++seen;
            }
            // Going out, progress 0.3 lies between 0.2 and 0.6 and asks for phase 1; going in, it
            // is below 0.4 and still asks for phase 2.
            EXPECT_EQ(s.tagPhase, w.phases[p < w.first ? 0 : p < w.second ? 1 : 2]) << p;
            Run(16);
        }
        EXPECT_GT(seen, 10u) << "a step every frame over 0.4 s";
        const GmMapWorldState s = State(frame);
        EXPECT_EQ(s.zoom, w.end);
        EXPECT_FLOAT_EQ(s.camera->Blend(), w.state == kGmMapWorldZoomingOut ? 0 : 1);
        EXPECT_EQ(s.tagPhase, w.phases[2]);
        EXPECT_TRUE(HasCursor(frame));
    }
}

// In detail tags are rebuilt only for places near the view (200 pixels to
// the sides, 100 above and below); the zoom out rebuilds them all.
TEST_F(GmMapWorldTest, TagsAreRebuiltWithClippingInDetailAndWithoutOnTheWayOut) {
    static const std::vector<u32> unlocked = {0x7};
    ChCliSetUnlockedMapsForTest(&unlocked);
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    float v[4];
    const GmMapWorldState st = State(frame);
    Do([&] {
        const float* r = st.camera->ViewRect();
        // The numbers are copied because the pointer leads into the live camera.
        std::copy(r, r + 4, v);
    });
    const float midX = (v[0] + v[2]) / 2, midY = (v[1] + v[3]) / 2;
    struct Case {
        float x, y;
        bool tagged;
    };
    // In detail a unit is a pixel, so the offsets are read directly as pixels: 150 and 250 lie on
    // either side of the 200 limit, 50 and 150 on either side of the 100 limit.
    const Case cases[] = {
        {v[2] + 150, midY, true},  {v[2] + 250, midY, false}, {v[0] - 150, midY, true},
        {v[0] - 250, midY, false}, {midX, v[3] + 50, true},   {midX, v[1] - 150, false},
    };
    const auto tagged = [&](u32 map) {
        bool on = false;
        Do([&] { on = FrameGetChild(frame, kGmMapWorldTagFirst + map) != 0; });
        return on;
    };
    for (const Case& c : cases) {
        // The row words are unsigned, so a negative place could not be stored in them.
        ASSERT_TRUE(c.x >= 0 && c.y >= 0) << "the view lies too near the region's corner";
        // Casting drops the fraction, which moves the place by less than a unit and cannot carry
        // it over a limit 50 units away.
        Row(1, {{3, 5}, {4, 0}, {16, u32(c.x)}, {17, u32(c.y)}});
        // Map 2 in the middle of the view is the control: if it has no tag either, the rebuild
        // itself did not happen.
        Row(2, {{3, 5}, {4, 0}, {16, u32(midX)}, {17, u32(midY)}});
        Notify(UI_MSG_GUILD_UPDATED, 0);
        Run(4);
        EXPECT_EQ(tagged(1), c.tagged) << c.x << "," << c.y;
        EXPECT_TRUE(tagged(2)) << "in the view";
    }
    // The far place of the last case gets its tag as the zoom out starts.
    ASSERT_FALSE(tagged(1));
    Mouse(frame, FrMsgMouseDown, 0, 0, 0, 1);
    Run(250);
    Mouse(frame, FrMsgMouseUp, 0, 0, 0, 0);
    // Leaving detail is what lifts the clipping. No notification is sent, so the tag found next
    // comes from the zoom's own rebuild.
    ASSERT_NE(State(frame).zoom, u32(kGmMapWorldDetail));
    EXPECT_TRUE(tagged(1));
    EXPECT_TRUE(tagged(2));
}

}  // namespace
}  // namespace kvtest
