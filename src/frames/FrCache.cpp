#include "frames/FrCache.h"

// The render cache comes with the toolkit's drawing; until then nothing is
// cached and nothing is drawn.
void FrCacheInitFrame(FrFrame*) {}
void FrCacheReleaseFrame(FrFrame*) {}
void FrCacheOnFlags(FrFrame*, u32, u32) {}
void FrCacheDiscardOrder() {}
void FrCacheDraw(float) {}
