// Sockets of the network layer and the poll thread that reports their readiness.
//
// The poll thread waits on one epoll set. Each watched socket's interest is
// kept equal to what may be reported now (read and write while armed, the
// outcome while connecting; hang-ups always), and whoever changes that state
// updates the set under the layer's lock. So the owner re-arms a readiness
// without waking the poll thread, and the thread wakes only for events.
//
// A thread that watches its own sockets (NetWatchFromThisThread) has an epoll
// set of its own, with an eventfd that the window layer signals for its other
// messages, and waits in it for its messages: data arriving wakes the thread
// that reads it, with no hop through the poll thread. Its events are reported
// exactly as the poll thread reports them.

#include "host/net/HostNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <memory>
#include <thread>
#include <unordered_map>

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
    bool registered = false;  // in the epoll set
    u32 interest = 0;         // the events it is registered for
    int ep = -1;              // the set that watches it: the poll thread's or its window thread's
};

// A thread watching its own sockets.
struct Watcher {
    int ep = -1;
    int wakeFd = -1;  // in ep under key 0 (no socket has number 0)
    u32 thread = 0;   // the window layer's id of the thread
    ~Watcher();
};

struct State {
    std::mutex lock;
    std::unordered_map<NetSock, Entry> entries;  // node-based: entries stay put
    NetSock last = 0;
    int epollFd = -1;
    std::unordered_map<u32, Watcher*> watchers;  // by thread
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

// Brings the socket's registration in line with what may be reported now.
// Lock held.
void UpdateLocked(NetSock s, Entry& e) {
    const int ep = e.ep;
    const bool watch = e.win && !e.done && (e.connecting || e.connected);
    if (!watch) {
        if (e.registered) epoll_ctl(ep, EPOLL_CTL_DEL, e.fd, nullptr);
        e.registered = false;
        return;
    }
    u32 interest = 0;
    if (e.connecting) {
        interest = EPOLLOUT;
    } else {
        if (e.readArmed && (e.events & NetEventRead)) interest |= EPOLLIN;
        if (e.writeArmed && (e.events & NetEventWrite)) interest |= EPOLLOUT;
    }
    if (e.registered && interest == e.interest) return;
    epoll_event ev{};
    ev.events = interest;  // errors and hang-ups are reported whatever is asked
    ev.data.u64 = s;
    if (epoll_ctl(ep, e.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, e.fd, &ev) != 0) {
        // Cannot be watched (out of memory): reported as a broken connection.
        const u32 error = NetErrorFromErrno(errno);
        if (e.connecting) {
            ConnectDoneLocked(s, e, error);
        } else {
            PostLocked(s, e, NetEventClose, error);
            e.done = true;
        }
        if (e.registered) epoll_ctl(ep, EPOLL_CTL_DEL, e.fd, nullptr);
        e.registered = false;
        return;
    }
    e.registered = true;
    e.interest = interest;
}

// Reports what a wait found; lock held.
void ReportLocked(const epoll_event* events, int n) {
    for (int i = 0; i < n; ++i) {
        // Numbers are never reused: a socket closed meanwhile is not found.
        const NetSock id = NetSock(events[i].data.u64);
        Entry* e = FindLocked(id);
        if (!e || e->done || !e->registered) continue;
        ReadyLocked(id, *e, short(events[i].events & (EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLHUP)));
        UpdateLocked(id, *e);
    }
}

void PollLoop(int ep) {
    pthread_setname_np(pthread_self(), "HostNetPoll");
    State& st = S();
    epoll_event events[64];
    for (;;) {
        const int n = epoll_wait(ep, events, 64, -1);
        if (n <= 0) continue;  // interrupted
        std::lock_guard<std::mutex> g(st.lock);
        ReportLocked(events, n);
    }
}

thread_local std::unique_ptr<Watcher> t_watcher;

// The window layer's wait for a watching thread: its reports are posted to
// its own queue, which the window layer then looks at.
void WatcherWait(void* context, s64 timeoutMs) {
    Watcher* w = static_cast<Watcher*>(context);
    epoll_event events[64];
    const int n = epoll_wait(w->ep, events, 64, timeoutMs < 0 ? -1 : int(std::min<s64>(timeoutMs, INT_MAX)));
    if (n <= 0) return;
    std::lock_guard<std::mutex> g(S().lock);
    int at = 0;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == 0) {
            u64 count;
            (void)!read(w->wakeFd, &count, sizeof count);
        } else {
            events[at++] = events[i];
        }
    }
    ReportLocked(events, at);
}

