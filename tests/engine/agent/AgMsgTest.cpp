// The agent channel: server messages as bytes through the message connection.

#include "AgKit.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace kvtest;
using AgMsgTest = AgTest;

// Gives a spawn already on its way from its start to (1000, 0) with velocity 100 along x. The
// arrival time is the caller's and need not agree with distance over speed: 10000 does (1000 / 100
// = 10 s), while 500 and 3000 only place the arrival relative to the server clock.
Spawn Moving(u32 agent, u32 arriveTime) {
    Spawn s;
    s.agent = agent;
    s.arriveTime = arriveTime;
    s.velocity[0] = 100;
    s.goal[0] = s.segmentEnd[0] = 1000;
    s.goal[1] = s.segmentEnd[1] = 0;
    return s;
}

TEST_F(AgMsgTest, CreationMakesBothCopiesAndTellsTheKind) {
    Spawn s;
    s.kindData = 77;
    s.x = 10;
    s.y = 20;
    s.plane = 3;
    ASSERT_TRUE(Create(s));
    ASSERT_NE(S(1), nullptr);
    ASSERT_NE(C(1), nullptr);
    EXPECT_EQ(Codes(1), (std::vector<s32>{kAgNotifyCreated}));
    // An arrival of 0 means the agent is not moving, so neither copy starts out walking.
    EXPECT_EQ(S(1)->arrival, 0u);
    EXPECT_EQ(C(1)->arrival, 0u);
    u32 kind = 0;
    void* info = nullptr;
    EXPECT_EQ(AgGetAgentInfo(1, &kind, &info), 1u);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(info, &Notes());
    // For an id that is not there the call returns 0 and also writes kind, which still held 1 from
    // the call before.
    EXPECT_EQ(AgGetAgentInfo(2, &kind, &info), 0u);
    EXPECT_EQ(kind, 0u);
    MapPos p;
    AgGetAgentPosition(&p, 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.plane, 3u);
    EXPECT_EQ(AgIsAgentKnown(1), 1u);

    // An arrival at the server's time is the client clock's time (1 for 0).
    ASSERT_TRUE(ServerTime(500));
    ASSERT_TRUE(Create(Moving(2, 500)));
    EXPECT_EQ(S(2)->arrival, 500u);
    // The client clock is still 0 here. Copying it would read as not moving, so the arrival
    // becomes 1 instead.
    EXPECT_EQ(C(2)->arrival, 1u);
    AgApiAdvanceClientTime(100);
    ASSERT_TRUE(Create(Moving(3, 500)));
    EXPECT_EQ(C(3)->arrival, ClientClock());
    // Guards the line above: were the clock still 0, the plain case without the replacement by 1
    // would not have been tested.
    EXPECT_NE(ClientClock(), 0u);
}

TEST_F(AgMsgTest, RemovalEmptiesBothViews) {
    for (u32 id : {1u, 2u, 3u}) {
        Spawn s;
        s.agent = id;
        s.x = float(id * 100);
        ASSERT_TRUE(Create(s));
    }
    // Message 35 removes one agent from both views at once, with no clock step needed.
    ASSERT_TRUE(Send1(35, 2));
    EXPECT_EQ(S(2), nullptr);
    EXPECT_EQ(C(2), nullptr);
    ASSERT_TRUE(Send2(36, 99, 5));  // unknown: nothing happens
    EXPECT_NE(S(1), nullptr);
    ASSERT_TRUE(Send2(36, 1, 5));
    EXPECT_EQ(Codes(1).back(), kAgNotifyEvent);
    // Agent 0 in message 36 stands for all agents: each one is removed, where a single id with
    // value 5 only got an event.
    ASSERT_TRUE(Send2(36, 0, 0));
    for (u32 id : {1u, 3u}) {
        EXPECT_EQ(S(id), nullptr);
        EXPECT_EQ(C(id), nullptr);
        EXPECT_EQ(Codes(id).back(), kAgNotifyRemoved);
    }
    AgApiRemoveAll(1);  // nothing left to remove
}

