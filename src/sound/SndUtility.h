#pragma once
// Sound policy beside the engine: volume conversions, envelopes and fades, the
// sound categories, the reverb environments and the occlusion of sounds.

#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

#include <vector>

class CSound;

// ---- Volumes ----
// Linear 0..1 to hundredths of dB: -10000 below 0.01.
s32 SndVolumeToMb(float volume);
float SndMbToVolume(s32 mb);

// ---- Envelopes: points in time order ----
struct SndEnvelopePoint {
    union {
        s32 mb;       // volume envelopes
        float value;  // pitch and pan envelopes
    };
    u32 time;  // ms
};
struct SndEnvelope {
    std::vector<SndEnvelopePoint> points;
    u32 current = 0;
    u32 elapsed = 0;
};
// Advances by ms and gives the value (integer envelopes truncate); finished is
// set once the last point is reached. An empty envelope is a programming error.
float SndEnvelopeAdvance(SndEnvelope* envelope, u32 ms, bool integer, bool* finished);

// ---- Fades of a level in hundredths of dB ----
struct SndFade {
    float from;  // linear
    float to;    // linear
    u32 start;
    u32 end;
    s32 current;  // hundredths of dB
    u32 active;
};
void SndFadeStart(SndFade* fade, u32 durationMs, float target);
// One step at the sound clock's now; false when the fade was not active.
bool SndFadeStep(SndFade* fade);

// ---- Sound categories ----
struct SndCategory {
    u32 key;
    s32 volume;    // hundredths of dB
    s32 effects;   // hundredths of dB
    u32 live;      // live sounds of the category
    s32 maxSounds;
    s32 budget;    // current voice budget
    s32 minSounds;
    s32 soundType;  // low four play-flag bits
    s32 mode3d;     // 0 none, 1 positioned, 2 positioned and movable
    s32 solo;
    s32 mute;
    char name[8];
};
constexpr u32 kSndCategoryDefaultKey = 0xD2FA8D3F;
constexpr u32 kSndCategoryMusicKey = 0x300A2B5B;

u32 SndCategoryKey(const char* name);  // at most seven characters are read
void SndCategoriesLoad(const char16_t* path);
SndCategory* SndCategoryFind(u32 key);  // the key's category, or the default one
SndCategory* SndCategoryGet(u32 key);   // made when missing
void SndCategoriesUpdate();
void SndCategoriesFree();
u32 SndCategoryDefaultKey();
u32 SndCategoryMusicKey();

// ---- Reverb environments ----
struct SndEnvironment {
    s32 roomEffect;
    s32 roomEffectHF;
    s32 roomEffectLF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    s32 reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    s32 reverb;
    float reverbDelay;
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHF;
};

// The per-sound record the device's SetBufferEax takes.
struct SndEaxRecord {
    s32 direct;
    s32 directHF;
    s32 room;
    s32 roomHF;
    float roomRolloffFactor;
    s32 obstruction;
    float spareRatio;
    float obstructionLFRatio;
    s32 occlusion;
    float occlusionLFRatio;
    s32 exclusion;
    float exclusionLFRatio;
};

u32 SndEnvironmentsLoad(const char16_t* path);  // 1 when any environment was read
void SndEnvironmentsFree();
u32 SndEnvironmentCount();
const SndEnvironment* SndEnvironmentGet(u32 index);
const SndEnvironment* SndEnvironmentCurrent();
void SndEnvironmentNone();
void SndZoneAdd(CSound* sound);
void SndEnvironmentUpdate();
void SndEaxRecordDefault(SndEaxRecord* out);

// ---- Occlusion ----
void SndOcclusionFrame();
void SndOcclusionFade(u32 durationMs, float level);
void SndOcclusionUpdate(const SndVector& position, s32 room, SndEaxRecord* record, float* target,
                        float* nextTest);

// The map's two services that occlusion asks, installed by the start-up (the
// sound engine sits beside the map and does not link it). Until installed, or
// with null: there is no map, and every line of sight is clear (fraction 1).
using SndMapExistsProc = u32 (*)();
using SndMapSightProc = u32 (*)(const float* from, const float* to, u32 options, float* hitFraction);
void SndSetMapServices(SndMapExistsProc exists, SndMapSightProc sight);

namespace ISndUtility {
// Tests install a fake in place of the installed services (null: those again).
using MapExistsProc = SndMapExistsProc;
using MapSightProc = SndMapSightProc;
void SetMapServices(MapExistsProc exists, MapSightProc sight);
// Whether the current services see a map (tests).
u32 MapExistsNow();
// Back to a fresh process: no solo, fallback budgets, no environments.
void ResetState();
}  // namespace ISndUtility
