// The SFX reverb engine.

#include "sound/xmix/dsp/aSfxDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/xmix_memory.h"

namespace {
// Turns interleaved input into reverberated output, one frame at a time. SfxDspInit zeroes the
// engine and allocates its delay buffers for one rate, SfxDspSetWorkLength adds the mono scratch
// buffer, and SfxDspProcess then feeds ProcessPiece. The delay and shelf setters allocate nothing;
// ProcessPiece compares delays and gains with those of the last piece and fades across the piece
// where they differ. Delay lines are power-of-two rings whose write index counts down, so the
// masked write + k is the sample stored k frames earlier.
const char kSrc[] = "aSfxDsp";
constexpr float kTwoPi = 6.2831855f;
constexpr float kAllpassCoefficient = 0.63f;
constexpr float kAllpassSeconds[2] = {0.0059f, 0.0077f};

void RampSet(SfxDspRamp* r, float v) {
    *r = {v, v, v, v, false};
}

// The block's value: the target, ramped from the last one when it changed.
void RampBegin(SfxDspRamp* r) {
    // Runs once per piece for each ramp. last takes the target at once, so several changes between
    // pieces become one glide and the piece after it holds steady.
    r->value = r->target;
    r->ramp = r->value != r->last;
    if (r->ramp) {
        r->old = r->last;
        r->last = r->target;
    } else {
        r->old = r->value;
    }
}

// Goes linearly from a at j = 0 towards b at j = n. With n = 4 the weights of b are 0, 1/4, 1/2
// and 3/4; b itself is reached as the next piece starts.
inline float Blend(float n, float j, float a, float b) {
    return ((n - j) * a + j * b) / n;
}

inline float RampAt(const SfxDspRamp& r, float n, float j) {
    return r.ramp ? Blend(n, j, r.old, r.value) : r.value;
}

// At 48000 Hz, 0.0059 s gives 283 samples, 284 with the extra one, so a ring of 512 and a mask of
// 511. A failed allocation leaves the mask at 0.
bool DelayAlloc(SfxDspDelay* d, float seconds, float rate) {
    const s32 size = SfxDspBufferSize(s32(seconds * rate) + 1);
    d->buffer = static_cast<float*>(XMixMemCalloc(u32(size) * sizeof(float), kSrc, __LINE__, 0));
    d->mask = d->buffer ? size - 1 : 0;
    d->write = 0;
    return d->buffer != nullptr;
}

void DelayFree(SfxDspDelay* d) {
    XMixMemFree(d->buffer, kSrc, __LINE__, 0);
    d->buffer = nullptr;
    d->mask = 0;
}

void DelayClear(SfxDspDelay* d) {
    if (d->buffer) std::memset(d->buffer, 0, sizeof(float) * size_t(d->mask + 1));
}

// Reads at a position of the early line, faded from the old position and gain
// over the block when either changed.
inline float EarlyRead(const aSfxDsp* dsp, s32 tap, const SfxDspRamp& gain, float n, float j) {
    const float* e = dsp->early.buffer;
    const s32 w = dsp->early.write, m = dsp->early.mask;
    const float now = e[(w + dsp->position[tap]) & m];
    // One read is enough when nothing changed. If only the gain changed, oldPosition equals
    // position and both reads fetch the same sample.
    if (!dsp->moved[tap] && !gain.ramp) return gain.value * now;
    const float before = e[(w + dsp->oldPosition[tap]) & m];
    return ((n - j) * before * gain.old + j * now * gain.value) / n;
}

void ProcessPiece(aSfxDsp* dsp, const float* in, float* out, s32 channels, u32 length, float dry, u16 mask) {
    const size_t c = size_t(channels);
    for (u32 j = 0; j < length; ++j) {
        // The tiny offset keeps the recursive filters from decaying into slow denormal numbers,
        // and its alternating sign adds no steady level.
        const float offset = (j & 1) ? -1e-15f : 1e-15f;
        for (size_t k = 0; k < c; ++k) out[j * c + k] = in[j * c + k] + offset;
    }
    float* work = dsp->work;
    for (u32 j = 0; j < length; ++j) {
        float sum = 0.0f;
        for (size_t k = 0; k < c; ++k) sum += out[j * c + k];
        work[j] = sum;
    }

    SfxDspRamp* ramps[] = {&dsp->hf, &dsp->reflections, &dsp->reverb, &dsp->rotation, &dsp->normalisation};
    for (SfxDspRamp* r : ramps) RampBegin(r);
    for (s32 t = 0; t < kSfxDspEarlyTaps; ++t) {
        dsp->moved[t] = dsp->position[t] != dsp->lastPosition[t];
        dsp->oldPosition[t] = dsp->moved[t] ? dsp->lastPosition[t] : dsp->position[t];
        dsp->lastPosition[t] = dsp->position[t];
    }
    for (SfxDspLine& line : dsp->lines) {
        RampBegin(&line.gain);
        RampBegin(&line.damping);
        line.moved = line.length != line.lastLength;
        line.oldLength = line.moved ? line.lastLength : line.length;
        line.lastLength = line.length;
    }

    const bool shelf = dsp->shelfLevel != 0.0f;
    const s32 groups = channels > 0 ? kSfxDspLines / channels : 0;
    const float n = float(length);
    for (u32 frame = 0; frame < length; ++frame) {
        const float j = float(frame);
        const float e = RampAt(dsp->hf, n, j);
        // Two one-pole lowpasses in series share e: at 1 the input passes unchanged, and smaller
        // values remove more treble.
        dsp->hfState[0] = work[frame] * e + (1.0f - e) * dsp->hfState[0];
        dsp->hfState[1] = dsp->hfState[0] * e + (1.0f - e) * dsp->hfState[1];
        float y = dsp->hfState[1];
        if (shelf) {
            const float x = y;
            y = dsp->b0 * x + dsp->z1;
            // z1 needs the z2 of the previous frame, so it is updated first. c1 and c2 already
            // carry their sign and are added.
            dsp->z1 = dsp->b1 * x + dsp->c1 * y + dsp->z2;
            dsp->z2 = dsp->c2 * y + dsp->b2 * x;
        }
        dsp->early.write = (dsp->early.write - 1) & dsp->early.mask;
        dsp->early.buffer[dsp->early.write] = y;

        float s = EarlyRead(dsp, 0, dsp->reflections, n, j);
        for (s32 a = 0; a < 2; ++a) {
            SfxDspDelay& d = dsp->allpass[a];
            // The delayed value is read before this frame's value is stored, and one ring serves
            // both the feedback and the feed-forward path.
            const float delayed = d.buffer[(d.write + dsp->allpassLength[a]) & d.mask];
            const float x = delayed - kAllpassCoefficient * s;
            d.buffer[d.write] = s + kAllpassCoefficient * x;
            d.write = (d.write - 1) & d.mask;
            s = x;
        }
        float r[kSfxDspLines];
        SfxDspDelay& late = dsp->late;
        late.buffer[late.write] = s;
        r[0] = s;
        for (s32 t = 0; t < kSfxDspLateTaps; ++t) r[t + 1] = late.buffer[(late.write + dsp->lateTap[t]) & late.mask];
        late.write = (late.write - 1) & late.mask;

        const float w = RampAt(dsp->normalisation, n, j);
        float z[kSfxDspLines];
        for (s32 i = 0; i < kSfxDspLines; ++i) {
            SfxDspLine& line = dsp->lines[i];
            const float vin = EarlyRead(dsp, i + 1, dsp->reverb, n, j);
            const float* b = line.delay.buffer;
            // This frame's slot is filled only after the matrix, so write - 1 + length reaches the
            // sample stored length - 1 frames ago.
            const s32 at = line.delay.write - 1, m = line.delay.mask;
            float own = b[(at + line.length) & m];
            if (line.moved || line.gain.ramp) {
                own = ((n - j) * b[(at + line.oldLength) & m] * line.gain.old + j * own * line.gain.value) / n;
            } else {
                own *= line.gain.value;
            }
            const float a = RampAt(line.damping, n, j);
            line.state = (1.0f - a) * line.state + a * (w * (vin + own));
            z[i] = line.state;
        }
        const float rot = RampAt(dsp->rotation, n, j);
        // Spans of 1, 2 and 4 pair the lines so that each input can reach all eight outputs. A
        // pair turns (a, b) into (a + rot * b, b - rot * a), which multiplies its energy by 1 +
        // rot * rot. At rot = 1 the three passes raise the amplitude 2.83 times, which w, applied
        // beforehand, has to offset.
        for (s32 span = 1; span < kSfxDspLines; span <<= 1) {
            for (s32 p = 0; p < kSfxDspLines; ++p) {
                if (p & span) continue;
                const float a = z[p], b = z[p + span];
                z[p] = a + rot * b;
                z[p + span] = b - rot * a;
            }
        }
        float tail[kSfxDspLines];
        for (s32 i = 0; i < kSfxDspLines; ++i) {
            SfxDspLine& line = dsp->lines[i];
            SfxDspDelay& d = line.delay;
            d.buffer[d.write] = z[(i + 1) & (kSfxDspLines - 1)];
            // The output tap keeps its distance to the write index, whether
            // or not a channel took it this frame.
            tail[i] = d.buffer[(d.write + line.outputOffset - 1) & d.mask];
            d.write = (d.write - 1) & d.mask;
        }

        float* o = out + size_t(frame) * c;
        const float* x = in + size_t(frame) * c;
        for (s32 k = 0; k < channels; ++k) {
            // The mask has 16 bits, so later channels pass through like those with a clear bit,
            // without the dry factor.
            if (k >= 16 || !((mask >> k) & 1)) {
                o[k] = x[k];
                continue;
            }
            float sum = 0.0f;
            // With 2 channels, channel 0 sums entries 0, 2, 4 and 6. With 6 there is one group,
            // and entries 6 and 7 are not output; above 8 there is none, and only the dry part is
            // left.
            for (s32 g = 0; g < groups; ++g) sum += r[k + g * channels] + tail[k + g * channels];
            o[k] = dry != 0.0f ? sum + dry * o[k] : sum;
        }
    }
}
}  // namespace

