/*
 * Builds a map's rectangle, parameter word and keys from a size or from a little-endian stream,
 * and sets the models' material mode from the version in the word's top byte. MapParamsImport
 * finishes its stream checks before it writes to params, so a false return leaves them as they
 * were. The material mode lives in the model layer and not in params: MapParamsSetVersion changes
 * it at once, and MapParamsApplyMode sets it again for parameters that already exist.
 */
#include "engine/map/MapParams.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "models/MdlTex.h"

#include <cmath>
#include <cstring>

namespace {

bool SideValid(float a, float b) {
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b)) return false;
    // Two finite bounds can still differ by infinity, which the 63-tile test refuses. A side of
    // 7680 is 2.5 tiles and fails the floor test.
    float side = b - a;
    if (side > 63.0f * kMapTileSize) return false;
    float tiles = side / kMapTileSize;
    return tiles == std::floor(tiles);
}

float GetF(const u8* p) {
    u32 v = LeGet32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

u32 Version(const MapParams* p) {
    return p->word >> 24;
}

}  // namespace

bool MapRectValid(const float rect[4]) {
    return SideValid(rect[0], rect[2]) && SideValid(rect[1], rect[3]);
}

void MapParamsCreate(MapParams* params, float width, float height) {
    KV_ASSERT(params);
    float fx = width / kMapTileSize, fy = height / kMapTileSize;
    KV_ASSERTM(fx >= 0 && fy >= 0 && fx == std::floor(fx) && fy == std::floor(fy) && fx < 4096 && fy < 4096,
               "MapParams: size not a multiple of 3072");
    // Integer halving puts the odd tile on the positive side: 5 tiles run from -6144 (2 tiles) to
    // 9216 (3 tiles).
    s32 nx = s32(fx), ny = s32(fy);
    params->rect[0] = -float(nx / 2) * kMapTileSize;
    params->rect[1] = -float(ny / 2) * kMapTileSize;
    params->rect[2] = float(nx - nx / 2) * kMapTileSize;
    params->rect[3] = float(ny - ny / 2) * kMapTileSize;
    params->word = 0;
    for (u32& k : params->keys) k = 0;
    MapParamsSetVersion(params, 3);
    params->word |= 0x20;
}

bool MapParamsImport(MapParams* params, const char16_t* mapName, u32 size, const u8* data) {
    KV_ASSERT(params);
    // The order matters: size < 5 guards the reads of the magic and of byte 4. The full 41 bytes
    // are 4 magic, 1 version byte, 16 rectangle, 4 word and 16 keys.
    if (!data || size < 5 || LeGet32(data) != kMapParamsMagic || data[4] != 2 || size < kMapParamsStreamSize)
        return false;
    float rect[4];
    for (int i = 0; i < 4; ++i) rect[i] = GetF(data + 5 + 4 * i);
    if (!MapRectValid(rect)) return false;
    for (int i = 0; i < 4; ++i) params->rect[i] = rect[i];
    params->word = LeGet32(data + 21);
    for (int i = 0; i < 4; ++i) params->keys[i] = LeGet32(data + 25 + 4 * i);
    // Only a word with version 0 touches the material mode here; for other versions it stays as it
    // was until MapParamsApplyMode.
    if (Version(params) == 0) MapParamsSetVersion(params, 1);
    if (Version(params) >= 3) params->word |= 0x20;
    KV_ASSERTM(mapName && mapName[0], "MapParams: no map name");
    u32 h0 = StrHashIW(mapName);
    u32 h1 = StrHashIW(mapName + 1);
    u32 mask = (h1 << 1) ^ h0;
    // XOR with the same mask undoes itself, so the keys depend on the exact name passed in.
    for (u32& k : params->keys) k ^= mask;
    return true;
}

void MapParamsSetVersion(MapParams* params, u32 version) {
    KV_ASSERT(params && version < 256);
    params->word = (params->word & 0x00FFFFFFu) | (version << 24);
    ModelSetMaterialMode(version >= 3 ? 1 : 0);
}

void MapParamsApplyMode(const MapParams* params) {
    KV_ASSERT(params);
    ModelSetMaterialMode(Version(params) >= 3 ? 1 : 0);
}

void MapParamsResetMode() {
    ModelSetMaterialMode(0);
}
