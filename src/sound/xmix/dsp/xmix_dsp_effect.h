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

// The callbacks of a built-in unit's description (null leaves the word zero).
struct DspEffectCallbacks {
    XMixResult (*create)(DspState*);
    XMixResult (*release)(DspState*);
    XMixResult (*reset)(DspState*);
    XMixResult (*read)(DspState*, float*, float*, u32, s32, s32);
    XMixResult (*setParameter)(DspState*, s32, float);
    XMixResult (*getParameter)(DspState*, s32, float*, char*);
};

// Zeroes and fills a unit's static record, as every getter does.
DspDescription* DspEffectDescribe(DspDescription& record, const char* name, s32 typeKey, u32 ownSize,
                                  const DspParameterDescription* parameters, s32 count, const DspEffectCallbacks& c);
template <size_t N>
DspDescription* DspEffectDescribe(DspDescription& record, const char* name, s32 typeKey, u32 ownSize,
                                  const DspParameterDescription (&parameters)[N], const DspEffectCallbacks& c) {
    return DspEffectDescribe(record, name, typeKey, ownSize, parameters, s32(N), c);
}

// A parameter's value text into get parameter's 32-character buffer (null: none).
void DspEffectText(char* text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The output rate, output channel count and largest input channel count of
// the unit's system (44100, 2 and 2 without one); errors are returned.
XMixResult DspEffectSoftwareFormat(DspState* state, s32* rate, s32* outputChannels, s32* maxInputChannels);
// The system's DSP block length (1024 without a system).
u32 DspEffectBlockLength(DspState* state);

// Holds the unit's system's DSP lock from take() until release() or the end
// of the scope; both may be called more than once.
class DspEffectLock {
public:
    explicit DspEffectLock(DspState* state);
    ~DspEffectLock() { release(); }
    void take();
    void release();
    DspEffectLock(const DspEffectLock&) = delete;
    DspEffectLock& operator=(const DspEffectLock&) = delete;

private:
    XMixSystemObject* m_system;
    bool m_held = false;
};
// The system's DSP connection critical section (null without a system).
XMixCrit* DspEffectConnectionCrit(DspState* state);

// The quarter-wave cosine table of the units that turn phases into levels:
// cos(i * pi / 16384) for i below 8192.
constexpr s32 kDspCosineTableSize = 8192;
void DspCosineTableFill(float* table);
// The cosine of a phase in turns, looked up in the table.
inline float DspCosine(const float* table, float turns) {
    const s64 n = s64(turns * 32768.0f);
    const u32 b = u32(n < 0 ? -n : n) & 0x7FFF;
    switch (b >> 13) {
    case 0: return table[b];
    case 1: return -table[16383 - b];
    case 2: return -table[b - 16384];
    default: return table[32767 - b];
    }
}

// The enabled flags of a read's channels by the speaker mask; channels from
// 16 up are never enabled.
struct DspEffectMask {
    explicit DspEffectMask(const DspState* state) : bits(state->speakerMask) {}
    bool operator[](s32 c) const { return c < 16 && (bits >> c) & 1; }
    u16 bits;
};
