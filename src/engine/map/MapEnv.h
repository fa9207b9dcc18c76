#pragma once
// What the mission client, the cinematics and the agent views ask of the
// current map: its rectangle, its environment (tagged fades, the fireworks
// show, the light record and light zones, the water kind), cinematic mode and
// the ground height. Without a current map the rectangle is what MapSetRect
// set (the tests' fake map) and the environment calls do nothing. Game
// thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "engine/map/EnvApi.h"

// -> 1 and the rectangle {min x, min y, max x, max y} of the loaded map; 0
// (out untouched) when none is set.
u32 MapGetRect(float out[4]);
// Null forgets it.
void MapSetRect(const float rect[4]);
// The environment tagged `target` (the default when no tag has that id)
// takes the values of the one tagged `source` at once; the seconds are
// accepted and have no effect.
void MapEnvFade(u32 target, u32 source, float seconds);
// Starts a fireworks show (four particle textures, the sky texture, a sound
// or null, the palette selector); a running show is kept.
void MapFireworksBegin(const char16_t* const particles[4], const char16_t* sky, const char16_t* sound, u32 palette);
void MapFireworksEnd();
// which 0: the light group of the last blend; 1: the default environment's.
// Without a map or environment: the built-in default's.
void MapGetEnvLight(u32 which, EnvLightParams* out);
// Makes the environment's light zone current (0 default, 1 A, 2 B).
void MapEnvSetLightZone(u32 zone);
// The water kind of the last blend (1 without an environment).
u32 MapGetWaterKind();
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
