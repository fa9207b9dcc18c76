// The map window's view controller: the free view's centre clamp and the
// zoom kept in the game context, the fitted view's fixed scale and centre,
// the glide to the target, screen-to-map, and the window's rectangles.

#include "../../GameUi.h"
#include "../../UiContent.h"
#include "../DialogArt.h"

#include <cmath>

#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "const/ConstMission.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "frames/FrMsg.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"
#include "ui/game/worldmap/GmMapWindow.h"
#include "ui/world/GmContext.h"

namespace kvtest {
namespace {

// The mission row these tests overwrite. An override stays until ConstMissionSetForTest gets a
// null row, so both fixtures that write it drop it again in TearDown.
constexpr u32 kHere = 12;

class GmMapWindowTest : public GameUi {
protected:
    // The zoom lives in the game context and not in the view, so a test that ends at 3.5 would
    // hand that value to whatever reads the context next. The existence check covers a test that
    // ends without a context.
    void TearDown() override {
        Do([] {
            if (GmContextExists()) GmContextGet()->worldMapZoom = 1.0f;
        });
        ConstMissionSetForTest(kHere, nullptr);
        GameUi::TearDown();
    }
    static float Zoom() { return GmContextGet()->worldMapZoom; }
};

TEST_F(GmMapWindowTest, TheFreeViewClampsItsCentreAndKeepsTheZoomInTheGameContext) {
    Do([] {
        // Rectangles are {x0, y0, x1, y1}. The visible half extent is frame size / (2 * scale),
        // and the centre must stay that far inside the clip. At scale 1 it is 200 x 150, so x runs
        // 200..800 and y 150..650; at 3.5 it is 400/7 x 300/7, about 57 x 43.
        const u32 map[4] = {100, 100, 200, 200}, clip[4] = {0, 0, 1000, 800};
        auto view = GmMapWindowViewCreate(false, map, clip);
        view->SetFrameSize(400, 300);
        EXPECT_EQ(view->FollowsPlayer(), 1u);
        struct Case {
            float zoom, scale;
            float point[2], centre[2];
        };
        const Case cases[] = {
            {0.5f, 1, {0, 0}, {200, 150}},       // the zoom stops at 1
            {1, 1, {990, 790}, {800, 650}},
            {1, 1, {500, 400}, {500, 400}},
            {2, 2, {0, 0}, {100, 75}},           // half the extent at twice the scale
            {5, 3.5f, {-1e9f, 1e9f}, {400 / 7.0f, 800 - 300 / 7.0f}},
        };
        for (const Case& c : cases) {
            // The zoom comes first because the centre's limits depend on the scale. A request for
            // 5 is cut to 3.5, and the context receives the cut value, not the request.
            view->SetZoom(c.zoom);
            EXPECT_FLOAT_EQ(view->GetScale(), c.scale);
            EXPECT_FLOAT_EQ(Zoom(), c.scale);
            // With true the centre jumps, so Centre() can be read without a Step. With false
            // Target() takes the clamped point and Step carries the centre there.
            view->SetCentre(c.point, true);
            EXPECT_NEAR(view->Centre()[0], c.centre[0], 1e-3) << c.zoom;
            EXPECT_NEAR(view->Centre()[1], c.centre[1], 1e-3) << c.zoom;
        }
        // A clip rectangle smaller than what the frame shows: its middle.
        const u32 small[4] = {0, 0, 300, 200};
        // The cases above left 3.5 in the context, at which the frame shows only about 114 x 86
        // units. At zoom 1 it shows 400 x 300, more than the 300 x 200 clip, so no range is left
        // to clamp into and the centre falls to (150, 100).
        auto narrow = GmMapWindowViewCreate(false, map, small);
        narrow->SetFrameSize(400, 300);
        narrow->SetZoom(1);  // applies the centre again, at once
        EXPECT_FLOAT_EQ(narrow->Centre()[1], 100);
        const float far[2] = {900, 900};
        narrow->SetCentre(far, false);
        EXPECT_FLOAT_EQ(narrow->Target()[0], 150);
        EXPECT_FLOAT_EQ(narrow->Target()[1], 100);
    });
}

TEST_F(GmMapWindowTest, TheFittedViewStaysOnTheMapAtScaleOneButStoresTheZoom) {
    Do([] {
        const u32 map[4] = {100, 100, 200, 200}, clip[4] = {0, 0, 1000, 800};
        auto view = GmMapWindowViewCreate(true, map, clip);
        view->SetFrameSize(400, 300);
        EXPECT_EQ(view->FollowsPlayer(), 0u);
        // 3.0 is stored as it is and 0.2 as 1.0, the same range the free view keeps, while the
        // drawn scale does not move.
        for (float zoom : {3.0f, 0.2f}) {
            view->SetZoom(zoom);
            EXPECT_EQ(view->GetScale(), 1.0f);
            EXPECT_FLOAT_EQ(Zoom(), std::clamp(zoom, 1.0f, 3.5f));
        }
        const float elsewhere[2] = {900, 700};
        // The requested point has no effect. The map's middle is (150, 150); the frame reaches 200
        // to the sides and 150 up and down, so x is pushed to 200 and y just fits at 150.
        view->SetCentre(elsewhere, false);
        EXPECT_FLOAT_EQ(view->Centre()[0], 200) << "the map's middle, clamped so the frame stays in the clip";
        EXPECT_FLOAT_EQ(view->Centre()[1], 150);
        // Partly off screen to the left and below: the centre moves by half
        // the hidden extent toward what is shown.
        float size[2] = {400, 300}, centre[2] = {150, 150};
        const float drawn[4] = {0.5f, 0.5f, 300.5f, 200.5f};
        // Size and centre are changed in place. 300 x 200 of 400 x 300 is drawn, so 100 is hidden
        // each way: x goes to 150 + 50 = 200, and y to 150 - 50 = 100 because the upper part is
        // the one shown and map y grows downward.
        view->FitToFrame(size, centre, drawn);
        EXPECT_FLOAT_EQ(size[0], 300);
        EXPECT_FLOAT_EQ(size[1], 200);
        EXPECT_FLOAT_EQ(centre[0], 200);
        EXPECT_FLOAT_EQ(centre[1], 100);
    });
}

TEST_F(GmMapWindowTest, TheCentreGlidesToItsTargetAndScreenPointsMapThroughTheScale) {
    Do([] {
        const u32 map[4] = {0, 0, 100, 100}, clip[4] = {0, 0, 4000, 4000};
        auto view = GmMapWindowViewCreate(false, map, clip);
        view->SetFrameSize(400, 300);
        view->SetZoom(2);
        const float start[2] = {1000, 1000}, goal[2] = {2000, 1500};
        // The jump fixes the start before the second call sets the goal, so the loop measures a
        // single glide. The clip is wide enough that neither point is clamped.
        view->SetCentre(start, true);
        view->SetCentre(goal, false);
        float last = view->Centre()[0];
        // 300 steps of 1/60 s make 5 s. x may neither fall between steps nor pass the goal by more
        // than float rounding, so a motion that swings past 2000 fails even if it settles there
        // later.
        for (u32 i = 0; i < 300; ++i) {
            view->Step(1.0f / 60);
            EXPECT_GE(view->Centre()[0], last) << "no overshoot toward a fixed target";
            EXPECT_LE(view->Centre()[0], 2000.001f);
            last = view->Centre()[0];
        }
        EXPECT_NEAR(view->Centre()[0], 2000, 1);
        EXPECT_NEAR(view->Centre()[1], 1500, 1);
        // Screen coordinates run from -1 to 1 across the frame. At scale 2, half of 400 x 300
        // pixels covers 100 x 75 map units.
        float p[2];
        view->ScreenToMap(1, 1, p);  // the upper right corner: y grows downward on the map
        EXPECT_NEAR(p[0], view->Centre()[0] + 100, 1e-3);
        EXPECT_NEAR(p[1], view->Centre()[1] - 75, 1e-3);
    });
}

TEST_F(GmMapWindowTest, TheClipIsTheRegionUnlessTheMapLiesOutsideIt) {
    struct Case {
        std::array<u32, 4> rect;  // the mission's first rectangle
        u32 location[2];
        std::array<u32, 4> map, clip;
    };
    const std::array<u32, 4> region2 = {0, 0, 6144, 4608};
    // In the second case the map starts at x = 6144, the region's right edge. A shared edge is no
    // overlap, so the map's own rectangle becomes the clip. With an all-zero rectangle the
    // location serves as {x, y, x, y}.
    const Case cases[] = {
        {{100, 100, 200, 200}, {0, 0}, {100, 100, 200, 200}, region2},
        {{6144, 10, 6200, 100}, {0, 0}, {6144, 10, 6200, 100}, {6144, 10, 6200, 100}},  // touching only
        {{0, 0, 0, 0}, {300, 400}, {300, 400, 300, 400}, region2},                      // a point
    };
    bool entered = false;
    for (const Case& c : cases) {
        u32 row[kConstMissionWords];
        // The override of the round before is dropped first, so the copy starts from the map's own
        // row and differs only in the words set below.
        ConstMissionSetForTest(kHere, nullptr);
        std::memcpy(row, ConstMissionGet(kHere), sizeof row);
        // Word 1 chooses the region, 16 and 17 hold the location, 18..21 the first rectangle and
        // 22..25 a second one, left at zero here.
        row[1] = 2;
        row[4] &= ~0x40000u;
        row[16] = c.location[0];
        row[17] = c.location[1];
        for (u32 i = 0; i < 4; ++i) row[18 + i] = c.rect[i], row[22 + i] = 0;
        row[26] = 0;
        ConstMissionSetForTest(kHere, row);
        // The first row has to be in place before the world is entered. Later rounds only swap the
        // row, which is enough because GmMapWindowRects answers from the row as it is at the call.
        if (!entered) Travel(kHere, 0);
        entered = true;
        std::array<u32, 4> map{}, clip{};
        Do([&] { GmMapWindowRects(map.data(), clip.data()); });
        EXPECT_EQ(map, c.map);
        EXPECT_EQ(clip, c.clip);
    }
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// The registry's "MapWindow" in the world.
class GmMapWindowFrameTest : public GameUi {
protected:
    // Set in the constructor so that it already holds when SetUp runs.
    GmMapWindowFrameTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kHere), sizeof row);
        row[1] = 2;
        row[4] &= ~0x40000u;
        for (u32 i = 0; i < 4; ++i) row[18 + i] = kRect[i], row[22 + i] = kRect[i];
        row[26] = 0;
        // The row goes in before EnterWorld, so the world starts with this region and rectangle.
        ConstMissionSetForTest(kHere, row);
        EnterWorld(kHere, 1, 7, observer);
    }
    void TearDown() override {
        Do([] {
            if (GmContextExists()) GmContextGet()->worldMapZoom = 1.0f;
        });
        ConstMissionSetForTest(kHere, nullptr);
        GameUi::TearDown();
    }
    // Shows the window through its registry row and finds it as a child of the view, whose child
    // number is that row added to kGmChildWindowFirst. The result is 0 when there is no such
    // child, so callers assert on it first.
    u32 Open(bool sized = true) {
        u32 frame = 0;
        Do([&] {
            GmViewWindowShow(View(), kGmRowMapWindow, 1, 0);
            frame = FrameGetChild(View(), u32(kGmChildWindowFirst) + u32(kGmRowMapWindow));
        });
        Run(32);
        if (frame && sized) {
            // A fixed 400 x 300 gives the pointer positions known distances: at zoom 1 an edge
            // lies 200 or 150 units from the middle.
            const FrSizeMsg size{400, 300, {0, 0, 400, 300}};
            Send(frame, FrMsgSize, &size);
        }
        return frame;
    }
    // A toolkit message as the toolkit delivers it.
    void Send(u32 frame, u32 code, const void* w) {
        // The payload travels as an integer holding its address, so it has to outlive the call.
        Do([&] { FrMsgSend(FrFrameFromId(frame), code, uintptr_t(w), 0); });
    }
    // The flat test map's 6144 world units, well inside region 2.
    static constexpr u32 kRect[4] = {1000, 1000, 1064, 1064};
    u32 observer = 0;  // set by a fixture's constructor
};

