/*
 * Forwards prop operations and hit queries to the props, path, sight and terrain of the current
 * map. The operations go by prop id: Find turns the id into an index on each call, and without a
 * map or a matching prop nothing happens. The queries treat a missing map as a programming error
 * and assert, but accept a map that has no props. No state is kept here between calls.
 */
#include "engine/map/MapProp.h"

#include "base/rtl/EdAssert.h"
#include "engine/map/Map.h"
#include "engine/map/MapPath.h"
#include "engine/map/MapSight.h"
#include "engine/map/PathApi.h"

#include <cmath>

namespace {

constexpr float kRayReach = 25000.0f;

Props* CurrentProps() {
    MapContext* map = MapGetCurrent();
    return map ? map->props : nullptr;
}

// Unlike CurrentProps this insists on a map, yet the result is still null for a map without props,
// so callers test it.
Props* NeedProps() {
    MapContext* map = MapGetCurrent();
    KV_ASSERTM(map, "Map: no current map");
    return map->props;
}

// The prop of the id on the current map, or null.
Props* Find(u32 propId, u32* index) {
    Props* props = CurrentProps();
    if (!props) return nullptr;
    *index = PropsFindById(props, propId);
    return *index == 0xFFFFFFFFu ? nullptr : props;
}

}  // namespace

void MapPropReloadTexture(u32 propId, u32 slot) {
    u32 index = 0;
    if (Props* props = Find(propId, &index)) PropsReloadTexture(props, index, slot);
}

void MapPropPlaySequence(u32 propId, u32 sequence, u32 flags) {
    u32 index = 0;
    if (Props* props = Find(propId, &index)) PropsPlaySequence(props, index, sequence, flags);
}

void MapPropSetColourAdjust(u32 propId, const float values[5]) {
    u32 index = 0;
    if (Props* props = Find(propId, &index)) PropsSetColourAdjust(props, index, values);
}

void MapPropSetTextureCallback(u32 propId, MapPropTextureProc proc, u32 key) {
    u32 index = 0;
    if (Props* props = Find(propId, &index)) PropsSetTextureCallback(props, index, proc ? key : 0, proc);
}

void MapPropPlayAnimation(u32 propId, u32 animationKey, u32 mode) {
    MapPropPlaySequence(propId, animationKey, mode);
}

void MapPropResetTint(u32 propId, u32 tint) {
    MapPropReloadTexture(propId, tint);
}

void MapPropSetTint(u32 propId, const float row[5]) {
    MapPropSetColourAdjust(propId, row);
}

void MapPropSetPart(u32 propId, u32 part, u32 shown) {
    if (MapGetCurrent()) MapSetPropPathOpen(propId, part, shown ? 1 : 0);
}

void MapPropSetState(u32 propId, u32 state) {
    // MapSightSetObjectState asserts that a map is current, so this check is what lets the call
    // pass quietly between maps.
    if (MapGetCurrent()) MapSightSetObjectState(propId, state);
}

bool MapQueryRay(const Vec3& origin, const Vec3& direction, Vec3* point, u32* pathMap) {
    KV_ASSERT(point && pathMap);
    MapContext* map = MapGetCurrent();
    KV_ASSERTM(map, "Map: no current map");
    Props* props = map->props;
    float distance = kRayReach;
    bool hit = false;
    *pathMap = 0;
    u32 prop = 0, detail = 0;
    // A prop hit leaves its distance in distance, so the terrain test below covers only the ray in
    // front of the prop. A detail of 0 means no path map; otherwise it is the ordinal plus one.
    if (props && PropsQueryRay(props, origin, direction, &distance, &prop, &detail)) {
        hit = true;
        auto* path = map->path;
        *pathMap = path && detail ? PathFindMapOfProp(path, prop, detail - 1) : 0;
    }
    Vec3 end = {origin.x + direction.x * distance, origin.y + direction.y * distance,
                origin.z + direction.z * distance};
    float fraction = 1.0f;
    if (MapQueryTerrainIntersect(origin, end, &fraction)) {
        hit = true;
        // The fraction is of the ray as already shortened: a prop at 1000 and a terrain fraction
        // of 0.25 give 250.
        distance *= fraction;
        *pathMap = 0;
    }
    if (!hit) {
        *point = {0, 0, 0};
        *pathMap = 0;
        return false;
    }
    *point = {origin.x + direction.x * distance, origin.y + direction.y * distance, origin.z + direction.z * distance};
    return true;
}

bool MapQueryPropHit(const Vec3& from, const Vec3& to, float* fraction, u32* prop) {
    KV_ASSERT(fraction && prop);
    Props* props = NeedProps();
    if (!props) return false;
    Vec3 d;
    Vec3Sub(d, to, from);
    float length = std::sqrt(Vec3LengthSq(d));
    // The negated test refuses a NaN length as well as a zero one before the division.
    if (!(length > 0.0f)) return false;
    Vec3 unit = {d.x / length, d.y / length, d.z / length};
    bool hit = false;
    float best = *fraction;
    for (u32 k = 0, n = PropsGetCount(props); k < n; ++k) {
        float cylinder = *fraction * length, model = *fraction * length;
        bool h = PropsIntersectCylinder(props, k, from, unit, &cylinder);
        h = PropsIntersectModel(props, k, from, unit, &model) || h;
        if (h) {
            *prop = k;
            hit = true;
            // A model hit is preferred to the cylinder's even when it is farther. With length 200,
            // *fraction 1, cylinder 50 and model 80 the result is 80 / 200 = 0.4.
            best = (model < *fraction * length ? model : cylinder) / length;
        }
    }
    if (hit) *fraction = best;
    return hit;
}

const char16_t* MapGetPropName(u32 index) {
    Props* props = NeedProps();
    return props ? PropsGetModelName(props, index) : nullptr;
}

const u16* MapPropQuery(u32* count) {
    KV_ASSERT(count);
    Props* props = NeedProps();
    *count = 0;
    return props ? PropsGetPathIndices(props, count) : nullptr;
}
