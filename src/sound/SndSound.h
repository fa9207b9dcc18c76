#pragma once
// Sound instances and the voice management around them: the voice queue with
// its cap of 256, the category budgets, the hand-over of voices between looping
// 3-D sounds, envelopes and the timer queue of script runners. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/List.h"
#include "base/rtl/PriQ.h"
#include "sound/SndMain.h"
#include "sound/SndScript.h"
#include "sound/SndUtility.h"

class CSndCacheImp;
class CSoundImp;

// The handle's object: the sound it controls, null once the sound is gone.
class CSoundHandle : public CRefObject {
public:
    CSoundImp* sound = nullptr;
    // The last reference went: a loop or a script runner would never end by
    // itself and is destroyed; any other sound plays on.
    ~CSoundHandle() override;
};

// What the sample cache and the zone list know of a sound.
class CSound {
public:
    TLink userLink;  // in the users of its sample
    TLink zoneLink;  // in the reverb zone list

    virtual ~CSound() = default;
    virtual void DetachHandle() = 0;
    virtual void SetPosition(const SndVector& position) = 0;
    virtual void SetVolume(float volume) = 0;
    virtual HSndScriptContext GetScriptContext() = 0;
    virtual SoundDeviceBuffer* GetBuffer() = 0;
    virtual s32 GetFinalVolume() = 0;
    virtual u32 IsVirtual() = 0;
    virtual u32 PrepareStream() = 0;
    virtual u32 Start() = 0;
    virtual u32 IsPlaying() = 0;
    virtual void AttachScript(HSndScriptCode code) = 0;
    virtual void OnCategoryVolume(u32 category) = 0;
    virtual s32 GetVolumeSetting() = 0;
    virtual float GetLevel() = 0;
    virtual void ResetScript() = 0;
};

class CSoundImp final : public CSound {
public:
    TPriQNode voiceNode;  // key: complement of the priority class
    TPriQNode timerNode;  // key: due tick of the next script step
    TLink oneShotLink;
    TLink envelopeLink;
    TLink waitingLink;
    SndPlayParams params;
    SndEnvelope envelopes[3];  // volume, pitch, pan
    float distanceSq = 0;
    CSoundHandle* handle = nullptr;
    SoundDeviceBuffer* buffer = nullptr;
    HSndScriptContext script = nullptr;
    CSndCacheImp* sample = nullptr;
    HHandle streamTask = nullptr;  // the decode thread's stream of this instance
    u32 startTick = 0;
    u32 lastEnvelopeTick = 0;
    u32 lastLevelTick = 0;
    u32 isVirtual = 0;
    SndEaxRecord eax;
    SndCategory* category = nullptr;
    float nextOcclusionTest = 0;
    float occlusionTarget = 1.0f;

    ~CSoundImp() override;
    void DetachHandle() override;
    void SetPosition(const SndVector& position) override;
    void SetVolume(float volume) override;
    HSndScriptContext GetScriptContext() override { return script; }
    SoundDeviceBuffer* GetBuffer() override { return buffer; }
    s32 GetFinalVolume() override { return params.volume; }
    u32 IsVirtual() override { return isVirtual; }
    u32 PrepareStream() override;
    u32 Start() override;
    u32 IsPlaying() override;
    void AttachScript(HSndScriptCode code) override;
    void OnCategoryVolume(u32 category) override;
    s32 GetVolumeSetting() override { return params.volumeSetting; }
    float GetLevel() override;
    void ResetScript() override;

    void ReapplyVolume();
    void MakeVirtual();
    u32 MakeReal();
    void SendEax();
};

// The volume rule: category total, setting, offset and the keyed category's own
// volume, clamped to -10000..0; silence without the focus.
s32 SndFinalVolume(const SndPlayParams& params, const SndCategory* category);
// Priority class of a sound's flags: 6 loops .. 0 plain.
u32 SndPriorityClass(u32 flags);

CSoundImp* SndSoundCreate(CSndCacheImp* sample, CSoundHandle* handle, const SndPlayRequest* request, u32 flags);
void SndSoundsStepOneShots();
void SndSoundsStepTimers();
void SndSoundsStepEnvelopes();
void SndSoundsAssignLoops();
void SndSoundsApplyOcclusion();
void SndSoundsFadeAll(u32 fadeMs);
void SndSoundsDestroyAll();
void SndSoundsReset();
void SndSoundsReapplyVolume();
u32 SndSoundsVoiceCount();
u32 SndSoundsStreamedCount();
u32 SndSoundsTimerCount();
u32 SndSoundsQueuedCount();  // the voice queue's size
void SndSoundsAssertIdle();
