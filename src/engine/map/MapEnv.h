#pragma once
// What the mission client asks of the loaded map: its rectangle and its
// environment settings. Until maps are loaded the environment calls do
// nothing; whoever loads a map sets the rectangle. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

// -> 1 and the rectangle {min x, min y, max x, max y} of the loaded map; 0
// (out untouched) when none is set.
u32 MapGetRect(float out[4]);
// Null forgets it.
void MapSetRect(const float rect[4]);
// Fades the environment from one setting to another over the seconds.
void EnvFade(u32 from, u32 to, float seconds);
// Six file names of the override's parts, and its mode (0 or 1).
void MapSetEnvironmentOverride(const char16_t* const names[6], u32 mode);
void MapClearEnvironmentOverride();
// The current map's environment cube texture `index`; null (none) until maps
// are loaded.
HHandle MapGetEnvironmentCube(u32 index);
