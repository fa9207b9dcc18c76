// The reaction table between the character client and the views: server
// messages as bytes, through the client's dispatch and AvReact, to the
// views' entries; names without an entry, wrong counts and words that are
// not numbers; the deferred calls of the client in action order.

#include "AvClientKit.h"

#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "avatars/AvGadget.h"
#include "avatars/AvModules.h"
#include "client/ChCliSkill.h"

namespace {

using namespace avtest;
using kvtest::FloatBits;
using loopsrv::Num;

std::vector<int>& Order() {
    static std::vector<int> order;
    return order;
}

class AvReactTest : public AvClientTest {
protected:
    void SetUp() override {
        AvClientTest::SetUp();
        Order().clear();
    }
};

TEST_F(AvReactTest, DamageWithoutAViewLowersTheAgentsDataUnlessItIsAHeal) {
    // Agent 77 has no view: the value events reach its per-agent data.
    ASSERT_TRUE(cli.ValueEvent(16, 77, 5, FloatBits(-0.25f)));
    EXPECT_FLOAT_EQ(AvCharDataGetMeter(77, 1).fraction, 0.75f);
    ASSERT_TRUE(cli.ValueEvent(18, 77, 5, FloatBits(0.5f)));  // flags 2
    EXPECT_FLOAT_EQ(AvCharDataGetMeter(77, 1).fraction, 0.75f);
    EXPECT_EQ(AvGetCharAllegiance(77), 7u);
}

// The meter messages reach the meter the client's pools keep them in: kinds
// 41 and 42 are the two maximums, kind 62 a delta of the second meter, and
// message 159 that meter's level and rate.
TEST_F(AvReactTest, MeterMessagesReachTheirMeters) {
    ASSERT_TRUE(cli.Event(41, 77, 0, 200));
    ASSERT_TRUE(cli.Event(42, 77, 0, 300));
    EXPECT_EQ(AvCharDataGetMeter(77, 0).maximum, 200u);
    EXPECT_EQ(AvCharDataGetMeter(77, 1).maximum, 300u);
    ASSERT_TRUE(cli.ValueEvent(62, 77, 0, FloatBits(-0.25f)));
    EXPECT_FLOAT_EQ(AvCharDataGetMeter(77, 0).fraction, 0.75f);
    EXPECT_FLOAT_EQ(AvCharDataGetMeter(77, 1).fraction, 1.0f) << "health keeps its value";
    ASSERT_TRUE(Send({159, {Num(77), Float(0.5f), Float(-0.1f)}}));
    EXPECT_FLOAT_EQ(AvCharDataGetMeter(77, 0).target, 0.5f);
    EXPECT_FLOAT_EQ(AvCharDataGetMeter(77, 0).fraction, 0.5f);
    Frame(1.0f);
    EXPECT_NEAR(AvCharDataGetMeter(77, 0).fraction, 0.4f, 1e-5) << "the level falls at its rate";
    EXPECT_FLOAT_EQ(AvCharDataGetMeter(77, 1).fraction, 1.0f);
}

TEST_F(AvReactTest, ReactionsTheTableCannotUseAreLoggedAndChangeNothing) {
    struct Case {
        std::function<bool(AvReactTest*)> send;
        const char* line;
        u32 level;
    };
    const u32 nan = FloatBits(__builtin_nanf(""));
    const u32 inf = FloatBits(__builtin_inff());
    const u32 words[2] = {5, 0};
    const Case cases[] = {
        {[nan](AvReactTest* t) { return t->cli.ValueEvent(16, 77, 5, nan); }, "AvAgentValue16 word 1 is not a number",
         2},
        {[inf](AvReactTest* t) { return t->cli.ValueEvent(52, 77, 5, inf); }, "AvAgentValue52 word 2 is not a number",
         2},
        {[words](AvReactTest*) {
             ChCliEventReact("AvAgentEvent4", 77, words, 1);
             return true;
         },
         "AvAgentEvent4 came with 1 words, not 2", 2},
        {[](AvReactTest* t) { return t->cli.Event(9, 77, 0, 0) && t->cli.Event(9, 77, 0, 0); },
         "no view entry fits AvAgentEvent9", 3},
        {[words](AvReactTest*) {
             ChCliEventReact("AvNoSuchReaction", 77, words, 2);
             ChCliEventReact("AvNoSuchReaction", 77, words, 2);
             return true;
         },
         "no reaction is named AvNoSuchReaction", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kvtest::LogCapture log;
        ASSERT_TRUE(c.send(this));
        EXPECT_EQ(log.Count(c.line), 1u) << "once";
    }
    EXPECT_EQ(AvCharDataFind(77), nullptr) << "no value reached the agent's data";
}

TEST_F(AvReactTest, AGadgetsPlacedEffectWaitsForItsLaunchAndItsHitForTheArrival) {
    ASSERT_TRUE(GadgetType(3, 0, 6, 100));
    ASSERT_TRUE(Spawn(30, 3, 2));
    CGadgetView* v = AvGadgetView(30);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Send({273, {Num(30)}}));  // launch: the execute trigger
    ASSERT_TRUE(Send({166, {Num(30), Point(400, 0), Num(0), Num(12), Num(FloatBits(0.5f)), Num(0), Num(0)}}));
    ASSERT_TRUE(Send({169, {Num(30), Num(12), Num(0)}}));
    u32 types[15] = {};
    for (auto* a = ListFirst(v->actions); a; a = ListNext(v->actions, a)) ++types[a->type];
    EXPECT_EQ(types[11], 1u);
    EXPECT_EQ(types[12], 1u);
    Frame(0.1f);  // the launch's execute moment: the effect flies
    types[11] = types[14] = 0;
    for (auto* a = ListFirst(v->actions); a; a = ListNext(v->actions, a)) ++types[a->type];
    EXPECT_EQ(types[11], 0u);
    EXPECT_EQ(types[14], 1u) << "waits for the arrival";
    for (int k = 0; k < 20 && !ListIsEmpty(v->actions); ++k) Frame(0.1f);
    EXPECT_TRUE(ListIsEmpty(v->actions)) << "the arrival ends the hit";
}

TEST_F(AvReactTest, DeferredCallsRunAtOnceOrAfterTheActionsBeforeThemInOrder) {
    ChCliDeferCall([] { return Order().push_back(0), 0; });
    EXPECT_EQ(Order(), std::vector<int>{0}) << "nothing waits: at once";

    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1, 1));
    ASSERT_TRUE(cli.Event(1, 5, 0, 0));  // a strike begins and waits for its moment
    ASSERT_GT(AvCharActionCount(), 0u);
    ChCliDeferCall([] { return Order().push_back(1), 0; });
    ChCliDeferCall([] { return Order().push_back(2), 0; });
    EXPECT_EQ(Order(), std::vector<int>{0});
    for (int k = 0; k < 100 && AvCharActionCount(); ++k) Frame(0.1f);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2})) << "each once, in the order handed";
}

// What the music reads as a character's level is its slot byte: a player's
// record brings it (message 90's byte), the slot entries change it, and 255
// (not known) counts as none.
TEST_F(AvReactTest, ACharactersLevelIsItsRecordsByteUntilASlotEntryChangesIt) {
    using loopsrv::Text;
    const u32 player = 4;
    ASSERT_TRUE(Send({89, {Num(player), Text(u"Bryn")}}));
    ASSERT_TRUE(Send({90, {Num(player), Num(8), Num(0), Num(17), Num(0), Num(0), Text(u"Bryn")}}));
    ASSERT_TRUE(Spawn(8, kChCliPlayerBase + player, 1));
    ASSERT_NE(AvCharView(8), nullptr);
    EXPECT_EQ(AvCharGetLevel(8), 17u);
    EXPECT_EQ(AvGetCharSlot(8), 17u);
    AvCharSetSlotNow(8, 18);
    EXPECT_EQ(AvCharGetLevel(8), 18u);
    AvCharSetSlotNow(8, 255);
    EXPECT_EQ(AvCharGetLevel(8), 0u);
    EXPECT_EQ(AvCharGetLevel(9), 0u) << "no view";
}

}  // namespace
