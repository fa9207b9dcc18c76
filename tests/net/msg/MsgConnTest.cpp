// The message connection: the handshake, the resumable decoder and its
// failures, the send buffer, the flush limiter and the bandwidth counters.

#include "net/msg/MsgConn.h"

#include "net/LogCapture.h"
#include "MsgTestPeer.h"

#include <cmath>

namespace {

using kvtest::Bytes;

// Drives real connections without a network: kvtest::Peer plays the server, a hook collects what
// the connection sends, and the tests move the clock by hand. Create takes a connection to the
// point where the peer has read the client's key packet, and Connect goes on through the server's
// key to the encrypted state. Decoded records and callback values land in one shared Received,
// which is reset before each fixture test. The channel is registered once for the process, since a
// code may not be registered twice in it.
constexpr u32 kKind = 130;  // a test channel; 4096-byte fields both ways

// Every field kind and an array.
const u32 kAll[] = {1, 0x10, 0x1, 0x2, 0x3, 0x204, 0x308, 0x1409, 0x805, 0x5C0B, 0x6,
                    0x802B, 0xA, 0x1417, 0x30C, 0x404, 0x417};
const u32 kString[] = {2, 0x1417};
const u32 kWord[] = {3, 0x404};
// With the two bytes of the code this makes 1460 bytes, which fills the send buffer exactly;
// kBigger is one byte over.
const u32 kBig[] = {4, 0x5B205};    // 2 + 1458 bytes on the wire
const u32 kBigger[] = {5, 0x5B305};  // 2 + 1459
const u32 kSmall[] = {6, 0x404};

struct Received {
    std::vector<Bytes> records;
    std::vector<u32> callbackValues;
    int accept = 1;
};

// One object for all connections, because the channel's handler and the callback are plain
// functions; records of two connections in a test are told apart by their order.
Received& R() {
    static Received r;
    return r;
}

// The first word of a record is its code, which selects the descriptor, and MsgFormatValidate
// gives the record's size for the copy. Returning 0 refuses the message: only code 3 with the
// value 0xDEAD does so, to let a test reach that path.
int Record(const void* record, void*) {
    const u32 code = MsgRecordGet32(record, 0);
    const u32* d = code == 1 ? kAll : code == 2 ? kString : kWord;
    const u32 words = code == 1 ? 17 : 2;
    const u8* p = static_cast<const u8*>(record);
    R().records.emplace_back(p, p + MsgFormatValidate(d, words, 4096));
    return code == 3 && MsgRecordGet32(record, 4) == 0xDEAD ? 0 : 1;
}

int Callback(void*, u32 value) {
    // The value is noted even when accept is 0 and the key is then refused.
    R().callbackValues.push_back(value);
    return R().accept;
}

void RegisterOnce() {
    // A static local runs its initializer once, so SetUp can call this for every test.
    static const bool done = [] {
        const MsgRecvEntry recv[] = {{kAll, 17, Record}, {kString, 2, Record}, {kWord, 2, Record}};
        const MsgSendEntry send[] = {{kBig, 2}, {kBigger, 2}, {kSmall, 2}, {kWord, 2}};
        MsgChannelRegister(kKind, 0, send, 4, recv, 3);
        return true;
    }();
    (void)done;
}

// Stays where the last test left it, so tests should rely on differences and not on absolute
// times.
u32 s_now = 100000;
u32 Clock() {
    return s_now;
}

class MsgConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOnce();
        R() = Received{};
        MsgSetClock(Clock);
    }
    void TearDown() override {
        // Connections are destroyed while the hook and the test clock are still in place; the
        // fixture's members go only after TearDown.
        for (MsgConn* c : conns) MsgConnDestroy(c, 0, 0);
        MsgSetClock(nullptr);
    }

    // A connection whose client key packet the peer has read.
    MsgConn* Create(kvtest::Peer& peer) {
        const Bytes seed(20, 7);
        MsgConn* c = MsgConnCreate(kvtest::FakeSocket(), kKind, Callback, u32(keys.block.size()),
                                   keys.block.data(), 20, seed.data());
        EXPECT_NE(c, nullptr);
        conns.push_back(c);
        // The client key packet is taken from the hook at once; otherwise it would mix with the
        // packet of the next connection or with the first data a test looks for.
        EXPECT_TRUE(peer.TakeClientKey(hook.Take()));
        return c;
    }

    // A connection past the handshake.
    MsgConn* Connect(kvtest::Peer& peer) {
        MsgConn* c = Create(peer);
        // The peer can answer only after it has read the client's key, which Create has seen to.
        const Bytes key = peer.ServerKey();
        EXPECT_EQ(MsgConnReceive(c, key.data(), u32(key.size()), nullptr), 1u);
        EXPECT_EQ(MsgConnGetState(c), MSG_CONN_ENCRYPTED);
        return c;
    }

    static u32 Feed(MsgConn* c, const Bytes& b) { return MsgConnReceive(c, b.data(), u32(b.size()), nullptr); }

    // The all-kinds message with zero values and no array elements, one byte changed.
    static Bytes Empty(u32 at, u8 value) {
        // Enough bytes for the longest fixed field, so both pointers in the list can share it. The
        // offset counts bytes on the wire, and the last byte is the array count.
        const Bytes zeros(20);
        Bytes b = kvtest::Wire(kAll, 17, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, uintptr_t(zeros.data()),
                                          uintptr_t(zeros.data()), 0, 0, 0, 0, uintptr_t(u""), 0});
        b[at] = value;
        return b;
    }

    // A message of every kind, with an array of two elements.
    static Bytes AllKinds() {
        static const u8 twenty[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        static const u8 eight[8] = {8, 7, 6, 5, 4, 3, 2, 1};
        static const u8 blob[5] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
        static const u32 ints[2] = {0x11223344, 0x55667788};
        // 0x12345 is given to a field of two bytes on purpose; only 0x2345 can arrive.
        return kvtest::Wire(kAll, 17,
                            {1, 0xA1A2A3A4, 0xB1, 0xC1, 0xC2, 0xD1, 0xD2, 0xD3, 0x12345, 0xABCDEF, uintptr_t(twenty),
                             uintptr_t(eight), 5, uintptr_t(blob), 2, uintptr_t(ints), uintptr_t(u"string"), 2, 7,
                             uintptr_t(u"ab"), 8, uintptr_t(u"")});
    }

    kvtest::KeyBlock keys;
    kvtest::SendHook hook;
    std::vector<MsgConn*> conns;
};

