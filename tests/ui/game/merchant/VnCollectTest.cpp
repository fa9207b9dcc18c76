// The collector's page: the missing count, which stacks a collection takes
// and how much of each, the collect button's rule and what the page sends.

#include "VnFixture.h"

#include "frames/FrMouse.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/game/merchant/VnCollect.h"

namespace kvtest {
namespace {

// Checks how a collection is counted and split over stacks, first with the bare rule functions and
// then on the open page. The fixture holds 7 of 10 wanted units, and the page is opened by a
// transaction record naming the wanted item and two rewards. Choosing a reward and holding enough
// units together enable the button, and a click sends one message whose stack ids and amounts run
// in parallel. A collector that wants nothing takes the shorter path and sends another message.
TEST(VnCollectRulesTest, MissingCountsAndHandOvers) {
    // The stacks add up to 14, past the 10 required, and the surplus gives 0 rather than wrapping
    // below it. With 4 and 3, 10 - 7 leaves 3.
    EXPECT_EQ(VnCollectMissing(10, {4, 3, 7}), 0u);
    EXPECT_EQ(VnCollectMissing(10, {4, 3}), 3u);
    EXPECT_EQ(VnCollectMissing(0, {}), 0u);
    // For 10 units from stacks of 4, 3 and 7, the order is 3, 4, 7 and the last gives only the 3
    // still needed. An amount is one byte, so 300 from a single stack is refused, and so is a
    // hand-over that needs a seventeenth stack.
    struct Case {
        const char* what;
        u32 required;
        std::vector<VnCollectStack> stacks;
        bool ok;
        std::vector<u32> ids;
        std::vector<u8> amounts;
    } cases[] = {
        {"smallest first", 10, {{1, 4}, {2, 3}, {3, 7}}, true, {2, 1, 3}, {3, 4, 3}},
        {"short", 10, {{1, 4}, {2, 3}}, false, {2, 1}, {3, 4}},
        {"one big stack", 5, {{1, 250}}, true, {1}, {5}},
        {"more than a byte from one stack", 300, {{1, 300}}, false, {}, {}},
        {"seventeen stacks", 17, std::vector<VnCollectStack>(17, {9, 1}), false, std::vector<u32>(16, 9),
         std::vector<u8>(16, 1)},
    };
    for (const Case& c : cases) {
        std::vector<u32> ids;
        std::vector<u8> amounts;
        EXPECT_EQ(VnCollectHandOver(c.required, c.stacks, &ids, &amounts), c.ok) << c.what;
        // The lists are compared only for accepted hand-overs; a refused one is judged by its
        // return value alone.
        if (c.ok) {
            EXPECT_EQ(ids, c.ids) << c.what;
            EXPECT_EQ(amounts, c.amounts) << c.what;
        }
    }
}

class VnCollectTest : public VnFixture {
protected:
    static constexpr u32 kKey = 77;
    static constexpr u32 kWanted = 300, kStack4 = 301, kStack3 = 302, kStack7 = 303, kOther = 304;
    static constexpr u32 kReward1 = 310, kReward2 = 311;

    // The wanted item is put in no bag: its quantity of 10 is the number asked for. The 4-stack
    // and the 3-stack are held, and the 7-stack is left to the test.
    void SetUp() override {
        VnFixture::SetUp();
        Keyed(kWanted, 10);
        Keyed(kStack4, 4);
        Keyed(kStack3, 3);
        Goods(kReward1, 2, 5);
        Goods(kReward2, 2, 6);
        Put(kStack4, 0, 0);
        Put(kStack3, 0, 1);
        Run(16);
        ForgetSent();
    }
    // The key that makes stacks count as one sort travels in the second message; the 77 in the
    // first is fixed and does not follow the argument.
    void Keyed(u32 item, u32 quantity, u32 key = kKey) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(11), Num(0), Num(0), Num(1), Num(0), Num(kStackable), Num(1)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(key), Num(quantity), Text(u"Thing"), Num(0)}));
    }
    void Collector(u32 wanted, bool plainText = false) {
        // A member, because the record carries only a pointer to the list and the record itself
        // ends with this call.
        rewards = {kReward1, kReward2};
        ChCliTransaction t{};
        t.kind = kVnKindCollector;
        t.agent = kMerchant;
        t.isNew = 1;
        t.count = 2;
        t.list = rewards.data();
        t.scale = 1.0f;
        std::u16string text = plainText ? u"Bring me ore." : std::u16string(TextChars(TextGet(965)));
        t.text = text.c_str();
        t.first = wanted;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
        text.assign(text.size(), u'x');  // the page keeps no pointer into the record
    }
    u32 Page() { return BuyPage(); }
    u32 Button() { return Of(Page(), kVnCollectBtnCollect); }
    u32 Reward(u32 item) {
        const u32 view = Of(Page(), kVnCollectList);
        return view ? CtlFrameListGetItem(CtlViewGetContent(view), item) : 0;
    }
    void PressRow(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    std::vector<u32> rewards;
};

