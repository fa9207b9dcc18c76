// Fast Fourier transform: decimation in frequency, two radix-2 stages at a
// time (a radix-4 pass with three twiddle products instead of four), over
// split arrays so that four butterflies share one vector operation.

#include "sound/xmix/xmix_fft.h"

#include <cmath>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_XMIX_FFT_SSE 1
#endif

#include "base/rtl/EdAssert.h"

namespace {
// One size's tables, built on first use and kept until exit.
struct Plan {
    u32 log2n = 0;
    std::vector<u32> reversed;
    // Forward twiddles e^(-2 pi i k / span), pass after pass: a first radix-2
    // pass (odd log2n) holds re[n/2], im[n/2]; a radix-4 pass of quarter q
    // holds re and im of w^j, w^2j and w^3j, q each.
    std::vector<float> twiddles;
    // e^(-2 pi i k / 2n) for k < n, re then im: the real transform of 2n values.
    std::vector<float> half;
};

void Build(Plan& p, u32 log2n) {
    const u32 n = 1u << log2n;
    p.log2n = log2n;
    p.reversed.assign(n, 0);
    for (u32 k = 1; k < n; ++k) p.reversed[k] = (p.reversed[k >> 1] >> 1) | ((k & 1u) << (log2n - 1));
    auto root = [](u32 k, u32 span, float& re, float& im) {
        const double a = 2.0 * M_PI * double(k) / double(span);
        re = float(std::cos(a));
        im = float(-std::sin(a));
    };
    u32 span = n;
    if (log2n & 1) {
        const size_t at = p.twiddles.size();
        p.twiddles.resize(at + n);
        for (u32 j = 0; j < n / 2; ++j) root(j, n, p.twiddles[at + j], p.twiddles[at + n / 2 + j]);
        span = n / 2;
    }
    for (; span >= 16; span /= 4) {
        const u32 q = span / 4;
        const size_t at = p.twiddles.size();
        p.twiddles.resize(at + 6 * q);
        float* t = p.twiddles.data() + at;
        for (u32 j = 0; j < q; ++j) {
            root(j, span, t[j], t[q + j]);
            root(2 * j, span, t[2 * q + j], t[3 * q + j]);
            root(3 * j, span, t[4 * q + j], t[5 * q + j]);
        }
    }
    p.half.resize(2 * size_t(n));
    for (u32 k = 0; k < n; ++k) root(k, 2 * n, p.half[k], p.half[n + k]);
}

const Plan& PlanFor(u32 log2n) {
    KV_ASSERT(log2n <= kXMixFftMaxLog2);
    static Plan plans[kXMixFftMaxLog2 + 1];
    static std::once_flag built[kXMixFftMaxLog2 + 1];
    std::call_once(built[log2n], [log2n] { Build(plans[log2n], log2n); });
    return plans[log2n];
}

// The first pass of an odd size: one radix-2 stage over the whole array.
template <bool kInverse>
void Radix2(float* re, float* im, u32 half, const float* wr, const float* wi) {
    u32 j = 0;
#ifdef KV_XMIX_FFT_SSE
    const __m128 flip = _mm_set1_ps(kInverse ? -1.0f : 1.0f);
    for (; j + 4 <= half; j += 4) {
        const __m128 ar = _mm_loadu_ps(re + j), ai = _mm_loadu_ps(im + j);
        const __m128 br = _mm_loadu_ps(re + half + j), bi = _mm_loadu_ps(im + half + j);
        const __m128 cr = _mm_loadu_ps(wr + j), ci = _mm_mul_ps(_mm_loadu_ps(wi + j), flip);
        const __m128 dr = _mm_sub_ps(ar, br), di = _mm_sub_ps(ai, bi);
        _mm_storeu_ps(re + j, _mm_add_ps(ar, br));
        _mm_storeu_ps(im + j, _mm_add_ps(ai, bi));
        _mm_storeu_ps(re + half + j, _mm_sub_ps(_mm_mul_ps(dr, cr), _mm_mul_ps(di, ci)));
        _mm_storeu_ps(im + half + j, _mm_add_ps(_mm_mul_ps(dr, ci), _mm_mul_ps(di, cr)));
    }
#endif
    for (; j < half; ++j) {
        const float cr = wr[j], ci = kInverse ? -wi[j] : wi[j];
        const float dr = re[j] - re[half + j], di = im[j] - im[half + j];
        re[j] += re[half + j];
        im[j] += im[half + j];
        re[half + j] = dr * cr - di * ci;
        im[half + j] = dr * ci + di * cr;
    }
}

// One block of a radix-4 pass of quarter q (a multiple of 4 where vectors
// serve): outputs in the order two radix-2 stages leave them.
template <bool kInverse>
void Radix4(float* re, float* im, u32 q, const float* t) {
    u32 j = 0;
#ifdef KV_XMIX_FFT_SSE
    const __m128 flip = _mm_set1_ps(kInverse ? -1.0f : 1.0f);
    for (; j + 4 <= q; j += 4) {
        float* r = re + j;
        float* i = im + j;
        const __m128 a0r = _mm_loadu_ps(r), a0i = _mm_loadu_ps(i);
        const __m128 a1r = _mm_loadu_ps(r + q), a1i = _mm_loadu_ps(i + q);
        const __m128 a2r = _mm_loadu_ps(r + 2 * q), a2i = _mm_loadu_ps(i + 2 * q);
        const __m128 a3r = _mm_loadu_ps(r + 3 * q), a3i = _mm_loadu_ps(i + 3 * q);
        const __m128 t0r = _mm_add_ps(a0r, a2r), t0i = _mm_add_ps(a0i, a2i);
        const __m128 t1r = _mm_sub_ps(a0r, a2r), t1i = _mm_sub_ps(a0i, a2i);
        const __m128 t2r = _mm_add_ps(a1r, a3r), t2i = _mm_add_ps(a1i, a3i);
        // (a1 - a3) times -i forward, +i inverse.
        const __m128 ur = _mm_mul_ps(_mm_sub_ps(a1i, a3i), flip);
        const __m128 ui = _mm_mul_ps(_mm_sub_ps(a3r, a1r), flip);
        _mm_storeu_ps(r, _mm_add_ps(t0r, t2r));
        _mm_storeu_ps(i, _mm_add_ps(t0i, t2i));
        auto product = [&](__m128 xr, __m128 xi, const float* w, float* outR, float* outI) {
            const __m128 wr = _mm_loadu_ps(w + j), wi = _mm_mul_ps(_mm_loadu_ps(w + q + j), flip);
            _mm_storeu_ps(outR, _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi)));
            _mm_storeu_ps(outI, _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr)));
        };
        product(_mm_sub_ps(t0r, t2r), _mm_sub_ps(t0i, t2i), t + 2 * q, r + q, i + q);
        product(_mm_add_ps(t1r, ur), _mm_add_ps(t1i, ui), t, r + 2 * q, i + 2 * q);
        product(_mm_sub_ps(t1r, ur), _mm_sub_ps(t1i, ui), t + 4 * q, r + 3 * q, i + 3 * q);
    }
