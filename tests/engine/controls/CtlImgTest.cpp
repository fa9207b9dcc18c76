// The image and image-list controls: fitting, measuring, coordinate mapping,
// mouse notifications, and images without area.

#include <gtest/gtest.h>

#include "UiScene.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"

namespace kvtest {
namespace {

class ImageTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(100, 100, 400, 300);
        const u8 green[4] = {0, 255, 0, 255};
        // One plain green material serves all the images, so a test can find the drawn area on the
        // screen by its colour.
        material = FrGr().GrMaterialCreateColor(green, 0x3E0, 0);
    }
    void TearDown() override {
        // Closed before the base class takes the scene down, the reverse of the order in SetUp.
        HandleClose(material);
        UiScene::TearDown();
    }
    // An image control of 100 x 100 units (90 window pixels).
    u32 Image(u32 style, FrSizeF natural = {200, 100}, FrUv scale = {1, 1}, FrUv offset = {0, 0}) {
        // The record lives on this method's stack, so the address passed on is good only while
        // Child runs.
        const CtlImgRecord r{material, scale, offset, natural};
        return Child(dialog, CtlImgProc, style, 20, 20, 90, 90, reinterpret_cast<uintptr_t>(&r));
    }
    u32 dialog = 0;
    HHandle material = nullptr;
};

// Edges may be off by one window pixel, because frames lie on the pixel grid. With 90 pixels to
// 100 units that is about 1.11 units.
#define EXPECT_UNITS(a, b) EXPECT_NEAR((a), (b), UiPixel())

