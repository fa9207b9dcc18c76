// The character client's stores against the loopback server, after the login
// and the map entry: attributes, a profession, a skillbar, known skills,
// effects, quests, a map marker, the explored cells and agent events arrive
// as the server's bytes and fill the stores; a skill use and an attribute
// raise reach the server and clear when it answers.

#include "client/MapEntryKit.h"

#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/ChCliPools.h"
#include "client/ChCliScore.h"
#include "client/ChCliTitle.h"
#include "client/ChCliValues.h"
#include "client/ChCliVendor.h"
#include "client/CommCli.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliBuff.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillUse.h"
#include "client/ChCliEvent.h"
#include "client/ChCliQuest.h"
#include "const/ConstAttrib.h"
#include "const/ConstSkill.h"
#include "text/TextEncode.h"

#include <cstring>
#include <functional>

#include "MsgKit.h"

namespace {

using namespace kvtest;
using namespace mapentry;

// Drives the character client's stores through a real connection to the loopback server. The
// fixture logs in, enters the map and gives the own player an agent; the tests then send messages,
// wait for a condition that the last one brings about, and only then read the stores. Because
// messages are handled in order, that last condition also covers those sent before it. In the
// other direction a client call is made and the server's received message is compared as text.
// Static lists such as Reactions collect what callbacks without captures report.
std::vector<std::string>& Reactions() {
    static std::vector<std::string> r;
    return r;
}

// Each agent event is flattened to its name, the agent and the arguments, parted by spaces, so a
// test can compare one string such as \"AvAgentEvent22a 40 8 26\".
const ChCliEventViews kViews = {
    [](const char* name, u32 agent, const u32* args, u32 count) {
        std::string s = std::string(name) + " " + std::to_string(agent);
        for (u32 i = 0; i < count; ++i) s += " " + std::to_string(args[i]);
        Reactions().push_back(s);
    },
    nullptr,
};

// The map rectangle is set as soon as the load is announced, while the entry is still under way;
// Note keeps the event for the fixture.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_MAP_LOAD) SetMapRect();
}

// Gives the coded form of a text without parameters, which serves both as a message field and as
// the value expected back from a store.
std::u16string Coded(u32 id) {
    TextBuffer b;
    TextEncodeId(&b, id, {});
    std::u16string s;
    for (const u16* p = b.Ptr(); p && *p; ++p) s += char16_t(*p);
    return s;
}

