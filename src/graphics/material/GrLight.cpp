/*
 * Keeps lights in zones and, for a batch, picks the ones that reach its bounds and binds them to a
 * fixed set of device slots. A light's data is sent only when it takes a slot it does not already
 * own, and setters that change the data give the slot up so that it is sent again. Slots are
 * reused in least recently used order, but never twice within one batch. Enabled lights sit either
 * in their zone's list or in its spatial partition, and Place must run whenever something that
 * decides this changes. Ordinary lights hold a reference to their zone, while a cloned zone owns
 * its copies outright.
 */
#include "graphics/material/GrLight.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrPerf.h"
#include "graphics/core/GrTrans.h"

namespace IGrLight {

constexpr u32 kPerfLights = 5;

// Owner of a device slot, without a reference; the light's destructor clears it through
// ReleaseSlot.
struct Slot {
    const CIGrLight* owner = nullptr;
};

struct State {
    Slot slots[GR_LIGHT_SLOTS];
    // Least recently used first.
    u8 order[GR_LIGHT_SLOTS];
    CIGrLightZone* defaultZone = nullptr;  // no reference: dies with its last light
    CIGrLightZone* currentZone = nullptr;  // no reference
    // Most lights gathered for one batch since the last GrLightsEndFrame.
    u32 frameMax = 0;

    // order must hold each slot number exactly once; the two moves below only rearrange it.
    State() {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i) order[i] = u8(i);
    }
};

State& S() {
    static State s;
    return s;
}

u32 OrderIndex(const State& s, u32 slot) {
    for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i)
        if (s.order[i] == slot) return i;
    KV_FATAL("light slot missing from its order");
}

// Makes the slot the next to be reused. If order were 2 0 3 1, moving slot 3 would give 3 2 0 1.
void MoveToFront(State& s, u32 slot) {
    const u32 at = OrderIndex(s, slot);
    std::memmove(s.order + 1, s.order, at);
    s.order[0] = u8(slot);
}

// Marks the slot as just used. If order were 2 0 3 1, moving slot 0 would give 2 3 1 0.
void MoveToBack(State& s, u32 slot) {
    const u32 at = OrderIndex(s, slot);
    std::memmove(s.order + at, s.order + at + 1, GR_LIGHT_SLOTS - 1 - at);
    s.order[GR_LIGHT_SLOTS - 1] = u8(slot);
}

// The light will be sent again when next selected; its slot is reused first.
void ReleaseSlot(const CIGrLight* light) {
    State& s = S();
    // light->slot is only a memory of the last slot and may belong to another light by now, so
    // ownership is checked first. It is kept after the release so that TakeSlot can try the same
    // slot again.
    if (s.slots[light->slot].owner != light) return;
    s.slots[light->slot].owner = nullptr;
    MoveToFront(s, light->slot);
}

// The factor is 1/255, so byte 255 at intensity 1 gives about 1. Nothing is clamped: intensity 2
// gives about 2.
void ToFloats(float* out, const u8* colour, float intensity) {
    for (u32 i = 0; i < 3; ++i) out[i] = float(colour[i]) * intensity * 0.003921569f;
}

// A light of infinite range would cover every cell, so it stays in the list.
bool Partitioned(const CIGrLight* light) {
    return light->zone->partition && light->kind == GR_LIGHT_POINT && std::isfinite(light->outer);
}

void LeavePartition(CIGrLight* light) {
    // The flag also guards the next line against a zone that has no partition.
    if (!light->inPartition) return;
    PartitionRemove(light->zone->partition, light);
    light->inPartition = 0;
}

// Puts the light where selection finds it: out of the list when disabled,
// point lights of finite range in the zone's partition when it has one
// (tagged in the square of their range), the rest in the list, directional
// lights before point lights.
void Place(CIGrLight* light) {
    CIGrLightZone* zone = light->zone;
    // Unlinked first in every case, so a light is never in the list twice or in both places. One
    // already in the partition has its tags updated there instead of being removed.
    ListUnlink(zone->lights, light);
    if (!light->enabled || !Partitioned(light)) LeavePartition(light);
    if (!light->enabled) return;
    if (Partitioned(light)) {
        PartitionUpdateCircle(zone->partition, light, light->vector[0], light->vector[1], light->outer);
        light->inPartition = 1;
        return;
    }
    if (light->kind == GR_LIGHT_DIRECTIONAL)
        ListInsert(zone->lights, light, LIST_INSERT_AFTER, nullptr);
    else
        ListInsert(zone->lights, light, LIST_INSERT_BEFORE, nullptr);
}

