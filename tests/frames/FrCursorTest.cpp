#include "frames/FrTestUtil.h"

namespace kvtest {
namespace {

// One texel of a DXT1 texture kept as raw blocks: 0 black, 1 white, 2 grey,
// 3 transparent for the arrow's colours. Returns the texel's index.
u32 Dxt1Index(const FakeGr::Texture* t, u32 x, u32 y) {
    const u8* blocks = reinterpret_cast<const u8*>(t->pixels.data());
    const u8* b = blocks + ((y / 4) * (t->width / 4) + x / 4) * 8;
    EXPECT_EQ(b[0] | b[1] << 8, 0x0000);
    EXPECT_EQ(b[2] | b[3] << 8, 0xFFFF);
    return (b[4 + y % 4] >> (2 * (x % 4))) & 3;
}

class CursorTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        // The root takes no mouse input here, so that the pointer can be over nothing.
        FrameSetMouseFlags(FrameGetRoot(), 0, ~0u);
    }
    // Restarts the toolkit on a device without a hardware cursor.
    void Software() {
        FrShutdown();
        Gr().bound = nullptr;
        Gr().hardwareCursor = false;
        Gr().cursors.clear();
        FrInit(Gr().device);
        Show();
        FrameSetMouseFlags(FrameGetRoot(), 0, ~0u);
    }
    const FakeGr::Cursor& Shown() {
        EXPECT_FALSE(Gr().cursors.empty());
        static const FakeGr::Cursor none;
        return Gr().cursors.empty() ? none : Gr().cursors.back();
    }
};

TEST_F(CursorTest, TheBuiltInArrowIsADxt1TextureOfBlackWhiteAndTransparentTexels) {
    const FakeGr::Texture* arrow = Shown().texture;
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->format, 15u);
    EXPECT_EQ(arrow->width, 32u);
    EXPECT_EQ(arrow->height, 32u);
    EXPECT_EQ(Shown().hotX, 0);
    EXPECT_EQ(Shown().hotY, 0);
    struct Texel {
        u32 x, y, index;
    } texels[] = {{0, 0, 0}, {1, 0, 3}, {1, 2, 1}, {0, 20, 0}, {2, 20, 3}, {0, 24, 3}, {31, 31, 3}};
    for (const Texel& t : texels)
        EXPECT_EQ(Dxt1Index(arrow, t.x, t.y), t.index) << t.x << "," << t.y;
}

TEST_F(CursorTest, AFrameWithoutACursorShowsTheArrowAndNothingTheCurrentStandardCursor) {
    const u32 a = Placed(0, 100, 100, 100, 100);
    const u32 hot[2] = {4, 5};
    FrameSetDefaultCursor(3, u"Size.tex", hot);
    FrCursorSetStandardIndex(3);
    Step();
    ASSERT_NE(Shown().texture, nullptr);
    EXPECT_EQ(Shown().texture->name, "Size.tex");
    EXPECT_EQ(Shown().hotX, 4);
    EXPECT_EQ(Gr().Calls("load"), (std::vector<std::string>{"load Size.tex 68"}));
    MoveTo(150, 150);
    Step();
    EXPECT_EQ(Shown().texture->name, "") << "the arrow, standard slot 0";
    MoveTo(600, 600);
    Step();
    EXPECT_EQ(Shown().texture->name, "Size.tex");
    // A frame's own cursor applies at once, wherever the pointer is.
    const u32 own[2] = {1, 2};
    FrameSetCursor(a, u"Hand.tex", own);
    Step();
    EXPECT_EQ(Shown().texture->name, "Hand.tex");
    EXPECT_EQ(Shown().hotY, 2);
}

TEST_F(CursorTest, HidingTwiceAndShowingOnceStaysHidden) {
    Step();
    const size_t before = Gr().cursors.size();
    FrameShowCursor(0);
    FrameShowCursor(0);
    ASSERT_EQ(Gr().cursors.size(), before + 1);
    EXPECT_EQ(Shown().texture, nullptr);
    FrameShowCursor(1);
    Step();
    EXPECT_EQ(Gr().cursors.size(), before + 1) << "still hidden";
    FrameShowCursor(1);
    Step();
    ASSERT_EQ(Gr().cursors.size(), before + 2);
    EXPECT_NE(Shown().texture, nullptr);
}

