// Server values that the agent-event, equipment, quest and map handlers
// cannot use: each is logged once, changes nothing, and the connection stays
// open for the next good message.

#include "EvKit.h"

#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Runs bad agent events, equipment, quest, marker and map grid messages through one loop, each
// against a freshly built fixture. A case passes when its log text appears exactly once, its state
// check holds and a valid message sent afterwards still takes effect. For agent events the state
// check is the recorded call list, which both the agent views and the stores write to, so an empty
// list means that neither was told anything.
class EvViolationTest : public EvTest {};

TEST_F(EvViolationTest, EachViolationIsLoggedAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(EvViolationTest*)> act;
        const char* line;
        std::function<bool()> unchanged;
    };
    // The iterator starts at 0 and returns ~0u when no quest is left, so getting that from the
    // first call means the quest list is empty.
    auto noQuests = [] {
        u32 it = 0;
        return ChCliQuestIterNext(&it) == ~0u;
    };
    auto noGrid = [] {
        // Starting at 1 makes the check fail if the getter writes nothing; the zeros have to come
        // from the call.
        u32 w = 1, h = 1;
        ChCliGetExploredSize(&w, &h);
        return w == 0 && h == 0;
    };
    // The helpers pick the message by slot: Event sends 161 for slot 0 and 162 otherwise,
    // ValueEvent 164 or 165, so the agent 0 case passes slot 1 to reach 165. Grid cases break one
    // rule at a time: 48 is within the width limit but no multiple of 32, while 4128 is 129 times
    // 32 and only too wide.
    const Case cases[] = {
        {"slot above 4 in kind 14",
         [](auto* t) { EXPECT_TRUE(t->Event(14, 5, 5, 9)); }, "slot 5 past the entry's five",
         [] { return EvCalls().empty(); }},
        {"slot above 4 in kind 15",
         [](auto* t) { EXPECT_TRUE(t->Event(15, 5, 0xFFFFFFFF, 9)); }, "past the entry's five",
         [] { return EvCalls().empty(); }},
        {"agent past the store's range (161)",
         [](auto* t) { EXPECT_TRUE(t->Event(0, kAgMaxAgentId + 1, 0, 9)); }, "Game message 161 dropped",
         [] { return EvCalls().empty(); }},
        {"agent 0 (165)",
         [](auto* t) { EXPECT_TRUE(t->ValueEvent(16, 0, 1, 9)); }, "Game message 165 dropped",
         [] { return EvCalls().empty(); }},
        {"equipment slot above 8 (112)",
         [](auto* t) {
             // The agent has to be on the map first, so that message 112 is refused for slot 9 and
             // not for an unknown agent. The empty call list also requires the spawn itself to
             // record nothing.
             EXPECT_TRUE(t->Spawn(5, kChCliNpcBase + 1));
             EXPECT_TRUE(t->Send({112, {Num(5), Num(9), Num(3)}}));
         },
         "Game message 112 dropped", [] { return EvCalls().empty(); }},
        {"unknown agent in 166",
         [](auto* t) { EXPECT_TRUE(t->Send({166, {Num(5), t->Point(0, 0), Num(0), Num(0), Num(0), Num(0), Num(0)}})); },
         "agent is not on the map", [] { return EvCalls().empty(); }},
        {"sound file id 0 (170)",
         [](auto* t) { EXPECT_TRUE(t->Send({170, {t->Point(0, 0), Num(0), Num(0)}})); }, "file id 0 names no sound",
         [] { return ChCliGetSoundCount() == 0; }},
        {"quest id past the limit (75)",
         [](auto* t) { EXPECT_TRUE(t->Send({75, {Num(kChCliQuestIdLimit)}})); }, "quest id past the limit",
         [] { return ChCliGetMapMarkerArray().empty() && HeardList().empty(); }},
        {"quest id past the limit (74)",
         [](auto* t) {
             // The limit itself is the first id refused, so valid quest ids end one below it. The
             // agent limit works the other way: there the first refused id is the constant plus
             // one.
             EXPECT_TRUE(t->Send({74, {Num(kChCliQuestIdLimit), t->Point(0, 0), Num(0), Num(1), Num(0), Text(u""),
                                       Text(u""), Text(u""), Num(0)}}));
         },
         "Game message 74 dropped", noQuests},
        {"descriptions claimed by 81",
         [](auto* t) {
             // The second field is what breaks the rule: the next use of message 81 sends 0 there
             // and its quests are accepted.
             EXPECT_TRUE(t->Send({81, {Num(3), Num(1), Text(u""), Text(u""), Text(u""), Num(0)}}));
         },
         "claim descriptions", noQuests},
        {"texts of an unknown quest (77)",
         [](auto* t) { EXPECT_TRUE(t->Send({77, {Num(3), Text(u""), Text(u"")}})); }, "quest is not known",
         [] { return HeardList().empty(); }},
        {"the quest after the last that fits",
         [](auto* t) {
             // The bound is inclusive, so this sends one quest more than fits. Ids 0 to the limit
             // minus one are stored without a log line, the last is refused, and quest 0 must
             // still exist, so nothing was evicted to make room.
             for (u32 q = 0; q <= kChCliQuestLimit; ++q)
                 EXPECT_TRUE(t->Send({81, {Num(q), Num(0), Text(u""), Text(u""), Text(u""), Num(0)}}));
         },
         "no room for another quest", [] { return !ChCliQuestExists(kChCliQuestLimit) && ChCliQuestExists(0); }},
        {"marker key past the limit (142)",
         [](auto* t) {
             // As with quest ids, the limit is exclusive and the constant itself is already
             // refused.
             EXPECT_TRUE(t->Send({142, {Num(kChCliMarkerKeyLimit), t->Point(0, 0), Num(0), Num(0), Num(0), Num(0),
                                        Text(u"")}}));
         },
         "Game message 142 dropped", [] { return HeardList().empty(); }},
        {"grid width no multiple of 32",
         [](auto* t) { EXPECT_TRUE(t->Send({140, {Num(48), Num(16), Num(0)}})); }, "grid refused", noGrid},
        {"grid wider than 4096 cells",
         [](auto* t) { EXPECT_TRUE(t->Send({140, {Num(4128), Num(16), Num(0)}})); }, "grid refused", noGrid},
        {"grid higher than 4096 cells",
         [](auto* t) { EXPECT_TRUE(t->Send({140, {Num(32), Num(0x80000000), Num(0)}})); }, "grid refused", noGrid},
        {"grid transfer above 1 MiB",
         [](auto* t) { EXPECT_TRUE(t->Send({140, {Num(32), Num(16), Num(kChCliExploreBytesLimit + 1)}})); },
         "grid refused", noGrid},
        {"grid data without a transfer",
         [](auto* t) { EXPECT_TRUE(t->Send({139, {Num(1), WordsField({0})}})); }, "no transfer waits", noGrid},
        {"grid data after the buffer filled",
         [](auto* t) {
             // This grid is valid and must not log. Its third field announces a transfer of 0
             // bytes, so the buffer counts as full at once.
             EXPECT_TRUE(t->Send({140, {Num(32), Num(16), Num(0)}}));
             // The word has all bits set, so if it were written, cell 0,0 would read as explored.
             // The grid exists here, which is why the check looks at a cell and not at the size.
             EXPECT_TRUE(t->Send({139, {Num(1), WordsField({0xFFFFFFFF})}}));
         },
         "no transfer waits", [] { return ChCliIsExplored(0, 0) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pairs with the SetUp the framework ran before the body; its own TearDown later matches
        // the SetUp of the last case.
        TearDown();
        SetUp();
        LogCapture log;
        c.act(this);
        // Exactly one also catches a message that is refused twice, or a preparing step in the
        // case that logs the same text.
        EXPECT_EQ(log.Count(c.line), 1u);
        EXPECT_TRUE(c.unchanged());
        // Comes after the state check because it changes the context flags. If it fails the test
        // stops here, since later cases would say little.
        ASSERT_TRUE(Send({92, {Num(2)}})) << "the connection stays open";
        EXPECT_EQ(ChCliGetContextFlags(), 2u);
    }
}

}  // namespace
