/*
 * Holds the engine's global state (device, options, clock, listener, category volumes) and drives
 * the other sound modules from it. SndInitialize picks and starts a device, then the decode
 * thread; SndUpdate then runs the modules in a fixed order, all sharing the time it took at its
 * start. A play call goes through SndPlayRequestRun, which makes the handle, to SndCachePlay, and
 * later calls on that handle reach the sound through Attached. A failed start or a serious device
 * error ends in SndShutdown, which puts the default device back and so turns sound off.
 */
#include "sound/SndMain.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "base/rtl/Time.h"
#include "platform/system/OsSystemInfo.h"
#include "sound/DsDev.h"
#include "sound/Melodia.h"
#include "sound/MuteDev.h"
#include "sound/SndCache.h"
#include "sound/SndMusic.h"
#include "sound/SndScript.h"
#include "sound/SndSound.h"
#include "sound/SndThread.h"
#include "sound/XMixDev.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {
constexpr u32 kCategories = 5;
// Longest time step in ms that one update reports, however long the game stalled.
constexpr u32 kMaxElapsed = 200;

struct QualityRow {
    u32 decodeTasks;
    u32 fadeStep;      // ms
    u32 softInterval;  // listener interval in software 3-D, ms
    u32 hardInterval;  // listener interval in hardware 3-D, ms
    u32 decodeSteps;
    float moveSq;
    float turnDegrees;
};
// Indexed by quality, 0 to 4: higher rows allow more decode work and refresh more often. moveSq is
// a squared distance, so the rows stand for moves of 36, 30, 24, 18 and 12 units.
constexpr QualityRow kRows[5] = {
    {6, 80, 200, 100, 4, 1296.0f, 14.0f},  {8, 60, 150, 50, 6, 900.0f, 13.0f},
    {10, 40, 100, 0, 8, 576.0f, 12.0f},    {12, 30, 50, 0, 10, 324.0f, 11.0f},
    {14, 20, 25, 0, 12, 144.0f, 10.0f},
};
constexpr u32 kVoiceLimits[5] = {28, 36, 44, 60, 92};

struct Trigger {
    SndTriggerProc callback;
    u32 userData;
};

SoundDevice* s_device = SndDefaultDevice();
SoundDevice* s_xmix = nullptr;
SoundDevice* s_direct = nullptr;
SoundDevice* s_mute = nullptr;
u32 s_choice = kSndChoiceAuto;
void* s_window = nullptr;
// 0 is hardware 3-D with at least 28 2-D channels, 1 is hardware 3-D with fewer, 2 is software
// 3-D.
u32 s_mode = 2;
u32 s_quality = 2;
// This row and the cosine below belong to the starting quality of 2 and must change together with
// it.
QualityRow s_row = kRows[2];
float s_turnCos = std::cos(12.0f * 3.14159265f / 180.0f);
u32 s_voiceLimit = 32;
u32 s_hardware3d = 0;
u32 s_eax = 0;
u32 s_globalFocus = 0;
u32 s_forceStereo = 0;
u32 s_focus = 1;
// In hundredths of dB; -193 is about 0.8 of full volume, the value SndResetOptions sets.
s32 s_categoryVolume[kCategories] = {-193, -193, -193, -193, -193};
SndFade s_categoryFade[kCategories] = {};
u32 s_lastFadeStep = 0;
float s_load = 1.0f;

ISndMain::ClockProc s_clock = ExeTimeGetTickCount;
u32 s_now = 0;
u32 s_previous = 0;
u32 s_elapsed = 0;
bool s_firstUpdate = true;

SndVector s_listenerPosition = {0, 0, 0};
SndVector s_listenerForward = {0, 1, 0};
u32 s_listenerDirty = 0;
u32 s_listenerMoved = 0;
u32 s_lastCommit = 0;

float s_maxScaleSq = 15.0f * 15.0f;
float s_rangeSq = (15.0f * 600.0f) * (15.0f * 600.0f);

std::unordered_map<u32, u32> s_params;
std::unordered_map<u32, std::vector<Trigger>> s_triggers;

ISndMain::StepProc s_trace = nullptr;
ISndMain::StopAllProc s_stopAllTrace = nullptr;
ISndMain::PlayProc s_playTrace = nullptr;