TEST_F(GmMapWindowFrameTest, TheRegistryWindowOpensAndTakesHostileNotificationsWhole) {
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    Run(64);
    const ChCliQuestNotice far{99, {__builtin_inff(), -__builtin_inff(), 0, 0}, 5000, 0};
    const u32 unknownQuest = 12345;
    struct Case {
        u32 code;
        uintptr_t payload;
    };
    // A payload of 0 is a null pointer; the others point at locals that live through the loop.
    const Case cases[] = {
        {UI_MSG_EXPLORED_CHANGED, 0},     {UI_MSG_GUILD_HALLS_READY, 0},
        {UI_MSG_QUEST_SET, 0},            {UI_MSG_QUEST_MOVED, uintptr_t(&far)},
        {UI_MSG_QUEST_ACTIVATED, uintptr_t(&far)}, {UI_MSG_QUEST_MARKER, 0},
        {UI_MSG_QUEST_REMOVED, 0},        {UI_MSG_QUEST_REMOVED, uintptr_t(&unknownQuest)},
        {UI_MSG_QUEST_ACTIVE_CLEARED, 0}, {UI_MSG_HERO_MOVE_POINT, 0},
    };
    for (const Case& c : cases) {
        Notify(c.code, c.payload);
        // Time passes after each message so that work put off to a later frame is covered too.
        Run(16);
    }
    // The same id under the same child number means the window was neither closed nor made anew.
    EXPECT_EQ(FrameGetChild(View(), u32(kGmChildWindowFirst) + u32(kGmRowMapWindow)), frame);
}