TEST_F(AgMsgTest, RemovingAllWithAFlushLeavesOnlyEmptyEntries) {
    // The second pass creates the same three ids again, so it also proves that the first pass left
    // them free.
    for (u32 flush : {0u, 1u}) {
        for (u32 id : {1u, 2u, 3u}) {
            Spawn s;
            s.agent = id;
            s.x = float(id * 100);
            ASSERT_TRUE(Create(s));
        }
        AgApiRemoveAll(flush);
        for (u32 id : {1u, 2u, 3u}) {
            // Without the flush the removed agents wait for the next clock step.
            EXPECT_EQ(S(id) == nullptr, flush == 1) << "agent " << id << " flush " << flush;
            EXPECT_EQ(C(id) == nullptr, flush == 1) << "agent " << id << " flush " << flush;
        }
        // A step of 0 ms is enough to clear the agents that an unflushed removal left behind.
        AgApiAdvanceClientTime(0);
        for (u32 id : {1u, 2u, 3u}) {
            EXPECT_EQ(S(id), nullptr) << "agent " << id << " after a step";
            EXPECT_EQ(Codes(id).back(), kAgNotifyRemoved) << "agent " << id << " flush " << flush;
        }
    }
}

TEST_F(AgMsgTest, APositionCheckLogsAMismatchUnlessSuppressed) {
    ASSERT_TRUE(Create(Spawn{}));
    LogCapture log;
    ASSERT_TRUE(Send2(37, 1, AgAgentChecksum(S(1))));
    // Flipping the lowest bit makes a checksum that is sure to differ. The single line counted
    // below therefore comes from this message, and the matching one before it logged nothing.
    ASSERT_TRUE(Send2(37, 1, AgAgentChecksum(S(1)) ^ 1));
    EXPECT_EQ(log.Count("Agent 1 position out of sync with server"), 1u);
    AgApiSuppressSyncLog();
    ASSERT_TRUE(Send2(37, 1, 12345));
    // The log is not cleared in between, so a count still at 1 means the suppressed check added no
    // line.
    EXPECT_EQ(log.Count("out of sync"), 1u);
}

TEST_F(AgMsgTest, FacingAndTurnsOfAPredictedAgentChangeTheServerViewOnly) {
    ASSERT_TRUE(Create(Spawn{}));
    const float v[2] = {1, 0};
    // Turning the agent locally is what makes it predicted. From here on the server's facing and
    // turn messages must leave the client copy alone.
    AgApiSetFacing(1, v, 1);
    // The server's facing (0, 1) differs from the local (1, 0) in both parts, so facing[1] tells
    // which of the two each view holds.
    CliOutRecord<20> facing(39);
    facing.Put(1);
    facing.PutF(0);
    facing.PutF(1);
    facing.Put(1);
    ASSERT_TRUE(Send(facing));
    EXPECT_EQ(S(1)->facing[1], 1);
    EXPECT_EQ(C(1)->facing[1], 0);
    // The record holds the agent, the heading and the turn speed. It is sent a second time further
    // down.
    CliOutRecord<16> turn(48);
    turn.Put(1);
    turn.PutF(2.0f);
    turn.PutF(1.0f);
    ASSERT_TRUE(Send(turn));
    EXPECT_NE(S(1)->turnEnd, 0u);
    EXPECT_EQ(C(1)->turnEnd, 0u);
    // Drops the earlier notifications, so that the empty check below speaks only of the stop.
    Notes().clear();
    ASSERT_TRUE(Send1(47, 1));
    EXPECT_EQ(S(1)->turnEnd, 0u);
    EXPECT_TRUE(Notes().empty());  // the client view would have told of the stop
    // Unpredicted, the client view follows.
    AgApiUnpredict(1);
    ASSERT_TRUE(Create(Spawn{.agent = 2, .x = 500}));
    ASSERT_TRUE(Send(turn));  // agent 1 is still the last predicted agent
    EXPECT_EQ(C(1)->turnEnd, 0u);
}

TEST_F(AgMsgTest, AServerMoveReachesTheClientViewThroughTheTrack) {
    ASSERT_TRUE(Create(Spawn{}));
    ASSERT_TRUE(Move(1, 500, 0));
    EXPECT_NE(S(1)->arrival, 0u);
    // The server view takes the move at once; the client copy learns of it only when the client
    // clock is next advanced.
    EXPECT_EQ(C(1)->arrival, 0u);
    AgApiAdvanceClientTime(16);
    EXPECT_FLOAT_EQ(C(1)->goal.x, 500);
    // At 100 units per second the server needs 5000 ms for 500 units. The client is advanced by
    // only 16 ms more and still ends at 500, so it is brought to the server's place rather than
    // walking there at its own pace.
    ASSERT_TRUE(ServerTime(5000));
    AgApiAdvanceClientTime(16);
    EXPECT_FLOAT_EQ(C(1)->pos.x, 500);
    EXPECT_EQ(Codes(1).back(), kAgNotifyArrived);
}

