#pragma once
// The audio host: what the program's sound outputs expect of a sound card,
// in our own terms. A clock, an endpoint (a ring of frames the program writes
// and a sink consumes) and the sinks that take the sound somewhere: SDL2
// audio, nowhere (null), memory, or a WAV file.

#include <memory>
#include <mutex>
#include <condition_variable>
#include <vector>

#include "base/rtl/Types.h"

namespace host {

// ---------------------------------------------------------------------------
// Clock

// The time every audio face reads. Real: the monotonic clock. Manual: stands
// still until advance(), which then runs the listeners on the calling thread,
// so that tests see sound consumed at exactly the pace they set.
class AudioClock {
public:
    using TickProc = void (*)(void* context);

    bool manual() const;
    void setManual(bool manual);
    u64 nowUs() const;
    u32 nowMs() const { return u32(nowUs() / 1000); }
    // Manual clock only (ignored when real).
    void advance(u32 ms);

    // Told after every advance of a manual clock.
    void addListener(TickProc proc, void* context);
    void removeListener(TickProc proc, void* context);

private:
    mutable std::mutex m_lock;
    bool m_manual = false;
    u64 m_manualUs = 0;
    struct Listener {
        TickProc proc;
        void* context;
    };
    std::vector<Listener> m_listeners;
};

// The one clock of the process.
AudioClock& AudioClockProcess();

// ---------------------------------------------------------------------------
// Endpoint

struct AudioFormat {
    u32 rate = 48000;
    u32 channels = 2;  // interleaved 32-bit float frames
};

// A ring of frames between the program (write) and a sink (consume).
class AudioEndpoint {
public:
    explicit AudioEndpoint(u32 capacityFrames = 4800, AudioFormat format = {});

    const AudioFormat& format() const { return m_format; }
    u32 capacity() const { return m_capacity; }

    // Stores up to count frames; -> the frames taken (as many as were free).
    u32 write(const float* frames, u32 count);
    // Fills count frames: the queued ones first, then silence counted as an
    // underrun. -> the frames that came from the ring.
    u32 consume(float* out, u32 count);

    u64 written() const;
    u64 consumed() const;
    u32 queued() const;
    u32 freeFrames() const;
    u64 underrunFrames() const;
    u32 underruns() const;  // consume calls that ran short

    // Fault switch: while set, consume plays silence and leaves the ring alone.
    void setRunDry(bool dry);

    // Waits until consumed() reaches target, at most timeoutMs; -> whether it did.
    bool waitConsumed(u64 target, u32 timeoutMs) const;

private:
    AudioFormat m_format;
    u32 m_capacity;
    std::vector<float> m_ring;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_consumedSignal;
    u64 m_written = 0;
    u64 m_consumed = 0;
    u64 m_underrunFrames = 0;
    u32 m_underruns = 0;
    bool m_dry = false;
};

// ---------------------------------------------------------------------------
// Sinks

enum class AudioSinkKind { Sdl, Null, Memory, Wav };

class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual AudioSinkKind kind() const = 0;
};

// Each open consumes the endpoint until the sink is destroyed; null when it
// cannot open (the cause is logged). The endpoint and clock outlive the sink.
std::unique_ptr<AudioSink> AudioSinkOpenNull(AudioEndpoint& endpoint, AudioClock& clock);
std::unique_ptr<AudioSink> AudioSinkOpenWav(AudioEndpoint& endpoint, AudioClock& clock, const char* path);
std::unique_ptr<AudioSink> AudioSinkOpenSdl(AudioEndpoint& endpoint);

// Keeps what it consumed, for tests.
class AudioMemorySink : public AudioSink {
public:
    AudioSinkKind kind() const override { return AudioSinkKind::Memory; }
    virtual std::vector<float> samples() const = 0;
};
std::unique_ptr<AudioMemorySink> AudioSinkOpenMemory(AudioEndpoint& endpoint, AudioClock& clock);

// The sink KORVANE_AUDIO names: "sdl" (the default), "null" or "wav:<file>".
// SDL without a device, or a sink that cannot open, gives null (logged once).
std::unique_ptr<AudioSink> AudioSinkOpenDefault(AudioEndpoint& endpoint, AudioClock& clock);

// ---------------------------------------------------------------------------
// Devices and fault switches

// Wave devices the host offers: one render and one capture endpoint.
u32 AudioGetWaveOutCount();
u32 AudioGetWaveInCount();

struct AudioFaults {
    bool sinkOpenFails = false;  // SDL and WAV sinks refuse to open
    bool noTimer = false;        // AudioTimerStart makes no timer
    s32 waveOutCount = -1;       // -1: the host's own count
    s32 waveInCount = -1;
};
void AudioSetFaults(const AudioFaults& faults);
AudioFaults AudioGetFaults();

// ---------------------------------------------------------------------------
// Timers

// Periodic callbacks, as a multimedia timer gives them, paced by the process
// clock (AudioClockProcess). With the real clock they run on one timer
// thread; with the manual clock, advance() runs the due ones in order on its
// calling thread.
using AudioTimerProc = void (*)(u32 timerId, void* context);
// -> the timer's id; 0 when no timer could be made.
u32 AudioTimerStart(u32 periodMs, AudioTimerProc proc, void* context);
// No callback of the timer starts after this; one running on another thread
// has ended when it returns. -> false for an unknown id.
bool AudioTimerKill(u32 timerId);

// ---------------------------------------------------------------------------
// Modules

// A library the sound code loads by its Windows file name: a face the host
// provides in-process or a Debian shared object, from one fixed table (names
// match without regard to case). Null: not in the table or not loadable.
// In-process: "avrt.dll", whose "AvSetMmThreadCharacteristicsA" (task name,
// out task index) succeeds doing nothing (no scheduling classes here).
struct AudioModule;
AudioModule* AudioModuleOpen(const char* fileName);
void* AudioModuleSymbol(AudioModule* module, const char* name);
// -> false when the module could not be closed (it is freed all the same).
bool AudioModuleClose(AudioModule* module);
// Tests: fileName loads the shared object at soPath.
void AudioModuleAddForTest(const char* fileName, const char* soPath);

}  // namespace host
