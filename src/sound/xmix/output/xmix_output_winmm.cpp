// The WinMM output over the audio host's wave-device face.

#include "sound/xmix/output/xmix_output_winmm.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "host/audio/HostAudioWinmm.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"
#include "sound/xmix/xmix_thread.h"

namespace {

// Plays by looping one buffer without end, and records into a ring of short blocks that the device
// fills in turn. Init opens the device and prepares the buffer; Start runs the software mixer and
// queues the buffer once, while Lock and GetPosition work on places inside it. For recording, the
// device's callback only counts filled blocks and wakes the record thread, which puts blocks back
// into the queue. The two share the counters and the recording flag through atomic_ref, and a lock
// keeps the callback from waking a thread that RecordStop is about to end.
const char kSrc[] = "xmix_output_winmm";

// The device's callback wakes the record thread only under this lock while
// recording, so that a stop can end the thread after clearing the flag.
std::mutex s_wakeLock;

// With blocks of 5 ms the ring holds about half a second.
constexpr u32 kRecordBlocks = 100;

// The device works on the headers while they are queued, so this state must stay where it is
// during play and recording.
struct WinmmOutput {
    // Playback.
    host::WaveOut* waveOut;
    u8 comInitialised;
    u8 playing;
    u8* buffer;
    u32 bufferBytes;
    s32 headerCount;  // always 1
    host::WaveHeader header;
    // Recording.
    host::WaveIn* waveIn;
    u8 recording;  // read by the device's callback thread
    // Header i stands for block i of the ring throughout.
    host::WaveHeader recordHeaders[kRecordBlocks];
    u8* ring;
    u32 blockBytes;
    u32 blockAlign;
    u32 filled;     // raised by the device's callback, read through atomic_ref
    // Counts on past the ring's length, as filled does; the remainder by kRecordBlocks gives the
    // block.
    u32 processed;  // raised by the record thread
    XMixThread* recordThread;
};

// The two sizes must belong to the same types that OutputWinMm describes the output with.
WinmmOutput* Data(OutputState* state) {
    return static_cast<WinmmOutput*>(XMixOutputPluginData(state, sizeof(OutputPolled), sizeof(WinmmOutput)));
}

std::atomic_ref<u32> Filled(WinmmOutput* w) {
    return std::atomic_ref<u32>(w->filled);
}
std::atomic_ref<u32> Processed(WinmmOutput* w) {
    return std::atomic_ref<u32>(w->processed);
}
std::atomic_ref<u8> Recording(WinmmOutput* w) {
    return std::atomic_ref<u8>(w->recording);
}

// A negative index leaves the choice of device to the system's mapper.
u32 Device(s32 index) {
    return index < 0 ? host::kWaveMapper : u32(index);
}

// PCM up to 16 bits and 2 channels, the extensible form otherwise.
host::WaveFormat MakeFormat(u32 format, s32 channels, u32 rate, bool extensible) {
    u32 bits = 0;
    XMixGetBitsFromFormat(format, &bits);
    host::WaveFormat f;
    f.channels = u16(channels);
    f.bits = u16(bits);
    f.rate = rate;
    // Bytes of one frame: 16-bit stereo gives 4, which at 44100 Hz makes 176400 bytes a second.
    f.blockAlign = u16(bits * u32(channels) / 8);
    f.bytesPerSecond = u32(f.blockAlign) * rate;
    if (extensible || bits > 16 || channels > 2) {
        f.tag = host::kWaveFormatExtensible;
        // The size of the fields that the extensible form adds to the plain one.
        f.extraSize = 22;
        f.validBits = u16(bits);
        f.channelMask = 0;
        f.subFormatFloat = format == kXMixFormatFloat;
    }
    return f;
}

XMixResult GetDriverCount(OutputState*, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    *count = s32(host::WaveOutCount());
    return kXMixOk;
}

// With no room for a name the call succeeds at once, without checking the index.
XMixResult GetDriverName(OutputState*, s32 index, char* name, s32 length) {
    if (!name || length <= 0) return kXMixOk;
    char product[32] = {};
    if (host::WaveOutProductName(Device(index), product, sizeof(product)) != host::WaveResult::Ok) {
        return kXMixErrInvalidParam;
    }
    std::strncpy(name, product, size_t(length - 1));
    // strncpy writes no terminator when the name fills the room.
    name[length - 1] = '\0';
    return kXMixOk;
}

// Finds out what the device takes by opening it at 44100 Hz in one format after another and
// closing it again. A failed open, for whatever reason, just leaves its bit clear: a device that
// opens only in 8-bit and 16-bit stereo gives 0x18.
XMixResult GetDriverCaps(OutputState*, s32 index, u32* caps) {
    static const struct {
        u32 format;
        s32 channels;
        u32 bit;
    } kProbes[] = {{kXMixFormatPcm16, 8, 0x4},  {kXMixFormatPcm8, 2, 0x8},  {kXMixFormatPcm16, 2, 0x10},
                   {kXMixFormatPcm24, 2, 0x20}, {kXMixFormatPcm32, 2, 0x40}, {kXMixFormatFloat, 2, 0x80}};
    u32 c = 0;
    for (const auto& p : kProbes) {
        host::WaveOut* device = nullptr;
        if (host::WaveOutOpen(&device, Device(index), MakeFormat(p.format, p.channels, 44100, false)) ==
            host::WaveResult::Ok) {
            c |= p.bit;
            host::WaveOutClose(device);
        }
    }
    if (caps) *caps = c;
    return kXMixOk;
}

// Serves as the way out of a half-done Init too, so it checks for each part before releasing it.
XMixResult Close(OutputState* state) {
    WinmmOutput* w = Data(state);
    if (!w) return kXMixOk;
    w->playing = 0;
    if (w->waveOut) {
        // The reset takes the looping buffer back from the device. Until then it is still queued
        // and can be neither unprepared nor freed.
        host::WaveOutReset(w->waveOut);
        host::WaveOutUnprepare(w->waveOut, &w->header);
    }
    w->header = {};
    if (w->buffer) XMixMemFree(w->buffer, kSrc, __LINE__, 0);
    w->buffer = nullptr;
    w->bufferBytes = 0;
    if (w->waveOut) host::WaveOutClose(w->waveOut);
    w->waveOut = nullptr;
    return kXMixOk;
}

// A refused open leaves nothing to undo; once the device is stored, a failure goes through Close.
XMixResult Init(OutputState* state, s32 driver, u32, s32* rate, s32 channels, u32* format, u32 blockLength,
                s32 blockCount, void*) {
    WinmmOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    if (!rate || !format || channels < 1 || blockLength == 0 || blockCount <= 0) return kXMixErrInvalidParam;
    w->comInitialised = 1;
    host::WaveOut* device = nullptr;
    switch (host::WaveOutOpen(&device, Device(driver), MakeFormat(*format, channels, u32(*rate), false))) {
    case host::WaveResult::Ok: break;
    case host::WaveResult::BadFormat: return kXMixErrFormat;
    case host::WaveResult::Allocated: return kXMixErrOutputCooperative;
    default: return kXMixErrOutputInit;
    }
    w->waveOut = device;
    u32 bytes = 0;
    // One buffer holds all the blocks: 4 of 1024 samples in 16-bit stereo make 16384 bytes.
    XMixGetBytesFromSamples(blockLength * u32(blockCount), &bytes, channels, *format);
    w->buffer = static_cast<u8*>(XMixMemCalloc(bytes, kSrc, __LINE__, 0));
    if (!w->buffer) {
        Close(state);
        return kXMixErrMemory;
    }
    w->bufferBytes = bytes;
    w->headerCount = 1;
    w->header = {};
    w->header.data = w->buffer;
    w->header.length = bytes;
    // A single header both begins and ends the loop, so the device repeats this buffer without
    // being fed again.
    w->header.flags = host::kWaveHeaderBeginLoop | host::kWaveHeaderEndLoop;
    w->header.loops = 0xFFFFFFFF;
    if (host::WaveOutPrepare(device, &w->header) != host::WaveResult::Ok) {
        Close(state);
        return kXMixErrOutputCreateBuffer;
    }
    return kXMixOk;
}

XMixResult GetHandle(OutputState* state, void** handle) {
    return XMixOutputGetHandle(Data(state), &WinmmOutput::waveOut, handle);
}

// Gives the place within the looping buffer in samples, not the time played. In 16-bit stereo with
// a buffer of 16384 bytes, 100000 bytes played leave 1696 in the buffer, which is sample 424.
XMixResult GetPosition(OutputState* state, u32* position) {
    WinmmOutput* w = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!position || !w || !output || !w->waveOut || !w->bufferBytes) return kXMixErrInvalidParam;
    u64 bytes = 0;
    if (host::WaveOutPositionBytes(w->waveOut, &bytes) != host::WaveResult::Ok) return kXMixErrOutputDriverCall;
    // Within the looping block before narrowing: hours of play never wrap 32 bits.
    const u32 inBuffer = u32(bytes % w->bufferBytes);
    u32 format = 0;
    s32 channels = 0;
    XMixSystemGetSoftwareFormat(output->system, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    u32 bits = 0;
    XMixGetBitsFromFormat(format, &bits);
    if (bits == 0 || channels < 1) return kXMixErrFormat;
    *position = u32(u64(inBuffer) * 8 / bits / u32(channels));
    return kXMixOk;
}

XMixResult Lock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    WinmmOutput* w = Data(state);
    if (!w || !w->buffer || !p1 || !p2 || !l1 || !l2) return kXMixErrInvalidParam;
    // An offset past the end wraps round and the length is cut to one buffer, so the split needs
    // two pieces at most.
    XMixRingSplit(w->buffer, w->bufferBytes, offset % w->bufferBytes, std::min(length, w->bufferBytes), p1, p2, l1,
                  l2);
    return kXMixOk;
}

