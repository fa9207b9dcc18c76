// Commands of the diagnostic mode: posix_spawn with pipes and two readers.
#include "net/dn/DiagExec.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeThread.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A whole batch is added under one lock, so text from the two readers cannot mix inside a batch.
void DiagOutput::Append(const std::string& more) {
    if (more.empty()) return;
    std::lock_guard<std::mutex> hold(lock);
    text += more;
}

// Returns everything up to the last newline and keeps the rest: with "ab" pending, "c\nd" gives
// "abc\n" and leaves "d". A full block without a newline is passed on as it is, which bounds the
// pending text.
std::string DiagLineReader::Feed(const char* bytes, size_t length) {
    KV_ASSERTM(length <= Room(), "DiagExec");
    m_pending.append(bytes, length);
    const size_t last = m_pending.rfind('\n');
    std::string out;
    if (last != std::string::npos) {
        out = m_pending.substr(0, last + 1);
        m_pending.erase(0, last + 1);
    } else if (m_pending.size() == kBlock) {
        out.swap(m_pending);
    }
    return out;
}

std::string DiagLineReader::Finish() {
    std::string out;
    out.swap(m_pending);
    return out;
}

namespace IDiagExec {

struct ReaderArg {
    int fd;
    DiagOutput* out;
};

u32 Reader(ThreadRec* rec) {
    ReaderArg* a = reinterpret_cast<ReaderArg*>(rec->arg);
    DiagLineReader lines;
    char block[DiagLineReader::kBlock];
    for (;;) {
        const ssize_t n = read(a->fd, block, lines.Room());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        a->out->Append(lines.Feed(block, size_t(n)));
    }
    // The output may end without a newline; that last piece would be lost without this.
    a->out->Append(lines.Finish());
    return 0;
}

std::string Join(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty()) line.push_back(' ');
        line += a;
    }
    return line;
}

void Failed(DiagOutput& out, const char* what, int error) {
    char text[512];
    std::snprintf(text, sizeof text, "%s() failed %d\n%s\n", what, error, std::strerror(error));
    out.Append(text);
}

}  // namespace IDiagExec

using namespace IDiagExec;

void DiagExecCommand(const std::vector<std::string>& argv, DiagOutput& out, const std::atomic<bool>& cancel) {
    KV_ASSERTM(!argv.empty(), "DiagExec");
    const std::string line = Join(argv);
    out.Append("*--> " + line + " <--*\n");
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return Failed(out, "CreatePipe", errno);
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        // Saved first, because close() may change errno.
        const int e = errno;
        close(outPipe[0]), close(outPipe[1]);
        return Failed(out, "CreatePipe", e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps 1 and 2 while the
    // original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the readers would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawnp returns the error number instead of setting errno.
    if (started != 0) {
        close(outPipe[0]), close(errPipe[0]);
        return Failed(out, "Exec", started);
    }
    // These records live in this stack frame, so both readers must be waited for before returning.
    // The readers drain the pipes during the loop below; otherwise a child with much output would
    // block on a full pipe.
    ReaderArg outArg{outPipe[0], &out}, errArg{errPipe[0], &out};
    HThread readers[2] = {ThreadCreate(Reader, uintptr_t(&outArg), u"Reader"),
                          ThreadCreate(Reader, uintptr_t(&errArg), u"Reader")};
    int status = 0;
    bool ended = false, cancelled = false;
    u32 killAt = 0;
    for (u32 waited = 0;; waited += 10) {
        // WNOHANG returns at once, which lets the loop look at cancel between sleeps.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            out.Append("'" + line + "' failed to end\n");
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (cancel.load() && !cancelled) {
            cancelled = true;
            kill(pid, SIGTERM);
            // The child first gets time to end by itself: waited grows by 10 per pass, so a cancel
            // seen at 50 leads to SIGKILL from 1050 on.
            killAt = waited + 1000;
        }
        if (cancelled && waited >= killAt) kill(pid, SIGKILL);
        ExeIoSleep(10);
    }
    // The readers still use the descriptors closed below, and waiting here also puts the exit code
    // after all of the output.
    for (HThread t : readers) {
        ThreadWait(t, kExeInfinite);
        ThreadClose(t);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (ended && !cancelled) {
        // Death by a signal is reported as 128 plus its number, as shells do: SIGTERM, 15, gives
        // 143.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (code != 0) out.Append("'" + line + "' exit code " + std::to_string(code));
    }
}
