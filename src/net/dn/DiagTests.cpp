// The tests of the network diagnostic mode.
#include "net/dn/DiagTests.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Time.h"
#include "net/gc/NetSettings.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeThread.h"
#include "platform/system/Build.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace IDiagTests {

// Runs the six diagnostic rows one after another and gathers their text in a single report.
// DiagRunTests frames each row with a heading and its duration, and RunRow picks the work: an
// outside program, a small web request, a round of TCP connects or a set of parallel traces. Host
// names pass through Lookup first, and a failed lookup or connect becomes a line in the report
// instead of ending the series. The cancel flag is polled between rows and inside the waits, so a
// cancelled run still closes its report properly.
constexpr const char* kCaptions[kDiagRows] = {
    "Gathering adapter settings",   "Detecting network connections", "Discovering external address",
    "Checking server connectivity", "Tracing network paths",         "Running DirectX diagnostic",
};
// Bounds the memory that a server which keeps sending can make the web probe use.
constexpr size_t kWebReplyLimit = 64 * 1024;

std::mutex g_commandsLock;
std::unique_ptr<DiagCommands> g_testCommands;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut, so output of unknown length, such as a web body or a trace,
// is appended directly and not formatted here.
std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void Section(DiagOutput& out, const char* caption) {
    const std::string line(78, '=');
    out.Append("\n" + line + "\n= " + caption + "\n" + line + "\n");
}

// IPv4 addresses of a target ("name" or "name:port"), with the port set.
std::vector<sockaddr_in> Lookup(const std::string& target, u16 defaultPort) {
    std::vector<sockaddr_in> out;
    if (target.empty()) return out;
    std::string host = target;
    u16 port = defaultPort;
    // The last colon splits the target: "name:8080" gives the host "name" and port 8080, while
    // plain "name" keeps the default port.
    const size_t colon = target.rfind(':');
    if (colon != std::string::npos) {
        host = target.substr(0, colon);
        port = u16(std::strtoul(target.c_str() + colon + 1, nullptr, 10));
    }
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        sockaddr_in sin;
        std::memcpy(&sin, a->ai_addr, sizeof sin);
        sin.sin_port = htons(port);
        bool seen = false;
        // Each address is kept once, in the resolver's order; the port plays no part because it is
        // the same for all of them.
        for (const sockaddr_in& s : out) seen = seen || s.sin_addr.s_addr == sin.sin_addr.s_addr;
        if (!seen) out.push_back(sin);
    }
    freeaddrinfo(found);
    return out;
}

std::string Text(const sockaddr_in& a, bool withPort) {
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return withPort ? std::string(ip) + ":" + std::to_string(ntohs(a.sin_port)) : std::string(ip);
}

std::string Named(const std::string& target) {
    return target.empty() ? "(not configured)" : target;
}

// Connects without blocking past the wait or a cancel; -1 on failure.
int Connect(const sockaddr_in& a, DiagRun& run) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    // A non-blocking connect normally reports EINPROGRESS and goes on in the background; any other
    // error is final.
    if (errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    // The wait is cut into polls of 50 ms so that a cancel is noticed quickly. With the default
    // 10000 ms that makes at most 200 polls.
    for (u32 waited = 0; waited < run.waitMs && !run.cancel.load(); waited += 50) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket only means that the attempt has ended. SO_ERROR tells whether it ended
        // in a connection or in a refusal.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) return fd;
        break;
    }
    close(fd);
    return -1;
}

void WebProbe(DiagRun& run) {
    const auto addresses = Lookup(run.targets.webProbe, 80);
    if (addresses.empty()) return run.report.Append(Named(run.targets.webProbe) + " - address lookup failed\n");
    const int fd = Connect(addresses[0], run);
    if (fd < 0) return run.report.Append("Connect failed\n");
    // The Host header gets the name without its port. With no colon rfind gives npos, and substr
    // then returns the whole target.
    const std::string host = run.targets.webProbe.substr(0, run.targets.webProbe.rfind(':'));
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
    // would end the process. A request that was not sent shows up below as a missing reply.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char block[4096];
    // Counts silence, not total time: each received block sets it back to 0. Reading ends after
    // waitMs without data, on a cancel, at the size limit, or when the server closes or an error
    // occurs.
    for (u32 quiet = 0; quiet < run.waitMs && !run.cancel.load() && reply.size() < kWebReplyLimit;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            quiet += 50;
            continue;
        }
        // The loop condition leaves at least one byte of room here, so a return of 0 can only mean
        // that the server closed the connection.
        const ssize_t n = recv(fd, block, std::min(sizeof block, kWebReplyLimit - reply.size()), 0);
        if (n <= 0) break;
        reply.append(block, size_t(n));
        quiet = 0;
    }
    close(fd);
    std::string body;
    if (DiagHttpBody(reply.data(), reply.size(), &body)) run.report.Append(body + "\n\n");
    else run.report.Append("Invalid http response\n");
}

