// Filter units. Every recursion adds a tiny offset to its input against
// denormals; the offset changes sign after every frame.

#include "sound/xmix/dsp/xmix_dsp_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"

namespace {
// The speaker mask has 16 bits, so no channel past this count can be enabled and none needs a
// history.
constexpr s32 kHistoryChannels = 16;
constexpr double kPi = 3.14159265358979323846;

// Cutoffs at or past half the output rate make the lowpass designs unstable;
// they are held this far below it, as the highpass holds its own.
float BelowNyquist(float cutoff, float rate, float margin) {
    // At 44100 Hz with a margin of 10 the limit is 22040, so 22000 passes; at 32000 Hz it is held
    // to 15990.
    return std::min(cutoff, rate * 0.5f - margin);
}

// Runs step(channel, input) over every enabled channel below 16, frame by
// frame; the other channels are copied. The offset is per unit (a shared one
// would be written by every mixer thread at once).
template <typename Step>
void FilterFrames(DspState* state, const float* in, float* out, u32 length, s32 channels, float& offset, Step step) {
    // The channel count must not exceed the size of this array. The mask is looked up once, so it
    // holds for the whole read.
    bool on[kXMixMaxMatrixChannels] = {};
    for (s32 c = 0; c < channels; ++c) on[c] = c < kHistoryChannels && DspEffectChannelOn(state, c);
    for (u32 i = 0; i < length; ++i) {
        const float* x = in + size_t(i) * size_t(channels);
        float* y = out + size_t(i) * size_t(channels);
        // The input is read before the output is written, so in and out may be the same buffer.
        // Copied channels do not get the offset.
        for (s32 c = 0; c < channels; ++c) y[c] = on[c] ? step(c, x[c] + offset) : x[c];
        // Held by reference in the unit, so the alternation goes on across reads.
        offset = -offset;
    }
}

void FormatValue(float value, char* text) {
    if (text) std::snprintf(text, 32, "%.02f", double(value));
}

// Every filter keeps targets it has not yet used; read picks them up.
template <typename T>
T* Fields(DspState* state) {
    return DspEffectFields<T>(state);
}

// The filters of a cutoff (parameter 0) and a resonance (parameter 1).
template <typename T>
bool TargetsChanged(const T* f) {
    // An exact comparison is enough, since the current values are plain copies of the targets; any
    // set that changes a value triggers one retune in the next read.
    return f->targetCutoff != f->cutoff || f->targetResonance != f->resonance;
}

template <typename T>
void TakeTargets(T* f) {
    f->cutoff = f->targetCutoff;
    f->resonance = f->targetResonance;
}

// Create's end: the defaults as targets, taken at once, from a silent history.
template <typename T, typename History>
XMixResult StartAtDefaults(DspState* state, T* f, History& history, void (*tune)(DspState*, T*)) {
    // This goes through the unit's parameter setter, which fills only the targets; the current
    // values follow below.
    XMixResult r = DspEffectApplyDefaults(state);
    if (r != kXMixOk) return r;
    // History is a reference to the array, so sizeof covers all channels; a pointer parameter
    // would clear only a few bytes.
    std::memset(history, 0, sizeof(history));
    TakeTargets(f);
    // Tuned here because the targets now equal the current values, and the first read would see no
    // change to act on.
    tune(state, f);
    return kXMixOk;
}

// Only targets are stored, and the read that picks them up also recalculates, so the coefficients
// do not change in the middle of a block. An unknown index is ignored and still returns ok.
template <typename T>
XMixResult CutoffResonanceSet(DspState* state, s32 index, float value) {
    T* f = Fields<T>(state);
    if (!f) return kXMixErrInvalidParam;
    if (index == 0) f->targetCutoff = value;
    if (index == 1) f->targetResonance = value;
    return kXMixOk;
}

// Reports the targets, so a value just set can be read back before any audio has passed. An
// unknown index leaves value and text untouched.
template <typename T>
XMixResult CutoffResonanceGet(DspState* state, s32 index, float* value, char* text) {
    T* f = Fields<T>(state);
    if (!f || (index != 0 && index != 1)) return kXMixOk;
    const float v = index == 0 ? f->targetCutoff : f->targetResonance;
    if (value) *value = v;
    FormatValue(v, text);
    return kXMixOk;
}

// ---- "XMix Lowpass": two biquad sections by the bilinear transform.

struct Lowpass {
    // The target members are written by the parameter setter; the plain ones are what the present
    // coefficients were made from.
    float resonance, targetResonance, cutoff, targetCutoff;
    // The gains of the last tuning, kept to measure how far the next one moves.
    float sectionGain[2];
    // By channel, then section, then the two latest internal values, newest first.
    float history[kHistoryChannels][2][2];
    float gain;
    // For each section two feedback factors, then two feed-forward factors.
    float coefficients[2][4];
    // For each section the analogue numerator a0, a1, a2, then the denominator b0, b1, b2, in
    // rising powers of s, for a cutoff of 1.
    float prototype[2][6];
    float offset;
};

// Scales both analogue sections to the cutoff, turns them into digital ones and then adapts the
// running history to the new gains.
void LowpassCoefficients(DspState* state, Lowpass* f) {
    // Below 1 the previous coefficients stay in force.
    if (f->resonance < 1.0f) return;
    float rate = 44100.0f;
    DspEffectOutputRate(state, &rate);
    const double fs = rate;
    const double cutoff = BelowNyquist(f->cutoff, rate, 10.0f);
    const double pi = 4.0 * std::atan(1.0);
    double k = 1.0;
    float gains[2];
    for (s32 s = 0; s < 2; ++s) {
        double a0 = f->prototype[s][0], a1 = f->prototype[s][1], a2 = f->prototype[s][2];
        // Resonance divides the damping term of both sections: the larger it is, the sharper the
        // peak at the cutoff.
        double b0 = f->prototype[s][3], b1 = f->prototype[s][4] / f->resonance, b2 = f->prototype[s][5];
        // The bilinear transform squeezes high frequencies together, so the analogue cutoff is
        // raised beforehand to land in the right place. For 5000 Hz at 44100 Hz this gives about
        // 32800 rad/s instead of 31416.
        const double wp = 2.0 * fs * std::tan(pi * cutoff / fs);
        // Dividing the s term by wp and the s squared term by its square moves the prototype's
        // cutoff from 1 to wp.
        a2 /= wp * wp;
        b2 /= wp * wp;
        a1 /= wp;
        b1 /= wp;
        // The leading terms after replacing s by 2fs(1 - 1/z) / (1 + 1/z). The factors below are
        // divided by them, so both polynomials start with 1, and their quotient goes into the
        // gain.
        const double ad = 4.0 * a2 * fs * fs + 2.0 * a1 * fs + a0;
        const double bd = 4.0 * b2 * fs * fs + 2.0 * b1 * fs + b0;
        k *= ad / bd;
        f->coefficients[s][0] = float((2.0 * b0 - 8.0 * b2 * fs * fs) / bd);
        f->coefficients[s][1] = float((4.0 * b2 * fs * fs - 2.0 * b1 * fs + b0) / bd);
        // With this prototype's numerator of 1, 0, 0, ad is 1 and the feed-forward factors become
        // 2 and 1.
        f->coefficients[s][2] = float((2.0 * a0 - 8.0 * a2 * fs * fs) / ad);
        f->coefficients[s][3] = float((4.0 * a2 * fs * fs - 2.0 * a1 * fs + a0) / ad);
        gains[s] = float(ad / bd);
    }
    // The first section's state holds the input scaled by the second
    // section's gain: rescaled, it keeps the output continuous for small
    // steps. A state made for a far other cutoff would ring without bound in
    // the new sections, so a large step starts from silence.
    if (f->sectionGain[1] != 0.0f && gains[1] != f->sectionGain[1]) {
        const float ratio = gains[1] / f->sectionGain[1];
        // A former gain of 0 yields 0 here, which counts as a large step and clears the history.
        const float first = f->sectionGain[0] != 0.0f ? gains[0] / f->sectionGain[0] : 0.0f;
        // Large means that either section's gain more than doubled or fell below half. At low
        // cutoffs the gain grows roughly with the square of the cutoff, so doubling the cutoff
        // there is about a factor of 4 and clears.
        const bool large = ratio > 2.0f || ratio < 0.5f || first > 2.0f || first < 0.5f;
        for (auto& channel : f->history) {
            if (large) {
                std::memset(channel, 0, sizeof(channel));
                continue;
            }
            // Both stored values take the same factor, so their relation, and with it the phase of
            // the section, is kept.
            channel[0][0] *= ratio;
            channel[0][1] *= ratio;
        }
    }
    f->sectionGain[0] = gains[0];
    f->sectionGain[1] = gains[1];
    f->gain = float(k);
}

XMixResult LowpassCreate(DspState* state) {
    Lowpass* f = Fields<Lowpass>(state);
    if (!f) return kXMixErrInvalidParam;
    // The two sections differ only in their damping term b1.
    const float prototype[2][6] = {{1, 0, 0, 1, 0.765367f, 1}, {1, 0, 0, 1, 1.847759f, 1}};
    std::memcpy(f->prototype, prototype, sizeof(prototype));
    // Gives the first tuning a gain to compare with; the history is already silent then, so
    // neither rescaling nor clearing can be heard.
    f->sectionGain[0] = f->sectionGain[1] = 1.0f;
    f->offset = 1e-20f;
    return StartAtDefaults(state, f, f->history, LowpassCoefficients);
}

XMixResult LowpassRead(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32) {
    if (DspEffectReadDone(state, in, out, length, inChannels, inChannels)) return kXMixOk;
    Lowpass* f = Fields<Lowpass>(state);
    if (TargetsChanged(f)) {
        // Taken before tuning, because the coefficient function works from the current values and
        // not from the targets.
        TakeTargets(f);
        LowpassCoefficients(state, f);
    }
    // The gains of both sections are applied once, at the input.
    const float g = f->gain;
    const float(*c)[4] = f->coefficients;
    FilterFrames(state, in, out, length, inChannels, f->offset, [&](s32 ch, float x) {
        float v = x * g;
        for (s32 s = 0; s < 2; ++s) {
            float* h = f->history[ch][s];
            // The feedback half makes the new internal value, the feed-forward half makes the
            // output from it and the two older ones. The history holds n, not the output, and the
            // result feeds the second section.
            const float n = v - h[0] * c[s][0] - h[1] * c[s][1];
            v = n + h[0] * c[s][2] + h[1] * c[s][3];
            // The older value is moved before the newer is overwritten; the other order would
            // leave the same value in both.
            h[1] = h[0];
            h[0] = n;
        }
        return v;
    });
    return kXMixOk;
}

// ---- "XMix IT Lowpass".

struct ItLowpass {
    float resonance, targetResonance, cutoff, targetCutoff;
    // The last two outputs of each channel, newest first.
    float history[kHistoryChannels][2];
    float fg, fb0, fb1;
    float offset;
};

// The three factors of y = fg * x + fb0 * y1 + fb1 * y2. As calculated they add up to 1, since 1 +
// (d + 2e) - e equals the divisor, so a constant input passes at its own level.
void ItLowpassCoefficients(DspState* state, ItLowpass* f) {
    float rate = 44100.0f;
    DspEffectOutputRate(state, &rate);
    const float cutoff = BelowNyquist(f->cutoff, rate, 10.0f);
    const double w = double(cutoff) * 6.2831855 / double(rate);
    // A higher resonance means less damping: 1 gives about 0.98 and 127 about 0.064.
    const double dmpfac = std::pow(10.0, double(f->resonance) * 0.1875 * -0.05);
    double d = std::min((1.0 - 2.0 * dmpfac) * w, 2.0);
    d = (2.0 * dmpfac - d) / w;
    const double e = (1.0 / w) * (1.0 / w);
    f->fg = float(1.0 / (1.0 + d + e));
    f->fb0 = float((d + 2.0 * e) / (1.0 + d + e));
    f->fb1 = float(-e / (1.0 + d + e));
    // At very low cutoffs the input factor is almost nothing. With the defaults' resonance of 1
    // and a cutoff of 1 Hz at 44100 Hz it is about 0.00000002 and becomes 0.
    if (f->fg < 0.00001f) f->fg = 0.0f;
    // Snapped to exact values so that the read can recognise the closed filter by plain
    // comparison.
    if (f->fb0 > 1.999f && f->fb1 < -0.999f) {
        f->fb0 = 2.0f;
        f->fb1 = -1.0f;
    }
}

XMixResult ItLowpassCreate(DspState* state) {
    ItLowpass* f = Fields<ItLowpass>(state);
    if (!f) return kXMixErrInvalidParam;
    f->offset = 1e-20f;
    return StartAtDefaults(state, f, f->history, ItLowpassCoefficients);
}

// Only the history is cleared; cutoff, resonance and coefficients stay as they are.
XMixResult ItLowpassReset(DspState* state) {
    if (ItLowpass* f = Fields<ItLowpass>(state)) std::memset(f->history, 0, sizeof(f->history));
    return kXMixOk;
}

XMixResult ItLowpassRead(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32) {
    if (DspEffectReadDone(state, in, out, length, inChannels, inChannels)) return kXMixOk;
    ItLowpass* f = Fields<ItLowpass>(state);
    if (TargetsChanged(f)) {
        TakeTargets(f);
        ItLowpassCoefficients(state, f);
    }
    // With these factors the recursion would extend the line through its last two outputs for
    // ever, whatever the input, so the read gives silence and drops the history instead.
    if (f->fg == 0.0f && f->fb0 == 2.0f && f->fb1 == -1.0f) {
        std::memset(out, 0, sizeof(float) * size_t(length) * size_t(inChannels));
        std::memset(f->history, 0, sizeof(f->history));
        return kXMixOk;
    }
    const float fg = f->fg, fb0 = f->fb0, fb1 = f->fb1;
    FilterFrames(state, in, out, length, inChannels, f->offset, [&](s32 ch, float x) {
        float* h = f->history[ch];
        // Unlike the other lowpass, this recursion stores its outputs, so no separate internal
        // value is needed.
        const float y = fg * x + fb0 * h[0] + fb1 * h[1];
        h[1] = h[0];
        h[0] = y;
        return y;
    });
    return kXMixOk;
}

// ---- "XMix Lowpass Simple": two one-pole stages.

struct LowpassSimple {
    float cutoff, targetCutoff;
    float history[kHistoryChannels][2];
    // The share of the new input and the share of the old value in each stage; they add up to 1.
    float a, oneMinusA;
    float offset;
};

// Works out one factor that both stages use.
void LowpassSimpleCoefficients(DspState* state, LowpassSimple* f) {
    float rate = 44100.0f;
    DspEffectOutputRate(state, &rate);
    const float cutoff = f->cutoff;
    // The top of the range opens the filter fully; the read tests for exactly 1 and copies.
    if (cutoff >= 22000.0f) {
        f->a = 1.0f;
        f->oneMinusA = 0.0f;
        return;
    }
    const float dt = 1.0f / rate;
    // The rate divided by pi, about 14037 Hz at 44100. There the formula below gives exactly two
    // thirds.
    const float c = rate * 0.31830987f;
    if (cutoff > c) {
        // Above that point a straight line runs from two thirds to 1 at 22000 Hz, so the two
        // branches meet without a jump and the filter is fully open at the top.
        f->a = (cutoff - c) / ((22000.0f - c) * 3.0f) + 0.6666667f;
    } else {
        // The usual one-pole factor from the sample time and the time constant: 5000 Hz at 44100
        // Hz gives about 0.416.
        f->a = dt / (dt + 1.0f / (2.0f * float(kPi) * cutoff));
    }
    f->oneMinusA = 1.0f - f->a;
}

// Written out because StartAtDefaults also takes a resonance, which this filter does not have.
XMixResult LowpassSimpleCreate(DspState* state) {
    LowpassSimple* f = Fields<LowpassSimple>(state);
    if (!f) return kXMixErrInvalidParam;
    f->offset = 1e-20f;
    XMixResult r = DspEffectApplyDefaults(state);
    if (r != kXMixOk) return r;
    std::memset(f->history, 0, sizeof(f->history));
    f->cutoff = f->targetCutoff;
    LowpassSimpleCoefficients(state, f);
    return kXMixOk;
}

XMixResult LowpassSimpleReset(DspState* state) {
    if (LowpassSimple* f = Fields<LowpassSimple>(state)) std::memset(f->history, 0, sizeof(f->history));
    return kXMixOk;
}

XMixResult LowpassSimpleRead(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32) {
    if (DspEffectReadDone(state, in, out, length, inChannels, inChannels)) return kXMixOk;
    LowpassSimple* f = Fields<LowpassSimple>(state);
    if (f->targetCutoff != f->cutoff) {
        f->cutoff = f->targetCutoff;
        LowpassSimpleCoefficients(state, f);
    }
    // Fully open: the stages would return their input, so it is copied and the history is left
    // alone.
    if (f->a == 1.0f) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(inChannels));
        return kXMixOk;
    }
    // Fully closed: no input would get in, and the stages would only hold their old values.
    if (f->a == 0.0f) {
        std::memset(out, 0, sizeof(float) * size_t(length) * size_t(inChannels));
        std::memset(f->history, 0, sizeof(f->history));
        return kXMixOk;
    }
    const float a = f->a, b = f->oneMinusA;
    FilterFrames(state, in, out, length, inChannels, f->offset, [&](s32 ch, float x) {
        float* h = f->history[ch];
        // The second stage works on the first one's new value, so the order of these two lines
        // matters.
        h[0] = a * x + b * h[0];
        h[1] = b * h[1] + a * h[0];
        return h[1];
    });
    return kXMixOk;
}

