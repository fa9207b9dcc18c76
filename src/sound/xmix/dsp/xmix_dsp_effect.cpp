// The effect unit frame.

#include "sound/xmix/dsp/xmix_dsp_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sound/xmix/xmix_systemi.h"

XMixResult XMixDspNoOp(DspState*) {
    return kXMixOk;
}

// A description without a table sets nothing and succeeds. After a failure the parameters already
// set keep their defaults.
XMixResult DspEffectApplyDefaults(DspState* state) {
    XMixDspUnit* unit = DspEffectUnit(state);
    if (!unit) return kXMixErrInvalidParam;
    const DspDescription& d = unit->description;
    for (s32 i = 0; i < d.parameterCount && d.parameters; ++i) {
        XMixResult r = unit->setParameter(i, d.parameters[i].defaultValue);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

bool DspEffectReadDone(DspState* state, const float* in, float* out, u32 length, s32 inChannels,
                       s32 copyChannels) {
    if (!in) return true;
    for (s32 c = 0; c < inChannels; ++c) {
        if (DspEffectChannelOn(state, c)) return false;
    }
    // A negative copy count copies nothing, and memmove allows the two buffers to overlap.
    if (in != out) std::memmove(out, in, sizeof(float) * size_t(length) * size_t(copyChannels > 0 ? copyChannels : 0));
    return true;
}

// The fallback is written before the query, so a caller that ignores the result, as the filters'
// coefficient functions do, still has a rate to divide by. A reported rate of 0 or less keeps it
// too.
XMixResult DspEffectOutputRate(DspState* state, float* rate) {
    *rate = 44100.0f;
    XMixDspUnit* unit = DspEffectUnit(state);
    if (!unit || !unit->system) return kXMixOk;
    s32 r = 0;
    XMixResult result = XMixSystemGetSoftwareFormat(unit->system, &r, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (result != kXMixOk) return result;
    if (r > 0) *rate = float(r);
    return kXMixOk;
}

DspDescription DspEffectDescription(const char* name, s32 typeKey, u32 ownSize) {
    DspDescription d = {};
    // The record starts zeroed and the last byte is left out of the copy, so a name that is too
    // long is cut but still terminated.
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.version = kXMixPluginVersion;
    d.typeKey = typeKey;
    d.instanceSize = kXMixDspBaseSize + ownSize;
    return d;
}

// For 1024 frames at mixed 10000, with start 10200 and end 10500, last is 500 and first is 200:
// frames 0 to 199 and 500 to 1023 are zeroed and the result is true.
bool DspApplyClocks(float* out, u32 frames, s32 channels, u64 mixed, u64 startClock, u64 endClock,
                    DspClockWindow* window) {
    const size_t stride = size_t(channels > 0 ? channels : 0);
    bool ended = false;
    u32 last = frames, first = 0;
    // An end exactly at the request's last edge is not inside it. The next request then starts at
    // the end clock, gets last = 0, is zeroed whole and reports the end.
    if (endClock && mixed + frames > endClock) {
        last = endClock > mixed ? u32(std::min<u64>(frames, endClock - mixed)) : 0;
        std::memset(out + size_t(last) * stride, 0, sizeof(float) * size_t(frames - last) * stride);
        ended = true;
    }
    if (startClock && mixed < startClock) {
        // Capped at last, so first never exceeds last; a start beyond the request leaves an empty
        // window and silence.
        first = u32(std::min<u64>(last, startClock - mixed));
        std::memset(out, 0, sizeof(float) * size_t(first) * stride);
    }
    window->first = first;
    window->last = last;
    return ended;
}

DspDescription* DspEffectDescribe(DspDescription& record, const char* name, s32 typeKey, u32 ownSize,
                                  const DspParameterDescription* parameters, s32 count, const DspEffectCallbacks& c) {
    record = DspEffectDescription(name, typeKey, ownSize);
    record.parameterCount = count;
    record.parameters = parameters;
    // The link points at itself, so it can only be set once the description sits in its final
    // place; a copy of the record would still point here.
    record.link = {&record.link, &record.link, nullptr};
    record.create = c.create;
    record.release = c.release;
    record.reset = c.reset;
    record.read = c.read;
    record.setParameter = c.setParameter;
    record.getParameter = c.getParameter;
    return &record;
}

void DspEffectText(char* text, const char* format, ...) {
    if (!text) return;
    va_list args;
    va_start(args, format);
    // The size includes the terminator, so at most 31 characters are written.
    std::vsnprintf(text, 32, format, args);
    va_end(args);
}

// On an error the caller's variables are left untouched, unlike in DspEffectOutputRate. Any of the
// three pointers may be null.
XMixResult DspEffectSoftwareFormat(DspState* state, s32* rate, s32* outputChannels, s32* maxInputChannels) {
    s32 r = 44100, out = 2, in = 2;
    XMixDspUnit* unit = DspEffectUnit(state);
    if (unit && unit->system) {
        XMixResult result = XMixSystemGetSoftwareFormat(unit->system, &r, nullptr, &out, &in, nullptr, nullptr);
        if (result != kXMixOk) return result;
    }
    if (rate) *rate = r;
    if (outputChannels) *outputChannels = out;
    if (maxInputChannels) *maxInputChannels = in;
    return kXMixOk;
}

// A block length of 0 in the system also falls back to 1024.
u32 DspEffectBlockLength(DspState* state) {
    XMixDspUnit* unit = DspEffectUnit(state);
    return unit && unit->system && unit->system->dspBlockLength ? unit->system->dspBlockLength : 1024;
}

// Only remembers the system; nothing is locked before take(). Without a system both calls do
// nothing.
DspEffectLock::DspEffectLock(DspState* state) : m_system(DspEffectUnit(state) ? DspEffectUnit(state)->system : nullptr) {}

// Repeated takes lock once, so a single release is enough to undo them.
void DspEffectLock::take() {
    if (m_held || !m_system) return;
    XMixSystemLockDSP(m_system);
    m_held = true;
}

void DspEffectLock::release() {
    if (!m_held) return;
    XMixSystemUnlockDSP(m_system);
    m_held = false;
}

XMixCrit* DspEffectConnectionCrit(DspState* state) {
    XMixDspUnit* unit = DspEffectUnit(state);
    return unit && unit->system ? unit->system->dspCommandLock : nullptr;
}

// Covers a quarter turn, 8192 of the 32768 steps of a full one; DspCosine folds the other three
// quarters onto it by mirroring and sign.
void DspCosineTableFill(float* table) {
    for (s32 i = 0; i < kDspCosineTableSize; ++i) table[i] = float(std::cos(double(i) * 3.14159265358979323846 / 16384.0));
}