TEST_F(MsgConnTest, AMessageFedOneBytePerBlockDecodesAsWhenFedWhole) {
    kvtest::Peer whole(keys), bytewise(keys);
    MsgConn* a = Connect(whole);
    MsgConn* b = Connect(bytewise);
    const Bytes plain = AllKinds();
    ASSERT_EQ(Feed(a, whole.Encrypt(plain)), 1u);
    ASSERT_EQ(R().records.size(), 1u);
    const Bytes expected = R().records[0];
    // The offset skips the code and the fields of 4, 4, 8 and 12 bytes before it, so the value is
    // at 32. It takes two bytes on the wire but a whole word in the record.
    EXPECT_EQ(MsgRecordGet32(expected.data(), 4 + 4 + 4 + 8 + 12), 0x2345u) << "2-byte integer";
    EXPECT_EQ(MsgRecordGet32(expected.data(), 4 + 4 + 4 + 8 + 12 + 4), 0xABCDEFu) << "3-byte integer";
    // Each call brings one byte, so the decoder must keep its place inside numbers, strings and
    // array elements, and the cipher its place in the stream. The second peer is needed because
    // each connection has a stream of its own.
    for (u8 byte : bytewise.Encrypt(plain)) ASSERT_EQ(MsgConnReceive(b, &byte, 1, nullptr), 1u);
    ASSERT_EQ(R().records.size(), 2u);
    EXPECT_EQ(R().records[1], expected);

    // Two whole messages and half of a third: two calls, the third with the next block.
    const Bytes one = kvtest::Wire(kWord, 2, {3, 1});
    Bytes three = one;
    three.insert(three.end(), one.begin(), one.end());
    three.insert(three.end(), plain.begin(), plain.end());
    const Bytes cipher = whole.Encrypt(three);
    // Two messages of 6 bytes and half of the third. The cut is made in the encrypted bytes, so
    // both halves belong to one stream and must be fed in order.
    const size_t cut = 2 * one.size() + plain.size() / 2;
    EXPECT_EQ(Feed(a, Bytes(cipher.begin(), cipher.begin() + cut)), 1u);
    EXPECT_EQ(R().records.size(), 4u);
    EXPECT_EQ(Feed(a, Bytes(cipher.begin() + cut, cipher.end())), 1u);
    ASSERT_EQ(R().records.size(), 5u);
    EXPECT_EQ(R().records[4], expected);
}

