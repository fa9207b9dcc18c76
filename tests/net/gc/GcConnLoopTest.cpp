// End to end against the loopback server: the client finds it through the
// authsrv address, agrees a key and exchanges encrypted messages both ways on
// the authentication channel, also when the server writes byte by byte or
// splits its key packet, and fails cleanly, with its log line, on bad
// handshake packets and malformed messages.

#include "net/GcTestWorld.h"
#include "loopsrv/LsServer.h"
#include "net/gc/GcMsgTables.h"
#include "net/LogCapture.h"
#include "net/msg/MsgConn.h"
#include "net/msg/MsgFormat.h"

#include <atomic>
#include <string>

namespace {

using kvtest::Gc;

// What the callbacks below leave for the test to look at. They are plain functions without access
// to the fixture, so the record is a single static one, and it outlives each fixture: SetUp has to
// empty it.
struct Link {
    std::mutex lock;
    std::vector<u32> received;       // codes decoded by the client
    std::vector<u32> callbackValues;  // key agreed (0) or notices
    std::vector<u8> keyBlock;
};

Link& L() {
    static Link l;
    return l;
}

// Serves as the handler for every receiving format. The first 32 bits of a decoded record are the
// message code, and only that is kept.
int OnMessage(const void* record, void*) {
    std::lock_guard<std::mutex> g(L().lock);
    L().received.push_back(MsgRecordGet32(record, 0));
    return 1;
}

// The key is agreed: identify as the authentication protocol does first.
int OnKey(void* user, u32 value) {
    {
        // The lock is held only for this entry and not during the sends below. The mutex is not
        // recursive, so a callback reached from a send could not take it again.
        std::lock_guard<std::mutex> g(L().lock);
        L().callbackValues.push_back(value);
    }
    // A non-zero value is a notice from the server and not an agreed key, so nothing may be sent.
    if (value) return 0;
    // AuthLink hands the connection to MsgConnReceive as the user pointer, which is how it arrives
    // here.
    MsgConn* conn = static_cast<MsgConn*>(user);
    // Each message is an array of pointer-sized values, the code first and then one per field,
    // with texts and byte blocks passed as pointers. The count includes the code: 3 here for two
    // fields.
    const uintptr_t names[] = {0x01, uintptr_t(u"user"), uintptr_t(u"computer")};
    MsgConnSendArgs(conn, names, 3);
    static const u8 machine[16] = {7, 7, 7};
    const uintptr_t build[] = {0x02, 36659, uintptr_t(machine)};
    MsgConnSendArgs(conn, build, 3);
    // The server echoes this message, and the echo shows the test that encrypted traffic works in
    // both directions.
    const uintptr_t keepalive[] = {0x00, 1001};
    MsgConnSendArgs(conn, keepalive, 2);
    MsgConnFlushNow(conn);
    return 1;
}

// A small authentication protocol: one message connection per socket.
int AuthLink(u32 kind, u32 notification, ExeIoSocket* socket, u32 length, const void* data, uintptr_t* state) {
    if (kind != kGcKindAuth) return 0;
    // The state slot belongs to the socket and is 0 until the connected note fills it, so the data
    // and closed notes below must cope with a null connection.
    MsgConn* conn = reinterpret_cast<MsgConn*>(*state);
    switch (notification) {
        case kGcNoteConnected: {
            GcConnectPayload p;
            MemCopy(&p, data, sizeof p);
            conn = MsgConnCreate(socket, kGcAuthChannelKind, OnKey, u32(L().keyBlock.size()), L().keyBlock.data(), 20,
                                 p.seed);
            *state = reinterpret_cast<uintptr_t>(conn);
            return conn ? 1 : 0;
        }
        // The connection is passed twice: as the object to work on and as the user pointer its
        // callbacks get.
        case kGcNoteData: return conn ? int(MsgConnReceive(conn, data, length, conn)) : 0;
        case kGcNoteClosed:
            if (conn) MsgConnDestroy(conn, 0, 0);
            *state = 0;
            return 1;
        default: return 1;
    }
}

// Registered for each test: the API's own tests register the real channel.
void RegisterAuthChannel() {
    std::vector<MsgSendEntry> send;
    for (const GcMsgFormat& f : kGcAuthSendFormats) send.push_back({f.words, f.count});
    std::vector<MsgRecvEntry> recv;
    for (const GcMsgFormat& f : kGcAuthRecvFormats) recv.push_back({f.words, f.count, OnMessage});
    MsgChannelRegister(kGcAuthChannelKind, 0, send.data(), u32(send.size()), recv.data(), u32(recv.size()));
}

class GcConnLoopTest : public kvtest::GcTest {
protected:
    // Everything a new connection reads, the channel's tables, the key block and the protocol
    // handler, is in place before Run connects. The client's key block comes from the same loaded
    // keys as the server's, since the two sides could not agree on a key otherwise.
    void SetUp() override {
        kvtest::GcTest::SetUp();
        RegisterAuthChannel();
        std::string error;
        ASSERT_TRUE(loopsrv::KeysLoad(std::string(KV_TEST_DATA) + "/loopsrv", &config.keys, &error)) << error;
        {
            std::lock_guard<std::mutex> g(L().lock);
            L().received.clear();
            L().callbackValues.clear();
            L().keyBlock = config.keys.keyBlock;
        }
        Gc().protocol = AuthLink;
    }
    // The client's world ends first, while the channel and the server it uses still exist. The
    // pointer is then cleared because the tests also call this by hand, and the framework's own
    // call must not stop the same server twice.
    void TearDown() override {
        kvtest::GcTest::TearDown();
        MsgChannelUnregister(kGcAuthChannelKind, 0);
        if (server) loopsrv::ServerStop(server);
        server = nullptr;
    }

