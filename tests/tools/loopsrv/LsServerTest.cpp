// The loopback server driven by the scripted peer: roles, the key agreement,
// scenario (a) and every fault switch, checked as bytes on the wire.

#include "loopsrv/LsContent.h"
#include "loopsrv/LsCrypto.h"
#include "loopsrv/LsPeer.h"
#include "loopsrv/LsServer.h"

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using namespace loopsrv;

namespace {

constexpr u32 kWait = 5000;  // generous: the machine is shared

// Fixture that owns one server per test. A test fills in config_, calls Start, then drives the
// server through Peer objects, and checks both what the peer reads and what the server logged as
// events. The derived fixtures below add an account, a login and a trade partner on top of the
// same steps.
class LsServerTest : public ::testing::Test {
protected:
    // Runs before each test body, so the keys are in place both for ServerStart and for Open,
    // which sends the client key from the same key block. A derived SetUp has to call this one
    // first.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(KeysLoad(std::string(KV_TEST_DATA) + "/loopsrv", &config_.keys, &error)) << error;
    }
    // Runs even when an ASSERT_ has ended the test body early, so a failing test does not leave
    // its server running. Loops that stop the server themselves set server_ to null for this
    // reason.
    void TearDown() override { ServerStop(server_); }

    // Takes config_ as it stands, so settings must be made before this call. The faults go in
    // after the server is up but before a peer connects, so that the first connection already
    // meets them. An ASSERT_ that fails here returns from Start alone; the calling test goes on.
    void Start(const Faults& auth = {}, const Faults& game = {}) {
        std::string error;
        server_ = ServerStart(config_, &error);
        ASSERT_NE(server_, nullptr) << error;
        // Ordinal 0 stands for the role as a whole, where 1, 2, 3 pick one connection. FaultParse
        // follows the same numbering: it gives 0 for a switch without a '#' part and refuses "#0".
        ServerSetFaults(server_, Role::Auth, 0, auth);
        ServerSetFaults(server_, Role::Game, 0, game);
    }
    // Connects, sends the hello and the client key.
    void Open(Peer& peer, Role role = Role::Auth) {
        ASSERT_TRUE(peer.Connect(ServerPort(server_)));
        if (role == Role::Game) {
            // The two ids start with different non-zero bytes so that a test can find each in the
            // logged hello: the 1 at offset 24 and the 4 at offset 40.
            const u8 account[16] = {1, 2, 3}, play[16] = {4, 5, 6};
            ASSERT_TRUE(peer.SendRaw(Peer::GameHello(account, play)));
            // The roles share code numbers but not field layouts: 0x0B carries one number on the
            // game connection and four on the auth connection. The peer must change tables before
            // it encodes or decodes a game message.
            peer.UseGameTables();
        } else {
            ASSERT_TRUE(peer.SendRaw(Peer::AuthHello()));
        }
        // Sends the client key without reading the answer. Callers do that themselves with
        // ReadKey, because the fault tests need the answer as raw bytes, or expect the connection
        // to close instead.
        ASSERT_TRUE(peer.SendKey(config_.keys.keyBlock));
    }
    // The first n writes of one connection, as the server made them (the
    // server records a write after it returns, so the peer may see it first).
    std::vector<std::vector<u8>> Writes(u32 conn, size_t n) {
        std::vector<std::vector<u8>> out;
        Match m{EventKind::Write};
        m.conn = conn;
        Event e;
        // Ends at the first wait that times out, so the list can be shorter than n. Callers notice
        // this through at() or by comparing the whole list of sizes.
        while (out.size() < n && ServerWait(server_, m, kWait, &e)) {
            out.push_back(e.bytes);
            // Moves the search past the event just found; without this the next wait would match
            // the same write again.
            m.from = e.index + 1;
        }
        return out;
    }
    // Sends the two messages that open an auth session and reads nothing back. The server then
    // sends its 0x01 with the challenge, which callers read next, unless the key-with-message
    // fault has already delivered it along with the key.
    void Identify(Peer& peer) {
        ASSERT_TRUE(peer.Send({0x01, {Text(u"user"), Text(u"computer")}}));
        ASSERT_TRUE(peer.Send({0x02, {Num(36659), Bytes(std::vector<u8>(16, 7))}}));
    }

    // Tests compare answers with values in here, such as auth.challenge, so it has to keep
    // describing the running server for as long as the test reads it.
    Config config_;
    // Null until Start. Code that stops the server in the middle of a test either calls Start
    // again at once or resets this to null, so that TearDown never gets a pointer that was already
    // stopped.
    Server* server_ = nullptr;
};

// Follows one connection from both ends: the key event must hold the same 20 bytes the peer
// derived, and the messages are checked once as the peer decodes them and once as the server
// logged them.
TEST_F(LsServerTest, AgreesTheKeyAndExchangesEncryptedMessagesBothWays) {
    Start();
    Peer peer;
    Open(peer);
    ASSERT_TRUE(peer.ReadKey(kWait));
    Event key;
    ASSERT_TRUE(ServerWait(server_, {EventKind::KeyAgreed, Role::Auth}, kWait, &key));
    EXPECT_EQ(std::vector<u8>(peer.ConnectionKey(), peer.ConnectionKey() + 20), key.bytes);
    // The key answer is one write of 22 bytes: a type byte, a length byte that counts the whole
    // write, and 20 bytes after them.
    EXPECT_EQ(Writes(key.conn, 1).at(0).size(), 22u);

    Identify(peer);
    // This message gets no answer of its own. The next message read is the 0x01 that Identify
    // brought on, and after that the keepalive's echo.
    ASSERT_TRUE(peer.Send({0x16, {Num(3)}}));
    Msg m;
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x01u);
    ASSERT_EQ(m.fields.size(), 4u);
    EXPECT_EQ(m.fields[0].num, config_.auth.challenge);
    EXPECT_EQ(m.fields[3].num, 0u);

    Event e;
    ASSERT_TRUE(ServerWait(server_, {EventKind::Recv, Role::Auth, 0x16}, kWait, &e));
    EXPECT_EQ(e.msg.fields[0].num, 3u);
    // The match has no starting index, so the search covers the log from its beginning and finds
    // the client's 0x01 although it came before the 0x16 found above. It is the client's message;
    // the server's own 0x01 is a different message under the same number.
    ASSERT_TRUE(ServerWait(server_, {EventKind::Recv, Role::Auth, 0x01}, kWait, &e));
    EXPECT_EQ(e.msg.fields[1].text, u"computer");

    // Every keepalive is echoed.
    for (u32 tick : {1001u, 2003u}) {
        ASSERT_TRUE(peer.Send({0x00, {Num(tick)}}));
        ASSERT_TRUE(peer.Recv(kWait, &m));
        EXPECT_EQ(m.code, 0x00u);
        EXPECT_EQ(m.fields[0].num, tick);
    }
    // A message pushed by a test.
    ServerSend(server_, key.conn, {0x03, {Num(9), Num(0)}});
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x03u);
    EXPECT_EQ(m.fields[0].num, 9u);
}

// A list kept up by catching up holds what a full copy holds, in order,
// however the events arrived between the calls; another server's longer
// list is replaced, not appended to.
TEST_F(LsServerTest, CatchingUpKeepsTheEventsAFullCopyHolds) {
    Start();
    // The server thread may log more between the catch-up and the copy, so
    // the caught-up list must be a leading part of the later copy.
    const auto same = [](const std::vector<Event>& a, const std::vector<Event>& b) {
        // Only a caught-up list longer than the later copy is wrong by size; a shorter one is
        // compared as far as it goes.
        if (a.size() > b.size()) return false;
        // Besides the contents, each event's index must equal its position. That exposes an event
        // that was skipped, added twice, or appended behind another server's list, even where the
        // contents happen to agree.
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].index != i || b[i].index != i || a[i].kind != b[i].kind || a[i].conn != b[i].conn ||
                a[i].msg.code != b[i].msg.code || a[i].bytes != b[i].bytes || a[i].text != b[i].text)
                return false;
        return true;
    };
    std::vector<Event> seen;
    ServerEventsCatchUp(server_, &seen);
    EXPECT_TRUE(same(seen, ServerEvents(server_)));
    Peer peer;
    Open(peer);
    ASSERT_TRUE(peer.ReadKey(kWait));
    ASSERT_TRUE(ServerWait(server_, {EventKind::KeyAgreed, Role::Auth}, kWait));
    ServerEventsCatchUp(server_, &seen);
    // Remembered so that the later check can show the list really grew; comparing leading parts
    // alone would also pass for a list that had stopped being updated.
    const size_t first = seen.size();
    ASSERT_GT(first, 0u);
    EXPECT_TRUE(same(seen, ServerEvents(server_)));
    Identify(peer);
    ASSERT_TRUE(peer.Send({0x16, {Num(3)}}));
    Event e;
    ASSERT_TRUE(ServerWait(server_, {EventKind::Recv, Role::Auth, 0x16}, kWait, &e));
    ServerEventsCatchUp(server_, &seen);
    EXPECT_GT(seen.size(), first);
    // An event's index is its position in the log, so the index from ServerWait can be used
    // directly on the caught-up list.
    EXPECT_EQ(seen.at(e.index).msg.code, 0x16u);
    EXPECT_TRUE(same(seen, ServerEvents(server_)));

    // Three blank events make this list longer than the first server's log. After the restart it
    // is compared with the much shorter log of the new server, so a catch-up that merely looked
    // for events beyond the list's current size would leave the old ones standing and fail.
    std::vector<Event> longer = ServerEvents(server_);
    longer.resize(longer.size() + 3);
    ServerStop(server_);
    Start();
    ServerEventsCatchUp(server_, &longer);
    EXPECT_TRUE(same(longer, ServerEvents(server_)));
}

