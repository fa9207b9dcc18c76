// Where a full-screen picture lies on displays of other shapes, and pointer
// positions through that placement both ways.
#include "host/win/HostPlace.h"

#include <gtest/gtest.h>

using namespace host;

TEST(HostPlace, APictureFitsKeepingItsShapeBetweenBars) {
    const struct {
        s32 ww, wh;
        Placement expected;
    } cases[] = {
        {1024, 768, {1024, 768, 0, 0, 1024, 768}},     // its own size: no bars
        {1280, 1024, {1024, 768, 0, 32, 1280, 960}},   // 5:4: bars above and below
        {1920, 1080, {1024, 768, 240, 0, 1440, 1080}}, // 16:9: bars left and right
        {2048, 1536, {1024, 768, 0, 0, 2048, 1536}},   // the same shape: no bars
    };
    for (const auto& c : cases) {
        const Placement p = PlacementFit(1024, 768, c.ww, c.wh);
        EXPECT_EQ(p.x, c.expected.x) << c.ww;
        EXPECT_EQ(p.y, c.expected.y) << c.ww;
        EXPECT_EQ(p.width, c.expected.width) << c.ww;
        EXPECT_EQ(p.height, c.expected.height) << c.ww;
    }
}

TEST(HostPlace, PointerPositionsGoThroughThePlacementBothWays) {
    const struct {
        s32 ww, wh, x, y;
        bool onPicture;
        s32 px, py;
    } cases[] = {
        {1280, 1024, 640, 512, true, 512, 384},  // the centre
        {1280, 1024, 0, 32, true, 0, 0},         // the picture's first pixel
        {1280, 1024, 1279, 991, true, 1023, 767},
        {1280, 1024, 640, 10, false, 0, 0},      // the bar above
        {1280, 1024, 640, 1000, false, 0, 0},    // the bar below
        {1920, 1080, 960, 540, true, 512, 384},
        {1920, 1080, 100, 540, false, 0, 0},     // the bar on the left
        {1920, 1080, 1700, 540, false, 0, 0},    // the bar on the right
        {1920, 1080, 240, 0, true, 0, 0},
        {1024, 768, 17, 700, true, 17, 700},     // same size: unchanged
    };
    for (const auto& c : cases) {
        const Placement p = PlacementFit(1024, 768, c.ww, c.wh);
        s32 px = -1, py = -1;
        ASSERT_EQ(PlacementToPicture(p, c.x, c.y, px, py), c.onPicture) << c.ww << " " << c.x << "," << c.y;
        if (!c.onPicture) continue;
        EXPECT_EQ(px, c.px) << c.ww << " " << c.x << "," << c.y;
        EXPECT_EQ(py, c.py) << c.ww << " " << c.x << "," << c.y;
        // Back: the window point lands on the same picture pixel.
        s32 x, y, bx, by;
        PlacementFromPicture(p, px, py, x, y);
        ASSERT_TRUE(PlacementToPicture(p, x, y, bx, by));
        EXPECT_EQ(bx, px);
        EXPECT_EQ(by, py);
    }
    // Nothing presented yet: positions pass unchanged.
    s32 px, py;
    EXPECT_TRUE(PlacementToPicture(Placement{}, 5, 6, px, py));
    EXPECT_EQ(px, 5);
    EXPECT_EQ(py, 6);
}
