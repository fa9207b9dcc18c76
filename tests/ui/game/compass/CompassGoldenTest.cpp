// One picture of the compass on the software device, against a golden: the
// disc over a region tile (a grid with a corner mark), the face, two agent
// dots, a map marker and the party flag, at the camera's first direction. To
// make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='CompassGolden.*'

#include "../../GameUi.h"
#include "../worldmap/RegionTilesKept.h"

#include <cmath>
#include <functional>

#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "graphics/texture/GrImage.h"
#include "ui/game/compass/Compass.h"
#include "ui/game/compass/CompassCanvas.h"
#include "ui/game/compass/CompassMap.h"
#include "ui/game/compass/CompassModel.h"
#include "ui/game/compass/CompassProj.h"
#include "ui/game/compass/CompassTarget.h"

namespace kvtest {
namespace {

using loopsrv::Num;
constexpr u32 kHere = 12;
constexpr u32 kRegion = 2;
constexpr u32 kTile = 16150, kMarkerIcon = 16151;
constexpr u32 kOwn = 40;

// A picture painted texel by texel (ARGB), stored as DDS in the given format.
void WritePicture(u32 id, u32 w, u32 h, GrPixelFormat stored, const std::function<u32(u32, u32)>& paint) {
    u8** argb = GrImageAlloc(A8R8G8B8, ImgSize{w, h}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(argb[0]);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) p[y * w + x] = paint(x, y);
    u8** image = argb;
    if (stored != A8R8G8B8) {
        image = GrImageAlloc(stored, ImgSize{w, h}, 1, nullptr);
        GrImageBlt(image, nullptr, stored, argb, nullptr, A8R8G8B8, ImgSize{w, h}, 1, 0);
    }
    TArray<u8> bytes(256);
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"t.dds", image, nullptr, stored, {w, h}, 1));
    if (image != argb) GrImageFree(image);
    GrImageFree(argb);
    HFile out = FileOpenId(id, kFileWrite, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.Ptr(), bytes.Count());
    HandleClose(out);
}

// Distance of texel (x, y) from the centre of a w-wide square cell at (cx, cy).
float From(u32 x, u32 y, float cx, float cy) {
    return std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
}