// All three roles connect to the same port, and the server has nothing but the opening bytes to
// choose by. The Hello event carries the role it picked, which is what the waits below match on.
TEST_F(LsServerTest, TellsTheRolesApartByTheFirstBytes) {
    Start();
    // The game role runs the same key agreement.
    Peer game;
    Open(game, Role::Game);
    ASSERT_TRUE(game.ReadKey(kWait));
    Event hello;
    ASSERT_TRUE(ServerWait(server_, {EventKind::Hello, Role::Game}, kWait, &hello));
    ASSERT_EQ(hello.bytes.size(), 64u);
    // In the 64-byte hello the account id starts at offset 24 and the play id 16 bytes later at
    // 40. The values 1 and 4 are the first bytes of the two arrays in Open.
    EXPECT_EQ(hello.bytes[24], 1);
    EXPECT_EQ(hello.bytes[40], 4);
    ASSERT_TRUE(game.Send({0x0B, {Num(40)}}));
    Event e;
    ASSERT_TRUE(ServerWait(server_, {EventKind::Recv, Role::Game, 0x0B}, kWait, &e));
    EXPECT_EQ(e.msg.fields[0].num, 40u);

    // The file role takes the preamble and hello and answers with the server
    // information: the echoed sequence, type 2, 32 bytes, the root id at 12.
    Peer file;
    ASSERT_TRUE(file.Connect(ServerPort(server_)));
    // Five preamble bytes, then a 16-byte message that gives its own length in bytes 2 and 3 (16,
    // 0). Together they make the 21 bytes expected in the Hello event, and the 241 at the start of
    // the message is what the answer echoes in its first byte.
    ASSERT_TRUE(file.SendRaw({1, 0, 0, 0, 0, 241, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(ServerWait(server_, {EventKind::Hello, Role::File}, kWait, &e));
    EXPECT_EQ(e.bytes.size(), 21u);
    std::vector<u8> info;
    ASSERT_TRUE(file.ReadRaw(32, kWait, &info));
    EXPECT_EQ(info[0], 241);
    EXPECT_EQ(info[1], 2);
    EXPECT_EQ(LeGet16(info.data() + 2), 32u);
    EXPECT_EQ(LeGet32(info.data() + 12), 379372u);
    // A message shorter than its header is bad input.
    ASSERT_TRUE(file.SendRaw({241, 8, 2, 0}));
    // The message claims a length of 2 in its bytes 2 and 3, although four bytes are needed just
    // to reach the end of that length. The server has to close instead of waiting for more.
    EXPECT_TRUE(file.WaitClosed(kWait));

    // Anything else is logged and closed.
    struct Case {
        // The third opening differs from a good one by its number: 0x34, 0x8F is 0x8F34, or 36660,
        // while Identify sends 36659.
        std::vector<u8> first;
    } bad[] = {
        {{0, 6, 12, 0}},
        {{1, 0, 0, 0, 7}},
        {{0, 4, 12, 0, 0x34, 0x8F, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}},  // another build
    };
    for (const Case& c : bad) {
        Peer peer;
        ASSERT_TRUE(peer.Connect(ServerPort(server_)));
        ASSERT_TRUE(peer.SendRaw(c.first));
        EXPECT_TRUE(peer.WaitClosed(kWait));
    }
    u32 bads = 0;
    // A comparison adds 1 when true, so this counts the Bad events. The exact total also shows
    // that the accepted game and file hellos logged none.
    for (const Event& ev : ServerEvents(server_)) bads += ev.kind == EventKind::Bad;
    EXPECT_EQ(bads, 4u);  // the short file message, then the three
}

// Bad bytes are tried at two stages: in place of the client key, and as an encrypted message once
// the key is agreed. Each must close the connection and log one Bad event whose text names the
// cause.
TEST_F(LsServerTest, ClosesOnBadClientInput) {
    Start();
    struct Case {
        std::vector<u8> after;  // after the hello (and the key when keyed)
        bool keyed;
        // A part of the logged text, not all of it, so the server's wording around it may change
        // freely.
        const char* reason;
    } cases[] = {
        {{0, 5, 1, 2, 3}, false, "bad client key"},
        {{0, 2}, false, "bad client key"},
        {{1, 6, 0, 0, 0, 0}, false, "not a client key"},
        {{0x03, 0x00}, true, "no entry"},
        {{0x01, 0x00, 0x20, 0x00}, true, "string length"},
    };
    for (const Case& c : cases) {
        Peer peer;
        ASSERT_TRUE(peer.Connect(ServerPort(server_)));
        ASSERT_TRUE(peer.SendRaw(Peer::AuthHello()));
        if (c.keyed) {
            ASSERT_TRUE(peer.SendKey(config_.keys.keyBlock));
            // Finishes the agreement on the peer's side first; the bytes sent next have to be
            // encrypted with the connection key, or the server would see noise instead of the
            // intended bad message.
            ASSERT_TRUE(peer.ReadKey(kWait));
            ASSERT_TRUE(peer.SendEncrypted(c.after));  // the peer's encoder refuses these
        } else {
            ASSERT_TRUE(peer.SendRaw(c.after));
        }
        EXPECT_TRUE(peer.WaitClosed(kWait)) << c.reason;
    }
    std::vector<std::string> reasons;
    for (const Event& ev : ServerEvents(server_))
        if (ev.kind == EventKind::Bad) reasons.push_back(ev.text);
    // Checked before the loop because reasons and cases are indexed together. Their order agrees
    // because each connection is seen to close before the next one opens.
    ASSERT_EQ(reasons.size(), std::size(cases));
    for (size_t i = 0; i < reasons.size(); ++i)
        EXPECT_NE(reasons[i].find(cases[i].reason), std::string::npos) << reasons[i];
}

// Scenario (a) with archive file 10 in chunks.
TEST_F(LsServerTest, ConnectScenarioServesFileTenInChunks) {
    // The two halves serve different checks. The noise hardly compresses, which keeps the packed
    // file above 4096 bytes and so forces several chunks; the second half, runs of 100 equal
    // bytes, compresses well and keeps the packed file below 12000.
    std::vector<u8> data(12000);
    u32 seed = 1;
    for (size_t i = 0; i < data.size(); ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run and each
        // machine. The top byte is the one used.
        seed = seed * 1103515245 + 12345;
        data[i] = i < 6000 ? u8(seed >> 24) : u8(i / 100);  // half noise, half runs
    }
    const u32 crc = u32(crc32(0, data.data(), uInt(data.size())));
    config_.auth.file10 = data;
    Start();
    Peer peer;
    Open(peer);
    ASSERT_TRUE(peer.ReadKey(kWait));
    Identify(peer);
    Msg m;
    ASSERT_TRUE(peer.Recv(kWait, &m));
    ASSERT_EQ(m.code, 0x01u);

    // The current file: no chunks, the keepalive echo comes next.
    ASSERT_TRUE(peer.Send({0x23, {Num(crc)}}));
    // The keepalive is a marker. Its echo has to be the very next message, which proves that a
    // matching checksum brought no chunk at all, without waiting for a timeout.
    ASSERT_TRUE(peer.Send({0x00, {Num(5)}}));
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x00u);

    // An old file: chunks of at most 4096 bytes, then an empty one.
    ASSERT_TRUE(peer.Send({0x23, {Num(crc ^ 1)}}));
    std::vector<u8> collected;
    for (u32 chunks = 0;; ++chunks) {
        // Bounds the loop, so that a server that never sends the empty chunk fails the test
        // instead of hanging it. 12000 bytes in chunks of 4096 stay far below 100.
        ASSERT_LT(chunks, 100u);
        ASSERT_TRUE(peer.Recv(kWait, &m));
        ASSERT_EQ(m.code, 0x17u);
        EXPECT_LE(m.fields[0].num, 4096u);
        // The count field and the byte field must agree in the closing chunk too, where both are
        // zero.
        EXPECT_EQ(m.fields[1].bytes.size(), m.fields[0].num);
        if (m.fields[0].num == 0) break;
        collected.insert(collected.end(), m.fields[1].bytes.begin(), m.fields[1].bytes.end());
    }
    EXPECT_GT(collected.size(), 4096u);
    // Guards the reads at offsets 0 and 4 and the subtractions of 8 below, which would wrap round
    // to a huge size if fewer than 8 bytes had come.
    ASSERT_GT(collected.size(), 8u);
    // The joined chunks start with an 8-byte header: the unpacked size, then the checksum of the
    // unpacked data, both little-endian. The compressed data starts at offset 8.
    EXPECT_EQ(LeGet32(collected.data()), data.size());
    EXPECT_EQ(LeGet32(collected.data() + 4), crc);
    EXPECT_LT(collected.size() - 8, data.size());  // the runs compress
    std::vector<u8> unpacked(data.size());
    ASSERT_TRUE(CmpDecompress(unpacked.data(), u32(unpacked.size()), collected.data() + 8,
                              u32(collected.size() - 8), nullptr, 0));
    // Compares checksums rather than bytes: the same zlib crc32 that was taken of the original
    // data before it was served.
    EXPECT_EQ(u32(crc32(0, unpacked.data(), uInt(unpacked.size()))), crc);
}

TEST_F(LsServerTest, ScriptedRepliesAndTheMessageListAfterALogin) {
    // Stored with a capital letter, while the client below hashes and sends "alice". The login has
    // to succeed all the same, so the case of the account name must not matter.
    config_.login.account = u"Alice";
    config_.login.password = u"pw";
    LoginMessage stored, announced;
    stored.value = 3;
    stored.date = 0x00100002;
    stored.id.assign(16, 0x11);
    stored.name = u"Ann";
    stored.text = u"hello";
    announced.id.assign(16, 0x22);
    announced.announced = true;
    // One message is stored and one is marked announced. The login below yields a single 0x10, and
    // it carries the stored message's id, date and text.
    config_.login.messages = {stored, announced};
    config_.login.messagesEnd = 0;
    // kReplySerial is a placeholder for the serial of the request being answered. The request
    // below has serial 41, so both replies must come back with 41, in the order listed here.
    config_.auth.replies[0x0C] = {Msg{0x04, {Num(kReplySerial), Text(u"long text")}},
                                  Msg{0x03, {Num(kReplySerial), Num(6)}}};
    config_.auth.replies[0x09] = {Msg{0x03, {Num(77), Num(1)}}};  // a fixed serial stays
    Start();
    Peer peer;
    Open(peer);
    ASSERT_TRUE(peer.ReadKey(kWait));
    Identify(peer);
    Msg m;
    ASSERT_TRUE(peer.Recv(kWait, &m));
    ASSERT_EQ(m.code, 0x01u);
    const u32 challenge = m.fields[0].num;

    u8 hash[20], proof[20];
    PasswordHash(u"alice", u"pw", hash);
    // The proof is computed from the client's own number 99, the challenge from the server's 0x01
    // and the password hash. The 99 also travels in the second field of the 0x04, since the server
    // needs it to arrive at the same proof.
    LoginProof(99, challenge, hash, proof);
    ASSERT_TRUE(peer.Send({0x04, {Num(5), Num(99), Bytes(std::vector<u8>(proof, proof + 20)), Text(u"alice"),
                                  Text(u""), Text(u"")}}));
    std::vector<u32> codes;
    // Reads on past the login's 0x03, because the message list follows it and ends with 0x13. The
    // limit of 20 stops a server that never sends the end.
    while (codes.empty() || codes.back() != 0x13) {
        ASSERT_LT(codes.size(), 20u);
        ASSERT_TRUE(peer.Recv(kWait, &m));
        codes.push_back(m.code);
        if (m.code == 0x10) {
            EXPECT_EQ(m.fields[1].num, 0x00100002u);
            EXPECT_EQ(m.fields[2].bytes, stored.id);
            EXPECT_EQ(m.fields[5].text, u"hello");
        }
        if (m.code == 0x13) {
            EXPECT_EQ(m.fields[0].num, 0u);
        }
    }
    // The whole order is compared, so an extra, missing or misplaced message fails here even if
    // its fields were right.
    EXPECT_EQ(codes, (std::vector<u32>{0x14, 0x16, 0x11, 0x03, 0x10, 0x12, 0x13}));

    ASSERT_TRUE(peer.Send({0x0C, {Num(41), Num(2), Text(u"Bob")}}));
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x04u);
    EXPECT_EQ(m.fields[0].num, 41u);
    EXPECT_EQ(m.fields[1].text, u"long text");
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x03u);
    EXPECT_EQ(m.fields[0].num, 41u);
    EXPECT_EQ(m.fields[1].num, 6u);
    // A scripted reply replaces the built-in one.
    ASSERT_TRUE(peer.Send({0x09, {Num(42), Text(u"Cid"), Num(0), Bytes({})}}));
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x03u);
    EXPECT_EQ(m.fields[0].num, 77u);
    EXPECT_EQ(m.fields[1].num, 1u);
}

