#include "XvfbKit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

// Last: the X headers define short macro names.
#include <X11/Xlib.h>

namespace {
constexpr const char* kXvfb = "/usr/bin/Xvfb";

int ReportXError(Display*, XErrorEvent* e) {
    std::fprintf(stderr, "X error %u (request %u.%u) ignored\n", unsigned(e->error_code), unsigned(e->request_code),
                 unsigned(e->minor_code));
    return 0;
}
}  // namespace

pid_t XvfbStart(std::string& display, const char* screen) {
    if (access(kXvfb, X_OK) != 0) return -1;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test process, even one killed by a timeout
        // or ended by a crash before its tear-down: a server left behind
        // keeps its display and its memory for good.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(fds[1], 3);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // Nothing else of the test's (its sockets, pipes, X connections) stays
        // open in the server.
        close_range(4, ~0u, 0);
        execl(kXvfb, "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    std::string num;
    pollfd p{fds[0], POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && poll(&p, 1, 100) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        num.push_back(c);
    }
    close(fds[0]);
    if (num.empty()) {
        XvfbStop(pid);
        return -1;
    }
    display = ":" + num;
    XSetErrorHandler(ReportXError);
    return pid;
}

void XvfbStop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
