// Sound creation from memory, disk and net names, samples and streams, and
// non-blocking creation on the loading worker.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "XMixRunning.h"
#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_sample.h"

namespace {

using xmixtest::RawPcmInfo;
using xmixtest::Running;

constexpr u32 kSample2D = kXMixModeSoftware | kXMixMode2D | kXMixModeLoopOff;

std::vector<s16> Ramp(u32 frames) {
    std::vector<s16> v(frames);
    for (u32 i = 0; i < frames; ++i) v[i] = s16(i * 7);
    return v;
}

// Waits for a condition another thread makes true; a lost wake-up fails the
// test instead of hanging it.
template <typename Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

XMixResult Create(Running& s, const char* name, u32 mode, XMixCreateSoundExInfo* info, XMixSoundObject** out) {
    XMix::Sound sound;
    XMixResult r = s.handle.createSound(name, mode, info, &sound);
    *out = sound.address();
    if (*out) s.sounds.push_back(*out);
    return r;
}

TEST(XMixCreateSound, ArgumentsAndTheExtraInformation) {
    Running s(4);
    const std::vector<s16> pcm = Ramp(100);
    const char* data = reinterpret_cast<const char*>(pcm.data());
    const u32 memoryRaw = kSample2D | kXMixModeOpenMemory | kXMixModeOpenRaw;
    struct Case {
        s32 size;
        const char* name;
        u32 mode;
        bool withInfo;
        XMixResult result;
    };
    const Case cases[] = {
        {104, data, memoryRaw, true, kXMixErrInvalidParam},
        {112, data, memoryRaw, true, kXMixErrInvalidParam},
        {108, data, memoryRaw, false, kXMixErrInvalidParam},  // raw PCM needs its format
        {108, nullptr, kSample2D, false, kXMixErrInvalidParam},
        {108, data, memoryRaw, true, kXMixOk},
    };
    for (const Case& c : cases) {
        XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
        info.size = c.size;
        XMixSoundObject* sound = nullptr;
        EXPECT_EQ(Create(s, c.name, c.mode, c.withInfo ? &info : nullptr, &sound), c.result) << c.size;
        EXPECT_EQ(sound != nullptr, c.result == kXMixOk);
    }
    XMixSoundObject* raw = nullptr;
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
    info.format = kXMixFormatNone;
    EXPECT_EQ(Create(s, data, memoryRaw, &info, &raw), kXMixErrInvalidParam);
}

TEST(XMixCreateSound, NamesChooseTheFileKind) {
    Running s(4);
    struct Case {
        const char* name;
        XMixResult result;
    };
    // Net names connect (a host that cannot exist answers 52), https and mms are not
    // spoken (78); anything else is a disk file, here missing (23).
    const Case cases[] = {{"http://host.invalid/a.raw", kXMixErrNetUrl}, {"HTTP://host.invalid/a.raw", kXMixErrNetUrl},
                          {"hTtPs:\\\\host\\a", kXMixErrUnsupported}, {"MMS://host/a", kXMixErrUnsupported},
                          {"http;//host/a.raw", kXMixErrFileNotFound}, {"httpx://host/a", kXMixErrFileNotFound}};
    for (const Case& c : cases) {
        XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 0);
        XMixSoundObject* sound = nullptr;
        EXPECT_EQ(Create(s, c.name, kSample2D | kXMixModeOpenRaw, &info, &sound), c.result) << c.name;
    }
}

TEST(XMixCreateSound, StreamBlocksAndRings) {
    struct Case {
        u32 codecBlock, decodeBuffer, block, ring;
    };
    const Case cases[] = {{100, 1024, 300, 900}, {100, 300, 300, 600}, {0, 19200, 19200, 38400},
                          {0, 100, 300, 600},    {512, 2000, 512, 1536}, {1, 0, 256, 512}};
    for (const Case& c : cases) {
        u32 block = 0, ring = 0;
        XMixStreamBlockLayout(c.codecBlock, c.decodeBuffer, &block, &ring);
        EXPECT_EQ(block, c.block) << c.codecBlock << " " << c.decodeBuffer;
        EXPECT_EQ(ring, c.ring) << c.codecBlock << " " << c.decodeBuffer;
    }
}

