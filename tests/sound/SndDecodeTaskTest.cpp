// The decode thread's tasks on the mute device: whole decodes with the "AMP"
// trim, streams tied to their handle, fades, purges and callbacks.
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "sound/Mp3Kit.h"
#include "sound/SndCache.h"
#include "sound/SndKit.h"
#include "sound/SndThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

namespace sndtest {
namespace {

std::vector<u8> WithAmp(const std::vector<u8>& mp3, u32 leading, u32 trailing) {
    std::vector<u8> data = {'A', 'M', 'P'};
    for (u32 v : {leading, trailing})
        for (u32 i = 0; i < 4; ++i)
            data.push_back(u8(v >> (8 * i)));
    data.insert(data.end(), mp3.begin(), mp3.end());
    return data;
}

class SndDecodeTaskTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        StartMute();
    }
    // Purges after the clock moved past the purge interval.
    void Purge() {
        g_now += ISndThread::kPurgeMs;
        SndDecodePurgeTasks();
    }
};

TEST_F(SndDecodeTaskTest, WholeDecodeTrimsTheAmpSkips) {
    std::vector<u8> mp3 = Mp3Kit::ReadFixture("joint44.mp3");
    ASSERT_FALSE(mp3.empty());
    size_t full = Mp3Kit::DecodeOurs(mp3).samples.size() * 2;  // bytes
    struct Case {
        u32 leading, trailing;
        size_t bytes;
    } cases[] = {{0, 0, full}, {576, 1000, full - (576 + 1000) * 4}, {1, 0, full - 4}, {400000, 0, 0}};
    for (const Case& c : cases) {
        std::vector<u8> data = c.leading || c.trailing ? WithAmp(mp3, c.leading, c.trailing) : mp3;
        HDecodeTask task = SndDecodeStart(data.data(), u32(data.size()), 0x10, nullptr);
        EXPECT_EQ(SndDecodeTaskCount(), 1u);
        SoundDeviceBuffer* buffer = nullptr;
        u32 length = 0;
        SndWaveFormat format{};
        ASSERT_TRUE(WaitFor([&] { return SndDecodePoll(&task, &buffer, &length, &format) == 1; }));
        EXPECT_EQ(task, nullptr);  // a whole decode's handle closes with its result
        EXPECT_EQ(length, c.bytes) << c.leading;
        EXPECT_EQ(buffer != nullptr, c.bytes != 0);
        if (buffer) {
            EXPECT_EQ(format.channels, 2);
            EXPECT_EQ(format.samplesPerSec, 44100u);
            SndGetDevice()->ReleaseBuffer(buffer);
        }
        Purge();
        EXPECT_EQ(SndDecodeTaskCount(), 0u);
        EXPECT_EQ(ISndThread::LiveTaskCount(), 0u);
    }
}

TEST_F(SndDecodeTaskTest, ClosedStreamGoesAtTheNextPurge) {
    std::vector<u8> mp3 = Mp3Kit::ReadFixture("stereo48.mp3");
    HDecodeTask task = SndDecodeStart(mp3.data(), u32(mp3.size()), ISndThread::kFlagStreamed, nullptr);
    SoundDeviceBuffer* buffer = nullptr;
    u32 length = 0;
    SndWaveFormat format{};
    ASSERT_TRUE(WaitFor([&] { return SndDecodePoll(&task, &buffer, &length, &format) == 1; }));
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(task, nullptr);  // a stream stays tied to its sound
    EXPECT_EQ(length, 4608u * 152);
    SndGetDevice()->ReleaseBuffer(buffer);
    HandleClose(task);
    // The stream notices at its next run and finishes; the purge destroys it.
    ASSERT_TRUE(WaitFor([&] {
        Purge();
        return ISndThread::LiveTaskCount() == 0;
    }));
}

