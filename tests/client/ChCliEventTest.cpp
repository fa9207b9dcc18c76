// Agent events and visible equipment through the game channel: what is kept,
// what the watching stores see and which agent-view reaction follows.

#include "EvKit.h"

namespace {

using namespace kvtest;
using loopsrv::Num;

class ChCliEventTest : public EvTest {};

// Value 2 is bit 1. With it set, a kind 0 event reaches the pools but leaves the appearance at 0
// and calls no view; the same event does all three once the flags are back at 0.
TEST_F(ChCliEventTest, ContextFlagBit1KeepsKind0FromTheEntryAndTheViews) {
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1));
    ASSERT_TRUE(Send({92, {Num(2)}}));
    // Spawning and the flag message may leave calls of their own, and the list is compared as a
    // whole.
    EvCalls().clear();
    ASSERT_TRUE(Event(0, 5, 0, 77));
    EXPECT_EQ(EvCalls(), std::vector<std::string>{"PoolsOnValue 5 0 0 77"});
    EXPECT_EQ(ChCliGetAgentAppearance(5), 0u);

    ASSERT_TRUE(Send({92, {Num(0)}}));
    EvCalls().clear();
    ASSERT_TRUE(Event(0, 5, 0, 77));
    EXPECT_EQ(EvCalls(), (std::vector<std::string>{"PoolsOnValue 5 0 0 77", "AvAgentEvent0 5"}));
    EXPECT_EQ(ChCliGetAgentAppearance(5), 77u);
}

// The order of choice is 26, 27, 25, and failing those 24 together with 23. With 23, 24, 25 and 27
// pending, 26 is missing, so 27's value 270 is taken. With nothing pending the last reaction still
// runs, with two zeros.
TEST_F(ChCliEventTest, Kind22TakesTheFirstPendingValueInItsOrderAndClearsAll) {
    struct Case {
        std::vector<u32> pending;  // kinds 23..27 sent, with value kind * 10
        const char* reaction;
    };
    const Case cases[] = {
        {{23, 24, 25, 26, 27}, "AvAgentEvent22a 5 9 260"},
        {{23, 24, 25, 27}, "AvAgentEvent22b 5 9 270"},
        {{23, 24, 25}, "AvAgentEvent22c 5 9 250"},
        {{23, 24}, "AvAgentEvent22d 5 9 240 230"},
        {{}, "AvAgentEvent22d 5 9 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reaction);
        // The value is ten times the kind, so an expected 260 can be read as coming from kind 26.
        for (u32 kind : c.pending) ASSERT_TRUE(Event(kind, 5, 0, kind * 10));
        EXPECT_TRUE(Views().empty()) << "pending values show nothing";
        ASSERT_TRUE(Event(22, 5, 0, 9));
        EXPECT_EQ(Views(), std::vector<std::string>{c.reaction});
        // The values that lost are dropped as well: in the first case 230, 240, 250 and 270 go
        // unused. The next case depends on this, since it sends only its own kinds.
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(ChCliGetPendingEventValue(i), 0u);
        EvCalls().clear();
    }
}

TEST_F(ChCliEventTest, ReactionsCarryTheirArguments) {
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1));
    struct Case {
        // The row gets the fixture as an argument, because the table is built from lambdas that
        // have to call its sending methods.
        std::function<bool(EvTest*)> send;
        std::vector<std::string> views;
    };
    // Makes a sender for an event of agent 5. The inner lambda copies its arguments, as the outer
    // call has ended by the time it runs.
    auto ev = [](u32 k, u32 s, u32 v) { return [=](EvTest* t) { return t->Event(k, 5, s, v); }; };
    auto val = [](u32 k, u32 s, u32 v) {
        return [=](EvTest* t) { return t->ValueEvent(k, 5, s, v); };
    };
    // The recorded calls print floats as the decimal value of their bits, so 1.0f appears as
    // 1065353216.
    const std::string f1 = std::to_string(FloatBits(1.0f)), f04 = std::to_string(FloatBits(0.4f));
    // Several kinds share one reaction and differ in what they fill in. Kind 35 shows a fixed 0.4
    // where value kind 63 passes its own value to the same call. Kind 67 must be accepted and show
    // nothing.
    const Case cases[] = {
        {ev(7, 0, 3), {"AvAgentEvent6 5 3 0"}},
        {ev(14, 2, 44), {"AvAgentEvent0 5"}},
        {ev(21, 0, 8), {"AvAgentEvent20 5 5 8"}},
        {ev(28, 0, 8), {"AvAgentEvent22d 5 8 0 16"}},
        {ev(32, 0, 0), {"AvAgentEvent32a 5 1 0", "AvAgentEvent32b 5 1 " + f1}},
        {ev(35, 0, 0), {"AvAgentEvent35 5 " + f04}},
        {ev(42, 0, 6), {"AvAgentEvent41 5 1 6"}},
        {ev(57, 0, 0), {"AvAgentEvent45 5"}},
        {ev(67, 0, 0), {}},
        {val(34, 0, 6), {"AvAgentEvent32b 5 1 6"}},
        {val(53, 2, 6), {"AvAgentValue52 5 2 0 6 0 1"}},
        {val(63, 0, 6), {"AvAgentEvent35 5 6"}},
    };
    for (const Case& c : cases) {
        EvCalls().clear();
        ASSERT_TRUE(c.send(this));
        EXPECT_EQ(Views(), c.views) << (c.views.empty() ? "nothing" : c.views[0]);
    }
    // Left by the row of kind 14: item 44 in slot 2 is kept in the entry, although the view call
    // names neither.
    EXPECT_EQ(ChCliGetAgentEquipSlot(5, 2), 44u);
}

