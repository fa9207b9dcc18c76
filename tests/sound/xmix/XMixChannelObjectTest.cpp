// Logical channels of an initialised system: handles and their generations,
// finding and stealing, the public operations, and streams that play through
// the stream channel while it refills their ring.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/audio/HostAudio.h"
#include "XMixRunning.h"
#include "XMixVoiceRig.h"
#include "sound/xmix/xmix_channel_stream.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_dspconnection.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

using xmixtest::MakeSoftwareSample;
using xmixtest::Running;


// Exercises logical channels from the handle down to the voices that make the sound. A handle
// packs the system number in its top 4 bits, the channel index in the next 12 and a generation in
// the low 16, and the early tests follow how stopping, reuse and stealing turn an old handle into
// an error. The middle tests cover volume, sub-samples, failed starts, end delays and group
// limits. The stream tests alternate mixing a block with XMixSystemUpdateStreams, which refills
// the ring, until the last one leaves both jobs to threads.
TEST(XMixChannelObject, StaleHandlesGive36ThenAfterReuse11) {
    Running s(4);
    SampleSoftware* sample = s.sample(1, 4800);
    XMix::Channel first = s.play(sample);
    XMixChannelObject* c = s.object(first);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->index, 3);  // the highest index is lent first
    EXPECT_EQ(first.handle() & 0xFFFF, 2u);
    bool playing = false;
    EXPECT_EQ(first.isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);
    ASSERT_EQ(first.stop(), kXMixOk);
    EXPECT_EQ(first.isPlaying(&playing), kXMixErrInvalidHandle);
    EXPECT_EQ(first.setVolume(0.5f), kXMixErrInvalidHandle);
    XMix::Channel any;
    ASSERT_EQ(s.handle.getChannel(3, &any), kXMixOk);
    // getChannel hands out generation 0, which finds the object in that slot both before and after
    // the reuse below, whereas the handle from play is tied to a single generation.
    EXPECT_EQ(any.handle() & 0xFFFF, 0u);
    EXPECT_EQ(s.object(any), c);
    EXPECT_EQ(any.isPlaying(&playing), kXMixErrChannelReused);  // stopped since its play

    XMix::Channel second = s.play(sample);
    EXPECT_EQ(s.object(second), c);  // the freed channel is the front of the free list
    EXPECT_EQ(first.setPaused(true), kXMixErrChannelReused);
    EXPECT_EQ(s.object(any), c);
    // Handles of no system, past the array, and of a system without channels.
    XMixChannelObject* o = nullptr;
    // The first handle names system 14, the second channel 9 of a system that has four. A system
    // that exists but has no channels gives a different error, checked below.
    EXPECT_EQ(XMixChannelValidate(XMix::Channel((u32(14) << 28) | 1), &o), kXMixErrInvalidHandle);
    EXPECT_EQ(XMixChannelValidate(XMix::Channel((s.system->index << 28) | (9u << 16) | 1), &o),
              kXMixErrInvalidHandle);
    EXPECT_EQ(XMixChannelValidate(second, nullptr), kXMixErrInvalidParam);
    Running none(0);
    EXPECT_EQ(XMixChannelValidate(XMix::Channel((none.system->index << 28) | 1), &o), kXMixErrUninitialised);
    EXPECT_EQ(s.handle.getChannel(4, &any), kXMixErrInvalidParam);
}

