#pragma once
// The conversions of fetched map files and terrain textures.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

// Game thread only. 1 on success.
u32 MapConvertFetched(u32 baseId, u32 size, const u8* data);
// Converts an "ATTX" terrain texture into out; the store treats it as always
// successful (an empty out keeps the file as it came).
void MapConvertTerrainTexture(u32 size, const u8* data, TArray<u8>& out);
