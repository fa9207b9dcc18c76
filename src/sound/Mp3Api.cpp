/*
 * Drives decoding from outside: the tables are built once, a stream is opened over bytes that stay
 * in the caller's memory, and each decode call then hands out the PCM of one frame. Opening parses
 * the first frame only to learn the format, so the first decode goes back to offset 0 and later
 * ones carry on from the stream's parse position. Both calls assert that the tables exist. The
 * frame parser takes its bytes through the bounded copy here, passing explicit offsets.
 */
#include "sound/Mp3Api.h"

#include "base/rtl/EdAssert.h"
#include "sound/Mp3Tables.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<u32> s_initialized{0};

}  // namespace

u32 Mp3Initialize() {
    IMp3::Mp3BuildTables();
    s_initialized.store(1, std::memory_order_release);
    return 1;
}

u32 Mp3ReadInput(Mp3Stream* stream, void* dest, u32 count, s32 position) {
    u32 pos = position < 0 ? stream->readPos : u32(position);
    // An offset past the end becomes the end, so the subtraction below cannot wrap and the call
    // returns 0 bytes.
    if (pos > stream->size)
        pos = stream->size;
    u32 n = stream->size - pos < count ? stream->size - pos : count;
    if (n)
        std::memcpy(dest, stream->data + pos, n);
    stream->readPos = pos + n;
    return n;
}

u32 Mp3Open(Mp3Stream* stream, const void* data, u32 size, SndWaveFormat* format) {
    KV_ASSERT(s_initialized.load(std::memory_order_acquire));
    KV_ASSERT(stream);
    std::memset(static_cast<void*>(stream), 0, sizeof(*stream));
    stream->data = static_cast<const u8*>(data);
    stream->size = data ? size : 0;
    if (!Mp3SyncFrame(stream, 0))
        return 0;
    stream->outChannels = stream->channels;
    stream->restart = 0;
    if (format) {
        format->formatTag = 1;
        format->channels = u16(stream->channels);
        format->samplesPerSec = stream->sampleRate;
        format->avgBytesPerSec = stream->channels * stream->sampleRate * 2;
        format->blockAlign = u16(stream->channels * 2);
        format->bitsPerSample = 16;
        format->extraSize = 0;
    }
    return 1;
}

s32 Mp3Decode(Mp3Stream* stream, u8** output, u32* room) {
    KV_ASSERT(s_initialized.load(std::memory_order_acquire));
    KV_ASSERT(stream && output && room);
    stream->produced = 0;
    stream->handedOut = 0;
    if (!Mp3SyncFrame(stream, stream->restart))
        return 0;
    stream->restart = -1;
    stream->decodeFrame(stream);
    u32 avail = stream->produced - stream->handedOut;
    if (avail > *room)
        return -2;
    if (avail) {
        std::memcpy(*output, stream->pcm + stream->handedOut, avail);
        *output += avail;
        stream->handedOut += avail;
        *room -= avail;
    }
    return avail ? 1 : 0;
}

u32 Mp3GetFrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample) {
    KV_ASSERT(channels == 1 || channels == 2);
    KV_ASSERT(bytesPerSample == 2);
    // Rates below 32000 carry one granule of 576 samples, others two: 44100 Hz stereo gives 1152 *
    // 2 * 2 = 4608 bytes.
    return (sampleRate < 32000 ? 576u : 1152u) * channels * bytesPerSample;
}