void WatcherWake(void* context) {
    const u64 one = 1;
    (void)!write(static_cast<Watcher*>(context)->wakeFd, &one, sizeof one);
}

// The thread ends: its sockets go back to the poll thread, with the interest
// they had. The window layer never calls the waiter of an ended thread.
Watcher::~Watcher() {
    State& st = S();
    if (thread) {
        std::lock_guard<std::mutex> g(st.lock);
        st.watchers.erase(thread);
        for (auto& [id, e] : st.entries) {
            if (e.ep != ep) continue;
            if (e.registered) epoll_ctl(ep, EPOLL_CTL_DEL, e.fd, nullptr);
            e.registered = false;
            e.ep = st.epollFd;
            UpdateLocked(id, e);
        }
    }
    if (ep >= 0) close(ep);
    if (wakeFd >= 0) close(wakeFd);
}

// The set a socket selected for win is watched in; lock held, thread = win's.
int SetForLocked(u32 thread) {
    auto it = S().watchers.find(thread);
    return it == S().watchers.end() ? S().epollFd : it->second->ep;
}

// Arms read or write again.
void Arm(NetSock s, bool write) {
    std::lock_guard<std::mutex> g(S().lock);
    Entry* e = FindLocked(s);
    if (!e) return;
    bool& armed = write ? e->writeArmed : e->readArmed;
    if (armed) return;
    armed = true;
    UpdateLocked(s, *e);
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
    if (st.epollFd < 0) {
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        if (ep < 0) {
            *error = NetErrorFromErrno(errno);
            close(fd);
            return 0;
        }
        std::thread(PollLoop, ep).detach();
        st.epollFd = ep;
    }
    if (++st.last == 0) ++st.last;
    Entry& e = st.entries[st.last];
    e.fd = fd;
    e.ep = st.epollFd;
    return st.last;
}

void NetClose(NetSock s) {
    int fd;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Entry* e = FindLocked(s);
        if (!e) return;
        fd = e->fd;
        if (e->registered) epoll_ctl(e->ep, EPOLL_CTL_DEL, fd, nullptr);
        S().entries.erase(s);
    }
    close(fd);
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
    const u32 thread = win ? WinThreadOf(win) : 0;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Entry* e = FindLocked(s);
        if (!e) return NetErrNotSocket;
        const int ep = SetForLocked(thread);
        if (e->registered && e->ep != ep) {
            epoll_ctl(e->ep, EPOLL_CTL_DEL, e->fd, nullptr);
            e->registered = false;
        }
        e->ep = ep;
        e->win = win;
        e->msg = msg;
        e->events = events;
        e->readArmed = true;
        UpdateLocked(s, *e);
    }
    return 0;
}

u32 NetWatchFromThisThread(bool on) {
    if (!on) {
        if (t_watcher) {
            MsgSetWaiter(MsgWaiter{});
            t_watcher.reset();
        }
        return 0;
    }
    if (t_watcher) return 0;
    auto w = std::make_unique<Watcher>();
    w->ep = epoll_create1(EPOLL_CLOEXEC);
    w->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    if (w->ep < 0 || w->wakeFd < 0 || epoll_ctl(w->ep, EPOLL_CTL_ADD, w->wakeFd, &ev) != 0)
        return NetErrorFromErrno(errno);  // the poll thread goes on watching
    w->thread = MsgThreadId();
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().watchers[w->thread] = w.get();
    }
    MsgWaiter waiter;
    waiter.wait = WatcherWait;
    waiter.wake = WatcherWake;
    waiter.context = w.get();
    MsgSetWaiter(waiter);
    t_watcher = std::move(w);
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
            UpdateLocked(s, *e);
            return 0;
        }
        int err = errno;
        if (err != EINPROGRESS) {
            // Failed at once: the connect message still carries the outcome.
            result = NetErrorFromErrno(err);
            ConnectDoneLocked(s, *e, result);
            UpdateLocked(s, *e);
            return result;
        }
        e->connecting = true;
        result = NetErrWouldBlock;
        UpdateLocked(s, *e);
    }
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