TEST(XMixCreateSound, DiskSoundsAreNamedAfterTheLastComponent) {
    Running s(4);
    const std::string dir = ::testing::TempDir() + "xmix_create_names";
    // The disk layer reads either separator as a folder break.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/a'").c_str()), 0);
    const std::vector<s16> pcm = Ramp(64);
    for (const char* file : {"/a/b.raw", "/c.raw"}) {
        std::ofstream(dir + file, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), 128);
    }
    struct Case {
        std::string path;
        const char* name;
    };
    const Case cases[] = {{dir + "/a\\b.raw", "b.raw"}, {dir + "/c.raw", "c.raw"}};
    for (const Case& c : cases) {
        XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 0);
        XMixSoundObject* sound = nullptr;
        ASSERT_EQ(Create(s, c.path.c_str(), kSample2D | kXMixModeOpenRaw, &info, &sound), kXMixOk) << c.path;
        char name[256] = {};
        ASSERT_EQ(sound->getName(name, sizeof(name)), kXMixOk);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(sound->length, 64u);
        EXPECT_EQ(std::memcmp(static_cast<SampleSoftware*>(sound)->data, pcm.data(), 128), 0);
    }
    // Memory has no name to give.
    XMixSoundObject* memory = s.pcm(pcm, 1, kSample2D);
    char name[256] = {'x'};
    ASSERT_EQ(memory->getName(name, sizeof(name)), kXMixOk);
    EXPECT_STREQ(name, "");
    std::remove((dir + "/a/b.raw").c_str());
    std::remove((dir + "/c.raw").c_str());
}

TEST(XMixCreateSound, SamplesAndStreamsFromMemory) {
    Running s(4);
    const std::vector<s16> pcm = Ramp(3000);
    XMixSoundObject* sample = s.pcm(pcm, 2, kXMixModeSoftware | kXMixMode3D | kXMixModeLoopNormal, 22050);
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->isStream());
    EXPECT_EQ(sample->length, 1500u);
    EXPECT_EQ(sample->channels, 2);
    EXPECT_EQ(sample->format, kXMixFormatPcm16);
    EXPECT_EQ(sample->defaultFrequency, 22050.0f);
    EXPECT_EQ(sample->openState, kXMixOpenReady);
    EXPECT_NE(sample->mode & kXMixMode3D, 0u);
    EXPECT_EQ(sample->mode & kXMixMode2D, 0u);
    EXPECT_EQ(sample->loopStart, 0u);
    EXPECT_EQ(sample->loopLength, 1500u);
    EXPECT_EQ(std::memcmp(static_cast<SampleSoftware*>(sample)->data, pcm.data(), pcm.size() * 2), 0);

    XMixSoundObject* stream = s.pcm(pcm, 1, kXMixModeSoftware | kXMixMode2D | kXMixModeStream);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->isStream());
    EXPECT_NE(stream->mode & 0x20000u, 0u);  // unique
    EXPECT_NE(stream->mode & kXMixModeLoopOff, 0u);
    EXPECT_EQ(stream->length, 3000u);
    auto* ring = static_cast<XMixStreamSound*>(stream)->streamSample;
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->length, 19200u * 2);  // 400 ms at 48000 in whole blocks, two at least
    XMix::Channel first = s.play(stream);
    XMix::Channel second = s.play(stream);
    bool playing = false;
    EXPECT_NE(first.isPlaying(&playing), kXMixOk);
    EXPECT_EQ(second.isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);
}

// A stream's file reads ahead on a file thread, two blocks of the system's
// stream buffer size; the block lent to the file while the sound was built
// is gone (its bytes moved into the new buffer).
TEST(XMixCreateSound, AStreamsFileReadsAheadInTheSystemsStreamBufferSize) {
    const std::vector<s16> pcm = Ramp(48000 * 2);
    struct Case {
        u32 unit, size;
        s32 channels;
        u32 block;
    } cases[] = {
        {8, 16384, 1, 16384},  // the default: raw bytes
        {kXMixTimeUnitMs, 100, 2, 18432},   // 19200 bytes: nine 2048-byte blocks
        {kXMixTimeUnitPcm, 1000, 1, 2048},  // 2000 bytes: at least one block
    };
    for (const Case& c : cases) {
        Running s(4);
        EXPECT_EQ(s.system->streamBufferSize, 16384u);
        EXPECT_EQ(s.system->streamBufferUnit, 8u);
        s.system->streamBufferUnit = c.unit;
        s.system->streamBufferSize = c.size;
        auto* stream = static_cast<XMixStreamSound*>(s.pcm(pcm, c.channels, kXMixModeSoftware | kXMixModeStream));
        ASSERT_NE(stream, nullptr);
        XMixFile* file = stream->codec->file;
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->blockSize, c.block) << c.unit;
        EXPECT_EQ(file->bufferSize, 2 * c.block) << c.unit;
        EXPECT_NE(file->thread, nullptr);
        EXPECT_EQ(file->bufferAllocation, nullptr);
    }

    // A stream that fails after its file opened gives the lent block back.
    Running s(4);
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 9600);
    info.initialSubsound = 1;
    XMixMemUsageMark mark;
    XMixMemUsageMarkBegin(&mark);
    XMixSoundObject* failed = nullptr;
    EXPECT_EQ(Create(s, reinterpret_cast<const char*>(pcm.data()),
                     kXMixModeSoftware | kXMixModeStream | kXMixModeOpenMemory | kXMixModeOpenRaw, &info, &failed),
              kXMixErrInvalidParam);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(XMixMemUsageSinceMark(&mark), 0);
}

