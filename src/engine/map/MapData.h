#pragma once
// The map object and its file: the chunk ids of the layers in their three
// forms, the Header and dependency chunks, the layer table with its handlers,
// the four kinds of map file, and loading, creating, destroying and bloating.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/MapMission.h"
#include "engine/map/MapParams.h"
#include "engine/services/MsChunk.h"
#include "engine/services/MsProgress.h"

#include <vector>

struct EnvLayer;
struct LocLayer;
struct MapCollision;
struct MapCubeMapSet;
struct MapLights;
struct MapOverlaySet;
struct MapVisData;
struct MapWater;
struct Occluders;
struct PathContext;
struct PeObject;
struct Props;
struct Shores;
struct SightLayer;
struct SoundRegions;
struct TrnTerrain;
struct ZnZones;

constexpr u32 kMapLayerCount = 23;
constexpr u32 kMapKindCount = 4;
constexpr u32 kMapKindClient = 0;

enum MapLayer : u32 {
    MAP_LAYER_HEADER = 0,
    MAP_LAYER_TERRAIN = 2,
    MAP_LAYER_ZONES = 3,
    MAP_LAYER_PROPS = 4,
    MAP_LAYER_WATER = 6,
    MAP_LAYER_MISSION = 7,
    MAP_LAYER_PATH = 8,
    MAP_LAYER_ENVIRONMENT = 9,
    MAP_LAYER_LOCATIONS = 10,
    MAP_LAYER_PARAMS = 12,
    MAP_LAYER_COLLISION = 14,
    MAP_LAYER_LIGHT = 15,
    MAP_LAYER_SHORE = 16,
    MAP_LAYER_SIGHT = 17,
    MAP_LAYER_SOUND = 18,
    MAP_LAYER_CUBEMAP = 19,
    MAP_LAYER_VISDATA = 20,
    MAP_LAYER_OCCLUDERS = 21,
    MAP_LAYER_NAVKIT = 22,
};

constexpr u32 kMapHeaderMagic = 0x39871124;
constexpr u32 kMapHeaderVersion = 3;
constexpr u32 kMapDepSignature = 0x29939830;
constexpr u32 kMapDepSignatureOld = 0x76981124;
constexpr u32 kMapNameMax = 260;  // code units with the terminator

// The bloat mark: a chunk of layer 0 in form 15, which no operation reads,
// that MapBloat appends to every client map it writes. MapLoad of an archive
// file re-bloats a map without it or with an older generation. Raise the
// generation whenever a change alters what a bloat writes.
constexpr u32 kMapBloatMarkForm = 15;
constexpr u32 kMapBloatMarkMagic = 0x4B564247;
constexpr u32 kMapBloatGeneration = 5;

u32 MapChunkId(u32 layer, u32 form);
u32 MapDepChunkId(u32 layer, u32 form);

// The loaded map. Layer members are filled and cleared only by the layer
// handlers; the layers of later builds keep no object (their members stay null).
struct MapContext {
    u32 kind = 0;
    MapParams params = {};
    LocLayer* locations = nullptr;
    MissionData mission;
    PathContext* path = nullptr;
    PeObject* pathEngine = nullptr;
    Props* props = nullptr;
    SightLayer* sight = nullptr;
    TrnTerrain* terrain = nullptr;
    MapCollision* collision = nullptr;
    u32 number = 0;
    u32 updateCounter = 0;
    Vec3 lastEye = {}, lastTarget = {}, lastUp = {};
    u32 cinematic = 0;
    u32 updateFlags = 0;
    MapCubeMapSet* cubeMaps = nullptr;
    u32 reachShown = 0;
    EnvLayer* environment = nullptr;
    u32 envClock = 0, envClockSet = 0;  // the clock of the environment's last update
    u32 shoreClock = 0, shoreClockSet = 0;  // and of the shores'
    MapLights* light = nullptr;
    u32 overlayRebuilds = 0;  // the overlay set: times it was marked for rebuilding
    MapOverlaySet* overlays = nullptr;  // the overlay set (MapOverlay.cpp)
    u32 drawFlags = 0xFFFFFFFFu;
    TArray<HHandle> drawList{64};
    Occluders* occluders = nullptr;
    std::vector<Vec3> occluderPoints;  // this frame's, four corners per occluder
    u32 occluderCount = 0;
    u32 propsClock = 0, propsClockSet = 0;  // the clock of the props' last main pass
    Shores* shores = nullptr;
    SoundRegions* sounds = nullptr;
    MapVisData* visData = nullptr;
    MapWater* water = nullptr;
    ZnZones* zones = nullptr;
};

// What one bloat run's later handlers use of the earlier ones.
struct MapBloatContext {
    MapParams params = {};
    Props* props = nullptr;
    ZnZones* zones = nullptr;
    TrnTerrain* terrain = nullptr;
    MapCollision* collision = nullptr;
};

// Renames a dependency on its way through a bloat: the new name (in buffer or
// elsewhere), never null.
using MapRenameProc = const char16_t* (*)(const char16_t* name, u32 capacity, char16_t* buffer, uintptr_t user);

// A whole map file held in memory, kind 0..3 (kind 1 cannot be loaded).
MapContext* MapLoadImage(u32 kind, const char16_t* name, uintptr_t arg, u32 size, const void* data,
                         MsProgress* progress);
// Every listed layer from its create handler; width and height multiples of 3072.
MapContext* MapCreateEmpty(u32 kind, const float size[2], MsProgress* progress);
void MapDestroy(MapContext* map);
// Rewrites an image in the target form (0..2) into out. False, with the
// report, on a bad container or a corrupt or missing chunk.
bool MapBloat(const char16_t* name, u32 size, const void* data, u32 kind, u32 targetForm, MsProgress* progress,
              TArray<u8>* out, MapRenameProc rename, uintptr_t user);
// Appends each name with its terminator; on failure the array is as before.
bool MapDependenciesRead(u32 size, const u8* data, TArray<char16_t>* names);
void MapDependenciesWrite(const char16_t* list, TArray<u8>* out);
// The image's bloat generation (0 without the mark).
u32 MapBloatGenerationOf(u32 size, const void* data);
// The name as messages show it: the name, or "%#08x" with a file id.
void MapNameText(const char16_t* name, char* out, u32 outSize);

// The layer table's rows (names and handler presence), for tests.
const char16_t* MapLayerName(u32 layer);
// Test seams: every handler call of the layers in order ("import Water"), and
// the generation MapBloat writes (kMapBloatGeneration: the current one).
void MapSetLayerHooksForTest(void (*recorder)(const char* call));
void MapSetBloatGenerationForTest(u32 generation);
