// Received bytes for the crash mail's reply reader: whatever the relay sends,
// each wait ends (matched or failed) and the buffer stays within its bounds.
#include "platform/crash/EdMail.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    // Small inputs fit the socket's buffer; the peer closes after them.
    if (size > 65536) size = 65536;
    if (size && write(pair[1], data, size) != ssize_t(size)) std::abort();
    close(pair[1]);
    EdMailReplyBuffer buffer{};
    for (u32 state = 0; state < 6; ++state) {
        if (!EdMailWaitReply(state, pair[0], &buffer)) break;
        if (buffer.used >= kEdMailReplyBuffer || buffer.text[buffer.used] != 0) std::abort();
    }
    close(pair[0]);
    return 0;
}
