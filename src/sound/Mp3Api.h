#pragma once
// The MP3 decoder (MPEG-1, 2 and 2.5 Layer III) over a file image in memory,
// giving 16-bit interleaved PCM one frame per call.

#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

namespace IMp3 {

constexpr u32 kReservoirBytes = 8192;
constexpr u32 kFramePcmBytes = 1152 * 2 * 2;
constexpr u32 kSearchLimit = 4096;
constexpr u32 kHeaderBufBytes = 6 + 32;

struct Mp3Header {
    u32 mpeg25;
    u32 version;  // 1 MPEG-1, 0 MPEG-2 or 2.5
    u32 layer;
    u32 protection;
    u32 bitrateIndex;
    u32 rateIndex;
    u32 padding;
    u32 privateBit;
    u32 mode;
    u32 modeExt;
    u32 copyright;
    u32 original;
    u32 emphasis;
};

struct Mp3GranuleInfo {
    u32 part23Length;
    u32 bigValues;
    u32 globalGain;
    u32 scalefacCompress;
    u32 windowSwitching;
    u32 blockType;
    u32 mixedBlock;
    u32 tableSelect[3];
    u32 subblockGain[3];
    u32 region0Count;
    u32 region1Count;
    u32 preflag;
    u32 scalefacScale;
    u32 count1Table;
};

struct Mp3SideInfo {
    u32 mainDataBegin;
    u32 privateBits;
    u32 scfsi[2];
    Mp3GranuleInfo gr[2][2];
};

constexpr u32 kLines = 576;
constexpr u32 kLinesSpare = 4;  // a count1 quadruple that starts at 574 writes past 576

struct Mp3ScaleFactors {
    u8 l[22];     // long bands
    u8 s[13][3];  // short bands by window
};

// The polyphase synthesis state of one channel: the matrixed vectors of the
// last 16 time slots, newest at pos.
struct Mp3Synth {
    alignas(16) float v[16][64];
    u32 pos;
};

}  // namespace IMp3

struct Mp3Stream;
using Mp3FrameDecoder = void (*)(Mp3Stream*);
using Mp3SideInfoReader = u32 (*)(Mp3Stream*);

struct Mp3Stream {
    // input, not copied
    const u8* data;
    u32 size;
    u32 readPos;
    u32 parsePos;

    // bit reservoir; a few spare bytes keep reads that run past the end harmless
    u8 reservoir[IMp3::kReservoirBytes + 8];
    u32 reservoirFill;
    s32 bitPos;

    u8 headerBuf[IMp3::kHeaderBufBytes];
    u32 headerBitPos;
    u32 headerLength;
    u32 sideInfoLength;

    alignas(16) u8 pcm[IMp3::kFramePcmBytes];
    u32 produced;
    u32 handedOut;

    IMp3::Mp3Header header;
    IMp3::Mp3Header reference;
    u32 hasReference;

    IMp3::Mp3SideInfo side;
    IMp3::Mp3ScaleFactors scalefac[2][2];  // [granule][channel]
    u8 isMaxL[22];  // the right channel's illegal intensity positions (MPEG-2 and 2.5)
    u8 isMaxS[13];
    s32 values[IMp3::kLines + IMp3::kLinesSpare];  // Huffman-decoded values of one channel
    u32 count[2];                                   // decoded values per channel, at most 576
    alignas(16) float xr[2][IMp3::kLines + IMp3::kLinesSpare];
    alignas(16) float overlap[2][32][18];
    IMp3::Mp3Synth synth[2];

    u32 bitrate;
    u32 sampleRate;
    u32 frameLength;
    u32 mainDataLength;
    u32 channels;
    u32 granules;
    u32 outChannels;  // what Mp3Open reported; every frame is written in this layout

    s32 restart;
    Mp3FrameDecoder decodeFrame;
    Mp3SideInfoReader readSideInfo;
};

u32 Mp3Initialize();
u32 Mp3Open(Mp3Stream* stream, const void* data, u32 size, SndWaveFormat* format);
s32 Mp3Decode(Mp3Stream* stream, u8** output, u32* room);
u32 Mp3GetFrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample);

// Input and frame reader, used inside the decoder and by its tests.
u32 Mp3ReadInput(Mp3Stream* stream, void* dest, u32 count, s32 position);
u32 Mp3SyncFrame(Mp3Stream* stream, s32 start);
u32 Mp3ReadSideInfo(Mp3Stream* stream);
u32 Mp3FillReservoir(Mp3Stream* stream);
void Mp3DecodeFrame(Mp3Stream* stream);

// Spectral stages of one granule and channel (the frame decoder runs them).
void Mp3ReadScaleFactors(Mp3Stream* stream, u32 granule, u32 channel);
void Mp3ReadScaleFactorsLsf(Mp3Stream* stream, u32 channel);
void Mp3DecodeSpectrum(Mp3Stream* stream, u32 granule, u32 channel, u32 start);
void Mp3Requantize(Mp3Stream* stream, u32 granule, u32 channel);
void Mp3Stereo(Mp3Stream* stream, u32 granule);
void Mp3AliasReduce(float* xr, u32 limit);
// One subband: 18 spectral values in, 18 time values out, overlap kept.
void Mp3ImdctLong(const float* in, float* out, float* overlap, u32 blockType);
void Mp3ImdctShort(const float* in, float* out, float* overlap);

// Synthesis.
u32 Mp3DetectCpu();  // 1 MMX, 2 3DNow!, 4 SSE
void Mp3Matrix(const float* subbands, IMp3::Mp3Synth* synth);
void Mp3Window(const IMp3::Mp3Synth* synth, s16* out, u32 step);
s16 Mp3ToPcm(double sum);  // rounded to nearest, ties to even, then clipped
