// The polyphase synthesis filter bank: matrixing of 32 subband values into the
// channel's vector ring, then the 512-tap window summed into 32 PCM samples.
//
// One form only, the plain floating-point one that defines the results: float
// transforms, window sums of single-precision products in double (exact
// products), round to nearest (ties to even) and explicit clipping.
#include "sound/Mp3Api.h"
#include "sound/Mp3Tables.h"

#include <cmath>

#include <emmintrin.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

using namespace IMp3;

u32 Mp3DetectCpu() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & (1u << 23)))
        return 0;
    u32 flags = 1;
    if (d & (1u << 25))
        flags |= 4;
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    if (highest > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 31)))
        flags |= 2;
    return flags;
#else
    return 0;
#endif
}

namespace {

// DCT-II of N values, halving recursively: sums feed the even outputs, scaled
// differences the odd ones (each odd output is the sum of two neighbours).
template <u32 N>
inline void Dct(const float* in, float* out, const float* coef) {
    float a[N / 2], b[N / 2], ea[N / 2], eb[N / 2];
    const float* c = coef + (32 - N);
    for (u32 n = 0; n < N / 2; ++n) {
        a[n] = in[n] + in[N - 1 - n];
        b[n] = (in[n] - in[N - 1 - n]) * c[n];
    }
    Dct<N / 2>(a, ea, coef);
    Dct<N / 2>(b, eb, coef);
    for (u32 k = 0; k < N / 2; ++k) {
        out[2 * k] = ea[k];
        out[2 * k + 1] = k + 1 < N / 2 ? eb[k] + eb[k + 1] : eb[k];
    }
}

template <>
inline void Dct<1>(const float* in, float* out, const float*) {
    out[0] = in[0];
}

}  // namespace

void Mp3Matrix(const float* subbands, Mp3Synth* synth) {
    const Tables& t = Mp3GetTables();
    float x[32];
    Dct<32>(subbands, x, t.dctCoef);
    synth->pos = (synth->pos - 1) & 15;
    float* v = synth->v[synth->pos];
    // V[i] = X[16 + i] extended by the transform's symmetries.
    for (u32 i = 0; i < 16; ++i)
        v[i] = x[16 + i];
    v[16] = 0.0f;
    for (u32 i = 17; i < 48; ++i)
        v[i] = -x[48 - i];
    for (u32 i = 48; i < 64; ++i)
        v[i] = -x[i - 48];
}

s16 Mp3ToPcm(double sum) {
    if (sum > 32767.0)
        return 32767;
    if (sum < -32768.0)
        return -32768;
    if (!(sum == sum))
        return 0;
    // The SSE conversion rounds by the current mode: nearest, ties to even.
    return s16(_mm_cvtsd_si32(_mm_set_sd(sum)));
}

void Mp3Window(const Mp3Synth* synth, s16* out, u32 step) {
    const Tables& t = Mp3GetTables();
    // Sums in double of single-precision products: each product of two floats
    // is exact in double, and 16 such terms round as an extended sum would.
    // Two sums per register, in the same order as a plain loop.
    __m128d acc[16];
    for (__m128d& a : acc)
        a = _mm_setzero_pd();
    for (u32 tap = 0; tap < 16; ++tap) {
        const float* v = synth->v[(synth->pos + tap) & 15] + ((tap & 1) ? 32 : 0);
        const float* d = t.synthWindow + 32 * tap;
        for (u32 j = 0; j < 32; j += 4) {
            __m128 dv = _mm_loadu_ps(d + j);
            __m128 vv = _mm_loadu_ps(v + j);
            __m128d lo = _mm_mul_pd(_mm_cvtps_pd(dv), _mm_cvtps_pd(vv));
            __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(dv, dv)), _mm_cvtps_pd(_mm_movehl_ps(vv, vv)));
            acc[j / 2] = _mm_add_pd(acc[j / 2], lo);
            acc[j / 2 + 1] = _mm_add_pd(acc[j / 2 + 1], hi);
        }
    }
    alignas(16) double sums[32];
    for (u32 i = 0; i < 16; ++i)
        _mm_store_pd(sums + 2 * i, acc[i]);
    for (u32 j = 0; j < 32; ++j)
        out[j * step] = Mp3ToPcm(sums[j]);
}
