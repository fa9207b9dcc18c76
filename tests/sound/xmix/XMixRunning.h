#pragma once
// An initialised system with logical channels on the non-real-time output,
// and sounds made through sound creation from PCM the test writes.

#include <gtest/gtest.h>

#include <vector>

#include "XMixVoiceRig.h"
#include "sound/xmix/xmix_async.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_systemi.h"

namespace xmixtest {

// The extra information of raw PCM in memory.
inline XMixCreateSoundExInfo RawPcmInfo(u32 format, s32 channels, s32 rate, u32 bytes) {
    XMixCreateSoundExInfo info = {};
    info.size = kXMixCreateSoundExInfoSize;
    info.length = bytes;
    info.channels = channels;
    info.defaultFrequency = rate;
    info.format = format;
    return info;
}

// 16-bit PCM in memory made into a sound; mode adds to memory and raw.
inline XMixSoundObject* CreatePcm16(XMix::System system, const std::vector<s16>& pcm, s32 channels, s32 rate,
                                    u32 mode, XMixResult expected = kXMixOk) {
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, channels, rate, u32(pcm.size() * 2));
    XMix::Sound sound;
    EXPECT_EQ(system.createSound(reinterpret_cast<const char*>(pcm.data()),
                                 mode | kXMixModeOpenMemory | kXMixModeOpenRaw, &info, &sound),
              expected);
    return sound.address();
}

// A system on the non-real-time output that mixes in float, with logical channels.
class Running {
public:
    explicit Running(s32 channels, s32 outputType = kXMixOutputNoSoundNrt, void* extra = nullptr, s32 software = 8,
                     u32 flags = kXMixInitStreamFromUpdate) {
        EXPECT_EQ(XMix::System_Create(&handle), kXMixOk);
        system = handle.address();
        EXPECT_EQ(handle.setDSPBufferSize(1024, 4), kXMixOk);
        EXPECT_EQ(handle.setOutput(outputType), kXMixOk);
        EXPECT_EQ(handle.setSoftwareChannels(software), kXMixOk);
        if (outputType == kXMixOutputNoSoundNrt) system->softwareFormat = kXMixFormatFloat;
        EXPECT_EQ(handle.init(channels, flags, extra), kXMixOk);
    }
    ~Running() {
        XMixSystemClose(system);
        for (XMixSoundObject* s : sounds) s->release(true);
        handle.release();
    }
    SampleSoftware* sample(s32 channels, u32 frames, const std::vector<float>* data = nullptr) {
        SampleSoftware* s =
            MakeSoftwareSample(system, kXMixFormatFloat, channels, frames, data ? data->data() : nullptr);
        sounds.push_back(s);
        return s;
    }
    // Raw 16-bit PCM made into a sound the rig releases.
    XMixSoundObject* pcm(const std::vector<s16>& data, s32 channels, u32 mode, s32 rate = 48000) {
        XMixSoundObject* s = CreatePcm16(handle, data, channels, rate, mode);
        if (s) sounds.push_back(s);
        return s;
    }
    XMix::Channel play(XMixSoundObject* sound, s32 index = -1, XMixResult expected = kXMixOk) {
        XMix::Channel c;
        EXPECT_EQ(handle.playSound(index, XMix::Sound(sound), false, &c), expected);
        return c;
    }
    XMixChannelObject* object(XMix::Channel c) {
        XMixChannelObject* o = nullptr;
        EXPECT_EQ(XMixChannelValidate(c, &o), kXMixOk);
        return o;
    }
    std::vector<float> mix(u32 frames) {
        std::vector<float> out(size_t(frames) * size_t(system->outputChannels));
        EXPECT_EQ(XMixDspReadSoundCard(system->output, out.data(), frames), kXMixOk);
        return out;
    }
    XMix::System handle;
    XMixSystemObject* system = nullptr;
    std::vector<XMixSoundObject*> sounds;
};

}  // namespace xmixtest
