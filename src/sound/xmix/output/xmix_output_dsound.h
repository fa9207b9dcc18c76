#pragma once
// The DirectSound output: the software mixer fills a looping secondary buffer
// block by block, polling its cursors. Hardware voices, EAX and recording
// through it are not built yet: its 2-D pool holds channels that never play.

#include "sound/xmix/xmix_plugin.h"
#include "sound/xmix/xmix_sample.h"

namespace host {
class DsBuffer;
}

// The output's description (type 6); a record that lives for the process.
OutputDescription* OutputDirectSound();

// A hardware sample: a secondary buffer and what the output knows of it.
struct DirectSoundSample : XMixSampleSound {
    XMixResult lockRaw(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) override;
    XMixResult unlockRaw(void* ptr1, void* ptr2, u32 len1, u32 len2) override;
    XMixResult release(bool freeMemory) override;

    host::DsBuffer* buffer = nullptr;
    void* buffer3D = nullptr;
    u8 softwareLocation = 0;
    void* output = nullptr;  // the output's data
    float frequency = 0.0f;
    u32 byteSize = 0;
    u8 allocated = 0;  // made by create sample, so freed with it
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
