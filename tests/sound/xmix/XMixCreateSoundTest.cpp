// Sound creation from memory, disk and net names, samples and streams, and
// non-blocking creation on the loading worker.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_sample.h"

namespace {

using xmixtest::RawPcmInfo;
using xmixtest::Running;

constexpr u32 kSample2D = kXMixModeSoftware | kXMixMode2D | kXMixModeLoopOff;

// Builds a pattern in which a lost or shifted sample shows. The values wrap at 16 bits, for
// example frame 4682 holds 32774 - 65536 = -32762, and since 7 is odd none repeats within 65536
// frames.
std::vector<s16> Ramp(u32 frames) {
    std::vector<s16> v(frames);
    for (u32 i = 0; i < frames; ++i) v[i] = s16(i * 7);
    return v;
}

// Waits for a condition another thread makes true; a lost wake-up fails the
// test instead of hanging it.
template <typename Done>
bool WaitFor(Done done) {
    // Polls once a millisecond for at least 20 seconds; the check after the loop catches a change
    // made during the last sleep.
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Creates a sound, hands out its object and enters it in the rig's list. The object is null when
// creation fails at once, so nothing is entered then. A test that releases a sound itself has to
// take it out of s.sounds first.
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
    // size is written into the extra information's own size field. Of the three sizes tried, 104
    // and 112 are refused and 108 is taken.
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
        // Built anew for each case: 200 bytes are the 100 mono 16-bit frames of the data.
        XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
        info.size = c.size;
        XMixSoundObject* sound = nullptr;
        EXPECT_EQ(Create(s, c.name, c.mode, c.withInfo ? &info : nullptr, &sound), c.result) << c.size;
        // A failed creation must not leave an object behind, and a good one must give one.
        EXPECT_EQ(sound != nullptr, c.result == kXMixOk);
    }
    XMixSoundObject* raw = nullptr;
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
    // The size is valid again and the information is present, so the absent format alone causes
    // the refusal.
    info.format = kXMixFormatNone;
    EXPECT_EQ(Create(s, data, memoryRaw, &info, &raw), kXMixErrInvalidParam);
}

// The scheme is matched in either letter case and with backslashes as well as slashes, but it has
// to match as a whole: "http;" and "httpx" go to the disk layer and fail there as missing files.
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
    // The block is the smallest multiple of the codec's block, or of the decode buffer when the
    // codec names none, that reaches 256: 100 becomes 300. The ring is as many whole blocks as fit
    // the decode buffer, and at least two: 1024 holds three blocks of 300, so 900, while 300 holds
    // one and is raised to 600.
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
        // The stream is a temporary, so the file is written out and closed at the end of the
        // statement, before a sound opens it. 128 bytes are 64 frames.
        std::ofstream(dir + file, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), 128);
    }
    struct Case {
        std::string path;
        const char* name;
    };
    // The first path names the file written as a/b.raw with a backslash, so it both opens and
    // yields its last component only if that counts as a folder break.
    const Case cases[] = {{dir + "/a\\b.raw", "b.raw"}, {dir + "/c.raw", "c.raw"}};
    for (const Case& c : cases) {
        XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 0);
        XMixSoundObject* sound = nullptr;
        ASSERT_EQ(Create(s, c.path.c_str(), kSample2D | kXMixModeOpenRaw, &info, &sound), kXMixOk) << c.path;
        char name[256] = {};
        ASSERT_EQ(sound->getName(name, sizeof(name)), kXMixOk);
        EXPECT_STREQ(name, c.name);
        // The extra information gave no length, so the 64 frames come from the size of the file.
        EXPECT_EQ(sound->length, 64u);
        EXPECT_EQ(std::memcmp(static_cast<SampleSoftware*>(sound)->data, pcm.data(), 128), 0);
    }
    // Memory has no name to give.
    XMixSoundObject* memory = s.pcm(pcm, 1, kSample2D);
    // Starts with a character in the buffer, so the empty name below shows that getName wrote its
    // terminator.
    char name[256] = {'x'};
    ASSERT_EQ(memory->getName(name, sizeof(name)), kXMixOk);
    EXPECT_STREQ(name, "");
    std::remove((dir + "/a/b.raw").c_str());
    std::remove((dir + "/c.raw").c_str());
}

TEST(XMixCreateSound, SamplesAndStreamsFromMemory) {
    Running s(4);
    const std::vector<s16> pcm = Ramp(3000);
    // 3000 values in two channels make 1500 frames; the lengths below count frames, not values.
    XMixSoundObject* sample = s.pcm(pcm, 2, kXMixModeSoftware | kXMixMode3D | kXMixModeLoopNormal, 22050);
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->isStream());
    EXPECT_EQ(sample->length, 1500u);
    EXPECT_EQ(sample->channels, 2);
    EXPECT_EQ(sample->format, kXMixFormatPcm16);
    EXPECT_EQ(sample->defaultFrequency, 22050.0f);
    EXPECT_EQ(sample->openState, kXMixOpenReady);
    EXPECT_NE(sample->mode & kXMixMode3D, 0u);
    // Asking for 3D has to leave the 2D bit clear, since the two exclude each other.
    EXPECT_EQ(sample->mode & kXMixMode2D, 0u);
    // Without loop points of its own, the sound loops over its whole length.
    EXPECT_EQ(sample->loopStart, 0u);
    EXPECT_EQ(sample->loopLength, 1500u);
    EXPECT_EQ(std::memcmp(static_cast<SampleSoftware*>(sample)->data, pcm.data(), pcm.size() * 2), 0);

    // No loop mode is given here, and the stream comes out with the loop-off bit set.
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
    // The second play takes the stream away from the first channel, whose handle then no longer
    // answers, while the second one reports playing.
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
    // unit and size are the system's stream buffer setting, block the file block it should give.
    // In the millisecond case 100 ms are 4800 frames of four bytes, 19200 bytes, which hold 9.4
    // blocks of 2048 and are cut to nine.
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
        // Set before the stream is made, because the file's blocks are sized while the stream
        // opens.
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
    // Plain PCM has no sub-sound 1, so creation gets as far as an open file and then fails.
    info.initialSubsound = 1;
    XMixMemUsageMark mark;
    // Marks the memory in use just before the failing creation; a difference of 0 afterwards means
    // that it gave back what it took.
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
    // One byte is half a 16-bit frame, so the length rounds down to 0 frames while the source is
    // not empty.
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 1);
    XMixSoundObject* stream = nullptr;
    // Creation fills the ring, so the return of this call is itself the proof that the filling
    // ended.
    ASSERT_EQ(Create(s, reinterpret_cast<const char*>(&half),
                     kXMixModeSoftware | kXMixModeStream | kXMixModeLoopNormal | kXMixModeOpenMemory | kXMixModeOpenRaw,
                     &info, &stream),
              kXMixOk);
    EXPECT_EQ(stream->length, 0u);
}

