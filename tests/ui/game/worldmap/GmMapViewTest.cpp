// The world map view: what a region without pictures draws, which tiles a
// view at the region's edge asks for, what the detail factor draws, the
// overlay's explored alpha, the footprint trail and the marker heading.

#include "../../GameUi.h"
#include "RegionTilesKept.h"

#include <cmath>
#include <cstring>

#include "avatars/AvFootprint.h"
#include "client/ChCliQuest.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "engine/map/MapDevice.h"
#include "graphics/core/GrDev.h"
#include "host/gpu/GpuDevice9.h"
#include "graphics/core/GrMatrix.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrImage.h"
#include "ui/game/worldmap/GmMapView.h"

namespace kvtest {
namespace {

constexpr u32 kRegion = 2;  // 16 x 12 tiles, 2 x 2 overlay textures of 512
constexpr u32 kTileFile = 16230;
constexpr float kInf = __builtin_inff();

class GmMapViewTest : public GameUi {
protected:
    void TearDown() override {
        Do([&] { view.reset(); });
        MapDeviceSetOpsForTest(nullptr);
        GameUi::TearDown();
    }
    void Make(u32 region, bool clouds = false) {
        Do([&] { view = std::make_unique<CMapView>(region, clouds); });
    }
    void TileAtOrigin() {
        u8** image = GrImageAlloc(DXT1, ImgSize{8, 8}, 1, nullptr);
        std::memset(image[0], 0x3C, 32);
        TArray<u8> bytes(256);
        ASSERT_TRUE(GrImageSaveMemory(bytes, u"t.dds", image, nullptr, DXT1, {8, 8}, 1));
        GrImageFree(image);
        HFile out = FileOpenId(kTileFile, kFileWrite, nullptr);
        FileWrite(out, bytes.Ptr(), bytes.Count());
        HandleClose(out);
        ConstWorldSetTileForTest(kRegion, 0, 0, kTileFile);
        tile = true;
    }
    void Show(std::array<float, 4> rect) {
        Do([&] {
            view->SetViewRect(rect.data());
            view->SetRequestRect(rect.data());
        });
    }
    // The tiles the cache holds within the region's grid.
    std::vector<std::pair<u32, u32>> Held() {
        std::vector<std::pair<u32, u32>> held;
        for (u32 y = 0; y < 12; ++y)
            for (u32 x = 0; x < 16; ++x)
                if (view->Tiles().Find(x, y)) held.push_back({x, y});
        return held;
    }

    // Region 2 with a band (map 2 stands for the other side) and a tile at
    // the origin, in view.
    void BandAndTile() {
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(2), sizeof row);
        row[11] = 1;
        ConstMissionSetForTest(2, row);
        TileAtOrigin();
        Make(kRegion, true);
        ConstMissionSetForTest(2, nullptr);
        Show({0, 0, 500, 500});
    }
    // The blending each draw of the models ran with: {source, destination,
    // on}, as the device's call log follows the states.
    std::vector<std::array<u32, 3>> BlendOfDraws(const std::vector<HHandle>& models) {
        std::vector<std::array<u32, 3>> draws;
        Do([&] {
            host::GpuDevice9* device = IDx9::DeviceRecord(GrDeviceDefaultId())->device;
            constexpr u32 kStates[3] = {19, 20, 27};
            std::array<u32, 3> now{};
            for (u32 i = 0; i < 3; ++i) device->getRenderState(kStates[i], now[i]);
            device->callLog().clear();
            device->callLog().setEnabled(true);
            const float rect[4] = {0, 0, 8192, 6144};  // the whole region
            GmMapRender(rect, u32(models.size()), models.data());
            GrDeviceFlush(nullptr);
            device->callLog().setEnabled(false);
            for (const host::GpuCallEntry& e : device->callLog().entries()) {
                for (u32 i = 0; i < 3; ++i)
                    if (e.call == host::GpuCall::SetRenderState && e.a == kStates[i]) now[i] = e.b;
                if (e.call == host::GpuCall::Draw || e.call == host::GpuCall::DrawIndexed ||
                    e.call == host::GpuCall::DrawUser)
                    draws.push_back(now);
            }
            device->callLog().clear();
        });
        return draws;
    }

