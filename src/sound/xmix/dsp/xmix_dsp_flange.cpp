// "XMix Flange".

#include "sound/xmix/dsp/xmix_dsp_flange.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_delayline.h"

namespace {
// Mixes each enabled channel with a delayed copy of itself, read from a ring of 16-bit frames at a
// distance that a sine keeps sweeping. SetParameter derives the ring length from the depth and the
// phase step from the rate, while the shared delay-line helpers handle the buffer. Read carries
// position, phase and offset from one block to the next, so the sweep runs on across calls.
const char kSrc[] = "xmix_dsp_flange";
constexpr s32 kTypeFlange = 7;

DspFlange* Fields(DspState* state) {
    return DspEffectFields<DspFlange>(state);
}

XMixResult Reset(DspState* state) {
    return DspDelayLineReset(Fields(state));
}

XMixResult Create(DspState* state) {
    DspFlange* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    return DspDelayLineCreate(state, u, 40.0f, false, kSrc);
}

XMixResult Release(DspState* state) {
    return DspDelayLineRelease(Fields(state), kSrc);
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (DspEffectReadDone(state, in, out, length, channels, channels)) return kXMixOk;
    DspFlange* u = Fields(state);
    // Copying everything first lets the loop skip channels that are off or beyond the buffer, as
    // their output already holds the input.
    if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(channels));
    // Channels past those the buffer was made for pass through.
    const s32 held = std::min(channels, u->channels);
    if (!u->buffer || held <= 0) return kXMixOk;
    const DspEffectMask on(state);
    s16* s = u->buffer;
    const u32 n = u->length;
    const size_t stride = size_t(held);
    for (u32 i = 0; i < length; ++i) {
        const u32 whole = u32(u->offset);
        const float f = u->offset - float(whole);
        // Frames ahead of position are the oldest, so the delay is n - offset frames and shrinks
        // as offset grows. With n = 480 and offset 100.25, the tap takes 75% of the frame 380 back
        // and 25% of the one 379 back.
        const u32 r = (whole + u->position) % n;
        const float* x = in + size_t(i) * size_t(channels);
        float* y = out + size_t(i) * size_t(channels);
        s16* at = s + size_t(u->position) * stride;
        for (s32 c = 0; c < held; ++c) {
            if (!on[c]) continue;
            const float a = float(s[size_t(r) * stride + size_t(c)]);
            const float b = float(s[size_t(r + 1) * stride + size_t(c)]);
            const float v = x[c] * 32768.0f;
            // Stored only after both taps are read, because an offset below one frame reads this
            // very slot. An input of 1.0 scales to 32768 and is held at 32767.
            at[c] = v >= 32767.0f ? s16(32767) : v <= -32768.0f ? s16(-32768) : s16(v);
            y[c] = u->wet * (a / 32768.0f * (1.0f - f) + f * b / 32768.0f) + u->dry * x[c];
        }
        if (u->position == 0) {
            // Frame n mirrors frame 0, so the r + 1 tap needs no wrap when r is n - 1. The ring
            // therefore takes up n + 1 frames.
            for (s32 c = 0; c < held; ++c) s[size_t(n) * stride + size_t(c)] = s[c];
        }
        if (++u->position >= n) u->position = 0;
        const float sine = DspCosine(u->cosine, u->phase - 0.25f);
        // The sine plus one spans 0 to 2, so offset runs from 0 to (n - 1) * depth.
        u->offset = (sine + 1.0f) * float(n - 1) * u->depth * 0.5f;
        u->phase += u->increment;
        if (u->phase >= 1.0f) u->phase -= std::floor(u->phase);
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspFlange* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    const float depth = u->depth;
    DspEffectLock lock(state);
    lock.take();
    switch (index) {
    case 0: u->dry = value; break;
    case 1: u->wet = value; break;
    case 2: u->depth = value; break;
    case 3: u->rate = value; break;
    default: break;
    }
    if (u->depth != depth) {
        // Depth 1.0 at 48000 Hz gives 480 frames. Only a changed depth comes here, so moving the
        // mix or the rate keeps the history.
        u->length = std::max(u32(float(u->outputRate) * u->depth * 10.0f * 0.001f), 4u);
        Reset(state);
    }
    u->increment = u->outputRate > 0 ? u->rate / float(u->outputRate) : 0.0f;
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspFlange* u = Fields(state);
    if (!u || index < 0 || index > 3) return kXMixOk;
    const float values[] = {u->dry, u->wet, u->depth, u->rate};
    *value = values[index];
    if (index < 2) {
        DspEffectText(text, "%.1f", double(values[index] * 100.0f));
    } else {
        DspEffectText(text, "%.02f", double(values[index]));
    }
    return kXMixOk;
}

const DspParameterDescription kParameters[] = {
    {0.0f, 1.0f, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0.0f, 1.0f, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1.0f, 1.0f, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0.0f, 20.0f, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};
}  // namespace

DspDescription* XMixDspFlangeGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Flange", kTypeFlange, sizeof(DspFlange), kParameters,
                             {Create, Release, Reset, Read, SetParameter, GetParameter});
}
