// "XMix Reverb".

#include "sound/xmix/dsp/xmix_dsp_reverb.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"

namespace {
// Adds reverberation to the first two channels. Read sums them to mono and feeds eight-line comb
// banks in parallel, one bank per side, whose sum then runs through that side's allpasses in
// series. The two results are mixed with the dry signal. SetValue stores a scaled parameter and
// Update derives from it the gains and the comb coefficients that the audio loop uses, so a
// setting changed without Update would have no effect, the dry level excepted.
constexpr s32 kTypeReverb = 13;
constexpr float kFixedGain = 0.015f;

ReverbModel* Fields(DspState* state) {
    return DspEffectFields<ReverbModel>(state);
}

// Zero and subnormal values (exponent bits all zero) become zero, so that a
// dying tail never slows the processor.
inline float Flush(float v) {
    return (std::bit_cast<u32>(v) & 0x7F800000u) == 0 ? 0.0f : v;
}

// A delay line with a one-pole lowpass in its feedback. The two dampings add up to 1: a damping of
// 0.2 gives store = 0.8 * y + 0.2 * store. The oldest sample is returned before its slot is
// overwritten.
inline float CombStep(ReverbComb& c, float x) {
    const float y = Flush(c.buffer[c.index]);
    c.store = Flush(y * c.damping2 + c.store * c.damping1);
    c.buffer[c.index] = x + c.store * c.feedback;
    if (++c.index >= c.size) c.index = 0;
    return y;
}

inline float AllpassStep(ReverbAllpass& a, float x) {
    const float y = Flush(a.buffer[a.index]);
    a.buffer[a.index] = x + y * a.feedback;
    if (++a.index >= a.size) a.index = 0;
    return y - x;
}

bool Frozen(const ReverbModel* m) {
    return m->mode >= 0.5f;
}

void Update(ReverbModel* m) {
    // Width 1 gives wet1 = wet and wet2 = 0, keeping the sides apart; width 0 gives half of wet
    // for both, so the two sides sound alike.
    m->wet1 = m->wet * (m->width / 2.0f + 0.5f);
    m->wet2 = m->wet * (1.0f - m->width) / 2.0f;
    if (Frozen(m)) {
        // Feedback 1 without damping recirculates the comb contents unchanged, and gain 0 keeps
        // new input out, so the tail is held.
        m->feedback = 1.0f;
        m->effectiveDamping = 0.0f;
        m->gain = 0.0f;
    } else {
        m->feedback = m->roomSize;
        m->effectiveDamping = m->damping;
        m->gain = kFixedGain;
    }
    for (auto& side : m->combs) {
        for (ReverbComb& c : side) {
            c.feedback = m->feedback;
            c.damping1 = m->effectiveDamping;
            c.damping2 = 1.0f - m->effectiveDamping;
        }
    }
}

// Index 0..4 through the model's setters, 5 the mode.
void SetValue(ReverbModel* m, s32 index, float value) {
    switch (index) {
    // Maps 0..1 to a feedback of 0.7..0.98, below 1 so that the tail dies away.
    case 0: m->roomSize = value * 0.28f + 0.7f; break;
    case 1: m->damping = value * 0.4f; break;
    case 2: m->wet = value * 3.0f; break;
    // Returns early, as Update derives nothing from the dry level.
    case 3: m->dry = value * 2.0f; return;
    case 4: m->width = value; break;
    case 5: m->mode = value >= 0.5f ? 1.0f : 0.0f; break;
    default: return;
    }
    Update(m);
}

XMixResult Create(DspState* state) {
    ReverbModel* m = Fields(state);
    if (!m) return kXMixErrInvalidParam;
    float* memory = m->memory;
    for (s32 side = 0; side < 2; ++side) {
        for (s32 i = 0; i < kReverbCombs; ++i) {
            // The delay lines are cut one after another from the model's own array. The right
            // side's are longer by the stereo spread, so the sides differ on the same mono input.
            m->combs[side][i] = {0.0f, 0.0f, 0.0f, 0.0f, memory, kReverbCombLength[i] + side * kReverbStereoSpread, 0};
            memory += m->combs[side][i].size;
        }
        for (s32 i = 0; i < kReverbAllpasses; ++i) {
            m->allpasses[side][i] = {0.5f, memory, kReverbAllpassLength[i] + side * kReverbStereoSpread, 0};
            memory += m->allpasses[side][i].size;
        }
    }
    // Update runs while later values are still to come; the last call, for the mode, leaves the
    // derived values consistent.
    SetValue(m, 2, 1.0f / 3.0f);
    SetValue(m, 0, 0.5f);
    SetValue(m, 3, 0.0f);
    SetValue(m, 1, 0.5f);
    SetValue(m, 4, 1.0f);
    SetValue(m, 5, 0.0f);
    std::memset(m->memory, 0, sizeof(m->memory));
    return DspEffectApplyDefaults(state);
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (!in) return kXMixOk;
    ReverbModel* m = Fields(state);
    const bool left = DspEffectChannelOn(state, 0), right = channels > 1 && DspEffectChannelOn(state, 1);
    if (!left && !right) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(std::max(channels, 0)));
        return kXMixOk;
    }
    // Channels the loop does not write must pass through: those beyond the second, and a side that
    // is switched off.
    if ((channels > 2 || left != right) && in != out) {
        std::memmove(out, in, sizeof(float) * size_t(length) * size_t(channels));
    }
    const size_t stride = size_t(channels);
    // A mono read is the left side with a silent right input.
    const bool stereo = channels > 1;
    for (u32 i = 0; i < length; ++i) {
        const float* x = in + i * stride;
        float* y = out + i * stride;
        // Both inputs are read before any output is written, as in and out may be the same buffer.
        const float l = x[0], r = stereo ? x[1] : 0.0f;
        const float g = (l + r) * m->gain;
        float sumL = 0.0f, sumR = 0.0f;
        if (left) {
            for (ReverbComb& c : m->combs[0]) sumL += CombStep(c, g);
            for (ReverbAllpass& a : m->allpasses[0]) sumL = AllpassStep(a, sumL);
        }
        if (right) {
            for (ReverbComb& c : m->combs[1]) sumR += CombStep(c, g);
            for (ReverbAllpass& a : m->allpasses[1]) sumR = AllpassStep(a, sumR);
        }
        // Needs both sums complete. With the right side off sumR is 0, so nothing crosses over.
        if (left) y[0] = sumL * m->wet1 + sumR * m->wet2 + l * m->dry;
        if (right) y[1] = sumR * m->wet1 + sumL * m->wet2 + r * m->dry;
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    ReverbModel* m = Fields(state);
    if (!m) return kXMixErrInvalidParam;
    DspEffectLock lock(state);
    lock.take();
    // The mode is not clamped, as SetValue reduces it to 0 or 1 at the threshold 0.5.
    if (index >= 0 && index <= 4) SetValue(m, index, std::clamp(value, 0.0f, 1.0f));
    if (index == 5) SetValue(m, 5, value);
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    ReverbModel* m = Fields(state);
    if (!m) return kXMixOk;
    float v;
    switch (index) {
    // Undoes the scaling of SetValue: a stored 0.84 reads back as 0.5.
    case 0: v = (m->roomSize - 0.7f) / 0.28f; break;
    case 1: v = m->damping / 0.4f; break;
    case 2: v = m->wet / 3.0f; break;
    case 3: v = m->dry / 2.0f; break;
    case 4: v = m->width; break;
    case 5:
        *value = Frozen(m) ? 1.0f : 0.0f;
        DspEffectText(text, "%s", Frozen(m) ? "FREEZE" : "NORMAL");
        return kXMixOk;
    default: return kXMixOk;
    }
    *value = v;
    DspEffectText(text, "%0.2f", double(v));
    return kXMixOk;
}

// The order is the index that SetValue and GetParameter switch on.
const DspParameterDescription kParameters[] = {
    {0.0f, 1.0f, 0.5f, "Roomsize", "", "Roomsize.  0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.5f, "Damp", "", "Damp.  0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.33f, "Wet", "", "Wet mix.  0.0 to 1.0.  Default = 0.33"},
    {0.0f, 1.0f, 0.66f, "Dry", "", "Dry mix.  0.0 to 1.0.  Default = 0.66"},
    {0.0f, 1.0f, 1.0f, "Width", "", "Width.  0.0 to 1.0.  Default = 1.0"},
    {0.0f, 1.0f, 0.0f, "Mode", "", "Mode.  0, 1.  Default = 0"},
};
}  // namespace

// No release work is needed because the delay memory lies inside ReverbModel.
DspDescription* XMixDspReverbGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Reverb", kTypeReverb, sizeof(ReverbModel), kParameters,
                             {Create, XMixDspNoOp, XMixDspNoOp, Read, SetParameter, GetParameter});
}
