/*
 * Tests the pitch shifter from its settings down to the Fourier transform it builds on. The effect
 * is checked by where its output lands: an impulse must return one FFT size later, pitch 1 must
 * give the delayed input, and a sine must move to its frequency times the pitch. The transform is
 * checked on its own against a direct sum and, where the library is installed, against FFTW. A
 * last test runs two units at once on separate threads to show that they share no working memory
 * that alters the result.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sound/xmix/dsp/XMixEffectRig.h"
#include "sound/xmix/dsp/xmix_dsp_pitchshift.h"
#include "sound/xmix/xmix_fft.h"

namespace {

using xmixtest::EffectRig;
using xmixtest::EffectUnit;

TEST(XMixPitchShift, SizesBecomePowersOfTwoAndTheOverlapStaysFour) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspPitchShiftGetDescription());
    ASSERT_EQ(u.created, kXMixOk);
    struct Case {
        float set;
        float size;
    } cases[] = {{300.0f, 512.0f}, {5000.0f, 4096.0f}, {256.0f, 256.0f}, {1025.0f, 2048.0f}, {1024.0f, 1024.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(u.set(1, c.set), kXMixOk);
        std::string text;
        EXPECT_EQ(u.get(1, &text), c.size) << c.set;
        EXPECT_EQ(text, std::to_string(s32(c.size)));
    }
    ASSERT_EQ(u.set(2, 8.0f), kXMixOk);
    std::string text;
    // The setting of 8 is accepted but reads back as 4.
    EXPECT_EQ(u.get(2, &text), 4.0f);
    EXPECT_EQ(text, "4");
    EXPECT_EQ(u.fields<DspPitchShift>()->log2Size, 10);
}

TEST(XMixPitchShift, AQuietBlockIsSilencedAndTooFewStatesCopy) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspPitchShiftGetDescription());
    std::vector<float> in(512 * 2, 0.0f);
    for (size_t i = 0; i < in.size(); i += 2) {
        // Only the left channel is quiet; the right one is loud, so the silence has to be decided
        // for each channel by itself.
        in[i] = 0.0000015f;
        in[i + 1] = 0.3f;
    }
    // The fill of 5 proves that the zeros are written and not just left over.
    std::vector<float> out(in.size(), 5.0f);
    ASSERT_EQ(u.read(in.data(), out.data(), 512, 2), kXMixOk);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], 0.0f);

    EffectUnit two(rig.system, XMixDspPitchShiftGetDescription());
    // Parameter 3 allows for two channels, so six exceed it. The pitch of 1.5 would alter the
    // signal if it were processed, and an exact copy shows that it isn't.
    two.set(3, 2.0f);
    two.set(0, 1.5f);
    const std::vector<float> six = xmixtest::EffectNoise(1024 * 6);
    EXPECT_EQ(two.run(six, 6), six);
}

// An impulse comes back one FFT size later: the frame that last covers a
// sample is followed by the quarter of output it yields.
TEST(XMixPitchShift, TheInputReappearsOneSizeLater) {
    for (float size : {256.0f, 1024.0f, 4096.0f}) {
        EffectRig rig;
        EffectUnit u(rig.system, XMixDspPitchShiftGetDescription());
        u.set(1, size);
        std::vector<float> in(size_t(size) * 4, 0.0f);
        in[0] = 1.0f;
        // At size 4096 the signal has 16384 samples and is read as two blocks; the smaller sizes
        // fit into one, so a single read has to handle several frames.
        const std::vector<float> out = u.run(in, 1, 8192);
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            // The strict comparison keeps the earliest of equal peaks.
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        }
        EXPECT_EQ(peak, size_t(size)) << size;
        EXPECT_GT(out[peak], 0.5f);
        // Before it, only the doubled edge bins (DC, half the rate) leave a trace.
        for (size_t i = 0; i + 1 < size_t(size * 0.75f); ++i) ASSERT_NEAR(out[i], 0.0f, 1e-2) << i;
    }
}

// The energy of the difference to the delayed input, against the input's,
// after the signal has filled the frames; the level is fitted first.
double DelayedSnr(const std::vector<float>& in, const std::vector<float>& out, size_t delay, double* gain) {
    double xy = 0.0, xx = 0.0;
    // Starting at twice the delay also skips the first delay samples of the input: for 1024 the
    // first pair is output 2048 with input 1024. The gain is the least-squares fit, the sum of the
    // products over the energy of the delayed input.
    for (size_t i = 2 * delay; i < out.size(); ++i) {
        xy += double(in[i - delay]) * out[i];
        xx += double(in[i - delay]) * in[i - delay];
    }
    *gain = xy / xx;
    double signal = 0.0, noise = 0.0;
    for (size_t i = 2 * delay; i < out.size(); ++i) {
        const double x = *gain * in[i - delay];
        signal += x * x;
        noise += (out[i] - x) * (out[i] - x);
    }
    // 30 dB means that the error has a thousandth of the signal's energy.
    return 10.0 * std::log10(signal / noise);
}

TEST(XMixPitchShift, PitchOneGivesTheDelayedInput) {
    EffectRig rig;
    EffectUnit u(rig.system, XMixDspPitchShiftGetDescription());
    std::vector<float> in(44100);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = float(0.3 * std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0) +
                      0.2 * std::sin(2.0 * M_PI * 1250.0 * double(i) / 44100.0));
    }
    const std::vector<float> out = u.run(in, 1);
    double gain = 0.0;
    // No size is set, so the delay of 1024 is that of the default size.
    EXPECT_GE(DelayedSnr(in, out, 1024, &gain), 30.0);
    EXPECT_NEAR(gain, 1.0, 0.05);
}

// e^(sign 2 pi i m / n) for m below n.
std::vector<std::complex<double>> Roots(size_t n, double sign) {
    std::vector<std::complex<double>> r(n);
    for (size_t m = 0; m < n; ++m) r[m] = std::polar(1.0, sign * 2.0 * M_PI * double(m) / double(n));
    return r;
}

// The strongest bin of a windowed DFT over the settled output.
double PeakHz(const std::vector<float>& x, size_t from, size_t n, double rate) {
    const std::vector<std::complex<double>> roots = Roots(n, -1.0);
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i) {
        // The Hann window fades both ends to zero, which keeps a tone that doesn't fit the span
        // from spreading over distant bins.
        windowed[i] = (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n))) * double(x[from + i]);
    }
    double best = 0.0, bestHz = 0.0;
    // Bin 0 is left out, so a constant offset can't win, and the bins from half the rate up only
    // mirror those below for real input.
    for (size_t k = 1; k < n / 2; ++k) {
        std::complex<double> sum = 0.0;
        // The roots repeat after n, so the exponent k * i can be reduced to a table index.
        for (size_t i = 0; i < n; ++i) sum += windowed[i] * roots[(k * i) % n];
        if (std::abs(sum) > best) {
            best = std::abs(sum);
            bestHz = double(k) * rate / double(n);
        }
    }
    return bestHz;
}

TEST(XMixPitchShift, ASineMovesToItsFrequencyTimesThePitch) {
    const double hz = 689.0625;  // bin 16 of 1024 at 44100 Hz
    for (float size : {1024.0f, 4096.0f}) {
        for (float pitch : {0.5f, 0.75f, 1.5f, 2.0f}) {
            EffectRig rig;
            EffectUnit u(rig.system, XMixDspPitchShiftGetDescription());
            u.set(1, size);
            u.set(0, pitch);
            const std::vector<float> out = u.run(xmixtest::EffectSine(44100 / 2, 1, hz, 44100.0), 1);
            const size_t n = 2048;
            // The last 2048 samples of half a second, long after the frames have filled.
            const double found = PeakHz(out, out.size() - n, n, 44100.0);
            // One bin of this DFT is about 21.5 Hz wide, and each expected frequency falls on a
            // bin: pitch 1.5 gives 1033.59 Hz, bin 48. A miss by one bin passes, and the 1e-9
            // absorbs rounding at that limit.
            EXPECT_NEAR(found, hz * pitch, 44100.0 / double(n) + 1e-9) << size << " " << pitch;
        }
    }
}

// A tone between two bins with some noise: a spectrum with a clear peak.
std::vector<float> RandomComplex(s32 n, u32 seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.1f, 0.1f);
    // Real and imaginary parts alternate, so n points take 2n floats.
    std::vector<float> v(size_t(2 * n));
    for (s32 i = 0; i < n; ++i) {
        // 37.3 cycles over the span put the tone between bins 37 and 38.
        const double a = 2.0 * M_PI * 37.3 * double(i) / double(n);
        v[size_t(2 * i)] = float(std::cos(a)) + d(random);
        v[size_t(2 * i + 1)] = float(std::sin(a)) + d(random);
    }
    return v;
}

TEST(XMixPitchShift, TheTransformMatchesANaiveDft) {
    for (s32 log2n = 8; log2n <= 12; ++log2n) {
        const s32 n = 1 << log2n;
        for (s32 sign : {-1, 1}) {
            const std::vector<float> x = RandomComplex(n, u32(n + sign));
            std::vector<float> y = x;
            std::vector<float> scratch(2 * size_t(n));
            // The transform works in place on y, so x stays as input for the direct sum. The
            // scratch space is 2n floats, and the sign is that of the exponent.
            XMixFftTransform(y.data(), u32(log2n), sign, scratch.data());
            const std::vector<std::complex<double>> roots = Roots(size_t(n), double(sign));
            double peak = 0.0, worst = 0.0;
            for (s32 k = 0; k < n; ++k) {
                std::complex<double> sum = 0.0;
                for (s32 i = 0; i < n; ++i) {
                    // Neither direction is divided by n in this sum, so the transform must not
                    // scale its result either.
                    sum += std::complex<double>(x[size_t(2 * i)], x[size_t(2 * i + 1)]) *
                           roots[size_t((s64(k) * i) % n)];
                }
                peak = std::max(peak, std::abs(sum));
                worst = std::max(worst, std::abs(sum - std::complex<double>(y[size_t(2 * k)], y[size_t(2 * k + 1)])));
            }
            // The error is measured against the strongest bin, because float rounding grows with
            // the size of the values.
            EXPECT_LT(worst, 1e-4 * peak) << n << " " << sign;
        }
    }
}

// FFTW, loaded at run time as the oracle of the larger transform.
TEST(XMixPitchShift, TheTransformMatchesFftw) {
    void* lib = dlopen("libfftw3f.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) GTEST_SKIP() << "libfftw3f is not installed (scripts/deps.sh installs it)";
    using Plan = void*;
    // FFTW's complex float type is an array of two floats, which lets the function be called
    // without its header.
    auto plan = reinterpret_cast<Plan (*)(int, float (*)[2], float (*)[2], int, unsigned)>(
        dlsym(lib, "fftwf_plan_dft_1d"));
    auto execute = reinterpret_cast<void (*)(Plan)>(dlsym(lib, "fftwf_execute"));
    auto destroy = reinterpret_cast<void (*)(Plan)>(dlsym(lib, "fftwf_destroy_plan"));
    // The planner's own tables go with it, before the library is unloaded.
    auto cleanup = reinterpret_cast<void (*)()>(dlsym(lib, "fftwf_cleanup"));
    ASSERT_TRUE(plan && execute && destroy && cleanup);
    const s32 n = 4096;
    const std::vector<float> x = RandomComplex(n, 11);
    std::vector<float> ours = x, theirs(x.size());
    std::vector<float> scratch(2 * size_t(n));
    XMixFftTransform(ours.data(), 12, -1, scratch.data());
    std::vector<float> input = x;
    // The sign of -1 is FFTW's forward transform and matches the call above. An estimated plan
    // doesn't overwrite its arrays, so the input can be filled before planning.
    Plan p = plan(n, reinterpret_cast<float(*)[2]>(input.data()), reinterpret_cast<float(*)[2]>(theirs.data()), -1,
                  1u << 6 /* FFTW_ESTIMATE */);
    ASSERT_NE(p, nullptr);
    execute(p);
    // The plan has to go before the cleanup, which leaves remaining plans undefined.
    destroy(p);
    double peak = 0.0, worst = 0.0;
    for (s32 k = 0; k < n; ++k) {
        const std::complex<double> a(ours[size_t(2 * k)], ours[size_t(2 * k + 1)]),
            b(theirs[size_t(2 * k)], theirs[size_t(2 * k + 1)]);
        peak = std::max(peak, std::abs(b));
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LT(worst, 1e-4 * peak);
    cleanup();
    dlclose(lib);
}