// A looping stream whose source yields nothing (less than one frame) fills
// its ring with silence instead of turning for ever.
TEST(XMixCreateSound, ALoopingStreamOfNothingIsSilence) {
    Running s(4);
    const s16 half = 0x1234;
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 1);
    XMixSoundObject* stream = nullptr;
    ASSERT_EQ(Create(s, reinterpret_cast<const char*>(&half),
                     kXMixModeSoftware | kXMixModeStream | kXMixModeLoopNormal | kXMixModeOpenMemory | kXMixModeOpenRaw,
                     &info, &stream),
              kXMixOk);
    EXPECT_EQ(stream->length, 0u);
}

// Non-blocking creation.

struct Completion {
    std::mutex lock;
    std::vector<std::pair<XMixSoundObject*, XMixResult>> calls;
    std::vector<u32> states;
    std::vector<bool> bit0;
};

Completion* g_completion = nullptr;

XMixResult Completed(XMixSoundObject* sound, XMixResult result) {
    std::lock_guard<std::mutex> hold(g_completion->lock);
    g_completion->calls.emplace_back(sound, result);
    g_completion->states.push_back(sound->openState);
    g_completion->bit0.push_back((sound->internalFlags & 1u) != 0);
    return kXMixOk;
}

struct CompletionScope {
    Completion record;
    CompletionScope() { g_completion = &record; }
    ~CompletionScope() { g_completion = nullptr; }
    size_t count() {
        std::lock_guard<std::mutex> hold(record.lock);
        return record.calls.size();
    }
};

// The software output's channels per sample, set for one test.
class SampleChannelLimit {
public:
    SampleChannelLimit(Running& s, s32 limit) : m_output(static_cast<XMixOutputSoftware*>(s.system->softwareOutput)) {
        s_limit = limit;
        m_saved = m_output->description.sampleChannelLimit;
        m_output->description.sampleChannelLimit = [](OutputState*, u32, s32* channels) -> XMixResult {
            *channels = s_limit;
            return kXMixOk;
        };
    }
    ~SampleChannelLimit() { m_output->description.sampleChannelLimit = m_saved; }

private:
    static inline s32 s_limit = 16;
    XMixOutputSoftware* m_output;
    XMixResult (*m_saved)(OutputState*, u32, s32*);
};

TEST(XMixCreateSound, ASampleOfMoreChannelsThanTheOutputTakesBecomesMonoSubSamples) {
    Running s(4);
    SampleChannelLimit two(s, 2);
    constexpr u32 kFrames = 3000;  // more than one 16384-byte read of six channels
    std::vector<s16> pcm(kFrames * 6);
    for (u32 f = 0; f < kFrames; ++f)
        for (u32 ch = 0; ch < 6; ++ch) pcm[f * 6 + ch] = s16(ch * 5000 + f);
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 6, 48000, u32(pcm.size() * 2));
    const u32 mode = kSample2D | kXMixModeOpenMemory | kXMixModeOpenRaw;
    for (u32 blocking = 0; blocking < 2; ++blocking) {
        XMixSoundObject* sound = nullptr;
        ASSERT_EQ(Create(s, reinterpret_cast<const char*>(pcm.data()), mode | (blocking ? 0 : kXMixModeNonBlocking),
                         &info, &sound),
                  kXMixOk);
        ASSERT_TRUE(WaitFor([&] { return sound->openState == kXMixOpenReady; }));
        ASSERT_EQ(sound->subsampleCount, 6) << blocking;
        EXPECT_EQ(sound->channels, 6);
        EXPECT_EQ(sound->length, kFrames);
        for (s32 ch = 0; ch < 6; ++ch) {
            auto* sub = static_cast<SampleSoftware*>(sound->subsamples[ch]);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->channels, 1);
            EXPECT_EQ(sub->parent, sound);
            const auto* data = static_cast<const s16*>(sub->data);
            for (u32 f = 0; f < kFrames; ++f) ASSERT_EQ(data[f], s16(ch * 5000 + f)) << ch << " at " << f;
        }
        // The set locks as one interleaved sample again.
        void *p1 = nullptr, *p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        ASSERT_EQ(sound->lock(1200, 1200, &p1, &p2, &l1, &l2), kXMixOk);
        ASSERT_EQ(l1, 1200u);
        EXPECT_EQ(std::memcmp(p1, pcm.data() + 600, 1200), 0);
        ASSERT_EQ(sound->unlock(p1, p2, l1, l2), kXMixOk);
        // Each channel plays on a voice of its own.
        XMix::Channel channel = s.play(sound);
        EXPECT_EQ(s.object(channel)->realCount, 6);
        channel.stop();
    }
}

