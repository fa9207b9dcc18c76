// Arbitrary bytes as a server's whole answer (status line, headers, body), fed
// to the net file kind through a connected socket pair in place of its
// connect, with an address drawn from the input; then read and seeked by a
// script from the same input. The address parser, the status line and Base64
// ride along.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/xmix/net/xmix_file_net.h"

namespace {

int g_serverEnd = -1;
std::vector<uint8_t> g_answer;

XMixResult Connect(const char*, u32, XMixSocket* out) {
    int fd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) return kXMixErrMemory;
    int big = 1 << 20;
    setsockopt(fd[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    setsockopt(fd[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    // The whole answer waits in the socket; then the server is gone.
    size_t sent = 0;
    while (sent < g_answer.size()) {
        const ssize_t n = send(fd[1], g_answer.data() + sent, g_answer.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(fd[1], SHUT_WR);
    if (g_serverEnd >= 0) close(g_serverEnd);
    g_serverEnd = fd[1];
    *out = fd[0];
    return kXMixOk;
}

const char* const kAddresses[] = {
    "http://host/", "http://u:p@host:8000/live", "HTTP://host/a.ogg", "http://host/x.mp3", "ICY://x", "mms://h/",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        XMixNetSetConnectorForTest(Connect);
        XMixNetSetTimeoutForTest(20);
        return true;
    }();
    (void)once;
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    const size_t scriptBytes = std::min<size_t>(data[1], size - 2);
    const uint8_t* script = data + 2;
    std::string address;
    size_t at = 2 + scriptBytes;
    if (pick < 6) {
        address = kAddresses[pick];
    } else {
        // An address of its own: the bytes up to a NUL.
        while (at < size && data[at] && address.size() < 600) address += char(data[at++]);
        if (at < size) ++at;
    }
    g_answer.assign(data + at, data + size);
    {
        char host[256], path[256], credentials[4096];
        u32 port = 0;
        bool mms = false;
        XMixNetParseUrl(address.c_str(), host, credentials, &port, path, &mms);
        std::string line(reinterpret_cast<const char*>(data + at), size - at);
        s32 protocol = 0, status = 0;
        XMixNetParseStatusLine(line.data(), s32(line.size()), &protocol, &status);
        XMixBase64Input input = {address.c_str()};
        std::string out(address.size() * 2 + 8, '\0');
        XMixBase64Encode(&input, out.data(), s32(out.size()));
    }
    auto* file = XMixFileCreate<XMixNetFile>();
    XMixNetFileInit(file);
    if (XMixFileOpen(file, address.c_str(), 0, false, nullptr) == kXMixOk) {
        std::vector<uint8_t> buffer(70000);
        for (size_t i = 0; i < scriptBytes; ++i) {
            const uint8_t op = script[i];
            u32 got = 0;
            if (op & 1) {
                XMixNetSeek(file, file->delivered + (op >> 1) * 61);
            } else if (file->reallyRead(buffer.data(), 1 + (op >> 1) * 300, &got) != kXMixOk && got == 0) {
                if (got > buffer.size()) abort();
            }
        }
        XMixTagList* tags = nullptr;
        file->getTags(&tags);
        XMixFileClose(file);
    }
    XMixFileFree(file);
    return 0;
}
