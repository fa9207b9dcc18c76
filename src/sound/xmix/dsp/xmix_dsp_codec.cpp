// The DSP codec unit.

#include "sound/xmix/dsp/xmix_dsp_codec.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/xmix_convert.h"
#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Makes a resampler unit play from a codec. DspCodecDescription adapts the resampler's
// description, and DspCodecInit sets up the ring and installs Decode as its fill callback. Decode
// reads whole frames into a scratch block and converts them to interleaved floats. DspCodecFree,
// also reached through the release callback, undoes it all.
const char kSrc[] = "xmix_dsp_codec";

XMixResult Decode(void* user, float* block, u32 frames, s32 channels, u32* got, bool* ended) {
    DspCodec* c = static_cast<DspCodec*>(user);
    u32 frameBytes = 0;
    XMixGetBytesFromSamples(1, &frameBytes, c->format.channels, c->format.format);
    u32 read = 0;
    // decoded holds one block of blockLength frames, so frames must not exceed that.
    const XMixResult r = XMixCodecRead(c->codec, c->decoded, frames * frameBytes, &read);
    *got = frameBytes ? std::min(read / frameBytes, frames) : 0;
    const s32 copied = std::min(channels, c->format.channels);
    // Clears the whole block first, so channels the codec lacks and frames past got are silent.
    std::memset(block, 0, sizeof(float) * size_t(frames) * size_t(channels));
    for (s32 ch = 0; ch < copied && *got > 0; ++ch) {
        u32 valueBytes = 0;
        XMixGetBytesFromSamples(1, &valueBytes, 1, c->format.format);
        // Converts one channel at a time, stepping by each side's own channel count. In 16-bit
        // stereo, channel 1 starts 2 bytes into the source.
        XMixConvertSamples(block + ch, static_cast<u8*>(c->decoded) + u32(ch) * valueBytes, kXMixFormatFloat,
                           c->format.format, *got, u32(channels), u32(c->format.channels), 1.0f);
    }
    // A failed read counts as data; only the end ends the source.
    *ended = r == kXMixErrFileEof || *got < frames;
    return r;
}

XMixResult ReleaseCallback(DspState* state) {
    DspCodecFree(DspEffectUnit(state));
    return kXMixOk;
}
}  // namespace

DspDescription DspCodecDescription(s32 channels) {
    DspDescription d = DspResamplerDescription();
    std::strncpy(d.name, "XMix Codec Unit", sizeof(d.name) - 1);
    d.channels = channels;
    d.category = kXMixDspCategoryCodec;
    // The unit needs room for the whole DspCodec, not just the resampler at its start.
    d.instanceSize = kXMixDspBaseSize + sizeof(DspCodec);
    d.release = ReleaseCallback;
    return d;
}

DspCodec* DspCodecFields(XMixDspUnit* unit) {
    return unit ? DspEffectFields<DspCodec>(&unit->state) : nullptr;
}

XMixResult DspCodecInit(XMixDspUnit* unit, XMixCodec* codec) {
    DspCodec* c = DspCodecFields(unit);
    if (!c || !codec) return kXMixErrInvalidParam;
    XMixCodecWaveFormat format = {};
    XMixResult r = XMixCodecGetWaveFormat(codec, 0, &format);
    if (r != kXMixOk) return r;
    if (format.format < kXMixFormatPcm8 || format.format > kXMixFormatFloat || format.channels < 1 ||
        format.channels > kXMixMaxMatrixChannels || format.frequency <= 0) {
        return kXMixErrFormat;
    }
    r = DspResamplerInit(unit, 0, format.channels);
    if (r != kXMixOk) return r;
    u32 blockBytes = 0;
    XMixGetBytesFromSamples(c->resampler.blockLength, &blockBytes, format.channels, format.format);
    c->decoded = XMixMemCalloc(blockBytes, kSrc, __LINE__, 0);
    // The codec is not stored yet, so after this or any earlier failure the caller still owns it.
    if (!c->decoded) {
        DspResamplerFree(unit);
        return kXMixErrMemory;
    }
    c->codec = codec;
    c->format = format;
    c->file = codec->file;
    c->resampler.fill = Decode;
    c->resampler.fillUser = c;
    c->resampler.sourceLength = format.lengthPcm;
    // The unit owns the codec by now, even if setting the frequency fails.
    return DspResamplerSetFrequency(unit, float(format.frequency));
}

void DspCodecFree(XMixDspUnit* unit) {
    DspCodec* c = DspCodecFields(unit);
    if (!c) return;
    // The pointers are cleared after release, so a second call does not release the codec twice.
    // The file is only forgotten here, not closed.
    if (c->codec) XMixCodecRelease(c->codec);
    XMixMemFree(c->decoded, kSrc, __LINE__, 0);
    c->codec = nullptr;
    c->decoded = nullptr;
    c->file = nullptr;
    DspResamplerFree(unit);
}
