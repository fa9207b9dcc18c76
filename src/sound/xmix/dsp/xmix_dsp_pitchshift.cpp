// "XMix Pitch Shifter".

#include "sound/xmix/dsp/xmix_dsp_pitchshift.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_fft.h"
#include "sound/xmix/xmix_memory.h"

namespace {
// Shifts pitch by moving FFT bins, leaving the signal's length alone. Read passes one interleaved
// channel at a time to ProcessChannel, which queues samples in that channel's FIFO and runs
// ProcessFrame once a quarter frame of new input has arrived. Phases, FIFOs and the overlap sum
// live in the channel; the window, cosine table and frame scratch belong to the unit and are
// shared by its channels. SetParameter allocates the channels and rebuilds the window; while there
// are too few channels, Read copies its input through.
const char kSrc[] = "xmix_dsp_pitchshift";
constexpr s32 kTypePitchShift = 11;
constexpr s32 kOverlap = 4;
constexpr float kPi = 3.14159265f;
constexpr s32 kHannPoints = 1024;
constexpr float kHannOverlapSum = 1.5f;

// The first half of a 1024-point Hann window.
struct HannTable {
    float w[kHannPoints / 2 + 1];
    HannTable() {
        for (s32 i = 0; i <= kHannPoints / 2; ++i) {
            w[i] = float(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / kHannPoints));
        }
    }
};
const HannTable kHann;

DspPitchShift* Fields(DspState* state) {
    return DspEffectFields<DspPitchShift>(state);
}

// Silences a channel. The zero rover tells ProcessChannel to start at the latency mark. Size,
// window, cosine and resetPhase are left alone, so a newly allocated channel needs them set as
// well.
void ClearChannel(PitchShiftChannel* c, PitchShiftWork* work) {
    std::memset(c->inFifo, 0, sizeof(c->inFifo));
    std::memset(c->outFifo, 0, sizeof(c->outFifo));
    std::memset(c->lastPhase, 0, sizeof(c->lastPhase));
    std::memset(c->sumPhase, 0, sizeof(c->sumPhase));
    std::memset(c->accumulator, 0, sizeof(c->accumulator));
    std::memset(work, 0, sizeof(*work));
    c->rover = 0;
}

// The window is applied twice, before the forward transform and after the inverse one, hence the
// square root in the divisor: for n = 1024 it is sqrt(1536), and both passes together divide by
// 1536.
void BuildWindow(DspPitchShift* u) {
    const s32 n = u->size;
    const float* t = kHann.w;
    for (s32 i = 0; i < n; ++i) {
        float w;
        if (n == kHannPoints) {
            w = i <= kHannPoints / 2 ? t[i] : t[kHannPoints - i];
        } else {
            // For n = 4096, sample 1 reads the table at 0.25; for n = 2048, sample 1025 gives
            // 512.5, mirrored to 511.5.
            float x = float(i) * float(kHannPoints) / float(n);
            if (x > kHannPoints / 2) x = float(kHannPoints) - x;
            // Between two table points the window is interpolated towards the
            // next point up, in either half, so it never reads outside the table.
            const s32 whole = s32(x);
            w = t[whole];
            if (x != float(whole)) w = t[whole] + (t[whole + 1] - t[whole]) * (x - float(whole));
        }
        // The squared windows of four overlapping frames add up to 1.5, not
        // 1: without that share the unit would raise the level by 3.5 dB.
        u->window[i] = w / std::sqrt(float(n) * float(u->overlap) * 0.25f * kHannOverlapSum);
    }
}

