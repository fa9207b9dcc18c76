// What the player sees of the world map in detail: the region's background,
// the detail tiles under the test maps (clear where explored, fading to the
// background where not), the frontier band between two standings and the
// tags of the known places (the harness has no string file, so a tag has no
// label). To make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmMapWorldGolden.*'

#include "../../GameUi.h"

#include <cstring>

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "client/ChCliQuest.h"
#include "const/ConstMission.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgMem.h"
#include "platform/storage/File.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

// A 32-bit picture of w x h into archive file id: a ground colour with a
// lighter line every step texels (0: none), cell i of cw wide in colour i.
void WritePicture(u32 id, u32 w, u32 h, u32 argb, u32 step, u32 cw = 0, u32 second = 0) {
    u8** image = ImgMemCreate(X8R8G8B8, {w, h}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const bool line = step && (x % step < 2 || y % step < 2);
            const u32 base = cw && (x / cw) % 2 ? second : argb;
            p[y * w + x] = line ? (base | 0x00404040u) : base;
        }
    TArray<u8> bytes(256);
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"p.bmp", image, nullptr, X8R8G8B8, {w, h}, 1));
    MemFree(image);
    HFile out = FileOpenId(id, kFileWrite, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.Ptr(), bytes.Count());
    HandleClose(out);
}

class GmMapWorldGolden : public GameUi {
protected:
    GmMapWorldGolden() { layOut = true; }
    void TearDown() override {
        ChCliSetUnlockedMapsForTest(nullptr);
        ConstMissionSetForTest(2, nullptr);
        GameUi::TearDown();
    }
    const std::vector<u32> unlocked = {0x7};
};

TEST_F(GmMapWorldGolden, DetailShowsTilesABandAndTheTags) {
    // Region 2's pictures under the content set's ids: the four detail tiles,
    // background cell 0, cover cell 0; the frontier bands and the landmark's
    // picture (tag row 48: two cells of 64 x 64).
    const u32 tiles[4][2] = {{16000, 0xFF466E46u}, {16001, 0xFF6E643Cu}, {16002, 0xFF3C5A78u}, {16003, 0xFF644664u}};
    for (const auto& t : tiles) WritePicture(t[0], 64, 64, t[1], 16);
    WritePicture(52024, 64, 64, 0xFFFFFFFFu, 0);
    WritePicture(16200, 64, 64, 0xFF1E3C60u, 0);
    WritePicture(16220, 512, 512, 0xFFC4B48Cu, 32);
    WritePicture(265588, 64, 32, 0xFFDC463Cu, 0);
    WritePicture(265590, 64, 32, 0xFF466EDCu, 0);
    WritePicture(329776, 128, 64, 0xFFE6BE3Cu, 0, 64, 0xFFFFE080u);
    // The landmark stands for the other side: one band between it and the
    // test maps. Its tag shows once the maps are known.
    u32 row[kConstMissionWords];
    std::memcpy(row, ConstMissionGet(2), sizeof row);
    row[11] = 1;
    ConstMissionSetForTest(2, row);
    ChCliSetUnlockedMapsForTest(&unlocked);
    ShowWindow();
    EnterWorld(0, 0, 7);
    // The region's explored grid (256 x 192 cells of 32 units): the western
    // cells up to the test map's middle.
    Do([&] {
        ChCliExploreBegin(256, 192, 0);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 32; ++x) ChCliExploreMark(x, y);
    });
    Do([&] { GmViewWorldMapToggle(View()); });
    Run(600);
    Do([&] { EXPECT_NE(FrameGetChild(FrameGetChild(View(), kGmChildWorldMap), 8 + 2), 0u) << "the landmark's tag"; });
    Golden("world-map", 8, 400);
}

}  // namespace
}  // namespace kvtest
