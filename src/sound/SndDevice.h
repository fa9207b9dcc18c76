#pragma once
// The one interface through which the sound engine reaches its output. The
// plain class is the default device: it plays nothing and fails to start, so the
// engine uses it as its silent state.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct SndVector {
    float x;
    float y;
    float z;
};

// The sample format record (in memory only): 16-bit PCM is all the engine makes.
struct SndWaveFormat {
    u16 formatTag;
    u16 channels;
    u32 samplesPerSec;
    u32 avgBytesPerSec;
    u16 blockAlign;
    u16 bitsPerSample;
    u16 extraSize;
};

// What a device's Play reads. The device uses flags, volume, pan, pitch,
// distance and position; the rest belongs to the engine.
struct SndPlayParams {
    u32 flags;
    s32 volumeOffset;   // hundredths of dB, from the volume envelope
    s32 volumeSetting;  // hundredths of dB
    s32 volume;         // final volume, -10000..0
    float pan;
    float pitch;     // factor on the format's sample rate
    float distance;  // the sound's own 3-D distance (flag 0x1000)
    u32 duration;    // ms, timed sounds
    SndVector position;
    u32 categoryKey;
};

struct SndEnvironment;
struct SndEaxRecord;

// A device's reference-counted block of sample data with its playback state.
class SoundDeviceBuffer : public CRefObject {};

// Devices live for the whole process and are never destroyed through this class.
class SoundDevice {
public:
    virtual void AddRefBuffer(SoundDeviceBuffer* buffer);
    virtual SoundDeviceBuffer* CreateSound(u32 flags, const SndWaveFormat* format, u32 length,
                                           const void* data);
    virtual void Shutdown();
    virtual SoundDeviceBuffer* DuplicateBuffer(SoundDeviceBuffer* buffer);
    virtual u32 HasSeriousError();
    virtual u32 GetHardwareBufferCount();
    virtual const char* GetDeviceName();
    virtual u32 GetEaxLevel();  // 0..5
    virtual u32 Get2dChannelCount();
    virtual u32 Get3dChannelCount();
    virtual u32 GetPlayPosition(SoundDeviceBuffer* buffer, u32* position);
    virtual u32 GetSpeakerClass();
    virtual const char* GetVendorName();
    virtual u32 Initialize();
    virtual u32 Lock(SoundDeviceBuffer* buffer, u32 offset, u32 length, void** region1, u32* length1,
                     void** region2, u32* length2);
    virtual void Play(const SndPlayParams* params, const SndWaveFormat* format, SoundDeviceBuffer* buffer);
    virtual u32 IsPlaying(SoundDeviceBuffer* buffer);
    virtual void ReleaseBuffer(SoundDeviceBuffer* buffer);
    virtual void SetMaxEaxLevel(u32 level);
    virtual void SetMaxHardwareBuffers(u32 count);
    virtual void SetForceStereo(u32 flag);
    virtual void Set3dSettings(float rolloff, float minDistanceScale, float maxDistanceScale,
                               float defaultDistance);
    virtual void ClearSeriousError();
    virtual void EndLoop(SoundDeviceBuffer* buffer);
    virtual void Commit();
    virtual void SetFrequency(SoundDeviceBuffer* buffer, u32 samplesPerSec);
    virtual void UpdateListener(const SndVector* position, const SndVector* forward);
    virtual void SetEnvironment(const SndEnvironment* environment);
    virtual void SetPan(SoundDeviceBuffer* buffer, float pan);
    virtual void SetPosition(SoundDeviceBuffer* buffer, const SndVector* position);
    virtual void SetBufferEax(SoundDeviceBuffer* buffer, const SndEaxRecord* record);
    virtual void SetVolume(SoundDeviceBuffer* buffer, s32 volume);
    virtual void Unlock(SoundDeviceBuffer* buffer, void* region1, u32 length1, void* region2, u32 length2);

protected:
    ~SoundDevice() = default;
};

// The default device (one instance).
SoundDevice* SndDefaultDevice();
