#pragma once
// What the chorus and the flange share: a 16-bit delay line, its channels
// fixed at create, swept by a cosine oscillator. T has the members buffer,
// bufferBytes, length, position, phase, outputRate, channels and cosine.

#include <algorithm>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_memory.h"

// The line holds maxMs of every channel (with inputs: the most of outputs and
// inputs), 4 frames long until a parameter sets its length.
template <typename T>
XMixResult DspDelayLineCreate(DspState* state, T* u, float maxMs, bool inputs, const char* src) {
    DspCosineTableFill(u->cosine);
    s32 rate = 0, outputs = 0, maxInputs = 0;
    XMixResult r = DspEffectSoftwareFormat(state, &rate, &outputs, inputs ? &maxInputs : nullptr);
    if (r != kXMixOk) return r;
    u->outputRate = rate;
    u->channels = std::max({outputs, maxInputs, 0});
    const u32 bytes = u32(s32(float(rate) * maxMs) / 1000) * u32(u->channels) * 2 + 1024;
    u->buffer = static_cast<s16*>(XMixMemCalloc(bytes, src, __LINE__, 0));
    if (!u->buffer) return kXMixErrMemory;
    u->bufferBytes = bytes;
    u->length = 4;
    u->phase = 0.0f;
    return DspEffectApplyDefaults(state);
}

template <typename T>
XMixResult DspDelayLineReset(T* u) {
    if (!u) return kXMixErrInvalidParam;
    u->position = 0;
    if (u->buffer) std::memset(u->buffer, 0, u->bufferBytes);
    return kXMixOk;
}

template <typename T>
XMixResult DspDelayLineRelease(T* u, const char* src) {
    if (u) {
        XMixMemFree(u->buffer, src, __LINE__, 0);
        u->buffer = nullptr;
        u->bufferBytes = 0;
    }
    return kXMixOk;
}