// The library's own user file system, when a system has one, reads every
// named sound: the name goes to its open, the bytes come from its read, and
// the file is closed once the sample holds them.
struct OwnFiles {
    std::vector<std::string> opened;
    s32 closes = 0;
    std::vector<s16> voice;
    // The read position in voice, counted in bytes and not in samples.
    size_t at = 0;
};

// The callbacks find the current case's record through this pointer, so a case sets it before its
// first sound and clears it at its end.
OwnFiles* g_files = nullptr;

XMixResult OwnOpen(const void* name, bool, u32* size, void** handle, void**) {
    // The name is noted before it is judged, so refused opens are counted as well.
    g_files->opened.emplace_back(static_cast<const char*>(name));
    if (g_files->opened.back() != "voices/greeting.raw") return kXMixErrFileNotFound;
    *size = u32(g_files->voice.size() * 2);
    *handle = g_files;
    g_files->at = 0;
    return kXMixOk;
}

XMixResult OwnClose(void* handle, void*) {
    if (handle == g_files) ++g_files->closes;
    return kXMixOk;
}

// Copies at most what is left. The inner minimum keeps the subtraction from wrapping when a seek
// went past the end. With 600 bytes, a position of 500 and a request for 200, it gives 100 bytes
// and succeeds; the next read gives 0 and reports the end of the file.
XMixResult OwnRead(void*, void* buffer, u32 bytes, u32* read, void*) {
    const auto* from = reinterpret_cast<const u8*>(g_files->voice.data());
    const size_t total = g_files->voice.size() * 2;
    const size_t take = std::min<size_t>(bytes, total - std::min(total, g_files->at));
    std::memcpy(buffer, from + g_files->at, take);
    g_files->at += take;
    *read = u32(take);
    return take ? kXMixOk : kXMixErrFileEof;
}

// Accepts a position past the end, which OwnRead then treats as nothing left.
XMixResult OwnSeek(void*, u32 position, void*) {
    g_files->at = position;
    return kXMixOk;
}

TEST(XMixCreateSound, ASystemsOwnFileSystemReadsEveryNamedSound) {
    static const XMixFileSystemCallbacks own = {OwnOpen, OwnClose, OwnRead, OwnSeek};
    struct Case {
        const char* name;
        XMixResult result;
    };
    const Case cases[] = {{"voices/greeting.raw", kXMixOk}, {"voices/missing.raw", kXMixErrFileNotFound}};
    for (const Case& c : cases) {
        // Declared before the rig, so the record outlives the system whose callbacks write to it.
        OwnFiles files;
        files.voice = Ramp(300);
        g_files = &files;
        Running s(4);
        s.system->fileSystem = &own;  // no call of the interface attaches one
        XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 0);
        XMixSoundObject* sound = nullptr;
        EXPECT_EQ(Create(s, c.name, kSample2D | kXMixModeOpenRaw, &info, &sound), c.result) << c.name;
        // Exactly one open with the whole name: no second attempt and no folder cut off, also when
        // the file is missing.
        EXPECT_EQ(files.opened, std::vector<std::string>{c.name});
        if (c.result == kXMixOk) {
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(sound->length, 300u);
            EXPECT_EQ(std::memcmp(static_cast<SampleSoftware*>(sound)->data, files.voice.data(), 600), 0);
            EXPECT_EQ(files.closes, 1);
            char name[256] = {};
            ASSERT_EQ(sound->getName(name, sizeof(name)), kXMixOk);
            EXPECT_STREQ(name, "greeting.raw");
        }
        g_files = nullptr;
    }
}

// Sub-sounds.

// What the caller's callbacks of a user-fed sound saw: the sub-sounds whose
// start was sought, and each sample filled with its own ramp.
struct UserFeed {
    // Guards seeks, because in the non-blocking case the callbacks run on the loading worker while
    // the test thread reads the list.
    std::mutex lock;
    std::vector<std::pair<s32, s32>> seeks;  // the sound's own index, the index the callback was given
};

UserFeed* g_feed = nullptr;

// Fills each sample with a value that tells its sub-sound and its frame: frame 5 of sub-sound 2 is
// 3005. Adding the position keeps the ramp going when one sample is filled in several reads.
XMixResult FeedRead(XMixSoundObject* sound, void* data, u32 bytes) {
    auto* out = static_cast<s16*>(data);
    for (u32 i = 0; i < bytes / 2; ++i) out[i] = s16((sound->subsoundIndex + 1) * 1000 + sound->position + i);
    return kXMixOk;
}

// Notes the index held by the sound beside the index passed in, so the test can see that they
// agree.
XMixResult FeedSeek(XMixSoundObject* sound, s32 subsound, u32, u32) {
    std::lock_guard<std::mutex> hold(g_feed->lock);
    g_feed->seeks.emplace_back(sound->subsoundIndex, subsound);
    return kXMixOk;
}

