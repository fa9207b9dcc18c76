#pragma once
// The world map's two program materials: a detail tile (the tile over the
// shared tile texture, its alpha the vertex's explored weight) and a frontier
// band (its texture times the vertex colour). Each comes as programs where the
// device takes them, else as a stored effect with fixed stages behind it.
// Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

// textures: {shared tile texture, tile texture}; vertices 0x301 (position,
// texture coordinates, the explored weight as a second pair).
HHandle GmMapMaterialCreateTile(const HHandle textures[2]);
// One texture; vertices 265 (position, colour, texture coordinates).
HHandle GmMapMaterialCreateBand(HHandle texture);