XMixResult LowpassSimpleSetParameter(DspState* state, s32 index, float value) {
    LowpassSimple* f = Fields<LowpassSimple>(state);
    if (!f) return kXMixErrInvalidParam;
    if (index == 0) f->targetCutoff = value;
    return kXMixOk;
}

XMixResult LowpassSimpleGetParameter(DspState* state, s32 index, float* value, char* text) {
    LowpassSimple* f = Fields<LowpassSimple>(state);
    if (!f || index != 0) return kXMixOk;
    if (value) *value = f->targetCutoff;
    FormatValue(f->targetCutoff, text);
    return kXMixOk;
}

// ---- Biquads: highpass and peaking equaliser share the direct form.

struct Biquad {
    float history[kHistoryChannels][4];  // x1, x2, y1, y2
    // The factors are not divided by a0; the caller's finish step does that to the sum.
    float b0, b1, b2, a0, a1, a2;
    float offset;
};

// The history receives the value after finish, so finish must do the division by a0: the feedback
// terms expect outputs at their final level.
template <typename Step>
void BiquadFrames(DspState* state, Biquad* q, const float* in, float* out, u32 length, s32 channels, Step finish) {
    const float b0 = q->b0, b1 = q->b1, b2 = q->b2, a1 = q->a1, a2 = q->a2;
    FilterFrames(state, in, out, length, channels, q->offset, [&](s32 ch, float x) {
        float* h = q->history[ch];
        const float y = finish(b0 * x + b1 * h[0] + b2 * h[1] - a1 * h[2] - a2 * h[3]);
        // Inputs and outputs are shifted oldest first, so that no value is lost.
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    });
}

