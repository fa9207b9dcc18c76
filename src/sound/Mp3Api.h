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