TEST_F(GmMapWindowFrameTest, CtrlAndShiftSendTheMapPointOnlyWithTheEntryFlag) {
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    struct Case {
        u32 entryBits, modifiers;
        bool sent;
    };
    for (const Case c : {Case{2, 0x6, true}, Case{0, 0x6, false}, Case{2, 0x2, false}}) {
        SCOPED_TRACE(c.entryBits * 16 + c.modifiers);
        // The window is already open when the entry bits change, so they have to be looked up at
        // the click and not kept from the opening.
        ASSERT_TRUE(Recv(373, {loopsrv::Num(c.entryBits)}));
        // Without this, a message 79 from an earlier round would still count.
        ForgetSent();
        // The middle of the window: the player, who stands inside the map.
        const FrMouseMsg down{0, 0, 0, 0, 1, 1, c.modifiers}, up{0, 0, 0, 0, 1, 0, c.modifiers};
        Send(frame, FrMsgMouseDown, &down);
        Send(frame, FrMsgMouseUp, &up);
        EXPECT_EQ(WasSent(79), c.sent);
    }
}

TEST_F(GmMapWindowFrameTest, TheWheelZoomsInHalfStepsBetweenOneAndThreeAndAHalf) {
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    struct Step {
        s32 delta;
        float zoom;
    };
    // A delta of 120 is worth 0.5 and the steps add up: 1 + 0.5 = 1.5, then + 1 = 2.5, then + 5
    // stops at 3.5. The next -120 gives 3.0, so the excess is not remembered; -2400 would take off
    // 10 and stops at 1.
    for (const Step s : {Step{120, 1.5f}, Step{240, 2.5f}, Step{1200, 3.5f}, Step{-120, 3.0f}, Step{-2400, 1.0f}}) {
        const FrMouseMsg wheel{u32(s.delta), 0, 0, 0, 1, 0, 0};
        Send(frame, FrMsgWheel, &wheel);
        float zoom = 0;
        Do([&] { zoom = GmContextGet()->worldMapZoom; });
        EXPECT_FLOAT_EQ(zoom, s.zoom) << s.delta;
    }
}

