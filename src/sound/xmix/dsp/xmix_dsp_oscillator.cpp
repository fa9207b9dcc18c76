// "XMix Oscillator".

#include "sound/xmix/dsp/xmix_dsp_oscillator.h"

#include <cmath>

#include "sound/xmix/dsp/xmix_dsp_effect.h"

namespace {
// Generates a mono tone or noise; the input is only tested for null and its samples are not used.
// SetParameter turns the frequency into a step in turns per frame, and Read advances the running
// phase by it, so a wave continues smoothly from block to block. The phase field is in radians for
// the sine, in turns for the square and saws, and is the output level itself for the triangle.
constexpr s32 kTypeOscillator = 2;
constexpr float kTwoPi = 6.2831855f;
constexpr u32 kNoiseSeed = 1;
const char* const kWaveforms[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

DspOscillator* Fields(DspState* state) {
    return DspEffectFields<DspOscillator>(state);
}

// 15 random bits; each unit has its own sequence, so other users of a shared
// generator never change a unit's noise.
inline u32 NextNoise(u32* state) {
    *state = *state * 214013u + 2531011u;
    // The upper bits are taken because the low bits of such a generator repeat quickly. From seed
    // 1 the state becomes 2745024, which yields 41.
    return (*state >> 16) & 0x7FFF;
}

// Steps the phase past its wrap; a step of a turn or more (a frequency at or
// above the rate) is brought back by whole turns. Answers the turns passed.
inline u32 Wrap(float* phase, float turn, float increment) {
    if (*phase < turn) return 0;
    if (increment < 1.0f) {
        *phase -= turn;
        return 1;
    }
    // With a step of 2.5 turns, a phase of 0.25 reaches 2.75; this leaves 0.75 and returns 2.
    const float turns = std::floor(*phase / turn);
    *phase -= turns * turn;
    // Rounding in the subtraction can land just outside the range, so the phase restarts at 0.
    if (*phase < 0.0f || *phase >= turn) *phase = 0.0f;
    return u32(turns);
}

XMixResult Create(DspState* state) {
    DspOscillator* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    u->noise = kNoiseSeed;
    return DspEffectApplyDefaults(state);
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32, s32) {
    if (!in) return kXMixOk;
    DspOscillator* u = Fields(state);
    const float i = u->increment;
    switch (u->waveform) {
    case 0:
        for (u32 n = 0; n < length; ++n) {
            out[n] = std::sin(u->phase);
            u->phase += i * kTwoPi;
            // The step is passed in turns, not radians, because Wrap compares it with 1.
            Wrap(&u->phase, kTwoPi, i);
        }
        break;
    case 1:
        for (u32 n = 0; n < length; ++n) {
            out[n] = float(u->direction);
            u->phase += i;
            // Each turn passed flips the sign, so an even number leaves it as it was.
            if (Wrap(&u->phase, 1.0f, i) & 1) u->direction = -u->direction;
        }
        break;
    case 2:
    case 3: {
        const bool up = u->waveform == 2;
        for (u32 n = 0; n < length; ++n) {
            out[n] = up ? 2.0f * u->phase - 1.0f : 1.0f - 2.0f * u->phase;
            u->phase += i;
            Wrap(&u->phase, 1.0f, i);
        }
        break;
    }
    case 4:
        for (u32 n = 0; n < length; ++n) {
            out[n] = u->phase;
            const float c = u->phase + float(u->direction) * i * 2.0f;
            // A step that would pass the limit is dropped and only the direction turns, so the
            // level holds for a frame: with i = 0.25 it goes 0, 0.5, 1, 1, 0.5.
            if (c > 1.0f || c < -1.0f) {
                u->direction = -u->direction;
            } else {
                u->phase = c;
            }
        }
        break;
    case 5:
        // The factor is 1 / 16384, mapping 0 to -1 and 32767 to just under 1.
        for (u32 n = 0; n < length; ++n) out[n] = float(NextNoise(&u->noise) % 32768) * 0.00006103515625f - 1.0f;
        break;
    default:
        break;
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspOscillator* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    if (index == 0) u->waveform = s32(value);
    if (index == 1) u->frequency = value;
    // Create doesn't set the direction, so the square and triangle rely on the defaults passing
    // through here.
    u->direction = 1;
    s32 rate = 0;
    XMixResult r = DspEffectSoftwareFormat(state, &rate, nullptr, nullptr);
    if (r != kXMixOk) return r;
    u->increment = u->frequency / float(rate);
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspOscillator* u = Fields(state);
    if (!u) return kXMixOk;
    if (index == 0) {
        *value = float(u->waveform);
        // The range check protects the name table; the number is returned either way.
        if (u->waveform >= 0 && u->waveform <= 5) DspEffectText(text, "%s", kWaveforms[u->waveform]);
    } else if (index == 1) {
        *value = u->frequency;
        DspEffectText(text, "%.02f", double(u->frequency));
    }
    return kXMixOk;
}

const DspParameterDescription kParameters[] = {
    {0.0f, 5.0f, 0.0f, "Oscillator type", "", "Select a waveform type"},
    {1.0f, 22000.0f, 220.0f, "Frequency", "hz",
     "Playback frequency of tone, for example music note A above middle C is 440.0."},
};
}  // namespace

DspDescription* XMixDspOscillatorGetDescription() {
    static DspDescription d;
    DspEffectDescribe(d, "XMix Oscillator", kTypeOscillator, sizeof(DspOscillator), kParameters,
                      {Create, XMixDspNoOp, nullptr, Read, SetParameter, GetParameter});
    // Read writes one sample per frame with no channel stride, so the output has to be mono.
    d.channels = 1;
    return &d;
}
