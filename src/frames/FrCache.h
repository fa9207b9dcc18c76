#pragma once
// Draw list and render cache. The frame's block is its draw number.

#include "base/rtl/Types.h"

struct FrFrame;

struct FrCacheBlock {
    u32 drawNumber = 0;
};

void FrCacheInitFrame(FrFrame* frame);
void FrCacheReleaseFrame(FrFrame* frame);
void FrCacheOnFlags(FrFrame* frame, u32 flags, u32 changed);
// Forgets the cached draw order (the tree or the top-level order changed).
void FrCacheDiscardOrder();
void FrCacheDraw(float seconds);
