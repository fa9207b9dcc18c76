// The minimap texture: which bands a move copies, what lands in the
// wrap-around texture from region tiles, a map's own picture and the default
// picture, the four-slot tile cache, and the texture transform that puts the
// ground 4500 units away on the disc's rim.

#include "../../GameUi.h"
#include "../worldmap/RegionTilesKept.h"

#include <cmath>

#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "engine/map/MapEnv.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrImage.h"
#include "net/LogCapture.h"
#include "ui/game/compass/CompassMap.h"

namespace kvtest {
namespace {

constexpr u32 kHere = 12;
constexpr u32 kRegion = 2;  // 16 x 12 tiles
constexpr u32 kTileBase = 16100;
constexpr u32 kOwnImage = 16190;
constexpr u32 kDefaultTag = 0xDDDD;

// A DXT1 block that names where it came from: a tag, its block column and row.
std::array<u8, 8> Mark(u32 tag, u32 bx, u32 by) {
    return {u8(tag), u8(tag >> 8), u8(bx), u8(bx >> 8), u8(by), u8(by >> 8), 0xCD, 0xAB};
}

void WriteFile(u32 id, const TArray<u8>& bytes) {
    HFile out = FileOpenId(id, kFileWrite, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.Ptr(), bytes.Count());
    HandleClose(out);
}

// A DXT1 picture of w x h whose every block carries Mark(tag, ...).
void WriteMarked(u32 id, u32 tag, u32 w, u32 h) {
    u8** image = GrImageAlloc(DXT1, ImgSize{w, h}, 1, nullptr);
    for (u32 by = 0; by < h / 4; ++by)
        for (u32 bx = 0; bx < w / 4; ++bx) {
            const auto m = Mark(tag, bx, by);
            std::memcpy(image[0] + (by * (w / 4) + bx) * 8, m.data(), 8);
        }
    TArray<u8> bytes(256);
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"t.dds", image, nullptr, DXT1, {w, h}, 1));
    GrImageFree(image);
    WriteFile(id, bytes);
}

class CompassMapTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        WriteMarked(kCompassMapDefaultImage, kDefaultTag, 8, 8);
    }
    void TearDown() override {
        delete map;
        ConstMissionSetForTest(kHere, nullptr);
        Do([] { MapSetRect(nullptr); });
        GameUi::TearDown();
    }
    // The current map: its world rectangle (texels of 96 units from 0, 0),
    // its rectangle on the region (for both instance types) and its own
    // picture. The first call enters it; a minimap made later reads them.
    void Enter(u32 widthTexels, u32 heightTexels, std::array<u32, 4> mission, u32 ownImage = 0,
               u32 instance = 0) {
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kHere), sizeof row);
        row[1] = kRegion;
        for (u32 i = 0; i < 4; ++i) row[18 + i] = row[22 + i] = mission[i];
        row[26] = ownImage;
        ConstMissionSetForTest(kHere, row);
        if (!entered) Travel(kHere, instance);
        entered = true;
        const float rect[4] = {0, 0, 96.0f * widthTexels, 96.0f * heightTexels};
        Do([&] { MapSetRect(rect); });
        top = rect[3];
    }
    void Tile(u32 x, u32 y, u32 size = kCompassMapTile) {
        WriteMarked(kTileBase + y * 16 + x, kTileBase + y * 16 + x, size, size);
        ConstWorldSetTileForTest(kRegion, x, y, kTileBase + y * 16 + x);
        tiles.push_back({x, y});
    }
    void Make() {
        const float rect[4] = {0, 0, 128, 128};
        Do([&] { map = new CCompassMap(rect); });
    }
    // The world point at the corner of map texel (tx, ty).
    void UpdateAtTexel(float tx, float ty, float dx = 0, float dy = 1) {
        const float c[2] = {tx * 96, top - ty * 96}, d[2] = {dx, dy};
        Do([&] { map->Update(c, d); });
    }
    std::array<u8, 8> At(s32 x, s32 y) const {
        const s32 n = kCompassMapSize;
        const size_t at = (size_t(((y % n + n) % n) / 4) * (n / 4) + ((x % n + n) % n) / 4) * 8;
        std::array<u8, 8> b;
        std::memcpy(b.data(), &map->Composed()[at], 8);
        return b;
    }
    // What map texel (x, y) must show: its region tile's block, else the default.
    std::array<u8, 8> Expected(s32 x, s32 y, std::array<u32, 4> mission, u32 w, u32 h) const {
        const bool inside = x >= 0 && y >= 0 && x < s32(w) && y < s32(h) && mission[0] != mission[2];
        if (inside) {
            const u32 gx = x + mission[0], gy = y + mission[1];
            for (auto [tx, ty] : tiles)
                if (tx == gx / 512 && ty == gy / 512) return Mark(kTileBase + ty * 16 + tx, gx % 512 / 4, gy % 512 / 4);
        }
        return Mark(kDefaultTag, ((x % 8 + 8) % 8) / 4, ((y % 8 + 8) % 8) / 4);
    }
    void ExpectWindow(std::array<u32, 4> mission, u32 w, u32 h) {
        const s32* win = map->LoadedWindow();
        u32 wrong = 0;
        for (s32 y = win[1]; y < win[3]; y += 4)
            for (s32 x = win[0]; x < win[2]; x += 4)
                if (At(x, y) != Expected(x, y, mission, w, h) && ++wrong < 4) ADD_FAILURE() << "texel " << x << "," << y;
        EXPECT_EQ(wrong, 0u);
    }

    CCompassMap* map = nullptr;
    float top = 0;
    bool entered = false;
    std::vector<std::pair<u32, u32>> tiles;
    RegionTilesKept kept{kRegion};
};

