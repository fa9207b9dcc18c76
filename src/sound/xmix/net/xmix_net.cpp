// TCP sockets for net streams and the profiler, the status line and Base64.

#include "sound/xmix/net/xmix_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/net/HostNet.h"
#include "sound/xmix/xmix_os_misc.h"

namespace {

// Adds at most about this much delay to noticing a finished look-up, which Resolve finds by
// polling.
constexpr u32 kLookupPollMs = 10;

std::atomic<bool> g_initialised{false};
// Read afresh at each wait, so a change applies from the next wait on, even inside a transfer
// already running.
std::atomic<u32> g_timeoutMs{kXMixNetTimeoutMs};

// Serialises look-ups; made once and kept, as a stream may outlive its system.
XMixCrit* LookupLock() {
    // The static initialiser runs once even when threads race here. If creation leaves null, that
    // null is kept and later calls return it too.
    static XMixCrit* lock = [] {
        XMixCrit* made = nullptr;
        XMixCritCreate(&made, false);
        return made;
    }();
    return lock;
}

// XMixNetRead and XMixNetWrite use this mode to choose between answering would-block and waiting.
// A failed flag query counts as blocking.
bool NonBlocking(XMixSocket s) {
    const int f = fcntl(s, F_GETFL);
    return f >= 0 && (f & O_NONBLOCK);
}

bool SetNonBlocking(XMixSocket s, bool on) {
    const int f = fcntl(s, F_GETFL);
    if (f < 0) return false;
    return fcntl(s, F_SETFL, on ? (f | O_NONBLOCK) : (f & ~O_NONBLOCK)) == 0;
}

// Waits for the socket to become ready on a blocking socket; false at the time-out.
bool WaitReady(XMixSocket s, short events) {
    pollfd p = {s, events, 0};
    for (;;) {
        const int n = poll(&p, 1, int(g_timeoutMs.load()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// The address of a dotted name, or a look-up through the host with the time-out.
XMixResult Resolve(const char* host, in_addr* address) {
    // Dotted addresses need no look-up, so they neither take the lock nor wait behind a slow name.
    if (inet_aton(host, address)) return kXMixOk;
    XMixCrit* lock = LookupLock();
    if (!lock) return kXMixErrMemory;
    // Held until the function returns, so look-ups run one at a time. A second caller's time-out
    // starts counting only once it has the lock.
    XMixCritHold hold(lock);
    host::NetHostAnswer answer;
    const u32 request = host::NetLookupStart(host, 0, 0, &answer);
    if (!request) return kXMixErrNetUrl;
    u32 elapsed = 0;
    u32 error = 0;
    for (;;) {
        if (host::NetLookupPoll(request, &error)) break;
        if (elapsed >= g_timeoutMs.load()) {
            // The look-up was given the address of a local answer, so it is cancelled before that
            // local goes away.
            host::NetLookupCancel(request);
            return kXMixErrNetUrl;
        }
        // Adds the measured time rather than the nominal 10 ms, because a sleep can overrun: if
        // each one really takes 15 ms, a 30 ms limit is reached after two rounds, not three.
        u32 before = 0, after = 0;
        XMixTimeGetMs(&before);
        XMixSleep(kLookupPollMs);
        XMixTimeGetMs(&after);
        elapsed += after - before;
    }
    if (error != 0 || answer.count == 0) return kXMixErrNetUrl;
    // Copied without a byte swap, so the answer must already be in network order.
    address->s_addr = answer.addresses[0];
    return kXMixOk;
}

}  // namespace

void XMixNetSetTimeoutForTest(u32 ms) {
    g_timeoutMs = ms ? ms : kXMixNetTimeoutMs;
}

u32 XMixNetTimeout() {
    return g_timeoutMs;
}

XMixResult XMixNetInit() {
    if (g_initialised) return kXMixOk;
    // Making the lock here reports a failure at start-up instead of at the first name look-up.
    if (!LookupLock()) return kXMixErrMemory;
    g_initialised = true;
    return kXMixOk;
}

XMixResult XMixNetShutdown() {
    // The look-up lock stays, so a stream still connecting can go on using it.
    g_initialised = false;
    return kXMixOk;
}

XMixResult XMixNetConnect(const char* host, u32 port, XMixSocket* out) {
    if (!host || !out) return kXMixErrInvalidParam;
    const XMixSocket s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *out = s < 0 ? kXMixNoSocket : s;
    if (s < 0) return kXMixErrMemory;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(u16(port));
    XMixResult r = Resolve(host, &to.sin_addr);
    if (r != kXMixOk) return r;
    auto fail = [&]() {
        close(s);
        *out = kXMixNoSocket;
        return kXMixErrNetConnect;
    };
    // Non-blocking only while connecting: a blocking connect would wait for the system's own limit
    // instead of g_timeoutMs.
    if (!SetNonBlocking(s, true)) return fail();
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        if (errno != EINPROGRESS || !WaitReady(s, POLLOUT)) return fail();
        // A refused connection also makes the socket ready for writing, so only SO_ERROR tells
        // success from failure.
        int error = 0;
        socklen_t len = sizeof(error);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return fail();
    }
    // Back to blocking mode, which makes later reads and writes wait up to the time-out instead of
    // answering would-block.
    if (!SetNonBlocking(s, false)) return fail();
    return kXMixOk;
}

XMixResult XMixNetListen(u32 port, XMixSocket* out) {
    if (!out) return kXMixErrInvalidParam;
    const XMixSocket s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *out = s < 0 ? kXMixNoSocket : s;
    if (s < 0) return kXMixErrMemory;
    int one = 1;
    // Lets the port be bound again while connections from an earlier run still linger in the
    // system.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(u16(port));
    // This machine only: the profiler's data is nobody else's business.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The non-blocking listener lets XMixNetAccept be polled: with nobody waiting it answers
    // kXMixErrNetWouldBlock at once.
    if (!SetNonBlocking(s, true) || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || listen(s, 3) != 0) {
        close(s);
        *out = kXMixNoSocket;
        return kXMixErrNetSocket;
    }
    return kXMixOk;
}

XMixResult XMixNetAccept(XMixSocket listener, XMixSocket* out) {
    if (listener == kXMixNoSocket || !out) return kXMixErrNetSocket;
    *out = kXMixNoSocket;
    // The accepted socket is non-blocking too, so reads and writes on it return would-block rather
    // than stall the caller.
    const XMixSocket s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? kXMixErrNetWouldBlock : kXMixErrNetSocket;
    *out = s;
    return kXMixOk;
}

XMixResult XMixNetClose(XMixSocket socket) {
    if (socket != kXMixNoSocket) close(socket);
    return kXMixOk;
}

XMixResult XMixNetShutdownSocket(XMixSocket socket) {
    // The descriptor stays valid and still needs XMixNetClose. Closing it here instead could let
    // its number be reused while another thread is waiting on it.
    if (socket != kXMixNoSocket) shutdown(socket, SHUT_RDWR);
    return kXMixOk;
}

XMixResult XMixNetWrite(XMixSocket socket, const void* data, u32 length, u32* written) {
    if (written) *written = 0;
    if (socket == kXMixNoSocket) return kXMixErrNetSocket;
    const bool nonBlocking = NonBlocking(socket);
    const u8* p = static_cast<const u8*>(data);
    u32 sent = 0;
    while (sent < length) {
        // MSG_DONTWAIT keeps even a blocking socket from stalling inside send, leaving the wait to
        // WaitReady and its time-out. MSG_NOSIGNAL turns a write to a closed peer into an error
        // instead of a process-ending SIGPIPE.
        const ssize_t n = send(socket, p + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += u32(n);
            // Updated after each piece, so the count is right even when a later piece fails.
            if (written) *written = sent;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (nonBlocking) return kXMixErrNetWouldBlock;
            if (WaitReady(socket, POLLOUT)) continue;
        }
        return kXMixErrNetSocket;
    }
    return kXMixOk;
}

// Reads until the buffer is full, not just what has arrived. On an early end the bytes so far
// still count: asked for 100 with 60 sent before the peer closes, it answers kXMixErrFileEof with
// *read at 60. The time-out applies to each stall, not to the whole read.
XMixResult XMixNetRead(XMixSocket socket, void* buffer, u32 size, u32* read) {
    if (read) *read = 0;
    if (socket == kXMixNoSocket) return kXMixErrNetSocket;
    if (!buffer || size == 0) return kXMixErrInvalidParam;
    const bool nonBlocking = NonBlocking(socket);
    u8* p = static_cast<u8*>(buffer);
    u32 got = 0;
    while (got < size) {
        const ssize_t n = recv(socket, p + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += u32(n);
            if (read) *read = got;
            continue;
        }
        if (n == 0) return kXMixErrFileEof;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (nonBlocking) return kXMixErrNetWouldBlock;
            // A stalled peer ends the wait at the time-out rather than never.
            if (WaitReady(socket, POLLIN)) continue;
        }
        return kXMixErrNetSocket;
    }
    return kXMixOk;
}

XMixResult XMixNetReadLine(XMixSocket socket, char* buffer, u32 size) {
    if (socket == kXMixNoSocket) return kXMixErrNetSocket;
    if (!buffer || size == 0) return kXMixErrInvalidParam;
    buffer[0] = 0;
    u32 stored = 0;
    // A full buffer ends the line: the rest stays in the socket.
    while (stored < size) {
        char c = 0;
        u32 got = 0;
        // One byte at a time, so nothing beyond the newline is taken from the socket and the data
        // after the headers is left for the next read.
        const XMixResult r = XMixNetRead(socket, &c, 1, &got);
        if (r == kXMixErrNetWouldBlock) {
            buffer[stored < size ? stored : size - 1] = 0;
            return r;
        }
        // End of stream or a failed read ends the line just as a newline does and still answers
        // kXMixOk, so an empty line may also mean a lost connection.
        if (r != kXMixOk || got != 1 || c == '\n') break;
        if (c == '\r') continue;
        if (stored < size) buffer[stored++] = c;
    }
    buffer[stored < size ? stored : size - 1] = 0;
    return kXMixOk;
}

// Cuts the line up in place, so the text must be writable. "HTTP/1.1 200 OK" gives protocol 1, the
// index in kProtocols, and status 200. The length must take in the character that ends the code:
// "ICY 200" needs 8, counting its terminator.
XMixResult XMixNetParseStatusLine(char* line, s32 length, s32* protocol, s32* status) {
    if (!line || length <= 0) return kXMixErrInvalidParam;
    static const char* const kProtocols[] = {"HTTP/1.0", "HTTP/1.1", "ICY"};
    s32 i = 0;
    while (i < length && line[i] != ' ' && line[i] != 0) ++i;
    if (i >= length) return kXMixErrInvalidParam;
    line[i] = 0;
    s32 found = -1;
    for (s32 k = 0; k < 3; ++k) {
        if (std::strcmp(line, kProtocols[k]) == 0) {
            found = k;
            break;
        }
    }
    if (found < 0) return kXMixErrInvalidParam;
    const s32 codeStart = i + 1;
    s32 j = codeStart;
    while (j < length && line[j] != ' ' && line[j] != 0) ++j;
    if (j >= length) return kXMixErrInvalidParam;
    line[j] = 0;
    if (protocol) *protocol = found;
    if (status) *status = std::atoi(line + codeStart);
    return kXMixOk;
}

XMixResult XMixBase64Encode(const XMixBase64Input* input, char* out, s32 outLength) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!input || !input->text || !out || outLength <= 0) return kXMixErrInvalidParam;
    const size_t n = std::strlen(input->text);
    // Every started group of 3 bytes becomes 4 characters, plus the terminator: 4 bytes need 9,
    // and an empty text needs 1.
    const size_t need = (n + 2) / 3 * 4 + 1;
    if (need > size_t(outLength)) return kXMixErrInvalidParam;
    const u8* in = reinterpret_cast<const u8*>(input->text);
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        const u32 left = u32(n - i);
        // Packs up to 3 bytes into 24 bits, with zeros for missing ones, then cuts them into four
        // 6-bit indexes. "Hi" gives 0x486900, indexes 18, 6 and 36, and so "SGk=".
        const u32 group = u32(in[i]) << 16 | (left > 1 ? u32(in[i + 1]) << 8 : 0) | (left > 2 ? u32(in[i + 2]) : 0);
        out[o++] = kAlphabet[group >> 18 & 63];
        out[o++] = kAlphabet[group >> 12 & 63];
        out[o++] = left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        out[o++] = left > 2 ? kAlphabet[group & 63] : '=';
    }
    out[o] = 0;
    return kXMixOk;
}