class CharStoresLoopTest : public MapEntryFixture {
protected:
    static constexpr u32 kMap = 721;  // every chapter's skills may be used here
    static constexpr u32 kPlayer = 5, kOwn = 40, kHero = 41, kOther = 42;
    static constexpr u32 kSkill = 5, kSecond = 7, kAttr = 20;
    CharStoresLoopTest() : MapEntryFixture(Listen) {
        // An instance with teams, and the own character: player 5's agent.
        world.map = kMap;
        world.instance = 1;
        world.player = kPlayer;
        world.agent = kOwn;
    }
    // A failed ASSERT in the base SetUp leaves just that function, so the failure has to be asked
    // for before going on.
    void SetUp() override {
        MapEntryFixture::SetUp();
        if (HasFatalFailure()) return;
        ChCliSetEventViews(&kViews);
        Reactions().clear();
        // Both skills get a copy of their table row with these five fields fixed, so the tests do
        // not hang on what the table holds for them.
        for (u32 skill : {kSkill, kSecond}) {
            ConstSkillRow r = *ConstSkillGet(skill);
            r.type = 1;
            r.chapter = 0;
            r.flags = 0;
            r.chargeCap = 0;
            r.targetType = 0;
            ConstSkillSetForTest(skill, &r);
        }
        // Ties attribute 20 to profession 1, the profession message 185 later gives the hero;
        // without this the attribute would not come in with it.
        ConstAttribSetProfessionForTest(kAttr, 1);
    }
    // The skill rows and the attribute table are shared by the whole process, so what SetUp
    // changed is undone here for the tests that follow.
    void TearDown() override {
        MapEntryFixture::TearDown();
        ChCliSetEventViews(nullptr);
        for (u32 skill : {kSkill, kSecond}) ConstSkillSetForTest(skill, nullptr);
        ConstAttribRestoreForTest();
    }
    // Hides the base method and extends it: after the map entry, message 90 links player 5 to
    // agent 40 and message 34 spawns that agent.
    void EnterGame() {
        MapEntryFixture::EnterGame();
        if (HasFatalFailure()) return;
        SetMapRect();
        Send({90, {Num(kPlayer), Num(kOwn), Num(0), Num(0), Num(0), Num(0), Text(u"Aria")}});
        const float inf = __builtin_inff();
        // The second field is the player base plus 5, which marks the agent as that player's; the
        // infinite points keep their place in the row because the message has a fixed layout.
        Send({34, {Num(kOwn), Num(kChCliPlayerBase + kPlayer), Num(1), Num(0), Point(0, 0), Num(0), Point(1, 0), Num(0),
                   Float(100), Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0),
                   Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
        // Sending does not wait for the client, so the test may go on only when both the player
        // record and the agent have arrived.
        ASSERT_TRUE(WaitFor([] { return ChCliGetOwnAgentId() == kOwn && AgIsAgentKnown(kOwn); }));
    }
};

TEST_F(CharStoresLoopTest, TheStoresFillFromTheServersBytesAndRequestsClearOnTheAnswers) {
    // EnterGame reports failure through ASSERT, which returns from it but not from this test,
    // hence the check that follows.
    EnterGame();
    if (HasFatalFailure()) return;
    Send({57, {Num(kHero), Num(20), Num(30)}});
    // The profession that follows brings its attribute in at rank 0.
    Send({60, {Num(kHero), Num(3), Words({3, 2, 2})}});
    Send({185, {Num(kHero), Num(1), Num(0), Num(0)}});
    Send({220, {Num(kOwn), Num(2), Words({kSkill, kSecond}), Num(2), Words({0, 0}), Num(1)}});
    // Known skills travel as a bit mask: skills 5 and 7 give 0x20 | 0x80, or 0xA0.
    Send({221, {Num(1), Words({1u << kSkill | 1u << kSecond})}});
    Send({222, {Num(kSkill), Num(1)}});
    Send({231, {Num(kOwn), Num(kSecond), Num(0), Num(3)}});
    Send({64, {Num(kOther), Num(kOwn), Num(kSkill), Num(1), Num(70)}});
    Send({67, {Num(kOwn), Num(kSkill), Num(2), Num(71), Num(5000)}});
    Send({74, {Num(9), Point(10, 20), Num(0), Num(12), Num(4), Text(Coded(10)), Text(Coded(11)), Text(u""), Num(3)}});
    Send({77, {Num(9), Text(Coded(20)), Text(Coded(21))}});
    // This marker replaces the one quest 9 arrived with: the active quest is later read with map
    // 13, x 30 and plane 1 instead of map 12, x 10 and plane 0.
    Send({78, {Num(9), Point(30, 40), Num(1), Num(13)}});
    // A grid of 64 x 16 cells in two pieces: 300 cleared, 300 set, 1
    // cleared, the rest set.
    Send({140, {Num(64), Num(16), Num(9)}});
    Send({139, {Num(1), Bytes({7, 0, 255, 45})}});
    Send({139, {Num(2), Bytes({255, 44, 0, 255, 167, 0, 0, 0})}});
    Send({142, {Num(6), Point(1, 2), Num(0), Num(3), Num(4), Num(5), Text(Coded(30))}});
    Send({161, {Num(0), Num(40), Num(0x123)}});
    Send({162, {Num(14), Num(40), Num(2), Num(77)}});
    // Each of these kinds carries its own number as value, so the 26 in the expected reaction
    // shows which of them was used. Kind 22 has to come last, since it reports with the values
    // stored before it and leaves all five pending values at 0.
    for (u32 kind = 23; kind <= 27; ++kind) Send({161, {Num(kind), Num(40), Num(kind)}});
    Send({161, {Num(22), Num(40), Num(8)}});
    ASSERT_TRUE(WaitFor([] { return !Reactions().empty() && Reactions().back().rfind("AvAgentEvent22", 0) == 0; }));

    u32 active = 0, map = 0;
    MapPos p{};
    ChCliGetActiveQuest(&active, &p, &map);
    EXPECT_EQ(active, 9u);
    EXPECT_EQ(map, 13u);
    EXPECT_EQ(p.x, 30.0f);
    EXPECT_EQ(p.plane, 1u);
    ChCliQuestDetails d{};
    ASSERT_EQ(ChCliGetQuestDetails(9, &d), 1u);
    EXPECT_EQ(std::u16string(d.description1), Coded(20));
    ChCliQuestInfo info{};
    ASSERT_EQ(ChCliGetQuestInfo(9, &info), 1u);
    EXPECT_EQ(info.flags, 4u | kChCliQuestHasTexts | kChCliQuestHasMarker);
    // Cell n lies at column n % 64 and row n / 64, so 299 is (43, 4) and 300 is (44, 4). The
    // checks stand at the edges of the runs: the last cleared cell, the first set one, the single
    // cleared cell 600 at (24, 9) and the final cell 1023 at (63, 15). The sum is 0 only if both
    // cells are cleared.
    EXPECT_EQ(ChCliIsExplored(299 % 64, 299 / 64) + ChCliIsExplored(0, 0), 0u);
    EXPECT_EQ(ChCliIsExplored(300 % 64, 300 / 64), 1u);
    EXPECT_EQ(ChCliIsExplored(600 % 64, 600 / 64), 0u);
    EXPECT_EQ(ChCliIsExplored(63, 15), 1u);
    ChCliAgentMarker m{};
    ASSERT_EQ(ChCliGetAgentMarker(6, &m), 1u);
    EXPECT_EQ(m.value1, 4u);
    EXPECT_EQ(ChCliGetAgentAppearance(40), 0x123u);
    EXPECT_EQ(ChCliGetAgentEquipSlot(40, 2), 77u);
    EXPECT_EQ(Reactions().back(), "AvAgentEvent22a 40 8 26");
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(ChCliGetPendingEventValue(i), 0u);

    EXPECT_EQ(ChCliGetAttribute(kHero, 3)->base, 2);
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->cost, 1);
    u32 skill = 0, copy = 9;
    ChCliGetSkillbarSlot(kOwn, 1, &skill, &copy);
    EXPECT_EQ(skill, kSecond);
    u32 cursor = 0;
    EXPECT_NE(ChCliNextSourceEffect(kOwn, &cursor), nullptr);
    // The first walk moved the cursor, so the second has to start from 0 again.
    cursor = 0;
    EXPECT_NE(ChCliNextTargetEffect(kOwn, &cursor), nullptr);

    // Slot 0 holds skill 5, and the request names the skill instead of the slot. The slot stays
    // pending until message 228 answers for the same agent and skill.
    ChCliUseSkillSlot(kOwn, 0, kOther, 0);
    loopsrv::Event use;
    ASSERT_TRUE(Got(77, &use));
    EXPECT_EQ(loopsrv::MsgText(use.msg), "0x4D {5, 0, 42, 0}");
    EXPECT_EQ(ChCliIsSkillbarSlotPending(kOwn, 0), 1u);
    Send({228, {Num(kOwn), Num(kSkill), Num(0)}});
    ASSERT_TRUE(WaitFor([] { return ChCliIsSkillbarSlotPending(kOwn, 0) == 0; }));

    // The raise is applied at once on the client's side, so the base reads 1 before any answer.
    // The 0 in the request numbers the change, and message 56 with the same number drops it, which
    // takes the base back to 0.
    ChCliRaiseAttribute(kHero, kAttr);
    loopsrv::Event raise;
    ASSERT_TRUE(Got(16, &raise));
    EXPECT_EQ(loopsrv::MsgText(raise.msg), "0x10 {41, 0, 20}");
    EXPECT_EQ(AttribIsNextChange(kHero, 0), 1u);
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->base, 1);
    Send({56, {Num(kHero), Num(0)}});
    ASSERT_TRUE(WaitFor([] { return AttribIsNextChange(kHero, 0) == 0; }));
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->base, 0) << "the confirmed values come in the server's next messages";
}

