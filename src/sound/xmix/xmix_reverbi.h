#pragma once
// Reverb objects: up to four instances, each with its listener properties, an
// "SFX Reverb" unit and a table of what every channel sends to it; the blend
// helpers that mix 3-D reverbs into the system's second reverb; and the
// occlusion query along a segment.

#include "sound/xmix/xmix.h"

struct XMixDspUnit;
struct DspConnection;

constexpr s32 kXMixReverbInstances = 4;
constexpr s32 kXMixDspTypeSfxReverb = 18;

struct XMixReverbProperties {
    s32 Instance;
    s32 Environment;
    float EnvironmentSize;
    float EnvironmentDiffusion;
    s32 Room;
    s32 RoomHF;
    s32 RoomLF;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    s32 Reflections;
    float ReflectionsDelay;
    float ReflectionsPan[3];
    s32 Reverb;
    float ReverbDelay;
    float ReverbPan[3];
    float EchoTime;
    float EchoDepth;
    float ModulationTime;
    float ModulationDepth;
    float AirAbsorptionHF;
    float HFReference;
    float LFReference;
    float RoomRolloffFactor;
    float Diffusion;
    float Density;
    u32 Flags;
};

// Reverb off: the defaults of every instance, of init and of the ambient fill.
XMixReverbProperties XMixReverbOffPreset(s32 instance = 0);

// What a channel sends to a reverb instance and what reaches the listener
// directly, in millibels; flags 0x8, 0x10, 0x20, 0x40 name instances 0..3.
struct XMixReverbChannelProperties {
    s32 Direct;
    s32 DirectHF;
    s32 Room;
    s32 RoomHF;
    s32 Obstruction;
    float ObstructionLFRatio;
    s32 Occlusion;
    float OcclusionLFRatio;
    float OcclusionRoomRatio;
    float OcclusionDirectRatio;
    s32 Exclusion;
    float ExclusionLFRatio;
    s32 OutsideVolumeHF;
    float DopplerFactor;
    float RolloffFactor;
    float RoomRolloffFactor;
    float AirAbsorptionFactor;
    u32 Flags;
};

XMixReverbChannelProperties XMixReverbChannelDefaults();
constexpr u32 XMixReverbInstanceFlag(s32 instance) {
    return 0x8u << instance;
}

struct XMixReverbChannelRow {
    XMixReverbChannelProperties properties;
    DspConnection* connection;
    float sendLevel;
    float gain;  // the channel's own: this reverb's reach at the source, through the geometry
};

struct XMixReverbInstance {
    XMixDspUnit* unit;
    XMixReverbChannelRow* channels;  // one row per channel of the system
    XMixReverbProperties properties;
};

struct XMixReverbObject {
    XMixReverbObject* next;  // the system's list of 3-D reverbs
    XMixReverbObject* previous;
    void* owner;
    XMixReverbInstance instances[kXMixReverbInstances];
    XMixSystemObject* system;
    float gain;
    u8 systemOwned;
    u8 is3D;
    u8 active;
    s32 mode;  // 1 keeps its own gain, 2 blends into the second system reverb
    XMixVector position;
    float minDistance;
    float maxDistance;
    float span;

    XMixResult setProperties(const XMixReverbProperties* properties);
    XMixResult getProperties(XMixReverbProperties* properties);
    XMixResult getChannelProperties(s32 instance, s32 channel, XMixReverbChannelProperties* properties,
                                    DspConnection** connection);
    XMixResult setChannelProperties(s32 instance, s32 channel, const XMixReverbChannelProperties* properties,
                                    DspConnection* const* connection);
    XMixResult setChannelSendLevel(s32 instance, s32 channel, float level);
    XMixResult getChannelSendLevel(s32 instance, s32 channel, float* level);
    XMixResult get3DAttributes(XMixVector* position, float* minimum, float* maximum);
    XMixResult getActive(u8* active);
};

void XMixReverbInit(XMixReverbObject* reverb);
XMixResult XMixReverbSetup(XMixReverbObject* reverb, XMixSystemObject* system, bool is3D, s32 mode);
XMixResult XMixReverbRelease(XMixReverbObject* reverb, bool freeMemory);
XMixResult XMixReverbCreateInstanceUnit(XMixReverbObject* reverb, s32 instance);
XMixResult XMixReverbReleaseInstanceUnit(XMixReverbObject* reverb, s32 instance);
XMixResult XMixReverbApplyAll(XMixReverbObject* reverb, bool systemOwned);
XMixResult XMixReverbGetGain(const XMixReverbObject* reverb, const XMixVector* listener, float* gain, float* weight);

// Millibel levels average as exp(mB x 0.002); the references as logarithms.
struct XMixReverbBlend {
    float room, roomHF, roomLF, reflections, reverb;
    float decayTime, decayHFRatio, reflectionsDelay, reverbDelay, roomRolloffFactor, diffusion, density;
    float hfReference, lfReference;
};
void XMixReverbBlendRoom(XMixReverbBlend* acc, const XMixReverbProperties* p, float weight);
void XMixReverbBlendAdd(XMixReverbBlend* acc, const XMixReverbProperties* p, float weight);
void XMixReverbBlendFinish(XMixReverbProperties* out, const XMixReverbBlend* acc, float factor);
