#pragma once
// The current map of the calling thread (context table slot 5), entering and
// leaving it, and the map's API: queries, terrain forwarders, the per-frame
// update and draw calls, cinematic mode and the small settings. Everything
// but MapExists, MapSetCurrent, MapClose, MapEndCinematic and
// MapApplyTerrainPrefs needs a current map. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/MapData.h"
#include "engine/map/MapPath.h"
#include "engine/services/GridCursor.h"
#include "engine/services/MsProgress.h"

// The default map's side.
constexpr float kMapDefaultSize = 6144.0f;

MapContext* MapGetCurrent();
// Destroys the thread's current map, then installs the new one (or none).
void MapSetCurrent(MapContext* map);
// Releases the visibility debug models, stops every sound (500 ms) and drops
// the map.
void MapClose();
// The game's entry to a map: on failure the 6144 x 6144 default map.
u32 MapOpen(const char16_t* name, uintptr_t arg, MsProgressProc callback, uintptr_t user);
// 1 when the last MapOpen could not read its map and made the default one.
u32 MapOpenedDefault();
u32 MapLoadOrCreate(const char16_t* name, u32 kind, uintptr_t arg, u32 createDefault, MsProgress* progress);
// "(null)" gives the empty default map; a file-id name reads stream 1 of the
// archive file, re-bloating it once from stream 0 when it cannot be read (or
// lacks the current bloat mark); a path is read as it is.
MapContext* MapLoad(const char16_t* name, u32 kind, uintptr_t arg, TArray<u8>* bytes, MsProgress* progress);
// The conversion of a freshly downloaded map file: its Bloated form into
// stream 1 of the archive file.
u32 MapBloatFile(u32 id, u32 size, const void* data, TArray<u8>* out, MsProgressProc callback, uintptr_t user);
u32 MapBloatAndStore(u32 id, u32 kind, u32 size, const void* data, TArray<u8>* out, MsProgress* progress);
void MapTerrainBloatFile(u32 size, const u8* data, TArray<u8>* out);
u32 MapGetNumber();
void MapSetNumber(u32 number);

// Queries. Points are MapPos {x, y, path-map index, reserved}.
bool MapQueryAltitude(const MapPos* point, float* altitude, float reference, Vec3* normal);
float MapQueryTerrainAltitude(const MapPos* point, float reference);
void MapQueryNormal(const MapPos* point, Vec3* normal, float reference);
bool MapQueryTerrainIntersect(const Vec3& from, const Vec3& to, float* fraction);
u32 MapQueryTerrainLine(const Vec3& from, const Vec3& to, TArray<Vec3>* points);
float* MapGetTerrainGridSize(float out[2], u32 level);
u32* MapGetTerrainCellRect(u32 out[4]);
u32 MapTerrainRectToCells(const float rect[4], u32 step, u32* out, s32* centre, s32* size);
// Cursors over a cell rectangle {c0, r0, c1, r1} of the terrain's heights and
// bytes, stored in blocks of 32 x 32 cells.
GridCursor<float> MapTerrainHeightCursor(const u32 rect[4]);
GridCursor<u8> MapTerrainByteCursor(const u32 rect[4]);
uintptr_t MapTerrainGetTexture(u32* value);
HHandle MapQueryTerrainLight(u32 column, u32 row);
u32 MapQuerySurfaceKind(const MapPos* point);

// Frame entry points, in this order each frame.
void MapUpdateView(const Vec3& eye, const Vec3& target, u32 clock, const Vec3& up, Vec3* viewDirection);
void MapDrawReflection(u32 extraCount, const HHandle* extra, u32 clock);
struct MapDrawArgs {
    u32 clock;
    u32* fogFlag;     // or null
    u8* fogColour;    // 4 bytes {b, g, r, a}; required with fogFlag
};
void MapDraw(TArray<HHandle>* list, TArray<HHandle>* extra, const MapDrawArgs& args);
void MapRenderToTexture(const Vec3& eye, const Vec3& target, const Vec3& up, HHandle texture);
// mode bits: 1 sky placement, 2 eye at height 0, 4 mirrored about the water level.
void MapSetViewTransform(u32 mode, const Vec3& eye, const Vec3& target, const Vec3& up, float waterLevel);
void MapBeginCinematic();
void MapEndCinematic();

// Settings and the mission data.
u32 MapApplyTerrainPrefs();
void MapTerrainSetA(u32 flag);
void MapTerrainSetB(u32 mode);
void MapTerrainDebugToggle();
void MapGetMissionCamera(Vec3* eye, Vec3* target);
const MissionPoint* MapGetMissionPoint(u32 list, u32 index);
u32 MapGetMissionCount(u32 list);
void MapVisDataCaptureToggle();
void MapOcclusionPlaneNotice();
float MapGetWaterLevel();

// The sound engine as the map calls it; tests install recording fakes
// (null: the sound engine itself).
struct MapSoundCalls {
    void (*stopAll)(u32 fadeMs);
    void (*setListener)(const Vec3& position, const Vec3& forward);
    void (*update)();
};
void MapSetSoundHooksForTest(const MapSoundCalls* calls);
// Test seams: every call of the frame entry points in order; the archive
// file opens (counted, and refused for writing when asked).
void MapSetFrameHooksForTest(void (*recorder)(const char* call));
u32 MapFileOpenCount();
void MapSetWriteFaultForTest(u32 on);
