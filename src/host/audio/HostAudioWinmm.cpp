// The wave-device face: wave-out devices mix their queued block into an
// endpoint a little ahead of its sink; wave-in devices fill queued blocks
// from the capture source as the clock runs.

#include "host/audio/HostAudioWinmm.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/audio/HostAudioSample.h"

namespace host {

namespace {

constexpr u32 kPumpPeriodMs = 5;
constexpr u32 kLeadMs = 40;

std::mutex s_faultLock;
WaveFaults s_faults;

// Hands out a copy, so a caller tests one consistent set of switches without holding the lock.
WaveFaults Faults() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    return s_faults;
}

// The float flag counts only with the extensible tag; a plain PCM format that has it set is still
// read as integers.
bool IsFloat(const WaveFormat& f) {
    return f.tag == kWaveFormatExtensible && f.subFormatFloat;
}

// The mixing and capture code relies on what passes here: at least one channel, whole-byte samples
// and a blockAlign that is not zero, since it divides by it and steps by it.
bool FormatValid(const WaveFormat& f, u32 maxChannels) {
    if (f.channels < 1 || f.channels > maxChannels || f.rate < 8000 || f.rate > 192000) return false;
    if (f.bits % 8 || f.blockAlign != f.bits / 8 * f.channels) return false;
    if (f.tag == kWaveFormatPcm) return f.bits == 8 || f.bits == 16;
    if (f.tag != kWaveFormatExtensible || f.extraSize < 22) return false;
    if (f.subFormatFloat) return f.bits == 32;
    return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
}

// The mapper's id names the first device.
u32 Mapped(u32 device) {
    return device == kWaveMapper ? 0 : device;
}

// The device is checked before the buffer, so a bad id is reported even with no buffer. A name
// that does not fit is cut and still terminated.
WaveResult ProductName(u32 device, u32 count, const char* kind, char* name, u32 length) {
    if (Mapped(device) >= count) return WaveResult::BadDevice;
    if (!name || length == 0) return WaveResult::InvalidParam;
    std::snprintf(name, length, "Korvane Audio Host %s", kind);
    return WaveResult::Ok;
}

}  // namespace

// The timer's pump and the caller's functions meet here under the lock. The queue holds pointers
// to the caller's headers, which the device marks but does not free, so a header and its data must
// stay in place while queued.
struct WaveOut {
    std::mutex lock;
    WaveFormat format;
    AudioFaceOutput out;
    u32 timer = 0;
    std::deque<WaveHeader*> queue;
    double read = 0.0;  // frames into the front block
    u64 framesRead = 0; // source frames mixed since the open or reset
    std::vector<float> mix;

