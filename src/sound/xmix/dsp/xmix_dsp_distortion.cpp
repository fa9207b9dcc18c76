// "XMix Distortion".

#include "sound/xmix/dsp/xmix_dsp_distortion.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_XMIX_SSE 1
#endif

#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_dspconnection.h"
#include "sound/xmix/xmix_os_misc.h"

namespace {
constexpr s32 kTypeDistortion = 8;

// Gives null for a null state or for an object whose block is too small for the fields.
DspDistortion* Fields(DspState* state) {
    return DspEffectFields<DspDistortion>(state);
}

// Odd-symmetric in x, with slope 1 + k at zero, and full scale stays full scale for any k from 0
// up. With k = 2, an input of 0.5 gives 3 * 0.5 / 2 = 0.75, and 1.0 gives 3 / 3 = 1.0.
inline float Curve(float x, float k) {
    return (1.0f + k) * x / (1.0f + k * std::fabs(x));
}

#ifdef KV_XMIX_SSE
// Every sample, eight at a time with the approximate reciprocal.
void CurveSse(const float* in, float* out, size_t count, float k) {
    const __m128 one = _mm_set1_ps(1.0f), kk = _mm_set1_ps(k), gain = _mm_set1_ps(1.0f + k);
    // Clears the sign bit of four floats at once, which is fabs without a branch.
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (size_t h = 0; h < 8; h += 4) {
            const __m128 x = _mm_loadu_ps(in + i + h);
            const __m128 d = _mm_add_ps(one, _mm_mul_ps(kk, _mm_and_ps(x, abs)));
            // The reciprocal has only about 12 correct bits, so these samples differ slightly from
            // what Curve returns for the same input.
            _mm_storeu_ps(out + i + h, _mm_mul_ps(_mm_mul_ps(gain, x), _mm_rcp_ps(d)));
        }
    }
    // The last one to seven samples, too few for a block of eight, go through the exact division.
    for (; i < count; ++i) out[i] = Curve(in[i], k);
}
#endif

XMixResult Create(DspState* state) {
    DspDistortion* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    // Asked once here, so that a read only has to test a flag.
    u->sse = XMixCpuHasSse();
    return DspEffectApplyDefaults(state);
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (DspEffectReadDone(state, in, out, length, channels, channels)) return kXMixOk;
    DspDistortion* u = Fields(state);
    const float k = XMixDspDistortionK(u->level);
    // Level 0 is the identity; the vector path's reciprocal would blur it.
    if (k == 0.0f) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(channels));
        return kXMixOk;
    }
    const DspEffectMask on(state);
    bool all = true;
    // Channels from 16 up count as disabled, so a wider read is not "all" whatever the mask says.
    for (s32 c = 0; c < channels; ++c) all = all && on[c];
    const size_t stride = size_t(channels);
#ifdef KV_XMIX_SSE
    // In place, the disabled channels' input would be gone before they are
    // copied back: such a read takes the scalar path.
    if (u->sse && XMixDspConnectionVectorMixAllowed() && (all || in != out)) {
        CurveSse(in, out, size_t(length) * stride, k);
        // With every channel enabled the loop ends at once; otherwise the curved samples of the
        // disabled channels are overwritten with their input.
        for (u32 i = 0; i < length && !all; ++i) {
            for (s32 c = 0; c < channels; ++c) {
                if (!on[c]) out[i * stride + size_t(c)] = in[i * stride + size_t(c)];
            }
        }
        return kXMixOk;
    }
#endif
    for (u32 i = 0; i < length; ++i) {
        for (s32 c = 0; c < channels; ++c) {
            // The input is taken before the output is written, so this path also works in place.
            const float x = in[i * stride + size_t(c)];
            out[i * stride + size_t(c)] = on[c] ? Curve(x, k) : x;
        }
    }
    return kXMixOk;
}

// The index is ignored because there is one parameter. The level is stored as it comes; k is
// derived from it at the next read.
XMixResult SetParameter(DspState* state, s32, float value) {
    DspDistortion* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    u->level = value;
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32, float* value, char* text) {
    DspDistortion* u = Fields(state);
    if (!u) return kXMixOk;
    *value = u->level;
    DspEffectText(text, "%.02f", double(u->level));
    return kXMixOk;
}

const DspParameterDescription kParameters[] = {
    {0.0f, 1.0f, 0.5f, "Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5."},
};
}  // namespace

float XMixDspDistortionK(float level) {
    return level >= 1.0f ? 19994.682f : 2.0f * level / (1.0f - level);
}

DspDescription* XMixDspDistortionGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Distortion", kTypeDistortion, sizeof(DspDistortion), kParameters,
                             {Create, XMixDspNoOp, XMixDspNoOp, Read, SetParameter, GetParameter});
}
