// The audio devices the session-based outputs enumerate, and their clients
// over an endpoint and a sink.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/audio/HostAudio.h"
#include "host/audio/HostAudioSample.h"

namespace host {

namespace {

// Keeps the device list and the clients that play to or record from it. AudioClientOpen finds a
// device by id and returns a client that answers little until initialize has fixed its format and
// buffer length. A render client lends a staging buffer, turns what comes back into floats and
// writes them to its endpoint, which the sink opened by start drains. A capture client has no
// thread or sink: it works out from the process clock how many frames are due and generates them
// when asked. One lock guards the file's settings, and clients copy what they need from them.
constexpr s64 kDefaultPeriod = 100000;  // 10 ms in 100-ns units
constexpr s64 kMinimumPeriod = 30000;   // 3 ms

// Guards the test devices, the sink choice and the two capture settings further down. It is not
// recursive, so code holding it must not call AudioDeviceList, AudioClientMemorySinksChosen or the
// AudioCaptureSource constructor.
std::mutex s_deviceLock;
std::vector<AudioDeviceInfo> s_testDevices;
bool s_memorySinks = false;

AudioDeviceInfo DefaultDevice(AudioFlow flow) {
    AudioDeviceInfo d;
    if (flow == AudioFlow::Render) {
        d.id = u"{0.0.0.00000000}.{6b0a5f2c-41d8-4e3a-9c2f-5a7e1d0c3b91}";
        d.description = u"Speakers";
    } else {
        d.id = u"{0.0.1.00000000}.{0d3c8e71-92a4-4b6f-8e15-c27a9f4b6d02}";
        d.description = u"Microphone";
    }
    d.interfaceName = u"Korvane Audio Host";
    d.flow = flow;
    return d;
}

// Reads the fault switches afresh on each call, so the answer can change during a client's life. A
// zero in either switch selects the default of 2 channels or 48000 Hz.
AudioWaveFormat MixFormat() {
    AudioFaults f = AudioGetFaults();
    AudioWaveFormat m;
    m.channels = f.mixChannels ? f.mixChannels : 2;
    m.rate = f.mixRate ? f.mixRate : 48000;
    m.bits = 32;
    m.isFloat = true;
    return m;
}

bool SameFormat(const AudioWaveFormat& a, const AudioWaveFormat& b) {
    return a.channels == b.channels && a.rate == b.rate && a.bits == b.bits && a.isFloat == b.isFloat;
}

// What exclusive mode takes besides the mix format.
bool ExclusiveTakes(const AudioWaveFormat& f, const AudioWaveFormat& mix) {
    // Exclusive mode relaxes only the sample type. Nothing here resamples or remaps channels for a
    // render client, so both counts must equal the mix's.
    if (f.channels != mix.channels || f.rate != mix.rate) return false;
    return f.isFloat ? f.bits == 32 : (f.bits == 16 || f.bits == 24 || f.bits == 32);
}

// What every client answers alike: the mix format and the format checks.
class ClientBase : public AudioClient {
public:
    AudioResult mixFormat(AudioWaveFormat* out) override {
        *out = MixFormat();
        return AudioResult::Ok;
    }

    // Changed means that only the rate stands in the way. With a 48000 Hz stereo mix, shared float
    // stereo at 44100 gives Changed and the mix format, while a wrong channel count gives
    // UnsupportedFormat.
    AudioResult formatSupported(bool exclusive, const AudioWaveFormat& format, AudioWaveFormat* closest) override {
        if (AudioGetFaults().formatUnsupported) return AudioResult::UnsupportedFormat;
        const AudioWaveFormat mix = MixFormat();
        if (Takes(exclusive, format)) return AudioResult::Ok;
        AudioWaveFormat atMixRate = format;
        atMixRate.rate = mix.rate;
        if (Takes(exclusive, atMixRate)) {
            if (closest) *closest = mix;
            return AudioResult::Changed;
        }
        return AudioResult::UnsupportedFormat;
    }

    AudioResult devicePeriod(s64* defaultPeriod, s64* minimumPeriod) override {
        if (defaultPeriod) *defaultPeriod = kDefaultPeriod;
        if (minimumPeriod) *minimumPeriod = kMinimumPeriod;
        return AudioResult::Ok;
    }

    // Frames of a duration, at least the duration asked for; 0 when unusable.
    static u32 FramesOf(s64 duration) {
        if (duration <= 0) return 0;
        const u32 rate = MixFormat().rate;
        // Durations are in 100-ns units, 10000000 to the second, and the added 9999999 rounds up.
        // At 48000 Hz, 100000 gives exactly 480 frames and 30001 gives 145 rather than 144.
        u64 frames = (u64(duration) * rate + 9999999) / 10000000;
        // Ten seconds is the longest buffer; the 0 for anything longer makes initialize fail.
        return frames > 10u * rate ? 0 : u32(frames);
    }

