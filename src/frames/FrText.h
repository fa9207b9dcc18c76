#pragma once
// Text styles and frame texts.

#include "base/rtl/Types.h"

struct FrFrame;

// Returns the result of the flags update.
u32 FrTextOnFlags(FrFrame* frame, u32 flags, u32 changed);
void FrTextReleaseFrame(FrFrame* frame);
