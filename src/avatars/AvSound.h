#pragma once
// The agents' positioned sounds: weapon impacts by impact class and target
// material, movement sounds, the sounds a model names in its sound lists, a
// few fixed effect sounds, and the music mood. Every call into the sound
// engine goes through one table (AvSoundCalls), which a test may replace.
// Game thread only.

#include "avatars/AvSoundKeys.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"
#include "sound/SndMain.h"

// The sound engine calls the agent views make.
struct AvSoundCalls {
    void (*addTrigger)(SndTriggerProc callback, u32 key, u32 userData);
    void (*removeTrigger)(u32 key);
    u32 (*getParam)(u32 key);
    void (*setParam)(u32 key, u32 value);
    u32 (*getQuality)();
    HSound (*playAt)(const char16_t* name, u32 flags, const SndVector& position, float value);
    // A variable of one sound's script, set before the sound first plays.
    void (*setSoundParam)(HSound sound, u32 key, s32 value);
    void (*detach)(HSound sound);
    void (*setMusicParams)(u32 a, u32 b);
};
const AvSoundCalls& AvSound();
// null: the sound engine's own functions.
void AvSetSoundHooksForTest(const AvSoundCalls* calls);

void AvSoundStart();
void AvSoundStop();

void AvSoundPlayImpact(HModel model, u32 impactClass, u32 materialMask, const Vec3& position, u32 value, u32 a,
                       u32 b, u32 own);
void AvSoundPlayMovement(u32 set, u32 movementFlags, const Vec3& position, u32 own);
void AvSoundPlayModelSound(HModel model, u32 index, const Vec3& position, u32 own);
void AvSoundPlayStepped(HModel model, u32 index, u32 a, u32 b, const Vec3& position, u32 own);
void AvSoundPlayEffect(u32 index, const Vec3& position, u32 own);
void AvSoundPlayFile(u32 sound, const Vec3& position, u32 own);
void AvSoundPlaySweep(const Vec3& from, const Vec3& to, float time, u32 own);
void AvSoundPlayAction(u32 a, u32 b, u32 type, const Vec3& position, u32 own);
u32 AvSoundClassForKind(u32 kind);
void AvSoundSetMusicMood(u32 mood);
