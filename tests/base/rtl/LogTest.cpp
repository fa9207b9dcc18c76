/*
 * Tests the two outputs of the log: a queue that readers pull lines from, and sink callbacks that
 * are handed lines as they are printed. A queue test opens a reader, prints, reads until null and
 * closes the reader. Readers and sinks outlive a test unless they are closed or removed, so each
 * test undoes its own; a forgotten reader would keep lines queued and change what later tests see.
 * The last test covers caller errors that end the process.
 */
#include "base/rtl/Log.h"
#include "base/rtl/LogCallback.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Reads until null and copies each text into a string before the next read. The level starts at 99
// so that the final check proves the empty read itself stored 4, one past the highest level used
// for a line.
std::vector<std::pair<u32, std::u16string>> Drain(LogQueueReader* reader) {
    std::vector<std::pair<u32, std::u16string>> lines;
    u32 level = 99;
    while (const char16_t* text = LogQueueRead(reader, &level)) lines.emplace_back(level, text);
    EXPECT_EQ(level, 4u);
    return lines;
}

using Lines = std::vector<std::pair<u32, std::u16string>>;

// A sink gets no context pointer, so each one records into its own slot of this global. Sink0 also
// puts the level digit in front: "hello" at level 2 becomes "2hello".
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
    // In the wide call %s takes a char16_t string and %S a narrow one.
    EXPECT_EQ(Drain(reader), (Lines{{3, u"wide and narrow"}}));
    LogQueueCloseReader(reader);

    // This flag starts a reader at the oldest line still kept instead of after the newest.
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
    // The slow reader has taken only a, yet closing it also gives up its claim on b.
    EXPECT_EQ(std::u16string(LogQueueRead(slow, &level)), u"a");
    LogQueueCloseReader(slow);  // frees a and b: the fast reader is past them
    LogQueueReader* check = LogQueueOpenReader(LOG_READ_QUEUED);
    EXPECT_EQ(Drain(check), Lines{});
    LogQueueCloseReader(check);

    // The fast reader's place survives the freeing of the lines behind it, so it gets c and
    // nothing twice.
    LogPrintA(2, "c");
    EXPECT_EQ(Drain(fast), (Lines{{2, u"c"}}));
    LogQueueCloseReader(fast);
}

// A reader that never reads keeps only the newest lines of a long run; the
// line another reader returned last stays readable however old it is.
TEST(LogQueue, AnUnreadQueueKeepsTheNewestLinesWithinItsBound) {
    LogQueueReader* idle = LogQueueOpenReader(0);
    // This reader takes one line and pins it, while the idle one pins nothing because it has read
    // nothing.
    LogQueueReader* reading = LogQueueOpenReader(0);
    LogPrintA(1, "first");
    u32 level = 0;
    const char16_t* held = LogQueueRead(reading, &level);
    ASSERT_NE(held, nullptr);
    const std::string filler(1000, 'x');  // about 2 KB of text a line
    // Enough lines for one and a half times the bound, counting 2000 bytes for the 1000 two-byte
    // characters of filler. The queue therefore has to drop lines.
    const int lines = int(3 * LOG_QUEUE_KEEP_BYTES / 2 / 2000);
    for (int i = 0; i < lines; ++i) LogPrintA(2, "%d %s", i, filler.c_str());
    EXPECT_EQ(std::u16string(held), u"first");

    struct Seen {
        size_t bytes = 0;
        std::vector<std::u16string> heads;
    } seen;
    // Visiting looks at the queue without opening a reader, so it moves no position. The lambda
    // captures nothing, and its results travel through the context pointer.
    ASSERT_TRUE(LogQueueTryVisit(
        [](void* context, u32, const char16_t* text) {
            Seen* s = static_cast<Seen*>(context);
            std::u16string line(text);
            // Counts two bytes per character and includes the terminator: "0 " plus the filler is
            // 1002 characters, hence 2006 bytes.
            s->bytes += (line.size() + 1) * 2;
            s->heads.push_back(line.substr(0, line.find(u' ')));
        },
        &seen));
    EXPECT_LE(seen.bytes, LOG_QUEUE_KEEP_BYTES);
    // The slack is about two filler lines, so the queue may not drop much more than the bound
    // demands.
    EXPECT_GT(seen.bytes, LOG_QUEUE_KEEP_BYTES - 4096);
    ASSERT_GT(seen.heads.size(), 2u);
    EXPECT_EQ(seen.heads[0], u"first");  // the one still held by a reader
    std::string last = std::to_string(lines - 1);
    // The number is plain ASCII, so widening it char by char gives the right text.
    EXPECT_EQ(seen.heads.back(), std::u16string(last.begin(), last.end()));
    EXPECT_NE(seen.heads[1], u"0");  // the oldest unheld lines went

    // The reader goes on from where the queue now starts.
    const char16_t* next = LogQueueRead(reading, &level);
    // The dropped lines between "first" and the new start are skipped silently; the read does not
    // return null for them.
    ASSERT_NE(next, nullptr);
    std::u16string nextLine(next);
    EXPECT_EQ(nextLine.substr(0, nextLine.find(u' ')), seen.heads[1]);
    LogQueueCloseReader(reading);
    LogQueueCloseReader(idle);
}

TEST(LogQueue, LinesAreCutAndConverted) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    // A line holds at most 1023 characters, so 1500 are cut to that length in the narrow and the
    // wide call alike. The two UTF-8 bytes C3 A9 become the single character U+00E9, and %% prints
    // one percent sign.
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
    // The records are global, so leftovers of an earlier run of this test would spoil the
    // comparisons.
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
    // These are "hello" and "again"; "gone" was printed after the last removal and reached nobody.
    EXPECT_EQ(g_seen[3].size(), 2u);
    EXPECT_TRUE(g_seen[4].empty());
}

// The text has no arguments behind it, so treating it as a format would make %s and %d read values
// that were never passed.
TEST(LogQueue, ACallbackTextIsLoggedLiterally) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    LogTextCallback(2, u"100%s of %d");
    EXPECT_EQ(Drain(reader), (Lines{{2, u"100%s of %d"}}));
    LogQueueCloseReader(reader);
}

TEST(LogDeathTest, CallerErrorsAreFatal) {
    EXPECT_DEATH(LogPrintA(4, "level"), "Log.cpp");
    EXPECT_DEATH(LogPrintW(0, nullptr), "Log.cpp");
    EXPECT_DEATH(LogAddSink(nullptr), "Log.cpp");
    EXPECT_DEATH(LogQueueCloseReader(nullptr), "Log.cpp");
}