// Turns the n samples of inFifo into the next hop of output. For n = 1024 the hop is 256 samples,
// the latency 768 and bin k is expected to advance by k quarter turns. The phases and the
// accumulator carry over, so a channel's frames must run in order, one hop apart.
void ProcessFrame(PitchShiftChannel* c, PitchShiftWork* work, float pitch, float rate) {
    const s32 n = c->size, half = n / 2, step = n / kOverlap, latency = n - step;
    const float binHz = rate / float(n);
    const float expected = 2.0f * kPi * float(step) / float(n);
    float* x = work->fft;
    for (s32 k = 0; k < n; ++k) {
        x[2 * k] = c->inFifo[k] * c->window[k];
        x[2 * k + 1] = 0.0f;
    }
    XMixFftTransform(x, u32(c->log2Size), -1, work->split);

    for (s32 k = 0; k <= half; ++k) {
        const float re = x[2 * k], im = x[2 * k + 1];
        // Doubled to make up for the mirrored upper bins, which stay zero in the resynthesis.
        const float magnitude = 2.0f * std::sqrt(re * re + im * im);
        float phase;
        if (im == 0.0f) {
            // A negative real bin has the phase of a half turn; 0 would flip
            // its sign (an impulse a quarter frame from the edge came out
            // spread over five hops).
            phase = re < 0.0f ? kPi : 0.0f;
        } else if (re == 0.0f) {
            phase = im > 0.0f ? kPi * 0.5f : -kPi * 0.5f;
        } else {
            phase = std::atan2(im, re);
        }
        float d = phase - c->lastPhase[k] - float(k) * expected;
        c->lastPhase[k] = phase;
        // Takes off the nearest even multiple of pi to bring d into -pi..pi: 3.5 pi gives q = 3,
        // raised to 4, and leaves -0.5 pi. A remainder of pi then stands for two bins of
        // deviation.
        s32 q = s32(d / kPi);
        q = q >= 0 ? q + (q & 1) : q - (q & 1);
        d -= kPi * float(q);
        work->analysisFrequency[k] = float(k) * binHz + d * (float(kOverlap) * binHz / (2.0f * kPi));
        work->analysisMagnitude[k] = magnitude;
    }

    std::memset(work->synthesisMagnitude, 0, sizeof(float) * size_t(n));
    std::memset(work->synthesisFrequency, 0, sizeof(float) * size_t(n));
    for (s32 k = 0; k <= half; ++k) {
        // Rounds to the nearest bin. At pitch 0.5, bins 1 and 2 both land on bin 1: their
        // magnitudes add and the later frequency wins. At pitch 2 with n = 1024, bin 300 would
        // land on 600, above 512, and is dropped.
        const s32 t = s32(pitch * float(k) + 0.5f);
        if (t > half) continue;
        work->synthesisFrequency[t] = pitch * work->analysisFrequency[k];
        work->synthesisMagnitude[t] += work->analysisMagnitude[k];
    }

    for (s32 k = 0; k <= half; ++k) {
        // The analysis in reverse: a frequency becomes its phase advance over one hop, 5.25 pi for
        // one at bin 10.5. Summed over the frames, it keeps a partial continuous from hop to hop.
        const float d =
            (2.0f * kPi / float(kOverlap)) * (work->synthesisFrequency[k] / binHz - float(k)) + float(k) * expected;
        float& sum = c->sumPhase[k];
        sum += d;
        // Whole turns are taken off, truncated toward zero, so the sum stays within one turn of
        // zero and keeps its precision.
        if (sum > kPi || sum < -kPi) sum -= float(s32(sum / (2.0f * kPi))) * 2.0f * kPi;
        const float turns = sum / (2.0f * kPi);
        const float m = work->synthesisMagnitude[k];
        x[2 * k] = m * DspCosine(c->cosine, turns);
        x[2 * k + 1] = m * DspCosine(c->cosine, turns - 0.25f);
    }
    // Bins 0 to n/2 fill floats 0 to n + 1; the rest still hold the forward transform and would
    // leak into the output.
    for (s32 i = n + 2; i < 2 * n; ++i) x[i] = 0.0f;
    XMixFftTransform(x, u32(c->log2Size), 1, work->split);

    for (s32 k = 0; k < n; ++k) c->accumulator[k] += c->window[k] * x[2 * k];
    // The first hop has now had its last overlapping frame and goes out. Only then may the
    // accumulator move down a hop, with zeros behind it for the next frame to add to.
    std::memcpy(c->outFifo, c->accumulator, sizeof(float) * size_t(step));
    std::memmove(c->accumulator, c->accumulator + step, sizeof(float) * size_t(latency));
    std::memset(c->accumulator + latency, 0, sizeof(float) * size_t(n - latency));
    std::memmove(c->inFifo, c->inFifo + step, sizeof(float) * size_t(latency));
}