void Step(const char* name) {
    if (s_trace) s_trace(name);
}

// A device given to ISndMain::SetDevices takes the place of the built-in one; the same holds for
// the two functions below.
SoundDevice* XMix() {
    return s_xmix ? s_xmix : XMixDeviceGet();
}
SoundDevice* Direct() {
    return s_direct ? s_direct : DsDeviceGet();
}
SoundDevice* Mute() {
    return s_mute ? s_mute : MuteDeviceGet();
}

// Depends on the current device's channel count, so it runs again once a device has started. While
// sound is off the default device reports 0 channels, and asking for hardware 3-D gives mode 1,
// which is enough to make SndInitialize choose the direct device. Without hardware 3-D, EAX is
// switched off too.
void ComputeMode() {
    if (!s_hardware3d) {
        s_mode = 2;
        s_eax = 0;
    } else {
        s_mode = s_device->Get2dChannelCount() >= 28 ? 0 : 1;
    }
}

// At quality 2, software mode allows 44 voices, and mode 0 on a device with 32 3-D channels allows
// 32. Mode 1 stays at 28 whatever the quality.
void ComputeVoiceLimit() {
    if (s_mode == 1) {
        s_voiceLimit = 28;
    } else if (s_mode == 2) {
        s_voiceLimit = kVoiceLimits[s_quality];
    } else {
        s_voiceLimit = std::min(s_device->Get3dChannelCount(), kVoiceLimits[s_quality]);
    }
}

// A device that has just started has neither the 3-D settings nor the listener. The settings go
// out here at once; the listener is marked moved and dirty so that SndUpdate sends it.
void StartListener() {
    ComputeVoiceLimit();
    SndSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    SndSetListener({0, 0, 0}, {0, 1, 0});
    s_listenerDirty = 1;
}

CSoundHandle* HandleRecord(HSound sound) {
    return static_cast<CSoundHandle*>(HandleGetObject(sound, kSndHandleKey));
}

// Null both when the handle gives no record and when the record has no sound attached; the public
// calls treat the two alike and do nothing.
CSoundImp* Attached(HSound sound) {
    CSoundHandle* record = HandleRecord(sound);
    return record ? record->sound : nullptr;
}

void ReapplyCategory(u32 category) {
    SndCacheOnCategoryVolume(category);
    SndMusicOnCategoryVolume(category);
}

// Despite its name, s_load measures room left: 1 with no voices playing, 0 at the limit. It falls
// by at most 0.5 a second but rises by at most 0.03, and differences within 0.1 are ignored so it
// does not flutter. With 33 of 44 voices the target is 0.25; starting from 1.0, a 20 ms update
// takes off 0.01. A limit of zero counts as fully loaded.
void UpdateLoadLevel() {
    const float load = s_voiceLimit ? std::clamp(float(SndSoundsVoiceCount()) / float(s_voiceLimit), 0.0f, 1.0f) : 1.0f;
    const float target = 1.0f - load;
    const float seconds = SndGetElapsedSeconds();
    if (target > s_load + 0.1f) {
        s_load += seconds * std::min(target - s_load, 0.03f);
    } else if (target < s_load - 0.1f) {
        s_load -= seconds * std::min(s_load - target, 0.5f);
    }
    s_load = std::clamp(s_load, 0.0f, 1.0f);
}
}  // namespace

// ---- Start, stop and update ----

