// The DirectSound face: a device that mixes its playing secondary buffers into
// an endpoint a little ahead of the sink that consumes it.

#include "host/audio/HostAudioDs.h"
#include "host/audio/HostAudioSample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace host {

// Plays DirectSound buffers through one stereo endpoint and offers a matching capture side. Create
// builds a Mixer with endpoint, sink and timer; on each tick Mixer::pump adds up the playing
// buffers and tops the endpoint up to a fixed lead. Buffers, the listener and the 3-D faces change
// play state and placement under the mixer's lock, which the pump also holds while mixing. Capture
// has no timer: its buffer catches up with the process clock whenever it is asked. Test switches
// under s_faultLock and a few atomics steer failures, lost buffers and hardware voices;
// s_faultLock may be taken inside a mixer's lock, so never take them the other way round.
const u8 kDsDeviceGuid[16] = {0x3C, 0x91, 0x5E, 0x0B, 0x7A, 0x24, 0x4F, 0x61,
                              0x9D, 0x08, 0x2B, 0x6E, 0x51, 0xC3, 0xA7, 0x40};
const u8 kDsCaptureGuid[16] = {0x5A, 0x17, 0xC2, 0x3E, 0x08, 0x6B, 0x41, 0x9F,
                               0xB3, 0x2D, 0x70, 0x4E, 0x96, 0x1C, 0xE5, 0x28};
// {DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03} in its byte layout.
const u8 kDsDefaultPlaybackId[16] = {0x00, 0x00, 0xF0, 0xDE, 0x6D, 0x9C, 0xED, 0x47,
                                     0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03};

