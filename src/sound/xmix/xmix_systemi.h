#pragma once
// The system object: the root of everything a user of the library makes. Its
// set-up before initialisation (output, drivers, DSP buffer, channels, speaker
// mode and positions), the built-in plug-ins, the locks, the per-depth mix
// buffers and the deferred graph commands.

#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_geometry.h"
#include "sound/xmix/xmix_pools.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_soundi.h"

constexpr u32 kXMixMaxSystems = 15;
constexpr u32 kXMixDspCommandNodes = 1024;
constexpr u32 kXMixDepthBuffers = 128;
constexpr u32 kXMixSpeakers = 8;

struct XMixCrit;
struct XMixDspUnit;
struct DspConnection;
struct DspConnectionPool;
struct XMixPluginFactory;
struct DspDescription;
class XMixOutputObject;

// Init flags.
constexpr u32 kXMixInitStreamFromUpdate = 0x1;
constexpr u32 kXMixInitSoftwareDisabled = 0x4;
constexpr u32 kXMixInitProfile = 0x20;
constexpr u32 kXMixInitEventDrivenMixer = 0x400000;
constexpr s32 kXMixMaxChannels = 4095;
constexpr u32 kXMixSharedBlockBytes = 16384;

class XMixThread;
struct XMixChannelStream;

// A stream channel's place in the system's list that the stream thread serves.
struct XMixStreamChannelLink {
    XMixStreamChannelLink* next;
    XMixStreamChannelLink* previous;
    XMixChannelStream* owner;  // null for the head and while unlinked
};

// Speaker modes.
constexpr s32 kXMixSpeakerRaw = 0;
constexpr s32 kXMixSpeakerMono = 1;
constexpr s32 kXMixSpeakerStereo = 2;
constexpr s32 kXMixSpeakerQuad = 3;
constexpr s32 kXMixSpeakerSurround = 4;
constexpr s32 kXMixSpeaker51 = 5;
constexpr s32 kXMixSpeaker71 = 6;
constexpr s32 kXMixSpeakerProLogic = 7;

struct ChannelGroup;

constexpr s32 kXMixMaxListeners = 4;

constexpr s32 kXMixMaxOutputSpeakers = 32;
constexpr s32 kXMixNoSpeaker = 8;

struct XMixListener {
    XMixVector position;
    XMixVector velocity;
    XMixVector up;       // (0, 1, 0)
    XMixVector forward;  // (0, 0, 1)
    XMixVector right;    // (1, 0, 0)
    // The values before the last change; moved and turned last until the update's end.
    XMixVector previousPosition;
    XMixVector previousVelocity;
    XMixVector previousForward;
    XMixVector previousUp;
    u8 moved;
    u8 turned;
};

// Init flags of the 3-D work.
constexpr u32 kXMixInitRightHanded = 0x2;
constexpr u32 kXMixInitVolume0Virtual = 0x80;
using XMixRolloffCallback = float (*)(u32 channelHandle, float distance);
using XMixDeviceListCallback = XMixResult (*)(XMixSystemObject* system, s32 kind, void* a, void* b);

struct XMixSpeaker {
    s32 id;
    float x, y, z;
    s32 angle;  // whole degrees clockwise from straight ahead
    u8 active;
};

// Deferred graph command kinds.
constexpr s32 kXMixDspCmdAddInput = 0;
constexpr s32 kXMixDspCmdAddInputChecked = 1;
constexpr s32 kXMixDspCmdDisconnect = 2;
constexpr s32 kXMixDspCmdDisconnectInputs = 3;
constexpr s32 kXMixDspCmdDisconnectOutputs = 4;
constexpr s32 kXMixDspCmdDisconnectBoth = 5;
constexpr s32 kXMixDspCmdInsert = 6;

struct XMixDspCommand {
    XMixDspCommand* next;
    XMixDspCommand* previous;
    XMixDspUnit* target;
    XMixDspUnit* other;
    DspConnection* connection;
    s32 kind;
    s32 extra;  // input index of an insert
};

// A unit of a foreign effect plug-in, served by the system's update.
struct XMixForeignEffectNode {
    XMixForeignEffectNode* next;
    XMixDspUnit* unit;
};

struct XMixSystemObject {
    XMixSystemObject* next;  // the list of systems, circular, with a sentinel head
    XMixSystemObject* previous;
    u32 index;  // 1..15; 0 for the sentinel
    // Software format.
    u32 softwareFormat;
    s32 sampleRate;
    s32 maxInputChannels;
    s32 outputChannels;
    s32 resampleMethod;

    u8 initialised;
    u8 pluginsLoaded;
    u32 initFlags;
    s32 maxChannels;  // logical channels, given to init

