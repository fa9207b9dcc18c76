/*
 * Plays known samples through the mixer's resampling code, from the bare kernels up to a codec
 * unit, and compares the output frame by frame. Sources mostly count their frames, so an output
 * value tells which source frame it came from. Table and Ring each create a unit, hand out its
 * fields for direct setting, and release it at the end of their scope; a frequency has to be set
 * before the first read. Positions and speeds are fixed point with 32 fraction bits, and the rigs
 * mix at 48000 Hz, so a frequency of 48000 is speed one. The interpolation method is a field of
 * the rig's system, which tests set before they read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "XMixSoundMaker.h"
#include "XMixVoiceRig.h"
#include "sound/xmix/dsp/xmix_dsp_codec.h"
#include "sound/xmix/dsp/xmix_dsp_resampler.h"
#include "sound/xmix/dsp/xmix_dsp_wavetable.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_resample.h"

namespace {

using xmixtest::VoiceRig;

// A wavetable unit playing a sample for a bare channel, read directly.
struct Table {
    // A loopLength of 0 stands for the whole sample. The unit keeps a pointer to the channel
    // member, so a Table must stay where it was built; the sample is only borrowed and has to
    // outlive it.
    Table(VoiceRig& rig, SampleSoftware* sample, u32 loopMode = kXMixModeLoopOff, u32 loopStart = 0,
          u32 loopLength = 0, s32 loopCount = -1)
        : rig(rig) {
        channel.init(0, rig.system, nullptr, nullptr);
        channel.mode = loopMode;
        channel.loopStart = loopStart;
        channel.loopLength = loopLength ? loopLength : sample->length;
        channel.loopCount = loopCount;
        const DspDescription d = DspWaveTableDescription(sample->channels, sample->format);
        EXPECT_EQ(XMixDspCreate(rig.system, &d, &unit), kXMixOk);
        w = DspWaveTableFields(unit);
        w->channel = &channel;
        w->sound = sample;
    }
    // The destructor's body runs before the members go, so the unit is released while the channel
    // it points to still exists.
    ~Table() { unit->release(true); }
    std::vector<float> read(u32 frames, s32 channels = 1) {
        // No source here holds -9, so a frame the unit failed to write shows up in the
        // comparisons, even where silence is expected.
        std::vector<float> out(size_t(frames) * size_t(channels), -9.0f);
        EXPECT_EQ(DspWaveTableRead(&unit->state, nullptr, out.data(), frames, 0, channels), kXMixOk);
        return out;
    }
    bool finished() const { return unit->flags & kXMixDspFinished; }
    VoiceRig& rig;
    ChannelReal channel;
    XMixDspUnit* unit = nullptr;
    DspWaveTable* w = nullptr;
};

// Float frames whose values are their own indexes.
std::vector<float> Indexes(u32 frames) {
    std::vector<float> v(frames);
    for (u32 i = 0; i < frames; ++i) v[i] = float(i);
    return v;
}

TEST(XMixKernels, SpeedOneCopiesAndFormatsOutsideTheRangeWriteNothing) {
    // At speed one every step is a whole frame and there is nothing to interpolate, so the method
    // is ignored. At other speeds 0 to 3 pick a kernel, and a method outside that range, here 9,
    // falls back to linear.
    EXPECT_EQ(XMixResampleChoose(kXMixSpeedOne, 3), XMixResampleNone);
    EXPECT_EQ(XMixResampleChoose(kXMixSpeedOne / 2, 0), XMixResampleNone);
    EXPECT_EQ(XMixResampleChoose(kXMixSpeedOne / 2, 1), XMixResampleLinear);
    EXPECT_EQ(XMixResampleChoose(kXMixSpeedOne / 2, 2), XMixResampleCubic);
    EXPECT_EQ(XMixResampleChoose(kXMixSpeedOne / 2, 3), XMixResampleSpline);
    EXPECT_EQ(XMixResampleChoose(kXMixSpeedOne / 2, 9), XMixResampleLinear);
    VoiceRig rig;
    // The spline is asked for, yet 48000 Hz is speed one, so each output must be exactly the
    // stored value over 32768. Reading 256 of the 300 frames stays clear of the sample's end.
    rig.system->resampleMethod = 3;
    std::vector<s16> ramp = xmixtest::Ramp16(300);
    Table t(rig, rig.sample(kXMixFormatPcm16, 1, 300, ramp.data()));
    DspWaveTableSetFrequency(t.unit, 48000.0f);
    std::vector<float> out = t.read(256);
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(out[i], float(ramp[i]) / 32768.0f) << i;

    const s16 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (u32 format : {0u, 6u, 9u}) {
        // The 7s are markers: a format the kernel doesn't know must leave the output as it was.
        float o[4] = {7, 7, 7, 7};
        u64 position = 0;
        XMixResampleLinear(o, 4, data, format, &position, kXMixSpeedOne / 2, 1);
        EXPECT_EQ(o[0], 7.0f) << format;
    }
    // Every stored format scales to full scale 1.0.
    const s8 p8[2] = {-128, 64};
    // 24-bit values are stored low byte first: 00 00 80 is -8388608, which over 8388608 gives
    // -1.0, and 00 00 40 is 4194304, which gives 0.5. The 8-bit and 32-bit pairs are chosen to
    // give the same two results.
    const u8 p24[6] = {0, 0, 0x80, 0, 0, 0x40};
    const s32 p32[2] = {INT32_MIN, 1 << 30};
    const void* sources[] = {p8, p24, p32};
    const u32 formats[] = {kXMixFormatPcm8, kXMixFormatPcm24, kXMixFormatPcm32};
    for (s32 k = 0; k < 3; ++k) {
        float o[2];
        u64 position = 0;
        XMixResampleNone(o, 2, sources[k], formats[k], &position, kXMixSpeedOne, 1);
        EXPECT_EQ(o[0], -1.0f) << formats[k];
        EXPECT_EQ(o[1], 0.5f) << formats[k];
        EXPECT_EQ(position, 2 * kXMixSpeedOne);
    }
}

TEST(XMixKernels, TheVectorLinearKernelMatchesTheScalarOne) {
    // The fixed seed gives the same noise on each run, so a mismatch can be repeated.
    std::mt19937 random(7);
    std::vector<s16> data(4096);
    for (s16& v : data) v = s16(random());
    for (s32 channels : {1, 2}) {
        // The third speed is the two's complement of 0.61: adding it to an unsigned position wraps
        // around and so steps 0.61 of a frame backwards.
        for (u64 speed : {u64(0.7345 * 4294967296.0), u64(1.5 * 4294967296.0), ~u64(0.61 * 4294967296.0) + 1}) {
            // Backward runs start at frame 1500 and go down about 611 frames, ending near 889.
            // Forward runs reach at most about frame 1505, which in stereo is some 3010 values, so
            // both stay inside the 4096 stored ones.
            const u64 start = speed > (u64(1) << 63) ? u64(1500) << 32 : u64(3) << 32 | 12345;
            // 1001 is odd, so no even number of lanes divides it and the vector kernel has frames
            // left over that must match as well. In mono only the first half is written; the rest
            // stays zero in both buffers.
            std::vector<float> vector(2 * 1001), scalar(2 * 1001);
            u64 p1 = start, p2 = start;
            XMixResampleSetVector(true);
            XMixResampleLinear(vector.data(), 1001, data.data() + 8, kXMixFormatPcm16, &p1, speed, channels);
            XMixResampleSetVector(false);
            XMixResampleLinear(scalar.data(), 1001, data.data() + 8, kXMixFormatPcm16, &p2, speed, channels);
            // The switch belongs to no rig and outlasts the test. It is turned back on before the
            // comparisons, because a failing ASSERT returns at once and would leave later tests on
            // the scalar kernel.
            XMixResampleSetVector(true);
            EXPECT_EQ(p1, p2);
            for (size_t i = 0; i < vector.size(); ++i) {
                ASSERT_EQ(vector[i], scalar[i]) << channels << " " << i;  // the same operations lane by lane
            }
        }
    }
}

TEST(XMixKernels, BetterKernelsGiveCleanerSines) {
    // A 1 kHz sine stored at 48000 Hz, played at 0.4567 of its speed.
    const u32 frames = 4096;
    // Four extra frames lie on each side of the sine, for kernels that read neighbours of the
    // current frame. The kernels get data + 4 as frame 0, which is why the sine is computed from i
    // - 4.
    std::vector<float> data(frames + 8);
    for (u32 i = 0; i < data.size(); ++i) data[i] = float(std::sin(2.0 * M_PI * 1000.0 * (double(i) - 4.0) / 48000.0));
    const u64 speed = u64(0.4567 * 4294967296.0);
    double previous = -1.0;
    for (XMixResampleProc kernel : {XMixResampleNone, XMixResampleLinear, XMixResampleCubic, XMixResampleSpline}) {
        std::vector<float> out(4000);
        u64 position = u64(10) << 32;
        kernel(out.data(), 4000, data.data() + 4, kXMixFormatFloat, &position, speed, 1);
        double signal = 0.0, noise = 0.0;
        for (u32 k = 0; k < 4000; ++k) {
            // Output k stands at frame 10 + k * speed, with the speed as rounded to fixed point
            // rather than 0.4567 itself, so rounding the speed doesn't count as noise.
            const double at = 10.0 + double(k) * (double(speed) / 4294967296.0);
            const double ideal = std::sin(2.0 * M_PI * 1000.0 * at / 48000.0);
            signal += ideal * ideal;
            noise += (out[k] - ideal) * (out[k] - ideal);
        }
        const double snr = 10.0 * std::log10(signal / noise);
        EXPECT_GT(snr, previous);
        previous = snr;
    }
    // After the loop this holds the ratio of the last kernel, the spline. 90 dB means that the
    // error's energy is below a billionth of the signal's.
    EXPECT_GT(previous, 90.0);
}

TEST(XMixWaveTable, AOneShotAtHalfSpeedEndsAfterTwiceItsLength) {
    VoiceRig rig;
    std::vector<float> data = Indexes(100);
    Table t(rig, rig.sample(kXMixFormatFloat, 1, 100, data.data()));
    DspWaveTableSetFrequency(t.unit, 24000.0f);
    std::vector<float> out = t.read(256);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.5f);
    // Output 198 stands at 198 / 2 = 99, the last stored frame. Output 199 stands at 99.5, between
    // that frame and whatever follows the data, so no value is demanded of it.
    EXPECT_EQ(out[198], 99.0f);
    for (u32 i = 200; i < 256; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_TRUE(t.finished());
    // At the end the position is the length, one past the last frame, not 99.
    EXPECT_EQ(DspWaveTableGetPosition(t.unit), 100u);
}

TEST(XMixWaveTable, LoopsRunTheirCountThenToTheEnd) {
    VoiceRig rig;
    rig.system->resampleMethod = 0;
    std::vector<float> data = Indexes(100);
    Table t(rig, rig.sample(kXMixFormatFloat, 1, 100, data.data()), kXMixModeLoopNormal, 10, 20, 2);
    // The count is the number of jumps back, not of passes: frames 0 to 29 play once, 10 to 29
    // twice more, then 30 to 99. That makes 30 + 40 + 70 = 140 frames, and the last 20 of the 160
    // are silent.
    DspWaveTableSetFrequency(t.unit, 48000.0f);
    std::vector<float> out = t.read(160);
    std::vector<float> expected;
    for (u32 i = 0; i < 30; ++i) expected.push_back(float(i));
    for (s32 pass = 0; pass < 2; ++pass) {
        for (u32 i = 10; i < 30; ++i) expected.push_back(float(i));
    }
    for (u32 i = 30; i < 100; ++i) expected.push_back(float(i));
    expected.resize(160, 0.0f);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(t.finished());
    // The jumps are counted down in the channel itself, so a used channel doesn't keep the count
    // it was given.
    EXPECT_EQ(t.channel.loopCount, 0);
}

TEST(XMixWaveTable, PingPongTurnsAtBothEnds) {
    VoiceRig rig;
    std::vector<float> data = Indexes(100);
    Table t(rig, rig.sample(kXMixFormatFloat, 1, 100, data.data()), kXMixModeLoopBidi, 10, 10, -1);
    DspWaveTableSetFrequency(t.unit, 48000.0f);
    std::vector<float> out = t.read(50);
    // 0 up to 19, the last loop frame, then between 19 and 10, each turn frame once.
    std::vector<float> expected;
    for (u32 i = 0; i < 20; ++i) expected.push_back(float(i));
    // The value is pushed before the turn is checked, so 10 goes in once and the next value is 11.
    // A round trip is therefore 18 frames, not 20: 18 down to 10, then 11 up to 19.
    for (s32 at = 18, step = -1; expected.size() < 50; at += step) {
        expected.push_back(float(at));
        if (at == 10 || at == 19) step = -step;
    }
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_FALSE(t.finished());
    // A positive frequency keeps the ping-pong direction.
    const s32 direction = t.w->direction;
    DspWaveTableSetFrequency(t.unit, 48000.0f);
    EXPECT_EQ(t.w->direction, direction);
}

TEST(XMixWaveTable, BackwardsEndsAtFrameZero) {
    VoiceRig rig;
    std::vector<float> data = Indexes(100);
    Table t(rig, rig.sample(kXMixFormatFloat, 1, 100, data.data()));
    // A negative frequency plays backwards at the same rate. Frames 50 down to 0 are 51 outputs,
    // frame 0 included, and the remaining 13 of the 64 are silent.
    DspWaveTableSetPosition(t.unit, 50);
    DspWaveTableSetFrequency(t.unit, -48000.0f);
    std::vector<float> out = t.read(64);
    for (u32 i = 0; i <= 50; ++i) ASSERT_EQ(out[i], float(50 - i)) << i;
    for (u32 i = 51; i < 64; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_TRUE(t.finished());
}

TEST(XMixWaveTable, ClocksLoopsOutsideTheDataAndSentences) {
    VoiceRig rig;
    std::vector<float> data = Indexes(100);
    SampleSoftware* sample = rig.sample(kXMixFormatFloat, 1, 100, data.data());
    {
        // Starts 10 frames into the block, ends 20 frames later.
        Table t(rig, sample);
        DspWaveTableSetFrequency(t.unit, 48000.0f);
        // The clocks are absolute and mixedSamples is the time of the block's first frame: 1010 -
        // 1000 puts the start at output 10, and 1030 puts the end before output 30. The sample
        // begins at its own frame 0 at the start clock, and the end clock finishes the unit though
        // 80 frames are left.
        rig.system->mixedSamples = 1000;
        t.w->startClock = 1010;
        t.w->endClock = 1030;
        std::vector<float> out = t.read(64);
        for (u32 i = 0; i < 64; ++i) ASSERT_EQ(out[i], i >= 10 && i < 30 ? float(i - 10) : 0.0f) << i;
        EXPECT_TRUE(t.finished());
        // The other cases share this rig, so its clock goes back to zero for them.
        rig.system->mixedSamples = 0;
    }
    {
        // A loop past the sound's end is not looped.
        Table t(rig, sample, kXMixModeLoopNormal, 90, 20, -1);
        DspWaveTableSetFrequency(t.unit, 48000.0f);
        std::vector<float> out = t.read(128);
        // The loop would end at 90 + 20 = 110, beyond the 100 stored frames, so the endless count
        // is disregarded and the sample plays once.
        EXPECT_EQ(out[99], 99.0f);
        EXPECT_EQ(out[100], 0.0f);
        EXPECT_TRUE(t.finished());
    }
    {
        // Two entries: the second sub-sound follows the first without a gap.
        std::vector<float> other(50, -1.0f);
        SampleSoftware* second = rig.sample(kXMixFormatFloat, 1, 50, other.data());
        XMixSoundObject* subs[2] = {sample, second};
        // An entry is an index into subs and a length in frames. The entries' order decides, not
        // that of subs: 50 frames of -1 come first, then 0 to 99, which makes 150 in all. The
        // parent's own single frame is not heard.
        XMixSentenceEntry entries[2] = {{1, 50}, {0, 100}};
        VoiceRig holder;
        SampleSoftware* parent = holder.sample(kXMixFormatFloat, 1, 1, data.data());
        parent->subsounds = subs;
        parent->subsoundCount = 2;
        parent->sentence = entries;
        parent->sentenceCount = 2;
        Table t(rig, parent);
        DspWaveTableSetFrequency(t.unit, 48000.0f);
        std::vector<float> out = t.read(160);
        for (u32 i = 0; i < 50; ++i) ASSERT_EQ(out[i], -1.0f) << i;
        for (u32 i = 50; i < 150; ++i) ASSERT_EQ(out[i], float(i - 50)) << i;
        EXPECT_EQ(out[150], 0.0f);
        EXPECT_TRUE(t.finished());
        // The parent owns none of this: the arrays are on the stack and the sub-sounds were made
        // by the other rig. The links are cut after the last read and before the holder takes the
        // parent down.
        parent->subsounds = nullptr;
        parent->subsoundCount = 0;
        parent->sentence = nullptr;
        parent->sentenceCount = 0;
    }
}

TEST(XMixWaveTable, PingPongLoopsAcrossSentenceEntriesTurnInWholeSentencePositions) {
    // Two entries of 10 frames whose values are their whole-sentence indexes;
    // the loop spans the border, so turns may land in the other entry.
    VoiceRig rig;
    rig.system->resampleMethod = 0;
    std::vector<float> first = Indexes(10), second(10);
    for (u32 i = 0; i < 10; ++i) second[i] = float(10 + i);
    VoiceRig holder;
    XMixSoundObject* subs[2] = {rig.sample(kXMixFormatFloat, 1, 10, first.data()),
                                rig.sample(kXMixFormatFloat, 1, 10, second.data())};
    XMixSentenceEntry entries[2] = {{0, 10}, {1, 10}};
    SampleSoftware* parent = holder.sample(kXMixFormatFloat, 1, 1, first.data());
    parent->subsounds = subs;
    parent->subsoundCount = 2;
    parent->sentence = entries;
    parent->sentenceCount = 2;
    struct Case {
        u32 speed, loopStart, loopLength;
    };
    for (const Case& k : {Case{1, 5, 10}, Case{3, 5, 6}, Case{2, 8, 4}, Case{3, 10, 5}, Case{4, 2, 15}}) {
        SCOPED_TRACE(testing::Message() << "speed " << k.speed << " loop " << k.loopStart << "+" << k.loopLength);
        Table t(rig, parent, kXMixModeLoopBidi, k.loopStart, k.loopLength, -1);
        // Whole speeds together with method 0 keep each output on a stored frame, so it can be
        // compared with the walker's position exactly.
        DspWaveTableSetFrequency(t.unit, 48000.0f * float(k.speed));
        std::vector<float> out = t.read(60);
        // Each frame plays where a walker that turns at the loop's last frame
        // and at its first stands.
        s64 at = 0, step = k.speed;
        // One past the loop's last frame, so turns mirror around end - 1.
        const s64 end = k.loopStart + k.loopLength;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], float(at)) << i;
            at += step;
            if (step > 0 && at >= end) {
                // An overshoot is mirrored around the last frame. With speed 3 and loop 5+6, the
                // walk 0, 3, 6, 9 would reach 12, which becomes 2 * 10 - 12 = 8, and it goes on to
                // 5. In each case the step is shorter than the loop's span, so one mirroring is
                // enough to land inside.
                at = 2 * (end - 1) - at;
                step = -step;
            } else if (step < 0 && at < s64(k.loopStart)) {
                at = 2 * s64(k.loopStart) - at;
                step = -step;
            }
        }
        EXPECT_FALSE(t.finished());
    }
    parent->subsounds = nullptr;
    parent->subsoundCount = 0;
    parent->sentence = nullptr;
    parent->sentenceCount = 0;
}

TEST(XMixSampleGuard, NormalAndPingPongLoopsCopyTheirFramesAndGiveThemBack) {
    VoiceRig rig;
    std::vector<s16> ramp = xmixtest::Ramp16(300);
    SampleSoftware* s = rig.sample(kXMixFormatPcm16, 1, 300, ramp.data());
    const s16* d = static_cast<const s16*>(s->data);
    ASSERT_EQ(s->setMode(kXMixModeLoopNormal), kXMixOk);
    // The end point is inclusive: 100 to 199 is a loop of 100 frames, and its guard is frames 200
    // to 203, inside the sample's own data. Those frames have to be kept elsewhere, as switching
    // the loop off must bring them back. A ping-pong guard holds the loop's last frames in
    // reverse, starting with 199 again.
    ASSERT_EQ(s->setLoopPoints(100, kXMixTimeUnitPcm, 199, kXMixTimeUnitPcm), kXMixOk);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(d[200 + k], d[100 + k]) << k;
    ASSERT_EQ(s->setMode(kXMixModeLoopOff), kXMixOk);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(d[200 + k], ramp[200 + k]) << k;
    ASSERT_EQ(s->setMode(kXMixModeLoopBidi), kXMixOk);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(d[200 + k], ramp[199 - k]) << k;

    // A lock starting in the guard area sees the sample's own data; the
    // unlock puts the guard back.
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // Offsets are in bytes and a frame has two, so 402 is frame 201, the second guard frame. While
    // locked it shows its own value; after the unlock it is the mirrored one again, ramp[199 - 1].
    ASSERT_EQ(s->lock(402, 8, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(static_cast<s16*>(p1)[0], ramp[201]);
    EXPECT_EQ(l1, 8u);
    EXPECT_EQ(p2, nullptr);
    ASSERT_EQ(s->unlock(p1, p2, l1, l2), kXMixOk);
    EXPECT_EQ(d[201], ramp[198]);
    // Past the data: 37 and nothing lent; a range past the end wraps.
    EXPECT_EQ(s->lock(600, 2, &p1, &p2, &l1, &l2), kXMixErrInvalidParam);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(l1, 0u);
    // The data is 600 bytes long. A longer range is refused, since wrapping it would lend some
    // bytes twice; 20 bytes from 590 are lent as 10 at the end and 10 at the start.
    EXPECT_EQ(s->lock(0, 602, &p1, &p2, &l1, &l2), kXMixErrInvalidParam);
    ASSERT_EQ(s->lock(590, 20, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(l1, 10u);
    EXPECT_EQ(p2, s->data);
    EXPECT_EQ(l2, 10u);

    // Loops ending at the data's end keep their guard inside the 4 frames after it.
    ASSERT_EQ(s->setMode(kXMixModeLoopNormal), kXMixOk);
    ASSERT_EQ(s->setLoopPoints(0, kXMixTimeUnitPcm, 299, kXMixTimeUnitPcm), kXMixOk);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(d[300 + k], ramp[k]) << k;
}

// A stream refills its ring while the mixer plays it, reading the guard frames
// whenever it passes the loop's end: an unlock away from the loop's first
// frames leaves the guard untouched (no instant of the sample's own bytes
// there); an unlock over them brings their new values in.
TEST(XMixSampleGuard, ARefillAwayFromTheLoopStartLeavesTheGuardToTheMixer) {
    VoiceRig rig;
    std::vector<s16> ramp = xmixtest::Ramp16(300);
    SampleSoftware* s = rig.sample(kXMixFormatPcm16, 1, 300, ramp.data());
    ASSERT_EQ(s->setMode(kXMixModeLoopNormal), kXMixOk);
    ASSERT_EQ(s->setLoopPoints(0, kXMixTimeUnitPcm, 299, kXMixTimeUnitPcm), kXMixOk);
    const s16* d = static_cast<const s16*>(s->data);
    std::atomic<bool> stop{false};
    std::atomic<u32> wrong{0}, passes{0};
    // This thread plays the mixer's part: it keeps reading the four guard frames and counts each
    // value that isn't the loop's own beginning.
    std::thread mixer([&] {
        while (!stop.load()) {
            for (u32 k = 0; k < 4; ++k)
                if (d[300 + k] != ramp[k]) wrong.fetch_add(1);
            passes.fetch_add(1);
        }
    });
    // As many refills as the mixer needs to pass the guard a thousand times.
    for (u32 i = 0; i < 2000 || (passes.load() < 1000 && i < 10000000); ++i) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        // The ring's far half as it is, then new frames 10 to 109.
        if (s->lock(300, 300, &p1, &p2, &l1, &l2) != kXMixOk || s->unlock(p1, p2, l1, l2) != kXMixOk ||
            s->lock(20, 200, &p1, &p2, &l1, &l2) != kXMixOk) {
            // ADD_FAILURE and break are used instead of ASSERT: returning from here would destroy
            // a thread that is still joinable, which terminates the whole program. The loop's exit
            // leads to the join.
            ADD_FAILURE() << "refill " << i;
            break;
        }
        // Bytes 20 to 219 don't pass the end, so p1 covers the whole range. They are frames 10 to
        // 109, clear of frames 0 to 3 that the guard copies.
        std::memset(p1, 0x11, l1);
        s->unlock(p1, p2, l1, l2);
    }
    stop.store(true);
    mixer.join();
    EXPECT_EQ(wrong.load(), 0u);

    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // Eight bytes from 596 are frames 298 and 299, then frames 0 and 1 through p2. Only the latter
    // are changed, so the first two guard frames take the new value and the other two keep theirs.
    ASSERT_EQ(s->lock(596, 8, &p1, &p2, &l1, &l2), kXMixOk);
    ASSERT_EQ(l2, 4u);
    std::memset(p2, 0x22, l2);
    ASSERT_EQ(s->unlock(p1, p2, l1, l2), kXMixOk);
    EXPECT_EQ(d[300], s16(0x2222));
    EXPECT_EQ(d[301], s16(0x2222));
    EXPECT_EQ(d[302], ramp[2]);
    EXPECT_EQ(d[303], ramp[3]);
}

// A source of frames counting from 1, ending after its length.
struct Counter {
    u32 next = 0;
    u32 length = 0;
    s32 fills = 0;
    // Fills the whole block, with zeros after the source's end, and reports in got how many frames
    // were real. The end is reported along with the last real frame, not by a later empty call.
    // Values are next + 1, so that 0 can only mean silence.
    static XMixResult Fill(void* user, float* block, u32 frames, s32 channels, u32* got, bool* ended) {
        auto* c = static_cast<Counter*>(user);
        ++c->fills;
        *got = 0;
        for (u32 i = 0; i < frames; ++i) {
            const bool on = c->next < c->length;
            for (s32 ch = 0; ch < channels; ++ch) block[i * u32(channels) + u32(ch)] = on ? float(c->next + 1) : 0.0f;
            if (on) {
                ++c->next;
                ++*got;
            }
        }
        *ended = c->next >= c->length;
        return kXMixOk;
    }
};

struct Ring {
    // The blocks are 256 frames, mono. The ring calls back into the source while producing, so a
    // test declares its Counter before its Ring and it is destroyed after it.
    Ring(VoiceRig& rig, Counter* source) {
        const DspDescription d = DspResamplerDescription();
        EXPECT_EQ(XMixDspCreate(rig.system, &d, &unit), kXMixOk);
        EXPECT_EQ(DspResamplerInit(unit, 256, 1), kXMixOk);
        r = DspResamplerFields(unit);
        r->fill = Counter::Fill;
        r->fillUser = source;
    }
    ~Ring() { unit->release(true); }
    std::vector<float> produce(u32 frames) {
        std::vector<float> out(frames, -9.0f);
        EXPECT_EQ(DspResamplerProduce(unit, out.data(), frames, 1), kXMixOk);
        return out;
    }
    XMixDspUnit* unit = nullptr;
    DspResampler* r = nullptr;
};

TEST(XMixRingResampler, ASourceEndingInABlockPlaysToItsEndThenSilence) {
    VoiceRig rig;
    // 700 is 2 * 256 + 188, so the end falls inside the third block and the rest of that block
    // must be silent as well.
    Counter source{0, 700};
    Ring ring(rig, &source);
    DspResamplerSetFrequency(ring.unit, 48000.0f);
    std::vector<float> out = ring.produce(1024);
    for (u32 i = 0; i < 700; ++i) ASSERT_EQ(out[i], float(i + 1)) << i;
    for (u32 i = 700; i < 1024; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_TRUE(ring.r->finished);
    DspState* state = &ring.unit->state;
    std::vector<float> more(64, -9.0f);
    // Producing marks the ring's own finished field; the unit's flag is checked after a read,
    // which by now has only silence to give.
    ASSERT_EQ(DspResamplerRead(state, nullptr, more.data(), 64, 1, 1), kXMixOk);
    EXPECT_EQ(more[0], 0.0f);
    EXPECT_TRUE(ring.unit->flags & kXMixDspFinished);
}

TEST(XMixRingResampler, SpeedOneCopiesRefillingOncePerBlockAndSeeksRefillBoth) {
    VoiceRig rig;
    Counter source{0, 1u << 30};
    Ring ring(rig, &source);
    DspResamplerSetFrequency(ring.unit, 48000.0f);
    std::vector<float> all;
    for (s32 i = 0; i < 20; ++i) {
        std::vector<float> out = ring.produce(256);
        all.insert(all.end(), out.begin(), out.end());
    }
    for (u32 i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], float(i + 1)) << i;
    // Two blocks at the start, then one for each block played (4 frames late).
    EXPECT_EQ(source.fills, 2 + 19);
    // The upper 32 bits are the whole frames played.
    EXPECT_EQ(ring.r->playedPosition >> 32, 20u * 256u);

    // Seeking the ring doesn't rewind the source, so the test does that by hand. Both blocks must
    // be filled anew, even for 8 frames, because they still hold data from the old position.
    source.next = 0;
    source.fills = 0;
    ASSERT_EQ(DspResamplerSetPosition(ring.unit, 0), kXMixOk);
    std::vector<float> out = ring.produce(8);
    EXPECT_EQ(source.fills, 2);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[7], 8.0f);

    // At half speed the same frames come twice as slowly.
    source.next = 0;
    DspResamplerSetPosition(ring.unit, 0);
    DspResamplerSetFrequency(ring.unit, 24000.0f);
    // 1200 outputs use 600 source frames and so cross the block borders at 256 and 512. Output 511
    // must be 256.5, halfway between the last value of one block and the first of the next.
    out = ring.produce(1200);
    for (u32 i = 0; i + 1 < 1200; i += 2) {
        ASSERT_EQ(out[i], float(i / 2 + 1)) << i;
        ASSERT_EQ(out[i + 1], float(i / 2 + 1) + 0.5f) << i;
    }
}

// A codec unit over raw 16-bit data at 24000 Hz plays it at 48000 Hz: every
// stored frame comes twice as slowly, then the unit ends. The plug-in factory
// makes one from any description of the codec category: its own, or a bare
// one that brings no operations and too little room for the unit's fields.
TEST(XMixCodecUnit, DecodesBlocksIntoItsRing) {
    DspDescription bare = {};
    std::strcpy(bare.name, "bare codec kind");
    bare.category = kXMixDspCategoryCodec;
    bare.channels = 1;
    struct Case {
        const char* what;
        DspDescription description;
        bool throughFactory;
    };
    const Case cases[] = {{"own description, created directly", DspCodecDescription(1), false},
                          {"own description, through the factory", DspCodecDescription(1), true},
                          {"bare description, through the factory", bare, true}};
    for (const Case& c : cases) {
        VoiceRig rig;
        std::vector<s16> data(1000);
        // The largest value is 999 * 8 = 7992, which fits in 16 bits. The 1000 frames are the 2000
        // bytes passed to the codec.
        for (u32 i = 0; i < 1000; ++i) data[i] = s16(i * 8);
        XMixCreateSoundExInfo info = xmixtest::RawInfo(kXMixFormatPcm16, 1, 24000);
        XMixCodec* codec = xmixtest::OpenRaw(rig.system, XMixFileCreate<XMixMemoryFile>(), data.data(), 2000, &info,
                                             kXMixModeSoftware);
        ASSERT_NE(codec, nullptr);
        XMixDspUnit* unit = nullptr;
        if (c.throughFactory) {
            ASSERT_EQ(XMixPluginFactoryCreateDsp(rig.system->plugins, &c.description, &unit), kXMixOk) << c.what;
        } else {
            ASSERT_EQ(XMixDspCreate(rig.system, &c.description, &unit), kXMixOk) << c.what;
        }
        ASSERT_EQ(DspCodecInit(unit, codec), kXMixOk) << c.what;
        // No frequency is set here: the init takes the speed from the codec's rate, 24000 / 48000
        // = one half.
        EXPECT_EQ(DspResamplerFields(unit)->speed, kXMixSpeedOne / 2) << c.what;
        // Method 0 repeats the stored frame instead of blending, so outputs 2n and 2n + 1 both
        // equal frame n. The 100 outputs beyond the 2000 check the silence after the end.
        rig.system->resampleMethod = 0;
        std::vector<float> out(2100, -9.0f);
        ASSERT_EQ(DspResamplerProduce(unit, out.data(), 2100, 1), kXMixOk) << c.what;
        for (u32 k = 0; k < 2000; ++k) ASSERT_EQ(out[k], float(data[k / 2]) / 32768.0f) << c.what << " " << k;
        for (u32 k = 2000; k < 2100; ++k) ASSERT_EQ(out[k], 0.0f) << c.what << " " << k;
        EXPECT_TRUE(DspResamplerFields(unit)->finished) << c.what;
        unit->release(true);  // releases the codec with it
    }
}

}  // namespace