TEST_F(SndDecodeTaskTest, FadeReachesSilenceThenFreesTheBuffer) {
    SndWaveFormat format = Format(1);
    SoundDeviceBuffer* buffer = SndGetDevice()->CreateSound(0, &format, 4410, nullptr);
    ASSERT_NE(buffer, nullptr);
    SndDecodeStartFade(buffer, 500, -300);
    SndGetDevice()->ReleaseBuffer(buffer);  // the fade holds its own reference
    EXPECT_EQ(ISndThread::LiveTaskCount(), 1u);
    g_now += 500;
    ASSERT_TRUE(WaitFor([&] {
        Purge();
        return ISndThread::LiveTaskCount() == 0;
    }));
}

void Count(void* argument) {
    ++*static_cast<u32*>(argument);
}

TEST_F(SndDecodeTaskTest, CallbacksAtThePurgeOrAtOnce) {
    std::vector<u8> mp3 = Mp3Kit::ReadFixture("stereo48.mp3");
    HDecodeTask task = SndDecodeStart(mp3.data(), u32(mp3.size()), ISndThread::kFlagStreamed, nullptr);
    u32 calls = 0;
    SndDecodeSetCallback(task, Count, &calls);
    ASSERT_TRUE(WaitFor([&] {
        Purge();
        return calls == 1;
    }));
    EXPECT_EQ(ISndThread::LiveTaskCount(), 0u);
    // The task is gone: the callback comes at once.
    SndDecodeSetCallback(task, Count, &calls);
    EXPECT_EQ(calls, 2u);
    HandleClose(task);
}

TEST_F(SndDecodeTaskTest, Mp3SoundPlaysOnceDecoded) {
    std::vector<u8> mp3 = Mp3Kit::ReadFixture("mono44.mp3");
    ISndCache::AddMp3(u"thunder", mp3.data(), u32(mp3.size()));
    HSound sound = SndPlay(u"thunder", 0);
    EXPECT_EQ(g_mute.plays, 0u);  // not before the decode has finished
    ASSERT_TRUE(WaitFor([&] {
        Frame(10);
        return g_mute.plays == 1;
    }));
    EXPECT_EQ(g_mute.lastPlay.flags & 0x40000000u, 0u);
    EXPECT_EQ(SndIsActive(sound), 1u);
    EXPECT_GT(ISndCache::GetTotal(), 0u);
    // A second play shares the decoded buffer at once.
    SndPlay(u"thunder", 0);
    EXPECT_EQ(g_mute.plays, 2u);
}

