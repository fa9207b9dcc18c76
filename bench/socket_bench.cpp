// Loopback throughput of one connection through the socket thread beside the
// same transfer over plain blocking sockets: 1 GiB sent in 1460-byte pieces to
// a plain echo server on 127.0.0.1 and received back in 2920-byte reads.
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeIo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each timed iteration sets up a fresh echo server and connection, pushes the whole transfer
// through it and tears both down. The plain variant splits sending and receiving over two threads.
// The socket-thread variant sends from the benchmark thread while Notify counts the echoed bytes,
// and the two meet in a Transfer reached through g_transfer. That object lives on the benchmark's
// stack, so the pointer is set before connecting and cleared only after the closed notification.
// The client side has to close before the server goes out of scope, because the server's
// destructor waits for its thread.
constexpr u64 kTotal = u64(1) << 30;
constexpr u32 kPiece = 1460;
constexpr u32 kReceive = kExeIoSocketReceiveBytes;
// Bytes the socket-thread sender lets run ahead of what came back (its queue
// would otherwise take the whole gigabyte); about what the kernel buffers hold
// for the blocking sender.
constexpr u64 kWindow = u64(4) << 20;

// Accepts one connection on 127.0.0.1 and sends back everything it receives.
class EchoServer {
public:
    EchoServer() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(m_listen, 1) != 0)
            std::abort();
        // The port was left at 0, so the kernel picked a free one at the bind; this reads it back
        // for the client.
        socklen_t len = sizeof(sa);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        // The socket already listens here, so a client can connect before the thread reaches its
        // accept.
        m_thread = std::thread([this] { Run(); });
    }
    ~EchoServer() {
        // Run ends when the peer closes or the connection fails, so this blocks while the client's
        // connection is still open.
        m_thread.join();
        close(m_listen);
    }
    u16 Port() const { return m_port; }

private:
    void Run() {
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::vector<char> buf(65536);
        for (;;) {
            ssize_t got = recv(fd, buf.data(), buf.size(), 0);
            if (got <= 0) break;
            // A send may take only part of the buffer, so the rest is offered again from where it
            // stopped.
            for (ssize_t at = 0; at < got;) {
                ssize_t put = send(fd, buf.data() + at, size_t(got - at), MSG_NOSIGNAL);
                if (put <= 0) break;
                at += put;
            }
        }
        close(fd);
    }

    int m_listen = -1;
    u16 m_port = 0;
    std::thread m_thread;
};

const std::vector<u8>& Piece() {
    static const std::vector<u8> piece = [] {
        std::vector<u8> v(kPiece);
        for (u32 i = 0; i < kPiece; ++i) v[i] = u8(i * 7);
        return v;
    }();
    return piece;
}

// ---- Plain blocking sockets: one thread sends, another receives ----

void BM_PlainBlocking(benchmark::State& state) {
    for (auto _ : state) {
        EchoServer server;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(server.Port());
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) std::abort();
        // Receiving needs its own thread: if this one sent everything first, the echo would fill
        // the socket buffers, the server would stop reading and both ends would block in send.
        std::thread receiver([fd] {
            std::vector<char> buf(kReceive);
            u64 received = 0;
            while (received < kTotal) {
                ssize_t got = recv(fd, buf.data(), buf.size(), 0);
                if (got <= 0) std::abort();
                received += u64(got);
            }
        });
        const u8* piece = Piece().data();
        for (u64 sent = 0; sent < kTotal; sent += kPiece) {
            // The total is no multiple of the piece: after 735,439 full pieces 884 bytes remain
            // for the last one.
            u32 n = u32(std::min<u64>(kPiece, kTotal - sent));
            for (u32 at = 0; at < n;) {
                ssize_t put = send(fd, piece + at, n - at, MSG_NOSIGNAL);
                if (put <= 0) std::abort();
                at += u32(put);
            }
        }
        receiver.join();
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(kTotal));
}

// ---- The socket thread: sends from this thread, receives in notifications ----

struct Transfer {
    std::mutex lock;
    std::condition_variable cv;
    ExeIoSocket* socket = nullptr;
    bool failed = false;
    bool closed = false;
    std::atomic<u64> sent{0};
    std::atomic<u64> received{0};
    // Lets Notify skip the mutex for data that arrives while the sender is not parked.
    std::atomic<bool> senderWaiting{false};
};
Transfer* g_transfer = nullptr;

u32 Notify(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t*) {
    Transfer& t = *g_transfer;
    if (kind == kExeIoSocketData) {
        note->consumed = note->length;
        u64 received = t.received.fetch_add(note->length) + note->length;
        // The count is raised before the flag is read, while the sender sets the flag before it
        // checks the count. So either this sees the flag and wakes the sender, or the sender sees
        // the new count and does not sleep. The comparison with the total wakes the final wait,
        // which does not set the flag.
        bool wake = received >= kTotal ||
                    (t.senderWaiting.load() && t.sent.load() - received <= kWindow / 2);
        if (wake) {
            std::lock_guard<std::mutex> g(t.lock);
            t.cv.notify_all();
        }
        return 1;
    }
    std::lock_guard<std::mutex> g(t.lock);
    if (kind == kExeIoSocketConnected) t.socket = socket;
    if (kind == kExeIoSocketFailed) t.failed = true;
    if (kind == kExeIoSocketClosed) t.closed = true;
    // Notified under the lock, so the waiter cannot return and let the Transfer go out of scope in
    // the middle of this call.
    t.cv.notify_all();
    return 1;
}

void BM_SocketThread(benchmark::State& state) {
    for (auto _ : state) {
        EchoServer server;
        Transfer t;
        g_transfer = &t;
        u8 address[kExeIoAddrBytes];
        ExeAddrMake(address, 0x7F000001, server.Port());
        u32 id = 0;
        ExeIoSocketConnect(&id, address, Notify, 1, nullptr, 0, 0, 0);
        {
            std::unique_lock<std::mutex> g(t.lock);
            t.cv.wait(g, [&] { return t.socket || t.failed; });
            if (t.failed) std::abort();
        }
        const u8* piece = Piece().data();
        while (t.sent.load() < kTotal) {
            u32 n = u32(std::min<u64>(kPiece, kTotal - t.sent.load()));
            ExeIoSocketSend(t.socket, piece, n);
            u64 sent = t.sent.fetch_add(n) + n;
            // Sleeps above 4 MiB outstanding and resumes at 2 MiB, so a wake-up is worth about
            // 1,436 pieces rather than one.
            if (sent - t.received.load() > kWindow) {
                std::unique_lock<std::mutex> g(t.lock);
                t.senderWaiting.store(true);
                t.cv.wait(g, [&] { return sent - t.received.load() <= kWindow / 2; });
                t.senderWaiting.store(false);
            }
        }
        {
            std::unique_lock<std::mutex> g(t.lock);
            t.cv.wait(g, [&] { return t.received.load() >= kTotal; });
        }
        ExeIoSocketShutdown(t.socket, 1);
        {
            std::unique_lock<std::mutex> g(t.lock);
            // Keeps t alive until the closed notification has used it; only then is the socket
            // freed and the pointer cleared.
            t.cv.wait(g, [&] { return t.closed; });
        }
        ExeIoSocketFree(t.socket);
        g_transfer = nullptr;
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(kTotal));
}

}  // namespace

// Real time is reported because much of the work runs on other threads, which the benchmark
// thread's CPU time would leave out.
BENCHMARK(BM_PlainBlocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SocketThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_MAIN();
