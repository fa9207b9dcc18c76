// The compass on the running world view: its parts and disc, the agent dots
// and the quest arrow, map markers, the face, the canvas with its flags,
// pings and lines, the flag buttons and hotkeys, and hostile notifications.

#include "../../GameUi.h"

#include <cmath>

#include "avatars/AvApi.h"
#include "base/rtl/Time.h"
#include "client/ChCliHero.h"
#include "client/ChCliQuest.h"
#include "client/CharMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "frames/FrMsg.h"
#include "frames/FrMouse.h"
#include "graphics/core/GrModel.h"
#include "net/LogCapture.h"
#include "ui/game/compass/Compass.h"
#include "ui/game/compass/CompassAIControl.h"
#include "ui/game/compass/CompassCanvas.h"
#include "ui/game/compass/CompassMarker.h"
#include "ui/game/compass/CompassModel.h"
#include "ui/game/compass/CompassQuestEffect.h"
#include "ui/game/compass/CompassTarget.h"

namespace kvtest {
namespace {

using loopsrv::Num;
constexpr u32 kTestMap = 12;
constexpr u32 kOwn = 40;
constexpr float kInf = __builtin_inff();

TEST(CompassFlagButtonHitTest, SectorsOfTheLowerRing) {
    // Side 256: x = px / 256 - 0.5, y = py / 256 - 0.5.
    struct Case {
        float x, y;  // normalised
        u32 anyPlaced;
        u32 button, clear;
    };
    const float inner = std::sqrt(0.12915f), mid = 0.42f;
    auto at = [&](float c) { return Case{mid * c, -mid * std::sqrt(1 - c * c), 0, 0, 0}; };
    std::vector<Case> cases = {
        {0, -inner, 0, 4, 0},  // exactly on the inner circle
        {0, -0.5f, 0, 4, 0},   // beyond the outer one
        {-mid, 0, 0, 4, 0},    // on the centre line
        {0, mid, 0, 4, 0},     // the upper half
    };
    const float sectors[4] = {-0.4f, -0.1f, 0.2f, 0.5f};
    for (u32 i = 0; i < 4; ++i) {
        Case c = at(sectors[i]);
        c.button = i;
        cases.push_back(c);
    }
    Case clearOff = at(0.75f);
    clearOff.button = 4;
    cases.push_back(clearOff);
    Case clearOn = clearOff;
    clearOn.anyPlaced = 1;
    clearOn.clear = 1;
    cases.push_back(clearOn);
    Case far = at(0.95f);
    far.anyPlaced = 1;
    far.button = 4;
    cases.push_back(far);
    for (const Case& c : cases) {
        const float p[2] = {(c.x + 0.5f) * 256, (c.y + 0.5f) * 256};
        u32 clear = 9;
        EXPECT_EQ(CompassFlagButtonHit(p, 256, c.anyPlaced, &clear), c.button) << c.x << "," << c.y;
        EXPECT_EQ(clear, c.clear) << c.x << "," << c.y;
    }
}

class CompassTest : public GameUi {
public:
    CompassTest() { layOut = true; }

protected:
    void TearDown() override {
        Do([] {
            AvSetHover(0);
            AvSetSelected(0);
        });
        GameUi::TearDown();
    }
    void Enter(u32 instance = 0) {
        EnterWorld(kTestMap, instance, kOwn);
        Run(48);
        compass = Find(u"Compass");
        ASSERT_NE(compass, 0u);
        ASSERT_TRUE(FrameHasHandler(compass, CompassProc));
        ASSERT_NE(Parts().target, nullptr) << "painted";
    }
    CompassParts Parts() {
        CompassParts p{};
        EXPECT_TRUE(CompassGetParts(compass, &p));
        return p;
    }
    CompassView ViewOf() {
        const CompassParts p = Parts();
        return {{p.centre[0], p.centre[1]}, {p.direction[0], p.direction[1]}};
    }
    // Another player's agent at a world point, of a group (the own is 0).
    void Agent(u32 agent, u32 player, float x, float y, u32 group = 0) {
        Recv(89, {Num(player), loopsrv::Text(u"Bea")});
        Recv(90, {Num(player), Num(agent), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bea")});
        Recv(34, {Num(agent), Num(kChCliPlayerBase + player), Num(1), Num(0), Pt(x, y), Num(0), Pt(1, 0), Num(0),
                  F32(100), F32(1), F32(10), Num(group), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                  Pt(kInf, kInf), Num(0), Num(0), Pt(kInf, kInf), Num(0)});
        Run(16);
    }
    // A hero of the party with its agent.
    void Hero(u32 hero, u32 agent) {
        Do([&] {
            ChCliHeroData d{};
            d.hero = hero;
            d.level = 1;
            HeroDataAdd(&d);
            HeroActivate(hero, agent, 0, 0);
        });
    }
    // A point of the compass frame in root units.
    void Root(const float p[2], float* x, float* y) {
        FrRectF r{};
        Do([&] { r = FrameGetClipRect(compass); });
        *x = r.x0 + p[0];
        *y = r.y0 + p[1];
    }
    // The canvas point of a world point.
    void Canvas(const float world[2], float out[2]) {
        const CompassParts p = Parts();
        const CompassView v = ViewOf();
        float o[2];
        CompassOffset(v, world, o);
        CompassToCanvas(v, o, p.disc[2] - p.disc[0], p.disc[3] - p.disc[1], p.disc[1], out);
    }
    // Time passes with one frame at its end (the world is not drawn meanwhile).
    void Skip(u32 ms) {
        Do([&] { TimeAdvanceVirtual(ms - 16); });
        Run(16);
    }
    void Notify(u32 code, uintptr_t w) {
        Do([&] { CliBroadcast(code, w, 0); });
    }

    u32 compass = 0;
};

TEST_F(CompassTest, TheWorldViewMakesItAndItsDiscIsTheSquareAtTheTop) {
    Enter();
    FrSizeF size{};
    Do([&] { FrameGetGeometry(compass, nullptr, &size, nullptr, nullptr); });
    EXPECT_LT(size.w, 200.0f) << "in its corner";
    const CompassParts p = Parts();
    const float side = std::min(size.h / 1.1f, size.w);
    EXPECT_NEAR(p.disc[3] - p.disc[1], side, 0.01f);
    EXPECT_NEAR(p.disc[3], size.h, 0.01f);
    EXPECT_EQ(p.mode, kCompassModeNone);
    EXPECT_EQ(p.buttons, nullptr) << "no flag buttons outside an instance";
}

TEST_F(CompassTest, DotsOnTheDiscAndTheRingOnTheHoveredAgent) {
    Enter();
    const float* c = kSpawn;
    const CompassView v = ViewOf();
    ASSERT_NEAR(v.centre[0], c[0], 0.01f);
    // Diagonally, to stay on the map: 4489 and 4511 units away.
    Agent(41, 6, c[0] - 3174, c[1] - 3174);  // just inside the rim
    Agent(42, 7, c[0] + 3190, c[1] + 3190);  // just beyond
    Agent(43, 8, c[0] + 1000, c[1] + 1000);
    Run(16);
    CCompassTarget* t = Parts().target;
    auto count = [&](u32 agent) {
        u32 n = 0;
        for (const CCompassTarget::Dot& d : t->Dots()) n += d.agent == agent;
        return n;
    };
    // Players are drawn in the last pass.
    std::string ids;
    for (const CCompassTarget::Dot& d : t->Dots()) ids += std::to_string(d.agent) + " ";
    EXPECT_EQ(count(41), 1u) << ids;
    EXPECT_EQ(count(42), 0u) << ids;
    EXPECT_EQ(count(43), 1u) << ids;
    EXPECT_EQ(count(kOwn), 1u) << "the followed agent at the centre";
    float at[2];
    const float p43[2] = {c[0] + 1000, c[1] + 1000};
    Canvas(p43, at);
    for (const CCompassTarget::Dot& d : t->Dots())
        if (d.agent == 43) {
            EXPECT_NEAR(d.x, at[0], 0.05f);
            EXPECT_NEAR(d.y, at[1], 0.05f);
        }
    // The ring goes round the hovered agent.
    const CompassView view = ViewOf();
    Do([&] {
        AvSetHover(43);
        t->Update(view, 0);
    });
    ASSERT_TRUE(t->RingShown());
    EXPECT_NEAR(t->RingAt()[0], at[0], 0.05f);
    EXPECT_NEAR(t->RingAt()[1], at[1], 0.05f);
    Do([&] {
        AvSetHover(0);
        t->Update(view, 0);
    });
    EXPECT_FALSE(t->RingShown());
}

// A view that matches the masks of two passes is drawn once in each: a
// foe's player (group 5) twice alike; an animal's player first in the dim
// pass, at half its colour, then plain.
TEST_F(CompassTest, AnAgentOfSeveralPassesIsDrawnInEachAndTheDimPassHalvesItsColour) {
    Enter();
    Agent(44, 11, kSpawn[0] + 500, kSpawn[1], 5);
    Agent(45, 12, kSpawn[0] - 500, kSpawn[1], 0x616E696D);
    Run(16);
    auto drawn = [&](u32 agent) {
        std::vector<CCompassTarget::Dot> out;
        for (const CCompassTarget::Dot& d : Parts().target->Dots())
            if (d.agent == agent) out.push_back(d);
        return out;
    };
    const std::vector<CCompassTarget::Dot> foe = drawn(44), animal = drawn(45);
    ASSERT_EQ(foe.size(), 2u);
    EXPECT_EQ(foe[0].color, foe[1].color);
    EXPECT_EQ(foe[0].x, foe[1].x);
    EXPECT_EQ(foe[0].y, foe[1].y);
    ASSERT_EQ(animal.size(), 2u);
    const u32 full = animal.back().color;
    ASSERT_NE(full & 0x00FFFFFFu, 0u);
    EXPECT_EQ(animal[0].color, (full & 0xFF000000u) | ((full >> 1) & 0x007F7F7Fu)) << std::hex << full;
}

// Without a focus agent (an observer's views), the disc follows the map
// marker of the observed agent.
TEST_F(CompassTest, WithoutAFocusAgentTheObservedAgentsMarkerCentresTheDisc) {
    Enter();
    const MapPos at{kSpawn[0] + 700, kSpawn[1] - 300, 0, 0};
    Do([&] {
        ChCliMarkerSet(77, &at, 0, 0x3, 0, nullptr);
        AvObserve(77);
    });
    Run(16);
    ASSERT_EQ(AvGetFocusAgent(), 0u);
    EXPECT_EQ(AvGetFocusMarker(), 77u);
    EXPECT_NEAR(ViewOf().centre[0], at.x, 0.01f);
    EXPECT_NEAR(ViewOf().centre[1], at.y, 0.01f);
    // The marker moves: the disc follows it.
    const MapPos on{at.x - 50, at.y + 90, 0, 0};
    Do([&] { ChCliMarkerSet(77, &on, 0, 0x3, 0, nullptr); });
    Run(16);
    EXPECT_NEAR(ViewOf().centre[0], on.x, 0.01f);
    EXPECT_NEAR(ViewOf().centre[1], on.y, 0.01f);
}

TEST(CompassProjectionTest, TheRimIsExactly4500UnitsAway) {
    const CompassView v{{100, 200}, {0.6f, 0.8f}};
    const float points[][2] = {{4600, 200}, {100, -4300}, {-4400, 200}};
    for (const auto& p : points) {
        float o[2];
        CompassOffset(v, p, o);
        EXPECT_LE(o[0] * o[0] + o[1] * o[1], kCompassRimSq) << p[0] << "," << p[1];
    }
    const float beyond[2] = {4601, 200};
    float o[2];
    CompassOffset(v, beyond, o);
    EXPECT_GT(o[0] * o[0] + o[1] * o[1], kCompassRimSq);
}

TEST_F(CompassTest, TheQuestArrowOnTheRimTheSpotUnderfootAndTheBurst) {
    Enter();
    CCompassTarget* t = Parts().target;
    const float far[2] = {kSpawn[0] + 9000, kSpawn[1]};
    Do([&] { t->SetQuest(7, far, true); });
    const u32 burst = FrameGetChild(compass, 0);
    ASSERT_NE(burst, 0u) << "the burst";
    float lo = 9, hi = 0;
    const CompassView view = ViewOf();
    for (u32 i = 0; i < 64; ++i) {
        Do([&] { t->Update(view, 0.05f); });
        ASSERT_TRUE(t->QuestIsArrow());
        lo = std::min(lo, t->QuestPulse());
        hi = std::max(hi, t->QuestPulse());
    }
    EXPECT_GE(lo, 1.4f - 1e-4f);
    EXPECT_LE(hi, 1.6f + 1e-4f);
    EXPECT_GT(hi - lo, 0.05f) << "it pulses";
    // On the rim, in the quest's direction.
    float rim[2];
    const CompassView v = ViewOf();
    float o[2];
    CompassOffset(v, far, o);
    CompassClamp(o, kCompassDiscRadius);
    const CompassParts p = Parts();
    const float s = std::min(p.disc[2] - p.disc[0], p.disc[3] - p.disc[1]);
    CompassToCanvas(v, o, s, s, p.disc[1], rim);
    EXPECT_NEAR(t->QuestAt()[0], rim[0], 0.05f);
    EXPECT_NEAR(t->QuestAt()[1], rim[1], 0.05f);
    // Underfoot the spot is fully transparent.
    const float here[2] = {kSpawn[0], kSpawn[1]};
    Do([&] { t->SetQuest(7, here, false); });
    Run(16);
    EXPECT_FALSE(t->QuestIsArrow());
    EXPECT_EQ(t->QuestColor(), 0x00FFFFFFu);
    // Each marker update of the active quest starts the burst again.
    const u32 before = FrameGetChild(compass, 0);
    ChCliQuestNotice n{7, {far[0], far[1], 0, 0}, kTestMap, 0};
    Notify(UI_MSG_QUEST_MARKER, uintptr_t(&n));
    const u32 again = FrameGetChild(compass, 0);
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(before == 0 || again != before);
    n.position = {kInf, kInf, 0, 0};
    Notify(UI_MSG_QUEST_MARKER, uintptr_t(&n));
    EXPECT_FALSE(t->QuestShown());
    EXPECT_EQ(FrameGetChild(compass, 0), 0u) << "hiding the arrow ends the burst";
    // Not finite: hidden too.
    n.position = {__builtin_nanf(""), 5, 0, 0};
    Notify(UI_MSG_QUEST_MARKER, uintptr_t(&n));
    EXPECT_FALSE(t->QuestShown());
}

TEST_F(CompassTest, MarkersShowByFlagsAndExplorationFadeToTheCentreAndPick) {
    Enter();
    CCompassMarker* m = Parts().markers;
    const float c0 = kSpawn[0], c1 = kSpawn[1];
    struct Case {
        u32 key, flags;
        float x, y;
        u32 visibleWithoutGrid;
    };
    const Case cases[] = {
        {1, 0x2, c0 + 10000, c1, 1},  // on the map, far: on the rim
        {2, 0x0, c0 + 100, c1, 0},    // never shown
        {3, 0x3, c0, c1, 1},          // always lit, at the centre
        {4, 0x2, c0 + 2000, c1, 1},
    };
    for (const Case& c : cases) {
        const MapPos pos{c.x, c.y, 0, 0};
        Do([&] { ChCliMarkerSet(c.key, &pos, 0, c.flags, 0, u"Mark"); });
        Notify(UI_MSG_MARKER_CHANGED, c.key);
    }
    Run(16);
    auto entry = [&](u32 key) { return m->Entries().size() > key ? m->Entries()[key] : CCompassMarker::Entry{}; };
    for (const Case& c : cases) EXPECT_EQ(entry(c.key).visible, c.visibleWithoutGrid) << c.key;
    EXPECT_EQ(entry(1).alpha, 191u) << "far: on the rim";
    EXPECT_EQ(entry(3).alpha, 0u) << "at the centre";
    m->SetHighlighted(3);
    Run(16);
    EXPECT_EQ(entry(3).alpha, 255u);
    // Picking: the icon drawn nearest the point.
    float drawn[2];
    const float near4[2] = {entry(4).drawn[0] + 1, entry(4).drawn[1]};
    EXPECT_EQ(m->Nearest(near4, drawn), 4u);
    const float off[2] = {entry(4).drawn[0] + 40, entry(4).drawn[1] + 40};
    EXPECT_EQ(m->Nearest(off, drawn), 0u);
    // A grid with no explored cell hides every marker without bit 0; the
    // grid's change tests them again.
    Do([] { ChCliExploreBegin(32, 32, 0); });
    Notify(UI_MSG_EXPLORED_CHANGED, 0);
    EXPECT_EQ(entry(1).visible, 0u);
    EXPECT_EQ(entry(3).visible, 1u) << "bit 0: shown anyway";
}

TEST_F(CompassTest, TheSeventeenthIconOpensASecondPage) {
    Enter();
    for (u32 key = 1; key <= 17; ++key) {
        const MapPos pos{kSpawn[0] + key, kSpawn[1], 0, 0};
        Do([&] { ChCliMarkerSet(key, &pos, 0, 0x3, 0, nullptr); });
        Notify(UI_MSG_MARKER_CHANGED, key);
        EXPECT_EQ(Parts().markers->PageCount(), key <= 16 ? 1u : 2u) << key;
    }
}

TEST_F(CompassTest, TheFaceLinesUpNorthAndStaysSquare) {
    Enter();
    const float tall[4] = {0, 0, 100, 300};
    u32 slots = 0;
    GrMatrix a{}, b{}, model{};
    Do([&] {
        CCompassModel face(tall);
        const float north[2] = {0, 1};
        face.Update(north);
        GrModel* g = GrModelFromHandle(face.Model());
        const GrMatrix* s = GrModelGetTextureSlots(g, &slots);
        if (slots >= 2) a = s[0], b = s[1];
        model = *GrModelGetTransformSlot(g, 0);
    });
    ASSERT_GE(slots, 2u);
    for (u32 i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(a.m[i], b.m[i]) << i;
    EXPECT_FLOAT_EQ(model.m[0], 100.0f) << "scaled by the width";
    EXPECT_FLOAT_EQ(model.m[5], 100.0f);
}

TEST_F(CompassTest, AClickPingsADragSendsItsCellsInChunks) {
    Enter();
    CCompassCanvas* canvas = Parts().canvas;
    const CompassParts p = Parts();
    const float w = p.disc[2] - p.disc[0], h = p.disc[3] - p.disc[1];
    const float centre[2] = {w / 2, p.disc[1] + h / 2};
    ForgetSent();
    // A click: a red ping where it fell, no line, one cell for the party.
    Do([&] {
        canvas->StrokeBegin(centre, 0);
        canvas->StrokeEnd(centre);
    });
    ASSERT_EQ(canvas->Pings().size(), 1u);
    EXPECT_EQ(canvas->Pings()[0].color, kCompassPingRed);
    EXPECT_TRUE(canvas->Strokes().empty());
    Skip(300);
    std::vector<loopsrv::Msg> sent = AllSent(50);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields.size() >= 2 ? sent[0].fields[1].num : 0, 1u) << "one cell";
    ForgetSent();
    // A long fast drag: 40 points 26 ms apart between two frames (the clock
    // moves, no frame runs) go out 16 at most at a time, in order.
    Do([&] { canvas->StrokeBegin(centre, 0); });
    for (u32 i = 1; i <= 40; ++i) {
        const float q[2] = {centre[0] + i * 0.5f, centre[1]};
        Do([&] {
            TimeAdvanceVirtual(26);
            canvas->StrokeMove(q);
        });
    }
    EXPECT_EQ(canvas->PendingCells(), 41u) << "the first point's cell and each new point's";
    Skip(300);
    sent = AllSent(50);
    ASSERT_EQ(sent.size(), 3u);
    u32 total = 0;
    for (const loopsrv::Msg& m : sent) {
        ASSERT_GE(m.fields.size(), 2u);
        EXPECT_LE(m.fields[1].num, kCompassSendLimit);
        EXPECT_EQ(m.fields[0].num, sent[0].fields[0].num) << "one line id";
        total += m.fields[1].num;
    }
    EXPECT_EQ(total, 41u);
}

TEST_F(CompassTest, RemoteLinesReplayPointByPointAndFade) {
    Enter();
    CCompassCanvas* canvas = Parts().canvas;
    const s32 cells[3][2] = {{s32(kSpawn[0] / 96), s32(kSpawn[1] / 96)},
                             {s32(kSpawn[0] / 96) + 5, s32(kSpawn[1] / 96)},
                             {s32(kSpawn[0] / 96) + 10, s32(kSpawn[1] / 96) + 2}};
    CharMsgPairs line{9, 3, 3, &cells[0][0]};
    Notify(UI_MSG_SERVER_PAIRS, uintptr_t(&line));
    ASSERT_EQ(canvas->Strokes().size(), 1u);
    auto visible = [&] {
        u32 n = 0;
        for (const auto& s : canvas->Drawn())
            for (size_t i = 2; i < s.size(); i += 3) n += s[i] > 0.5f;
        return n;
    };
    Run(16);
    const u32 early = visible();
    Run(80);
    EXPECT_LT(early, 3u);
    EXPECT_EQ(visible(), 3u) << "all three shown 75 ms on";
    Skip(5000);
    EXPECT_TRUE(canvas->Strokes().empty()) << "gone five seconds after arriving";
    // One cell of a new line is a ping.
    CharMsgPairs one{9, 4, 1, &cells[0][0]};
    Notify(UI_MSG_SERVER_PAIRS, uintptr_t(&one));
    EXPECT_TRUE(canvas->Strokes().empty());
    EXPECT_EQ(canvas->Pings().size(), 1u);
}

TEST_F(CompassTest, LinesBeyondTheRimRunAlongTheInnerCircleAndLine67ReplacesTheShownOne) {
    Enter();
    CCompassCanvas* canvas = Parts().canvas;
    const float records[2][4] = {{kSpawn[0] + 20000, kSpawn[1], 0, 0}, {kSpawn[0], kSpawn[1] + 20000, 0, 0}};
    const CompassLine line{2, &records[0][0]};
    Do([&] { FrameSendMessage(compass, COMPASS_MSG_SHOW_LINE, uintptr_t(&line), 0); });
    Run(16);
    ASSERT_EQ(canvas->Drawn().size(), 1u);
    const CompassParts p = Parts();
    const float w = p.disc[2] - p.disc[0], h = p.disc[3] - p.disc[1];
    const std::vector<float>& pts = canvas->Drawn()[0];
    for (size_t i = 0; i < pts.size(); i += 3) {
        const float x = pts[i] / w - 0.5f, y = pts[i + 1] / h - 0.5f;
        EXPECT_NEAR(std::sqrt(x * x + y * y), 0.375f, 1e-3f);
    }
    const float two[2][4] = {{kSpawn[0], kSpawn[1], 0, 0}, {kSpawn[0] + 10, kSpawn[1], 0, 0}};
    const CompassLine second{2, &two[0][0]};
    Do([&] { FrameSendMessage(compass, COMPASS_MSG_SHOW_LINE, uintptr_t(&second), 0); });
    EXPECT_EQ(canvas->Strokes().size(), 1u) << "replaced, not added";
}

TEST_F(CompassTest, PingsAreEightAtMostAndAnAgentsPingEndsWithItsView) {
    Enter();
    CCompassCanvas* canvas = Parts().canvas;
    Agent(41, 6, kSpawn[0] + 100, kSpawn[1]);
    const u32 mark[3] = {6, 41, 0};
    Notify(UI_MSG_PARTY_MARK_CHANGED, uintptr_t(mark));
    ASSERT_EQ(canvas->Pings().size(), 1u);
    EXPECT_EQ(canvas->Pings()[0].attached, 1u);
    for (s32 i = 0; i < 9; ++i) {
        const s32 cell[3] = {i, 0, s32(0xFF00FF00)};
        Notify(UI_MSG_SERVER_PAIR, uintptr_t(cell));
    }
    EXPECT_EQ(canvas->Pings().size(), kCompassPingLimit);
    Recv(35, {Num(41)});  // the agent leaves
    Run(16);
    for (const auto& ping : canvas->Pings()) EXPECT_EQ(ping.agent, 0u);
    EXPECT_EQ(canvas->Pings().size(), kCompassPingLimit - 1);
    Skip(3100);
    EXPECT_TRUE(canvas->Pings().empty()) << "three seconds";
}

TEST_F(CompassTest, FlagButtonsInAnInstanceWithHeroesAndTheHotkeys) {
    Enter(1);
    EXPECT_EQ(Parts().buttons, nullptr);
    Agent(51, 9, kSpawn[0] + 200, kSpawn[1]);
    Agent(52, 10, kSpawn[0] + 300, kSpawn[1]);
    Hero(1, 51);
    Hero(2, 52);
    Notify(UI_MSG_PARTY_HERO_ADDED, 0);
    Run(32);
    CCompassAIControl* b = Parts().buttons;
    ASSERT_NE(b, nullptr) << "made on the next paint";
    EXPECT_EQ(b->Cells()[3], 23u) << "no third hero: unavailable";
    EXPECT_EQ(b->Cells()[0], 0u);
    EXPECT_EQ(b->Cells()[4], 26u) << "nothing to clear";
    // Hover over button 3 changes nothing.
    const float side = Parts().disc[3] - Parts().disc[1];
    const float c3 = 0.5f, r = 0.42f;
    const float over3[2] = {(r * c3 + 0.5f) * side, (0.5f - r * std::sqrt(1 - c3 * c3)) * side};
    Do([&] { b->Hover(over3); });
    EXPECT_EQ(b->Hovered(), kCompassButtonNone);
    // The hotkey of hero 1: once, the mode after 0.2 s; again later, off.
    Bind(215, 'Q');
    KeyDown('Q');
    KeyUp('Q');
    Run(100);
    EXPECT_EQ(Parts().mode, kCompassModeNone);
    Run(120);
    EXPECT_EQ(Parts().mode, 1u);
    KeyDown('Q');
    KeyUp('Q');
    Run(220);
    EXPECT_EQ(Parts().mode, kCompassModeNone);
    // Twice within 0.2 s with the flag placed: the flag goes (message 31 with
    // no position) and no mode.
    const MapPos flag{kSpawn[0] + 50, kSpawn[1], 0, 0};
    Do([&] { HeroCommandMoveToPoint(51, &flag); });
    Run(16);
    EXPECT_TRUE(Parts().canvas->FlagShown(1));
    ForgetSent();
    KeyDown('Q');
    KeyUp('Q');
    Run(16);
    KeyDown('Q');
    KeyUp('Q');
    Run(220);
    EXPECT_EQ(Parts().mode, kCompassModeNone);
    const std::vector<loopsrv::Msg> sent = AllSent(31);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, 51u);
    const std::vector<float> at = Floats(sent[0].fields[1]);
    ASSERT_GE(at.size(), 2u);
    EXPECT_TRUE(std::isinf(at[0]) && std::isinf(at[1]));
    // Hero 3 does not exist: its hotkey is ignored.
    Do([&] { FrameSendMessage(compass, COMPASS_MSG_SELECT_FLAG, 3, 0); });
    EXPECT_EQ(Parts().pending, kCompassModeNone);
}

TEST_F(CompassTest, OutsideAnInstanceEveryButtonIsUnavailable) {
    Enter(0);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(CompassFlagAvailable(i), 0u) << i;
}

TEST_F(CompassTest, AWorldDropNeedsAModeAndTheMapWindowsPointPlacesTheFlag) {
    Enter(1);
    Agent(51, 9, kSpawn[0] + 200, kSpawn[1]);
    Hero(1, 51);
    Notify(UI_MSG_PARTY_HERO_ADDED, 0);
    Run(32);
    // No mode: the world's drop is not the compass's.
    FrDragMsg drop{0, 0, 0, 0, 0, 0, 0};
    u32 handled = 9;
    Do([&] { FrameSendMessage(compass, COMPASS_MSG_WORLD_DROP, uintptr_t(&drop), uintptr_t(&handled)); });
    EXPECT_EQ(handled, 0u);
    // In party-flag mode the map window's point (message 65) places the flag
    // there: 32 with the position, and the mode ends.
    ForgetSent();
    Do([&] { FrameSendMessage(compass, COMPASS_MSG_SELECT_FLAG, 0, 0); });
    Run(220);
    ASSERT_EQ(Parts().mode, 0u);
    const float point[2] = {kSpawn[0] + 1500, kSpawn[1] + 700};
    Do([&] { FrameSendMessage(compass, COMPASS_MSG_PLACE_AT, uintptr_t(point), 0); });
    const std::vector<loopsrv::Msg> sent = AllSent(32);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<float> at = Floats(sent[0].fields[0]);
    ASSERT_GE(at.size(), 2u);
    EXPECT_EQ(at[0], point[0]);
    EXPECT_EQ(at[1], point[1]);
    EXPECT_EQ(Parts().mode, kCompassModeNone);
    // The server's answer shows the party flag.
    const MapPos flag{point[0], point[1], 0, 0};
    Do([&] { ChCliSetLastPosition(&flag); });
    EXPECT_TRUE(Parts().canvas->FlagShown(0));
}

// A flag dropped on a marker stands exactly on the marker: the party flag as
// 32, a hero's as 31 with the hero's agent. A double-press drop on a button
// takes its flag away, a drop on the clear button every placed flag.
TEST_F(CompassTest, DropsOnAMarkerPlaceTheFlagThereAndOnTheButtonsTakeFlagsAway) {
    Enter(1);
    Agent(51, 9, kSpawn[0] + 200, kSpawn[1]);
    Hero(1, 51);
    Notify(UI_MSG_PARTY_HERO_ADDED, 0);
    Run(32);
    ASSERT_NE(Parts().buttons, nullptr);
    const MapPos mark{kSpawn[0] + 1234.5f, kSpawn[1] - 321.25f, 0, 0};
    Do([&] { ChCliMarkerSet(5, &mark, 0, 0x3, 0, u"Mark"); });
    Notify(UI_MSG_MARKER_CHANGED, 5);
    Run(16);
    ASSERT_GT(Parts().markers->Entries().size(), 5u);
    const CCompassMarker::Entry e = Parts().markers->Entries()[5];
    ASSERT_EQ(e.visible, 1u);
    // A drop on the compass as the toolkit delivers it.
    auto drop = [&](float x, float y, u32 doubleClick) {
        FrDragMsg m{x, y, 0, 0, 0, 0, doubleClick};
        Do([&] { FrMsgSend(FrApiFrame(compass), FrMsgDrop, uintptr_t(&m), 0); });
    };
    const struct {
        u32 flag, code, position;  // the field of the position
    } flags[] = {{0, 32, 0}, {1, 31, 1}};
    for (const auto& f : flags) {
        ForgetSent();
        Do([&] { FrameSendMessage(compass, COMPASS_MSG_SELECT_FLAG, f.flag, 0); });
        Run(220);
        ASSERT_EQ(Parts().mode, f.flag);
        // The mode's drag ends over the marker: its drop, then the drag's end.
        drop(e.drawn[0] + 1, e.drawn[1], 0);
        Do([] { FrameEndDrag(); });
        Run(16);
        const std::vector<loopsrv::Msg> sent = AllSent(f.code);
        ASSERT_EQ(sent.size(), 1u) << f.flag;
        const std::vector<float> at = Floats(sent[0].fields[f.position]);
        ASSERT_GE(at.size(), 2u);
        EXPECT_EQ(at[0], mark.x) << f.flag;
        EXPECT_EQ(at[1], mark.y) << f.flag;
        if (f.flag) EXPECT_EQ(sent[0].fields[0].num, 51u);
        EXPECT_EQ(Parts().mode, kCompassModeNone);
    }
    // The server's answers: both flags stand. Each placement asks for the
    // flag sound, file 50466, which the content set holds as the focus
    // ring's picture: the sound engine says so once at most.
    LogCapture log;
    const MapPos party{kSpawn[0] + 300, kSpawn[1], 0, 0}, hero{kSpawn[0] + 400, kSpawn[1], 0, 0};
    Do([&] {
        ChCliSetLastPosition(&party);
        HeroCommandMoveToPoint(51, &hero);
    });
    Run(16);
    ASSERT_TRUE(Parts().canvas->FlagShown(0));
    ASSERT_TRUE(Parts().canvas->FlagShown(1));
    EXPECT_LE(log.Count("Sound '"), 1u);
    // Button i sits on the lower ring at these cosines (the hit test's sectors).
    const float side = Parts().disc[3] - Parts().disc[1], r = 0.42f;
    auto onRing = [&](float c, float out[2]) {
        out[0] = (r * c + 0.5f) * side;
        out[1] = (0.5f - r * std::sqrt(1 - c * c)) * side;
    };
    float button1[2], clear[2];
    onRing(-0.1f, button1);
    onRing(0.75f, clear);
    ForgetSent();
    drop(button1[0], button1[1], 1);
    std::vector<loopsrv::Msg> sent = AllSent(31);
    ASSERT_EQ(sent.size(), 1u) << "hero 1's flag goes";
    EXPECT_EQ(sent[0].fields[0].num, 51u);
    EXPECT_TRUE(std::isinf(Floats(sent[0].fields[1]).at(0)));
    EXPECT_TRUE(AllSent(32).empty()) << "the party flag stays";
    ForgetSent();
    drop(clear[0], clear[1], 0);
    sent = AllSent(32);
    ASSERT_EQ(sent.size(), 1u) << "the clear button: the party flag goes too";
    EXPECT_TRUE(std::isinf(Floats(sent[0].fields[0]).at(0)));
    EXPECT_EQ(AllSent(31).size(), 1u) << "and hero 1's, still standing until the server answers";
}

TEST_F(CompassTest, HostileNotificationsChangeNothingTheyShouldNot) {
    Enter(1);
    const s32 cells[20][2] = {};
    const CharMsgPairs zero{9, 1, 0, &cells[0][0]}, many{9, 2, 17, &cells[0][0]}, none{9, 3, 3, nullptr};
    const ChCliQuestNotice nan{1, {__builtin_nanf(""), __builtin_nanf(""), 0, 0}, 0, 0};
    const MapPos nowhere{__builtin_nanf(""), 3, 0, 0};
    const ChCliHeroPoint stranger{999, {1, 2, 0, 0}};
    const u32 noTarget[3] = {6, 0, 0}, unknownAgent[3] = {6, 12345, 0};
    struct Case {
        u32 code;
        uintptr_t w;
    };
    const Case cases[] = {
        {UI_MSG_SERVER_PAIRS, uintptr_t(&zero)}, {UI_MSG_SERVER_PAIRS, uintptr_t(&many)},
        {UI_MSG_SERVER_PAIRS, uintptr_t(&none)}, {UI_MSG_SERVER_PAIRS, 0},
        {UI_MSG_SERVER_PAIR, 0},                 {UI_MSG_MARKER_CHANGED, 4000},
        {UI_MSG_MARKER_CHANGED, 0},              {UI_MSG_HERO_MOVE_POINT, uintptr_t(&stranger)},
        {UI_MSG_HERO_MOVE_POINT, 0},             {UI_MSG_LAST_POSITION, uintptr_t(&nowhere)},
        {UI_MSG_LAST_POSITION, 0},               {UI_MSG_PARTY_MARK_CHANGED, uintptr_t(noTarget)},
        {UI_MSG_PARTY_MARK_CHANGED, uintptr_t(unknownAgent)}, {UI_MSG_PARTY_MARK_CHANGED, 0},
        {UI_MSG_QUEST_SET, uintptr_t(&nan)},     {UI_MSG_QUEST_SET, 0},
        {UI_MSG_QUEST_REMOVED, 0},               {UI_MSG_EXPLORED_CHANGED, 0},
    };
    for (const Case& c : cases) {
        Notify(c.code, c.w);
        Run(16);
        const CompassParts p = Parts();
        EXPECT_TRUE(p.canvas->Strokes().empty()) << std::hex << c.code;
        EXPECT_TRUE(p.canvas->Pings().empty()) << std::hex << c.code;
        for (u32 i = 0; i < 4; ++i) EXPECT_FALSE(p.canvas->FlagShown(i)) << std::hex << c.code;
        EXPECT_FALSE(p.target->QuestShown()) << std::hex << c.code;
    }
    EXPECT_NE(Find(u"Compass"), 0u) << "still there";
}

}  // namespace
}  // namespace kvtest
