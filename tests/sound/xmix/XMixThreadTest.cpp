/*
 * Tests the thread wrapper and the counting semaphore beneath it. Thread callbacks count their
 * passes and signal a semaphore of their own, so a test waits for a known number of passes instead
 * of sleeping. The semaphore tests first check limits and counts on a single thread, then use real
 * waiters to show that no release is lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/OsStr.h"
#include "sound/xmix/MeteredSection.h"
#include "sound/xmix/xmix_thread.h"

namespace {

// Shared between a test and its thread. It must outlive the thread, so tests destroy the thread
// before this goes out of scope.
struct Passes {
    std::atomic<int> count{0};
    XMixSem* passed = nullptr;
    Passes() { XMixSemCreate(&passed); }
    ~Passes() { XMixSemFree(passed); }
};

int CountPass(void* data) {
    auto* p = static_cast<Passes*>(data);
    // Counting comes before signalling, so a test that returns from its wait already sees this
    // pass in the count.
    ++p->count;
    XMixSemSignal(p->passed, 0);
    return 0;
}

TEST(XMixThread, NamesAndPriorities) {
    Passes passes;
    XMixThread unnamed;
    ASSERT_EQ(XMixThreadCreate(&unnamed, nullptr, CountPass, &passes, 0, 0, 0, true, 0), kXMixOk);
    EXPECT_STREQ(unnamed.name, "?????");
    EXPECT_EQ(XMixThreadDestroy(&unnamed), kXMixOk);

    std::string longName(300, 'n');
    XMixThread named;
    ASSERT_EQ(XMixThreadCreate(&named, longName.c_str(), CountPass, &passes, -2, 0, 0, true, 0), kXMixOk);
    EXPECT_EQ(std::strlen(named.name), kXMixThreadNameLength - 1);
    EXPECT_EQ(XMixThreadDestroy(&named), kXMixOk);

    // Priorities -2 and 1 are accepted in these tests, while 4 and -3 fall outside the range. A
    // refused thread keeps its empty fields, and destroying it is still allowed.
    for (s32 priority : {4, -3}) {
        XMixThread refused;
        EXPECT_EQ(XMixThreadCreate(&refused, "x", CountPass, &passes, priority, 0, 0, true, 0), kXMixErrInvalidParam);
        EXPECT_EQ(refused.handle, nullptr);
        EXPECT_EQ(refused.running, 0);
        EXPECT_EQ(XMixThreadDestroy(&refused), kXMixOk);
    }
    // Both threads created above had a wake semaphore and were never woken, so destroying them
    // must not run the callback.
    EXPECT_EQ(passes.count, 0);
}

// One signal, one pass; a thread destroyed while it waits runs no further pass.
TEST(XMixThread, EachSignalRunsOnePass) {
    Passes passes;
    XMixThread thread;
    ASSERT_EQ(XMixThreadCreate(&thread, "wake", CountPass, &passes, 1, 0, 0, true, 0), kXMixOk);
    EXPECT_EQ(passes.count, 0);
    XMixThreadWake(&thread, 0);
    XMixSemWait(passes.passed);
    EXPECT_EQ(passes.count, 1);
    // Two wakes in a row must be counted separately, even if the thread has not yet taken the
    // first.
    XMixThreadWake(&thread, 0);
    XMixThreadWake(&thread, 0);
    XMixSemWait(passes.passed);
    XMixSemWait(passes.passed);
    EXPECT_EQ(XMixThreadDestroy(&thread), kXMixOk);
    // All three passes had signalled before the destroy, so a count of 3 shows that destroying
    // added none.
    EXPECT_EQ(passes.count, 3);
    EXPECT_EQ(thread.running, 0);
    EXPECT_EQ(thread.handle, nullptr);
    EXPECT_EQ(thread.wakeSem, nullptr);
    EXPECT_EQ(XMixThreadDestroy(&thread), kXMixOk);  // twice: nothing left to do
}

// Without a wake semaphore, passes follow one another until destroyed; with no
// callback the thread runs its own body.
class BodyThread : public XMixThread {
public:
    Passes passes;
    // The body receives no data pointer, so it passes its own member where the other tests hand
    // one to the create call.
    int threadBody() override { return CountPass(&passes); }
};

TEST(XMixThread, PassesRunBackToBackAndTheBodyStandsInForTheCallback) {
    BodyThread thread;
    ASSERT_EQ(XMixThreadCreate(&thread, "body", nullptr, nullptr, 0, 0, 0, false, 1), kXMixOk);
    for (int i = 0; i < 3; ++i) XMixSemWait(thread.passes.passed);
    EXPECT_EQ(XMixThreadDestroy(&thread), kXMixOk);
    // The thread keeps running between the third wait and the destroy, so the count may be above
    // 3.
    EXPECT_GE(thread.passes.count, 3);
    EXPECT_EQ(XMixThreadWake(&thread, 0), kXMixOk);  // no semaphore: nothing to do
}

TEST(XMixMeteredSection, CreationLimits) {
    struct Case {
        s32 initial, maximum;
        u32 nameLength;
        bool made;
    };
    // The maximum must be at least 1, the initial count must lie between 0 and the maximum, both
    // ends included, and a name may have up to 128 characters.
    const Case cases[] = {
        {0, 65535, 0, true}, {0, 0, 0, false},  {-1, 5, 0, false},
        {6, 5, 0, false},    {5, 5, 128, true}, {0, 1, 129, false},
    };
    for (const Case& c : cases) {
        std::string name(c.nameLength, 'm');
        // Clearing the error first keeps a value left by an earlier case from passing the check
        // below.
        OsSetLastError(0);
        MeteredSection* s = MeteredSectionCreate(c.initial, c.maximum, c.nameLength ? name.c_str() : nullptr);
        EXPECT_EQ(s != nullptr, c.made) << c.initial << " " << c.maximum << " " << c.nameLength;
        if (!s) {
            EXPECT_EQ(OsGetLastError(), kOsErrInvalidParameter);
        }
        // Refused cases come here with null, which the close has to accept.
        MeteredSectionClose(s);
    }
}

TEST(XMixMeteredSection, CountsTimeOutAndRefusesToOverflow) {
    MeteredSection* s = MeteredSectionCreate(0, 2, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MeteredSectionEnter(s, 0), kMeteredSectionTimeout);
    s32 previous = -1;
    // Raises the count from 0 to its maximum of 2 and reports the count from before the release.
    EXPECT_EQ(MeteredSectionLeave(s, 2, &previous), 1);
    EXPECT_EQ(previous, 0);
    OsSetLastError(0);
    // One more would make 3, so the release is refused as a whole. The previous count is still
    // written, changing from 0 to 2.
    EXPECT_EQ(MeteredSectionLeave(s, 1, &previous), 0);
    EXPECT_EQ(OsGetLastError(), kOsErrInvalidParameter);
    EXPECT_EQ(previous, 2);
    EXPECT_EQ(MeteredSectionLeave(s, -1, nullptr), 0);
    EXPECT_EQ(MeteredSectionEnter(s, 0), 0u);
    // The second unit is still there, so even an unlimited wait returns at once. The timeout that
    // follows shows that the two refused releases added nothing.
    EXPECT_EQ(MeteredSectionEnter(s, kMeteredSectionInfinite), 0u);
    EXPECT_EQ(MeteredSectionEnter(s, 0), kMeteredSectionTimeout);
    // Releasing zero units succeeds and serves as a way to read the count.
    EXPECT_EQ(MeteredSectionLeave(s, 0, &previous), 1);
    EXPECT_EQ(previous, 0);
    MeteredSectionClose(s);
}

// Every unit of one release wakes a waiter: none is lost.
TEST(XMixMeteredSection, OneReleaseWakesEveryWaiter) {
    MeteredSection* s = MeteredSectionCreate(0, 65535, nullptr);
    ASSERT_NE(s, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; ++i) {
        waiters.emplace_back([&] {
            if (MeteredSectionEnter(s, kMeteredSectionInfinite) == 0) ++woken;
        });
    }
    // Some threads may not be waiting yet; the units stay in the count until they arrive.
    EXPECT_EQ(MeteredSectionLeave(s, 8, nullptr), 1);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 8);
    // Eight waiters took eight units, so nothing may be left over.
    EXPECT_EQ(MeteredSectionEnter(s, 0), kMeteredSectionTimeout);
    MeteredSectionClose(s);
}

// Two single releases before either waiter runs still wake both.
TEST(XMixMeteredSection, BackToBackReleasesWakeTwoWaiters) {
    XMixSem* sem = nullptr;
    ASSERT_EQ(XMixSemCreate(&sem), kXMixOk);
    ASSERT_NE(sem, nullptr);
    std::thread a([&] { XMixSemWait(sem); });
    std::thread b([&] { XMixSemWait(sem); });
    XMixSemSignal(sem, 0);
    XMixSemSignal(sem, 0);
    a.join();
    b.join();
    EXPECT_EQ(XMixSemFree(sem), kXMixOk);
    EXPECT_EQ(XMixSemWait(nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixSemSignal(nullptr, 0), kXMixErrInvalidParam);
    EXPECT_EQ(XMixSemFree(nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixSemCreate(nullptr), kXMixErrInvalidParam);
}

}  // namespace
