#pragma once
// The stream channel: the real channel a logical channel plays a stream
// through. It owns one voice per channel of the stream's ring, keeps the
// stream's play position while the voices loop over the ring, and refills the
// ring from the stream as they consume it (on the stream thread).

#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/xmix_systemi.h"

class XMixStreamSound;

struct XMixChannelStream : ChannelReal {
    XMixResult update(s32 elapsedMs) override;
    bool isStream() override { return true; }
    XMixResult changeGroup(ChannelGroup* oldGroup, ChannelGroup* newGroup) override;
    // Set-up for a stream: the voices take the ring (or its sub-samples).
    XMixResult allocate(XMixSoundObject* sound) override;
    XMixResult start() override;
    XMixResult update2() override;
    XMixResult updateStream() override;
    // Stops the voices and leaves the system's list; reset stops at once.
    XMixResult stop(bool reset) override;
    XMixResult setPaused(bool paused) override;
    XMixResult setVolume(float volume) override;
    XMixResult setFrequency(float frequency) override;
    XMixResult setPan(float pan, float frontBack) override;
    XMixResult setDelay() override;
    XMixResult setSpeakerMix(const float levels[8]) override;
    XMixResult setSpeakerLevels(s32 speaker, const float* levels, s32 count) override;
    XMixResult applySpeakerLevelMatrix(float volume) override;
    XMixResult setPosition(u32 position, u32 unit) override;
    XMixResult getPosition(u32* position, u32 unit) override;
    XMixResult setLoopPoints(u32 start, u32 length) override;
    XMixResult setLoopCount(s32 count) override;
    XMixResult set3DAttributes() override;
    XMixResult set3DMinMaxDistance() override;
    XMixResult setOcclusion(float direct, float reverb) override;
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
    XMixResult isPlaying(bool* playing) override;
    XMixResult isVirtual(bool* isVirtual) override;
    XMixResult getSpectrum(float* values, s32 count, s32 channel, s32 window) override;
    XMixResult getWaveData(float* values, s32 count, s32 channel) override;
    XMixResult getDspHead(XMixDspUnit** out) override;
    XMixResult setMode(u32 mode) override;

    XMixStreamSound* stream = nullptr;
    s32 voiceCount = 0;
    ChannelReal* voices[kXMixMaxRealChannels] = {};
    s32 sentenceEntry = 0;
    u8 stopFlag = 0;
    u32 lastPlayPosition = 0;  // the voices' ring position at the previous update
    u32 writePosition = 0;
    u32 playedTotal = 0;       // since the last start or seek
    u32 writtenTotal = 0;
    XMixStreamChannelLink link = {&link, &link, nullptr};
    u32 pendingSeek = 0xFFFFFFFF;
    u32 pendingSeekUnit = 0;
    u32 skip = 0;  // ring samples that still hold the data before a seek

private:
    template <typename Op>
    XMixResult forward(Op op);
    void pauseVoices(bool paused);
    bool fromSystemThread() const;
};

// The stream's channel holder, made in XMix memory and freed with the stream.
XMixResult XMixChannelStreamCreate(XMixStreamSound* stream);
void XMixChannelStreamFree(XMixStreamSound* stream);