XMixResult Start(OutputState* state) {
    WinmmOutput* w = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!w || !output || !w->waveOut) return kXMixErrUninitialised;
    XMixResult r = XMixSoftwareMixerStart(static_cast<OutputPolled*>(output));
    if (r != kXMixOk) return r;
    w->playing = 1;
    // Queued once; the loop flags keep it playing until the device is reset.
    if (host::WaveOutWrite(w->waveOut, &w->header) != host::WaveResult::Ok) {
        w->playing = 0;
        return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}

XMixResult Stop(OutputState* state) {
    WinmmOutput* w = Data(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!w || !output) return kXMixErrUninitialised;
    XMixResult r = XMixSoftwareMixerStop(static_cast<OutputPolled*>(output));
    w->playing = 0;
    // The header stays prepared after the reset, so Start can queue it again without another Init.
    if (w->waveOut) host::WaveOutReset(w->waveOut);
    return r;
}

XMixResult RecordDriverCount(OutputState*, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    *count = s32(host::WaveInCount());
    return kXMixOk;
}

// Reads only the product name; the GUID is left unwritten.
XMixResult RecordDriverInfo(OutputState*, s32 index, char* name, s32 length, XMixGuid*) {
    if (!name || length <= 0) return kXMixOk;
    char product[32] = {};
    if (host::WaveInProductName(Device(index), product, sizeof(product)) != host::WaveResult::Ok) {
        return kXMixErrInvalidParam;
    }
    std::strncpy(name, product, size_t(length - 1));
    name[length - 1] = '\0';
    return kXMixOk;
}