    XMixOutputObject* output;
    s32 outputType;
    s32 outputIndex;
    s32 driver;
    XMixOutputObject* emulatedOutput;
    XMixOutputObject* softwareOutput;

    u32 dspBlockLength;
    u32 dspBufferTotal;
    float* scratch[2];  // 16-byte aligned views of scratchRaw
    void* scratchRaw[2];
    s32 scratchIndex;
    u8 inMix;
    void* depthBuffers[kXMixDepthBuffers];  // raw blocks; mixing uses them aligned up to 16

    DspConnectionPool* connectionPool;
    XMixCrit* mixerLock;
    XMixCrit* dspLock;
    XMixCrit* dspCommandLock;  // also the connection lock
    XMixDspUnit* soundcardUnit;
    XMixDspUnit* targetUnit;

    XMixProfileTimer dspTimer;
    XMixProfileTimer updateTimer;
    XMixProfileTimer streamTimer;

    XMixDspCommand commandNodes[kXMixDspCommandNodes];
    XMixDspCommand pendingCommands;  // sentinels
    XMixDspCommand freeCommands;
    u8 commandsRunning;

    u64 mixedSamples;

    XMixPluginFactory* plugins;
    // The library's own user file system: when set, every named sound is read
    // through it. No call of the interface sets it.
    const struct XMixFileSystemCallbacks* fileSystem;
    s32 wavCodecIndex;
    XMixForeignEffectNode* foreignEffects;
    s32 softwareChannels;

    s32 speakerMode;
    XMixSpeaker speakers[kXMixSpeakers];
    XMixSpeaker* sortedSpeakers[kXMixSpeakers];
    XMixSpeakerLevelsPool speakerLevels;

    XMixSoundGroupObject* masterSoundGroup;
    ChannelGroup* masterGroup;  // "XMix master group", root of the channel groups
    // Listeners of the 3-D update; one unless set otherwise.
    XMixListener listeners[kXMixMaxListeners];
    s32 listenerCount;
    u8 rightHanded;
    // 3-D settings.
    float dopplerScale;    // 1
    float distanceFactor;  // 1
    float rolloffScale;    // 1
    // The speaker each output channel of a device plays (8: none) and the
    // device's own names of its channels (the ASIO output fills them).
    s32 outputSpeaker[kXMixMaxOutputSpeakers];
    char** outputChannelNames;
    s32 outputChannelNameCount;
    // Virtual positions: hardware 3-D voices sit at the listener plus the unit
    // direction to the sound times the scale, and distance is applied as volume.
    u8 virtualPosition;
    float scale3D;         // 1
    XMixRolloffCallback rolloffCallback;
    float volume0Level;    // at or below it, with init flag 0x80, a channel goes virtual
    u16 profilePort;       // 0: the profiler's own 9264 (init flag 0x20)
    // The update's clock and the device-list watch.
    u32 previousUpdateMs;
    u32 msSinceDeviceCheck;
    XMixDeviceListCallback deviceListCallback;
    // The 3-D lowpass by angle (init flag 0x10).
    float lowpassInnerAngle;
    float lowpassOuterAngle;
    float lowpassMinCutoff;
    XMixSoundGroupObject activeSoundGroups;  // sentinels
    XMixSoundGroupObject inactiveSoundGroups;

    // The hardware voices an output may use: fewer than the minimum count as none.
    s32 minHardware2D;
    s32 maxHardware2D;
    s32 minHardware3D;
    s32 maxHardware3D;

    // Sounds. The locks are made by initialisation; a null one is not taken.
    XMixCrit* soundReadLock;    // spans a read from another thread
    XMixCrit* streamUpdateLock; // seeks and sub-sound changes against the stream thread
    XMixCrit* streamListLock;
    XMixCrit* sampleLock;       // a multi-channel lock to its unlock
    void* interleaveBuffer;     // shared by every multi-channel sample of the system
    u32 interleaveBytes;
    s32 interleaveUsers;
    u32 streamBufferSize;  // a stream file's read-ahead, in streamBufferUnit
    u32 streamBufferUnit;

    // Logical channels, made by init: the array, the free stack, the used
    // list in order of play and the playing channels by sort key.
    XMixChannelObject* channels;
    XMixChannelObject freeChannels;  // sentinels
    XMixChannelObject usedChannels;
    XMixChannelSortNode sortedChannels;
    ChannelGroup groups;  // sentinel of the list of channel groups
    u32 threadId;         // the thread that initialised the system

