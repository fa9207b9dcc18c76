#pragma once
// Plain blocking POSIX peers on 127.0.0.1 for the socket tests: a listener,
// a port that refuses, and bounded reads and writes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/rtl/Types.h"

namespace looppeer {

inline u32 LoopbackNet() {
    return htonl(INADDR_LOOPBACK);
}

// A socket bound to 127.0.0.1 on a free port; listening unless refuse is set
// (a bound socket that does not listen makes connects to its port fail).
class Listener {
public:
    // backlog: connections the kernel completes before anyone accepts; the
    // ones after stay pending.
    explicit Listener(bool refuse = false, int backlog = 16) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = LoopbackNet();
        bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        socklen_t len = sizeof(sa);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        if (!refuse) listen(m_fd, backlog);
    }
    ~Listener() { close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    u16 Port() const { return m_port; }
    u16 PortNet() const { return htons(m_port); }
    // An accepted connection within ms, or -1.
    int Accept(int ms = 2000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return -1;
        return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    u16 m_port = 0;
};

// Reads until n bytes arrived, the peer closed or ms passed without data.
inline std::string ReadSome(int fd, size_t n, int ms = 2000) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) break;
        ssize_t got = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

inline bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n) {
        ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// True when the peer closed (end of stream or reset) within ms.
inline bool SeesClose(int fd, int ms = 2000) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return false;
        ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got <= 0) return true;
    }
}

// Closes with a reset instead of a graceful end.
inline void Reset(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close(fd);
}

// Bytes 0, 1, 2, ... 250, 0, ... so that order and loss show.
inline std::vector<u8> Pattern(size_t n, u32 seed = 0) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = u8((i + seed) % 251);
    return v;
}

}  // namespace looppeer