// The steps build on each other: the agent must be moving for the speed change and the stop, and
// must have stopped before it can be unfiled.
TEST_F(AgMsgTest, OtherServerChanges) {
    ASSERT_TRUE(Create(Moving(1, 10000)));
    ASSERT_TRUE(Send2(38, 1, 42));
    EXPECT_EQ(S(1)->kindData, 42u);
    EXPECT_EQ(C(1)->kindData, 42u);
    ASSERT_TRUE(Send2(49, 1, 6));
    EXPECT_EQ(AgGetAgentState(1), 6u);
    EXPECT_EQ(Notes().back().code, kAgNotifyGroup);
    EXPECT_EQ(Notes().back().value, 6u);
    CliOutRecord<12> speed(41);
    speed.Put(1);
    speed.PutF(50);
    ASSERT_TRUE(Send(speed));
    // At speed 50 the 1000 units take 20 s from clock 0, so the arrival moves from 10000 to 20000.
    EXPECT_EQ(S(1)->arrival, 20000u);
    // Written straight into the client copy, because the stop notification reports the move value
    // held there.
    C(1)->moveValue = 8;
    ASSERT_TRUE(Send1(42, 1));
    EXPECT_EQ(S(1)->arrival, 0u);
    EXPECT_EQ(Notes().back().code, kAgNotifyStopped);
    EXPECT_EQ(Notes().back().value, 8u);
    // Accepted only because message 42 has stopped the agent; the same flags are refused while it
    // moves.
    ASSERT_TRUE(Send2(40, 1, kAgFlagSolid | kAgFlagUnfiled));
    // The message replaces the flags, but the placed flag stays set although it was not sent.
    EXPECT_EQ(S(1)->flags, kAgFlagSolid | kAgFlagUnfiled | kAgFlagPlaced);
    EXPECT_EQ(S(1)->range[0], AgRange{});
    CliOutRecord<16> factor(45);
    factor.Put(1);
    factor.PutF(0.5f);
    factor.Put(3);
    ASSERT_TRUE(Send(factor));
    EXPECT_EQ(S(1)->speedFactor, 0.5f);
    EXPECT_EQ(C(1)->speedFactor, 1.0f);
    // Unlike a move, a placement reaches the client copy without a client clock step.
    ASSERT_TRUE(Place(1, 30, 40));
    EXPECT_EQ(C(1)->pos.y, 40);
}

// A snapshot of what a violation must leave alone.
std::vector<u8> Snapshot() {
    std::vector<u8> out;
    for (u32 view = 0; view < 2; ++view) {
        const AgWorld& w = AgStore()->views[view];
        out.push_back(u8(w.agents.Count()));
        for (const AgAgent* a : w.agents) {
            // The agent array can hold empty slots.
            if (!a) continue;
            // The bytes from id up to contacts are compared raw, so this relies on the order of
            // the fields in AgAgent. A field declared outside that span goes unwatched.
            const u8* p = reinterpret_cast<const u8*>(&a->id);
            // The agent's plain fields, from its id to its cell ranges.
            out.insert(out.end(), p, reinterpret_cast<const u8*>(&a->contacts));
        }
        const u32 clock = w.timer.clock;
        out.insert(out.end(), reinterpret_cast<const u8*>(&clock), reinterpret_cast<const u8*>(&clock) + 4);
    }
    // Catches a dropped message that notified a listener without changing an agent.
    out.push_back(u8(Notes().size()));
    return out;
}