// A user-fed sound with sub-sounds is a parent holding one sample for each
// sub-sound the inclusion list admits, each filled by the caller's read
// callback after its start was sought; a sentence over them plays them in turn.
TEST(XMixCreateSound, AUserFedSoundWithSubSoundsHoldsASampleForEach) {
    // made lists the sub-sounds that should exist, in index order. The inclusion list only
    // selects: {2, 0} gives 0 and 2, each still under its own index.
    struct Case {
        std::vector<s32> inclusion;
        bool nonBlocking;
        std::vector<s32> made;
    };
    const Case cases[] = {{{}, false, {0, 1, 2}}, {{2, 0}, false, {0, 2}}, {{}, true, {0, 1, 2}}};
    for (const Case& c : cases) {
        UserFeed feed;
        g_feed = &feed;
        Running s(4);
        XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
        info.subsoundCount = 3;
        std::vector<s32> inclusion = c.inclusion;
        // A null list admits each sub-sound, which is how an empty inclusion is passed.
        info.inclusionList = inclusion.empty() ? nullptr : inclusion.data();
        info.inclusionListCount = s32(inclusion.size());
        info.pcmReadCallback = FeedRead;
        info.pcmSetPositionCallback = FeedSeek;
        const u32 mode = kSample2D | kXMixModeOpenUser | (c.nonBlocking ? kXMixModeNonBlocking : 0);
        XMixSoundObject* parent = nullptr;
        ASSERT_EQ(Create(s, nullptr, mode, &info, &parent), kXMixOk);
        ASSERT_NE(parent, nullptr);
        // Blocking creation passes here at once; the non-blocking one has to finish first, as the
        // sub-sounds are read below.
        ASSERT_TRUE(WaitFor([&] { return parent->openState.load() == kXMixOpenReady; }));
        s32 count = 0;
        ASSERT_EQ(parent->getNumSubSounds(&count), kXMixOk);
        // The count includes sub-sounds that the list left out; subsoundsSet counts only those
        // that were made.
        EXPECT_EQ(count, 3);
        EXPECT_EQ(parent->subsoundsSet, s32(c.made.size()));
        std::vector<std::pair<s32, s32>> seeks;
        for (s32 i = 0; i < 3; ++i) {
            XMixSoundObject* sub = nullptr;
            ASSERT_EQ(parent->getSubSound(i, &sub), kXMixOk);
            const bool made = std::find(c.made.begin(), c.made.end(), i) != c.made.end();
            ASSERT_EQ(sub != nullptr, made) << i;
            if (!made) continue;
            // One seek for each sub-sound made, in index order and with the same index on both
            // sides; a second seek or another order fails the comparison below.
            seeks.emplace_back(i, i);
            EXPECT_EQ(sub->parent, parent);
            EXPECT_EQ(sub->subsoundIndex, i);
            EXPECT_EQ(sub->length, 100u);
            EXPECT_EQ(sub->format, kXMixFormatPcm16);
            const s16* data = static_cast<const s16*>(static_cast<SampleSoftware*>(sub)->data);
            for (u32 k = 0; k < 100; ++k) ASSERT_EQ(data[k], s16((i + 1) * 1000 + k)) << i << " " << k;
        }
        {
            std::lock_guard<std::mutex> hold(feed.lock);
            EXPECT_EQ(feed.seeks, seeks);
        }
        // The sentence needs sub-sounds 0 and 2 among a full set, so the case with an inclusion
        // list is left out.
        if (c.inclusion.empty()) {
            const s32 order[] = {2, 0};
            ASSERT_EQ(parent->setSubSoundSentence(order, 2), kXMixOk);
            // The parent's length becomes that of the sentence, two parts of 100 frames, and not
            // of its three sub-sounds.
            EXPECT_EQ(parent->length, 200u);
            XMix::Channel channel = s.play(parent);
            bool playing = false;
            EXPECT_EQ(channel.isPlaying(&playing), kXMixOk);
            EXPECT_TRUE(playing);
            // Released while it plays, the parent takes its channel with it.
            s.sounds.erase(std::find(s.sounds.begin(), s.sounds.end(), parent));
            ASSERT_EQ(parent->release(true), kXMixOk);
            EXPECT_NE(channel.isPlaying(&playing), kXMixOk);
            // One more update shows that the system runs on after a playing parent was taken away.
            ASSERT_EQ(s.handle.update(), kXMixOk);
        }
        g_feed = nullptr;
    }
    // A count whose table of sub-sounds no allocation can hold answers 42 and makes nothing.
    Running s(4);
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 200);
    // At eight bytes an entry this count needs 0x100000008 bytes. Cut to 32 bits that is 8, so a
    // size worked out too narrowly would look like a tiny table and succeed.
    info.subsoundCount = 0x20000001;
    XMixSoundObject* none = nullptr;
    EXPECT_EQ(Create(s, nullptr, kSample2D | kXMixModeOpenUser, &info, &none), kXMixErrMemory);
    EXPECT_EQ(none, nullptr);
}

// A codec of our own that reports sub-sounds: after "SUBS", a count, then for
// each sub-sound its channels, frames and rate (u16, u16, u32), then the
// 16-bit data of each in turn.
struct PartsCodec {
    // The base has to stay first: the callbacks get a CodecState pointer and cast it to
    // PartsCodec.
    XMixCodec base;
    // Room for four sub-sounds; PartsOpen refuses a larger count before it fills these arrays.
    XMixCodecWaveFormat waves[4];
    u32 starts[4];
    // The file offset where the current sub-sound ends. PartsRead stops there and PartsSetPosition
    // moves it.
    u32 end;
};

u16 U16At(const u8* p) {
    return u16(p[0] | p[1] << 8);
}

// Reads the header, then one record for each sub-sound, and works out where each one's data
// starts. A wrong mark, a short read or a count outside 1 to 4 answers with a format error.
XMixResult PartsOpen(CodecState* state, u32, void*) {
    auto* parts = reinterpret_cast<PartsCodec*>(state);
    u8 head[8 + 4 * 8] = {};
    u32 got = 0;
    if (state->fileRead(state->file, head, 8, &got) != kXMixOk || got != 8 || std::memcmp(head, "SUBS", 4) != 0) {
        return kXMixErrFormat;
    }
    const u32 count = head[4];
    if (count < 1 || count > 4) return kXMixErrFormat;
    if (state->fileRead(state->file, head + 8, count * 8, &got) != kXMixOk || got != count * 8) return kXMixErrFormat;
    // Data begins after the eight header bytes and the records. Three mono parts of 60, 40 and 7
    // frames start at 32, 152 and 232.
    u32 at = 8 + count * 8;
    for (u32 i = 0; i < count; ++i) {
        const u8* p = head + 8 + i * 8;
        XMixCodecWaveFormat& w = parts->waves[i];
        w = {};
        std::snprintf(w.name, sizeof(w.name), "part %u", i);
        w.format = kXMixFormatPcm16;
        w.channels = U16At(p);
        w.lengthPcm = U16At(p + 2);
        w.frequency = s32(p[4] | p[5] << 8 | p[6] << 16 | u32(p[7]) << 24);
        w.lengthBytes = w.lengthPcm * 2 * u32(w.channels);
        w.blockAlign = 2 * u32(w.channels);
        parts->starts[i] = at;
        at += w.lengthBytes;
    }
    // The file now stands at the first sub-sound's data, so reads without a seek give sub-sound 0
    // and stop at its end.
    parts->end = parts->starts[0] + parts->waves[0].lengthBytes;
    state->subsoundCount = s32(count);
    // Points into the codec's own memory, so the formats last as long as the codec does.
    state->waveFormat = parts->waves;
    return kXMixOk;
}

