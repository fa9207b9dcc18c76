#pragma once
// The current map's props as the game reaches them: by prop id for the
// gadget channel and the cinematics, by index for the queries. Without a
// map, or for an id no prop carries, the calls do nothing. Game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/PropsApi.h"

// Draws a prop's team texture: (texture handle, key, emblem wanted).
using MapPropTextureProc = PropTextureProc;

void MapPropReloadTexture(u32 propId, u32 slot);
void MapPropPlaySequence(u32 propId, u32 sequence, u32 flags);
void MapPropSetColourAdjust(u32 propId, const float values[5]);
// Key 0 (or a null proc) removes the prop's callback.
void MapPropSetTextureCallback(u32 propId, MapPropTextureProc proc, u32 key);

// The gadget channel's names for the same operations.
// mode: 3 once, 4 at a random start, or both: the sequence flags.
void MapPropPlayAnimation(u32 propId, u32 animationKey, u32 mode);
// Tint layer 1 or 2: the texture of that slot is reloaded.
void MapPropResetTint(u32 propId, u32 tint);
// Five floats of a team colour row.
void MapPropSetTint(u32 propId, const float row[5]);
// A part shown or hidden: the prop's path map of that ordinal opens or closes.
void MapPropSetPart(u32 propId, u32 part, u32 shown);
// State 1 or 2 of the prop's sight objects.
void MapPropSetState(u32 propId, u32 state);

// Queries on the current map's props.
// The props' ray test up to 25000 units, then the terrain; the hit point and
// the path-map index of what was hit (0: the terrain).
bool MapQueryRay(const Vec3& origin, const Vec3& direction, Vec3* point, u32* pathMap);
// Every prop's cylinder, then model test from *fraction; the last prop that
// hits wins.
bool MapQueryPropHit(const Vec3& from, const Vec3& to, float* fraction, u32* prop);
const char16_t* MapGetPropName(u32 index);
// The props' path index array (its count in *count).
const u16* MapPropQuery(u32* count);