TEST_F(AgMsgTest, ViolationsAreDroppedWithALineAndTheConnectionStaysOpen) {
    // Agent 1 walks until 3000 and the clock stands at 1000. That makes it moving for the unfile
    // case, and puts the times 500 and 999 in the past.
    ASSERT_TRUE(Create(Moving(1, 3000)));
    ASSERT_TRUE(ServerTime(1000));
    const float inf = __builtin_inff(), nan = __builtin_nanf("");
    // Starts from an otherwise valid agent 2, so only the changed field can be the reason for the
    // refusal. The change is captured by value because the returned call runs after this helper
    // has ended.
    auto create = [&](std::function<void(Spawn&)> change) {
        return [this, change] {
            Spawn s;
            s.agent = 2;
            change(s);
            return Create(s);
        };
    };
    // Builds a record from the agent, then the floats, then the plain words, in the order they go
    // on the wire.
    auto floats = [&](u32 id, u32 agent, std::vector<float> fs, std::vector<u32> tail = {}) {
        return [this, id, agent, fs, tail] {
            CliOutRecord<32> r(id);
            r.Put(agent);
            for (float f : fs) r.PutF(f);
            for (u32 v : tail) r.Put(v);
            return Send(r);
        };
    };
    struct Case {
        const char* why;
        std::function<bool()> send;
    };
    // Each reason is a piece of the expected log line. Agent 2 may serve in many cases because no
    // case may create it; a message wrongly accepted would show in the snapshot.
    const std::vector<Case> cases = {
        {"unknown agent", [&] { return Send1(35, 0); }},
        {"unknown agent", [&] { return Send1(35, 99); }},
        {"above the limit", create([](Spawn& s) { s.agent = kAgMaxAgentId + 1; })},
        {"still there", create([](Spawn& s) { s.agent = 1; })},
        {"unknown kind", create([](Spawn& s) { s.kind = 0; })},
        {"unknown kind", create([](Spawn& s) { s.kind = 9; })},
        {"unknown kind", create([](Spawn& s) { s.kind = 4; })},
        {"refused", create([](Spawn& s) { s.kind = 3; })},
        {"none or not a number", create([&](Spawn& s) { s.x = s.y = inf; })},
        {"none or not a number", create([&](Spawn& s) { s.x = nan; })},
        {"outside the map", create([](Spawn& s) { s.x = 6025; })},
        {"outside the map", floats(46, 1, {0, -7000}, {0})},
        {"outside the map", floats(43, 1, {7000, 0}, {0, 0})},
        {"2^31", [&] { return ServerTime(0x80000000u); }},
        {"bad speed", floats(41, 1, {-1})},
        {"bad speed", floats(41, 1, {nan})},
        {"speed factor", create([](Spawn& s) { s.speedFactor = 0; })},
        {"speed factor", floats(45, 1, {1.5f}, {0})},
        {"movement type", floats(45, 1, {0.5f}, {16})},
        {"movement type", create([](Spawn& s) { s.moveType = 16; })},
        {"group radius", create([](Spawn& s) { s.groupRadius = 11; })},
        {"negative radius", create([](Spawn& s) { s.radius = -1, s.groupRadius = -2; })},
        {"heading", floats(48, 1, {4.0f, 1})},
        {"heading", floats(48, 1, {nan, 1})},
        {"turn speed", floats(48, 1, {1.0f, 0})},
        {"while moving", [&] { return Send2(40, 1, kAgFlagSolid | kAgFlagUnfiled); }},
        {"in the past", create([](Spawn& s) { s = Moving(2, 500); })},
        {"in the past", create([](Spawn& s) { s.turnEndTime = 999; })},
        {"unknown agent", floats(48, 5, {1.0f, 1})},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        log.Clear();
        const std::vector<u8> before = Snapshot();
        // True here means the connection took the bytes and stays open, even though the record
        // itself is dropped.
        ASSERT_TRUE(c.send());
        EXPECT_EQ(log.Count("dropped"), 1u);
        EXPECT_EQ(log.Count(c.why), 1u);
        EXPECT_EQ(Snapshot(), before);
    }
    // Before the map rectangle is set, no position is taken.
    AgStore()->hasRect = false;
    log.Clear();
    ASSERT_TRUE(Place(1, 0, 0));
    EXPECT_EQ(log.Count("before the map rectangle"), 1u);
    AgStore()->hasRect = true;
    // The connection is still open: the next good message is handled.
    ASSERT_TRUE(Send2(38, 1, 5));
    EXPECT_EQ(S(1)->kindData, 5u);
}

TEST_F(AgMsgTest, ARefusedAgentLeavesNoTrace) {
    Spawn s;
    // Kind 3 is a known kind whose creation is refused, unlike 0, 4 and 9, which are reported as
    // unknown.
    s.kind = 3;
    ASSERT_TRUE(Create(s));
    EXPECT_EQ(S(1), nullptr);
    // The lookup alone could miss a leftover entry, so the count of the server view is checked
    // too.
    EXPECT_EQ(AgStore()->views[0].agents.Count(), 0u);
    ASSERT_TRUE(Create(Spawn{}));  // the id is free
    EXPECT_NE(S(1), nullptr);
}

}  // namespace
