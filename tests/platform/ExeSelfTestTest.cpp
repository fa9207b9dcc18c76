#include "platform/ExeThread.h"

#include <gtest/gtest.h>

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

TEST(ExeSelfTest, PassesAFullCycleAndItsRefill) {
    ExeSelfTestReset(nullptr);
    // Every pass, then the eight refill steps and the first pass again.
    u32 steps = kRegions + kRegions * kPasses + kRegions + kRegions;
    for (u32 i = 0; i < steps; ++i) ASSERT_EQ(ExeSelfTestStep(0), 1u) << i;
}

TEST(ExeSelfTest, SlicesAdaptToTheBudget) {
    ExeSelfTestReset(nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ExeSelfTestStep(2), 1u);
}

}  // namespace