// n must be at least 1, as the logarithm of 0 is not finite. For 284 the base-2 logarithm 8.15 is
// cut to 8, and 1 << 9 gives 512.
s32 SfxDspBufferSize(s32 n) {
    const float log = float(std::log(double(n)));
    return 1 << (s32(log / 0.6931472f) + 1);
}

float SfxDspOnePole(float a, float frequency, float rate) {
    if (a >= 1.0f) return 0.0f;
    const float c = std::cos(kTwoPi * frequency / rate);
    // Sets the filter's squared gain, (1 - p)^2 / (1 + p^2 - 2pc), equal to g and solves for p.
    // The two roots are reciprocals; this takes the smaller, which keeps the filter stable. With a
    // = 0.5 at a quarter of the rate, c is 0, b is 2, cc is -0.75, d is 1.75 and p is about 0.45.
    const float g = a * a;
    const float b = 2.0f * (1.0f - c * g);
    const float cc = g - 1.0f;
    const float d = b * b - 4.0f * cc * cc;
    const float p = (std::sqrt(std::max(d, 0.0f)) - b) / (2.0f * cc);
    return std::clamp(p, 0.0f, 0.99f);
}

s32 SfxDspInit(aSfxDsp* dsp, float rate) {
    // Overwrites the buffer pointers without freeing them, so an engine that holds buffers must go
    // through SfxDspFree first.
    std::memset(dsp, 0, sizeof(*dsp));
    // Set before the setters run, because they multiply seconds by it.
    dsp->rate = rate;
    dsp->lineCount = kSfxDspLines;
    SfxDspSetReflectionsDelay(dsp, 0.04f);
    SfxDspSetNetworkTaps(dsp, 0.06f, 0.0187f, 1.29f);
    SfxDspSetLateTaps(dsp, 0.005f, 1.59f);
    for (s32 a = 0; a < 2; ++a) dsp->allpassLength[a] = s32(kAllpassSeconds[a] * rate);
    s32 failed = 0;
    for (s32 i = 0; i < kSfxDspLines && !failed; ++i) {
        if (!DelayAlloc(&dsp->lines[i].delay, 0.061f * std::pow(1.32f, float(i)), rate)) failed = kSfxDspErrLine;
    }
    // Room for a combined delay of 0.4 s plus the last network tap, 0.0187 * 1.29^6 or about 0.086
    // s. The setters do not check this limit, and a longer position would wrap under the mask.
    if (!failed && !DelayAlloc(&dsp->early, 0.4f + 0.0187f * std::pow(1.29f, 6.0f), rate)) failed = kSfxDspErrEarly;
    for (s32 a = 0; a < 2 && !failed; ++a) {
        if (!DelayAlloc(&dsp->allpass[a], kAllpassSeconds[a], rate)) failed = kSfxDspErrAllpass;
    }
    if (!failed && !DelayAlloc(&dsp->late, 0.005f * std::pow(1.59f, 6.0f), rate)) failed = kSfxDspErrLate;
    if (failed) {
        SfxDspFree(dsp);
        return failed;
    }
    SfxDspSetLineDelays(dsp, 0.061f, 1.32f, 0.0015f, 1.47f);
    // Equal last and current positions keep the first piece from fading in from position 0.
    for (s32 t = 0; t < kSfxDspEarlyTaps; ++t) dsp->lastPosition[t] = dsp->oldPosition[t] = dsp->position[t];
    for (SfxDspLine& line : dsp->lines) {
        line.lastLength = line.oldLength = line.length;
        RampSet(&line.gain, 0.32f);
        RampSet(&line.damping, 0.4f);
    }
    RampSet(&dsp->hf, 0.98f);
    RampSet(&dsp->rotation, 1.0f);
    RampSet(&dsp->normalisation, 0.25f);
    // With both gains at 0 the engine adds no reverberation until their targets are raised.
    RampSet(&dsp->reflections, 0.0f);
    RampSet(&dsp->reverb, 0.0f);
    dsp->b0 = 1.0f;
    return 0;
}

