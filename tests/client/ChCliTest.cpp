// The character client: the own character, players, non-player characters,
// agent entries and names, through the game channel's messages.

#include "client/CliUiMsg.h"
#include "engine/agent/AgMsgTables.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

#include "CliKit.h"

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// Feeds numbered server messages to the character client and checks what its lookups answer and
// which notices it raises. Send delivers a message, Enter names the own player, and the two
// fixture helpers fill in the fields of messages 90 and 87 that the tests do not vary. Names are
// compared in coded form: Words turns a zero-ended unit string, or a null pointer, into a
// comparable string, and PlayerName builds the coded text expected for a plain player name.
std::u16string Words(const u16* coded) {
    std::u16string s;
    while (coded && *coded) s += char16_t(*coded++);
    return s;
}

std::u16string PlayerName(const char16_t* plain) {
    TextBuffer b;
    TextEncodeId(&b, kChCliPlayerNameText, {TextStr(kTextTagStrFirst, plain)});
    return Words(b.Ptr());
}

class ChCliTest : public CliTest {
protected:
    // The fixed 0x800 is bit 11, which ChCliIsOwnPlayerFlag11 reads back once this player is the
    // own one.
    bool Player(u32 player, u32 agent, u32 appearance, const char16_t* name) {
        return Send({90, {Num(player), Num(agent), Num(appearance), Num(4), Num(0x800), Num(99), Text(name)}});
    }
    bool Npc(u32 index, const char16_t* name, u32 flags = 0) {
        return Send({87, {Num(index), Num(1), Num(2), Num(3), Num(4), Num(flags), Num(6), Num(7), Text(name)}});
    }
};

TEST_F(ChCliTest, TheOwnCharacterIsCreatedRenamedAndUpdated) {
    ASSERT_TRUE(Send({50, {Text(u"Aria"), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}}));
    const ChCliOwnCharacter* own = ChCliGetOwnCharacterInfo();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::u16string(own->name), u"Aria");
    // The sixth number of message 50, here 6, is read at index 5.
    EXPECT_EQ(own->values[5], 6u);
    EXPECT_EQ(Last(UI_MSG_OWN_CHARACTER_CREATED)->first, uintptr_t(own));
    // The pointer is not fetched again, so the rename and the update have to change the same
    // record in place.
    ASSERT_TRUE(Send({51, {Text(u"Bryn")}}));
    EXPECT_EQ(std::u16string(own->name), u"Bryn");
    ASSERT_TRUE(Send({52, {Num(9), Num(9), Num(9), Num(9), Num(9), Num(8)}}));
    EXPECT_EQ(own->values[5], 8u);
    EXPECT_EQ(HeardCount(UI_MSG_OWN_CHARACTER_VALUES), 1u);
}

TEST_F(ChCliTest, TheOwnAgentIsTheAgentOfThePlayerTheEntryNamed) {
    ASSERT_TRUE(Player(5, 40, 0x00300000, u"Aria"));
    ASSERT_TRUE(Player(6, 41, 0, u"Bram"));
    // Both players have agents by now, yet the own agent stays 0 until an entry names one of them.
    EXPECT_EQ(ChCliGetOwnAgentId(), 0u);
    ASSERT_TRUE(Enter(6, kMapPlain));
    EXPECT_EQ(ChCliGetOwnAgentId(), 41u);
    ASSERT_TRUE(Enter(5, kMapPlain));
    EXPECT_EQ(ChCliGetOwnAgentId(), 40u);
    // 0x00300000 shifted right by 20 bits gives 3.
    EXPECT_EQ(ChCliGetPlayerRecord(5)->words[5], 3u) << "the profession from the appearance";
    EXPECT_EQ(ChCliIsOwnPlayerFlag11(), 1u);
    EXPECT_TRUE(AvCalled("AvSetPlayerProfession 40 3 4"));
}

