// Sinks that consume an endpoint on the clock (null, memory, WAV file), and the
// choice of sink by KORVANE_AUDIO.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "host/audio/HostAudio.h"

namespace host {
namespace {

// Takes from the endpoint the frames the clock says have played since the
// sink opened. A manual clock pumps on each advance; a real one on a thread
// every 10 ms.
class ClockPump {
public:
    using Deliver = std::function<void(const float* frames, u32 count)>;

    // The clock's reading at this point becomes zero for every later frame count, so time before
    // the sink opened is not consumed. Pumping begins only in the body, after the buffer, locks
    // and stop flag it uses have been built.
    ClockPump(AudioEndpoint& endpoint, AudioClock& clock, Deliver deliver)
        : m_endpoint(endpoint), m_clock(clock), m_deliver(std::move(deliver)),
          m_manual(clock.manual()), m_startUs(clock.nowUs()) {
        // One chunk of interleaved samples, sized once so that a pump needs no allocation of its
        // own: 2048 floats for a stereo endpoint.
        m_buffer.resize(size_t(kChunk) * endpoint.format().channels);
        if (m_manual) {
            clock.addListener(&ClockPump::Tick, this);
        } else {
            m_thread = std::thread([this] { run(); });
        }
    }

    // Called by the owning sink before its own members go.
    void stop() {
        // m_manual holds the mode read at construction, so this undoes what the constructor did
        // even if the clock has changed mode since.
        if (m_manual) {
            m_clock.removeListener(&ClockPump::Tick, this);
            return;
        }
        {
            // The flag changes under the lock that run() waits with; otherwise the notify could
            // fall between its test of the flag and its sleep, and be missed.
            std::lock_guard<std::mutex> guard(m_stopLock);
            m_stop = true;
        }
        m_stopSignal.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    static constexpr u32 kChunk = 1024;

    static void Tick(void* context) { static_cast<ClockPump*>(context)->pump(); }

    void run() {
        std::unique_lock<std::mutex> guard(m_stopLock);
        while (!m_stop) {
            // A stop that arrives during this wait ends it at once, and the pump below still runs
            // one last time, so frames due by then reach the sink.
            m_stopSignal.wait_for(guard, std::chrono::milliseconds(10), [this] { return m_stop; });
            // The lock is not held while pumping, so stop() can set its flag without waiting for a
            // slow delivery.
            guard.unlock();
            pump();
            guard.lock();
        }
    }

    // Works from the total due since the start, not from the time since the last tick, so rounding
    // does not add up. At 44100 Hz, 15 ms gives 661 frames and 30 ms gives 1323, so the second
    // tick takes 662.
    void pump() {
        // Two overlapping pumps would otherwise share m_buffer and count the same frames twice in
        // m_taken.
        std::lock_guard<std::mutex> guard(m_pumpLock);
        u64 now = m_clock.nowUs();
        // The subtraction below is unsigned: a clock reading before the start would wrap to a huge
        // number of due frames.
        if (now < m_startUs) return;
        u64 due = (now - m_startUs) * m_endpoint.format().rate / 1000000;
        while (m_taken < due) {
            // A long gap is worked off in pieces that fit the buffer: 2500 due frames go out as
            // 1024, 1024 and 452.
            u32 n = u32(std::min<u64>(due - m_taken, kChunk));
            m_endpoint.consume(m_buffer.data(), n);
            m_deliver(m_buffer.data(), n);
            m_taken += n;
        }
    }

    AudioEndpoint& m_endpoint;
    AudioClock& m_clock;
    Deliver m_deliver;
    bool m_manual;
    u64 m_startUs;
    u64 m_taken = 0;
    std::vector<float> m_buffer;
    std::mutex m_pumpLock;
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_stop = false;
    std::thread m_thread;
};

class NullSink : public AudioSink {
public:
    // The frames are thrown away but still consumed at the clock's pace, so the endpoint keeps
    // draining with no device behind it.
    NullSink(AudioEndpoint& endpoint, AudioClock& clock) : m_pump(endpoint, clock, [](const float*, u32) {}) {}
    ~NullSink() override { m_pump.stop(); }
    AudioSinkKind kind() const override { return AudioSinkKind::Null; }

private:
    ClockPump m_pump;
};

class MemorySink : public AudioMemorySink {
public:
    MemorySink(AudioEndpoint& endpoint, AudioClock& clock)
        : m_channels(endpoint.format().channels),
          m_pump(endpoint, clock, [this](const float* f, u32 n) { keep(f, n); }) {}
    // The pump must be still before m_samples and m_lock are destroyed, since keep() uses both.
    ~MemorySink() override { m_pump.stop(); }

    std::vector<float> samples() const override {
        // The copy is made under the lock because a pump may be appending, which can move the
        // vector's storage.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_samples;
    }

private:
    void keep(const float* frames, u32 count) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_samples.insert(m_samples.end(), frames, frames + size_t(count) * m_channels);
    }

    u32 m_channels;
    mutable std::mutex m_lock;
    std::vector<float> m_samples;
    ClockPump m_pump;  // last: it delivers into the members above
};

// 16-bit PCM, which every player reads; the sizes are written at close.
class WavSink : public AudioSink {
public:
    static constexpr u32 kHeaderBytes = 44;

