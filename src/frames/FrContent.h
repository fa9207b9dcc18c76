#pragma once
// Content layers of a frame: what it shows, rebuilt when invalidated.

#include "base/rtl/Types.h"

struct FrFrame;

struct FrContentBlock {
    u32 dirty = 0;  // layers to rebuild
};

// FrContentInvalidate kinds.
enum : u32 {
    FR_CONTENT_REBUILD = 1,   // every layer is rebuilt
    FR_CONTENT_RESUBMIT = 2,  // every layer is handed over again with new transforms
};

void FrContentInitFrame(FrFrame* frame);
void FrContentOnCreate(FrFrame* frame);
void FrContentReleaseFrame(FrFrame* frame);
void FrContentOnFlags(FrFrame* frame, u32 flags, u32 changed);
void FrContentInvalidate(FrFrame* frame, u32 kind);
// Rebuilds dirty content, blinks and fades.
void FrContentPass(float seconds);