    static bool Takes(bool exclusive, const AudioWaveFormat& format) {
        const AudioWaveFormat mix = MixFormat();
        return exclusive ? ExclusiveTakes(format, mix) : SameFormat(format, mix);
    }

    // Refusals for the capture calls, which a render client inherits. A capture client overrides
    // these three but keeps the null endpoint and memory sink below.
    AudioResult nextPacketSize(u32*) override { return AudioResult::Failed; }
    AudioResult getCaptureBuffer(u8**, u32*) override { return AudioResult::Failed; }
    AudioResult releaseCaptureBuffer(u32) override { return AudioResult::Failed; }
    AudioEndpoint* endpoint() override { return nullptr; }
    AudioMemorySink* memorySink() override { return nullptr; }
};

class RenderClient : public ClientBase {
public:
    AudioResult initialize(bool exclusive, s64 duration, s64, const AudioWaveFormat& format) override {
        // A client is initialized once. The checks come before any member is set, so a refused
        // call leaves the client untouched and it may be tried again.
        if (m_endpoint) return AudioResult::Failed;
        if (AudioGetFaults().initializeFails) return AudioResult::Failed;
        const AudioWaveFormat mix = MixFormat();
        if (!Takes(exclusive, format)) return AudioResult::UnsupportedFormat;
        const u32 frames = FramesOf(duration);
        if (frames == 0) return AudioResult::Failed;
        m_format = format;
        m_frameBytes = format.bits / 8 * format.channels;
        // Takes has matched rate and channels to the mix, so client frames and endpoint frames
        // correspond one to one and only the sample type needs converting.
        m_endpoint = std::make_unique<AudioEndpoint>(u32(frames), AudioFormat{mix.rate, mix.channels});
        // Sized here for the whole buffer so that getBuffer never reallocates it. For example, 480
        // frames of 16-bit stereo need 1920 bytes here and 960 floats below.
        m_staging.resize(size_t(frames) * m_frameBytes);
        m_converted.resize(size_t(frames) * format.channels);
        return AudioResult::Ok;
    }

    AudioResult bufferSize(u32* frames) override {
        if (!m_endpoint) return AudioResult::Failed;
        *frames = m_endpoint->capacity();
        return AudioResult::Ok;
    }

    AudioResult padding(u32* frames) override {
        if (!m_endpoint) return AudioResult::Failed;
        *frames = m_endpoint->queued();
        return AudioResult::Ok;
    }

    AudioResult getBuffer(u32 frames, u8** data) override {
        // Only one buffer may be out at a time. A request for 0 frames also counts as handed out
        // and has to be released.
        if (!m_endpoint || m_handedOut || frames > m_endpoint->freeFrames()) return AudioResult::Failed;
        m_handedOut = true;
        m_handedFrames = frames;
        *data = m_staging.data();
        return AudioResult::Ok;
    }

    AudioResult releaseBuffer(u32 frames) override {
        // Fewer frames than were handed out may be released, and only those are queued. Too many
        // is refused with the buffer still out, so the caller can release again.
        if (!m_endpoint || !m_handedOut || frames > m_handedFrames) return AudioResult::Failed;
        m_handedOut = false;
        const u32 values = frames * m_format.channels;
        const u32 valueBytes = m_format.bits / 8;
        for (u32 i = 0; i < values; ++i) {
            // Channels stay interleaved, so value i lies at i times the bytes per value: in 16-bit
            // stereo, value 3 is the right sample of frame 1, at byte 6.
            m_converted[i] = AudioSampleToFloat(&m_staging[size_t(i) * valueBytes], m_format.bits, m_format.isFloat, false);
        }
        m_endpoint->write(m_converted.data(), frames);
        return AudioResult::Ok;
    }

    AudioResult start() override {
        if (!m_endpoint) return AudioResult::Failed;
        // A second start changes nothing. It also ends here after a stop with a memory sink,
        // because stop keeps that one.
        if (m_sink || m_memorySink) return AudioResult::Ok;
        bool memory;
        {
            // The lock covers only the read of the flag and is let go before a sink is opened.
            std::lock_guard<std::mutex> guard(s_deviceLock);
            memory = s_memorySinks;
        }
        if (memory) {
            m_memorySink = AudioSinkOpenMemory(*m_endpoint, AudioClockProcess());
        } else {
            m_sink = AudioSinkOpenDefault(*m_endpoint, AudioClockProcess());
        }
        return AudioResult::Ok;
    }