    // Starts the server with the faults and connects to it.
    void Run(const loopsrv::Faults& faults) {
        std::string error;
        server = loopsrv::ServerStart(config, &error);
        ASSERT_NE(server, nullptr) << error;
        // The faults are set before the client starts to connect, so they already apply to the
        // first handshake.
        loopsrv::ServerSetFaults(server, loopsrv::Role::Auth, 0, faults);
        const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(text.begin(), text.end()).c_str()), 1u);
        GcConnSelect(0, nullptr);
    }

    bool Received(u32 code) {
        std::lock_guard<std::mutex> g(L().lock);
        return std::find(L().received.begin(), L().received.end(), code) != L().received.end();
    }

    loopsrv::Config config;
    loopsrv::Server* server = nullptr;
};

// Each case changes only how the server cuts its bytes into writes. The messages must be the same
// every time, which shows that the receiving side does not rely on where one read ends.
TEST_F(GcConnLoopTest, TheClientAgreesAKeyAndExchangesMessagesBothWays) {
    struct Case {
        const char* what;
        loopsrv::Faults faults;
    };
    loopsrv::Faults byteAtATime, keySplit, keyWithMessage;
    byteAtATime.byteAtATime = true;
    keySplit.keySplit = true;
    keyWithMessage.keyWithMessage = true;
    for (const Case& c : {Case{"plain", {}}, Case{"one byte per write", byteAtATime}, Case{"key split", keySplit},
                          Case{"key and message in one write", keyWithMessage}}) {
        SCOPED_TRACE(c.what);
        Run(c.faults);
        // The server's greeting 0x01 and the echo of the keepalive 0x00 reach the client.
        ASSERT_TRUE(WaitFor([&] { return Received(0x01) && Received(0x00); }));
        loopsrv::Event e;
        ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Recv, loopsrv::Role::Auth, 0x01}, 5000, &e));
        // The server's field list leaves out the code, so index 1 is the second text, the computer
        // name, and index 0 of 0x02 below is the number.
        EXPECT_EQ(e.msg.fields.at(1).text, u"computer");
        ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Recv, loopsrv::Role::Auth, 0x02}, 5000, &e));
        EXPECT_EQ(e.msg.fields.at(0).num, 36659u);
        EXPECT_EQ(CallCount(kGcKindAuth, kGcNoteConnected), 1u);
        // Exactly one callback with value 0: the key was agreed once, even when its packet came in
        // pieces, and no notice followed.
        EXPECT_EQ(L().callbackValues, std::vector<u32>{0});
        // Start afresh for the next case.
        TearDown();
        SetUp();
    }
}

