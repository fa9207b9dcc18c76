#include "sound/SndMusic.h"

#include "sound/SndMain.h"

void SndMusicSetParams(u32 a, u32 b) {
    SndSetParam(kSndParamMusicA, a);
    SndSetParam(kSndParamMusicB, b);
}

void SndMusicTakeParams(u32, u32) {}
void SndMusicUpdate() {}
void SndMusicReleaseBuffers() {}
void SndMusicRelease() {}
void SndMusicFadeOut(u32) {}
void SndMusicReapplyVolume() {}