    AudioResult stop() override {
        if (!m_endpoint) return AudioResult::Failed;
        // Only the default sink is dropped. The memory sink stays, so memorySink still answers
        // after a stop, and the endpoint keeps its queued frames.
        m_sink.reset();
        return AudioResult::Ok;
    }

    // Positions are counted in frames, so the frequency is the mix rate: position 24000 at 48000
    // is half a second.
    AudioResult clockFrequency(u64* frequency) override {
        *frequency = MixFormat().rate;
        return AudioResult::Ok;
    }

    AudioResult clockPosition(u64* position) override {
        if (!m_endpoint) return AudioResult::Failed;
        // Played frames: what the sink took, queued or silence alike.
        *position = m_endpoint->consumed() + m_endpoint->underrunFrames();
        return AudioResult::Ok;
    }

    AudioEndpoint* endpoint() override { return m_endpoint.get(); }
    AudioMemorySink* memorySink() override { return m_memorySink.get(); }

    // The sinks were opened on the endpoint by reference, so they have to go before it does.
    ~RenderClient() override {
        m_sink.reset();
        m_memorySink.reset();
    }

private:
    AudioWaveFormat m_format;
    u32 m_frameBytes = 0;
    // Null until initialize succeeds; the calls that need a buffer use it as their test for that.
    std::unique_ptr<AudioEndpoint> m_endpoint;
    std::unique_ptr<AudioSink> m_sink;
    std::unique_ptr<AudioMemorySink> m_memorySink;
    std::vector<u8> m_staging;
    std::vector<float> m_converted;
    bool m_handedOut = false;
    u32 m_handedFrames = 0;
};

// Read only while s_captureWav is null; 0 gives silence.
double s_captureHz = 0.0;
// Takes precedence over the sine when set. Sources share ownership, so a client goes on reading
// its file after another has been chosen.
std::shared_ptr<const AudioWavData> s_captureWav;


// Captures from the source AudioCaptureSetSine chose, at the mix rate, as
// the process clock runs; everything captured and not yet taken is one packet.
class CaptureClient : public ClientBase {
public:
    AudioResult initialize(bool exclusive, s64 duration, s64, const AudioWaveFormat& format) override {
        // A nonzero m_frames marks the client as initialized. FramesOf returns 0 for an unusable
        // duration, so that failure leaves it open to another try.
        if (m_frames || AudioGetFaults().initializeFails) return AudioResult::Failed;
        if (!Takes(exclusive, format)) return AudioResult::UnsupportedFormat;
        m_frames = FramesOf(duration);
        if (m_frames == 0) return AudioResult::Failed;
        m_format = format;
        // Copies the chosen sine or file now; a later AudioCaptureSetSine or AudioCaptureSetWav
        // affects only clients initialized after it.
        m_source = AudioCaptureSource();
        return AudioResult::Ok;
    }
    AudioResult bufferSize(u32* frames) override {
        if (!m_frames) return AudioResult::Failed;
        *frames = m_frames;
        return AudioResult::Ok;
    }
    AudioResult padding(u32* frames) override {
        *frames = 0;
        return m_frames ? AudioResult::Ok : AudioResult::Failed;
    }
    AudioResult getBuffer(u32, u8**) override { return AudioResult::Failed; }
    AudioResult releaseBuffer(u32) override { return AudioResult::Failed; }
    AudioResult start() override {
        if (!m_frames) return AudioResult::Failed;
        // Starting a running client keeps its start time, so the count of captured frames goes on
        // unbroken.
        if (!m_started) {
            m_started = true;
            m_startUs = AudioClockProcess().nowUs();
        }
        return AudioResult::Ok;
    }
    AudioResult stop() override {
        m_started = false;
        return AudioResult::Ok;
    }
    AudioResult clockFrequency(u64* frequency) override {
        *frequency = MixFormat().rate;
        return AudioResult::Ok;
    }
    AudioResult clockPosition(u64* position) override {
        *position = m_taken;
        return AudioResult::Ok;
    }
    AudioResult nextPacketSize(u32* frames) override {
        if (!m_frames) return AudioResult::Failed;
        *frames = u32(std::min<u64>(captured() - m_taken, 0xFFFFFFFFu));
        return AudioResult::Ok;
    }
    AudioResult getCaptureBuffer(u8** data, u32* frames) override {
        // Refuses while a packet is out. An empty packet leaves m_handedFrames at 0, so it needs
        // no release before the next call.
        if (!m_frames || m_handedFrames) return AudioResult::Failed;
        const u32 n = u32(std::min<u64>(captured() - m_taken, 0xFFFFFFFFu));
        const u32 frameBytes = m_format.bits / 8 * m_format.channels;
        m_packet.resize(size_t(n) * frameBytes);
        // Samples come from the absolute frame number m_taken + i, so one packet continues the
        // wave where the last one ended.
        for (u32 i = 0; i < n; ++i) {
            for (u32 c = 0; c < m_format.channels; ++c) {
                AudioSamplePut(&m_packet[size_t(i) * frameBytes + c * (m_format.bits / 8)],
                               m_source.at(m_taken + i, c, m_format.rate), m_format.bits, m_format.isFloat);
            }
        }
        m_handedFrames = n;
        *data = m_packet.data();
        *frames = n;
        return AudioResult::Ok;
    }
    AudioResult releaseCaptureBuffer(u32 frames) override {
        if (frames > m_handedFrames) return AudioResult::Failed;
        // Frames not released are not lost: after a 480-frame packet, releasing 100 makes the next
        // packet begin 100 frames further on, and releasing 0 offers the same frames again.
        m_taken += frames;
        m_handedFrames = 0;
        return AudioResult::Ok;
    }

private:
    u64 captured() const {
        // A stopped client has nothing waiting, because the captured count then equals the taken
        // count.
        if (!m_started) return m_taken;
        const u64 now = AudioClockProcess().nowUs();
        // Counts from the start time instead of adding up steps, so rounding does not build up:
        // 10000 us at 48000 Hz are 480 frames, and a part frame waits for a later call.
        return now > m_startUs ? (now - m_startUs) * m_format.rate / 1000000 : 0;
    }

