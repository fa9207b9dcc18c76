// The WAV codec: open, reads of PCM and of IMA ADPCM through the audio host's
// decoder, positioning, cue points and the direct data check.

#include "sound/xmix/codec/xmix_codec_wav.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "host/audio/HostAudioAdpcm.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_string.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Opens WAV files and delivers their samples. Open checks the RIFF header, lets the chunk walk
// collect format, data range, loop and cues, and has DescribeOutput settle the sample format and
// whether a decoder is needed. A non-zero sourceSize then sends reads through the decoder's
// buffers; otherwise they come straight from the file. The file's own position is the play
// position, so both read paths measure the remaining data from it, and positioning has to drop
// decoded bytes whenever it moves the file.
const char kSrc[] = "xmix_codec_wav";
constexpr u32 kMaxChannels = 16;
constexpr u32 kDiscardPiece = 1000;
constexpr u32 kDefaultSourceBlock = 1024;
constexpr u16 kTagPcm = 1;
constexpr u16 kTagFloat = 3;
constexpr u16 kTagMpeg = 80;
constexpr u16 kTagMpegLayer3 = 85;
constexpr u16 kTagExtensible = 0xFFFE;

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT as stored: {0000000x-0000-0010-8000-00AA00389B71}.
constexpr u8 kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

WavCodec* Wav(CodecState* state) {
    // The cast holds only while base stays the first member of WavCodec and the state the first
    // member of base.
    return reinterpret_cast<WavCodec*>(state);
}

// 1 PCM, 3 float, 0 another sub-format.
u16 ExtensibleSubtype(const u8* fmt) {
    // The 16-byte GUID fills bytes 24 to 39 of the chunk, which the 40-byte minimum allocation of
    // fmt keeps readable.
    const u8* guid = fmt + 24;
    if (std::memcmp(guid + 2, kSubtypeTail, sizeof(kSubtypeTail)) != 0 || guid[1] != 0) return 0;
    return guid[0] == 1 || guid[0] == 3 ? guid[0] : 0;
}

u32 PcmFormat(u32 bits) {
    switch (bits) {
    case 8: return kXMixFormatPcm8;
    case 16: return kXMixFormatPcm16;
    case 24: return kXMixFormatPcm24;
    case 32: return kXMixFormatPcm32;
    // Other depths, such as 12 or 20 bits, become kXMixFormatNone, which DescribeOutput turns into
    // a format error.
    default: return kXMixFormatNone;
    }
}

void FreeBuffers(WavCodec* wav) {
    host::AdpcmClose(wav->acm);
    wav->acm = nullptr;
    XMixMemFree(wav->sourceBuffer, kSrc, __LINE__, 0);
    XMixMemFree(wav->destBuffer, kSrc, __LINE__, 0);
    wav->sourceBuffer = wav->destBuffer = nullptr;
    // Sizes and offsets are cleared with the pointers, because Read picks its path by sourceSize
    // and ReadAcm uses destRead as an offset into destBuffer.
    wav->sourceSize = wav->destSize = wav->destFilled = wav->destRead = 0;
}

XMixResult Close(CodecState* state) {
    WavCodec* wav = Wav(state);
    XMixMemFree(wav->fmt, kSrc, __LINE__, 0);
    wav->fmt = nullptr;
    XMixMemFree(wav->wave, kSrc, __LINE__, 0);
    wav->wave = nullptr;
    // This pointed at the wave structure just freed.
    state->waveFormat = nullptr;
    FreeBuffers(wav);
    XMixWavFreeCues(wav);
    return kXMixOk;
}