TEST_F(LsServerTest, LoginSendsTheAgreementAndTheMatrixCardAndRecordsTheLogout) {
    config_.login.account = u"alice";
    config_.login.password = u"pw";
    config_.login.agreement = 17;
    // Twelve bytes that read as the little-endian words 1, 2 and 3. The 0x22 must hand them back
    // unchanged.
    config_.login.matrixCells = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    Start();
    Peer peer;
    Open(peer);
    ASSERT_TRUE(peer.ReadKey(kWait));
    Identify(peer);
    Msg m;
    ASSERT_TRUE(peer.Recv(kWait, &m));
    ASSERT_EQ(m.code, 0x01u);
    u8 hash[20], proof[20];
    PasswordHash(u"alice", u"pw", hash);
    LoginProof(99, m.fields[0].num, hash, proof);
    ASSERT_TRUE(peer.Send({0x04, {Num(5), Num(99), Bytes(std::vector<u8>(proof, proof + 20)), Text(u"alice"),
                                  Text(u""), Text(u"")}}));
    std::vector<u32> codes;
    // With no login messages configured the login ends at 0x03, so this loop stops there rather
    // than at the 0x13 of the test above.
    while (codes.empty() || codes.back() != 0x03) {
        ASSERT_LT(codes.size(), 20u);
        ASSERT_TRUE(peer.Recv(kWait, &m));
        codes.push_back(m.code);
        if (m.code == 0x22) {
            // The 5 is the serial from the 0x04 request; both messages sent during the login must
            // carry it.
            EXPECT_EQ(m.fields[0].num, 5u);
            EXPECT_EQ(m.fields[1].bytes, config_.login.matrixCells);
        }
        if (m.code == 0x1B) {
            EXPECT_EQ(m.fields[0].num, 5u);
            EXPECT_EQ(m.fields[1].num, 17u);
            EXPECT_EQ(m.fields[2].num, 0u);
            EXPECT_EQ(m.fields[3].num, 0u);
        }
    }
    // The cells reach the login before the agreement version ends it.
    EXPECT_EQ(codes, (std::vector<u32>{0x14, 0x16, 0x11, 0x22, 0x1B, 0x03}));
    ASSERT_TRUE(peer.Send({0x0D, {Num(0)}}));
    Event e;
    EXPECT_TRUE(ServerWait(server_, {EventKind::Recv, Role::Auth, 0x0D}, kWait, &e));
}

// The handshake switches, as bytes on the wire.
TEST_F(LsServerTest, HandshakeFaultsOnTheWire) {
    struct Case {
        const char* name;
        // Each case builds its faults in a lambda called on the spot, so one switch is set and the
        // others keep their defaults.
        Faults faults;
        // Sizes as the server wrote them. In key-with-message the 22-byte key answer and the
        // 18-byte link start share one write: a 2-byte code and four 4-byte numbers make 18. In
        // byte-at-a-time the same 22 bytes go out as 22 writes of one byte.
        std::vector<size_t> writes;  // sizes of the first writes
        u8 type, length;             // the first two bytes
    } cases[] = {
        {"key-len-21", [] { Faults f; f.keyLen21 = true; return f; }(), {21}, 1, 21},
        {"key-len-23", [] { Faults f; f.keyLen23 = true; return f; }(), {23}, 1, 23},
        {"key-split", [] { Faults f; f.keySplit = true; return f; }(), {10, 12}, 1, 22},
        {"notice", [] { Faults f; f.notice = 0x1234; return f; }(), {6}, 2, 6},
        {"key-with-message", [] { Faults f; f.keyWithMessage = true; return f; }(), {22 + 18}, 1, 22},
        {"byte-at-a-time", [] { Faults f; f.byteAtATime = true; return f; }(),
         std::vector<size_t>(22, 1), 1, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.faults);
        Peer peer;
        Open(peer);
        size_t total = 0;
        // TCP is a byte stream, so the peer cannot tell how the bytes were split over writes. The
        // peer therefore reads the total and checks the contents, while the split itself is
        // checked from the server's Write events.
        for (size_t w : c.writes) total += w;
        std::vector<u8> wire;
        ASSERT_TRUE(peer.ReadRaw(total, kWait, &wire));
        EXPECT_EQ(wire[0], c.type);
        EXPECT_EQ(wire[1], c.length);
        Event key;
        // Needed for its connection number, which picks out this connection's writes.
        ASSERT_TRUE(ServerWait(server_, {EventKind::KeyAgreed}, kWait, &key));
        std::vector<size_t> sizes;
        for (const auto& w : Writes(key.conn, c.writes.size())) sizes.push_back(w.size());
        EXPECT_EQ(sizes, c.writes);
        if (c.type == 2) {
            // The notice is a type byte, a length byte of 6 and a 4-byte little-endian value, here
            // 0x1234.
            EXPECT_EQ(LeGet32(&wire[2]), 0x1234u);
        }
        ServerStop(server_);
        // The next round's Start sets it again, but after the last round TearDown would otherwise
        // stop the same server twice.
        server_ = nullptr;
    }
}

TEST_F(LsServerTest, KeyWithMessageCarriesTheLinkStart) {
    Faults f;
    f.keyWithMessage = true;
    Start(f);
    Peer peer;
    Open(peer);
    ASSERT_TRUE(peer.ReadKey(kWait));
    Msg m;
    // Read before Identify has sent anything: with this fault the link start arrives with the key
    // answer and does not wait for the client's opening messages.
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x01u);
    // The link start is not sent twice.
    Identify(peer);
    // If Identify brought on a second link start, it would arrive ahead of this keepalive's echo
    // and be read as 0x01.
    ASSERT_TRUE(peer.Send({0x00, {Num(1)}}));
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x00u);
}

// Each block runs its own server with one fault. Start replaces server_ right after the ServerStop
// before it, and the last block leaves its server for TearDown.
TEST_F(LsServerTest, TransportFaults) {
    {
        Faults f;
        f.dropAtOnce = true;
        Start(f);
        Peer peer;
        Open(peer);
        EXPECT_TRUE(peer.WaitClosed(kWait));
        // A wait of 0 just looks at the log. The connection has already been seen to close, so
        // there is nothing further to wait for.
        EXPECT_FALSE(ServerWait(server_, {EventKind::KeyAgreed}, 0));
        ServerStop(server_);
    }
    {
        Faults f;
        f.dropAfterHandshake = true;
        Start(f);
        Peer peer;
        Open(peer);
        ASSERT_TRUE(peer.ReadKey(kWait));
        EXPECT_TRUE(peer.WaitClosed(kWait));
        ServerStop(server_);
    }
    {
        Faults f;
        f.dropAfterMessage = 2;
        Start(f);
        Peer peer;
        Open(peer);
        ASSERT_TRUE(peer.ReadKey(kWait));
        Identify(peer);  // the second message closes, unanswered
        EXPECT_TRUE(peer.WaitClosed(kWait));
        // Sent events stand for messages, not for the key answer, which had to go out for ReadKey
        // to succeed. None may appear, as the link start would have answered the second message.
        for (const Event& e : ServerEvents(server_)) EXPECT_NE(e.kind, EventKind::Sent);
        ServerStop(server_);
    }
    {
        Faults f;
        f.delayMs = 40;
        Start(f);
        Peer peer;
        Open(peer);
        ASSERT_TRUE(peer.ReadKey(kWait));
        Event key, write;
        ASSERT_TRUE(ServerWait(server_, {EventKind::KeyAgreed}, kWait, &key));
        ASSERT_TRUE(ServerWait(server_, {EventKind::Write}, kWait, &write));
        // Both times come from the server's own log, so a slow peer cannot disturb them. There is
        // no upper limit, since on a busy machine the write may come much later than 40 ms.
        EXPECT_GE(write.timeMs, key.timeMs + 40);  // never earlier
    }
}

