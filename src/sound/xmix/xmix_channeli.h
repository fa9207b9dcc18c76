#pragma once
// The channel object: one logical voice of a system, lent out under a
// generation-checked handle and played through 1 to 16 real channels. It keeps
// the user-visible state (volume, frequency, pan and speaker settings, group,
// delays, the 3-D values) so that it can move between real and virtual voices.

#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_reverbi.h"

class ChannelReal;
class XMixOutputObject;
struct ChannelGroup;
struct XMixDspUnit;
struct XMixSyncPoint;

constexpr s32 kXMixMaxRealChannels = 16;

// Channel flags.
constexpr u32 kXMixChannelPaused = 0x1;
constexpr u32 kXMixChannelMuted = 0x2;
constexpr u32 kXMixChannelStartedVirtual = 0x4;
constexpr u32 kXMixChannelEffectivelyMuted = 0x8;
constexpr u32 kXMixChannel3DChanged = 0x10;
constexpr u32 kXMixChannelDspAdded = 0x20;
constexpr u32 kXMixChannelMadeVirtual = 0x40;
constexpr u32 kXMixChannelNotYetUnpaused = 0x100;
constexpr u32 kXMixChannelEndDelayWait = 0x400;

// Callback kinds.
constexpr s32 kXMixCallbackEnd = 0;
constexpr s32 kXMixCallbackVirtualVoice = 1;
constexpr s32 kXMixCallbackSyncPoint = 2;
using XMixChannelCallback = XMixResult (*)(u32 handle, s32 kind, void* data, void* a, void* b);

// A place in the system's list of playing channels, by sort key.
struct XMixChannelSortNode {
    XMixChannelSortNode* next;
    XMixChannelSortNode* previous;
    XMixChannelObject* owner;
    u32 key;
};

// Which speaker setting was made last.
constexpr s32 kXMixSpeakerControlPan = 0;
constexpr s32 kXMixSpeakerControlMix = 1;
constexpr s32 kXMixSpeakerControlLevels = 2;