// Kind 10 only stores 70. Value kind 17 carries it after its own 20, and kind 56 right behind it
// has 0 in that place.
TEST_F(ChCliEventTest, TheHitValueGoesWithTheNextHitAndIsSpent) {
    ASSERT_TRUE(Event(10, 5, 0, 70));
    ASSERT_TRUE(ValueEvent(17, 5, 3, 20));
    ASSERT_TRUE(ValueEvent(56, 5, 3, 20));
    EXPECT_EQ(Views(), (std::vector<std::string>{"AvAgentValue16 5 3 20 70 1", "AvAgentValue52 5 3 1 20 0 1"}));
    EXPECT_EQ(ChCliGetPendingHitValue(), 0u);
    EXPECT_EQ(EvCalls()[0], "PoolsOnValue 5 10 0 70");
    // Being second in the list, this also shows that kind 10 made no view call, and that the pools
    // hear of a hit before the views do.
    EXPECT_EQ(EvCalls()[1], "PoolsOnChange 5 17 3 20");
}

// For kind 37 the order is pools, heroes, view. Kind 64 reaches the pools and is otherwise only
// kept.
TEST_F(ChCliEventTest, Kind37TellsTheHeroStoreAndKind64IsKept) {
    ASSERT_TRUE(Event(37, 5, 0, 12));
    ASSERT_TRUE(Event(64, 6, 0, 1));
    EXPECT_EQ(EvCalls(), (std::vector<std::string>{"PoolsOnValue 5 37 0 12", "HeroOnValue 5 12", "AvAgentEvent37 5 12",
                                                   "PoolsOnValue 6 64 0 1"}));
    // The agent's number is kept, not the event's value, which was 1.
    EXPECT_EQ(ChCliGetValue1700(), 6u);
}

TEST_F(ChCliEventTest, AllNineItemsClearedClearTheViewSlotsInViewOrder) {
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1));
    ASSERT_TRUE(Send({111, {Num(5), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9)}}));
    EvCalls().clear();
    ASSERT_TRUE(Send({111, {Num(5), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}}));
    std::vector<std::string> want;
    // The view numbers its slots differently from the message. Item slot 3 is view slot 5, which
    // is why the later change of slot 3 to item 40 is seen as view slot 5.
    for (u32 view : {0, 1, 2, 5, 3, 6, 4, 7, 8}) want.push_back("AvClearSlot 5 " + std::to_string(view));
    EXPECT_EQ(Views(), want);

    ASSERT_TRUE(Send({112, {Num(5), Num(3), Num(40)}}));
    EXPECT_EQ(Views().back(), "AvSetSlotItem 5 5 40");
    EvCalls().clear();
    ASSERT_TRUE(Send({110, {Num(9), Num(1), Num(2)}}));
    EXPECT_TRUE(EvCalls().empty()) << "an agent that is not on the map shows no equipment";
}