    std::unique_ptr<CMapView> view;
    bool tile = false;
    RegionTilesKept kept{kRegion};
};

TEST_F(GmMapViewTest, RegionRowsWithoutPicturesDrawBlackWithNoTileOrFrontier) {
    for (u32 region : {6u, 7u}) {
        SCOPED_TRACE(region);
        Make(region);
        Show({0, 0, 1024, 768});
        Do([&] {
            view->SetDetail(1);
            view->Update(0.016f);
            view->CollectGroups();
        });
        EXPECT_NE(view->BackgroundModel(), nullptr) << "black squares";
        EXPECT_TRUE(view->FrontierModels().empty());
        for (const auto& g : view->LastDraw()) EXPECT_FALSE(g.own) << "no tile group";
        for (const auto& [x, y] : Held()) EXPECT_EQ(view->Tiles().Find(x, y)->model, nullptr);
        Do([&] { view.reset(); });
    }
}

TEST_F(GmMapViewTest, AViewAtTheRegionsCornerAsksOnlyForTilesInsideTheGrid) {
    struct Case {
        std::array<float, 4> rect;
        std::vector<std::pair<u32, u32>> tiles;
    };
    const Case cases[] = {
        {{-700, -700, 300, 300}, {{0, 0}}},
        {{7900, 5900, 8900, 6900}, {{15, 11}}},
        {{-100, 5500, 400, 6200}, {{0, 10}, {0, 11}}},
    };
    for (const Case& c : cases) {
        Make(kRegion);
        Show(c.rect);
        EXPECT_EQ(Held(), c.tiles) << c.rect[0] << "," << c.rect[1];
        Do([&] { view.reset(); });
    }
}

TEST_F(GmMapViewTest, TheDetailFactorBlendsTheTilesAgainstTheOverlay) {
    TileAtOrigin();
    Make(kRegion);
    Show({0, 0, 500, 500});
    ASSERT_NE(view->Tiles().Find(0, 0), nullptr);
    ASSERT_NE(view->Tiles().Find(0, 0)->model, nullptr) << "the first request loads at once";
    const float a[2] = {100, 100}, b[2] = {200, 200};
    Do([&] { view->SetMarkers(1, a, b); });
    struct Case {
        float detail;
        s32 tileAlpha;     // -1: no tile drawn
        s32 overlayAlpha;  // -1: no overlay drawn
        u32 marker;
    };
    const Case cases[] = {
        {0, -1, 255, CMapView::kMarkerB},
        {0.5f, s32(std::sqrt(std::sqrt(0.5f)) * 255), 127, CMapView::kMarkerB},
        {1, 255, -1, CMapView::kMarkerA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        Do([&] {
            view->SetDetail(c.detail);
            view->CollectGroups();
        });
        s32 tileAlpha = -1, overlayAlpha = -1;
        u32 backgrounds = 0;
        for (const auto& g : view->LastDraw()) {
            if (g.models[0] == view->BackgroundModel()) ++backgrounds;
            if (g.models[0] == view->OverlayModel()) overlayAlpha = s32(g.colour >> 24);
            if (g.own) tileAlpha = s32(GrModelFromHandle(g.models[0])->parts[0].color >> 24);
        }
        EXPECT_EQ(backgrounds, 1u);
        EXPECT_NEAR(tileAlpha, c.tileAlpha, 1);
        EXPECT_NEAR(overlayAlpha, c.overlayAlpha, 1);
        EXPECT_EQ(view->MarkerDrawn(), c.marker);
    }
}

TEST(GmMapOverlayAlpha, EachBlockInterpolatesTheCornerWeightsAtTheQuarters) {
    struct Case {
        u32 mask;
        std::array<u8, 16> alphas;  // row by row
    };
    const Case cases[] = {
        {0x000, {}},
        {0x1FF, {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
        {0x010, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        // Corners 0.25, 0.5 / 0.5, 1: rising to the right and down.
        {0x1B0, {3, 4, 5, 6, 4, 5, 7, 8, 5, 7, 8, 9, 6, 8, 9, 11}},
    };
    for (const Case& c : cases) {
        u8 block[8];
        GmMapOverlayAlphaBlock(c.mask, block);
        for (u32 n = 0; n < 16; ++n) EXPECT_EQ((block[n / 2] >> (4 * (n % 2))) & 15, c.alphas[n]) << c.mask << " " << n;
    }
}

TEST_F(GmMapViewTest, TheOverlayTakesExploredAlphaOnlyFromAGridThatFitsTheRegion) {
    struct Case {
        u32 width, height;
        u32 writes;  // overlay textures written at construction
    };
    // Region 2's overlay: 2 x 512 pixels across, 4 pixels a cell.
    for (const Case c : {Case{256, 192, 4}, Case{64, 64, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.width);
        Do([&] {
            ChCliExploreBegin(c.width, c.height, 0);
            if (c.width) ChCliExploreMark(10, 10);
        });
        Make(kRegion);
        EXPECT_EQ(view->OverlayAlphaWrites(), c.writes);
        // A refresh around one cell rewrites only the texture it lies in.
        const float around[4] = {300, 300, 340, 340};
        Do([&] { view->RefreshExplored(around); });
        EXPECT_EQ(view->OverlayAlphaWrites(), c.writes + (c.writes ? 1 : 0));
        Do([&] { view.reset(); });
    }
}

TEST_F(GmMapViewTest, FootprintDotsFollowTheTrailAndAreRewrittenOnlyOnANewCell) {
    Travel(12, 1);
    LoadMap();
    Do([] {
        AvFootprintMarkTravel(-3000, -3000);
        AvFootprintMarkTravel(1000, 1000);
    });
    Make(kRegion);
    const u32 map[4] = {100, 100, 164, 164};  // 6144 world units across
    Do([&] {
        view->SetMapRect(map);
        view->SetFootprintTrail(true);
    });
    struct Step {
        float x, y;
        u32 writes;
    };
    // Footprint cells are 12 units across, counted up from the map's bottom.
    const Step steps[] = {{101, 163, 1}, {111, 153, 1}, {113, 153, 2}, {113, 153, 2}, {113, 140, 3}};
    for (const Step& s : steps) {
        const float p[2] = {s.x, s.y};
        Do([&] {
            view->SetPlayerPoint(p);
            view->Update(0.016f);
        });
        EXPECT_EQ(view->FootprintWrites(), s.writes) << s.x << "," << s.y;
        EXPECT_EQ(view->FootprintDots(), 2u);
    }
}

TEST_F(GmMapViewTest, MarkerAPointsFromTheMapOrAwayFromThePlayerBeyondIt) {
    constexpr float kPi = 3.14159265f;
    struct Case {
        std::array<u32, 4> map;
        std::array<float, 2> a, player;
        float heading;
    };
    const Case cases[] = {
        {{100, 100, 200, 200}, {300, 150}, {150, 150}, 0},          // east of the map's middle
        {{100, 100, 200, 200}, {150, 300}, {150, 150}, -kPi / 2},   // below it (y grows down)
        {{100, 100, 200, 200}, {300, 150}, {400, 150}, kPi},        // the player beyond: away from the player
        {{0, 0, 0, 0}, {300, 150}, {150, 150}, 0},                  // no map rectangle
        {{100, 100, 200, 200}, {kInf, kInf}, {150, 150}, 0},        // A unset
    };
    for (const Case& c : cases) {
        Make(kRegion);
        const float b[2] = {kInf, kInf};
        Do([&] {
            view->SetMapRect(c.map.data());
            view->SetPlayerPoint(c.player.data());
            view->SetMarkers(3, c.a.data(), b);
        });
        EXPECT_NEAR(std::remainder(view->MarkerAngle(CMapView::kMarkerA) - c.heading, 2 * kPi), 0, 1e-5)
            << c.a[0] << "," << c.a[1];
        Do([&] { view.reset(); });
    }
}

// A model the device draws in world-map units must keep its vertices where
// they are: a new model's transform is all zeros, and a view that never sets
// one draws everything onto the origin (a black map).
TEST_F(GmMapViewTest, EveryModelItDrawsKeepsItsVerticesInPlace) {
    BandAndTile();
    ASSERT_NE(view->Tiles().Find(0, 0), nullptr);
    ASSERT_NE(view->Tiles().Find(0, 0)->model, nullptr);
    EXPECT_FALSE(view->FrontierModels().empty()) << "the fixture has a band";
    Do([&] {
        view->SetDetail(0.5f);  // tiles and overlay both drawn
        view->CollectGroups();
    });
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    u32 checked = 0;
    auto Check = [&](HHandle model) {
        const GrMatrix* m = GrModelGetTransformSlot(GrModelFromHandle(model), 0);
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(m->m[i], identity.m[i]) << "element " << i;
        ++checked;
    };
    for (const auto& g : view->LastDraw())
        for (HHandle model : g.models) Check(model);
    for (HHandle model : view->FrontierModels()) Check(model);
    EXPECT_GE(checked, 6u) << "background, tile, overlay, bands, pattern, clouds, edge";
}

// A tile's alpha is its explored weight and a band's its texture's: both
// must blend over the ground below, or unexplored tiles cover it opaque.
TEST_F(GmMapViewTest, TilesAndBandsDrawBlendedBySourceAlpha) {
    ShowWindow();
    BandAndTile();
    ASSERT_NE(view->Tiles().Find(0, 0), nullptr);
    const HHandle tileModel = view->Tiles().Find(0, 0)->model;
    ASSERT_NE(tileModel, nullptr);
    Do([&] {
        view->SetDetail(0.5f);
        view->CollectGroups();
    });
    ASSERT_FALSE(view->FrontierModels().empty());
    const std::array<u32, 3> alphaBlend = {5, 6, 1};
    for (const auto& [what, models] : {std::pair{"tile", std::vector<HHandle>{tileModel}},
                                       std::pair{"bands", view->FrontierModels()}}) {
        SCOPED_TRACE(what);
        const auto draws = BlendOfDraws(models);
        EXPECT_FALSE(draws.empty());
        for (const auto& d : draws) EXPECT_EQ(d, alphaBlend);
    }
}

}  // namespace
}  // namespace kvtest
