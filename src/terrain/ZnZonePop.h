#pragma once
// Ground-cover placement: one cell of one placement level is populated from
// the zones that cover it, deterministically (the same cell always yields the
// same instances), so cells can be dropped when they leave the window around
// the camera and rebuilt when they come back. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "terrain/ZnDef.h"
#include "terrain/ZnZone.h"

#include <string>

struct ZnZones;

constexpr u32 ZN_SPOTS = 5;
constexpr u32 ZN_COLLECT_RECORD_SIZE = 48;

struct ZnInstance {
    HHandle model = 0;  // levels 1 to 4 outside collect mode
    u32 texture = 0;    // level 0: the model's texture-list index
    u8 level = 0;
    u8 modelIndex = 0;  // within its entry
    Vec3 position = {};
    Vec3 forward = {};
    Vec3 up = {};
    float fadeTimer = 1.5f;
    float opacity = 1.0f;
    float scale = 1.0f;
    const ZnZoneDef* def = nullptr;
    const ZnZoneDefEntry* entry = nullptr;
    s32 frame = -1;  // last animated
};

// One zone entry competing for a cell, with the zone's coverage (1 or 3).
struct ZnCandidate {
    const IZones::Zone* zone;
    const ZnZoneDefEntry* entry;
    u32 coverage;
};

// What a cover model's collision data says: its sizes, fade distance and
// whether it may fade when it blocks the view.
struct ZnModelInfo {
    float sizeA = 0.0f;
    float sizeB = 0.0f;
    float fadeDistance = 3000.0f;
    u32 noFade = 0;
};

// The model calls placement and drawing make; tests replace them.
struct ZnModelOps {
    HHandle (*create)(const char16_t* name, const float position[3], u32 flags);
    void (*close)(HHandle model);
    // Position, orientation, scale, fade distance and opacity (0..255).
    void (*place)(HHandle model, const Vec3& position, const Vec3& forward, const Vec3& up, float scale,
                  float fadeDistance, u32 opacity);
    void (*setOpacity)(HHandle model, u32 opacity);
    // Appends the model's draw items; their count.
    u32 (*render)(HHandle model, TArray<HHandle>* list, float seconds, u32 flags);
    // Whether the ray (origin, unit direction, length) hits one of the items.
    bool (*hitsItems)(const HHandle* items, u32 count, const Vec3& origin, const Vec3& direction, float length);
    // False: the model has no collision data (the defaults stand).
    bool (*info)(const char16_t* name, ZnModelInfo* out);
};
// Null restores the model services' own calls.
void ZnSetModelOps(const ZnModelOps* ops);
const ZnModelOps& ZnGetModelOps();

// The 16 x 16 density noise table, row-major.
extern const float kZnNoise[256];
// The table at (x, y), interpolated linearly between its wrapped neighbours.
float ZnNoiseAt(float x, float y);

// The model information of a name, read on first request.
const ZnModelInfo& ZnModelInfoFind(ZnZones* zones, const std::u16string& name);

// Populates cell (cx, cy) of a level: up to five instances in spot order and
// their 5-bit spot mask. The coarser levels' windows must hold the cells
// around it already.
u32 ZnPopulateCell(ZnZones* zones, u32 level, s32 cx, s32 cy, ZnInstance out[ZN_SPOTS], u32* spotMask);

// Collect mode: instances get no models, and each placed cell appends its
// instances once, as 48-byte records, to out.
void ZnCollectBegin(ZnZones* zones, TArray<u8>* out, u32 skipEmpty);
void ZnCollectEnd(ZnZones* zones);

// The level of a point's cell: floor(v / (96 x 2^level)).
s32 ZnCellOf(float v, u32 level);