TEST_F(ChCliTest, AgentNamesFallThroughToTheCharacter) {
    ASSERT_TRUE(Enter(5, kMapPlain));
    ASSERT_TRUE(Npc(3, u"Guard"));
    ASSERT_TRUE(Player(6, 41, 0, u"Bram"));
    ASSERT_TRUE(Spawn(40, kChCliNpcBase + 3));
    ASSERT_TRUE(Spawn(41, kChCliPlayerBase + 6));
    EXPECT_EQ(Words(ChCliGetAgentName(40)), u"Guard");
    EXPECT_EQ(Words(ChCliGetAgentName(41)), PlayerName(u"Bram"));
    // No agent 99 was spawned, so the general text 3 stands in for its name.
    EXPECT_EQ(Words(ChCliGetAgentName(99)), Words(TextGet(3)));
    ASSERT_TRUE(Send({157, {Num(40), Text(u"Captain")}}));
    EXPECT_EQ(Words(ChCliGetAgentName(40)), u"Captain");
    ASSERT_TRUE(Send({157, {Num(41), Text(u"")}}));
    EXPECT_EQ(Words(ChCliGetAgentName(41)), u"") << "an empty name is a name";
    // Message 63 takes agent 41 away together with the name given to it, so the lookup falls back
    // to the player's name.
    ASSERT_TRUE(Send({63, {Num(41)}}));
    EXPECT_EQ(Words(ChCliGetAgentName(41)), PlayerName(u"Bram"));
    EXPECT_TRUE(AvCalled("AvAgentLeft 41 0 0"));
    // Message 177 carries no player number; it renames player 5, whom the entry named, and the
    // name comes back without the coding PlayerName adds.
    ASSERT_TRUE(Send({177, {Text(u"Me")}}));
    EXPECT_EQ(Words(ChCliGetPlayerName(5)), u"Me");
}

TEST_F(ChCliTest, RemovingAPlayerWithoutAnAgentOnlyResetsTheRecord) {
    ASSERT_TRUE(Player(6, 0, 0x00300000, u"Bram"));
    ASSERT_TRUE(Send({91, {Num(6)}}));
    EXPECT_EQ(ChCliGetPlayerRecord(6)->words[3], 0u);
    EXPECT_EQ(ChCliGetPlayerRecord(6)->words[4], 0u);
    // The name survives the removal although words 3 and 4 are zeroed.
    EXPECT_EQ(std::u16string(ChCliGetPlayerPlainName(6)), u"Bram");
    EXPECT_EQ(Words(ChCliGetPlayerName(6)), PlayerName(u"Bram"));
    for (const std::string& c : AvCalls()) EXPECT_EQ(c.find("AvAgentLeft"), std::string::npos);

    ASSERT_TRUE(Player(6, 41, 0, u"Bram"));
    ASSERT_TRUE(Send({91, {Num(6)}}));
    EXPECT_TRUE(AvCalled("AvAgentLeft 41 0 0"));
    EXPECT_EQ(ChCliGetPlayerAgentId(6), 0u);
}

TEST_F(ChCliTest, MinionsAndTheirNamesAndTheClearedLists) {
    ASSERT_TRUE(Send({172, {Num(50), Num(40), Num(kChCliNpcBase + 1)}}));
    ASSERT_TRUE(Send({157, {Num(50), Text(u"Wolf")}}));
    ASSERT_TRUE(Send({157, {Num(50), Text(u"Wolf")}}));
    ASSERT_TRUE(Send({157, {Num(51), Text(u"Stray")}}));
    // Three name messages make one notice: repeating Wolf adds none, nor does a name for agent 51,
    // which no message introduced.
    EXPECT_EQ(HeardCount(UI_MSG_AGENT_NAME_CHANGED), 1u);
    ASSERT_TRUE(Send({104, {Point(3, 4), Num(2)}}));
    EXPECT_EQ(HeardCount(UI_MSG_LAST_POSITION), 1u);
    ASSERT_TRUE(Send({92, {Num(2)}}));
    EXPECT_EQ(ChCliGetContextFlags(), 2u);
    ASSERT_TRUE(Send({173, {}}));
    EXPECT_EQ(HeardCount(UI_MSG_AGENT_INIT_REPORTING), 1u);
    ASSERT_TRUE(Send({88, {Num(3), Num(2), loopsrv::Bytes({1, 0, 0, 0, 2, 0, 0, 0})}}));
}

}  // namespace
