/*
 * Runs crashing and asserting code in forked children, then reads the log they leave behind and
 * checks its text. The parent fills the log queue and the extra sections first, and the child
 * takes a copy of that state with it through the fork. A fixture names the log file, removes it
 * before and after its tests, and turns the child's end into a wait status. The thread dump tests
 * run in the test process itself, since the process is meant to go on afterwards. The last group
 * needs no child: it calls the report functions directly on a report object and compares its text
 * buffer.
 */
#include "platform/crash/EdError.h"
#include "platform/crash/EdReport.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"
#include "platform/PlatformTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Outside any anonymous namespace, so the stack trace can name them.
__attribute__((noinline)) void KvTestCrashByWrite(volatile int* target) {
    *target = 1;
}

// The volatile read has to be carried out even though the callers drop the result, so a call with
// an unmapped address faults as a read and not as a write.
__attribute__((noinline)) int KvTestCrashByRead(volatile int* source) {
    return *source;
}

__attribute__((noinline)) void KvTestAssertHere(const char* message) {
    // The message is both trigger and text: a non-null pointer makes the condition false and is
    // then reported, while a null one passes.
    KV_ASSERTM(message == nullptr, message);
}

// Leaves its frame pointer in the report before it asserts.
__attribute__((noinline)) void KvTestAssertWithFrame() {
    // Needs 21 bytes: four for "rbp=", sixteen hex digits and the terminator.
    char frame[32];
    snprintf(frame, sizeof frame, "rbp=%016llx", static_cast<unsigned long long>(
                                                     reinterpret_cast<uintptr_t>(__builtin_frame_address(0))));
    EdLogSection("Frame", frame);
    // The first character is 'r', so the condition is false and the assertion fires on each call.
    KV_ASSERT(frame[0] == 0);
}

// Deep enough to overflow any stack; the bound keeps the compiler from
// treating it as endless.
__attribute__((noinline)) int KvTestRecurse(int depth) {
    // Makes each call take at least 512 bytes of stack, so a stack of 1 MiB is used up after at
    // most 2048 calls. Volatile keeps the array from being dropped.
    volatile char pad[512];
    pad[0] = char(depth);
    // Reaching this bound would take 2^30 frames of 512 bytes or more, at least 512 GiB of stack.
    if (depth > (1 << 30)) return pad[0];
    // Adding pad[0] after the call leaves work for the frame to do. Without it the call could
    // become a jump that reuses the frame, and the stack would not grow.
    return KvTestRecurse(depth + 1) + pad[0];
}

// Handshake between a test and a thread inside KvTestHoldProc: the thread sets entered, the test
// sets leave. The thread holds only a plain pointer to it, so the object must stay alive until the
// thread has returned.
struct KvTestHeld {
    ExeEvent entered{true};
    ExeEvent leave{true};
};

// Keeps a thread parked inside a function with external linkage, so that its name can show up in
// the stack trace the dump test searches.
__attribute__((noinline)) u32 KvTestHoldProc(ThreadRec* rec) {
    KvTestHeld* h = reinterpret_cast<KvTestHeld*>(rec->arg);
    h->entered.Set();
    // There is no time limit here: a test that does not set leave can never join the thread.
    h->leave.Wait(kExeInfinite);
    return 0;
}

namespace {

// The crash log's folder: the process's one, shared with every test that
// reads the crash log (it is set once per process).
class EdErrorTest : public testing::Test {
protected:
    // EdCrashInit runs in the parent, so the children inherit the crash set-up through the fork.
    // The unlink gives each test an absent log; a file that does not exist is no error here.
    void SetUp() override {
        m_folder = kvtest::TestLogFolder();
        EdCrashInit();
        unlink(LogPath().c_str());
    }
    void TearDown() override { unlink(LogPath().c_str()); }

    std::string LogPath() const { return m_folder + "/Quenstar.log"; }

