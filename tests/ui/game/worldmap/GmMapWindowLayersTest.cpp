// The map window's layers: markers lit by exploration with their atlas
// pages and pick, hero flags by the hero's place, the observer's agent dots
// and their selection request, the map's own picture cut into tiles, and the
// callout.

#include "../../GameUi.h"

#include <cmath>

#include "client/ChCliHero.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "const/ConstMission.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "graphics/texture/GrImage.h"
#include "ui/UiMsg.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/game/worldmap/GmMapWindow.h"
#include "ui/game/worldmap/GmMapWindowLayers.h"
#include "ui/world/GmContext.h"

namespace kvtest {
namespace {

// The fixture replaces this map's constant row in SetUp and withdraws it in TearDown.
constexpr u32 kHere = 12;
// An unset point or flag is written as (+inf, +inf) here.
constexpr float kInf = __builtin_inff();

// Puts the player on a doctored map with a bare map window view, so that a test can build one
// layer on it and drive that layer by hand through Update, OnNotify and OnMouseDown. Tests fill
// `layer` themselves, mostly after setting the client state it is to find.
class GmMapLayerTest : public GameUi {
protected:
    // The order matters: BeforeEntry may set `picture`, which is then copied into the row, and the
    // row must be in place before EnterWorld and before GmMapWindowRects fills `mapRect`.
    void SetUp() override {
        GameUi::SetUp();
        BeforeEntry();
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kHere), sizeof row);
        row[1] = 2;
        row[4] &= ~0x40000u;
        // Words 18 to 21 and 22 to 25 get the same square.
        for (u32 i = 0; i < 4; ++i) row[18 + i] = kRect[i], row[22 + i] = kRect[i];
        row[26] = picture;
        ConstMissionSetForTest(kHere, row);
        EnterWorld(kHere, 1, 7);
        Do([&] {
            u32 clip[4];
            GmMapWindowRects(mapRect, clip);
            view = GmMapWindowViewCreate(false, mapRect, clip);
            // Screen divides by half of this size, 200 and 150, so the two must change together.
            view->SetFrameSize(400, 300);
        });
    }
    void TearDown() override {
        // The layer was built with a raw pointer to the view, so it goes first. The zoom is kept
        // in the shared context rather than in the view and is put back to 1 for the next test.
        Do([&] {
            layer.reset();
            view.reset();
            if (GmContextExists()) GmContextGet()->worldMapZoom = 1.0f;
        });
        ConstMissionSetForTest(kHere, nullptr);
        GameUi::TearDown();
    }
    // Runs before the row is built, so a derived fixture can prepare files and set `picture`.
    virtual void BeforeEntry() {}
    // A world point at a point of the world map.
    MapPos World(float x, float y) {
        // Uses the `mapRect` that SetUp filled, so tests can place things in world-map units, the
        // units in which exploration cells are 32 wide.
        const float p[2] = {x, y};
        float w[2] = {};
        Do([&] { GmMapMapToWorld(w, mapRect, p); });
        return MapPos{w[0], w[1], 0, 0};
    }
    // The normalised frame point of a world-map point.
    void Screen(const float p[2], float* nx, float* ny) {
        // The half frame covers 200 / scale by 150 / scale units. At scale 1 a point 20 units
        // right of the centre and 15 below it gives (0.1, -0.1): y is turned over because map y
        // grows down. The result holds only for the present centre, so call SetCentre first.
        const float scale = view->GetScale();
        *nx = (p[0] - view->Centre()[0]) / (200 / scale);
        *ny = (view->Centre()[1] - p[1]) / (150 / scale);
    }

    static constexpr u32 kRect[4] = {1000, 1000, 1064, 1064};
    // Goes into word 26 of the row; GmMapPictureTest sets it to a file id.
    u32 picture = 0;
    u32 mapRect[4] = {};
    // Declared before `layer`, so that implicit destruction also takes the layer first.
    std::unique_ptr<CMapWindowView> view;
    std::unique_ptr<CMapLayer> layer;
};

