// "XMix IT Echo".

#include "sound/xmix/dsp/xmix_dsp_itecho.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_memory.h"

namespace {
// Echoes the first two channels, each through its own float ring whose output is fed back into it.
// SetParameter sizes and allocates the rings, and Create relies on it by applying the defaults;
// Release frees them. Read shares the rings' positions between blocks and clears a ring when its
// channel's bit in the speaker mask changes. A channel that has no ring is copied through
// unchanged.
const char kSrc[] = "xmix_dsp_itecho";
constexpr s32 kTypeItEcho = 16;

DspItEcho* Fields(DspState* state) {
    return DspEffectFields<DspItEcho>(state);
}

void ClearLine(DspItEchoLine& line) {
    line.position = 0;
    if (line.samples) std::memset(line.samples, 0, line.bytes);
}

XMixResult Reset(DspState* state) {
    DspItEcho* e = Fields(state);
    if (!e) return kXMixErrInvalidParam;
    for (DspItEchoLine& line : e->lines) ClearLine(line);
    return kXMixOk;
}

XMixResult Create(DspState* state) {
    DspItEcho* e = Fields(state);
    if (!e) return kXMixErrInvalidParam;
    // All bits start set, so the first Read clears just the lines whose speaker bit is off.
    e->lastMask = 0xFFFF;
    return DspEffectApplyDefaults(state);
}

XMixResult Release(DspState* state) {
    if (DspItEcho* e = Fields(state)) {
        for (DspItEchoLine& line : e->lines) {
            XMixMemFree(line.samples, kSrc, __LINE__, 0);
            line = {};
        }
    }
    return kXMixOk;
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32 outChannels) {
    if (!in) return kXMixOk;
    DspItEcho* e = Fields(state);
    const s32 count = std::min(channels, 2);
    if (channels > 2 && in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(channels));
    const u16 mask = state->speakerMask;
    for (s32 c = 0; c < count; ++c) {
        // The XOR marks channels switched on or off since the last block, so old echoes don't
        // sound when a channel returns. Going from 0xFFFF to 0x0001 flips bit 1, which clears the
        // right line and leaves the left one running.
        if (((mask ^ e->lastMask) >> c) & 1) ClearLine(e->lines[c]);
    }
    e->lastMask = mask;
    bool any = false;
    for (s32 c = 0; c < count; ++c) any = any || DspEffectChannelOn(state, c);
    if (!any) {
        // The max keeps a negative channel count from turning into a huge size_t.
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(std::max(outChannels, 0)));
        return kXMixOk;
    }
    const size_t stride = size_t(channels);
    for (s32 c = 0; c < count; ++c) {
        DspItEchoLine& line = e->lines[c];
        const float* x = in + c;
        float* y = out + c;
        // A line of no samples (a delay under one frame) has nothing to echo.
        if (!DspEffectChannelOn(state, c) || !line.samples || line.length == 0) {
            for (u32 i = 0; i < length; ++i) y[i * stride] = x[i * stride];
            continue;
        }
        const float dry = 1.0f - e->wet;
        for (u32 i = 0; i < length; ++i) {
            const float v = x[i * stride];
            const float d = line.samples[line.position];
            // Both v and d are read before either store, so in and out may be the same buffer.
            // With wet and feedback at 0.5, a lone 1.0 comes out as 0.5 at once, 0.5 after one
            // delay, then 0.25 and 0.125.
            y[i * stride] = v * dry + e->wet * d;
            line.samples[line.position] = v + d * e->feedback;
            if (++line.position >= line.length) line.position = 0;
        }
    }
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspItEcho* e = Fields(state);
    if (!e) return kXMixErrInvalidParam;
    s32 rate = 0;
    XMixResult r = DspEffectSoftwareFormat(state, &rate, nullptr, nullptr);
    // Failing here leaves every setting and both lines as they were.
    if (r != kXMixOk) return r;
    e->rate = rate;
    const float before[2] = {e->delay[0], e->delay[1]};
    // Read uses the line pointers and lengths replaced below, so the lock is taken before any
    // setting changes.
    DspEffectLock lock(state);
    lock.take();
    switch (index) {
    case 0: e->wet = value * 0.01f; break;
    case 1: e->feedback = value * 0.01f; break;
    case 2: e->delay[0] = value; break;
    case 3: e->delay[1] = value; break;
    case 4: e->panDelay = value >= 0.5f; break;
    default: break;
    }
    bool made = false;
    for (s32 c = 0; c < 2; ++c) {
        DspItEchoLine& line = e->lines[c];
        // A line is rebuilt only when its delay changed or it has no samples, so wet and feedback
        // can move without cutting the echoes.
        if (e->delay[c] == before[c] && line.samples) continue;
        // 500 ms at 48000 Hz is 24000000 / 1000 = 24000 frames. The division drops any part of a
        // frame, so a delay under one frame gives 0 and the line stays empty.
        const u32 length = u32(s32(e->delay[c] * float(rate)) / 1000);
        XMixMemFree(line.samples, kSrc, __LINE__, 0);
        line = {};
        if (length == 0) continue;
        line.samples = static_cast<float*>(XMixMemCalloc(length * 4, kSrc, __LINE__, 0));
        // The line was emptied above, so Read passes this channel through. The new delay is
        // already stored, and the next call to set any parameter tries the allocation again
        // because samples is still null.
        if (!line.samples) return kXMixErrMemory;
        line.bytes = length * 4;
        line.length = length;
        made = true;
    }
    // One new line restarts both, so changing the left delay also drops the right channel's
    // echoes.
    if (made) Reset(state);
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspItEcho* e = Fields(state);
    if (!e) return kXMixOk;
    switch (index) {
    case 0:
    case 1: {
        // Stored as a fraction but given back in percent, the unit SetParameter takes.
        const float v = (index == 0 ? e->wet : e->feedback) * 100.0f;
        *value = v;
        DspEffectText(text, "%.1f", double(v));
        break;
    }
    case 2:
    case 3:
        *value = e->delay[index - 2];
        DspEffectText(text, "%.02f", double(*value));
        break;
    case 4:
        *value = e->panDelay ? 1.0f : 0.0f;
        DspEffectText(text, "%s", e->panDelay ? "on" : "off");
        break;
    default:
        break;
    }
    return kXMixOk;
}

const DspParameterDescription kParameters[] = {
    {0.0f, 100.0f, 50.0f, "WetDryMix", "",
     "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 (all "
     "wet). The default value is 50."},
    {0.0f, 100.0f, 50.0f, "Feedback", "%",
     "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {1.0f, 2000.0f, 500.0f, "LeftDelay", "ms",
     "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {1.0f, 2000.0f, 500.0f, "RightDelay", "ms",
     "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {0.0f, 1.0f, 0.0f, "PanDelay", "",
     "Value that specifies whether to swap left and right delays with each successive echo. The default value is "
     "zero, meaning no swap. Possible values are defined as 0.0 (equivalent to FALSE) and 1.0 (equivalent to TRUE)."},
};
}  // namespace

DspDescription* XMixDspItEchoGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix IT Echo", kTypeItEcho, sizeof(DspItEcho), kParameters,
                             {Create, Release, Reset, Read, SetParameter, GetParameter});
}
