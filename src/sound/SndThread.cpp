#include "sound/SndThread.h"

#include "sound/Mp3Api.h"

u32 SndDecodeThreadStart() {
    Mp3Initialize();
    return 1;
}

void SndDecodeThreadStop() {}
void SndDecodePurge() {}
void SndDecodeFadeBuffer(SoundDeviceBuffer*, s32, u32) {}

u32 SndDecodeTaskCount() {
    return 0;
}
