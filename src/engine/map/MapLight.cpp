/*
 * Reads a stream of placed lights into records and point light handles. Import appends to both
 * lists, and MapLightsDestroy closes the handles before it frees the object.
 */
#include "engine/map/MapLight.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "graphics/material/GrLight.h"

namespace {
constexpr u64 kRecordSize = 24;
}

MapLights* MapLightsCreate() {
    return new MapLights;
}

bool MapLightsImport(MapLights* lights, u32 size, const u8* data) {
    KV_ASSERT(lights);
    if (!data || size < 7 || LeGet32(data) != kMapLightMagic || data[4] != 2) return false;
    u32 count = LeGet16(data + 5);
    // Computed in 64 bits before the first record is read, so a short stream adds nothing: 2
    // records need 7 + 48 = 55 bytes.
    if (u64(count) * kRecordSize > u64(size) - 7) return false;
    for (u32 k = 0; k < count; ++k) {
        const u8* p = data + 7 + k * kRecordSize;
        MapLightRecord r;
        r.x = float(s32(LeGet32(p)));
        r.y = float(s32(LeGet32(p + 4)));
        r.z = float(s32(LeGet32(p + 8)));
        r.inner = float(LeGet32(p + 12));
        r.outer = float(LeGet32(p + 16));
        r.colour[0] = p[20];
        r.colour[1] = p[21];
        r.colour[2] = p[22];
        // A linear map of the byte: 0 gives -30, 128 gives 0 and 255 gives 29.765625.
        r.intensity = float(p[23]) * 0.234375f - 30.0f;
        lights->records.Add(r);
        HGrLight light = GrLightCreate(GR_LIGHT_POINT, r.colour, r.intensity);
        if (!light) continue;  // off the UI's context: the records alone
        GrLightSetSecondColor(light, r.colour, r.intensity);
        GrLightSetPosition(light, {r.x, r.y, r.z}, 0);
        GrLightSetRange(light, r.inner, r.outer);
        // Records without a light are skipped here, so an index into one list need not fit the
        // other.
        lights->lights.Add(light);
    }
    return true;
}

void MapLightsDestroy(MapLights* lights) {
    KV_ASSERT(lights);
    for (HHandle light : lights->lights) HandleClose(light);
    delete lights;
}
