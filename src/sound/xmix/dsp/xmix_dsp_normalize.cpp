// "XMix Normalize".

#include "sound/xmix/dsp/xmix_dsp_normalize.h"

#include <algorithm>
#include <cmath>

#include "sound/xmix/dsp/xmix_dsp_effect.h"

namespace {
// Scales all enabled channels by one shared gain, the inverse of a remembered peak. Read lets the
// peak sink a little each frame and lifts it at once when a louder sample arrives, so gain grows
// slowly and drops immediately. SetParameter turns the fade time into that step per frame, using
// the rate Create stored.
constexpr s32 kTypeNormalize = 9;

DspNormalize* Fields(DspState* state) {
    return DspEffectFields<DspNormalize>(state);
}

XMixResult Create(DspState* state) {
    DspNormalize* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    // A peak of full scale starts the gain near 1, so the boost has to build up.
    u->peak = 1.0f;
    // The rate must be known before the defaults are applied, since SetParameter divides by it.
    XMixResult r = DspEffectSoftwareFormat(state, &u->rate, nullptr, nullptr);
    if (r != kXMixOk) return r;
    return DspEffectApplyDefaults(state);
}

XMixResult Reset(DspState* state) {
    DspNormalize* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    u->peak = 1.0f;
    return kXMixOk;
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (DspEffectReadDone(state, in, out, length, channels, channels)) return kXMixOk;
    DspNormalize* u = Fields(state);
    const DspEffectMask on(state);
    const size_t stride = size_t(channels);
    for (u32 i = 0; i < length; ++i) {
        const float* x = in + size_t(i) * stride;
        float* y = out + size_t(i) * stride;
        // The threshold is the lowest the peak can sink, which caps the gain at 1 / threshold: 0.1
        // allows 10 times, even with a maximum of 20.
        u->peak = std::max(u->peak - u->fall, u->threshold);
        for (s32 c = 0; c < channels; ++c) {
            if (on[c] && std::fabs(x[c]) > u->peak) u->peak = std::fabs(x[c]);
        }
        // The peak already covers this frame's enabled samples, so none of them leaves above full
        // scale. A threshold of 0 can bring the peak to 0 in silence; the division then gives
        // infinity and the maximum is used.
        const float gain = std::min(u->maximum, 1.0f / u->peak);
        for (s32 c = 0; c < channels; ++c) y[c] = on[c] ? x[c] * gain : x[c];
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspNormalize* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    if (index == 0) u->fade = value;
    if (index == 1) u->threshold = value;
    if (index == 2) u->maximum = value;
    // A fade of 5000 ms at 48000 Hz gives 1 / 240000 per frame, so falling from 1.0 to 0.1 takes
    // 216000 frames, or 4.5 seconds. A fade of 0 drops a full-scale peak to the threshold in one
    // frame.
    u->fall = u->fade != 0.0f ? 1.0f / (u->fade * float(u->rate) * 0.001f) : 1.0f;
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspNormalize* u = Fields(state);
    if (!u || index < 0 || index > 2) return kXMixOk;
    const float values[] = {u->fade, u->threshold, u->maximum};
    *value = values[index];
    DspEffectText(text, "%.02f", double(values[index]));
    return kXMixOk;
}

const DspParameterDescription kParameters[] = {
    {0.0f, 20000.0f, 5000.0f, "Fade in time", "seconds",
     "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0."},
    {0.0f, 1.0f, 0.1f, "Lowest volume", "",
     "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop amplification of "
     "very quiet signals."},
    {0.0f, 100000.0f, 20.0f, "Maximum amp", "x",
     "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher values allow "
     "more boost."},
};
}  // namespace

DspDescription* XMixDspNormalizeGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Normalize", kTypeNormalize, sizeof(DspNormalize), kParameters,
                             {Create, XMixDspNoOp, Reset, Read, SetParameter, GetParameter});
}
