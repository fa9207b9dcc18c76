// Spectrum analysis and wave data.

#include "sound/xmix/xmix_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/xmix/xmix_channel_software.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_soundi.h"

namespace {
// cos(i x 2 pi / 32768) for a quarter wave, built once per process.
const float* CosineTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(8192);
        for (s32 i = 0; i < 8192; ++i) t[size_t(i)] = float(std::cos(double(i) * 2.0 * M_PI / 32768.0));
        return t;
    }();
    return table.data();
}

struct Complex {
    float re, im;
};

// The cosine of i / 32768 of a turn, from the quarter wave.
inline float CosAt(s32 i) {
    const float* t = CosineTable();
    i = (i < 0 ? -i : i) & 0x7FFF;
    switch (i >> 13) {
    case 0: return t[i];
    case 1: return -t[16383 - i];
    case 2: return -t[i - 16384];
    default: return t[32767 - i];
    }
}

// The window of sample i of n; cosines of i / n turns are exact table entries.
float Window(s32 window, u32 i, u32 n) {
    const s32 at = s32(u64(i) * 32768u / n);
    switch (window) {
    case 1: return 1.0f - std::fabs(2.0f * float(i) / float(n) - 1.0f);
    case 2: return 0.54f - 0.46f * CosAt(at);
    case 3: return 0.5f * (1.0f - CosAt(at));
    case 4: return 0.42f - 0.5f * CosAt(at) + 0.08f * CosAt(2 * at);
    case 5: return 0.35875f - 0.48829f * CosAt(at) + 0.14128f * CosAt(2 * at) - 0.01168f * CosAt(3 * at);
    default: return 1.0f;
    }
}

XMixResult CheckHead(XMixDspUnit* head, s32 channels, s32 which) {
    if (!head) return kXMixErrNotInitialisedFeature;
    if (channels <= 0) return kXMixErrInvalidHandle;
    if (which < 0 || which >= channels) return kXMixErrInvalidParam;
    if (!head->history) return DspFilterHistoryAlloc(head, kXMixDspHistoryFrames);
    return kXMixOk;
}

s32 PlayedChannels(const ChannelSoftware* c) {
    if (c->sound) return c->sound->channels;
    return c->playedDsp ? c->playedDsp->channels : 0;
}
}  // namespace

float XMixFftCos(float x) {
    return CosAt(s32(x * 32768.0f));
}

XMixResult XMixFftSpectrum(const float* ring, u32 start, u32 ringLength, float* values, u32 n, s32 channel,
                           s32 stride, s32 window) {
    if (!ring || !values || n < 4 || (n & (n - 1)) || ringLength < n || channel < 0 || channel >= stride) {
        return kXMixErrInvalidParam;
    }
    thread_local std::vector<Complex> work;
    if (work.size() < n) work.resize(n);
    Complex* x = work.data();
    for (u32 i = 0; i < n; ++i) {
        const float s = ring[size_t((start + i) % ringLength) * size_t(stride) + size_t(channel)];
        x[i] = {Window(window, i, n) * s / float(n), 0.00000001f};
    }
    u32 bits = 0;
    while ((1u << bits) < n) ++bits;
    // The twiddles of the first stage serve every stage (a stage of half h
    // takes every n/2h-th), kept until the size changes.
    thread_local std::vector<Complex> twiddle;
    thread_local u32 twiddleSize = 0;
    if (twiddleSize != n) {
        twiddle.resize(n / 2);
        const s32 step = s32(32768u / n);
        for (u32 j = 0; j < n / 2; ++j) twiddle[j] = {CosAt(s32(j) * step), -CosAt(s32(j) * step - 8192)};
        twiddleSize = n;
    }
    // Decimation in frequency: natural order in, bit-reversed order out.
    for (u32 half = n / 2, stride = 1; half >= 1; half /= 2, stride *= 2) {
        for (u32 group = 0; group < n; group += 2 * half) {
            Complex* a = x + group;
            Complex* b = a + half;
            for (u32 j = 0; j < half; ++j) {
                const Complex w = twiddle[j * stride];
                const Complex sum = {a[j].re + b[j].re, a[j].im + b[j].im};
                const Complex diff = {a[j].re - b[j].re, a[j].im - b[j].im};
                a[j] = sum;
                b[j] = {diff.re * w.re - diff.im * w.im, diff.re * w.im + diff.im * w.re};
            }
        }
    }
    thread_local std::vector<u32> reversed;
    if (reversed.size() != n) {
        reversed.assign(n, 0);
        for (u32 k = 1; k < n; ++k) reversed[k] = (reversed[k >> 1] >> 1) | ((k & 1u) << (bits - 1));
    }
    for (u32 k = 0; k + 1 < n / 2; ++k) {
        const Complex& v = x[reversed[k]];
        values[k] = std::min(1.0f, 2.5f * std::sqrt(v.re * v.re + v.im * v.im));
    }
    // The last entry of the caller's array has no bin of its own.
    values[n / 2 - 1] = 0.0f;
    return kXMixOk;
}

XMixResult XMixHeadGetWaveData(XMixDspUnit* head, s32 channels, float* values, s32 count, s32 which) {
    if (!values) return kXMixErrInvalidParam;
    XMixResult r = CheckHead(head, channels, which);
    if (r != kXMixOk) return r;
    float* ring = nullptr;
    u32 position = 0, length = 0;
    DspFilterHistoryGet(head, &ring, &position, &length);
    if (count < 0 || u32(count) > length || which >= head->historyStride) return kXMixErrInvalidParam;
    const u32 stride = u32(head->historyStride);
    for (u32 i = 0; i < u32(count); ++i) {
        const u32 at = (position + length - u32(count) + i) % length;
        values[i] = ring[size_t(at) * stride + u32(which)];
    }
    return kXMixOk;
}

XMixResult XMixHeadGetSpectrum(XMixDspUnit* head, s32 channels, float* values, s32 count, s32 which, s32 window) {
    if (!values) return kXMixErrInvalidParam;
    const s32 n = 2 * count;
    if (n < 128 || n > 16384 || (n & (n - 1))) return kXMixErrInvalidParam;
    XMixResult r = CheckHead(head, channels, which);
    if (r != kXMixOk) return r;
    float* ring = nullptr;
    u32 position = 0, length = 0;
    DspFilterHistoryGet(head, &ring, &position, &length);
    if (length < u32(n) || which >= head->historyStride) return kXMixErrInvalidParam;
    return XMixFftSpectrum(ring, (position + length - u32(n)) % length, length, values, u32(n), which,
                           head->historyStride, window);
}

XMixResult ChannelSoftwareGetWaveData(ChannelSoftware* c, float* values, s32 count, s32 which) {
    return XMixHeadGetWaveData(c->head, PlayedChannels(c), values, count, which);
}

XMixResult ChannelSoftwareGetSpectrum(ChannelSoftware* c, float* values, s32 count, s32 which, s32 window) {
    return XMixHeadGetSpectrum(c->head, PlayedChannels(c), values, count, which, window);
}
