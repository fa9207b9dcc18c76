/*
 * Failed assertions must print message, file and line, then exit with code 1; passing ones
 * continue.
 */
#include "base/rtl/EdAssert.h"

#include <gtest/gtest.h>

TEST(EdAssert, FailedAssertionEndsProcessWithFileAndLine) {
    EXPECT_EXIT(KV_ASSERTM(1 + 1 == 3, "sum"), testing::ExitedWithCode(1),
                "Assertion: sum\nEdAssertTest.cpp\\([0-9]+\\)");
}

TEST(EdAssert, PassingAssertionContinues) {
    KV_ASSERT(2 > 1);
    SUCCEED();
}