TEST(XMixCreateSound, SplitChannelsKeepTheirSides) {
    for (u32 side = 0; side < 2; ++side) {
        Running s(4);
        SampleChannelLimit one(s, 1);
        std::vector<s16> pcm(2 * 4800, 0);
        for (u32 f = 0; f < 4800; ++f) pcm[2 * f + side] = 16384;
        XMixSoundObject* sound = s.pcm(pcm, 2, kSample2D);
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(sound->subsampleCount, 2);
        s.play(sound);
        const std::vector<float> out = s.mix(2048);
        double level[2] = {};
        for (u32 f = 512; f < 2048; ++f)
            for (u32 ch = 0; ch < 2; ++ch) level[ch] += std::abs(out[2 * f + ch]);
        EXPECT_GT(level[side] / 1536, 0.1) << side;
        EXPECT_LT(level[1 - side] / 1536, 1e-4) << side;
    }
}

TEST(XMixCreateSound, SampleChannelsBeyondSixteenOrTheOutputAnswer75) {
    Running s(4);
    XMixCodecWaveFormat wave = {};
    wave.format = kXMixFormatPcm16;
    wave.frequency = 48000;
    wave.lengthPcm = 10;
    struct Case {
        s32 limit, channels;
        XMixResult result;
        s32 subsamples;
    } cases[] = {
        {16, 17, kXMixErrTooManyChannels, 0},
        {2, 17, kXMixErrTooManyChannels, 0},
        {32, 17, kXMixOk, 0},  // an output that takes them all: one sample
        {16, 16, kXMixOk, 0},
        {2, 16, kXMixOk, 16},
        {1, 2, kXMixOk, 2},
        {1, 1, kXMixOk, 0},
    };
    for (const Case& c : cases) {
        SampleChannelLimit limit(s, c.limit);
        wave.channels = c.channels;
        XMixSoundObject* sample = nullptr;
        EXPECT_EQ(XMixSystemCreateSample(s.system, kSample2D, &wave, &sample), c.result) << c.limit << " " << c.channels;
        if (!sample) continue;
        EXPECT_EQ(sample->subsampleCount, c.subsamples) << c.limit << " " << c.channels;
        EXPECT_EQ(sample->channels, c.channels);
        sample->release(true);
    }
}

TEST(XMixAsyncLoading, TwoCreationsShareOneWorkerAndCompleteInOrder) {
    CompletionScope done;
    Running s(4);
    const std::vector<s16> a = Ramp(500), b = Ramp(700);
    XMixCreateSoundExInfo infoA = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 1000);
    XMixCreateSoundExInfo infoB = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 1400);
    infoA.nonBlockCallback = infoB.nonBlockCallback = Completed;
    const u32 mode = kSample2D | kXMixModeOpenMemory | kXMixModeOpenRaw | kXMixModeNonBlocking;
    XMixSoundObject *first = nullptr, *second = nullptr;
    ASSERT_EQ(Create(s, reinterpret_cast<const char*>(a.data()), mode, &infoA, &first), kXMixOk);
    ASSERT_EQ(Create(s, reinterpret_cast<const char*>(b.data()), mode, &infoB, &second), kXMixOk);
    EXPECT_EQ(XMixAsyncWorkerCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 2; }));
    std::lock_guard<std::mutex> hold(done.record.lock);
    EXPECT_EQ(done.record.calls[0].first, first);
    EXPECT_EQ(done.record.calls[1].first, second);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(done.record.calls[i].second, kXMixOk);
        EXPECT_EQ(done.record.states[i], kXMixOpenReady);
        EXPECT_TRUE(done.record.bit0[i]);
    }
    EXPECT_EQ(first->length, 500u);
    EXPECT_EQ(second->length, 700u);
    EXPECT_EQ(std::memcmp(static_cast<SampleSoftware*>(second)->data, b.data(), 1400), 0);
    EXPECT_EQ(second->internalFlags & 1u, 0u);
    EXPECT_NE(s.play(second).handle(), 0u);
}