    // Samples are interleaved: in 16-bit stereo, frame 10 of channel 1 starts at byte 10 * 4 + 1 *
    // 2 = 42.
    float sample(const WaveHeader* h, u32 frame, u32 channel) const {
        const u8* p = h->data + size_t(frame) * format.blockAlign + size_t(channel) * (format.bits / 8);
        return AudioSampleToFloat(p, format.bits, IsFloat(format), true);
    }
    // Mixes ahead of the sink, under the lock.
    void pump() {
        std::lock_guard<std::mutex> guard(lock);
        const u32 rate = out.endpoint->format().rate;
        const u32 lead = rate * kLeadMs / 1000;
        const u32 queued = out.endpoint->queued();
        // Tops the endpoint up to the lead and no further. At 48000 Hz the lead is 1920 frames, so
        // with 1200 queued it mixes 720, or fewer if the endpoint has less room.
        if (queued >= lead) return;
        const u32 count = std::min(lead - queued, out.endpoint->freeFrames());
        // Starts as silence, so when the blocks run out the rest of the mix is already filled and
        // is still written.
        mix.assign(size_t(count) * 2, 0.0f);
        // Source frames per output frame: a 44100 Hz block on a 48000 Hz endpoint advances by
        // 0.91875 each time.
        const double step = double(format.rate) / double(rate);
        for (u32 i = 0; i < count && !queue.empty(); ++i) {
            WaveHeader* h = queue.front();
            const u32 n = h->length / format.blockAlign;
            // Both loop flags must be on the same block, with a loop count above zero. The count
            // is only tested and not lowered here, so the block repeats until a reset takes it off
            // the queue.
            const bool loops = (h->flags & kWaveHeaderBeginLoop) && (h->flags & kWaveHeaderEndLoop) && h->loops;
            // A block shorter than one frame is finished unheard; n - 1 below would wrap for it.
            if (n == 0) {
                finishFront();
                continue;
            }
            // The clamp matters for a loop shorter than one step: with n = 2 and a step of 4, read
            // is still 2 after the wrap, one past the last frame.
            const u32 at = std::min(u32(read), n - 1);
            // The neighbour to blend with: the last frame of a looping block blends into its
            // first, while that of any other block blends with itself.
            const u32 next = at + 1 < n ? at + 1 : (loops ? 0 : at);
            const float t = float(read - double(at));
            float v[3];
            for (u32 c = 0; c < 3; ++c) {
                const u32 ch = std::min<u32>(c, format.channels - 1u);
                // Linear interpolation: at read = 10.25 the result is 0.75 of frame 10 and 0.25 of
                // frame 11.
                v[c] = sample(h, at, ch) * (1.0f - t) + sample(h, next, ch) * t;
            }
            float left = v[0], right = format.channels > 1 ? v[1] : v[0];
            // The third channel goes to both sides at about 0.707, which keeps its total power, as
            // 0.5 + 0.5 = 1. Channels past the third are not mixed.
            if (format.channels > 2) {
                left += v[2] * 0.70710678f;
                right += v[2] * 0.70710678f;
            }
            mix[2 * i] = left;
            mix[2 * i + 1] = right;
            read += step;
            framesRead = u64(double(framesRead) + step);
            if (read >= double(n)) {
                if (loops) {
                    // Keeps the fraction, so the loop point adds no jump in position.
                    read -= double(n);
                } else {
                    finishFront();
                }
            }
        }
        out.endpoint->write(mix.data(), count);
    }
    // Call with the lock held and the queue not empty. Wave-out has no callback: the done flag is
    // how the caller learns that the block is free again. The next block then starts from its
    // first frame.
    void finishFront() {
        WaveHeader* h = queue.front();
        queue.pop_front();
        h->flags = (h->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        read = 0.0;
    }
};

// Blocks pass from queue to done on the timer's tick and from done to the callback on the device's
// own thread, so a slow callback does not hold up the capture.
struct WaveIn {
    std::mutex lock;
    std::condition_variable signal;
    WaveFormat format;
    WaveInCallback callback = nullptr;
    void* context = nullptr;
    AudioCaptureSource source;
    std::deque<WaveHeader*> queue;
    std::deque<WaveHeader*> done;
    bool started = false;
    u64 startUs = 0;
    u64 captured = 0;  // frames since the start
    bool quit = false;
    u32 timer = 0;
    std::thread thread;

    // Fills the queued blocks up to the clock, under the lock.
    void tick() {
        std::lock_guard<std::mutex> guard(lock);
        if (!started) return;
        const u64 now = AudioClockProcess().nowUs();
        // Counted from the start, so rounding does not build up: at 44100 Hz, 5 ms gives 220
        // frames and 10 ms gives 441.
        const u64 target = now > startUs ? (now - startUs) * format.rate / 1000000 : 0;
        const u32 bytes = format.bits / 8;
        while (captured < target && !queue.empty()) {
            WaveHeader* h = queue.front();
            // Only whole frames are stored: a block of 1023 bytes with 4-byte frames ends with
            // 1020 recorded. A block that is not yet full stays at the front, and the next tick
            // goes on from recorded.
            while (captured < target && h->recorded + format.blockAlign <= h->length) {
                for (u32 c = 0; c < format.channels; ++c) {
                    AudioSamplePut(h->data + h->recorded + c * bytes, source.at(captured, c, format.rate), format.bits,
                                   IsFloat(format));
                }
                if (format.bits == 8 && !IsFloat(format)) {
                    // AudioSamplePut writes 8-bit samples as signed. Flipping the top bit makes
                    // them unsigned: silence goes from 0 to 128, and -128 becomes 0.
                    for (u32 c = 0; c < format.channels; ++c) h->data[h->recorded + c] ^= 0x80;  // unsigned bytes
                }
                h->recorded += format.blockAlign;
                ++captured;
            }
            if (h->recorded + format.blockAlign > h->length) returnFront();
        }
        captured = std::max(captured, target);  // with no block queued, the sound is lost
    }
    // Call with the lock held and the queue not empty. The block may be only partly filled, as
    // after a reset; recorded tells how much of it holds sound.
    void returnFront() {
        WaveHeader* h = queue.front();
        queue.pop_front();
        h->flags = (h->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        done.push_back(h);
        signal.notify_all();
    }
    // The callback thread: hands back each done block, outside the lock.
    void run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            signal.wait(guard, [this] { return quit || !done.empty(); });
            // Reached with nothing done only when quit is set, so blocks that were finished before
            // the close are still handed back first.
            if (done.empty()) return;
            WaveHeader* h = done.front();
            done.pop_front();
            // The callback may queue the block again through WaveInAddBuffer, which takes this
            // same lock and would block for ever if it were still held.
            guard.unlock();
            callback(this, kWaveInData, context, h);
            guard.lock();
        }
    }
};

