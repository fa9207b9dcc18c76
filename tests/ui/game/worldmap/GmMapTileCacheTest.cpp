// The world map's detail tiles: when a tile loads, fades and goes, one
// completion per frame, a file that does not decode, a device that cannot
// draw the tile material, and the explored weights of the tile corners.

#include "../../GameUi.h"
#include "RegionTilesKept.h"

#include "client/ChCliQuest.h"
#include "const/ConstWorld.h"
#include "engine/map/MapDevice.h"
#include "graphics/texture/GrImage.h"
#include "ui/game/worldmap/GmMapTileCache.h"

namespace kvtest {
namespace {

constexpr u32 kRegion = 2;  // 16 x 12 tiles
constexpr u32 kTileBase = 16210;

void WriteBytes(u32 id, const TArray<u8>& bytes) {
    HFile out = FileOpenId(id, kFileWrite, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.Ptr(), bytes.Count());
    HandleClose(out);
}

class GmMapTileCacheTest : public GameUi {
protected:
    void TearDown() override {
        Do([&] { cache.reset(); });
        MapDeviceSetOpsForTest(nullptr);
        GameUi::TearDown();
    }
    // A small picture for tile (x, y); `decodes` false writes bytes that are
    // no picture; `width` 12 a picture no texture can hold.
    void Tile(u32 x, u32 y, bool decodes = true, u32 width = 8) {
        const u32 id = kTileBase + y * 16 + x;
        TArray<u8> bytes(256);
        if (decodes) {
            u8** image = GrImageAlloc(DXT1, ImgSize{width, 8}, 1, nullptr);
            std::memset(image[0], 0x5A, width * 4);
            ASSERT_TRUE(GrImageSaveMemory(bytes, u"t.dds", image, nullptr, DXT1, {width, 8}, 1));
            GrImageFree(image);
        } else {
            for (u32 i = 0; i < 64; ++i) bytes.Add(u8(i * 7));
        }
        WriteBytes(id, bytes);
        tiles.push_back({x, y});
        ConstWorldSetTileForTest(kRegion, x, y, id);
    }
    void Make() {
        Do([&] { cache = std::make_unique<CMapTileCache>(kRegion); });
    }
    void Request(u32 x, u32 y, float time, bool sync = false) {
        Do([&] { cache->Request(x, y, time, sync); });
    }
    void Update(float dt = 0.016f) {
        Do([&] { cache->Update(dt); });
    }
    // Steps frames until every asked-for tile's file has been read, so that
    // a test's Update finds it ready.
    void WaitRead() {
        for (u32 step = 0; step < 500; ++step) {
            bool all = true;
            for (auto [x, y] : tiles)
                if (const CMapTileCache::Tile* t = cache->Find(x, y); t && t->file && !FileIsReady(t->file)) all = false;
            if (all) return;
            Run(16);
        }
        ADD_FAILURE() << "tile files not read";
    }
    HHandle Model(u32 x, u32 y) const {
        const CMapTileCache::Tile* t = cache->Find(x, y);
        return t ? t->model : nullptr;
    }
    // The alpha AddVisible gives the tile at full overall alpha, or -1 when
    // it adds nothing.
    s32 DrawnAlpha(u32 x, u32 y) {
        std::vector<HHandle> list;
        Do([&] { cache->AddVisible(x, y, &list, 1.0f); });
        if (list.empty()) return -1;
        return s32(GrModelFromHandle(list[0])->parts[0].color >> 24);
    }