// Gives at most the bytes left in the current sub-sound, going by the file's own position. Without
// that cap a large read would run into the next sub-sound's data.
XMixResult PartsRead(CodecState* state, void* buffer, u32 size, u32* read) {
    auto* parts = reinterpret_cast<PartsCodec*>(state);
    u32 at = 0;
    XMixFileTell(state->file, &at);
    const u32 take = at < parts->end ? std::min(size, parts->end - at) : 0;
    if (take == 0) {
        *read = 0;
        return kXMixErrFileEof;
    }
    return state->fileRead(state->file, buffer, take, read);
}

// The same file read a frame at a time, as a slow source gives it.
XMixResult PartsReadTrickle(CodecState* state, void* buffer, u32 size, u32* read) {
    // Two bytes are one mono 16-bit frame, so whoever fills a buffer has to go on asking after
    // short but successful reads.
    return PartsRead(state, buffer, std::min(size, 2u), read);
}

XMixResult PartsSetPosition(CodecState* state, s32 subsound, u32 position, u32) {
    auto* parts = reinterpret_cast<PartsCodec*>(state);
    const XMixCodecWaveFormat& w = parts->waves[subsound];
    // The end moves together with the position; with the old end, a seek forward would find
    // nothing left and a seek back would read too far.
    parts->end = parts->starts[subsound] + w.lengthBytes;
    // The position counts frames within the sub-sound. Frame 10 of a mono part that starts at byte
    // 152 is at 152 + 20 = 172.
    return state->fileSeek(state->file, parts->starts[subsound] + position * 2 * u32(w.channels));
}

XMixResult PartsClose(CodecState*) {
    return kXMixOk;
}

// Writes a file in the layout PartsOpen reads and returns the samples of each part through data
// for comparison. The rates go up by 1000 from 22050 and the values start at 3000 x (index + 1),
// so a mixed-up format or range shows.
std::vector<u8> PartsFile(const std::vector<std::pair<u16, u16>>& shapes, std::vector<std::vector<s16>>* data) {
    std::vector<u8> file = {'S', 'U', 'B', 'S', u8(shapes.size()), 0, 0, 0};
    for (size_t i = 0; i < shapes.size(); ++i) {
        const u32 rate = 22050 + u32(i) * 1000;
        const u8 record[8] = {u8(shapes[i].first), u8(shapes[i].first >> 8), u8(shapes[i].second),
                              u8(shapes[i].second >> 8), u8(rate), u8(rate >> 8), u8(rate >> 16), u8(rate >> 24)};
        file.insert(file.end(), record, record + 8);
    }
    for (size_t i = 0; i < shapes.size(); ++i) {
        std::vector<s16> values(size_t(shapes[i].first) * shapes[i].second);
        for (size_t k = 0; k < values.size(); ++k) values[k] = s16((i + 1) * 3000 + k * 5);
        for (s16 v : values) {
            file.push_back(u8(v));
            file.push_back(u8(u16(v) >> 8));
        }
        data->push_back(values);
    }
    return file;
}

// A codec that reports sub-sounds makes a parent whose sub-sounds each take
// their own format, length and data from it; one that cannot be made takes
// the ones made before it, and the parent, with it.
TEST(XMixCreateSound, ACodecsSubSoundsBecomeSamplesOfTheirOwnFormat) {
    struct Case {
        std::vector<std::pair<u16, u16>> shapes;  // channels, frames
        XMixResult result;
    };
    // In the second case the first sub-sound can be made and the second, with 20 channels, cannot,
    // so the failure comes with one part already built.
    const Case cases[] = {{{{1, 60}, {2, 40}, {1, 7}}, kXMixOk}, {{{1, 60}, {20, 4}}, kXMixErrTooManyChannels}};
    for (const Case& c : cases) {
        Running s(4);
        static CodecDescription parts;
        // Registered as type 30, which each sub-sound reports back below. The one static
        // description is filled in again for each new system.
        XMixCodecDescribe<PartsCodec>(&parts, "Parts codec", 30, kXMixTimeUnitPcm, PartsOpen, PartsClose, PartsRead,
                                      PartsSetPosition);
        u32 kind = 0;
        s32 index = 0;
        ASSERT_EQ(XMixPluginFactoryRegisterCodec(s.system->plugins, &parts, &kind, &index), kXMixOk);
        std::vector<std::vector<s16>> data;
        const std::vector<u8> file = PartsFile(c.shapes, &data);
        // No format and no raw mode: the sound is recognised by its codec, and the extra
        // information only gives the size of the memory.
        XMixCreateSoundExInfo info = {};
        info.size = kXMixCreateSoundExInfoSize;
        info.length = u32(file.size());
        // Marked after the codec is registered, so the registration does not count as memory left
        // behind by the failed creation.
        XMixMemUsageMark mark;
        XMixMemUsageMarkBegin(&mark);
        XMixSoundObject* parent = nullptr;
        ASSERT_EQ(Create(s, reinterpret_cast<const char*>(file.data()), kSample2D | kXMixModeOpenMemory, &info,
                         &parent),
                  c.result);
        if (c.result != kXMixOk) {
            EXPECT_EQ(parent, nullptr);
            EXPECT_EQ(XMixMemUsageSinceMark(&mark), 0);
            continue;
        }
        s32 count = 0;
        ASSERT_EQ(parent->getNumSubSounds(&count), kXMixOk);
        ASSERT_EQ(count, s32(c.shapes.size()));
        for (s32 i = 0; i < count; ++i) {
            XMixSoundObject* sub = nullptr;
            ASSERT_EQ(parent->getSubSound(i, &sub), kXMixOk);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->type, 30u);
            EXPECT_EQ(sub->channels, c.shapes[i].first) << i;
            EXPECT_EQ(sub->length, c.shapes[i].second) << i;
            EXPECT_EQ(sub->defaultFrequency, float(22050 + i * 1000)) << i;
            EXPECT_EQ(std::memcmp(static_cast<SampleSoftware*>(sub)->data, data[i].data(), data[i].size() * 2), 0)
                << i;
        }
    }
}

