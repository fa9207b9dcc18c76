#include "sound/SndThread.h"

u32 SndDecodeThreadStart() {
    return 1;
}

void SndDecodeThreadStop() {}
void SndDecodePurge() {}
void SndDecodeFadeBuffer(SoundDeviceBuffer*, s32, u32) {}

u32 SndDecodeTaskCount() {
    return 0;
}