    AudioWaveFormat m_format;
    u32 m_frames = 0;
    AudioCaptureSource m_source;
    bool m_started = false;
    u64 m_startUs = 0;
    u64 m_taken = 0;
    u32 m_handedFrames = 0;
    std::vector<u8> m_packet;
};

}  // namespace

float AudioSampleToFloat(const u8* p, u32 bits, bool isFloat, bool eightUnsigned) {
    if (isFloat) {
        float v;
        // Copied bytewise because p need not be aligned for a float. The value is passed on
        // unclamped.
        std::memcpy(&v, p, 4);
        return v;
    }
    // Integers are divided by their negative full scale, so 16-bit -32768 becomes -1.0 and 32767
    // falls just short of 1.0. Unsigned 8-bit takes 128 as silence.
    switch (bits) {
    case 8: return float(eightUnsigned ? s32(p[0]) - 128 : s32(s8(p[0]))) / 128.0f;
    case 16: return float(s16(u16(p[0] | p[1] << 8))) / 32768.0f;
    // The three bytes go to the top of the word so that the shift back down carries the sign:
    // bytes 00 00 80 become -8388608 and thus -1.0.
    case 24: return float(s32(u32(p[0]) << 8 | u32(p[1]) << 16 | u32(p[2]) << 24) >> 8) / 8388608.0f;
    // Other depths are read as 32-bit. The division is in double, since a float cannot hold each
    // 32-bit integer.
    default: return float(double(s32(u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24)) / 2147483648.0);
    }
}

AudioResult AudioDeviceGetDefault(AudioFlow flow, AudioDeviceInfo* out) {
    // There is no default for Both, only for one direction. On NotFound the output is left as it
    // was.
    if (AudioGetFaults().noDevice || flow == AudioFlow::Both) return AudioResult::NotFound;
    *out = DefaultDevice(flow);
    return AudioResult::Ok;
}

AudioResult AudioDeviceList(std::vector<AudioDeviceInfo>* out) {
    out->clear();
    // No device is an empty list and still Ok. The switch hides the test devices too.
    if (AudioGetFaults().noDevice) return AudioResult::Ok;
    out->push_back(DefaultDevice(AudioFlow::Render));
    out->push_back(DefaultDevice(AudioFlow::Capture));
    std::lock_guard<std::mutex> guard(s_deviceLock);
    out->insert(out->end(), s_testDevices.begin(), s_testDevices.end());
    return AudioResult::Ok;
}

void AudioDeviceAddForTest(const AudioDeviceInfo& device) {
    std::lock_guard<std::mutex> guard(s_deviceLock);
    s_testDevices.push_back(device);
}

void AudioDeviceClearForTest() {
    std::lock_guard<std::mutex> guard(s_deviceLock);
    s_testDevices.clear();
}

AudioResult AudioClientOpen(const std::u16string& deviceId, std::unique_ptr<AudioClient>* out) {
    std::vector<AudioDeviceInfo> devices;
    AudioDeviceList(&devices);
    // The first match wins and the built-in devices are listed first, so a test device that reuses
    // one of their ids is not reached.
    auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.id == deviceId; });
    if (it == devices.end()) return AudioResult::NotFound;
    if (it->flow == AudioFlow::Capture) {
        *out = std::make_unique<CaptureClient>();
    } else {
        *out = std::make_unique<RenderClient>();
    }
    return AudioResult::Ok;
}

