#pragma once
// A sample of the OpenAL output's hardware channels. Its data stays in memory
// as the stored PCM (or block-coded data), which the channels read through
// their wavetable units and stream to OpenAL themselves; the 4 frames after
// the loop end hold the software sample's guard frames.

#include "sound/xmix/xmix_sample_software.h"

struct XMixWaveFormat;

class OpenALSample : public SampleSoftware {
public:
    // A range past the end goes on from the start of the data; a range that
    // starts in the loop-end guard frames gets the sample's own bytes back
    // first. 37 with every output cleared when it starts past the data.
    XMixResult lockRaw(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) override;
    // 77 without a system. Waits for an open still running, stops the
    // channels that play it, frees its data and its margin store.
    XMixResult release(bool freeMemory) override;
    // The caller's data, for a sample made with the caller's-memory mode bit.
    XMixResult setDataPointer(void* pointer);

    // Where the bytes under the guard frames are kept: the inline area, a
    // heap block, or null (block-coded formats).
    const void* marginStore() const;
};

// Makes the sample (or fills the one given) for a format record, or only the
// object without one. Formats 7 and 10 take the record's byte length and no
// margin; the others get 4 frames of margin on both sides of their data.
XMixResult OpenALSampleCreate(XMixSystemObject* system, u32 mode, const XMixWaveFormat* format,
                              OpenALSample** sample);