TEST_F(CursorTest, WithoutAHardwareCursorA32PixelModelFollowsEveryMove) {
    Software();
    const size_t renders = Gr().renders.size();
    MoveTo(100, 200);
    Step();
    MoveTo(300, 50);
    Step();
    ASSERT_GE(Gr().renders.size(), renders + 2);
    const FakeGr::Render& last = Gr().renders.back();
    ASSERT_EQ(last.models.size(), 1u) << "the cursor alone, after the interface";
    const FakeGr::Model* m = last.models[0];
    float maxX = 0;
    for (size_t i = 0; i < m->vertices.size(); i += 5) maxX = std::max(maxX, m->vertices[i]);
    EXPECT_NEAR(maxX, 32 * FrameGetPixelUnit(), 1e-4);
    std::vector<std::string> placed = Gr().Calls("translate 1 100 200");
    EXPECT_FALSE(placed.empty());
    placed = Gr().Calls("translate 1 300 50");
    EXPECT_FALSE(placed.empty());
    EXPECT_TRUE(Gr().cursors.empty()) << "the device shows no cursor of its own";
}

// A start after a shutdown in one process (the program's restart after a lost
// connection) begins as the first did: the arrow, shown, placed at the corner
// until the pointer moves, and no drag image.
TEST_F(CursorTest, ARestartForgetsTheStandardCursorThePointerAndTheHiddenCount) {
    const u32 hot[2] = {4, 5};
    FrameSetDefaultCursor(3, u"Size.tex", hot);
    FrCursorSetStandardIndex(3);
    MoveTo(600, 600);
    Step();
    const u32 image = FrameCreateDragImage(0, RecProc(0), 0, {20, 10}, {5, 5});
    ASSERT_NE(image, 0u);
    FrameShowCursor(0);
    FrShutdown();
    Gr().bound = nullptr;
    Gr().cursors.clear();
    FrInit(Gr().device);
    Show();
    FrameSetMouseFlags(FrameGetRoot(), 0, ~0u);
    Step();
    ASSERT_NE(Shown().texture, nullptr) << "shown again";
    EXPECT_EQ(Shown().texture->name, "") << "the arrow, not the last standard cursor";
    // Ids start again: a new frame under the old drag image's id does not
    // follow the pointer.
    u32 reused = 0;
    for (u32 i = 0; i < 64 && reused != image; ++i) reused = Placed(0, 10, 10, 20, 20);
    ASSERT_EQ(reused, image);
    MoveTo(300, 300);
    Step();
    EXPECT_RECT(Outer(reused), 10, 10, 30, 30);
    // The software cursor starts at the corner, not where the pointer last was.
    Gr().calls.clear();
    Software();
    const std::vector<std::string> placed = Gr().Calls("translate 1 ");
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.back(), "translate 1 0 0 0");
}

TEST_F(CursorTest, ADragImageFollowsThePointerAndARefusedCloseStillEndsIt) {
    bool refuse = true;
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t, uintptr_t l) -> u32 {
        if (info->code == FrMsgCloseQuery && refuse) *reinterpret_cast<u32*>(l) = 1;
        return 0;
    };
    MoveTo(100, 100);
    Step();
    const u32 image = FrameCreateDragImage(0, RecProc(0), 0, {20, 10}, {5, 5});
    ASSERT_TRUE(FrameIsValid(image));
    EXPECT_EQ(FrameGetChild(0, FR_CHILD_DRAG_IMAGE), image);
    MoveTo(200, 150);
    Step();
    EXPECT_RECT(Outer(image), 195, 145, 215, 155);
    FrameCloseDragImage();
    EXPECT_FALSE(FrameIsValid(image)) << "destroyed although the close was refused";
    const u32 second = FrameCreateDragImage(0, RecProc(0), 0, {20, 10}, {0, 0});
    EXPECT_TRUE(FrameIsValid(second));
    refuse = false;
}

}  // namespace
}  // namespace kvtest