TEST_F(CompassMapTest, SmallMovesCopyNothingAndACrossingCopiesOnlyTheNewBand) {
    const std::array<u32, 4> mission = {0, 0, 1024, 1024};
    Enter(1024, 1024, mission);
    for (u32 x = 0; x < 2; ++x)
        for (u32 y = 0; y < 2; ++y) Tile(x, y);
    Make();
    UpdateAtTexel(200, 200);
    // 4500 units are 46.9 texels: the window is aligned to 32 on each side.
    const s32* win = map->LoadedWindow();
    EXPECT_EQ((std::array<s32, 4>{win[0], win[1], win[2], win[3]}), (std::array<s32, 4>{128, 128, 256, 256}));
    EXPECT_EQ(map->TexturesMade(), 1u);
    ASSERT_EQ(map->LastBands().size(), 1u) << "the first fill is one band";
    ExpectWindow(mission, 1024, 1024);
    // Short of the next boundary nothing changes: the window still lies in
    // the loaded one.
    UpdateAtTexel(208.5f, 200);
    UpdateAtTexel(200, 208.5f);
    EXPECT_EQ(map->TexturesMade(), 1u);
    // Across it: only the new column band to the right, and the picture is
    // whole again.
    UpdateAtTexel(212, 200);
    EXPECT_EQ(map->TexturesMade(), 2u);
    ASSERT_EQ(map->LastBands().size(), 1u);
    EXPECT_EQ(map->LastBands()[0], (std::array<s32, 4>{256, 128, 288, 256}));
    ExpectWindow(mission, 1024, 1024);
    // Diagonally down-left: the band below, then the one on the left beside
    // what is kept.
    UpdateAtTexel(150, 240);
    ASSERT_EQ(map->LastBands().size(), 2u);
    EXPECT_EQ(map->LastBands()[0], (std::array<s32, 4>{96, 256, 224, 288}));
    EXPECT_EQ(map->LastBands()[1], (std::array<s32, 4>{96, 192, 160, 256}));
    ExpectWindow(mission, 1024, 1024);
}

TEST_F(CompassMapTest, ATeleportRefillsTheWholeWindowAsOneBand) {
    const std::array<u32, 4> mission = {0, 0, 1024, 1024};
    Enter(1024, 1024, mission);
    Tile(0, 0);
    Tile(1, 1);
    Make();
    UpdateAtTexel(100, 100);
    UpdateAtTexel(700, 700);
    ASSERT_EQ(map->LastBands().size(), 1u);
    const s32* win = map->LoadedWindow();
    EXPECT_EQ(map->LastBands()[0], (std::array<s32, 4>{win[0], win[1], win[2], win[3]}));
    ExpectWindow(mission, 1024, 1024);
}

