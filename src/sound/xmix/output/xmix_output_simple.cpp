// The outputs that need no device: no sound at the pace of the clock, no
// sound as fast as updates come, and a RIFF/WAVE file writer.

#include <cstdio>
#include <cstring>

#include "base/rtl/Log.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Supplies three output records whose callbacks the mixer calls through function pointers. Init
// allocates a private data block and hangs it on state->pluginData; the later callbacks fetch it
// from there, and close frees it and nulls the pointer. The two non-real-time outputs pull one
// block from the mixer on each update, while the clock-paced one has no update and instead exposes
// a ring buffer through position, lock and unlock. The file writer also needs start before update
// and stop before close, because start opens the file and stop writes the final sizes into its
// header.
const char kSrc[] = "xmix_output_simple";
constexpr u32 kCapsSimple = 0xFC;

struct NoSoundNrtData {
    u32 blockLength;
    void* block;
};

// The ring that lock hands out, with the sample rate that turns clock time into a position.
struct NoSoundData {
    u32 bufferBytes;
    u8* buffer;
    s32 rate;
};

// The cast is unchecked, so T must be the type that the same output's init stored. The result is
// null before init and after close, and callers test for that.
template <typename T>
T* Data(OutputState* state) {
    return state ? static_cast<T*>(state->pluginData) : nullptr;
}

XMixSystemObject* SystemOf(OutputState* state) {
    XMixOutputObject* output = XMixOutputFromState(state);
    return output ? output->system : nullptr;
}

// strncpy leaves no terminator when the text fills the buffer, so the last byte is forced to zero.
// With nameLength 8, "NoSound Driver" becomes "NoSound". A missing or zero-sized buffer counts as
// success.
XMixResult CopyName(const char* text, char* name, s32 nameLength) {
    if (!name || nameLength <= 0) return kXMixOk;
    std::strncpy(name, text, size_t(nameLength));
    name[nameLength - 1] = '\0';
    return kXMixOk;
}

XMixResult DriverCount(OutputState*, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    *count = 1;
    return kXMixOk;
}

XMixResult DriverCaps(OutputState*, s32, u32* caps) {
    // ORed in, so bits the caller has already set survive.
    if (caps) *caps |= kCapsSimple;
    return kXMixOk;
}

XMixResult NoSoundName(OutputState*, s32, char* name, s32 nameLength) {
    return CopyName("NoSound Driver", name, nameLength);
}

XMixResult WavName(OutputState*, s32, char* name, s32 nameLength) {
    return CopyName("xmixoutput.wav", name, nameLength);
}