std::vector<u8> Repeat(const std::vector<u8>& one, u32 times) {
    std::vector<u8> all;
    for (u32 i = 0; i < times; ++i)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

TEST_F(SndDecodeTaskTest, SoundFilesPlayWholeOrStreamed) {
    std::vector<u8> crc = Mp3Kit::ReadFixture("crc320.mp3");
    ASSERT_FALSE(crc.empty());
    std::vector<u8> big = Repeat(crc, 7);  // above 256 KiB
    ASSERT_GT(big.size(), 0x40000u);
    struct Case {
        const char* file;
        std::vector<u8> data;
        u32 flags;
        u32 streamed;
    } cases[] = {
        {"small.mp3", Mp3Kit::ReadFixture("mono44.mp3"), 0, 0},
        {"big.mp3", big, 0, 1},
        {"bigloop.mp3", big, kSndFlagLoop, 1},
        {"bigloopamp.mp3", WithAmp(big, 576, 1000), kSndFlagLoop, 0},  // decoded whole for a seamless loop
    };
    for (const Case& c : cases) {
        std::u16string path = WriteFile(c.file, c.data);
        g_mute.plays = 0;
        HSound sound = SndPlay(path.c_str(), c.flags);
        ASSERT_TRUE(WaitFor([&] {
            Frame(10);
            return g_mute.plays == 1;
        })) << c.file;
        EXPECT_EQ((g_mute.lastPlay.flags & kSndFlagStreamed) != 0, c.streamed != 0) << c.file;
        EXPECT_EQ(SndIsActive(sound), 1u);
        SndStop(sound, 0);
    }
    // Stopped streams end at their next run and go at a purge.
    ASSERT_TRUE(WaitFor([&] {
        Purge();
        return ISndThread::LiveTaskCount() == 0;
    }));
}

TEST_F(SndDecodeTaskTest, StreamBuffersCountInTheCacheTotalWhileTheyPlay) {
    std::vector<u8> crc = Mp3Kit::ReadFixture("crc320.mp3");
    const std::u16string path = WriteFile("stream.mp3", Repeat(crc, 7));
    const u32 before = ISndCache::GetTotal();
    g_mute.plays = 0;
    HSound a = SndPlay(path.c_str(), kSndFlagLoop);
    HSound b = SndPlay(path.c_str(), kSndFlagLoop);
    ASSERT_TRUE(WaitFor([&] {
        Frame(10);
        return g_mute.plays == 2;
    }));
    const u32 ring = 4608u * 152;  // 44.1 kHz stereo frames
    EXPECT_EQ(ISndCache::GetTotal(), before + 2 * ring);
    SndStop(a, 0);
    EXPECT_EQ(ISndCache::GetTotal(), before + ring);
    SndStop(b, 0);
    EXPECT_EQ(ISndCache::GetTotal(), before);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndDecodeTaskTest, ASoundFileOfTheArchivePlaysByItsFileIdName) {
    const std::u16string path = WriteFile("sounds.dat", {});
    char native[1024];
    OsPathToNative(native, path.c_str(), 1024);
    std::filesystem::remove(native);  // the archive makes its own file
    u32 error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), kFileWrite, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    const u32 id = 0x2A51;
    char16_t name[16];
    FileIdToName(id, name);
    u32 stream = 0;
    ASSERT_EQ(FileNameToIdStream(name, &stream), id);
    const std::vector<u8> mp3 = Mp3Kit::ReadFixture("mono44.mp3");
    HFile file = ArchiveFileOpen(nullptr, id, stream, kFileWrite, &error);
    ASSERT_NE(file, nullptr) << error;
    FileWrite(file, mp3.data(), u32(mp3.size()));
    HandleClose(file);

    g_mute.plays = 0;
    HSound sound = SndPlay(name, 0);
    EXPECT_TRUE(WaitFor([&] {
        Frame(10);
        return g_mute.plays == 1;
    }));
    EXPECT_EQ(g_mute.lastFormat.channels, 1);
    SndStop(sound, 0);
    HandleClose(sound);
    SndShutdown();  // the samples let go of the archive's files
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    EXPECT_TRUE(filetest::WaitClosed(path));
}

TEST_F(SndDecodeTaskTest, MissingFileIsLoggedOnce) {
    HSound sound = SndPlay(u"/nonexistent/thunder.mp3", 0);
    Frame(10);
    EXPECT_EQ(g_mute.plays, 0u);
    EXPECT_EQ(SndIsActive(sound), 0u);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("not found"), std::string::npos);
    SndPlay(u"/nonexistent/thunder.mp3", 0);
    EXPECT_EQ(LogLines().size(), 1u);
    // A file-id name without the data archive is missing too, logged by its id.
    char16_t id[4];
    FileIdToName(0x1234, id);
    SndPlay(id, 0);
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_NE(LogLines()[1].find("0x001234"), std::string::npos) << LogLines()[1];
}

TEST_F(SndDecodeTaskTest, StreamAtItsEndWritesSilenceUntilTheWrapThenStops) {
    std::vector<u8> mp3 = Mp3Kit::ReadFixture("stereo48.mp3");  // 1 s, the ring holds about 3
    HDecodeTask task = SndDecodeStart(mp3.data(), u32(mp3.size()), ISndThread::kFlagStreamed, nullptr);
    SoundDeviceBuffer* buffer = nullptr;
    u32 length = 0;
    SndWaveFormat format{};
    ASSERT_TRUE(WaitFor([&] { return SndDecodePoll(&task, &buffer, &length, &format) == 1; }));
    ASSERT_NE(buffer, nullptr);
    SndPlayParams params{};
    SndGetDevice()->Play(&params, &format, buffer);
    // The buffer loops while the stream writes; after the wrap it plays out and stops.
    ASSERT_TRUE(WaitFor([&] {
        Frame(250);
        return SndGetDevice()->IsPlaying(buffer) == 0;
    }));
    SndGetDevice()->ReleaseBuffer(buffer);
    HandleClose(task);
    ASSERT_TRUE(WaitFor([&] {
        Purge();
        return ISndThread::LiveTaskCount() == 0;
    }));
}