TEST_F(VnCollectTest, ShortStacksShowWhatIsMissingUntilEnoughAreHeld) {
    Collector(kWanted);
    ASSERT_NE(Page(), 0u);
    const u32 missing = Of(Page(), kVnCollectMissing);
    ASSERT_NE(missing, 0u);
    EXPECT_TRUE(FrameIsVisible(missing));
    EXPECT_EQ(Shown(missing), std::u16string(TextChars(TextFormat(969, {TextNum(1, 3), TextCoded(10, ItCliGetItemName(kWanted, 0, 1))}))));
    PressRow(Reward(kReward2));
    EXPECT_FALSE(FrameIsEnabled(Button())) << "3 missing";
    // Another sort does not count; the 7-stack does.
    Keyed(kOther, 20, kKey + 1);
    // Its 20 units would cover the 3 missing by themselves, were the key not different.
    Put(kOther, 0, 2);
    Keyed(kStack7, 7);
    Put(kStack7, 0, 3);
    Run(16);
    EXPECT_FALSE(FrameIsVisible(missing));
    ASSERT_TRUE(FrameIsEnabled(Button()));
    Click(Button());
    std::vector<loopsrv::Msg> sent84 = AllSent(84);
    ASSERT_EQ(sent84.size(), 1u);
    const loopsrv::Msg& m = sent84[0];
    EXPECT_EQ(m.fields[0].num, u32(kVnKindCollector));
    // Smallest stack first: 3 + 4 + 3 of the 7 make exactly 10, and the other sort's stack is
    // absent.
    EXPECT_EQ(Words(m.fields[3]), (std::vector<u32>{kStack3, kStack4, kStack7})) << loopsrv::MsgText(m);
    EXPECT_EQ(m.fields[5].bytes, (std::vector<u8>{3, 4, 3})) << loopsrv::MsgText(m);
    EXPECT_EQ(Words(m.fields[8]), std::vector<u32>{kReward2});
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindCollector});
    EXPECT_EQ(Sounded(kVnCollectSound), 1u);
    // Losing a stack runs the update again.
    Destroy(kStack7);
    // Back to 7 of 10, although the 20 units of the other sort are still held.
    EXPECT_TRUE(FrameIsVisible(missing));
    EXPECT_FALSE(FrameIsEnabled(Button()));
}

TEST_F(VnCollectTest, WithoutAWantedItemTheRewardIsHandedOut) {
    // Must exist before the page opens, since the line about the plain text is logged while the
    // record is handled.
    LogCapture log;
    Collector(0, true);
    EXPECT_EQ(log.Count("no coded text"), 1u);
    ASSERT_NE(Page(), 0u);
    EXPECT_EQ(Of(Page(), kVnCollectMissing), 0u);
    // The list chooses its first reward at once.
    EXPECT_TRUE(FrameIsEnabled(Button()));
    // Two presses in a row show that a new choice replaces the old one: only the last reward is
    // sent.
    PressRow(Reward(kReward2));
    PressRow(Reward(kReward1));
    ASSERT_TRUE(FrameIsEnabled(Button()));
    Click(Button());
    // With nothing to hand over the request goes out as message 81 instead of 84, and the reward
    // sits in field 6 instead of 8.
    std::vector<loopsrv::Msg> sent = AllSent(81);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, u32(kVnKindCollector));
    EXPECT_EQ(sent[0].fields[2].num, 0u) << "nothing given";
    EXPECT_EQ(Words(sent[0].fields[6]), std::vector<u32>{kReward1}) << loopsrv::MsgText(sent[0]);
}

}  // namespace
}  // namespace kvtest