struct Highpass {
    float cutoff, targetCutoff, resonance, targetResonance;
    Biquad q;
};

// The three b factors add up to 0, half plus half minus the whole of 1 + cos w, so a constant
// input dies away. The cutoff needs no limit here, because the setter has already applied it.
void HighpassCoefficients(DspState* state, Highpass* f) {
    float rate = 44100.0f;
    DspEffectOutputRate(state, &rate);
    const double w = 2.0 * kPi * double(f->cutoff) / double(rate);
    const double cw = std::cos(w), sw = std::sin(w);
    f->q.b0 = float((1.0 + cw) / 2.0);
    f->q.b1 = float(-(1.0 + cw));
    f->q.b2 = float((1.0 + cw) / 2.0);
    // Resonance divides the sine term: a larger one brings a0 and a2 closer to 1, which lets the
    // filter ring longer around the cutoff.
    f->q.a0 = float(1.0 + sw / (2.0 * double(f->resonance)));
    f->q.a1 = float(-2.0 * cw);
    f->q.a2 = float(1.0 - sw / (2.0 * double(f->resonance)));
}

XMixResult HighpassCreate(DspState* state) {
    Highpass* f = Fields<Highpass>(state);
    if (!f) return kXMixErrInvalidParam;
    f->q.offset = 1e-20f;
    return StartAtDefaults(state, f, f->q.history, HighpassCoefficients);
}

