// Pets, titles, vendor interactions, point balances and character values,
// driven by the server's messages as bytes through the game channel.

#include "client/ChCliPet.h"
#include "client/ChCliTitle.h"
#include "client/ChCliValues.h"
#include "client/PyCli.h"
#include "text/TextApi.h"

#include "StoreKit.h"

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Sends numbered messages with typed fields and checks two results: what the getters then return
// and which notes were posted. The notes gather in StNotes, which Heard filters by message and
// LastNote searches for the newest, so a test clears it before counting a later step. Point gains
// also wait in StDeferred, and RunDeferred must run before the new balance can be read. CodedOf
// copies a zero-terminated u16 text into a comparable string, and a null pointer gives an empty
// one.
std::u16string CodedOf(const u16* coded) {
    std::u16string s;
    for (const u16* p = coded; p && *p; ++p) s += char16_t(*p);
    return s;
}

TEST_F(StoreTest, PetsKeepTheFirstRecordAndWalkInAgentOrder) {
    ASSERT_TRUE(Send({180, {Num(30), Num(5), Text(u"Rex"), Num(1), Num(2), Num(1)}}));
    ASSERT_TRUE(Send({180, {Num(30), Num(6), Text(u"Other"), Num(3), Num(4), Num(2)}}));
    ASSERT_TRUE(Send({180, {Num(12), Num(5), Text(u""), Num(0), Num(0), Num(0)}}));
    ChCliPetRecord p{};
    ASSERT_EQ(ChCliGetPet(30, &p), 1u);
    EXPECT_EQ(std::u16string(p.name), u"Rex");
    EXPECT_EQ(p.owner, 5u);
    EXPECT_EQ(p.aiMode, 1u);
    // Three records were sent but two notes follow: the second one for agent 30 is ignored without
    // a note, so Rex and owner 5 stay.
    EXPECT_EQ(Heard(UI_MSG_PET_ADDED), (std::vector<std::vector<u32>>{{30, 1}, {12, 0}}));

    ASSERT_TRUE(Send({182, {Num(30), Text(u"")}}));
    ASSERT_EQ(ChCliGetPet(30, &p), 1u);
    EXPECT_EQ(p.name, nullptr) << "an empty name leaves none";

    ASSERT_TRUE(Send({99, {Num(12), Num(2)}}));
    ASSERT_TRUE(Send({100, {Num(12), Num(30)}}));
    ASSERT_TRUE(Send({99, {Num(77), Num(2)}}));  // no pet: nothing here
    EXPECT_EQ(Heard(UI_MSG_PET_AI_MODE), (std::vector<std::vector<u32>>{{12, 2}}));
    EXPECT_EQ(Heard(UI_MSG_PET_TARGET), (std::vector<std::vector<u32>>{{12, 30}}));

    // The walk starts from cursor 0 and stops when the call returns 0, so 0 cannot stand for a
    // pet's agent.
    u32 cursor = 0;
    std::vector<u32> order;
    while (u32 a = ChCliNextPetAgent(&cursor)) order.push_back(a);
    // Agent 12 arrived after 30 yet comes first: the walk goes by agent number, not by arrival.
    EXPECT_EQ(order, (std::vector<u32>{12, 30}));

    ASSERT_TRUE(Send({250, {Num(12)}}));
    // Agent 13 has no pet, so this removal must post nothing.
    ASSERT_TRUE(Send({250, {Num(13)}}));
    EXPECT_EQ(Heard(UI_MSG_PET_REMOVED), (std::vector<std::vector<u32>>{{12}}));
    EXPECT_EQ(ChCliGetPet(12, &p), 0u);
}