TEST_F(GcConnLoopTest, BadHandshakesAndMalformedMessagesFailTheConnectionWithItsLogLine) {
    struct Case {
        const char* what;
        void (*set)(loopsrv::Faults&);
        const char* reason;
    };
    // The two key packet cases lie one byte either side of 22. The notice also fails the
    // connection, and the last four cases come from the message decoder, each with a log line of
    // its own.
    const Case cases[] = {
        {"key packet of 21 bytes", [](loopsrv::Faults& f) { f.keyLen21 = true; }, "bad handshake packet"},
        {"key packet of 23 bytes", [](loopsrv::Faults& f) { f.keyLen23 = true; }, "bad handshake packet"},
        {"notice", [](loopsrv::Faults& f) { f.notice = 77; }, "server notice"},
        {"unknown code", [](loopsrv::Faults& f) { f.unknownCode = true; }, "no receiving entry"},
        {"count above its maximum", [](loopsrv::Faults& f) { f.badCount = true; }, "count above its maximum"},
        {"array count above its maximum", [](loopsrv::Faults& f) { f.badArrayCount = true; }, "array count above"},
        {"string too long", [](loopsrv::Faults& f) { f.badStringLength = true; }, "string length above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::LogCapture log;
        loopsrv::Faults faults;
        c.set(faults);
        Run(faults);
        ASSERT_TRUE(WaitFor([&] { return CallCount(kGcKindAuth, kGcNoteClosed) == 1; }));
        // One general line and one with the reason: a failure must not be logged again while the
        // connection is closing.
        EXPECT_EQ(log.Count("MsgConn: connection of kind 3 failed"), 1u);
        EXPECT_EQ(log.Count(c.reason), 1u);
        if (faults.notice) {
            // The notice's number reaches OnKey unchanged. It is the only entry, so no key was
            // agreed before it.
            EXPECT_EQ(L().callbackValues, std::vector<u32>{77});
        }
        TearDown();
        SetUp();
    }
}

std::atomic<u32> s_freed{0};
void (*s_savedFree)(ExeIoSocket*) = nullptr;
// Stands in for the backend's free function: it counts the call and passes it on, so the socket is
// still freed. The counter is atomic because the free may come from another thread.
void CountingFree(ExeIoSocket* socket) {
    ++s_freed;
    s_savedFree(socket);
}

TEST_F(GcConnLoopTest, AMessageCutShortByTheServersCloseEndsTheConnectionQuietlyAndFreesItsSocket) {
    // The hook goes in before Run makes the socket and is taken out at the end, so that later
    // tests get the real function back.
    s_savedFree = ExeIoGetBackend().socketFree;
    ExeIoGetBackend().socketFree = CountingFree;
    s_freed = 0;
    loopsrv::Faults faults;
    faults.cutShort = true;
    kvtest::LogCapture log;
    Run(faults);
    ASSERT_TRUE(WaitFor([&] { return CallCount(kGcKindAuth, kGcNoteClosed) == 1; }));
    // The text is the start shared by the failure lines, so none of them may appear: a peer that
    // closes in the middle of a message counts as an ordinary end.
    EXPECT_EQ(log.Count("MsgConn: connection"), 0u);
    EXPECT_EQ(CallCount(kGcKindAuth, kGcNoteClosing), 1u);
    // The record went with the game thread's last reference, and its socket with it.
    EXPECT_EQ(GcConnGetLiveCount(), 0);
    // Exactly one: 0 would mean a leaked socket and 2 a double free.
    EXPECT_EQ(s_freed.load(), 1u);
    ExeIoGetBackend().socketFree = s_savedFree;
}

}  // namespace
