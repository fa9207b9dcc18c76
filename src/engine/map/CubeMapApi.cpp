/*
 * Keeps a set of cube-map samples and answers which texture suits a point, for a given set or for
 * the current map. Ownership differs by route: the nearest-texture calls lend a handle the set
 * keeps, while CubeMapGetTexture and MapCubeMapQuery return a duplicate the caller must close.
 */
#include "engine/map/CubeMapApi.h"

#include "base/rtl/EdAssert.h"
#include "engine/map/CubeMapSet.h"
#include "engine/map/Map.h"
#include "graphics/mesh/GrBuild.h"

MapCubeMapSet* CubeMapCreate() {
    return new MapCubeMapSet;
}

// Closes the sample textures and the grey cube, so borrowed handles must not be used after this.
void CubeMapDestroy(MapCubeMapSet* set) {
    if (!set) return;
    for (CubeMapSample& s : set->samples) HandleClose(s.texture);
    HandleClose(set->grey);
    delete set;
}

u32 CubeMapCount(const MapCubeMapSet* set) {
    return set ? u32(set->samples.size()) : 0;
}

const CubeMapSample* CubeMapSampleAt(const MapCubeMapSet* set, u32 index) {
    KV_ASSERT(set && index < set->samples.size());
    return &set->samples[index];
}

// Compares squared distances, which order the same as real ones and need no root. The strict test
// keeps the earlier of two equal samples.
const CubeMapSample* CubeMapFindNearest(const MapCubeMapSet* set, const float point[3]) {
    KV_ASSERT(set && point);
    const CubeMapSample* best = nullptr;
    float bestSq = 0.0f;
    for (const CubeMapSample& s : set->samples) {
        float dx = s.x - point[0], dy = s.y - point[1], dz = s.z - point[2];
        float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestSq) {
            best = &s;
            bestSq = d;
        }
    }
    return best;
}

HHandle CubeMapGetTexture(const MapCubeMapSet* set, u32 index) {
    if (!set || index != 1 || set->samples.empty() || !(set->samples[0].flags & 1)) return nullptr;
    return set->samples[0].texture ? HandleDuplicate(set->samples[0].texture) : nullptr;
}

HHandle CubeMapTextureNear(MapCubeMapSet* set, const float point[3]) {
    KV_ASSERT(set);
    if (const CubeMapSample* s = CubeMapFindNearest(set, point)) return s->texture;
    // Made once and kept in the set, which is why the set is not const here.
    if (!set->grey) {
        const u8 grey[4] = {128, 128, 128, 255};
        set->grey = GrTextureCubeCreateColor(grey, 0);
    }
    return set->grey;
}

HHandle MapCubeMapTextureAt(MapContext* map, const float point[3]) {
    KV_ASSERT(map);
    auto* set = map->cubeMaps;
    return set ? CubeMapTextureNear(set, point) : nullptr;
}

HHandle MapGetCubeMapTexture(const float point[3]) {
    MapContext* map = MapGetCurrent();
    // A current map is required here, whereas MapCubeMapQuery answers null without one.
    KV_ASSERTM(map, "Map: no current map");
    return MapCubeMapTextureAt(map, point);
}

HHandle MapCubeMapQuery(u32 index) {
    MapContext* map = MapGetCurrent();
    return map ? CubeMapGetTexture(map->cubeMaps, index) : nullptr;
}
