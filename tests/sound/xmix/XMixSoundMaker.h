#pragma once
// Sounds assembled by hand as sound creation will: a memory or disk file, the
// raw codec from the factory with the caller's description of the data, then
// a sample filled through the codec or a stream with its ring sample.

#include <gtest/gtest.h>

#include <new>

#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_systemi.h"

namespace xmixtest {

inline XMixCreateSoundExInfo RawInfo(u32 format, s32 channels, s32 rate) {
    XMixCreateSoundExInfo info = {};
    info.size = sizeof(info);
    info.format = format;
    info.channels = channels;
    info.defaultFrequency = rate;
    return info;
}

// The raw codec over a file the codec then owns; null when any step fails.
inline XMixCodec* OpenRaw(XMixSystemObject* system, XMixFile* file, const void* nameOrData, u32 size,
                          XMixCreateSoundExInfo* info, u32 mode, XMixResult* result = nullptr) {
    XMixResult r = system->pluginsLoaded ? kXMixOk : XMixSystemLoadPlugins(system);
    CodecDescription* d = nullptr;
    for (s32 i = 0; r == kXMixOk; ++i) {
        r = XMixPluginFactoryGetCodec(system->plugins, i, &d);
        if (r == kXMixOk && d->codecType == 16) break;
    }
    XMixCodec* codec = nullptr;
    if (r == kXMixOk) r = XMixPluginFactoryCreateCodec(system->plugins, d, &codec);
    if (r == kXMixOk) r = XMixFileOpen(file, nameOrData, size, false, nullptr);
    if (r == kXMixOk) {
        codec->file = file;
        codec->state.file = file;
        codec->state.fileSize = u32(file->length);
        codec->mode = mode;
        r = codec->description.open(&codec->state, mode, info);
    } else {
        XMixFileFree(file);
    }
    if (r != kXMixOk && codec) {
        XMixCodecRelease(codec);
        codec = nullptr;
    }
    if (result) *result = r;
    return codec;
}

// A software sample of the codec's format and length, filled from the codec.
inline SampleSoftware* MakeSample(XMixSystemObject* system, XMixCodec* codec, u32 mode = kXMixModeSoftware) {
    XMixCodecWaveFormat wave = {};
    EXPECT_EQ(XMixCodecGetWaveFormat(codec, 0, &wave), kXMixOk);
    XMixWaveFormat format = {wave.format, wave.channels, wave.lengthPcm, wave.lengthBytes};
    SampleSoftware* sample = nullptr;
    EXPECT_EQ(XMixOutputSoftwareCreateSample(nullptr, mode, &format, &sample), kXMixOk);
    if (!sample) return nullptr;
    sample->system = system;
    sample->codec = codec;
    sample->type = 16;
    sample->defaultFrequency = float(wave.frequency);
    u32 read = 0;
    XMixResult r = XMixSoundLoadData(sample, 0, wave.lengthPcm, &read);
    EXPECT_TRUE(r == kXMixOk || r == kXMixErrFileEof) << r;
    sample->position = 0;
    return sample;
}

// A stream over the codec with a ring of ringLength samples (not yet filled).
inline XMixStreamSound* MakeStream(XMixSystemObject* system, XMixCodec* codec, u32 ringLength) {
    XMixCodecWaveFormat wave = {};
    EXPECT_EQ(XMixCodecGetWaveFormat(codec, 0, &wave), kXMixOk);
    void* block = XMixMemCalloc(sizeof(XMixStreamSound), "test", __LINE__, 0);
    auto* stream = new (block) XMixStreamSound();
    stream->system = system;
    stream->codec = codec;
    stream->type = 16;
    stream->mode = kXMixModeStream | kXMixModeSoftware | kXMixModeLoopOff;
    stream->format = wave.format;
    stream->channels = wave.channels;
    stream->defaultFrequency = float(wave.frequency);
    stream->length = wave.lengthPcm;
    stream->loopStart = 0;
    stream->loopLength = wave.lengthPcm;
    stream->blockSize = ringLength / 2;
    XMixWaveFormat format = {wave.format, wave.channels, ringLength, 0};
    SampleSoftware* ring = nullptr;
    EXPECT_EQ(XMixOutputSoftwareCreateSample(nullptr, kXMixModeSoftware | kXMixModeLoopNormal, &format, &ring),
              kXMixOk);
    ring->system = system;
    ring->codec = codec;
    ring->parent = stream;
    stream->streamSample = ring;
    return stream;
}

}  // namespace xmixtest
