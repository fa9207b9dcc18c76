/*
 * Tests the reverb engine directly through its SfxDsp functions and then the effect unit that
 * wraps it. The engine tests look at buffers, failed allocations, the mono input sum and the
 * feedback between delay lines; the unit tests look at parameter timing, resets, masks and the
 * decay of measured impulse responses. Most settings wait for the next read, so a block is run
 * before the engine is inspected. The allocation tests swap the allocator in the global state,
 * which other code shares.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sound/xmix/dsp/XMixEffectRig.h"
#include "sound/xmix/dsp/aSfxDsp.h"
#include "sound/xmix/dsp/xmix_dsp_sfxreverb.h"
#include "sound/xmix/xmix_memory.h"

namespace {

using xmixtest::EffectRig;
using xmixtest::EffectUnit;

// Fails the n-th allocation after it is installed (counting from 1), while it lives.
class FailNthAllocation {
public:
    // Swaps the hook in the global memory manager, so allocations from any code that uses it count
    // until the destructor runs. The old hook is kept twice: in a member for restoring, and in a
    // static for the lambda.
    explicit FailNthAllocation(s32 n) {
        s_left = n;
        m_memory = XMixGetGlobalState()->memory;
        m_saved = m_memory->alloc;
        s_saved = m_saved;
        // The lambda captures nothing because the hook is a plain function pointer. Counter and
        // old hook are therefore static, and two live instances would overwrite each other's.
        m_memory->alloc = [](u32 size, u32 type) -> void* {
            // Just one call fails: with n = 3 the counter goes 2, 1, 0, and later calls take it
            // below zero and pass through.
            if (--s_left == 0) return nullptr;
            return s_saved(size, type);
        };
    }
    ~FailNthAllocation() { m_memory->alloc = m_saved; }

private:
    static inline std::atomic<s32> s_left{0};
    static inline XMixAllocProc s_saved = nullptr;
    XMixMemManager* m_memory;
    XMixAllocProc m_saved;
};

// Engine values that stay put: the next block uses them without a ramp.
void Settle(aSfxDsp* dsp) {
    // Where last equals target there is nothing left to glide. Tap positions and line lengths keep
    // their previous values in separate fields and need the same treatment.
    SfxDspRamp* ramps[] = {&dsp->hf, &dsp->reflections, &dsp->reverb, &dsp->rotation, &dsp->normalisation};
    for (SfxDspRamp* r : ramps) r->last = r->target;
    for (s32 t = 0; t < kSfxDspEarlyTaps; ++t) dsp->lastPosition[t] = dsp->position[t];
    for (SfxDspLine& line : dsp->lines) {
        line.gain.last = line.gain.target;
        line.damping.last = line.damping.target;
        line.lastLength = line.length;
    }
}

TEST(XMixSfxDsp, BuffersAreThePowerOfTwoAboveTheDelay) {
    struct Case {
        s32 samples, size;
    } cases[] = {{2691, 4096}, {1, 2}, {3, 4}, {1000, 1024}, {20000, 32768}};
    for (const Case& c : cases) EXPECT_EQ(SfxDspBufferSize(c.samples), c.size) << c.samples;
}

TEST(XMixSfxDsp, AFailedAllocationAnswersItsBuffersCodeAndLeavesNothing) {
    struct Case {
        // The order of allocation fixes the codes: 1 to 8 are the lines, 9 the early buffer, 10
        // and 11 the allpasses, 12 the late one. Number 13 is not reached, so init succeeds and
        // answers 0.
        s32 nth, code;
    } cases[] = {{1, kSfxDspErrLine}, {8, kSfxDspErrLine}, {9, kSfxDspErrEarly}, {10, kSfxDspErrAllpass},
                 {11, kSfxDspErrAllpass}, {12, kSfxDspErrLate}, {13, 0}};
    for (const Case& c : cases) {
        XMixMemUsageMark mark;
        XMixMemUsageMarkBegin(&mark);
        aSfxDsp dsp;
        {
            FailNthAllocation fail(c.nth);
            EXPECT_EQ(SfxDspInit(&dsp, 44100.0f), c.code) << c.nth;
        }
        // A failed init must give back what it had already taken, before SfxDspFree is called. The
        // free afterwards must also accept such an engine.
        if (c.code) {
            EXPECT_EQ(XMixMemUsageSinceMark(&mark), 0) << c.nth;
        }
        SfxDspFree(&dsp);
        EXPECT_EQ(XMixMemUsageSinceMark(&mark), 0);
    }
}

TEST(XMixSfxDsp, EveryFrameOfEveryChannelIsSummedIntoTheMonoLine) {
    aSfxDsp dsp;
    ASSERT_EQ(SfxDspInit(&dsp, 44100.0f), 0);
    ASSERT_TRUE(SfxDspSetWorkLength(&dsp, 1024));
    const std::vector<float> in = xmixtest::EffectNoise(1023 * 6);
    std::vector<float> out(in.size());
    SfxDspProcess(&dsp, in.data(), out.data(), 6, 1023, 1.0f, 0xFFFF);
    for (u32 j = 0; j < 1023; ++j) {
        // The expected sum adds a tiny offset to each sample, positive on even frames and negative
        // on odd ones. The comparison is exact, so the order of these float additions matters.
        const float offset = (j & 1) ? -1e-15f : 1e-15f;
        float sum = 0.0f;
        for (u32 k = 0; k < 6; ++k) sum += in[j * 6 + k] + offset;
        ASSERT_EQ(dsp.work[j], sum) << j;
    }
    SfxDspFree(&dsp);
}

// Without diffusion nothing is mixed: a value in line 1 reaches line 0 alone,
// scaled by line 1's gain.
TEST(XMixSfxDsp, WithoutDiffusionEachLineFeedsTheOneBelow) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    ASSERT_EQ(u.set(10, 0.0f), kXMixOk);
    ASSERT_EQ(u.set(5, 1.0f), kXMixOk);  // no damping
    std::vector<float> silence(1024 * 2), out(1024 * 2);
    ASSERT_EQ(u.read(silence.data(), out.data(), 1024, 2), kXMixOk);
    aSfxDsp& dsp = u.fields<DspSfxReverb>()->engine;
    EXPECT_EQ(dsp.rotation.value, 0.0f);
    EXPECT_EQ(dsp.normalisation.value, 1.0f);
    SfxDspClear(&dsp);
    // Without this a ramp could still be under way during the single processed frame, and the
    // result would not match the gain.
    Settle(&dsp);
    for (s32 from = 0; from < kSfxDspLines; ++from) {
        SfxDspClear(&dsp);
        SfxDspLine& source = dsp.lines[from];
        // Places a 1 where the next frame reads the line's output: length - 1 slots past the write
        // position, wrapped by the mask because buffer sizes are powers of two.
        source.delay.buffer[(source.delay.write + source.length - 1) & source.delay.mask] = 1.0f;
        s32 writes[kSfxDspLines];
        // Taken before processing, since the frame may move the write positions away from the
        // slots to be checked.
        for (s32 i = 0; i < kSfxDspLines; ++i) writes[i] = dsp.lines[i].delay.write;
        SfxDspProcess(&dsp, silence.data(), out.data(), 2, 1, 0.0f, 0xFFFF);
        const s32 to = (from + kSfxDspLines - 1) % kSfxDspLines;
        for (s32 i = 0; i < kSfxDspLines; ++i) {
            const float v = dsp.lines[i].delay.buffer[writes[i]];
            if (i == to) {
                EXPECT_NEAR(v, source.gain.value, 1e-6) << from;
            } else {
                EXPECT_NEAR(v, 0.0f, 1e-9) << from << " " << i;
            }
        }
    }
}

TEST(XMixSfxReverb, EveryInitialAllocationFailureMakesCreateAnswer42) {
    EffectRig rig;
    // The unit's own block comes first, then the engine's twelve and the work buffer.
    for (s32 nth = 2; nth <= 14; ++nth) {
        XMixMemUsageMark mark;
        XMixMemUsageMarkBegin(&mark);
        XMixDspUnit* unit = nullptr;
        {
            FailNthAllocation fail(nth);
            EXPECT_EQ(XMixDspCreate(rig.system, XMixDspSfxReverbGetDescription(), &unit), kXMixErrMemory) << nth;
        }
        EXPECT_EQ(unit, nullptr);
        EXPECT_EQ(XMixMemUsageSinceMark(&mark), 0) << nth;
    }
}

TEST(XMixSfxReverb, AWorkBufferThatResetCannotMakeLeavesTheUnitCopyingUntilALaterReset) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(1, 0.0f);
    u.set(6, 0.0f);
    u.set(7, 0.0f);  // reflections from the first frame on
    const std::vector<float> in = xmixtest::EffectNoise(512 * 2);
    // A changed block length makes reset need a new work buffer, which is the allocation that
    // fails below.
    rig.system->dspBlockLength = 512;
    {
        FailNthAllocation fail(1);
        // Reset answers success even without the buffer; the lack shows in read copying its input.
        ASSERT_EQ(u.unit->reset(), kXMixOk);
    }
    std::vector<float> out(in.size());
    ASSERT_EQ(u.read(in.data(), out.data(), 512, 2), kXMixOk);
    EXPECT_EQ(out, in);
    ASSERT_EQ(u.unit->reset(), kXMixOk);
    ASSERT_EQ(u.read(in.data(), out.data(), 512, 2), kXMixOk);
    EXPECT_NE(out, in);
}

TEST(XMixSfxReverb, ABlockLongerThanTheWorkBufferGoesThroughInPieces) {
    EffectRig rig(44100, 2, 256);
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    // The work buffer follows the system's block length, so 1000 frames need four passes: three of
    // 256 and one of 232.
    EXPECT_EQ(u.fields<DspSfxReverb>()->engine.workLength, 256);
    u.set(1, 0.0f);
    u.set(6, 0.0f);
    const std::vector<float> in = xmixtest::EffectNoise(1000 * 2);
    std::vector<float> out(in.size());
    ASSERT_EQ(u.read(in.data(), out.data(), 1000, 2), kXMixOk);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(XMixSfxReverb, TargetsApplyAtTheNextReadRoundedHalvesAwayFromZero) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    std::vector<float> block(64 * 2), out(block.size());
    const float before = u.get(1);
    ASSERT_EQ(u.set(1, -1000.0f), kXMixOk);
    EXPECT_EQ(u.get(1), before);
    ASSERT_EQ(u.read(block.data(), out.data(), 64, 2), kXMixOk);
    std::string text;
    EXPECT_EQ(u.get(1, &text), -1000.0f);
    EXPECT_EQ(text, "-1000");
    struct Case {
        // A plain cast would turn -1000.5 into -1000 and -0.5 into 0.
        float set, stored;
    } cases[] = {{-1000.5f, -1001.0f}, {-1000.4f, -1000.0f}, {-0.5f, -1.0f}};
    for (const Case& c : cases) {
        u.set(1, c.set);
        u.read(block.data(), out.data(), 64, 2);
        EXPECT_EQ(u.get(1), c.stored) << c.set;
    }
    EXPECT_EQ(u.get(4, &text), 1.0f);
    EXPECT_EQ(text, "1.000000");
    // An index past the table.
    float v = 0.0f;
    char buffer[32] = {};
    // These two calls go straight to the callbacks with the unit's state, so the callbacks' own
    // range check has to answer; the third call goes through the unit's method.
    EXPECT_EQ(u.unit->description.setParameter(&u.unit->state, 15, 0.0f), kXMixErrInvalidParam);
    EXPECT_EQ(u.unit->description.getParameter(&u.unit->state, 15, &v, buffer), kXMixErrInvalidParam);
    EXPECT_EQ(u.unit->setParameter(15, 0.0f), kXMixErrInvalidParam);
}

TEST(XMixSfxReverb, DryLevelAndHfRatioReachTheEngine) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    DspSfxReverb* f = u.fields<DspSfxReverb>();
    // The scale is hundredths of a decibel: -10000 is -100 dB, or 10^(-10000 / 2000) = 1e-5.
    // Unlike parameter 1, this one takes effect without a read.
    ASSERT_EQ(u.set(0, -10000.0f), kXMixOk);
    EXPECT_FLOAT_EQ(f->dryAmplitude, 1e-5f);
    std::string text;
    EXPECT_EQ(u.get(0, &text), -10000.0f);
    EXPECT_EQ(text, "-10000.000000");
    u.set(5, 1.0f);
    std::vector<float> block(64 * 2), out(block.size());
    u.read(block.data(), out.data(), 64, 2);
    for (const SfxDspLine& line : f->engine.lines) EXPECT_EQ(line.damping.target, 1.0f);
    u.set(5, 0.5f);
    u.read(block.data(), out.data(), 64, 2);
    for (const SfxDspLine& line : f->engine.lines) {
        EXPECT_LT(line.damping.target, 1.0f);
        EXPECT_GT(line.damping.target, 0.0f);
    }
}

TEST(XMixSfxReverb, AllChannelsDisabledCopiesAndResetsOnce) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(1, 0.0f);
    u.set(8, 0.0f);
    const std::vector<float> in = xmixtest::EffectNoise(1024 * 2);
    std::vector<float> out(in.size());
    for (s32 b = 0; b < 4; ++b) u.read(in.data(), out.data(), 1024, 2);
    DspSfxReverb* f = u.fields<DspSfxReverb>();
    auto lineEnergy = [f] {
        double e = 0.0;
        for (const SfxDspLine& line : f->engine.lines) {
            for (s32 i = 0; i <= line.delay.mask; ++i) e += double(line.delay.buffer[i]) * line.delay.buffer[i];
        }
        return e;
    };
    ASSERT_GT(lineEnergy(), 0.0);
    u.mask(0);
    u.read(in.data(), out.data(), 1024, 2);
    EXPECT_EQ(out, in);
    EXPECT_EQ(lineEnergy(), 0.0);
    // A second block without channels copies and leaves the engine alone.
    f->engine.lines[0].delay.buffer[0] = 0.25f;
    u.read(in.data(), out.data(), 1024, 2);
    EXPECT_EQ(out, in);
    EXPECT_EQ(f->engine.lines[0].delay.buffer[0], 0.25f);
    // A mask of channels above the read's counts as none.
    u.mask(0xFFFC);
    u.read(in.data(), out.data(), 1024, 2);
    EXPECT_EQ(out, in);
}

// The impulse response of a unit with only the reverberation (no dry sound),
// after one silent block has let the settings glide in.
std::vector<float> ImpulseResponse(EffectUnit& u, u32 frames, s32 channels = 2) {
    // The unit keeps its state, so a second call on the same unit would start on top of the old
    // tail.
    std::vector<float> silence(size_t(1024) * size_t(channels)), out(silence.size());
    u.read(silence.data(), out.data(), 1024, channels);
    std::vector<float> in(size_t(frames) * size_t(channels));
    for (s32 c = 0; c < channels; ++c) in[size_t(c)] = 1.0f;
    return xmixtest::Channel(u.run(in, channels), channels, 0);
}

TEST(XMixSfxReverb, TheFirstReflectionComesAfterTheReflectionsDelay) {
    for (float delay : {0.02f, 0.05f, 0.1f}) {
        EffectRig rig;
        EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
        ASSERT_EQ(u.created, kXMixOk);
        u.set(0, -10000.0f);
        u.set(1, 0.0f);
        u.set(6, 0.0f);
        u.set(7, delay);
        const std::vector<float> h = ImpulseResponse(u, 8192);
        // A delay of 0.02 s gives frame 882. The 1e-4 threshold below skips the dry click, which
        // at -10000 is still 1e-5 in frame 0.
        const size_t expected = size_t(s32(delay * 44100.0f));
        size_t first = 0;
        while (first < h.size() && std::fabs(h[first]) < 1e-4f) ++first;
        EXPECT_EQ(first, expected) << delay;
    }
}

// Schroeder's backward integration: the time the energy takes from -5 to
// -35 dB, doubled.
double T60(const std::vector<float>& h, double rate) {
    // The extra last entry stays 0 and starts the backward sum, so energy[i] is what remains from
    // sample i to the end.
    std::vector<double> energy(h.size() + 1, 0.0);
    for (size_t i = h.size(); i-- > 0;) energy[i] = energy[i + 1] + double(h[i]) * h[i];
    double t5 = -1.0, t35 = -1.0;
    for (size_t i = 0; i < h.size(); ++i) {
        // For a silent response this is 0 / 0, a NaN that fails both comparisons, so the result is
        // 0.
        const double db = 10.0 * std::log10(energy[i] / energy[0]);
        if (t5 < 0.0 && db <= -5.0) t5 = double(i) / rate;
        if (t35 < 0.0 && db <= -35.0) {
            t35 = double(i) / rate;
            break;
        }
    }
    // From -5 to -35 dB is 30 dB, so twice the time stands for 60 dB. A 0 means the response did
    // not fall that far.
    return t35 > 0.0 ? 2.0 * (t35 - t5) : 0.0;
}

// A band of the signal through a resonant bandpass (constant peak gain).
std::vector<float> Band(const std::vector<float>& x, double hz, double rate) {
    // The 2.0 * 2.0 is twice a Q of 2. This filter's b1 coefficient is 0, so the previous input
    // has no term in the sum.
    const double w = 2.0 * M_PI * hz / rate, alpha = std::sin(w) / (2.0 * 2.0);
    const double a0 = 1.0 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0,
                 a2 = (1.0 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = float(v);
    }
    return y;
}

TEST(XMixSfxReverb, TheTailDecaysInTheDecayTime) {
    for (float decay : {0.5f, 1.5f, 4.0f}) {
        EffectRig rig;
        EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
        ASSERT_EQ(u.created, kXMixOk);
        u.set(0, -10000.0f);
        u.set(1, 0.0f);
        u.set(4, decay);
        u.set(5, 1.0f);
        // Half as long again as the decay, so that cutting the response off hardly affects the
        // measurement: 1.5 s gives 99225 frames.
        const std::vector<float> h = ImpulseResponse(u, u32(44100.0f * decay * 1.5f));
        const double t60 = T60(h, 44100.0);
        EXPECT_NEAR(t60, decay, 0.2 * decay) << decay;
    }
}

TEST(XMixSfxReverb, AnHfRatioBelowOneShortensTheHighBand) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(0, -10000.0f);
    u.set(1, 0.0f);
    u.set(4, 1.5f);
    u.set(5, 0.5f);
    const std::vector<float> h = ImpulseResponse(u, 44100 * 3);
    const double low = T60(Band(h, 500.0, 44100.0), 44100.0), high = T60(Band(h, 10000.0, 44100.0), 44100.0);
    EXPECT_GT(low, 0.0);
    // T60 gives 0 when it finds no decay, which would satisfy the comparison below by itself.
    EXPECT_GT(high, 0.0);
    EXPECT_LT(high, 0.8 * low);
}

TEST(XMixSfxReverb, NoiseThenSilenceNeverGivesSubnormalNanOrInfinity) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspSfxReverbGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    u.set(1, 0.0f);
    u.set(4, 20.0f);
    u.set(8, 2000.0f);
    const std::vector<float> noise = xmixtest::EffectNoise(1024 * 2, 1.0f);
    const std::vector<float> silence(1024 * 2, 0.0f);
    std::vector<float> out(noise.size());
    // Rounds up to 44 blocks, a little over a second; 440 blocks of noise are followed by 1320 of
    // silence.
    const u32 blocks = 44100 / 1024 + 1;
    for (u32 b = 0; b < 40 * blocks; ++b) {
        ASSERT_EQ(u.read(b < 10 * blocks ? noise.data() : silence.data(), out.data(), 1024, 2), kXMixOk);
        for (float v : out) ASSERT_TRUE(xmixtest::Tame(v)) << b << " " << v;
    }
}

}  // namespace
