// The map system does not convert fetched files yet: they are kept as they came.
#include "engine/map/MapConvert.h"

u32 MapConvertFetched(u32 baseId, u32 size, const u8* data) {
    (void)baseId;
    (void)size;
    (void)data;
    return 1;
}

void MapConvertTerrainTexture(u32 size, const u8* data, TArray<u8>& out) {
    (void)size;
    (void)data;
    out.SetCount(0);
}