// Flag bit 0x1 lights a marker by itself; with 0x2 alone it needs an explored cell. Marker 1 at
// 1000 lies in cell 31 (1000 / 32 = 31.25), which marking (30, 30) explores as a neighbour, while
// marker 2 at 1050 lies in cell 32, just outside.
TEST_F(GmMapLayerTest, MarkersLightWithTheirFlagOrAnExploredCellAndDarkenWhenGone) {
    CMapLayerMarkers* m = nullptr;
    Do([&] {
        ChCliExploreBegin(64, 64, 0);
        ChCliExploreMark(30, 30);  // and its neighbours
    });
    struct Case {
        u32 key, flags;
        float x, y;  // world-map units
        u32 lit;
    };
    // The grid is 64 cells of 32 units: the map lies in cells 31 to 33.
    const Case cases[] = {
        {1, 0x2, 1000, 1000, 1},  // explored cell 31,31
        {2, 0x2, 1050, 1050, 0},  // cell 32,32 not yet
        {3, 0x3, 1050, 1050, 1},  // its own flag lights it
        {4, 0x2, 2100, 1000, 0},  // cell 65: beyond the server's grid
    };
    for (const Case& c : cases) {
        const MapPos at = World(c.x, c.y);
        Do([&] { ChCliMarkerSet(c.key, &at, 0, c.flags, 0, u"Mark"); });
    }
    Do([&] {
        layer = std::make_unique<CMapLayerMarkers>(view.get(), 0, mapRect);
        m = static_cast<CMapLayerMarkers*>(layer.get());
        m->Update(0);
    });
    for (const Case& c : cases) {
        ASSERT_EQ(m->Entries().count(c.key), 1u) << c.key << ": present, lit or not";
        EXPECT_EQ(m->Entries().at(c.key).lit, c.lit) << c.key;
    }
    // Markers 1 and 3 are lit, 2 and 4 dark; dark ones still have a quad.
    EXPECT_EQ(m->Quads(0, true), 2u);
    EXPECT_EQ(m->Quads(0, false), 2u);
    // Exploring the cell lights marker 2 on the explored notification.
    Do([&] {
        // Marking (33, 33) covers cells 32 to 34 and so reaches marker 2 in cell (32, 32). Marker
        // 4 stays dark, being outside the grid.
        ChCliExploreMark(33, 33);
        m->OnNotify(UI_MSG_EXPLORED_CHANGED, 0);
        m->Update(0);
    });
    EXPECT_EQ(m->Entries().at(2).lit, 1u);
    EXPECT_EQ(m->Quads(0, true), 3u);
    // A marker the client no longer holds goes dark, keeping its cell.
    const u32 rebuilds = m->Rebuilds();
    // Two updates follow one notification: the second must find nothing left to rebuild.
    Do([&] {
        ChCliMarkerRemove(1);
        m->OnNotify(UI_MSG_MARKER_CHANGED, 1);
        m->Update(0);
        m->Update(0);
    });
    // Cell (31, 31) is still explored, so the marker is dark because it was removed. Its entry has
    // to remain, or at() would throw.
    EXPECT_EQ(m->Entries().at(1).lit, 0u);
    EXPECT_EQ(m->Rebuilds(), rebuilds + 1) << "only the dirty group, once";
    // Unknown and hostile ids change nothing.
    Do([&] {
        // A lookup that inserted missing ids would show as more than four entries below.
        for (u32 id : {0u, 999999u, 0xFFFFFFFFu}) m->OnNotify(UI_MSG_MARKER_CHANGED, id);
    });
    EXPECT_EQ(m->Entries().size(), 4u);
}

TEST_F(GmMapLayerTest, TheSeventeenthMarkerOpensASecondAtlasAndAPressPicksTheNearestLitOne) {
    // Flags 0x3 light these without an explored grid. They stand one unit apart, at x 1001 to
    // 1017.
    for (u32 key = 1; key <= 17; ++key) {
        const MapPos at = World(1000 + float(key), 1010);
        Do([&] { ChCliMarkerSet(key, &at, 0, 0x3, 0, nullptr); });
    }
    CMapLayerMarkers* m = nullptr;
    Do([&] {
        layer = std::make_unique<CMapLayerMarkers>(view.get(), 0, mapRect);
        m = static_cast<CMapLayerMarkers*>(layer.get());
        m->Update(0);
    });
    EXPECT_EQ(m->AtlasCount(), 2u);
    EXPECT_EQ(m->Quads(0, true), 16u);
    EXPECT_EQ(m->Quads(1, true), 1u);
    // 13 pixels at scale 1 are 13 units: marker 17 stands at 1017.
    const float atSeventeen[2] = {1017.4f, 1012}, far[2] = {1040, 1040};
    Do([&] {
        // Marker 17 is about 2.0 units away and marker 16 about 2.4, so several are in reach and
        // the distance must decide. The far point is about 38 units from marker 17, and 0 means no
        // marker.
        EXPECT_EQ(m->Nearest(atSeventeen, 13), 17u);
        EXPECT_EQ(m->Nearest(far, 13), 0u);
        view->SetCentre(atSeventeen, true);
        float nx, ny;
        Screen(atSeventeen, &nx, &ny);
        const FrMouseMsg on{0, 0, nx, ny, 1, 1, 0};
        EXPECT_EQ(m->OnMouseDown(&on), 1u) << "a press on a marker is the layer's";
        // At scale 1 this gives about (0.11, -0.19), still inside the frame, so the press is
        // refused for lack of a marker, not for falling outside.
        Screen(far, &nx, &ny);
        const FrMouseMsg off{0, 0, nx, ny, 1, 1, 0};
        EXPECT_EQ(m->OnMouseDown(&off), 0u);
    });
}

