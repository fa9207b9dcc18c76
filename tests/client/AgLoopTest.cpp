// The agents against the loopback server: real game-connection bytes create,
// move and remove agents in both views, and the clock messages reach the
// server.

#include "base/rtl/ByteLe.h"
#include "client/CliRegister.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgStore.h"
#include "net/GcApiWorld.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Role;

// Codes of the agent notifications in order of arrival, in a static list because the callback
// carries no pointer to the test.
std::vector<s32>& Heard() {
    static std::vector<s32> codes;
    return codes;
}

void Listener(const AgNotification* n, s32) {
    Heard().push_back(n->code);
}

// Describes an agent kind by handing out Listener as its callback. The other outputs are left as
// the caller set them.
void Kind(u32, u32, u32, AgNotifyProc* callback, void**, float*, u32*) {
    *callback = Listener;
}

// Packs a position as eight raw bytes, x first and then y, in the byte order of the machine.
loopsrv::Field Point(float x, float y) {
    std::vector<u8> b(8);
    std::memcpy(b.data(), &x, 4);
    std::memcpy(b.data() + 4, &y, 4);
    return loopsrv::Bytes(b);
}

// Sends the bit pattern of the float rather than its rounded value: 1.0f goes out as 0x3F800000.
// The copy through memcpy avoids reading a float through an integer pointer.
loopsrv::Field Float(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return loopsrv::Num(bits);
}

// Builds message 34. Its 23 fields are positional, so the zeros have to stay even where a test has
// no use for them. The y parts of the start, the velocity and the goal are 0, which keeps the
// motion on the x axis, and the goal is given twice.
loopsrv::Msg Creation(u32 agent, float x, u32 arrive, float vx, float goalX) {
    using loopsrv::Num;
    return {34,
            {Num(agent), Num(0), Num(1), Num(kAgFlagSolid), Point(x, 0), Num(0), Point(1, 0), Num(0), Float(100),
             Float(1), Float(10), Num(0), Float(0), Num(arrive), Num(0), Num(1000), Num(0), Point(vx, 0),
             Point(goalX, 0), Num(0), Num(0), Point(goalX, 0), Num(0)}};
}

class AgLoopTest : public GcApiTest {
protected:
    void SetUp() override {
        MsgChannelUnregister(0, 0);
        CliRegisterAll();
        // The connection service is in place before the base set-up runs, so a connection made
        // from there on finds it.
        GcGameSetConnServices(AgApiSetConnection);
        GcApiTest::SetUp();
        GcGameSetFrameCounter([] { return 0u; });
        Enter();
        AgApiRegisterKind(1, Kind);
        const float bounds[4] = {-5000, -5000, 5000, 5000};
        AgApiSetMapBounds(bounds);
        // Drops whatever was notified during the set-up, so that a test counts its own agents
        // only.
        Heard().clear();
    }
    void TearDown() override {
        // Both hooks are global and would otherwise stay set for the next test.
        GcGameSetFrameCounter(nullptr);
        GcGameSetConnServices(nullptr);
        GcApiTest::TearDown();
    }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Counts what the server received on game connections. Events of other roles or kinds with the
    // same code do not count.
    u32 Count(int code) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == EventKind::Recv && e.role == Role::Game && int(e.msg.code) == code;
        return n;
    }
    // Looks the agent up in view 0, while C does so in view 1. Both search afresh at each call, so
    // a removed agent gives null and no old pointer is kept.
    static AgAgent* S(u32 id) { return AgStoreFind(0, id); }
    static AgAgent* C(u32 id) { return AgStoreFind(1, id); }
};

TEST_F(AgLoopTest, ServerMessagesDriveBothViewsAndTheClockMessagesGoOut) {
    using loopsrv::Num;
    LogIn();
    const u32 conn = ConnectGame();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(ServerGot(0x0B, nullptr, Role::Game));  // the connection's own first answer
    LogCapture log;

    Send(conn, {33, {Num(1000)}});
    Send(conn, Creation(1, 0, 0, 0, 0));
    Send(conn, Creation(2, 100, 3000, 100, 2100));
    ASSERT_TRUE(WaitFor([] { return AgIsAgentKnown(1) && AgIsAgentKnown(2); }));
    EXPECT_EQ(S(2)->arrival, 3000u);
    EXPECT_EQ(std::count(Heard().begin(), Heard().end(), kAgNotifyCreated), 2);
    for (int i = 0; i < 5; ++i) Send(conn, {32, {Num(100)}});
    ASSERT_TRUE(WaitFor([] { return AgTimerGetServerTime() == 1500; }));
    // Agent 2 starts at x 100 when the clock is 1000 and moves 100 a second. Five steps of 100 ms
    // bring the clock to 1500, so it has covered 50.
    EXPECT_NEAR(AgAgentPositionAt(S(2), 1500).x, 150, 1e-3);

    Send(conn, {43, {Num(1), Point(0, 300), Num(0), Num(0)}});
    Send(conn, {46, {Num(2), Point(-200, 40), Num(0)}});
    Send(conn, {49, {Num(1), Num(7)}});
    Send(conn, {37, {Num(1), Num(0xBAD)}});
    // The wrong check word is sent last, so its log line shows that the goal, the jump and the
    // state before it have been applied.
    ASSERT_TRUE(WaitFor([&] { return log.Count("Agent 1 position out of sync with server") == 1; }));
    EXPECT_FLOAT_EQ(S(1)->goal.y, 300);
    EXPECT_FLOAT_EQ(S(2)->pos.x, -200);
    EXPECT_FLOAT_EQ(C(2)->pos.x, -200);
    EXPECT_EQ(AgGetAgentState(1), 7u);
    EXPECT_EQ(AgGetGroupCode(1), 7u) << "the group word is the code the cameras compare";
    Send(conn, {35, {Num(2)}});
    ASSERT_TRUE(WaitFor([] { return !AgIsAgentKnown(2); }));
    EXPECT_EQ(S(2), nullptr);
    // This message names no agent, yet agent 1, the one still left, has to go.
    Send(conn, {36, {Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([] { return !AgIsAgentKnown(1); }));
    EXPECT_EQ(S(1), nullptr);

    // No time message while the client clock runs: 12 once.
    Enter();
    AgApiAdvanceClientTime(1300);
    AgApiAdvanceClientTime(100);
    ASSERT_TRUE(ServerGot(12, nullptr, Role::Game));
    Send(conn, {32, {Num(10)}});
    ASSERT_TRUE(WaitFor([] { return AgTimerGetServerTime() == 1510; }));
    AgApiAdvanceClientTime(10);
    AgApiAdvanceClientTime(10);
    ASSERT_TRUE(ServerGot(13, nullptr, Role::Game));
    // Counted only after 13 has arrived, so that a second 12 sent ahead of it would show up here.
    EXPECT_EQ(Count(12), 1u);
    EXPECT_EQ(Count(13), 1u);
    EXPECT_EQ(log.Count("dropped"), 0u);
}

}  // namespace