TEST(XMixChannelObject, GenerationsWrapTo1AndAFullSystemStealsItsTail) {
    Running s(2);
    SampleSoftware* sample = s.sample(1, 48000);
    XMixChannelObject* c = &s.system->channels[0];
    // Puts the channel at the last generation a handle can hold, so the next play has to wrap. It
    // goes to 1 and passes over 0, the generation that getChannel's handles carry.
    c->handle = c->lastHandle = (c->handle & ~0xFFFFu) | 0xFFFF;
    XMix::Channel wrapped = s.play(sample, 0);
    EXPECT_EQ(wrapped.handle() & 0xFFFF, 1u);
    EXPECT_EQ(wrapped.handle() >> 28, s.system->index);

    XMix::Channel other = s.play(sample, -1);  // index 1
    EXPECT_EQ(s.object(other)->index, 1);
    // Equal priorities sort in order of play: index 1 is the tail.
    XMix::Channel third = s.play(sample, -1);
    EXPECT_EQ(s.object(third)->index, 1);
    bool playing = false;
    EXPECT_EQ(other.isPlaying(&playing), kXMixErrChannelReused);
    EXPECT_EQ(wrapped.isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);
    // A more important sound keeps its channel: the less important one is taken.
    XMixChannelObject* one = s.object(third);
    one->priority = 0;
    // Writing the priority does not move the channel in the sorted list, so it is sorted again
    // here. That leaves index 0 as the tail, and the next play takes it.
    XMixChannelSort(one);
    XMix::Channel fourth = s.play(sample, -1);
    EXPECT_EQ(s.object(fourth)->index, 0);
    EXPECT_EQ(third.isPlaying(&playing), kXMixOk);
}

TEST(XMixChannelObject, VolumeClampsAndSubSamplesArePannedHardLeftAndRight) {
    Running s(4);
    const u32 frames = 4096;
    std::vector<float> left(frames, 0.5f), right(frames, 0.25f);
    SampleSoftware* parent = s.sample(2, frames);
    SampleSoftware* a = s.sample(1, frames, &left);
    SampleSoftware* b = s.sample(1, frames, &right);
    // A stereo parent made of two mono sub-samples: the channel gets one voice for each, the first
    // for the left side and the second for the right.
    parent->subsampleCount = 2;
    parent->subsamples[0] = a;
    parent->subsamples[1] = b;
    XMix::Channel ch = s.play(parent);
    XMixChannelObject* c = s.object(ch);
    ASSERT_EQ(c->realCount, 2);
    for (float pan : {0.3f, -0.8f}) {
        ASSERT_EQ(ch.setPan(pan), kXMixOk);
        // Jumps each connection to its target level. Otherwise the mix could still be ramping when
        // it is measured.
        for (s32 i = 0; i < 2; ++i) DspConnectionSnapRamp(static_cast<ChannelSoftware*>(c->real[i])->groupConnection);
        std::vector<float> out = s.mix(256);
        // The output is interleaved stereo, so 200 and 201 are the left and right of frame 100.
        // Both keep their full level whatever pan was asked for.
        EXPECT_NEAR(out[200], 0.5f, 1e-6) << pan;
        EXPECT_NEAR(out[201], 0.25f, 1e-6) << pan;
    }
    float volume = 0.0f;
    // Out-of-range volumes are accepted and clamped, 2 to 1 and -1 to 0, rather than refused.
    ASSERT_EQ(ch.setVolume(2.0f), kXMixOk);
    XMixChannelGetVolume(c, &volume);
    EXPECT_EQ(volume, 1.0f);
    ASSERT_EQ(ch.setVolume(-1.0f), kXMixOk);
    XMixChannelGetVolume(c, &volume);
    EXPECT_EQ(volume, 0.0f);
    ASSERT_EQ(ch.stop(), kXMixOk);
    // Detached only after the stop, when no voice plays them any more. The parent then no longer
    // leads to a and b, which were made through s.sample in their own right.
    parent->subsampleCount = 0;
    parent->subsamples[0] = parent->subsamples[1] = nullptr;
}

TEST(XMixChannelObject, ReleasingASoundStopsItsChannels) {
    Running s(2);
    // Made without s.sample because the test releases it itself.
    SampleSoftware* sample = MakeSoftwareSample(s.system, kXMixFormatFloat, 1, 4800, nullptr);
    XMix::Channel ch = s.play(sample);
    XMixChannelObject* c = s.object(ch);
    ASSERT_EQ(sample->release(true), kXMixOk);
    bool playing = true;
    // The channel was stopped but not yet played again, so its handle is invalid rather than
    // reused.
    EXPECT_EQ(ch.isPlaying(&playing), kXMixErrInvalidHandle);
    EXPECT_EQ(c->realCount, 0);
    EXPECT_EQ(s.system->freeChannels.next, c);
}