// Counts a filled block and wakes the record thread; nothing else runs here.
void WaveInDone(host::WaveIn*, u32 message, void* context, host::WaveHeader*) {
    auto* w = static_cast<WinmmOutput*>(context);
    if (message != host::kWaveInData) return;
    // The flag is tested and the thread woken under one hold of the lock, so RecordStop cannot
    // clear the flag and destroy the thread in between. Requeuing is left to the thread, since
    // wave functions must not be called from the device's callback.
    std::lock_guard<std::mutex> guard(s_wakeLock);
    if (!Recording(w).load()) return;
    Filled(w).fetch_add(1);
    XMixThreadWake(w->recordThread, 0);
}

// Leaves the block just filled to be read and queues the one before it again.
int RecordThreadPass(void* data) {
    auto* w = static_cast<WinmmOutput*>(data);
    // Several blocks may have been filled before the thread gets to run, so one pass catches up
    // with all of them. A cleared flag breaks it off early.
    while (Recording(w).load() && Processed(w).load() < Filled(w).load()) {
        const u32 block = Processed(w).load() % kRecordBlocks;
        host::WaveInUnprepare(w->waveIn, &w->recordHeaders[block]);
        // The block just filled stays out of the queue until the next one is full, which gives
        // readers time before it is written over. For block 0 the one before is block 99, which
        // RecordStart held back.
        host::WaveHeader* before = &w->recordHeaders[block == 0 ? kRecordBlocks - 1 : block - 1];
        host::WaveInPrepare(w->waveIn, before);
        host::WaveInAddBuffer(w->waveIn, before);
        // Raised last; this is also what moves the position RecordGetPosition reports.
        Processed(w).fetch_add(1);
    }
    return 0;
}

