#pragma once
// The map's "Zones" layer: zone definitions, the ground-cover texture list and
// the zones, read from the layer stream. The stream has two forms, both
// starting with the magic 0x59220320: the source form stored in maps before
// bloating (definition names, quantised level heights, no coverage) and the
// bloated form the client imports (coverage computed, names dropped). The
// model names of the definitions come from the name block the map stores
// beside the layer. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "terrain/ZnDef.h"
#include "terrain/ZnMap.h"
#include "terrain/ZnMapCluster.h"
#include "terrain/ZnZone.h"

#include <string>
#include <unordered_map>
#include <vector>

struct TrnTerrain;

constexpr u32 ZN_MAGIC = 0x59220320;
constexpr u32 ZN_VERSION = 10;

struct ZnZones {
    float rect[4] = {};
    u32 flags = 0;
    TrnTerrain* terrain = nullptr;
    void* environment = nullptr;
    u32 fadeOccluders = 1;
    ZnZoneDefTable defs;
    ZnModelTable models;
    ZnZoneSet zones;
    Partition partition;  // zones by their bounding boxes, cells of 1536 units; see ZnZonesAt
    std::vector<std::u16string> names;  // every model name the import took, in order
    std::unordered_map<std::u16string, ZnModelInfo> info;  // by model name, read on first use
    ZnPlacementMap place;
    ZnClusterSet clusters;
    std::vector<ZnCandidate> candidates;  // scratch of one populate
};

ZnZones* ZnCreate(const float rect[4], u32 flags);
// Null on a malformed stream (one log line says why). names: zero-terminated
// strings one after another, ended by an empty one; null reads as none.
ZnZones* ZnImport(const float rect[4], u32 flags, u32 size, const u8* data, const char16_t* names);
void ZnDestroy(ZnZones* zones);
// Calls visit for every zone tagged in the zone-partition cell that holds
// placement cell (cx, cy) of the level, each zone once, in tagging order.
// Without a partition (a map rectangle too large for one) every zone is visited.
template <typename Visit>
void ZnZonesAt(ZnZones* zones, u32 level, s32 cx, s32 cy, Visit visit);
// Appends the bloated form of a source stream to out; 0 on a malformed one
// (out may then hold a partial stream).
u32 ZnBloat(const float rect[4], u32 flags, u32 size, const u8* data, TArray<u8>* out);
void ZnSetTerrain(ZnZones* zones, TrnTerrain* terrain);
void ZnSetEnvironment(ZnZones* zones, void* environment);

template <typename Visit>
void ZnZonesAt(ZnZones* z, u32 level, s32 cx, s32 cy, Visit visit) {
    if (!z->partition.created) {
        for (const IZones::Zone& zone : z->zones.zones) visit(zone);
        return;
    }
    const s64 column = (s64(cx) - z->place.levels[level].mapCells[0]) >> (4 - level);
    const s64 row = (s64(z->place.levels[level].mapCells[3]) - cy - 1) >> (4 - level);
    if (column < 0 || row < 0 || column >= s64(z->partition.columns) || row >= s64(z->partition.rows)) return;
    for (const IPartition::Tag* t = PartitionCellAt(&z->partition, u32(column), u32(row))->first; t; t = t->cellNext)
        visit(*static_cast<const IZones::Zone*>(t->object));
}
