#pragma once
// What the gadget channel asks of the map's props: animations, tints, team
// textures, parts and states. Until props are built each call is only
// recorded (the last calls, for tests and the log at level 3). Game thread
// only.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

// Draws a prop's team texture: (texture handle, key, emblem wanted).
using MapPropTextureProc = void (*)(void* texture, u32 key, u32 emblem);

// mode: 3 once, 4 at a random start, or both.
void MapPropPlayAnimation(u32 prop, u32 animationKey, u32 mode);
void MapPropResetTint(u32 prop, u32 tint);
// Five floats of a team colour row.
void MapPropSetTint(u32 prop, const float row[5]);
// Null proc removes the prop's team texture.
void MapPropSetTextureCallback(u32 prop, MapPropTextureProc proc, u32 key);
void MapPropSetPart(u32 prop, u32 part, u32 shown);
void MapPropSetState(u32 prop, u32 state);

// The recorded calls, oldest first ("MapPropSetState 3 2"); at most 64.
const std::vector<std::string>& MapPropCalls();
void MapPropClearCalls();
