// "XMix Compressor".

#include "sound/xmix/dsp/xmix_dsp_compressor.h"

#include <cmath>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"

namespace {
// Turns down sound above a threshold, using one gain for all active channels so that their balance
// stays the same. Read tracks a peak envelope per channel, smooths the loudest one into a gain and
// divides by it. SetParameter turns decibels and milliseconds into the linear factors Read uses,
// and Create applies the defaults before it clears the running state.
constexpr s32 kTypeCompressor = 17;

DspCompressor* Fields(DspState* state) {
    return DspEffectFields<DspCompressor>(state);
}

XMixResult Create(DspState* state) {
    DspCompressor* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    XMixResult r = DspEffectApplyDefaults(state);
    if (r != kXMixOk) return r;
    std::memset(u->envelope, 0, sizeof(u->envelope));
    u->gain = 1.0f;
    return kXMixOk;
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (DspEffectReadDone(state, in, out, length, channels, channels)) return kXMixOk;
    DspCompressor* u = Fields(state);
    // The envelope holds 16 channels, as many as the mask: the others are
    // copied and not measured.
    static_assert(kDspCompressorChannels == 16);
    const DspEffectMask on(state);
    const size_t stride = size_t(channels);
    for (u32 i = 0; i < length; ++i) {
        const float* x = in + size_t(i) * stride;
        float* y = out + size_t(i) * stride;
        float level = 0.0f;
        for (s32 c = 0; c < channels; ++c) {
            if (!on[c]) continue;
            float& e = u->envelope[c];
            // The envelope falls by a fixed step and jumps up to any higher peak, so it never ends
            // a frame below the current sample and cannot go negative.
            e -= u->fall;
            if (std::fabs(x[c]) > e) e = std::fabs(x[c]);
            if (e > level) level = e;
        }
        level /= u->threshold;
        const float k = level > 1.0f ? u->attackCoefficient : u->releaseCoefficient;
        // gain moves towards level by a share of 1 - k per frame. It follows levels below 1 too,
        // so after a quiet passage it must first climb past 1 before anything is turned down.
        u->gain = level + k * (u->gain - level);
        for (s32 c = 0; c < channels; ++c) {
            if (!on[c]) {
                y[c] = x[c];
            } else if (u->gain <= 1.0f) {
                y[c] = u->makeUp * x[c];
            } else {
                // A steady peak of 0.5 with a threshold of 0.1 brings the gain to 5, and the
                // output peak to 0.1 before make-up: the excess is removed entirely.
                y[c] = u->makeUp * x[c] / u->gain;
            }
        }
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspCompressor* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    s32 rate = 0;
    XMixResult r = DspEffectSoftwareFormat(state, &rate, nullptr, nullptr);
    if (r != kXMixOk) return r;
    const float fs = float(rate);
    // Refreshed on every call, whatever the index. The envelope drops by 10 per second, so full
    // scale reaches 0 in 0.1 s, or 4800 frames at 48000 Hz.
    u->fall = 10.0f / fs;
    // Decibels divided by 20, for the two decibel cases; -20 dB becomes 10^-1 = 0.1.
    const float c = value * 0.05f;
    switch (index) {
    case 0:
        u->thresholdDb = value;
        u->threshold = std::pow(10.0f, c);
        break;
    case 1:
        u->attack = value;
        // After value milliseconds about 37% of the distance is left. At 50 ms and 48000 Hz the
        // coefficient is about 0.99958.
        u->attackCoefficient = std::exp(-1000.0f / (value * fs));
        break;
    case 2:
        u->release = value;
        u->releaseCoefficient = std::exp(-1000.0f / (value * fs));
        break;
    case 3:
        u->makeUpDb = value;
        u->makeUp = std::pow(10.0f, c);
        break;
    default:
        break;
    }
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspCompressor* u = Fields(state);
    if (!u || index < 0 || index > 3) return kXMixOk;
    // Reports the settings as they were given, not the factors derived from them.
    const float values[] = {u->thresholdDb, u->attack, u->release, u->makeUpDb};
    *value = values[index];
    DspEffectText(text, "%.02f", double(values[index]));
    return kXMixOk;
}

const DspParameterDescription kParameters[] = {
    {-60.0f, 0.0f, 0.0f, "Threshold", "dB", "Compressor threshold [-60dB, 0dB]  Default = 0dB."},
    {10.0f, 200.0f, 50.0f, "Attack", "ms", "Compressor attack time. [10ms,200ms]  Default = 50ms."},
    {20.0f, 1000.0f, 50.0f, "Release", "ms", "Compressor release time. [10ms,1000ms]  Default = 50ms."},
    {0.0f, 30.0f, 0.0f, "Make up gain", "dB", "Compressor make up gain [0dB, 30dB]  Default = 0dB."},
};
}  // namespace

DspDescription* XMixDspCompressorGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Compressor", kTypeCompressor, sizeof(DspCompressor), kParameters,
                             {Create, nullptr, nullptr, Read, SetParameter, GetParameter});
}