TEST_F(CompassMapTest, EdgesMissingTilesAndAnEmptyRectangleShowTheDefault) {
    struct Case {
        const char* what;
        std::array<u32, 4> mission;
        float at[2];
    };
    const Case cases[] = {
        {"past the map's edges, around a corner", {480, 480, 544, 544}, {4, 60}},
        {"an empty mission rectangle", {0, 0, 0, 0}, {30, 30}},
        {"tiles beyond the region's grid", {8160, 6112, 8224, 6176}, {30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete map;
        map = nullptr;
        Enter(64, 64, c.mission);
        if (tiles.empty())
            for (u32 x = 0; x < 2; ++x)
                for (u32 y = 0; y < 2; ++y) Tile(x, y);
        Make();
        UpdateAtTexel(c.at[0], c.at[1]);
        ExpectWindow(c.mission, 64, 64);
    }
}

TEST_F(CompassMapTest, TheCacheReusesTheOldestLoadedSlotHoweverRecentlyUsed) {
    Enter(2048, 1024, {0, 0, 2048, 1024});
    for (u32 x = 0; x < 3; ++x)
        for (u32 y = 0; y < 2; ++y) Tile(x, y);
    Make();
    auto cache = [&] {
        std::vector<std::pair<s32, s32>> out;
        for (u32 i = 0; i < 4; ++i) {
            s32 x, y;
            map->CachedTile(i, &x, &y);
            out.push_back({x, y});
        }
        return out;
    };
    using C = std::vector<std::pair<s32, s32>>;
    UpdateAtTexel(512, 512);  // the four tiles round a corner, row by row
    EXPECT_EQ(cache(), (C{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    UpdateAtTexel(1280, 256);  // a fifth: the first of the oldest goes
    EXPECT_EQ(cache(), (C{{2, 0}, {1, 0}, {0, 1}, {1, 1}}));
    UpdateAtTexel(512, 512);  // each miss takes the oldest again, the fifth last
    EXPECT_EQ(cache(), (C{{1, 1}, {0, 0}, {1, 0}, {0, 1}}));
    ExpectWindow({0, 0, 2048, 1024}, 2048, 1024);
}

TEST_F(CompassMapTest, ForeignFormatsAreConvertedAndWrongSizesDropped) {
    Enter(1024, 1024, {0, 0, 1024, 1024});
    Tile(0, 0);
    // Tile (1, 0) as a 32-bit picture, tile (0, 1) at 256 texels.
    u8** image = GrImageAlloc(X8R8G8B8, ImgSize{512, 512}, 1, nullptr);
    std::memset(image[0], 0x80, 512 * 512 * 4);
    TArray<u8> bytes(256);
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"t.bmp", image, nullptr, X8R8G8B8, {512, 512}, 1));
    GrImageFree(image);
    WriteFile(kTileBase + 1, bytes);
    ConstWorldSetTileForTest(kRegion, 1, 0, kTileBase + 1);
    Tile(0, 1, 256);
    LogCapture log;
    Make();
    UpdateAtTexel(512, 512);
    EXPECT_EQ(log.Count("Converting world minimap texture to DXT1."), 1u);
    EXPECT_EQ(log.Count("not 512 x 512"), 1u);
    // The converted tile is there; the small one left the default.
    EXPECT_NE(At(520, 480), Mark(kDefaultTag, 0, 0));
    EXPECT_NE(At(520, 480), Mark(kDefaultTag, 0, 1));
    EXPECT_EQ(At(480, 520), Mark(kDefaultTag, 0, 0));
    ConstWorldSetTileForTest(kRegion, 1, 0, 0);
}

TEST_F(CompassMapTest, AMapsOwnPictureRepeatsAndOffGridMapsShowTheDefault) {
    WriteMarked(kOwnImage, 0x0E0E, 32, 16);
    Enter(64, 64, {0, 0, 0, 0}, kOwnImage, 1);
    Make();
    UpdateAtTexel(32, 32);
    for (s32 y = 0; y < 64; y += 4)
        for (s32 x = 0; x < 64; x += 4) ASSERT_EQ(At(x, y), Mark(0x0E0E, (x % 32) / 4, (y % 16) / 4)) << x << "," << y;
    EXPECT_EQ(At(-4, -4), Mark(kDefaultTag, 1, 1)) << "outside the map";

    delete map;
    map = nullptr;
    LogCapture log;
    Enter(64, 64, {2, 0, 66, 64});
    Tile(0, 0);
    Make();
    UpdateAtTexel(32, 32);
    UpdateAtTexel(300, 300);
    EXPECT_EQ(log.Count("off the 4-texel grid"), 1u) << "once per map";
    EXPECT_EQ(At(300, 300), Mark(kDefaultTag, 1, 1));
    EXPECT_EQ(At(32, 32), Mark(kDefaultTag, 0, 0));
}

TEST_F(CompassMapTest, TheRimShowsTheGround4500UnitsAwayTurnedWithTheView) {
    Enter(1024, 1024, {0, 0, 1024, 1024});
    Make();
    const float c[2] = {30000, 60000};
    const float dir[2] = {0.6f, 0.8f};
    GrMatrix m{};
    Do([&] {
        map->Update(c, dir);
        m = *GrTransGetMatrix(GR_TRANS_TEXTURE);
    });
    const float span = 96.0f * kCompassMapSize;
    for (float a : {0.0f, 1.0f, 2.5f, 4.0f}) {
        // The unit-circle point of the rim and the world point it stands for.
        const float cx = std::cos(a), cy = std::sin(a);
        const float px = c[0] + 4500 * (cx * dir[1] + cy * dir[0]);
        const float py = c[1] + 4500 * (cy * dir[1] - cx * dir[0]);
        const float u = m.m[0] * cx + m.m[1] * cy + m.m[3];
        const float v = m.m[4] * cx + m.m[5] * cy + m.m[7];
        EXPECT_NEAR(u, px / span, 1e-4f) << a;
        EXPECT_NEAR(v, (top - py) / span, 1e-4f) << a;
        EXPECT_NEAR(std::hypot(px - c[0], py - c[1]), 4500.0f, 0.5f);
    }
}

}  // namespace
}  // namespace kvtest
