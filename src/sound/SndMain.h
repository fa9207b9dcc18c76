#pragma once
// The sound engine's control and playback interface. Everything here runs on the
// game thread.

#include "base/rtl/Handle.h"
#include "sound/SndDevice.h"
#include "sound/SndUtility.h"

using HSound = HHandle;
constexpr u32 kSndHandleKey = 0x61736E64;  // "asnd"

// Device choices.
constexpr u32 kSndChoiceAuto = 0;
constexpr u32 kSndChoiceXMix = 1;
constexpr u32 kSndChoiceDirect = 2;
constexpr u32 kSndChoiceMute = 3;
constexpr u32 kSndChoiceNone = 4;

// Parameter keys the program itself sets.
constexpr u32 kSndParamStarted = 0x30001F5E;
constexpr u32 kSndParamAsio = 0x30027BEA;
constexpr u32 kSndParamWinMm = 0x30311CD0;
constexpr u32 kSndParamFastBuffers = 0x636FFF0F;
constexpr u32 kSndParamMusicA = 0x4DD95B92;
constexpr u32 kSndParamMusicB = 0x9735747C;
constexpr u32 kSndParamMusicValue = 0x9F0460BA;

// Play flags.
constexpr u32 kSndFlagCategoryMask = 0x0000000F;
constexpr u32 kSndFlagLoop = 0x00000010;
constexpr u32 kSndFlagSingle = 0x00000020;
constexpr u32 kSndFlagForget = 0x00000040;
constexpr u32 kSndFlagKeepOffset = 0x00000080;
constexpr u32 kSndFlagPan = 0x00000100;
constexpr u32 kSndFlagPitch = 0x00000200;
constexpr u32 kSndFlag3d = 0x00000400;
constexpr u32 kSndFlagMovable = 0x00000800;
constexpr u32 kSndFlagDistance = 0x00001000;
constexpr u32 kSndFlagPriority = 0x00002000;
constexpr u32 kSndFlagTimed = 0x00004000;
constexpr u32 kSndFlagLevelMeter = 0x00010000;
constexpr u32 kSndFlagCategoryKey = 0x00040000;
constexpr u32 kSndFlagVolumeEnvelope = 0x00080000;
constexpr u32 kSndFlagPitchEnvelope = 0x00100000;
constexpr u32 kSndFlagPanEnvelope = 0x00200000;
constexpr u32 kSndFlagCounted = 0x20000000;
constexpr u32 kSndFlagStreamed = 0x40000000;
constexpr u32 kSndFlagForgotten = 0x80000000;

// The request every play goes through (zero-filled before use).
struct SndPlayRequest {
    SndPlayParams params;
    SndEnvelope volume;  // s32 values
    SndEnvelope pitch;   // f32 values
    SndEnvelope pan;     // f32 values
};

// ---- Start, stop and the per-frame update ----
void SndInitialize(u32 seed);  // 0: from the random generator
void SndReinitialize();
void SndShutdown();
void SndUpdate();
void SndSetDeviceChoice(u32 choice);  // 0..4
void SndSetWindow(void* window);
void* SndGetWindow();
SoundDevice* SndGetDevice();
u32 SndIsOff();

// ---- Options ----
void SndSetQuality(s32 quality);
u32 SndGetQuality();
void SndSetHardware3d(u32 flag);
u32 SndGetHardware3d();
void SndSetEax(u32 flag);
u32 SndGetEax();
void SndSetGlobalFocus(u32 flag);
u32 SndGetGlobalFocus();
void SndSetForceStereo(u32 value);
u32 SndCanUseHardware3d();
u32 SndCanUseEax();
void SndResetOptions();
void SndSetFocus(u32 flag);

// ---- Engine values the sound modules read ----
u32 SndGetHardwareMode();  // 0 hardware 3-D, 1 wanted but too few voices, 2 software
void SndSetHardwareMode(u32 mode);
u32 SndGetVoiceLimit();
u32 SndGetTime();
u32 SndClockNow();  // the sound clock read now, from any thread
float SndGetTimeSeconds();
u32 SndGetElapsed();
float SndGetElapsedSeconds();
u32 SndGetFocus();
float SndGetLoadLevel();
SndVector SndGetListenerPosition();
void SndMarkListenerDirty();
float SndGetMoveThresholdSq();
float SndGetMaxDistanceSq();
// Squared range of a 3-D sound: of its own distance, or of the default one (0).
float SndGetRangeSq(float distance);
u32 SndGetMaxDecodeTasks();
u32 SndGetDecodeSteps();
u32 SndGetFadeInterval();
void SndSet3dSettings(float rolloff, float minDistanceScale, float maxDistanceScale, float defaultDistance);
void SndSetListener(const SndVector& position, const SndVector& forward);
u32 SndGetStat(u32 kind);
// The per-category volume of the developer sound dialog: this program keeps
// none, so the query answers 0 and the setter does nothing.
s32 SndDevGetCategoryVolume(u32 category);
void SndDevSetCategoryVolume(u32 category, s32 volume);

// ---- Forwarders ----
void SndLoadCategorySettings(const char16_t* path);
u32 SndLoadReverbSettings(const char16_t* path);
void SndSetMusicParams(u32 a, u32 b);
void SndSetMusicValue(u32 c);
u32 SndGetMusicParam();
u32 SndGetMusicAddOnState();

// ---- Playback ----
HSound SndPlay(const char16_t* name, u32 flags);
HSound SndPlayAt(const char16_t* name, u32 flags, const SndVector& position, float distance);
// The path of SndPlay, SndPlayAt and the sound scripts.
HSound SndPlayRequestRun(const char16_t* name, SndPlayRequest* request);
u32 SndIsActive(HSound sound);
u32 SndSetPosition(HSound sound, const SndVector& position);
void SndSetVolume(HSound sound, float volume);
float SndGetLevel(HSound sound);
void SndSetMapping(HSound sound, u32 key, s32 value);
void SndDetach(HSound sound);
void SndStop(HSound sound, u32 fadeMs);
void SndStopAll(u32 fadeMs);
void SndSetCategoryVolume(u32 category, float volume);
float SndGetCategoryVolume(u32 category);
void SndFadeCategory(u32 category, u32 durationMs, float target);
s32 SndGetCategoryTotal(u32 category);
void SndSetParam(u32 key, u32 value);
u32 SndGetParam(u32 key);
using SndTriggerProc = void (*)(u32 userData);
void SndAddTrigger(SndTriggerProc callback, u32 key, u32 userData);
void SndRemoveTrigger(u32 key);
void SndFireTrigger(u32 key);

// ---- Seams for tests ----
namespace ISndMain {
using ClockProc = u32 (*)();
// The sound clock; null: the process clock.
void SetClock(ClockProc clock);
// The devices the choices name; null: the process's own.
void SetDevices(SoundDevice* xmix, SoundDevice* direct, SoundDevice* mute);
// Called with the name of each step of SndUpdate as it begins; null: none.
using StepProc = void (*)(const char* step);
void SetStepTrace(StepProc trace);
// Called with the fade of each SndStopAll; null: none.
using StopAllProc = void (*)(u32 fadeMs);
void SetStopAllTrace(StopAllProc trace);
// Called with the name and flags of each sound asked for, whether the engine
// runs or not; null: none.
using PlayProc = void (*)(const char16_t* name, u32 flags);
void SetPlayTrace(PlayProc trace);
void SetLoadLevel(float level);
// Back to the options and state of a fresh process (the engine must be off).
void ResetState();
}  // namespace ISndMain
