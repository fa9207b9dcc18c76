// Quests, the quest log, map markers, map state and explored cells through
// the game channel, and the quest commands the player sends.

#include "EvKit.h"

#include <cmath>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Sends numbered server messages through the game channel and checks what the client keeps of
// quests, quest log entries, agent markers, map-state sets and the explored grid. The fixture's
// helpers build the longer messages and flatten the grid into a string, so a whole grid can be
// compared in one check. Results are read back through the ChCli getters, UI notifications are
// counted by code, and the player's quest commands are checked as the messages they send. Steps
// within a test build on the state left by the earlier ones, so their order is part of the test.
class ChCliQuestTest : public EvTest {
protected:
    // The default position (1, 2) is what the active-quest check reads back. The first text is the
    // same CodedText(10) that QuestAdd sends, so it is the flags that show which of the two
    // messages a record came from.
    bool QuestSet(u32 quest, u32 map, u32 flags, float x = 1, float y = 2) {
        return Send({74, {Num(quest), Point(x, y), Num(0), Num(map), Num(flags), Text(CodedText(10)), Text(CodedText(11)),
                          Text(CodedText(12)), Num(3)}});
    }
    bool QuestAdd(u32 quest, u32 flags) {
        return Send({81, {Num(quest), Num(flags), Text(CodedText(10)), Text(u""), Text(u""), Num(3)}});
    }
    // An explored-cell transfer of these bytes.
    bool Explore(u32 width, u32 height, std::vector<u8> bytes) {
        // 140 gives the grid size and the exact byte count and has to come before the 139 chunks.
        // With no bytes the loop sends nothing and the transfer is this header alone.
        if (!Send({140, {Num(width), Num(height), Num(u32(bytes.size()))}})) return false;
        for (size_t at = 0; at < bytes.size(); at += 256) {
            std::vector<u8> chunk(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + 256)));
            // 139 counts 32-bit words, so the last chunk is filled up to a multiple of four: 9
            // bytes become 12, sent as 3 words. The count in 140 stays 9, which leaves the 0xEE
            // filler outside the data.
            chunk.resize((chunk.size() + 3) / 4 * 4, 0xEE);
            if (!Send({139, {Num(u32(chunk.size() / 4)), loopsrv::Bytes(chunk)}})) return false;
        }
        return true;
    }
    // Row by row, so cell (x, y) is character y * width + x. The size comes from the caller, not
    // from the client's grid.
    static std::string Cells(u32 width, u32 height) {
        std::string s;
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x) s += ChCliIsExplored(x, y) ? '1' : '0';
        return s;
    }
};

TEST_F(ChCliQuestTest, A74ForAKnownQuestKeepsItsFlagsAndActivatesIt) {
    ASSERT_TRUE(QuestAdd(9, 4));
    // Starting from 1 shows that the getter really writes 0 when there is no active quest.
    u32 active = 1;
    ChCliGetActiveQuest(&active, nullptr, nullptr);
    EXPECT_EQ(active, 0u) << "81 leaves the active quest";
    ASSERT_TRUE(QuestSet(9, 12, 8));
    ChCliQuestInfo info{};
    ASSERT_EQ(ChCliGetQuestInfo(9, &info), 1u);
    // 4 came with 81; the 8 in the later 74 did not replace it.
    EXPECT_EQ(info.flags, 4u);
    EXPECT_EQ(std::u16string(info.text1), CodedText(10));
    MapPos p{};
    u32 map = 0;
    ChCliGetActiveQuest(&active, &p, &map);
    EXPECT_EQ(active, 9u);
    EXPECT_EQ(map, 12u);
    EXPECT_EQ(p.x, 1.0f);
    ASSERT_TRUE(QuestSet(10, 900, 8));
    ChCliGetActiveQuest(nullptr, nullptr, &map);
    EXPECT_EQ(map, kChCliNoMap) << "a map past the table is no map";
}

