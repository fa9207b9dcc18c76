// The quest log's windows fed every notification they register with hostile
// payloads (missing records, unknown ids, ids past any table): nothing ends
// the program and the frames stand.

#include "QuestFixture.h"

#include <cstring>

namespace kvtest {
namespace {

enum Kind { kRecord, kPointers };
struct Code {
    u32 code;
    Kind kind;
};
// Every code the log, its list and its panes register, by how its payload is read.
constexpr Code kCodes[] = {
    {UI_MSG_QUEST_SET, kRecord},        {UI_MSG_QUEST_REMOVED, kRecord},   {UI_MSG_QUEST_ACTIVATED, kRecord},
    {UI_MSG_QUEST_TEXTS, kRecord},      {UI_MSG_QUEST_MARKER, kRecord},    {UI_MSG_LOG_ENTRY_ADDED, kPointers},
    {UI_MSG_LOG_ENTRY_MARKED, kRecord}, {UI_MSG_LOG_ENTRY_TEXT, kRecord},  {UI_MSG_MAP_LOAD, kPointers},
};

class QuestHostileTest : public QuestFixture {};

TEST_F(QuestHostileTest, HostilePayloadsChangeNothingAndEndNothing) {
    Enter();
    Quest(1, 0, 1);
    Quest(2, 0x20, 2);
    Objective(1, 1);
    const u32 log = Open();
    ASSERT_NE(log, 0u);
    // The panes come and go with the selections the notifications make.
    const std::vector<u32> frames{log, List()};
    Select({kQuestKeyQuest, 1});
    for (const Code& c : kCodes) {
        std::vector<u8> zeros(256, 0), ones(256, 0xFF);
        Notify(c.code, 0, 0);
        Notify(c.code, uintptr_t(zeros.data()), 0);
        if (c.kind == kPointers) continue;
        for (u32 id : {0u, 3u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            std::vector<u8> rec(256, 0);
            for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
            Notify(c.code, uintptr_t(rec.data()), 0);
        }
        Notify(c.code, uintptr_t(ones.data()), 0);
        Run(16);
    }
    Do([&] {
        for (u32 f : frames) EXPECT_TRUE(FrameIsValid(f)) << f;
    });
    EXPECT_EQ(Groups().size(), 2u);
}

}  // namespace
}  // namespace kvtest