    // Takes over the file, which the destructor closes. It must already stand just past a header,
    // because store() appends from the current position.
    WavSink(AudioEndpoint& endpoint, AudioClock& clock, FILE* file)
        : m_file(file), m_format(endpoint.format()),
          m_pump(endpoint, clock, [this](const float* f, u32 n) { store(f, n); }) {}

    // The order matters: once the pump has stopped m_dataBytes is final, so the header can be
    // rewritten with it before the file closes.
    ~WavSink() override {
        m_pump.stop();
        writeHeader();
        std::fclose(m_file);
    }

    AudioSinkKind kind() const override { return AudioSinkKind::Wav; }

    // Zero sizes until the sink closes.
    static bool WriteHeader(FILE* file, const AudioFormat& format, u32 dataBytes) {
        u8 h[kHeaderBytes];
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus
        // the data: 19200 data bytes give 19236.
        LePut32(h + 4, 36 + dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        LePut32(h + 16, 16);
        LePut16(h + 20, 1);  // PCM
        LePut16(h + 22, u16(format.channels));
        LePut32(h + 24, format.rate);
        LePut32(h + 28, format.rate * format.channels * 2);
        LePut16(h + 32, u16(format.channels * 2));
        LePut16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        LePut32(h + 40, dataBytes);
        // Writing from offset 0 leaves the position at byte 44, where the first samples go when
        // the sink opens.
        return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof(h), file) == sizeof(h);
    }

private:
    void store(const float* frames, u32 count) {
        size_t values = size_t(count) * m_format.channels;
        m_bytes.resize(values * 2);
        for (size_t i = 0; i < values; ++i) {
            float x = frames[i];
            // NaN fails both range tests and then x == x, so it becomes silence; lround would have
            // no defined result for it. Scaling by 32767 keeps both ends in range: 1.0 gives 32767
            // and -1.0 gives -32767.
            x = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x == x ? x : 0.0f;
            LePut16(&m_bytes[i * 2], u16(s16(std::lround(x * 32767.0f))));
        }
        // A file whose RIFF size no longer fits stops growing.
        if (u64(m_dataBytes) + m_bytes.size() > 0xFFFFFFFFull - kHeaderBytes) return;
        // Only a block written in full counts towards the size in the header. A failure is logged
        // once, not on each pump.
        if (std::fwrite(m_bytes.data(), 1, m_bytes.size(), m_file) == m_bytes.size()) {
            m_dataBytes += u32(m_bytes.size());
        } else if (!m_writeFailed) {
            m_writeFailed = true;
            LogPrintA(2, "Audio: the WAV sink could not write its file");
        }
    }

    void writeHeader() {
        if (!WriteHeader(m_file, m_format, m_dataBytes)) LogPrintA(2, "Audio: the WAV sink could not finish its file");
    }

    FILE* m_file;
    AudioFormat m_format;
    u32 m_dataBytes = 0;
    bool m_writeFailed = false;
    std::vector<u8> m_bytes;
    // Declared last, so it is built after the file, format and buffer that store() needs; its
    // thread may deliver before the constructor returns.
    ClockPump m_pump;
};

}  // namespace

std::unique_ptr<AudioSink> AudioSinkOpenNull(AudioEndpoint& endpoint, AudioClock& clock) {
    return std::make_unique<NullSink>(endpoint, clock);
}

std::unique_ptr<AudioMemorySink> AudioSinkOpenMemory(AudioEndpoint& endpoint, AudioClock& clock) {
    return std::make_unique<MemorySink>(endpoint, clock);
}

std::unique_ptr<AudioSink> AudioSinkOpenWav(AudioEndpoint& endpoint, AudioClock& clock, const char* path) {
    if (AudioGetFaults().sinkOpenFails) {
        LogPrintA(2, "Audio: the WAV sink could not open (fault switch)");
        return nullptr;
    }
    FILE* file = path && *path ? std::fopen(path, "wb") : nullptr;
    // This first header holds the place of the final one, with a data size of zero. A null or
    // empty path ends here too, with no file to close.
    if (!file || !WavSink::WriteHeader(file, endpoint.format(), 0)) {
        LogPrintA(2, "Audio: the WAV sink could not create %s", path ? path : "(no name)");
        if (file) std::fclose(file);
        return nullptr;
    }
    return std::make_unique<WavSink>(endpoint, clock, file);
}

// Does not return null: a failed open or an unknown choice falls back to the null sink, so the
// endpoint is still consumed.
std::unique_ptr<AudioSink> AudioSinkOpenDefault(AudioEndpoint& endpoint, AudioClock& clock) {
    const char* choice = std::getenv("KORVANE_AUDIO");
    std::unique_ptr<AudioSink> sink;
    if (!choice || !*choice || std::strcmp(choice, "sdl") == 0) {
        sink = AudioSinkOpenSdl(endpoint);
    } else if (std::strncmp(choice, "wav:", 4) == 0) {
        // Skips the prefix, so wav:out.wav opens out.wav.
        sink = AudioSinkOpenWav(endpoint, clock, choice + 4);
    } else if (std::strcmp(choice, "null") != 0) {
        LogPrintA(2, "Audio: KORVANE_AUDIO=%s is not sdl, null or wav:<file>; sound goes nowhere", choice);
    }
    // The open that failed said why, in one line.
    if (!sink) sink = AudioSinkOpenNull(endpoint, clock);
    return sink;
}

}  // namespace host