TEST_F(MsgConnTest, AnArrayOfNoElementsEndsTheMessage) {
    kvtest::Peer peer(keys);
    MsgConn* c = Connect(peer);
    // Byte 0 is the low byte of the code and is 1 already, so the message stays unchanged.
    Bytes plain = Empty(0, 1);
    const Bytes next = kvtest::Wire(kWord, 2, {3, 9});
    plain.insert(plain.end(), next.begin(), next.end());
    ASSERT_EQ(Feed(c, peer.Encrypt(plain)), 1u);
    ASSERT_EQ(R().records.size(), 2u);
    EXPECT_EQ(MsgRecordGet32(R().records[1].data(), 4), 9u) << "the next message starts after the count";
}

TEST_F(MsgConnTest, MalformedMessagesFailTheConnectionWithOneLogLine) {
    struct Case {
        const char* what;
        Bytes plain;
        const char* reason;
    };
    // Byte 63 is the count of the field 0x5C0B, whose limit is 0x5C = 92: before it come 2 bytes
    // of code and fields of 4, 4, 8, 12, 2, 3, 20 and 8 bytes. Empty(0, 0) in the last case serves
    // only to find the length, and so the place of the array count.
    const Case cases[] = {
        {"unknown code", {7, 0, 1, 2}, "no receiving entry"},
        {"code beyond the table", {0xFF, 0xFF}, "no receiving entry"},
        {"string of 20 units in 0x1417", {2, 0, 20, 0}, "string length"},
        {"count 93 of at most 92", Empty(63, 93), "count above"},
        {"handler refuses", {3, 0, 0xAD, 0xDE, 0, 0}, "handler refused"},
        {"array count 4 of at most 3", Empty(u32(Empty(0, 0).size() - 1), 4), "array count above"},
    };
    for (const Case& k : cases) {
        kvtest::LogCapture log;
        kvtest::Peer peer(keys);
        MsgConn* c = Connect(peer);
        EXPECT_EQ(Feed(c, peer.Encrypt(k.plain)), 0u) << k.what;
        EXPECT_EQ(MsgConnIsAlive(c), 0u) << k.what;
        // This message is valid by itself. It must fail because the connection has already failed,
        // and without a second log line.
        EXPECT_EQ(Feed(c, peer.Encrypt({3, 0, 1, 0, 0, 0})), 0u) << k.what << ": later blocks fail too";
        EXPECT_EQ(log.Count("MsgConn"), 1u) << k.what;
        EXPECT_EQ(log.Count(k.reason), 1u) << k.what;
    }
}

TEST_F(MsgConnTest, HandshakePacketsAreCheckedAndMayArriveInParts) {
    struct Case {
        const char* what;
        std::vector<size_t> cuts;  // block boundaries in the server key packet
        int lengthChange;          // added to the packet's length byte and size
        u8 type;
        u32 ok;
    };
    const Case cases[] = {
        {"whole", {}, 0, 1, 1},
        {"split 10 + 12", {10}, 0, 1, 1},
        {"one byte per block", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 0, 1, 1},
        {"21 bytes", {}, -1, 1, 0},
        {"23 bytes", {}, +1, 1, 0},
        {"type 0, the client's own", {}, 0, 0, 0},
        {"type 3", {}, 0, 3, 0},
        {"length 1", {}, -21, 1, 0},
    };
    for (const Case& k : cases) {
        kvtest::Peer peer(keys);
        MsgConn* c = Create(peer);
        Bytes packet = peer.ServerKey();
        packet[0] = k.type;
        // The length byte counts the whole packet, 22 bytes, so it changes together with the size.
        packet[1] = u8(packet[1] + k.lengthChange);
        // Never below two bytes, so the type and length are always there to be read: with -21 the
        // length byte says 1 while two bytes are fed. With +1 the added byte is zero.
        packet.resize(size_t(s32(packet.size()) + k.lengthChange > 1 ? s32(packet.size()) + k.lengthChange : 2));
        u32 result = 1;
        size_t at = 0;
        std::vector<size_t> cuts = k.cuts;
        // The end of the packet is the last cut, so an empty list feeds it in one block.
        cuts.push_back(packet.size());
        for (size_t cut : cuts) {
            // Feeding stops at the first failure, so a later block cannot hide it.
            if (result) result = MsgConnReceive(c, packet.data() + at, u32(cut - at), nullptr);
            at = cut;
        }
        EXPECT_EQ(result, k.ok) << k.what;
        EXPECT_EQ(MsgConnGetState(c), k.ok ? MSG_CONN_ENCRYPTED : MSG_CONN_WAIT_KEY) << k.what;
        // The callback hears 0 once when the key is accepted and nothing for a bad packet.
        EXPECT_EQ(R().callbackValues, k.ok ? std::vector<u32>{0} : std::vector<u32>{}) << k.what;
        // SetUp resets the shared state only once per test, not per case.
        R().callbackValues.clear();
    }
}

