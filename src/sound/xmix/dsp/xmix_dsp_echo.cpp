// "XMix Echo".

#include "sound/xmix/dsp/xmix_dsp_echo.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"

namespace {
const char kSrc[] = "xmix_dsp_echo";
constexpr float kFromShort = 0.000030518509f;  // 1/32767
constexpr s32 kTypeEcho = 6;

DspEcho* Fields(DspState* state) {
    return DspEffectFields<DspEcho>(state);
}

// One slot of the line serves as both ends of the delay: the old value is read as the echo, then
// replaced by the input plus the decayed echo, which comes round again after length frames. With x
// = 0.5, a stored 16384 (about 0.5) and decay 0.5, v is 0.75 and 24575 is stored; with dry and wet
// at 1 the output is about 1.0.
inline float EchoSample(const DspEcho* e, float x, s16* stored) {
    const float d = float(*stored) * kFromShort;
    // Clipped before the conversion, as a float outside the range of s16 has no defined result.
    // Only the stored value is clipped, not the output.
    const float v = x + d * e->decay;
    *stored = v > 1.0f ? s16(32767) : v < -1.0f ? s16(-32768) : s16(v * 32767.0f);
    return x * e->dry + d * e->wet;
}

// Every channel of a fixed count enabled: the loop the compiler unrolls.
template <s32 C>
void RunAll(DspEcho* e, const float* in, float* out, u32 frames) {
    // The position counts frames, so it is scaled by the channel count. The caller keeps position
    // + frames within the line's length.
    s16* s = e->buffer + size_t(e->position) * C;
    for (u32 i = 0; i < frames; ++i) {
        for (s32 c = 0; c < C; ++c) out[c] = EchoSample(e, in[c], s + c);
        in += C;
        out += C;
        s += C;
    }
}

// A disabled channel is copied and its slots in the line stay as they are; Read clears them when
// the mask bit flips, so no old echo returns. The stride is the read's channel count, which Read
// has checked against the buffer's.
void RunGeneral(DspEcho* e, const DspEffectMask& on, s32 channels, const float* in, float* out, u32 frames) {
    s16* s = e->buffer + size_t(e->position) * size_t(channels);
    for (u32 i = 0; i < frames; ++i) {
        for (s32 c = 0; c < channels; ++c) out[c] = on[c] ? EchoSample(e, in[c], s + c) : in[c];
        in += channels;
        out += channels;
        s += channels;
    }
}

// Also called by SetParameter after a new line is allocated: a position left from a longer line
// could lie past the new length, and Read's length minus position would wrap round.
XMixResult Reset(DspState* state) {
    DspEcho* e = Fields(state);
    if (!e) return kXMixErrInvalidParam;
    e->position = 0;
    if (e->buffer) std::memset(e->buffer, 0, e->bufferBytes);
    return kXMixOk;
}

// No buffer is made here. The first default, the delay, finds none and allocates it in
// SetParameter; the later defaults leave delay and channel count alone and keep it. A last mask of
// all ones makes a first read with the full mask clear nothing.
XMixResult Create(DspState* state) {
    DspEcho* e = Fields(state);
    if (!e) return kXMixErrInvalidParam;
    e->channels = 0;
    e->lastMask = 0xFFFF;
    return DspEffectApplyDefaults(state);
}

// The pointer is cleared with the memory, so a later read finds no line and copies its input.
XMixResult Release(DspState* state) {
    if (DspEcho* e = Fields(state)) {
        XMixMemFree(e->buffer, kSrc, __LINE__, 0);
        e->buffer = nullptr;
        e->bufferBytes = 0;
    }
    return kXMixOk;
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (!in) return kXMixOk;
    DspEcho* e = Fields(state);
    const u16 mask = state->speakerMask;
    if (mask != e->lastMask && e->buffer) {
        // The memory's layout is the read's when the buffer holds it.
        const s32 stride = std::min(channels, e->channels);
        for (s32 c = 0; c < stride; ++c) {
            // The exclusive or leaves the channels whose bit changed, in either direction. From
            // mask 3 to mask 1 it is 2, so only channel 1 is wiped and channel 0 keeps its echo.
            if (!(((mask ^ e->lastMask) >> c) & 1) || c >= 16) continue;
            for (u32 k = 0; k < e->length; ++k) e->buffer[size_t(k) * size_t(stride) + size_t(c)] = 0;
        }
    }
    e->lastMask = mask;
    const DspEffectMask on(state);
    bool any = false, all = true;
    for (s32 c = 0; c < channels; ++c) {
        any = any || on[c];
        all = all && on[c];
    }
    // Without a usable line, or with no channel enabled, the input passes unchanged. The test for
    // a zero length also keeps the loop below from spinning on runs of no frames.
    if (e->channels < channels || !e->buffer || e->length == 0 || !any) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(std::max(channels, 0)));
        return kXMixOk;
    }
    const bool unrolled = all;
    u32 done = 0;
    while (done < length) {
        // A run ends at the buffer's end, so the wrap is tested once per run.
        const u32 n = std::min(length - done, e->length - e->position);
        // With a line of 22050 frames, position 22000 and a request of 1024, the first run has 50
        // frames and the second, from position 0, has 974.
        const float* x = in + size_t(done) * size_t(channels);
        float* y = out + size_t(done) * size_t(channels);
        if (unrolled && channels == 1) {
            RunAll<1>(e, x, y, n);
        } else if (unrolled && channels == 2) {
            RunAll<2>(e, x, y, n);
        } else if (unrolled && channels == 6) {
            RunAll<6>(e, x, y, n);
        } else if (unrolled && channels == 8) {
            RunAll<8>(e, x, y, n);
        } else {
            RunGeneral(e, on, channels, x, y, n);
        }
        e->position += n;
        if (e->position >= e->length) e->position = 0;
        done += n;
    }
    return kXMixOk;
}