// Two systems mix on threads of their own: each unit's frames are its own.
TEST(XMixPitchShift, UnitsOnTwoMixerThreadsGiveWhatOneGivesAlone) {
    const std::vector<float> in = xmixtest::EffectNoise(44100 / 2 * 2, 0.5f, 21);
    std::vector<float> alone;
    {
        EffectRig rig;
        EffectUnit u(rig.system, XMixDspPitchShiftGetDescription());
        u.set(0, 1.5f);
        // The reference is made first, on this thread, with no other unit at work.
        alone = u.run(in, 2);
    }
    // Both rigs are declared before the units, so the units are released while their systems still
    // exist.
    EffectRig a, b;
    EffectUnit ua(a.system, XMixDspPitchShiftGetDescription()), ub(b.system, XMixDspPitchShiftGetDescription());
    ua.set(0, 1.5f);
    ub.set(0, 1.5f);
    std::vector<float> outA, outB;
    // Each thread uses its own unit and writes its own vector; only the constant input is shared.
    // The results are read after both joins.
    std::thread ta([&] { outA = ua.run(in, 2); });
    std::thread tb([&] { outB = ub.run(in, 2); });
    ta.join();
    tb.join();
    // Exact equality is right here: the same samples and settings must give the same bits, and a
    // shared buffer would show as a difference.
    EXPECT_EQ(outA, alone);
    EXPECT_EQ(outB, alone);
}

}  // namespace