// A sample dropped while its stream still runs: the task keeps the file's bytes.
TEST_F(SndDecodeTaskTest, DroppedSampleLeavesItsStreamTheData) {
    std::vector<u8> big = Repeat(Mp3Kit::ReadFixture("crc320.mp3"), 7);
    std::u16string path = WriteFile("dropped.mp3", big);
    HSound sound = SndPlay(path.c_str(), kSndFlagLoop);
    ASSERT_TRUE(WaitFor([&] {
        Frame(10);
        return g_mute.plays == 1;
    }));
    SndStop(sound, 0);
    SndCacheDropDeviceData();
    EXPECT_EQ(SndCacheSampleCount(), 0u);
    for (u32 i = 0; i < 4; ++i)
        Frame(100);
    ASSERT_TRUE(WaitFor([&] {
        Purge();
        return ISndThread::LiveTaskCount() == 0;
    }));
}

// A sample with a level meter: the decode analyses its output and the sound
// reads a loudness within the meter's range while it plays.
TEST_F(SndDecodeTaskTest, LevelMeterFollowsTheDecodedSound) {
    std::vector<u8> mp3 = Mp3Kit::ReadFixture("joint44.mp3");
    ISndCache::AddMp3(u"voice", mp3.data(), u32(mp3.size()));
    HSound sound = SndPlay(u"voice", kSndFlagLevelMeter);
    ASSERT_TRUE(WaitFor([&] {
        Frame(10);
        return g_mute.plays == 1;
    }));
    float highest = 0;
    for (u32 i = 0; i < 20; ++i) {
        Frame(20);
        float level = SndGetLevel(sound);
        EXPECT_GE(level, 0.0f);
        EXPECT_LE(level, 0.4f);
        highest = std::max(highest, level);
    }
    EXPECT_GT(highest, 0.0f);
}

// Whole decodes, streams and fades side by side on the one thread (the tsan
// preset runs this with the game thread polling and purging).
TEST_F(SndDecodeTaskTest, TasksRunTogether) {
    std::vector<u8> joint = Mp3Kit::ReadFixture("joint44.mp3");
    std::vector<u8> mono = Mp3Kit::ReadFixture("mono44.mp3");
    std::vector<HDecodeTask> whole, streams;
    for (u32 i = 0; i < 3; ++i) {
        whole.push_back(SndDecodeStart(joint.data(), u32(joint.size()), 0, nullptr));
        streams.push_back(SndDecodeStart(mono.data(), u32(mono.size()), ISndThread::kFlagStreamed, nullptr));
    }
    SndWaveFormat format = Format(2);
    for (u32 i = 0; i < 3; ++i) {
        SoundDeviceBuffer* b = SndGetDevice()->CreateSound(0, &format, 4410, nullptr);
        SndDecodeStartFade(b, 100 + 100 * i, 0);
        SndGetDevice()->ReleaseBuffer(b);
    }
    std::vector<SoundDeviceBuffer*> buffers;
    auto pollAll = [&](std::vector<HDecodeTask>& tasks) {
        for (HDecodeTask& t : tasks) {
            if (!t)
                continue;
            SoundDeviceBuffer* b = nullptr;
            u32 length = 0;
            SndWaveFormat f{};
            if (SndDecodePoll(&t, &b, &length, &f) && b)
                buffers.push_back(b);
            if (b && t) {  // a stream: done with it once its buffer is here
                HandleClose(t);
                t = nullptr;
            }
        }
    };
    ASSERT_TRUE(WaitFor([&] {
        pollAll(whole);
        pollAll(streams);
        Frame(50);
        return buffers.size() == 6;
    }));
    for (SoundDeviceBuffer* b : buffers)
        SndGetDevice()->ReleaseBuffer(b);
    g_now += 1000;
    ASSERT_TRUE(WaitFor([&] {
        Purge();
        return ISndThread::LiveTaskCount() == 0;
    }));
}

}  // namespace
}  // namespace sndtest