TEST_F(LsServerTest, MessageFaultsOnTheWire) {
    struct Case {
        const char* name;
        Faults faults;
        Role role;
        // Little-endian values set wrong on purpose. The unknown code reads 0x7FFF; bad-count
        // announces 0x1001 or 4097 bytes, one more than the 4096 a chunk may hold; the string
        // lengths read 0x0800 or 2048 for auth and 0x0100 or 256 for game. The cut-short link
        // start stops after 9 of its 18 bytes.
        std::vector<u8> head;  // the first decrypted bytes
        // True just for cut-short: there the rest of the message never comes, and the server
        // closes the connection after the fragment.
        bool closes;
    } cases[] = {
        {"unknown-code", [] { Faults f; f.unknownCode = true; return f; }(), Role::Auth,
         {0xFF, 0x7F, 0, 0, 0, 0}, false},
        {"bad-count", [] { Faults f; f.badCount = true; return f; }(), Role::Auth, {0x17, 0, 0x01, 0x10}, false},
        {"bad-array-count", [] { Faults f; f.badArrayCount = true; return f; }(), Role::Auth,
         {0x1A, 0, 1, 0, 0, 0, 12}, false},
        {"bad-string-length", [] { Faults f; f.badStringLength = true; return f; }(), Role::Auth,
         {0x04, 0, 1, 0, 0, 0, 0x00, 0x08}, false},
        {"bad-string-length game", [] { Faults f; f.badStringLength = true; return f; }(), Role::Game,
         {0x0F, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x01}, false},
        {"cut-short", [] { Faults f; f.cutShort = true; return f; }(), Role::Auth,
         {0x01, 0, 0x34, 0x12, 0xED, 0x5E, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both roles get the same faults, so the role in the case decides which of them is
        // exercised, simply by the hello that Open sends.
        Start(c.faults, c.faults);
        Peer peer;
        Open(peer, c.role);
        ASSERT_TRUE(peer.ReadKey(kWait));
        std::vector<u8> head;
        // Takes the decrypted bytes as they are. Recv would try to decode them by the message
        // tables, which these messages break.
        ASSERT_TRUE(peer.RecvPlain(c.head.size(), kWait, &head));
        EXPECT_EQ(head, c.head);
        if (c.closes) {
            EXPECT_TRUE(peer.WaitClosed(kWait));
        }
        ServerStop(server_);
        server_ = nullptr;
    }
}

TEST_F(LsServerTest, FaultsOfOneConnectionLeaveTheOthers) {
    Start();
    Faults f;
    f.dropAtOnce = true;
    // Set after Start and before the first connection, because ordinals count the role's
    // connections from 1 as they arrive.
    ServerSetFaults(server_, Role::Auth, 2, f);
    // The peers connect one after another, so i equals the ordinal: the second is dropped, while
    // the first and the third still get their key.
    for (int i = 1; i <= 3; ++i) {
        Peer peer;
        Open(peer);
        if (i == 2) {
            EXPECT_TRUE(peer.WaitClosed(kWait));
        } else {
            EXPECT_TRUE(peer.ReadKey(kWait)) << i;
        }
    }
}

TEST(LsFaults, ParsesRolesConnectionsAndValues) {
    Role role;
    u32 ordinal;
    // One Faults is passed to several calls: FaultParse sets the named switch and keeps the
    // others, whereas role and ordinal are written anew each time, as the return from game and 2
    // to auth and 0 shows.
    Faults f;
    std::string error;
    ASSERT_TRUE(FaultParse("game#2:delay=30", &role, &ordinal, &f, &error)) << error;
    EXPECT_EQ(role, Role::Game);
    EXPECT_EQ(ordinal, 2u);
    EXPECT_EQ(f.delayMs, 30u);
    ASSERT_TRUE(FaultParse("key-split", &role, &ordinal, &f, &error));
    EXPECT_EQ(role, Role::Auth);
    EXPECT_EQ(ordinal, 0u);
    EXPECT_TRUE(f.keySplit);
    EXPECT_EQ(f.delayMs, 30u);  // switches add up
    ASSERT_TRUE(FaultParse("file#1:bad-crc=2", &role, &ordinal, &f, &error)) << error;
    EXPECT_EQ(role, Role::File);
    EXPECT_EQ(f.fileBadCrc, 2u);
    // In order: an unknown switch, a missing value, a value for a switch that takes none, an
    // unknown role, an ordinal of zero, and a value that is no number.
    for (const char* bad : {"nothing", "delay", "key-split=1", "mars:key-split", "auth#0:key-split", "delay=x"})
        EXPECT_FALSE(FaultParse(bad, &role, &ordinal, &f, &error)) << bad;
    // The world's faults belong to the game connection, and the help lists them.
    Faults w;
    ASSERT_TRUE(FaultParse("world:hostile", &role, &ordinal, &w, &error)) << error;
    EXPECT_EQ(role, Role::Game);
    EXPECT_TRUE(w.worldHostile);
    ASSERT_TRUE(FaultParse("world:drop-in-world", &role, &ordinal, &w, &error)) << error;
    EXPECT_TRUE(w.worldDropInWorld);
    // A general connection switch is accepted behind "world:" as well and lands on the game role,
    // so the prefix is not limited to the world's own switches.
    ASSERT_TRUE(FaultParse("world:drop-at-once", &role, &ordinal, &w, &error)) << error;
    EXPECT_EQ(role, Role::Game);
    EXPECT_TRUE(w.dropAtOnce);
    const std::string help = FaultHelp();
    EXPECT_NE(help.find("hostile"), std::string::npos);
    EXPECT_NE(help.find("drop-in-world"), std::string::npos);
}

}  // namespace

namespace {

// Adds an account with two characters, and helpers that log in and collect answers. Tests read the
// account's state back either through a second login or straight from the server with
// ServerCharacters.
class LsCharacterTest : public LsServerTest {
protected:
    void SetUp() override {
        LsServerTest::SetUp();
        config_.login.account = u"Alice";
        config_.login.password = u"pw";
        LoginCharacter one, two;
        one.name = u"Test One";
        two.name = u"Test Two";
        // The order counts: the server lists the characters in this order at login, and tests
        // compare whole lists or use the index.
        config_.login.characters = {one, two};
        config_.login.playKey.assign(16, 0x5A);
        config_.login.territory = 3;
        config_.login.accountValue = 0x1234;
    }
    // Logs in on a new connection; the characters the server listed.
    std::vector<std::u16string> Login(Peer& peer) {
        Open(peer);
        // EXPECT_ and not ASSERT_, because a fatal assertion returns without a value and so
        // compiles only in functions returning void. The same holds for the other helpers here
        // that return something.
        EXPECT_TRUE(peer.ReadKey(kWait));
        Identify(peer);
        Msg m;
        EXPECT_TRUE(peer.Recv(kWait, &m));
        u8 hash[20], proof[20];
        PasswordHash(u"alice", u"pw", hash);
        LoginProof(99, m.fields[0].num, hash, proof);
        EXPECT_TRUE(peer.Send({0x04, {Num(5), Num(99), Bytes(std::vector<u8>(proof, proof + 20)), Text(u"alice"),
                                      Text(u""), Text(u"")}}));
        std::vector<std::u16string> names;
        // Collects names until the login's closing 0x03, which leaves the next request's answer as
        // the next thing to read. A timeout also ends the loop and gives a short list, so tests
        // that depend on the login compare the result.
        while (peer.Recv(kWait, &m) && m.code != 0x03)
            if (m.code == 0x07) names.push_back(m.fields[3].text);
        return names;
    }
    // Gathers one request's answers up to and including the 0x03 that ends them. After a timeout
    // or 8 messages it returns what it has, so callers check the size before they index.
    std::vector<Msg> Until03(Peer& peer) {
        std::vector<Msg> out;
        Msg m;
        while (out.size() < 8 && peer.Recv(kWait, &m)) {
            out.push_back(m);
            if (m.code == 0x03) break;
        }
        return out;
    }
};

TEST_F(LsCharacterTest, PlayAnswersTheKeyThisServerAndSuccess) {
    Start();
    Peer peer;
    ASSERT_EQ(Login(peer), (std::vector<std::u16string>{u"Test One", u"Test Two"}));
    ASSERT_TRUE(peer.Send({0x0A, {Num(7), Text(u"Test Two")}}));
    const std::vector<Msg> got = Until03(peer);
    // Three messages answer one request: the play key in 0x11, the server's address in 0x08, and
    // the result in 0x03.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 0x11u);
    EXPECT_EQ(got[0].fields[0].num, 7u);
    EXPECT_EQ(got[0].fields[6].bytes, std::vector<u8>(16, 0x5A));
    EXPECT_EQ(got[1].code, 0x08u);
    EXPECT_EQ(got[1].fields[1].num, 3u);
    const std::vector<u8>& a = got[1].fields[2].bytes;
    ASSERT_EQ(a.size(), 24u);
    // Unlike the message numbers, the port is stored high byte first, at offsets 2 and 3: port
    // 8080 would be 0x1F, 0x90. The four bytes of the IPv4 address follow it.
    EXPECT_EQ((u32(a[2]) << 8) | a[3], ServerPort(server_));
    EXPECT_EQ(std::vector<u8>(a.begin() + 4, a.begin() + 8), (std::vector<u8>{127, 0, 0, 1}));
    EXPECT_EQ(got[2].fields[1].num, 0u);
}

// With the world scenario on, both requests for a game server (0x29, and
// 0x25 for a map of server kind 2) name the world's token and map.
TEST_F(LsCharacterTest, BothGameServerRequestsNameTheWorld) {
    WorldScenario world;
    world.enabled = true;
    world.token = 0x7E58;
    world.mapId = 5;
    Start();
    // Applied to the running server, as an alternative to setting config_.world before Start. It
    // has to be in place before the first request, since the answer takes its token and map from
    // it.
    ServerSetWorldScenario(server_, world);
    Peer auth;
    ASSERT_EQ(Login(auth).size(), 2u);
    // 0x25 ends with the 16 bytes of a key where 0x29 has a number.
    for (const u32 code : {0x29u, 0x25u}) {
        // The last field's type has to match the code's layout, or the peer could not encode the
        // request.
        const Field last = code == 0x25 ? Bytes(std::vector<u8>(16, 0)) : Num(0);
        ASSERT_TRUE(auth.Send({code, {Num(4), Num(2), Num(5), Num(0), Num(0), last}}));
        Msg m;
        ASSERT_TRUE(auth.Recv(kWait, &m)) << code;
        ASSERT_EQ(m.code, 0x09u) << code;
        EXPECT_EQ(m.fields[1].num, world.token) << code;
        EXPECT_EQ(m.fields[2].num, world.mapId) << code;
    }
}

// Creation: the default map's play request names the creation connection,
// which is greeted with the agent, its inventory and preview items; a taken
// name is refused, a free one made and joined to the account, and the
// connection ends. The use-character switch answers with its result alone.
TEST_F(LsCharacterTest, CreationPlaysOnTheConnectionItsTokenNames) {
    CreationScenario creation;
    creation.enabled = true;
    creation.agent = 9;
    // The third value is the item's type. The first item leaves it out and is sent as 2, the
    // second sets 24, which is what the types list checks further down.
    creation.items = {{501, 14630}, {502, 14631, 24}};
    creation.taken = {u"Taken"};
    creation.useResult = 7;
    Start();
    ServerSetCreationScenario(server_, creation);
    Peer auth;
    ASSERT_EQ(Login(auth).size(), 2u);
    ASSERT_TRUE(auth.Send({0x29, {Num(4), Num(11), Num(0), Num(0), Num(0), Num(0)}}));
    Msg m;
    ASSERT_TRUE(auth.Recv(kWait, &m));
    ASSERT_EQ(m.code, 0x09u);
    EXPECT_EQ(m.fields[1].num, creation.token);

    Peer game;
    ASSERT_TRUE(game.Connect(ServerPort(server_)));
    const u8 account[16] = {1}, play[16] = {2};
    std::vector<u8> hello = Peer::GameHello(account, play);
    // The token goes into the hello at offset 12. It is the same value the auth connection was
    // just given in 0x09, and it is how the server knows that this game connection is for
    // creation.
    LePut32(&hello[12], creation.token);
    ASSERT_TRUE(game.SendRaw(hello));
    game.UseGameTables();
    ASSERT_TRUE(game.SendKey(config_.keys.keyBlock));
    ASSERT_TRUE(game.ReadKey(kWait));
    ASSERT_TRUE(game.Send({0x0B, {Num(40)}}));
    std::vector<u32> codes, types;
    u32 infos = 0;
    // Reads the greeting up to its last message, 185. When the loop ends there, m still holds that
    // 185, and the profession check below relies on it.
    while (game.Recv(kWait, &m)) {
        codes.push_back(m.code);
        if (m.code == 355) types.push_back(m.fields[2].num);
        // The items come whole (general and info), as a character wears only those.
        if (m.code == 357 && m.fields[2].num == 1) ++infos;
        if (m.code == 185) break;
    }
    // After the general messages, each of the two items brings 355, 357 and 322, in the order the
    // scenario lists them; 185 closes the greeting.
    const std::vector<u32> greeting = {0x0D, 0x0E, 0x0F, 397, 412, 90, 328, 323, 355, 357, 322, 355, 357, 322, 185};
    EXPECT_EQ(codes, greeting);
    EXPECT_EQ(types, (std::vector<u32>{2, 24}));
    EXPECT_EQ(infos, 2u);
    EXPECT_EQ(m.fields[0].num, 9u) << "the profession names the creation agent";

    std::vector<u8> record(8, 0);
    // The first byte of the record, 0x21, is the mark to look for later. The new character's
    // summary must carry it at offset 8 as a little-endian word, which is why at least 12 bytes
    // are required there.
    record[0] = 0x21;
    ASSERT_TRUE(game.Send({145, {Text(u"Taken"), Bytes(record)}}));
    ASSERT_TRUE(game.Recv(kWait, &m));
    EXPECT_EQ(m.code, 398u);
    EXPECT_EQ(m.fields[0].num, creation.takenCode);
    // Sent on the same connection, so a refused name must leave it open for another try. The
    // connection closes after the success.
    ASSERT_TRUE(game.Send({145, {Text(u"New One"), Bytes(record)}}));
    ASSERT_TRUE(game.Recv(kWait, &m));
    ASSERT_EQ(m.code, 395u);
    EXPECT_EQ(m.fields[1].text, u"New One");
    ASSERT_GE(m.fields[4].bytes.size(), 12u);
    EXPECT_EQ(LeGet32(m.fields[4].bytes.data() + 8), 0x21u) << "the summary carries the appearance";
    EXPECT_TRUE(game.WaitClosed(kWait));
    const std::vector<LoginCharacter> characters = ServerCharacters(server_);
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_EQ(characters[2].name, u"New One");

    ASSERT_TRUE(auth.Send({0x0A, {Num(8), Text(u"New One")}}));
    const std::vector<Msg> got = Until03(auth);
    // With useResult set, the answer is a single 0x03 with that result. The 0x11 and 0x08 that
    // normally come before it are absent.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fields[1].num, 7u);
}

// A character's summary, sent as the player leaves the world, is what the
// account keeps for that character; a name the account lacks is refused and
// changes nothing.
TEST_F(LsCharacterTest, ASummaryReplacesTheCharactersBytesAndAnUnknownNameIsRefused) {
    struct Case {
        std::u16string name;
        u32 result;
        // Both characters are checked in each case, so a summary stored under the wrong character
        // fails, and so does one stored for an unknown name.
        std::vector<u8> one, two;  // the characters' bytes after it
    };
    const std::vector<u8> summary = {6, 0, 0, 0, 0x21, 0x43, 0, 0};
    const Case cases[] = {
        {u"Test Two", 0, {}, summary},
        {u"Nobody", 5, {}, {}},
    };
    for (const Case& c : cases) {
        // A new server per case starts again from config_, so the summary stored by the first case
        // is gone when the second expects both characters empty.
        Start();
        Peer auth;
        ASSERT_EQ(Login(auth).size(), 2u);
        ASSERT_TRUE(auth.Send({0x09, {Num(9), Text(c.name), Num(u32(summary.size())), Bytes(summary)}}));
        const std::vector<Msg> got = Until03(auth);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].fields[0].num, 9u);
        // Copies the UTF-16 name character by character for the failure message, which works
        // because the names here are plain ASCII.
        EXPECT_EQ(got[0].fields[1].num, c.result) << std::string(c.name.begin(), c.name.end());
        const std::vector<LoginCharacter> characters = ServerCharacters(server_);
        ASSERT_EQ(characters.size(), 2u);
        EXPECT_EQ(characters[0].appearance, c.one);
        EXPECT_EQ(characters[1].appearance, c.two);
        ServerStop(server_);
        server_ = nullptr;
    }
}

