#include "base/rtl/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<u32, std::u16string>> Drain(LogQueueReader* reader) {
    std::vector<std::pair<u32, std::u16string>> lines;
    u32 level = 99;
    while (const char16_t* text = LogQueueRead(reader, &level)) lines.emplace_back(level, text);
    EXPECT_EQ(level, 4u);
    return lines;
}

using Lines = std::vector<std::pair<u32, std::u16string>>;

std::vector<std::u16string> g_seen[5];
void Sink0(u32 level, const char16_t* t) { g_seen[0].push_back(std::u16string(1, char16_t(u'0' + level)) + t); }
void Sink1(u32, const char16_t* t) { g_seen[1].push_back(t); }
void Sink2(u32, const char16_t* t) { g_seen[2].push_back(t); }
void Sink3(u32, const char16_t* t) { g_seen[3].push_back(t); }
void Sink4(u32, const char16_t* t) { g_seen[4].push_back(t); }

}  // namespace

TEST(LogQueue, ReaderSeesOnlyLinesAfterItOpened) {
    LogPrintA(1, "before any reader");  // reaches no sink, stored nowhere
    LogQueueReader* reader = LogQueueOpenReader(0);
    u32 level = 0;
    EXPECT_EQ(LogQueueRead(reader, &level), nullptr);
    EXPECT_EQ(level, 4u);
    LogPrintA(2, "line %d", 1);
    const char16_t* text = LogQueueRead(reader, &level);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"line 1");
    EXPECT_EQ(level, 2u);
    // The returned text stays valid while more lines arrive.
    LogPrintW(3, u"%s and %S", u"wide", "narrow");
    EXPECT_EQ(std::u16string(text), u"line 1");
    EXPECT_EQ(Drain(reader), (Lines{{3, u"wide and narrow"}}));
    LogQueueCloseReader(reader);

    LogQueueReader* later = LogQueueOpenReader(LOG_READ_QUEUED);
    EXPECT_EQ(Drain(later), Lines{});  // nothing was kept without a reader
    LogQueueCloseReader(later);
}

TEST(LogQueue, LinesLiveUntilEveryReaderHasPassedThem) {
    LogQueueReader* fast = LogQueueOpenReader(0);
    LogQueueReader* slow = LogQueueOpenReader(0);
    LogPrintA(0, "a");
    LogPrintA(1, "b");
    EXPECT_EQ(Drain(fast), (Lines{{0, u"a"}, {1, u"b"}}));

    // A reader opened for queued lines reads what the slow reader still holds.
    LogQueueReader* late = LogQueueOpenReader(LOG_READ_QUEUED);
    EXPECT_EQ(Drain(late), (Lines{{0, u"a"}, {1, u"b"}}));
    LogQueueCloseReader(late);

    u32 level;
    EXPECT_EQ(std::u16string(LogQueueRead(slow, &level)), u"a");
    LogQueueCloseReader(slow);  // frees a and b: the fast reader is past them
    LogQueueReader* check = LogQueueOpenReader(LOG_READ_QUEUED);
    EXPECT_EQ(Drain(check), Lines{});
    LogQueueCloseReader(check);

    LogPrintA(2, "c");
    EXPECT_EQ(Drain(fast), (Lines{{2, u"c"}}));
    LogQueueCloseReader(fast);
}

TEST(LogQueue, LinesAreCutAndConverted) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    std::string longText(1500, 'x');
    LogPrintA(1, "%s", longText.c_str());
    LogPrintA(1, "caf\xC3\xA9 100%%");
    LogPrintW(1, u"%s", std::u16string(1500, u'y').c_str());
    Lines lines = Drain(reader);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, std::u16string(1023, u'x'));
    EXPECT_EQ(lines[1].second, u"caf\u00E9 100%");
    EXPECT_EQ(lines[2].second, std::u16string(1023, u'y'));
    LogQueueCloseReader(reader);
}

TEST(LogSinks, FourSlotsInOrder) {
    for (auto& s : g_seen) s.clear();
    LogAddSink(Sink0);
    LogAddSink(Sink1);
    LogAddSink(Sink2);
    LogAddSink(Sink3);
    LogAddSink(Sink4);  // no slot left: not installed
    LogPrintA(2, "hello");
    LogRemoveSink(Sink1);
    LogRemoveSink(Sink4);  // unknown: ignored
    LogPrintA(3, "again");
    LogRemoveSink(Sink0);
    LogRemoveSink(Sink2);
    LogRemoveSink(Sink3);
    LogPrintA(0, "gone");
    EXPECT_EQ(g_seen[0], (std::vector<std::u16string>{u"2hello", u"3again"}));
    EXPECT_EQ(g_seen[1], (std::vector<std::u16string>{u"hello"}));
    EXPECT_EQ(g_seen[3].size(), 2u);
    EXPECT_TRUE(g_seen[4].empty());
}

TEST(LogDeathTest, CallerErrorsAreFatal) {
    EXPECT_DEATH(LogPrintA(4, "level"), "Log.cpp");
    EXPECT_DEATH(LogPrintW(0, nullptr), "Log.cpp");
    EXPECT_DEATH(LogAddSink(nullptr), "Log.cpp");
    EXPECT_DEATH(LogQueueCloseReader(nullptr), "Log.cpp");
}
