// The profiler against a small client written here: subscriptions, packet
// pacing on the audio clock, the DSP graph packet, and untrusted clients.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/xmix/XMixRig.h"
#include "sound/xmix/net/XMixLoopServer.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/net/xmix_profile.h"
#include "sound/xmix/xmix_dspi.h"

namespace {

using xmixtest::Rig;

// Appends the low byte first, the order Get32 reads: 18 becomes 12 00 00 00 in hex.
void Put32(std::string& s, u32 v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
u32 Get32(const u8* p) {
    // Each byte is widened to u32 before its shift; as a plain int, a top byte of 128 or more
    // would not fit after a shift by 24.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// Lays out a subscription: size in bytes 0 to 3, eight zero bytes, type at 12, subtype at 13 and
// interval from 14, together 18. The size is a parameter so that a test can announce a length that
// is not the true one.
std::string Request(u8 type, u8 subtype, u32 interval, u32 size = 18) {
    std::string s;
    Put32(s, size);
    Put32(s, 0);
    s += std::string(4, '\0');
    s += char(type);
    s += char(subtype);
    Put32(s, interval);
    return s;
}

// A tool on the other end.
struct Client {
    explicit Client(u32 port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(u16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The system completes a connect to a listening port by itself. It therefore succeeds here
        // although the server takes the client in only at its next update, on the same thread.
        connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    }
    ~Client() { close(fd); }
    void send(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Whole packets that have arrived (waiting briefly for the first when asked).
    std::vector<std::vector<u8>> packets(int waitMs = 0) {
        pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            u8 buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n <= 0) {
                // Zero bytes from recv mean that the server closed the connection in an orderly
                // way; an error ends the loop without setting the flag.
                closed = n == 0;
                break;
            }
            pending.insert(pending.end(), buffer, buffer + n);
            // Only the first poll waits; after that the loop takes what is already there.
            waitMs = 0;
        }
        std::vector<std::vector<u8>> out;
        // The first four bytes of a packet give its full length, header included.
        while (pending.size() >= 4 && pending.size() >= Get32(pending.data())) {
            const u32 size = Get32(pending.data());
            // A packet is never shorter than its 12-byte header. Without this stop a size of 0
            // would cut off nothing and loop forever.
            if (size < 12) break;
            out.emplace_back(pending.begin(), pending.begin() + size);
            pending.erase(pending.begin(), pending.begin() + size);
        }
        return out;
    }
    int fd = -1;
    bool connected = false;
    bool closed = false;
    std::vector<u8> pending;
};

// A server on a free port with both modules, on the manual audio clock.
struct Server {
    Server() {
        // The clock goes manual before the server starts, so packet times move only when a test
        // advances it.
        clock.setManual(true);
        port = xmixtest::LoopFreePort();
        EXPECT_EQ(ProfileServerStart(port), kXMixOk);
        EXPECT_EQ(ProfileDspStart(), kXMixOk);
        EXPECT_EQ(ProfileCpuStart(), kXMixOk);
    }
    // This body runs before the members are destroyed, so the modules and the server stop while
    // the rig and the clients still exist.
    ~Server() {
        ProfileDspStop();
        ProfileCpuStop();
        ProfileServerStop();
        clock.setManual(false);
    }
    // One work cycle after ms of the clock.
    void cycle(u32 ms = 50) {
        // The clock moves first, so the update already sees the new time.
        clock.advance(ms);
        EXPECT_EQ(ProfileServerUpdate(rig.system, ms), kXMixOk);
    }
    // Connects a client and runs one cycle for the server to take it in, which costs 50 ms of the
    // clock. The client belongs to clients, which holds pointers so that earlier ones stay valid
    // as the list grows.
    Client* accept() {
        auto* c = new Client(port);
        EXPECT_TRUE(c->connected);
        clients.emplace_back(c);
        const u32 before = ProfileServerClientCount();
        cycle();
        EXPECT_EQ(ProfileServerClientCount(), before + 1);
        return c;
    }
    host::AudioClock& clock = host::AudioClockProcess();
    Rig rig;
    u32 port = 0;
    std::vector<std::unique_ptr<Client>> clients;
};

TEST(XMixProfile, PortZeroListensOn9264) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(kXMixProfileDefaultPort);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is fixed here, so another program may hold it; the probe turns that into a skip
    // instead of a failure.
    const bool free = bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0;
    close(probe);
    if (!free) GTEST_SKIP() << "port 9264 is taken";
    ASSERT_EQ(ProfileServerStart(0), kXMixOk);
    EXPECT_EQ(ProfileServerPort(), kXMixProfileDefaultPort);
    EXPECT_EQ(ProfileServerStart(1234), kXMixOk);  // a second start does nothing
    EXPECT_EQ(ProfileServerPort(), kXMixProfileDefaultPort);
    ProfileServerStop();
    EXPECT_EQ(ProfileServerUpdate(nullptr, 50), kXMixErrUninitialised);
}

TEST(XMixProfile, CpuPacketsComeWhenTheirIntervalIsStrictlyExceeded) {
    Server s;
    Client* c = s.accept();
    c->send(Request(kXMixProfileCpu, 0, 100));
    std::vector<u32> times;
    for (int i = 0; i < 12; ++i) {
        s.cycle();
        // The bytes cross a real socket, so the last round waits up to 200 ms for those still on
        // their way.
        for (const auto& p : c->packets(i == 11 ? 200 : 0)) {
            EXPECT_EQ(p.size(), 24u);
            EXPECT_EQ(p[8], kXMixProfileCpu);
            times.push_back(Get32(p.data() + 4));
        }
    }
    // Gives a slow machine more real time without moving the manual clock, so the packet times are
    // unaffected.
    for (int guard = 0; guard < 50 && times.size() < 4; ++guard) {
        for (const auto& p : c->packets(100)) times.push_back(Get32(p.data() + 4));
    }
    ASSERT_GE(times.size(), 3u);
    // Cycles are 50 ms apart and the interval is 100. At exactly 100 ms a packet is not yet due,
    // so it goes out at 150.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 150u);
    // Interval 0 removes the subscription: nothing more comes.
    c->send(Request(kXMixProfileCpu, 0, 0));
    s.cycle();
    // Takes out packets sent before the request was handled. The six cycles after it span 300 ms,
    // enough for two packets if the subscription were still there.
    c->packets(100);
    for (int i = 0; i < 6; ++i) s.cycle();
    EXPECT_TRUE(c->packets(50).empty());
}

TEST(XMixProfile, TheDspPacketWalksTheGraphDepthFirst) {
    Server s;
    XMixDspUnit* head = nullptr;
    ASSERT_EQ(XMixSystemGetDSPHead(s.rig.system, &head), kXMixOk);
    XMixDspUnit* y = s.rig.addPlain();
    XMixDspUnit* z = s.rig.addPlain();
    XMixDspUnit* x = s.rig.addPlain();
    XMixDspUnit* w = s.rig.addPlain();
    // The graph built here: y and z feed the head, x feeds both y and z, and w feeds x. The unit x
    // is thus reached on two paths.
    ASSERT_EQ(XMixDspAddInputNow(head, y, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(head, z, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(y, x, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(z, x, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(x, w, true, nullptr, nullptr, true), kXMixOk);
    Client* c = s.accept();
    c->send(Request(kXMixProfileDsp, 0, 1));
    // The first cycle takes in the request; by the second, 50 ms have passed, well over the
    // interval of 1.
    s.cycle();
    s.cycle();
    std::vector<std::vector<u8>> packets;
    for (int guard = 0; guard < 50 && packets.empty(); ++guard) packets = c->packets(100);
    ASSERT_FALSE(packets.empty());
    const std::vector<u8>& p = packets[0];
    ASSERT_EQ(p[8], kXMixProfileDsp);
    ASSERT_EQ((p.size() - 12) % kXMixProfileDspEntryBytes, 0u);
    std::vector<u32> ids;
    // Entries of one fixed length follow the 12-byte header, each beginning with the unit's
    // identity.
    for (size_t at = 12; at < p.size(); at += kXMixProfileDspEntryBytes) ids.push_back(Get32(&p[at]));
    EXPECT_EQ(ids.front(), head->identity);
    // After the head's first input (the group target) come y, x, w, z and x again without w.
    const std::vector<u32> tail = {y->identity, x->identity, w->identity, z->identity, x->identity};
    // Five units in the tail and the head itself are the least the packet can hold.
    ASSERT_GE(ids.size(), tail.size() + 1);
    EXPECT_EQ(std::vector<u32>(ids.end() - 5, ids.end()), tail);
    const u8* first = &p[12];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 4)), head->description.name);
    EXPECT_EQ(Get32(first + 36), u32(head->inputCount));
    const u8* last = &p[p.size() - kXMixProfileDspEntryBytes];
    // The last entry is x on its second visit. It still states its one input although w is not
    // listed again, and its byte 40 is 1.
    EXPECT_EQ(Get32(last + 36), 1u);
    EXPECT_EQ(last[40], 1);
}

TEST(XMixProfile, UntrustedClients) {
    Server s;
    Client* closes = s.accept();
    Client* small = s.accept();
    Client* large = s.accept();
    Client* silent = s.accept();
    Client* good = s.accept();
    ASSERT_EQ(ProfileServerClientCount(), 5u);
    close(closes->fd);
    // Gives the client a fresh descriptor, so its destructor does not close the old number a
    // second time.
    closes->fd = socket(AF_INET, SOCK_STREAM, 0);
    // A size of 8 is less than the 12-byte header itself.
    small->send(Request(kXMixProfileCpu, 0, 1, 8));
    large->send(Request(kXMixProfileCpu, 0, 1, 65));
    // A header whose payload never comes: the update does not wait for it.
    silent->send(Request(kXMixProfileCpu, 0, 1, 40).substr(0, 12));
    good->send(Request(kXMixProfileCpu, 0, 1));
    s.cycle();
    // The client with the unfinished request is dropped in the same update as the others.
    EXPECT_EQ(ProfileServerClientCount(), 1u);
    // At most 8 clients: a 9th is accepted and closed.
    std::vector<Client*> more;
    // Seven more join the one that is left, which fills all eight places.
    for (int i = 0; i < 7; ++i) more.push_back(s.accept());
    EXPECT_EQ(ProfileServerClientCount(), 8u);
    Client extra(s.port);
    s.cycle();
    EXPECT_EQ(ProfileServerClientCount(), 8u);
    // Reading is how the client notices the close: recv returns 0 and sets the flag.
    extra.packets(500);
    EXPECT_TRUE(extra.closed);
}

TEST(XMixProfile, PacketsAboveAMebibyteAreNotQueued) {
    Server s;
    Client* c = s.accept();
    c->send(Request(7, 0, 1));
    s.cycle();
    std::vector<u8> huge(kXMixProfileMaxBuffer + 100, 0);
    // Byte 8 holds the packet type and must match the subscription for the client to get it. The
    // size field stays zero in the test's packet; the client splits by size, so it has to be
    // filled in on sending.
    huge[8] = 7;
    s.clock.advance(10);
    // The oversized packet is dropped without an error. The later one must still go through, which
    // shows that the connection survived.
    EXPECT_EQ(ProfileServerSend(huge.data(), u32(huge.size())), kXMixOk);
    std::vector<u8> fits(2000, 0);
    fits[8] = 7;
    s.clock.advance(10);
    EXPECT_EQ(ProfileServerSend(fits.data(), u32(fits.size())), kXMixOk);
    s.cycle();
    std::vector<std::vector<u8>> got;
    for (int guard = 0; guard < 50 && got.empty(); ++guard) got = c->packets(100);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 2000u);
}

TEST(XMixProfile, AClientThatTakesNothingForFiveSecondsIsDropped) {
    Server s;
    Client* c = s.accept();
    int small = 1;
    // The system raises this to its own minimum, but the receive buffer stays small, so the
    // connection fills up sooner. The client also never reads.
    setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    c->send(Request(7, 0, 0));
    s.cycle();
    std::vector<u8> packet(512 * 1024, 0);
    packet[8] = 7;
    // Fill the queue until the kernel takes no more, then let five seconds pass.
    for (int i = 0; i < 64 && ProfileServerClientCount() == 1; ++i) {
        s.clock.advance(1);
        ProfileServerSend(packet.data(), u32(packet.size()));
        s.cycle(1);
    }
    // Up to 110 cycles of 50 ms make 5.5 seconds, just past the limit.
    for (int i = 0; i < 110 && ProfileServerClientCount() == 1; ++i) s.cycle(50);
    EXPECT_EQ(ProfileServerClientCount(), 0u);
}

}  // namespace
