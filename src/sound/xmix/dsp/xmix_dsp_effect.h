#pragma once
// What every built-in effect unit shares: its own fields lie behind the DSP
// base object in the same zeroed block, its create applies the parameter
// defaults in index order, and its read first honours a null input and the
// speaker mask.

#include <cstddef>

#include "sound/xmix/xmix_dspi.h"

// Where a unit's own fields start inside its object.
constexpr u32 kXMixDspBaseSize = (sizeof(XMixDspFilter) + 15) & ~u32(15);

// The unit object behind a callback's state (null for a null state).
inline XMixDspUnit* DspEffectUnit(DspState* state) {
    return state ? static_cast<XMixDspUnit*>(state->instance) : nullptr;
}

// The unit's own fields (null for a null state or a block too small for them).
template <typename T>
T* DspEffectFields(DspState* state) {
    XMixDspUnit* unit = DspEffectUnit(state);
    if (!unit || unit->description.instanceSize < kXMixDspBaseSize + sizeof(T)) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(unit) + kXMixDspBaseSize);
}

// The callback of units whose release or reset has nothing to do.
XMixResult XMixDspNoOp(DspState* state);

// Sets every parameter to its default through the base, in index order; the
// first failure ends it.
XMixResult DspEffectApplyDefaults(DspState* state);

// The common start of a read: true when the read is already done (a null
// input leaves the output alone; a mask without a channel below the count
// copies copyChannels values a frame).
bool DspEffectReadDone(DspState* state, const float* in, float* out, u32 length, s32 inChannels,
                       s32 copyChannels);

// Whether interleaved channel c is enabled by the unit's speaker mask.
inline bool DspEffectChannelOn(const DspState* state, s32 c) {
    return c < 16 && (state->speakerMask >> c) & 1;
}

// The output rate of the unit's system (44100 without one); errors of the
// software-format query are returned.
XMixResult DspEffectOutputRate(DspState* state, float* rate);

// The part of a request of frames that a source unit plays between its start
// and end clocks (in the system's mixed samples; 0 is none): frames before
// the start and from the end on are zeroed. Returns true when the end clock
// falls inside the request (the unit ends).
struct DspClockWindow {
    u32 first;  // frames zeroed at the front
    u32 last;   // frames played end here
};
bool DspApplyClocks(float* out, u32 frames, s32 channels, u64 mixed, u64 startClock, u64 endClock,
                    DspClockWindow* window);

// A description of the built-in kind: name, version, the callbacks and the
// parameter table, instance size for the own fields.
DspDescription DspEffectDescription(const char* name, s32 typeKey, u32 ownSize);