TEST_F(ChCliEventTest, ABundleInTheFirstSlotIsAnnouncedAndItsDropToo) {
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1));
    EvItemTypes()[30] = kChCliItemTypeBundle;
    EvItemTypes()[31] = 2;
    ASSERT_TRUE(Send({112, {Num(5), Num(0), Num(30)}}));
    // Item 31 is no bundle, so putting it in place of 30 announces the drop. Emptying the slot
    // afterwards announces nothing more, which leaves two messages in all.
    ASSERT_TRUE(Send({112, {Num(5), Num(0), Num(31)}}));
    ASSERT_TRUE(Send({112, {Num(5), Num(0), Num(0)}}));
    ASSERT_EQ(HeardList().size(), 2u);
    EXPECT_EQ(HeardList()[0].code, UI_MSG_AGENT_BUNDLE_HELD);
    EXPECT_EQ(HeardList()[1].code, UI_MSG_AGENT_BUNDLE_DROPPED);
}

TEST_F(ChCliEventTest, WithoutStoresOfItsOwnTheItemClientTellsWhatIsABundle) {
    // With the test stores gone, the types set through EvItemTypes no longer count; they have to
    // come from the item records sent below.
    ChCliSetEventStoresForTest(nullptr);
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1));
    // General records (355) of a bundle and of another item: {item, file, type, ...}.
    ASSERT_TRUE(Send({355, {Num(30), Num(77), Num(kChCliItemTypeBundle), Num(0), Num(0), Num(0), Num(0), Num(0),
                            Num(0)}}));
    ASSERT_TRUE(Send({355, {Num(31), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}}));
    // The ordinary item goes first: silence here shows that the type decides, not the mere filling
    // of slot 0.
    ASSERT_TRUE(Send({112, {Num(5), Num(0), Num(31)}}));
    EXPECT_TRUE(HeardList().empty());
    ASSERT_TRUE(Send({112, {Num(5), Num(0), Num(30)}}));
    ASSERT_EQ(HeardList().size(), 1u);
    EXPECT_EQ(HeardList()[0].code, UI_MSG_AGENT_BUNDLE_HELD);
}

TEST_F(ChCliEventTest, PlaceAndPairGoByTheAgentsKind) {
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1));
    ASSERT_TRUE(Send({166, {Num(5), Point(1, 2), Num(3), Num(4), Num(5), Num(6), Num(7)}}));
    ASSERT_TRUE(Send({169, {Num(5), Num(8), Num(9)}}));
    // Agent 6 was never spawned, so its kind is unknown and no third view call may follow.
    ASSERT_TRUE(Send({169, {Num(6), Num(8), Num(9)}}));
    EXPECT_EQ(Views(), (std::vector<std::string>{"AvAgentPlaceLiving 5 " + std::to_string(FloatBits(1)) + " " +
                                                     std::to_string(FloatBits(2)) + " 3 0 4 5 6",
                                                 "AvAgentPairLiving 5 8 9"}));
}

TEST_F(ChCliEventTest, SoundsAtMapPositionsKeepOnlyWhatStillPlays) {
    // Five sounds with different numbers are started, yet the count does not grow with them,
    // because those that have ended are dropped. The reset then drops the last one.
    for (u32 i = 0; i < 5; ++i) ASSERT_TRUE(Send({170, {Point(1, 2), Num(0), Num(0x10000 + i)}}));
    EXPECT_EQ(ChCliGetSoundCount(), 1u) << "the sound engine is off: each sound ends at once";
    ChCliReset();
    EXPECT_EQ(ChCliGetSoundCount(), 0u);
}

}  // namespace
