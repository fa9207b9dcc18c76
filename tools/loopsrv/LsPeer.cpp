/*
 * Plays the client's side of a connection from outside the server: connect, send a hello, exchange
 * keys, then trade encrypted messages. SendKey must come before ReadKey, which needs the secret it
 * leaves behind, and ReadKey must succeed before encrypted traffic can flow. Received bytes are
 * decrypted once, in arrival order, and wait in a shared buffer that both the decoded and the raw
 * read take from first. A failed step returns false, and the socket stays open until the object is
 * destroyed.
 */
#include "LsPeer.h"

#include "base/rtl/ByteLe.h"
#include "platform/system/Build.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopsrv {

namespace {
using Clock = std::chrono::steady_clock;
// Clamps at 0 because poll takes a negative timeout as a wait without end.
int LeftMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}
}  // namespace

// The tables are seen from the client: it encodes with the send formats and decodes with the
// receive formats.
Peer::Peer() {
    TableBuild(kGcAuthSendFormats, std::size(kGcAuthSendFormats), 512, &out_, nullptr);
    TableBuild(kGcAuthRecvFormats, std::size(kGcAuthRecvFormats), 4096, &in_, nullptr);
}

Peer::~Peer() {
    if (fd_ >= 0) ::close(fd_);
}

// Replaces both authentication tables, so it belongs before the first game message is sent or
// received.
void Peer::UseGameTables() {
    TableBuild(GameSendFormats().data(), u32(GameSendFormats().size()), 512, &out_, nullptr);
    TableBuild(GameRecvFormats().data(), u32(GameRecvFormats().size()), 4096, &in_, nullptr);
}

bool Peer::Connect(u16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    // TCP_NODELAY lets small writes leave at once, where they might otherwise be held back to be
    // joined with later ones.
    return fd_ >= 0 && ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 &&
           ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool Peer::SendRaw(const std::vector<u8>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // One send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error return, where a signal would end the process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool Peer::ReadRaw(size_t n, u32 timeoutMs, std::vector<u8>* out) {
    out->clear();
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out->size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, LeftMs(end)) <= 0) return false;
        u8 buf[4096];
        // Asks for no more than is still missing. Bytes behind the key packet must stay in the
        // socket, because they need decrypting.
        const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out->size()), 0);
        if (got <= 0) return false;
        out->insert(out->end(), buf, buf + got);
    }
    return true;
}

bool Peer::WaitClosed(u32 timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, LeftMs(end)) <= 0) return false;
        u8 buf[4096];
        const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
        if (got == 0) return true;
        // A reset counts as closed too: a server that closes with unread input can cause one in
        // place of an orderly end.
        if (got < 0) return errno == ECONNRESET;
    }
}

std::vector<u8> Peer::AuthHello() {
    std::vector<u8> h(16);
    h[0] = 0;
    h[1] = 4;
    LePut16(&h[2], 12);
    LePut32(&h[4], kBuildNumber);
    LePut32(&h[8], 1);
    LePut32(&h[12], 4);
    return h;
}

std::vector<u8> Peer::GameHello(const u8 accountKey[16], const u8 playKey[16]) {
    std::vector<u8> h(64, 0);
    h[1] = 5;
    LePut16(&h[2], 12);
    LePut32(&h[4], kBuildNumber);
    LePut32(&h[8], 1);
    // The account key fills bytes 24 to 39 and the play key bytes 40 to 55; the bytes not set here
    // stay zero.
    for (int i = 0; i < 16; ++i) {
        h[24 + i] = accountKey[i];
        h[40 + i] = playKey[i];
    }
    return h;
}

bool Peer::SendKey(const std::vector<u8>& keyBlock) {
    std::vector<u8> x;
    if (!DhClient(keyBlock.data(), keyBlock.size(), &x, k20_)) return false;
    // The length byte counts the two header bytes as well, so a value of 64 bytes is announced as
    // 66.
    std::vector<u8> packet = {0, u8(x.size() + 2)};
    packet.insert(packet.end(), x.begin(), x.end());
    return SendRaw(packet);
}

bool Peer::ReadKey(u32 timeoutMs) {
    std::vector<u8> p;
    if (!ReadRaw(22, timeoutMs, &p) || p[0] != 1 || p[1] != 22) return false;
    // The server's 20 bytes arrive combined by XOR with the shared secret, and the same XOR takes
    // it off again.
    for (int i = 0; i < 20; ++i) ck_[i] = u8(p[2 + i] ^ k20_[i]);
    u8 mixed[20];
    MixKey(ck_, 20, mixed);
    // Both directions start from the same key but need a cipher each, because an RC4 state
    // advances with the bytes it handles.
    rx_ = std::make_unique<Rc4>();
    tx_ = std::make_unique<Rc4>();
    return rx_->Init(mixed) && tx_->Init(mixed);
}

bool Peer::Send(const Msg& m) {
    const GcMsgFormat* f = TableFind(out_, m.code);
    std::vector<u8> bytes;
    // Everything that can refuse the message comes before Crypt. Encrypting moves the key stream
    // on, and bytes that were then not sent would leave the two ends out of step.
    if (!f || !tx_ || !Encode(*f, m, &bytes)) return false;
    tx_->Crypt(bytes);
    return SendRaw(bytes);
}

bool Peer::Recv(u32 timeoutMs, Msg* out) {
    if (!rx_) return false;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t used = 0;
        // Decoding is tried before the socket is read, since an earlier read may have brought
        // several messages at once. Waiting first could time out with a whole message in hand.
        const DecodeResult r = Decode(in_, plain_.data(), plain_.size(), out, &used, nullptr);
        if (r == DecodeResult::Bad) return false;
        if (r == DecodeResult::Ok) {
            plain_.erase(plain_.begin(), plain_.begin() + long(used));
            return true;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, LeftMs(end)) <= 0) return false;
        u8 buf[4096];
        const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
        if (got <= 0) return false;
        rx_->Crypt(buf, size_t(got), buf);
        plain_.insert(plain_.end(), buf, buf + got);
    }
}

}  // namespace loopsrv

namespace loopsrv {

// Takes its bytes by value, because the encryption works in place and the caller's copy must not
// change.
bool Peer::SendEncrypted(std::vector<u8> plain) {
    if (!tx_) return false;
    tx_->Crypt(plain);
    return SendRaw(plain);
}

bool Peer::RecvPlain(size_t n, u32 timeoutMs, std::vector<u8>* out) {
    if (!rx_) return false;
    std::vector<u8> more;
    // Bytes in the buffer are already decrypted, so just the new ones go through the cipher. For n
    // = 10 with 4 waiting, 6 are read from the socket.
    const size_t have = std::min(n, plain_.size());
    if (have < n && !ReadRaw(n - have, timeoutMs, &more)) return false;
    rx_->Crypt(more);
    out->assign(plain_.begin(), plain_.begin() + long(have));
    plain_.erase(plain_.begin(), plain_.begin() + long(have));
    out->insert(out->end(), more.begin(), more.end());
    return true;
}

}  // namespace loopsrv