CIGrLight* NewLight(CIGrLightZone* zone, u32 kind, const u8* colour, float intensity) {
    KV_ASSERT(kind <= GR_LIGHT_POINT);
    KV_ASSERT(zone != nullptr);
    CIGrLight* light = new CIGrLight;
    light->zone = zone;
    // Keeps the zone alive as long as the light; the destructor gives the reference back.
    zone->AddRef();
    light->kind = kind;
    ToFloats(light->colourA, colour, intensity);
    Place(light);
    return light;
}

// Lights belong to the UI's resources: a context without them (a loader
// that reads a map off the UI) gets no light rather than an assertion.
bool Interactive(const char* call) {
    if (PropIsInteractive()) return true;
    LogPrintA(2, "%s: no lights outside an interactive context", call);
    return false;
}

HGrLight NewHandle(CIGrLight* light) {
    KV_ASSERT(PropIsInteractive());
    return HandleCreate(light, "HGrLight", FourCC("grlt"));
}

CIGrLight* Light(HGrLight handle) {
    CRefObject* object = HandleGetObject(handle, FourCC("grlt"));
    KV_ASSERT(object != nullptr);
    return static_cast<CIGrLight*>(object);
}

CIGrLightZone* Zone(HGrLightZone handle) {
    CRefObject* object = HandleGetObject(handle, FourCC("grlz"));
    KV_ASSERT(object != nullptr);
    return static_cast<CIGrLightZone*>(object);
}

// The slot the light is drawn with on this batch, or GR_LIGHT_NO_SLOT.
u32 TakeSlot(CIGrLight* light, u32 deviceId, u32 usedMask) {
    State& s = S();
    // The slot still holds this light's current data, since a change would have released it, so no
    // command is sent.
    if (s.slots[light->slot].owner == light) {
        MoveToBack(s, light->slot);
        return light->slot;
    }
    // A free previous slot is kept unless this batch already drew with it
    // (two lights of one batch must never share a slot).
    u32 slot = light->slot;
    if (s.slots[slot].owner != nullptr || (usedMask & (1u << slot))) {
        slot = GR_LIGHT_NO_SLOT;
        // Takes the least recently used slot this batch has not drawn with, even if another light
        // owns it. That light finds out by the owner check at its next selection.
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i)
            if (!(usedMask & (1u << s.order[i]))) {
                slot = s.order[i];
                break;
            }
        if (slot == GR_LIGHT_NO_SLOT) return GR_LIGHT_NO_SLOT;
    }
    s.slots[slot].owner = light;
    MoveToBack(s, slot);
    light->slot = slot;

    GrDdiSetLights cmd = GrDdiMake<GrDdiSetLights>();
    cmd.slot = slot;
    // Words: kind, three of colourA, three of colourB, three of vector, then inner and outer, 12
    // in total. The floats are copied as raw bits.
    cmd.words[0] = light->kind;
    std::memcpy(&cmd.words[1], light->colourA, 12);
    std::memcpy(&cmd.words[4], light->colourB, 12);
    std::memcpy(&cmd.words[7], light->vector, 12);
    std::memcpy(&cmd.words[10], &light->inner, 4);
    std::memcpy(&cmd.words[11], &light->outer, 4);
    GrDdiWrite(GrDeviceQueueCommand(deviceId, 2, cmd.header.size), cmd);
    return slot;
}

// State of one selection, carried across its zones so that masks and count cover the whole batch.
struct Gather {
    u32 deviceId;
    const GrBounds* bounds;
    u32 includePoint;
    u32* outMask;
    u32* usedMask;
    u32 count;
};

// 0 when the light should have a slot and none is left.
u32 GatherLight(Gather& g, CIGrLight* light) {
    // An infinite inner range skips the box test. Otherwise the box spans outer on each side: x =
    // 10 with outer 5 covers 5 to 15. A light left out returns 1, as it needs no slot.
    if (std::isfinite(light->inner)) {
        const float r = light->outer;
        const Vec3 lo = {light->vector[0] - r, light->vector[1] - r, light->vector[2] - r};
        const Vec3 hi = {light->vector[0] + r, light->vector[1] + r, light->vector[2] + r};
        if (!GrBoundsOverlapBox(g.bounds, lo, hi)) return 1;
    }
    if (light->kind == GR_LIGHT_POINT && !g.includePoint) return 1;
    const u32 slot = TakeSlot(light, g.deviceId, *g.usedMask);
    if (slot == GR_LIGHT_NO_SLOT) return 0;
    *g.outMask |= 1u << slot;
    *g.usedMask |= 1u << slot;
    ++g.count;
    return 1;
}