// A play whose start fails gives its channel back to the free list and its voices
// back to their pool, and the sound's release afterwards finds no channel naming it.
TEST(XMixChannelObject, AFailedStartGivesBackTheChannelAndItsVoices) {
    struct Case {
        const char* kind;
        u32 mode;
        u32 bytes;  // a stream of less than a frame has no length
    };
    // One byte is less than a 16-bit mono frame, so the stream has no frames at all. The sample
    // has 9600 / 2 = 4800, so both kinds fail for the same reason, the sub-sound count set below.
    const Case cases[] = {{"stream", kXMixModeStream, 1}, {"sample", kXMixModeSample, 9600}};
    for (const Case& k : cases) {
        // With one channel and one voice, anything the failed play kept would be missed by the
        // next play.
        Running s(1, kXMixOutputNoSoundNrt, nullptr, 1);
        const std::vector<s16> pcm(4800, 1000);
        XMixCreateSoundExInfo info = xmixtest::RawPcmInfo(kXMixFormatPcm16, 1, 48000, k.bytes);
        info.subsoundCount = 1;
        XMix::Sound made;
        const u32 mode = k.mode | kXMixModeSoftware | kXMixModeOpenMemory | kXMixModeOpenRaw;
        ASSERT_EQ(s.handle.createSound(reinterpret_cast<const char*>(pcm.data()), mode, &info, &made), kXMixOk)
            << k.kind;
        // Sub-sounds without a sentence do not play.
        XMix::Channel refused = s.play(made.address(), -1, kXMixErrSubsounds);
        EXPECT_EQ(refused.handle(), 0u) << k.kind;
        XMixChannelObject* only = &s.system->channels[0];
        EXPECT_EQ(s.system->freeChannels.next, only) << k.kind;
        EXPECT_EQ(only->realCount, 0) << k.kind;
        ASSERT_EQ(made.release(), kXMixOk) << k.kind;
        // The one channel and the one voice play the next sound for real.
        XMix::Channel next = s.play(s.sample(1, 4800));
        XMixChannelObject* c = nullptr;
        ASSERT_EQ(XMixChannelValidate(next, &c), kXMixOk) << k.kind;
        bool isVirtual = true;
        EXPECT_EQ(XMixChannelIsVirtual(c, &isVirtual), kXMixOk) << k.kind;
        // A channel can play without a voice by being virtual, so a successful play alone would
        // not show that the voice came back.
        EXPECT_FALSE(isVirtual) << k.kind;
    }
}