namespace {

// Block handling both kinds of device share.
template <typename Device>
WaveResult Prepare(Device* device, WaveHeader* header) {
    if (!device) return WaveResult::InvalidHandle;
    if (!header || !header->data) return WaveResult::InvalidParam;
    if (Faults().prepareRefused) return WaveResult::NoMemory;
    std::lock_guard<std::mutex> guard(device->lock);
    // Preparing only sets this flag, which Queue asks for before it accepts the block.
    header->flags |= kWaveHeaderPrepared;
    return WaveResult::Ok;
}

template <typename Device>
WaveResult Unprepare(Device* device, WaveHeader* header) {
    if (!device) return WaveResult::InvalidHandle;
    if (!header) return WaveResult::InvalidParam;
    std::lock_guard<std::mutex> guard(device->lock);
    // While queued, the header is still in use by the device. The caller must wait for it to be
    // done or reset the device before unpreparing and freeing it.
    if (header->flags & kWaveHeaderInQueue) return WaveResult::StillPlaying;
    header->flags &= ~kWaveHeaderPrepared;
    return WaveResult::Ok;
}

// A wave-in block starts empty.
template <typename Device>
WaveResult Queue(Device* device, WaveHeader* header, bool empty) {
    if (!device) return WaveResult::InvalidHandle;
    if (!header) return WaveResult::InvalidParam;
    std::lock_guard<std::mutex> guard(device->lock);
    if (!(header->flags & kWaveHeaderPrepared)) return WaveResult::Unprepared;
    // Without this, a header queued twice would sit in the deque twice and still be reachable
    // there after its first return.
    if (header->flags & kWaveHeaderInQueue) return WaveResult::StillPlaying;
    // The tick writes from recorded onwards, so a block used again would otherwise count as full
    // already.
    if (empty) header->recorded = 0;
    // Both flags change together under the lock, so the device does not find a queued block that
    // is still marked done.
    header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
    device->queue.push_back(header);
    return WaveResult::Ok;
}

}  // namespace

u32 WaveOutCount() {
    return AudioGetWaveOutCount();
}

WaveResult WaveOutProductName(u32 device, char* name, u32 length) {
    return ProductName(device, WaveOutCount(), "Output", name, length);
}

WaveResult WaveOutOpen(WaveOut** out, u32 device, const WaveFormat& format) {
    if (!out) return WaveResult::InvalidParam;
    *out = nullptr;
    if (Mapped(device) >= WaveOutCount()) return WaveResult::BadDevice;
    const WaveFaults faults = Faults();
    if (faults.allocated) return WaveResult::Allocated;
    const AudioFaults host = AudioGetFaults();
    // Without a channel count in the host's switches, the limit is stereo.
    if (!FormatValid(format, host.mixChannels ? host.mixChannels : 2)) return WaveResult::BadFormat;
    for (const WaveFaults::Refused& r : faults.refusedFormats) {
        if (r.bits == format.bits && r.isFloat == IsFloat(format) && r.channels == format.channels) {
            return WaveResult::BadFormat;
        }
    }
    auto device_ = std::make_unique<WaveOut>();
    device_->format = format;
    // The endpoint must exist before the timer starts, because the first pump may run at once and
    // reads its format.
    AudioFaceOutputOpen(&device_->out);
    device_->timer = AudioTimerStartForHost(kPumpPeriodMs, [](u32, void* d) { static_cast<WaveOut*>(d)->pump(); },
                                            device_.get());
    // The device is still held by the unique_ptr here, so the early return frees it along with its
    // endpoint and sink.
    if (!device_->timer) return WaveResult::Error;
    *out = device_.release();
    return WaveResult::Ok;
}

WaveResult WaveOutPrepare(WaveOut* device, WaveHeader* header) {
    return Prepare(device, header);
}

WaveResult WaveOutUnprepare(WaveOut* device, WaveHeader* header) {
    return Unprepare(device, header);
}

WaveResult WaveOutWrite(WaveOut* device, WaveHeader* header) {
    return Queue(device, header, false);
}

WaveResult WaveOutReset(WaveOut* device) {
    if (!device) return WaveResult::InvalidHandle;
    // Holding the lock keeps a pump from mixing a block while it is being finished. Looping blocks
    // end here too.
    std::lock_guard<std::mutex> guard(device->lock);
    while (!device->queue.empty()) device->finishFront();
    device->framesRead = 0;
    return WaveResult::Ok;
}