u32 GatherZone(Gather& g, CIGrLightZone* zone) {
    for (CIGrLight* light = ListFirst(zone->lights); light; light = ListNext(zone->lights, light)) {
        // Place puts point lights of finite range in the partition once there is one; one found
        // here was not placed again after a change.
        KV_ASSERT(!zone->partition || light->kind != GR_LIGHT_POINT || !std::isfinite(light->outer));
        if (!GatherLight(g, light)) return 0;
    }
    if (zone->partition && g.includePoint) {
        // A light tagged in several cells of the square is taken once: its
        // record's first word holds the stamp of the last query that met it.
        static u32 s_stamp = 0;
        if (++s_stamp == 0xFFFFFFFFu) s_stamp = 0;
        const float r = g.bounds->radius;
        // Cells divide only x and y, so GatherLight's box test still has to settle height and near
        // misses within a cell.
        const float square[4] = {g.bounds->x - r, g.bounds->y - r, g.bounds->x + r, g.bounds->y + r};
        PartitionRange range;
        PartitionRectToCells(zone->partition, &range, square);
        PartitionQueryCells(zone->partition, &range);
        for (PartitionCell* cell : zone->partition->result) {
            for (IPartition::Tag* tag = cell->first; tag; tag = tag->cellNext) {
                auto* light = static_cast<CIGrLight*>(tag->object);
                if (light->cells.words[0] == s_stamp) continue;
                light->cells.words[0] = s_stamp;
                if (!GatherLight(g, light)) return 0;
            }
        }
    }
    State& s = S();
    // The count runs on from zone to zone: 2 lights from the extra zone and 3 from the next record
    // 5.
    if (g.count > s.frameMax) s.frameMax = g.count;
    return 1;
}

// (Re)creates the zone's partition over rect and places every light again,
// so that the point lights of finite range move into it.
void MakePartition(CIGrLightZone* zone, const float* rect, u32 scale) {
    // Gathered before anything moves, because Place and LeavePartition change the list and cells
    // being walked. Disabled lights are in neither, so they are not found here; they enter the
    // partition when enabled.
    std::vector<CIGrLight*> all;
    for (CIGrLight* light = ListFirst(zone->lights); light; light = ListNext(zone->lights, light))
        all.push_back(light);
    if (zone->partition) {
        for (PartitionCell& cell : zone->partition->cells)
            for (IPartition::Tag* tag = cell.first; tag; tag = tag->cellNext) {
                auto* light = static_cast<CIGrLight*>(tag->object);
                // A light tagged in several cells is met once per cell.
                if (std::find(all.begin(), all.end(), light) == all.end()) all.push_back(light);
            }
        // Old tags must go before the cells are made anew below.
        for (CIGrLight* light : all) LeavePartition(light);
    } else {
        zone->partition = new Partition;
        PartitionInit(zone->partition);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        // Tells the partition where its record lies inside a light.
        zone->partition->recordOffset = u32(offsetof(CIGrLight, cells));
#pragma GCC diagnostic pop
    }
    PartitionCreate(zone->partition, rect, scale);
    // Remembered so that a clone can build the same partition.
    std::memcpy(zone->bounds, rect, sizeof zone->bounds);
    zone->cellScale = scale;
    for (CIGrLight* light : all) Place(light);
}

}  // namespace IGrLight

using namespace IGrLight;

CIGrLight::~CIGrLight() {
    // Ownership is compared by address: a later light at this address must not
    // inherit the slot.
    ReleaseSlot(this);
    if (zone) {
        ListUnlink(zone->lights, this);
        LeavePartition(this);
        // Comes last, as it may delete the zone that the calls above still use. A clone's copy
        // took no reference, so it returns none.
        if (!ownedByZone) zone->Release();
    }
}

CIGrLightZone::CIGrLightZone() : lights(ListLinkOffset(&CIGrLight::link)) {}

CIGrLightZone::~CIGrLightZone() {
    // Only a clone's own copies can still be here: other lights hold the zone.
    while (CIGrLight* light = ListFirst(lights)) {
        KV_ASSERT(light->ownedByZone);
        delete light;
    }
    if (partition) {
        for (PartitionCell& cell : partition->cells)
            while (IPartition::Tag* tag = cell.first) {
                auto* light = static_cast<CIGrLight*>(tag->object);
                KV_ASSERT(light->ownedByZone);
                delete light;
            }
        // Only after the lights are gone, since their destructors still remove themselves from it.
        PartitionDestroy(partition);
        delete partition;
    }
    State& s = S();
    // Cleared before the next line, so that a zone that was both default and current leaves
    // current null instead of pointing at itself.
    if (s.defaultZone == this) s.defaultZone = nullptr;
    if (s.currentZone == this) s.currentZone = s.defaultZone;
}

