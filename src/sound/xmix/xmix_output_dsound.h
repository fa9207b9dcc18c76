#pragma once
// The DirectSound output: the software mixer fills a looping secondary buffer
// block by block, polling its cursors. Hardware voices, EAX and recording
// through it are not built yet: its 2-D pool holds channels that never play.

#include "sound/xmix/xmix_plugin.h"

namespace host {
class DsBuffer;
}

// The output's description (type 6); a record that lives for the process.
OutputDescription* OutputDirectSound();

// A hardware sample: a secondary buffer and what the output knows of it. The
// first fields are the least of a sample until the core's sample lands.
struct DirectSoundSample {
    u32 format;
    s32 channels;
    u32 length;  // samples
    u32 mode;
    float defaultFrequency;
    XMixSystemObject* system;
    volatile s32 openState;  // 0 ready, 2 failed, else still opening

    host::DsBuffer* buffer;
    void* buffer3D;
    u8 softwareLocation;
    void* output;  // the output's data
    float frequency;
    u32 byteSize;
    u8 allocated;  // made by create sample, so freed on failure
};

// Sample operations of the output (the mixing buffer goes through them too).
XMixResult DirectSoundSampleLock(DirectSoundSample* sample, u32 offset, u32 length, void** p1, void** p2, u32* l1,
                                 u32* l2);
XMixResult DirectSoundSampleUnlock(DirectSoundSample* sample, void* p1, void* p2, u32 l1, u32 l2);
XMixResult DirectSoundSampleRelease(DirectSoundSample* sample);

// Tests: the mixing buffer of a started output, or null.
DirectSoundSample* DirectSoundGetMixSample(OutputState* state);
// The library version the output found: 3, 8 or 9 (0 before loading).
s32 DirectSoundGetVersion(OutputState* state);
