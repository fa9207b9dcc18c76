#pragma once
// The WAV codec: RIFF/WAVE files of PCM, float, extensible and IMA ADPCM
// data, with loop points from "smpl" and cue points named by their labels.

#include "sound/xmix/xmix_codec.h"

namespace host {
struct AdpcmStream;
}

constexpr u32 kXMixWavLabelBytes = 256;
constexpr u32 kXMixWavOutputFormatBytes = 40;

struct XMixWavCue {
    u32 id;
    u32 offset;  // PCM samples
    char label[kXMixWavLabelBytes];
};

struct WavCodec {
    XMixCodec base;
    XMixCodecWaveFormat* wave;  // owned
    s64 dataOffset;             // -1 until found
    u32 loopStart;
    u32 loopEnd;
    u8* fmt;  // the "fmt " chunk as read, at least 40 bytes
    u32 fmtSize;
    u8 output[kXMixWavOutputFormatBytes];  // the PCM that reads deliver
    host::AdpcmStream* acm;
    u8* sourceBuffer;
    u32 sourceSize;
    u8* destBuffer;
    u32 destSize;
    u32 destFilled;  // decoded bytes of the last block
    u32 destRead;    // of them handed out
    u32 cueCount;
    XMixWavCue* cues;
};

CodecDescription* XMixCodecWavGetDescription();

// The chunk walk (its own file): from the current position to end bytes of
// the enclosing body, the form type already read. depth: LIST nesting.
XMixResult XMixWavWalkChunks(WavCodec* wav, u64 end, u32 depth);
void XMixWavFreeCues(WavCodec* wav);
