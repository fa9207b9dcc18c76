#pragma once
// The terrain's cell flags, byte grid and overlay switch as the map sees
// them, until those land: the flags and the byte grid are 0, the colours
// grey. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/services/MsProgress.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"
#include "terrain/TrnQuery.h"
#include "terrain/ZnApi.h"

#include <string>
#include <vector>

// The cell's flag word (surface code in bits 0x3C: 0 here); false outside.
bool TrnQueryCell(const TrnTerrain* t, const float point[2], u32* flags);
uintptr_t TrnMapQuery3(const TrnTerrain* t, u32* value);
// The 256-entry colour table of the byte grid (grey).
uintptr_t TrnQueryTexture(const TrnTerrain* t, u32* value);
u32 TrnSetOverlayShown(TrnTerrain* t, u32 shown);