TEST_F(GmMapWindowFrameTest, ADropIsTakenOnlyInsideTheCurrentMap) {
    const u32 frame = Open();
    ASSERT_NE(frame, 0u);
    // Centred on the player inside the map; the corners lie 200 x 150 units away.
    struct Case {
        float x, y;
        u32 kind;
        u32 answer;  // 9: left alone
    };
    // Offsets of 1 and -1 are corners, far outside a map 64 units wide. For kind 3 the handler
    // does not write an answer, so the 9 put in below survives.
    for (const Case c : {Case{0, 0, 0, 1}, Case{1, 1, 0, 0}, Case{-1, -1, 0, 0}, Case{0, 0, 3, 9}}) {
        u32 accepted = 9;
        const FrDragMsg over{c.x, c.y, c.kind, 0, uintptr_t(&accepted), 0, 0};
        Send(frame, FrMsgDragOver, &over);
        EXPECT_EQ(accepted, c.answer) << c.x << "," << c.y << " kind " << c.kind;
        // The drop is sent even where the drag was refused; the check at the end shows that the
        // window outlasts both.
        const FrDragMsg drop{c.x, c.y, c.kind, 0, 0, 0, 0};
        Send(frame, FrMsgDrop, &drop);
    }
    const float inf = __builtin_inff();
    const FrDragMsg hostile{inf, -inf, 0, 0, 0, 0, 0};
    Send(frame, FrMsgDrop, &hostile);
    EXPECT_EQ(FrameGetChild(View(), u32(kGmChildWindowFirst) + u32(kGmRowMapWindow)), frame);
}