XMixResult HighpassReset(DspState* state) {
    if (Highpass* f = Fields<Highpass>(state)) std::memset(f->q.history, 0, sizeof(f->q.history));
    return kXMixOk;
}

XMixResult HighpassRead(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32) {
    if (DspEffectReadDone(state, in, out, length, inChannels, inChannels)) return kXMixOk;
    Highpass* f = Fields<Highpass>(state);
    if (TargetsChanged(f)) {
        // A large jump would ring from the old history.
        if (std::fabs(f->targetCutoff - f->cutoff) >= 1000.0f) std::memset(f->q.history, 0, sizeof(f->q.history));
        // Must follow the comparison above, which needs the old cutoff: from 5000 to 6000 clears
        // the history, from 5000 to 5900 keeps it.
        TakeTargets(f);
        HighpassCoefficients(state, f);
    }
    // So low a cutoff is treated as no filter at all.
    if (f->cutoff < 2.0f) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(inChannels));
        return kXMixOk;
    }
    // Reached only where the setter's limit leaves 22000 intact: at 44100 Hz the limit is 22040,
    // at 32000 Hz it is 15990 and the filter runs normally.
    if (f->cutoff == 22000.0f) {
        std::memset(out, 0, sizeof(float) * size_t(length) * size_t(inChannels));
        std::memset(f->q.history, 0, sizeof(f->q.history));
        return kXMixOk;
    }
    const float a0 = f->q.a0;
    BiquadFrames(state, &f->q, in, out, length, inChannels, [a0](float v) { return v / a0; });
    return kXMixOk;
}

