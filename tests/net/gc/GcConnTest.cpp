// The server connection manager with a fake lookup and refused ports on
// 127.0.0.1: the address choice, the retries, the posted events, the status,
// the authsrv override and the remembered address.

#include "net/GcTestWorld.h"
#include "net/gc/DnsName.h"
#include "net/gc/GcAuthAddress.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Time.h"

#include <atomic>
#include <set>
#include <string>

namespace {

using kvtest::Address;
using kvtest::Gc;
using kvtest::Loopback;
using kvtest::RefusedPort;

// Drives the server connection manager against a scripted lookup and loopback ports, then compares
// the addresses it tried, the events it posted, its status and its log lines. A test fills the
// fake world behind Gc() first, because the manager reads it as soon as GcConnSelect or GcConnOpen
// runs. It then waits for the failure note and only afterwards reads Connects(), so the retries
// are already in the list. The last two tests need no connection: one checks how host names are
// built, the other how a stored address ages.
class GcConnTest : public kvtest::GcTest {};

// All zero bytes stand for "no preferred address", both when passed to GcConnSelect and when read
// back after the preference has been forgotten.
Address Zero() {
    return Address(kExeIoAddrBytes, 0);
}

Address Preferred() {
    Address a(kExeIoAddrBytes);
    GcConnGetPreferred(a.data());
    return a;
}

// With no preference any of the three addresses may be picked, so the test checks only that the
// pick is one of them and that the retry stays on the same one.
TEST_F(GcConnTest, ThreeAddressesWithoutAPreferredOneGetOneAttemptAndAFinalFailureForgetsThePreference) {
    const std::vector<Address> found = {Loopback(RefusedPort()), Loopback(RefusedPort()), Loopback(RefusedPort())};
    Gc().lookupResult = found;
    kvtest::LogCapture log;
    EXPECT_EQ(GcConnSelect(0, Zero().data()), 1u);
    // The failure note is posted after the last retry, so waiting for it makes the counts below
    // final.
    ASSERT_TRUE(WaitFor([&] { return CallCount(kGcKindAuth, kGcNoteFailed) == 1; }));
    const std::vector<Address> tried = Connects();
    ASSERT_EQ(tried.size(), 2u) << "one attempt and one retry";
    EXPECT_EQ(tried[0], tried[1]);
    EXPECT_NE(std::find(found.begin(), found.end(), tried[0]), found.end());
    EXPECT_EQ(log.Count("Retrying auth server connection"), 1u);
    EXPECT_EQ(Preferred(), Zero());
    EXPECT_EQ(GcConnGetStatus(), 58) << "addresses known, every attempt failed";
}

// Two selections, each with one attempt and one retry, give four connects, and all four must go to
// found[1] although found[0] comes first in the lookup's answer.
TEST_F(GcConnTest, APreferredAddressThatWasFoundIsTriedFirstEveryTime) {
    const std::vector<Address> found = {Loopback(RefusedPort()), Loopback(RefusedPort()), Loopback(RefusedPort())};
    Gc().lookupResult = found;
    GcConnSelect(0, found[1].data());
    ASSERT_TRUE(WaitFor([&] { return CallCount(kGcKindAuth, kGcNoteFailed) == 1; }));
    // The first argument is 1 here and was 0 before; the call returns 0 and reuses the addresses
    // already found, which is why the lookup count below stays at 1.
    EXPECT_EQ(GcConnSelect(1, found[1].data()), 0u) << "the set is kept";
    ASSERT_TRUE(WaitFor([&] { return CallCount(kGcKindAuth, kGcNoteFailed) == 2; }));
    EXPECT_EQ(Connects(), std::vector<Address>(4, found[1]));
    EXPECT_EQ(Gc().lookups, 1u) << "the addresses found are kept";
}

// A game link gets two retries where the auth link gets one, so three connects are expected. The
// address passed in names port 9, yet each connect must show the fixture's port.
TEST_F(GcConnTest, AGameConnectionRefusedThreeTimesRetriesTwiceThenReportsTheFailure) {
    port = RefusedPort();
    Enter();
    GcConnSetEventTarget(port);
    kvtest::LogCapture log;
    const std::vector<u8> hello(64, 5);
    GcConnOpen(kGcKindGame, Loopback(9).data(), hello.data(), 64);  // the port becomes the client port
    ASSERT_TRUE(WaitFor([&] { return CallCount(kGcKindGame, kGcNoteFailed) == 1; }));
    EXPECT_EQ(log.Count("Retrying game server connection"), 2u);
    EXPECT_EQ(Connects(), std::vector<Address>(3, Loopback(port)));
    EXPECT_EQ(CallCount(kGcKindAuth, kGcNoteFailed), 0u);
}

// The fake keeps the lookup pending, so the second GcConnSelect meets one already running and must
// not start another. Status -1 means the outcome is still open.
TEST_F(GcConnTest, ALookupRunsOnceAndOneThatEndsAfterShutdownIsDropped) {
    Gc().lookupAnswers = false;
    GcConnSelect(0, Zero().data());
    GcConnSelect(1, Zero().data());
    EXPECT_EQ(Gc().lookups, 1u);
    EXPECT_EQ(GcConnGetStatus(), -1);
    EXPECT_EQ(GcConnGetLiveCount(), 1) << "the lookup is outstanding";
    GcConnShutdown();
    {
        // A lookup layer that never completes the cancelled lookup: the
        // shutdown's wait ends, says so, and the late answer is still dropped.
        kvtest::LogCapture log;
        // Nothing ends the pending lookup, so the wait has to run out its 50 ms and return false;
        // the same call returns true further down, once the late answer has come in.
        EXPECT_FALSE(GcConnWaitIdle(50));
        EXPECT_EQ(log.Count("1 connections or lookups never reported their end after 50 ms"), 1u);
    }
    const Address late = Loopback(RefusedPort());
    // The answer is delivered by hand after the shutdown. It must release the lookup's record,
    // taking the live count from 1 to 0, without starting a connect to the address it carries.
    Gc().pendingCallback(Gc().pendingTag, u"", 1, late.data());
    EXPECT_EQ(GcConnGetLiveCount(), 0);
    EXPECT_TRUE(Connects().empty());
    EXPECT_TRUE(GcConnWaitIdle(kGcIdleWaitMs));
}

// Notes the connect outcome the socket layer reported, then hands it on.
std::atomic<u32> s_connectedNotes{0};
u32 NotingNotify(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user) {
    // The manager handles the note first and the counter rises afterwards, so a test that reads 1
    // knows that GcConnOnSocket has already returned for the connected note.
    const u32 result = GcConnOnSocket(socket, kind, note, user);
    if (kind == kExeIoSocketConnected) s_connectedNotes.fetch_add(1);
    return result;
}
// Ignores the callback it is given and installs NotingNotify, which calls GcConnOnSocket itself;
// the other arguments go unchanged to the saved connect function.
u32 NotingConnect(u32* outId, const u8* address, ExeIoSocketNotify, u32 key, const void* data, u32 length,
                  u32 sendBuffer, u32 receiveBuffer) {
    return Gc().savedConnect(outId, address, NotingNotify, key, data, length, sendBuffer, receiveBuffer);
}

TEST_F(GcConnTest, AShutdownBeforeTheConnectedPostIsHandledLeavesNothingAliveAndTheLatePostIsDropped) {
    // A listener that never accepts: the connect completes in its backlog.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one, and getsockname reads it back below for the
    // client to use.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
    port = ntohs(sa.sin_port);
    // The counter is shared by the whole process, so it is cleared before the hook is installed
    // and the connect starts.
    s_connectedNotes = 0;
    ExeIoGetBackend().socketConnect = NotingConnect;
    Enter();
    GcConnSetEventTarget(port);
    const std::vector<u8> hello(8, 5);
    GcConnOpen(kGcKindGame, Loopback(9).data(), hello.data(), 8);
    // Not stepping the context: the connected post stays queued.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both wait loops share one deadline, 20 seconds from here. They only sleep, because stepping
    // the context would deliver the connected post that has to remain queued until after the
    // shutdown.
    while (s_connectedNotes.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s_connectedNotes.load(), 1u);
    GcConnShutdown();
    // The live count has to reach 0 while the post is still undelivered, which shows that a queued
    // post does not hold its connection record.
    while (GcConnGetLiveCount() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(GcConnGetLiveCount(), 0) << "the queued post kept its record alive";
    StepAfter(1);  // delivers the stale post
    Enter();
    // The post has been delivered by now, but its connection is gone, so no connected note may
    // reach the caller.
    EXPECT_EQ(CallCount(kGcKindGame, kGcNoteConnected), 0u);
    close(listener);
}

// Status 26 covers two cases: no domain to look up, and a lookup that came back empty. The missing
// domain is logged once although GcConnSelect runs twice.
TEST_F(GcConnTest, WithoutADomainNoLookupStartsAndTheStatusSaysNoAddress) {
    NetSettingsSetDomain("");
    kvtest::LogCapture log;
    GcConnSelect(0, Zero().data());
    GcConnSelect(1, Zero().data());
    EXPECT_EQ(Gc().lookups, 0u);
    EXPECT_EQ(GcConnGetStatus(), 26);
    EXPECT_EQ(log.Count("no server domain"), 1u);
    Gc().lookupResult = {};
    NetSettingsSetDomain("example");
    GcConnSelect(1, Zero().data());
    EXPECT_EQ(Gc().lookups, 1u);
    EXPECT_EQ(GcConnGetStatus(), 26) << "a lookup that found nothing";
}

// Each refused text gives 0 and one log line: a host name, a port above 65535 and an empty text.
// Only the dotted address with a usable port is taken.
TEST_F(GcConnTest, AuthsrvTakesADottedAddressAndBecomesTheOnlyServer) {
    struct Case {
        std::u16string text;
        u32 ok;
    };
    const u32 refused = RefusedPort();
    const std::string refusedText = std::to_string(refused);
    const Case cases[] = {
        {u"auth.example.org", 0},
        {u"10.1.2.3:99999", 0},
        {u"", 0},
        {u"127.0.0.1:" + std::u16string(refusedText.begin(), refusedText.end()), 1},
    };
    kvtest::LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(GcConnSetAuthServer(c.text.c_str()), c.ok);
    EXPECT_EQ(log.Count("authsrv takes an address"), 3u);
    EXPECT_EQ(log.Count("AuthSrv (127.0.0.1:"), 1u);
    // The preferred address passed here must lose to the override: no lookup runs, and both the
    // attempt and its retry go to the authsrv port.
    GcConnSelect(0, Loopback(1).data());
    EXPECT_EQ(Gc().lookups, 0u);
    ASSERT_TRUE(WaitFor([&] { return CallCount(kGcKindAuth, kGcNoteFailed) == 1; }));
    EXPECT_EQ(Connects(), std::vector<Address>(2, Loopback(refused)));
}

TEST(DnsNameTest, NamesJoinPrefixNumberSubNumberDomainAndCom) {
    NetSettingsSetDomain("example");
    struct Case {
        u32 sub, flags, size;
        std::u16string name;
    };
    // A sub number of 1 is left out, 2 becomes its own label, and 123 is cut to its first two
    // digits. Flag 1 adds the closing dot. A size of 8 counts the terminator, so seven units
    // remain: "Auth1.e".
    const Case cases[] = {
        {1, 0, 128, u"Auth1.example.com"},
        {2, 0, 128, u"Auth1.2.example.com"},
        {123, 0, 128, u"Auth1.12.example.com"},
        {1, 1, 128, u"Auth1.example.com."},
        {1, 0, 8, u"Auth1.e"},
    };
    for (const Case& c : cases) {
        char16_t out[128];
        DnsMakeHostName(0, u"Auth", 1, c.sub, c.size, out, c.flags);
        EXPECT_EQ(std::u16string(out), c.name) << c.sub << " " << c.flags;
    }
    char16_t out[128];
    DnsMakeHostName(0, u"File", 12, 1, 128, out, 0);
    EXPECT_EQ(std::u16string(out), u"File12.example.com");
    // A first argument other than 0 is expected to end the process; the death test runs the call
    // in a child process, so the test run itself goes on.
    EXPECT_DEATH(DnsMakeHostName(1, u"Auth", 1, 1, 128, out, 0), "DnsName");
}

// The stored record is the 24 address bytes followed by the time of storing as a little-endian
// u32, 28 bytes in all. Twelve hours are 43200 seconds, so an age of 43199 is still used and 43200
// is not; a record one byte shorter or longer is refused whatever its age.
TEST(GcAuthAddressTest, ARememberedAddressIsUsedForJustUnderTwelveHours) {
    filetest::TempFolder dir;
    const std::u16string path = dir.Path("data.dat");
    u32 error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), 3, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    const Address a = Loopback(6112);
    // Static, so that the clock lambda can read it without a capture and still convert to a plain
    // function pointer.
    static u32 s_fixedNow;
    s_fixedNow = TimeGetSeconds2001();
    GcAuthSetClock([] { return s_fixedNow; });
    struct Case {
        u32 age;
        u32 size;
        bool used;
    };
    for (const Case& c : {Case{43199, 28, true}, Case{43200, 28, false}, Case{0, 27, false}, Case{0, 29, false}}) {
        std::vector<u8> record(a);
        record.resize(28);
        LePut32(record.data() + 24, s_fixedNow - c.age);
        // The time is written into a full 28-byte record first, and only then is the record cut or
        // padded to the case's size.
        record.resize(c.size);
        HFile f = ArchiveFileOpen(nullptr, 2, 2, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, record.data(), u32(record.size()));
        HandleClose(f);
        // Drops the copy in memory, so the load below has to go to the file just written.
        GcAuthForgetAddress();
        // The 0xEE filler shows that a refused record makes the load write 24 zero bytes rather
        // than leave the buffer alone.
        Address out(24, 0xEE);
        GcAuthLoadAddress(out.data());
        EXPECT_EQ(out, c.used ? a : Address(24, 0)) << c.age << " " << c.size;
    }
    // Remembered in this run: the copy in memory, also after the file changed.
    const Address b = Loopback(7000);
    GcAuthRememberAddress(b.data());
    HFile f = ArchiveFileOpen(nullptr, 2, 2, kFileWrite, nullptr);
    // Five bytes cannot be a valid record, so getting b back proves that the copy in memory was
    // used.
    FileWrite(f, "short", 5);
    HandleClose(f);
    Address out(24);
    GcAuthLoadAddress(out.data());
    EXPECT_EQ(out, b);
    // The remembered address, the clock and the default archive outlive this test, so each is
    // reset; the default is cleared before the archive handle is closed.
    GcAuthForgetAddress();
    GcAuthSetClock(nullptr);
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    ASSERT_TRUE(filetest::WaitClosed(path));
}

}  // namespace
