// The SDL2 audio sink: SDL's device thread pulls the endpoint. Headless
// machines use SDL's dummy or disk driver (SDL_AUDIODRIVER).

#include <SDL.h>
#include <dlfcn.h>

#include "base/rtl/Log.h"
#include "host/audio/HostAudio.h"

namespace host {
namespace {

class SdlSink : public AudioSink {
public:
    // The audio subsystem is initialised for the life of the sink.
    explicit SdlSink(AudioEndpoint& endpoint) : m_endpoint(endpoint) {}

    ~SdlSink() override {
        if (m_device) SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    AudioSinkKind kind() const override { return AudioSinkKind::Sdl; }

    void start(SDL_AudioDeviceID device) {
        m_device = device;
        SDL_PauseAudioDevice(m_device, 0);
    }

    static void Pull(void* context, Uint8* stream, int bytes) {
        auto* sink = static_cast<SdlSink*>(context);
        u32 frameBytes = sink->m_endpoint.format().channels * sizeof(float);
        sink->m_endpoint.consume(reinterpret_cast<float*>(stream), u32(bytes) / frameBytes);
    }

private:
    AudioEndpoint& m_endpoint;
    SDL_AudioDeviceID m_device = 0;
};

// ALSA, which SDL loads when it looks for a device, prints its own errors on
// standard error (eight lines on a machine without a sound card): its error
// handler is set to one that says nothing, and our one log line tells what
// happened. The library stays loaded for the life of the process, so the
// handler stays valid.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* so = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!so) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(so, "snd_lib_error_set_handler"))) set(&QuietAlsaError);
}

}  // namespace

std::unique_ptr<AudioSink> AudioSinkOpenSdl(AudioEndpoint& endpoint) {
    if (AudioGetFaults().sinkOpenFails) {
        LogPrintA(2, "Audio: no sound device (fault switch); sound goes nowhere");
        return nullptr;
    }
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        LogPrintA(2, "Audio: no sound device (%s); sound goes nowhere", SDL_GetError());
        return nullptr;
    }
    // The sink exists before the device so that the callback has its context;
    // the device opens paused and starts once both are in place.
    auto sink = std::make_unique<SdlSink>(endpoint);
    SDL_AudioSpec want{};
    want.freq = int(endpoint.format().rate);
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(endpoint.format().channels);
    want.samples = 512;
    want.callback = &SdlSink::Pull;
    want.userdata = sink.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device plays.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        LogPrintA(2, "Audio: no sound device (%s); sound goes nowhere", SDL_GetError());
        return nullptr;  // the sink's destructor quits the subsystem
    }
    sink->start(device);
    return sink;
}

}  // namespace host
