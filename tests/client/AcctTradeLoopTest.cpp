// The account and trade channels against the loopback server, after the login
// and the map entry: the game role fills the account's features and unlock
// records, and a trade runs from its opening to its end with both offers as
// the server saw them.

#include "client/MapEntryKit.h"

#include "client/AcctCliApi.h"
#include "client/TrdCliApi.h"

namespace {

using namespace kvtest;
using namespace mapentry;

// What the listener keeps for the tests: the text of the latest account notice, held as a copy of
// its own, and the number of trade-ended messages.
struct Heard {
    std::u16string notice;
    u32 ended = 0;
};

// One instance for the whole program, because Listen is a plain function without a context
// argument and the tests must read what it wrote.
Heard& H() {
    static Heard h;
    return h;
}

// Passes each message on to Note first, then keeps what these tests wait for. The first argument
// is read as a pointer to zero-terminated UTF-16 text for the notice code only; elsewhere it may
// be a plain number.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_ACCT_NOTICE) H().notice = reinterpret_cast<const char16_t*>(first);
    if (code == UI_MSG_TRADE_ENDED) ++H().ended;
    if (code == UI_MSG_MAP_LOAD) SetMapRect();
}

class AcctTradeLoopTest : public MapEntryFixture {
protected:
    AcctTradeLoopTest() : MapEntryFixture(Listen) {}
    void SetUp() override {
        // The record outlives a test, so it is emptied before the base set-up. A count left from
        // an earlier trade would break the wait for exactly one end.
        H() = {};
        MapEntryFixture::SetUp();
    }
};

TEST_F(AcctTradeLoopTest, TheAccountRecordsArrive) {
    EnterGame();
    // A failed ASSERT inside EnterGame leaves only that function, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    Send({17, {Num(4), Num(10), Num(3)}});
    Send({25, {Num(7), Num(1), Num(2), Num(3), Num(0)}});
    Send({27, {Num(30), Num(0), Num(2), Num(11), Num(12)}});
    // Gives rows 3, 30 and 200 the values 1003, 1030 and 1200. Row 30 was already named by message
    // 27 with 11 and 12, so it shows whether old values survive the refresh.
    for (u32 row : {3u, 30u, 200u}) Send({28, {Num(row), Num(1), Num(row + 1000)}});
    Send({29, {}});
    Send({30, {Num(99), Num(1)}});
    Send({31, {Num(2), Words({0x10, 0x20})}});
    Send({24, {Text(u"Welcome back")}});
    // The notice is the last message sent, so once it has been heard the records before it have
    // been handled too.
    ASSERT_TRUE(WaitFor([] { return !H().notice.empty(); }));
    EXPECT_EQ(H().notice, u"Welcome back");
    EXPECT_EQ(AcctCliHasFeature(4), 7u);
    std::vector<u32> bits;
    AcctCliGetHeroUnlockBits(&bits);
    EXPECT_EQ(bits, std::vector<u32>{1u << 7});
    EXPECT_EQ(AcctCliIsUnlockTableReady(), 1u);
    std::vector<u32> values;
    AcctCliGetPvpUnlockValues(200, &values);
    EXPECT_EQ(values, std::vector<u32>{1200});
    AcctCliGetPvpUnlockValues(30, &values);
    EXPECT_EQ(values, std::vector<u32>{1030}) << "the refresh replaced message 27's values";
    AcctCliGetSkillUnlockBits(&bits);
    EXPECT_EQ(bits, (std::vector<u32>{0x10, 0x20})) << "message 31 replaced message 30's set";
}

TEST_F(AcctTradeLoopTest, ATradeRunsFromOpeningToEnd) {
    EnterGame();
    if (HasFatalFailure()) return;
    // The client has to answer an opening with the same number, here 9, before the trade counts as
    // open.
    Send({0, {Num(9)}});
    loopsrv::Event answer;
    ASSERT_TRUE(Got(0, &answer));
    EXPECT_EQ(answer.msg.fields[0].num, 9u);

    ASSERT_TRUE(WaitFor([] { return TrdCliGetFlags() & kTrdFlagOpen; }));
    ASSERT_EQ(TrdCliAddItem(5, 2), 1u);
    loopsrv::Event add;
    ASSERT_TRUE(Got(2, &add));
    EXPECT_EQ(add.msg.fields[0].num, 5u);
    EXPECT_EQ(add.msg.fields[1].num, 2u);
    // Message 1 ends the busy state that the added item left. The offer is submitted only after
    // that.
    Send({1, {Num(0)}});
    ASSERT_TRUE(WaitFor([] { return !TrdCliIsBusy(); }));
    ASSERT_EQ(TrdCliSubmitOffer(100), 1u);
    loopsrv::Event submit;
    ASSERT_TRUE(Got(3, &submit));
    EXPECT_EQ(submit.msg.fields[0].num, 100u);
    Send({1, {Num(0)}});
    Send({4, {Num(8), Num(1)}});
    Send({3, {Num(500)}});
    Send({6, {}});
    // The partner's item goes out before the 500 gold, so seeing the gold means the item is there
    // as well. The busy test covers the answer to the submitted offer.
    ASSERT_TRUE(WaitFor([] {
        u32 gold, count;
        const TrdCliEntry* e;
        TrdCliGetPartnerOffer(&gold, &count, &e);
        return !TrdCliIsBusy() && gold == 500;
    }));
    u32 gold, count;
    const TrdCliEntry* e;
    // The own side of the trade: the submitted gold and the item added earlier, apart from the
    // partner's 500 gold and item 8.
    TrdCliGetSessionState(&gold, &count, &e);
    EXPECT_EQ(gold, 100u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(e[0].itemId, 5u);
    EXPECT_EQ(e[0].quantity, 2u);
    TrdCliGetPartnerOffer(&gold, &count, &e);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(e[0].itemId, 8u);
    EXPECT_EQ(e[0].quantity, 1u);

    ASSERT_EQ(TrdCliAccept(), 1u);
    ASSERT_TRUE(Got(7));
    Send({9, {}});
    ASSERT_TRUE(WaitFor([] { return H().ended == 1; }));
    EXPECT_EQ(TrdCliGetFlags(), 0u);
}

}  // namespace