    // Streams: the channels the stream thread serves, with the list's cursor.
    XMixStreamChannelLink streamChannels;
    XMixStreamChannelLink* streamCursor;
    XMixCrit* streamChannelLock;
    XMixThread* streamThread;
    u8 streamThreadStarted;

    // Reverb.
    XMixReverbObject mainReverb;
    XMixReverbObject secondReverb;
    XMixReverbObject reverbs3D;  // sentinel of the 3-D reverbs
    XMixReverbProperties ambientReverb;
    u8 reverbs3DActive;
    u8 reverbEnabled;

    // Geometry occlusion: the geometries, their count and changed flag.
    XMixGeometryManager geometry;
    // Every sound of the system (under the library list lock) and its streams
    // (under the stream-list lock).
    XMixSoundLink sounds;
    XMixSoundLink streamSounds;

    // The staging block of sample sets.
    void* sharedBlock;
    s32 sharedBlockRefs;
};

// The sentinel of the list of systems.
XMixSystemObject* XMixSystemListHead();
void XMixSystemConstruct(XMixSystemObject* system);
// The live system with that index (37 when none); out may be null.
XMixResult XMixSystemFindByIndex(u32 index, XMixSystemObject** out);
bool XMixSystemIsListed(const XMixSystemObject* system);
// Frees what the set-up and the mixer made.
void XMixSystemDestruct(XMixSystemObject* system);

XMixResult XMixSystemSetOutput(XMixSystemObject* system, s32 type);
XMixResult XMixSystemGetNumDrivers(XMixSystemObject* system, s32* count);
XMixResult XMixSystemGetDriverInfo(XMixSystemObject* system, s32 driver, char* name, s32 nameLength,
                                   XMixGuid* guid);
XMixResult XMixSystemGetDriverCaps(XMixSystemObject* system, s32 driver, u32* caps, s32* minRate, s32* maxRate,
                                   s32* speakerMode);
XMixResult XMixSystemGetHardwareChannels(XMixSystemObject* system, s32* channels2D, s32* channels3D, s32* total);
XMixResult XMixSystemSetSoftwareChannels(XMixSystemObject* system, s32 count);
XMixResult XMixSystemSetDSPBufferSize(XMixSystemObject* system, u32 length, s32 count);
XMixResult XMixSystemGetDSPBufferSize(XMixSystemObject* system, u32* length, s32* count);
XMixResult XMixSystemSetSpeakerMode(XMixSystemObject* system, s32 mode);
XMixResult XMixSystemSet3DSpeakerPosition(XMixSystemObject* system, s32 speaker, float x, float y, bool active);
void XMixSystemSortSpeakers(XMixSystemObject* system);
XMixResult XMixSystemLoadPlugins(XMixSystemObject* system);
XMixResult XMixSystemRecordStop(XMixSystemObject* system);
// Stop every voice that plays the unit, or the sound or one of its sub-sounds.
XMixResult XMixSystemStopDSP(XMixSystemObject* system, XMixDspUnit* unit);
XMixResult XMixSystemStopSound(XMixSystemObject* system, XMixSoundObject* sound);
// The system offers no DSP codec units: 25, and nothing is written.
XMixResult XMixSystemGetDspCodec(void* codecPool, XMixDspUnit** out);
XMixResult XMixSystemLockDSP(XMixSystemObject* system);
XMixResult XMixSystemUnlockDSP(XMixSystemObject* system);
XMixResult XMixSystemGetDSPHead(XMixSystemObject* system, XMixDspUnit** unit);

// Initialisation and close; the close keeping the output leaves the output
// object as it is and stops no channel through the public interface.
XMixResult XMixSystemInit(XMixSystemObject* system, s32 maxChannels, u32 flags, void* extraDriverData);
XMixResult XMixSystemClose(XMixSystemObject* system);
XMixResult XMixSystemCloseEx(XMixSystemObject* system, bool keepOutput);
XMixResult XMixSystemRelease(XMixSystemObject* system);
// Sound creation.
struct XMixCodecWaveFormat;
XMixResult XMixSystemCreateSound(XMixSystemObject* system, const char* nameOrData, u32 mode,
                                 XMixCreateSoundExInfo* extra, XMixSoundObject** out);
// The blocking open; a non-blocking request's worker runs it with the sound made earlier.
XMixResult XMixSystemCreateSoundInternal(XMixSystemObject* system, const char* nameOrData, u32 mode,
                                         XMixCreateSoundExInfo* extra, bool fromThread, XMixSoundObject** inout);
XMixResult XMixSystemCreateSample(XMixSystemObject* system, u32 mode, const XMixCodecWaveFormat* wave,
                                  XMixSoundObject** out);
