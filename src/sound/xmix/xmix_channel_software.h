#pragma once
// A voice mixed by the DSP graph. For every sound it plays it builds a small
// chain: a source unit (the wavetable unit for a sample, a resampler in front
// of a user DSP), an optional lowpass for distance and cone filtering, and the
// channel's head unit, whose connection into the channel group carries the
// channel's volume and speaker levels.

#include "sound/xmix/xmix_channel_software3d.h"

struct DspConnection;

// Init flags the channel reads.
constexpr u32 kXMixInitDistanceFilter = 0x08;
constexpr u32 kXMixInitAngleFilter = 0x10;
constexpr u32 kXMixInitReverbFromHead = 0x40;

// The description of a channel's head unit ("XMix Channel DSPHead Unit").
const DspDescription* ChannelHeadDescription();
// Sets or clears a unit's active flag under both graph locks (null: nothing).
void ChannelSetUnitActive(XMixDspUnit* unit, bool active);

class ChannelSoftware : public ChannelSoftware3D {
public:
    XMixResult init(s32 index, XMixSystemObject* system, XMixOutputObject* output, void* extra) override;
    XMixResult close() override;
    // Start of a sound: links group head <- head <- [lowpass] <- wavetable.
    XMixResult allocate(XMixSoundObject* sound) override;
    // Start of a user DSP: links group head <- head <- resampler <- dsp.
    XMixResult setupDsp(XMixDspUnit* dsp) override;
    XMixResult start() override;
    XMixResult stop(bool reset) override;
    XMixResult setPaused(bool paused) override;
    XMixResult setVolume(float volume) override;
    XMixResult setFrequency(float frequency) override;
    XMixResult setPan(float pan, float frontBack) override;
    XMixResult setSpeakerMix(const float levels[8]) override;
    XMixResult setSpeakerLevels(s32 speaker, const float* levels, s32 count) override;
    XMixResult setDelay() override;
    XMixResult setPosition(u32 position, u32 unit) override;
    XMixResult getPosition(u32* position, u32 unit) override;
    XMixResult setLoopPoints(u32 start, u32 length) override;
    XMixResult setLoopCount(s32 count) override;
    XMixResult setMode(u32 mode) override;
    XMixResult setOcclusion(float direct, float reverb) override;
    XMixResult isPlaying(bool* playing) override;
    XMixResult getSpectrum(float* values, s32 count, s32 channel, s32 window) override;
    XMixResult getWaveData(float* values, s32 count, s32 channel) override;
    XMixResult getDspHead(XMixDspUnit** out) override;
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult changeGroup(ChannelGroup* oldGroup, ChannelGroup* newGroup) override;

    XMixDspUnit* head = nullptr;
    XMixDspUnit* wavetable = nullptr;
    XMixDspUnit* resampler = nullptr;
    XMixDspUnit* lowpass = nullptr;
    XMixDspUnit* source = nullptr;
    DspConnection* groupConnection = nullptr;
    u8 unheard = 0;  // started and not yet unpaused: its first levels need no ramp
    XMixDspUnit* reverbSource = nullptr;  // the unit the reverb sends come from

    // Connects the unit as an input of every reverb unit of the system and
    // records the connection in the reverb's row of this channel.
    XMixResult connectReverbs(XMixDspUnit* from);

private:
    XMixResult applyReverbSends(float volume);
    void disconnectReverbs();
    XMixResult applyVolume(float volume);
    XMixDspUnit* groupHead() const;
    s32 playedChannels() const;
};
