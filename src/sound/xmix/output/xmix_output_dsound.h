#pragma once
// The DirectSound output: the software mixer fills a looping secondary buffer
// block by block, polling its cursors. Hardware samples play on its 2-D and
// 3-D voices, each a secondary buffer of its own; where the card offers EAX,
// the reverb goes to it through the buffers' property sets.

#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/xmix_plugin.h"
#include "sound/xmix/xmix_sample.h"

namespace host {
class DsBuffer;
class Ds3DBuffer;
class DsPropertySet;
}  // namespace host

struct DirectSoundOutput;

// The output's EAX levels.
constexpr s32 kDsEaxNone = 0;
constexpr s32 kDsEax40 = 2;
constexpr s32 kDsEax30 = 3;
constexpr s32 kDsEax20 = 4;

// The output's description (type 6); a record that lives for the process.
OutputDescription* OutputDirectSound();

// A hardware sample: a secondary buffer and what the output knows of it.
struct DirectSoundSample : XMixSampleSound {
    XMixResult lockRaw(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) override;
    XMixResult unlockRaw(void* ptr1, void* ptr2, u32 len1, u32 len2) override;
    XMixResult release(bool freeMemory) override;

    host::DsBuffer* buffer = nullptr;
    host::Ds3DBuffer* buffer3D = nullptr;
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

// A hardware voice: a secondary buffer playing a hardware sample (a duplicate
// of the sample's, unless the sample is single-owner and lends its own).
class DirectSoundChannel : public ChannelReal {
public:
    XMixResult init(s32 index, XMixSystemObject* system, XMixOutputObject* output, void* extra) override;
    XMixResult allocate(XMixSoundObject* sound) override;
    XMixResult start() override;
    XMixResult stop(bool reset) override;
    XMixResult setPaused(bool paused) override;
    XMixResult setVolume(float volume) override;
    XMixResult setFrequency(float frequency) override;
    XMixResult setPan(float pan, float frontBack) override;
    XMixResult setPosition(u32 position, u32 unit) override;
    XMixResult getPosition(u32* position, u32 unit) override;
    XMixResult set3DAttributes() override;
    XMixResult set3DMinMaxDistance() override;
    XMixResult setOcclusion(float direct, float reverb) override;
    XMixResult isPlaying(bool* playing) override;
    XMixResult setMode(u32 mode) override;

    DirectSoundOutput* dsOutput = nullptr;
    host::DsBuffer* buffer = nullptr;
    host::Ds3DBuffer* buffer3D = nullptr;
    host::DsPropertySet* propertySet = nullptr;
    u8 softwareLocation = 0;
    u8 lentBuffer = 0;  // the single-owner sample's own buffer and 3-D face
    float gain = 1.0f;  // the volume last set, for the occlusion's re-apply

protected:
    DirectSoundSample* dsSample() const;
    u32 playFlags() const;
    // The buffer's property set, fetched on first use.
    XMixResult needPropertySet();
};

class DirectSoundChannelEax2 : public DirectSoundChannel {
public:
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
};

class DirectSoundChannelEax3 : public DirectSoundChannel {
public:
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
};

class DirectSoundChannelEax4 : public DirectSoundChannel {
public:
    XMixResult setReverbProperties(const XMixReverbChannelProperties* properties) override;
    XMixResult getReverbProperties(XMixReverbChannelProperties* properties) override;
};

// Gain as DirectSound's hundredths of a decibel (-10000..0); silence is
// -8000 for float samples.
s32 DirectSoundVolume(float gain, bool floatSample);
// Pan -1..1 as DirectSound's -10000..10000 (the quieter side's attenuation).
s32 DirectSoundPan(float pan);
// Tests: the EAX level init found (0 before init or without EAX), and the
// mask of the listener properties the EAX 2.0 or 3.0 probe found supported.
s32 DirectSoundGetEaxLevel(OutputState* state);
u32 DirectSoundGetEaxMask(OutputState* state);
