// Arbitrary bytes as a client's requests to the profiler's work cycle.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "host/audio/HostAudio.h"
#include "sound/xmix/net/xmix_profile.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Plays a profiler client over loopback TCP against a server that runs inside the same process.
// Setup runs once, on the first input, and its server then serves all later inputs, so state can
// carry over between them. Each input connects, sends its bytes, drains the replies and hangs up,
// with the manually driven audio clock advanced before each server step.
struct Setup {
    XMix::System handle;
    u32 port = 0;
    Setup() {
        host::AudioClockProcess().setManual(true);
        XMix::System_Create(&handle);
        handle.setOutput(kXMixOutputNoSoundNrt);
        handle.init(4, kXMixInitStreamFromUpdate, nullptr);
        // A free port of this machine for the server.
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the kernel picks a free one and getsockname reads it
        // back.
        bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        socklen_t len = sizeof(at);
        getsockname(probe, reinterpret_cast<sockaddr*>(&at), &len);
        close(probe);
        port = ntohs(at.sin_port);
        if (ProfileServerStart(port) != kXMixOk || ProfileDspStart() != kXMixOk || ProfileCpuStart() != kXMixOk) {
            abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(u16(setup.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    XMixSystemObject* system = setup.handle.address();
    // A full listen queue refuses a connection until the server's step takes
    // the ones waiting: step and try again.
    int fd = -1;
    // A socket whose connect failed is closed and replaced by a new one; the 1001st failure in a
    // row aborts.
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) break;
        close(fd);
        fd = -1;
        if (attempt == 1000) abort();
        host::AudioClockProcess().advance(50);
        ProfileServerUpdate(system, 50);
    }
    host::AudioClockProcess().advance(50);
    ProfileServerUpdate(system, 50);
    send(fd, data, size, MSG_NOSIGNAL);
    for (int i = 0; i < 4; ++i) {
        host::AudioClockProcess().advance(50);
        ProfileServerUpdate(system, 50);
        char sink[65536];
        // Without blocking, this empties what has arrived so far and ends once nothing waits or
        // the server has closed.
        while (recv(fd, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
    }
    close(fd);
    // One more step after the hang-up, before the clients are counted.
    host::AudioClockProcess().advance(50);
    ProfileServerUpdate(system, 50);
    if (ProfileServerClientCount() > kXMixProfileMaxClients) abort();
    return 0;
}