// A stream of a codec that reports sub-sounds reads them in turn, each from
// its own range of the file, through one sub-stream that is described anew
// for the sub-sound it reads; the codec seeks to each one as it comes.
TEST(XMixCreateSound, AStreamsSubSoundsPlayInTurnThroughOneSubStream) {
    const std::vector<std::pair<u16, u16>> shapes = {{1, 60}, {1, 40}, {1, 7}};
    // seek counts frames along the order of play, and heard is what the ring should then hold.
    // Seeking to 70 passes the 60 frames of part 0 and lands on frame 10 of part 1; with the
    // sentence {2, 0}, frame 10 passes the 7 frames of part 2 and lands on frame 3 of part 0.
    struct Case {
        s32 initial;                // the extra information's initial sub-sound
        std::vector<s32> sentence;  // set after creation when not empty
        u32 seek;
        std::vector<std::pair<s32, u32>> heard;  // sub-sound, from frame, in ring order
        XMixResult result;
        XMixResult (*read)(CodecState*, void*, u32, u32*) = PartsRead;
    };
    const Case cases[] = {
        {0, {}, 0, {{0, 0}, {1, 0}, {2, 0}}, kXMixOk},
        {0, {}, 70, {{1, 10}, {2, 0}}, kXMixOk},
        {0, {2, 0}, 0, {{2, 0}, {0, 0}}, kXMixOk},
        {0, {2, 0}, 10, {{0, 3}}, kXMixOk},
        {1, {}, 0, {{1, 0}}, kXMixOk},
        {3, {}, 0, {}, kXMixErrInvalidParam},
        {0, {}, 0, {{0, 0}, {1, 0}, {2, 0}}, kXMixOk, PartsReadTrickle},
        {0, {2, 0}, 10, {{0, 3}}, kXMixOk, PartsReadTrickle},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.initial) + "/" + std::to_string(c.sentence.size()) + "/" +
                                  std::to_string(c.seek) + (c.read == PartsRead ? "" : " trickle");
        Running s(4);
        static CodecDescription parts;
        XMixCodecDescribe<PartsCodec>(&parts, "Parts codec", 30, kXMixTimeUnitPcm, PartsOpen, PartsClose, c.read,
                                      PartsSetPosition);
        u32 kind = 0;
        s32 index = 0;
        ASSERT_EQ(XMixPluginFactoryRegisterCodec(s.system->plugins, &parts, &kind, &index), kXMixOk);
        std::vector<std::vector<s16>> data;
        const std::vector<u8> file = PartsFile(shapes, &data);
        XMixCreateSoundExInfo info = {};
        info.size = kXMixCreateSoundExInfoSize;
        info.length = u32(file.size());
        // The block comes out at 256 frames, and since a ring has at least two blocks, the ring
        // length checked below is 512.
        info.decodeBufferSize = 256;
        info.initialSubsound = c.initial;
        {
            // The first stream starts the file thread that reads ahead for
            // every later one; it stays until the system closes.
            const std::vector<s16> pcm = Ramp(1000);
            XMixCreateSoundExInfo raw = RawPcmInfo(kXMixFormatPcm16, 1, 48000, 2000);
            XMixSoundObject* first = nullptr;
            ASSERT_EQ(Create(s, reinterpret_cast<const char*>(pcm.data()),
                             kXMixModeSoftware | kXMixModeStream | kXMixModeOpenMemory | kXMixModeOpenRaw, &raw, &first),
                      kXMixOk);
        }
        // Taken after the first stream, so the lasting file thread is not counted against the
        // stream under test.
        XMixMemUsageMark mark;
        XMixMemUsageMarkBegin(&mark);
        XMixSoundObject* made = nullptr;
        ASSERT_EQ(Create(s, reinterpret_cast<const char*>(file.data()),
                         kXMixModeSoftware | kXMixMode2D | kXMixModeLoopOff | kXMixModeStream | kXMixModeOpenMemory,
                         &info, &made),
                  c.result)
            << label;
        if (c.result != kXMixOk) {
            EXPECT_EQ(made, nullptr) << label;
            EXPECT_EQ(XMixMemUsageSinceMark(&mark), 0) << label;
            continue;
        }
        auto* stream = static_cast<XMixStreamSound*>(made);
        s32 count = 0;
        ASSERT_EQ(stream->getNumSubSounds(&count), kXMixOk);
        ASSERT_EQ(count, 3) << label;
        if (!c.sentence.empty()) {
            ASSERT_EQ(stream->setSubSoundSentence(c.sentence.data(), s32(c.sentence.size())), kXMixOk) << label;
        }
        // Creation already filled the ring from the initial sub-sound. A new sentence or position
        // shows in it only after a seek and a flush, so a sentence is followed by both even when
        // the seek is to 0.
        if (!c.sentence.empty() || c.seek) {
            ASSERT_EQ(XMixStreamSeek(stream, c.seek, kXMixTimeUnitPcm), kXMixOk) << label;
            ASSERT_EQ(XMixStreamFlush(stream), kXMixOk) << label;
        }
        // The ring holds what was heard, in order, then silence.
        std::vector<s16> want;
        // Joins the expected parts; only the first can start part of the way in, after a seek.
        for (const auto& [sub, from] : c.heard) want.insert(want.end(), data[sub].begin() + from, data[sub].end());
        const auto* ring = static_cast<SampleSoftware*>(stream->streamSample);
        ASSERT_EQ(ring->length, 512u) << label;
        const auto* pcm = static_cast<const s16*>(ring->data);
        EXPECT_EQ(std::vector<s16>(pcm, pcm + want.size()), want) << label;
        // The rest of the ring has to be zeros: the three whole parts fill 107 of the 512 frames
        // and leave 405.
        EXPECT_EQ(std::count(pcm + want.size(), pcm + ring->length, 0), s32(ring->length - want.size())) << label;
        // A stream opened on one chosen sub-sound plays that one alone, so the sentence and total
        // length are checked only when it starts at 0.
        if (c.initial == 0) {
            u32 sentence = 0;
            ASSERT_EQ(stream->getLength(&sentence, kXMixTimeUnitSentence), kXMixOk);
            EXPECT_EQ(sentence, c.sentence.empty() ? 3u : u32(c.sentence.size())) << label;
            u32 length = 0;
            for (s32 k : c.sentence.empty() ? std::vector<s32>{0, 1, 2} : c.sentence) length += shapes[k].second;
            EXPECT_EQ(stream->length, length) << label;
        }
        // Every index names the one sub-stream, which then describes that sub-sound.
        XMixSoundObject* first = nullptr;
        // Each call moves the shared sub-stream, so a pointer kept from an earlier index describes
        // the latest one asked for. The checks therefore come straight after each call.
        for (s32 i = 0; i < count; ++i) {
            XMixSoundObject* sub = nullptr;
            ASSERT_EQ(stream->getSubSound(i, &sub), kXMixOk);
            ASSERT_NE(sub, nullptr);
            if (!first) first = sub;
            EXPECT_EQ(sub, first) << i;
            EXPECT_TRUE(sub->isStream());
            EXPECT_EQ(sub->parent, stream);
            EXPECT_EQ(sub->length, shapes[i].second) << i;
            EXPECT_EQ(sub->defaultFrequency, float(22050 + i * 1000)) << i;
            char name[32] = {};
            ASSERT_EQ(sub->getName(name, sizeof name), kXMixOk);
            EXPECT_EQ(std::string(name), "part " + std::to_string(i));
        }
        // Its release takes the sub-stream, the codec and the ring with it.
        s.sounds.erase(std::find(s.sounds.begin(), s.sounds.end(), made));
        EXPECT_EQ(made->release(true), kXMixOk);
        // Memory is back at the mark only if the release also took the sub-stream, the codec and
        // the ring.
        EXPECT_EQ(XMixMemUsageSinceMark(&mark), 0) << label;
    }
}