TEST(XMixChannelObject, AnEndDelayKeepsTheChannelPlaying) {
    Running s(2);
    SampleSoftware* sample = s.sample(1, 100);
    XMix::Channel ch = s.play(sample);
    XMixChannelObject* c = s.object(ch);
    ASSERT_EQ(XMixChannelSetDelay(c, 0, 50, 0), kXMixOk);
    EXPECT_EQ(XMixChannelSetDelay(c, 3, 0, 0), kXMixErrInvalidParam);
    // The sample has 100 frames, so it ends within the first block and only the end delay keeps
    // the channel alive.
    s.mix(1024);
    s.mix(1024);
    bool playing = false;
    // Accepts either answer from a voice that has ended: an error, or success with playing false.
    ASSERT_FALSE(c->real[0]->isPlaying(&playing) == kXMixOk && playing);  // the sound itself ended
    ASSERT_EQ(ch.isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);
    EXPECT_NE(c->flags & kXMixChannelEndDelayWait, 0u);
    // Set by hand instead of mixing until it expires; the next query then reports the end.
    c->endDelay = 0;  // run down
    ASSERT_EQ(ch.isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
}

TEST(XMixChannelObject, SoundGroupLimits) {
    Running s(4);
    SampleSoftware* sample = s.sample(1, 48000);
    XMixSoundGroupObject* group = nullptr;
    ASSERT_EQ(XMixSystemCreateSoundGroup(s.system, "limited", &group), kXMixOk);
    // With the behaviour still at its default, a second play beyond the limit is refused and gives
    // no handle.
    group->maxAudible = 1;
    ASSERT_EQ(sample->setSoundGroup(group), kXMixOk);
    XMix::Channel first = s.play(sample);
    s32 playing = 0;
    XMixSoundGroupGetNumPlaying(group, &playing);
    EXPECT_EQ(playing, 1);
    XMix::Channel refused = s.play(sample, -1, kXMixErrMaxAudible);
    EXPECT_EQ(refused.handle(), 0u);
    group->maxAudibleBehavior = 2;  // steal the least important of the group
    XMix::Channel stolen = s.play(sample);
    // Takes the channel index out of the old handle, bits 16 to 27, to show that the new play
    // landed on the very channel it stole.
    EXPECT_EQ(s.object(stolen), &s.system->channels[(first.handle() >> 16) & 0xFFF]);
    bool on = false;
    EXPECT_EQ(first.isPlaying(&on), kXMixErrChannelReused);
    group->maxAudibleBehavior = 1;  // play silent
    XMix::Channel silent = s.play(sample);
    // This play goes over the limit but is let through with a fade volume of 0, so it holds a
    // channel without being heard.
    EXPECT_EQ(s.object(silent)->fadeVolume, 0.0f);
    ASSERT_EQ(stolen.stop(), kXMixOk);
    ASSERT_EQ(silent.stop(), kXMixOk);
    XMixSoundGroupGetNumPlaying(group, &playing);
    EXPECT_EQ(playing, 0);
    // A released group lets go of its sounds.
    ASSERT_EQ(XMixSoundGroupRelease(group), kXMixOk);
    // Releasing the group leaves its sounds in no group at all. Only setting a null group
    // afterwards puts the sound into the master group.
    EXPECT_EQ(sample->soundGroup, nullptr);
    ASSERT_EQ(sample->setSoundGroup(nullptr), kXMixOk);
    EXPECT_EQ(sample->soundGroup, s.system->masterSoundGroup);
}

// Streams.

std::vector<s16> Pattern(u32 frames) {
    std::vector<s16> v(frames);
    // A fixed seed gives the same data on every run, so a test can compare the output with it
    // frame by frame. Neighbouring frames are unrelated, so a lost, repeated or shifted block
    // shows up as mismatches.
    u32 x = 12345;
    for (u32 i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the overflow is harmless. The
        // first step gives 3554416254, whose upper half is 54236, stored as -11300.
        x = x * 1103515245u + 12345u;
        v[i] = s16(x >> 16);
    }
    return v;
}

// A raw 16-bit mono stream over memory with a ring of ringFrames (two blocks
// of half the ring), filled.
XMixStreamSound* RawStream(XMixSystemObject* system, const std::vector<s16>& data, s32 rate, u32 ringFrames,
                           u32 extraMode = 0) {
    XMixCreateSoundExInfo info = xmixtest::RawPcmInfo(kXMixFormatPcm16, 1, rate, u32(data.size() * 2));
    // The decode buffer is one of the two blocks of the ring, hence half its length; the check
    // below confirms that the stream doubles it.
    info.decodeBufferSize = ringFrames / 2;
    XMix::Sound sound;
    const u32 mode = kXMixModeStream | kXMixModeSoftware | kXMixModeOpenMemory | kXMixModeOpenRaw | extraMode;
    EXPECT_EQ(XMix::System(system).createSound(reinterpret_cast<const char*>(data.data()), mode, &info, &sound),
              kXMixOk);
    auto* stream = static_cast<XMixStreamSound*>(sound.address());
    // A failed creation is only recorded by EXPECT and does not end the function, so null can be
    // returned and callers have to check for it.
    if (stream) {
        EXPECT_EQ(stream->streamSample->length, ringFrames);
    }
    return stream;
}

TEST(XMixStreamChannel, ATenSecondStreamPlaysWholeThroughASecondOfRing) {
    const std::string path = ::testing::TempDir() + "xmix_stream_whole.wav";
    const u32 frames = 480000;
    const std::vector<s16> source = Pattern(frames);
    {
        // The system lives in its own scope so that the writer has closed the file before it is
        // read back below.
        Running s(4, kXMixOutputWavWriterNrt, const_cast<char*>(path.c_str()));
        XMixStreamSound* stream = RawStream(s.system, source, 48000, 48000);
        ASSERT_NE(stream, nullptr);
        s.sounds.push_back(stream);
        XMix::Channel ch = s.play(stream);
        XMixChannelObject* c = s.object(ch);
        ASSERT_EQ(c->realCount, 1);
        ASSERT_TRUE(c->real[0]->isStream());
        auto* holder = static_cast<XMixChannelStream*>(c->real[0]);
        ASSERT_EQ(holder->voiceCount, 1);
        // Hard left sends the mono stream to the left side at full level and leaves the right
        // silent, which is what allows an exact comparison of samples later.
        ASSERT_EQ(ch.setPan(-1.0f), kXMixOk);
        DspConnectionSnapRamp(static_cast<ChannelSoftware*>(holder->voices[0])->groupConnection);
        XMixOutputObject* output = s.system->output;
        bool playing = true;
        u32 blocks = 0;
        // The stream needs 480000 / 1024 = 468.75, so at least 469 blocks. The limit of 600 keeps
        // a stream that never ends from hanging the test.
        for (; blocks < 600 && playing; ++blocks) {
            // The ring is refilled before each block is mixed. It holds only a tenth of the
            // stream, so without this the old second would be heard again.
            ASSERT_EQ(XMixSystemUpdateStreams(s.system), kXMixOk);
            ASSERT_EQ(output->description.update(&output->state), kXMixOk);
            ASSERT_EQ(ch.isPlaying(&playing), kXMixOk);
        }
        EXPECT_FALSE(playing);
        EXPECT_GE(blocks, frames / 1024);
        u32 position = 0;
        ASSERT_EQ(ch.getPosition(&position, kXMixTimeUnitPcm), kXMixOk);
        // A stream that has run out reports its full length as the position, not 0.
        EXPECT_EQ(position, frames);
        ASSERT_EQ(ch.stop(), kXMixOk);
        ASSERT_EQ(XMixSystemClose(s.system), kXMixOk);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // The samples start at byte 68 and a stereo 16-bit frame takes 4 bytes. The file may be longer
    // because the last block runs past the end of the stream.
    ASSERT_GE(file.size(), 68u + frames * 4);
    u32 mismatches = 0, loud = 0;
    for (u32 n = 0; n < frames; ++n) {
        // Joins two little-endian bytes, and the cast to s16 restores the sign.
        const s16 l = s16(file[68 + 4 * n] | file[69 + 4 * n] << 8);
        const s16 r = s16(file[70 + 4 * n] | file[71 + 4 * n] << 8);
        if (l != source[n]) ++mismatches;
        if (r != 0) ++loud;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(loud, 0u);
}

TEST(XMixStreamChannel, SeeksBlockingAndPending) {
    Running s(2);
    const std::vector<s16> source = Pattern(44100 * 5);
    XMixStreamSound* stream = RawStream(s.system, source, 44100, 8192);
    ASSERT_NE(stream, nullptr);
    s.sounds.push_back(stream);
    XMix::Channel ch = s.play(stream);
    XMixChannelObject* c = s.object(ch);
    s.mix(1024);
    ASSERT_EQ(XMixSystemUpdateStreams(s.system), kXMixOk);
    ASSERT_EQ(XMixChannelSetPosition(c, 3000, kXMixTimeUnitMs), kXMixOk);
    u32 position = 0;
    ASSERT_EQ(ch.getPosition(&position, kXMixTimeUnitPcm), kXMixOk);
    // 3000 ms at 44100 Hz is 132300 frames, and the milliseconds read back below must come out
    // exact as well.
    EXPECT_EQ(position, 132300u);
    ASSERT_EQ(ch.getPosition(&position, kXMixTimeUnitMs), kXMixOk);
    EXPECT_EQ(position, 3000u);
    // The length itself is already out of range; the last valid frame is 220499.
    EXPECT_EQ(XMixChannelSetPosition(c, 44100 * 5, kXMixTimeUnitPcm), kXMixErrInvalidParam);

    // A non-blocking stream asked from the system's thread seeks at its next
    // update; the ring's old data then plays without moving the position.
    stream->mode |= kXMixModeNonBlocking;
    auto* holder = static_cast<XMixChannelStream*>(c->real[0]);
    // The stream channel has a mode of its own, so the flag is set there as well as on the sound.
    holder->mode |= kXMixModeNonBlocking;
    ASSERT_EQ(XMixChannelSetPosition(c, 1000, kXMixTimeUnitPcm), kXMixOk);
    // The seek is only noted for now, yet the position already reports its target.
    EXPECT_EQ(holder->pendingSeek, 1000u);
    ASSERT_EQ(ch.getPosition(&position, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(position, 1000u);
    ASSERT_EQ(XMixSystemUpdateStreams(s.system), kXMixOk);
    // The update carries out the seek, but the ring still holds 8192 frames from the old place.
    // They are counted as frames to skip so that playing them does not move the position.
    EXPECT_EQ(holder->skip, 8192u);
    // Seven blocks use at most 7 * 941 = 6587 frames, fewer than the 8192 to skip, so the position
    // has to stand still throughout.
    for (s32 i = 0; i < 7; ++i) {
        s.mix(1024);
        ASSERT_EQ(XMixSystemUpdateStreams(s.system), kXMixOk);
        ASSERT_EQ(ch.getPosition(&position, kXMixTimeUnitPcm), kXMixOk);
        EXPECT_EQ(position, 1000u) << i;
    }
    // 44100 Hz mixed at 48000 Hz: 940 or 941 ring frames a block. The ninth
    // block uses up the rest of the ring; the tenth moves on.
    for (s32 i = 0; i < 3; ++i) {
        s.mix(1024);
        ASSERT_EQ(XMixSystemUpdateStreams(s.system), kXMixOk);
    }
    ASSERT_EQ(ch.getPosition(&position, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_GE(position, 1000u + 940);
    EXPECT_LE(position, 1000u + 941);
}

XMixResult FailingRead(CodecState*, void*, u32, u32*) {
    // Fails without touching its outputs, so the refill has nothing but the result to go by.
    return kXMixErrFileBad;
}

TEST(XMixStreamChannel, ARefillErrorStopsTheStreamAndIsKept) {
    Running s(2);
    const std::vector<s16> source = Pattern(48000 * 2);
    XMixStreamSound* stream = RawStream(s.system, source, 48000, 4096);
    ASSERT_NE(stream, nullptr);
    s.sounds.push_back(stream);
    XMix::Channel ch = s.play(stream);
    // Swapped in after the play, so the stream opens, fills its ring and starts on good data and
    // only a later refill fails.
    stream->codec->description.read = FailingRead;
    XMixResult r = kXMixOk;
    // A half of the ring is 2048 frames, or two blocks, so a refill falls due within these four
    // rounds. The loop ends early to keep the first error.
    for (s32 i = 0; i < 4 && r == kXMixOk; ++i) {
        s.mix(1024);
        r = XMixSystemUpdateStreams(s.system);
    }
    EXPECT_EQ(r, kXMixErrFileBad);
    u32 state = 0;
    // The error that stopped the stream stays readable here, while further updates and plays
    // answer only that the stream is not ready.
    EXPECT_EQ(stream->getOpenState(&state, nullptr, nullptr), kXMixErrFileBad);
    EXPECT_EQ(state, kXMixOpenError);
    bool playing = true;
    ASSERT_EQ(ch.isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
    EXPECT_EQ(XMixSystemUpdateStreams(s.system), kXMixErrNotReady);
    XMix::Channel again;
    EXPECT_EQ(s.handle.playSound(-1, XMix::Sound(stream), false, &again), kXMixErrNotReady);
}

// Records the pan each voice is given.
class PanVoice : public ChannelReal {
public:
    XMixResult setPan(float p, float) override {
        // Keeps the last pan it was given and ignores the second argument.
        pan = p;
        return kXMixOk;
    }
    // Starts outside the range of pans, so a voice that was never called cannot pass for one that
    // was.
    float pan = 9.0f;
};

TEST(XMixStreamChannel, TwoVoicesArePannedHardWhateverThePan) {
    PanVoice a, b;
    XMixChannelStream holder;
    holder.voices[0] = &a;
    holder.voiceCount = 1;
    // A single voice takes the pan as given. Once there are two, they are the left and right of
    // one stream and stay at -1 and 1.
    ASSERT_EQ(holder.setPan(0.25f, 1.0f), kXMixOk);
    EXPECT_EQ(a.pan, 0.25f);
    holder.voices[1] = &b;
    holder.voiceCount = 2;
    for (float pan : {0.25f, -1.0f, 1.0f}) {
        ASSERT_EQ(holder.setPan(pan, 1.0f), kXMixOk);
        EXPECT_EQ(a.pan, -1.0f);
        EXPECT_EQ(b.pan, 1.0f);
    }
    // The holder is destroyed before a and b, which live on the stack, so it is left with no
    // voices to act on.
    holder.voiceCount = 0;
}

// The mixer thread, the stream thread and channel calls from this thread at once.
TEST(XMixStreamChannel, ThreadsRunTogether) {
    host::AudioClock& clock = host::AudioClockProcess();
    // The clock is shared by the whole process, so it is handed back at the end of the test. In
    // manual mode time moves only by the advance calls below.
    clock.setManual(true);
    {
        XMix::System handle;
        ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
        ASSERT_EQ(handle.setDSPBufferSize(480, 4), kXMixOk);
        ASSERT_EQ(handle.setOutput(kXMixOutputNoSound), kXMixOk);
        ASSERT_EQ(handle.init(8, 0, nullptr), kXMixOk);
        XMixSystemObject* system = handle.address();
        // Initialised without flags, the system runs a stream thread of its own, so this test
        // never calls the stream update itself.
        ASSERT_NE(system->streamThread, nullptr);
        const std::vector<s16> source = Pattern(48000);
        XMixStreamSound* stream = RawStream(system, source, 48000, 4800);
        ASSERT_NE(stream, nullptr);
        // The stream is made to loop so that it does not run out during the passes; the loop-off
        // bit has to go before the loop bit is set.
        stream->mode = (stream->mode & ~kXMixModeLoopOff) | kXMixModeLoopNormal;
        std::vector<float> ramp(2000, 0.1f);
        SampleSoftware* sample = MakeSoftwareSample(system, kXMixFormatFloat, 1, 2000, ramp.data());
        for (int pass = 0; pass < 60; ++pass) {
            clock.advance(10);
            // The output thread is woken after the clock has moved, so that it finds new time to
            // mix for.
            XMixThreadWake(&static_cast<OutputPolled*>(system->output)->thread, 0);
            XMix::Channel c;
            // Every third pass plays the one stream again, possibly while it is still playing, and
            // the others play the short sample. The cast gives both branches a common type.
            XMix::Sound sound(pass % 3 == 0 ? static_cast<XMixSoundObject*>(stream) : sample);
            XMixResult r = handle.playSound(-1, sound, false, &c);
            ASSERT_TRUE(r == kXMixOk) << r;
            // The results from here on are not checked, since how far the other threads have got
            // differs from run to run.
            c.setVolume(0.5f);
            c.setPan(pass % 2 ? -0.5f : 0.5f);
            bool playing = false;
            c.isPlaying(&playing);
            u32 at = 0;
            c.getPosition(&at, kXMixTimeUnitPcm);
            // Only odd passes stop their channel. Even ones leave it running, so later plays also
            // meet channels that are still busy.
            if (pass % 2) c.stop();
        }
        // The system is closed first, the sounds are released next, and the system handle goes
        // last.
        ASSERT_EQ(XMixSystemClose(system), kXMixOk);
        stream->release(true);
        sample->release(true);
        ASSERT_EQ(handle.release(), kXMixOk);
    }
    clock.setManual(false);
}

}  // namespace
