#pragma once
// What every codec shares: the state handed to its operations, reading through
// a decode staging buffer, length and position requests with conversion
// between time units, its tags, and release.

#include "sound/xmix/xmix_plugin.h"

class XMixFile;
struct XMixTagList;

// Time units.
constexpr u32 kXMixTimeUnitRawBytes = 8;
constexpr u32 kXMixTimeUnitSentence = 0x80000;

constexpr u32 kXMixWaveNameLength = 256;

// What a codec reports of one sub-sound.
struct XMixCodecWaveFormat {
    char name[kXMixWaveNameLength];
    u32 format;
    s32 channels;
    s32 frequency;
    u32 lengthBytes;
    u32 lengthPcm;
    u32 blockAlign;
    u32 loopStart;
    u32 loopEnd;
    u32 mode;
    u32 channelMask;
};

using XMixCodecFileRead = XMixResult (*)(XMixFile* file, void* buffer, u32 bytes, u32* read);
using XMixCodecFileSeek = XMixResult (*)(XMixFile* file, u32 position);
using XMixCodecTagAdd = XMixResult (*)(CodecState* state, s32 kind, const char* name, const void* data, u32 length,
                                       s32 dataType, s32 unique);

// Handed first to every codec operation; it lies first in the codec.
struct CodecState {
    s32 subsoundCount;
    XMixCodecWaveFormat* waveFormat;
    void* pluginData;
    XMixFile* file;
    u32 fileSize;
    XMixCodecFileRead fileRead;
    XMixCodecFileSeek fileSeek;
    XMixCodecTagAdd addTag;
};
using XMixCodecState = CodecState;

// Codec flags.
constexpr u32 kXMixCodecLengthExact = 0x1;
constexpr u32 kXMixCodecPerSubSample = 0x2;  // decodes each channel into its own sub-sample

struct XMixCodec {
    CodecState state;
    void* ownedBlock;  // freed at release when the sound type is 8
    u32 soundType;
    CodecDescription description;
    u32 dataStart;
    s32 currentSubsound;
    u8* staging;
    u32 stagingBlock;
    u32 stagingReadPosition;
    u32 stagingFilled;
    XMixTagList* tags;
    XMixFile* file;
    u32 flags;
    u32 streamBlockAlign;
    u32 mode;
    XMixSystemObject* system;
};

// The codec's own object behind its state.
inline XMixCodec* XMixCodecFromState(CodecState* state) {
    return reinterpret_cast<XMixCodec*>(state);
}

// Zeroes the record and binds the state's file and tag functions.
void XMixCodecConstruct(XMixCodec* codec);
XMixResult XMixCodecRelease(XMixCodec* codec);
XMixResult XMixCodecRead(XMixCodec* codec, void* buffer, u32 bytes, u32* read);
XMixResult XMixCodecReadTags(XMixCodec* codec);
XMixResult XMixCodecGetLength(XMixCodec* codec, u32* length, u32 unit);
XMixResult XMixCodecSetPosition(XMixCodec* codec, s32 subsound, u32 position, u32 unit);
XMixResult XMixCodecGetPosition(XMixCodec* codec, u32* position, u32 unit);
XMixResult XMixCodecAddTag(XMixCodec* codec, s32 kind, const char* name, const void* data, u32 length, s32 dataType,
                           bool unique);
// Empties the staging buffer and runs the codec's reset.
XMixResult XMixCodecReset(XMixCodec* codec);
// The wave format of a sub-sound through the codec's query.
XMixResult XMixCodecGetWaveFormat(XMixCodec* codec, s32 index, XMixCodecWaveFormat* format);

// The raw codec's description (type 16): headerless PCM in the format the
// creation's extra information gives.
CodecDescription* CodecRaw();
