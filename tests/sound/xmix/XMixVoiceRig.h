#pragma once
// Software voices of an initialised system driven directly: the software
// output's channels, a channel record standing for the logical channel, and
// samples whose data the test writes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "XMixRig.h"
#include "sound/xmix/xmix_channel_software.h"
#include "sound/xmix/xmix_dspconnection.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_sample_software.h"

namespace xmixtest {

// A sample of frames x channels values in the format, written from data.
inline SampleSoftware* MakeSoftwareSample(XMixSystemObject* system, u32 format, s32 channels, u32 frames,
                                          const void* data, float rate = 48000.0f, u32 mode = kXMixModeLoopOff) {
    XMixWaveFormat wave = {format, channels, frames, 0};
    SampleSoftware* sample = nullptr;
    EXPECT_EQ(XMixOutputSoftwareCreateSample(nullptr, mode, &wave, &sample), kXMixOk);
    if (!sample) return nullptr;
    sample->system = system;
    sample->defaultFrequency = rate;
    if (data) std::memcpy(sample->data, data, sample->dataSize);
    return sample;
}

// A 16-bit mono ramp: frame i holds i x 16.
inline std::vector<s16> Ramp16(u32 frames) {
    std::vector<s16> v(frames);
    for (u32 i = 0; i < frames; ++i) v[i] = s16(i * 16);
    return v;
}

// A system with the software output's voices; the mix comes out in float
// unless the output writes its own format.
class VoiceRig {
public:
    // The WAV writer gets extraDriverData as its file name; another output
    // than the two non-real-time ones is left for the test to drive.
    explicit VoiceRig(u32 blockLength = 256, s32 speakerMode = kXMixSpeakerStereo,
                      s32 outputType = kXMixOutputNoSoundNrt, u32 initFlags = 0, void* extraDriverData = nullptr) {
        EXPECT_EQ(XMix::System_Create(&handle), kXMixOk);
        system = handle.address();
        EXPECT_EQ(XMixSystemSetDSPBufferSize(system, blockLength, 4), kXMixOk);
        EXPECT_EQ(XMixSystemSetSpeakerMode(system, speakerMode), kXMixOk);
        const bool nrt = outputType == kXMixOutputNoSoundNrt || outputType == kXMixOutputWavWriterNrt;
        EXPECT_EQ(XMixSystemSetOutput(system, nrt ? outputType : kXMixOutputNoSoundNrt), kXMixOk);
        if (outputType == kXMixOutputNoSoundNrt) system->softwareFormat = kXMixFormatFloat;
        EXPECT_EQ(XMixSystemSetSoftwareChannels(system, 2), kXMixOk);
        EXPECT_EQ(handle.init(0, initFlags | kXMixInitStreamFromUpdate, extraDriverData), kXMixOk);
        if (!nrt) {
            Rig::ReplaceOutput(system, outputType);
            replaced = true;
        }
        software = static_cast<XMixOutputSoftware*>(system->softwareOutput);
        for (s32 i = 0; i < 2; ++i) {
            voices[i] = static_cast<ChannelSoftware*>(software->pool->channels[i]);
            records[i].system = system;
            records[i].realCount = 1;
            records[i].real[0] = voices[i];
            records[i].level3D = 0.0f;
            voices[i]->publicChannel = &records[i];
        }
    }
    ~VoiceRig() {
        for (s32 i = 0; i < 2; ++i) {
            if (voices[i] && system->softwareOutput) voices[i]->stop(true);
        }
        for (SampleSoftware* s : samples) s->release(true);
        if (replaced) system->initialised = 1;
        handle.release();
    }
    SampleSoftware* sample(u32 format, s32 channels, u32 frames, const void* data, float rate = 48000.0f) {
        samples.push_back(MakeSoftwareSample(system, format, channels, frames, data, rate));
        return samples.back();
    }
    // Starts the sound on voice i at frequency (the sound's rate by default).
    void play(s32 i, XMixSoundObject* sound, float frequency = 0.0f) {
        ChannelSoftware* v = voices[i];
        ASSERT_EQ(v->allocate(sound), kXMixOk);
        ASSERT_EQ(v->setFrequency(frequency != 0.0f ? frequency : sound->defaultFrequency), kXMixOk);
        ASSERT_EQ(v->start(), kXMixOk);
        XMixSystemRunDspCommands(system, true);
    }
    // Levels and volume as set, from the first frame.
    void settle(s32 i) {
        if (voices[i]->groupConnection) DspConnectionSnapRamp(voices[i]->groupConnection);
    }
    std::vector<float> mix(u32 frames) {
        std::vector<float> out(size_t(frames) * size_t(system->outputChannels));
        EXPECT_EQ(XMixDspReadSoundCard(system->output, out.data(), frames), kXMixOk);
        return out;
    }
    XMix::System handle;
    XMixSystemObject* system = nullptr;
    bool replaced = false;
    XMixOutputSoftware* software = nullptr;
    ChannelSoftware* voices[2] = {};
    XMixChannelObject records[2];
    std::vector<SampleSoftware*> samples;
};

}  // namespace xmixtest
