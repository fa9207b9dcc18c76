#pragma once
// The sound calls other subsystems make by sound name. Where the engine does
// not serve a call yet it starts nothing and returns no handle.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

using HSound = HHandle;

// Positioned sounds for models: flags, world position {x, y, z}, event value.
HSound SndPlayAt(const char16_t* name, u32 flags, const float* position, u32 value);
// 0 once the sound has ended.
u32 SndSetPosition(HSound sound, const float* position);
// Two values handed to the sound's script context.
void SndSetMapping(HSound sound, u32 a, u32 b);
void SndStop(HSound sound, u32 value);