TEST_F(ChCliQuestTest, RemovingTheActiveQuestLeavesNone) {
    ASSERT_TRUE(QuestSet(9, 12, 0));
    ASSERT_TRUE(Send({83, {Num(9)}}));
    ASSERT_TRUE(Send({83, {Num(9)}}));
    EXPECT_EQ(HeardCount(UI_MSG_QUEST_REMOVED), 2u) << "removal is announced even for an unknown quest";
    u32 active = 1, map = 0;
    MapPos p{};
    ChCliGetActiveQuest(&active, &p, &map);
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(map, kChCliNoMap);
    // Without an active quest the position is infinite in both axes. p starts at zero, so this
    // also proves that it was written.
    EXPECT_TRUE(std::isinf(p.x) && std::isinf(p.y));
    ASSERT_TRUE(Send({75, {Num(40)}}));
    // Map 40 is bit 40 % 32 = 8 of word 40 / 32 = 1, with an empty word 0 before it.
    EXPECT_EQ(ChCliGetMapMarkerArray(), std::vector<u32>({0, 1u << 8}));
}

TEST_F(ChCliQuestTest, DescriptionsMarkersAndTheQuestCommands) {
    ASSERT_TRUE(QuestAdd(9, 0));
    ASSERT_TRUE(Send({85, {Num(9), Text(CodedText(20))}}));
    ChCliQuestDetails d{};
    EXPECT_EQ(ChCliGetQuestDetails(9, &d), 0u) << "85 waits for the descriptions";
    ASSERT_TRUE(Send({77, {Num(9), Text(CodedText(20)), Text(CodedText(21))}}));
    // Once 77 has stored both descriptions, 85 replaces the second one.
    ASSERT_TRUE(Send({85, {Num(9), Text(CodedText(22))}}));
    ASSERT_EQ(ChCliGetQuestDetails(9, &d), 1u);
    EXPECT_EQ(std::u16string(d.description2), CodedText(22));

    ChCliQuestSelect(9);
    // This gives quest 9 its marker, so the same select call before and after it sends a different
    // second value: 1, then 0.
    ASSERT_TRUE(Send({78, {Num(9), Point(5, 6), Num(0), Num(12)}}));
    ChCliQuestSelect(9);
    ChCliQuestClearActive();
    ChCliQuestLogSend(9);
    ChCliQuestLogSend(99);
    const std::vector<loopsrv::Msg> sent = Sent();
    // Five commands give four messages, because the log request for the unknown quest 99 sends
    // nothing.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(loopsrv::MsgText(sent[0]), "0x17 {9, 1}") << "no marker yet: unplaced";
    EXPECT_EQ(loopsrv::MsgText(sent[1]), "0x17 {9, 0}");
    EXPECT_EQ(sent[2].code, 21u);
    EXPECT_EQ(loopsrv::MsgText(sent[3]), "0x13 {9}");
    u32 active = 1;
    ChCliGetActiveQuest(&active, nullptr, nullptr);
    EXPECT_EQ(active, 0u) << "a cleared quest reads as none";
}

// Quest texts that carry the server's own words close each literal with a
// control word; every text of the quest channel keeps it.
TEST_F(ChCliQuestTest, CodedTextsWithLiteralWordsArriveWhole) {
    // Encodes the words as a string argument of text 8 and copies the result up to its zero
    // terminator, giving the form the server would send.
    const auto literal = [](const char16_t* words) {
        TextBuffer b;
        TextEncodeId(&b, 8, {TextStr(7, words)});
        std::u16string s;
        for (const u16* p = b.Ptr(); p && *p; ++p) s += char16_t(*p);
        return s;
    };
    const std::u16string name = literal(u"Wolf"), description = literal(u"Drive off the wolves."),
                         objectives = literal(u"{s}Find the den{sc}Tell the miller");
    // Guards the test itself: without this control word inside the name, the comparisons below
    // would not show that it survives.
    ASSERT_NE(name.find(char16_t(TERM_INTERMEDIATE)), std::u16string::npos) << "the literal's closing word";
    ASSERT_TRUE(Send({81, {Num(9), Num(0), Text(name), Text(name), Text(u""), Num(3)}}));
    ASSERT_TRUE(Send({77, {Num(9), Text(description), Text(objectives)}}));
    ChCliQuestInfo info{};
    ASSERT_EQ(ChCliGetQuestInfo(9, &info), 1u);
    EXPECT_EQ(std::u16string(info.text2), name);
    ChCliQuestDetails d{};
    ASSERT_EQ(ChCliGetQuestDetails(9, &d), 1u);
    EXPECT_EQ(std::u16string(d.description1), description);
    EXPECT_EQ(std::u16string(d.description2), objectives);
    ASSERT_TRUE(Send({85, {Num(9), Text(description)}}));
    ASSERT_EQ(ChCliGetQuestDetails(9, &d), 1u);
    EXPECT_EQ(std::u16string(d.description2), description);
    ASSERT_TRUE(Send({189, {Num(4), Num(0), Text(objectives)}}));
    ChCliQuestEntry e{};
    ASSERT_EQ(ChCliGetQuestEntry(4, &e), 1u);
    EXPECT_EQ(std::u16string(e.text), objectives);
    // 191 replaces the text of an entry that 189 has already created.
    ASSERT_TRUE(Send({191, {Num(4), Text(description)}}));
    ASSERT_EQ(ChCliGetQuestEntry(4, &e), 1u);
    EXPECT_EQ(std::u16string(e.text), description);
}