WaveResult WaveOutPositionBytes(WaveOut* device, u64* bytes) {
    if (!device) return WaveResult::InvalidHandle;
    if (!bytes) return WaveResult::InvalidParam;
    std::lock_guard<std::mutex> guard(device->lock);
    // What the device has taken from its blocks: the writer fills only what
    // lies behind this, so the device never reads a block while it is written.
    *bytes = device->framesRead * device->format.blockAlign;
    return WaveResult::Ok;
}

WaveResult WaveOutClose(WaveOut* device) {
    if (!device) return WaveResult::InvalidHandle;
    {
        // The lock is let go before the timer is killed: the kill waits for a running pump, and
        // that pump may be waiting for this lock.
        std::lock_guard<std::mutex> guard(device->lock);
        if (!device->queue.empty()) return WaveResult::StillPlaying;
    }
    // The kill returns once a running pump has ended.
    AudioTimerKill(device->timer);
    delete device;
    return WaveResult::Ok;
}

AudioEndpoint* WaveOutEndpoint(WaveOut* device) {
    // The device keeps ownership, so the pointer is good only until WaveOutClose.
    return device ? device->out.endpoint.get() : nullptr;
}

AudioMemorySink* WaveOutMemorySink(WaveOut* device) {
    return device ? device->out.memorySink.get() : nullptr;
}

u32 WaveInCount() {
    return AudioGetWaveInCount();
}

WaveResult WaveInProductName(u32 device, char* name, u32 length) {
    return ProductName(device, WaveInCount(), "Input", name, length);
}

WaveResult WaveInOpen(WaveIn** out, u32 device, const WaveFormat& format, WaveInCallback callback, void* context) {
    if (!out || !callback) return WaveResult::InvalidParam;
    *out = nullptr;
    if (Mapped(device) >= WaveInCount()) return WaveResult::BadDevice;
    if (Faults().allocated) return WaveResult::Allocated;
    if (!FormatValid(format, 8)) return WaveResult::BadFormat;
    auto* d = new WaveIn;
    d->format = format;
    d->callback = callback;
    d->context = context;
    // The timer comes before the thread so that a failure can simply delete the device; destroying
    // a running, unjoined std::thread would end the process. Ticks that arrive early do nothing,
    // as the device has not started.
    d->timer = AudioTimerStartForHost(kPumpPeriodMs, [](u32, void* p) { static_cast<WaveIn*>(p)->tick(); }, d);
    if (!d->timer) {
        delete d;
        return WaveResult::Error;
    }
    d->thread = std::thread([d] { d->run(); });
    *out = d;
    return WaveResult::Ok;
}

WaveResult WaveInPrepare(WaveIn* device, WaveHeader* header) {
    return Prepare(device, header);
}

WaveResult WaveInUnprepare(WaveIn* device, WaveHeader* header) {
    return Unprepare(device, header);
}

WaveResult WaveInAddBuffer(WaveIn* device, WaveHeader* header) {
    return Queue(device, header, true);
}

WaveResult WaveInStart(WaveIn* device) {
    if (!device) return WaveResult::InvalidHandle;
    if (Faults().inStartRefused) return WaveResult::Error;
    std::lock_guard<std::mutex> guard(device->lock);
    // Starting a running device changes nothing; resetting the start time here would break the
    // count of captured frames.
    if (!device->started) {
        device->started = true;
        device->startUs = AudioClockProcess().nowUs();
        device->captured = 0;
    }
    return WaveResult::Ok;
}

// Returns the blocks through the callback thread, so the callbacks may come after this function
// has returned. A later start counts time and frames from zero again.
WaveResult WaveInReset(WaveIn* device) {
    if (!device) return WaveResult::InvalidHandle;
    std::lock_guard<std::mutex> guard(device->lock);
    device->started = false;
    while (!device->queue.empty()) device->returnFront();
    return WaveResult::Ok;
}

// Needs an empty queue, so a device with blocks waiting must be reset first. Call it from outside
// the callback, since it joins the thread the callback runs on.
WaveResult WaveInClose(WaveIn* device) {
    if (!device) return WaveResult::InvalidHandle;
    {
        std::lock_guard<std::mutex> guard(device->lock);
        if (!device->queue.empty()) return WaveResult::StillPlaying;
    }
    // Killed first and without the lock, which a running tick needs to finish. After it no tick
    // can add to done, so the thread can empty that list and end.
    AudioTimerKill(device->timer);
    {
        std::lock_guard<std::mutex> guard(device->lock);
        device->quit = true;
        device->signal.notify_all();
    }
    // The thread hands back what is done, then ends: no callback runs after this.
    device->thread.join();
    delete device;
    return WaveResult::Ok;
}

// Replaces the whole set at once. Devices that are already open see the new switches on their next
// call that checks them.
void WaveSetFaults(const WaveFaults& faults) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    s_faults = faults;
}

}  // namespace host