class CompassGolden : public GameUi {
public:
    CompassGolden() { layOut = true; }

protected:
    void SetUp() override {
        GameUi::SetUp();
        if (HasFatalFailure()) return;
        WritePicture(kCompassMapDefaultImage, 64, 64, DXT1, [](u32, u32) { return 0xFF283040u; });
        // Green ground, a light line every 64 texels, a white corner at the top left.
        WritePicture(kTile, 512, 512, DXT1, [](u32 x, u32 y) {
            if (x + y < 96) return 0xFFF0F0F0u;
            return x % 64 < 4 || y % 64 < 4 ? 0xFF90C090u : 0xFF406A40u;
        });
        // The rose: a red north point and a white south point.
        WritePicture(kCompassFaceTextures[0], 256, 256, A8R8G8B8, [](u32 x, u32 y) {
            const u32 dx = x > 128 ? x - 128 : 128 - x;
            if (y < 40 && dx * 3 < y) return 0xFFE03020u;
            if (y > 216 && dx * 3 < 256 - y) return 0xFFFFFFFFu;
            return 0u;
        });
        // The frame: a gold ring at the rim.
        WritePicture(kCompassFaceTextures[1], 256, 256, A8R8G8B8, [](u32 x, u32 y) {
            const float r = From(x, y, 128, 128);
            return r > 116 && r < 127 ? 0xFFC8A050u : 0u;
        });
        // The mask: its pass doubles what lies beneath, so mid-grey leaves the
        // disc and the world around it as they are; a darker line at the rim.
        WritePicture(kCompassFaceTextures[2], 256, 256, A8R8G8B8, [](u32 x, u32 y) {
            const float r = From(x, y, 128, 128);
            return r > 124 && r < 128 ? 0xFF606060u : 0xFF808080u;
        });
        // Dots: two round cells in the top row.
        WritePicture(kCompassDotTexture, 64, 64, A8R8G8B8, [](u32 x, u32 y) {
            return y < 32 && From(x % 32, y, 16, 16) < 15 ? 0xFFFFFFFFu : 0u;
        });
        WritePicture(kCompassRingTexture, 64, 64, A8R8G8B8, [](u32 x, u32 y) {
            const float r = From(x % 32, y % 32, 16, 16);
            return r > 11 && r < 15 ? 0xFFFFFFFFu : 0u;
        });
        // The flags: a blue pennant for the party flag, others in turn.
        WritePicture(kCompassFlagsFile, 128, 64, A8R8G8B8, [](u32 x, u32 y) {
            static const u32 colours[4] = {0xFF3070F0u, 0xFFE0C040u, 0xFF60D060u, 0xFFD060C0u};
            const u32 cx = x % 32, cy = y % 32;
            if (cx >= 8 && cx < 11 && cy >= 4 && cy < 30) return 0xFFFFFFFFu;
            return cx >= 11 && cy >= 4 && cy < 18 && cx < 11 + 2 * (18 - cy) ? colours[x / 32] : 0u;
        });
        // The marker's icon: a yellow diamond.
        WritePicture(kMarkerIcon, 32, 32, A8R8G8B8, [](u32 x, u32 y) {
            const u32 dx = x > 16 ? x - 16 : 16 - x, dy = y > 16 ? y - 16 : 16 - y;
            return dx + dy < 14 ? 0xFFF0D040u : 0u;
        });
        // The flat map's 64 x 64 texels lie inside the tile at cell (2, 2).
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kHere), sizeof row);
        row[1] = kRegion;
        const u32 rect[4] = {1024 + 192, 1024 + 192, 1024 + 256, 1024 + 256};
        for (u32 i = 0; i < 4; ++i) row[18 + i] = row[22 + i] = rect[i];
        row[26] = 0;
        ConstMissionSetForTest(kHere, row);
        ConstWorldSetTileForTest(kRegion, 2, 2, kTile);
    }
    void TearDown() override {
        ConstMissionSetForTest(kHere, nullptr);
        GameUi::TearDown();
    }
    RegionTilesKept kept{kRegion};
};

TEST_F(CompassGolden, TheDiscOverATileWithTheFaceDotsAMarkerAndAFlag) {
    ShowWindow(1024, 768);
    EnterWorld(kHere, 1, kOwn);
    Run(48);
    const u32 compass = Find(u"Compass");
    ASSERT_NE(compass, 0u);
    // Another player north-east of the own agent.
    Recv(89, {Num(6), loopsrv::Text(u"Bea")});
    Recv(90, {Num(6), Num(41), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bea")});
    const float inf = __builtin_inff();
    Recv(34, {Num(41), Num(kChCliPlayerBase + 6), Num(1), Num(0), Pt(kSpawn[0] + 1500, kSpawn[1] + 1800), Num(0),
              Pt(1, 0), Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
              Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
    // A marker west and the party flag south of it.
    const MapPos mark{kSpawn[0] - 2400, kSpawn[1] + 600, 0, 0};
    Do([&] { ChCliMarkerSet(3, &mark, 0, 0x3, kMarkerIcon, u"Mark"); });
    Do([] { CliBroadcast(UI_MSG_MARKER_CHANGED, 3, 0); });
    const MapPos flag{kSpawn[0] - 600, kSpawn[1] - 2000, 0, 0};
    Do([&] { ChCliSetLastPosition(&flag); });
    Run(64);
    CompassParts parts{};
    Do([&] { CompassGetParts(compass, &parts); });
    ASSERT_NE(parts.target, nullptr);
    ASSERT_TRUE(parts.canvas->FlagShown(0));
    u32 dots = 0;
    for (const CCompassTarget::Dot& d : parts.target->Dots()) dots += d.agent == kOwn || d.agent == 41;
    EXPECT_GE(dots, 2u);
    // The world's own pixels shift along its edges from frame to frame.
    Golden("compass", 6, 1024 * 768 / 200);
}

}  // namespace
}  // namespace kvtest
