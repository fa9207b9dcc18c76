// Sound creation from memory, disk and net names, samples and streams, and
// non-blocking creation on the loading worker.

#include <gtest/gtest.h>

#include <atomic>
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
    // Net files cannot open yet (78); anything else is a disk file, here missing (23).
    const Case cases[] = {{"http://host/a.raw", kXMixErrUnsupported},  {"HTTP://host/a.raw", kXMixErrUnsupported},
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