// A stream's block and ring from the codec's block and the decode buffer (samples).
void XMixStreamBlockLayout(u32 codecBlock, u32 decodeBuffer, u32* block, u32* buffer);

// The per-call update and what it runs.
XMixResult XMixSystemUpdate(XMixSystemObject* system);
XMixResult XMixSystemUpdateChannels(XMixSystemObject* system, s32 elapsedMs);
XMixResult XMixSystemUpdateSoundGroups(XMixSystemObject* system, s32 elapsedMs);
XMixResult XMixSystemUpdate3DReverbs(XMixSystemObject* system);
XMixResult XMixSystemSet3DSettings(XMixSystemObject* system, float dopplerScale, float distanceFactor,
                                   float rolloffScale);
XMixResult XMixSystemGet3DSettings(XMixSystemObject* system, float* dopplerScale, float* distanceFactor,
                                   float* rolloffScale);
XMixResult XMixSystemSet3DListenerAttributes(XMixSystemObject* system, s32 listener, const XMixVector* position,
                                            const XMixVector* velocity, const XMixVector* forward,
                                            const XMixVector* up);
XMixResult XMixSystemGet3DListenerAttributes(XMixSystemObject* system, s32 listener, XMixVector* position,
                                            XMixVector* velocity, XMixVector* forward, XMixVector* up);
XMixResult XMixSystemGet3DNumListeners(XMixSystemObject* system, s32* count);
XMixResult XMixSystemGetListener(XMixSystemObject* system, s32 index, XMixListener** out);
XMixResult XMixSystemGetCPUUsage(XMixSystemObject* system, float* dsp, float* stream, float* update, float* total);
// One pass of the stream thread: every stream channel's refill.
XMixResult XMixSystemUpdateStreams(XMixSystemObject* system);

// Groups, DSP creation and reverb set-up.
XMixResult XMixSystemCreateChannelGroup(XMixSystemObject* system, const char* name, ChannelGroup** out);
XMixResult XMixSystemGetMasterChannelGroup(XMixSystemObject* system, ChannelGroup** out);
XMixResult XMixSystemCreateSoundGroup(XMixSystemObject* system, const char* name, XMixSoundGroupObject** out);
// A public description: name and callbacks; the unit mixes in float.
XMixResult XMixSystemCreateDSPFromDescription(XMixSystemObject* system, const DspDescription* description,
                                              XMixDspUnit** out);
XMixResult XMixSystemCreateDSP(XMixSystemObject* system, const DspDescription* description, XMixDspUnit** out,
                               bool clearOut);
XMixResult XMixSystemCreateDSPByType(XMixSystemObject* system, s32 type, XMixDspUnit** out);
XMixResult XMixSystemSetReverbProperties(XMixSystemObject* system, const XMixReverbProperties* properties,
                                         bool force);
XMixResult XMixSystemSetSecondReverbProperties(XMixSystemObject* system, const XMixReverbProperties* properties,
                                               bool force);
XMixResult XMixSystemSetReverbAmbientProperties(XMixSystemObject* system, const XMixReverbProperties* properties);
XMixResult XMixSystemGetReverbAmbientProperties(XMixSystemObject* system, XMixReverbProperties* properties);
XMixResult XMixSystemSet3DReverbsActive(XMixSystemObject* system, bool active);
XMixResult XMixSystemGet3DReverbsActive(XMixSystemObject* system, bool* active);
s32 XMixSystemCount3DReverbs(XMixSystemObject* system, s32 kind);
void* XMixSharedBlockAcquire(XMixSystemObject* system, u32 size, const char* file, s32 line);
void XMixSharedBlockRelease(XMixSystemObject* system, const char* file, s32 line);
// The system's mix buffer for a tree depth, made on first need (null: 42).
float* XMixSystemGetDepthBuffer(XMixSystemObject* system, s32 depth);
// Bytes of one mix buffer: every channel a matrix can carry, one block.
u32 XMixSystemMixBufferBytes(const XMixSystemObject* system);
// Runs the deferred graph commands in queue order.
XMixResult XMixSystemRunDspCommands(XMixSystemObject* system, bool takeMixerLock);
// Drops every queued command that names the unit (before the unit is freed).
void XMixSystemDropDspCommands(XMixSystemObject* system, XMixDspUnit* unit);
// Angle of (x, y) in whole degrees clockwise from straight ahead, from x and y
// scaled by 256.
s32 XMixFastAtan2Deg(s32 x, s32 y);
XMixResult XMixGetBytesFromSamples(u32 samples, u32* bytes, s32 channels, u32 format);
XMixResult XMixGetSamplesFromBytes(u32 bytes, u32* samples, s32 channels, u32 format);