void ProcessChannel(PitchShiftChannel* c, PitchShiftWork* work, float pitch, float rate, const float* in,
                    float* out, u32 length, size_t stride) {
    float level = 0.0f;
    for (u32 i = 0; i < length; ++i) level += std::fabs(in[i * stride]);
    // The threshold is on the block's sum, not its mean. A quiet block gives silence and leaves
    // the FIFOs, the rover and a pending resetPhase as they are.
    if (level < 0.001f) {
        for (u32 i = 0; i < length; ++i) out[i * stride] = 0.0f;
        return;
    }
    const s32 latency = c->size - c->size / kOverlap;
    if (c->rover == 0) c->rover = latency;
    if (c->resetPhase) {
        std::memset(c->lastPhase, 0, sizeof(c->lastPhase));
        std::memset(c->sumPhase, 0, sizeof(c->sumPhase));
        c->resetPhase = 0;
    }
    for (u32 i = 0; i < length; ++i) {
        // The input is stored before the output is written, as both may be the same buffer.
        c->inFifo[c->rover] = in[i * stride];
        out[i * stride] = c->outFifo[c->rover - latency];
        // For n = 1024 the rover runs from 768 to 1023. It goes back to 768 because ProcessFrame
        // moves the newer 768 samples to the front.
        if (++c->rover >= c->size) {
            c->rover = latency;
            ProcessFrame(c, work, pitch, rate);
        }
    }
}

XMixResult Reset(DspState* state) {
    DspPitchShift* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    for (s32 i = 0; u->channels && i < u->channelCount; ++i) {
        ClearChannel(&u->channels[i], &u->work);
        u->channels[i].cosine = u->cosine;
    }
    return kXMixOk;
}

XMixResult Create(DspState* state) {
    DspPitchShift* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    DspCosineTableFill(u->cosine);
    // With the overlap already 4, a first SetParameter call for the pitch sees neither size nor
    // overlap change, so it gets as far as allocating the channels instead of failing for want of
    // them.
    u->overlap = kOverlap;
    u->pitch = 1.0f;
    u->channels = nullptr;
    return DspEffectApplyDefaults(state);
}