TEST_F(StoreTest, TitlesGrowToTheNumberAndShowTheirRanks) {
    // Title number 10 makes the table eleven records long, 0 to 10, with only the last one filled.
    ASSERT_TRUE(Send({248, {Num(10), Num(1), Num(40), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Text(u"A"),
                            Text(u"B")}}));
    u32 cursor = 0;
    EXPECT_EQ(ChCliTitleIterNext(&cursor), 10) << "ten zero records before it are skipped";
    EXPECT_EQ(ChCliTitleIterNext(&cursor), -1);
    EXPECT_EQ(ChCliGetTitlePoints(9), 0u);
    EXPECT_EQ(ChCliGetTitleFirstText(9), nullptr);
    // The words count from the 2 that follows 40, so index 4 of 2, 3, 4, 5, 6, 7 is 6.
    EXPECT_EQ(ChCliGetTitleRecord(10).words[4], 6u);
    EXPECT_EQ(std::u16string(ChCliGetTitleSecondText(10)), u"B");

    StNotes().clear();
    ASSERT_TRUE(Send({247, {Num(9), Num(5)}}));   // grown but never filled
    ASSERT_TRUE(Send({247, {Num(11), Num(5)}}));  // past the table
    // Points for a title that message 248 has not filled are passed over without a note, inside
    // the table as well as past it.
    EXPECT_TRUE(StNotes().empty());
    EXPECT_EQ(ChCliGetTitlePoints(9), 0u);
    ASSERT_TRUE(Send({247, {Num(10), Num(99)}}));
    EXPECT_EQ(ChCliGetTitlePoints(10), 99u);
    EXPECT_EQ(Heard(UI_MSG_TITLE_CHANGED), (std::vector<std::vector<u32>>{{10}}));

    // With first argument 1 the value is shown as two numbers, 57 / 10 = 5 and 57 % 10 = 7; with 0
    // it goes in whole. The expected text is built through TextFormat, so the test does not depend
    // on the wording.
    EXPECT_EQ(CodedOf(ChCliTitleRankText(1, 57)),
              CodedOf(TextFormat(33145, {TextNum(kTextTagNumFirst, 5), TextNum(kTextTagNumFirst + 1, 7)})));
    EXPECT_EQ(CodedOf(ChCliTitleRankText(0, 57)), CodedOf(TextFormat(4, {TextNum(kTextTagNumFirst, 57)})));
    ASSERT_TRUE(Send({245, {Num(3), Num(1), Num(57), Text(u"Tier")}}));
    EXPECT_EQ(std::u16string(ChCliGetTitleTier(3).name), u"Tier");
    // Filling tier 3 leaves the lower number 2 without a name, so readers must expect null there.
    EXPECT_EQ(ChCliGetTitleTier(2).name, nullptr);
}

TEST_F(StoreTest, TransactionsCarryTheInteractionAndEmptyListA) {
    ASSERT_TRUE(Send({198, {Num(44)}}));
    ASSERT_TRUE(Send({197, {Num(6), Num(9)}}));
    ASSERT_TRUE(Send({197, {Num(6), Num(8)}}));
    const auto t = Heard(UI_MSG_TRANSACTION);
    ASSERT_EQ(t.size(), 2u);
    // Word 1 is the 44 from message 198, which stays in force for both transactions; words 0 and 2
    // come from message 197. The fourth word is 1 for the value 9 and 0 for 8.
    EXPECT_EQ(std::vector<u32>(t[0].begin(), t[0].begin() + 4), (std::vector<u32>{6, 44, 9, 1}));
    EXPECT_EQ(std::vector<u32>(t[1].begin(), t[1].begin() + 4), (std::vector<u32>{6, 44, 8, 0}));

    StNotes().clear();
    ASSERT_TRUE(Send({198, {Num(45)}}));
    ASSERT_TRUE(Send({133, {Num(2), Words({7, 0x80000003})}}));
    ASSERT_TRUE(Send({205, {Num(3)}}));  // only empties list A
    // Messages 198 and 133 only store what a later transaction will carry, so nothing is posted
    // yet.
    EXPECT_TRUE(StNotes().empty());
    ASSERT_TRUE(Send({133, {Num(1), Words({21})}}));
    // The collector's text is coded: its structure words arrive as sent.
    ASSERT_TRUE(Send({199, {Num(8), Text(u"\x0108\x0107" u"Offer\x0001")}}));
    const StNote* offer = LastNote(UI_MSG_TRANSACTION);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->words, (std::vector<u32>{8, 45, 0, 1, 0, 0, 0, 0, 21})) << "count 0, the value last";
    EXPECT_EQ(offer->text, u"\x0108\x0107" u"Offer\x0001");

    ASSERT_TRUE(Send({133, {Num(2), Words({7, 0x80000003})}}));
    ASSERT_TRUE(Send({205, {Num(10)}}));
    // Here list A goes out as a count and pairs: 2, then 7 with 0 and 3 with 1, the top bit of
    // 0x80000003 being split off into the pair's second word. The count of 2 also shows that the
    // offer used up the 21.
    EXPECT_EQ(LastNote(UI_MSG_TRANSACTION)->words, (std::vector<u32>{10, 45, 0, 0, 0, 0, 0, 2, 7, 0, 3, 1}));
    ASSERT_TRUE(Send({207, {Num(11), Num(1), Num(2), Num(3)}}));
    ASSERT_TRUE(Send({200, {Num(8), Num(4)}}));
    EXPECT_EQ(Heard(UI_MSG_TRANSACTION).size(), 2u) << "kind 11 changes nothing";
    EXPECT_EQ(Heard(UI_MSG_TRANSACTION_FAILED), (std::vector<std::vector<u32>>{{8, 4}}));
}

