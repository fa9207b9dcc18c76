#pragma once
// A sound held in memory in its stored format for the software channels. The
// interpolating kernels read frames past the current one, so the 4 frames
// after the loop end hold what playback meets there (the loop start, or a
// mirror for ping-pong); the bytes they cover are saved and put back when the
// loop changes or the data is locked.

#include "sound/xmix/xmix_sample.h"

class SampleSoftware : public XMixSampleSound {
public:
    // The lock of Part-style samples: 37 with every output cleared when the
    // range starts past the data or is longer than it; a range past the end
    // goes on from the start.
    XMixResult lockRaw(u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) override;
    XMixResult unlockRaw(void* ptr1, void* ptr2, u32 len1, u32 len2) override;
    XMixResult release(bool freeMemory) override;
    XMixResult setLoopPoints(u32 start, u32 startUnit, u32 end, u32 endUnit) override;
    XMixResult setMode(u32 mode) override;

    u32 guardSize = 0;  // 4 frames in bytes
    u8 guardInline[8] = {};
    void* guardBlock = nullptr;  // the save buffer when 8 bytes are too few
    u8 guardApplied = 0;
    u32 guardAt = 0;  // where the saved bytes belong
    void* raw = nullptr;
    void* data = nullptr;  // 16-byte aligned, after 4 frames of room
    u8 ownsRecord = 0;
};

// Rewrites the guard frames for the loop and mode the sample has now.
XMixResult SampleSoftwareRefreshGuard(SampleSoftware* sample);
// Stops every channel that plays it, frees its data, then the record when asked.
void SampleSoftwareRelease(SampleSoftware* sample, bool freeMemory);
