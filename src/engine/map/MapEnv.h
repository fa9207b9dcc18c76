#pragma once
// What the mission client and the cinematics ask of the current map: its
// rectangle, its environment settings, cinematic mode and the ground height.
// The environment calls do nothing until the environment layer lands.
// Without a current map the rectangle is what MapSetRect set (the tests'
// fake map). Game thread only.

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
// A new handle to the current map's environment cube `index` (MapCubeMapQuery):
// index 1 is the first cube-map sample's when it asks for it; otherwise null.
HHandle MapGetEnvironmentCube(u32 index);
// A cinematic's calls on the current map (without one they do nothing and
// the ground is at height 0): cinematic mode, the terrain's mode (0..2) and
// the terrain altitude at (x, y) with reference value 1.
void MapCinematicBegin();
void MapCinematicEnd();
void MapTerrainUpdate(u32 value);
float MapGetGroundHeight(float x, float y);