// The recording flag must be cleared first, or the callback could wake a thread that is being
// destroyed. The object was built by placement new in memory from XMixMemCalloc, so its destructor
// is called by hand before the memory is freed.
void FreeRecordThread(WinmmOutput* w) {
    if (!w->recordThread) return;
    XMixThreadDestroy(w->recordThread);
    w->recordThread->~XMixThread();
    XMixMemFree(w->recordThread, kSrc, __LINE__, 0);
    w->recordThread = nullptr;
}

// Takes things down in a fixed order: flag, thread, device, ring. Each part is checked for, so
// RecordStart can call this from whatever stage it has reached.
XMixResult RecordStop(OutputState* state) {
    WinmmOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    {
        std::lock_guard<std::mutex> guard(s_wakeLock);
        Recording(w).store(0);
    }
    // No callback wakes the thread from here; what it queued last, the reset returns.
    FreeRecordThread(w);
    if (w->waveIn) {
        host::WaveInReset(w->waveIn);
        // Returns once the device's callback can no longer run.
        host::WaveInClose(w->waveIn);
        w->waveIn = nullptr;
    }
    for (host::WaveHeader& h : w->recordHeaders) {
        h.flags &= ~host::kWaveHeaderPrepared;
        h.spare = 0;
    }
    // Freed only after the close, because the queued headers point into the ring.
    if (w->ring) XMixMemFree(w->ring, kSrc, __LINE__, 0);
    w->ring = nullptr;
    // With a zero here RecordLock refuses every offset and RecordGetPosition gives 0 until the
    // next start.
    w->blockBytes = 0;
    return kXMixOk;
}

XMixResult RecordStart(OutputState* state, s32 driver, XMixSoundObject* sound, bool) {
    WinmmOutput* w = Data(state);
    if (!w) return kXMixErrUninitialised;
    if (!sound || sound->length == 0) return kXMixErrInvalidParam;
    if (w->waveIn) RecordStop(state);
    const u32 rate = u32(sound->defaultFrequency);
    const host::WaveFormat format = MakeFormat(sound->format, sound->channels, rate, true);
    if (format.blockAlign == 0) return kXMixErrFormat;
    // At 44100 Hz this is 220 frames. Below 200 Hz it comes to 0, which the check on blockBytes
    // turns down.
    const u32 frames = rate * 5 / 1000;  // 5 ms
    w->blockAlign = format.blockAlign;
    w->blockBytes = frames * format.blockAlign;
    if (w->blockBytes == 0) return kXMixErrInvalidParam;
    host::WaveIn* device = nullptr;
    switch (host::WaveInOpen(&device, Device(driver), format, WaveInDone, w)) {
    case host::WaveResult::Ok: break;
    case host::WaveResult::Allocated: return kXMixErrOutputCooperative;
    case host::WaveResult::BadFormat: return kXMixErrOutputFormat;
    default: return kXMixErrOutputCreateBuffer;
    }
    w->waveIn = device;
    // In 16-bit mono at 44100 Hz, 100 blocks of 440 bytes make 44000.
    w->ring = static_cast<u8*>(XMixMemCalloc(kRecordBlocks * w->blockBytes, kSrc, __LINE__, 0));
    if (!w->ring) {
        RecordStop(state);
        return kXMixErrMemory;
    }
    for (u32 i = 0; i < kRecordBlocks; ++i) {
        host::WaveHeader& h = w->recordHeaders[i];
        h = {};
        h.data = w->ring + size_t(i) * w->blockBytes;
        h.length = w->blockBytes;
        h.recorded = w->blockBytes;
        h.user = i;
    }
    // Leaves the last block out of the queue. RecordThreadPass queues it when block 0 is full, and
    // from then on one block is held back for reading.
    for (u32 i = 0; i + 1 < kRecordBlocks; ++i) {
        if (host::WaveInPrepare(device, &w->recordHeaders[i]) != host::WaveResult::Ok ||
            host::WaveInAddBuffer(device, &w->recordHeaders[i]) != host::WaveResult::Ok) {
            RecordStop(state);
            return kXMixErrOutputCreateBuffer;
        }
    }
    // The counts are cleared before the flag goes up, and the device is started last, so the first
    // callback finds the counts, the flag and the thread ready.
    Filled(w).store(0);
    Processed(w).store(0);
    Recording(w).store(1);
    void* block = XMixMemCalloc(sizeof(XMixThread), kSrc, __LINE__, 0);
    if (!block) {
        RecordStop(state);
        return kXMixErrMemory;
    }
    // Stored before the thread is created, so that RecordStop also frees the object when the
    // creation fails.
    w->recordThread = new (block) XMixThread();
    XMixResult r = XMixThreadCreate(w->recordThread, "XMix Record thread", RecordThreadPass, w, 1, 0, 0, true, 0);
    if (r != kXMixOk) {
        RecordStop(state);
        return r;
    }
    if (host::WaveInStart(device) != host::WaveResult::Ok) {
        RecordStop(state);
        return kXMixErrRecord;
    }
    return kXMixOk;
}