HGrLight GrLightCreate(u32 kind, const u8* colour, float intensity) {
    KV_ASSERT(kind <= GR_LIGHT_POINT);
    if (!Interactive("GrLightCreate")) return nullptr;
    State& s = S();
    // The default zone is made on demand, and again after its last light has taken it down. A
    // current zone chosen earlier is left alone.
    if (!s.defaultZone) {
        s.defaultZone = new CIGrLightZone;
        if (!s.currentZone) s.currentZone = s.defaultZone;
    }
    return NewHandle(NewLight(s.defaultZone, kind, colour, intensity));
}

HGrLight GrLightCreateInZone(HGrLightZone zone, u32 kind, const u8* colour, float intensity) {
    KV_ASSERT(kind <= GR_LIGHT_POINT);
    if (!Interactive("GrLightCreateInZone")) return nullptr;
    return NewHandle(NewLight(Zone(zone), kind, colour, intensity));
}

HGrLightZone GrLightZoneCreate(u32 flags) {
    KV_ASSERT(PropIsInteractive());
    CIGrLightZone* zone = new CIGrLightZone;
    zone->flags = flags;
    return HandleCreate(zone, "HGrLightZone", FourCC("grlz"));
}

void GrLightSetColor(HGrLight handle, const u8* colour, float intensity) {
    CIGrLight* light = Light(handle);
    // Fills colourB, sent as words 4 to 6, whereas the colour given at creation goes to colourA.
    ToFloats(light->colourB, colour, intensity);
    ReleaseSlot(light);
}

void GrLightSetSecondColor(HGrLight handle, const u8* colour, float intensity) {
    CIGrLight* light = Light(handle);
    ToFloats(light->colourA, colour, intensity);
    ReleaseSlot(light);
}

void GrLightSetDirection(HGrLight handle, const Vec3& direction, u32 transform) {
    CIGrLight* light = Light(handle);
    KV_ASSERT(light->kind == GR_LIGHT_DIRECTIONAL);
    Vec3 v = direction;
    // The model matrix is applied now and the result stored, so later matrix changes do not turn
    // the light. No Place is needed, as directional lights stay in the list.
    if (transform) v = GrMatrixTransformVector(GrTransGetMatrix(GR_TRANS_MODEL), v);
    Vec3 unit;
    Vec3NormalizeRsqrtFast(unit, v);
    light->vector[0] = unit.x, light->vector[1] = unit.y, light->vector[2] = unit.z;
    ReleaseSlot(light);
}

void GrLightSetPosition(HGrLight handle, const Vec3& position, u32 transform) {
    CIGrLight* light = Light(handle);
    KV_ASSERT(light->kind == GR_LIGHT_POINT);
    Vec3 p = position;
    if (transform) p = GrMatrixTransformPoint(GrTransGetMatrix(GR_TRANS_MODEL), p);
    // Compared after the transform; an unmoved light keeps its slot and tags, and nothing is sent
    // again.
    if (p.x == light->vector[0] && p.y == light->vector[1] && p.z == light->vector[2]) return;
    light->vector[0] = p.x, light->vector[1] = p.y, light->vector[2] = p.z;
    ReleaseSlot(light);
    Place(light);
}

void GrLightSetRange(HGrLight handle, float inner, float outer) {
    CIGrLight* light = Light(handle);
    KV_ASSERT(light->kind == GR_LIGHT_POINT);
    if (inner == light->inner && outer == light->outer) return;
    light->inner = inner;
    light->outer = outer;
    ReleaseSlot(light);
    // A range turning finite or infinite can move the light between list and partition, and a new
    // outer changes the cells it covers.
    Place(light);
}

static void SetEnabled(HGrLight handle, u32 enabled) {
    CIGrLight* light = Light(handle);
    if (light->enabled == enabled) return;
    light->enabled = enabled;
    // Frees the slot of a disabled light for early reuse.
    ReleaseSlot(light);
    Place(light);
}

void GrLightEnable(HGrLight light) {
    SetEnabled(light, 1);
}

void GrLightDisable(HGrLight light) {
    SetEnabled(light, 0);
}

// A null handle means the default zone, and the call does nothing while there is none. The scale
// loses its fraction: 2.7 becomes 2.
void GrLightZoneSetBounds(HGrLightZone handle, const float* rect, float cellScale) {
    KV_ASSERT(rect);
    CIGrLightZone* zone = handle ? Zone(handle) : S().defaultZone;
    if (!zone) return;
    MakePartition(zone, rect, u32(cellScale));
}