// Each request is checked twice: by its result, and by the names a second connection receives at
// login while the first is still open. Deleting an unknown name counts as success and changes
// nothing, as the last case shows.
TEST_F(LsCharacterTest, DeleteAndRenameChangeTheListTheNextLoginSees) {
    struct Case {
        Msg request;
        std::vector<std::u16string> after;
    };
    const Case cases[] = {
        {{0x07, {Num(8), Text(u"Test One")}}, {u"Test Two"}},
        {{0x2A, {Num(9), Text(u"Test Two"), Text(u"New Name")}}, {u"Test One", u"New Name"}},
        {{0x37, {Num(9), Text(u"Test One"), Text(u"Paid Name")}}, {u"Paid Name", u"Test Two"}},
        {{0x07, {Num(8), Text(u"Nobody")}}, {u"Test One", u"Test Two"}},
    };
    for (const Case& c : cases) {
        Start();
        Peer peer;
        Login(peer);
        ASSERT_TRUE(peer.Send(c.request));
        const std::vector<Msg> got = Until03(peer);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].fields[0].num, c.request.fields[0].num);
        EXPECT_EQ(got[0].fields[1].num, 0u);
        Peer again;
        EXPECT_EQ(Login(again), c.after) << MsgText(c.request);
        ServerStop(server_);
        server_ = nullptr;
    }
}