// Chooses how reads deliver the data: 0, or 25 for what cannot be played.
XMixResult DescribeOutput(WavCodec* wav) {
    XMixCodecWaveFormat* wave = wav->wave;
    const u8* fmt = wav->fmt;
    u8* out = wav->output;
    std::memset(out, 0, sizeof(wav->output));
    out[0] = kTagPcm;
    const u16 tag = LeGet16(fmt);
    const u32 bits = LeGet16(fmt + 14);
    u64 decodedBytes = wave->lengthBytes;
    if (tag == kTagPcm || tag == kTagFloat) {
        // A plain PCM chunk may hold only 16 bytes; the last two then come from the zero padding
        // of the fmt allocation.
        std::memcpy(out, fmt, 18);
        wave->format = tag == kTagFloat ? (bits == 32 ? kXMixFormatFloat : kXMixFormatNone) : PcmFormat(bits);
    } else if (tag == kTagMpeg || tag == kTagMpegLayer3) {
        return kXMixErrFormat;
    } else if (tag == kTagExtensible) {
        // A shorter chunk would have its GUID read partly from padding, so it counts as having no
        // known sub-format.
        const u16 subtype = wav->fmtSize >= 40 ? ExtensibleSubtype(fmt) : 0;
        if (!subtype) return kXMixErrFormat;
        std::memcpy(out, fmt, kXMixWavOutputFormatBytes);
        wave->channelMask = LeGet32(fmt + 20);
        wave->format = subtype == kTagFloat ? (bits == 32 ? kXMixFormatFloat : kXMixFormatNone) : PcmFormat(bits);
    } else {
        host::AdpcmPcmFormat pcm;
        if (!host::AdpcmSuggest(fmt, wav->fmtSize, &pcm)) return kXMixErrFormat;
        wav->acm = host::AdpcmOpen(fmt, wav->fmtSize);
        if (!wav->acm) return kXMixErrFormat;
        LePut16(out + 2, pcm.channels);
        LePut32(out + 4, pcm.rate);
        // Bytes per second: 44100 Hz with 4-byte frames gives 176400.
        LePut32(out + 8, pcm.rate * pcm.blockAlign);
        LePut16(out + 12, pcm.blockAlign);
        LePut16(out + 14, pcm.bitsPerSample);
        wave->format = kXMixFormatPcm16;
        // Only the sample count uses the decoded size; wave->lengthBytes stays the size of the
        // compressed data, which DataLeft and SetPosition rely on.
        decodedBytes = host::AdpcmSize(wav->acm, wave->lengthBytes);
        const u32 block = LeGet16(fmt + 12);
        // Reads fetch one compressed block at a time; a block size of 1 says nothing useful, so
        // 1024 bytes are taken instead.
        wav->sourceSize = block <= 1 ? kDefaultSourceBlock : block;
        wav->destSize = u32(host::AdpcmSize(wav->acm, wav->sourceSize));
        if (wav->destSize == 0) return kXMixErrMemory;
    }
    if (wave->format == kXMixFormatNone) return kXMixErrFormat;
    const u32 outBits = LeGet16(out + 14);
    const u32 outChannels = LeGet16(out + 2);
    if (outBits == 0 || outChannels == 0) return kXMixErrFormat;
    // 176400 bytes of 16-bit stereo give 176400 * 8 / 16 / 2 = 44100 samples. The product is
    // 64-bit, as eight times a 32-bit size can overflow.
    const u64 samples = decodedBytes * 8 / outBits / outChannels;
    wave->lengthPcm = u32(std::min<u64>(samples, 0x7FFFFFFF));
    return kXMixOk;
}

XMixResult Open(CodecState* state, u32, void*) {
    WavCodec* wav = Wav(state);
    wav->base.soundType = 20;
    XMixFile* file = state->file;
    XMixResult r = XMixFileSeek(file, 0, 0);
    if (r != kXMixOk) return r;
    u8 header[12];
    u32 got = 0;
    r = XMixFileRead(file, header, 1, 12, &got);
    if (got < 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return kXMixErrFormat;
    }
    wav->wave = static_cast<XMixCodecWaveFormat*>(XMixMemCalloc(sizeof(XMixCodecWaveFormat), kSrc, __LINE__, 0));
    if (!wav->wave) return kXMixErrMemory;
    state->waveFormat = wav->wave;
    state->subsoundCount = 0;
    // -1 means no data chunk yet: the walk accepts one only while this is negative, and Open fails
    // if it still is afterwards.
    wav->dataOffset = -1;
    wav->cueCount = 0;
    wav->cues = nullptr;
    r = XMixWavWalkChunks(wav, LeGet32(header + 4), 0);
    if (r != kXMixOk) return r;
    if (!wav->fmt || wav->dataOffset < 0) return kXMixErrFormat;
    const u8* fmt = wav->fmt;
    const u32 channels = LeGet16(fmt + 2);
    const u32 rate = LeGet32(fmt + 4);
    const u32 blockAlign = LeGet16(fmt + 12);
    // Nothing below divides by a zero taken from the file.
    if (channels == 0 || channels > kMaxChannels || rate == 0 || rate > 0x7FFFFFFF || blockAlign == 0) {
        return kXMixErrFormat;
    }
    XMixCodecWaveFormat* wave = wav->wave;
    // A data chunk that claims more than the file holds is as long as the file.
    if (file->length >= 0 && u64(wav->dataOffset) <= u64(file->length)) {
        wave->lengthBytes = u32(std::min<u64>(wave->lengthBytes, u64(file->length) - u64(wav->dataOffset)));
    }
    // This has to follow the limit above, since the sample count is derived from lengthBytes.
    r = DescribeOutput(wav);
    if (r != kXMixOk) return r;
    if (wav->sourceSize) {
        wav->sourceBuffer = static_cast<u8*>(XMixMemAlloc(wav->sourceSize, kSrc, __LINE__, 0, false));
        if (!wav->sourceBuffer) return kXMixErrMemory;
    }
    if (wav->destSize) {
        wav->destBuffer = static_cast<u8*>(XMixMemAlloc(wav->destSize, kSrc, __LINE__, 0, false));
        if (!wav->destBuffer) return kXMixErrMemory;
    }
    wave->channels = s32(channels);
    wave->frequency = s32(rate);
    // For ADPCM this is the compressed block's size, not that of a decoded frame; SetPosition
    // rounds to it.
    wave->blockAlign = blockAlign;
    // A loop that starts past the end is no loop; one that ends past it ends at the last sample.
    if (wav->loopStart < wave->lengthPcm && wav->loopStart < wav->loopEnd) {
        wave->loopStart = wav->loopStart;
        // With 1000 samples, a loop end of 5000 becomes 999. The subtraction cannot wrap, because
        // loopStart < lengthPcm rules out a length of zero.
        wave->loopEnd = std::min(wav->loopEnd, wave->lengthPcm - 1);
        // The limit can leave start and end equal, as with a start at the last sample; the mode
        // then stays unset and both points are cleared below.
        if (wave->loopStart < wave->loopEnd) wave->mode = kXMixModeLoopNormal;
    }
    if (!wave->mode) wave->loopStart = wave->loopEnd = 0;
    // Reads go on from the file's position, so it must be left at the first data byte.
    return XMixFileSeek(file, s32(wav->dataOffset), 0);
}

