// Sockets of the network layer and the poll thread that reports their readiness.

#include "host/net/HostNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace IHostNet {

using namespace host;

struct Entry {
    int fd = -1;
    WinId win = 0;  // 0 until messages were asked for
    u32 msg = 0;
    u32 events = 0;
    bool readArmed = false;
    bool writeArmed = false;
    bool connecting = false;
    bool connected = false;  // an unconnected socket polls as hung up: not watched before
    bool done = false;      // close or a failed connect reported: not watched
    u32 pendingError = 0;   // what a finished connect found, until read
};

struct State {
    std::mutex lock;
    std::unordered_map<NetSock, Entry> entries;  // node-based: entries stay put
    NetSock last = 0;
    int wakeFd = -1;
    bool pollerStarted = false;
    std::atomic<bool> wakePending{false};
};

// Never destroyed: the poll thread runs until the process ends.
State& S() {
    static State* s = new State;
    return *s;
}

std::atomic<u32> s_faults{0};

void LookupFaultsChanged();  // lets held answers go

Entry* FindLocked(NetSock s) {
    auto it = S().entries.find(s);
    return it == S().entries.end() ? nullptr : &it->second;
}

// The fd of a socket, or -1.
int FdOf(NetSock s) {
    std::lock_guard<std::mutex> g(S().lock);
    Entry* e = FindLocked(s);
    return e ? e->fd : -1;
}

void Wake() {
    if (S().wakePending.exchange(true)) return;
    u64 one = 1;
    while (write(S().wakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void PostLocked(NetSock s, const Entry& e, u32 event, u32 error) {
    if (e.events & event) WinPost(e.win, e.msg, s, NetSelectParam(event, error));
}

u32 SocketErrorOf(int fd) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    return err ? NetErrorFromErrno(err) : 0;
}

// A connect finished with error (0: connected).
void ConnectDoneLocked(NetSock s, Entry& e, u32 error) {
    e.connecting = false;
    e.pendingError = error;
    PostLocked(s, e, NetEventConnect, error);
    if (error) {
        e.done = true;
        return;
    }
    e.connected = true;
    e.writeArmed = false;
    PostLocked(s, e, NetEventWrite, 0);
}

void ReadyLocked(NetSock s, Entry& e, short revents) {
    if (revents & POLLNVAL) return;
    if (e.connecting) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) ConnectDoneLocked(s, e, SocketErrorOf(e.fd));
        return;
    }
    if ((revents & POLLIN) && e.readArmed) {
        e.readArmed = false;
        PostLocked(s, e, NetEventRead, 0);
    }
    if ((revents & POLLOUT) && e.writeArmed) {
        e.writeArmed = false;
        PostLocked(s, e, NetEventWrite, 0);
    }
    if (revents & (POLLHUP | POLLERR)) {
        // Both conditions stay set: report once and stop watching.
        PostLocked(s, e, NetEventClose, (revents & POLLERR) ? SocketErrorOf(e.fd) : 0);
        e.done = true;
    }
}

void PollLoop() {
    pthread_setname_np(pthread_self(), "HostNetPoll");
    State& st = S();
    std::vector<pollfd> fds;
    std::vector<NetSock> ids;
    for (;;) {
        fds.clear();
        ids.clear();
        fds.push_back(pollfd{st.wakeFd, POLLIN, 0});
        ids.push_back(0);
        {
            std::lock_guard<std::mutex> g(st.lock);
            for (auto& [id, e] : st.entries) {
                if (!e.win || e.done || !(e.connecting || e.connected)) continue;
                short want = 0;
                if (e.connecting) {
                    want = POLLOUT;
                } else {
                    if (e.readArmed && (e.events & NetEventRead)) want |= POLLIN;
                    if (e.writeArmed && (e.events & NetEventWrite)) want |= POLLOUT;
                }
                fds.push_back(pollfd{e.fd, want, 0});
                ids.push_back(id);
            }
        }
        int n = poll(fds.data(), fds.size(), -1);
        if (n < 0) continue;  // interrupted
        if (fds[0].revents) {
            // Drained before the flag clears: a wake after this writes again.
            u64 count;
            while (read(st.wakeFd, &count, sizeof(count)) < 0 && errno == EINTR) {
            }
            st.wakePending.store(false);
        }
        std::lock_guard<std::mutex> g(st.lock);
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Entry* e = FindLocked(ids[i]);
            // Closed meanwhile (its fd may already belong to a newer socket).
            if (!e || e->fd != fds[i].fd || e->done) continue;
            ReadyLocked(ids[i], *e, fds[i].revents);
        }
    }
}

// Arms read or write again and lets the poll thread see it.
void Arm(NetSock s, bool write) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        Entry* e = FindLocked(s);
        if (!e) return;
        bool& armed = write ? e->writeArmed : e->readArmed;
        if (armed) return;
        armed = true;
        if (!e->win || e->done) return;
    }
    Wake();
}

}  // namespace IHostNet