struct XMixChannelObject {
    XMixChannelObject* next = this;  // the system's free or used list
    XMixChannelObject* previous = this;
    void* owner = nullptr;
    XMixChannelSortNode sortNode = {&sortNode, &sortNode, this, 0xFFFFFFFF};
    s32 index = 0;
    u32 lastHandle = 0;
    XMixSystemObject* system = nullptr;
    s32 realCount = 0;
    ChannelReal* real[kXMixMaxRealChannels] = {};
    u32 handle = 0;
    u32 flags = 0;
    s32 speakerControl = kXMixSpeakerControlPan;
    s32 priority = 128;
    s32 sortKey = -1;
    XMixSyncPoint* syncPoint = nullptr;
    u32 syncChecked = 0;
    ChannelGroup* group = nullptr;
    XMixChannelObject* groupNext = nullptr;  // the group's list of channels
    float fadeVolume = 1.0f;
    float fadeTarget = 1.0f;
    u32 endDelay = 0;  // ms
    u64 dspClockStart = 0;
    u64 dspClockEnd = 0;
    float volume = 1.0f;
    float frequency = 44100.0f;
    float pan = 0.0f;
    float speakerMix[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float inputLevels[kXMixMaxRealChannels] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                               1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    u8 inputLevelsSet = 0;
    float* speakerLevels = nullptr;  // speaker rows x the system's maximum input channels; null: none set
    // 3-D results and inputs.
    float directGain = 1.0f;  // 1 - direct occlusion
    float distanceVolume = 1.0f;
    float dopplerPitch = 1.0f;
    float coneVolume = 1.0f;
    float reverbGain = 1.0f;  // 1 - reverb occlusion
    XMixVector position = {};
    XMixVector velocity = {};
    float directOcclusion = 0.0f;
    float reverbOcclusion = 0.0f;
    float directOcclusionTarget = 0.0f;
    float reverbOcclusionTarget = 0.0f;
    float level3D = 1.0f;     // 0: 2-D, 1: fully 3-D
    float panLevel3D = 1.0f;  // how much of the 3-D panning replaces the 2-D settings
    float spread = 0.0f;      // degrees
    float directLevel = 1.0f; // from the reverb properties' direct level
    XMixReverbChannelProperties reverb = XMixReverbChannelDefaults();
    float distance = 0.0f;
    float minDistance = 1.0f;
    float maxDistance = 1e9f;
    float coneInsideAngle = 360.0f;
    float coneOutsideAngle = 360.0f;
    float coneOutsideVolume = 1.0f;
    XMixVector coneOrientation = {0.0f, 0.0f, 1.0f};
    XMixVector* rolloffPoints = nullptr;
    s32 rolloffPointCount = 0;
    float dopplerLevel = 1.0f;
    XMixChannelCallback callbacks[3] = {};
    void* callbackData[3] = {};
};

// Makes the record of array entry index of the system (generation 1); the
// list sentinels use index -1 and handle 0.
void XMixChannelConstruct(XMixChannelObject* channel, s32 index, XMixSystemObject* system);
XMixResult XMixChannelRestamp(XMixChannelObject* channel, bool newStamp);
XMixResult XMixChannelReturnToFree(XMixChannelObject* channel);
XMixResult XMixChannelStart(XMixChannelObject* channel, XMixSoundObject* sound, bool paused, bool reset,
                            bool startSilent);
// The stop flags, in order.
struct XMixStopFlags {
    bool restamp, returnToFree, clearCallbacks, markStopped, endCallback, resetGroup, passToReal, honourEndDelay;
};
XMixResult XMixChannelStopEx(XMixChannelObject* channel, const XMixStopFlags& how);
XMixResult XMixSystemFindChannel(XMixSystemObject* system, s32 index, XMixSoundObject* sound,
                                 XMixChannelObject** channel);
XMixResult XMixSystemPlaySound(XMixSystemObject* system, s32 index, XMixSoundObject* sound, bool paused,
                               u32* handle);
XMixResult XMixSystemGetChannel(XMixSystemObject* system, s32 index, u32* handle);
// Puts the channel in the system's list of playing channels by its key
// (lower first); the key is the priority until the audibility sort comes.
XMixResult XMixChannelSort(XMixChannelObject* channel);

// Public operations on a resolved channel.
XMixResult XMixChannelStop(XMixChannelObject* channel);
XMixResult XMixChannelSetPaused(XMixChannelObject* channel, bool paused);
XMixResult XMixChannelGetPaused(XMixChannelObject* channel, bool* paused);
XMixResult XMixChannelSetVolume(XMixChannelObject* channel, float volume, bool force);
XMixResult XMixChannelGetVolume(XMixChannelObject* channel, float* volume);
XMixResult XMixChannelSetFrequency(XMixChannelObject* channel, float frequency);
XMixResult XMixChannelGetFrequency(XMixChannelObject* channel, float* frequency);
XMixResult XMixChannelSetPan(XMixChannelObject* channel, float pan, bool apply);
XMixResult XMixChannelSetSpeakerMix(XMixChannelObject* channel, const float levels[8], bool apply);
XMixResult XMixChannelSetSpeakerLevels(XMixChannelObject* channel, s32 speaker, const float* levels, s32 count,
                                       bool apply);
XMixResult XMixChannelGetSpeakerLevels(XMixChannelObject* channel, s32 speaker, float* levels, s32 count);
XMixResult XMixChannelSetMute(XMixChannelObject* channel, bool mute);
XMixResult XMixChannelGetMute(XMixChannelObject* channel, bool* mute);
XMixResult XMixChannelSetDelay(XMixChannelObject* channel, s32 kind, u32 high, u32 low);
XMixResult XMixChannelSetChannelGroup(XMixChannelObject* channel, ChannelGroup* group, bool reapply);
XMixResult XMixChannelIsPlaying(XMixChannelObject* channel, bool* playing);
XMixResult XMixChannelIsVirtual(XMixChannelObject* channel, bool* isVirtual);
XMixResult XMixChannelGetCurrentSound(XMixChannelObject* channel, XMixSoundObject** sound);
XMixResult XMixChannelGetCurrentDSP(XMixChannelObject* channel, XMixDspUnit** unit);
XMixResult XMixChannelSetPosition(XMixChannelObject* channel, u32 position, u32 unit);
XMixResult XMixChannelGetPosition(XMixChannelObject* channel, u32* position, u32 unit);
XMixResult XMixChannelSetLoopCount(XMixChannelObject* channel, s32 count);
XMixResult XMixChannelGetLoopCount(XMixChannelObject* channel, s32* count);
XMixResult XMixChannelSetLoopPoints(XMixChannelObject* channel, u32 start, u32 startUnit, u32 end, u32 endUnit);
XMixResult XMixChannelGetLoopPoints(XMixChannelObject* channel, u32* start, u32 startUnit, u32* end, u32 endUnit);
XMixResult XMixChannelSetMode(XMixChannelObject* channel, u32 mode);
XMixResult XMixChannelGetMode(XMixChannelObject* channel, u32* mode);
XMixResult XMixChannelAddDSP(XMixChannelObject* channel, XMixDspUnit* unit);
XMixResult XMixChannelGetDSPHead(XMixChannelObject* channel, XMixDspUnit** unit);
XMixResult XMixChannelSetReverbProperties(XMixChannelObject* channel, const XMixReverbChannelProperties* properties);
XMixResult XMixChannelGetReverbProperties(XMixChannelObject* channel, XMixReverbChannelProperties* properties);
XMixResult XMixChannelSetCallback(XMixChannelObject* channel, s32 kind, XMixChannelCallback callback, void* data);

// 3-D, audibility and the per-update work.
XMixResult XMixChannelSet3DAttributes(XMixChannelObject* channel, const XMixVector* position,
                                      const XMixVector* velocity);
XMixResult XMixChannelSet3DMinMaxDistance(XMixChannelObject* channel, float minimum, float maximum);
XMixResult XMixChannelSet3DOcclusion(XMixChannelObject* channel, float direct, float reverb, bool alsoTargets);
XMixResult XMixChannelGetAudibility(XMixChannelObject* channel, float* audibility, bool withFade);
XMixResult XMixChannelCalc3D(XMixChannelObject* channel, s32 elapsedMs);
XMixResult XMixChannelUpdateSortPosition(XMixChannelObject* channel);
XMixResult XMixChannelSetVolumeVirtual(XMixChannelObject* channel, bool wantVirtual);
XMixResult XMixChannelUpdateSyncPoints(XMixChannelObject* channel, bool reseek);
XMixResult XMixChannelReverbGain(XMixChannelObject* channel, XMixReverbObject* reverb, const XMixVector* position,
                                 float* gain);
XMixResult XMixChannelUpdate(XMixChannelObject* channel, s32 elapsedMs);

// What a channel keeps while it moves between a real and a virtual voice.
struct XMixChannelSavedState {
    float* speakerLevels;
    u32 position;  // PCM samples
    u32 loopStart;
    u32 loopEnd;
    ChannelReal* firstVoice;
    XMixSoundObject* sound;  // the user-visible one
    XMixDspUnit* dsp;
    s32 loopCount;
    u8 mute;
    u8 paused;
    XMixReverbChannelProperties reverb;
    u32 mode;
    XMixDspUnit* addedDsp;
};
XMixResult XMixChannelSaveState(XMixChannelObject* channel, XMixChannelSavedState* state);
XMixResult XMixChannelRestoreState(XMixChannelObject* channel, const XMixChannelSavedState* state);
// Starts the saved sound again on the voices the channel now holds, with its
// state, group and pause state as they were.
XMixResult XMixChannelRestartOn(XMixChannelObject* channel, ChannelGroup* group, const XMixChannelSavedState& saved,
                                bool markStartedVirtual);
s32 XMixChannelVoicesNeeded(XMixOutputObject* output, XMixSoundObject* sound);
// Puts the channel's sort node before the first node whose key is greater.
void XMixChannelInsertSorted(XMixChannelObject* channel);

// Every real channel of the channel takes its volume again (0 while muted),
// its frequency again, or the paused state.
XMixResult XMixChannelApplyVolume(XMixChannelObject* channel);
XMixResult XMixChannelApplyFrequency(XMixChannelObject* channel);
XMixResult XMixChannelApplyPaused(XMixChannelObject* channel, bool paused);