TEST_F(GmMapWindowFrameTest, WithoutASizeMessageTheWindowTakesItsSizeFromItsRectangle) {
    const u32 frame = Open(false);
    ASSERT_NE(frame, 0u);
    Run(2);
    FrRectF r{};
    std::array<float, 2> size{};
    Do([&] {
        r = FrameGetClipRect(frame);
        const CMapWindowView* v = GmMapWindowGetView(frame);
        // A null view ends only the lambda. The size then stays 0 and the comparisons below fail
        // as well.
        ASSERT_NE(v, nullptr);
        size = {v->FrameSize()[0], v->FrameSize()[1]};
    });
    // Two empty extents would compare equal, so the width must first be shown to be real.
    EXPECT_GT(r.x1 - r.x0, 0.0f);
    EXPECT_FLOAT_EQ(size[0], r.x1 - r.x0);
    EXPECT_FLOAT_EQ(size[1], r.y1 - r.y0);
}

TEST_F(GmMapWindowFrameTest, TheTitleNamesTheMapWhenItsRowHasAName) {
    struct Case {
        u32 name, head;
    };
    for (const Case c : {Case{0, 699}, Case{100240, 55784}}) {
        u32 row[kConstMissionWords];
        // Copied from the row SetUp installed, so region and rectangles stay and only the name
        // word changes.
        std::memcpy(row, ConstMissionGet(kHere), sizeof row);
        row[29] = c.name;
        ConstMissionSetForTest(kHere, row);
        graphics.decodes.clear();
        const u32 frame = Open();
        ASSERT_NE(frame, 0u);
        bool found = false;
        for (const std::u16string& d : graphics.decodes) {
            const auto* coded = reinterpret_cast<const u16*>(d.c_str());
            // Strings without the head are skipped, and the last one that has it decides. A named
            // map's title must hold 699 and the name as well; without a name 699 is itself the
            // head.
            if (!CodedHoldsText(coded, c.head)) continue;
            found = CodedHoldsText(coded, 699) && (!c.name || CodedHoldsText(coded, c.name));
        }
        EXPECT_TRUE(found) << c.name;
        // Destroyed so that the next round builds its title anew from the changed row.
        Do([&] { FrameDestroy(frame); });
        Run(2);
    }
}

