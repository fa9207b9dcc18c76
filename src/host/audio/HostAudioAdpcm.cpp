// IMA ADPCM decoding with the standard's step and index tables.

#include "host/audio/HostAudioAdpcm.h"

#include <algorithm>
#include <new>

#include "base/rtl/ByteLe.h"

namespace host {

namespace {

// The IMA's published quantiser steps and index changes.
constexpr s16 kStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole 4-bit code. Bit 8 is the sign, so both halves are alike: small magnitudes
// (0 to 3) lower the step index by one, large ones raise it by 2 to 8.
constexpr s8 kIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Running state of one channel within a block. The index must stay within 0..88, as Decode() uses
// it on kStep unchecked.
struct Channel {
    s32 predictor;
    s32 index;
};

// Turns one code (0..15) into a sample and updates the state for the next. From predictor 0 and
// index 0 (step 7), code 7 gives 0 + 7 + 3 + 1 = 11, and the index becomes 8, so the next step is
// 16.
s16 Decode(Channel& c, u32 code) {
    const s32 step = kStep[c.index];
    s32 diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    // Clamped to the 16-bit range so that a loud passage saturates instead of wrapping in the cast
    // below.
    c.predictor = std::clamp(code & 8 ? c.predictor - diff : c.predictor + diff, -32768, 32767);
    c.index = std::clamp(c.index + kIndex[code], 0, 88);
    return s16(c.predictor);
}

}  // namespace

// Holds just the checked format. No decoder state is kept between calls, because each block starts
// with its own predictor and index.
struct AdpcmStream {
    u32 channels;
    u32 blockAlign;
    u32 samplesPerBlock;
};

// Needs only the 16 common format bytes and checks just the tag, so a format accepted here can
// still be refused by AdpcmOpen().
bool AdpcmSuggest(const u8* fmt, u32 fmtBytes, AdpcmPcmFormat* pcm) {
    if (!fmt || fmtBytes < 16 || !pcm || LeGet16(fmt) != kAdpcmImaTag) return false;
    pcm->channels = LeGet16(fmt + 2);
    pcm->rate = LeGet32(fmt + 4);
    pcm->bitsPerSample = 16;
    pcm->blockAlign = u16(pcm->channels * 2);
    return true;
}

AdpcmStream* AdpcmOpen(const u8* fmt, u32 fmtBytes) {
    // The samples per block follow the 18-byte header.
    if (!fmt || fmtBytes < 20 || LeGet16(fmt) != kAdpcmImaTag) return nullptr;
    const u32 channels = LeGet16(fmt + 2);
    const u32 blockAlign = LeGet16(fmt + 12);
    const u32 bits = LeGet16(fmt + 14);
    const u32 samplesPerBlock = LeGet16(fmt + 18);
    // A block align of at least 4 bytes a channel keeps the subtraction below from wrapping and
    // AdpcmSize() from dividing by zero.
    if (channels < 1 || channels > 2 || bits != 4 || blockAlign < 4 * channels) return nullptr;
    // After the headers each channel has groups of 4 bytes (8 codes).
    const u32 body = blockAlign - 4 * channels;
    // Each body byte holds two codes, and the header supplies one more sample per channel. For
    // stereo with a block align of 2048, the body is 2040 bytes and the samples per block must be
    // 2040 * 2 / 2 + 1 = 2041.
    if (body % (4 * channels) != 0 || samplesPerBlock != body * 2 / channels + 1) return nullptr;
    return new (std::nothrow) AdpcmStream{channels, blockAlign, samplesPerBlock};
}

void AdpcmClose(AdpcmStream* stream) {
    delete stream;
}

u32 AdpcmBlockAlign(const AdpcmStream* stream) {
    return stream ? stream->blockAlign : 0;
}

static u32 DecodedBlockBytes(const AdpcmStream* s) {
    return s->samplesPerBlock * s->channels * 2;
}

u64 AdpcmSize(const AdpcmStream* stream, u64 sourceBytes) {
    if (!stream) return 0;
    // Dividing first drops a partial block. With that stereo format, 5000 source bytes hold 2
    // blocks of 8164 decoded bytes, giving 16328.
    return sourceBytes / stream->blockAlign * DecodedBlockBytes(stream);
}

u32 AdpcmConvert(AdpcmStream* stream, const u8* source, u32 sourceBytes, u8* destination, u32 destinationBytes,
                 u32* used) {
    if (used) *used = 0;
    if (!stream || !source || !destination) return 0;
    const u32 outBlock = DecodedBlockBytes(stream);
    const u32 channels = stream->channels;
    u32 taken = 0, written = 0;
    // Comparing what remains avoids overflowing a 32-bit sum; neither difference can go below
    // zero, since both totals advance by whole blocks that were found to fit.
    while (sourceBytes - taken >= stream->blockAlign && destinationBytes - written >= outBlock) {
        const u8* in = source + taken;
        u8* out = destination + written;
        Channel state[2] = {};
        auto put = [&](u32 frame, u32 ch, s16 v) { LePut16(out + (size_t(frame) * channels + ch) * 2, u16(v)); };
        for (u32 ch = 0; ch < channels; ++ch) {
            const u8* h = in + 4 * ch;
            state[ch].predictor = s16(LeGet16(h));
            // The index byte comes from the data and may be as high as 255, so it is limited to
            // the last entry of kStep.
            state[ch].index = std::min<s32>(h[2], 88);
            // The header's predictor is itself the block's first output sample, so the codes start
            // at frame 1.
            put(0, ch, s16(state[ch].predictor));
        }
        // Groups of 4 bytes per channel in turn, low nibble first.
        const u8* data = in + 4 * channels;
        const u32 groups = (stream->blockAlign - 4 * channels) / (4 * channels);
        for (u32 g = 0; g < groups; ++g) {
            for (u32 ch = 0; ch < channels; ++ch) {
                const u8* bytes = data + (g * channels + ch) * 4;
                for (u32 b = 0; b < 4; ++b) {
                    // Group 1, byte 2 gives 1 + 8 + 4 = 13, so its low nibble is frame 13 and its
                    // high nibble frame 14. The low one must be decoded first, as each code
                    // changes the state the next one uses.
                    const u32 frame = 1 + g * 8 + b * 2;
                    put(frame, ch, Decode(state[ch], bytes[b] & 15));
                    put(frame + 1, ch, Decode(state[ch], bytes[b] >> 4));
                }
            }
        }
        taken += stream->blockAlign;
        written += outBlock;
    }
    if (used) *used = taken;
    return written;
}

}  // namespace host