TEST_F(LsCharacterTest, AccountValueAndScriptedFailures) {
    // A scripted reply takes the place of the built-in handling, so the delete request gets 41 and
    // no character is removed. The login at the end confirms that both are still there.
    config_.auth.replies[0x07] = {Msg{0x03, {Num(kReplySerial), Num(41)}}};
    Start();
    Peer peer;
    Login(peer);
    ASSERT_TRUE(peer.Send({0x35, {Num(11)}}));
    std::vector<Msg> got = Until03(peer);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 0x26u);
    EXPECT_EQ(got[0].fields[1].num, 0x1234u);
    EXPECT_EQ(got[1].fields[0].num, 11u);
    ASSERT_TRUE(peer.Send({0x07, {Num(12), Text(u"Test One")}}));
    got = Until03(peer);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fields[0].num, 12u);
    EXPECT_EQ(got[0].fields[1].num, 41u);
    Peer again;
    EXPECT_EQ(Login(again).size(), 2u) << "a scripted failure changes nothing";
}

// The account's server data comes up in pieces; the last piece is answered
// once, and the next login hands the data back.
TEST_F(LsCharacterTest, UploadedServerDataIsAnsweredWhenWholeAndComesBackAtTheNextLogin) {
    Start();
    Peer peer;
    Login(peer);
    // 700 bytes are sent as 512 and 188, so neither piece is the whole and the server has to join
    // them. The values run through i * 7 modulo 256, so pieces put together in the wrong order
    // would show.
    std::vector<u8> data(700);
    for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i * 7);
    ASSERT_TRUE(peer.Send({0x21, {Num(21), Num(u32(data.size()))}}));
    ASSERT_TRUE(peer.Send({0x20, {Num(21), Num(512), Bytes(std::vector<u8>(data.begin(), data.begin() + 512))}}));
    ASSERT_TRUE(peer.Send({0x20, {Num(21), Num(188), Bytes(std::vector<u8>(data.begin() + 512, data.end()))}}));
    // A second request serves as a marker. Had the upload gone unanswered, the first messages read
    // would be this request's 0x26 and its 0x03 with serial 22, and not the single 0x03 with
    // serial 21.
    ASSERT_TRUE(peer.Send({0x35, {Num(22)}}));
    const std::vector<Msg> got = Until03(peer);
    ASSERT_EQ(got.size(), 1u) << "the upload's answer comes before the next request's";
    EXPECT_EQ(got[0].fields[0].num, 21u);
    EXPECT_EQ(got[0].fields[1].num, 0u);
    // This login is written out because the Login helper drops the 0x16, the message that brings
    // the stored data back.
    Peer again;
    Open(again);
    ASSERT_TRUE(again.ReadKey(kWait));
    Identify(again);
    Msg m;
    ASSERT_TRUE(again.Recv(kWait, &m));
    u8 hash[20], proof[20];
    PasswordHash(u"alice", u"pw", hash);
    LoginProof(99, m.fields[0].num, hash, proof);
    ASSERT_TRUE(again.Send({0x04, {Num(5), Num(99), Bytes(std::vector<u8>(proof, proof + 20)), Text(u"alice"),
                                   Text(u""), Text(u"")}}));
    std::vector<u8> back;
    // The 0x16 belongs to the login's messages and has to be caught before the closing 0x03; its
    // third field holds the bytes.
    while (again.Recv(kWait, &m) && m.code != 0x03)
        if (m.code == 0x16) back = m.fields[2].bytes;
    EXPECT_EQ(back, data);
}

}  // namespace

namespace {

// Adds a matrix card answer and two helpers for requests that end in one result. Its tests, the
// store's included, run on top of the login from LsCharacterTest.
class LsAccountTest : public LsCharacterTest {
protected:
    void SetUp() override {
        LsCharacterTest::SetUp();
        config_.login.matrixAnswer = u"123456789";
        config_.login.matrixBadCode = 6;
    }
    // Builds the 0x05 request that changes the account name. The proof covers the given password,
    // so a wrong one yields a well-formed message that the server must refuse for its proof alone.
    // The 31 is sent along because the server needs it to check the proof.
    Msg Change(u32 serial, const std::u16string& password, const std::u16string& name) {
        u8 hash[20], proof[20];
        PasswordHash(u"alice", password, hash);
        // Uses the configured challenge directly, as no 0x01 is at hand here; it is the value the
        // server sent during the login.
        LoginProof(31, config_.auth.challenge, hash, proof);
        return {0x05, {Num(serial), Num(31), Bytes(std::vector<u8>(proof, proof + 20)), Bytes(std::vector<u8>(20, 1)),
                       Text(name)}};
    }
    // The result word of the one 0x03 answering the request.
    u32 Answer(Peer& peer, const Msg& request) {
        EXPECT_TRUE(peer.Send(request));
        const std::vector<Msg> got = Until03(peer);
        EXPECT_EQ(got.size(), 1u) << MsgText(request);
        // A failed EXPECT_ does not stop the function, so this keeps got[0] from being read when
        // the count is wrong. The ~0u matches no result the tests expect and makes the caller's
        // comparison fail too.
        if (got.size() != 1) return ~0u;
        EXPECT_EQ(got[0].fields[0].num, request.fields[0].num);
        return got[0].fields[1].num;
    }
};

TEST_F(LsAccountTest, AccountRequestsAreAnsweredAsTheAccountSays) {
    const std::vector<std::u16string> address = {u"1 Road", u"", u"Town", u"State", u"12345", u"Land", u"x"};
    Msg addressMsg{0x28, {Num(14)}};
    // Seven lines follow the serial, so the request has eight fields. The empty second line must
    // come back as an empty line in ServerLastAddress and not be dropped.
    for (const std::u16string& line : address) addressMsg.fields.push_back(Text(line));
    struct Case {
        const char* what;
        Msg request;
        u32 result;
    };
    const Case cases[] = {
        {"the card's nine characters", {0x32, {Num(10), Text(u"123456789")}}, 0},
        {"an empty answer", {0x32, {Num(10), Text(u"")}}, 6},
        {"a wrong answer gets the chosen code", {0x32, {Num(11), Text(u"123456780")}}, 6},
        {"the validation mail", {0x17, {Num(12)}}, 0},
        {"the address", addressMsg, 0},
        {"an address change with a bad proof", Change(15, u"wrong", u"bob@example.invalid"), 5},
    };
    Start();
    Peer peer;
    Login(peer);
    // All cases run in order on one login. The address change with the wrong password comes last,
    // so the name check below sees the state right after the refusal, before the accepted change
    // is sent.
    for (const Case& c : cases) EXPECT_EQ(Answer(peer, c.request), c.result) << c.what;
    EXPECT_EQ(ServerLastAddress(server_), address);
    EXPECT_EQ(ServerAccountName(server_), u"Alice") << "a refused change keeps the name";
    EXPECT_EQ(Answer(peer, Change(16, u"pw", u"bob@example.invalid")), 0u);
    EXPECT_EQ(ServerAccountName(server_), u"bob@example.invalid");
}

// The friends list's changes are taken; a friend who is online says so once
// added. The last field names the contact in both requests.
TEST_F(LsAccountTest, FriendsAreTakenAndAnOnlineFriendComesOnline) {
    config_.login.friendsOnline = {u"Iris Cole"};
    struct Case {
        const char* what;
        Msg request;
        // Whether a 0x0B must follow. It takes both an online name and a 1 in the second field:
        // the same name with a 2 brings none.
        bool online;
    };
    const Case cases[] = {
        {"an online friend added", {0x0C, {Num(20), Num(1), Text(u"Iris Cole")}}, true},
        {"an offline friend added", {0x0C, {Num(21), Num(1), Text(u"Bram Hollow")}}, false},
        {"an online name ignored", {0x0C, {Num(22), Num(2), Text(u"Iris Cole")}}, false},
        {"a friend removed by both names", {0x1A, {Num(23), Num(0), Text(u"Iris"), Text(u"Iris Cole")}}, false},
    };
    Start();
    Peer peer;
    Login(peer);
    for (const Case& c : cases) {
        ASSERT_TRUE(peer.Send(c.request)) << c.what;
        const std::vector<Msg> got = Until03(peer);
        ASSERT_EQ(got.size(), 2u) << c.what;
        EXPECT_EQ(got[0].code, 0x0Au) << c.what;
        EXPECT_EQ(got[0].fields[0].num, c.request.fields[0].num) << c.what;
        EXPECT_EQ(got[0].fields[1].num, c.request.fields[1].num) << c.what;
        // Takes the last field instead of a fixed index, because 0x0C has three fields and 0x1A
        // has four, with the contact's full name at the end of both.
        EXPECT_EQ(got[0].fields[2].text, c.request.fields.back().text) << c.what;
        EXPECT_EQ(got[1].fields[1].num, 0u) << c.what;
        // The 0x0B comes after the 0x03 that ends the answer, so Until03 does not collect it. It
        // has to be read here, or it would be taken for the start of the next case's answer.
        if (c.online) {
            Msg m;
            ASSERT_TRUE(peer.Recv(kWait, &m)) << c.what;
            EXPECT_EQ(m.code, 0x0Bu) << c.what;
            EXPECT_EQ(m.fields[0].num, 1u) << "online: " << c.what;
            EXPECT_EQ(m.fields[1].text, u"Iris Cole") << c.what;
        }
    }
    // Nothing more came: the next answer is the next request's.
    EXPECT_EQ(Answer(peer, {0x17, {Num(30)}}), 0u);
}

TEST_F(LsAccountTest, TheFaultSwitchFailsEveryAccountRequest) {
    Faults f;
    f.failAccount = 9;
    Start(f);
    Peer peer;
    Login(peer);
    // The three requests would succeed without the switch: the card answer is right and the proof
    // is made with the real password. The 9 can therefore come from nowhere but the fault.
    for (const Msg& request : {Msg{0x32, {Num(1), Text(u"123456789")}}, Msg{0x17, {Num(2)}},
                               Change(3, u"pw", u"bob@example.invalid")})
        EXPECT_EQ(Answer(peer, request), 9u) << MsgText(request);
    EXPECT_EQ(ServerAccountName(server_), u"Alice");
    Role role;
    u32 ordinal = 0;
    Faults parsed;
    std::string error;
    ASSERT_TRUE(FaultParse("fail-account=7", &role, &ordinal, &parsed, &error)) << error;
    EXPECT_EQ(parsed.failAccount, 7u);
}

// District counts: 0x0B gets the table's pairs in 0x1A, then 0x03; the
// fault switch sends indices past the table and the largest count a pair holds.
TEST_F(LsAccountTest, DistrictCountsComeFromTheTableOrTheFaultSwitch) {
    std::string error;
    LoginScenario parsed;
    ASSERT_TRUE(AccountsParse("a.ini", "[Account]\nEmail=alice\nPassword=pw\nDistricts=0:3, 2:1\n", &parsed, &error))
        << error;
    EXPECT_EQ(parsed.districtCounts, (std::vector<std::pair<u32, u32>>{{0, 3}, {2, 1}}));
    // The first text lacks the colon between index and count; the second has a count of 256, one
    // more than the 255 a pair can hold.
    for (const char* bad : {"0-3", "0:256"}) {
        const std::string text = std::string("[Account]\nEmail=alice\nPassword=pw\nDistricts=") + bad + "\n";
        EXPECT_FALSE(AccountsParse("a.ini", text, &parsed, &error)) << bad;
    }
    // Taken after the two refused texts were parsed into the same object, so this also depends on
    // a failed parse leaving the earlier pairs in place.
    config_.login.districtCounts = parsed.districtCounts;
    struct Case {
        bool fault;
        // The 0x1A fields after the serial: the number of pairs, then index and count for each.
        // {2, 0, 3, 2, 1} is two pairs, index 0 with 3 and index 2 with 1; the fault sends three,
        // (0, 255), (11, 7) and (255, 9).
        std::vector<u32> pairs;
    };
    for (const Case& c : {Case{false, {2, 0, 3, 2, 1}}, Case{true, {3, 0, 255, 11, 7, 255, 9}}}) {
        Faults f;
        f.badDistricts = c.fault;
        Start(f);
        Peer peer;
        Login(peer);
        ASSERT_TRUE(peer.Send({0x0B, {Num(40), Num(1), Num(0), Num(100)}}));
        const std::vector<Msg> got = Until03(peer);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].code, 0x1Au);
        std::vector<u32> fields;
        for (const Field& field : got[0].fields) fields.push_back(field.num);
        ASSERT_FALSE(fields.empty());
        EXPECT_EQ(fields[0], 40u);
        EXPECT_EQ(std::vector<u32>(fields.begin() + 1, fields.end()), c.pairs) << c.fault;
        EXPECT_EQ(got[1].fields[0].num, 40u);
        EXPECT_EQ(got[1].fields[1].num, 0u);
        ServerStop(server_);
        // Without this, TearDown would stop the last round's server a second time.
        server_ = nullptr;
    }
    Role role;
    u32 ordinal = 0;
    Faults switched;
    ASSERT_TRUE(FaultParse("bad-districts", &role, &ordinal, &switched, &error)) << error;
    EXPECT_TRUE(switched.badDistricts);
}

}  // namespace

