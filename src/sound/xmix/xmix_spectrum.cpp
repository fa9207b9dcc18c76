// Spectrum analysis and wave data.

#include "sound/xmix/xmix_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/xmix/xmix_channel_software.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_fft.h"
#include "sound/xmix/xmix_soundi.h"

namespace {
// cos(i x 2 pi / 32768) for a quarter wave, built once per process.
const float* CosineTable() {
    // The first caller builds the table while other threads wait, as the language promises for a
    // local static. It is not changed afterwards, so the pointer can be read without a lock.
    static const std::vector<float> table = [] {
        std::vector<float> t(8192);
        for (s32 i = 0; i < 8192; ++i) t[size_t(i)] = float(std::cos(double(i) * 2.0 * M_PI / 32768.0));
        return t;
    }();
    return table.data();
}

// The cosine of i / 32768 of a turn, from the quarter wave.
inline float CosAt(s32 i) {
    const float* t = CosineTable();
    // Cosine is even, so the sign can go, and the mask wraps whole turns away. That is why Window
    // may pass 2 * at or 3 * at.
    i = (i < 0 ? -i : i) & 0x7FFF;
    // The top two bits pick the quarter; the others are mirrored or negated from the first. Half a
    // turn, i = 16384, gives -t[0] = -1.
    switch (i >> 13) {
    case 0: return t[i];
    case 1: return -t[16383 - i];
    case 2: return -t[i - 16384];
    default: return t[32767 - i];
    }
}

// The window of sample i of n; cosines of i / n turns are exact table entries.
float Window(s32 window, u32 i, u32 n) {
    // Scales the position to table steps: sample 512 of 1024 becomes 16384, half a turn, where
    // window 3 peaks at 0.5 * (1 + 1) = 1.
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
    // A head unit gets its history ring on the first query, so that query can also fail with the
    // allocation's result.
    if (!head->history) return DspFilterHistoryAlloc(head, kXMixDspHistoryFrames);
    return kXMixOk;
}

s32 PlayedChannels(const ChannelSoftware* c) {
    // A sound takes precedence over a DSP. The 0 for neither makes CheckHead answer
    // kXMixErrInvalidHandle.
    if (c->sound) return c->sound->channels;
    return c->playedDsp ? c->playedDsp->channels : 0;
}
}  // namespace

float XMixFftCos(float x) {
    return CosAt(s32(x * 32768.0f));
}

XMixResult XMixFftSpectrum(const float* ring, u32 start, u32 ringLength, float* values, u32 n, s32 channel,
                           s32 stride, s32 window) {
    // The ring must hold at least n frames, otherwise the wrapping read below would take some
    // frames twice.
    if (!ring || !values || n < 4 || n > (1u << kXMixFftMaxLog2) || (n & (n - 1)) || ringLength < n || channel < 0 ||
        channel >= stride) {
        return kXMixErrInvalidParam;
    }
    // Windowed samples, the transform's scratch and its bins, grown once to
    // the largest size asked for.
    thread_local std::vector<float> work;
    // The buffer is split into three runs of n floats: input, bins and scratch. Resizing can move
    // it, so the pointers are taken afterwards.
    if (work.size() < 3 * size_t(n)) work.resize(3 * size_t(n));
    float* x = work.data();
    float* bins = x + n;
    // The window with its 1/n, kept while the caller asks for the same.
    thread_local std::vector<float> shape;
    thread_local s32 shapeWindow = -1;
    // The size must match exactly, not just suffice, because both the window's shape and its 1/n
    // factor depend on n.
    if (shapeWindow != window || shape.size() != n) {
        shape.resize(n);
        for (u32 i = 0; i < n; ++i) shape[i] = Window(window, i, n) / float(n);
        shapeWindow = window;
    }
    const float* from = ring + channel;
    // The position counts frames, not floats, and wraps at the end of the ring; the stride then
    // steps over the other channels.
    for (u32 i = 0, at = start % ringLength; i < n; ++i, ++at) {
        if (at == ringLength) at = 0;
        x[i] = shape[i] * from[size_t(at) * size_t(stride)];
    }
    u32 bits = 0;
    while ((1u << bits) < n) ++bits;
    XMixFftReal(x, bits, bins, x + 2 * size_t(n));
    // Every sample's imaginary part starts at 1e-8: that constant lands in
    // bin 0 alone.
    bins[1] += float(n) * 0.00000001f;
    // For n = 128 this fills values[0] to values[62].
    for (u32 k = 0; k + 1 < n / 2; ++k) {
        const float re = bins[2 * k], im = bins[2 * k + 1];
        values[k] = std::min(1.0f, 2.5f * std::sqrt(re * re + im * im));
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
    // The ring's own stride is tested as well, since the channel count checked before belongs to
    // the sound or DSP, not to the ring.
    if (count < 0 || u32(count) > length || which >= head->historyStride) return kXMixErrInvalidParam;
    const u32 stride = u32(head->historyStride);
    for (u32 i = 0; i < u32(count); ++i) {
        // The position is one past the newest frame. Adding the length first keeps the unsigned
        // sum from going below 0: position 10, length 100 and count 30 start at frame 80.
        const u32 at = (position + length - u32(count) + i) % length;
        values[i] = ring[size_t(at) * stride + u32(which)];
    }
    return kXMixOk;
}

XMixResult XMixHeadGetSpectrum(XMixDspUnit* head, s32 channels, float* values, s32 count, s32 which, s32 window) {
    if (!values) return kXMixErrInvalidParam;
    // A transform of n samples serves n / 2 values, so counts from 64 to 8192 that are powers of
    // two pass. This is tested before CheckHead, so a bad count does not allocate a history.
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
    // A null head is passed on as it is; CheckHead turns it into kXMixErrNotInitialisedFeature.
    return XMixHeadGetWaveData(c->head, PlayedChannels(c), values, count, which);
}

XMixResult ChannelSoftwareGetSpectrum(ChannelSoftware* c, float* values, s32 count, s32 which, s32 window) {
    return XMixHeadGetSpectrum(c->head, PlayedChannels(c), values, count, which, window);
}