TEST_F(StoreTest, BalancesReportOnceAfterTheStep) {
    // The fifteen values are the balances of kinds 0 to 14 in order, so kind 0 gets 1, kind 2 gets
    // 5 and kind 9 gets 12.
    ASSERT_TRUE(Send({235, {Num(1), Num(0), Num(5), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(12), Num(0),
                            Num(0), Num(0), Num(0), Num(0)}}));
    EXPECT_EQ(Heard(UI_MSG_CHAR_STAT_CHANGED), (std::vector<std::vector<u32>>{{0}, {2}, {9}}))
        << "balances that rose from 0";
    StNotes().clear();
    // Only kind 2 differs, 6 against 5; kinds 0 and 9 are sent again with equal balances and must
    // stay silent.
    ASSERT_TRUE(Send({235, {Num(1), Num(0), Num(6), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(12), Num(0),
                            Num(0), Num(0), Num(0), Num(0)}}));
    EXPECT_EQ(Heard(UI_MSG_CHAR_STAT_CHANGED), (std::vector<std::vector<u32>>{{2}}));

    StNotes().clear();
    ASSERT_TRUE(Send({240, {Num(9), Num(4)}}));
    // Message 240 carries a change, not a balance. The loss travels as a wrapped u32 and is added
    // as a signed number: 1 - 3 = -2, so a balance can fall below 0.
    ASSERT_TRUE(Send({240, {Num(0), Num(u32(-3))}}));
    EXPECT_EQ(StDeferred().size(), 1u) << "one report queued";
    EXPECT_EQ(ChCliGetPointBalance(9), 12) << "until the report";
    RunDeferred();
    EXPECT_EQ(ChCliGetPointBalance(9), 16);
    EXPECT_EQ(ChCliGetPointBalance(0), -2);
    // Kind 9 was sent first, but the report lists the changed kinds in ascending order.
    EXPECT_EQ(Heard(UI_MSG_CHAR_STAT_CHANGED), (std::vector<std::vector<u32>>{{0}, {9}}));
    const StNote* line = LastNote(0x1000007E);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->words[0], 10u);
    EXPECT_EQ(line->text,
              CodedOf(TextFormat(84410, {TextNum(kTextTagNumFirst, 16), TextNum(kTextTagNumFirst + 1, 15)})));

    // The first field holds bits to set and the second bits to clear: 0x5 is set, then 0x1 is
    // taken away, which leaves 0x4.
    ASSERT_TRUE(Send({241, {Num(0x5), Num(0)}}));
    ASSERT_TRUE(Send({241, {Num(0), Num(0x1)}}));
    EXPECT_EQ(ChCliGetVisibilityFlags(), 0x4u);
    EXPECT_EQ(Heard(UI_MSG_VISIBILITY_FLAGS).back(), (std::vector<u32>{1, 4}));
}