void SndInitialize(u32 seed) {
    s_now = s_clock();
    SndSetParam(kSndParamStarted, 0);
    // A nonzero seed makes the scripts' random choices repeatable; zero asks for a random seed.
    SndScriptSeed(seed ? seed : RandomNext());
    SndCacheSetBudget();
    for (SndFade& fade : s_categoryFade) SndFadeStart(&fade, 0, 1.0f);

    // A choice without a case returns before anything starts, which leaves the current device in
    // place; after a shutdown that is the default one.
    switch (s_choice) {
        case kSndChoiceAuto: s_device = s_mode == 2 ? XMix() : Direct(); break;
        case kSndChoiceXMix: s_device = XMix(); break;
        case kSndChoiceDirect: s_device = Direct(); break;
        case kSndChoiceMute: s_device = Mute(); break;
        default: return;
    }
    // Given before Initialize so the device starts with it; for the same reason SndSetForceStereo
    // restarts a running device when the value changes.
    s_device->SetForceStereo(s_forceStereo);
    if (!s_device->Initialize()) {
        LogPrintA(2, "Sound failed to init");
        SndShutdown();
        return;
    }
    if (!SndDecodeThreadStart()) {
        LogPrintA(2, "Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    // Needs the started device for its channel counts, and StartListener in turn needs the mode
    // for the voice limit.
    ComputeMode();
    StartListener();
    OsSetSoundInfo(s_device->GetDeviceName(), s_device->GetVendorName(), s_device->Get2dChannelCount(),
                   s_device->Get3dChannelCount(), s_device->GetEaxLevel());
    SndSetParam(kSndParamMusicA, 0);
    SndSetParam(kSndParamMusicB, 0);
    SndSetParam(kSndParamMusicValue, 0);
}

// Changes the device while keeping parameters, triggers and category settings, which SndShutdown
// would discard. Sounds and music are reset, the decode thread stops and the cache drops its
// device data before the old device shuts down, so nothing still works on its buffers.
void SndReinitialize() {
    SndSoundsReset();
    SndMusicReleaseBuffers();
    s_device->ClearSeriousError();
    SndDecodeThreadStop();
    SndCacheDropDeviceData();
    s_device->Shutdown();

    // A player who asked for no output keeps it when an option changes.
    if (s_choice == kSndChoiceMute) {
        s_device = Mute();
    } else {
        // The option setters run ComputeMode before they come here, so s_mode already reflects the
        // new option.
        s_device = (s_choice == kSndChoiceDirect || s_mode != 2) ? Direct() : XMix();
    }
    s_device->SetForceStereo(s_forceStereo);
    if (!s_device->Initialize()) {
        LogPrintA(2, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    if (!SndDecodeThreadStart()) {
        LogPrintA(2, "Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    StartListener();
}

// Also cleans up after a start that failed halfway. Sounds and music go first, then the decode
// thread that could still be filling buffers, then the cache, and the device after all of them.
// The default device is put back last because the earlier steps still need the real one.
void SndShutdown() {
    s_triggers.clear();
    s_params.clear();
    SndSoundsDestroyAll();
    SndMusicDestroyAll();
    s_device->ClearSeriousError();
    SndDecodeThreadStop();
    SndCacheShutdown();
    SndSoundsAssertIdle();
    s_device->Shutdown();
    SndEnvironmentsFree();
    SndCategoriesFree();
    s_device = SndDefaultDevice();
}

void SndUpdate() {
    Step("clock");
    const u32 now = s_clock();
    // The first update has no predecessor, so it reports zero elapsed time.
    if (s_firstUpdate) s_previous = now;
    s_firstUpdate = false;
    s_now = now;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. A stall of 5 seconds is reported as 200 ms.
    s_elapsed = std::min(now - s_previous, kMaxElapsed);

    Step("purge");
    SndDecodePurgeTasks();
    Step("one-shots");
    SndSoundsStepOneShots();
    Step("cache");
    SndCacheUpdatePending();
    Step("timers");
    SndSoundsStepTimers();

    Step("listener");
    if (s_mode == 2) {
        if (now - s_lastCommit >= s_row.softInterval) {
            s_listenerDirty = 1;
        } else if (s_quality <= 1) {
            // At the two lowest qualities a mark made before the interval is over is dropped, so
            // the listener waits the full 200 or 150 ms. Higher qualities let such a mark through
            // at once.
            s_listenerDirty = 0;
        }
    } else if (now - s_lastCommit >= s_row.hardInterval) {
        // From quality 2 up the hardware interval is 0, so the listener is dirty on each update.
        s_listenerDirty = 1;
    }
    // The mixer device gets the listener on each update. Other devices need both flags: enough
    // time passed or a mark was made, and SndSetListener was called since the last send.
    // Environment and loop assignment follow the listener, so they run at the same pace.
    if (s_device == XMix() || (s_listenerDirty && s_listenerMoved)) {
        s_device->UpdateListener(&s_listenerPosition, &s_listenerForward);
        SndEnvironmentUpdate();
        SndSoundsAssignLoops();
        s_listenerDirty = s_listenerMoved = 0;
        s_lastCommit = now;
    }

    Step("envelopes");
    SndSoundsStepEnvelopes();
    Step("occlusion");
    SndSoundsApplyOcclusion();
    Step("music");
    SndMusicUpdate();
    Step("fades");
    // Fades move in steps, 40 ms apart at quality 2, and a category's volume is applied again just
    // when its fade reports a change.
    if (now - s_lastFadeStep >= s_row.fadeStep) {
        s_lastFadeStep = now;
        for (u32 c = 0; c < kCategories; ++c)
            if (SndFadeStep(&s_categoryFade[c])) ReapplyCategory(c);
    }
    Step("evict");
    SndCacheEvict();
    Step("load");
    UpdateLoadLevel();
    Step("budgets");
    SndCategoriesUpdate();
    Step("commit");
    // Comes after the steps above so that one commit covers what they changed on the device.
    s_device->Commit();
    Step("error");
    // Checked after the device work because SndShutdown destroys the sounds and swaps s_device,
    // which the earlier steps use.
    if (s_device->HasSeriousError()) {
        LogPrintA(2, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    Step("previous");
    s_previous = now;
}

// Just stores the choice; it takes effect when a device is next chosen, in SndInitialize or
// SndReinitialize.
void SndSetDeviceChoice(u32 choice) {
    KV_ASSERT(choice <= kSndChoiceNone);
    s_choice = choice;
}

void SndSetWindow(void* window) {
    s_window = window;
}

void* SndGetWindow() {
    return s_window;
}

SoundDevice* SndGetDevice() {
    return s_device;
}

u32 SndIsOff() {
    return s_device == SndDefaultDevice();
}

// ---- Options ----

void SndSetQuality(s32 quality) {
    if (quality == s32(s_quality)) return;
    // Values out of range are clamped, so 7 becomes 4. The row, the cosine and the voice limit all
    // derive from the quality and are refreshed together.
    s_quality = u32(std::clamp(quality, 0, 4));
    s_row = kRows[s_quality];
    s_turnCos = std::cos(s_row.turnDegrees * 3.14159265f / 180.0f);
    ComputeVoiceLimit();
}

u32 SndGetQuality() {
    return s_quality;
}

void SndSetHardware3d(u32 flag) {
    const u32 old = s_hardware3d;
    s_hardware3d = flag;
    // Must precede the restart, which picks the device from s_mode. With sound off there is no
    // restart, and the setting waits for SndInitialize.
    ComputeMode();
    if (!SndIsOff() && old != flag) SndReinitialize();
}

u32 SndGetHardware3d() {
    return s_hardware3d;
}

void SndSetEax(u32 flag) {
    s_eax = flag;
    if (!flag) SndEnvironmentNone();
}

u32 SndGetEax() {
    return s_eax;
}

void SndSetGlobalFocus(u32 flag) {
    s_globalFocus = flag;
}

u32 SndGetGlobalFocus() {
    return s_globalFocus;
}

void SndSetForceStereo(u32 value) {
    const u32 old = s_forceStereo;
    s_forceStereo = value;
    ComputeMode();
    if (!SndIsOff() && old != value) SndReinitialize();
}

// Needs at least 16 3-D channels. The default device reports none, so the answer is 0 while sound
// is off.
u32 SndCanUseHardware3d() {
    return s_device->Get3dChannelCount() > 15;
}

u32 SndCanUseEax() {
    return s_device->GetEaxLevel() != 0;
}

void SndResetOptions() {
    s_globalFocus = 0;
    s_hardware3d = 0;
    s_eax = 0;
    SndSetQuality(2);
    s_forceStereo = 0;
    for (u32 c = 0; c < kCategories; ++c) SndSetCategoryVolume(c, 0.8f);
}

void SndSetFocus(u32 flag) {
    s_focus = flag;
    SndSoundsReapplyVolume();
    SndMusicOnCategoryVolume(3);
}

// ---- Engine values ----

u32 SndGetHardwareMode() {
    return s_mode;
}

void SndSetHardwareMode(u32 mode) {
    s_mode = mode;
}

u32 SndGetVoiceLimit() {
    return s_voiceLimit;
}

// Reads the clock afresh, whereas SndGetTime gives the time taken at the start of the latest
// update and so stays the same throughout it.
u32 SndClockNow() {
    return s_clock();
}

u32 SndGetTime() {
    return s_now;
}

float SndGetTimeSeconds() {
    return float(s_now) / 1000.0f;
}

u32 SndGetElapsed() {
    return s_elapsed;
}

float SndGetElapsedSeconds() {
    return float(s_elapsed) / 1000.0f;
}

u32 SndGetFocus() {
    return s_focus;
}

float SndGetLoadLevel() {
    return s_load;
}

SndVector SndGetListenerPosition() {
    return s_listenerPosition;
}

void SndMarkListenerDirty() {
    s_listenerDirty = 1;
}

float SndGetMoveThresholdSq() {
    return s_row.moveSq;
}

float SndGetMaxDistanceSq() {
    return s_rangeSq;
}

// A distance of 0 means the sound has none of its own, so the default range applies. With a
// maximum scale of 100, a distance of 10 gives 1000 squared, or 1000000.
float SndGetRangeSq(float distance) {
    return distance != 0.0f ? s_maxScaleSq * distance * distance : s_rangeSq;
}

u32 SndGetMaxDecodeTasks() {
    return s_row.decodeTasks;
}

u32 SndGetDecodeSteps() {
    return s_row.decodeSteps;
}

u32 SndGetFadeInterval() {
    return s_row.fadeStep;
}

// Keeps squared ranges so distances can be compared without a square root. The settings go to the
// current device alone, which is why StartListener sends them again after each start.
void SndSet3dSettings(float rolloff, float minDistanceScale, float maxDistanceScale, float defaultDistance) {
    KV_ASSERT(rolloff >= 0.0f && rolloff <= 10.0f);
    s_listenerDirty = 1;
    s_maxScaleSq = maxDistanceScale * maxDistanceScale;
    s_rangeSq = (maxDistanceScale * defaultDistance) * (maxDistanceScale * defaultDistance);
    s_device->Set3dSettings(rolloff, minDistanceScale, maxDistanceScale, defaultDistance);
}

void SndSetListener(const SndVector& position, const SndVector& forward) {
    s_listenerMoved = 1;
    const float dx = position.x - s_listenerPosition.x, dy = position.y - s_listenerPosition.y,
                dz = position.z - s_listenerPosition.z;
    const float dot = forward.x * s_listenerForward.x + forward.y * s_listenerForward.y +
                      forward.z * s_listenerForward.z;
    // Compares with the stored listener, not with the last call, so small moves add up: at quality
    // 2, steps of 10 units are taken on the third, at 30. The forward vectors must have unit
    // length for the dot product to be a cosine.
    if (dx * dx + dy * dy + dz * dz > s_row.moveSq || std::fabs(dot) < s_turnCos) {
        s_listenerPosition = position;
        s_listenerForward = forward;
    }
}

s32 SndDevGetCategoryVolume(u32) {
    return 0;
}

void SndDevSetCategoryVolume(u32, s32) {}

u32 SndGetStat(u32 kind) {
    switch (kind) {
        case 0: return SndSoundsVoiceCount();
        case 1: return SndSoundsStreamedCount();
        case 2: return SndSoundsTimerCount();
        case 4: return SndDecodeTaskCount();
        default: return 0;
    }
}

// ---- Forwarders ----

void SndLoadCategorySettings(const char16_t* path) {
    SndCategoriesLoad(path);
}

u32 SndLoadReverbSettings(const char16_t* path) {
    return SndEnvironmentsLoad(path);
}

void SndSetMusicParams(u32 a, u32 b) {
    SndMusicSetParams(a, b);
}

void SndSetMusicValue(u32 c) {
    SndSetParam(kSndParamMusicValue, c);
}

u32 SndGetMusicParam() {
    return SndGetParam(kSndParamMusicA);
}

u32 SndGetMusicAddOnState() {
    return MusicLinkGetState();
}

// ---- Playback ----

HSound SndPlay(const char16_t* name, u32 flags) {
    KV_ASSERT(!(flags & 0xF0001F80));
    SndPlayRequest request{};
    request.params.flags = flags;
    return SndPlayRequestRun(name, &request);
}

HSound SndPlayAt(const char16_t* name, u32 flags, const SndVector& position, float distance) {
    KV_ASSERT(!(flags & 0xF0000380));
    SndPlayRequest request{};
    request.params.flags = flags | kSndFlag3d | kSndFlagDistance;
    request.params.position = position;
    request.params.distance = distance;
    return SndPlayRequestRun(name, &request);
}

HSound SndPlayRequestRun(const char16_t* name, SndPlayRequest* request) {
    KV_ASSERT(name && request);
    if (s_playTrace) s_playTrace(name, request->params.flags);
    u32 flags = request->params.flags;
    HSound handle = nullptr;
    CSoundHandle* record = nullptr;
    // A forgotten sound gets no handle and the caller receives null. Nothing could stop it through
    // a handle later, hence the ban on loops.
    if (flags & kSndFlagForget) {
        KV_ASSERT(!(flags & kSndFlagLoop));
        flags |= kSndFlagForgotten;
    } else {
        record = new CSoundHandle;
        handle = HandleCreate(record, "HSound", kSndHandleKey);
    }
    // Comes after the handle is made, so with sound off the caller still gets one; it simply has
    // no sound attached.
    if (SndIsOff()) return handle;
    // Contradictory flags are settled before the cache sees them: a zero distance counts as not
    // given, and pan wins over 3-D. The result is written back because the request travels on with
    // its own copy.
    if ((flags & kSndFlagDistance) && request->params.distance == 0.0f) flags &= ~kSndFlagDistance;
    if ((flags & kSndFlagPan) && (flags & kSndFlag3d)) flags &= ~kSndFlag3d;
    request->params.flags = flags;
    SndCachePlay(name, record, flags, request);
    return handle;
}

u32 SndIsActive(HSound sound) {
    return Attached(sound) ? 1 : 0;
}

u32 SndSetPosition(HSound sound, const SndVector& position) {
    CSoundImp* s = Attached(sound);
    if (!s) return 0;
    s->SetPosition(position);
    return 1;
}

void SndSetVolume(HSound sound, float volume) {
    KV_ASSERT(volume >= 0.0f && volume <= 1.0f);
    if (CSoundImp* s = Attached(sound)) s->SetVolume(volume);
}

float SndGetLevel(HSound sound) {
    CSoundImp* s = Attached(sound);
    return s ? s->GetLevel() : 0.0f;
}

void SndSetMapping(HSound sound, u32 key, s32 value) {
    CSoundImp* s = Attached(sound);
    if (s && s->script) SndScriptSetMapping(s->script, key, value);
}

void SndDetach(HSound sound) {
    if (CSoundImp* s = Attached(sound)) s->DetachHandle();
}

void SndStop(HSound sound, u32 fadeMs) {
    CSoundImp* s = Attached(sound);
    if (!s) return;
    if (s->script) SndScriptStop(s->script, fadeMs);
    // The fade needs the buffer and the current volume, so it is handed over before the sound is
    // deleted.
    if (fadeMs && s->buffer) SndDecodeStartFade(s->buffer, fadeMs, s->params.volume);
    delete s;
}

void SndStopAll(u32 fadeMs) {
    if (s_stopAllTrace) s_stopAllTrace(fadeMs);
    // Both fades must start before the destruction below, while the sounds and music still exist.
    SndSoundsFadeAll(fadeMs);
    SndMusicFadeAll(fadeMs);
    SndSoundsDestroyAll();
    SndMusicDestroyAll();
}

void SndSetCategoryVolume(u32 category, float volume) {
    KV_ASSERT(category < kCategories);
    const s32 mb = SndVolumeToMb(std::clamp(volume, 0.0f, 1.0f));
    // Compared after conversion, so a change too small to alter the stored value does not make the
    // cache and music reapply volumes.
    if (mb == s_categoryVolume[category]) return;
    s_categoryVolume[category] = mb;
    ReapplyCategory(category);
}

float SndGetCategoryVolume(u32 category) {
    KV_ASSERT(category < kCategories);
    return std::clamp(SndMbToVolume(s_categoryVolume[category]), 0.0f, 1.0f);
}

void SndFadeCategory(u32 category, u32 durationMs, float target) {
    KV_ASSERT(category < kCategories);
    KV_ASSERT(target >= 0.0f && target <= 1.0f);
    SndFadeStart(&s_categoryFade[category], durationMs, target);
}

s32 SndGetCategoryTotal(u32 category) {
    KV_ASSERT(category < kCategories);
    // Decibels add where factors multiply: a volume of -193 with a fade at -602 gives -795.
    return s_categoryVolume[category] + s_categoryFade[category].current;
}

void SndSetParam(u32 key, u32 value) {
    s_params[key] = value;
    // These two keys are also passed on to the music module, with null for the value that did not
    // change.
    if (key == kSndParamMusicA) SndMusicTakeParams(&value, nullptr);
    if (key == kSndParamMusicValue) SndMusicTakeParams(nullptr, &value);
}

u32 SndGetParam(u32 key) {
    auto found = s_params.find(key);
    return found == s_params.end() ? 0 : found->second;
}

// Triggers under one key form a queue: firing calls the oldest, and removing it lets the next take
// over. The same callback may be added twice and then needs two removals.
void SndAddTrigger(SndTriggerProc callback, u32 key, u32 userData) {
    KV_ASSERT(callback);
    s_triggers[key].push_back({callback, userData});
}

void SndRemoveTrigger(u32 key) {
    auto found = s_triggers.find(key);
    if (found == s_triggers.end()) return;
    found->second.erase(found->second.begin());
    // Erasing an emptied list keeps the rule that a key found in the map has at least one trigger,
    // which the front access in SndFireTrigger relies on.
    if (found->second.empty()) s_triggers.erase(found);
}

void SndFireTrigger(u32 key) {
    auto found = s_triggers.find(key);
    if (found == s_triggers.end()) return;
    // Copied first, because the callback may remove this trigger and free the list it sits in.
    const Trigger trigger = found->second.front();
    trigger.callback(trigger.userData);
}

// ---- Seams for tests ----

void ISndMain::SetClock(ClockProc clock) {
    s_clock = clock ? clock : ExeTimeGetTickCount;
    // Two clocks need not agree, so the next update starts its elapsed time from zero instead of
    // from the old clock's reading.
    s_firstUpdate = true;
}

void ISndMain::SetDevices(SoundDevice* xmix, SoundDevice* direct, SoundDevice* mute) {
    s_xmix = xmix;
    s_direct = direct;
    s_mute = mute;
}

void ISndMain::SetStepTrace(StepProc trace) {
    s_trace = trace;
}

void ISndMain::SetStopAllTrace(StopAllProc trace) {
    s_stopAllTrace = trace;
}

void ISndMain::SetPlayTrace(PlayProc trace) {
    s_playTrace = trace;
}

void ISndMain::ResetState() {
    // Sound must be off, since the device, the sounds and the cache are not touched here.
    // Parameters and triggers are left to SndShutdown, and the clock, devices and traces set by a
    // test stay in place.
    KV_ASSERT(SndIsOff());
    s_choice = kSndChoiceAuto;
    s_window = nullptr;
    s_mode = 2;
    s_quality = 2;
    s_row = kRows[2];
    s_turnCos = std::cos(s_row.turnDegrees * 3.14159265f / 180.0f);
    s_voiceLimit = 32;
    s_hardware3d = s_eax = s_globalFocus = s_forceStereo = 0;
    s_focus = 1;
    for (u32 c = 0; c < kCategories; ++c) {
        s_categoryVolume[c] = -193;
        s_categoryFade[c] = {};
    }
    s_lastFadeStep = 0;
    s_load = 1.0f;
    s_now = s_previous = s_elapsed = 0;
    s_firstUpdate = true;
    s_listenerPosition = {0, 0, 0};
    s_listenerForward = {0, 1, 0};
    s_listenerDirty = s_listenerMoved = 0;
    s_lastCommit = 0;
    s_maxScaleSq = 15.0f * 15.0f;
    s_rangeSq = (15.0f * 600.0f) * (15.0f * 600.0f);
}

void ISndMain::SetLoadLevel(float level) {
    s_load = std::clamp(level, 0.0f, 1.0f);
}