// The cutoff is limited before it is stored, so reading the parameter back gives the limited
// value. If the rate query fails, the old target stays. Resonance passes straight through.
XMixResult HighpassSetParameter(DspState* state, s32 index, float value) {
    if (!Fields<Highpass>(state)) return kXMixErrInvalidParam;
    if (index == 0) {
        float rate = 44100.0f;
        XMixResult r = DspEffectOutputRate(state, &rate);
        if (r != kXMixOk) return r;
        value = std::min(value, rate * 0.5f - 10.0f);
    }
    return CutoffResonanceSet<Highpass>(state, index, value);
}

struct ParamEq {
    float center, octaves, gain;
    float targetCenter, targetOctaves, targetGain;
    Biquad q;
};

// With gain 1 the b and a factors are equal and the signal passes unchanged. At the centre the
// level is multiplied by the square of the gain, so 2 gives 4 there.
void ParamEqCoefficients(DspState* state, ParamEq* f) {
    float rate = 44100.0f;
    DspEffectOutputRate(state, &rate);
    const double w = double(f->center) * 2.0 * kPi / double(rate);
    // Equals sin(w) * octaves / 2: a wider range gives a larger alpha and a broader peak.
    const double alpha = std::sin(w) / (2.0 / double(f->octaves));
    const double g = f->gain;
    f->q.b0 = float(1.0 + alpha * g);
    f->q.b1 = float(-2.0 * std::cos(w));
    f->q.b2 = float(1.0 - alpha * g);
    f->q.a0 = float(1.0 + alpha / g);
    f->q.a1 = float(-2.0 * std::cos(w));
    f->q.a2 = float(1.0 - alpha / g);
}