// No sound, non-real-time.
XMixResult NrtInit(OutputState* state, s32, u32, s32*, s32, u32*, u32 blockLength, s32, void*) {
    XMixSystemObject* system = SystemOf(state);
    if (!system) return kXMixErrUninitialised;
    u32 format = 0;
    s32 channels = 0;
    // The block is sized from the system's software format, not from the init arguments, because
    // readFromMixer fills it with the system's own mix.
    XMixSystemGetSoftwareFormat(system, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    auto* data = static_cast<NoSoundNrtData*>(XMixMemCalloc(sizeof(NoSoundNrtData), kSrc, __LINE__, 0));
    if (!data) return kXMixErrMemory;
    // Stored before the second allocation, so that close can still find and free this data if the
    // block can't be had.
    state->pluginData = data;
    data->blockLength = blockLength;
    u32 bytes = 0;
    XMixGetBytesFromSamples(blockLength, &bytes, channels, format);
    data->block = XMixMemCalloc(bytes, kSrc, __LINE__, 0);
    return data->block ? kXMixOk : kXMixErrMemory;
}

XMixResult NrtUpdate(OutputState* state) {
    NoSoundNrtData* data = Data<NoSoundNrtData>(state);
    if (!data || !data->block) return kXMixOk;
    // Reading is what drives the mix forward; the samples are dropped and the next update
    // overwrites them.
    state->readFromMixer(state, data->block, data->blockLength);
    return kXMixOk;
}

XMixResult NrtClose(OutputState* state) {
    NoSoundNrtData* data = Data<NoSoundNrtData>(state);
    if (!data) return kXMixOk;
    XMixMemFree(data->block, kSrc, __LINE__, 0);
    XMixMemFree(data, kSrc, __LINE__, 0);
    state->pluginData = nullptr;
    return kXMixOk;
}

// No sound, at the pace of the clock.
XMixResult NoSoundInit(OutputState* state, s32, u32, s32* rate, s32 channels, u32* format, u32 blockLength,
                       s32 blockCount, void*) {
    auto* data = static_cast<NoSoundData*>(XMixMemCalloc(sizeof(NoSoundData), kSrc, __LINE__, 0));
    if (!data) return kXMixErrMemory;
    state->pluginData = data;
    data->rate = rate ? *rate : 48000;
    u32 bytes = 0;
    // The ring holds blockCount blocks: 1024 samples by 4 blocks is room for 4096 samples. A
    // negative count is taken as 0 before the unsigned multiply.
    XMixGetBytesFromSamples(blockLength * u32(blockCount > 0 ? blockCount : 0), &bytes, channels,
                            format ? *format : kXMixFormatPcm16);
    data->buffer = static_cast<u8*>(XMixMemCalloc(bytes, kSrc, __LINE__, 0));
    if (!data->buffer) return kXMixErrMemory;
    // Set last: while it is 0, lock refuses the buffer, which also keeps its modulo from dividing
    // by zero.
    data->bufferBytes = bytes;
    return kXMixOk;
}

XMixResult NoSoundClose(OutputState* state) {
    NoSoundData* data = Data<NoSoundData>(state);
    if (!data) return kXMixOk;
    XMixMemFree(data->buffer, kSrc, __LINE__, 0);
    XMixMemFree(data, kSrc, __LINE__, 0);
    state->pluginData = nullptr;
    return kXMixOk;
}

XMixResult NoSoundGetPosition(OutputState* state, u32* position) {
    NoSoundData* data = Data<NoSoundData>(state);
    if (!data || !position) return kXMixErrInvalidParam;
    // The audio host's clock stands in for the millisecond clock.
    u64 ms = host::AudioClockProcess().nowMs();
    *position = u32(u64(data->rate) * ms / 1000);
    return kXMixOk;
}

// Offset and length are in bytes. A range that runs past the end is split in two: with a 4096-byte
// ring, offset 5000 becomes 904, and a length of 3500 gives 3192 bytes at 904 and 308 at the
// start.
XMixResult NoSoundLock(OutputState* state, u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1,
                       u32* len2) {
    NoSoundData* data = Data<NoSoundData>(state);
    if (!data || !data->buffer || data->bufferBytes == 0 || !ptr1 || !ptr2 || !len1 || !len2) {
        return kXMixErrInvalidParam;
    }
    offset %= data->bufferBytes;
    *ptr1 = data->buffer + offset;
    if (u64(offset) + length > data->bufferBytes) {
        *len1 = data->bufferBytes - offset;
        *ptr2 = data->buffer;
        *len2 = u32(u64(offset) + length - data->bufferBytes);
        // A length beyond the ring's size could otherwise make the second part run past the
        // buffer.
        if (*len2 > data->bufferBytes) *len2 = data->bufferBytes;
    } else {
        *len1 = length;
        *ptr2 = nullptr;
        *len2 = 0;
    }
    return kXMixOk;
}

XMixResult NoSoundUnlock(OutputState*, void*, void*, u32, u32) {
    return kXMixOk;
}

// The WAV file writer.
XMixResult WavWriteHeader(XMixWavWriterData* data) {
    if (!data->file) return kXMixErrInvalidParam;
    u8 header[kXMixWavHeaderBytes];
    XMixWavWriterMakeHeader(header, data->format, data->channels, data->rate, data->bits, data->dataBytes);
    if (std::fseek(data->file, 0, SEEK_SET) != 0) return kXMixErrFileBad;
    if (std::fwrite(header, 1, sizeof(header), data->file) != sizeof(header)) return kXMixErrFileBad;
    return std::fseek(data->file, 0, SEEK_END) == 0 ? kXMixOk : kXMixErrFileBad;
}

XMixResult WavInit(OutputState* state, s32, u32, s32*, s32, u32*, u32 blockLength, s32, void* extraDriverData) {
    XMixSystemObject* system = SystemOf(state);
    if (!system) return kXMixErrUninitialised;
    auto* data = static_cast<XMixWavWriterData*>(XMixMemCalloc(sizeof(XMixWavWriterData), kSrc, __LINE__, 0));
    if (!data) return kXMixErrMemory;
    state->pluginData = data;
    XMixSystemGetSoftwareFormat(system, &data->rate, &data->format, &data->channels, nullptr, nullptr, &data->bits);
    data->blockLength = blockLength;
    XMixGetBytesFromSamples(blockLength, &data->blockBytes, data->channels, data->format);
    data->block = XMixMemCalloc(data->blockBytes, kSrc, __LINE__, 0);
    if (!data->block) return kXMixErrMemory;
    // The extra driver data is read as a file name. It is copied, and cut to fit if too long; the
    // file itself isn't opened until start.
    const char* name = extraDriverData ? static_cast<const char*>(extraDriverData) : "xmixoutput.wav";
    std::strncpy(data->fileName, name, kXMixWavNameLength);
    data->fileName[kXMixWavNameLength - 1] = '\0';
    return kXMixOk;
}

XMixResult WavStart(OutputState* state) {
    XMixWavWriterData* data = Data<XMixWavWriterData>(state);
    if (!data) return kXMixErrInvalidParam;
    // "wb" empties an existing file, so starting again after a stop begins the recording afresh.
    data->file = std::fopen(data->fileName, "wb");
    if (!data->file) return kXMixErrFileNotFound;
    data->dataBytes = 0;
    data->full = false;
    return WavWriteHeader(data);
}

XMixResult WavUpdate(OutputState* state) {
    XMixWavWriterData* data = Data<XMixWavWriterData>(state);
    if (!data || !data->file || !data->block) return kXMixOk;
    // A failed read skips the block without reporting an error, so nothing stale is written.
    if (state->readFromMixer(state, data->block, data->blockLength) != kXMixOk) return kXMixOk;
    // The header's sizes are 32 bits: stop appending before they would wrap.
    if (u64(data->dataBytes) + data->blockBytes + 60 > 0xFFFFFFFFull) {
        if (!data->full) LogPrintA(0, "XMix WavWriter: %s is full at 4 GiB; further sound is not written\n",
                                   data->fileName);
        // Keeps the message to one for each start. The mixer has already been read by this point,
        // so the mix keeps advancing although its sound is dropped.
        data->full = true;
        return kXMixOk;
    }
    size_t written = std::fwrite(data->block, 1, data->blockBytes, data->file);
    // Counts the bytes really written, so the header matches the file's contents even after a
    // short write.
    data->dataBytes += u32(written);
    return kXMixOk;
}

XMixResult WavStop(OutputState* state) {
    XMixWavWriterData* data = Data<XMixWavWriterData>(state);
    if (!data || !data->file) return kXMixOk;
    // Must come before fclose, as it seeks back in the open file. The file is closed even if this
    // fails, and the failure is returned afterwards.
    XMixResult r = WavWriteHeader(data);
    std::fclose(data->file);
    data->file = nullptr;
    return r;
}

XMixResult WavClose(OutputState* state) {
    XMixWavWriterData* data = Data<XMixWavWriterData>(state);
    if (!data) return kXMixOk;
    // Reached with an open file when stop wasn't called; the header then keeps the sizes written
    // at start.
    if (data->file) std::fclose(data->file);
    XMixMemFree(data->block, kSrc, __LINE__, 0);
    XMixMemFree(data, kSrc, __LINE__, 0);
    state->pluginData = nullptr;
    return kXMixOk;
}

XMixResult WavGetHandle(OutputState* state, void** handle) {
    XMixWavWriterData* data = Data<XMixWavWriterData>(state);
    if (!handle) return kXMixErrInvalidParam;
    *handle = data ? data->file : nullptr;
    return kXMixOk;
}

// Clears the whole record first, so callbacks an output doesn't set stay null. It must therefore
// run before the output assigns its own.
OutputDescription* Fill(OutputDescription* record, const char* name, u32 polling, s32 type) {
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    record->name = name;
    record->version = kXMixPluginVersion;
    record->polling = polling;
    record->outputType = type;
    record->getDriverCount = DriverCount;
    record->getDriverCaps = DriverCaps;
    return record;
}

void Put16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

// Low byte first, as RIFF requires, whatever the host's byte order: 0x12345678 is stored as 78 56
// 34 12.
void Put32(u8* p, u32 v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
}  // namespace

void XMixWavWriterMakeHeader(u8* h, u32 format, s32 channels, s32 rate, u32 bits, u32 dataBytes) {
    std::memset(h, 0, kXMixWavHeaderBytes);
    // Float with more than two channels takes the extensible tag 0xFFFE, float mono or stereo
    // takes 3, and every other format takes 1.
    u32 tag = format == kXMixFormatFloat ? (channels > 2 ? 0xFFFEu : 3u) : 1u;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 68-byte header less 8 is 60, so 1000
    // bytes of sound give 1060.
    Put32(h + 4, dataBytes + 60);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // The chunk is 40 bytes long for every tag, which keeps "data" at offset 60; without the
    // extensible tag the rest stays zero.
    Put32(h + 16, 40);
    Put16(h + 20, tag);
    Put16(h + 22, u32(channels));
    Put32(h + 24, u32(rate));
    // Bytes per second, then bytes per sample frame: 16 bits, 48000 Hz and 2 channels give 192000
    // and 4.
    Put32(h + 28, bits * u32(rate) * u32(channels) / 8);
    Put16(h + 32, bits * u32(channels) / 8);
    Put16(h + 34, bits);
    if (tag == 0xFFFE) {
        // The size of the extension: the 40-byte chunk less the 18 bytes up to and including this
        // field.
        Put16(h + 36, 22);
        Put16(h + 38, bits);
        // The sub-format: 1 (PCM) or 3 (IEEE float), then the fixed tail.
        static const u8 kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        Put16(h + 44, format == kXMixFormatFloat ? 3 : 1);
        std::memcpy(h + 46, kTail, sizeof(kTail));
    }
    std::memcpy(h + 60, "data", 4);
    Put32(h + 64, dataBytes);
}

OutputDescription* OutputNoSoundNrt() {
    static OutputDescription record;
    Fill(&record, "XMix NoSound Output - Non real-time", 0, kXMixOutputNoSoundNrt);
    record.getDriverName = NoSoundName;
    record.init = NrtInit;
    record.update = NrtUpdate;
    record.close = NrtClose;
    return &record;
}

OutputDescription* OutputNoSound() {
    static OutputDescription record;
    Fill(&record, "XMix NoSound Output", 1, kXMixOutputNoSound);
    record.getDriverName = NoSoundName;
    record.init = NoSoundInit;
    record.close = NoSoundClose;
    record.getPosition = NoSoundGetPosition;
    record.lock = NoSoundLock;
    record.unlock = NoSoundUnlock;
    return &record;
}

OutputDescription* OutputWavWriterNrt() {
    static OutputDescription record;
    Fill(&record, "XMix WavWriter Output - Non real-time", 0, kXMixOutputWavWriterNrt);
    record.getDriverName = WavName;
    record.init = WavInit;
    record.start = WavStart;
    record.update = WavUpdate;
    record.stop = WavStop;
    record.close = WavClose;
    record.getHandle = WavGetHandle;
    return &record;
}