// Counts in frames and moves by whole blocks: after 205 blocks of 440 bytes with frames of 2
// bytes, the place is block 5, frame 1100.
XMixResult RecordGetPosition(OutputState* state, u32* position) {
    WinmmOutput* w = Data(state);
    if (!position || !w) return kXMixErrInvalidParam;
    if (w->blockAlign == 0) return kXMixErrInternal;
    *position = Processed(w).load() % kRecordBlocks * w->blockBytes / w->blockAlign;
    return kXMixOk;
}

XMixResult RecordLock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    WinmmOutput* w = Data(state);
    if (!w || !p1 || !p2 || !l1 || !l2) return kXMixErrInvalidParam;
    const u32 ringBytes = kRecordBlocks * w->blockBytes;
    if (!w->ring || offset >= ringBytes) {
        *p1 = *p2 = nullptr;
        *l1 = *l2 = 0;
        return kXMixErrInvalidParam;
    }
    // As in Lock, a length cut to one ring leaves two pieces at most; the offset is refused above
    // instead of being wrapped.
    XMixRingSplit(w->ring, ringBytes, offset, std::min(length, ringBytes), p1, p2, l1, l2);
    return kXMixOk;
}

// RecordLock only points into the ring, so there is nothing to give back.
XMixResult RecordUnlock(OutputState*, void*, void*, u32, u32) {
    return kXMixOk;
}

}  // namespace

// The output keeps ownership: the pointer is good until Close and must not be closed by the
// caller.
host::WaveOut* WinMmGetDevice(OutputState* state) {
    WinmmOutput* w = Data(state);
    return w ? w->waveOut : nullptr;
}

// The counts are loaded one after the other, so either may move in between and the pair is no
// exact snapshot.
void WinMmGetRecordCounts(OutputState* state, u32* filled, u32* processed) {
    WinmmOutput* w = Data(state);
    if (filled) *filled = w ? Filled(w).load() : 0;
    if (processed) *processed = w ? Processed(w).load() : 0;
}

// Fills in the same static record on each call and returns the same pointer.
OutputDescription* OutputWinMm() {
    static OutputDescription record;
    XMixOutputDescribe<OutputPolled, WinmmOutput>(&record, "XMix WinMM Output", 1, kXMixOutputWinMm);
    XMixOutputDescribeDriver(&record, GetDriverCount, GetDriverName, GetDriverCaps, Init, Close, GetHandle);
    record.getPosition = GetPosition;
    record.lock = Lock;
    record.start = Start;
    record.stop = Stop;
    // The null stands for the capability query, which recording does not offer here.
    XMixOutputDescribeRecording(&record, RecordDriverCount, RecordDriverInfo, nullptr, RecordStart, RecordStop,
                                RecordGetPosition, RecordLock, RecordUnlock);
    return &record;
}