// Moving a stream to another of its sub-sounds from the system's own thread
// stops what plays it (it would read on in the sub-sound it leaves); the
// stream thread's own moves, and a move from another thread, leave it
// playing, as they leave every other sound.
TEST(XMixCreateSound, SelectingASubSoundStopsTheChannelsThatPlayIt) {
    // The four ways a move can arrive: called directly on the system's thread, called as the
    // stream thread, called from a different thread, and through getSubSound.
    enum class How { Own, StreamThread, OtherThread, GetSubSound };
    const struct {
        const char* what;
        How how;
        bool stops;
    } cases[] = {
        {"the system's thread", How::Own, true},
        {"the stream thread's move", How::StreamThread, false},
        {"another thread", How::OtherThread, false},
        {"asking for a sub-sound", How::GetSubSound, true},
    };
    for (const auto& c : cases) {
        Running s(4);
        static CodecDescription parts;
        XMixCodecDescribe<PartsCodec>(&parts, "Parts codec", 30, kXMixTimeUnitPcm, PartsOpen, PartsClose, PartsRead,
                                      PartsSetPosition);
        u32 kind = 0;
        s32 index = 0;
        ASSERT_EQ(XMixPluginFactoryRegisterCodec(s.system->plugins, &parts, &kind, &index), kXMixOk);
        std::vector<std::vector<s16>> data;
        // The first part's 600 frames are more than the ring's 512, so the stream is still on
        // sub-sound 0 when the test moves it.
        const std::vector<u8> file = PartsFile({{1, 600}, {1, 400}, {1, 700}}, &data);
        XMixCreateSoundExInfo info = {};
        info.size = kXMixCreateSoundExInfoSize;
        info.length = u32(file.size());
        info.decodeBufferSize = 256;
        XMixSoundObject* made = nullptr;
        ASSERT_EQ(Create(s, reinterpret_cast<const char*>(file.data()),
                         kXMixModeSoftware | kXMixMode2D | kXMixModeLoopNormal | kXMixModeStream | kXMixModeOpenMemory,
                         &info, &made),
                  kXMixOk)
            << c.what;
        auto* stream = static_cast<XMixStreamSound*>(made);
        // A looping sound that has nothing to do with the stream; it has to play on in each case.
        XMixSoundObject* other = s.pcm(Ramp(4000), 1, kSample2D | kXMixModeLoopNormal);
        ASSERT_NE(other, nullptr);
        XMix::Channel streamChannel = s.play(stream), otherChannel = s.play(other);
        s.mix(256);
        // A handle that no longer answers counts as not playing, so stopped and lost channels read
        // alike.
        const auto plays = [](XMix::Channel& channel) {
            bool playing = false;
            return channel.isPlaying(&playing) == kXMixOk && playing;
        };
        ASSERT_TRUE(plays(streamChannel)) << c.what;
        ASSERT_TRUE(plays(otherChannel)) << c.what;
        auto* sub = static_cast<XMixSoundObject*>(stream->subsoundBlock);
        ASSERT_NE(sub, nullptr);
        // Starts as a failure, so a case that never sets it cannot pass.
        XMixResult r = kXMixErrInternal;
        switch (c.how) {
        case How::Own: r = XMixSoundSelectSubSound(sub, 1, false); break;
        // The last argument marks the move as the stream thread's own, which must not stop the
        // channel it feeds.
        case How::StreamThread: r = XMixSoundSelectSubSound(sub, 1, true); break;
        // Joined at once, so r is written before it is read and the move is over before the
        // channels are checked.
        case How::OtherThread: std::thread([&] { r = XMixSoundSelectSubSound(sub, 1, false); }).join(); break;
        case How::GetSubSound: {
            XMixSoundObject* got = nullptr;
            r = stream->getSubSound(1, &got);
            EXPECT_EQ(got, sub) << c.what;
            break;
        }
        }
        ASSERT_EQ(r, kXMixOk) << c.what;
        EXPECT_EQ(sub->currentSubsound, 1) << c.what;
        EXPECT_EQ(sub->length, 400u) << c.what << ": described for the sub-sound it moved to";
        EXPECT_EQ(plays(streamChannel), !c.stops) << c.what;
        EXPECT_TRUE(plays(otherChannel)) << c.what << ": a sound of its own";
        // Mixes once more after the move, so a channel left playing has to go on over the
        // re-described sub-sound.
        s.mix(256);
    }
}