// Tries all addresses of a server at the same time, each on its own port and on port 80, so that
// one wait covers them together. A server with two addresses makes four attempts.
void ConnectTest(DiagRun& run) {
    for (const std::string& server : run.targets.servers) {
        const auto addresses = Lookup(server, 6112);
        if (addresses.empty()) {
            run.report.Append(Named(server) + " - address lookup failed\n");
            continue;
        }
        run.report.Append(server + "\n");
        struct Attempt {
            sockaddr_in address;
            int fd;
            bool reported;
        };
        std::vector<Attempt> attempts;
        for (const sockaddr_in& a : addresses) {
            for (u16 port : {ntohs(a.sin_port), u16(80)}) {
                sockaddr_in target = a;
                target.sin_port = htons(port);
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                const bool started = fd >= 0 && (connect(fd, reinterpret_cast<const sockaddr*>(&target),
                                                         sizeof target) == 0 || errno == EINPROGRESS);
                attempts.push_back({target, started ? fd : -1, false});
                // A socket whose connect failed at once is closed here and stored as -1, which
                // keeps the report step from closing it a second time.
                if (!started && fd >= 0) close(fd);
            }
        }
        // Every attempt ends here exactly once: the flag takes it out of the polling and its
        // socket is closed. Lines therefore appear in the order in which attempts end, not in
        // which they began.
        auto report = [&](Attempt& at, bool ok) {
            at.reported = true;
            run.report.Append(Format("%20s - connect %s\n", Text(at.address, true).c_str(), ok ? "succeeded" : "failed"));
            if (at.fd >= 0) close(at.fd);
        };
        for (Attempt& at : attempts)
            if (at.fd < 0) report(at, false);
        for (u32 waited = 0; waited < run.waitMs && !run.cancel.load(); waited += 50) {
            bool open = false;
            for (Attempt& at : attempts) {
                if (at.reported) continue;
                open = true;
                pollfd p{at.fd, POLLOUT, 0};
                // The poll does not wait, so a slow address cannot delay the others; the sleep
                // after the round sets the pace.
                if (poll(&p, 1, 0) <= 0) continue;
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(at.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                report(at, error == 0);
            }
            if (!open) break;
            ExeIoSleep(50);
        }
        // Whatever is still pending when the time runs out or the run is cancelled counts as
        // failed, and its socket is closed.
        for (Attempt& at : attempts)
            if (!at.reported) report(at, false);
        run.report.Append("\n");
    }
}

// One trace with an output of its own, so that traces running side by side do not mix their lines.
struct TraceJob {
    DiagRun* run;
    std::vector<std::string> argv;
    DiagOutput out;
};

u32 TraceThread(ThreadRec* rec) {
    TraceJob* job = reinterpret_cast<TraceJob*>(rec->arg);
    DiagExecCommand(job->argv, job->out, job->run->cancel);
    return 0;
}

void Trace(DiagRun& run) {
    const auto addresses = Lookup(run.targets.trace, 80);
    if (addresses.empty()) return run.report.Append(Named(run.targets.trace) + " - address lookup failed\n");
    // The jobs are held by pointer because each thread keeps its job's address while this vector
    // grows.
    std::vector<std::unique_ptr<TraceJob>> jobs;
    std::vector<HThread> threads;
    for (const sockaddr_in& a : addresses) {
        auto job = std::make_unique<TraceJob>();
        job->run = &run;
        job->argv = run.commands.trace;
        job->argv.push_back(Text(a, false));  // an address, never a name
        threads.push_back(ThreadCreate(TraceThread, uintptr_t(job.get()), u"Exec"));
        jobs.push_back(std::move(job));
    }
    // All threads must have ended before the outputs are read and the jobs destroyed. The results
    // then follow the order of the addresses, whichever trace finished first.
    for (HThread t : threads) {
        ThreadWait(t, kExeInfinite);
        ThreadClose(t);
    }
    for (auto& job : jobs) run.report.Append(job->out.text);
}

// The case numbers follow the order of kCaptions; a change in one needs the same change in the
// other.
void RunRow(DiagRun& run, u32 row) {
    switch (row) {
    case 0: return DiagExecCommand(run.commands.adapters, run.report, run.cancel);
    case 1: return DiagExecCommand(run.commands.connections, run.report, run.cancel);
    case 2: return WebProbe(run);
    case 3: return ConnectTest(run);
    case 4: return Trace(run);
    default: run.report.Append("This system has no DirectX diagnostic.\n");
    }
}

}  // namespace IDiagTests

