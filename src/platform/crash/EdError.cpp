#include "platform/crash/EdError.h"
#include "platform/crash/EdMail.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/crash/EdReport.h"
#include "platform/io/ExeThread.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace IEdError;

namespace {

constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kAltStackMinimum = 64 * 1024;
constexpr u32 kMaxDumpThreads = 64;
constexpr int kDumpAckMs = 1000;
constexpr int kDumpHoldMs = 30000;

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

std::atomic<bool> s_installed{false};
// Thread id of the thread writing a fatal report, 0 when none.
std::atomic<pid_t> s_reporter{0};
EdCrashReport* s_activeReport = nullptr;

const char* s_dialogText[10] = {
    "&Send report to Quenstar",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, "
    "your help can help prevent this error from occurring in the future by reporting the error "
    "to Quenstar. Please press the send button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will "
    "not be used for any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Quenstar. Your help is appreciated!",
    "An error prevented your email from being sent to Quenstar!",
    "Cancel send:%u",
    "Sho&w details >>",
};
char s_replyAddress[128] = "no-reply@localhost";

// Apart, since getcontext returns twice for the compiler.
__attribute__((noinline)) void CaptureContext(ucontext_t* context) {
    // getcontext saves only what a call preserves; the rest reads as 0.
    std::memset(context, 0, sizeof(*context));
    if (getcontext(context) != 0) std::memset(context, 0, sizeof(*context));
}

void SleepMs(int ms) {
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// A line on standard error for whoever started the program.
void Notice(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    u32 n = StrVPrintfA(line, sizeof(line), format, args);
    va_end(args);
    if (write(STDERR_FILENO, line, n) < 0) return;
}

// ---- alternate signal stacks ----

// A thread that ends gives its stack back. The process's first thread keeps
// its own to the end: thread-local destructors run before the static ones, and
// a fault (an overflow) late in exit must still be reported.
struct AltStack {
    void* mapping = nullptr;
    stack_t previous{};
    ~AltStack() {
        if (!mapping) return;
        stack_t current{};
        sigaltstack(nullptr, &current);
        if (current.ss_sp == static_cast<char*>(mapping) + getpagesize()) {
            sigaltstack(&previous, nullptr);
            munmap(mapping, kAltStackSize + size_t(getpagesize()));
        }
    }
};
thread_local AltStack t_altStack;
// The first thread's, never freed; set once, by that thread only.
void* s_mainAltStack = nullptr;

// ---- fatal reports ----

// Claims the fatal path for this thread. A second fault on the same thread while
// it reports saves what was written and ends the process; another thread that
// faults meanwhile waits for the first report to end the process.
void ClaimFatalPath() {
    pid_t self = gettid();
    pid_t expected = 0;
    if (s_reporter.compare_exchange_strong(expected, self)) return;
    if (expected == self) {
        if (s_activeReport) EdReportFinish(s_activeReport, false);
        _exit(1);
    }
    for (;;) SleepMs(1000);
}

void SetLogPath(EdCrashReport* r);

// Offers the report by mail (when a relay is set and a display is present).
void OfferReport(EdCrashReport* r, const char* caption, const char* file, int line) {
    char self[4 * 260];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    const char* name = std::strrchr(self, '/');
    EdCrashDialog(name ? name + 1 : self, caption, file ? file : "", u32(line), kReportTextSize, r->text);
}

void WriteFatalTail(EdCrashReport* r, const ucontext_t* context, bool neighbourhoods, bool exactIp) {
    EdReportHeader(r);
    Trace trace;
    TraceCapture(&trace, uintptr_t(context->uc_mcontext.gregs[REG_RIP]), exactIp);
    EdReportThread(r, nullptr, uintptr_t(gettid()), context, neighbourhoods, &trace);
    EdReportLogQueue(r);
    EdReportExtra(r);
    EdReportFinish(r, true);
    char path[4 * 260];
    if (OsPathToNative(path, r->logPath, s32(sizeof(path))) > 0) Notice("Crash log: %s\n", path);
}

[[noreturn]] void OnAssert(const char* message, const char* file, int line, const void* context) {
    ClaimFatalPath();
    Notice("Assertion: %s\n%s(%d)\n", message, file, line);
    EdCrashReport* r = EdCrashReportCreate();
    if (r) {
        s_activeReport = r;
        SetLogPath(r);
        EdReportPrintf(r, "*--> %s <--*\r\n", "Crash");
        EdReportPrintf(r, "%s: %s\r\n%s(%d)\r\n", "Assertion", message, file, line);
        ucontext_t own;
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        if (!uc) {
            CaptureContext(&own);
            uc = &own;
        }
        WriteFatalTail(r, uc, true, false);
        OfferReport(r, "Assertion", file, line);
    }
    MemSetFatalExit();
    _exit(1);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "";
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    EdException e{sig, info, static_cast<ucontext_t*>(context)};
    if (EdCrashWrite(e) < 0) {
        errno = savedErrno;
        return;
    }
    // End with the signal itself, so the parent sees how the program died.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// ---- thread dump ----

enum SlotState : int { kIdle, kRequested, kCapturing, kCaptured, kAbandoned };

struct DumpSlot {
    std::atomic<int> state{kIdle};
    std::atomic<pid_t> tid{0};
    ucontext_t context;
    Trace trace;
};

DumpSlot s_slots[kMaxDumpThreads];
std::atomic<u32> s_slotCount{0};
std::atomic<bool> s_hold{false};
std::atomic<bool> s_dumping{false};

void OnDumpSignal(int, siginfo_t*, void* context) {
    int savedErrno = errno;
    pid_t self = gettid();
    u32 count = s_slotCount.load();
    for (u32 i = 0; i < count && i < kMaxDumpThreads; ++i) {
        DumpSlot& slot = s_slots[i];
        int expected = kRequested;
        if (slot.tid != self || !slot.state.compare_exchange_strong(expected, kCapturing)) continue;
        std::memcpy(&slot.context, context, sizeof(ucontext_t));
        TraceCapture(&slot.trace, uintptr_t(slot.context.uc_mcontext.gregs[REG_RIP]), true);
        slot.state.store(kCaptured);
        // Held here until every thread is read; never for ever if the dumper dies.
        for (int waited = 0; s_hold.load() && waited < kDumpHoldMs; ++waited) SleepMs(1);
        break;
    }
    errno = savedErrno;
}

void InstallHandler(int sig, void (*handler)(int, siginfo_t*, void*), int flags) {
    struct sigaction sa{};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

namespace {
void SetLogPath(EdCrashReport* r) {
    char16_t folder[260];
    ExeGetLogFolder(260, folder);
    PathCombine(r->logPath, folder, u"Quenstar.log", 260);
}
}  // namespace

void EdThreadInitSignalStack() {
    const bool mainThread = gettid() == getpid();
    if (mainThread ? s_mainAltStack != nullptr : t_altStack.mapping != nullptr) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAltStackMinimum)
        return;
    size_t page = size_t(getpagesize());
    void* p = mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    mprotect(p, page, PROT_NONE);  // guard page: an overflow of the handler faults
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(p) + page;
    ss.ss_size = kAltStackSize;
    ss.ss_flags = 0;
    stack_t previous{};
    if (sigaltstack(&ss, &previous) != 0) {
        munmap(p, kAltStackSize + page);
        return;
    }
    if (mainThread) {
        s_mainAltStack = p;
    } else {
        t_altStack.mapping = p;
        t_altStack.previous = previous;
    }
}

namespace {
// Also from the dump itself, which may come first: a thread without the handler
// would be ended by the signal's default action, and the trace needs the
// unwinder loaded before any handler runs.
void InstallDumpHandler() {
    static std::atomic<bool> s_dumpInstalled{false};
    if (s_dumpInstalled.exchange(true)) return;
    EdReportPrepare();
    InstallHandler(EdDumpSignal(), OnDumpSignal, SA_RESTART | SA_ONSTACK);
}
}  // namespace

void EdCrashInit() {
    if (s_installed.exchange(true)) return;
    InstallDumpHandler();
    EdSetAssertReporter(OnAssert);
    EdThreadInitSignalStack();
    // A fault inside the report itself comes back to the handler, which then
    // saves what was written instead of the kernel ending the process at once.
    for (int sig : kFatalSignals) InstallHandler(sig, OnFatalSignal, SA_ONSTACK | SA_NODEFER);
}

int EdDumpSignal() {
    return SIGRTMIN + 2;
}

s32 EdCrashWrite(const EdException& e) {
    if (e.signal == SIGTRAP) return -1;
    ClaimFatalPath();
    Notice("Exception: %s\n", SignalName(e.signal));
    EdCrashReport* r = EdCrashReportCreate();
    if (!r) return 1;
    s_activeReport = r;
    SetLogPath(r);
    const greg_t* g = e.context->uc_mcontext.gregs;
    uintptr_t sp = uintptr_t(g[REG_RSP]);
    uintptr_t fault = e.info ? reinterpret_cast<uintptr_t>(e.info->si_addr) : 0;
    // Only a fault raised by the processor has an address.
    bool memory = (e.signal == SIGSEGV || e.signal == SIGBUS) && e.info && e.info->si_code > 0;
    bool overflow = memory && e.signal == SIGSEGV && fault + 65536 >= sp && fault <= sp + 65536;
    EdReportPrintf(r, "*--> %s <--*\r\n", "Crash");
    EdReportPrintf(r, "%s: %08x %s%s\r\n", "Exception", unsigned(e.signal), SignalName(e.signal),
                 overflow ? " (stack overflow)" : "");
    if (memory)
        EdReportPrintf(r, "Memory at address %016llx could not be %s\r\n", static_cast<unsigned long long>(fault),
                     (g[REG_ERR] & 2) ? "written" : "read");
    WriteFatalTail(r, e.context, !overflow, true);
    if (!overflow) OfferReport(r, "Exception", "", 0);
    MemSetFatalExit();
    return 1;
}

void EdDumpThreads(const EdDumpThread* threads, u32 count) {
    InstallDumpHandler();
    bool expected = false;
    while (!s_dumping.compare_exchange_weak(expected, true)) {
        expected = false;
        SleepMs(1);
    }
    if (count > kMaxDumpThreads) count = kMaxDumpThreads;
    pid_t self = gettid();
    pid_t pid = getpid();
    s_hold.store(true);
    for (u32 i = 0; i < count; ++i) {
        s_slots[i].state.store(kIdle);
        s_slots[i].tid.store(threads[i].tid);
    }
    s_slotCount.store(count);
    // Hold every thread first, then read them all.
    for (u32 i = 0; i < count; ++i) {
        DumpSlot& slot = s_slots[i];
        if (threads[i].tid == self) continue;
        slot.state.store(kRequested);
        if (syscall(SYS_tgkill, pid, threads[i].tid, EdDumpSignal()) != 0) {
            slot.state.store(kAbandoned);
            continue;
        }
        for (int waited = 0; slot.state.load() == kRequested && waited < kDumpAckMs; ++waited) SleepMs(1);
        int requested = kRequested;
        if (!slot.state.compare_exchange_strong(requested, kAbandoned)) {
            while (slot.state.load() == kCapturing) SleepMs(1);
        }
    }
    EdCrashReport* r = EdCrashReportCreate();
    if (r) {
        SetLogPath(r);
        EdReportPrintf(r, "*--> %s <--*\r\n", "Crash");
        EdReportPrintf(r, "%s\r\n", "Check Deadlock");
        EdReportHeader(r);
        for (u32 i = 0; i < count; ++i) {
            DumpSlot& slot = s_slots[i];
            if (threads[i].tid == self) {
                ucontext_t own;
                CaptureContext(&own);
                Trace trace;
                TraceCapture(&trace, 0, false);
                EdReportThread(r, threads[i].name, threads[i].handle, &own, true, &trace);
            } else if (slot.state.load() == kCaptured) {
                EdReportThread(r, threads[i].name, threads[i].handle, &slot.context, true, &slot.trace);
            } else {
                EdReportThread(r, threads[i].name, threads[i].handle, nullptr, false, nullptr);
            }
        }
        EdReportFinish(r, false);
        EdCrashReportRelease(r);
    }
    for (u32 i = 0; i < count; ++i) s_slots[i].state.store(kIdle);
    s_hold.store(false);
    s_dumping.store(false);
}

void EdDumpThreads() {
    EdDumpThread list[kMaxDumpThreads];
    u32 count = 0;
    ThreadRegistryLock();
    for (ThreadRec* t = ThreadRegistryFirst(); t && count < kMaxDumpThreads; t = ThreadRegistryNext(t))
        list[count++] = EdDumpThread{t->tid, t->name, uintptr_t(t->tid)};
    EdDumpThreads(list, count);
    ThreadRegistryUnlock();
}

void EdLogSection(const char* title, const char* text) {
    KV_ASSERT(title && text);
    TArray<char>& extra = EdExtraText();
    StrAppendPrintfA(extra, "*--> %s <--*\r\n", title);
    StrAppendPrintfA(extra, "%s\r\n", text);
}

void EdSetDialogText(u32 index, const char* text) {
    if (index < 10) s_dialogText[index] = text;
}

const char* EdGetDialogText(u32 index) {
    return index < 10 ? s_dialogText[index] : "";
}

void EdSetReplyAddress(const char16_t* address) {
    KV_ASSERT(address);
    OsStrToAnsi(s_replyAddress, address, s32(sizeof(s_replyAddress)));
}

const char* EdGetReplyAddress() {
    return s_replyAddress;
}
