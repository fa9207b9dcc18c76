// Clipboard text, exception helpers and the single-instance guard.

#include "platform/input/OsClipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "host/win/HostWin.h"
#include "platform/io/ExeIo.h"

namespace IOsClipboard {

// The guard's lock file: held for the life of the process once taken.
int g_lockFd = -1;
std::u16string g_title;
u32 g_timeoutMs = 60000;
constexpr u32 kStepMs = 250;
constexpr char kReadyMark[] = "window ready\n";

// A file name from the title: characters other than letters, digits, '.', '-'
// and '_' become '_', so the title cannot leave the folder.
std::string LockPath(const char16_t* title) {
    char dir[1024];
    if (!OsGetLockFolder(dir, sizeof dir)) return {};
    std::string name = "QN-Mutex-Window-";
    for (size_t i = 0; title[i] && name.size() < 256; i++) {
        char16_t c = title[i];
        bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                     c == u'.' || c == u'-' || c == u'_';
        name.push_back(plain ? char(c) : '_');
    }
    return std::string(dir) + "/" + name;
}

// The holder writes its process id here, after the room of the ready mark.
constexpr off_t kOwnerAt = 64;

int ReadOwner(int fd) {
    char buf[24] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, kOwnerAt);
    return n > 0 ? std::atoi(buf) : 0;
}

bool HasReadyMark(int fd) {
    char buf[sizeof kReadyMark] = {};
    ssize_t n = pread(fd, buf, sizeof kReadyMark - 1, 0);
    return n == ssize_t(sizeof kReadyMark - 1) && std::memcmp(buf, kReadyMark, size_t(n)) == 0;
}

}  // namespace IOsClipboard

using namespace IOsClipboard;

u32 OsClipboardGetText(u32 capacity, TArray<char16_t>* out) {
    KV_ASSERTM(capacity != 0, "OsClipboard");
    KV_ASSERTM(out != nullptr, "OsClipboard");
    KV_ASSERTM(out->Count() == 0, "OsClipboard");
    std::u16string text;
    if (host::ClipboardGetText(text)) {
        size_t end = text.find(u'\0');
        if (end != std::u16string::npos) text.resize(end);
        if (text.size() > capacity - 1) text.resize(capacity - 1);
        for (char16_t c : text) out->Add(c);
    }
    out->Add(0);
    return out->Count();
}

int OsClipboardSetText(const char16_t* text) {
    KV_ASSERTM(text != nullptr, "OsClipboard");
    size_t len = 0;
    while (text[len]) len++;
    return host::ClipboardSetText(text, len) ? 1 : 0;
}

int OsExceptionSkipBreakpoint(const OsExceptionInfo& info) {
    if (info.code != OS_EXCEPTION_BREAKPOINT || !info.instructionPointer) return 1;
    // The trap points past the int3; read it and the byte after it without
    // faulting again (a failed read counts as a stray breakpoint).
    u8 bytes[2] = {};
    uintptr_t at = *info.instructionPointer - 1;
    iovec local{bytes, 2};
    iovec remote{reinterpret_cast<void*>(at), 2};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == 2 && bytes[0] == 0xCC && (bytes[1] == 0xC3 || bytes[1] == 0xCC)) return 1;
    return -1;
}

int OsStackOverflowReset(u32 code) {
    // The kernel keeps the guard below the stack after an overflow handled on
    // the alternate signal stack: nothing needs arming again.
    return code == OS_EXCEPTION_STACK_OVERFLOW ? 1 : 0;
}

int OsSingleInstanceWait(const char16_t* title, int* timedOut) {
    *timedOut = 0;
    if (g_lockFd >= 0) return 0;
    std::string path = LockPath(title ? title : u"");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogPrintA(2, "OsSingleInstanceWait: cannot open the lock file %s (errno %d)", path.c_str(), errno);
        *timedOut = 1;
        return 1;
    }
    fchmod(fd, 0600);
    auto takeIt = [&] {
        ftruncate(fd, 0);
        char pid[24];
        int n = std::snprintf(pid, sizeof pid, "%d\n", int(getpid()));
        if (pwrite(fd, pid, size_t(n), kOwnerAt) != n) LogPrintA(2, "OsSingleInstanceWait: cannot write the lock file");
        g_lockFd = fd;
        g_title = title ? title : u"";
        return 0;
    };
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return takeIt();
    if (!HasReadyMark(fd))
        LogNoticeA(1, "another copy of the program runs (process %d); waiting up to %u s for it to end", ReadOwner(fd),
                   g_timeoutMs / 1000);
    for (u32 waited = 0; waited < g_timeoutMs; waited += kStepMs) {
        if (HasReadyMark(fd)) {
            LogNoticeA(1, "another copy of the program runs (process %d); its window cannot be brought to the front "
                       "from here",
                       ReadOwner(fd));
            close(fd);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return takeIt();
        if (ExeIoQuitRequested()) break;  // the user asked to quit: waiting on is pointless
    }
    if (!ExeIoQuitRequested()) LogNoticeA(1, "another copy of the program still runs (process %d)", ReadOwner(fd));
    close(fd);
    *timedOut = 1;
    return 1;
}

void OsSingleInstanceMarkReady(const char16_t* windowTitle) {
    if (g_lockFd < 0 || !windowTitle || g_title != windowTitle) return;
    if (pwrite(g_lockFd, kReadyMark, sizeof kReadyMark - 1, 0) != ssize_t(sizeof kReadyMark - 1))
        LogPrintA(2, "OsSingleInstanceMarkReady: cannot write the lock file (errno %d)", errno);
}

void OsSingleInstanceSetTimeout(u32 ms) { g_timeoutMs = ms; }

void OsSingleInstanceRelease() {
    if (g_lockFd >= 0) close(g_lockFd);
    g_lockFd = -1;
    g_title.clear();
}