// An observer's window, placed as the content places it, over a map 1024
// world-map units wide: the map's own picture at scale 2.5 is wider than the
// window shows, so it can be dragged.
class GmMapWindowObserverTest : public GmMapWindowFrameTest {
protected:
    GmMapWindowObserverTest() {
        // Both values are needed by the time the base SetUp enters the world. The width is 2 *
        // 49152 = 98304 world units, and 98304 / 96 = 1024 map units.
        observer = 1;
        flatMapHalfWidth = 49152;  // 32 tiles of the map writer
    }
    void SetUp() override {
        GmMapWindowFrameTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked
        // about here.
        if (HasFatalFailure()) return;
        const std::u16string forms = ContentForms("GmView-Dialog");
        ASSERT_NE(forms.find(u"MapWindow="), std::u16string::npos) << "the content's forms";
        WriteText(kDialogFormsFile, forms);
        Do([] { DialogFormsLoad(); });
    }
};

TEST_F(GmMapWindowObserverTest, ADragHoldsTheViewForSixSecondsThenItFollowsAgain) {
    const u32 frame = Open(false);
    ASSERT_NE(frame, 0u);
    Run(32);
    const CMapWindowView* v = nullptr;
    FrRectF r{};
    Do([&] {
        // The pointer is kept for the whole test, so the window must stay open until the last
        // check.
        v = GmMapWindowGetView(frame);
        r = FrameGetClipRect(frame);
    });
    ASSERT_NE(v, nullptr);
    float seen[4];
    v->VisibleRect(seen);
    ASSERT_GT(1024.0f, 2 * (seen[2] - seen[0])) << "the map is wider than the window";
    const float followed = v->Player()[0];
    EXPECT_NEAR(v->Target()[0], followed, 1e-3) << "centred on the observed agent";

    // Grab near the right edge and pull to the left edge: the map moves with
    // the pointer until the agent lies beyond the window's inner area.
    const float y = (r.y0 + r.y1) / 2, right = r.x1 - 0.05f * (r.x1 - r.x0), left = r.x0 + 0.05f * (r.x1 - r.x0);
    // The pointer travels from 95% to 5% of the width, so the view moves by about 0.9 of what it
    // shows. The check below asks for more than 0.5, which puts the agent outside the visible
    // part.
    Press(0, right, y, 1);
    Run(16);
    Move(left, y, 1);
    Run(16);
    Release(0, left, y, 0);
    Run(16);
    const float dragged = v->Target()[0];
    ASSERT_GT(dragged - followed, (seen[2] - seen[0]) / 2) << "the drag moved the view past the agent";

    // 5800 ms plus the 16 after the release is still short of 6 s; the 400 more below pass it.
    Run(5800);
    EXPECT_FLOAT_EQ(v->Target()[0], dragged) << "held for 6 s after the drag";
    Run(400);
    EXPECT_NEAR(v->Target()[0], v->Player()[0], 1e-3) << "following the agent again";
    EXPECT_NEAR(v->Player()[0], followed, 1e-3);
}

TEST(GmMapCallout, TrianglesPointFromEachSideTheTargetLiesBeyond) {
    const FrRectF frame{0, 0, 100, 80};
    struct Case {
        float x, y;
        u32 triangles;
    };
    // The rectangle is taken in by (+5, +4, -4, +3): 5..96 across, 4..83 up.
    const Case cases[] = {
        {50, 40, 0}, {6, 5, 0}, {95, 82, 0},   // inside
        {2, 40, 1}, {99, 40, 1},               // beside
        {50, 2, 1}, {50, 90, 1},               // below, above
        {-20, -20, 2}, {120, 100, 2},          // at a corner: two sides
        {__builtin_inff(), 0, 0}, {std::nanf(""), 0, 0},
    };
    std::vector<FrModelVertex> v;
    for (const Case& c : cases) {
        const float at[2] = {c.x, c.y};
        // The same vector is handed in for all cases, so the size check also shows that old
        // vertices are replaced and not added to. For example (99, 40) is beyond x = 96 only and
        // gives one triangle, while (-20, -20) is below both 5 and 4 and gives two.
        EXPECT_EQ(GmMapCalloutTriangles(frame, at, &v), c.triangles) << c.x << "," << c.y;
        EXPECT_EQ(v.size(), 3 * c.triangles);
        for (size_t k = 0; k < v.size(); k += 3) EXPECT_TRUE(v[k].x == c.x && v[k].y == c.y) << "from the point";
    }
}

}  // namespace
}  // namespace kvtest