TEST(XMixAsyncLoading, AMissingFileEndsInTheErrorState) {
    CompletionScope done;
    Running s(4);
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 0);
    info.nonBlockCallback = Completed;
    XMixSoundObject* sound = nullptr;
    ASSERT_EQ(Create(s, "/no/such/dir/sound.raw", kSample2D | kXMixModeOpenRaw | kXMixModeNonBlocking, &info,
                     &sound),
              kXMixOk);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(sound->openState, kXMixOpenError);
    ASSERT_NE(sound->asyncRecord, nullptr);
    EXPECT_EQ(sound->asyncRecord->result, kXMixErrFileNotFound);
    std::lock_guard<std::mutex> hold(done.record.lock);
    EXPECT_EQ(done.record.calls[0].second, kXMixErrFileNotFound);
    EXPECT_EQ(done.record.states[0], kXMixOpenError);
    XMix::Channel ch;
    EXPECT_EQ(s.handle.playSound(-1, XMix::Sound(sound), false, &ch), kXMixErrNotReady);
}

TEST(XMixAsyncLoading, ASoundQueuedInAnotherStateBecomesReadyWithoutWork) {
    CompletionScope done;
    Running s(4);
    SampleSoftware* sample = s.sample(1, 16);
    ASSERT_EQ(XMixAsyncRecordCreate(sample), kXMixOk);
    sample->asyncRecord->hasExtra = 1;
    sample->asyncRecord->extra.nonBlockCallback = Completed;
    ASSERT_EQ(XMixAsyncQueue(sample, kXMixOpenStreaming), kXMixOk);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(sample->openState, kXMixOpenReady);
    EXPECT_EQ(sample->asyncRecord->result, kXMixOk);
}

std::atomic<XMixAsyncThread*> g_blockedWorker{nullptr};

// Holds the worker inside its pass until its release has begun.
XMixResult HoldUntilReleased(XMixSoundObject* sound, XMixResult result) {
    Completed(sound, result);
    XMixAsyncThread* worker = g_blockedWorker;
    for (int i = 0; i < 20000 && worker && worker->started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return kXMixOk;
}

TEST(XMixAsyncLoading, ClosingTheLastSystemEndsWhatIsStillQueued) {
    CompletionScope done;
    std::vector<XMixSoundObject*> sounds;
    const std::vector<s16> pcm = Ramp(100);
    {
        Running s(4);
        XMixAsyncThread* worker = nullptr;
        ASSERT_EQ(XMixAsyncGetThread(nullptr, &worker), kXMixOk);
        g_blockedWorker = worker;
        const u32 mode = kSample2D | kXMixModeOpenMemory | kXMixModeOpenRaw | kXMixModeNonBlocking;
        XMixCreateSoundExInfo held = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
        held.nonBlockCallback = HoldUntilReleased;
        XMixCreateSoundExInfo queued = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
        queued.nonBlockCallback = Completed;
        XMixSoundObject *first = nullptr, *second = nullptr;
        ASSERT_EQ(Create(s, reinterpret_cast<const char*>(pcm.data()), mode, &held, &first), kXMixOk);
        ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));  // the worker is inside its first pass
        ASSERT_EQ(Create(s, reinterpret_cast<const char*>(pcm.data()), mode, &queued, &second), kXMixOk);
        ASSERT_EQ(XMixSystemClose(s.system), kXMixOk);
        EXPECT_EQ(XMixAsyncWorkerCount(), 0);
        EXPECT_EQ(first->openState, kXMixOpenReady);
        EXPECT_EQ(second->openState, kXMixOpenError);
        EXPECT_EQ(second->length, 0u);  // never worked on
        std::lock_guard<std::mutex> hold(done.record.lock);
        ASSERT_EQ(done.record.calls.size(), 2u);
        EXPECT_EQ(done.record.calls[1].first, second);
        EXPECT_EQ(done.record.calls[1].second, kXMixErrUninitialised);
    }
    g_blockedWorker = nullptr;
}

}  // namespace
