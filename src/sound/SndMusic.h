#pragma once
// Music streams. Not built yet: there is no music to play, fade or release.

#include "base/rtl/Types.h"

void SndMusicSetParams(u32 a, u32 b);
void SndMusicTakeParams(u32 first, u32 second);  // the add-on's start record
void SndMusicUpdate();
void SndMusicReleaseBuffers();
void SndMusicRelease();
void SndMusicFadeOut(u32 fadeMs);
void SndMusicReapplyVolume();
