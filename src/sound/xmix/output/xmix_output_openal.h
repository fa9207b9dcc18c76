#pragma once
// The OpenAL output: loads an OpenAL library at run time, streams the
// software mix into one OpenAL source through a ring of buffers (fed by the
// timer-driven feeder), and hands every other source it is granted out as a
// hardware channel. EAX 2.0 to 5.0 is found through the library's extensions.

#include "sound/xmix/xmix_plugin.h"

struct XMixChannelPool;

// The library's entry points, resolved by name in this order. Types and
// values follow OpenAL 1.1: enums and sizes are 32-bit ints, booleans bytes.
struct OpenALApi {
    void (*alEnable)(s32);
    void (*alDisable)(s32);
    u8 (*alIsEnabled)(s32);
    u8 (*alGetBoolean)(s32);
    s32 (*alGetInteger)(s32);
    float (*alGetFloat)(s32);
    double (*alGetDouble)(s32);
    void (*alGetBooleanv)(s32, u8*);
    void (*alGetIntegerv)(s32, s32*);
    void (*alGetFloatv)(s32, float*);
    void (*alGetDoublev)(s32, double*);
    const char* (*alGetString)(s32);
    s32 (*alGetError)();
    u8 (*alIsExtensionPresent)(const char*);
    void* (*alGetProcAddress)(const char*);
    s32 (*alGetEnumValue)(const char*);
    void (*alListeneri)(s32, s32);
    void (*alListenerf)(s32, float);
    void (*alListener3f)(s32, float, float, float);
    void (*alListenerfv)(s32, const float*);
    void (*alGetListeneri)(s32, s32*);
    void (*alGetListenerf)(s32, float*);
    void (*alGetListener3f)(s32, float*, float*, float*);
    void (*alGetListenerfv)(s32, float*);
    void (*alGenSources)(s32, u32*);
    void (*alDeleteSources)(s32, const u32*);
    u8 (*alIsSource)(u32);
    void (*alSourcei)(u32, s32, s32);
    void (*alSourcef)(u32, s32, float);
    void (*alSource3f)(u32, s32, float, float, float);
    void (*alSourcefv)(u32, s32, const float*);
    void (*alGetSourcei)(u32, s32, s32*);
    void (*alGetSourcef)(u32, s32, float*);
    void (*alGetSourcefv)(u32, s32, float*);
    void (*alSourcePlayv)(s32, const u32*);
    void (*alSourcePausev)(s32, const u32*);
    void (*alSourceStopv)(s32, const u32*);
    void (*alSourcePlay)(u32);
    void (*alSourcePause)(u32);
    void (*alSourceStop)(u32);
    void (*alGenBuffers)(s32, u32*);
    void (*alDeleteBuffers)(s32, const u32*);
    u8 (*alIsBuffer)(u32);
    void (*alBufferData)(u32, s32, const void*, s32, s32);
    void (*alGetBufferi)(u32, s32, s32*);
    void (*alGetBufferf)(u32, s32, float*);
    void (*alSourceQueueBuffers)(u32, s32, const u32*);
    void (*alSourceUnqueueBuffers)(u32, s32, u32*);
    void (*alDistanceModel)(s32);
    void (*alDopplerFactor)(float);
    void (*alDopplerVelocity)(float);
    const char* (*alcGetString)(void*, s32);
    void (*alcGetIntegerv)(void*, s32, s32, s32*);
    void* (*alcOpenDevice)(const char*);
    u8 (*alcCloseDevice)(void*);
    void* (*alcCreateContext)(void*, const s32*);
    u8 (*alcMakeContextCurrent)(void*);
    void (*alcProcessContext)(void*);
    void* (*alcGetCurrentContext)();
    void* (*alcGetContextsDevice)(void*);
    void (*alcSuspendContext)(void*);
    void (*alcDestroyContext)(void*);
    s32 (*alcGetError)(void*);
    u8 (*alcIsExtensionPresent)(void*, const char*);
    void* (*alcGetProcAddress)(void*, const char*);
    s32 (*alcGetEnumValue)(void*, const char*);
    void (*alSpeedOfSound)(float);
};