TEST_F(MsgConnTest, NoticesAndRefusedKeysFailAndMessageBytesAfterTheKeyDecodeAtOnce) {
    {
        kvtest::Peer peer(keys);
        MsgConn* c = Create(peer);
        // Type 2, length 6 and the value 0x2A in little-endian order: the callback gets 42, and
        // the connection fails all the same.
        EXPECT_EQ(Feed(c, {2, 6, 0x2A, 0, 0, 0}), 0u);
        EXPECT_EQ(R().callbackValues, std::vector<u32>{42});
    }
    {
        kvtest::Peer peer(keys);
        MsgConn* c = Create(peer);
        R().callbackValues.clear();
        EXPECT_EQ(Feed(c, {2, 5, 1, 2, 3}), 0u);
        EXPECT_TRUE(R().callbackValues.empty()) << "a short notice is not passed on";
    }
    {
        kvtest::Peer peer(keys);
        MsgConn* c = Create(peer);
        // The key itself is good here; the callback's 0 alone makes the connection fail.
        R().accept = 0;
        EXPECT_EQ(Feed(c, peer.ServerKey()), 0u);
        R().accept = 1;
    }
    kvtest::Peer peer(keys);
    MsgConn* c = Create(peer);
    Bytes block = peer.ServerKey();
    // Message bytes that look like a handshake packet are still a message.
    const Bytes message = peer.Encrypt(kvtest::Wire(kWord, 2, {3, 0x16010203}));
    // Key and message come in one block, so the bytes left after the 22 of the key must be
    // decrypted as messages in the same call.
    block.insert(block.end(), message.begin(), message.end());
    EXPECT_EQ(Feed(c, block), 1u);
    ASSERT_EQ(R().records.size(), 1u);
    EXPECT_EQ(MsgRecordGet32(R().records[0].data(), 4), 0x16010203u);
}

TEST_F(MsgConnTest, SendsBeforeTheKeyAreDroppedAndAfterItEncrypted) {
    kvtest::Peer peer(keys);
    MsgConn* c = Create(peer);
    const uintptr_t early[] = {6, 1};
    MsgConnSendArgs(c, early, 2);
    EXPECT_EQ(MsgConnGetPending(c), 0u);
    const Bytes key = peer.ServerKey();
    ASSERT_EQ(Feed(c, key), 1u);
    const uintptr_t late[] = {6, 0x01020304};
    MsgConnSendArgs(c, late, 2);
    u8 record[8];
    MsgRecordPut32(record, 0, 3);
    MsgRecordPut32(record, 4, 0x0A0B0C0D);
    MsgConnSend(c, 8, record);
    EXPECT_TRUE(hook.Take().empty());
    MsgConnFlushNow(c);
    // Shows that the early message left no trace: the stream starts with the second one. Both ways
    // of sending give 2 bytes of code and 4 of value, although the record holds the code in a full
    // word.
    EXPECT_EQ(peer.Decrypt(hook.Take()), (Bytes{6, 0, 4, 3, 2, 1, 3, 0, 0xD, 0xC, 0xB, 0xA}));
}

TEST_F(MsgConnTest, AFullBufferGoesOutAtOnce) {
    kvtest::Peer peer(keys);
    MsgConn* c = Connect(peer);
    const Bytes blob(1459, 0x5A);
    const uintptr_t exact[] = {4, uintptr_t(blob.data())};
    // kBig takes 1458 bytes of the blob. The buffer goes out as soon as it is full, without a
    // flush, and nothing stays behind.
    MsgConnSendArgs(c, exact, 2);
    EXPECT_EQ(hook.Take().size(), 1460u);
    EXPECT_EQ(MsgConnGetPending(c), 0u);
    const uintptr_t over[] = {5, uintptr_t(blob.data())};
    // 1461 bytes: 1460 go out and one waits.
    MsgConnSendArgs(c, over, 2);
    EXPECT_EQ(hook.Take().size(), 1460u);
    EXPECT_EQ(MsgConnGetPending(c), 1u);
    MsgFlushList* list = MsgFlushListCreate(0);
    MsgConnSetFlushList(c, list);
    MsgConnSendArgs(c, over, 2);
    EXPECT_EQ(MsgConnGetPending(c), 2u);
    MsgFlushListFlush(list);
    // The waiting byte and 1461 new ones make 1462. The hook was not emptied in between, so it
    // holds the 1460 bytes of the full buffer and the 2 of the flush.
    EXPECT_EQ(hook.Take().size(), 1460u + 2);
    // With nothing left to send the list reports an endless wait.
    EXPECT_TRUE(std::isinf(MsgFlushListGetWait(list)));
    MsgFlushListDestroy(list);
}