namespace host {

using namespace IHostNet;

u32 NetErrorFromErrno(int err) {
    switch (err) {
        case 0: return 0;
        case EINTR: return NetErrInterrupted;
        case EBADF: return NetErrBadHandle;
        case EACCES:
        case EPERM: return NetErrAccess;
        case EFAULT: return NetErrFault;
        case EINVAL: return NetErrInvalid;
        case EMFILE:
        case ENFILE: return NetErrTooManyFiles;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINPROGRESS: return NetErrWouldBlock;
        case EALREADY: return NetErrAlready;
        case ENOTSOCK: return NetErrNotSocket;
        case EMSGSIZE: return NetErrMsgSize;
        case EADDRINUSE: return NetErrAddrInUse;
        case EADDRNOTAVAIL: return NetErrAddrNotAvail;
        case ENETDOWN: return NetErrNetDown;
        case ENETUNREACH: return NetErrNetUnreach;
        case ECONNABORTED: return NetErrConnAborted;
        case ECONNRESET: return NetErrConnReset;
        case ENOBUFS:
        case ENOMEM: return NetErrNoBuffers;
        case EISCONN: return NetErrIsConn;
        case ENOTCONN: return NetErrNotConn;
        case EPIPE:
        case ESHUTDOWN: return NetErrShutdown;
        case ETIMEDOUT: return NetErrTimedOut;
        case ECONNREFUSED: return NetErrConnRefused;
        case EHOSTUNREACH:
        case EHOSTDOWN: return NetErrHostUnreach;
        default: return NetErrNetDown;
    }
}

NetSock NetSocketCreate(u32* error) {
    *error = 0;
    if (NetFaultIsSet(NetFault::SocketCreate)) {
        *error = NetErrTooManyFiles;
        return 0;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *error = NetErrorFromErrno(errno);
        return 0;
    }
    State& st = S();
    std::lock_guard<std::mutex> g(st.lock);
    if (!st.pollerStarted) {
        st.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (st.wakeFd < 0) {
            *error = NetErrorFromErrno(errno);
            close(fd);
            return 0;
        }
        std::thread(PollLoop).detach();
        st.pollerStarted = true;
    }
    if (++st.last == 0) ++st.last;
    st.entries[st.last].fd = fd;
    return st.last;
}

void NetClose(NetSock s) {
    int fd;
    bool watched;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Entry* e = FindLocked(s);
        if (!e) return;
        fd = e->fd;
        watched = e->win && !e->done;
        S().entries.erase(s);
    }
    close(fd);
    if (watched) Wake();  // drop it from the poll set
}

u32 NetSetBufferSizes(NetSock s, u32 sendBytes, u32 receiveBytes) {
    int fd = FdOf(s);
    if (fd < 0) return NetErrNotSocket;
    int v = int(sendBytes);
    if (sendBytes && setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &v, sizeof(v)) != 0)
        return NetErrorFromErrno(errno);
    v = int(receiveBytes);
    if (receiveBytes && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof(v)) != 0)
        return NetErrorFromErrno(errno);
    return 0;
}

u32 NetSetNoDelay(NetSock s, bool on) {
    int fd = FdOf(s);
    if (fd < 0) return NetErrNotSocket;
    int v = on ? 1 : 0;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v)) != 0) return NetErrorFromErrno(errno);
    return 0;
}

u32 NetSelect(NetSock s, WinId win, u32 msg, u32 events) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        Entry* e = FindLocked(s);
        if (!e) return NetErrNotSocket;
        e->win = win;
        e->msg = msg;
        e->events = events;
        e->readArmed = true;
    }
    Wake();
    return 0;
}

u32 NetConnect(NetSock s, u32 addressNet, u16 portNet) {
    u32 result;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Entry* e = FindLocked(s);
        if (!e) return NetErrNotSocket;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = portNet;
        sa.sin_addr.s_addr = addressNet;
        if (connect(e->fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) {
            ConnectDoneLocked(s, *e, 0);
            return 0;
        }
        int err = errno;
        if (err != EINPROGRESS) {
            // Failed at once: the connect message still carries the outcome.
            result = NetErrorFromErrno(err);
            ConnectDoneLocked(s, *e, result);
            return result;
        }
        e->connecting = true;
        result = NetErrWouldBlock;
    }
    Wake();
    return result;
}

s32 NetSend(NetSock s, const void* data, u32 length, u32* error) {
    *error = 0;
    int fd = FdOf(s);
    if (fd < 0) {
        *error = NetErrNotSocket;
        return -1;
    }
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        int err = errno;
        *error = NetErrorFromErrno(err);
        if (*error == NetErrWouldBlock) Arm(s, true);
        return -1;
    }
    if (u32(n) < length) Arm(s, true);
    return s32(n);
}

s32 NetRecv(NetSock s, void* buffer, u32 length, u32* error) {
    *error = 0;
    int fd = FdOf(s);
    if (fd < 0) {
        *error = NetErrNotSocket;
        return -1;
    }
    ssize_t n = recv(fd, buffer, length, MSG_DONTWAIT);
    if (n < 0) {
        *error = NetErrorFromErrno(errno);
        if (*error == NetErrWouldBlock) Arm(s, false);
        return -1;
    }
    return s32(n);
}

u32 NetShutdown(NetSock s) {
    int fd = FdOf(s);
    if (fd < 0) return NetErrNotSocket;
    if (shutdown(fd, SHUT_RDWR) != 0) return NetErrorFromErrno(errno);
    return 0;
}

u32 NetGetPendingError(NetSock s) {
    std::lock_guard<std::mutex> g(S().lock);
    Entry* e = FindLocked(s);
    if (!e) return NetErrNotSocket;
    if (e->pendingError) {
        u32 error = e->pendingError;
        e->pendingError = 0;
        return error;
    }
    return SocketErrorOf(e->fd);
}

u32 NetGetPeer(NetSock s, u32* addressNet, u16* portNet) {
    *addressNet = 0;
    *portNet = 0;
    int fd = FdOf(s);
    if (fd < 0) return NetErrNotSocket;
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return NetErrorFromErrno(errno);
    if (sa.sin_family != AF_INET) return NetErrInvalid;
    *addressNet = sa.sin_addr.s_addr;
    *portNet = sa.sin_port;
    return 0;
}

void NetFaultSet(NetFault f, bool on) {
    if (on) s_faults.fetch_or(u32(f));
    else s_faults.fetch_and(~u32(f));
    LookupFaultsChanged();
}

bool NetFaultIsSet(NetFault f) {
    return (s_faults.load() & u32(f)) != 0;
}

}  // namespace host
