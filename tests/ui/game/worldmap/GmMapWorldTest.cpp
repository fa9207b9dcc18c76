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

constexpr u32 kMap = 0;  // the test map, region 2 (6144 x 4608 units: a large region)

TEST(GmMapCamera, DetailShowsAUnitAPixelAndTheOverviewTheWholeRegion) {
    const u32 region[4] = {0, 0, 6144, 4608};
    CMapCamera c(region);
    c.SetFrameSize(800, 600);
    const float at[2] = {1000, 1000};
    c.SetTarget(at, true);
    const float* v = c.ViewRect();
    EXPECT_FLOAT_EQ(v[2] - v[0], 800);
    EXPECT_FLOAT_EQ(v[3] - v[1], 600);
    EXPECT_FLOAT_EQ(v[0], 600);
    EXPECT_FLOAT_EQ(c.ZoomHint(), 1);
    c.SetBlend(0);
    v = c.ViewRect();
    EXPECT_FLOAT_EQ(v[3] - v[1], 4608) << "wider than tall: the region's height fills the frame";
    EXPECT_FLOAT_EQ((v[0] + v[2]) / 2, 3072);
    // Targets stay inside the region by half the frame.
    struct Case {
        float x, y, tx, ty;
    };
    for (const Case k : {Case{0, 0, 400, 300}, Case{99999, 99999, 5744, 4308}, Case{3000, 2000, 3000, 2000}}) {
        const float p[2] = {k.x, k.y};
        c.SetTarget(p, false);
        EXPECT_FLOAT_EQ(c.Target()[0], k.tx);
        EXPECT_FLOAT_EQ(c.Target()[1], k.ty);
    }
    const float nan[2] = {std::nanf(""), 0};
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
    u32 Open() {
        Do([&] { GmViewWorldMapToggle(View()); });
        Run(400);
        u32 frame = 0;
        Do([&] { frame = FrameGetChild(View(), kGmChildWorldMap); });
        return frame;
    }
    GmMapWorldState State(u32 frame) {
        GmMapWorldState s{};
        Do([&] { EXPECT_TRUE(GmMapWorldGetState(frame, &s)); });
        return s;
    }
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
    Run(300);
    Mouse(frame, FrMsgMouseUp, 0.2f, 0, 0, 0);
    s = State(frame);
    EXPECT_EQ(s.zoom, u32(kGmMapWorldDetail)) << "no zoom out after a pan";
    EXPECT_LT(s.camera->Target()[0], before) << "the map follows the pointer";
}

TEST_F(GmMapWorldTest, TravelUsesTheGameFramesNotificationsAndClosesHalfASecondLater) {
    static std::vector<u32> s_heard;
    static std::vector<s32> s_record;
    s_heard.clear();
    s_record.clear();
    Do([&] {
        FrameCreate(UiRootGet(), 0, 92,
                    [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
                        if (info->code == FrMsgAttach)
                            // 0x10000078 has no name: nothing raises it.
                            for (u32 c : {UI_MSG_TRAVEL_DISTRICT, UI_MSG_TRAVEL_KEY, UI_MSG_CINEMATIC_PLAYING,
                                          UI_MSG_CINEMATIC_COMMAND, UI_MSG_CINEMATIC_COMMAND + 1})
                                FrameRegisterNotify(info->frameId, c);
                        if (info->code >= 0x10000000) {
                            s_heard.push_back(info->code);
                            if (info->code == UI_MSG_TRAVEL_DISTRICT && w) {
                                const auto* r = reinterpret_cast<const s32*>(w);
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
    Do([&] { GmMapWorldTravel(frame, 1, 3, 2, 0); });
    EXPECT_EQ(s_heard, std::vector<u32>{UI_MSG_TRAVEL_DISTRICT});
    EXPECT_EQ(s_record, (std::vector<s32>{1, 2, 3, 0})) << "map, region, language, district";
    // Hostile map ids go nowhere.
    Do([&] { GmMapWorldTravel(frame, 877, 0, 0, 0); });
    Do([&] { GmMapWorldTravel(frame, 0xFFFFFFFF, 0, 0, 0); });
    EXPECT_EQ(s_heard.size(), 1u);
    Run(400);
    Do([&] { EXPECT_EQ(FrameGetUserValue(FrameGetChild(View(), kGmChildWorldMap)), u32(kGmMapOpen)); });
    Run(200);
    u32 state = 9;
    Do([&] {
        const u32 map = FrameGetChild(View(), kGmChildWorldMap);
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
    Mouse(frame, FrMsgMouseDown, inf, -inf, 0, 1);
    Mouse(frame, FrMsgMouseMove, std::nanf(""), 0, 0, 1);
    Run(20);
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
                            return 0;
                        }
                        return FrameDefProc(info, w, l);
                    },
                    0, nullptr);
        PrSetNumber(kUiPrefDistrictLanguage, 4);
        PrSetNumber(kUiPrefDistrictRegion, 2);
    });
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    u32 panel = 0;
    Do([&] {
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
        Move((icon.x0 + icon.x1) / 2, (icon.y0 + icon.y1) / 2);
        Run(16);
        ForgetSent();
        KeyDown(84, c.modifiers);
        KeyUp(84, c.modifiers);
        Run(16);
        EXPECT_EQ(WasSent(79), c.sent);
        for (const loopsrv::Msg& m : sent) {
            if (m.code != 79 || m.fields.empty() || m.fields[0].bytes.size() < 8) continue;
            float p[2];
            std::memcpy(p, m.fields[0].bytes.data(), 8);
            EXPECT_NEAR(p[0], at.x, 96);
            EXPECT_NEAR(p[1], at.y, 96);
        }
        Do([&] { GmViewWorldMapToggle(View()); });
        Run(400);
    }
}

}  // namespace
}  // namespace kvtest
