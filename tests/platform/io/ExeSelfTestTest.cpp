#include "platform/io/ExeThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr u32 kRegions = 8;
constexpr u32 kPasses = 1024;

TEST(ExeSelfTest, TableHoldsThePublishedValues) {
    const u32* e = ExeSelfTestTable();
    EXPECT_EQ(e[0], 0x4C3CDF18u);
    EXPECT_EQ(e[1], 0x8DCF1A5Bu);
    EXPECT_EQ(e[2], 0x14E7F9A7u);
    EXPECT_EQ(e[3], 0x5E5CF95Fu);
    EXPECT_EQ(e[256], 0x69513EAEu);
    EXPECT_EQ(e[512], 0xD2ACD5EAu);
    EXPECT_EQ(e[768], 0xDAAD4B8Eu);
    EXPECT_EQ(e[1023], 0xDE704B71u);
}

// A budget of 0 runs exactly one step per call.
TEST(ExeSelfTest, FailsAtTheStepOfTheCorruptedPassAndStaysFailed) {
    struct Case {
        u32 corruptPass;
    } cases[] = {{0}, {3}, {40}};
    for (const Case& c : cases) {
        std::vector<u32> table(ExeSelfTestTable(), ExeSelfTestTable() + kPasses);
        table[c.corruptPass] ^= 0x100;
        ExeSelfTestReset(table.data());
        // Eight filling steps, then eight regions per pass before the bad one.
        u32 goodSteps = kRegions + kRegions * c.corruptPass;
        for (u32 i = 0; i < goodSteps; ++i) ASSERT_EQ(ExeSelfTestStep(0), 1u) << i;
        EXPECT_EQ(ExeSelfTestStep(0), 0u) << c.corruptPass;
        EXPECT_EQ(ExeSelfTestStep(0), 0u);
        EXPECT_EQ(ExeSelfTestStep(5), 0u);
    }
    ExeSelfTestReset(nullptr);
}

TEST(ExeSelfTest, PassesItsStepsAndStartsAgainAfterTheRefill) {
    ExeSelfTestReset(nullptr);
    u32 steps = kRegions + kRegions * 128;
    for (u32 i = 0; i < steps; ++i) ASSERT_EQ(ExeSelfTestStep(0), 1u) << i;

    // A short cycle: after its last pass the regions are refilled and the
    // running values start again from zero, so pass 0 is met again.
    ExeSelfTestReset(nullptr, 3);
    steps = 3 * (kRegions + kRegions * 3);
    for (u32 i = 0; i < steps; ++i) ASSERT_EQ(ExeSelfTestStep(0), 1u) << i;
    std::vector<u32> table(ExeSelfTestTable(), ExeSelfTestTable() + kPasses);
    table[3] ^= 1;  // never reached within a cycle of three passes
    ExeSelfTestReset(table.data(), 3);
    for (u32 i = 0; i < steps; ++i) ASSERT_EQ(ExeSelfTestStep(0), 1u) << i;
    ExeSelfTestReset(nullptr);
}

// The display going away ends the program through exit() while the
// interface's worker is still stepping the test.
TEST(ExeSelfTestDeathTest, AnExitWhileAnotherThreadStepsEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<u32> steps{0};
            std::thread([&] {
                for (;;) {
                    ExeSelfTestStep(0);
                    steps.fetch_add(1);
                }
            }).detach();
            while (steps.load() < 64) std::this_thread::yield();
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST(ExeSelfTest, SlicesRunAsManyStepsAsTheBudgetAllows) {
    // The first call runs one step and measures it; with a budget of a minute
    // the next call runs far more than the 24 steps up to the fault at pass 2
    // (and stops there), however slow a loaded machine makes that first step.
    std::vector<u32> table(ExeSelfTestTable(), ExeSelfTestTable() + kPasses);
    table[2] ^= 1;
    ExeSelfTestReset(table.data());
    EXPECT_EQ(ExeSelfTestStep(60000), 1u);
    EXPECT_EQ(ExeSelfTestStep(60000), 0u);
    ExeSelfTestReset(nullptr);
}

}  // namespace