namespace {

// The store role: opening answers the scenario's result, the catalogue its
// entries and end, ending the store is answered and counted; store-silent
// answers none of them.
TEST_F(LsAccountTest, StoreOpensServesTheCatalogueAndEnds) {
    StoreEntry entry;
    entry.value = 3;
    config_.store.entries = {entry, entry};
    config_.store.end1 = 2;
    config_.store.end2 = 1;
    config_.store.openResult = 176;
    Start();
    Peer peer;
    Login(peer);
    EXPECT_EQ(Answer(peer, {0x1D, {Num(20), Num(77)}}), 176u);
    EXPECT_EQ(ServerStoreOpenValue(server_), 77u);
    ASSERT_TRUE(peer.Send({0x30, {Num(21)}}));
    std::vector<Msg> got;
    Msg m;
    // Expects two 0x23 entries and the closing 0x1D, so three messages. The limit of 4 leaves room
    // for one too many, which then fails the size check below.
    while (got.size() < 4 && peer.Recv(kWait, &m)) {
        got.push_back(m);
        if (m.code == 0x1D) break;
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 0x23u);
    EXPECT_EQ(got[0].fields[1].num, 3u);
    EXPECT_EQ(got[2].fields[1].num, 2u);
    EXPECT_EQ(got[2].fields[2].num, 1u);
    // Checked before the end request as well, so the 1 further down must come from that request
    // and not from opening the store or reading the catalogue.
    EXPECT_EQ(ServerStoreEnds(server_), 0u);
    EXPECT_EQ(Answer(peer, {0x2D, {Num(22)}}), 0u);
    EXPECT_EQ(ServerStoreEnds(server_), 1u);
}

TEST_F(LsAccountTest, StorePagesRequestsAreAnswered) {
    config_.store.paymentAccount = u"zq";
    config_.store.paymentPassword = u"pw";
    config_.store.linkFailure = 5;
    // The first two checks get the busy result 34 and nothing else; the third is answered in full
    // with 0x1E, 0x1F and 0x03.
    config_.store.busyChecks = 2;
    config_.store.prices = {0, 42, 1, 0x40a00000, 0, 0, 0, 0x40a00000};
    config_.store.kinds = {3, 1};
    config_.store.kindValues = {0xFFFFFFFF, 7};
    config_.store.phoneCountry = u"DE";
    config_.store.phoneText1 = u"Send KV";
    Start();
    Peer peer;
    Login(peer);
    // 0x1C, then the result.
    auto linked = [&](const Msg& request) {
        EXPECT_TRUE(peer.Send(request));
        const std::vector<Msg> got = Until03(peer);
        EXPECT_EQ(got.size(), 2u);
        // Returns the result word when the answer is exactly 0x1C and then 0x03, and otherwise
        // ~0u, which neither call below expects.
        return got.size() == 2 && got[0].code == 0x1C ? got[1].fields[1].num : ~0u;
    };
    EXPECT_EQ(linked({0x24, {Num(40), Text(u"zq"), Text(u"pw")}}), 0u) << "the payment account";
    EXPECT_EQ(linked({0x24, {Num(41), Text(u"zq"), Text(u"no")}}), 5u);
    const std::vector<u8> one{19, 0, 0, 0};
    const Msg check{0x2B, {Num(42), Num(1), Bytes(one), Num(1), Bytes({1, 0, 0, 0})}};
    EXPECT_EQ(Answer(peer, check), 34u) << "busy";
    EXPECT_EQ(Answer(peer, check), 34u) << "busy again";
    ASSERT_TRUE(peer.Send(check));
    std::vector<Msg> got;
    Msg m;
    while (got.size() < 3 && peer.Recv(kWait, &m)) got.push_back(m);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 0x1Eu);
    EXPECT_EQ(got[0].fields[3].num, 1u) << "the currency";
    EXPECT_EQ(got[1].code, 0x1Fu);
    EXPECT_EQ(got[1].fields[1].num, 2u);
    // The two lists go out as byte fields of 4-byte little-endian words: kind 3 becomes 3, 0, 0,
    // 0, and the value 0xFFFFFFFF becomes four bytes of 0xFF. The 2 in field 1 is how many there
    // are.
    EXPECT_EQ(got[1].fields[4].bytes, (std::vector<u8>{3, 0, 0, 0, 1, 0, 0, 0})) << "the kinds";
    EXPECT_EQ(got[1].fields[2].bytes, (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0})) << "their values";
    EXPECT_EQ(got[2].code, 0x03u);
    ASSERT_TRUE(peer.Send({0x34, {Num(43), Num(3), Num(0)}}));
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x24u);
    EXPECT_EQ(m.fields[3].text, u"DE");
    EXPECT_EQ(m.fields[4].text, u"Send KV");
}

TEST_F(LsAccountTest, StoreSilentAnswersNoStoreRequest) {
    Role role;
    u32 ordinal = 0;
    Faults f;
    std::string error;
    ASSERT_TRUE(FaultParse("store-silent", &role, &ordinal, &f, &error)) << error;
    EXPECT_TRUE(f.storeSilent);
    Start(f);
    Peer peer;
    Login(peer);
    ASSERT_TRUE(peer.Send({0x1D, {Num(30), Num(1)}}));
    ASSERT_TRUE(peer.Send({0x27, {Num(31)}}));
    ASSERT_TRUE(peer.Send({0x2D, {Num(32)}}));
    // The keepalive's echo comes back first: nothing of the store came before it.
    ASSERT_TRUE(peer.Send({0x00, {Num(1)}}));
    Msg m;
    ASSERT_TRUE(peer.Recv(kWait, &m));
    EXPECT_EQ(m.code, 0x00u);
    Event e;
    // The event shows that the server has taken in the end request, although nothing was sent back
    // for it.
    ASSERT_TRUE(ServerWait(server_, Match{EventKind::Recv, Role::Auth, 0x2D}, kWait, &e));
    EXPECT_EQ(ServerStoreEnds(server_), 1u) << "the end is still recorded";
}

}  // namespace

