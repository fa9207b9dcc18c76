#pragma once
// Connections of the DSP graph: each joins an input unit to the unit that
// consumes it and carries the level matrix through which the input's channels
// reach the consumer's, with a 64-sample ramp towards volume x target. They
// come from a per-system pool grown in blocks, so the mixer never waits on the
// heap.

#include "sound/xmix/xmix.h"

struct XMixDspUnit;
struct DspConnection;

constexpr s32 kXMixMaxMatrixChannels = 16;
constexpr s32 kXMixRampSamples = 64;
constexpr s32 kXMixConnectionBlocks = 128;

// A link in a unit's input or output list; a list head has no owner.
struct XMixDspLink {
    XMixDspLink* next;
    XMixDspLink* previous;
    DspConnection* owner;
};

struct DspConnectionNode {
    DspConnectionNode* next;
    DspConnectionNode* previous;
    DspConnection* owner;
};

struct DspConnection {
    XMixDspLink inputLink;   // in the consuming unit's input list
    XMixDspLink outputLink;  // in the input unit's output list
    DspConnectionNode* node;
    s16 rows;
    s16 columns;
    float* target[kXMixMaxMatrixChannels];
    float* current[kXMixMaxMatrixChannels];
    float* delta[kXMixMaxMatrixChannels];
    XMixDspUnit* input;
    XMixDspUnit* output;
    s16 rampLeft;
    s16 levelsSet;
    float volume;
    s32 user;
};

struct DspConnectionPool {
    struct Block {
        void* connectionsRaw;
        DspConnection* connections;
        DspConnectionNode* nodes;
        float* levels;
    };
    XMixSystemObject* system;
    s32 perBlock;
    s32 rows;
    s32 inputChannels;
    Block blocks[kXMixConnectionBlocks];
    DspConnectionNode used;  // sentinels
    DspConnectionNode free;
};

void XMixDspLinkInit(XMixDspLink* link, DspConnection* owner);
void XMixDspLinkAppend(XMixDspLink* head, XMixDspLink* link);
void XMixDspLinkRemove(XMixDspLink* link);

// 37 for a negative count or more than 16 rows or input channels; 42 without memory.
XMixResult DspConnectionPoolInit(DspConnectionPool* pool, XMixSystemObject* system, s32 requested, s32 rows,
                                 s32 inputChannels);
XMixResult DspConnectionPoolRelease(DspConnectionPool* pool);
// lock: hold the system's connection lock for the call.
XMixResult DspConnectionPoolAlloc(DspConnectionPool* pool, DspConnection** out, bool lock);
XMixResult DspConnectionPoolFree(DspConnectionPool* pool, DspConnection* connection, bool lock);

// Level, volume and pan changes of a connection the mixer may be reading are
// made under the system's DSP lock (XMixSystemLockDSP).
void DspConnectionInitLevels(DspConnection* connection, float** cursor, s32 rows, s32 inputChannels);
void DspConnectionReset(DspConnection* connection);
void DspConnectionSetIdentity(DspConnection* connection);
XMixResult DspConnectionSetPan(DspConnection* connection, float pan, s32 rows, s32 inputChannels, s32 speakerMode);
XMixResult DspConnectionSetLevels(DspConnection* connection, const float* levels, s32 count);
XMixResult DspConnectionGetLevels(const DspConnection* connection, float* levels, s32 count);
XMixResult DspConnectionSetVolume(DspConnection* connection, float volume);
void DspConnectionCopy(DspConnection* connection, const DspConnection* from);
// 0 when the connection passes its input on unchanged, else 63.
XMixResult DspConnectionIsIdentity(const DspConnection* connection, s32 inChannels, s32 outChannels);
void DspConnectionStartRamp(DspConnection* connection);
// The current levels jump to volume x target.
void DspConnectionSnapRamp(DspConnection* connection);
// Adds length interleaved frames of in to out through the levels: vector
// loops where the processor has SSE, giving the scalar loops' results.
XMixResult XMixDspConnectionMix(DspConnection* connection, float* out, const float* in, s32 outChannels,
                                s32 inChannels, u32 length);
// Cleared by tests to compare the vector loops with the scalar ones.
void XMixDspConnectionSetVectorMix(bool allowed);
// Whether vector loops are allowed (the switch above; the processor aside).
bool XMixDspConnectionVectorMixAllowed();
