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
