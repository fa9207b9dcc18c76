/*
 * Plays samples through software voices and checks the numbers that come out: connection levels,
 * wavetable speeds, mixed frames and the bytes of a written WAV file. A VoiceRig supplies the
 * system, the voices, the per-channel records and the samples. A test starts a voice with play,
 * changes it through the voice, its record or its group, then reads the group connection or mixes
 * a block. Settings written straight into a record or a group reach the voice when a later call
 * applies them, so the order of those lines matters. Apart from the test with a mixer thread,
 * mixing happens on the calling thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "XMixVoiceRig.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_convert.h"
#include "sound/xmix/dsp/xmix_dsp_wavetable.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_speakermix.h"

namespace {

using xmixtest::VoiceRig;

// The group connection's levels of a voice: rows of 16.
std::vector<float> Levels(ChannelSoftware* v) {
    // The index is output * 16 + input: l[16] is what the right output takes from input 0, and
    // l[1] what the left output takes from input 1.
    std::vector<float> l(16 * 16);
    DspConnectionGetLevels(v->groupConnection, l.data(), 16);
    return l;
}

TEST(XMixRealChannel, StopPauseLoopPointsPositionsAndModes) {
    VoiceRig rig;
    std::vector<s16> data = xmixtest::Ramp16(100);
    SampleSoftware* sample = rig.sample(kXMixFormatPcm16, 1, 100, data.data());
    ChannelReal channel;
    ASSERT_EQ(channel.init(0, rig.system, nullptr, nullptr), kXMixOk);
    channel.sound = sample;
    // The flags start out opposite to the expected answers, so a call that left them unwritten
    // would show.
    bool playing = true, paused = false;
    ASSERT_EQ(channel.isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
    // The allocated flag is set by hand, in place of starting a sound, to give the channel
    // something to pause and stop.
    channel.flags |= kXMixRealAllocated;
    ASSERT_EQ(channel.setPaused(true), kXMixOk);
    ASSERT_EQ(channel.isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);  // pause leaves it playing
    ASSERT_EQ(channel.getPaused(&paused), kXMixOk);
    EXPECT_TRUE(paused);
    EXPECT_EQ(channel.getPaused(nullptr), kXMixErrInvalidParam);
    ASSERT_EQ(channel.stop(true), kXMixOk);
    ASSERT_EQ(channel.isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
    // The mask keeps bits 4 to 7; after a stop they must hold the idle flag and nothing else.
    EXPECT_EQ(channel.flags & 0xF0u, kXMixRealIdle);

    EXPECT_EQ(channel.setLoopPoints(100, 0), kXMixErrInvalidParam);  // start at the length
    // Start plus length may reach the sample's end but not pass it: 50 + 51 = 101 is refused for
    // 100 samples, while 50 + 50 = 100 is taken.
    EXPECT_EQ(channel.setLoopPoints(50, 51), kXMixErrInvalidParam);
    EXPECT_EQ(channel.setLoopPoints(50, 50), kXMixOk);

    sample->defaultFrequency = 1000.0f;
    EXPECT_EQ(channel.setPosition(20, kXMixTimeUnitMs), kXMixOk);  // 20 ms at 1000 Hz
    u32 at = 0;
    EXPECT_EQ(channel.getPosition(&at, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(at, 20u);
    // Mono 16-bit samples take two bytes, so position 20 reads as 40. The buffered bit combined
    // with the unit does not change the answer.
    EXPECT_EQ(channel.getPosition(&at, kXMixTimeUnitPcmBytes | kXMixTimeUnitBuffered), kXMixOk);
    EXPECT_EQ(at, 40u);
    EXPECT_EQ(channel.setPosition(500, kXMixTimeUnitPcm), kXMixOk);  // clamped to the length
    EXPECT_EQ(channel.getPosition(&at, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(at, 100u);
    EXPECT_EQ(channel.setPosition(1, 8), kXMixErrFormat);
    // The sample has no sentence yet, so a position within one cannot be asked for; the next test
    // gives it one.
    for (u32 unit : {kXMixTimeUnitSentenceMs, kXMixTimeUnitSentencePcm, kXMixTimeUnitSentence}) {
        EXPECT_EQ(channel.getPosition(&at, unit), kXMixErrInvalidParam) << unit;
    }

    // Where two loop bits arrive together one wins: normal beats bidirectional, and off beats
    // normal. The low three bits then hold a single loop mode.
    struct {
        u32 set, loop;
    } modes[] = {{kXMixModeLoopNormal | kXMixModeLoopBidi, kXMixModeLoopNormal},
                 {kXMixModeLoopOff | kXMixModeLoopNormal, kXMixModeLoopOff},
                 {kXMixModeLoopBidi, kXMixModeLoopBidi}};
    for (const auto& m : modes) {
        ASSERT_EQ(channel.setMode(m.set), kXMixOk);
        EXPECT_EQ(channel.mode & 7u, m.loop) << m.set;
    }
    XMixChannelObject record;
    channel.publicChannel = &record;
    record.distanceVolume = 0.5f;
    // Switching to 2-D also puts the record's distance volume back from 0.5 to 1, so an
    // attenuation left over from 3-D does not go on quieting the sound.
    ASSERT_EQ(channel.setMode(kXMixMode2D | 0x80000), kXMixOk);
    EXPECT_EQ(channel.mode & (kXMixMode2D | kXMixMode3D | 0xC0000), kXMixMode2D | 0x80000);
    EXPECT_EQ(record.distanceVolume, 1.0f);
    float levels[8] = {};
    EXPECT_EQ(channel.getSpectrum(levels, 64, 0, 0), kXMixErrNeedsSoftware);
    // The pointer starts as a non-null dummy to prove that the refused call clears it.
    XMixDspUnit* head = reinterpret_cast<XMixDspUnit*>(1);
    EXPECT_EQ(channel.getDspHead(&head), kXMixErrNeedsSoftware);
    EXPECT_EQ(head, nullptr);
}

TEST(XMixRealChannel, SentencePositionsAreRelativeToTheirEntry) {
    VoiceRig rig;
    std::vector<s16> data = xmixtest::Ramp16(100);
    SampleSoftware* sample = rig.sample(kXMixFormatPcm16, 1, 100, data.data());
    // Each entry is a subsound and its length in samples. Entry 0 covers 0 to 39 and entry 1
    // covers 40 to 99, so position 70 is 70 - 40 = 30 samples into entry 1, which plays subsound
    // 1.
    XMixSentenceEntry entries[] = {{3, 40}, {1, 60}};
    sample->sentence = entries;
    sample->sentenceCount = 2;
    ChannelReal channel;
    channel.init(0, rig.system, nullptr, nullptr);
    channel.sound = sample;
    channel.position = 70;
    u32 at = 0;
    EXPECT_EQ(channel.getPosition(&at, kXMixTimeUnitSentencePcm), kXMixOk);
    EXPECT_EQ(at, 30u);
    EXPECT_EQ(channel.getPosition(&at, kXMixTimeUnitSentence), kXMixOk);
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(channel.getPosition(&at, kXMixTimeUnitSentenceSubsound), kXMixOk);
    EXPECT_EQ(at, 1u);
    // The entries array is destroyed before the rig, so the sample must stop pointing at it while
    // both still exist.
    sample->sentence = nullptr;
    sample->sentenceCount = 0;
}

TEST(XMixSoftwareChannel, PanBecomesTheGroupConnectionsLevels) {
    VoiceRig rig;
    float mono[8] = {};
    float stereo[16] = {};
    SampleSoftware* m = rig.sample(kXMixFormatFloat, 1, 8, mono);
    SampleSoftware* s = rig.sample(kXMixFormatFloat, 2, 8, stereo);
    rig.play(0, m);
    rig.play(1, s);
    // A mono sound is panned with constant power: with e = (pan + 1) / 2 the left gets sqrt(1 - e)
    // and the right sqrt(e), so pan 0 gives 0.7071 on each side. A stereo sound is balanced
    // instead: pan 0.5 keeps the right at 1 and lowers the left to 1 - 0.5, and neither channel
    // crosses over.
    struct {
        s32 voice;
        float pan, l0, r0, l1, r1;
    } cases[] = {{0, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
                 {0, 0.0f, 0.70710677f, 0.70710677f, 0.0f, 0.0f},
                 {1, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f},
                 {1, -0.5f, 1.0f, 0.0f, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        ASSERT_EQ(rig.voices[c.voice]->setPan(c.pan, 0.0f), kXMixOk);
        std::vector<float> l = Levels(rig.voices[c.voice]);
        EXPECT_NEAR(l[0], c.l0, 1e-6) << c.pan;
        EXPECT_NEAR(l[16], c.r0, 1e-6) << c.pan;
        EXPECT_NEAR(l[1], c.l1, 1e-6) << c.pan;
        EXPECT_NEAR(l[17], c.r1, 1e-6) << c.pan;
    }
}

TEST(XMixSoftwareChannel, FrequencyPositionEndAndCompressedSounds) {
    VoiceRig rig;
    std::vector<s16> data = xmixtest::Ramp16(100);
    SampleSoftware* sample = rig.sample(kXMixFormatPcm16, 1, 100, data.data());
    rig.play(0, sample);
    ChannelSoftware* v = rig.voices[0];
    DspWaveTable* w = DspWaveTableFields(v->wavetable);
    // The speed is a 32.32 fixed-point count of source samples per output frame. Requests are
    // limited to 1,000,000 Hz in either direction, about 20.83 samples per frame at 48000 Hz; the
    // sign goes into direction, not into speed.
    const u64 fastest = u64(1000000.0 / 48000.0 * 4294967296.0);
    ASSERT_EQ(v->setFrequency(2000000.0f), kXMixOk);
    EXPECT_EQ(w->speed, fastest);
    EXPECT_EQ(w->direction, 0);
    ASSERT_EQ(v->setFrequency(-2000000.0f), kXMixOk);
    EXPECT_EQ(w->speed, fastest);
    EXPECT_EQ(w->direction, 1);
    // Back to forward play at one sample per output frame, so that the mix below runs through the
    // 100 samples and past their end.
    ASSERT_EQ(v->setFrequency(48000.0f), kXMixOk);

    // A software voice refuses a position at the length, where the real channel above clamps to
    // it; 99 is the last one it takes.
    EXPECT_EQ(v->setPosition(100, kXMixTimeUnitPcm), kXMixErrInvalidParam);
    EXPECT_EQ(v->setPosition(99, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(v->setPosition(1, 8), kXMixErrFormat);
    ASSERT_EQ(v->setPosition(0, kXMixTimeUnitPcm), kXMixOk);
    bool playing = false;
    ASSERT_EQ(v->isPlaying(&playing), kXMixOk);
    EXPECT_TRUE(playing);
    rig.mix(256);  // 100 frames, then the end
    u32 at = 0;
    ASSERT_EQ(v->getPosition(&at, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(at, 100u);
    ASSERT_EQ(v->isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
    // The mix itself ended the voice, without a stop call: the position stays at the length and
    // both flags are cleared.
    EXPECT_EQ(v->flags & (kXMixRealAllocated | kXMixRealPlaying), 0u);

    // The compressed bit is borrowed to make allocate refuse the sample, and taken off again
    // before the sample is used further.
    sample->mode |= kXMixModeCompressedSample;
    EXPECT_EQ(rig.voices[1]->allocate(sample), kXMixErrFormat);
    sample->mode &= ~kXMixModeCompressedSample;
    // Stopping a voice that has already run out is not an error.
    EXPECT_EQ(v->stop(true), kXMixOk);
}

TEST(XMixSoftwareChannel, PausedVoicesAreSilentAndStoppedOnesLeaveTheGraph) {
    VoiceRig rig;
    std::vector<float> ones(512, 0.5f);
    SampleSoftware* sample = rig.sample(kXMixFormatFloat, 1, 512, ones.data());
    rig.play(0, sample);
    ASSERT_EQ(rig.voices[0]->setPan(-1.0f, 0.0f), kXMixOk);
    // The pan is set first and settled after, because the very first mixed frame is compared with
    // the exact gain.
    rig.settle(0);
    std::vector<float> out = rig.mix(64);
    // Output frames are interleaved: out[0] is left and out[1] right. Pan -1 sends the whole 0.5
    // to the left.
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    ASSERT_EQ(rig.voices[0]->setPaused(true), kXMixOk);
    out = rig.mix(64);
    EXPECT_EQ(out[0], 0.0f);
    ASSERT_EQ(rig.voices[0]->setPaused(false), kXMixOk);
    out = rig.mix(64);
    EXPECT_EQ(out[0], 0.5f);
    ASSERT_EQ(rig.voices[0]->stop(true), kXMixOk);
    out = rig.mix(64);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(rig.system->targetUnit->inputCount, 1);  // the master group's unit alone
    // Releasing the sample finds no voice left to stop; a playing one would be stopped.
    rig.play(1, sample);
    // The rig's list is emptied first, so that the release on the next line is the one this sample
    // gets.
    rig.samples.clear();
    sample->release(true);
    bool playing = true;
    ASSERT_EQ(rig.voices[1]->isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
    EXPECT_EQ(rig.voices[1]->sound, nullptr);
}

// With the distance filter the direct occlusion becomes the lowpass's
// cutoff; an unoccluded 2-D voice bypasses it.
TEST(XMixSoftwareChannel, OcclusionFiltersThroughTheLowpass) {
    // The distance filter flag gives the voice its lowpass unit, which the test needs to be
    // non-null.
    VoiceRig rig(256, kXMixSpeakerStereo, kXMixOutputNoSoundNrt, kXMixInitDistanceFilter);
    std::vector<float> data(256, 0.25f);
    rig.play(0, rig.sample(kXMixFormatFloat, 1, 256, data.data()));
    ChannelSoftware* v = rig.voices[0];
    ASSERT_NE(v->lowpass, nullptr);
    EXPECT_EQ(v->lowpass->inputCount, 1);
    ASSERT_EQ(v->setOcclusion(0.5f, 0.0f), kXMixOk);
    EXPECT_FALSE(v->lowpass->flags & kXMixDspBypass);
    float cutoff = 0.0f;
    ASSERT_EQ(v->lowpass->getParameter(0, &cutoff, nullptr, 0), kXMixOk);
    // An occlusion of 0.5 leaves a quarter of 22050 Hz, a cutoff of 5512.5 Hz.
    EXPECT_FLOAT_EQ(cutoff, 0.25f * 22050.0f);
    EXPECT_FLOAT_EQ(v->groupConnection->volume, 1.0f);  // the filter, not the volume, takes it
    ASSERT_EQ(v->setOcclusion(0.0f, 0.0f), kXMixOk);
    EXPECT_TRUE(v->lowpass->flags & kXMixDspBypass);
    // A direct level from the reverb properties scales the volume.
    XMixReverbChannelProperties properties = XMixReverbChannelDefaults();
    properties.Direct = -600;
    ASSERT_EQ(v->setReverbProperties(&properties), kXMixOk);
    // Direct is in hundredths of a decibel: -600 is -6 dB, a gain of 10^(-600 / 2000) = 10^-0.3,
    // about 0.501.
    EXPECT_NEAR(v->groupConnection->volume, std::pow(10.0f, -0.3f), 1e-6);
    XMixReverbChannelProperties back = {};
    ASSERT_EQ(v->getReverbProperties(&back), kXMixOk);
    EXPECT_EQ(back.Direct, -600);
}

// A test sine on a software voice at a set volume and pan, through the WAV
// writer: every written sample equals the gains worked out here.
TEST(XMixSoftwareChannel, ASineOnAVoiceIsWrittenWithItsGains) {
    const std::string path = ::testing::TempDir() + "xmix_voice_sine.wav";
    // The writer is handed the characters of path itself, which is declared before the rig and so
    // outlives it.
    VoiceRig rig(512, kXMixSpeakerStereo, kXMixOutputWavWriterNrt, 0, const_cast<char*>(path.c_str()));
    XMixOutputObject* output = rig.system->output;
    // The sine is exactly three mix blocks long, 1536 frames, so the three updates below use it up
    // without a gap or a loop.
    const u32 frames = 3 * 512;
    std::vector<float> sine(frames);
    for (u32 n = 0; n < frames; ++n) sine[n] = float(std::sin(2.0 * M_PI * 440.0 * double(n) / 48000.0));
    SampleSoftware* sample = rig.sample(kXMixFormatFloat, 1, frames, sine.data());
    rig.records[0].volume = 0.5f;
    rig.play(0, sample);
    const float pan = -0.5f;
    ASSERT_EQ(rig.voices[0]->setPan(pan, 0.0f), kXMixOk);
    // The record's volume and this one are the same setting, not two factors: the expected gains
    // hold 0.5 once, not 0.25.
    ASSERT_EQ(rig.voices[0]->setVolume(0.5f), kXMixOk);
    rig.settle(0);
    for (u32 i = 0; i < 3; ++i) ASSERT_EQ(output->description.update(&output->state), kXMixOk);
    rig.voices[0]->stop(true);
    // The system is closed before the file is read, because closing still writes to it.
    ASSERT_EQ(XMixSystemClose(rig.system), kXMixOk);
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // The close's own update writes one more block, of silence.
    ASSERT_EQ(file.size(), 68u + (frames + 512) * 4);
    // Pan -0.5 gives e = 0.25, so the gains are 0.5 * sqrt(0.75) = 0.433 on the left and 0.5 *
    // sqrt(0.25) = 0.25 on the right.
    const float e = (pan + 1.0f) / 2.0f;
    const float gains[2] = {0.5f * std::sqrt(1.0f - e), 0.5f * std::sqrt(e)};
    u32 mismatches = 0;
    for (u32 n = 0; n < frames; ++n) {
        for (u32 ch = 0; ch < 2; ++ch) {
            const float value = sine[n] * gains[ch];
            s16 expected = 0;
            // The expected value goes through the library's own converter, so scaling and clipping
            // follow the same rules as in the mix.
            XMixConvertSamples(&expected, &value, kXMixFormatPcm16, kXMixFormatFloat, 1, 1, 1, 1.0f);
            // The samples start at byte 68, four bytes to a frame with left before right, and the
            // low byte comes first.
            const s16 got = s16(file[68 + 4 * n + 2 * ch] | file[69 + 4 * n + 2 * ch] << 8);
            // One step of difference is allowed, since the mixer may multiply in another order and
            // round differently. Counting mismatches reports one failure in place of thousands.
            if (std::abs(s32(got) - s32(expected)) > 1) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Groups built by hand as group creation will: a head unit each, the master
// group over the system's target unit.
struct GroupTree {
    // The master group is a plain member that borrows the system's target unit as its head. It is
    // not heap memory and does not own that unit, so it is never passed to ChannelGroupRelease for
    // cleanup.
    explicit GroupTree(XMixSystemObject* system) : system(system) {
        master.system = system;
        master.head = system->targetUnit;
        system->masterGroup = &master;
    }
    // The tree has to go before the system does, so declare it after the rig. The system's pointer
    // is cleared because master dies with this object.
    ~GroupTree() {
        for (ChannelGroup* g : made) ChannelGroupRelease(g);
        system->masterGroup = nullptr;
    }
    // Returns a new group already joined to its parent. The memory comes from the library's
    // allocator and the object is constructed in place, because ChannelGroupRelease, not delete,
    // ends its life. The head unit is created and made active before the group is added to the
    // parent.
    ChannelGroup* make(ChannelGroup* parent, float volume) {
        void* block = XMixMemCalloc(sizeof(ChannelGroup), "test", __LINE__, 0);
        auto* g = new (block) ChannelGroup();
        g->system = system;
        g->volume = volume;
        EXPECT_EQ(XMixDspCreate(system, DspChannelGroupTargetDescription(), &g->head), kXMixOk);
        g->head->flags |= kXMixDspActive;
        EXPECT_EQ(ChannelGroupAddGroup(parent, g), kXMixOk);
        made.insert(made.begin(), g);
        return g;
    }
    XMixSystemObject* system;
    ChannelGroup master;
    // Groups still to be released, newest first, so a group goes before the parent it was made
    // under. A test that releases one itself must erase it from here, or the destructor would
    // release it again.
    std::vector<ChannelGroup*> made;
};

TEST(XMixChannelGroups, VolumesMultiplyPauseAndMuteAreInheritedAndMovesReevaluate) {
    VoiceRig rig;
    GroupTree tree(rig.system);
    // The master group cannot be released; the refused call leaves it usable for the rest of the
    // test.
    EXPECT_EQ(ChannelGroupRelease(&tree.master), kXMixErrInvalidHandle);
    ChannelGroup* outer = tree.make(&tree.master, 0.5f);
    ChannelGroup* inner = tree.make(outer, 0.5f);
    EXPECT_FLOAT_EQ(inner->effectiveVolume, 0.25f);
    std::vector<float> ones(4096, 1.0f);
    SampleSoftware* sample = rig.sample(kXMixFormatFloat, 1, 4096, ones.data());
    // The channel joins the group before it plays, so the voice's connection leads to the inner
    // group's head and not to the master's.
    ASSERT_EQ(XMixChannelSetGroup(&rig.records[0], inner), kXMixOk);
    rig.play(0, sample);
    ASSERT_EQ(XMixChannelApplyVolume(&rig.records[0]), kXMixOk);
    // The record adds no attenuation of its own, so the voice gets the product of both groups, 0.5
    // * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(rig.voices[0]->groupConnection->volume, 0.25f);
    EXPECT_EQ(rig.voices[0]->groupConnection->output, inner->head);
    // The mix reaches the output through both groups.
    ASSERT_EQ(rig.voices[0]->setPan(-1.0f, 0.0f), kXMixOk);
    rig.settle(0);
    // This block is thrown away; the gain is read from the one after it, when both groups are
    // already running.
    rig.mix(256);
    std::vector<float> out = rig.mix(256);
    EXPECT_FLOAT_EQ(out[0], 0.25f);

    // Un-pausing the group leaves a voice paused on its own.
    rig.records[0].flags |= kXMixChannelPaused;
    ASSERT_EQ(ChannelGroupSetPaused(outer, true, true), kXMixOk);
    bool paused = false;
    rig.voices[0]->getPaused(&paused);
    EXPECT_TRUE(paused);
    ASSERT_EQ(ChannelGroupSetPaused(outer, false, true), kXMixOk);
    rig.voices[0]->getPaused(&paused);
    EXPECT_TRUE(paused);
    // Writing the flag does not reach the voice. The next group call works out the pause again
    // from the group and the record, and now finds neither set.
    rig.records[0].flags &= ~kXMixChannelPaused;
    ASSERT_EQ(ChannelGroupSetPaused(outer, false, true), kXMixOk);
    rig.voices[0]->getPaused(&paused);
    EXPECT_FALSE(paused);

    ASSERT_EQ(ChannelGroupSetMute(outer, true, true), kXMixOk);
    EXPECT_EQ(rig.voices[0]->groupConnection->volume, 0.0f);
    ASSERT_EQ(ChannelGroupSetMute(outer, false, true), kXMixOk);
    // Muting leaves the group's own volume alone, so un-muting brings back 0.25 without setting it
    // again.
    EXPECT_FLOAT_EQ(rig.voices[0]->groupConnection->volume, 0.25f);

    // Moving the inner group under a louder one re-evaluates it at once.
    rig.records[0].frequency = 48000.0f;
    ChannelGroup* loud = tree.make(&tree.master, 1.0f);
    // The pitch is written directly, so ChannelGroupUpdatePitch must run before the effective
    // pitch counts it.
    loud->pitch = 2.0f;
    ASSERT_EQ(ChannelGroupUpdatePitch(loud), kXMixOk);
    ASSERT_EQ(ChannelGroupAddGroup(loud, inner), kXMixOk);
    // The old parent's 0.5 drops out: 1.0 * 0.5 = 0.5. The voice's connection follows without a
    // separate XMixChannelApplyVolume.
    EXPECT_FLOAT_EQ(inner->effectiveVolume, 0.5f);
    EXPECT_FLOAT_EQ(inner->effectivePitch, 2.0f);
    EXPECT_FLOAT_EQ(rig.voices[0]->groupConnection->volume, 0.5f);
    EXPECT_EQ(DspWaveTableFields(rig.voices[0]->wavetable)->speed, u64(2) << 32);
    EXPECT_EQ(ChannelGroupAddGroup(inner, loud), kXMixErrInvalidParam);  // not under its own subtree

    // A released group's members go to the master group.
    tree.made.erase(std::find(tree.made.begin(), tree.made.end(), loud));
    ASSERT_EQ(ChannelGroupRelease(loud), kXMixOk);
    EXPECT_EQ(inner->parent, &tree.master);
    // The released parent and the master both have volume 1, so the inner group keeps its 0.5.
    EXPECT_FLOAT_EQ(inner->effectiveVolume, 0.5f);
    tree.made.erase(std::find(tree.made.begin(), tree.made.end(), inner));
    ASSERT_EQ(ChannelGroupRelease(inner), kXMixOk);
    // A group's channels move up in the same way as its subgroups.
    EXPECT_EQ(rig.records[0].group, &tree.master);
    // The record now points at the tree's master, so the voice is stopped while the tree still
    // exists.
    rig.voices[0]->stop(true);
}

TEST(XMixSoftware3D, FastArctangent) {
    // Angles turn from the positive x axis towards positive y and stay non-negative: (-1, 0) gives
    // 270, not -90. The undefined (0, 0) yields 0, and scaling both arguments, as in 256 and 256,
    // changes nothing.
    struct {
        s32 y, x, degrees;
    } cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 90}, {0, -1, 180}, {-1, 0, 270}, {1, 1, 45}, {256, 256, 45}};
    for (const auto& c : cases) EXPECT_EQ(XMixFastAtan2Deg(c.y, c.x), c.degrees) << c.y << "," << c.x;
}

// A voice in 3-D mode playing a sound of channels at the record's position.
struct Voice3D {
    // Keeps a reference to the rig, which must outlive it. The sound is started first and switched
    // to 3-D afterwards, with the 3-D level at full so that it does not lower the results.
    Voice3D(VoiceRig& rig, s32 channels) : rig(rig) {
        std::vector<float> silence(64 * size_t(channels));
        rig.play(0, rig.sample(kXMixFormatFloat, channels, 64, silence.data()));
        rig.voices[0]->setMode(kXMixMode3D);
        rig.records[0].level3D = 1.0f;
    }
    // The position goes into the record; update3D takes it from there and rewrites the voice's
    // connection levels.
    XMixResult update(XMixVector position) {
        rig.records[0].position = position;
        return rig.voices[0]->update3D();
    }
    VoiceRig& rig;
};

TEST(XMixSoftware3D, ASoundAtTheListenerIsSplitEvenly) {
    for (s32 mode : {kXMixSpeakerStereo, kXMixSpeaker71}) {
        VoiceRig rig(256, mode);
        Voice3D voice(rig, 1);
        ASSERT_EQ(voice.update({0.0f, 0.0f, 0.0f}), kXMixOk);
        // The total of sqrt(2) is shared by the speakers that count: two in stereo, 0.7071 each,
        // and seven in 7.1, about 0.202 each. Row 3, the low-frequency speaker, is left out of the
        // split and gets 1.
        const s32 n = mode == kXMixSpeakerStereo ? 2 : 7;
        std::vector<float> l = Levels(rig.voices[0]);
        for (s32 row = 0; row < rig.system->outputChannels; ++row) {
            const float expected = row == 3 && mode == kXMixSpeaker71 ? 1.0f : 1.4142135f / float(n);
            EXPECT_NEAR(l[size_t(row) * 16], expected, 1e-6) << mode << " row " << row;
        }
    }
    // Two listeners: every sound is split evenly wherever it is.
    VoiceRig rig;
    Voice3D voice(rig, 1);
    rig.system->listenerCount = 2;
    // With a single listener a sound at this side would go wholly to the right speaker.
    ASSERT_EQ(voice.update({5.0f, 0.0f, 0.0f}), kXMixOk);
    std::vector<float> l = Levels(rig.voices[0]);
    EXPECT_NEAR(l[0], 0.70710677f, 1e-6);
    EXPECT_NEAR(l[16], 0.70710677f, 1e-6);
}

TEST(XMixSoftware3D, SpreadPanLevelAndBadDirections) {
    // Stereo speakers lie at 270 (left) and 90 (right): an angle a in front
    // gives t = (a - 270) / 180, left sqrt(1 - t) and right sqrt(t).
    VoiceRig rig;
    Voice3D voice(rig, 2);
    // The spread is the full width, so 90 puts the two channels 45 degrees to either side. -45 is
    // 315, giving t = 45 / 180 = 0.25; +45 counts on past 360 as 405, giving t = 135 / 180 = 0.75.
    rig.records[0].spread = 90.0f;
    ASSERT_EQ(voice.update({0.0f, 0.0f, 1.0f}), kXMixOk);
    std::vector<float> l = Levels(rig.voices[0]);
    EXPECT_NEAR(l[0], std::sqrt(0.75f), 1e-6);   // left channel at -45: t = 0.25
    EXPECT_NEAR(l[16], std::sqrt(0.25f), 1e-6);
    EXPECT_NEAR(l[1], std::sqrt(0.25f), 1e-6);   // right channel at +45: t = 0.75
    EXPECT_NEAR(l[17], std::sqrt(0.75f), 1e-6);

    VoiceRig mono;
    Voice3D single(mono, 1);
    // The pan points left and the position right, so the levels show which of the two the 3-D pan
    // level let through.
    mono.records[0].pan = -1.0f;
    mono.records[0].panLevel3D = 0.0f;  // pure 2-D: the pan alone
    ASSERT_EQ(single.update({1.0f, 0.0f, 0.0f}), kXMixOk);
    l = Levels(mono.voices[0]);
    EXPECT_NEAR(l[0], 1.0f, 1e-6);
    EXPECT_NEAR(l[16], 0.0f, 1e-6);
    mono.records[0].panLevel3D = 1.0f;  // pure 3-D: the sound on the right
    ASSERT_EQ(single.update({1.0f, 0.0f, 0.0f}), kXMixOk);
    l = Levels(mono.voices[0]);
    EXPECT_NEAR(l[0], 0.0f, 1e-6);
    EXPECT_NEAR(l[16], 1.0f, 1e-6);
    EXPECT_GT(mono.voices[0]->angle3D, 89.0f);

    // A listener whose right vector is not a unit gives 39 and changes nothing.
    mono.system->listeners[0].right = {2.0f, 0.0f, 0.0f};
    EXPECT_EQ(single.update({1.0f, 0.0f, 0.0f}), kXMixErrInvalidVector);
    // l still holds the levels of the last good update, so equality means that the failed one
    // wrote none.
    EXPECT_EQ(Levels(mono.voices[0]), l);
    // Nothing to play: 36; a 2-D voice has nothing to do.
    mono.voices[0]->stop(true);
    // The mode field is written directly, so the same voice without a sound can be asked in both
    // modes. In 2-D it returns ok although there is still no sound, so that case is settled before
    // the sound is looked at.
    mono.voices[0]->mode = kXMixMode3D;
    EXPECT_EQ(mono.voices[0]->update3D(), kXMixErrInvalidHandle);
    mono.voices[0]->mode = kXMixMode2D;
    EXPECT_EQ(mono.voices[0]->update3D(), kXMixOk);
}

TEST(XMixSpeakerMatrix, TheExamples) {
    // The matrix is packed by output row: input k of a row is m[row * columns + k], with columns
    // as reported by the call. A column count of 0 means that nothing was written.
    float m[256];
    s32 columns = -1;
    // Stereo, one input, FL = FR = C = 1.
    XMixCalcSpeakerLevels(1, 1, 1, 0, 0, 0, 0, 0, kXMixSpeakerStereo, 1, 0, m, &columns);
    EXPECT_EQ(columns, 1);
    // Powers add: the centre gives half its power to each side, so each gets sqrt(1 + 0.5), about
    // 1.2247.
    EXPECT_FLOAT_EQ(m[0], std::sqrt(1.5f));
    EXPECT_FLOAT_EQ(m[1], std::sqrt(1.5f));
    // Input counts the tables do not list leave the buffer untouched.
    std::fill(std::begin(m), std::end(m), 9.0f);
    XMixCalcSpeakerLevels(1, 1, 1, 1, 1, 1, 1, 1, kXMixSpeakerStereo, 3, 0, m, &columns);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(m[0], 9.0f);
    XMixCalcSpeakerLevels(1, 1, 1, 1, 1, 1, 1, 1, kXMixSpeakerProLogic, 8, 0, m, &columns);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(m[0], 9.0f);
    // The raw layout has no speakers to map to, so each input count tried here yields no columns.
    for (s32 inputs = 0; inputs <= 10; ++inputs) {
        XMixCalcSpeakerLevels(1, 1, 1, 1, 1, 1, 1, 1, kXMixSpeakerRaw, inputs, 0, m, &columns);
        EXPECT_EQ(columns, 0);
    }
    // Ten inputs alternate front left and front right.
    XMixCalcSpeakerLevels(0.25f, 0.75f, 1, 1, 1, 1, 1, 1, kXMixSpeakerStereo, 10, 0, m, &columns);
    ASSERT_EQ(columns, 10);
    // A row is ten wide here, so m[10 + k] is the front right row.
    for (s32 k = 0; k < 10; ++k) {
        EXPECT_EQ(m[k], k % 2 ? 0.0f : 0.25f);
        EXPECT_EQ(m[10 + k], k % 2 ? 0.75f : 0.0f);
    }
    // The all-mono map in 7.1: only the centre row.
    XMixCalcSpeakerLevels(1, 1, 0.5f, 1, 1, 1, 1, 1, kXMixSpeaker71, 3, 1, m, &columns);
    ASSERT_EQ(columns, 3);
    // Each of the three inputs goes to the centre, row 2, at the centre level of 0.5.
    for (s32 row = 0; row < 8; ++row) {
        for (s32 k = 0; k < 3; ++k) EXPECT_EQ(m[row * 3 + k], row == 2 ? 0.5f : 0.0f);
    }
    // Mono ignores the layout.
    float a[256], b[256];
    s32 ca = 0, cb = 0;
    XMixCalcSpeakerLevels(0.5f, 1, 0.25f, 1, 0.75f, 1, 1, 1, kXMixSpeakerMono, 2, 2, a, &ca);
    XMixCalcSpeakerLevels(0.5f, 1, 0.25f, 1, 0.75f, 1, 1, 1, kXMixSpeakerMono, 2, 0, b, &cb);
    EXPECT_EQ(ca, 1);
    EXPECT_EQ(cb, 1);
    EXPECT_EQ(a[0], b[0]);
    // 7.1 with six inputs: the sides take half the fronts and backs.
    XMixCalcSpeakerLevels(1, 1, 1, 1, 1, 1, 0.5f, 0.25f, kXMixSpeaker71, 6, 0, m, &columns);
    ASSERT_EQ(columns, 6);
    // The last two levels, 0.5 and 0.25, belong to the sides, and half of each is 0.25 and 0.125.
    // Inputs 0 and 4 feed the left side in row 6, inputs 1 and 5 the right side in row 7.
    const float sl[6] = {0.25f, 0, 0, 0, 0.25f, 0};
    const float sr[6] = {0, 0.125f, 0, 0, 0, 0.125f};
    for (s32 k = 0; k < 6; ++k) {
        EXPECT_EQ(m[6 * 6 + k], sl[k]) << k;
        EXPECT_EQ(m[7 * 6 + k], sr[k]) << k;
    }
    // Sources wider than the caller's 256 floats or 16 columns get nothing.
    std::fill(std::begin(m), std::end(m), 9.0f);
    XMixCalcSpeakerLevels(1, 1, 1, 1, 1, 1, 1, 1, kXMixSpeaker71, 33, 2, m, &columns);
    EXPECT_EQ(columns, 0);
    // 17 inputs on two rows need just 34 floats, so here the 16-column limit refuses; 33 inputs on
    // eight rows would need 264 floats and break both limits.
    XMixCalcSpeakerLevels(1, 1, 1, 1, 1, 1, 1, 1, kXMixSpeakerStereo, 17, 2, m, &columns);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(m[0], 9.0f);
}

// The mixer thread pulls the voices while this thread starts, changes and
// stops them (the sanitizer builds check the locking).
TEST(XMixSoftwareChannel, VoicesChangeBesideTheMixerThread) {
    // The clock is shared by the whole process, so manual mode must be switched off again at the
    // end.
    host::AudioClock& clock = host::AudioClockProcess();
    clock.setManual(true);
    {
        // The inner scope destroys the rig while the clock is still manual.
        VoiceRig rig(480, kXMixSpeakerStereo, kXMixOutputNoSound);
        rig.system->initFlags |= kXMixInitEventDrivenMixer;
        auto* output = static_cast<OutputPolled*>(rig.system->output);
        s32 rate = 48000;
        u32 format = kXMixFormatPcm16;
        ASSERT_EQ(output->description.init(&output->state, 0, 0, &rate, 2, &format, 480, 4, nullptr), kXMixOk);
        std::vector<s16> ramp = xmixtest::Ramp16(2000);
        SampleSoftware* sample = rig.sample(kXMixFormatPcm16, 1, 2000, ramp.data());
        ASSERT_EQ(XMixSoftwareMixerStart(output), kXMixOk);
        for (int pass = 0; pass < 60; ++pass) {
            // Ten milliseconds at 48000 Hz is one buffer of 480 frames, so each pass gives the
            // mixer time for one block.
            clock.advance(10);
            // The thread is woken before the voice is touched, so the calls below can run while it
            // is mixing.
            XMixThreadWake(&output->thread, 0);
            ChannelSoftware* v = rig.voices[pass % 2];
            bool playing = false;
            u32 at = 0;
            // Six is a multiple of two, so each voice keeps its own cases: voice 0 gets play,
            // volume and pan, and the queries; voice 1 gets play, reverse with a seek and pause,
            // and stop. Sixty passes repeat the round ten times.
            switch (pass % 6) {
            case 0:
            case 1: rig.play(pass % 2, sample, 30000.0f + float(pass)); break;
            case 2:
                v->setVolume(0.5f);
                v->setPan(0.25f, 0.0f);
                v->setLoopCount(3);
                v->setMode(kXMixModeLoopNormal);
                break;
            case 3:
                v->setFrequency(-20000.0f);
                v->setPosition(100, kXMixTimeUnitPcm);
                v->setPaused(true);
                v->setPaused(false);
                break;
            case 4:
                v->isPlaying(&playing);
                v->getPosition(&at, kXMixTimeUnitPcm);
                break;
            default: v->stop(true); break;
            }
            // Waiting for the mix to finish keeps passes and mixes in step, and leaves no mix in
            // progress when the loop ends.
            ASSERT_EQ(XMixSemWait(output->mixDone), kXMixOk);
        }
        // The thread must be gone before the output is closed, and the sample count is read after
        // it has stopped changing.
        ASSERT_EQ(XMixSoftwareMixerStop(output), kXMixOk);
        EXPECT_GT(rig.system->mixedSamples, 0u);
        output->description.close(&output->state);
    }
    clock.setManual(false);
}

}  // namespace
