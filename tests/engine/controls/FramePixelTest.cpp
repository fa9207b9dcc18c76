// Where the frame toolkit's drawing lands in the presented frame.

#include <gtest/gtest.h>

#include <cmath>

#include "UiScene.h"
#include "base/rtl/Handle.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "image/ImgDxt.h"

namespace kvtest {
namespace {

u32 s_layer = 0;
u32 s_rgb = 0xFF0000;

// Fills its outer rectangle (background layers) or its client rectangle
// (client layers) with red on the layer under test.
u32 FillProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != FrMsgPaint) return FrameDefProc(info, w, l);
    const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
    if (!(p->layers >> s_layer & 1)) return 0;
    const u8 red[4] = {u8(s_rgb >> 16), u8(s_rgb >> 8), u8(s_rgb), 255};
    HHandle material = FrGr().GrMaterialCreateColor(red, 0x3E0, 0);
    const FrRectF r = s_layer >= 4 && s_layer <= 8 ? p->client : p->outer;
    FrameAddModel(info->frameId, r, material, {1, 1}, {0, 0}, s_layer, nullptr);
    HandleClose(material);
    return 0;
}

class FramePixelTest : public UiScene {
protected:
    // The fill is red unless a test picks another colour.
    void SetUp() override {
        s_rgb = 0xFF0000;
        UiScene::SetUp();
    }
    // Window pixels of the red fill, [x0, x1) x [y0, y1).
    void RedBox(s32* x0, s32* y0, s32* x1, s32* y1) {
        ASSERT_TRUE(Box([](u32 c) { return Near(c, 0xFF0000); }, x0, y0, x1, y1));
        ++*x1, ++*y1;
    }
};

TEST_F(FramePixelTest, EveryLayerOfAFrameSmallerThanTheWindowLandsOnItsRectangle) {
    for (u32 layer : {0u, 3u, 5u, 9u}) {
        SCOPED_TRACE(layer);
        s_layer = layer;
        const u32 d = Dialog(100, 150, 200, 100, false);
        Child(d, FillProc, 0, 20, 10, 120, 60);
        s32 x0, y0, x1, y1;
        RedBox(&x0, &y0, &x1, &y1);
        EXPECT_EQ(x0, 120);
        EXPECT_EQ(y0, 160);
        EXPECT_EQ(x1, 240);
        EXPECT_EQ(y1, 220);
        FrameDestroy(d);
        Frame();
    }
}

TEST_F(FramePixelTest, AFrameThatClipsItsChildrenCutsThemUnscaled) {
    s_layer = 5;
    const u32 d = Dialog(100, 150, 200, 100, false);
    const u32 pane = Child(d, FrameDefProc, 0, 0, 0, 200, 100);
    FrameSetChildOffset(pane, 0, 0);  // from now on it clips its children
    Child(pane, FillProc, 0, 150, 50, 100, 100);
    s32 x0, y0, x1, y1;
    RedBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 250);
    EXPECT_EQ(y0, 200);
    EXPECT_EQ(x1, 300);
    EXPECT_EQ(y1, 250);
}

TEST_F(FramePixelTest, ADestroyedFrameLeavesNothingBehind) {
    s_layer = 5;
    const u32 d = Dialog(100, 150, 200, 100, false);
    const u32 c = Child(d, FillProc, 0, 20, 10, 120, 60);
    ASSERT_EQ(Count(0xFF0000, 0, 0, kWidth, kHeight), 120u * 60u);
    FrameDestroy(c);
    Frame();
    EXPECT_EQ(Count(0xFF0000, 0, 0, kWidth, kHeight), 0u) << "nothing else draws there";
}

// A solid colour is a one-block compressed texture whose four-colour form
// comes within about two steps of the colour; the device adds nothing to that.
TEST_F(FramePixelTest, ASolidColourIsDrawnExactlyAsItsTextureHoldsIt) {
    s_layer = 5;
    for (u32 rgb : {0x404040u, 0x808080u, 0x8080FFu, 0x123456u, 0xFEFDFCu, 0x010203u}) {
        SCOPED_TRACE(rgb);
        s_rgb = rgb;
        u8 block[8];
        ImgDxtSolidBlock(block, 0xFF000000u | rgb, false);
        u32 decoded[16];
        ImgDxtDecodeBlock(decoded, block, 1, 0);
        const u32 d = Dialog(100, 150, 200, 100, false);
        Child(d, FillProc, 0, 20, 10, 120, 60);
        EXPECT_EQ(At(180, 190), decoded[0] & 0xFFFFFF);
        EXPECT_TRUE(Near(At(180, 190), rgb));
        FrameDestroy(d);
    }
}

u32 TextProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != FrMsgPaint) return FrameDefProc(info, w, l);
    const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
    if (p->layers >> 6 & 1)
        FrameAddText(info->frameId, u"HHHH", ~0u, p->client, 0, -1, 0, 0xFFFFFFFF, nullptr, 6);
    return 0;
}

TEST_F(FramePixelTest, GlyphsFillTheLineTheLayoutGaveThem) {
    const u32 d = Dialog(100, 150, 400, 100, false);
    const u32 t = Child(d, TextProc, 0, 20, 10, 300, 60);
    ASSERT_EQ(lines.size(), 1u);
    const FrRectF& c = FrFrameFromId(t)->rect.client;
    const FrRectF& l = lines[0].rect;
    const float px = UiPixel();
    const s32 lx0 = s32(std::lround((c.x0 + l.x0) / px)), lx1 = s32(std::lround((c.x0 + l.x1) / px));
    const s32 ly0 = s32(kHeight) - s32(std::lround((c.y0 + l.y1) / px));
    const s32 ly1 = s32(kHeight) - s32(std::lround((c.y0 + l.y0) / px));
    s32 x0, y0, x1, y1;
    ASSERT_TRUE(Box([](u32 rgb) { return rgb != 0; }, &x0, &y0, &x1, &y1));
    // Within two pixels: the glyphs are magnified twice with filtering, which
    // blurs their edges by up to a texel.
    EXPECT_GE(x0, lx0 - 2);
    EXPECT_LE(x1, lx1 + 1);
    EXPECT_GE(y0, ly0 - 2);
    EXPECT_LE(y1, ly1 + 1);
    EXPECT_GE(x1 - x0, (lx1 - lx0) * 3 / 4) << "four capitals span most of the measured width";
    EXPECT_GE(y1 - y0, (ly1 - ly0) / 2) << "a capital is more than half the line high";
}

}  // namespace
}  // namespace kvtest
