#pragma once
// The user-visible state of a logical channel that its real channels read:
// volume, frequency, pan and speaker settings, group, delays and the 3-D
// results the core computes. The channel object's lists, handles and public
// operations build on this record.

#include "sound/xmix/xmix.h"

class ChannelReal;
struct ChannelGroup;

constexpr s32 kXMixMaxRealChannels = 16;

// Channel flags the real channels read.
constexpr u32 kXMixChannelPaused = 0x1;
constexpr u32 kXMixChannelMuted = 0x2;
constexpr u32 kXMixChannelEffectivelyMuted = 0x8;

// Which speaker setting was made last.
constexpr s32 kXMixSpeakerControlPan = 0;
constexpr s32 kXMixSpeakerControlMix = 1;
constexpr s32 kXMixSpeakerControlLevels = 2;

// What a channel sends to a reverb instance and what reaches the listener
// directly, in millibels; flags 0x10, 0x20, 0x40 choose instances 1, 2, 3.
struct XMixReverbChannelProperties {
    s32 direct;
    s32 room;
    u32 flags;
};

struct XMixChannelObject {
    s32 index = 0;
    XMixSystemObject* system = nullptr;
    s32 realCount = 0;
    ChannelReal* real[kXMixMaxRealChannels] = {};
    u32 flags = 0;
    s32 speakerControl = kXMixSpeakerControlPan;
    ChannelGroup* group = nullptr;
    XMixChannelObject* groupNext = nullptr;  // the group's list of channels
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
    float level3D = 1.0f;     // 0: 2-D, 1: fully 3-D
    float panLevel3D = 1.0f;  // how much of the 3-D panning replaces the 2-D settings
    float spread = 0.0f;      // degrees
    float directLevel = 1.0f; // from the reverb properties' direct level
    XMixReverbChannelProperties reverb = {};
};

// Every real channel of the channel takes its volume again (0 while muted),
// its frequency again, or the paused state.
XMixResult XMixChannelApplyVolume(XMixChannelObject* channel);
XMixResult XMixChannelApplyFrequency(XMixChannelObject* channel);
XMixResult XMixChannelApplyPaused(XMixChannelObject* channel, bool paused);
