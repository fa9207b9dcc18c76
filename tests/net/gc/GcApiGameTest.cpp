// Entering a map and the game connection against the loopback server: the
// two map-entry messages, the hello's keys, the frame-rate answer, latency
// samples, the server's close reason and the polite close.

#include "net/GcApiWorld.h"
#include "base/rtl/ByteLe.h"
#include "net/gc/GcGameCmd.h"

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Role;

class GcApiGameTest : public GcApiTest {
protected:
    void SetUp() override {
        GcApiTest::SetUp();
        GcGameSetFrameCounter([] { return 0u; });
    }
    void TearDown() override {
        GcGameSetFrameCounter(nullptr);
        GcApiTest::TearDown();
    }
    void ServerSend(u32 conn, loopsrv::Msg m) { loopsrv::ServerSend(server, conn, m); }
};

TEST_F(GcApiGameTest, EnterMapSendsTheFormItsFirstValueAsks) {
    LogIn();
    struct Case {
        s32 a;
        u32 code;
    };
    u32 from = 0;
    for (const Case& c : {Case{2, 0x25}, Case{34, 0x25}, Case{3, 0x29}, Case{-2, 0x29}}) {
        SCOPED_TRACE(c.a);
        UiPosts().clear();
        const u8 key2[16] = {0xC4};
        GcEnterMap(c.a, 7, 8, -3, nullptr, nullptr, key2, 9);
        ASSERT_TRUE(WaitPosted(kGcEventEnterMap));
        const UiPost& p = *Posted(kGcEventEnterMap);
        EXPECT_EQ(p.Word(0), 0u);
        EXPECT_EQ(p.Word(4), 0x51u);  // X
        EXPECT_EQ(p.Word(8), 0x52u);  // Y
        EXPECT_EQ(p.Word(16), 2u);    // the district language, from the login's territory
        EXPECT_EQ(LeGet16(p.data.data() + 4 + 52), 2u);
        EXPECT_EQ(p.Word(4 + 76), 0x53u);  // Z
        loopsrv::Event e;
        ASSERT_TRUE(loopsrv::ServerWait(server, {EventKind::Recv, Role::Auth, int(c.code), 0, from}, 5000, &e));
        from = e.index + 1;
        EXPECT_EQ(e.msg.fields[1].num, u32(c.a));
        if (c.code == 0x25) {
            EXPECT_EQ(e.msg.fields[5].bytes[0], 0xC4);
        } else {
            EXPECT_EQ(e.msg.fields[5].num, 9u);
        }
        // The entry announces the login state after its own event.
        ASSERT_TRUE(WaitPosted(kGcEventLoginState));
    }
}

// A map entered in another district language makes it the one later
// entries without a language of their own use.
TEST_F(GcApiGameTest, TheDistrictLanguageOfAnEnteredMapStays) {
    LogIn();
    EXPECT_EQ(GcGetDistrictLanguage(), 2u);
    GcEnterMap(3, 0, 0, 5, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventEnterMap));
    EXPECT_EQ(GcGetDistrictLanguage(), 5u);
    UiPosts().clear();
    GcEnterMap(3, 0, 0, -3, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventEnterMap));
    EXPECT_EQ(Posted(kGcEventEnterMap)->Word(16), 5u);
    // The server answered the second entry, so it has its message.
    std::vector<u32> languages;
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        if (e.kind == EventKind::Recv && e.role == Role::Auth && e.msg.code == 0x29) languages.push_back(e.msg.fields[4].num);
    EXPECT_EQ(languages, (std::vector<u32>{5, 5})) << "the second entry asks in the district language of the first";
}