// A non-blocking stream's sub-sound is sought on the non-blocking thread:
// asking for one the stream is not on answers at once, and the stream and the
// sub-sound wait (open state 5) until the thread has described it and filled
// the ring from its start; asking for the one it is on, at its start, starts
// nothing.
TEST(XMixCreateSound, ANonBlockingStreamSeeksToASubSoundOnTheLoadingThread) {
    Running s(4);
    static CodecDescription parts;
    XMixCodecDescribe<PartsCodec>(&parts, "Parts codec", 30, kXMixTimeUnitPcm, PartsOpen, PartsClose, PartsRead,
                                  PartsSetPosition);
    u32 kind = 0;
    s32 index = 0;
    ASSERT_EQ(XMixPluginFactoryRegisterCodec(s.system->plugins, &parts, &kind, &index), kXMixOk);
    std::vector<std::vector<s16>> data;
    // The first sub-sound is longer than the ring: the stream stays on it.
    const std::vector<u8> file = PartsFile({{1, 600}, {1, 400}, {1, 700}}, &data);
    XMixCreateSoundExInfo info = {};
    info.size = kXMixCreateSoundExInfoSize;
    info.length = u32(file.size());
    info.decodeBufferSize = 256;
    XMixSoundObject* made = nullptr;
    ASSERT_EQ(Create(s, reinterpret_cast<const char*>(file.data()),
                     kXMixModeSoftware | kXMixMode2D | kXMixModeLoopOff | kXMixModeStream | kXMixModeOpenMemory |
                             kXMixModeNonBlocking,
                     &info, &made),
              kXMixOk);
    // The sub-stream exists only when the loading thread is done, so nothing is asked of the
    // stream before that.
    ASSERT_TRUE(WaitFor([&] { return made->openState == kXMixOpenReady; }));
    auto* stream = static_cast<XMixStreamSound*>(made);
    XMixSoundObject* sub = nullptr;
    ASSERT_EQ(stream->getSubSound(0, &sub), kXMixOk);
    ASSERT_NE(sub, nullptr);
    // Checked without waiting: asking for the current sub-sound at its start must not put either
    // object back into a waiting state.
    EXPECT_EQ(sub->openState, kXMixOpenReady) << "the stream is on it, at its start";
    EXPECT_EQ(stream->openState, kXMixOpenReady);
    ASSERT_EQ(stream->getSubSound(1, &sub), kXMixOk);
    ASSERT_NE(sub, nullptr);
    // Both states are waited for, because the stream and its sub-sound are both held back while
    // the thread seeks.
    ASSERT_TRUE(WaitFor([&] { return sub->openState == kXMixOpenReady && stream->openState == kXMixOpenReady; }));
    EXPECT_EQ(sub->currentSubsound, 1);
    EXPECT_EQ(sub->length, 400u) << "described for the sub-sound sought";
    char name[32] = {};
    ASSERT_EQ(sub->getName(name, sizeof name), kXMixOk);
    EXPECT_EQ(std::string(name), "part 1");
    // The ring holds the sub-sound from its start, then what follows it.
    const auto* pcm = static_cast<const s16*>(static_cast<SampleSoftware*>(stream->streamSample)->data);
    // Only the first 400 frames are compared, the whole of sub-sound 1; the ring goes on after
    // them with what comes next in the sentence.
    EXPECT_EQ(std::vector<s16>(pcm, pcm + data[1].size()), data[1]);
}

// Non-blocking creation.

struct Completion {
    std::mutex lock;
    std::vector<std::pair<XMixSoundObject*, XMixResult>> calls;
    std::vector<u32> states;
    // Bit 0 of the sound's internalFlags as it stood inside the callback, since it may change once
    // the callback has returned.
    std::vector<bool> bit0;
};

// The callback gets only the sound and the result, so it finds the record through this pointer.
Completion* g_completion = nullptr;

XMixResult Completed(XMixSoundObject* sound, XMixResult result) {
    std::lock_guard<std::mutex> hold(g_completion->lock);
    g_completion->calls.emplace_back(sound, result);
    g_completion->states.push_back(sound->openState);
    g_completion->bit0.push_back((sound->internalFlags & 1u) != 0);
    return kXMixOk;
}

// Installs the record for one test. It has to be declared before the rig: the system then closes
// first, and callbacks made during its close still find the record.
struct CompletionScope {
    Completion record;
    CompletionScope() { g_completion = &record; }
    ~CompletionScope() { g_completion = nullptr; }
    // Takes the lock, as it is polled while the worker may be adding an entry.
    size_t count() {
        std::lock_guard<std::mutex> hold(record.lock);
        return record.calls.size();
    }
};

// The software output's channels per sample, set for one test.
class SampleChannelLimit {
public:
    // Replaces the output's channel limit function with one that reports the given limit. The
    // limit sits in a static member because a lambda turned into a plain function pointer cannot
    // capture.
    SampleChannelLimit(Running& s, s32 limit) : m_output(static_cast<XMixOutputSoftware*>(s.system->softwareOutput)) {
        s_limit = limit;
        m_saved = m_output->description.sampleChannelLimit;
        m_output->description.sampleChannelLimit = [](OutputState*, u32, s32* channels) -> XMixResult {
            *channels = s_limit;
            return kXMixOk;
        };
    }
    // Puts the output's own function back, so the object must be declared after the rig and go
    // before it.
    ~SampleChannelLimit() { m_output->description.sampleChannelLimit = m_saved; }

private:
    // Shared by the whole class, so a second instance alive at the same time would change the
    // limit of the first.
    static inline s32 s_limit = 16;
    XMixOutputSoftware* m_output;
    XMixResult (*m_saved)(OutputState*, u32, s32*);
};

