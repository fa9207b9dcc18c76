#pragma once
// What the outputs that pass reverb to a card's EAX share: property-set
// GUIDs in their byte layout, the little-endian words of the property
// records, and the records built from the system's reverb settings.

#include "sound/xmix/xmix.h"

struct XMixReverbProperties;
struct XMixReverbChannelProperties;

namespace IXMixEax {

struct Guid {
    u8 b[16];
};
// A GUID in its byte layout: the first three groups little-endian.
constexpr Guid MakeGuid(u32 a, u16 b, u16 c, u8 d0, u8 d1, u8 d2, u8 d3, u8 d4, u8 d5, u8 d6, u8 d7) {
    return {{u8(a), u8(a >> 8), u8(a >> 16), u8(a >> 24), u8(b), u8(b >> 8), u8(c), u8(c >> 8), d0, d1, d2, d3, d4,
             d5, d6, d7}};
}

constexpr Guid kNullGuid = {};
constexpr Guid kEax2Listener = MakeGuid(0x0306A6A8, 0xB224, 0x11D2, 0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22);
constexpr Guid kEax2Buffer = MakeGuid(0x0306A6A7, 0xB224, 0x11D2, 0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22);
constexpr Guid kEax3Listener = MakeGuid(0xA8FA6882, 0xB476, 0x11D3, 0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87);
constexpr Guid kEax3Buffer = MakeGuid(0xA8FA6881, 0xB476, 0x11D3, 0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87);
constexpr Guid kEax4Source = MakeGuid(0x1B86B823, 0x22DF, 0x4EAE, 0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27);
// EAX 4.0's FX slots 0-3, and EAX 5.0's source set and FX slots 0-3.
constexpr Guid kEax4Slots[4] = {
    MakeGuid(0xC4D79F1E, 0xF1AC, 0x436B, 0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69),
    MakeGuid(0x08C00E96, 0x74BE, 0x4491, 0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17),
    MakeGuid(0x1D433B88, 0xF0F6, 0x4637, 0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD),
    MakeGuid(0xEFFF08EA, 0xC7D8, 0x44AB, 0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64),
};
constexpr Guid kEax5Source = MakeGuid(0x5EDF82F0, 0x24A7, 0x4F38, 0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1);
constexpr Guid kEax5Slots[4] = {
    MakeGuid(0x91F9590F, 0xC388, 0x407A, 0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC),
    MakeGuid(0x8F5F7ACA, 0x9608, 0x4965, 0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE),
    MakeGuid(0x3C0F5252, 0x9834, 0x46F0, 0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30),
    MakeGuid(0xE2EB0EAA, 0xE806, 0x45E7, 0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3),
};
constexpr Guid kEaxReverbEffect = MakeGuid(0x0CF95C8F, 0xA3CC, 0x4849, 0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF);

void Put(u8* at, u32 v);
void Put(u8* at, s32 v);
void Put(u8* at, float v);
u32 Get(const u8* at);
float GetFloat(const u8* at);

// A channel's reverb properties as their 18 words (72 bytes), and back.
void ChannelWords(const XMixReverbChannelProperties& p, u8* words);
void ChannelFromWords(const u8* words, XMixReverbChannelProperties* p);
// The 13 words of an EAX 2.0 source: which channel word each takes.
constexpr s32 kEax2SourceWords[13] = {0, 1, 2, 3, 15, 4, 5, 6, 7, 8, 12, 16, 17};

// The 112-byte reverb of EAX 3.0 and later: environment (0 when negative),
// the 26 words from the environment size to the room rolloff factor, the
// flags' low byte.
void Reverb3Bytes(const XMixReverbProperties& p, u8* out);
// The 56-byte listener reverb of EAX 2.0.
void Reverb2Bytes(const XMixReverbProperties& p, u8* out);

// Millibels of a gain: trunc(2000 log10(max(gain, 0.00001))).
s32 Millibels(float gain);

}  // namespace IXMixEax