TEST_F(GcApiGameTest, TheGameConnectionCarriesTheLoginKeysAndAnswersTheServer) {
    LogIn();
    const u32 conn = ConnectGame();
    ASSERT_NE(conn, 0u);
    const UiPost& done = *Posted(kGcEventGameConnect);
    ASSERT_EQ(done.data.size(), kGcGameConnectBytes);
    EXPECT_EQ(done.Word(0), 0u);
    EXPECT_EQ(done.Word(4), 1u);
    EXPECT_EQ(done.Word(44), 5u);
    EXPECT_NE(GcGetGameConn(), nullptr);
    // The hello carries the keys of the login reply.
    loopsrv::Event hello;
    ASSERT_TRUE(loopsrv::ServerWait(server, {EventKind::Hello, Role::Game, -1}, 5000, &hello));
    ASSERT_EQ(hello.bytes.size(), kGcGameHelloBytes);
    EXPECT_EQ(hello.bytes[24], 0x5A);
    EXPECT_EQ(hello.bytes[39], 0x5A);
    EXPECT_EQ(hello.bytes[40], 0x6B);
    EXPECT_EQ(LeGet32(hello.bytes.data() + 12), 1u);
    EXPECT_EQ(LeGet32(hello.bytes.data() + 60), 5u);
    // The frame-rate query is answered with 40 while no frame was counted.
    loopsrv::Event e;
    ASSERT_TRUE(ServerGot(0x0B, &e, Role::Game));
    EXPECT_EQ(e.msg.fields[0].num, 40u);
    // The server then sends a latency sample and a server message.
    ASSERT_TRUE(WaitPosted(kGcEventServerMessage));
    EXPECT_EQ(Posted(kGcEventServerMessage)->Text(8, 512), u"hello");
    EXPECT_EQ(Posted(kGcEventServerMessage)->Text(8 + 1024, 512), u"world");
    EXPECT_EQ(PostCount(kGcEventLatency), 1u);

    // Samples, newest first: 5001 is dropped (still announced), 5000 kept.
    struct Step {
        u32 sample;
        u32 latest;
        u32 average;
    };
    u32 posted = 1;
    for (const Step& s : {Step{50, 50, 37}, Step{30, 30, 35}, Step{5001, 30, 35}, Step{5000, 5000, 1276}}) {
        ServerSend(conn, loopsrv::Msg{0x0E, {loopsrv::Num(s.sample)}});
        ++posted;
        ASSERT_TRUE(WaitFor([&] { return PostCount(kGcEventLatency) == posted; }));
        u32 latest = 0, average = 0;
        GcGetPing(&latest, &average);
        EXPECT_EQ(latest, s.latest) << s.sample;
        EXPECT_EQ(average, s.average) << s.sample;
    }

    // The server's close reason ends the connection with event 31.
    ServerSend(conn, loopsrv::Msg{0x0C, {loopsrv::Num(77)}});
    ASSERT_TRUE(WaitPosted(kGcEventGameClosed));
    EXPECT_EQ(Posted(kGcEventGameClosed)->Word(0), 77u);
    ASSERT_TRUE(WaitFor([] { return GcGetGameConn() == nullptr; }));
    // A closed connection reports no latency, not its last samples.
    u32 latest = 1, average = 1;
    GcGetPing(&latest, &average);
    EXPECT_EQ(latest, 0u);
    EXPECT_EQ(average, 0u);
}

TEST_F(GcApiGameTest, ClosingTwiceSendsTheNoticeOnceAndClosesAfterTheDelay) {
    // A server that leaves the closing to the client.
    loopsrv::Faults keep;
    keep.keepAfterGoodbye = true;
    loopsrv::ServerSetFaults(server, Role::Game, 0, keep);
    LogIn();
    const u32 conn = ConnectGame();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(ServerGot(0x0B, nullptr, Role::Game));
    GcGameClose();
    GcGameClose();
    ASSERT_TRUE(ServerGot(0x09, nullptr, Role::Game));
    // Nothing closes before the delay has passed on the context's clock.
    for (int i = 0; i < 20; ++i) StepAfter(100);
    Enter();
    EXPECT_NE(GcGetGameConn(), nullptr);
    StepAfter(2500);
    Enter();
    ASSERT_TRUE(WaitFor([] { return GcGetGameConn() == nullptr; }));
    EXPECT_TRUE(loopsrv::ServerWait(server, {EventKind::Close, Role::Game, -1, conn}, 5000));
    u32 notices = 0;
    for (const loopsrv::Event& ev : loopsrv::ServerEvents(server))
        notices += ev.kind == EventKind::Recv && ev.role == Role::Game && ev.msg.code == 0x09;
    EXPECT_EQ(notices, 1u);
    // The established connection's end is announced with the close result.
    ASSERT_TRUE(WaitPosted(kGcEventGameClosed));
    EXPECT_EQ(Posted(kGcEventGameClosed)->Word(0), 1u);
}

// A server that falls silent (stopped, its host gone) is noticed on the
// context's clock: each message restarts the count, and two minutes without
// one end the connection as lost, with event 31.
TEST_F(GcApiGameTest, TwoMinutesWithoutAMessageEndTheConnectionAsLost) {
    LogIn();
    const u32 conn = ConnectGame();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(WaitPosted(kGcEventServerMessage));
    for (int i = 0; i < 11; ++i) StepAfter(10000);
    Enter();
    ASSERT_NE(GcGetGameConn(), nullptr) << "110 s of silence";
    const u32 latencies = PostCount(kGcEventLatency);
    ServerSend(conn, loopsrv::Msg{0x0E, {loopsrv::Num(40)}});
    ASSERT_TRUE(WaitFor([&] { return PostCount(kGcEventLatency) > latencies; }));
    for (int i = 0; i < 11; ++i) StepAfter(10000);
    Enter();
    ASSERT_NE(GcGetGameConn(), nullptr) << "a message restarted the count";
    StepAfter(10000);
    Enter();
    ASSERT_TRUE(WaitPosted(kGcEventGameClosed));
    EXPECT_EQ(Posted(kGcEventGameClosed)->Word(0), 7u);
    ASSERT_TRUE(WaitFor([] { return GcGetGameConn() == nullptr; }));
}

}  // namespace
