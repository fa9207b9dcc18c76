// The default device and the mute device.

#include "SndKit.h"

#include "sound/MuteDev.h"

#include <thread>

using namespace sndtest;

namespace {

TEST(SndDefaultDevice, AnswersNothingAndFailsToStart) {
    SoundDevice* d = SndDefaultDevice();
    const SndWaveFormat format = Format(1);
    u8 data[4] = {};
    EXPECT_EQ(d->Initialize(), 0u);
    EXPECT_EQ(d->CreateSound(0, &format, 4, data), nullptr);
    EXPECT_EQ(d->DuplicateBuffer(nullptr), nullptr);
    // The odd start value shows that a refused call does not write to its output.
    u32 position = 77;
    EXPECT_EQ(d->GetPlayPosition(nullptr, &position), 0u);
    EXPECT_EQ(position, 77u);
    EXPECT_EQ(d->Lock(nullptr, 0, 4, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(d->IsPlaying(nullptr), 0u);
    EXPECT_EQ(d->HasSeriousError() + d->GetHardwareBufferCount() + d->GetEaxLevel() + d->Get2dChannelCount() +
                  d->Get3dChannelCount() + d->GetSpeakerClass(),
              0u);
    EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
}

class MuteDevTest : public SndTest {};

TEST_F(MuteDevTest, DuplicatesShareOneStateAndFreeAfterBothReleases) {
    StartMute();
    SoundDevice* d = SndGetDevice();
    const SndWaveFormat format = Format(1);
    SoundDeviceBuffer* a = d->CreateSound(0, &format, 44100, nullptr);
    // A duplicate is the same pointer with one more reference. Playing through either name
    // therefore moves both, and the buffer lives until the second release.
    SoundDeviceBuffer* b = d->DuplicateBuffer(a);
    EXPECT_EQ(a, b);
    d->Play(nullptr, &format, b);
    EXPECT_EQ(d->IsPlaying(a), 1u);
    Frame(100);
    u32 position = 0;
    ASSERT_EQ(d->GetPlayPosition(a, &position), 1u);
    // 100 ms at 44100 bytes per second is 4410 bytes.
    EXPECT_EQ(position, 4410u);
    d->Play(nullptr, &format, a);  // restarts both
    d->GetPlayPosition(b, &position);
    EXPECT_EQ(position, 0u);

    d->ReleaseBuffer(a);
    EXPECT_EQ(g_mute.BufferCount(), 1u);
    d->ReleaseBuffer(b);
    EXPECT_EQ(g_mute.BufferCount(), 0u);
}

TEST_F(MuteDevTest, LoopFlagsWrapAndOneShotsStopAtTheirLastByte) {
    StartMute();
    SoundDevice* d = SndGetDevice();
    const SndWaveFormat format = Format(1);
    // 600 ms is 26460 bytes, 4410 past the end of a 22050-byte buffer. Any of the three loop flags
    // wraps to 4410; without one, play stops and the position rests on the last byte, 22049.
    const struct {
        u32 flags;
        u32 playing;
        u32 position;
    } cases[] = {
        {0x10, 1, 4410},
        {0x4000, 1, 4410},
        {0x40000000, 1, 4410},
        {0, 0, 22049},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        SoundDeviceBuffer* buffer = d->CreateSound(c.flags, &format, 22050, nullptr);  // 500 ms
        d->Play(nullptr, &format, buffer);
        for (int i = 0; i < 4; ++i) Frame(150);  // 600 ms
        u32 position = 0;
        d->GetPlayPosition(buffer, &position);
        EXPECT_EQ(d->IsPlaying(buffer), c.playing);
        EXPECT_EQ(position, c.position);
        d->ReleaseBuffer(buffer);
    }

    // EndLoop: the loop plays to its end once more and stops there.
    SoundDeviceBuffer* loop = d->CreateSound(0x10, &format, 22050, nullptr);
    d->Play(nullptr, &format, loop);
    Frame(150);
    d->EndLoop(loop);
    // Together with the frame before EndLoop this makes 600 ms, which passes the loop's end at 500
    // ms.
    for (int i = 0; i < 3; ++i) Frame(150);
    EXPECT_EQ(d->IsPlaying(loop), 0u);
    d->ReleaseBuffer(loop);
}

TEST_F(MuteDevTest, LockHandsOutOneRegionAndMisuseIsFatal) {
    StartMute();
    SoundDevice* d = SndGetDevice();
    void* r1 = nullptr;
    // The junk pointer and length show that Lock itself clears the second region, since it hands
    // out just one.
    void* r2 = reinterpret_cast<void*>(1);
    u32 l1 = 0, l2 = 99;
    ASSERT_EQ(d->Lock(nullptr, 0, 6000000, &r1, &l1, &r2, &l2), 1u);
    EXPECT_NE(r1, nullptr);
    EXPECT_EQ(l1, 6000000u);
    EXPECT_EQ(r2, nullptr);
    EXPECT_EQ(l2, 0u);
    static_cast<u8*>(r1)[5999999] = 1;  // the whole region is writable
    // A second Lock while the region is held is fatal. The death test runs in a child process, so
    // the lock is still held here and the next Unlock is valid.
    EXPECT_DEATH(d->Lock(nullptr, 0, 4, &r1, &l1, nullptr, nullptr), "MuteDev");
    d->Unlock(nullptr, r1, l1, nullptr, 0);
    EXPECT_DEATH(d->Unlock(nullptr, r1, l1, nullptr, 0), "MuteDev");

    const SndWaveFormat format = Format(1);
    SoundDeviceBuffer* buffer = d->CreateSound(0, &format, 100, nullptr);
    // Creation counts as the first reference, so after AddRefBuffer it takes two releases to free
    // the buffer.
    d->AddRefBuffer(buffer);
    d->ReleaseBuffer(buffer);
    d->ReleaseBuffer(buffer);
    EXPECT_EQ(g_mute.BufferCount(), 0u);
}

// The decode thread creates, locks and releases buffers while the game thread
// plays and advances them.
TEST(MuteDev, TwoThreadsShareTheDevice) {
    auto* mute = static_cast<MuteDevice*>(MuteDeviceGet());
    SoundDevice* d = mute;
    ASSERT_EQ(d->Initialize(), 1u);
    const SndWaveFormat format = Format(1);
    std::thread decoder([d, &format] {
        for (int i = 0; i < 200; ++i) {
            SoundDeviceBuffer* b = d->CreateSound(0x40000000, &format, 4410, nullptr);
            void* r = nullptr;
            u32 n = 0;
            // Each Lock must be matched by an Unlock before the next turn, because a second Lock
            // on a held region is fatal. The main thread takes no lock, so the two threads do not
            // collide on it.
            d->Lock(b, 0, 1000, &r, &n, nullptr, nullptr);
            static_cast<u8*>(r)[0] = u8(i);
            d->Unlock(b, r, n, nullptr, 0);
            u32 position;
            d->GetPlayPosition(b, &position);
            d->ReleaseBuffer(b);
        }
    });
    SoundDeviceBuffer* mine = d->CreateSound(0, &format, 441000, nullptr);
    d->Play(nullptr, &format, mine);
    for (int i = 0; i < 200; ++i) {
        d->UpdateListener(nullptr, nullptr);
        // The answer is not used; the call is there to read buffer state while the other thread
        // creates and frees buffers.
        d->IsPlaying(mine);
    }
    // Join before counting: until the thread ends, one of its buffers may still be alive. The
    // thread also refers to the local format, which must outlive it.
    decoder.join();
    d->ReleaseBuffer(mine);
    EXPECT_EQ(mute->BufferCount(), 0u);
    d->Shutdown();
}

}  // namespace
