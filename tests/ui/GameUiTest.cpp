// The game-UI harness's own behaviour: goldens of the presented frame.

#include "GameUi.h"

#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <filesystem>

namespace kvtest {
namespace {

class GameUiGoldenTest : public GameUi {
protected:
    GameUiGoldenTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        char pattern[] = "/tmp/kv-golden-XXXXXX";
        goldenFolder = mkdtemp(pattern);
        // The game frame's backdrop moves from frame to frame: without it the
        // picture holds still, so only the pixels a test changes differ.
        Do([&] { FrameShow(game, 0); });
        Forget();
    }
    void TearDown() override {
        unsetenv("KV_UPDATE_GOLDENS");
        std::filesystem::remove_all(goldenFolder);
        Forget();
        GameUi::TearDown();
    }
    // What a mismatch leaves in the working folder (one name per test: ctest
    // runs them side by side there).
    void Forget() {
        for (const char* made : {".actual.png", ".diff.png"}) std::filesystem::remove(name + made);
    }
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Writes the golden as KV_UPDATE_GOLDENS=1 does.
    void Update(const std::string& name) {
        setenv("KV_UPDATE_GOLDENS", "1", 1);
        Golden(name, 0);
        unsetenv("KV_UPDATE_GOLDENS");
    }
};

TEST_F(GameUiGoldenTest, TheUpdateSwitchWritesThePresentedFrameAndTheNextFrameMatchesIt) {
    Update(name);
    u32 w = 0, h = 0;
    std::vector<u32> golden;
    ASSERT_TRUE(host::test::ReadPng(goldenFolder + "/" + name + ".png", w, h, golden));
    ASSERT_EQ(w, Picture().width);
    ASSERT_EQ(h, Picture().height);
    for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(golden[i], Picture().pixels[i] | 0xFF000000u) << i;
    Golden(name, 0);
    EXPECT_FALSE(std::filesystem::exists(name + ".actual.png"));
}

TEST_F(GameUiGoldenTest, APixelFartherThanTheToleranceFailsAndLeavesTheActualAndTheDifference) {
    Update(name);
    u32 w = 0, h = 0;
    std::vector<u32> golden;
    ASSERT_TRUE(host::test::ReadPng(goldenFolder + "/" + name + ".png", w, h, golden));
    // One pixel 3 levels away in green, one 3 away in blue (wrapping stays away).
    for (size_t at : {size_t(0), golden.size() / 2}) {
        const u32 shift = at ? 0 : 8;
        const u32 c = golden[at] >> shift & 0xFF, moved = c >= 3 ? c - 3 : c + 3;
        golden[at] = (golden[at] & ~(0xFFu << shift)) | moved << shift;
    }
    ASSERT_TRUE(host::GpuWritePng(goldenFolder + "/" + name + ".png", w, h, golden.data(), w, false));
    EXPECT_NONFATAL_FAILURE(Golden(name, 2), "2 pixels differ by more than 2");
    EXPECT_TRUE(std::filesystem::exists(name + ".actual.png"));
    ASSERT_TRUE(std::filesystem::exists(name + ".diff.png"));
    std::vector<u32> diff;
    ASSERT_TRUE(host::test::ReadPng(name + ".diff.png", w, h, diff));
    EXPECT_EQ(diff[0], 0xFFFFFFFFu);
    EXPECT_EQ(diff[1], 0xFF000000u);
    EXPECT_EQ(diff[golden.size() / 2], 0xFFFFFFFFu);
    Golden(name, 3);
    Golden(name, 2, 2);  // two strays allowed
}

TEST_F(GameUiGoldenTest, APictureOfAnotherSizeFails) {
    const std::vector<u32> small(16 * 8, 0xFF000000u);
    ASSERT_TRUE(host::GpuWritePng(goldenFolder + "/" + name + ".png", 16, 8, small.data(), 16, false));
    Run(16);
    const std::string size = std::to_string(Picture().width) + "x" + std::to_string(Picture().height);
    EXPECT_NONFATAL_FAILURE(Golden(name, 255), "the picture is " + size);
    EXPECT_TRUE(std::filesystem::exists(name + ".actual.png"));
}

}  // namespace
}  // namespace kvtest
