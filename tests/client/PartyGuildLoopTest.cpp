// The party and guild channels against the loopback server, after the login
// and the map entry: the game role builds a party, a battle list, a search
// list and a guild with its alliance, invitation and roster, and the gated
// commands reach it only once their gates pass.

#include "client/MapEntryKit.h"

#include "client/GuCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"

namespace {

using namespace kvtest;
using namespace mapentry;

// The listener writes here and the tests poll it with WaitFor. 0 means that no result has been
// heard yet.
struct Heard {
    u32 commandResult = 0;
    u32 guildResult = 0;
};

// The listener is a plain function and can't capture a test, so its results sit in one static
// object, which SetUp clears between tests.
Heard& H() {
    static Heard h;
    return h;
}

// Payloads are read through pointers while the broadcast runs, so the codes are copied out at
// once. In a guild result the code is the second word.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_PARTY_COMMAND_RESULT) H().commandResult = reinterpret_cast<const PyCliCommandResult*>(first)->code;
    if (code == UI_MSG_GUILD_REQUEST_RESULT) H().guildResult = reinterpret_cast<const u32*>(first)[1];
    if (code == UI_MSG_MAP_LOAD) SetMapRect();
}

// Sixteen equal bytes make a whole key out of one number, so 0xA1 and 0xB2 give keys that differ
// in each byte.
loopsrv::Field Key(u8 b) {
    return loopsrv::Bytes(std::vector<u8>(16, b));
}

class PartyGuildLoopTest : public MapEntryFixture {
protected:
    PartyGuildLoopTest() : MapEntryFixture(Listen) {}
    void SetUp() override {
        // Cleared before the base set-up, so a code from the previous test can't satisfy a wait.
        H() = {};
        MapEntryFixture::SetUp();
    }
};

TEST_F(PartyGuildLoopTest, PartyAndSearchFollowTheServer) {
    EnterGame();
    // A failed ASSERT inside EnterGame leaves only that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    // 468 opens a snapshot of party 5 and 469 closes it. In between come players 5 and 6, henchman
    // 70 and hero 80, which belongs to player 5.
    Send({468, {Num(5)}});
    Send({461, {Num(5), Num(5), Num(1)}});
    Send({461, {Num(5), Num(6), Num(1)}});
    Send({449, {Num(5), Num(70), Text(u"Mhenlo"), Num(1), Num(2)}});
    Send({452, {Num(5), Num(5), Num(80), Num(1), Num(0)}});
    Send({469, {Num(5)}});
    ASSERT_TRUE(WaitFor([] { return PyCliGetPartyPlayerEntryCount(5) == 2; }));
    Send({436, {Num(5), Num(1)}});
    ASSERT_TRUE(WaitFor([] { return PyCliIsLeader() == 1; }));
    PyCliChooseBattle(1, u"go");  // refused: no battle selection yet
    EXPECT_EQ(H().commandResult, kPyCliCodeRefused);
    Send({443, {}});
    Send({437, {Num(1), Num(1), Text(u"Arena"), Num(0), Num(0), Num(0)}});
    Send({437, {Num(2), Num(7), Text(u"Cup"), Num(0), Num(0), Num(0)}});
    // Entry 2 was sent last, so once it is there entry 1 has been handled too.
    ASSERT_TRUE(WaitFor([] { return PyCliGetBattleEntry(2) != nullptr; }));
    EXPECT_EQ(PyCliIsLeader(), 1u);
    EXPECT_EQ(PyCliGetPartyHenchmanCount(0), 1u);
    // The index runs player 5, its hero 80, player 6, henchman 70, so the hero stands at position
    // 1.
    EXPECT_EQ(PyCliFindPartyEntryByAgent(0, 80)->position, 1u);
    u32 cursor = 0;
    EXPECT_EQ(PyCliNextVisibleBattleEntry(&cursor)->index, 1u);
    EXPECT_EQ(PyCliNextVisibleBattleEntry(&cursor), nullptr) << "kind 7 without a tournament";
    PyCliChooseBattle(1, u"go");
    loopsrv::Event choose;
    ASSERT_TRUE(Got(171, &choose));
    EXPECT_EQ(choose.msg.fields[0].num, 1u);
    EXPECT_EQ(choose.msg.fields[1].text, u"go");
    // 485 answers the pending choice and clears the busy flag. Its 80 is a result code here, not
    // the hero's agent.
    Send({485, {Num(80)}});
    ASSERT_TRUE(WaitFor([] { return H().commandResult == 80; }));
    EXPECT_EQ(PyCliGetFlags() & kPyCliFlagBusy, 0u);

    Send({479, {Num(3), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Text(u"Band"), Text(u"hi"), Num(8), Num(9),
                Num(10), Num(11)}});
    Send({479, {Num(9), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Text(u"Other"), Text(u""), Num(8), Num(9),
                Num(10), Num(11)}});
    Send({480, {Num(3)}});
    // The requester comes first. Entry 3 was made the own one by 480, so this counts as a request
    // from 9.
    Send({477, {Num(9), Num(3)}});
    ASSERT_TRUE(WaitFor([] { return PyCliSearchHasRequestFrom(9) == 1; }));
    EXPECT_EQ(PyCliSearchGetOwnEntryId(), 3u);
    EXPECT_EQ(std::u16string(PyCliGetSearchEntry(9)->name), u"Other");
    PyCliSearchRequestA(9);
    ASSERT_TRUE(Got(179));
    EXPECT_EQ(Count(171), 1u) << "only the choice that passed its gates";
}

