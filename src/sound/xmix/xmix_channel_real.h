#pragma once
// The base of every voice of an output: software voices mixed by the DSP
// graph, hardware voices and emulated voices that only keep time. It holds
// the common state and the default of every operation; the public channel
// object drives whichever real channel it was given through these.

#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_codec.h"

class XMixOutputObject;
struct XMixChannelPool;
struct XMixDspUnit;
struct XMixSoundObject;

// Real-channel flags.
constexpr u32 kXMixRealAllocated = 0x10;  // playing
constexpr u32 kXMixRealPaused = 0x20;
constexpr u32 kXMixRealPlaying = 0x40;
constexpr u32 kXMixRealIdle = 0x80;       // stopped
constexpr u32 kXMixRealTaken = 0x100;
constexpr u32 kXMixRealKeptBack = 0x1000;
constexpr u32 kXMixRealBound = 0x2000;  // bound to a logical channel by its start

// Position units beyond the plain ones.
constexpr u32 kXMixTimeUnitSentenceMs = 0x10000;
constexpr u32 kXMixTimeUnitSentencePcm = 0x20000;
constexpr u32 kXMixTimeUnitSentenceBytes = 0x40000;
constexpr u32 kXMixTimeUnitSentenceSubsound = 0x100000;
constexpr u32 kXMixTimeUnitBuffered = 0x10000000;

class ChannelReal {
public:
    virtual ~ChannelReal() = default;
    // The pool places the channel; extra is what the output hands its voices.
    virtual XMixResult init(s32 index, XMixSystemObject* system, XMixOutputObject* output, void* extra);
    virtual XMixResult update3D();
    virtual XMixResult hook();
    virtual XMixResult changeGroup(ChannelGroup* oldGroup, ChannelGroup* newGroup);
    virtual XMixResult close();
    virtual XMixResult setupDsp(XMixDspUnit* dsp);
    virtual XMixResult allocate(XMixSoundObject* sound);
    virtual XMixResult start();
    virtual XMixResult update(s32 elapsedMs);
    virtual XMixResult update2();
    virtual XMixResult finish(bool reset);
    virtual XMixResult stop(bool reset);
    virtual XMixResult setPaused(bool paused);
    virtual XMixResult getPaused(bool* paused);
    virtual XMixResult setVolume(float volume);
    virtual XMixResult setFrequency(float frequency);
    virtual XMixResult setPan(float pan, float frontBack);
    virtual XMixResult setDelay();
    virtual XMixResult setSpeakerMix(const float levels[8]);
    virtual XMixResult setSpeakerLevels(s32 speaker, const float* levels, s32 count);
    virtual XMixResult applySpeakerLevelMatrix(float volume);
    virtual XMixResult setPosition(u32 position, u32 unit);
    virtual XMixResult getPosition(u32* position, u32 unit);
    virtual XMixResult setLoopPoints(u32 start, u32 length);
    virtual XMixResult setLoopCount(s32 count);
    virtual XMixResult set3DAttributes();
    virtual XMixResult set3DMinMaxDistance();
    virtual XMixResult setOcclusion(float direct, float reverb);
    virtual XMixResult setReverbProperties(const XMixReverbChannelProperties* properties);
    virtual XMixResult getReverbProperties(XMixReverbChannelProperties* properties);
    virtual XMixResult isPlaying(bool* playing);
    virtual XMixResult isVirtual(bool* isVirtual);
    virtual XMixResult getSpectrum(float* values, s32 count, s32 channel, s32 window);
    virtual XMixResult getWaveData(float* values, s32 count, s32 channel);
    virtual XMixResult getDspHead(XMixDspUnit** out);
    virtual XMixResult setMode(u32 mode);
    // A stream channel keeps its ring refilled; other kinds have nothing to do.
    virtual bool isStream() { return false; }
    virtual XMixResult updateStream() { return kXMixOk; }

    s32 index = -1;
    XMixSystemObject* system = nullptr;
    XMixOutputObject* output = nullptr;
    XMixChannelObject* publicChannel = nullptr;
    s32 subIndex = 0;  // which channel of a multichannel sound this voice plays
    XMixSoundObject* sound = nullptr;
    XMixSoundObject* subSound = nullptr;
    XMixDspUnit* playedDsp = nullptr;  // the user unit a software voice plays
    u32 flags = 0;
    u32 mode = 0;
    u32 position = 0;
    u32 loopStart = 0;
    u32 loopLength = 0;
    s32 loopCount = -1;
    float minFrequency = 100.0f;
    float maxFrequency = 1000000.0f;
    u8 enabled = 1;
    s32* playingCount = nullptr;
    XMixChannelPool* pool = nullptr;
    void* extra = nullptr;

protected:
    // The sound the channel plays now: the sub-sound when there is one.
    XMixSoundObject* playedSound() const { return subSound ? subSound : sound; }
    // Reports a position given in samples in the unit asked for.
    XMixResult reportPosition(u32 samples, u32* out, u32 unit);
};

// The channel count of what the channel plays (0 when nothing).
s32 ChannelRealSoundChannels(const XMixSoundObject* sound);
