#pragma once
// The decode thread and what its tasks decide about sound data.
//
// Not built yet: no task runs on a thread, so starting it only readies the MP3
// decoder, and a fade-out ends at once.

#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

#include <vector>

u32 SndDecodeThreadStart();  // 1 on success
void SndDecodeThreadStop();
void SndDecodePurge();
// Fades a buffer out from a volume over ms and releases it.
void SndDecodeFadeBuffer(SoundDeviceBuffer* buffer, s32 fromVolume, u32 fadeMs);
u32 SndDecodeTaskCount();  // whole-file decode tasks alive

// Nonzero when data should be streamed rather than decoded whole.
u32 SndDecodeShouldStream(const void* data, u32 length, u32 flags);

namespace ISndThread {
constexpr u32 kWholeDecodeMax = 0x40000;
constexpr u32 kAmpHeaderBytes = 11;

// The encoder's padding in samples, read from an "AMP" header in front of the
// MP3 data; both 0 without one. Returns the header's length (11 or 0).
u32 ReadAmpHeader(const u8* data, u32 length, u32* leading, u32* trailing);
// Cuts the skips off decoded PCM. They count samples (frames of every channel),
// so the bytes are skip x block alignment; a trim longer than the output leaves
// nothing rather than failing.
void TrimSkips(std::vector<u8>& pcm, const SndWaveFormat& format, u32 leading, u32 trailing);
}  // namespace ISndThread