#endif
    const float turn = kInverse ? -1.0f : 1.0f;
    for (; j < q; ++j) {
        float* r = re + j;
        float* i = im + j;
        const float t0r = r[0] + r[2 * q], t0i = i[0] + i[2 * q];
        const float t1r = r[0] - r[2 * q], t1i = i[0] - i[2 * q];
        const float t2r = r[q] + r[3 * q], t2i = i[q] + i[3 * q];
        const float ur = (i[q] - i[3 * q]) * turn, ui = (r[3 * q] - r[q]) * turn;
        r[0] = t0r + t2r;
        i[0] = t0i + t2i;
        auto product = [&](float xr, float xi, const float* w, u32 at) {
            const float wr = w[j], wi = w[q + j] * turn;
            r[at] = xr * wr - xi * wi;
            i[at] = xr * wi + xi * wr;
        };
        product(t0r - t2r, t0i - t2i, t + 2 * q, q);
        product(t1r + ur, t1i + ui, t, 2 * q);
        product(t1r - ur, t1i - ui, t + 4 * q, 3 * q);
    }
}

// The last pass: a radix-4 butterfly without twiddles on every four
// neighbours.
template <bool kInverse>
void Radix4Last(float* re, float* im, u32 n) {
    u32 b = 0;
#ifdef KV_XMIX_FFT_SSE
    const __m128 flip = _mm_set1_ps(kInverse ? -1.0f : 1.0f);
    // Four blocks at a time, turned so that each vector holds one element of
    // four blocks.
    for (; b + 16 <= n; b += 16) {
        __m128 a0r = _mm_loadu_ps(re + b), a1r = _mm_loadu_ps(re + b + 4);
        __m128 a2r = _mm_loadu_ps(re + b + 8), a3r = _mm_loadu_ps(re + b + 12);
        __m128 a0i = _mm_loadu_ps(im + b), a1i = _mm_loadu_ps(im + b + 4);
        __m128 a2i = _mm_loadu_ps(im + b + 8), a3i = _mm_loadu_ps(im + b + 12);
        _MM_TRANSPOSE4_PS(a0r, a1r, a2r, a3r);
        _MM_TRANSPOSE4_PS(a0i, a1i, a2i, a3i);
        const __m128 t0r = _mm_add_ps(a0r, a2r), t0i = _mm_add_ps(a0i, a2i);
        const __m128 t1r = _mm_sub_ps(a0r, a2r), t1i = _mm_sub_ps(a0i, a2i);
        const __m128 t2r = _mm_add_ps(a1r, a3r), t2i = _mm_add_ps(a1i, a3i);
        const __m128 ur = _mm_mul_ps(_mm_sub_ps(a1i, a3i), flip);
        const __m128 ui = _mm_mul_ps(_mm_sub_ps(a3r, a1r), flip);
        __m128 y0r = _mm_add_ps(t0r, t2r), y0i = _mm_add_ps(t0i, t2i);
        __m128 y1r = _mm_sub_ps(t0r, t2r), y1i = _mm_sub_ps(t0i, t2i);
        __m128 y2r = _mm_add_ps(t1r, ur), y2i = _mm_add_ps(t1i, ui);
        __m128 y3r = _mm_sub_ps(t1r, ur), y3i = _mm_sub_ps(t1i, ui);
        _MM_TRANSPOSE4_PS(y0r, y1r, y2r, y3r);
        _MM_TRANSPOSE4_PS(y0i, y1i, y2i, y3i);
        _mm_storeu_ps(re + b, y0r);
        _mm_storeu_ps(re + b + 4, y1r);
        _mm_storeu_ps(re + b + 8, y2r);
        _mm_storeu_ps(re + b + 12, y3r);
        _mm_storeu_ps(im + b, y0i);
        _mm_storeu_ps(im + b + 4, y1i);
        _mm_storeu_ps(im + b + 8, y2i);
        _mm_storeu_ps(im + b + 12, y3i);
    }
#endif
    const float turn = kInverse ? -1.0f : 1.0f;
    for (; b < n; b += 4) {
        float* r = re + b;
        float* i = im + b;
        const float t0r = r[0] + r[2], t0i = i[0] + i[2];
        const float t1r = r[0] - r[2], t1i = i[0] - i[2];
        const float t2r = r[1] + r[3], t2i = i[1] + i[3];
        const float ur = (i[1] - i[3]) * turn, ui = (r[3] - r[1]) * turn;
        r[0] = t0r + t2r;
        i[0] = t0i + t2i;
        r[1] = t0r - t2r;
        i[1] = t0i - t2i;
        r[2] = t1r + ur;
        i[2] = t1i + ui;
        r[3] = t1r - ur;
        i[3] = t1i - ui;
    }
}

