// The TCP layer, the status line and Base64.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sound/xmix/net/XMixLoopServer.h"
#include "host/net/HostNet.h"
#include "sound/xmix/net/xmix_net.h"

namespace {

using xmixtest::Exchange;
using xmixtest::LoopServer;

// Restores the time-out and the look-up switch whatever a test does.
struct NetScope {
    // Passing 0 sets the same value the destructor puts back, so such a test runs with the
    // time-out it would have anyway.
    explicit NetScope(u32 timeoutMs = 0) {
        XMixNetInit();
        XMixNetSetTimeoutForTest(timeoutMs);
    }
    ~NetScope() {
        // Runs even when an ASSERT leaves the test early, so a held look-up cannot leak into the
        // next test.
        host::NetFaultSet(host::NetFault::LookupHold, false);
        XMixNetSetTimeoutForTest(0);
    }
};

// Two sockets already joined to each other: fd[0] goes to the function under test and fd[1] plays
// the peer, so no server or thread is needed. A test that closes an end itself must set it to -1,
// or the destructor would close that number a second time.
struct Pair {
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~Pair() {
        if (fd[0] >= 0) close(fd[0]);
        if (fd[1] >= 0) close(fd[1]);
    }
    // A failed ASSERT here returns from send alone; the calling test goes on.
    void send(const std::string& text) { ASSERT_EQ(::send(fd[1], text.data(), text.size(), 0), ssize_t(text.size())); }
    int fd[2] = {-1, -1};
};

TEST(XMixNet, ConnectsToADottedAddressWithoutALookUp) {
    NetScope scope(2000);
    LoopServer server({Exchange{"HTTP/1.0 200 OK\r\n\r\n"}});
    // Every look-up is held: only a connect that asks none can succeed.
    host::NetFaultSet(host::NetFault::LookupHold, true);
    XMixSocket s = kXMixNoSocket;
    ASSERT_EQ(XMixNetConnect("127.0.0.1", server.port(), &s), kXMixOk);
    u32 written = 0;
    // The request ends in an empty line because the server reads up to one before it answers.
    EXPECT_EQ(XMixNetWrite(s, "GET / HTTP/1.0\r\n\r\n", 18, &written), kXMixOk);
    EXPECT_EQ(written, 18u);
    char line[64];
    EXPECT_EQ(XMixNetReadLine(s, line, sizeof(line)), kXMixOk);
    EXPECT_STREQ(line, "HTTP/1.0 200 OK");
    XMixNetClose(s);
}

TEST(XMixNet, LookUpsThatFailOrHangAnswer52) {
    // The short time-out bounds the second connect, whose look-up is held and would otherwise not
    // come back.
    NetScope scope(100);
    XMixSocket s = kXMixNoSocket;
    // Names under .invalid are reserved and never resolve, so this look-up fails by itself.
    EXPECT_EQ(XMixNetConnect("nothing.invalid", 80, &s), kXMixErrNetUrl);
    XMixNetClose(s);
    host::NetFaultSet(host::NetFault::LookupHold, true);
    s = kXMixNoSocket;
    EXPECT_EQ(XMixNetConnect("localhost", 80, &s), kXMixErrNetUrl);
    XMixNetClose(s);
}

TEST(XMixNet, ARefusedConnectAnswers50) {
    NetScope scope(2000);
    // Starts as 0, a possible descriptor, so the last check proves that the failed connect wrote
    // kXMixNoSocket.
    XMixSocket s = 0;
    EXPECT_EQ(XMixNetConnect("127.0.0.1", xmixtest::LoopFreePort(), &s), kXMixErrNetConnect);
    EXPECT_EQ(s, kXMixNoSocket);
}

TEST(XMixNet, ReadLineDropsTheLineEndAndStopsWhenFull) {
    Pair p;
    p.send("HTTP/1.1 200 OK\r\nabcdef\n");
    char line[64];
    ASSERT_EQ(XMixNetReadLine(p.fd[0], line, sizeof(line)), kXMixOk);
    EXPECT_STREQ(line, "HTTP/1.1 200 OK");
    char small[4];
    // The buffer has room for three characters and the closing zero, so the call ends before it
    // reaches the line end.
    ASSERT_EQ(XMixNetReadLine(p.fd[0], small, sizeof(small)), kXMixOk);
    EXPECT_STREQ(small, "abc");  // four bytes consumed
    char rest[8];
    ASSERT_EQ(XMixNetReadLine(p.fd[0], rest, sizeof(rest)), kXMixOk);
    // The next call goes on within the same line. The d went with the four bytes consumed before,
    // so only ef is left ahead of the line end.
    EXPECT_STREQ(rest, "ef");
    EXPECT_EQ(XMixNetReadLine(p.fd[0], nullptr, 4), kXMixErrInvalidParam);
    EXPECT_EQ(XMixNetReadLine(kXMixNoSocket, rest, 4), kXMixErrNetSocket);
}

TEST(XMixNet, ReadsAreWholeAndAClosedPeerAnswers22) {
    NetScope scope(2000);
    Pair p;
    p.send("0123456789");
    char buffer[16] = {};
    u32 got = 0;
    EXPECT_EQ(XMixNetRead(p.fd[0], buffer, 4, &got), kXMixOk);
    EXPECT_EQ(got, 4u);
    // Refused reads take nothing from the stream: the last read below still begins at 4.
    EXPECT_EQ(XMixNetRead(p.fd[0], buffer, 0, &got), kXMixErrInvalidParam);
    EXPECT_EQ(XMixNetRead(p.fd[0], nullptr, 4, &got), kXMixErrInvalidParam);
    close(p.fd[1]);
    // Keeps the destructor from closing this number again, which by then could belong to another
    // descriptor.
    p.fd[1] = -1;
    // Ten bytes are asked for and six are left. The end of the stream is reported as an error, yet
    // the count and the bytes that did arrive are still handed over.
    EXPECT_EQ(XMixNetRead(p.fd[0], buffer, 10, &got), kXMixErrFileEof);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
}

TEST(XMixNet, AStalledPeerEndsAReadAtTheTimeOut) {
    NetScope scope(50);
    Pair p;
    char buffer[4];
    u32 got = 0;
    // The peer stays open and sends nothing, so only the 50 ms time-out can end the read. The
    // error differs from the one for a closed peer.
    EXPECT_EQ(XMixNetRead(p.fd[0], buffer, 4, &got), kXMixErrNetSocket);
}

TEST(XMixNet, ListeningIsLocalAndAcceptDoesNotWait) {
    NetScope scope;
    XMixSocket listener = kXMixNoSocket;
    // Port 0 lets the system pick a free port; getsockname then tells which one and on which
    // address.
    ASSERT_EQ(XMixNetListen(0, &listener), kXMixOk);
    sockaddr_in at = {};
    socklen_t len = sizeof(at);
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    EXPECT_EQ(at.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    XMixSocket client = kXMixNoSocket;
    // Nobody has connected, so the call has to come back at once with its own code, distinct from
    // the one for a bad socket.
    EXPECT_EQ(XMixNetAccept(listener, &client), kXMixErrNetWouldBlock);
    EXPECT_EQ(XMixNetAccept(kXMixNoSocket, &client), kXMixErrNetSocket);
    // A port taken already fails, and its socket is not left open.
    XMixSocket second = 0;
    XMixNetListen(ntohs(at.sin_port), &second);
    EXPECT_EQ(second, kXMixNoSocket);
    XMixNetClose(listener);
}

TEST(XMixNet, StatusLines) {
    // In the results protocol is 0 for HTTP/1.0, 1 for HTTP/1.1 and 2 for ICY. The length is what
    // the parser is told, which may be less or more than the text holds.
    struct Case {
        std::string line;
        s32 length;
        XMixResult result;
        s32 protocol, status;
    } cases[] = {
        {"ICY 200 OK", 64, kXMixOk, 2, 200},
        {"ICY 200 ", 64, kXMixOk, 2, 200},
        {"HTTP/1.1 302", 64, kXMixOk, 1, 302},
        {"HTTP/1.0 404 Not Found", 64, kXMixOk, 0, 404},
        {"HTTP/2 200 OK", 64, kXMixErrInvalidParam, 0, 0},
        {"http/1.1 200 OK", 64, kXMixErrInvalidParam, 0, 0},
        {"HTTP/1.1 200", 12, kXMixErrInvalidParam, 0, 0},  // the code runs to the length
        {"HTTP/1.1", 8, kXMixErrInvalidParam, 0, 0},
        {"ICY 200", 0, kXMixErrInvalidParam, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string buffer = c.line;
        // Zeros fill the buffer up to the stated length and one beyond, so the parser may look at
        // all of it. That makes "HTTP/1.1 302" with length 64 valid, as a zero follows the code,
        // while "HTTP/1.1 200" with length 12 has nothing after its last digit and is refused.
        buffer.resize(std::max<size_t>(buffer.size(), size_t(c.length)) + 1, '\0');
        s32 protocol = -1, status = -1;
        EXPECT_EQ(XMixNetParseStatusLine(buffer.data(), c.length, &protocol, &status), c.result);
        // After a refusal the two outputs are not compared, so the test leaves open what they
        // hold.
        if (c.result != kXMixOk) continue;
        EXPECT_EQ(protocol, c.protocol);
        EXPECT_EQ(status, c.status);
    }
}

TEST(XMixNet, Base64AsRfc4648Lists) {
    // The lengths run through the three padding cases. One byte, f (0x66), splits into 011001 and
    // 10 filled up with zeros, which are Z and g, and two equals signs complete the group of four.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"user:pass", "dXNlcjpwYXNz"},
    };
    for (auto [in, out] : vectors) {
        char buffer[32];
        XMixBase64Input input = {in};
        ASSERT_EQ(XMixBase64Encode(&input, buffer, sizeof(buffer)), kXMixOk) << in;
        EXPECT_STREQ(buffer, out);
    }
    // Three bytes encode to four characters and the closing zero needs a fifth, so 4 is one too
    // small and 5 is just enough.
    char four[4];
    XMixBase64Input foo = {"foo"};
    EXPECT_EQ(XMixBase64Encode(&foo, four, 4), kXMixErrInvalidParam);
    char five[5];
    EXPECT_EQ(XMixBase64Encode(&foo, five, 5), kXMixOk);
    EXPECT_EQ(XMixBase64Encode(nullptr, five, 5), kXMixErrInvalidParam);
    EXPECT_EQ(XMixBase64Encode(&foo, nullptr, 5), kXMixErrInvalidParam);
}

}  // namespace
