/*
 * Checks how an account feature key maps to a kind, and how a kind's count adds up the unused
 * grants of its keys. The count test writes to the client's shared account state, which the
 * fixture resets around it.
 */
#include <gtest/gtest.h>

#include "client/AcctCli.h"
#include "client/AcctCliApi.h"
#include "ui/UiAccountFeatureHelpers.h"

namespace {

struct UiAccountFeature : ::testing::Test {
    void SetUp() override { AcctCliReset(); }
    void TearDown() override { AcctCliReset(); }
};

TEST_F(UiAccountFeature, CountsWhatIsLeftOfBothKeys) {
    // The arguments are key, granted, used. Kind 3 sums keys 44 and 2: (2 - 0) + (1 - 1) = 2; key
    // 5 gives 0, not 1 - 3.
    AcctCliSetFeature(44, 2, 0);
    AcctCliSetFeature(2, 1, 1);
    AcctCliSetFeature(5, 1, 3);  // more used than granted
    AcctCliSetFeature(45, 1, 0);
    AcctCliSetFeature(3, 4, 1);
    struct Case {
        u32 kind, count;
    } cases[] = {{3, 2}, {0, 0}, {1, 0}, {4, 4}};
    for (const Case& c : cases) EXPECT_EQ(UiAccountFeatureCount(c.kind), c.count) << c.kind;
}

TEST(UiAccountFeatureMap, KeysNamesAndKinds) {
    struct Case {
        u32 key, kind;
    } cases[] = {{5, 0}, {36, 1}, {4, 2}, {44, 3}, {2, 3}, {45, 4}, {3, 4}, {7, 5}, {0, 5}};
    for (const Case& c : cases) EXPECT_EQ(UiAccountFeatureKindOf(c.key), c.kind) << c.key;
    EXPECT_EQ(UiAccountFeatureGetName(3), 2074u);
    EXPECT_EQ(UiAccountFeatureGetName(1), 78987u);
    EXPECT_DEATH(UiAccountFeatureGetName(5), "no such kind");
    EXPECT_DEATH(UiAccountFeatureCount(5), "no such kind");
}

}  // namespace