bool SfxDspSetWorkLength(aSfxDsp* dsp, s32 length) {
    // A failed allocation leaves workLength at 0, so a second request for the same length tries
    // again.
    if (length == dsp->workLength && (dsp->work || length == 0)) return true;
    XMixMemFree(dsp->work, kSrc, __LINE__, 0);
    dsp->work = nullptr;
    dsp->workLength = 0;
    if (length <= 0) return true;
    dsp->work = static_cast<float*>(XMixMemCalloc(u32(length) * sizeof(float), kSrc, __LINE__, 0));
    if (!dsp->work) return false;
    dsp->workLength = length;
    return true;
}

// Erases the sound history but keeps settings, ramps and write indices; a ring of zeros reads the
// same from any index.
void SfxDspClear(aSfxDsp* dsp) {
    if (dsp->work) std::memset(dsp->work, 0, sizeof(float) * size_t(dsp->workLength));
    DelayClear(&dsp->early);
    DelayClear(&dsp->late);
    for (SfxDspDelay& d : dsp->allpass) DelayClear(&d);
    for (SfxDspLine& line : dsp->lines) {
        DelayClear(&line.delay);
        line.state = 0.0f;
    }
    dsp->hfState[0] = dsp->hfState[1] = 0.0f;
    dsp->z1 = dsp->z2 = 0.0f;
}