TEST_F(ChCliQuestTest, TheExploredGridDecodesItsRuns) {
    // One band of 64 x 16 cells: 300 cleared (255 45), 300 set (255 44),
    // 1 cleared (0), the rest set (423: 255 167).
    ASSERT_TRUE(Explore(64, 16, {7, 0, 255, 45, 255, 44, 0, 255, 167}));
    // The leading 7, 0 counts the seven run bytes after it. The first run is the plain sum, 255 +
    // 45 = 300; later runs are one longer than their sum: 255 + 44 + 1 = 300, 0 + 1 = 1 and 255 +
    // 167 + 1 = 423. Together they fill the 1024 cells exactly.
    std::string want(300, '0');
    want += std::string(300, '1') + "0" + std::string(423, '1');
    EXPECT_EQ(Cells(64, 16), want);
    u32 w = 0, h = 0;
    ChCliGetExploredSize(&w, &h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 16u);

    // Runs that end early leave the unfinished word unwritten.
    ASSERT_TRUE(Explore(32, 32, {2, 0, 0, 9, 1}));
    // The two run bytes 0 and 9 mean no cleared cells and 9 + 1 = 10 set ones. That is less than a
    // word, so nothing reaches the grid.
    EXPECT_EQ(Cells(32, 32), std::string(1024, '0'));
    ASSERT_TRUE(Explore(32, 16, {1}));
    EXPECT_EQ(Cells(32, 16), std::string(512, '0')) << "a buffer of one byte leaves the grid cleared";
}

TEST_F(ChCliQuestTest, MarkingACellSetsItsBlockCutAtTheEdges) {
    ASSERT_TRUE(Explore(32, 16, {}));
    ASSERT_TRUE(Send({141, {Num(0), Num(0)}}));
    std::string want(512, '0');
    // A mark covers the cell and its neighbours, from one less to one more on both axes. At (0, 0)
    // that leaves columns 0 to 1 and rows 0 to 1, and row 1 starts at index 32.
    want[0] = want[1] = want[32] = want[33] = '1';
    EXPECT_EQ(Cells(32, 16), want);
    ASSERT_TRUE(Send({141, {Num(31), Num(15)}}));
    // The same cut at the far corner: (31, 15) keeps columns 30 to 31 and rows 14 to 15.
    want[14 * 32 + 30] = want[14 * 32 + 31] = want[15 * 32 + 30] = want[15 * 32 + 31] = '1';
    EXPECT_EQ(Cells(32, 16), want);
    ASSERT_TRUE(Send({141, {Num(4000), Num(4000)}}));
    EXPECT_EQ(Cells(32, 16), want);
    EXPECT_EQ(HeardCount(UI_MSG_EXPLORED_CHANGED), 3u);
}

TEST_F(ChCliQuestTest, MapStateSetsDropTheirTrailingZeroWords) {
    ASSERT_TRUE(Send({151, {Num(40), Num(4 | 1)}}));
    // Second value 4 | 1 gives state A 2 here and 4 | 2 gives 1, while state B stays 0.
    EXPECT_EQ(ChCliGetMapStateA(40), 2u);
    // Map 40 lies in the second word, so the set needs two words to hold one bit.
    EXPECT_EQ(ChCliGetMapBitsA1().size(), 2u);
    ASSERT_TRUE(Send({151, {Num(40), Num(4 | 2)}}));
    EXPECT_EQ(ChCliGetMapStateA(40), 1u);
    EXPECT_TRUE(ChCliGetMapBitsA1().empty()) << "clearing the only bit leaves count 0";
    EXPECT_EQ(ChCliGetMapStateB(40), 0u);
    // 150 carries five sets, each a word count followed by its words. Bit 0 of the first gives map
    // 0 state B 2, and bit 1 of the fourth gives map 1 state A 1.
    ASSERT_TRUE(Send({150, {Num(1), WordsField({1}), Num(0), WordsField({}), Num(0), WordsField({}), Num(1),
                            WordsField({2}), Num(0), WordsField({})}}));
    EXPECT_EQ(ChCliGetMapStateB(0), 2u);
    EXPECT_EQ(ChCliGetMapStateA(1), 1u);
    // Second value 1 picks the marked set, where map 3 is bit 3, the word 8. The test below uses 0
    // for the unlocked set.
    ASSERT_TRUE(Send({155, {Num(3), Num(1)}}));
    EXPECT_EQ(ChCliGetMapBitsMarked(), std::vector<u32>{8});
}