TEST_F(MsgConnTest, AThirteenthFlushWithinTheWindowWaitsForALaterPass) {
    kvtest::Peer peer(keys);
    MsgConn* c = Connect(peer);
    MsgFlushList* list = MsgFlushListCreate(0);
    MsgConnSetFlushList(c, list);
    // At most 12 flushes in 3000 ms. The loop makes 12 of them, 100 ms apart, so it ends 1200 ms
    // after the first.
    MsgConnSetFlushLimit(c, 3000, 12);
    const uintptr_t small[] = {6, 1};
    for (int i = 0; i < 12; ++i) {
        MsgConnSendArgs(c, small, 2);
        EXPECT_LE(MsgFlushListGetWait(list), 0.0f);
        MsgFlushListFlush(list);
        EXPECT_EQ(hook.Take().size(), 6u) << i;
        s_now += 100;
    }
    MsgConnSendArgs(c, small, 2);
    MsgFlushListFlush(list);
    EXPECT_TRUE(hook.Take().empty());
    EXPECT_EQ(MsgConnGetPending(c), 6u);
    // Moves to 2999 ms after the first flush, the last moment at which it still counts; one more
    // millisecond lets the held message go.
    s_now += 3000 - 1200 - 1;
    MsgFlushListFlush(list);
    EXPECT_TRUE(hook.Take().empty()) << "the first flush is still inside the window";
    s_now += 1;
    MsgFlushListFlush(list);
    EXPECT_EQ(hook.Take().size(), 6u);
    MsgFlushListDestroy(list);
}

TEST(MsgPerfTest, RatesCountTheSlotsOfTheLastFourSeconds) {
    MsgSetClock(Clock);
    MsgPerfReset();
    // A multiple of 1024, so the offsets below fall at known places in slots whose length is a
    // power of two.
    const u32 t = 0x40000000;
    s_now = t;
    MsgPerfAdd(0, 1000);
    EXPECT_EQ(MsgPerfGetRate(0), 0u) << "only the current slot";
    s_now = t + 1024;
    MsgPerfAdd(0, 1000);
    s_now = t + 1535;
    // 976 is 1000 * 1000 / 1024 without the fraction: a rate in bytes per second and not a total.
    EXPECT_EQ(MsgPerfGetRate(0), 976u);
    EXPECT_EQ(MsgPerfGetRate(1), 0u) << "the other direction";
    s_now = t + 1024 + 5000;
    EXPECT_EQ(MsgPerfGetRate(0), 0u) << "no traffic for 5 seconds";
    EXPECT_DEATH(MsgPerfGetRate(2), "MsgConn");
    MsgSetClock(nullptr);
}

TEST_F(MsgConnTest, CreationNeedsAChannelAndAValidKeyBlockAndANullConnectionDropsSends) {
    kvtest::LogCapture log;
    const Bytes seed(20, 1);
    // Kind 131 has no channel. The key block is good, so this failure adds nothing to the three
    // key-block lines counted below.
    EXPECT_EQ(MsgConnCreate(nullptr, 131, Callback, 136, keys.block.data(), 20, seed.data()), nullptr);
    Bytes v2 = keys.block;
    // Three ways to spoil the block: another first byte, one byte short of 136, and none at all.
    v2[0] = 2;
    EXPECT_EQ(MsgConnCreate(nullptr, kKind, Callback, 136, v2.data(), 20, seed.data()), nullptr);
    EXPECT_EQ(MsgConnCreate(nullptr, kKind, Callback, 135, keys.block.data(), 20, seed.data()), nullptr);
    EXPECT_EQ(MsgConnCreate(nullptr, kKind, Callback, 0, nullptr, 20, seed.data()), nullptr);
    EXPECT_EQ(log.Count("no valid key-agreement block"), 3u);
    const uintptr_t words[] = {6, 1};
    MsgConnSendArgs(nullptr, words, 2);
    MsgConnSend(nullptr, 8, words);
    // Two dropped sends may leave one line at most, so a caller that keeps sending without a
    // connection does not flood the log.
    EXPECT_LE(log.Count("no connection"), 1u);
}

}  // namespace