// Every parameter passes through the same path: store the value, work out the channel count, then
// rebuild the line if its shape changed. The format is queried before the lock is taken, so an
// error there leaves the unit untouched.
XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspEcho* e = Fields(state);
    if (!e) return kXMixErrInvalidParam;
    s32 rate = 0, outputs = 0;
    XMixResult r = DspEffectSoftwareFormat(state, &rate, &outputs, nullptr);
    if (r != kXMixOk) return r;
    // The old delay and channel count are kept to tell below whether the line must be rebuilt.
    const float delay = e->delay;
    const s32 channels = e->channels;
    e->rate = rate;
    DspEffectLock lock(state);
    lock.take();
    switch (index) {
    case 0: e->delay = value; break;
    case 1: e->decay = value; break;
    case 2: e->maxChannels = s32(value); break;
    case 3: e->dry = value; break;
    case 4: e->wet = value; break;
    default: break;
    }
    // A maximum of 0 follows the system's output channel count, asked anew on each set.
    e->channels = e->maxChannels ? e->maxChannels : outputs;
    XMixCritHold connections(DspEffectConnectionCrit(state));
    // Changes of decay, dry and wet keep the running echo, while a new delay or channel count
    // starts from silence. The test for a missing buffer lets any later set retry a failed
    // allocation.
    if (e->delay != delay || e->channels != channels || !e->buffer) {
        // 500 ms at 44100 Hz gives 22050000 / 1000 = 22050 frames; fractions are cut off.
        e->length = u32(s32(e->delay * float(rate)) / 1000);
        // The old line goes first, and pointer and size are cleared, so a failed allocation leaves
        // the state that Read treats as "copy".
        XMixMemFree(e->buffer, kSrc, __LINE__, 0);
        e->buffer = nullptr;
        e->bufferBytes = 0;
        // Under a millisecond's worth of frames there is no line: reads copy.
        if (e->length == 0 || e->channels <= 0) return kXMixOk;
        // Two bytes a sample: 2 channels of 22050 frames take 88200 bytes.
        const u32 bytes = u32(e->channels) * e->length * 2;
        e->buffer = static_cast<s16*>(XMixMemCalloc(bytes, kSrc, __LINE__, 0));
        if (!e->buffer) return kXMixErrMemory;
        e->bufferBytes = bytes;
        Reset(state);
    }
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspEcho* e = Fields(state);
    if (!e) return kXMixOk;
    switch (index) {
    case 0:
        *value = e->delay;
        DspEffectText(text, "%.02f", double(e->delay));
        break;
    case 1:
    case 3:
    case 4: {
        const float v = index == 1 ? e->decay : index == 3 ? e->dry : e->wet;
        *value = v;
        DspEffectText(text, "%.1f", double(v * 100.0f));
        break;
    }
    case 2:
        *value = float(e->maxChannels);
        DspEffectText(text, "%d", e->maxChannels);
        break;
    default:
        break;
    }
    return kXMixOk;
}

// The order is the parameter index that the switches in SetParameter and GetParameter use, and
// also the order in which create applies the defaults.
const DspParameterDescription kParameters[] = {
    {1.0f, 5000.0f, 500.0f, "Delay", "ms", "Echo delay in ms.  10  to 5000.  Default = 500."},
    {0.0f, 1.0f, 0.5f, "Decay", "%",
     "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as xmix's default output polyphony, 1 = mono, 2 = stereo "
     "etc.  Default = 0.  It is suggested to leave at 0!"},
    {0.0f, 1.0f, 1.0f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0.0f, 1.0f, 1.0f, "Wetmix", "%", "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};
}  // namespace

DspDescription* XMixDspEchoGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "XMix Echo", kTypeEcho, sizeof(DspEcho), kParameters,
                             {Create, Release, Reset, Read, SetParameter, GetParameter});
}