XMixResult Release(DspState* state) {
    if (DspPitchShift* u = Fields(state)) {
        XMixMemFree(u->channels, kSrc, __LINE__, 0);
        u->channels = nullptr;
    }
    return kXMixOk;
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (DspEffectReadDone(state, in, out, length, channels, channels)) return kXMixOk;
    DspPitchShift* u = Fields(state);
    const size_t stride = size_t(channels);
    if (u->channelCount < channels || !u->channels) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * stride);
        return kXMixOk;
    }
    for (s32 j = 0; j < channels; ++j) {
        if (!DspEffectChannelOn(state, j)) {
            for (u32 i = 0; i < length; ++i) out[i * stride + size_t(j)] = in[i * stride + size_t(j)];
            continue;
        }
        PitchShiftChannel* c = &u->channels[j];
        c->size = u->size;
        c->log2Size = u->log2Size;
        ProcessChannel(c, &u->work, u->pitch, float(u->rate), in + j, out + j, length, stride);
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspPitchShift* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    // The old values show further down what has to be rebuilt. The lock is taken for a new size,
    // overlap or channel count, not for a new pitch.
    const s32 channels = u->channelCount, overlap = u->overlap, size = u->size;
    const float pitch = u->pitch;
    DspEffectLock lock(state);
    switch (index) {
    case 0: u->pitch = value == 0.0f ? 1.0f : value; break;
    case 1: {
        // Rounds up to a power of two within 256 to 4096: 1000 gives 1024, 1025 gives 2048.
        s32 n = 256;
        while (n < kPitchShiftMaxSize && float(n) < value) n <<= 1;
        u->size = n;
        if (n != size) lock.take();
        break;
    }
    // The value is ignored, as ProcessFrame works with the fixed overlap.
    case 2:
        u->overlap = kOverlap;
        if (overlap != kOverlap) lock.take();
        break;
    case 3: u->maxChannels = s32(value); break;
    default: break;
    }
    s32 outputs = 0;
    // Fetched whatever the index, so a changed output count is noticed even when only the pitch is
    // set.
    XMixResult r = DspEffectSoftwareFormat(state, &u->rate, &outputs, nullptr);
    if (r != kXMixOk) return r;
    u->channelCount = u->maxChannels ? u->maxChannels : outputs;
    if (u->channelCount != channels) lock.take();
    if (u->size != size || u->overlap != overlap) {
        if (!u->channels) return kXMixErrInvalidHandle;
        BuildWindow(u);
        // States about to be made anew for another channel count are cleared then.
        if (u->channelCount == channels) {
            for (s32 i = 0; i < channels; ++i) u->channels[i].window = u->window;
            DspEffectUnit(state)->reset();
        }
    }
    if (u->channelCount != channels || !u->channels) {
        // If the allocation then fails, the pointer stays null and Read passes the signal through.
        XMixMemFree(u->channels, kSrc, __LINE__, 0);
        u->channels = nullptr;
        if (u->channelCount > 0) {
            u->channels = static_cast<PitchShiftChannel*>(
                XMixMemAlloc(u32(u->channelCount) * sizeof(PitchShiftChannel), kSrc, __LINE__, 0, false));
            if (!u->channels) return kXMixErrMemory;
            for (s32 i = 0; i < u->channelCount; ++i) {
                ClearChannel(&u->channels[i], &u->work);
                u->channels[i].window = u->window;
                u->channels[i].cosine = u->cosine;
                u->channels[i].resetPhase = 0;
            }
        }
    }
    // Phases summed at the old pitch no longer fit. They are only flagged here; ProcessChannel
    // clears them at its next audible block.
    if (u->pitch != pitch) {
        for (s32 i = 0; u->channels && i < u->channelCount; ++i) u->channels[i].resetPhase = 1;
    }
    u->log2Size = 0;
    for (s32 n = u->size; n > 1; n >>= 1) ++u->log2Size;
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspPitchShift* u = Fields(state);
    if (!u) return kXMixOk;
    if (index == 0) {
        *value = u->pitch;
        DspEffectText(text, "%.02f", double(u->pitch));
    } else if (index >= 1 && index <= 3) {
        const s32 v = index == 1 ? u->size : index == 2 ? u->overlap : u->maxChannels;
        *value = float(v);
        DspEffectText(text, "%d", v);
    }
    return kXMixOk;
}

const DspParameterDescription kParameters[] = {
    {0.5f, 2.0f, 1.0f, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change "
     "the pitch."},
    {256.0f, 4096.0f, 1024.0f, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This "
     "effect is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1.0f, 32.0f, 4.0f, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a "
     "factor of 2 doubles the CPU usage."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as xmix's default output polyphony, 1 = mono, 2 = stereo "
     "etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!"},
};
}  // namespace

DspDescription* XMixDspPitchShiftGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Pitch Shifter", kTypePitchShift, sizeof(DspPitchShift), kParameters,
                             {Create, Release, Reset, Read, SetParameter, GetParameter});
}