void SfxDspFree(aSfxDsp* dsp) {
    XMixMemFree(dsp->work, kSrc, __LINE__, 0);
    dsp->work = nullptr;
    dsp->workLength = 0;
    DelayFree(&dsp->early);
    DelayFree(&dsp->late);
    for (SfxDspDelay& d : dsp->allpass) DelayFree(&d);
    for (SfxDspLine& line : dsp->lines) DelayFree(&line.delay);
}

void SfxDspSetReflectionsDelay(aSfxDsp* dsp, float seconds) {
    dsp->reflectionsDelay = seconds;
    dsp->tapSeconds[0] = seconds;
    dsp->position[0] = std::max(s32(seconds * dsp->rate), 1);
}

void SfxDspSetNetworkTaps(aSfxDsp* dsp, float combined, float first, float factor) {
    dsp->combinedDelay = combined;
    dsp->tapSeconds[1] = combined;
    dsp->position[1] = std::max(s32(combined * dsp->rate), 1);
    for (s32 k = 0; k < kSfxDspEarlyTaps - 2; ++k) {
        const float t = combined + first * std::pow(factor, float(k));
        dsp->tapSeconds[k + 2] = t;
        dsp->position[k + 2] = s32(dsp->rate * t);
    }
}

void SfxDspSetLateTaps(aSfxDsp* dsp, float first, float factor) {
    for (s32 k = 0; k < kSfxDspLateTaps; ++k) {
        dsp->lateSeconds[k] = first * std::pow(factor, float(k));
        dsp->lateTap[k] = s32(dsp->lateSeconds[k] * dsp->rate);
    }
}