// A point gain of a kind with a floater shows on the own character as
// (variant, amount), the order the agent views take.
TEST_F(StoreTest, PointGainsShowOnTheOwnCharacterAsVariantThenAmount) {
    // The number 5 must agree in the entry, the player record and the spawn, since it ties agent
    // 40 to the own character.
    ASSERT_TRUE(Enter(5, kMapPlain));
    ASSERT_TRUE(Send({90, {Num(5), Num(40), Num(0), Num(0), Num(0), Num(0), Text(u"Aria")}}));
    ASSERT_TRUE(Spawn(40, kChCliPlayerBase + 5));
    StViews().clear();
    ASSERT_TRUE(Send({240, {Num(1), Num(25)}}));
    ASSERT_TRUE(Send({240, {Num(5), Num(7)}}));
    // Kind 1 shows as variant 0 and kind 5 as variant 3, so the kind itself is not what the view
    // receives. The calls come without RunDeferred, unlike the balances.
    EXPECT_EQ(StViews(), (std::vector<std::string>{"AvShowGainKind 40 0 25", "AvShowGainKind 40 3 7"}));
}

TEST_F(StoreTest, RelationFollowsTheOwnGroupAndTheCharacterFlags) {
    constexpr u32 kOwnGroup = 0x100;
    const u32 nonCode = 'c' | 'n' << 8 | 'o' << 16 | 'n' << 24;
    // The flags count for the own group: 0x300 gives 6 there but 3 in group 7. The two cases with
    // a packed code as group have flags 0 and still get their own relations, 2 and 6.
    struct Case {
        u32 group, flags, relation;
    } cases[] = {
        {kOwnGroup, 0x300, 6}, {kOwnGroup, 0x100, 5}, {kOwnGroup, 0, 4}, {kOwnGroup, 0x210, 1},
        {0x616E696D, 0, 2},    {nonCode, 0, 6},       {7, 0x300, 3},
    };
    u32 group = 9;
    EXPECT_EQ(PyCliGetOwnGroup(&group), 0u) << "none yet";
    ASSERT_TRUE(Send({244, {Num(kOwnGroup)}}));
    EXPECT_EQ(PyCliGetOwnGroup(&group), 1u);
    EXPECT_EQ(group, kOwnGroup);
    // Each case takes a fresh number, used both as agent and as NPC number, so no case reads the
    // record of another.
    u32 agent = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(agent);
        ASSERT_TRUE(Send({87, {Num(agent), Num(0), Num(0), Num(0), Num(0), Num(c.flags), Num(0), Num(0), Text(u"N")}}));
        ASSERT_TRUE(Spawn(agent, kChCliNpcBase + agent, 0, 0, c.group));
        EXPECT_EQ(ChCliGetAgentRelation(agent), c.relation);
        EXPECT_EQ(ChCliGetCharRecord(agent)[4], c.flags);
        ++agent;
    }
}

TEST_F(StoreTest, AgentGettersReadTheCharacterRecords) {
    // After the record number 3, index 2 of the values is the model, 33, and index 6 the entry
    // value, 77.
    ASSERT_TRUE(Send({87, {Num(3), Num(1), Num(2), Num(33), Num(4), Num(5), Num(6), Num(77), Text(u"N")}}));
    ASSERT_TRUE(Spawn(50, kChCliNpcBase + 3));
    EXPECT_EQ(ChCliGetAgentModel(50), 33u);
    EXPECT_EQ(ChCliGetAgentEntryValue(50), 77u);
    ASSERT_TRUE(Send({156, {Num(50), Num(0x01000009)}}));
    EXPECT_EQ(ChCliGetAgentModel(50), 0x01000009u);
    EXPECT_EQ(ChCliGetAgentEntryValue(50), 0x01000009u);
    // The refused value does not leave the earlier 0x01000009 in place: the model falls back to
    // the 33 of the record.
    ASSERT_TRUE(Send({156, {Num(50), Num(9)}}));
    EXPECT_EQ(ChCliGetAgentModel(50), 33u) << "a value without its top byte names no model";
    // Agent 51 is never spawned here; this message alone makes it seen and links it to NPC record
    // 3.
    ASSERT_TRUE(Send({172, {Num(51), Num(50), Num(kChCliNpcBase + 3)}}));
    EXPECT_EQ(ChCliIsAgentSeen(51), 1u);
    EXPECT_EQ(ChCliGetSeenAgentNpc(51)[2], 33u);
}

}  // namespace