namespace {

// The trade partner on the world connection: placed beside the spawn once
// the map is live, then its answers to the client's trade messages in both
// scripts, with the refusal and the change-after-accept switches.
class LsTradeTest : public LsServerTest {
protected:
    void SetUp() override {
        LsServerTest::SetUp();
        config_.world.enabled = true;
        config_.world.mapId = 12;
        // The first spawn coordinate. The partner is expected at 250 on the same axis, which is
        // 150 away.
        config_.world.spawn[0] = 100;
        config_.world.player = 3;
        config_.world.agent = 30;
        partner_.enabled = true;
        partner_.goods = {{20, 77, 1, u"Thing", u"Mine"}, {21, 78, 2, u"Other", u""}};
        partner_.gold = 12500;
    }
    // A world connection whose map is live; -> the codes after the own
    // character's entry (401), up to the last of the partner's records.
    std::vector<u32> IntoTheWorld(Peer& game) {
        // Applied here and not in SetUp, so a test can still change partner_ up to this call.
        // Changes made afterwards do not reach the server.
        ServerSetTradePartnerScenario(server_, partner_);
        EXPECT_TRUE(game.Connect(ServerPort(server_)));
        const u8 account[16] = {1}, play[16] = {2};
        std::vector<u8> hello = Peer::GameHello(account, play);
        // The token at offset 12 ties the connection to the world, as it does for creation; the
        // map id follows at 16.
        LePut32(&hello[12], config_.world.token);
        LePut32(&hello[16], config_.world.mapId);
        EXPECT_TRUE(game.SendRaw(hello));
        game.UseGameTables();
        EXPECT_TRUE(game.SendKey(config_.keys.keyBlock));
        EXPECT_TRUE(game.ReadKey(kWait));
        EXPECT_TRUE(game.Send({151, {Bytes(std::vector<u8>(16, 0))}}));
        std::vector<u32> codes;
        Msg m;
        bool live = false;
        // Nothing is collected until 401 has been seen, and the 401 itself is left out. Code 32 is
        // skipped because the clock ticks by elapsed time and could turn up anywhere in the list.
        while (game.Recv(kWait, &m)) {
            if (m.code == 401) live = true;
            else if (live && m.code != 32) codes.push_back(m.code);
            if (m.code == 34 && m.fields[0].num == partner_.agent) {
                const std::vector<u8>& at = m.fields[4].bytes;
                float x = 0;
                // The size is checked before copying; with any other size x stays 0 and the
                // comparison with 250 fails. memcpy reads the float without breaking alignment or
                // aliasing rules.
                if (at.size() == 8) std::memcpy(&x, at.data(), 4);
                EXPECT_EQ(x, 250.0f) << "beside the spawn";
            }
            // Nine is the length of the list the first test expects for two goods, so changing
            // partner_.goods means changing this number too. If fewer arrive, Recv times out and
            // the short list is returned.
            if (live && codes.size() == 9) break;
        }
        return codes;
    }
    // The client sends m; -> the next n messages the server sends (the
    // world's clock left out), each as its code and field words.
    std::vector<std::vector<u32>> Answers(Peer& game, const Msg& m, size_t n) {
        EXPECT_TRUE(game.Send(m));
        std::vector<std::vector<u32>> out;
        Msg got;
        // Stops at n messages and leaves anything further unread. A surplus answer is not missed:
        // it becomes the first message of the next call and fails there.
        while (out.size() < n && game.Recv(kWait, &got)) {
            if (got.code == 32) continue;
            std::vector<u32> words{got.code};
            // Keeps just the number of each field, so text and byte contents are not compared by
            // these tests.
            for (const Field& f : got.fields) words.push_back(f.num);
            out.push_back(words);
        }
        return out;
    }
    using Words = std::vector<std::vector<u32>>;
    // What the partner puts up: one 4 per item with the first and third values of its goods entry,
    // then a 3 with its gold. It has to stay in step with goods and gold in SetUp.
    const Words offer_ = {{4, 20, 1}, {4, 21, 2}, {3, 12500}};
    TradePartnerScenario partner_;
};

TEST_F(LsTradeTest, ThePartnerStandsBesideTheSpawnWithTheRecordsOfItsGoods) {
    Start();
    Peer game;
    EXPECT_EQ(IntoTheWorld(game), (std::vector<u32>{89, 90, 34, 36, 355, 357, 318, 355, 357}));
}

// Plays whole trades step by step, comparing the answers to each message, then checks the server's
// record of the client's messages. Each case has its own server, so neither a trade nor the change
// switch carries over.
TEST_F(LsTradeTest, BothScriptsWithTheirSwitches) {
    struct Step {
        Msg sent;
        Words answers;
    };
    const Words lockAndEnd = {{1, 0}, {1, 3}, {9}};
    // The answer to an accept when the partner changes its mind: the accept is taken, {7} follows,
    // and the offer is sent anew. It happens once, so the second accept in that case gets
    // lockAndEnd.
    Words changed = {{1, 0}, {7}};
    changed.insert(changed.end(), offer_.begin(), offer_.end());
    Words asked = {{5, 7}};
    asked.insert(asked.end(), offer_.begin(), offer_.end());
    struct Case {
        const char* name;
        // The code of the message to refuse, with 0 for none. With 3, the submit is answered {1,
        // 1} in place of {1, 0}.
        u32 refuse;
        bool change;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the partner asks", 0, false,
         {{{0, {Num(7)}}, offer_},
          {{2, {Num(10), Num(1)}}, {{1, 0}}},
          {{5, {Num(10), Num(1)}}, {{1, 0}}},
          {{3, {Num(1250)}}, {{1, 0}}},
          {{6, {}}, {{1, 0}}},
          {{3, {Num(1250)}}, {{1, 0}}},
          {{7, {}}, lockAndEnd}}},
        // Another agent's 80 is no trade: the next answer is the partner's.
        {"the player asks, and the partner changes once", 0, true,
         {{{80, {Num(99)}}, {}},
          {{80, {Num(60)}}, asked},
          {{3, {Num(0)}}, {{1, 0}}},
          {{7, {}}, changed},
          {{4, {}}, {{1, 0}}},
          {{7, {}}, lockAndEnd}}},
        {"a refused submit, then the cancel", 3, false,
         {{{0, {Num(7)}}, offer_}, {{3, {Num(0)}}, {{1, 1}}}, {{1, {}}, {{1, 2}}}}},
    };
    for (const Case& c : cases) {
        partner_.refuse = c.refuse;
        partner_.changeAfterAccept = c.change;
        Start();
        Peer game;
        IntoTheWorld(game);
        for (const Step& s : c.steps) {
            // For a step without answers there is nothing to wait for. If the server did answer,
            // that message would come up first in the next step and fail there.
            if (s.answers.empty()) {
                EXPECT_TRUE(game.Send(s.sent));
                continue;
            }
            EXPECT_EQ(Answers(game, s.sent, s.answers.size()), s.answers) << c.name << " " << s.sent.code;
        }
        // The transcript: the client's trade messages with their words.
        Words transcript;
        for (const Msg& m : ServerTradeMessages(server_)) {
            std::vector<u32> words{m.code};
            for (const Field& f : m.fields) words.push_back(f.num);
            transcript.push_back(words);
        }
        Words sent;
        for (const Step& s : c.steps) {
            // A request aimed at another agent is not part of this trade, so the server's
            // transcript leaves it out and the expected list must do the same.
            if (s.sent.code == 80 && s.sent.fields[0].num != partner_.agent) continue;
            std::vector<u32> words{s.sent.code};
            for (const Field& f : s.sent.fields) words.push_back(f.num);
            sent.push_back(words);
        }
        EXPECT_EQ(transcript, sent) << c.name;
        ServerStop(server_);
        server_ = nullptr;
    }
}

// With a bag the trade moves what it exchanged: the player's offered item
// (less the one taken back) and gold leave, the partner's goods arrive in
// the bag from its slot on, its gold is added; then it has nothing left.
TEST_F(LsTradeTest, ACarriedOutTradeMovesTheGoodsAndTheGold) {
    partner_.bag = 42;
    // The first good goes into slot 6 of bag 42 and the second into slot 7, as the two 322
    // messages below show.
    partner_.slot = 6;
    Start();
    Peer game;
    IntoTheWorld(game);
    EXPECT_EQ(Answers(game, {0, {Num(7)}}, 3), offer_);
    EXPECT_EQ(Answers(game, {2, {Num(10), Num(1)}}, 1), (Words{{1, 0}}));
    EXPECT_EQ(Answers(game, {2, {Num(11), Num(3)}}, 1), (Words{{1, 0}}));
    // Takes item 11 back after offering it. The carried-out trade therefore removes item 10 alone:
    // there is one 354, and it names 10.
    EXPECT_EQ(Answers(game, {5, {Num(11), Num(3)}}, 1), (Words{{1, 0}}));
    EXPECT_EQ(Answers(game, {3, {Num(1250)}}, 1), (Words{{1, 0}}));
    const Words carried = {{1, 0}, {1, 3}, {9}, {354, 0, 10}, {322, 30, 20, 42, 6}, {322, 30, 21, 42, 7},
                           {339, 30, 1250}, {324, 30, 12500}};
    EXPECT_EQ(Answers(game, {7, {}}, carried.size()), carried);
    // Asked again, the partner offers nothing.
    EXPECT_EQ(Answers(game, {80, {Num(60)}}, 2), (Words{{5, 7}, {3, 0}}));
}

// A driven world clock: the time messages come as the caller advances it,
// one per advance that passes the tick, each with the time since the last.
TEST_F(LsTradeTest, ADrivenWorldClockTicksAsItIsAdvanced) {
    Start();
    // Called before the client connects, so no time message depends on real time and the first one
    // must come from the advances below.
    ServerDriveWorldClock(server_);
    Peer game;
    IntoTheWorld(game);
    const auto nextTick = [&game] {
        Msg m;
        // Skips whatever else the world sends. If no time message comes, Recv times out and the
        // ~0u fails the comparison.
        while (game.Recv(kWait, &m))
            if (m.code == 32) return m.fields[0].num;
        return ~0u;
    };
    // Under a tick, then past it: one message for both.
    ServerAdvanceWorldClock(server_, kWorldTickMs - 50);
    ServerAdvanceWorldClock(server_, 50);
    // The two steps add up to exactly one tick, (kWorldTickMs - 50) + 50. A message sent already
    // at the first step would report 50 less and fail here.
    EXPECT_EQ(nextTick(), kWorldTickMs);
    // A long step is one message of its length.
    ServerAdvanceWorldClock(server_, 4000);
    EXPECT_EQ(nextTick(), 4000u);
}

}  // namespace
