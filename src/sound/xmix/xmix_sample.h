#pragma once
// The two kinds of sound that carry data: a sample, whose data lies in memory
// (possibly split into per-channel sub-samples), and a stream, decoded piece by
// piece into a small looping ring sample while it plays.

#include "sound/xmix/xmix_soundi.h"

class XMixSampleSound : public XMixSoundObject {
public:
    XMixSampleSound();

    // The memory of a sample kind; the base has none (73).
    virtual XMixResult lockRaw(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2);
    virtual XMixResult unlockRaw(void* ptr1, void* ptr2, u32 len1, u32 len2);
    // Given its meaning by the sample kinds of the outputs; the base answers 49.
    virtual XMixResult kindOperation();

    XMixResult release(bool freeMemory) override;
    XMixResult lock(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) override;
    XMixResult unlock(void* ptr1, void* ptr2, u32 len1, u32 len2) override;
    XMixResult setDefaults(float frequency, float volume, float pan, s32 priority) override;
    XMixResult setVariations(float frequency, float volume, float pan) override;
    XMixResult set3DMinMaxDistance(float minimum, float maximum) override;
    XMixResult set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) override;
    XMixResult setMode(u32 mode) override;
    XMixResult setLoopCount(s32 count) override;
    XMixResult setLoopPoints(u32 start, u32 startUnit, u32 end, u32 endUnit) override;

    u8 holdsSharedBlock = 0;     // a sample set's reference to the system's staging block
    void* interleave = nullptr;  // the system's shared block while this sample holds a reference
    u32 lockedLength = 0;
    u32 lockedOffset = 0;
};

class XMixStreamSound : public XMixSoundObject {
public:
    XMixStreamSound();

    bool isStream() override;
    XMixResult setLoopCount(s32 count) override;

    XMixSoundLink streamLink;
    XMixChannelStream* streamChannel = nullptr;
    XMixSampleSound* streamSample = nullptr;  // the ring that plays
    u32 lastDecodePosition = 0;
    u32 blockSize = 1;        // samples decoded per update
    s32 streamLoopCount = -1;
    u32 startPosition = 0;
    s32 currentSentenceEntry = 0;  // kept for the stream channel
};

// Writes n samples of decoded data into the ring from ring position p, wrapping.
XMixResult XMixStreamFill(XMixStreamSound* stream, u32 ringPosition, u32 samples, u32* read, bool stopAtEnd);
XMixResult XMixStreamFlush(XMixStreamSound* stream);
XMixResult XMixStreamSeek(XMixStreamSound* stream, u32 position, u32 unit);
XMixResult XMixStreamGetPosition(XMixStreamSound* stream, u32* position, u32 unit);