// Flag 0 is the party's, set by UI_MSG_LAST_POSITION; flags 1 to 3 belong to the heroes by place,
// found from the agent id in UI_MSG_HERO_MOVE_POINT. Agent 303 is the third hero and so moves flag
// 3.
TEST_F(GmMapLayerTest, HeroFlagsGoByTheHerosPlaceAndTheFourthIsIgnored) {
    const u32 agents[4] = {301, 302, 303, 304};
    Do([&] {
        for (u32 i = 0; i < 4; ++i) {
            ChCliHeroData d{};
            d.hero = i + 1;
            d.level = 1;
            HeroDataAdd(&d);
            HeroActivate(i + 1, agents[i], 0, 0);
        }
    });
    CMapLayerFlags* f = nullptr;
    Do([&] {
        layer = std::make_unique<CMapLayerFlags>(view.get(), mapRect);
        f = static_cast<CMapLayerFlags*>(layer.get());
    });
    for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(std::isinf(f->Flag(i)[0])) << i << ": unset at the start";
    const MapPos party = World(1010, 1010), third = World(1020, 1020), fourth = World(1030, 1030);
    const ChCliHeroPoint toThird{agents[2], third}, toFourth{agents[3], fourth}, nobody{999, third};
    const MapPos nan{std::nanf(""), 0, 0, 0};
    Do([&] {
        // The payloads are addresses of locals passed as integers. The fourth hero's point comes
        // after the third's, so a place clamped to the last flag would overwrite flag 3. An
        // unknown agent and a null payload must change nothing.
        f->OnNotify(UI_MSG_LAST_POSITION, uintptr_t(&party));
        f->OnNotify(UI_MSG_HERO_MOVE_POINT, uintptr_t(&toThird));
        f->OnNotify(UI_MSG_HERO_MOVE_POINT, uintptr_t(&toFourth));
        f->OnNotify(UI_MSG_HERO_MOVE_POINT, uintptr_t(&nobody));
        f->OnNotify(UI_MSG_HERO_MOVE_POINT, 0);
    });
    EXPECT_FLOAT_EQ(f->Flag(0)[0], party.x);
    EXPECT_FLOAT_EQ(f->Flag(3)[1], third.y);
    EXPECT_TRUE(std::isinf(f->Flag(1)[0]) && std::isinf(f->Flag(2)[0])) << "the fourth hero has no flag";
    // A point that is no number keeps the flag; (+inf, +inf) takes it away.
    const MapPos unset{kInf, kInf, 0, 0};
    Do([&] { f->OnNotify(UI_MSG_LAST_POSITION, uintptr_t(&nan)); });
    EXPECT_FLOAT_EQ(f->Flag(0)[0], party.x);
    Do([&] { f->OnNotify(UI_MSG_LAST_POSITION, uintptr_t(&unset)); });
    EXPECT_TRUE(std::isinf(f->Flag(0)[0]));
    // A lit marker within 384 world units turns the flag's picture to its lower row.
    EXPECT_EQ(f->Row(3), 0u);
    // 300 units lie within the limit of 384. The marker carries its own lit flag, as this test
    // explores nothing.
    const MapPos near{third.x + 300, third.y, 0, 0};
    Do([&] {
        ChCliMarkerSet(9, &near, 0, 0x3, 0, nullptr);
        f->OnZoom();
    });
    EXPECT_EQ(f->Row(3), 1u);
}

