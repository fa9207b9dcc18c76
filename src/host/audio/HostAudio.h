#pragma once
// The audio host: what the program's sound outputs expect of a sound card,
// in our own terms. A clock, an endpoint (a ring of frames the program writes
// and a sink consumes) and the sinks that take the sound somewhere: SDL2
// audio, nowhere (null), memory, or a WAV file.

#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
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
    bool noDevice = false;       // no render or capture device
    bool formatUnsupported = false;  // every format check answers UnsupportedFormat
    u32 mixRate = 0;             // the devices' mix rate (0: 48000)
    u32 mixChannels = 0;         // the devices' mix channels (0: 2)
    bool initializeFails = false;
    s32 waveOutCount = -1;       // -1: the host's own count
    s32 waveInCount = -1;
};
void AudioSetFaults(const AudioFaults& faults);
AudioFaults AudioGetFaults();

// ---------------------------------------------------------------------------
// Audio devices and their clients (what the session-based outputs expect)

enum class AudioFlow { Render = 0, Capture = 1, Both = 2 };

enum class AudioResult {
    Ok,
    Changed,            // supported once changed: the closest format is given
    NotFound,           // no such device
    UnsupportedFormat,
    Failed,
};

struct AudioDeviceInfo {
    std::u16string id;  // "{0.0.0.00000000}.{GUID}" for render, "{0.0.1...}" for capture
    std::u16string description;
    std::u16string interfaceName;
    AudioFlow flow = AudioFlow::Render;
};

// The host's active devices: one render and one capture device (the defaults),
// then the ones tests add.
AudioResult AudioDeviceGetDefault(AudioFlow flow, AudioDeviceInfo* out);
AudioResult AudioDeviceList(std::vector<AudioDeviceInfo>* out);
void AudioDeviceAddForTest(const AudioDeviceInfo& device);
void AudioDeviceClearForTest();

struct AudioWaveFormat {
    u32 channels = 2;
    u32 rate = 48000;
    u32 bits = 32;
    bool isFloat = true;
};

// One client of a device. The mix format is 32-bit float at the
// device's rate. Shared mode takes the mix format only (another rate is
// answered Changed with the mix format); exclusive mode also takes 16-, 24-
// and 32-bit PCM of the mix's channels and rate. Once initialised the client
// writes into an endpoint of its buffer size, which a sink consumes on the
// process clock from start to stop.
class AudioClient {
public:
    virtual ~AudioClient() = default;
    virtual AudioResult mixFormat(AudioWaveFormat* out) = 0;
    virtual AudioResult formatSupported(bool exclusive, const AudioWaveFormat& format, AudioWaveFormat* closest) = 0;
    // 100-ns units: 10 ms and 3 ms.
    virtual AudioResult devicePeriod(s64* defaultPeriod, s64* minimumPeriod) = 0;
    virtual AudioResult initialize(bool exclusive, s64 duration, s64 periodicity, const AudioWaveFormat& format) = 0;
    virtual AudioResult bufferSize(u32* frames) = 0;
    virtual AudioResult padding(u32* frames) = 0;  // frames written and not yet played
    virtual AudioResult getBuffer(u32 frames, u8** data) = 0;
    virtual AudioResult releaseBuffer(u32 frames) = 0;
    virtual AudioResult start() = 0;
    virtual AudioResult stop() = 0;
    // The device clock: frames played, at the mix rate.
    virtual AudioResult clockFrequency(u64* frequency) = 0;
    virtual AudioResult clockPosition(u64* position) = 0;
    // Capture clients: the frames captured and not yet taken, as one packet.
    virtual AudioResult nextPacketSize(u32* frames) = 0;
    virtual AudioResult getCaptureBuffer(u8** data, u32* frames) = 0;
    virtual AudioResult releaseCaptureBuffer(u32 frames) = 0;
    // Tests: the endpoint and, with AudioClientUseMemorySinks, the sink.
    virtual AudioEndpoint* endpoint() = 0;
    virtual AudioMemorySink* memorySink() = 0;
};

// NotFound for an id no device has.
AudioResult AudioClientOpen(const std::u16string& deviceId, std::unique_ptr<AudioClient>* out);
// Tests: clients started from now on play into memory sinks (else the default sink).
void AudioClientUseMemorySinks(bool memory);
bool AudioClientMemorySinksChosen();
// What capture clients hear: silence (hz 0, the default) or a sine of
// amplitude 0.5 on the first channel, its negation on the others.
void AudioCaptureSetSine(double hz);
// Or a WAV file, which clients initialised from now on hear once, from its
// start, at the capture rate, then silence (mono files on every channel).
// -> false, keeping the source as it was, when the file cannot be read or
// is not a WAV file this host reads.
bool AudioCaptureSetWav(const char* path);

// A WAV file's sound as interleaved floats.
struct AudioWavData {
    u32 rate = 0;
    u32 channels = 0;
    std::vector<float> frames;
};
// Reads PCM of 8, 16, 24 or 32 bits or 32-bit float, plain or extensible.
// -> false for anything else, malformed or cut short.
bool AudioWavParse(const u8* bytes, size_t size, AudioWavData* out);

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
// For the host's own faces: a timer the noTimer switch does not refuse.
u32 AudioTimerStartForHost(u32 periodMs, AudioTimerProc proc, void* context);

// ---------------------------------------------------------------------------
// Modules

// A library the sound code loads by its Windows file name: a face the host
// provides in-process or a Debian shared object, from one fixed table (names
// match without regard to case). Null: not in the table or not loadable.
// In-process: "avrt.dll", whose "AvSetMmThreadCharacteristicsA" (task name,
// out task index) succeeds doing nothing (no scheduling classes here).
struct AudioModule;
// One export of an in-process face.
struct AudioSymbol {
    const char* name;
    void* address;
};
// "dsound.dll" (HostAudioDs.h), ending with a null name.
extern const AudioSymbol kDsoundSymbols[];
AudioModule* AudioModuleOpen(const char* fileName);
void* AudioModuleSymbol(AudioModule* module, const char* name);
// -> false when the module could not be closed (it is freed all the same).
bool AudioModuleClose(AudioModule* module);
// Opens exactly the shared object at an absolute path (no search of other
// folders); null for a relative path or a file that does not load. Logged.
AudioModule* AudioModuleOpenPath(const char* absolutePath);
// Tests: fileName loads the shared object at soPath, before any entry of the
// table's own; the remove takes the tests' entries of that name out again.
void AudioModuleAddForTest(const char* fileName, const char* soPath);
void AudioModuleRemoveForTest(const char* fileName);

}  // namespace host
