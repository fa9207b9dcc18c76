// The language table and its display order.

#include "text/LangApi.h"

#include "platform/system/OsUrl.h"
#include "text/TextEncode.h"

#include <gtest/gtest.h>

#include <vector>

// Checks the lookups by language id and the display order, which puts the system language first if
// it is one of the listed ids. Both tests change what counts as the system language, so each ends
// by dropping its override.
TEST(LangApi, DisplayOrderStartsWithTheSystemLanguage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        u32 system;
        std::vector<u32> order;
    } cases[] = {
        {9, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 17}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
        {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
    };
    for (const Case& c : cases) {
        LangSetSystemForTest(c.system);
        std::vector<u32> order;
        for (u32 i = 0; i < LangGetCount(); ++i) order.push_back(LangGetOrdered(i));
        EXPECT_EQ(order, c.order) << c.system;
    }
    LangSetSystemForTest(OsGetLanguageFromLocale());
    // The order has 12 entries, so index 12 is the first one out of range.
    EXPECT_DEATH(LangGetOrdered(12), "LangApi");
}

TEST(LangApi, NamesAndTheSettingsRanges) {
    for (u32 id : {11u, 12u, 13u, 14u, 15u, 16u, 18u}) {
        EXPECT_EQ(LangGetNameText(id), kTextNone) << id;
        EXPECT_EQ(LangGetNameText2(id), kTextNone) << id;
    }
    EXPECT_EQ(LangGetNameText(17), 2572u);
    EXPECT_EQ(LangGetNameText2(10), 58782u);
    for (u32 id = 0; id < 20; ++id) {
        EXPECT_EQ(LangIsSupported(id), u32(id <= 5 || id == 7)) << id;
        EXPECT_EQ(LangIsNotSeven(id), u32(id != 7)) << id;
    }
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // 6 is not supported, so the locale decides: 3 for German, 0 for Polish. The supported 4 is
    // returned whatever the locale.
    EXPECT_EQ(LangGetValidOrSystem(6), 3u);
    setenv("LC_ALL", "pl_PL.UTF-8", 1);
    EXPECT_EQ(LangGetValidOrSystem(6), 0u);
    EXPECT_EQ(LangGetValidOrSystem(4), 4u);
    unsetenv("LC_ALL");
}
