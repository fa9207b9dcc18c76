#pragma once
// A hardware channel of the OpenAL output. It renders its sound through a
// small chain of its own units (head <- [lowpass] <- wavetable, or a
// resampler in front of a user unit) at the output's rate, cuts each block
// into one 16-bit mono block per sound channel, and streams those into one
// OpenAL source per sound channel. OpenAL places, attenuates and pitches the
// sources; EAX adds reverb. The variants differ only in their reverb
// properties and, for EAX 5.0, the speaker levels.

#include "sound/xmix/xmix_channel_real.h"

struct OpenALOutput;
struct OpenALSourceSlot;
struct XMixDspUnit;

// Mode bits of linear and custom rolloff: the system attenuates by distance.
constexpr u32 kOpenALSoftwareRolloff = 0x04200000;
constexpr s32 kOpenALChannelMaxSources = 8;

class OpenALChannel : public ChannelReal {
public:
    XMixResult init(s32 index, XMixSystemObject* system, XMixOutputObject* output, void* extra) override;
    XMixResult close() override;
    XMixResult setupDsp(XMixDspUnit* dsp) override;
    XMixResult allocate(XMixSoundObject* sound) override;
    XMixResult start() override;
    XMixResult stop(bool reset) override;
    XMixResult setPaused(bool paused) override;
    XMixResult setVolume(float volume) override;
    XMixResult setFrequency(float frequency) override;
    XMixResult setPan(float pan, float frontBack) override;
    XMixResult setPosition(u32 position, u32 unit) override;
    XMixResult getPosition(u32* position, u32 unit) override;
    XMixResult set3DAttributes() override;
    XMixResult set3DMinMaxDistance() override;
    XMixResult setOcclusion(float direct, float reverb) override;
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
    XMixResult isPlaying(bool* playing) override;
    XMixResult getSpectrum(float* values, s32 count, s32 channel, s32 window) override;
    XMixResult getWaveData(float* values, s32 count, s32 channel) override;
    XMixResult getDspHead(XMixDspUnit** out) override;
    // The reverb properties a sound starts with; nothing to do without EAX.
    virtual XMixResult resetReverbProperties();
    // Refills the sources' queues with what the chain renders (called by the
    // output after each mixed block, under the system's DSP lock).
    XMixResult service();

    XMixDspUnit* head = nullptr;
    XMixDspUnit* wavetable = nullptr;
    XMixDspUnit* resampler = nullptr;
    XMixDspUnit* filter = nullptr;
    OpenALOutput* alOutput = nullptr;
    s32 sourceCount = 0;
    OpenALSourceSlot* sources[16] = {};
    s16* block16 = nullptr;
    float* blockFloat = nullptr;
    u8 firstFill = 0;

protected:
    bool is3D() const;
    // An EAX call on every held source: 57 after an OpenAL error, 77 without output.
    XMixResult eaxEach(bool set, const void* guid, u32 property, void* value, u32 size);
    XMixResult eaxFirst(bool set, const void* guid, u32 property, void* value, u32 size);
    // EAX 4.0 and 5.0: the active effect slots of the instance flags (78 for
    // more than two), written with the source's properties.
    XMixResult setSlotted(const XMixReverbChannelProperties* properties, const void* sourceSet, const void* slots,
                          s32 slotCount, u32 recordSize);
    XMixResult getSlotted(XMixReverbChannelProperties* properties, const void* sourceSet, const void* slots,
                          s32 slotCount);

private:
    XMixResult takeSources(s32 soundChannels);
    XMixResult applyVolume(float volume);
    void releaseUnits();
};

class OpenALChannelEax2 : public OpenALChannel {
public:
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
    XMixResult resetReverbProperties() override;
};

class OpenALChannelEax3 : public OpenALChannel {
public:
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
    XMixResult resetReverbProperties() override;
};

class OpenALChannelEax4 : public OpenALChannel {
public:
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
    XMixResult resetReverbProperties() override;
};

class OpenALChannelEax5 : public OpenALChannel {
public:
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
    XMixResult resetReverbProperties() override;
    XMixResult setSpeakerMix(const float levels[8]) override;
    XMixResult setSpeakerLevels(s32 speaker, const float* levels, s32 count) override;

private:
    XMixResult writeSpeakerFlags();
};

// Channel i of the output's channel store (every variant has one size).
OpenALChannel* OpenALChannelAt(OpenALOutput* output, s32 i);