TEST_F(PartyGuildLoopTest, GuildFollowsTheServer) {
    EnterGame();
    if (HasFatalFailure()) return;
    // Both records share one layout, but 293 carries one more field after the 50 and three more
    // before the last: 19 fields against 15.
    const auto record = [](u32 id, u32 index, u8 key) {
        std::vector<loopsrv::Field> f = {Num(index), Key(key), Text(u"Order"), Text(u"ORD"), Num(50)};
        if (id == 293) f.push_back(Num(1));
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u}) f.push_back(Num(w));
        f.push_back(Num(3));
        f.push_back(Num(10));
        if (id == 293)
            for (u32 v : {11u, 12u, 13u}) f.push_back(Num(v));
        f.push_back(Num(0));
        return loopsrv::Msg{id, f};
    };
    Send(record(292, 4, 0xA1));
    Send(record(293, 6, 0xB2));
    Send({284, {Num(4), Key(0xA1), Num(4)}});
    ASSERT_TRUE(WaitFor([] { return GuCliGetOwnGuildIndex() == 4; }));
    GuCliSetAnnouncement(u"Raid tonight", 21);  // allowed at 4
    ASSERT_TRUE(Got(198));
    GuCliNameRequestA(u"Bryn", 22);  // needs 5
    ASSERT_TRUE(WaitFor([] { return H().guildResult == kGuCliCodeTypeTooLow; }));
    Send({289, {Num(5)}});
    Send({282, {Num(6), Key(0xB2), Num(3), Num(0)}});
    Send({295, {Key(0xC3), Text(u"Other"), Text(u"OTH"), Text(u"Aria"), Num(1), Num(2), Num(1)}});
    Send({299, {Text(u"Bryn"), Text(u""), Text(u""), Text(u"hello"), Num(0), Num(1), Num(1), Num(3), Num(4)}});
    Send({301, {Text(u"Bry")}});
    Send({302, {Text(u"Bryn")}});
    Send({291, {Num(3), Text(u"Bryn joined")}});
    Send({307, {Text(u"Meet at noon"), Text(u"Bryn")}});
    // The announcement is the last message sent, so when it shows, the ones before it have been
    // applied and can be checked without further waits.
    ASSERT_TRUE(WaitFor([] { return std::u16string(GuCliGetAnnouncement()) == u"Meet at noon"; }));
    EXPECT_EQ(GuCliGetOwnMemberType(), 5u);
    EXPECT_EQ(GuCliGetAlliance(), 6u);
    EXPECT_EQ(GuCliGetCounter(1), 1u);
    EXPECT_EQ(std::u16string(GuCliGetRosterEntry(1)->displayName), u"Bry");
    EXPECT_EQ(GuCliGetEvent(0)->value, 3u);
    GuCliSetAnnouncement(u"Raid at nine", 23);
    loopsrv::Event set;
    // Index 1 skips the announcement sent earlier at type 4 and takes the second 198.
    ASSERT_TRUE(Got(198, &set, 1));
    EXPECT_EQ(set.msg.fields[0].num, 23u);
    EXPECT_EQ(set.msg.fields[1].text, u"Raid at nine");
    Send({310, {Num(23), Num(9)}});
    ASSERT_TRUE(WaitFor([] { return H().guildResult == 9; }));
    // The name request was refused at type 4 and is not kept for later: the rise to 5 doesn't send
    // it.
    EXPECT_EQ(Count(186), 0u) << "refused below type 5";
}

}  // namespace
