#pragma once
// What the DirectSound output's playback and recording sides share.

#include "host/audio/HostAudioDs.h"
#include "sound/xmix/output/xmix_output_dsound.h"

constexpr s32 kDirectSoundMaxDrivers = 32;

struct DirectSoundDriver {
    char* name;  // XMix memory
    XMixGuid guid;
};

struct DirectSoundOutput {
    void* library;
    void* library3D;
    u8 loaded;
    u8 comInitialised;
    s32 version;
    host::DsCreateProc create;
    host::DsEnumerateProc enumerate;
    host::DsCaptureCreateProc captureCreate;
    host::DsEnumerateProc captureEnumerate;
    s32 driverCount;
    DirectSoundDriver drivers[kDirectSoundMaxDrivers];
    s32 recordCount;
    DirectSoundDriver recordDrivers[kDirectSoundMaxDrivers];
    host::DsCaptureDevice* capture;
    host::DsCaptureBuffer* captureBuffer;
    XMixSoundObject* recordSound;
    u32 initFlags;
    u8 globalFocus;
    host::DsDevice* device;
    host::DsListener* listener;
    u8 emulated2D;
    u8 emulated3D;
    float minRate;
    float maxRate;
    s32 channels2D;
    s32 channels3D;
    u32 blockLength;
    s32 blockCount;
    float distanceFactor;
    float rolloffFactor;
    float dopplerFactor;
    u8 commitPending;
    s32 eaxLevel;
    host::DsPropertySet* eaxSet;
    DirectSoundSample* eaxProbe;
    u32 eaxMask;
    s32 eaxProbed;  // the level the property set was probed for
    u8 eaxFound;    // and the probe found it
    XMixChannelPool* pool2D;
    XMixChannelPool* pool3D;
    DirectSoundChannel* channels2DArray;
    s32 channels2DMade;
    DirectSoundChannel* channels3DArray;
    s32 channels3DMade;
    size_t channel3DSize;  // the 3-D array's class size, by EAX level
    DirectSoundSample* mixSample;
    u32 memoryCurrent;
    u32 memoryPeak;
    OutputState* state;
};

DirectSoundOutput* DirectSoundData(OutputState* state);
// Loads the library and finds its entry points (once).
XMixResult DirectSoundLoad(DirectSoundOutput* d);
void DirectSoundFreeNames(DirectSoundDriver* list, s32* count);

// The recording side: fills the description's record operations; close ends
// a recording still running.
void DirectSoundRecordDescribe(OutputDescription* record);
void DirectSoundRecordClose(DirectSoundOutput* d);
