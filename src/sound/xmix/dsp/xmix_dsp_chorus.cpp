// "XMix Chorus".

#include "sound/xmix/dsp/xmix_dsp_chorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_delayline.h"

namespace {
// Mixes the input with three moving taps of a 16-bit ring and writes input plus feedback back into
// the ring. Create and Release hand the buffer to the shared delay line helpers, SetParameter
// derives the ring length and oscillator step, and Read does the sound work. Position, phase and
// tap offsets live in DspChorus, so the movement carries on from one block to the next.
const char kSrc[] = "xmix_dsp_chorus";
constexpr s32 kTypeChorus = 12;
constexpr float kFromShort = 0.000030518509f;

DspChorus* Fields(DspState* state) {
    return DspEffectFields<DspChorus>(state);
}

XMixResult Reset(DspState* state) {
    return DspDelayLineReset(Fields(state));
}

XMixResult Create(DspState* state) {
    DspChorus* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    // With every bit set, the first Read clears the history of just those channels whose mask bit
    // is off.
    u->lastMask = 0xFFFF;
    return DspDelayLineCreate(state, u, 200.0f, true, kSrc);
}

XMixResult Release(DspState* state) {
    return DspDelayLineRelease(Fields(state), kSrc);
}

// Interpolates between a frame and the one after it. frame may be the last of the ring, so frame +
// 1 can be the guard frame.
inline float Tap(const s16* s, u32 frame, float f, s32 stride, s32 c) {
    return float(s[size_t(frame) * size_t(stride) + size_t(c)]) * (1.0f - f) +
           f * float(s[size_t(frame + 1) * size_t(stride) + size_t(c)]);
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (!in) return kXMixOk;
    DspChorus* u = Fields(state);
    // Channels past those the buffer was made for pass through.
    const s32 held = std::min(channels, u->channels);
    const u16 mask = state->speakerMask;
    if (u->buffer) {
        // A channel switched on or off since the last call loses its history, so old sound does
        // not return with it. k runs up to and including length to clear the guard frame too. This
        // comes before the early return below, so a mask change is handled there as well.
        for (s32 c = 0; c < held && c < 16; ++c) {
            if (!(((mask ^ u->lastMask) >> c) & 1)) continue;
            for (u32 k = 0; k <= u->length; ++k) u->buffer[size_t(k) * size_t(held) + size_t(c)] = 0;
        }
    }
    u->lastMask = mask;
    if (DspEffectReadDone(state, in, out, length, channels, channels)) return kXMixOk;
    // Copying first gives the masked channels and those past held their output; the loop then
    // overwrites the rest.
    if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(channels));
    if (!u->buffer || held <= 0) return kXMixOk;
    const DspEffectMask on(state);
    s16* s = u->buffer;
    const u32 n = u->length;
    const float h = float(n / 2);
    const float g = u->depth * 0.5f;
    for (u32 i = 0; i < length; ++i) {
        u32 r[3];
        float f[3];
        for (s32 t = 0; t < 3; ++t) {
            const u32 whole = u32(u->offset[t]);
            f[t] = u->offset[t] - float(whole);
            // The slot at position holds the oldest frame and is not yet overwritten, so an offset
            // reads a frame that is n - offset frames old.
            r[t] = (whole + u->position) % n;
        }
        const float* x = in + size_t(i) * size_t(channels);
        float* y = out + size_t(i) * size_t(channels);
        s16* at = s + size_t(u->position) * size_t(held);
        for (s32 c = 0; c < held; ++c) {
            if (!on[c]) continue;
            // The sum is in 16-bit units, so x is scaled up here and w scaled down for the output.
            // The feedback takes this whole sum, dry part included. y is written last because in
            // and out may be the same buffer and x is still needed for a.
            const float w = u->wet[0] * Tap(s, r[0], f[0], held, c) + u->dry * x[c] * 32768.0f +
                            u->wet[1] * Tap(s, r[1], f[1], held, c) + u->wet[2] * Tap(s, r[2], f[2], held, c);
            const float a = u->feedback * w + x[c] * 32767.0f;
            // Clamped before the cast, as a value outside the range of s16 cannot be converted
            // reliably.
            at[c] = a >= 32767.0f ? s16(32767) : a <= -32768.0f ? s16(-32768) : s16(a);
            y[c] = w * kFromShort;
        }
        // The guard frame past the end mirrors frame 0 for the interpolation.
        if (u->position == 0) {
            for (s32 c = 0; c < held; ++c) {
                if (on[c]) s[size_t(n) * size_t(held) + size_t(c)] = s[c];
            }
        }
        if (++u->position >= n) u->position = 0;
        const float sine = DspCosine(u->cosine, u->phase - 0.25f);
        const float cosine = DspCosine(u->cosine, u->phase);
        const float third = DspCosine(u->cosine, u->phase + 0.25f);
        // The offset swings between h and h + n * depth. At 40 ms, 48000 Hz and a depth of 0.03, n
        // is 3840 and the offset runs from 1920 to 2035.2, so the delay moves between 40 and 37.6
        // ms.
        u->offset[0] = h + float(n) * g * (sine + 1.0f);
        u->offset[1] = h + float(n) * g * (cosine + 1.0f);
        u->offset[2] = h + float(n) * g * (third + 1.0f);
        u->phase += u->increment;
        if (u->phase >= 1.0f) u->phase -= std::floor(u->phase);
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspChorus* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    const float delay = u->delay;
    // Held until return, so the length and the reset that follows it change under one lock.
    DspEffectLock lock(state);
    lock.take();
    switch (index) {
    case 0: u->dry = value; break;
    case 1:
    case 2:
    case 3: u->wet[index - 1] = value; break;
    case 4: u->delay = value; break;
    case 5: u->rate = value; break;
    case 6: u->depth = value; break;
    case 7: u->feedback = value; break;
    default: break;
    }
    if (u->delay != delay) {
        // Halving happens before doubling, so the length is always even, and at least 4 frames.
        // The ring is twice the delay because the taps start from its middle.
        u->length = std::max(2 * u32(u->delay * float(u->outputRate) * 0.001f), 4u);
        Reset(state);
    }
    u->increment = u->outputRate > 0 ? u->rate / float(u->outputRate) : 0.0f;
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspChorus* u = Fields(state);
    // An unknown index returns success and leaves value and text untouched.
    if (!u || index < 0 || index > 7) return kXMixOk;
    const float values[] = {u->dry, u->wet[0], u->wet[1], u->wet[2], u->delay, u->rate, u->depth, u->feedback};
    *value = values[index];
    DspEffectText(text, "%.02f", double(values[index]));
    return kXMixOk;
}

// The order has to match the index cases in SetParameter and the values array in GetParameter.
const DspParameterDescription kParameters[] = {
    {0.0f, 1.0f, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 100.0f, 40.0f, "Delay", "ms", "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms."},
    {0.0f, 20.0f, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0.0f, 1.0f, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0.0f, 1.0f, 0.0f, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  "
     "Default = 0.0."},
};
}  // namespace

DspDescription* XMixDspChorusGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Chorus", kTypeChorus, sizeof(DspChorus), kParameters,
                             {Create, Release, Reset, Read, SetParameter, GetParameter});
}
