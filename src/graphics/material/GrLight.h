#pragma once
// Lights and light zones. A zone is the set of lights that shine on the models
// placed in it; the renderer asks for the lights of each model's bounds, and
// each chosen light takes one of 32 device slots. A light is sent to the back
// end only when it takes a slot, so unchanged lights cost nothing per frame.

#include <limits>

#include "base/rtl/Handle.h"
#include "base/rtl/List.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/services/Partition.h"
#include "graphics/core/GrBound.h"

using HGrLight = HHandle;
using HGrLightZone = HHandle;

enum : u32 {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_POINT = 1,
};
constexpr u32 GR_LIGHT_SLOTS = 32;
constexpr u32 GR_LIGHT_NO_SLOT = 32;
// Models in an exclusive zone are not also lit by the default zone.
constexpr u32 GR_LIGHT_ZONE_EXCLUSIVE = 0x1;

class CIGrLightZone;

class CIGrLight : public CRefObject {
public:
    ~CIGrLight() override;  // leaves its zone and gives its slot up
    CIGrLightZone* zone = nullptr;
    u32 kind = 0;
    float colourA[3] = {};
    float colourB[3] = {};
    float vector[3] = {};  // direction (unit) or position
    float inner = std::numeric_limits<float>::infinity();  // finite: the box test applies
    float outer = std::numeric_limits<float>::infinity();
    u32 enabled = 1;
    u32 slot = 0;
    TLink link;
    // A copy made by a zone clone belongs to that zone and holds no reference on it.
    u32 ownedByZone = 0;
    // Tags in the zone's partition (a point light with a finite outer range).
    PartitionObjectRecord cells;
    u32 inPartition = 0;
};

class CIGrLightZone : public CRefObject {
public:
    CIGrLightZone();
    ~CIGrLightZone() override;
    // Enabled lights: directional ones at the front, point lights at the back;
    // with a partition, the point lights of finite range are in it instead.
    TList<CIGrLight> lights;
    u32 flags = 0;
    Partition* partition = nullptr;
    float bounds[4] = {};
    u32 cellScale = 0;
};

// colour: one byte per component, each scaled by intensity / 255.
HGrLight GrLightCreate(u32 kind, const u8* colour, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, u32 kind, const u8* colour, float intensity);
HGrLightZone GrLightZoneCreate(u32 flags);

void GrLightSetColor(HGrLight light, const u8* colour, float intensity);        // colour B
void GrLightSetSecondColor(HGrLight light, const u8* colour, float intensity);  // colour A
// transform: rotate by the model stack's current matrix first.
void GrLightSetDirection(HGrLight light, const Vec3& direction, u32 transform);
void GrLightSetPosition(HGrLight light, const Vec3& position, u32 transform);
void GrLightSetRange(HGrLight light, float inner, float outer);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);

// zone null: the default zone. (Re)creates the zone's partition over rect
// {x0, y0, x1, y1} with cells of 96 x cellScale units (a power of two, 2 to
// 32) and moves the point lights of finite outer range into it, so that a
// selection tests only those near the model.
void GrLightZoneSetBounds(HGrLightZone zone, const float* rect, float cellScale);
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneResetCurrent();

// Every slot forgets its owner, so every light is sent again (after a device reset).
void GrLightsResetSlots();
// Adds the frame's largest number of lights of one draw to the statistics.
void GrLightsEndFrame();
// The per-batch used-slot mask lives with the renderer: nothing to reset here.
void GrLightBatchReset();

// The light module's side of the model and renderer services (GrServices.h
// dispatches to these unless a test installs fakes).
u32 IGrLightsSelect(u32 deviceId, CRefObject* zone, CRefObject* extraZone, const GrBounds* bounds,
                    u32 includePointLights, u32* outSlotMask, u32* usedSlotMask);
CRefObject* IGrLightZoneGetCurrent();
CRefObject* IGrLightZoneClone(CRefObject* zone);
u32 IGrLightCurrentWord();

// Inspection for tests: the slot's owner, and slots from least to most recently used.
const CIGrLight* GrLightSlotOwner(u32 slot);
void GrLightSlotOrder(u8* outSlots);
CIGrLight* GrLightFromHandle(HGrLight light);
CIGrLightZone* GrLightZoneFromHandle(HGrLightZone zone);
CIGrLightZone* GrLightZoneGetDefault();