using namespace IDiagTests;

const char* DiagCaption(u32 row) {
    KV_ASSERTM(row < kDiagRows, "DiagTests");
    return kCaptions[row];
}

const DiagCommands& DiagDefaultCommands() {
    static const DiagCommands defaults{{"ip", "address"}, {"ss", "-tn"}, {"tracepath", "-n"}};
    std::lock_guard<std::mutex> hold(g_commandsLock);
    return g_testCommands ? *g_testCommands : defaults;
}

void DiagSetCommandsForTest(const DiagCommands* commands) {
    std::lock_guard<std::mutex> hold(g_commandsLock);
    g_testCommands.reset(commands ? new DiagCommands(*commands) : nullptr);
}

DiagTargets DiagDefaultTargets() {
    DiagTargets t;
    auto utf8 = [](const char16_t* text) {
        char out[256];
        OsStrToUtf8(out, text ? text : u"", sizeof out);
        return std::string(out);
    };
    t.webProbe = utf8(NetSettingsGetDiagTarget(kNetDiagWebProbe));
    t.servers[0] = utf8(NetSettingsGetDiagTarget(kNetDiagServer));
    t.servers[1] = utf8(NetSettingsGetFileServer(1));
    t.servers[2] = utf8(NetSettingsGetDiagTarget(kNetDiagAuthServer));
    t.trace = utf8(NetSettingsGetDiagTarget(kNetDiagTrace));
    return t;
}

// The match is exact, so a body tag with attributes or capitals is not found. In "<body>ok</body>"
// the text starts at 6, the closing tag is found at 8, and the two characters between are
// returned. The output is untouched on failure.
bool DiagHttpBody(const char* reply, size_t length, std::string* body) {
    const std::string_view text(reply, length);
    const size_t open = text.find("<body>");
    if (open == std::string_view::npos) return false;
    const size_t start = open + 6;
    const size_t close = text.find("</body>", start);
    if (close == std::string_view::npos) return false;
    body->assign(text.substr(start, close - start));
    return true;
}

u32 DiagRunTests(DiagRun& run) {
    utsname u{};
    uname(&u);
    u32 major = 0, minor = 0, patch = 0;
    // A release of "6.8.0-45-generic" gives 6, 8 and 0. Parts that cannot be read stay 0.
    std::sscanf(u.release, "%u.%u.%u", &major, &minor, &patch);
    run.report.Append(Format("Quenstar diagnostic utility [%u]\n\n", BuildGetNumber()));
    run.report.Append(Format("System version: %u.%u\nBuild %u\n%s %s %s\n\n", major, minor, patch, u.sysname,
                             u.release, u.version));
    for (u32 row = 0; row < kDiagRows && !run.cancel.load(); ++row) {
        if (run.status) run.status(row, 0);
        Section(run.report, kCaptions[row]);
        const u32 start = TimeGetRealMs();
        RunRow(run, row);
        run.report.Append(Format("Completed in %3.2f seconds\n\n", double(TimeGetRealMs() - start) / 1000.0));
        if (run.status) run.status(row, 1);
    }
    // Read once, so that the closing line and the return value agree even if a cancel arrives in
    // between. A cancel during the last row still makes the run a cancelled one.
    const bool cancelled = run.cancel.load();
    Section(run.report, "Result");
    run.report.Append(Format("Test %s\n<EOF>\n", cancelled ? "canceled" : "complete"));
    return cancelled ? 0 : 1;
}

u32 DiagWriteReport(const char16_t* path, const std::string& text) {
    char native[1024];
    if (OsPathToNative(native, path, sizeof native) <= 0) return 0;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Dropping the old carriage returns first keeps them from doubling: "a\r\nb\n" becomes
        // "a\r\nb\r\n".
        if (c == '\r' || c == 0) continue;
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    FILE* f = std::fopen(native, "wb");
    if (!f) return 0;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose is called first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may fail to reach the disk only then.
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}