TEST_F(ImageTest, AWideImageIsFittedByStyle) {
    // A 2:1 image in a 100 x 100 square, using texture from u 0.2 to 0.6. Contain halves it to 100
    // x 50, centred from y 25 to 75. Cover keeps the height and shows half the width, so half of
    // the 0.4 range: 0.3 to 0.5 from the middle, 0.2 to 0.4 from the origin.
    const struct {
        const char* name;
        u32 style;
        FrRectF rect;
        float u0, u1;
    } cases[] = {
        {"stretch", 0, {0, 0, 100, 100}, 0.2f, 0.6f},
        {"contain", CTL_IMG_CONTAIN, {0, 25, 100, 75}, 0.2f, 0.6f},
        {"cover", CTL_IMG_COVER, {0, 0, 100, 100}, 0.3f, 0.5f},
        {"cover from the origin", CTL_IMG_COVER_ORIGIN, {0, 0, 100, 100}, 0.2f, 0.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 image = Image(c.style, {200, 100}, {0.4f, 1}, {0.2f, 0});
        // An assertion and not an expectation, because quads[0] is read next.
        ASSERT_EQ(quads.size(), 1u);
        const Quad& q = quads[0];
        EXPECT_UNITS(q.rect.x0, c.rect.x0);
        EXPECT_UNITS(q.rect.y0, c.rect.y0);
        EXPECT_UNITS(q.rect.x1, c.rect.x1);
        EXPECT_UNITS(q.rect.y1, c.rect.y1);
        EXPECT_NEAR(q.u0, c.u0, 1e-5);
        EXPECT_NEAR(q.u1, c.u1, 1e-5);
        EXPECT_NEAR(q.v0, 0, 1e-5);
        EXPECT_NEAR(q.v1, 1, 1e-5);
        // The next case expects a single quad, so this image must not stay and draw along with it.
        FrameDestroy(image);
    }
}

TEST_F(ImageTest, ContainedTheImageIsDrawnInTheMiddleBand) {
    // The dialog from SetUp is replaced by one that fills the window from its corner, so the pixel
    // positions below need no offset.
    FrameDestroy(dialog);
    dialog = Dialog(0, 0, kWidth, kHeight);
    const CtlImgRecord r{material, {1, 1}, {0, 0}, {200, 100}};
    const u32 image = Child(dialog, CtlImgProc, CTL_IMG_CONTAIN, 0, 0, kWidth, kHeight, reinterpret_cast<uintptr_t>(&r));
    Frame();
    s32 x0, y0, x1, y1;
    // Box gives the first and last matching pixel on both axes. The last is included, hence kWidth
    // - 1 and 499 for rows 100 to 499.
    ASSERT_TRUE(Box([](u32 c) { return Near(c, 0x00FF00); }, &x0, &y0, &x1, &y1));
    EXPECT_NEAR(x0, 0, 1);
    EXPECT_NEAR(x1, kWidth - 1, 1);
    EXPECT_NEAR(y0, 100, 1);  // 800 x 400 centred in 800 x 600
    EXPECT_NEAR(y1, 499, 1);
    (void)image;
}

TEST_F(ImageTest, MeasuringKeepsTheAspect) {
    const u32 image = Image(0);
    // The image is twice as wide as high, and the tighter side decides. 100 x 100 is limited by
    // the width and gives 100 x 50; 400 x 20 is limited by the height and gives 40 x 20.
    const FrSizeF m = FrameMeasure(image, {100, 100});
    EXPECT_FLOAT_EQ(m.w, 100);
    EXPECT_FLOAT_EQ(m.h, 50);
    const FrSizeF tall = FrameMeasure(image, {400, 20});
    EXPECT_FLOAT_EQ(tall.w, 40);
    EXPECT_FLOAT_EQ(tall.h, 20);
}

TEST_F(ImageTest, PointsMapToImageCoordinates) {
    const u32 image = Image(CTL_IMG_CONTAIN);
    // v runs downward while y runs upward, so v 0 is the upper edge of the band at y 75 and v 1
    // the lower edge at 25.
    const FrPointF topLeft = CtlImgUvToPoint(image, 0, 0), bottomLeft = CtlImgUvToPoint(image, 0, 1);
    EXPECT_UNITS(topLeft.y, 75);
    EXPECT_UNITS(bottomLeft.y, 25);
    // Mapping the two points back must return the coordinates they came from, so both directions
    // have to agree on the fitted band.
    const FrUv a = CtlImgPointToUv(image, topLeft), b = CtlImgPointToUv(image, bottomLeft);
    EXPECT_FLOAT_EQ(a.u, 0);
    EXPECT_FLOAT_EQ(a.v, 0);
    EXPECT_FLOAT_EQ(b.u, 0);
    EXPECT_FLOAT_EQ(b.v, 1);
}

// An image without width or height has no aspect to keep. (The toolkit never
// paints a frame without area, so the same guard on the paint size cannot be
// reached from here.)
TEST_F(ImageTest, AnImageWithoutAreaDrawsAndMeasuresNothing) {
    // Width, height and both are zero in turn, each with three ways of fitting, as these divide by
    // different sides.
    for (FrSizeF natural : {FrSizeF{0, 100}, FrSizeF{200, 0}, FrSizeF{0, 0}}) {
        for (u32 style : {0u, u32(CTL_IMG_CONTAIN), u32(CTL_IMG_COVER)}) {
            const u32 image = Image(style, natural);
            EXPECT_TRUE(quads.empty());
            const FrSizeF m = FrameMeasure(image, {100, 100});
            EXPECT_EQ(m.w, 0);
            EXPECT_EQ(m.h, 0);
            // The point lies inside the control, so zeros come from the missing area. A division
            // by a zero side would give infinity or no number and fail the comparisons.
            const FrUv uv = CtlImgPointToUv(image, {10, 10});
            EXPECT_EQ(uv.u, 0);
            EXPECT_EQ(uv.v, 0);
            FrameDestroy(image);
        }
    }
}

TEST_F(ImageTest, MousePressesAndHoverGoToTheParent) {
    const u32 image = Image(0);
    FrameSetMouseFlags(image, FR_MOUSE_DEFAULT, 0);  // transparent to the mouse unless asked
    MoveTo(image);
    Press(image);
    Release(image);
    // Moving the mouse off the image produces the second code 6. Its wparam is 0 for leaving,
    // where entering had 1; the press is the 7 between them, and the release adds nothing.
    MovePixel(5, 5);
    ASSERT_EQ(Codes(image), (std::vector<u32>{6, 7, 6}));
    EXPECT_EQ(notes[0].wparam, 1u);
    EXPECT_EQ(notes[2].wparam, 0u);
}

TEST_F(ImageTest, AnImageListControlWithoutAListDrawsNothing) {
    const u32 cell = Child(dialog, CtlImageListProc, 0, 20, 20, 90, 90);
    EXPECT_TRUE(quads.empty());
    const FrSizeF m = FrameMeasure(cell, {100, 100});
    EXPECT_EQ(m.w, 0);
    EXPECT_EQ(m.h, 0);
    // Starts as a value that is not null, so the null found afterwards proves that the call wrote
    // it.
    HFrameImageList list = reinterpret_cast<HFrameImageList>(1);
    CtlImageListGetList(cell, &list, nullptr);
    EXPECT_EQ(list, nullptr);
    // In this style the death test starts the program anew for its child process instead of going
    // on from a fork of the running one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CtlImageListSetIndex(cell, 0), "index set before a list");
}

}  // namespace
}  // namespace kvtest