namespace {

constexpr u32 kPumpPeriodMs = 5;
constexpr u32 kLeadMs = 40;  // how far ahead of the sink the device mixes: more than an SDL callback takes
// 64 MiB, the limit for a playback buffer as well as a capture buffer.
constexpr u32 kMaxBufferBytes = 64u << 20;

// Guards the fault switches, the supported properties, the call log and the last property values.
// It is not recursive, so DsGetFaults must not be called while it is held.
std::mutex s_faultLock;
DsFaults s_faults;
// Counts losses. A buffer remembers the count it last saw and is lost while the two differ, so one
// increment loses all existing secondary buffers at once.
std::atomic<u32> s_losses{0};
// Calls still to succeed before the driver is gone: negative means it never goes, 0 that it is
// gone.
std::atomic<s32> s_callsBeforeNoDriver{-1};
std::vector<DsPropertyId> s_supported;
std::vector<DsPropertyCall> s_propertyCalls;
std::vector<DsPropertyCall> s_propertyValues;  // the last set of each property
std::atomic<u32> s_hardwareInUse{0};

// Takes a hardware voice when one of the test's is free.
bool TakeHardwareVoice() {
    const u32 limit = DsGetFaults().hardwareVoices;
    u32 used = s_hardwareInUse.load();
    // A failed exchange reloads used, and the limit is tested again, so racing callers cannot pass
    // it. With a limit of 2 and 1 in use, this stores 2 and returns true, as used still holds 1;
    // the next caller sees 2 and gets false.
    while (used < limit && !s_hardwareInUse.compare_exchange_weak(used, used + 1)) {
    }
    return used < limit;
}
void GiveHardwareVoice() {
    // Each call must answer one successful TakeHardwareVoice; an extra one at 0 would wrap the
    // unsigned count.
    s_hardwareInUse.fetch_sub(1);
}

// The driver-gone switch: every call counts down to it.
bool DriverGone() {
    s32 left = s_callsBeforeNoDriver.load();
    // A value of 2 lets two calls through: they see 2 and 1 and return false, and the third sees 0
    // and returns true, as do those after it. Asking uses up a call, so each entry point asks just
    // once.
    while (left > 0 && !s_callsBeforeNoDriver.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

float Dot(const DsVector& a, const DsVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
DsVector Sub(const DsVector& a, const DsVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
DsVector Cross(const DsVector& a, const DsVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// By default the listener sits at the origin facing +z with +y up, which puts +x on the right.
struct Listener3DState {
    DsVector position;
    DsVector front{0, 0, 1};
    DsVector top{0, 1, 0};
    float distanceFactor = 1.0f;
    float rolloff = 1.0f;
};

using Buffer3DState = Ds3DParams;

u32 DeviceCount() {
    DsFaults f = DsGetFaults();
    if (f.noDriver) return 0;
    // A negative device count means the switch is not set, and one device is reported.
    return f.devices >= 0 ? u32(f.devices) : 1;
}

void DeviceGuid(u32 index, u8* guid) {
    std::memcpy(guid, kDsDeviceGuid, 16);
    // Devices differ only in the last byte, which grows by the index; device 0 has kDsDeviceGuid
    // itself.
    guid[15] = u8(guid[15] + index);
}

bool FormatPlayable(const DsWaveFormat& f) {
    if (f.channels < 1 || f.channels > 8 || f.rate == 0) return false;
    // Samples must be packed without padding, since mixInto steps from channel to channel by bits
    // / 8. For 16-bit stereo the block is 4 bytes.
    if (f.blockAlign != f.bits / 8 * f.channels) return false;
    // Plain PCM stops at 16 bits and two channels; wider samples, floats or more channels need the
    // extensible tag with its 22 extra bytes.
    if (f.tag == kDsFormatPcm) return (f.bits == 8 || f.bits == 16) && f.channels <= 2;
    if (f.tag != kDsFormatExtensible || f.extraSize < 22) return false;
    if (f.subFormatFloat) return f.bits == 32;
    return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
}

float ReadSample(const u8* p, const DsWaveFormat& f) {
    // The last argument makes 8-bit samples unsigned, with 128 as silence.
    return AudioSampleToFloat(p, f.bits, f.tag == kDsFormatExtensible && f.subFormatFloat, true);
}

float GainOf(s32 hundredthsDb) {
    // Hundredths of a decibel to a linear factor: 0 gives 1.0, -600 about 0.5, and -10000 is taken
    // as full silence.
    return hundredthsDb <= -10000 ? 0.0f : float(std::pow(10.0, double(hundredthsDb) / 2000.0));
}

class Buffer;

// What a device and its buffers share; lives while any of them does.
class ListenerFace;

struct Mixer {
    // Held by the pump for a whole mix, so a call that needs it may wait that long.
    std::mutex lock;
    std::unique_ptr<AudioEndpoint> endpoint;
    // Declared after the endpoint it was opened on, so that it is destroyed before it; the same
    // holds for the memory sink.
    std::unique_ptr<AudioSink> sink;
    std::unique_ptr<AudioMemorySink> memorySink;
    // Plain pointers to the secondary buffers, not owned. Buffer::release takes a buffer out under
    // the lock before deleting it. The buffers own the mixer, so owning them here would make a
    // cycle.
    std::vector<Buffer*> buffers;
    std::vector<float> mix;
    u32 timer = 0;
    bool has3d = false;  // a primary buffer with 3-D control was made
    // The first is what mixing uses; the second also collects deferred changes until commit.
    Listener3DState listener, listenerPending;
    std::unique_ptr<ListenerFace> listenerFace;
    u32 speakerConfig = 0;  // 0: the fault switches' value

    void pump();
    void commit();
};

// The listener: its setters and commit act on the mixer's state.
class ListenerFace final : public DsListener {
public:
    // A plain pointer is enough because the mixer owns this face and so outlives it.
    explicit ListenerFace(Mixer* m) : m_mixer(m) {}
    DsResult setPosition(const DsVector& p, u32 apply) override {
        return change(apply, [&](Listener3DState& l) { l.position = p; });
    }
    DsResult setOrientation(const DsVector& front, const DsVector& top, u32 apply) override {
        return change(apply, [&](Listener3DState& l) {
            l.front = front;
            l.top = top;
        });
    }
    DsResult setDistanceFactor(float f, u32 apply) override {
        // Written as a negated comparison so that NaN is refused too.
        if (!(f > 0.0f)) return DsResult::InvalidArg;
        return change(apply, [&](Listener3DState& l) { l.distanceFactor = f; });
    }
    DsResult setRolloffFactor(float f, u32 apply) override {
        if (!(f >= 0.0f && f <= 10.0f)) return DsResult::InvalidArg;
        return change(apply, [&](Listener3DState& l) { l.rolloff = f; });
    }
    DsResult commitDeferredSettings() override {
        // Thrown before anything is copied, so the deferred settings are still pending afterwards.
        if (DsGetFaults().commitThrows) throw std::runtime_error("DirectSound face: commit faulted");
        m_mixer->commit();
        return DsResult::Ok;
    }
    void release() override {}  // it lives with its device

private:
    template <typename F>
    DsResult change(u32 apply, F f) {
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        f(m_mixer->listenerPending);
        // The pending copy gets each change and the live one only the immediate ones. A commit can
        // therefore copy the whole state without undoing an immediate change made after a deferred
        // one.
        if (!(apply & kDsDeferred)) f(m_mixer->listener);
        return DsResult::Ok;
    }
    Mixer* m_mixer;
};

class Buffer : public DsBuffer {
public:
    // When hardware is true the caller has already taken a voice, and release gives it back. The
    // location bits are rewritten to say where the buffer really went; a primary gets neither. The
    // current loss count is noted, so a new buffer does not start out lost.
    Buffer(std::shared_ptr<Mixer> mixer, const DsBufferDesc& desc, bool hardware)
        : m_mixer(std::move(mixer)), m_primary((desc.flags & kDsBufferPrimary) != 0),
          m_flags((desc.flags & ~(kDsBufferLocHardware | kDsBufferLocSoftware)) |
                  (hardware ? kDsBufferLocHardware : m_primary ? 0 : kDsBufferLocSoftware)),
          m_hardware(hardware), m_lossSeen(s_losses.load()) {
        if (desc.format) m_format = *desc.format;
        // A primary buffer has no data of its own: m_data stays null, and lock and
        // setCurrentPosition must refuse it before they look there.
        if (!m_primary) {
            m_data = std::make_shared<std::vector<u8>>(desc.bytes, 0);
            m_staging.assign(desc.bytes, 0);
            m_frequency = m_format.rate;
        }
    }
    // A duplicate: the source's data, a play state of its own.
    Buffer(const Buffer& source)
        : DsBuffer(), m_mixer(source.m_mixer), m_primary(false), m_flags(source.m_flags), m_hardware(false),
          m_format(source.m_format), m_data(source.m_data), m_staging(source.m_staging.size(), 0),
          m_frequency(source.m_format.rate), m_lossSeen(s_losses.load()) {
        // The copy takes no voice, so it reports software even if its source is on the card.
        // Volume, pan and 3-D place begin at their defaults, and the frequency at the format's
        // rate.
        m_flags = (m_flags & ~kDsBufferLocHardware) | kDsBufferLocSoftware;
    }


    DsResult lock(u32 offset, u32 bytes, void** p1, u32* l1, void** p2, u32* l2, u32 flags) override {
        if (!p1 || !l1) return DsResult::InvalidArg;
        if (DriverGone()) return DsResult::NoDriver;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        if (m_primary) return DsResult::Failed;
        if (lostLocked()) return DsResult::BufferLost;
        const u32 size = u32(m_data->size());
        // These flags replace the caller's numbers, so they have to be applied before the range
        // check.
        if (flags & 0x2) bytes = size;  // the entire buffer
        if (flags & 0x1) offset = writeByteLocked();
        // One lock at a time. The length may run past the end and wrap, but may not exceed the
        // buffer.
        if (m_locked || bytes == 0 || bytes > size || offset >= size) return DsResult::InvalidArg;
        // Splits a wrapping range: in a 1000-byte buffer, 300 bytes from 900 become 100 at the end
        // and 200 from the start.
        const u32 first = std::min(bytes, size - offset);
        const u32 second = bytes - first;
        // A range that wraps needs somewhere to report its second part; this is refused before any
        // lock state changes.
        if (second && (!p2 || !l2)) return DsResult::InvalidArg;
        // The caller writes into a copy, so the pump does not mix half-written data. The present
        // contents are copied in, so bytes the caller leaves alone survive the unlock.
        std::memcpy(m_staging.data(), &(*m_data)[offset], first);
        if (second) std::memcpy(m_staging.data() + first, m_data->data(), second);
        m_locked = true;
        m_lockOffset = offset;
        m_lockFirst = first;
        m_lockSecond = second;
        *p1 = m_staging.data();
        *l1 = first;
        // Both parts lie one after the other in the staging copy, and unlock expects the second
        // pointer at just that place.
        if (p2) *p2 = second ? m_staging.data() + first : nullptr;
        if (l2) *l2 = second;
        return DsResult::Ok;
    }

    DsResult unlock(void* p1, u32 l1, void* p2, u32 l2) override {
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        // The pointers must be the ones lock returned, while the lengths may be shorter. After a
        // refusal the buffer is still locked.
        if (!m_locked || p1 != m_staging.data() || l1 > m_lockFirst || l2 > m_lockSecond ||
            (l2 && p2 != m_staging.data() + m_lockFirst)) {
            return DsResult::InvalidArg;
        }
        m_locked = false;
        // Only the bytes reported as written go back to the data; until then neither the mixer nor
        // a duplicate sees them.
        std::memcpy(&(*m_data)[m_lockOffset], m_staging.data(), l1);
        if (l2) std::memcpy(m_data->data(), m_staging.data() + m_lockFirst, l2);
        return DsResult::Ok;
    }

    DsResult play(u32, u32, u32 flags) override {
        if (DriverGone()) return DsResult::NoDriver;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        // Playing a primary has no effect, as the pump runs from the moment the device is created.
        if (m_primary) return DsResult::Ok;
        if (lostLocked()) return DsResult::BufferLost;
        // A deferred buffer is placed when it plays: on the card it holds a voice.
        if ((flags & kDsPlayLocHardware) && !m_hardware && !m_playVoice) {
            // Refused before the play state changes, so a buffer that was playing without a voice
            // goes on playing.
            if (!TakeHardwareVoice()) return DsResult::Failed;
            m_playVoice = true;
        } else if ((flags & kDsPlayLocSoftware) && m_playVoice) {
            dropPlayVoiceLocked();
        }
        // Frames mixed in an earlier run must not count towards this one's position. A repeated
        // play on a running buffer keeps both count and place, and only the loop flag is set anew.
        if (!m_playing) m_mixedFrames = 0;
        m_playing = true;
        m_looping = (flags & kDsPlayLooping) != 0;
        return DsResult::Ok;
    }

    DsResult stop() override {
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        // The read place is kept, so the next play goes on from here. What is already queued in
        // the endpoint is not recalled.
        m_playing = false;
        dropPlayVoiceLocked();
        return DsResult::Ok;
    }

    DsResult getCurrentPosition(u32* play, u32* write) override {
        if (DriverGone()) return DsResult::NoDriver;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        if (m_primary || frames() == 0) {
            if (play) *play = 0;
            if (write) *write = 0;
            return DsResult::Ok;
        }
        const double step = stepLocked();
        // The mixer reads ahead of what is heard by the queued frames. Only frames this buffer
        // mixed may be subtracted, or one just started would seem to play before its beginning.
        const u64 queued = std::min<u64>(m_mixedFrames, m_mixer->endpoint->queued());
        // Queued frames are in the endpoint's rate, so step converts them: 1920 queued at 48000 Hz
        // are 1764 frames of a 44100 Hz buffer.
        double played = m_read - double(queued) * step;
        const double total = double(frames());
        played = std::fmod(played, total);
        // A loop that has just wrapped gives a negative place: -100 in a 1000-frame buffer is
        // frame 900.
        if (played < 0.0) played += total;
        // The remainder is for rounding, where adding the total to a tiny negative number could
        // give the total itself.
        if (play) *play = u32(played) % frames() * m_format.blockAlign;
        if (write) *write = writeByteLocked();
        return DsResult::Ok;
    }

    DsResult setCurrentPosition(u32 offset) override {
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        if (m_primary) return DsResult::Failed;
        if (offset >= m_data->size()) return DsResult::InvalidArg;
        // An offset inside a block goes down to its first byte: offset 7 with 4-byte blocks is
        // frame 1.
        m_read = double(offset / m_format.blockAlign);
        // Queued frames come from the old place, so they must not be subtracted from the new one.
        m_mixedFrames = 0;
        return DsResult::Ok;
    }

    DsResult getStatus(u32* status) override {
        if (!status) return DsResult::InvalidArg;
        if (DriverGone()) return DsResult::NoDriver;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        // A lost buffer reports neither playing nor looping, even before the next pump has stopped
        // it.
        const bool lost = lostLocked();
        *status = (m_playing && !lost ? kDsStatusPlaying : 0) | (m_playing && m_looping && !lost ? kDsStatusLooping : 0) |
                  (lost ? kDsStatusLost : 0);
        return DsResult::Ok;
    }

    DsResult setFormat(const DsWaveFormat& format) override {
        if (!m_primary) return DsResult::Failed;
        if (DsGetFaults().primaryFormatRefused) return DsResult::BadFormat;
        if (format.tag != kDsFormatPcm || !FormatPlayable(format)) return DsResult::BadFormat;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        // Only remembered for getFormat; mixing stays at the endpoint's own rate and channels.
        m_format = format;
        return DsResult::Ok;
    }

    DsResult setVolume(s32 volume) override {
        if (!(m_flags & kDsBufferCtrlVolume)) return DsResult::Failed;
        // Hundredths of a decibel, so a buffer can only be made quieter, never louder.
        if (volume < -10000 || volume > 0) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        m_volume = volume;
        return DsResult::Ok;
    }

    DsResult setPan(s32 pan) override {
        if (!(m_flags & kDsBufferCtrlPan)) return DsResult::Failed;
        // Negative values lean left and positive ones right, by quietening the other side.
        if (pan < -10000 || pan > 10000) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        m_pan = pan;
        return DsResult::Ok;
    }

    DsResult setFrequency(u32 hz) override {
        if (!(m_flags & kDsBufferCtrlFrequency) || m_primary) return DsResult::Failed;
        if (hz != 0 && (hz < 100 || hz > 200000)) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        // Zero goes back to the format's own rate. The new speed applies from the next mix, not to
        // frames already queued.
        m_frequency = hz ? hz : m_format.rate;
        return DsResult::Ok;
    }

    DsResult restore() override {
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        // Duplicates share the data but each has its own loss mark. Restoring any of them clears
        // the sound for all, so restore them all first and refill afterwards.
        if (lostLocked()) {
            // What was in the card's memory is gone.
            std::fill(m_data->begin(), m_data->end(), u8(0));
            m_lossSeen = s_losses.load();
        }
        return DsResult::Ok;
    }

    DsResult queryInterface(DsInterface which, void** out) override;
    void release() override;
    DsResult getCaps(u32* flags, u32* bytes) override {
        if (flags) *flags = m_flags;
        // A primary has no data to measure, so its size is 0.
        if (bytes) *bytes = m_primary ? 0 : u32(m_data->size());
        return DsResult::Ok;
    }
    DsResult getFormat(DsWaveFormat* format) override {
        if (!format) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        *format = m_format;
        return DsResult::Ok;
    }
    void addRef() override { m_refs.fetch_add(1); }
    u32 references() const override { return m_refs.load(); }

    // The 3-D place, under the mixer's lock.
    Buffer3DState placePending;
    // The place mixing uses; placePending runs beside it and is copied here by Mixer::commit.
    Buffer3DState place;
    std::shared_ptr<Mixer>& mixer() { return m_mixer; }
    bool is3d() const { return (m_flags & kDsBufferCtrl3D) != 0; }
    // Either kind of voice counts, the one taken at creation or the one taken by play.
    bool onCard() const { return m_hardware || m_playVoice; }
    void dropPlayVoiceLocked() {
        // Does nothing without a play voice, so the paths that end playback can call it freely. A
        // voice taken at creation is kept until release.
        if (!m_playVoice) return;
        m_playVoice = false;
        GiveHardwareVoice();
    }

    // Mixes count frames of this buffer into stereo, under the mixer's lock.
    void mixInto(float* out, u32 count, u32 outRate) {
        if (!m_playing || m_primary || frames() == 0) return;
        // Loss is noticed here at the next pump; playback then stays off until play is called
        // again after a restore.
        if (lostLocked()) {
            m_playing = false;
            return;
        }
        // Buffer frames per output frame: 22050 Hz into 48000 moves on by 0.459375 each time.
        const double step = double(m_frequency) / double(outRate);
        const u32 n = frames();
        float left = GainOf(m_volume), right = left;
        // Pan lowers the far side only: -600 leaves the left as it is and roughly halves the
        // right.
        if (m_pan < 0) right *= GainOf(m_pan);
        if (m_pan > 0) left *= GainOf(-m_pan);
        // Without a 3-D primary on this device the place is ignored and the buffer plays as a flat
        // one.
        if (is3d() && m_mixer->has3d) {
            float gain3d, pan3d;
            spatialLocked(&gain3d, &pan3d);
            // Sine and cosine keep the total power even across the arc: the centre gives about
            // 0.707 on both sides, and -1 gives all left.
            const float angle = (pan3d + 1.0f) * 0.78539816f;  // 0 left .. pi/2 right
            left *= gain3d * std::cos(angle);
            right *= gain3d * std::sin(angle);
        }
        const u32 sampleBytes = m_format.bits / 8;
        u32 done = 0;
        for (; done < count; ++done) {
            const u32 at = u32(m_read);
            const double t = m_read - double(at);
            u32 next = at + 1;
            // After the last frame a loop blends into frame 0, so the seam is smooth, while a
            // one-shot holds its last sample.
            if (next >= n) next = m_looping ? 0 : at;
            float l = 0.0f, r = 0.0f;
            for (u32 k = 0; k < 2; ++k) {
                const u32 frame = k == 0 ? at : next;
                const u8* p = &(*m_data)[size_t(frame) * m_format.blockAlign];
                float a = ReadSample(p, m_format);
                // Mono goes to both sides alike.
                float b = m_format.channels > 1 ? ReadSample(p + sampleBytes, m_format) : a;
                // The third channel is shared between both sides at about 0.707; the fourth and
                // later ones are not mixed.
                if (m_format.channels > 2) {
                    const float centre = ReadSample(p + 2 * sampleBytes, m_format) * 0.70710678f;
                    a += centre;
                    b += centre;
                }
                const float weight = float(k == 0 ? 1.0 - t : t);
                l += a * weight;
                r += b * weight;
            }
            // Added to what earlier buffers left there, and not clamped here.
            out[2 * done] += l * left;
            out[2 * done + 1] += r * right;
            m_read += step;
            if (m_read >= double(n)) {
                if (!m_looping) {
                    // A finished one-shot rewinds, so the next play begins at the start without a
                    // setCurrentPosition.
                    m_read = 0.0;
                    m_playing = false;
                    dropPlayVoiceLocked();
                    // The break skips the loop's own increment, and the frame just written has to
                    // be counted.
                    ++done;
                    break;
                }
                m_read -= double(n);
            }
        }
        m_mixedFrames += done;
    }

private:
    // Zero for a primary or a missing block size; callers test it before dividing.
    u32 frames() const { return m_format.blockAlign && m_data ? u32(m_data->size() / m_format.blockAlign) : 0; }

    // Gain by distance and pan by azimuth in the listener's frame.
    void spatialLocked(float* gain, float* pan) const {
        const Listener3DState& l = m_mixer->listener;
        // Full gain and centre pan, but the pan law in mixInto still gives each side about 0.707.
        if (place.mode == kDs3DModeDisable) {
            *gain = 1.0f;
            *pan = 0.0f;
            return;
        }
        const bool headRelative = place.mode == kDs3DModeHeadRelative;
        const DsVector rel = headRelative ? place.position : Sub(place.position, l.position);
        const float d = std::sqrt(Dot(rel, rel));
        // The floor keeps the division below from reaching zero, and a maximum under the minimum
        // is raised to it because std::clamp needs ordered bounds.
        const float lo = std::max(place.minDistance, 1e-6f), hi = std::max(place.maxDistance, lo);
        if (d > hi && (m_flags & kDsBufferMute3DAtMax)) {
            *gain = 0.0f;
        } else {
            // Inside the minimum distance the gain stays 1, and past the maximum it falls no
            // further. With a minimum of 1 and rolloff 1, distance 4 gives 1 / (1 + 3) = 0.25.
            const float clamped = std::clamp(d, lo, hi);
            *gain = lo / (lo + l.rolloff * (clamped - lo));
        }
        // Top cross front points to the listener's right: (0,1,0) and (0,0,1) give (1,0,0).
        const DsVector right = headRelative ? DsVector{1, 0, 0} : Cross(l.top, l.front);
        const float x = Dot(rel, right), y = headRelative ? rel.z : Dot(rel, l.front);
        // Height is left out, so pan follows the direction in the level plane: one unit right and
        // one ahead gives 0.707. A source behind pans like its mirror image in front, and one
        // straight above or at the listener gets 0, which avoids dividing by zero.
        const float r = std::sqrt(x * x + y * y);
        *pan = r > 1e-6f ? std::clamp(x / r, -1.0f, 1.0f) : 0.0f;
    }
    double stepLocked() const {
        return double(m_frequency) / double(m_mixer->endpoint->format().rate);
    }
    u32 writeByteLocked() const {
        // The write cursor is the mixer's next read, so data written from there on is still in
        // time to be heard.
        const u32 n = frames();
        return n ? u32(m_read) % n * m_format.blockAlign : 0;
    }
    // A primary has nothing to lose and never reports a loss.
    bool lostLocked() const { return !m_primary && m_lossSeen != s_losses.load(); }

    std::shared_ptr<Mixer> m_mixer;
    bool m_primary;
    u32 m_flags;
    bool m_hardware;
    bool m_playVoice = false;  // a hardware voice taken by play
    std::atomic<u32> m_refs{1};
    DsWaveFormat m_format;
    std::shared_ptr<std::vector<u8>> m_data;  // shared with duplicates
    std::vector<u8> m_staging;
    bool m_locked = false;
    u32 m_lockOffset = 0, m_lockFirst = 0, m_lockSecond = 0;
    bool m_playing = false;
    bool m_looping = false;
    double m_read = 0.0;  // frames: the device's next read
    // Endpoint frames mixed since the last start or seek; getCurrentPosition uses it as the limit
    // for its queue correction.
    u64 m_mixedFrames = 0;
    u32 m_frequency = 0;
    s32 m_volume = 0;
    s32 m_pan = 0;
    u32 m_lossSeen;
};

void Buffer::release() {
    // Just the last reference goes further; 3-D faces hold references too, so the buffer outlives
    // them.
    if (m_refs.fetch_sub(1) != 1) return;
    {
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        auto& list = m_mixer->buffers;
        // Taken out under the lock, so no pump can be using the buffer when it is deleted. For a
        // primary, which is not listed, nothing is found.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (m_hardware) {
            GiveHardwareVoice();
            m_hardware = false;
        }
        dropPlayVoiceLocked();
    }
    // Done after the guard is gone: this buffer may hold the last reference to the mixer, and the
    // mutex would otherwise be destroyed while locked.
    delete this;
}

class Buffer3DFace final : public Ds3DBuffer {
public:
    // Keeps the buffer alive for as long as the face is; release hands the reference back. The
    // place itself is in the buffer, so several faces see the same one.
    explicit Buffer3DFace(Buffer* b) : m_buffer(b) { b->addRef(); }
    DsResult setPosition(const DsVector& p, u32 apply) override {
        return change(apply, [&](Buffer3DState& s) { s.position = p; });
    }
    DsResult setMinDistance(float d, u32 apply) override {
        if (!(d > 0.0f)) return DsResult::InvalidArg;
        return change(apply, [&](Buffer3DState& s) { s.minDistance = d; });
    }
    DsResult setMaxDistance(float d, u32 apply) override {
        if (!(d > 0.0f)) return DsResult::InvalidArg;
        return change(apply, [&](Buffer3DState& s) { s.maxDistance = d; });
    }
    DsResult getAllParameters(Ds3DParams* out) override {
        // The caller fills in size beforehand, and a wrong one is refused with nothing written.
        if (!out || out->size != kDs3DParamsSize) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(m_buffer->mixer()->lock);
        *out = m_buffer->place;  // what the buffer does now: deferred changes wait for the commit
        return DsResult::Ok;
    }
    DsResult setAllParameters(const Ds3DParams& in, u32 apply) override {
        // The whole set is checked first, so a bad value leaves the place unchanged. A minimum
        // above the maximum passes; spatialLocked copes with it.
        if (in.size != kDs3DParamsSize || !(in.minDistance > 0.0f) || !(in.maxDistance > 0.0f) ||
            in.mode > kDs3DModeDisable || in.insideConeAngle > 360 || in.outsideConeAngle > 360 ||
            in.coneOutsideVolume < -10000 || in.coneOutsideVolume > 0) {
            return DsResult::InvalidArg;
        }
        return change(apply, [&](Buffer3DState& s) { s = in; });
    }
    DsResult setMode(u32 mode, u32 apply) override {
        if (mode > kDs3DModeDisable) return DsResult::InvalidArg;
        return change(apply, [&](Buffer3DState& s) { s.mode = mode; });
    }
    DsResult queryInterface(DsInterface which, void** out) override { return m_buffer->queryInterface(which, out); }
    void release() override {
        m_buffer->release();
        delete this;
    }

private:
    template <typename F>
    DsResult change(u32 apply, F f) {
        std::lock_guard<std::mutex> guard(m_buffer->mixer()->lock);
        f(m_buffer->placePending);
        // Works as in ListenerFace: pending takes each change and the live place only the
        // immediate ones, so a commit does not undo them.
        if (!(apply & kDsDeferred)) f(m_buffer->place);
        return DsResult::Ok;
    }
    Buffer* m_buffer;
};

// The recording property set of hardware buffers.
class PropertyFace final : public DsPropertySet {
public:
    DsResult querySupport(const u8* guid, u32 id, u32* support) override {
        if (!guid || !support) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(s_faultLock);
        *support = 0;
        for (const DsPropertyId& p : s_supported)
            if (p.id == id && std::memcmp(p.guid, guid, 16) == 0) *support = kDsPropertyGet | kDsPropertySet;
        return DsResult::Ok;
    }
    DsResult set(const u8* guid, u32 id, const void*, u32, const void* data, u32 bytes) override {
        if (!guid || (bytes && !data)) return DsResult::InvalidArg;
        DsPropertyCall call;
        std::memcpy(call.property.guid, guid, 16);
        call.property.id = id;
        const u8* p = static_cast<const u8*>(data);
        call.data.assign(p, p + bytes);
        std::lock_guard<std::mutex> guard(s_faultLock);
        bool known = false;
        // Keeps just the latest data for each property, while the log further down gets each call
        // in order. The supported list is not consulted, so an unlisted property is stored as
        // well.
        for (DsPropertyCall& v : s_propertyValues) {
            if (v.property.id == id && std::memcmp(v.property.guid, guid, 16) == 0) {
                v.data = call.data;
                known = true;
            }
        }
        if (!known) s_propertyValues.push_back(call);
        s_propertyCalls.push_back(std::move(call));
        return DsResult::Ok;
    }
    DsResult get(const u8* guid, u32 id, const void*, u32, void* data, u32 bytes, u32* returned) override {
        if (!guid || (bytes && !data)) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(s_faultLock);
        for (const DsPropertyCall& v : s_propertyValues) {
            if (v.property.id != id || std::memcmp(v.property.guid, guid, 16) != 0) continue;
            // Copies no more than fits, and returned gives the bytes copied, not the stored size:
            // 8 stored bytes read into 4 report 4. A property never set fails.
            const u32 n = std::min<u32>(bytes, u32(v.data.size()));
            if (n) std::memcpy(data, v.data.data(), n);
            if (returned) *returned = n;
            return DsResult::Ok;
        }
        return DsResult::Failed;
    }
    void release() override { delete this; }
};

DsResult Buffer::queryInterface(DsInterface which, void** out) {
    if (!out) return DsResult::InvalidArg;
    *out = nullptr;
    switch (which) {
        case DsInterface::Listener3D:
            // The listener belongs to the mixer, so no new object is made, no reference is added,
            // and its release does nothing.
            if (!m_primary || !(m_flags & kDsBufferCtrl3D) || DsGetFaults().no3d) return DsResult::NoInterface;
            *out = static_cast<DsListener*>(m_mixer->listenerFace.get());
            return DsResult::Ok;
        case DsInterface::Buffer3D:
            // Each success makes a new face that holds a reference to this buffer and has to be
            // released by the caller.
            if (m_primary || !is3d() || DsGetFaults().no3d) return DsResult::NoInterface;
            *out = static_cast<Ds3DBuffer*>(new Buffer3DFace(this));
            return DsResult::Ok;
        case DsInterface::PropertySet: {
            bool offered;
            {
                std::lock_guard<std::mutex> guard(s_faultLock);
                offered = !s_supported.empty();
            }
            // The property set needs a voice at this moment and at least one supported property. A
            // buffer that gets its voice from play has to be playing before it can be asked.
            if (!onCard() || !offered) return DsResult::NoInterface;
            *out = static_cast<DsPropertySet*>(new PropertyFace);
            return DsResult::Ok;
        }
    }
    return DsResult::NoInterface;
}

void Mixer::commit() {
    // Everything is copied under one lock, so the pump sees the listener and all buffers move
    // together. Buffers with nothing deferred get the values they already have.
    std::lock_guard<std::mutex> guard(lock);
    listener = listenerPending;
    for (Buffer* b : buffers) b->place = b->placePending;
}

void Mixer::pump() {
    std::lock_guard<std::mutex> guard(lock);
    const u32 rate = endpoint->format().rate;
    // 40 ms is 1920 frames at 48000 Hz.
    const u32 lead = rate * kLeadMs / 1000;
    const u32 queued = endpoint->queued();
    if (queued >= lead) return;
    // Only the gap is mixed: with 1680 of 1920 frames queued, 240 are added, about one timer
    // period.
    const u32 count = std::min(lead - queued, endpoint->freeFrames());
    // Cleared because the buffers add into it. With nothing playing, the zeros are still written,
    // so the sink goes on being fed.
    mix.assign(size_t(count) * 2, 0.0f);
    for (Buffer* b : buffers) b->mixInto(mix.data(), count, rate);
    endpoint->write(mix.data(), count);
}

class Device : public DsDevice {
public:
    explicit Device(std::shared_ptr<Mixer> mixer) : m_mixer(std::move(mixer)) {}

    DsResult createSoundBuffer(const DsBufferDesc& desc, DsBuffer** out) override {
        if (!out) return DsResult::InvalidArg;
        *out = nullptr;
        if (DriverGone()) return DsResult::NoDriver;
        const DsFaults faults = DsGetFaults();
        // Two descriptor sizes are accepted; the switch on the next line turns away only the
        // larger.
        if (desc.size != 36 && desc.size != 20) return DsResult::InvalidArg;
        if (desc.size == 36 && faults.longDescRefused) return DsResult::InvalidArg;
        if (desc.flags & kDsBufferPrimary) {
            // A primary must come without size or format; its format is set later through
            // setFormat.
            if (desc.bytes != 0 || desc.format) return DsResult::InvalidArg;
            if ((desc.flags & kDsBufferCtrl3D) && faults.no3dPrimary) return DsResult::Failed;
            *out = new Buffer(m_mixer, desc, false);
            if ((desc.flags & kDsBufferCtrl3D) && !faults.no3d) {
                // Set once and never cleared, so buffers stay spatial even after this primary is
                // released.
                std::lock_guard<std::mutex> guard(m_mixer->lock);
                m_mixer->has3d = true;
            }
            return DsResult::Ok;
        }
        // Secondary buffers need a successful setCooperativeLevel first; a primary does not.
        if (!m_cooperative) return DsResult::Failed;
        if (!desc.format || !FormatPlayable(*desc.format)) return DsResult::BadFormat;
        if (desc.bytes < desc.format->blockAlign || desc.bytes > kMaxBufferBytes) return DsResult::InvalidArg;
        // Only mono sound can be placed in space.
        if ((desc.flags & kDsBufferCtrl3D) && desc.format->channels > 1) return DsResult::InvalidArg;
        if (faults.bufferCreateFails) return DsResult::OutOfMemory;
        // Hardware voices only as many as a test gave.
        const bool hardware = (desc.flags & kDsBufferLocHardware) != 0;
        // Taken after all the checks, so no later refusal can leave with a voice still counted.
        if (hardware && !TakeHardwareVoice()) return DsResult::Failed;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        auto* buffer = new Buffer(m_mixer, desc, hardware);
        // From here on the pump sees the buffer, but it adds nothing until play.
        m_mixer->buffers.push_back(buffer);
        *out = buffer;
        return DsResult::Ok;
    }

    DsResult duplicateSoundBuffer(DsBuffer* source, DsBuffer** out) override {
        if (!source || !out) return DsResult::InvalidArg;
        *out = nullptr;
        if (DriverGone()) return DsResult::NoDriver;
        auto* from = static_cast<Buffer*>(source);
        u32 flags = 0;
        from->getCaps(&flags, nullptr);
        // A primary has no data to share, so it cannot be duplicated.
        if (flags & kDsBufferPrimary) return DsResult::InvalidArg;
        // The copy shares the sound data, starts out stopped and needs its own release.
        auto* copy = new Buffer(*from);
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        m_mixer->buffers.push_back(copy);
        *out = copy;
        return DsResult::Ok;
    }

    DsResult setSpeakerConfig(u32 config) override {
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        m_mixer->speakerConfig = config;
        return DsResult::Ok;
    }

    DsResult getCaps(DsCaps* caps) override {
        if (!caps || caps->size != kDsCapsSize) return DsResult::InvalidArg;
        const DsFaults f = DsGetFaults();
        caps->flags = f.emulatedDriver ? kDsCapsEmulatedDriver : 0;
        // The same range that Buffer::setFrequency accepts.
        caps->minSecondaryRate = 100;
        caps->maxSecondaryRate = 200000;
        caps->freeHwMixingStreamingBuffers = f.freeHwMixing;
        caps->maxHw3DAllBuffers = f.maxHw3DAll;
        caps->freeHw3DStreamingBuffers = f.freeHw3D;
        return DsResult::Ok;
    }

    DsResult setCooperativeLevel(void* window, u32 level) override {
        if (!window || level < 1 || level > 4) return DsResult::InvalidArg;
        if (DsGetFaults().cooperativeRefused) return DsResult::Failed;
        if (level == 2 && DsGetFaults().priorityRefused) return DsResult::Failed;
        // Stays set from the first success on; a later refusal does not take it back.
        m_cooperative = true;
        return DsResult::Ok;
    }

    DsResult getSpeakerConfig(u32* config) override {
        if (!config) return DsResult::InvalidArg;
        std::lock_guard<std::mutex> guard(m_mixer->lock);
        *config = m_mixer->speakerConfig ? m_mixer->speakerConfig : DsGetFaults().speakerConfig;
        return DsResult::Ok;
    }

    // The timer is killed without holding the mixer's lock: the pump needs that lock and the kill
    // waits for the pump, so holding it would hang both.
    void release() override {
        // The kill returns once a running pump has ended.
        AudioTimerKill(m_mixer->timer);
        {
            std::lock_guard<std::mutex> guard(m_mixer->lock);
            m_mixer->timer = 0;
        }
        // The output closes with the device, but buffers still held keep the mixer and its
        // endpoint alive, so calls on them go on working in silence.
        m_mixer->sink.reset();
        m_mixer->memorySink.reset();
        delete this;
    }

    AudioEndpoint* endpoint() override { return m_mixer->endpoint.get(); }
    AudioMemorySink* memorySink() override { return m_mixer->memorySink.get(); }

private:
    std::shared_ptr<Mixer> m_mixer;
    bool m_cooperative = false;
};

DsResult Create(const u8* guid, DsDevice** out, void* outer) {
    if (!out || outer) return DsResult::InvalidArg;
    *out = nullptr;
    const u32 count = DeviceCount();
    if (count == 0) return DsResult::NoDriver;
    // A null GUID means the default device and skips the search.
    if (guid) {
        bool known = false;
        for (u32 i = 0; i < count && !known; ++i) {
            u8 g[16];
            DeviceGuid(i, g);
            known = std::memcmp(g, guid, 16) == 0;
        }
        if (!known) return DsResult::NoDriver;
    }
    // Asked only after the arguments have passed, so a malformed call does not use up the
    // countdown.
    if (DriverGone()) return DsResult::NoDriver;
    auto mixer = std::make_shared<Mixer>();
    mixer->listenerFace = std::make_unique<ListenerFace>(mixer.get());
    AudioFaceOutput opened;
    AudioFaceOutputOpen(&opened);
    mixer->endpoint = std::move(opened.endpoint);
    mixer->sink = std::move(opened.sink);
    mixer->memorySink = std::move(opened.memorySink);
    // Started last because the first tick may come at once and needs the endpoint. The timer gets
    // a plain pointer, so Device::release must kill it before letting go of the mixer.
    mixer->timer = AudioTimerStartForHost(kPumpPeriodMs, [](u32, void* m) { static_cast<Mixer*>(m)->pump(); },
                                          mixer.get());
    // Without a timer nothing would ever be mixed. The local pointer then frees the mixer, sinks
    // before endpoint.
    if (!mixer->timer) return DsResult::Failed;
    *out = new Device(std::move(mixer));
    return DsResult::Ok;
}

DsResult Enumerate(DsEnumCallback callback, void* context) {
    if (!callback) return DsResult::InvalidArg;
    // The default entry has a null GUID and is reported even when there are no devices. The walk
    // ends as soon as the callback returns false.
    if (!callback(nullptr, "Primary Sound Driver", "", context)) return DsResult::Ok;
    const u32 count = DeviceCount();
    for (u32 i = 0; i < count; ++i) {
        u8 guid[16];
        DeviceGuid(i, guid);
        char name[64];
        if (i == 0) {
            std::snprintf(name, sizeof(name), "Speakers (Korvane Audio Host)");
        } else {
            // Numbered from 2, since the first device has its own name.
            std::snprintf(name, sizeof(name), "Korvane Audio Device %u", i + 1);
        }
        if (!callback(guid, name, "", context)) break;
    }
    return DsResult::Ok;
}

DsResult GetDeviceId(const u8* in, u8* out) {
    if (!in || !out) return DsResult::InvalidArg;
    // Only the default playback id is known, and it maps to device 0.
    if (std::memcmp(in, kDsDefaultPlaybackId, 16) != 0 || DeviceCount() == 0) return DsResult::NoDriver;
    DeviceGuid(0, out);
    return DsResult::Ok;
}

bool CaptureFormat(const DsWaveFormat& f) {
    if (f.channels < 1 || f.channels > 2 || f.rate < 8000 || f.rate > 192000) return false;
    if (f.bits % 8 || f.blockAlign != f.bits / 8 * f.channels) return false;
    // Unlike playback, plain PCM may be 24 or 32 bits wide here.
    if (f.tag == kDsFormatPcm) return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    if (f.tag != kDsFormatExtensible || f.extraSize < 22) return false;
    if (f.subFormatFloat) return f.bits == 32;
    return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
}

// Capture fills lazily: whoever asks brings the buffer up to the clock first.
class CaptureBuffer final : public DsCaptureBuffer {
public:
    CaptureBuffer(const DsWaveFormat& format, u32 bytes) : m_format(format), m_data(bytes, 0) {}

    DsResult start(u32 flags) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // Starting a running buffer changes only the loop flag; otherwise the clock, the frame
        // count and the choice of source begin afresh.
        if (!m_running) {
            m_running = true;
            m_startUs = AudioClockProcess().nowUs();
            m_frames = 0;
            m_source = AudioCaptureSource();
        }
        m_looping = (flags & kDsCaptureLooping) != 0;
        return DsResult::Ok;
    }
    DsResult stop() override {
        std::lock_guard<std::mutex> guard(m_lock);
        // Filled before the flag is cleared, because fillLocked does nothing once stopped and the
        // sound up to now would be missing.
        fillLocked();
        m_running = false;
        return DsResult::Ok;
    }
    DsResult getCurrentPosition(u32* capture, u32* read) override {
        std::lock_guard<std::mutex> guard(m_lock);
        fillLocked();
        const u32 at = readByteLocked();
        // Both cursors are the same, since each frame counted so far is already complete in the
        // buffer.
        if (capture) *capture = at;
        if (read) *read = at;
        return DsResult::Ok;
    }
    DsResult lock(u32 offset, u32 bytes, void** p1, u32* l1, void** p2, u32* l2, u32) override {
        if (!p1 || !l1) return DsResult::InvalidArg;
        *p1 = nullptr;
        *l1 = 0;
        if (p2) *p2 = nullptr;
        if (l2) *l2 = 0;
        // The outputs are cleared above, so a caller that ignores this failure finds null and 0.
        if (DsGetFaults().captureLockFails) return DsResult::Failed;
        std::lock_guard<std::mutex> guard(m_lock);
        fillLocked();
        const u32 size = u32(m_data.size());
        if (m_locked || bytes == 0 || bytes > size || offset >= size) return DsResult::InvalidArg;
        const u32 first = std::min(bytes, size - offset);
        const u32 second = bytes - first;
        if (second && (!p2 || !l2)) return DsResult::InvalidArg;
        // The pointers lead into m_data itself, not to a copy as in playback; the vector is never
        // resized, so they remain valid.
        m_locked = true;
        *p1 = &m_data[offset];
        *l1 = first;
        if (second) {
            *p2 = m_data.data();
            *l2 = second;
        }
        return DsResult::Ok;
    }
    DsResult unlock(void* p1, u32, void*, u32) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // Nothing has to be written back, so the lengths are ignored and a non-null first pointer
        // is enough.
        if (!m_locked || !p1) return DsResult::InvalidArg;
        m_locked = false;
        return DsResult::Ok;
    }
    void release() override { delete this; }

private:
    u32 framesInBuffer() const { return u32(m_data.size() / m_format.blockAlign); }
    u32 readByteLocked() const {
        const u32 n = framesInBuffer();
        // A full one-shot answers with the buffer's size and not 0, so a caller can tell a
        // finished capture from one that has not begun.
        if (!m_looping && m_frames >= n) return u32(m_data.size());
        return u32(m_frames % n) * m_format.blockAlign;
    }
    void fillLocked() {
        if (!m_running) return;
        const u64 now = AudioClockProcess().nowUs();
        // Frames due since the start: 500000 us at 8000 Hz are 4000.
        u64 target = now > m_startUs ? (now - m_startUs) * m_format.rate / 1000000 : 0;
        const u32 n = framesInBuffer();
        // A one-shot never goes past its end, so it does not overwrite its beginning.
        if (!m_looping) target = std::min<u64>(target, n);
        // More than a buffer behind: only the last buffer's worth can still be there.
        if (target > m_frames + n) m_frames = target - n;
        const bool isFloat = m_format.tag == kDsFormatExtensible && m_format.subFormatFloat;
        const u32 sampleBytes = m_format.bits / 8;
        // The source is asked for the absolute frame, so the sound stays in step with the clock
        // even when frames were skipped.
        for (; m_frames < target; ++m_frames) {
            u8* frame = &m_data[size_t(m_frames % n) * m_format.blockAlign];
            for (u32 c = 0; c < m_format.channels; ++c) {
                AudioSamplePut(frame + c * sampleBytes, m_source.at(m_frames, c, m_format.rate), m_format.bits,
                               isFloat);
                // AudioSamplePut writes signed values, and flipping the top bit shifts them by
                // 128, so silence becomes 0x80. With one byte per sample, c is also the byte
                // offset.
                if (m_format.bits == 8 && !isFloat) frame[c] ^= 0x80;  // unsigned bytes
            }
        }
        // A full one-shot stops itself, and a later start captures anew from frame 0.
        if (!m_looping && m_frames >= n) m_running = false;
    }

    std::mutex m_lock;
    DsWaveFormat m_format;
    std::vector<u8> m_data;
    AudioCaptureSource m_source;
    bool m_running = false;
    bool m_looping = false;
    bool m_locked = false;
    u64 m_startUs = 0;
    u64 m_frames = 0;  // captured since the start
};

class CaptureDevice final : public DsCaptureDevice {
public:
    DsResult createCaptureBuffer(const DsCaptureBufferDesc& desc, DsCaptureBuffer** out) override {
        if (!out) return DsResult::InvalidArg;
        *out = nullptr;
        if (desc.size != 28 || !desc.format) return DsResult::InvalidArg;
        if (!CaptureFormat(*desc.format)) return DsResult::BadFormat;
        // At least one whole block, because fillLocked divides by the frame count. The size is
        // then rounded down to whole blocks: 1001 bytes with 4-byte blocks become 1000.
        if (desc.bytes < desc.format->blockAlign || desc.bytes > kMaxBufferBytes) return DsResult::InvalidArg;
        *out = new CaptureBuffer(*desc.format, desc.bytes / desc.format->blockAlign * desc.format->blockAlign);
        return DsResult::Ok;
    }
    void release() override { delete this; }
};

DsResult CaptureCreate(const u8* guid, DsCaptureDevice** out, void* outer) {
    if (!out || outer) return DsResult::InvalidArg;
    *out = nullptr;
    // Capture also needs a wave input to be present, not just the switch to be off.
    if (DsGetFaults().noCaptureDevice || AudioGetWaveInCount() == 0) return DsResult::NoDriver;
    if (guid && std::memcmp(guid, kDsCaptureGuid, 16) != 0) return DsResult::NoDriver;
    *out = new CaptureDevice;
    return DsResult::Ok;
}

DsResult CaptureEnumerate(DsEnumCallback callback, void* context) {
    if (!callback) return DsResult::InvalidArg;
    if (!callback(nullptr, "Primary Sound Capture Driver", "", context)) return DsResult::Ok;
    if (DsGetFaults().noCaptureDevice || AudioGetWaveInCount() == 0) return DsResult::Ok;
    // The last entry, so the callback's answer no longer matters.
    callback(kDsCaptureGuid, "Microphone (Korvane Audio Host)", "", context);
    return DsResult::Ok;
}

}  // namespace

// Marked extern because a const at namespace scope would otherwise be visible in this file alone.
// The null entry ends the table, and both create names lead to the same function.
extern const AudioSymbol kDsoundSymbols[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&Create)},
    {"DirectSoundCreate", reinterpret_cast<void*>(&Create)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&Enumerate)},
    {"GetDeviceID", reinterpret_cast<void*>(&GetDeviceId)},
    {"DirectSoundCaptureCreate8", reinterpret_cast<void*>(&CaptureCreate)},
    {"DirectSoundCaptureCreate", reinterpret_cast<void*>(&CaptureCreate)},
    {"DirectSoundCaptureEnumerateA", reinterpret_cast<void*>(&CaptureEnumerate)},
    {nullptr, nullptr},
};

void DsSetFaults(const DsFaults& faults) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    s_faults = faults;
    // Each call restarts the countdown, even if the other switches are unchanged. DriverGone
    // counts down the atomic, not the stored copy.
    s_callsBeforeNoDriver.store(faults.noDriverAfter);
}

void DsSetPropertySupport(const std::vector<DsPropertyId>& supported) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    s_supported = supported;
    // Old calls and values are dropped with the old list, so a test starts from an empty record.
    s_propertyCalls.clear();
    s_propertyValues.clear();
}

u32 DsHardwareVoicesInUse() {
    return s_hardwareInUse.load();
}

std::vector<DsPropertyCall> DsTakePropertyCalls() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    // Hands over the log and leaves it empty. The last value of each property stays, so get still
    // answers afterwards.
    return std::exchange(s_propertyCalls, {});
}

DsFaults DsGetFaults() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    // Returned as a copy, so a caller works with one consistent set even if the switches change
    // meanwhile.
    return s_faults;
}

void DsLoseBuffers() {
    // Applies to the secondary buffers of each device, which stay lost until their own restore.
    // Buffers made afterwards note the new count and are not affected.
    ++s_losses;
}

}  // namespace host