void SfxDspSetLineDelays(aSfxDsp* dsp, float first, float factor, float firstOffset, float offsetFactor) {
    for (s32 i = 0; i < kSfxDspLines; ++i) {
        SfxDspLine& line = dsp->lines[i];
        line.seconds = first * std::pow(factor, float(i));
        line.length = s32(dsp->rate * line.seconds + 0.5f);
        line.outputOffset = s32(firstOffset * std::pow(offsetFactor, float(i)) * dsp->rate + 0.5f);
    }
}

void SfxDspSetShelf(aSfxDsp* dsp, float level, float frequency) {
    dsp->shelfLevel = level;
    // This is 10^(level / 40), and its square is the gain at the lowest frequencies, while the
    // highest keep a gain of 1. For 6 dB, a is 1.41 and the low gain about 2.
    const float a = std::exp(level * 0.057564627f);
    const float k = std::tan(3.14159265f * frequency / dsp->rate);
    const float e = k / a;
    const float root2 = 1.41421356f;
    const float g = 1.0f / (e * (e + root2) + 1.0f);
    dsp->b0 = g * (k * (k + root2) + 1.0f);
    dsp->b1 = 2.0f * g * (k * k - 1.0f);
    dsp->b2 = g * (k * (k - root2) + 1.0f);
    dsp->c1 = -2.0f * g * (e * e - 1.0f);
    dsp->c2 = -g * (e * (e - root2) + 1.0f);
}

void SfxDspProcess(aSfxDsp* dsp, const float* in, float* out, s32 channels, u32 length, float dry, u16 mask) {
    if (!dsp->work || dsp->workLength <= 0 || !dsp->early.buffer) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(std::max(channels, 0)));
        return;
    }
    const u32 piece = u32(dsp->workLength);
    // A length of 1200 with a work buffer of 512 runs as 512, 512 and 176 frames. Each piece
    // starts its own ramps, so a change is complete after the first.
    for (u32 at = 0; at < length; at += piece) {
        const u32 n = std::min(piece, length - at);
        const size_t offset = size_t(at) * size_t(channels);
        ProcessPiece(dsp, in + offset, out + offset, channels, n, dry, mask);
    }
}
