#pragma once
// The decode thread. Not built yet: nothing is decoded on a thread, so starting
// it succeeds with nothing to do, and a fade-out ends at once.

#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

u32 SndDecodeThreadStart();  // 1 on success
void SndDecodeThreadStop();
void SndDecodePurge();
// Fades a buffer out from a volume over ms and releases it.
void SndDecodeFadeBuffer(SoundDeviceBuffer* buffer, s32 fromVolume, u32 fadeMs);
u32 SndDecodeTaskCount();  // whole-file decode tasks alive