TEST(XMixCreateSound, ASampleOfMoreChannelsThanTheOutputTakesBecomesMonoSubSamples) {
    Running s(4);
    SampleChannelLimit two(s, 2);
    // At 12 bytes a frame this is 36000 bytes. A read of 16384 bytes ends inside a frame, so
    // splitting the channels has to keep its place across reads.
    constexpr u32 kFrames = 3000;  // more than one 16384-byte read of six channels
    // Each value gives its channel and frame, and the largest, 25000 + 2999, still fits 16 bits.
    std::vector<s16> pcm(kFrames * 6);
    for (u32 f = 0; f < kFrames; ++f)
        for (u32 ch = 0; ch < 6; ++ch) pcm[f * 6 + ch] = s16(ch * 5000 + f);
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 6, 48000, u32(pcm.size() * 2));
    const u32 mode = kSample2D | kXMixModeOpenMemory | kXMixModeOpenRaw;
    // The first pass loads on the worker and the second in the call itself; both have to give the
    // same set of sub-samples.
    for (u32 blocking = 0; blocking < 2; ++blocking) {
        XMixSoundObject* sound = nullptr;
        ASSERT_EQ(Create(s, reinterpret_cast<const char*>(pcm.data()), mode | (blocking ? 0 : kXMixModeNonBlocking),
                         &info, &sound),
                  kXMixOk);
        ASSERT_TRUE(WaitFor([&] { return sound->openState == kXMixOpenReady; }));
        // The limit is 2, yet the sound is split into six mono parts, not three pairs.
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
        // Offset and length are bytes of the interleaved whole: 1200 bytes are 100 frames of six
        // channels, so the data starts at value 600.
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
        // Only one side carries sound, a constant half scale, so whatever appears on the other
        // side has leaked there.
        for (u32 f = 0; f < 4800; ++f) pcm[2 * f + side] = 16384;
        XMixSoundObject* sound = s.pcm(pcm, 2, kSample2D);
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(sound->subsampleCount, 2);
        s.play(sound);
        const std::vector<float> out = s.mix(2048);
        double level[2] = {};
        // Leaves out the first 512 frames, where the sound is only starting, and averages over the
        // remaining 1536.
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
        // These samples are made directly and never enter the rig's list, so each is released
        // here.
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
    // The second creation joins the worker that the first one started, and a single queue is what
    // makes the order of completion certain.
    EXPECT_EQ(XMixAsyncWorkerCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 2; }));
    std::lock_guard<std::mutex> hold(done.record.lock);
    EXPECT_EQ(done.record.calls[0].first, first);
    EXPECT_EQ(done.record.calls[1].first, second);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(done.record.calls[i].second, kXMixOk);
        EXPECT_EQ(done.record.states[i], kXMixOpenReady);
        // The callback runs with the sound already in the ready state and with bit 0 of its flags
        // set.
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
    // Creation itself succeeds, because the file is opened later by the worker. The failure shows
    // only in the open state, the record's result and the callback.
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
    // A sound that failed to load is still an object, and playing it is refused as not ready.
    EXPECT_EQ(s.handle.playSound(-1, XMix::Sound(sound), false, &ch), kXMixErrNotReady);
}

TEST(XMixAsyncLoading, ASoundQueuedInAnotherStateBecomesReadyWithoutWork) {
    CompletionScope done;
    Running s(4);
    SampleSoftware* sample = s.sample(1, 16);
    ASSERT_EQ(XMixAsyncRecordCreate(sample), kXMixOk);
    // The sample was made without extra information, so the callback is put into its record by
    // hand; hasExtra marks that part as filled.
    sample->asyncRecord->hasExtra = 1;
    sample->asyncRecord->extra.nonBlockCallback = Completed;
    // Queued in the streaming state, for which the worker has nothing to load: it sets the sound
    // ready and still calls the callback.
    ASSERT_EQ(XMixAsyncQueue(sample, kXMixOpenStreaming), kXMixOk);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(sample->openState, kXMixOpenReady);
    EXPECT_EQ(sample->asyncRecord->result, kXMixOk);
}

// Atomic because the test thread sets it and the worker reads it inside the callback.
std::atomic<XMixAsyncThread*> g_blockedWorker{nullptr};

// Holds the worker inside its pass until its release has begun.
XMixResult HoldUntilReleased(XMixSoundObject* sound, XMixResult result) {
    // Recorded before the wait, so the test can see that the worker is inside this callback and
    // queue more behind it.
    Completed(sound, result);
    XMixAsyncThread* worker = g_blockedWorker;
    // Leaves when started is cleared, or after about 20 seconds, so a close that never begins
    // cannot hang the worker.
    for (int i = 0; i < 20000 && worker && worker->started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return kXMixOk;
}

TEST(XMixAsyncLoading, ClosingTheLastSystemEndsWhatIsStillQueued) {
    CompletionScope done;
    std::vector<XMixSoundObject*> sounds;
    // Declared outside the inner block, so the memory the sounds are loaded from outlives the
    // system.
    const std::vector<s16> pcm = Ramp(100);
    {
        Running s(4);
        XMixAsyncThread* worker = nullptr;
        // Fetched before the first creation, because the holding callback needs the worker's
        // address as soon as it runs.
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
        // Closing starts the worker's release, which lets the held callback return. The first
        // sound is then complete, and the one still queued is ended with an error instead of being
        // loaded.
        ASSERT_EQ(XMixSystemClose(s.system), kXMixOk);
        EXPECT_EQ(XMixAsyncWorkerCount(), 0);
        EXPECT_EQ(first->openState, kXMixOpenReady);
        EXPECT_EQ(second->openState, kXMixOpenError);
        EXPECT_EQ(second->length, 0u);  // never worked on
        std::lock_guard<std::mutex> hold(done.record.lock);
        ASSERT_EQ(done.record.calls.size(), 2u);
        EXPECT_EQ(done.record.calls[1].first, second);
        // The queued sound's callback still runs, once, so a caller waiting for it learns that the
        // load will not happen.
        EXPECT_EQ(done.record.calls[1].second, kXMixErrUninitialised);
    }
    // Cleared because the worker is gone; a later use of the callback must not look at it.
    g_blockedWorker = nullptr;
}

}  // namespace