// The data's bytes left from the file's position: 0 at or past its end.
XMixResult DataLeft(WavCodec* wav, u64* left) {
    u32 at = 0;
    XMixResult r = XMixFileTell(wav->base.state.file, &at);
    // The sum is 64-bit, so a large claimed length cannot wrap round to a small end.
    const u64 end = u64(wav->dataOffset) + wav->wave->lengthBytes;
    *left = at < end ? end - at : 0;
    return r;
}

XMixResult ReadPcm(WavCodec* wav, void* buffer, u32 bytes, u32* read) {
    XMixFile* file = wav->base.state.file;
    u64 left = 0;
    XMixResult r = DataLeft(wav, &left);
    if (r != kXMixOk) return r;
    if (left == 0) return kXMixErrFileEof;
    // The end is reported together with the last bytes: asking for 100 with 60 left gives 60 and
    // kXMixErrFileEof. Asking for exactly 60 gives kXMixOk, and the next read reports the end.
    const bool last = bytes > left;
    if (last) bytes = u32(left);
    u8* out = static_cast<u8*>(buffer);
    if (wav->wave->format == kXMixFormatPcm16) {
        // 16-bit data is read in units of two bytes, so the count that comes back is in samples
        // and is doubled for the caller.
        u32 count = 0;
        r = XMixFileRead(file, out, 2, bytes / 2, &count);
        *read = count * 2;
    } else {
        r = XMixFileRead(file, out, 1, bytes, read);
        // WAV's 8-bit data is unsigned; the library's is signed.
        if (wav->wave->format == kXMixFormatPcm8) {
            // The midpoint 128 becomes 0, and 0 becomes the bit pattern of -128.
            for (u32 i = 0; i < *read; ++i) out[i] = u8(out[i] - 128);
        }
    }
    if (r != kXMixOk) return r;
    return last ? kXMixErrFileEof : kXMixOk;
}

// Decodes block by block into the codec's own buffer, so that a caller asking
// for less than a block loses none of it.
XMixResult ReadAcm(WavCodec* wav, void* buffer, u32 bytes, u32* read) {
    if (!wav->acm) return kXMixErrPluginMissing;
    // A new block is decoded only when the last one is used up. With 2000 bytes decoded and 1500
    // handed out, a request for 1500 gets the remaining 500, so callers must expect short reads.
    if (wav->destRead >= wav->destFilled) {
        u64 left = 0;
        XMixResult r = DataLeft(wav, &left);
        if (r != kXMixOk) return r;
        if (left == 0) return kXMixErrFileEof;
        u32 got = 0;
        r = XMixFileRead(wav->base.state.file, wav->sourceBuffer, 1, u32(std::min<u64>(wav->sourceSize, left)), &got);
        // An end of file is let through because the final block may be short; what was read is
        // still decoded.
        if (r != kXMixOk && r != kXMixErrFileEof) return r;
        u32 used = 0;
        wav->destFilled = host::AdpcmConvert(wav->acm, wav->sourceBuffer, got, wav->destBuffer, wav->destSize, &used);
        wav->destRead = 0;
        if (wav->destFilled == 0) return kXMixErrFileEof;
    }
    const u32 take = std::min(bytes, wav->destFilled - wav->destRead);
    std::memcpy(buffer, wav->destBuffer + wav->destRead, take);
    wav->destRead += take;
    *read = take;
    return kXMixOk;
}

