#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "sound/xmix/xmix_fft.h"

namespace {

std::vector<float> Noise(size_t count, u32 seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v) x = d(random);
    return v;
}

// Every size, both ways: the inverse of the forward transform gives the input
// back n times over, and the energy of the bins is n times the input's.
TEST(XMixFft, EverySizeComesBackThroughTheInverse) {
    for (u32 log2n = 0; log2n <= kXMixFftMaxLog2; ++log2n) {
        const size_t n = size_t(1) << log2n;
        const std::vector<float> x = Noise(2 * n, log2n + 1);
        std::vector<float> y = x, scratch(2 * n);
        XMixFftTransform(y.data(), log2n, -1, scratch.data());
        double in = 0.0, out = 0.0;
        for (size_t i = 0; i < 2 * n; ++i) {
            in += double(x[i]) * x[i];
            out += double(y[i]) * y[i];
        }
        EXPECT_NEAR(out / double(n), in, 1e-4 * in) << n;
        XMixFftTransform(y.data(), log2n, 1, scratch.data());
        double worst = 0.0;
        for (size_t i = 0; i < 2 * n; ++i) worst = std::max(worst, std::fabs(double(y[i]) / double(n) - x[i]));
        EXPECT_LT(worst, 1e-5) << n;
    }
}

// The real transform against a direct sum for the small sizes, and against
// the complex transform of the same samples for the large ones.
TEST(XMixFft, RealInputGivesTheComplexTransformsBins) {
    for (u32 log2n = 1; log2n <= kXMixFftMaxLog2; ++log2n) {
        const size_t n = size_t(1) << log2n;
        const std::vector<float> x = Noise(n, 100 + log2n);
        std::vector<float> bins(n, -7.0f), scratch(n);
        XMixFftReal(x.data(), log2n, bins.data(), scratch.data());
        std::vector<std::complex<double>> expected(n / 2);
        if (log2n <= 10) {
            for (size_t k = 0; k < n / 2; ++k)
                for (size_t i = 0; i < n; ++i)
                    expected[k] += double(x[i]) * std::polar(1.0, -2.0 * M_PI * double((k * i) % n) / double(n));
        } else {
            std::vector<float> c(2 * n), wide(2 * n);
            for (size_t i = 0; i < n; ++i) c[2 * i] = x[i];
            XMixFftTransform(c.data(), log2n, -1, wide.data());
            for (size_t k = 0; k < n / 2; ++k) expected[k] = {c[2 * k], c[2 * k + 1]};
        }
        double peak = 0.0, worst = 0.0;
        for (size_t k = 0; k < n / 2; ++k) {
            peak = std::max(peak, std::abs(expected[k]));
            worst = std::max(worst, std::abs(expected[k] - std::complex<double>(bins[2 * k], bins[2 * k + 1])));
        }
        EXPECT_LT(worst, 1e-5 * peak) << n;
    }
}

}  // namespace
