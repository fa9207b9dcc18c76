// Socket addresses, their text form and host-name lookups.

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/Str.h"
#include "host/net/HostNet.h"
#include "host/win/HostWin.h"
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeIo.h"

namespace {

// The vector starts zeroed, so a byte that ExeAddrMake leaves alone compares as zero. Tests
// compare whole records, padding included, not just address and port.
std::vector<u8> Addr(u32 ipv4, u32 port) {
    std::vector<u8> a(kExeIoAddrBytes);
    ExeAddrMake(a.data(), ipv4, port);
    return a;
}

TEST(ExeAddrText, ParseTable) {
    struct Case {
        const char16_t* text;
        u32 defaultPort;
        u32 ipv4;  // 0: refused
        u32 port;
    } cases[] = {
        {u"127.0.0.1", 6112, 0x7F000001, 6112},
        {u"127.0.0.1:7000", 6112, 0x7F000001, 7000},
        {u"10.1", 80, 0x0A010000, 80},
        {u"1.2.3", 80, 0x01020300, 80},
        {u"0x0A.0.0.1", 80, 0x0A000001, 80},
        {u"010.0.0.1", 80, 0x08000001, 80},
        {u" \t\r\n1.2.3.4 anything", 80, 0x01020304, 80},
        {u"1.2.3.4:0x1F90", 80, 0x01020304, 8080},
        {u"1.2.3.4:65535", 80, 0x01020304, 65535},
        {u"255.255.255.255", 1, 0xFFFFFFFF, 1},
        {u"1.2.3.4:0", 80, 0, 0},
        {u"1.2.3.4:65536", 80, 0, 0},
        {u"1.2.3.4:", 80, 0, 0},
        {u"1.2.3.4", 0, 0, 0},
        {u"1.2.3.4", 65536, 0, 0},
        {u"256.1.1.1", 80, 0, 0},
        {u"0.0.0.0", 80, 0, 0},
        {u"0", 80, 0, 0},
        {u"1.2.3.4.5", 80, 0, 0},
        {u"1..2", 80, 0, 0},
        {u"1.2.3.4x", 80, 0, 0},
        {u"1.2.3.-4", 80, 0, 0},
        {u"08.1.1.1", 80, 0, 0},
        {u"localhost", 80, 0, 0},
        {u"", 80, 0, 0},
    };
    for (const Case& c : cases) {
        // The 0xEE fill shows that the parser writes the whole record both ways: a refused text
        // must leave all zeros, not the old bytes.
        std::vector<u8> out(kExeIoAddrBytes, 0xEE);
        u32 ok = ExeAddrParse(out.data(), c.text, c.defaultPort);
        std::u16string text(c.text);
        EXPECT_EQ(ok, c.ipv4 ? 1u : 0u) << std::string(text.begin(), text.end());
        EXPECT_EQ(out, c.ipv4 ? Addr(c.ipv4, c.port) : std::vector<u8>(kExeIoAddrBytes))
            << std::string(text.begin(), text.end());
    }
}

TEST(ExeAddrText, RecordLayoutAndHelpers) {
    std::vector<u8> a = Addr(0x0A000102, 6112);
    // The port is in network order: 6112 is 0x17E0, stored as 0x17, 0xE0. The address follows,
    // highest byte first, and the rest of the record stays zero.
    const std::vector<u8> expected = {2, 0, 0x17, 0xE0, 10, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(ExeAddrGetPort(a.data()), 6112u);
    ExeAddrSetPort(a.data(), 80);
    EXPECT_EQ(ExeAddrGetPort(a.data()), 80u);
    EXPECT_EQ(ExeAddrGetIpv4(a.data()), 0x0A000102u);

    // The ports are chosen against the addresses: low has port 9000 and high has port 1, yet low
    // sorts first, so the port only breaks ties. Equality ignores the port altogether, so a
    // compare of -1 and an equal result can both hold for the same pair.
    std::vector<u8> low = Addr(0x0A000001, 9000), high = Addr(0x0B000001, 1);
    std::vector<u8> samePortLess = Addr(0x0A000001, 8999);
    EXPECT_EQ(ExeAddrCompare(low.data(), high.data()), -1);
    EXPECT_EQ(ExeAddrCompare(high.data(), low.data()), 1);
    EXPECT_EQ(ExeAddrCompare(samePortLess.data(), low.data()), -1);
    EXPECT_EQ(ExeAddrCompare(low.data(), low.data()), 0);
    EXPECT_TRUE(ExeAddrEqual(low.data(), samePortLess.data()));
    EXPECT_FALSE(ExeAddrEqual(low.data(), high.data()));
}

TEST(ExeAddrText, ToStringTable) {
    struct Case {
        // The size counts characters including the terminator: 8 leaves room for the seven of
        // "127.0.0". Format 1 appends the port, even when it is 0.
        u32 ipv4, port, format, size;
        const char16_t* text;
    } cases[] = {
        {0x7F000001, 6112, 0, 32, u"127.0.0.1"},
        {0x7F000001, 6112, 1, 32, u"127.0.0.1:6112"},
        {0xFFFFFFFF, 65535, 1, 32, u"255.255.255.255:65535"},
        {0x01020304, 0, 1, 32, u"1.2.3.4:0"},
        {0x7F000001, 6112, 1, 8, u"127.0.0"},  // cut to the buffer
    };
    for (const Case& c : cases) {
        std::vector<u8> a = Addr(c.ipv4, c.port);
        // Left uninitialised, so building the string below depends on ExeAddrToString writing a
        // terminator, also when it cuts the text.
        char16_t out[32];
        ExeAddrToString(a.data(), out, c.size, c.format);
        EXPECT_EQ(std::u16string(out), std::u16string(c.text));
    }
}

// ---- Lookups ----

struct Answer {
    // 1 for CallbackA, 2 for CallbackB, -1 when ForUser found no answer.
    int proc;
    uintptr_t user;
    std::u16string host;
    std::vector<std::vector<u8>> addresses;
    std::string thread;
};

// Filled by callbacks on the lookup thread and read by the test thread, so every access to the
// list takes the lock.
struct Answers {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Answer> list;

    // The predicate is checked before sleeping, so answers that came earlier count too. More than
    // n also passes; ExpectNoMore catches surplus ones.
    bool WaitCount(size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return list.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return list.size();
    }
    // Returns a copy, because a later push_back may move the list's elements once the lock is
    // released.
    Answer ForUser(uintptr_t user) {
        std::lock_guard<std::mutex> g(lock);
        for (const Answer& a : list)
            if (a.user == user) return a;
        return Answer{-1, 0, {}, {}, {}};
    }
};
Answers g_answers;

// Copies the host and the records before returning, so the tests never rely on the caller's
// buffers afterwards. With a count of 0 the address pointer is not touched.
void Record(int proc, uintptr_t user, const char16_t* host, u32 count, const u8* addresses) {
    Answer a{proc, user, host, {}, {}};
    for (u32 i = 0; i < count; ++i)
        a.addresses.emplace_back(addresses + i * kExeIoAddrBytes, addresses + (i + 1) * kExeIoAddrBytes);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    a.thread = name;
    std::lock_guard<std::mutex> g(g_answers.lock);
    g_answers.list.push_back(std::move(a));
    g_answers.cv.notify_all();
}
void CallbackA(uintptr_t user, const char16_t* host, u32 count, const u8* addresses) {
    Record(1, user, host, count, addresses);
}
// Differs from CallbackA in its address and recorded number, so cancelling by callback can be told
// apart.
void CallbackB(uintptr_t user, const char16_t* host, u32 count, const u8* addresses) {
    Record(2, user, host, count, addresses);
}

class ExeAddrLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> g(g_answers.lock);
        g_answers.list.clear();
    }
    // Faults outlive a test, and a failed ASSERT leaves the body early, so they are cleared here
    // as well.
    void TearDown() override {
        host::NetFaultSet(host::NetFault::LookupHold, false);
        host::NetFaultSet(host::NetFault::LookupStart, false);
    }
    u32 Lookup(const char16_t* host, u32 port, uintptr_t user, ExeAddrLookupProc cb = CallbackA) {
        u32 key = 0;
        ExeAddrLookup(&key, cb, host, port, user);
        return key;
    }
    // The counter drops just after each callback returns.
    static bool NoneActive() {
        for (int i = 0; i < 200 && ExeIoGetStat(kExeIoStatLookupsActive) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ExeIoGetStat(kExeIoStatLookupsActive) == 0;
    }
    // No further answer for a short while.
    void ExpectNoMore(size_t count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(g_answers.Count(), count);
    }
};

TEST_F(ExeAddrLookupTest, NamesAndDottedTextWithAPortResolveOnTheLookupThread) {
    // The counter runs on across tests, so only its growth is compared.
    const u32 startedBefore = ExeIoGetStat(kExeIoStatLookupsStarted);
    u32 k1 = Lookup(u"localhost", 6112, 1);
    u32 k2 = Lookup(u"127.0.0.1:7000", 6112, 2);
    EXPECT_EQ(k1 & 1, 1u);
    EXPECT_EQ(k2, k1 + 2);
    ASSERT_TRUE(g_answers.WaitCount(2));

    Answer a = g_answers.ForUser(1);
    EXPECT_EQ(a.host, u"localhost");
    ASSERT_GE(a.addresses.size(), 1u);
    EXPECT_EQ(a.addresses[0], Addr(0x7F000001, 6112));
    EXPECT_EQ(a.thread, "ExeLookup");
    Answer b = g_answers.ForUser(2);
    EXPECT_EQ(b.host, u"127.0.0.1:7000");  // the whole text; the name alone was looked up
    ASSERT_EQ(b.addresses.size(), 1u);
    EXPECT_EQ(b.addresses[0], Addr(0x7F000001, 7000));

    EXPECT_EQ(ExeIoGetStat(kExeIoStatLookupsStarted), startedBefore + 2);
    EXPECT_TRUE(NoneActive());
}

TEST_F(ExeAddrLookupTest, NamesThatDoNotResolveOrCannotBeAskedReportNoAddress) {
    Lookup(u"no-such-host.invalid", 80, 1);
    Lookup(u"localhost:70000", 80, 2);  // no such port
    std::u16string longName(200, u'a');
    // The callback still gets a host text, cut to 127 characters, as checked below.
    Lookup(longName.c_str(), 80, 3);  // would be cut to another name
    host::NetFaultSet(host::NetFault::LookupStart, true);
    Lookup(u"localhost", 80, 4);
    ASSERT_TRUE(g_answers.WaitCount(4));
    for (uintptr_t user = 1; user <= 4; ++user) {
        Answer a = g_answers.ForUser(user);
        EXPECT_EQ(a.proc, 1) << user;
        EXPECT_TRUE(a.addresses.empty()) << user;
    }
    EXPECT_EQ(g_answers.ForUser(3).host.size(), 127u);
    ExpectNoMore(4);
    EXPECT_TRUE(NoneActive());
}

TEST_F(ExeAddrLookupTest, CancelledLookupsCompleteOnceAsFailedAndLateAnswersAreDropped) {
    // Holding the answers keeps all four lookups outstanding until the cancels reach them.
    host::NetFaultSet(host::NetFault::LookupHold, true);
    u32 a1 = Lookup(u"localhost", 80, 1);
    Lookup(u"localhost", 80, 2);
    Lookup(u"localhost", 80, 3, CallbackB);
    Lookup(u"localhost", 80, 4);

    ExeAddrCancel(CallbackA, a1);
    ASSERT_TRUE(g_answers.WaitCount(1));
    EXPECT_TRUE(g_answers.ForUser(1).addresses.empty());
    ExeAddrCancel(CallbackA, 0);  // the rest of A's, not B's
    ASSERT_TRUE(g_answers.WaitCount(3));
    EXPECT_TRUE(g_answers.ForUser(2).addresses.empty());
    EXPECT_TRUE(g_answers.ForUser(4).addresses.empty());
    // No record yet: user 3 belongs to CallbackB and is still held.
    EXPECT_EQ(g_answers.ForUser(3).proc, -1);

    // Only user 3 may answer now; late results for the cancelled three would push the count past
    // 4.
    host::NetFaultSet(host::NetFault::LookupHold, false);
    ASSERT_TRUE(g_answers.WaitCount(4));
    EXPECT_GE(g_answers.ForUser(3).addresses.size(), 1u);
    ExeAddrCancel(CallbackB, 0);  // already complete: nothing
    ExeAddrCancel(CallbackA, a1);
    ExpectNoMore(4);
    EXPECT_TRUE(NoneActive());
}

TEST_F(ExeAddrLookupTest, KeysStepByTwoAndStayOdd) {
    u32 last = Lookup(u"127.0.0.1", 80, 0);
    for (int i = 1; i < 6; ++i) {
        u32 key = Lookup(u"127.0.0.1", 80, uintptr_t(i));
        EXPECT_EQ(key, last + 2);
        EXPECT_EQ(key & 1, 1u);
        // An odd key is never 0, even after wrapping, which leaves 0 free to mean all of a
        // callback's lookups in ExeAddrCancel.
        EXPECT_NE(key, 0u);
        last = key;
    }
    ASSERT_TRUE(g_answers.WaitCount(6));
}

TEST_F(ExeAddrLookupTest, ShutdownCompletesOutstandingLookupsAndTheThreadStartsAgain) {
    host::NetFaultSet(host::NetFault::LookupHold, true);
    Lookup(u"localhost", 80, 1);
    Lookup(u"localhost", 80, 2);
    EXPECT_TRUE(ExeAddrShutdown(2000));
    // Counted without waiting: the callbacks must have run before ExeAddrShutdown returns.
    EXPECT_EQ(g_answers.Count(), 2u);
    EXPECT_TRUE(g_answers.ForUser(1).addresses.empty());
    EXPECT_TRUE(g_answers.ForUser(2).addresses.empty());
    // Released before the next lookup, which would otherwise be held too and let WaitCount time
    // out.
    host::NetFaultSet(host::NetFault::LookupHold, false);

    Lookup(u"localhost", 80, 3);
    ASSERT_TRUE(g_answers.WaitCount(3));
    EXPECT_GE(g_answers.ForUser(3).addresses.size(), 1u);
    EXPECT_TRUE(NoneActive());
}

// Tests of the window layer reset the host, which takes the lookup window with
// it; the shutdown at exit must still end the thread (it waited for ever), and
// complete what was outstanding.
TEST_F(ExeAddrLookupTest, ShutdownEndsTheThreadAfterAHostResetTookItsWindow) {
    host::NetFaultSet(host::NetFault::LookupHold, true);
    Lookup(u"localhost", 80, 1);
    host::HostReset();
    ASSERT_TRUE(ExeAddrShutdown(5000));
    ASSERT_EQ(g_answers.Count(), 1u);
    EXPECT_TRUE(g_answers.ForUser(1).addresses.empty());
    host::NetFaultSet(host::NetFault::LookupHold, false);

    Lookup(u"127.0.0.1", 80, 2);  // a fresh thread with a window of its own
    ASSERT_TRUE(g_answers.WaitCount(2));
    EXPECT_EQ(g_answers.ForUser(2).addresses.size(), 1u);
    EXPECT_TRUE(NoneActive());
}

}  // namespace
