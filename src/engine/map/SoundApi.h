#pragma once
// The map's sound regions: circles on the ground that name an ambient sound
// and a piece of music, and the map's default ambient sound and music. Every
// frame the layer works out, from the listener's position, which sounds play
// at which volume, on two channels: ambient sounds of overlapping regions mix
// (the default fills up what they leave), while one region's music wins and
// the default music takes over towards its edge.

#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

#include <vector>

struct EnvLayer;

using HSound = HHandle;

constexpr u32 kSoundRegionsMagic = 0x6D736E64;  // "dnsm"
constexpr u32 kSoundRegionsVersion = 2;
constexpr u32 kSoundRegionRecordSize = 24;
constexpr u32 kSoundDefaultKey = 0xFFFFFFFF;
constexpr u32 kSoundChannelVoices = 4;  // the loudest that play per channel

struct SoundRegion {
    const char16_t* ambient = nullptr;  // shared names (SoundInternName) or null
    const char16_t* music = nullptr;
    float x = 0.0f, y = 0.0f;
    float inner2 = 0.0f, middle2 = 0.0f, outer2 = 0.0f;  // radii squared, inner <= middle <= outer
};

struct SoundVoice {
    u32 failed = 0;  // the sound did not start; never started again
    u32 stamp = 0;   // the channel stamp of the update that last set the volume
    u32 key = 0;     // the region index, or kSoundDefaultKey
    const char16_t* name = nullptr;
    HSound sound = nullptr;
    float volume = 0.0f;  // before normalisation
};

struct SoundChannel {
    u32 enabled = 1;
    u32 stamp = 0;
    std::vector<SoundVoice> voices;
};

struct SoundRegions {
    const char16_t* defaultAmbient = nullptr;
    const char16_t* defaultMusic = nullptr;
    std::vector<SoundRegion> regions;
    SoundChannel ambient, music;
};

// The map's rectangle and environment are not used.
SoundRegions* SoundRegionsCreate(const float rect[4], EnvLayer* environment);
// The layer's stream with its name list (double-NUL-terminated); null on a
// malformed stream or a bad name index. Regions with radii out of order are
// left out.
SoundRegions* SoundRegionsLoad(const float rect[4], u32 size, const u8* data, const char16_t* names);
void SoundRegionsDestroy(SoundRegions* layer);
// Once a frame with the listener's position (the ground plane counts).
void SoundRegionsUpdate(SoundRegions* layer, const Vec3& listener);
// A channel switched off stops its sounds at once (500 ms) and forgets them.
void SoundRegionsEnable(SoundRegions* layer, u32 music, u32 ambient);

// The process-wide table of the layer's shared names.
const char16_t* SoundInternName(const char16_t* name);
void SoundReleaseName(const char16_t* name);
u32 SoundNameRefCount(const char16_t* name);

// The sound engine as the layer calls it; tests install recording fakes
// (null: the sound engine itself). The layer closes the handles play gives.
struct SoundRegionCalls {
    HSound (*play)(const char16_t* name, u32 flags);
    void (*stop)(HSound sound, u32 fadeMs);
    void (*setVolume)(HSound sound, float volume);
};
void SoundRegionsSetHooksForTest(const SoundRegionCalls* calls);