TEST_F(GmMapLayerTest, AClickOnAnAgentAsksForItsSelectionAndKeepsTheViewOnce) {
    // Static because the frame procedure below captures nothing; cleared because it outlives a
    // single run of the test.
    static std::vector<u32> s_selected;
    s_selected.clear();
    CMapLayerAgents* a = nullptr;
    Run(4);
    Do([&] {
        // A listening frame stands in for the receiver of the request. It registers on attach, so
        // it must exist before the first press.
        FrameCreate(UiRootGet(), 0, 91,
                    [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
                        if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_SELECT_AGENT);
                        if (info->code == UI_MSG_SELECT_AGENT && w) {
                            // The first word tells the kind of request and the second the agent.
                            // They are copied out here, during the message.
                            const auto* r = reinterpret_cast<const u32*>(w);
                            s_selected = {r[0], r[1]};
                            return 0;
                        }
                        return FrameDefProc(info, w, l);
                    },
                    0, nullptr);
        layer = std::make_unique<CMapLayerAgents>(view.get(), 0, mapRect);
        a = static_cast<CMapLayerAgents*>(layer.get());
        a->Update(0);
    });
    const CMapLayerAgents::Dot* own = nullptr;
    for (const auto& d : a->Dots())
        if (d.agent == 7) own = &d;
    ASSERT_NE(own, nullptr) << "the own agent is among the dots";
    // Copied, so that the later steps do not depend on the layer's list of dots.
    const float at[2] = {own->at[0], own->at[1]};
    Do([&] {
        // With the dot at the centre, a press at (0, 0) hits it.
        view->SetCentre(at, true);
        // The second field tells the repeated press from the first; the request's first word
        // changes from 6 to 3 with it.
        const FrMouseMsg once{0, 0, 0, 0, 1, 1, 0}, twice{0, 1, 0, 0, 1, 1, 0};
        EXPECT_EQ(a->OnMouseDown(&once), 1u);
        EXPECT_EQ(s_selected, (std::vector<u32>{6, 7}));
        EXPECT_EQ(a->OnMouseDown(&twice), 1u);
        EXPECT_EQ(s_selected, (std::vector<u32>{3, 7}));
        EXPECT_TRUE(a->SkipsRecentre());
        // The focus change it caused leaves the view; the next one re-centres.
        const float elsewhere[2] = {at[0] + 50, at[1]};
        // The view is moved 50 units off the player so that a re-centre can be seen in the target.
        // Two presses came before, yet one focus change uses up the skip: it is a flag, not a
        // count.
        view->SetCentre(elsewhere, true);
        view->SetPlayer(at);
        a->OnNotify(UI_MSG_FOCUS_AGENT_CHANGED, 0);
        EXPECT_FALSE(a->SkipsRecentre());
        EXPECT_FLOAT_EQ(view->Target()[0], elsewhere[0]);
        a->OnNotify(UI_MSG_FOCUS_AGENT_CHANGED, 0);
        EXPECT_NEAR(view->Target()[0], at[0], 1e-3);
        // At scale 1 this is 180 units right of the centre and 135 above it, clear of the own dot.
        // The list is emptied first so that the earlier request cannot be taken for a new one.
        const FrMouseMsg empty{0, 0, 0.9f, 0.9f, 1, 1, 0};
        s_selected.clear();
        EXPECT_EQ(a->OnMouseDown(&empty), 0u);
        EXPECT_TRUE(s_selected.empty());
    });
}

// A map drawn from its own picture: a 300 x 260 DXT1 image in 2 x 2 tiles.
class GmMapPictureTest : public GmMapLayerTest {
protected:
    // The file must be written before EnterWorld, and `picture` set before SetUp copies it into
    // the row.
    void BeforeEntry() override {
        picture = kPictureFile;
        u8** image = GrImageAlloc(DXT1, ImgSize{300, 260}, 1, nullptr);
        // DXT1 stores each 4 x 4 block in 8 bytes: 300 / 4 = 75 blocks across and 260 / 4 = 65
        // down, 39000 bytes.
        std::memset(image[0], 0x5A, size_t(75) * 65 * 8);
        TArray<u8> bytes(256);
        ASSERT_TRUE(GrImageSaveMemory(bytes, u"p.dds", image, nullptr, DXT1, {300, 260}, 1));
        GrImageFree(image);
        HFile out = FileOpenId(kPictureFile, kFileWrite, nullptr);
        FileWrite(out, bytes.Ptr(), bytes.Count());
        HandleClose(out);
    }
    static constexpr u32 kPictureFile = 16390;
};

TEST_F(GmMapPictureTest, ThePictureIsCutIntoTilesAndTheFadeFollowsTheView) {
    CMapLayerImage* p = nullptr;
    Do([&] {
        layer = std::make_unique<CMapLayerImage>(view.get(), mapRect);
        p = static_cast<CMapLayerImage*>(layer.get());
        // The second update has an unchanged view and must not build the fade again.
        p->Update(0);
        p->Update(0);
    });
    EXPECT_EQ(p->TileCount(), 4u);
    EXPECT_EQ(p->EdgeBuilds(), 1u) << "the same view keeps its fade";
    Do([&] {
        // Far outside the map's square of 1000 to 1064. The update passes no time, so the new fade
        // relies on the centre having moved at once.
        const float far[2] = {5000, 5000};
        view->SetCentre(far, true);
        p->Update(0);
    });
    EXPECT_EQ(p->EdgeBuilds(), 2u);
}

}  // namespace
}  // namespace kvtest