// EAX's property calls: (set GUID, property, source, value, bytes) -> an AL error.
using OpenALEaxProc = s32 (*)(const void* guid, u32 property, u32 source, void* value, u32 size);
using OpenALEaxSetBufferModeProc = u8 (*)(s32 count, const u32* buffers, s32 value);
using OpenALEaxGetBufferModeProc = s32 (*)(u32 buffer, s32* reserved);

// EAX levels.
constexpr s32 kOpenALEaxNone = 0;
constexpr s32 kOpenALEax50 = 1;
constexpr s32 kOpenALEax40 = 2;
constexpr s32 kOpenALEax30 = 3;
constexpr s32 kOpenALEax20 = 4;

constexpr s32 kOpenALMaxDrivers = 32;

// AL values the output and its channels use.
constexpr s32 kAlPitch = 0x1003;
constexpr s32 kAlPosition = 0x1004;
constexpr s32 kAlVelocity = 0x1006;
constexpr s32 kAlLooping = 0x1007;
constexpr s32 kAlBuffer = 0x1009;
constexpr s32 kAlGain = 0x100A;
constexpr s32 kAlOrientation = 0x100F;
constexpr s32 kAlSourceState = 0x1010;
constexpr s32 kAlPlaying = 0x1012;
constexpr s32 kAlStopped = 0x1014;
constexpr s32 kAlBuffersProcessed = 0x1016;
constexpr s32 kAlReferenceDistance = 0x1020;
constexpr s32 kAlRolloffFactor = 0x1021;
constexpr s32 kAlMaxDistance = 0x1023;
constexpr s32 kAlSourceRelative = 0x202;
constexpr s32 kAlFormatMono16 = 0x1101;

// One OpenAL source and its ring of buffers.
struct OpenALSourceSlot {
    u8 inUse;  // a playing channel's or the mix stream's
    u32 source;
    u32* buffers;  // block count names
};

struct OpenALOutput {
    OpenALApi api;
    u8 enumerationPrepared;
    u8 initialised;
    u8 libraryLoaded;
    void* device;
    void* context;
    s32 driverCount;
    char* drivers[kOpenALMaxDrivers];
    s32 blockCount;
    s32 blockLength;
    s32 blockSize;      // bytes of one block of the mix
    s32 writePosition;  // samples
    u8* mixBuffer;
    s32 hardwareChannels;
    void* channelStore;
    s32 channelsMade;
    s32 sourcesObtained;
    OpenALSourceSlot* slots;
    s32 firstMixSource;
    s32 rate;
    s32 format;
    s32 mixFormat;
    s32 sourceLimit;
    s32 outputChannels;
    s32 eaxLevel;
    u8 mixSourcesMuted;
    OpenALEaxProc eaxSet;
    OpenALEaxProc eaxGet;
    OpenALEaxSetBufferModeProc eaxSetBufferMode;
    OpenALEaxGetBufferModeProc eaxGetBufferMode;
    XMixChannelPool* pool;
    void* library;
    // Kept per output so that two systems never share them: the rotating
    // channel cursor of the post-mix service and the listener settings last
    // given to the device (NaN until the first update after init).
    s32 cursor;
    float lastDoppler;
    float lastDistance;
    float lastRolloff;
    u8 unqueueLogged;  // a failed unqueue was logged once
    OutputState* state;
};

// The output's description (type 8); a record that lives for the process.
OutputDescription* OutputOpenAL();
// The output's data behind its state (null when the object has no room).
OpenALOutput* OpenALData(OutputState* state);
// Takes one buffer back from a source's queue. -> false when OpenAL reported
// an error with it, which is logged once per output: the name is not used.
bool OpenALUnqueue(OpenALOutput* o, u32 source, u32* buffer);
// Tests: forgets which EAX effect slots were prepared in this process.
void OpenALForgetPreparedSlotsForTest();