void AudioFaceOutputOpen(AudioFaceOutput* out) {
    const AudioFaults faults = AudioGetFaults();
    // Stereo whatever the mix channel count is; 4800 frames hold 100 ms at 48000 Hz.
    out->endpoint = std::make_unique<AudioEndpoint>(4800, AudioFormat{faults.mixRate ? faults.mixRate : 48000, 2});
    if (AudioClientMemorySinksChosen()) {
        out->memorySink = AudioSinkOpenMemory(*out->endpoint, AudioClockProcess());
    } else {
        out->sink = AudioSinkOpenDefault(*out->endpoint, AudioClockProcess());
    }
}

void AudioSamplePut(u8* p, float v, u32 bits, bool isFloat) {
    if (isFloat) {
        std::memcpy(p, &v, 4);
        return;
    }
    // Clamped first because a value beyond full scale would not fit in 32 bits. The product is in
    // double because a float cannot hold 2147483647.
    const s32 full = s32(std::lround(double(std::clamp(v, -1.0f, 1.0f)) * 2147483647.0));
    const u32 bytes = bits / 8;
    // Writes the top bytes of the 32-bit value, lowest first. For 1.0 the value is 7FFFFFFF, so 16
    // bits give FF 7F, which is 32767. Eight-bit output is signed.
    for (u32 i = 0; i < bytes; ++i) p[i] = u8(u32(full) >> (32 - 8 * bytes + 8 * i));
}

AudioCaptureSource::AudioCaptureSource() {
    std::lock_guard<std::mutex> guard(s_deviceLock);
    m_hz = s_captureHz;
    m_wav = s_captureWav;
}

// A sine of amplitude 0.5 on the first channel and its negation on the
// others, or the file's sound by linear interpolation (silence past its end).
float AudioCaptureSource::at(u64 frame, u32 channel, u32 rate) const {
    if (!m_wav) {
        const double t = double(frame) / double(rate);
        // At 1000 Hz and a rate of 48000, frame 12 is a quarter period in and gives the peak of
        // 0.5.
        const float v = m_hz > 0.0 ? float(0.5 * std::sin(2.0 * 3.14159265358979323846 * m_hz * t)) : 0.0f;
        return channel == 0 ? v : -v;
    }
    const AudioWavData& w = *m_wav;
    // A mono file feeds each channel asked for; with more channels in the file, those beyond its
    // count are silent.
    if (channel >= w.channels && w.channels != 1) return 0.0f;
    const u32 c = w.channels == 1 ? 0 : channel;
    const u64 count = w.frames.size() / w.channels;
    // Place in the file's own frames. A 24000 Hz file read at 48000 puts frame 3 at 1.5, halfway
    // between its frames 1 and 2.
    const double at = double(frame) * double(w.rate) / double(rate);
    const u64 first = u64(at);
    if (first >= count) return 0.0f;
    const double t = at - double(first);
    const float a = w.frames[first * w.channels + c];
    // The last frame blends towards 0, as there is nothing after it.
    const float b = first + 1 < count ? w.frames[(first + 1) * w.channels + c] : 0.0f;
    return float(a + (b - a) * t);
}

void AudioCaptureSetSine(double hz) {
    std::lock_guard<std::mutex> guard(s_deviceLock);
    s_captureHz = hz;
    // The file has to be dropped here, or it would go on hiding the sine.
    s_captureWav.reset();
}

bool AudioCaptureSetWav(const char* path) {
    auto wav = std::make_shared<AudioWavData>();
    // The file is read before the lock is taken, and a failed read leaves the current source in
    // place.
    if (!AudioWavRead(path, wav.get())) return false;
    std::lock_guard<std::mutex> guard(s_deviceLock);
    s_captureWav = std::move(wav);
    return true;
}

void AudioClientUseMemorySinks(bool memory) {
    std::lock_guard<std::mutex> guard(s_deviceLock);
    // Affects sinks opened from now on; those already open stay as they are.
    s_memorySinks = memory;
}

bool AudioClientMemorySinksChosen() {
    std::lock_guard<std::mutex> guard(s_deviceLock);
    return s_memorySinks;
}

}  // namespace host
