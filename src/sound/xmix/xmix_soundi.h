#pragma once
// The object behind a sound handle. What is here is what the output's record
// path asks of the sound it records into: its format, its length and access to
// its memory. Samples and streams override lock and unlock.

#include "sound/xmix/xmix.h"

// Mode bits a sound carries.
constexpr u32 kXMixModeLoopOff = 0x1;
constexpr u32 kXMixModeLoopNormal = 0x2;
constexpr u32 kXMixModeCompressedSample = 0x200;

constexpr u32 kXMixLengthUnknown = 0xFFFFFFFF;

struct XMixSoundObject {
    virtual ~XMixSoundObject() = default;
    // Kinds without memory of their own answer 2.
    virtual XMixResult lock(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2);
    virtual XMixResult unlock(void* ptr1, void* ptr2, u32 len1, u32 len2);
    // Units 1 milliseconds, 2 PCM frames, 4 PCM bytes; others ask the codec,
    // which sounds do not have yet (37).
    XMixResult getLength(u32* out, u32 unit);
    XMixResult getFormat(u32* type, u32* format, s32* channels, u32* bits);

    u32 type = 0;
    u32 format = kXMixFormatNone;
    u32 mode = 0;
    u32 length = 0;  // frames; kXMixLengthUnknown when unknown
    s32 channels = 1;
    float defaultFrequency = 44100.0f;
    XMixSystemObject* system = nullptr;
};