XMixResult Read(CodecState* state, void* buffer, u32 bytes, u32* read) {
    WavCodec* wav = Wav(state);
    u32 ignored = 0;
    // Both read paths write through this pointer, so a caller that passes none gets a local one.
    if (!read) read = &ignored;
    *read = 0;
    if (!wav->wave || wav->dataOffset < 0) return kXMixErrFormat;
    const bool acm = wav->sourceSize != 0;
    return acm ? ReadAcm(wav, buffer, bytes, read) : ReadPcm(wav, buffer, bytes, read);
}

XMixResult Seek(WavCodec* wav, u64 offset) {
    // Decoded bytes belong to the old position; if kept, the next read would deliver them first.
    wav->destFilled = wav->destRead = 0;
    if (offset > 0x7FFFFFFF) return kXMixErrFileCouldNotSeek;
    return XMixFileSeek(wav->base.state.file, s32(offset), 0);
}

XMixResult SetPosition(CodecState* state, s32, u32 position, u32 unit) {
    WavCodec* wav = Wav(state);
    if (!wav->wave || wav->dataOffset < 0) return kXMixErrFormat;
    const XMixCodecWaveFormat* wave = wav->wave;
    if (unit == kXMixTimeUnitRawBytes) return Seek(wav, u64(wav->dataOffset) + position);
    if (position == 0 || wave->lengthPcm == 0) return Seek(wav, u64(wav->dataOffset));
    // The position is scaled to a byte, rounded down to a block, and the rest is decoded and
    // thrown away. With 5120 bytes in 512-byte blocks holding 10170 mono samples, position 1500
    // gives byte 755, rounded to 512. That block starts at sample 1017, so 483 samples are
    // skipped, or 966 bytes at 16 bits.
    u64 byte = u64(position) * wave->lengthBytes / wave->lengthPcm;
    byte -= byte % wave->blockAlign;
    const u64 reached = wave->lengthBytes ? byte * wave->lengthPcm / wave->lengthBytes : 0;
    XMixResult r = Seek(wav, u64(wav->dataOffset) + byte);
    if (r != kXMixOk) return r;
    if (reached >= position) return kXMixOk;
    u32 skip = 0;
    r = XMixGetBytesFromSamples(u32(position - reached), &skip, wave->channels, wave->format);
    if (r != kXMixOk) return r;
    u8 scratch[kDiscardPiece];
    while (skip > 0) {
        u32 got = 0;
        r = Read(state, scratch, std::min(skip, kDiscardPiece), &got);
        // A read that delivers nothing ends the loop as an error, which would otherwise never
        // finish.
        if (got == 0 || r != kXMixOk) return r == kXMixOk ? kXMixErrFileEof : r;
        skip -= std::min(got, skip);
    }
    return kXMixOk;
}

XMixResult SoundCreate(CodecState* state, s32, XMixSoundObject* sound) {
    WavCodec* wav = Wav(state);
    if (!wav->cues || !sound) return kXMixOk;
    for (u32 i = 0; i < wav->cueCount; ++i) {
        sound->addSyncPoint(wav->cues[i].offset, kXMixTimeUnitPcm, wav->cues[i].label, nullptr, 0, false);
    }
    // The index is rebuilt once, after all the points are in.
    XMixSoundReindexSyncPoints(sound);
    // With the cues gone, a second call returns at the check above and adds no point twice.
    XMixWavFreeCues(wav);
    return kXMixOk;
}

// Succeeds only where the stored bytes are already what reads would deliver. Compressed data needs
// the decoder, and 8-bit data has its sign changed in ReadPcm, so both are refused.
XMixResult DirectDataCheck(CodecState* state) {
    WavCodec* wav = Wav(state);
    if (wav->acm || !wav->fmt) return kXMixErrNotInPlace;
    const u16 tag = LeGet16(wav->fmt);
    const bool plain = tag == kTagPcm || tag == kTagFloat || (tag == kTagExtensible && ExtensibleSubtype(wav->fmt));
    if (!plain) return kXMixErrNotInPlace;
    return LeGet16(wav->fmt + 14) == 8 ? kXMixErrNotInPlace : kXMixOk;
}

}  // namespace

CodecDescription* XMixCodecWavGetDescription() {
    static CodecDescription record;
    XMixCodecDescribe<WavCodec>(&record, "XMix Wav Codec", 20, kXMixTimeUnitPcm | kXMixTimeUnitRawBytes, Open, Close,
                               Read, SetPosition);
    record.soundCreate = SoundCreate;
    record.directDataCheck = DirectDataCheck;
    return &record;
}
