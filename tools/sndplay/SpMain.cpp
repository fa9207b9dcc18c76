// sndplay <file> [seconds]: starts the sound engine with the automatic device
// choice, plays the file looping for the given seconds (3 by default) with
// an engine update every 16 ms at full category volume, and shuts down. KORVANE_AUDIO picks where the
// sound goes. Prints the output's underrun count when the output has one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/audio/HostAudio.h"
#include "sound/SndMain.h"
#include "sound/XMixDev.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

std::u16string Utf16(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out.push_back(char16_t(u8(*p)));
    return out;
}

// Consume calls of the automatic output's endpoint that ran short, or -1.
long Underruns() {
    XMixSystemObject* system = XMixDevGetSystem();
    if (!system || !system->output || !system->output->description.getHandle) return -1;
    if (system->outputType != kXMixOutputWasapi) return -1;
    void* handle = nullptr;
    if (system->output->description.getHandle(&system->output->state, &handle) != kXMixOk || !handle) return -1;
    host::AudioEndpoint* endpoint = static_cast<host::AudioClient*>(handle)->endpoint();
    return endpoint ? long(endpoint->underruns()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sndplay <file> [seconds]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    static char window;
    SndSetWindow(&window);
    SndSetDeviceChoice(kSndChoiceAuto);
    SndInitialize(1);
    if (SndGetDevice() != XMixDeviceGet()) {
        std::fprintf(stderr, "sndplay: the XMix device did not start\n");
        return 1;
    }
    const std::u16string name = Utf16(argv[1]);
    // Full volume: what is heard is the file at the centre pan (3 dB down on each side).
    SndSetCategoryVolume(0, 1.0f);
    SndUpdate();
    HSound sound = SndPlay(name.c_str(), kSndFlagLoop);
    const auto start = std::chrono::steady_clock::now();
    long atStart = -1;
    for (;;) {
        SndUpdate();
        if (atStart < 0 && SndIsActive(sound)) atStart = Underruns();
        const std::chrono::duration<double> played = std::chrono::steady_clock::now() - start;
        if (played.count() >= seconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const long underruns = Underruns();
    SndStop(sound, 0);
    SndShutdown();
    std::printf("underruns %ld (at start %ld)\n", underruns, atStart);
    return 0;
}