// Three targets instead of cutoff and resonance, so the steps of StartAtDefaults are repeated here
// in the same order.
XMixResult ParamEqCreate(DspState* state) {
    ParamEq* f = Fields<ParamEq>(state);
    if (!f) return kXMixErrInvalidParam;
    f->q.offset = 1e-20f;
    XMixResult r = DspEffectApplyDefaults(state);
    if (r != kXMixOk) return r;
    std::memset(f->q.history, 0, sizeof(f->q.history));
    f->center = f->targetCenter;
    f->octaves = f->targetOctaves;
    f->gain = f->targetGain;
    ParamEqCoefficients(state, f);
    return kXMixOk;
}

XMixResult ParamEqReset(DspState* state) {
    if (ParamEq* f = Fields<ParamEq>(state)) std::memset(f->q.history, 0, sizeof(f->q.history));
    return kXMixOk;
}

XMixResult ParamEqRead(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32) {
    if (DspEffectReadDone(state, in, out, length, inChannels, inChannels)) return kXMixOk;
    ParamEq* f = Fields<ParamEq>(state);
    // The three values are taken together, so one read retunes once however many of them were set.
    if (f->targetCenter != f->center || f->targetOctaves != f->octaves || f->targetGain != f->gain) {
        f->center = f->targetCenter;
        f->octaves = f->targetOctaves;
        f->gain = f->targetGain;
        ParamEqCoefficients(state, f);
    }
    // Worked out once a read, so that each sample costs a multiplication and not a division.
    const float inverse = 1.0f / f->q.a0;
    BiquadFrames(state, &f->q, in, out, length, inChannels, [inverse](float v) { return v * inverse; });
    return kXMixOk;
}