// Natural order in, bit-reversed order out.
template <bool kInverse>
void Passes(float* re, float* im, const Plan& p) {
    const u32 n = 1u << p.log2n;
    const float* t = p.twiddles.data();
    u32 span = n;
    if (p.log2n & 1) {
        Radix2<kInverse>(re, im, n / 2, t, t + n / 2);
        t += n;
        span = n / 2;
    }
    for (; span >= 16; span /= 4) {
        const u32 q = span / 4;
        for (u32 b = 0; b < n; b += span) Radix4<kInverse>(re + b, im + b, q, t);
        t += 6 * q;
    }
    if (span == 4) Radix4Last<kInverse>(re, im, n);
}
}  // namespace

namespace {
// Interleaved pairs into split arrays.
void Split(const float* data, u32 n, float* re, float* im) {
    u32 k = 0;
#ifdef KV_XMIX_FFT_SSE
    for (; k + 4 <= n; k += 4) {
        const __m128 a = _mm_loadu_ps(data + 2 * k), b = _mm_loadu_ps(data + 2 * k + 4);
        _mm_storeu_ps(re + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; k < n; ++k) {
        re[k] = data[2 * k];
        im[k] = data[2 * k + 1];
    }
}
}  // namespace

void XMixFftTransform(float* data, u32 log2n, s32 sign, float* scratch) {
    const Plan& p = PlanFor(log2n);
    const u32 n = 1u << log2n;
    float* re = scratch;
    float* im = scratch + n;
    Split(data, n, re, im);
    if (sign > 0) {
        Passes<true>(re, im, p);
    } else {
        Passes<false>(re, im, p);
    }
    const u32* reversed = p.reversed.data();
    if (n == 1) return;
    // k and k + n/2 sit side by side in bit-reversed order.
    const u32 half = n / 2;
    for (u32 k = 0; k < half; ++k) {
        const u32 r = reversed[k];
        data[2 * k] = re[r];
        data[2 * k + 1] = im[r];
        data[2 * (k + half)] = re[r + 1];
        data[2 * (k + half) + 1] = im[r + 1];
    }
}

void XMixFftReal(const float* in, u32 log2n, float* out, float* scratch) {
    KV_ASSERT(log2n >= 1);
    // The n reals as n/2 complex values, even samples real and odd ones
    // imaginary; the two interleaved spectra are parted afterwards.
    const Plan& p = PlanFor(log2n - 1);
    const u32 h = 1u << (log2n - 1);
    float* re = scratch;
    float* im = scratch + h;
    Split(in, h, re, im);
    Passes<false>(re, im, p);
    const u32* reversed = p.reversed.data();
    const float* wr = p.half.data();
    const float* wi = wr + h;
    for (u32 k = 0; k < h; ++k) {
        const u32 a = reversed[k], b = reversed[(h - k) & (h - 1)];
        const float er = 0.5f * (re[a] + re[b]), ei = 0.5f * (im[a] - im[b]);
        const float orr = 0.5f * (im[a] + im[b]), oi = 0.5f * (re[b] - re[a]);
        out[2 * k] = er + wr[k] * orr - wi[k] * oi;
        out[2 * k + 1] = ei + wr[k] * oi + wi[k] * orr;
    }
}
