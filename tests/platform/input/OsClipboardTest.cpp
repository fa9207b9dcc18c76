// Clipboard text, the breakpoint helper and the single-instance guard.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "host/win/HostWin.h"
#include "platform/input/OsClipboard.h"

namespace {

// Exercises clipboard text, the breakpoint and stack-overflow helpers and the single-instance lock
// through their results and side effects. The clipboard cases run on the host layer, reset and
// faulted between steps. The single-instance cases point XDG_RUNTIME_DIR at a temporary directory
// and open the lock file a second time to play another process, which works because flock locks
// belong to the open file description. The lock file carries two facts at fixed places: the ready
// text at offset 0 and the holder's process number at offset 64.
TEST(OsClipboard, TextIsCutToCapacityAndAlwaysTerminated) {
    host::HostReset();
    ASSERT_EQ(OsClipboardSetText(u"0123456789"), 1);
    // Both capacity and result count the terminator: capacity 5 leaves room for "0123" and the
    // zero, while capacity 100 returns the ten characters plus one, 11.
    struct Case {
        u32 capacity, result;
        std::u16string text;
    } cases[] = {{1, 1, u""}, {5, 5, u"0123"}, {11, 11, u"0123456789"}, {100, 11, u"0123456789"}};
    for (const Case& c : cases) {
        TArray<char16_t> out;
        EXPECT_EQ(OsClipboardGetText(c.capacity, &out), c.result);
        ASSERT_EQ(out.Count(), c.result);
        EXPECT_EQ(out[out.Count() - 1], 0);
        EXPECT_EQ(std::u16string(out.Ptr(), out.Count() - 1), c.text);
    }
    ASSERT_EQ(OsClipboardSetText(u""), 1);
    TArray<char16_t> out;
    // Empty text still yields one element, the terminator, so the array is not empty.
    EXPECT_EQ(OsClipboardGetText(10, &out), 1u);

    host::FaultSet(host::Fault::ClipboardUnavailable, true);
    EXPECT_EQ(OsClipboardSetText(u"x"), 0);
    TArray<char16_t> none;
    // An unavailable clipboard reads like an empty one, so a caller can't tell the two apart by
    // the count.
    EXPECT_EQ(OsClipboardGetText(10, &none), 1u);
    host::HostReset();
    // Capacity 0 has no room for the terminator and stops the program. The fault was cleared first
    // so that it can't be the cause.
    EXPECT_DEATH(OsClipboardGetText(0, &none), "OsClipboard");
}

TEST(OsException, StrayBreakpointsContinueDeliberateOnesReport) {
    static const u8 code[] = {0x90, 0xCC, 0x90, 0xCC, 0xC3, 0xCC, 0xCC};
    uintptr_t ip = uintptr_t(&code[2]);   // just past the first int3
    EXPECT_EQ(OsExceptionSkipBreakpoint({OS_EXCEPTION_BREAKPOINT, &ip}), -1);
    ip = uintptr_t(&code[4]);             // int3 followed by ret
    EXPECT_EQ(OsExceptionSkipBreakpoint({OS_EXCEPTION_BREAKPOINT, &ip}), 1);
    ip = uintptr_t(&code[6]);             // int3 followed by int3
    EXPECT_EQ(OsExceptionSkipBreakpoint({OS_EXCEPTION_BREAKPOINT, &ip}), 1);
    ip = 1;                               // unreadable: continue
    EXPECT_EQ(OsExceptionSkipBreakpoint({OS_EXCEPTION_BREAKPOINT, &ip}), -1);
    // The address is still the unreadable one that gave -1 above, so here the exception code
    // decides the answer.
    EXPECT_EQ(OsExceptionSkipBreakpoint({0xC0000005, &ip}), 1);
    EXPECT_EQ(OsStackOverflowReset(OS_EXCEPTION_STACK_OVERFLOW), 1);
    EXPECT_EQ(OsStackOverflowReset(0xC0000005), 0);
}

class OsSingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char tmpl[] = "/tmp/kv-instance-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        path = dir + "/QN-Mutex-Window-Korvane_Test";
        OsSingleInstanceRelease();
        // A short limit keeps the time-out case quick; TearDown puts 60000 back for later users of
        // the process.
        OsSingleInstanceSetTimeout(250);
    }
    // The lock is released and the file unlinked before rmdir, which fails on a directory that
    // isn't empty.
    void TearDown() override {
        OsSingleInstanceRelease();
        OsSingleInstanceSetTimeout(60000);
        unlink(path.c_str());
        rmdir(dir.c_str());
        unsetenv("XDG_RUNTIME_DIR");
    }
    // Plays the running instance: an open lock on the same file.
    int Hold(bool ready) {
        // Truncating removes a ready text left by an earlier holder. The caller owns the
        // descriptor, and closing it gives up the lock.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        if (ready) {
            EXPECT_EQ(write(fd, "window ready\n", 13), 13);
        }
        // pwrite ignores the file position, so the number lands at 64 with or without the ready
        // text, and the gap reads as zeros.
        EXPECT_EQ(pwrite(fd, "4242\n", 5, 64), 5);
        return fd;
    }
    std::string dir, path;
};

TEST_F(OsSingleInstance, FirstStartTakesAPrivateLockAndMarksItsWindow) {
    // The odd start value shows that the call itself writes 0.
    int timedOut = 7;
    EXPECT_EQ(OsSingleInstanceWait(u"Korvane Test", &timedOut), 0);
    EXPECT_EQ(timedOut, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another start sees the lock held.
    int fd = open(path.c_str(), O_RDWR);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    // A name other than the one waited for leaves the ready area as 13 zero bytes.
    OsSingleInstanceMarkReady(u"Other");
    char buf[13] = {};
    EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 13);
    EXPECT_EQ(std::string(buf, 13), std::string(13, '\0'));
    OsSingleInstanceMarkReady(u"Korvane Test");
    EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 13);
    EXPECT_EQ(std::string(buf, 13), "window ready\n");
    // The holder names itself for the starts that find it.
    char pid[16] = {};
    EXPECT_GT(pread(fd, pid, sizeof pid - 1, 64), 0);
    EXPECT_EQ(std::atoi(pid), int(getpid()));
    close(fd);
}

TEST_F(OsSingleInstance, SecondStartStopsWaitsOrTakesOver) {
    int timedOut = 0;
    int fd = Hold(true);   // the running instance shows its window: stop, naming it
    testing::internal::CaptureStderr();
    EXPECT_EQ(OsSingleInstanceWait(u"Korvane Test", &timedOut), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("another copy of the program runs (process 4242)"),
              std::string::npos);
    EXPECT_EQ(timedOut, 0);
    close(fd);

    fd = Hold(false);      // still loading, never ends: time-out, saying what it waits for
    testing::internal::CaptureStderr();
    EXPECT_EQ(OsSingleInstanceWait(u"Korvane Test", &timedOut), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("(process 4242); waiting"), std::string::npos) << said;
    EXPECT_EQ(timedOut, 1);

    // The running instance ends while this one waits: go on as the only one.
    // However late the helper runs, the wait outlasts it.
    OsSingleInstanceSetTimeout(600000);
    // The descriptor is still the loading holder from the case above; closing it after the wait
    // has begun frees the lock.
    std::thread t([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(fd);
    });
    EXPECT_EQ(OsSingleInstanceWait(u"Korvane Test", &timedOut), 0);
    EXPECT_EQ(timedOut, 0);
    t.join();
}

}  // namespace
