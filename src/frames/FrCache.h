#pragma once
// Draw list and render cache: the order in which frames are drawn (also the
// order of hit tests, from the top) and the command list that replays the
// frames' models every frame until content changes. Also the switch that
// hides the user interface.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct FrFrame;

struct FrCacheBlock {
    u32 drawNumber = 0;
};

void FrCacheInitFrame(FrFrame* frame);
void FrCacheFreeFrame(FrFrame* frame);
// The draw order is rebuilt on its next use (the tree, the top-level order or
// a hidden state changed); the mouse router learns it too.
void FrCacheInvalidate();
// Discards the command list and its cache references on the models.
void FrCacheFlushCommands();
// Which of the frame's draw areas lie on the root: bit 0 its outer
// rectangle's, bit 1 its client's. The command list holds the models of
// those only, so a change here must discard it.
u32 FrCacheAreasOnRoot(FrFrame* frame);
FrFrame* const* FrCacheGetDrawList(u32* outCount);
u32 FrCacheGetDrawNumber(FrFrame* frame);
void FrCacheShowInterface(u32 show);
u32 FrCacheIsInterfaceShown();
void FrCacheOnFlagsChanged(FrFrame* frame, u32 flags, u32 changed);
void FrCacheDraw(float seconds);

// Public functions.
void FrameEnableRenderCache(u32 on);
u32 FrameIsRenderCacheEnabled();
void FrameSetHideWithInterface(u32 frame, u32 on);
void FrameEnableCacheDraw(u32 frame, u32 on);
void FrameSetCustomAlpha(u32 frame, u32 on);