// The unlocked maps are the fifth map-state set: the whole set with 150, one
// map's bit with 155; a reset forgets them.
TEST_F(ChCliQuestTest, TheUnlockedMapsAreTheFifthMapStateSet) {
    EXPECT_TRUE(ChCliGetUnlockedMaps().empty());
    ASSERT_TRUE(Send({150, {Num(0), WordsField({}), Num(0), WordsField({}), Num(0), WordsField({}), Num(0),
                            WordsField({}), Num(1), WordsField({0x7})}}));
    EXPECT_EQ(ChCliGetUnlockedMaps(), std::vector<u32>{0x7});
    ASSERT_TRUE(Send({155, {Num(33), Num(0)}}));
    // Map 33 is bit 1 of word 1, so the set grows by a word and keeps the 0x7 already there.
    EXPECT_EQ(ChCliGetUnlockedMaps(), (std::vector<u32>{0x7, 0x2}));
    ChCliQuestReset();
    EXPECT_TRUE(ChCliGetUnlockedMaps().empty());
}

TEST_F(ChCliQuestTest, MarkersAndLogEntries) {
    ASSERT_TRUE(Send({142, {Num(6), Point(1, 2), Num(0), Num(3), Num(4), Num(5), Text(CodedText(30))}}));
    ASSERT_TRUE(Send({145, {Num(6), Num(7)}}));
    ASSERT_TRUE(Send({146, {Num(6), Num(8)}}));
    // No 142 created a marker for agent 2, and the four messages together give three
    // notifications.
    ASSERT_TRUE(Send({145, {Num(2), Num(7)}}));
    ChCliAgentMarker m{};
    ASSERT_EQ(ChCliGetAgentMarker(6, &m), 1u);
    EXPECT_EQ(m.kind, 7u);
    EXPECT_EQ(m.value2, 8u);
    EXPECT_EQ(std::u16string(m.name), CodedText(30));
    EXPECT_EQ(HeardCount(UI_MSG_MARKER_CHANGED), 3u);
    ASSERT_TRUE(Send({144, {Num(6)}}));
    EXPECT_EQ(ChCliGetAgentMarker(6, &m), 0u);

    ASSERT_TRUE(Send({189, {Num(5), Num(1), Text(CodedText(31))}}));
    // A second 189 for entry 5 is ignored: the value 9 and the text 32 do not show up below. 190
    // then raises the first value, 1, to 3.
    ASSERT_TRUE(Send({189, {Num(5), Num(9), Text(CodedText(32))}}));
    ASSERT_TRUE(Send({189, {Num(2), Num(0), Text(u"not coded")}}));
    ASSERT_TRUE(Send({190, {Num(5)}}));
    u32 it = 0;
    // Entries come in ascending id although 5 was added first, and ~0 marks the end.
    EXPECT_EQ(ChCliQuestEntryIterNext(&it), 2u);
    EXPECT_EQ(ChCliQuestEntryIterNext(&it), 5u);
    EXPECT_EQ(ChCliQuestEntryIterNext(&it), ~0u);
    ChCliQuestEntry e{};
    ASSERT_EQ(ChCliGetQuestEntry(5, &e), 1u);
    EXPECT_EQ(e.value, 3u);
    EXPECT_EQ(std::u16string(e.text), CodedText(31));
    ASSERT_EQ(ChCliGetQuestEntry(2, &e), 1u);
    EXPECT_EQ(std::u16string(e.text), u"") << "a text that is no coded string is kept empty";
    ASSERT_TRUE(Send({173, {}}));
    EXPECT_EQ(ChCliGetQuestEntry(5, &e), 0u);
}

}  // namespace