    // Returns the bytes unchanged, so the tests can compare CR LF pairs. A missing file gives an
    // empty string, which is how a test can tell that no report was written.
    std::string ReadLog() const {
        std::ifstream in(LogPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs fn in a forked child without core files; returns its wait status.
    template <class F>
    int RunChild(F fn) {
        // Empties the stdio buffers before the fork. Otherwise the child would hold a copy of
        // pending output and print it a second time if it leaves through std::exit.
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            fn();
            // Leaves without running exit handlers or the rest of the test program in the child. A
            // function that returns normally thus gives status 0, which the tests can tell from an
            // assertion's 1 and from death by a signal.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    std::string m_folder;
};

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Sections of a fatal report in their order.
void ExpectFatalSections(const std::string& log) {
    const char* order[] = {"*--> Crash <--*\r\n", "App: Kv.exe\r\nProgramId: 1\r\nBuild: 36659\r\n",
                           "*--> System <--*\r\nName: ", "*--> Thread 0x", "rip=", "*--> Code <--*\r\n",
                           "*--> Trace <--*\r\nPc:", "*--> Stack <--*\r\n", "*--> LogQueue <--*\r\n",
                           "No minidump was written"};
    size_t at = 0;
    for (const char* s : order) {
        // Each search starts where the previous piece was found, which is what enforces the order.
        // A missing piece is reported and leaves the offset alone, so the pieces after it are
        // still checked.
        size_t found = log.find(s, at);
        EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << s << "\n" << log;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(EdErrorTest, WriteFaultInChildWritesEveryFatalSectionWithReadableStack) {
    LogQueueReader* reader = LogQueueOpenReader(0);  // as the start-up keeps one
    LogPrintA(1, "before the crash");
    // The same line is queued twice in a row; the report is expected to show it once.
    LogPrintA(2, "twice");
    LogPrintA(2, "twice");
    EdLogSection("Archive", "blocks 512");
    // Address 16 lies in the first page, which is normally not mapped, so the write faults. The
    // report must show it as 0000000000000010.
    int status = RunChild([] { KvTestCrashByWrite(reinterpret_cast<volatile int*>(16)); });
    // Writing the report must not swallow the signal: the child still has to die of SIGSEGV, so
    // that whoever waits for it sees the cause.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string log = ReadLog();
    ExpectFatalSections(log);
    // SIGSEGV is signal 11, printed as eight hex digits: 0000000b.
    EXPECT_NE(log.find("Exception: 0000000b SIGSEGV\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Memory at address 0000000000000010 could not be written\r\n"), std::string::npos);
    EXPECT_NE(log.find("KvTestCrashByWrite"), std::string::npos) << log;
    // The register neighbourhoods are there; the faulting instruction is in Code.
    EXPECT_NE(log.find("rsp="), std::string::npos);
    // The blank line directly after "(2) twice" shows that the repeat was left out and that the
    // section ends there.
    EXPECT_NE(log.find("*--> LogQueue <--*\r\n(1) before the crash\r\n(2) twice\r\n\r\n"), std::string::npos);
    LogQueueCloseReader(reader);
    EXPECT_NE(log.find("*--> Archive <--*\r\nblocks 512\r\n"), std::string::npos);
    // Every line ends with CR LF; the file is the user's alone.
    EXPECT_EQ(Count(log, "\n"), Count(log, "\r\n"));
    struct stat st;
    ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EdErrorTest, ReadFaultSaysReadAndSecondCrashAppends) {
    // Both children write to the same log path one after the other, and nothing removes the file
    // in between; the two reports must therefore stand one behind the other.
    RunChild([] { KvTestCrashByRead(reinterpret_cast<volatile int*>(24)); });
    RunChild([] { KvTestCrashByWrite(reinterpret_cast<volatile int*>(16)); });
    std::string log = ReadLog();
    EXPECT_EQ(Count(log, "*--> Crash <--*"), 2u);
    // Address 24 is 0x18. The read crashed first, so its text has to come before that of the
    // write.
    size_t read = log.find("Memory at address 0000000000000018 could not be read\r\n");
    size_t written = log.find("could not be written");
    EXPECT_NE(read, std::string::npos) << log;
    EXPECT_LT(read, written);
    EXPECT_NE(log.find("KvTestCrashByRead"), std::string::npos);
}

TEST_F(EdErrorTest, AssertionReportsMessageFileLineAndCaller) {
    int status = RunChild([] { KvTestAssertHere("first\nsecond\r\nthird"); });
    // An assertion ends the child by a normal exit with status 1, unlike a fault, which ends it by
    // its signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = ReadLog();
    ExpectFatalSections(log);
    // A lone LF turns into a blank; CR LF stays a line break.
    EXPECT_NE(log.find("Assertion: first second\r\nthird\r\nEdErrorTest.cpp("), std::string::npos) << log;
    EXPECT_NE(log.find("KvTestAssertHere"), std::string::npos) << log;
}

TEST_F(EdErrorTest, AssertionReportsTheAssertingFramesPointer) {
    int status = RunChild([] { KvTestAssertWithFrame(); });
    ASSERT_EQ(WEXITSTATUS(status), 1);
    std::string log = ReadLog();
    size_t section = log.find("*--> Frame <--*\r\n");
    ASSERT_NE(section, std::string::npos) << log;
    std::string rbp = log.substr(section + 18, 4 + 16);
    // In the registers of the thread section, not only in the frame's own section.
    EXPECT_LT(log.find(rbp), section) << rbp << "\n" << log.substr(0, 1200);
}

// After a long run the report keeps the newest log lines, the later sections
// and its closing line, within its size, and holds no terminator.
TEST_F(EdErrorTest, AFullLogLeavesRoomForTheNewestLinesAndTheRestOfTheReport) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    // 700 lines of about 1000 characters make some 700 KB, more than the report is expected to
    // hold. The number in each line keeps them distinct, so none is dropped as a repeat.
    const std::string filler(1000, 'y');
    for (int i = 0; i < 700; ++i) LogPrintA(1, "line %d %s", i, filler.c_str());
    LogPrintA(1, "the newest line");
    // Extra sections come after the log in the report. Finding this one shows that the log section
    // left room for them.
    EdLogSection("Late", "after the log");
    int status = RunChild([] { KvTestAssertHere("full"); });
    LogQueueCloseReader(reader);
    ASSERT_EQ(WEXITSTATUS(status), 1);
    std::string log = ReadLog();
    ExpectFatalSections(log);
    EXPECT_LE(log.size(), size_t(IEdError::kReportTextSize));
    EXPECT_EQ(log.find('\0'), std::string::npos);
    // The mark stands directly under the title, and the first line kept after it starts at its own
    // beginning, not in the middle.
    EXPECT_NE(log.find("*--> LogQueue <--*\r\n(older lines left out)\r\n(1) line "), std::string::npos);
    EXPECT_EQ(log.find("(1) line 0 "), std::string::npos);
    EXPECT_NE(log.find("(1) line 699 y"), std::string::npos);
    EXPECT_NE(log.find("(1) the newest line\r\n\r\n"), std::string::npos);
    EXPECT_NE(log.find("*--> Late <--*\r\nafter the log\r\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
    EXPECT_EQ(Count(log, "\n"), Count(log, "\r\n"));
}

TEST_F(EdErrorTest, AssertionWithoutFileNamesTheErrorModule) {
    // With a null file name the report falls back to EdError.cpp but keeps the given line number.
    // The empty message still leaves its "Assertion: " line.
    int status = RunChild([] { EdAssertFail("", nullptr, 77); });
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadLog().find("Assertion: \r\nEdError.cpp(77)\r\n"), std::string::npos) << ReadLog();
}

TEST_F(EdErrorTest, BreakpointContinuesWithoutReport) {
    int status = RunChild([] {
        // On x86 the trap is taken after this one-byte instruction, so a handler that simply
        // returns goes on at the _exit below. Status 42 cannot be mistaken for the 0 that RunChild
        // gives.
        asm volatile("int3");
        _exit(42);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    // An empty string covers both a log that was never created and one without content.
    EXPECT_EQ(ReadLog(), "");
}

TEST_F(EdErrorTest, StackOverflowIsReportedOnTheAlternateStack) {
    int status = RunChild([] {
        // 1 MiB for the child alone, so the recursion ends soon whatever limit the host sets.
        rlimit small{1 << 20, 1 << 20};
        setrlimit(RLIMIT_STACK, &small);
        KvTestRecurse(0);
    });
    // A handler cannot run on the stack that has just overflowed. Without an alternate one the
    // child would die of the signal too, but leave no report, so the log checks below carry the
    // proof.
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string log = ReadLog();
    ExpectFatalSections(log);
    EXPECT_NE(log.find("SIGSEGV (stack overflow)"), std::string::npos) << log.substr(0, 400);
    EXPECT_EQ(log.find("rax-32 "), std::string::npos);
}

// The main thread's alternate stack outlives the thread-local destructors,
// which run before the static ones at exit.
TEST_F(EdErrorTest, AStackOverflowLateInExitIsStillReported) {
    int status = RunChild([] {
        rlimit small{1 << 20, 1 << 20};
        setrlimit(RLIMIT_STACK, &small);
        // Registered handlers run inside std::exit, after the main thread's thread-local
        // destructors. An alternate stack released by such a destructor would be gone by the time
        // this recursion overflows.
        std::atexit([] { KvTestRecurse(0); });
        // Has to be std::exit: returning from the lambda would reach the _exit in RunChild, which
        // skips the registered handler.
        std::exit(0);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string log = ReadLog();
    EXPECT_NE(log.find("SIGSEGV (stack overflow)"), std::string::npos) << log.substr(0, 400);
    EXPECT_NE(log.find("No minidump was written"), std::string::npos);
}

TEST_F(EdErrorTest, FatalSignalsAreReportedByName) {
    struct Case {
        int sig;
        const char* line;
    } cases[] = {
        {SIGABRT, "Exception: 00000006 SIGABRT\r\n"},
        {SIGFPE, "Exception: 00000008 SIGFPE\r\n"},
        {SIGILL, "Exception: 00000004 SIGILL\r\n"},
        {SIGBUS, "Exception: 00000007 SIGBUS\r\n"},
    };
    for (const Case& c : cases) {
        // Reports append to the log, so the file goes before each signal; otherwise a case could
        // match text that an earlier one left.
        unlink(LogPath().c_str());
        // raise sends the signal without any faulting instruction, so the report must come from
        // the signal alone. The child must then still die of that same signal.
        int status = RunChild([&] { raise(c.sig); });
        ASSERT_TRUE(WIFSIGNALED(status)) << c.line;
        EXPECT_EQ(WTERMSIG(status), c.sig);
        EXPECT_NE(ReadLog().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(EdErrorTest, ThreadDumpWritesOneSectionPerThreadAndGoesOn) {
    KvTestHeld a, b;
    HThread ta = ThreadCreate(KvTestHoldProc, reinterpret_cast<uintptr_t>(&a), u"ExeTimerThread");
    HThread tb = ThreadCreate(KvTestHoldProc, reinterpret_cast<uintptr_t>(&b), u"Worker");
    // Both threads have to be inside KvTestHoldProc before the dump, or their stacks might not
    // contain it yet.
    ASSERT_TRUE(a.entered.Wait(1000));
    ASSERT_TRUE(b.entered.Wait(1000));
    pid_t ids[2] = {ThreadGetId(ta), ThreadGetId(tb)};
    // The first member picks the thread to read, the last is the number shown in the title. The
    // third entry is the calling thread, so the dump must also cope with its own caller.
    EdDumpThread list[3] = {{ids[0], u"ExeTimerThread", uintptr_t(ids[0])},
                            {ids[1], u"Worker", uintptr_t(ids[1])},
                            {gettid(), u"Main", uintptr_t(gettid())}};
    EdDumpThreads(list, 3);
    // The held threads go on.
    a.leave.Set();
    b.leave.Set();
    // A thread that the dump had left stopped could not return, and this wait would run out.
    EXPECT_TRUE(ThreadWait(ta, 1000));
    EXPECT_TRUE(ThreadWait(tb, 1000));
    ThreadClose(ta);
    ThreadClose(tb);

    std::string log = ReadLog();
    // Offset 0 means that the dump opens the file, with the line "Check Deadlock" between the
    // title and the program data.
    EXPECT_EQ(log.find("*--> Crash <--*\r\nCheck Deadlock\r\nApp: Kv.exe"), 0u) << log.substr(0, 200);
    char title[64];
    // The title puts "Thread" directly behind the name, so ExeTimerThread becomes
    // ExeTimerThreadThread. The register list must follow at once.
    snprintf(title, sizeof title, "*--> ExeTimerThreadThread %#x <--*\r\nrax=", unsigned(ids[0]));
    EXPECT_NE(log.find(title), std::string::npos) << log;
    snprintf(title, sizeof title, "*--> WorkerThread %#x <--*\r\nrax=", unsigned(ids[1]));
    EXPECT_NE(log.find(title), std::string::npos);
    EXPECT_NE(log.find("*--> MainThread"), std::string::npos);
    EXPECT_EQ(Count(log, "*--> Trace <--*"), 3u);
    // The held threads' stacks show where they wait.
    EXPECT_NE(log.find("KvTestHoldProc"), std::string::npos);
    // A dump is not a fatal report: it carries neither the log section nor the closing line about
    // the minidump.
    EXPECT_EQ(log.find("LogQueue"), std::string::npos);
    EXPECT_EQ(log.find("minidump"), std::string::npos);
}

TEST_F(EdErrorTest, ThreadDumpOfAGoneThreadSaysRegistersCouldNotBeRead) {
    // The id is far above the largest one Linux hands out, 4194304, so no thread can have it. The
    // title still shows the separate number 7.
    EdDumpThread gone{0x3FFFFFF0, u"Gone", 7};
    EdDumpThreads(&gone, 1);
    EXPECT_NE(ReadLog().find("*--> GoneThread 0x7 <--*\r\nRegisters could not be read\r\n"), std::string::npos)
        << ReadLog();
}

TEST(EdErrorTexts, DialogTextsAndReplyAddress) {
    EXPECT_STREQ(EdGetDialogText(1), "Don't send");
    EXPECT_STREQ(EdGetDialogText(8), "Cancel send:%u");
    EdSetDialogText(1, "Nicht senden");
    // Nothing reads text 10 back; the line only shows that the call returns and leaves text 1 as
    // it was.
    EdSetDialogText(10, "ignored");
    EXPECT_STREQ(EdGetDialogText(1), "Nicht senden");
    EdSetDialogText(1, "Don't send");  // process-wide: put back
    // The address goes in as UTF-16 and comes back as a narrow string.
    EdSetReplyAddress(u"player@example.org");
    EXPECT_STREQ(EdGetReplyAddress(), "player@example.org");
}

}  // namespace

namespace {

// Goes by the used length and not by a terminator, because a completely full text has none.
std::string SectionText(IEdError::EdCrashReport* r) {
    return std::string(r->text, r->used);
}

TEST(EdReportLogQueue, RepeatsOfTheLastFourLinesAreLeftOut) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    // The third and fourth lines repeat ones still among the last four, so they are left out, and
    // the empty line yields nothing. The final "A" comes after C, D, E and F, has dropped out of
    // those four and is written again.
    for (const char* line : {"A", "B", "A", "B", "", "C", "D", "E", "F", "A"}) LogPrintA(1, "%s", line);
    IEdError::EdCrashReport* r = IEdError::EdCrashReportCreate();
    ASSERT_NE(r, nullptr);
    IEdError::EdReportLogQueue(r);
    EXPECT_EQ(SectionText(r), "*--> LogQueue <--*\r\n(1) A\r\n(1) B\r\n(1) C\r\n(1) D\r\n(1) E\r\n(1) F\r\n(1) A\r\n\r\n");
    IEdError::EdCrashReportRelease(r);
    LogQueueCloseReader(reader);
}

// Lines that do not fit go oldest first, whole: a line cut by the bound is
// left out with them.
TEST(EdReportLogQueue, TheNewestLinesThatFitAreKept) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    for (const char* line : {"one", "two", "three", "four", "five", "six"}) LogPrintA(2, "%s", line);
    IEdError::EdCrashReport* r = IEdError::EdCrashReportCreate();
    ASSERT_NE(r, nullptr);
    // The space the log section is taken to leave free for what follows it. The extra text is
    // measured here because sections set earlier in the process may still be in it.
    const u32 keep = u32(IEdError::EdExtraText().Count()) + 256;
    const std::string title = "*--> LogQueue <--*\r\n";
    const std::string mark = "(older lines left out)\r\n";
    // Room for the title, the mark and 25 bytes of lines: "(2) five\r\n(2) six\r\n" is 21.
    r->used = IEdError::kReportTextSize - keep - u32(title.size() + mark.size()) - 25;
    // The length was moved forward without writing anything, so the text before this point means
    // nothing and only the part after it is compared.
    const u32 start = r->used;
    IEdError::EdReportLogQueue(r);
    // The 21 bytes are 10 for "five", 9 for "six" and 2 for the closing blank line. "(2) four"
    // would need 10 more, 31 in all, and so is left out whole.
    EXPECT_EQ(std::string(r->text + start, r->used - start), title + mark + "(2) five\r\n(2) six\r\n\r\n");
    EXPECT_EQ(r->text[r->used], 0);

    // The extra sections that follow still fit, and a full text stays unterminated.
    EdLogSection("Archive", "blocks 512");
    // Only four bytes are free, so the section is cut after "*-->". The length stops exactly at
    // the size, with no byte left for a terminator.
    r->used = IEdError::kReportTextSize - 4;
    IEdError::EdReportExtra(r);
    EXPECT_EQ(r->used, IEdError::kReportTextSize);
    EXPECT_EQ(std::string(r->text + r->used - 4, 4), "*-->");
    IEdError::EdCrashReportRelease(r);
    LogQueueCloseReader(reader);
}

// Waiting for the lock here would block for good, since the thread that holds it is the one
// writing the report. The section must be skipped instead.
TEST(EdReportLogQueue, SectionIsLeftOutWhileTheLogLockIsHeld) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    LogPrintA(0, "queued");
    IEdError::EdCrashReport* r = IEdError::EdCrashReportCreate();
    ASSERT_NE(r, nullptr);
    IEdError::EdReportPrintf(r, "before\r\n");
    // A report written while this thread is inside the log, holding its lock.
    bool visited = LogQueueTryVisit(
        [](void* context, u32, const char16_t*) { IEdError::EdReportLogQueue(static_cast<IEdError::EdCrashReport*>(context)); },
        r);
    // Shows that the visit took place, so the unchanged text below comes from the held lock and
    // not from a callback that never ran.
    EXPECT_TRUE(visited);
    EXPECT_EQ(SectionText(r), "before\r\n");
    IEdError::EdCrashReportRelease(r);
    LogQueueCloseReader(reader);
}

}  // namespace