XMixResult ParamEqSetParameter(DspState* state, s32 index, float value) {
    ParamEq* f = Fields<ParamEq>(state);
    if (!f) return kXMixErrInvalidParam;
    if (index == 0) {
        float rate = 44100.0f;
        XMixResult r = DspEffectOutputRate(state, &rate);
        if (r != kXMixOk) return r;
        // Held 100 Hz below half the rate: at 44100 Hz a request for 22000 is stored as 21950.
        f->targetCenter = std::min(value, rate * 0.5f - 100.0f);
    }
    if (index == 1) f->targetOctaves = value;
    if (index == 2) f->targetGain = value;
    return kXMixOk;
}

// Reports the targets, so the centre comes back as limited by the setter.
XMixResult ParamEqGetParameter(DspState* state, s32 index, float* value, char* text) {
    ParamEq* f = Fields<ParamEq>(state);
    if (!f || index < 0 || index > 2) return kXMixOk;
    const float v = index == 0 ? f->targetCenter : index == 1 ? f->targetOctaves : f->targetGain;
    if (value) *value = v;
    FormatValue(v, text);
    return kXMixOk;
}

// In this table and those below, the position of an entry is the index that the set and get
// callbacks test.
const DspParameterDescription kLowpassParameters[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};
const DspParameterDescription kItLowpassParameters[] = {
    {1.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {1.0f, 127.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0"},
};
const DspParameterDescription kLowpassSimpleParameters[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
};
const DspParameterDescription kHighpassParameters[] = {
    {1.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};
const DspParameterDescription kParamEqParameters[] = {
    {20.0f, 22000.0f, 8000.0f, "Center freq", "hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {0.2f, 5.0f, 1.0f, "Octave range", "octaves",
     "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0."},
    {0.05f, 3.0f, 1.0f, "Frequency gain", "", "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
};

}  // namespace

// No reset is registered, so this filter's history is cleared only by create and by a large step
// in LowpassCoefficients.
DspDescription* XMixDspLowpassGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Lowpass", kXMixDspTypeLowpass, sizeof(Lowpass), kLowpassParameters,
                             {LowpassCreate, nullptr, nullptr, LowpassRead, CutoffResonanceSet<Lowpass>,
                              CutoffResonanceGet<Lowpass>});
}

DspDescription* XMixDspItLowpassGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix IT Lowpass", kXMixDspTypeItLowpass, sizeof(ItLowpass), kItLowpassParameters,
                             {ItLowpassCreate, nullptr, ItLowpassReset, ItLowpassRead, CutoffResonanceSet<ItLowpass>,
                              CutoffResonanceGet<ItLowpass>});
}

DspDescription* XMixDspLowpassSimpleGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Lowpass Simple", kXMixDspTypeLowpassSimple, sizeof(LowpassSimple),
                             kLowpassSimpleParameters,
                             {LowpassSimpleCreate, nullptr, LowpassSimpleReset, LowpassSimpleRead,
                              LowpassSimpleSetParameter, LowpassSimpleGetParameter});
}

// The setter is the filter's own because it limits the cutoff; reading back needs nothing special
// and uses the shared getter.
DspDescription* XMixDspHighpassGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Highpass", kXMixDspTypeHighpass, sizeof(Highpass), kHighpassParameters,
                             {HighpassCreate, nullptr, HighpassReset, HighpassRead, HighpassSetParameter,
                              CutoffResonanceGet<Highpass>});
}

DspDescription* XMixDspParamEqGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix ParamEQ", kXMixDspTypeParamEq, sizeof(ParamEq), kParamEqParameters,
                             {ParamEqCreate, nullptr, ParamEqReset, ParamEqRead, ParamEqSetParameter,
                              ParamEqGetParameter});
}