std::vector<u32>& Chat() {
    static std::vector<u32> codes;
    return codes;
}

std::vector<std::vector<u32>>& Transactions() {
    static std::vector<std::vector<u32>> t;
    return t;
}

// The game channel from the server's bytes: one message of every server row
// with small values, then a chat line; the player's commands reach the server
// as their rows say.
TEST_F(CharStoresLoopTest, EveryGameRowArrivesWithTheConnectionOpenAndCommandsArriveAsTheirRows) {
    EnterGame();
    if (HasFatalFailure()) return;
    CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
        if (code == UI_MSG_CHAT_LINE) Chat().push_back(code);
        if (code == UI_MSG_TRANSACTION) {
            std::vector<u32> w(4);
            // The payload is copied as four 32-bit words while the broadcast runs, so the list
            // does not depend on the sender's memory afterwards.
            std::memcpy(w.data(), reinterpret_cast<const void*>(first), 16);
            Transactions().push_back(w);
        }
    });
    // The lists are static and outlive a test, so they are emptied before counting.
    Chat().clear();
    Transactions().clear();
    for (const GcMsgFormat& f : loopsrv::GameRecvFormats()) {
        const u32 id = f.words[0];
        if (id < 50 || id > 255 || id == 63 || id == 91 || id == 173) continue;  // these would forget the own agent
        Send(MinimalMsg(f));
    }
    Send({94, {Text(Coded(1000))}});
    // Message 94 brings the text and message 95 the speaker; together they make the single chat
    // line counted below, and the minimal rows of the loop add none.
    Send({95, {Num(kPlayer), Num(3)}});
    // A pet, titles, a vendor exchange, balances, a hero, pools and morale,
    // and scores.
    Send({180, {Num(kOther), Num(kOwn), Text(u"Rex"), Num(1), Num(2), Num(1)}});
    Send({248, {Num(3), Num(1), Num(40), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Text(u"A"), Text(u"B")}});
    Send({247, {Num(3), Num(99)}});
    Send({198, {Num(kOther)}});
    // The transactions expected below join several messages: 6 and 9 come from here, agent 42 from
    // message 198, and the 1 equals the count in message 133. Message 199 then gives the row that
    // starts with 8.
    Send({197, {Num(6), Num(9)}});
    Send({133, {Num(1), Words({21})}});
    Send({199, {Num(8), Text(u"Offer")}});
    // Fifteen balances with the values 1 to 15, so index 14 reads 15.
    Send({235, {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9), Num(10), Num(11), Num(12),
                Num(13), Num(14), Num(15)}});
    Send({117, {Num(6), Num(3), Num(1), Num(2), Num(4), Num(5), Num(6), Num(0), Num(1), Num(1), Num(2), Num(3),
                Num(4), Num(5), Num(1), Num(2), Num(3), Num(4), Num(5), Text(u"Named")}});
    Send({115, {Num(6), Num(kHero), Num(9), Num(1)}});
    // Sets the hero's pool maximum to 100; the fraction 0.5 in message 159 then gives a pool value
    // of 50.
    Send({161, {Num(41), Num(kHero), Num(100)}});
    Send({159, {Num(kHero), Float(0.5f), Float(0)}});
    Send({158, {Num(kHero), Num(4)}});
    Send({193, {Num(6), Words({1, 2, 3, 4, 5, 6})}});
    Send({195, {Num(1), Num(0b101)}});
    // Sent last as a marker: once the flags read 6, the messages before it have been handled.
    Send({92, {Num(6)}});
    ASSERT_TRUE(WaitFor([] { return ChCliGetContextFlags() == 6; }));
    EXPECT_EQ(Chat().size(), 1u);
    EXPECT_EQ(MsCliIsInGame(), 1u);
    ChCliPetRecord pet{};
    ASSERT_EQ(ChCliGetPet(kOther, &pet), 1u);
    EXPECT_EQ(std::u16string(pet.name), u"Rex");
    EXPECT_EQ(ChCliGetTitlePoints(3), 99u);
    const auto& t = Transactions();  // the rows' own zero messages come first
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], (std::vector<u32>{6, kOther, 9, 1}));
    EXPECT_EQ(t.back(), (std::vector<u32>{8, kOther, 0, 0}));
    EXPECT_EQ(ChCliGetPointBalance(14), 15);
    EXPECT_EQ(ChCliGetHero(6)->agent, kHero);
    EXPECT_FLOAT_EQ(ChCliGetPoolValue(kHero, 1), 50);
    EXPECT_EQ(MoraleGet(kHero), 4u);
    std::vector<u32> column;
    ScoreGetColumn(2, 2, &column);
    EXPECT_EQ(column, std::vector<u32>{6});

    const MapPos p{10, 20, 0, 0};
    const u32 items[2] = {3, 4};
    struct Case {
        std::function<void()> command;
        int code;
        const char* text;
    };
    // The expected text begins with the message number in hexadecimal, so 58 shows as 0x3A. Byte
    // fields show just their length, and the seven-letter guild tag arrives cut to five letters.
    const Case cases[] = {
        {[] { ChCliActOnAgent58(kOther); }, 58, "0x3A {42}"},
        {[&] { ChCliCommandMoveTo(kOther, &p); }, 31, "0x1F {42, [8 bytes], 0}"},
        {[] { ChCliGuildRegister(1, u"Guild", u"TOOLONG"); }, 61, "0x3D {1, \"Guild\", \"TOOLO\"}"},
        {[&] { ChCliVendorTransact(1, 2, 2, items, nullptr, 3, 0, nullptr, nullptr); }, 81,
         "0x51 {1, 2, 2, [8 bytes], 3, 0, 0}"},
        {[] { ChCliSavePreferences(2, "\x01\x02"); }, 76, "0x4C {2, [2 bytes]}"},
        {[] { ChCliVote(u"me", 5); }, 104, "0x68 {\"me\", 5}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        c.command();
        loopsrv::Event e;
        ASSERT_TRUE(Got(c.code, &e));
        EXPECT_EQ(loopsrv::MsgText(e.msg), c.text);
    }
}

}  // namespace
