// The raw codec: headerless sample data in the format, channel count and rate
// the caller gives.

#include <algorithm>

#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Raw casts the codec state pointer to this type, so base must stay the first member.
struct RawCodec {
    XMixCodec base;
    XMixCodecWaveFormat wave;
    u32 dataOffset;
};

RawCodec* Raw(CodecState* state) {
    return reinterpret_cast<RawCodec*>(state);
}

XMixResult Open(CodecState* state, u32 mode, void* extraInfo) {
    RawCodec* raw = Raw(state);
    if (!raw) return kXMixErrInvalidParam;
    raw->base.soundType = 16;
    raw->dataOffset = 0;
    XMixResult r = state->fileSeek(state->file, 0);
    if (r != kXMixOk) return r;
    raw->wave.lengthBytes = state->fileSize;
    const auto* extra = static_cast<const XMixCreateSoundExInfo*>(extraInfo);
    // Raw data says nothing of itself: without the caller's description there is nothing to play.
    if (!extra) return kXMixErrInvalidParam;
    if (mode & 0x40) {
        if (mode & 0x200) return kXMixErrFormat;
        if (extra->format < kXMixFormatPcm8 || extra->format > kXMixFormatFloat) return kXMixErrFormat;
    }
    raw->wave.format = extra->format;
    raw->wave.channels = extra->channels;
    raw->wave.frequency = extra->defaultFrequency;
    r = XMixGetSamplesFromBytes(raw->wave.lengthBytes, &raw->wave.lengthPcm, extra->channels, extra->format);
    if (r != kXMixOk) return r;
    // A negative channel count becomes 0 instead of a huge unsigned value; SetPosition then skips
    // its rounding.
    raw->wave.blockAlign = u32(std::max(extra->channels, 0)) * 16 / 8;
    raw->wave.loopStart = 0;
    // The loop end is inclusive: 1000 bytes of 16-bit stereo are 250 samples, so it is 249. Empty
    // data gives 0 rather than going below zero.
    raw->wave.loopEnd = raw->wave.lengthPcm ? raw->wave.lengthPcm - 1 : 0;
    state->waveFormat = &raw->wave;
    state->subsoundCount = 0;
    raw->base.flags |= kXMixCodecLengthExact;
    return kXMixOk;
}

// Open allocates nothing, as the wave format lives inside the codec record.
XMixResult Close(CodecState*) {
    return kXMixOk;
}

// 16-bit data is read in units of two bytes and the count is turned back into bytes: a request for
// 5 bytes reads 2 units and reports 4.
XMixResult Read(CodecState* state, void* buffer, u32 bytes, u32* read) {
    RawCodec* raw = Raw(state);
    if (raw->wave.format == kXMixFormatPcm16) {
        u32 count = 0;
        XMixResult r = XMixFileRead(state->file, buffer, 2, bytes / 2, &count);
        if (read) *read = count * 2;
        return r;
    }
    return XMixFileRead(state->file, buffer, 1, bytes, read);
}

// Scales a sample position to bytes and rounds down to a whole block, so that reading never starts
// inside one. With 1000 bytes for 250 samples, position 10 seeks to byte 40. The product is taken
// in 64 bits because it can exceed 32. Raw byte positions are used unrounded, and offsets beyond
// 0x7FFFFFFF are refused.
XMixResult SetPosition(CodecState* state, s32, u32 position, u32 unit) {
    RawCodec* raw = Raw(state);
    u64 offset = position;
    if (unit != kXMixTimeUnitRawBytes) {
        // An empty file has no samples to scale by.
        offset = raw->wave.lengthPcm ? u64(position) * raw->wave.lengthBytes / raw->wave.lengthPcm : 0;
        if (raw->wave.blockAlign) offset -= offset % raw->wave.blockAlign;
    }
    offset += raw->dataOffset;
    if (offset > 0x7FFFFFFF) return kXMixErrFileCouldNotSeek;
    return state->fileSeek(state->file, u32(offset));
}

XMixResult DirectDataCheck(CodecState*) {
    return kXMixOk;
}

}  // namespace

// The record is static, so the returned pointer stays valid; each call fills it in again with the
// same values.
CodecDescription* CodecRaw() {
    static CodecDescription record;
    XMixCodecDescribe<RawCodec>(&record, "XMix Raw Codec", 16, kXMixTimeUnitPcm | kXMixTimeUnitRawBytes, Open, Close,
                               Read, SetPosition);
    record.directDataCheck = DirectDataCheck;
    return &record;
}
