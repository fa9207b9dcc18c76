// The trade client through its channel: the requests it sends or refuses, the
// results that change the offers, and the messages it drops.

#include "client/TrdCliApi.h"

#include "CliKit.h"

namespace {

using namespace kvtest;
using loopsrv::Num;

struct TradeHeard {
    std::vector<std::pair<u32, u32>> notes;  // code, first word (0 without one)
};

TradeHeard& Trade() {
    static TradeHeard heard;
    return heard;
}

// Passes each broadcast on to RecordBroadcast first, so the kit's own record stays complete. Only
// the codes named here have their first argument read as a pointer; for the rest the note keeps 0.
void TradeListener(u32 code, uintptr_t first, uintptr_t second) {
    RecordBroadcast(code, first, second);
    const bool word = code == UI_MSG_TRADE_ITEM_ADDED || code == UI_MSG_TRADE_ITEM_REMOVED ||
                      code == UI_MSG_TRADE_PARTNER_GOLD || code == UI_MSG_TRADE_VALUE;
    const bool pair = code == UI_MSG_TRADE_STARTED;
    u32 v = 0;
    if (word) v = *reinterpret_cast<const u32*>(first);
    // Both words are packed into one value: 1 and 42 become 1 << 16 | 42. This is unambiguous
    // while the second word stays below 65536.
    if (pair) v = reinterpret_cast<const u32*>(first)[0] << 16 | reinterpret_cast<const u32*>(first)[1];
    Trade().notes.push_back({code, v});
}

class TrdCliTest : public CliTest {
public:
    // The record is a static that outlives a test, so it is replaced before the listener can add
    // to it.
    void SetUp() override {
        CliTest::SetUp();
        Trade() = TradeHeard{};
        CliSetBroadcastHooksForTest(TradeListener);
    }
    // Brings the client into an open trade through message 5, then discards the messages and notes
    // of the opening, so that a test counts from zero.
    void Open() {
        ASSERT_TRUE(Send({5, {Num(77)}}));
        Sent();
        Trade().notes.clear();
    }
    // Message 1 answers the pending request: 0 carries it out, 1 refuses it. With 2 the trade
    // itself is over, whether or not a request is pending.
    bool Result(u32 r) { return Send({1, {Num(r)}}); }
    static std::vector<TrdCliEntry> Own(u32* gold = nullptr) {
        u32 g, n;
        const TrdCliEntry* e;
        TrdCliGetSessionState(&g, &n, &e);
        if (gold) *gold = g;
        // The entries are copied out of the client's storage, so a vector taken now keeps its
        // contents when a later result changes the offer.
        return {e, e + n};
    }
    static std::vector<TrdCliEntry> Partner(u32* gold = nullptr) {
        u32 g, n;
        const TrdCliEntry* e;
        TrdCliGetPartnerOffer(&g, &n, &e);
        if (gold) *gold = g;
        return {e, e + n};
    }
    // (code, fields) of what the client sent.
    std::vector<std::vector<u32>> SentFields() {
        // Each row begins with the message code: {2, 5, 3} is message 2 for item 5 with quantity
        // 3. Reading also empties the list of sent messages, so a second call returns only what
        // came after the first.
        std::vector<std::vector<u32>> out;
        for (const loopsrv::Msg& m : Sent()) {
            std::vector<u32> v{m.code};
            for (const loopsrv::Field& f : m.fields) v.push_back(f.num);
            out.push_back(v);
        }
        return out;
    }
};

using Fields = std::vector<std::vector<u32>>;

// Cancelling with nothing open still returns 1, but it sends no message and leaves no request
// pending.
TEST_F(TrdCliTest, CancelWithoutATradeSendsNothing) {
    EXPECT_EQ(TrdCliCancel(), 1u);
    EXPECT_TRUE(SentFields().empty());
    EXPECT_EQ(TrdCliIsBusy(), 0u);
}

// The client replies to the partner's message 0 with its own message 0 naming the same partner,
// and counts the trade as open without waiting for more.
TEST_F(TrdCliTest, ThePartnerOpensAndIsAnswered) {
    ASSERT_TRUE(Send({0, {Num(42)}}));
    EXPECT_EQ(SentFields(), (Fields{{0, 42}}));
    EXPECT_EQ(TrdCliGetFlags(), kTrdFlagOpen);
    ASSERT_EQ(Trade().notes.size(), 1u);
    EXPECT_EQ(Trade().notes[0], (std::pair<u32, u32>{UI_MSG_TRADE_STARTED, 1u << 16 | 42}));
}

// A request takes effect only when its result arrives. Until then further requests return 0 and
// send nothing, which is why just the first item shows up among the sent messages.
TEST_F(TrdCliTest, OneRequestAtATime) {
    Open();
    ASSERT_EQ(TrdCliAddItem(5, 3), 1u);
    EXPECT_EQ(TrdCliAddItem(6, 1), 0u) << "refused until the first one's result";
    EXPECT_EQ(TrdCliSubmitOffer(10), 0u);
    EXPECT_EQ(SentFields(), (Fields{{2, 5, 3}}));
    ASSERT_TRUE(Result(0));
    EXPECT_EQ(Own().size(), 1u);
    EXPECT_EQ(TrdCliAddItem(6, 1), 1u);
    ASSERT_TRUE(Result(1));
    EXPECT_EQ(Own().size(), 1u) << "refused: the offer stays";
    EXPECT_EQ(Trade().notes.back().first, UI_MSG_TRADE_REQUEST_REFUSED);
    // The refusal above has already ended the pending request, so this 0 comes from the quantity
    // alone: 300 is more than the 255 that fit in a byte.
    EXPECT_EQ(TrdCliAddItem(6, 300), 0u) << "a quantity that one byte cannot carry";
}

// The steps form one sequence and cannot be reordered, since each starts from the flags the
// previous one left. The refused accept leaves the flags alone and may be repeated; withdrawing
// the acceptance takes back the submitted flag as well.
TEST_F(TrdCliTest, RequestsAndTheirResults) {
    Open();
    struct Step {
        const char* name;
        u32 (*request)();
        Fields sent;
        u32 result;
        u32 flags;  // after the result
    } steps[] = {
        {"submit", [] { return TrdCliSubmitOffer(250); }, {{3, 250}}, 0, kTrdFlagOpen | kTrdFlagSubmitted},
        {"accept", [] { return TrdCliAccept(); }, {{7}}, 1, kTrdFlagOpen | kTrdFlagSubmitted},
        {"accept again", [] { return TrdCliAccept(); }, {{7}}, 0, kTrdFlagOpen | kTrdFlagSubmitted | kTrdFlagAccepted},
        {"withdraw", [] { return TrdCliWithdrawAcceptance(); }, {{4}}, 0, kTrdFlagOpen},
        {"submit again", [] { return TrdCliSubmitOffer(5); }, {{3, 5}}, 0, kTrdFlagOpen | kTrdFlagSubmitted},
        {"retract", [] { return TrdCliRetractOffer(); }, {{6}}, 0, kTrdFlagOpen},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(s.request(), 1u) << s.name;
        EXPECT_EQ(SentFields(), s.sent) << s.name;
        ASSERT_TRUE(Result(s.result)) << s.name;
        EXPECT_EQ(TrdCliGetFlags(), s.flags) << s.name;
        // Either result, done or refused, must free the client for the next request.
        EXPECT_EQ(TrdCliIsBusy(), 0u) << s.name;
    }
    u32 gold = 0;
    Own(&gold);
    // The second submit replaced 250 by 5, and retracting the offer cleared its flag but kept the
    // gold.
    EXPECT_EQ(gold, 5u);
    EXPECT_EQ(TrdCliRetractOffer(), 0u) << "nothing submitted";
    EXPECT_EQ(TrdCliWithdrawAcceptance(), 0u) << "nothing accepted";
    EXPECT_TRUE(SentFields().empty());
}

// Two entries share item 5 and differ in quantity. The removal request carries the first entry's
// quantity, 3, so the result takes that one out and the entry of 4 remains; matching by item alone
// could not tell them apart.
TEST_F(TrdCliTest, RemovalTakesOnlyTheEntryOfThatItemAndQuantity) {
    Open();
    ASSERT_EQ(TrdCliAddItem(5, 3), 1u);
    ASSERT_TRUE(Result(0));
    ASSERT_EQ(TrdCliAddItem(5, 4), 1u);
    ASSERT_TRUE(Result(0));
    EXPECT_EQ(TrdCliRemoveItem(9), 0u) << "not offered";
    ASSERT_EQ(TrdCliRemoveItem(5), 1u);
    EXPECT_EQ(SentFields(), (Fields{{2, 5, 3}, {2, 5, 4}, {5, 5, 3}})) << "the first entry's quantity";
    ASSERT_TRUE(Result(0));
    ASSERT_EQ(Own().size(), 1u);
    EXPECT_EQ(Own()[0].quantity, 4u);
    EXPECT_EQ(Trade().notes.back().first, UI_MSG_TRADE_REQUEST_DONE);
}

// Only the client's own items, 5 and 6, are announced as removed, in the order they were added and
// before the end itself. The partner's item 8 and the 900 gold get no such note.
TEST_F(TrdCliTest, TheEndAnnouncesEachOwnItemThenCloses) {
    Open();
    for (u32 item : {5u, 6u}) {
        ASSERT_EQ(TrdCliAddItem(item, 1), 1u);
        ASSERT_TRUE(Result(0));
    }
    ASSERT_TRUE(Send({3, {Num(900)}}));
    ASSERT_TRUE(Send({4, {Num(8), Num(2)}}));
    u32 gold = 0;
    EXPECT_EQ(Partner(&gold).size(), 1u);
    EXPECT_EQ(gold, 900u);
    // Adding items and the partner's changes left notes of their own, which would break the exact
    // comparison below.
    Trade().notes.clear();
    ASSERT_TRUE(Send({9, {}}));
    EXPECT_EQ(Trade().notes, (std::vector<std::pair<u32, u32>>{
                                 {UI_MSG_TRADE_ITEM_REMOVED, 5}, {UI_MSG_TRADE_ITEM_REMOVED, 6}, {UI_MSG_TRADE_ENDED, 0}}));
    EXPECT_EQ(TrdCliGetFlags(), 0u);
    EXPECT_TRUE(Own().empty());
    EXPECT_TRUE(Partner().empty());
}

// Messages 7 and 8 both empty the partner's offer, and only 7 also takes back this side's
// acceptance. The item is sent a second time so that 7 has something to clear.
TEST_F(TrdCliTest, PartnerChangesResetItsOffer) {
    Open();
    ASSERT_EQ(TrdCliAccept(), 1u);
    ASSERT_TRUE(Result(0));
    ASSERT_TRUE(Send({4, {Num(8), Num(2)}}));
    ASSERT_TRUE(Send({8, {}}));
    EXPECT_TRUE(Partner().empty());
    EXPECT_NE(TrdCliGetFlags() & kTrdFlagAccepted, 0u) << "8 keeps the acceptance";
    ASSERT_TRUE(Send({4, {Num(8), Num(2)}}));
    ASSERT_TRUE(Send({7, {}}));
    EXPECT_TRUE(Partner().empty());
    EXPECT_EQ(TrdCliGetFlags() & kTrdFlagAccepted, 0u) << "7 withdraws it";
    // No request is pending at this point, yet result 2 still closes the trade and resets the
    // flags.
    ASSERT_TRUE(Result(2));
    EXPECT_EQ(TrdCliGetFlags(), 0u);
    ASSERT_TRUE(Result(3));
    EXPECT_EQ(Trade().notes.back().first, UI_MSG_TRADE_CLOSED) << "no result counts while no trade is open";
}

TEST_F(TrdCliTest, UnusableMessagesAreLoggedAndDropped) {
    Open();
    // Fills the partner's offer exactly to the cap, so the 999 below is the first entry that does
    // not fit.
    for (u32 i = 0; i < kTrdCliMaxPartnerEntries; ++i) ASSERT_TRUE(Send({4, {Num(100 + i), Num(1)}}));
    struct Case {
        const char* name;
        loopsrv::Msg msg;
        const char* line;
    } cases[] = {
        {"a value whose first field is not 0", {2, {Num(1), Num(5)}}, "Trade message 2 dropped"},
        {"a partner entry past the cap", {4, {Num(999), Num(1)}}, "Trade message 4 dropped"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps the count of 1 from including the line of the case
        // before.
        LogCapture log;
        Trade().notes.clear();
        EXPECT_TRUE(Send(c.msg)) << c.name << ": the connection stays open";
        EXPECT_EQ(log.Count(c.line), 1u) << c.name;
        EXPECT_TRUE(Trade().notes.empty()) << c.name;
        EXPECT_EQ(Partner().size(), kTrdCliMaxPartnerEntries) << c.name;
    }
    // The same message with a leading 0 is accepted, which shows that the drop above came from the
    // first field and not from the 5.
    ASSERT_TRUE(Send({2, {Num(0), Num(5)}}));
    EXPECT_EQ(Trade().notes.back(), (std::pair<u32, u32>{UI_MSG_TRADE_VALUE, 5}));
}

}  // namespace
