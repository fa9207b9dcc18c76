#include "base/rtl/Log.h"

#include "TimeTestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> Drain(LogQueueReader* reader) {
    std::vector<std::u16string> lines;
    u32 level;
    while (const char16_t* text = LogQueueRead(reader, &level)) lines.push_back(text);
    return lines;
}

const uintptr_t kFileA = 0x1000;
const uintptr_t kFileB = 0x2000;

}  // namespace

TEST(LogKeyed, RepeatsFromOnePlaceAreDroppedForTenSeconds) {
    ScopedVirtualClock clock(0x7FFFF000u);  // the period spans the sign boundary
    LogQueueReader* reader = LogQueueOpenReader(0);

    LogPrintKeyedA(1, kFileA, 10, "disk %s", "full");
    clock.Advance(9999);
    LogPrintKeyedA(1, kFileA, 10, "disk %s", "full");  // suppressed: does not restart the period
    LogPrintKeyedA(1, kFileA, 11, "disk full");         // another line of the file
    LogPrintKeyedA(1, kFileB, 10, "disk full");         // another file
    LogPrintKeyedA(1, kFileA, 10, "disk empty");        // another text
    EXPECT_EQ(Drain(reader),
              (std::vector<std::u16string>{u"disk full", u"disk full", u"disk full", u"disk empty"}));

    clock.Advance(1);  // 10,000 ms after the first
    LogPrintKeyedA(1, kFileA, 10, "disk full");
    LogPrintKeyedA(1, kFileA, 10, "disk full");
    EXPECT_EQ(Drain(reader), (std::vector<std::u16string>{u"disk full"}));

    // The finished text is logged as it is, never formatted again.
    LogPrintKeyedA(2, kFileA, 20, "%s", "100%d %s");
    clock.Advance(20000);
    LogPrintKeyedA(2, kFileA, 20, "%s", "100%d %s");
    EXPECT_EQ(Drain(reader), (std::vector<std::u16string>{u"100%d %s", u"100%d %s"}));
    LogQueueCloseReader(reader);
}

TEST(LogKeyedDeathTest, LevelIsChecked) {
    EXPECT_DEATH(LOG_KEYED(4, "x"), "Log.cpp");
}