    std::unique_ptr<CMapTileCache> cache;
    std::vector<std::pair<u32, u32>> tiles;
    RegionTilesKept kept{kRegion};
};

TEST_F(GmMapTileCacheTest, ATileStaysWhileAskedForAndFadesInAgainAfterTenIdleSeconds) {
    Tile(0, 0);
    Tile(1, 0);
    Make();
    Request(0, 0, 0, true);
    ASSERT_NE(Model(0, 0), nullptr) << "the synchronous request loads at once";
    EXPECT_EQ(cache->Find(0, 0)->fade, 0.0f);
    EXPECT_EQ(DrawnAlpha(0, 0), 255) << "without a fade";

    Request(1, 0, 0);
    EXPECT_EQ(Model(1, 0), nullptr);
    WaitRead();
    Update(0.05f);
    ASSERT_NE(Model(1, 0), nullptr);
    EXPECT_NEAR(DrawnAlpha(1, 0), 51, 1) << "the completing frame counts towards the fade";
    Update(0.1f);
    EXPECT_NEAR(DrawnAlpha(1, 0), 153, 1);
    Update(0.125f);
    EXPECT_EQ(DrawnAlpha(1, 0), 255);
    EXPECT_EQ(cache->Fading(), 0u);

    const HHandle kept = Model(0, 0);
    Request(0, 0, 5);
    Do([&] { cache->Expire(14.9f); });
    EXPECT_EQ(Model(0, 0), kept) << "asked for 9.9 s ago";
    EXPECT_EQ(cache->Find(1, 0), nullptr) << "not asked for during 10 s";

    Request(1, 0, 15);
    WaitRead();
    Update(0.016f);
    ASSERT_NE(Model(1, 0), nullptr);
    EXPECT_LT(DrawnAlpha(1, 0), 255) << "a returning tile fades in again";
}

TEST_F(GmMapTileCacheTest, TilesReadyInTheSameFrameCompleteOnSuccessiveFrames) {
    for (u32 x = 0; x < 3; ++x) Tile(x, 1);
    Make();
    for (u32 x = 0; x < 3; ++x) Request(x, 1, 0);
    EXPECT_EQ(cache->Pending(), 3u);
    WaitRead();
    for (u32 frame = 1; frame <= 3; ++frame) {
        Update();
        u32 loaded = 0;
        for (u32 x = 0; x < 3; ++x) loaded += Model(x, 1) != nullptr;
        EXPECT_EQ(loaded, frame);
    }
    EXPECT_EQ(cache->Pending(), 0u);
}

TEST_F(GmMapTileCacheTest, AFileThatDoesNotDecodeLeavesNoModelAndIsNotTriedAgain) {
    Tile(3, 2, false);
    Tile(4, 2);
    Make();
    Request(3, 2, 0);
    Request(4, 2, 0);
    WaitRead();
    Update();
    ASSERT_NE(cache->Find(3, 2), nullptr);
    EXPECT_EQ(Model(3, 2), nullptr);
    EXPECT_EQ(cache->Find(3, 2)->file, nullptr) << "closed";
    EXPECT_EQ(Model(4, 2), nullptr) << "the failure was this frame's completion";
    Request(3, 2, 1);
    Update();
    EXPECT_NE(Model(4, 2), nullptr);
    EXPECT_EQ(Model(3, 2), nullptr);
    EXPECT_EQ(DrawnAlpha(3, 2), -1);
    // A picture of a size no texture has is a damaged tile too.
    Tile(5, 2, true, 12);
    Request(5, 2, 1, true);
    EXPECT_EQ(Model(5, 2), nullptr);
    EXPECT_EQ(cache->Find(5, 2)->file, nullptr);
    // A tile the table does not name, and one past the grid, have nothing to load.
    Request(15, 11, 1);
    Request(40, 40, 1, true);
    EXPECT_EQ(Model(15, 11), nullptr);
    EXPECT_EQ(cache->Pending(), 0u);
}

TEST_F(GmMapTileCacheTest, TheDeviceAnswerForTheTileMaterialDecidesForGood) {
    struct Case {
        u32 prepares;
        u32 state;
        bool shown;
    };
    for (const Case c : {Case{1, CMapTileCache::kWorks, true}, Case{0, CMapTileCache::kDisabled, false}}) {
        SCOPED_TRACE(c.prepares);
        static u32 s_prepares;
        static u32 s_asked;
        s_prepares = c.prepares;
        s_asked = 0;
        const MapDeviceOps ops = {[](u32) { return 0u; }, [](HHandle) { return ++s_asked, s_prepares; }};
        MapDeviceSetOpsForTest(&ops);
        Tile(0, 0);
        Tile(1, 0);
        Make();
        EXPECT_EQ(cache->State(), u32(CMapTileCache::kUntried));
        Request(0, 0, 0, true);
        EXPECT_EQ(cache->State(), c.state);
        EXPECT_EQ(Model(0, 0) != nullptr, c.shown);
        Request(1, 0, 0);
        WaitRead();
        Update();
        EXPECT_EQ(Model(1, 0) != nullptr, c.shown);
        EXPECT_EQ(cache->Find(1, 0) != nullptr, c.shown) << "a disabled cache makes no tile";
        EXPECT_EQ(s_asked, 1u) << "the device is asked once";
        Do([&] { cache.reset(); });
    }
}

TEST(GmMapTileWeights, EachCornerIsTheShareOfTheFourCellsMeetingThere) {
    struct Case {
        u32 mask;  // bit 3 dy + dx
        std::array<float, 4> weights;  // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {0x000, {0, 0, 0, 0}},
        {0x1FF, {1, 1, 1, 1}},
        {0x010, {0.25f, 0.25f, 0.25f, 0.25f}},  // the cell alone
        {0x001, {0.25f, 0, 0, 0}},              // only the cell up and left
        {0x1B0, {0.25f, 0.5f, 0.5f, 1}},        // the cell, right, below and below right
        {0x0EF, {0.75f, 0.75f, 0.75f, 0.5f}},   // all but the cell and below right
    };
    for (const Case& c : cases) {
        float w[4];
        GmMapCornerWeights(c.mask, w);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(w[i], c.weights[i]) << "mask " << c.mask << " corner " << i;
    }
}

TEST_F(GmMapTileCacheTest, TheNeighbourhoodMaskReadsTheExploredGridWithClearCellsOutside) {
    Do([] {
        ChCliExploreBegin(32, 32, 0);
        ChCliExploreMark(1, 1);  // cells 0..2 of both axes
    });
    struct Case {
        s32 x, y;
        u32 mask;
    };
    const Case cases[] = {
        {0, 0, 0x1B0},   // the grid's corner: the row above and the column left are outside
        {1, 1, 0x1FF},
        {3, 3, 0x001},   // cell (2, 2) up and left
        {3, 1, 0x049},   // the column to the left
        {-1, -1, 0x100}, // outside itself, (0, 0) below right
        {31, 31, 0},
        {32, 0, 0},
    };
    for (const Case& c : cases) {
        u32 mask = 0;
        Do([&] { mask = GmMapExploredMask(c.x, c.y); });
        EXPECT_EQ(mask, c.mask) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace kvtest