// Takes no reference: when the zone dies, its destructor falls back to the default zone.
void GrLightZoneSetCurrent(HGrLightZone zone) {
    S().currentZone = Zone(zone);
}

void GrLightZoneResetCurrent() {
    State& s = S();
    s.currentZone = s.defaultZone;
}

// Without owners, every light is sent again at its next selection. The reuse order is kept.
void GrLightsResetSlots() {
    for (Slot& slot : S().slots) slot.owner = nullptr;
}

void GrLightsEndFrame() {
    State& s = S();
    GrPerfCounterIncrease(kPerfLights, s.frameMax);
    s.frameMax = 0;
}

void GrLightBatchReset() {}

// Gathers the extra zone first, then the given or current zone, then the default zone, so earlier
// ones get slots first when they run short. It returns 0 once a light finds no slot, with
// outSlotMask holding those taken so far. usedSlotMask is added to but not cleared here: it
// carries the slots drawn with earlier in the batch.
u32 IGrLightsSelect(u32 deviceId, CRefObject* zoneObject, CRefObject* extraObject,
                    const GrBounds* bounds, u32 includePointLights, u32* outSlotMask,
                    u32* usedSlotMask) {
    State& s = S();
    *outSlotMask = 0;
    Gather g = {deviceId, bounds, includePointLights, outSlotMask, usedSlotMask, 0};
    if (extraObject && !GatherZone(g, static_cast<CIGrLightZone*>(extraObject))) return 0;
    CIGrLightZone* zone = zoneObject ? static_cast<CIGrLightZone*>(zoneObject) : s.currentZone;
    if (!zone) return 1;
    if (!GatherZone(g, zone)) return 0;
    // The default zone joins in unless it was just gathered, does not exist, or the zone is
    // exclusive.
    if (zone == s.defaultZone || (zone->flags & GR_LIGHT_ZONE_EXCLUSIVE) || !s.defaultZone)
        return 1;
    return GatherZone(g, s.defaultZone);
}

CRefObject* IGrLightZoneGetCurrent() {
    return S().currentZone;
}

// Copies the zone with its listed and partitioned lights; disabled ones are in neither place and
// are not copied.
CRefObject* IGrLightZoneClone(CRefObject* object) {
    const CIGrLightZone* source = static_cast<const CIGrLightZone*>(object);
    CIGrLightZone* copy = new CIGrLightZone;
    copy->flags = source->flags;
    std::vector<const CIGrLight*> all;
    for (CIGrLight* light = ListFirst(source->lights); light; light = ListNext(source->lights, light))
        all.push_back(light);
    if (source->partition) {
        for (const PartitionCell& cell : source->partition->cells)
            for (const IPartition::Tag* tag = cell.first; tag; tag = tag->cellNext) {
                const auto* light = static_cast<const CIGrLight*>(tag->object);
                if (std::find(all.begin(), all.end(), light) == all.end()) all.push_back(light);
            }
        // Built while the copy is still empty, so that the lights below go straight into it.
        MakePartition(copy, source->bounds, source->cellScale);
    }
    for (const CIGrLight* light : all) {
        CIGrLight* l = new CIGrLight;
        l->zone = copy;
        // The copies take no reference to the zone: they would keep alive the zone that is meant
        // to delete them.
        l->ownedByZone = 1;
        l->kind = light->kind;
        std::memcpy(l->colourA, light->colourA, sizeof l->colourA);
        std::memcpy(l->colourB, light->colourB, sizeof l->colourB);
        std::memcpy(l->vector, light->vector, sizeof l->vector);
        l->inner = light->inner;
        l->outer = light->outer;
        if (Partitioned(l))
            Place(l);
        else
            ListInsert(copy->lights, l, LIST_INSERT_BEFORE, nullptr);
    }
    // This reference belongs to the caller.
    copy->AddRef();
    return copy;
}

u32 IGrLightCurrentWord() {
    return 0;
}

const CIGrLight* GrLightSlotOwner(u32 slot) {
    KV_ASSERT(slot < GR_LIGHT_SLOTS);
    return S().slots[slot].owner;
}

// outSlots needs room for GR_LIGHT_SLOTS bytes; the slot to be reused first comes first.
void GrLightSlotOrder(u8* outSlots) {
    std::memcpy(outSlots, S().order, GR_LIGHT_SLOTS);
}

CIGrLight* GrLightFromHandle(HGrLight light) {
    return Light(light);
}

CIGrLightZone* GrLightZoneFromHandle(HGrLightZone zone) {
    return Zone(zone);
}

CIGrLightZone* GrLightZoneGetDefault() {
    return S().defaultZone;
}
