#pragma once
// The decode thread "DsDecodeThread" and its tasks: whole-file MP3 decodes into
// one device buffer, MP3 streams through ring buffers, and fade-outs. The game
// thread creates, polls, purges and destroys tasks; the thread runs them.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

#include <memory>
#include <vector>

struct SndLevelMeter;
using HDecodeTask = HHandle;  // "sdec"
using SndDecodeCallback = void (*)(void* argument);

u32 SndDecodeThreadStart();  // 1 on success
void SndDecodeThreadStop();
// A whole-file decode, or a stream with flag 0x40000000. The data (an optional
// "AMP" header, then MP3) must stay valid until the task is destroyed: the task
// holds keep, when given, for that. The meter, when given, is shared with the task.
HDecodeTask SndDecodeStart(const void* data, u32 length, u32 flags, std::shared_ptr<SndLevelMeter> meter,
                           std::shared_ptr<const void> keep = nullptr);
// The music add-on's stream for its ticket (not 0); the task stops the add-on
// with that ticket when it goes.
HDecodeTask SndDecodeStartMusicAddOn(u32 ticket);
// Fades the buffer out from the volume over ms (above 0); the task holds its own reference.
void SndDecodeStartFade(SoundDeviceBuffer* buffer, u32 durationMs, s32 startVolume);
// 1 when the result is there: the buffer (one reference for the caller) or none.
// A finished whole decode, or a stream without a buffer, closes the handle.
u32 SndDecodePoll(HDecodeTask* handle, SoundDeviceBuffer** buffer, u32* length, SndWaveFormat* format);
void SndDecodeSetCallback(HDecodeTask handle, SndDecodeCallback callback, void* argument);
void SndDecodePurgeTasks();  // game thread, from SndUpdate
u32 SndDecodeTaskCount();    // whole-file decode tasks alive

// Nonzero when data should be streamed rather than decoded whole.
u32 SndDecodeShouldStream(const void* data, u32 length, u32 flags);

namespace ISndThread {
constexpr u32 kWholeDecodeMax = 0x40000;
constexpr u32 kAmpHeaderBytes = 11;
constexpr u32 kStreamFrames = 152;
constexpr u32 kPurgeMs = 166;
constexpr u32 kFlagStreamed = 0x40000000;

// The encoder's padding in samples, read from an "AMP" header in front of the
// MP3 data; both 0 without one. Returns the header's length (11 or 0).
u32 ReadAmpHeader(const u8* data, u32 length, u32* leading, u32* trailing);
// Cuts the skips off decoded PCM. They count samples (frames of every channel),
// so the bytes are skip x block alignment; a trim longer than the output leaves
// nothing rather than failing.
void TrimSkips(std::vector<u8>& pcm, const SndWaveFormat& format, u32 leading, u32 trailing);
u32 LiveTaskCount();
// What the add-on stream accepts: PCM, 1..8 channels, 8 or 16 bits,
// 8000..192000 Hz, block alignment and byte rate that agree.
bool AddOnFormatUsable(const SndWaveFormat& format);  // tasks of every kind not yet destroyed
}  // namespace ISndThread
