/*
 * Owns the current map through a property slot and drives it: loading, point and line queries, the
 * per-frame update and drawing. Loading builds a new map first and only then swaps it in, which
 * destroys the old one. In a frame MapUpdateView must come first, because it stores the camera and
 * the water visibility that MapDrawReflection and MapDraw work from. The draw calls collect model
 * handles into lists and group them under the view transform in force at that moment, so the order
 * of collecting, grouping and changing the transform matters. Most entry points need a current map
 * and assert when there is none.
 */
#include "engine/map/Map.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "engine/map/CubeMapApi.h"
#include "engine/map/EnvApi.h"
#include "engine/map/MapDetail.h"
#include "engine/map/MapLayers.h"
#include "engine/map/MapLight.h"
#include "engine/map/MapOverlay.h"
#include "engine/map/MapVis.h"
#include "engine/map/MapVisData.h"
#include "engine/map/OccludersApi.h"
#include "engine/map/PathApi.h"
#include "engine/map/PropsApi.h"
#include "engine/map/StApi.h"
#include "events/EvtApi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/PostProcManager.h"
#include "models/MdlApi.h"
#include "models/MdlTex.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "terrain/TrnMap.h"
#include "terrain/TrnQueryBasic.h"
#include "terrain/TrnQueryInt.h"
#include "terrain/TrnQueryLine.h"
#include "terrain/TrnQueryNormal.h"
#include "terrain/TrnForMap.h"
#include "terrain/TrnTexFile.h"
#include "terrain/TrnTexLight.h"
#include "terrain/TrnUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// While set, these calls replace the Snd functions in the three wrappers below; null goes to the
// real sound system.
const MapSoundCalls* s_sound = nullptr;
void (*s_frameRecorder)(const char* call) = nullptr;
// Counts attempts, not successes: OpenFile adds one before it tries, so refused and failed opens
// are included.
u32 s_opens = 0;
u32 s_writeFault = 0;
// Cleared by MapOpen and set by MapLoadOrCreate when a default map stands in for a failed load. A
// map named "(null)" is also a default one but counts as loaded, so it leaves this at 0.
u32 s_openedDefault = 0;

void Record(const char* call) {
    if (s_frameRecorder) s_frameRecorder(call);
}

void SoundStopAll(u32 fadeMs) {
    if (s_sound) s_sound->stopAll(fadeMs);
    else SndStopAll(fadeMs);
}

void SoundListener(const Vec3& position, const Vec3& forward) {
    Record("SndSetListener");
    if (s_sound) {
        s_sound->setListener(position, forward);
    } else {
        SndSetListener({position.x, position.y, position.z}, {forward.x, forward.y, forward.z});
    }
}

void SoundUpdate() {
    Record("SndUpdate");
    if (s_sound) s_sound->update();
    else SndUpdate();
}

MapContext* Current() {
    return static_cast<MapContext*>(PropGet(kPropSlotMap));
}

MapContext* Need() {
    MapContext* map = Current();
    KV_ASSERTM(map, "Map: no current map");
    return map;
}

Props* PropsOf(MapContext* map) {
    return map->props;
}

void PropsFrameUpdate(MapContext* map, const Vec3& eye, const Vec3& target, float fogEnd) {
    Record("PropsUpdateView");
    if (Props* props = PropsOf(map)) PropsUpdateView(props, eye, target, fogEnd);
}

// pass 0 the main view, 1 the reflection; the frame key is the update counter.
void PropsFrameDraw(MapContext* map, u32 pass, u32 clock, TArray<HHandle>* list, TArray<HHandle>* extra) {
    Props* props = PropsOf(map);
    if (!props) return;
    float seconds = 0.0f;
    // Time since the last main pass. The reflection reads the stored clock without moving it, so
    // both passes of a frame advance by the same step: with 1000 stored and a clock of 1016, each
    // gets 0.016 seconds. The first pass, or a clock that runs backwards, gives 0 instead of an
    // unsigned wrap.
    if (map->propsClockSet && clock >= map->propsClock) seconds = float(clock - map->propsClock) / 1000.0f;
    if (pass == 0) {
        map->propsClock = clock;
        map->propsClockSet = 1;
    }
    PropsAnimate(props, pass, seconds, map->updateCounter, list, extra);
}

// The occluders near the camera become the clip quads of the current view,
// so that the models grouped in it next are culled behind them.
void OccludersFrame(MapContext* map, TArray<HHandle>* list) {
    auto* occluders = map->occluders;
    map->occluderPoints.clear();
    map->occluderCount = 0;
    if (occluders) {
        OccludersCollect(occluders, map->lastEye, &map->occluderPoints, &map->occluderCount);
        OccludersAppendModels(occluders, list);
    }
    // Four points make a quad, and the smaller of the two counts wins so that no partial quad is
    // passed on: 10 points with a count of 3 give 2 quads. With none the call is still made, with
    // a null pointer, because an empty vector has no element 0 to point at.
    const u32 quads = std::min<u32>(map->occluderCount, u32(map->occluderPoints.size() / 4));
    GrTransSetClipQuads(quads, quads ? &map->occluderPoints[0].x : nullptr);
}

// One render group, in the current transform state, for the entries from `first` on.
void Group(TArray<HHandle>* list, u32 first) {
    // Sends only the tail of the list, so that models grouped earlier under another transform are
    // not grouped again. With 12 entries and a first of 10, the last 2 go out.
    if (list && list->Count() > first) GrModelsSetView(list->Count() - first, list->Ptr() + first);
}

void PropsFade(MapContext* map, u32 on) {
    Record(on ? "PropsSetFadeEnabled 1" : "PropsSetFadeEnabled 0");
    if (Props* props = PropsOf(map)) PropsSetFadeEnabled(props, on);
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A non-zero id opens the given stream of an archive file; without an id the path is used and the
// stream is ignored. The caller closes the handle.
HFile OpenFile(u32 id, const char16_t* path, u32 stream, u32 flags) {
    ++s_opens;
    if ((flags & kFileWrite) && s_writeFault) return nullptr;
    return id ? ArchiveFileOpen(nullptr, id, stream, flags, nullptr) : FileOpen(path, flags, nullptr);
}

// Reads the whole file; null when it cannot be opened or holds nothing.
MapContext* ReadAndLoad(u32 id, const char16_t* name, u32 kind, uintptr_t arg, TArray<u8>* bytes,
                        MsProgress* progress, bool checkMark) {
    HFile file = OpenFile(id, name, 1, kFileRead);
    if (!file) return nullptr;
    u32 size = 0;
    const void* data = FileRead(file, &size);
    MapContext* map = nullptr;
    if (data && size) {
        // The copy is made before the generation check and the load, so the caller's buffer can
        // hold the file's bytes even when no map comes back.
        if (bytes) {
            bytes->SetCount(size);
            std::memcpy(bytes->Ptr(), data, size);
        }
        // A map bloated by an older build is bloated again.
        bool marked = !checkMark || MapBloatGenerationOf(size, data) >= kMapBloatGeneration;
        // An outdated image leaves map null, which the caller cannot tell from a failed load.
        // MapLoad relies on that to start its re-bloat.
        if (marked) map = MapLoadImage(kind, name, arg, size, data, progress);
    }
    // Freeing the data takes the file handle, so it must happen before the handle is closed.
    if (data) FileFreeData(file, data);
    HandleClose(file);
    return map;
}

MapContext* CreateDefault(u32 kind, MsProgress* progress) {
    const float size[2] = {kMapDefaultSize, kMapDefaultSize};
    MapContext* map = MapCreateEmpty(kind, size, progress);
    KV_ASSERT(map);
    return map;
}

void DestroyCurrent(void* value) {
    if (value) MapDestroy(static_cast<MapContext*>(value));
}

// Constructed during static initialisation, so the slot has its destroy function before any map
// can be placed in it.
struct RegisterSlot {
    RegisterSlot() { PropRegisterDestroy(kPropSlotMap, DestroyCurrent); }
} s_register;

}  // namespace

// ---------------------------------------------------------------------------
// Current map and loading

MapContext* MapGetCurrent() {
    return Current();
}

void MapSetCurrent(MapContext* map) {
    MapContext* old = Current();
    // Setting the same map again must do nothing, or the map about to be installed would be
    // destroyed.
    if (old == map) return;
    // The slot is emptied before the old map is destroyed, so a lookup made during the destruction
    // finds no map, not one half torn down.
    PropSet(kPropSlotMap, nullptr);
    if (old) MapDestroy(old);
    PropSet(kPropSlotMap, map);
}

void MapClose() {
    MapVisRelease();
    SoundStopAll(500);
    MapSetCurrent(nullptr);
}

u32 MapOpen(const char16_t* name, uintptr_t arg, MsProgressProc callback, uintptr_t user) {
    KV_ASSERTM(name, "MapOpen: no name");
    MapVisReset();
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    s_openedDefault = 0;
    return MapLoadOrCreate(name, kMapKindClient, arg, 1, &progress);
}

u32 MapOpenedDefault() {
    return s_openedDefault;
}

// Returns 1 when a map, loaded or default, became current. If the load fails and no default is
// wanted, the current map stays in place and 0 comes back.
u32 MapLoadOrCreate(const char16_t* name, u32 kind, uintptr_t arg, u32 createDefault, MsProgress* progress) {
    MapContext* map = MapLoad(name, kind, arg, nullptr, progress);
    if (!map && createDefault) {
        if (!EvtIsPlayback()) LogPrintA(2, "Creating default map");
        // The failed load has already used this progress object, so its report is ended before the
        // default map starts one.
        MsProgressReportEnd(progress);
        map = CreateDefault(kind, progress);
        s_openedDefault = 1;
    }
    if (map) MapSetCurrent(map);
    return map ? 1 : 0;
}

// Takes the first source that applies: a buffer that already holds bytes, the name "(null)" for a
// default map, then the file. The caller owns the result, which is not made current here.
MapContext* MapLoad(const char16_t* name, u32 kind, uintptr_t arg, TArray<u8>* bytes, MsProgress* progress) {
    KV_ASSERT(name && progress);
    if (bytes && bytes->Count()) return MapLoadImage(kind, name, arg, bytes->Count(), bytes->Ptr(), progress);
    if (StrCmpW(name, u"(null)") == 0) return CreateDefault(kind, progress);
    u32 id = FileNameToId(name);
    char text[300];
    MapNameText(name, text, sizeof text);
    // At most two attempts. The first reads the bloated image in stream 1; if that fails, stream 0
    // is read, bloated and stored into stream 1, and the second attempt reads it back. A name
    // without an id has no stored stream to start from, so it gets one attempt.
    for (u32 attempt = 1;; ++attempt) {
        MapContext* map = ReadAndLoad(id, name, kind, arg, bytes, progress, id != 0);
        if (map) return map;
        if (attempt == 2 || !id) break;
        LogPrintA(1, "Map file '%s' failed to load.  Attempting to re-bloat.", text);
        HFile stored = OpenFile(id, nullptr, 0, kFileRead);
        bool rebloated = false;
        if (stored) {
            u32 size = 0;
            const void* data = FileRead(stored, &size);
            if (data && size) {
                MsProgress silent;
                MsProgressInit(&silent, nullptr, 0);
                // Only the success of the store counts here. The bloated bytes are dropped with
                // this buffer, since the next attempt reads them from the file.
                TArray<u8> out(256);
                rebloated = MapBloatAndStore(id, kind, size, data, &out, &silent) != 0;
            }
            if (data) FileFreeData(stored, data);
            HandleClose(stored);
        }
        if (!rebloated) break;
    }
    if (!EvtIsPlayback()) LogPrintA(2, "Map '%s' failed to load", text);
    return nullptr;
}

u32 MapBloatFile(u32 id, u32 size, const void* data, TArray<u8>* out, MsProgressProc callback, uintptr_t user) {
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    TArray<u8> local(256);
    return MapBloatAndStore(id, kMapKindClient, size, data, out ? out : &local, &progress);
}

// Replaces the contents of out with the bloated image and writes it to stream 1 of the file.
// Returns 0 for empty input, a failed bloat or a file that will not open; in the last case out
// still holds the finished image.
u32 MapBloatAndStore(u32 id, u32 kind, u32 size, const void* data, TArray<u8>* out, MsProgress* progress) {
    KV_ASSERT(out && progress);
    out->SetCount(0);
    if (!data || !size) return 0;
    char16_t name[8] = {};
    FileIdToName(id, name);
    if (!MapBloat(name, size, data, kind, MAP_FORM_BLOATED, progress, out, nullptr, 0)) return 0;
    HFile file = OpenFile(id, nullptr, 1, kFileWrite);
    if (!file) {
        if (!EvtIsPlayback()) LogPrintA(2, "Map '%#08x' could not be opened for writing", id);
        return 0;
    }
    FileWrite(file, out->Ptr(), out->Count());
    HandleClose(file);
    return 1;
}

void MapTerrainBloatFile(u32 size, const u8* data, TArray<u8>* out) {
    KV_ASSERT(out);
    // There is no return value, so an empty array is how the caller learns of a failure.
    if (!TrnTexFileBloat(size, data, out)) out->SetCount(0);
}

u32 MapGetNumber() {
    return Need()->number;
}

void MapSetNumber(u32 number) {
    Need()->number = number;
}

// ---------------------------------------------------------------------------
// Queries

bool MapQueryAltitude(const MapPos* point, float* altitude, float reference, Vec3* normal) {
    KV_ASSERT(point && altitude);
    MapContext* map = Need();
    float x = point->x, y = point->y;
    // Comparisons with NaN are false, so such a point would slip through the rectangle test below.
    // It is answered here with altitude 0 and a normal pointing up, which is -z.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        LogPrintA(2, "MapQueryAltitude() point is not finite");
        *altitude = 0.0f;
        if (normal) *normal = {0, 0, -1};
        return false;
    }
    const float* r = map->params.rect;
    if (x < r[0] || y < r[1] || x > r[2] || y > r[3]) {
        LogPrintA(2, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", double(x),
                  double(y), point->plane, double(r[0]), double(r[1]), double(r[2]), double(r[3]));
        // A point outside is logged, then moved to one unit inside the edge: on a map from 0 to
        // 100, x = 130 becomes 99 and x = -5 becomes 1. A map narrower than one unit uses its own
        // width as the inset, which puts the point on the low edge and still inside.
        float mx = std::fmin(r[2] - r[0], 1.0f), my = std::fmin(r[3] - r[1], 1.0f);
        x = std::fmin(std::fmax(x, r[0] + mx), r[2] - mx);
        y = std::fmin(std::fmax(y, r[1] + my), r[3] - my);
    }
    const float q[3] = {x, y, reference};
    bool ok = false;
    if (map->terrain) ok = TrnQueryAlt(map->terrain, q, altitude, normal);
    else *altitude = 0.0f;
    // A failed terrain query must not leave a stray height behind, so the result is forced to 0.
    if (!ok && *altitude != 0.0f) *altitude = 0.0f;
    if (!map->terrain && normal) *normal = {0, 0, -1};
    if (point->plane == 0) return ok;
    if (normal) *normal = {0, 0, -1};
    // The plane names a prop's path map; one past the path maps answers as the terrain.
    u32 prop = 0, ordinal = 0;
    // From here the terrain altitude is already in place. A plane that maps to no prop returns the
    // terrain's result, while a mapped prop that is absent or gives no height returns false with
    // the terrain altitude left in the output.
    if (!map->path || !PathGetProp(map->path, point->plane, &prop, &ordinal)) return ok;
    Props* props = PropsOf(map);
    if (!props || prop >= PropsGetCount(props)) return false;
    // The terrain altitude just found is the reference height for the prop. With terrain at -10
    // and a prop surface at -50, the prop lies higher and -50 is returned.
    const float q3[3] = {x, y, *altitude};
    float propAltitude = 0.0f;
    if (!PropsQueryAltitude(props, prop, ordinal, q3, 0, &propAltitude)) return false;
    // The higher surface: up is -z.
    if (propAltitude < *altitude) *altitude = propAltitude;
    return true;
}

// Stricter than MapQueryAltitude: it ignores the plane, does not pull outside points back in, and
// asserts that there is a terrain and that it answers.
float MapQueryTerrainAltitude(const MapPos* point, float reference) {
    MapContext* map = Need();
    KV_ASSERT(point && map->terrain);
    const float q[3] = {point->x, point->y, reference};
    float altitude = 0.0f;
    bool ok = TrnQueryAlt(map->terrain, q, &altitude, nullptr);
    KV_ASSERTM(ok, "MapQueryTerrainAltitude: the terrain failed");
    return altitude;
}

void MapQueryNormal(const MapPos* point, Vec3* normal, float reference) {
    KV_ASSERT(point && normal);
    MapContext* map = Need();
    if (point->plane != 0 || !map->terrain) {
        *normal = {0, 0, -1};
        return;
    }
    // The reference is the radius the normal is smoothed over.
    const float r = std::isfinite(reference) && reference > 0 ? reference : 0.0f;
    TrnQueryNormalSmoothed(map->terrain, point->x, point->y, r, normal);
}

// Without a terrain the answer is false and fraction is left unwritten.
bool MapQueryTerrainIntersect(const Vec3& from, const Vec3& to, float* fraction) {
    MapContext* map = Need();
    return map->terrain && TrnQueryLineOfSight(map->terrain, from, to, fraction);
}

u32 MapQueryTerrainLine(const Vec3& from, const Vec3& to, TArray<Vec3>* points) {
    MapContext* map = Need();
    if (!map->terrain) return 0;
    return TrnQueryLine(map->terrain, from, to, points);
}

float* MapGetTerrainGridSize(float out[2], u32 level) {
    // Called only for its assertion; the grid size depends on the level, not on the map.
    Need();
    TrnGetGridSize(out, level);
    return out;
}

u32* MapGetTerrainCellRect(u32 out[4]) {
    MapContext* map = Need();
    KV_ASSERT(map->terrain);
    TrnGetVertexRect(out, map->terrain);
    return out;
}

u32 MapTerrainRectToCells(const float rect[4], u32 step, u32* out, s32* centre, s32* size) {
    MapContext* map = Need();
    KV_ASSERTM(out, "MapTerrainRectToCells: no output");
    KV_ASSERT(map->terrain);
    return TrnWorldRectToVertices(map->terrain, rect, step, out, centre, size);
}

GridCursor<float> MapTerrainHeightCursor(const u32 rect[4]) {
    MapContext* map = Need();
    KV_ASSERT(map->terrain && rect);
    return TrnMapCellCursor(map->terrain, rect[0], rect[1], rect[2], rect[3]);
}

GridCursor<u8> MapTerrainByteCursor(const u32 rect[4]) {
    MapContext* map = Need();
    KV_ASSERT(map->terrain && rect);
    return TrnMapMaterialCursor(map->terrain, rect[0], rect[1], rect[2], rect[3]);
}

uintptr_t MapTerrainGetTexture(u32* value) {
    MapContext* map = Need();
    KV_ASSERT(map->terrain);
    return TrnQueryTexture(map->terrain, value);
}

HHandle MapQueryTerrainLight(u32 column, u32 row) {
    MapContext* map = Need();
    KV_ASSERT(map->terrain);
    u32 level = 0;
    return TrnGetChunkLightTexture(map->terrain, column, row, &level);
}

u32 MapQuerySurfaceKind(const MapPos* point) {
    KV_ASSERT(point);
    MapContext* map = Need();
    // Planes above 0 belong to props, so the kind comes from the model's file flags. They are
    // tested in order and the first match wins: a model with both 0x100 and 0x10 gives 28, not 40.
    // A prop that cannot be resolved gives 0.
    if (point->plane > 0) {
        u32 prop = 0, ordinal = 0;
        Props* props = PropsOf(map);
        if (!map->path || !props || !PathGetProp(map->path, point->plane, &prop, &ordinal) ||
            prop >= PropsGetCount(props))
            return 0;
        HModel model = PropsGetModel(props, prop);
        if (!model) return 0;
        u32 fileFlags = ModelGetFileFlags(model);
        // PropsGetModel hands over a handle that must be closed here, after the flags have been
        // read through it.
        HandleClose(model);
        if (fileFlags & 0x100) return 28;
        if (fileFlags & 0x10) return 40;
        if (fileFlags & 0x80) return 12;
        return 0;
    }
    u32 flags = 0;
    const float p[2] = {point->x, point->y};
    if (!map->terrain || !TrnQueryCell(map->terrain, p, &flags)) return 0;
    // Bits 2 to 5 are used without shifting, so terrain kinds are multiples of 4 from 4 to 60:
    // flags of 0x2B give 0x28, which is 40. Empty bits become 4, which keeps 0 for points where
    // nothing was found.
    u32 code = flags & 0x3C;
    return code ? code : 4;
}

// ---------------------------------------------------------------------------
// Frame

void MapUpdateView(const Vec3& eye, const Vec3& target, u32 clock, const Vec3& up, Vec3* viewDirection) {
    MapContext* map = Need();
    if (!Finite(eye) || !Finite(target) || !Finite(up)) {
        LogPrintA(2, "MapUpdateView: camera is not finite; update skipped");
        // The zones still draw this frame: they rebuild stale lists from their last view.
        if (map->zones) ZnUpdate(map->zones, eye, target);
        return;
    }
    // Counts accepted cameras only. MapDraw refuses to draw while it is 0, and props and zones
    // receive it as the key of the frame.
    ++map->updateCounter;
    IMapLayers::SoundRegionsUpdate(map, target);
    Vec3 d;
    Vec3Sub(d, target, eye);
    float distance = std::sqrt(Vec3LengthSq(d));
    // When eye and target coincide there is no direction to normalise, so +y is used to avoid
    // dividing by zero.
    Vec3 dir = distance > 0.0f ? Vec3{d.x / distance, d.y / distance, d.z / distance} : Vec3{0, 1, 0};
    if (viewDirection) *viewDirection = dir;
    IMapLayers::EnvUpdate(map, clock, target, dir);
    float surface = IMapLayers::WaterGetSurface(map);
    IMapLayers::ShoresUpdate(map, eye, clock, surface);
    Record("MapVisUpdate");
    u32 rebuilt = 0, seen = 0;
    // The seen result becomes bit 2 of drawFlags. The reflection, the shores, the water surface
    // and the fog output all test that bit, so they follow the latest update.
    IMapVisUpdate(map, &rebuilt, &seen, eye.x, eye.y, eye.z, -IMapLayers::EnvGetWaterLevel(map));
    // Water is visible only where a map has water at all.
    if (seen && map->water) map->drawFlags |= 2u;
    else map->drawFlags &= ~2u;
    // Bit 1 is set at the end of every accepted update and cleared by MapRenderToTexture around
    // its own view. The masks are therefore cleared on a map's first update and after each such
    // jump of the camera.
    if (!(map->updateFlags & 1u)) MapVisClearMasks();
    if (!(map->updateFlags & 2u)) {
        // Done once per map. Bit 2 is set even when there is no default device, so the call is not
        // tried again later.
        if (GrDeviceDefaultId() != 0xFFFFFFFFu) GrDeviceEndScene(nullptr);
        map->updateFlags |= 2u;
    }
    if (map->terrain) {
        // The environment's light: its light colour is the sun's (diffuse),
        // its second colour the sky's (ambient). A map without an environment
        // keeps a white sun overhead at the terrain's own levels.
        EnvLightParams group;
        Vec3 sun;
        if (IMapLayers::EnvGetLight(map, &group, &sun)) {
            const float direction[3] = {sun.x, sun.y, sun.z};
            TrnSetLightConstants(group.lightColor, group.lightIntensity, group.secondColor, group.secondIntensity,
                                 direction);
        } else {
            const u8 white[4] = {255, 255, 255, 255};
            const float overhead[3] = {0.0f, 0.0f, 1.0f};
            TrnSetLightConstants(white, map->terrain->tex.diffuse, white, map->terrain->tex.ambient, overhead);
        }
        Record("TrnSetLightConstants");
    }
    IMapLayers::ShoresSetLight(map);
    if (map->terrain) {
        // The value is 0 only when an earlier update has completed and the visibility was rebuilt
        // in this one. The first update, or one after a camera jump, passes 1 even if the
        // visibility was rebuilt.
        const u32 run = (map->updateFlags & 1u) && rebuilt ? 0 : 1;
        TrnUpdate(map->terrain, eye, target, run);
        Record(run ? "TrnUpdate 1" : "TrnUpdate 0");
    }
    PropsFrameUpdate(map, eye, target, IMapLayers::EnvGetFogEnd(map));
    if (map->zones) {
        ZnUpdate(map->zones, eye, target);
        Record("ZnUpdate");
    }
    Vec3 listener = eye;
    // Outside cinematics the listener stays on the view line at most 360 units from the target:
    // with the eye 1000 away it sits 360 from the target, with the eye 200 away it is the eye
    // itself. In a cinematic it is the eye at any distance.
    if (!map->cinematic) {
        Vec3 offset = distance > 360.0f ? Vec3{dir.x * 360.0f, dir.y * 360.0f, dir.z * 360.0f} : d;
        Vec3Sub(listener, target, offset);
    }
    SoundListener(listener, dir);
    SoundUpdate();
    // Compares raw bytes, so any changed bit counts, even 0.0 against -0.0. The stored camera is
    // what the draw functions and the occluders use later.
    if (std::memcmp(&eye, &map->lastEye, sizeof eye) || std::memcmp(&target, &map->lastTarget, sizeof target) ||
        std::memcmp(&up, &map->lastUp, sizeof up)) {
        ++map->overlayRebuilds;
        Record("OverlaysDirty");
        map->lastEye = eye;
        map->lastTarget = target;
        map->lastUp = up;
    }
    map->updateFlags |= 1u;
    if (MapGetDetailLevel(0) == 1) MapVisDebugDraw();
}

// The mode is a set of bits: 1 drops the horizontal eye position, 2 drops its height, 4 mirrors
// the view in the water plane. Mode 5 with water at 0 turns an eye at (10, 20, -30) and a target
// at (10, 50, -30) into (0, 0, 30) and (0, 30, 30).
void MapSetViewTransform(u32 mode, const Vec3& eye, const Vec3& target, const Vec3& up, float waterLevel) {
    KV_ASSERTM(mode != 0, "MapSetViewTransform: no mode");
    Vec3 e = eye, t = target;
    if (mode & 1) {
        // The target moves by the same amount as the eye, so the direction of view is kept while
        // the eye goes to the origin. Sky models drawn this way never come closer as the camera
        // travels.
        t.x -= e.x;
        t.y -= e.y;
        e.x = e.y = 0.0f;
    }
    if (mode & 2) {
        t.z -= e.z;
        e.z = 0.0f;
    }
    if (mode & 4) {
        e.z = waterLevel - (e.z - waterLevel);
        t.z = waterLevel - (t.z - waterLevel);
    }
    const float ev[3] = {e.x, e.y, e.z}, tv[3] = {t.x, t.y, t.z}, uv[3] = {up.x, up.y, up.z};
    GrTransIdentity(GR_TRANS_VIEW);
    GrTransLookAt(GR_TRANS_VIEW, ev, tv, uv);
}

// Collects the mirrored scene into the map's own draw list and passes it to the water. It does
// nothing unless the last update saw water and the environment has it reflect. The list must be
// empty on entry and is emptied again at the end, because MapRenderToTexture shares it.
void MapDrawReflection(u32 extraCount, const HHandle* extra, u32 clock) {
    MapContext* map = Need();
    if (!(map->drawFlags & 2u) || !IMapLayers::EnvGetWaterReflects(map)) return;
    u32 waterFlags = IMapLayers::EnvGetWaterFlags(map);
    float surface = IMapLayers::WaterGetSurface(map);
    GrTransPush(GR_TRANS_VIEW);
    MapSetViewTransform(4, map->lastEye, map->lastTarget, map->lastUp, surface);
    // The eye height is reflected about the surface and the direction's z is negated: with the
    // surface at 0, an eye at -100 becomes 100. This must match the mirroring done by mode 4
    // above.
    Vec3 mirrored = {map->lastEye.x, map->lastEye.y, surface - (map->lastEye.z - surface)};
    Vec3 d;
    Vec3Sub(d, map->lastTarget, map->lastEye);
    d.z = -d.z;
    ModelViewChanged(mirrored.x, mirrored.y, mirrored.z, d.x, d.y, d.z);
    KV_ASSERTM(map->drawList.Count() == 0, "MapDrawReflection: draw list in use");
    // Levels 1 and 2 let the water flags choose, level 3 takes everything and level 0 leaves only
    // occluder models and sky. With flags 5, level 2 reflects the extra models and the terrain but
    // no props or zones, while level 1 reflects the terrain alone.
    u32 level = MapGetDetailLevel(1);
    if (level > 1) {
        if (extraCount && ((waterFlags & 1) || level == 3))
            for (u32 k = 0; k < extraCount; ++k) map->drawList.Add(extra[k]);
        if ((waterFlags & 2) || level == 3) {
            PropsFrameDraw(map, 1, clock, &map->drawList, nullptr);
            if (map->zones)
                ZnDraw(map->zones, 1, clock, IMapLayers::EnvGetWindFactor(map), map->updateCounter, &map->drawList);
        }
    }
    if (((level > 0) && (waterFlags & 4)) || level == 3)
        if (map->terrain) TrnCollectModels(map->terrain, 1, &map->drawList);
    OccludersFrame(map, &map->drawList);
    Group(&map->drawList, 0);
    // The world models are already grouped, so the transform can change. Mode 5 mirrors like mode
    // 4 but also removes the horizontal position, and only the entries from skyFirst on are
    // grouped with it.
    MapSetViewTransform(5, map->lastEye, map->lastTarget, map->lastUp, surface);
    const u32 skyFirst = map->drawList.Count();
    IMapLayers::EnvDrawSky(map, &map->drawList);
    Group(&map->drawList, skyFirst);
    IMapLayers::WaterReflect(map, &map->drawList);
    map->drawList.SetCount(0);
    GrTransPop(GR_TRANS_VIEW, 1);
}

// Appends the models of the main view to list, with extra filled by the props, and groups both.
// World models are collected and grouped first; sky and water follow under their own transform,
// and the view is restored before returning.
void MapDraw(TArray<HHandle>* list, TArray<HHandle>* extra, const MapDrawArgs& args) {
    KV_ASSERTM(list, "MapDraw: no model list");
    KV_ASSERTM(!args.fogFlag || args.fogColour, "MapDraw: fog flag without a colour");
    MapContext* map = Need();
    Record("MapDraw");
    // Until a camera was accepted there is no view to draw from.
    if (!map->updateCounter) {
        if (args.fogFlag) *args.fogFlag = 0;
        return;
    }
    PropsFrameDraw(map, 0, args.clock, list, extra);
    if (map->zones)
        ZnDraw(map->zones, 0, args.clock, IMapLayers::EnvGetWindFactor(map), map->updateCounter, list);
    if (map->drawFlags & 1u) {
        IMapLayers::Record("OverlaysDraw");
        MapOverlaysDraw(map, args.clock, list);
    }
    if (map->terrain) TrnCollectModels(map->terrain, 0, list);
    if (map->drawFlags & 2u) IMapLayers::ShoresDraw(map, list);
    IMapLayers::PathDebugDraw(map, list);
    OccludersFrame(map, list);
    Group(list, 0);
    Group(extra, 0);
    GrTransPush(GR_TRANS_VIEW);
    // Both the sky and the water surface are grouped with the eye at the horizontal origin.
    // Anything added to the list after this point would be placed in that space too.
    MapSetViewTransform(1, map->lastEye, map->lastTarget, map->lastUp, 0.0f);
    u32 skyFirst = list->Count();
    IMapLayers::EnvDrawSky(map, list);
    if (map->drawFlags & 2u) IMapLayers::WaterDraw(map, list);
    Group(list, skyFirst);
    // Zone 2 is active only while the sky and water entries take their default light zone; zone 0
    // must be back before other models are lit.
    IMapLayers::EnvSetLightZone(map, 2);
    if (list->Count() > skyFirst) GrModelsSetDefaultLightZone(list->Count() - skyFirst, list->Ptr() + skyFirst);
    IMapLayers::EnvSetLightZone(map, 0);
    GrTransPop(GR_TRANS_VIEW, 1);
    if (MapGetDetailLevel(0) == 1) MapVisAddDebugModels(list);
    // Fog is reported only when water is visible. Otherwise the flag is 0 and the colour is left
    // as the caller set it.
    if (args.fogFlag) {
        if (!(map->drawFlags & 2u)) {
            *args.fogFlag = 0;
        } else {
            IMapLayers::EnvGetFogColor(map, args.fogColour);
            args.fogColour[3] = 255;
            *args.fogFlag = 1;
        }
    }
}

// Renders one image from another camera and then puts the previous one back. It runs MapUpdateView
// twice, once for each camera, so everything that follows the view is moved away and returned. A
// non-null texture selects the direct render, null the post-processing path.
void MapRenderToTexture(const Vec3& eye, const Vec3& target, const Vec3& up, HHandle texture) {
    MapContext* map = Need();
    map->updateFlags &= ~1u;
    // MapUpdateView overwrites the stored camera, so it is saved here for the update at the end.
    Vec3 savedEye = map->lastEye, savedTarget = map->lastTarget, savedUp = map->lastUp;
    KV_ASSERTM(map->drawList.Count() == 0, "MapRenderToTexture: draw list in use");
    MapUpdateView(eye, target, 0, up, nullptr);
    ModelDisableImpostors(1);
    ModelSkipTextureWait(1);
    MapDrawReflection(0, nullptr, 0);
    Vec3 d;
    Vec3Sub(d, target, eye);
    // The reflection may have left the mirrored camera set for the models, so the real one is
    // given again before the main view is drawn.
    ModelViewChanged(eye.x, eye.y, eye.z, d.x, d.y, d.z);
    u32 fog = 0;
    u8 colour[4] = {};
    u32 flags = map->drawFlags;
    map->drawFlags &= ~1u;
    MapDraw(&map->drawList, nullptr, {0, &fog, colour});
    // Overlays were switched off for this image by clearing bit 1. Only that bit is taken from the
    // saved flags; the others keep their current state.
    map->drawFlags = (map->drawFlags & ~1u) | (flags & 1u);
    ModelDisableImpostors(0);
    ModelSkipTextureWait(0);
    if (GrDeviceDefaultId() != 0xFFFFFFFFu) {
        // Packs the fog colour with its first byte lowest: {10, 20, 30, 255} becomes 0xFF1E140A.
        // Without visible water the colour stays all zero, and so does the clear value.
        const u32 clear = u32(colour[3]) << 24 | u32(colour[2]) << 16 | u32(colour[1]) << 8 | colour[0];
        if (texture) {
            GrDeviceClear(nullptr, 3, &clear);
            GrDeviceRender(nullptr, map->drawList.Count(), map->drawList.Ptr(), 0);
            GrDeviceFlush(nullptr);
        } else {
            PostProcRender(map->drawList.Count(), map->drawList.Ptr(), 0, nullptr, fog, &clear);
        }
    }
    map->drawList.SetCount(0);
    // Going back is a camera jump as well, so the bit is cleared again to have the masks reset for
    // the restored view.
    map->updateFlags &= ~1u;
    MapUpdateView(savedEye, savedTarget, 0, savedUp, nullptr);
}

void MapBeginCinematic() {
    MapContext* map = Need();
    map->cinematic = 1;
    if (map->terrain) {
        TrnSetBudgetMode(map->terrain, 1);
        Record("TrnSetBudgetMode 1");
    }
    PropsFade(map, 0);
    if (map->zones) {
        ZnSetFadeOccluders(map->zones, 0);
        Record("ZnSetFadeOccluders 0");
    }
    IMapLayers::SoundRegionsSetCinematic(map, 0, 1);
}

void MapEndCinematic() {
    // Having no map is accepted here, unlike in MapBeginCinematic, so a cinematic can still be
    // ended after its map was closed.
    MapContext* map = Current();
    if (!map) return;
    map->cinematic = 0;
    if (map->terrain) {
        TrnSetBudgetMode(map->terrain, 0);
        // Beginning a cinematic does not touch this switch, but ending one turns terrain updating
        // on, overriding an earlier MapTerrainSetA(0).
        TrnSetUpdating(map->terrain, 1);
        Record("TrnSetBudgetMode 0");
        Record("TrnSetUpdating 1");
    }
    PropsFade(map, 1);
    if (map->zones) {
        ZnSetFadeOccluders(map->zones, 1);
        Record("ZnSetFadeOccluders 1");
    }
    IMapLayers::SoundRegionsSetCinematic(map, 1, 1);
}

// ---------------------------------------------------------------------------
// Settings

u32 MapApplyTerrainPrefs() {
    MapContext* map = Current();
    if (!map || !map->terrain) return 0;
    // Quality is compared around the call, so 1 means that this setting changed, not merely that
    // preferences were applied.
    const u32 before = map->terrain->tex.quality;
    TrnPrefsApply(map->terrain);
    return before != map->terrain->tex.quality ? 1 : 0;
}

void MapTerrainSetA(u32 flag) {
    MapContext* map = Need();
    if (map->terrain) TrnSetUpdating(map->terrain, flag);
}

void MapTerrainSetB(u32 mode) {
    MapContext* map = Need();
    KV_ASSERTM(mode <= 2, "MapTerrainSetB: no such mode");
    if (map->terrain) TrnSetBudgetMode(map->terrain, mode);
}

void MapTerrainDebugToggle() {
    MapContext* map = Need();
    if (map->terrain) map->terrain->borderDisplay = !map->terrain->borderDisplay;
}

void MapGetMissionCamera(Vec3* eye, Vec3* target) {
    MissionGetCamera(&Need()->mission, eye, target);
}

const MissionPoint* MapGetMissionPoint(u32 list, u32 index) {
    return MissionGetPoint(&Need()->mission, list, index);
}

u32 MapGetMissionCount(u32 list) {
    return MissionGetCount(&Need()->mission, list);
}

void MapVisDataCaptureToggle() {
    MapVisSetCapture(!MapVisGetCapture());
    // Visibility starts afresh after the switch, with the same reset that MapOpen does before
    // loading.
    MapVisReset();
}

void MapOcclusionPlaneNotice() {
    OccludersDrawDebug(Need()->occluders);
}

float MapGetWaterLevel() {
    return IMapLayers::WaterGetSurface(Need());
}

void MapSetSoundHooksForTest(const MapSoundCalls* calls) {
    s_sound = calls;
}

void MapSetFrameHooksForTest(void (*recorder)(const char* call)) {
    s_frameRecorder = recorder;
    // The layers get the same recorder, so calls from both places arrive in one sequence.
    IMapLayers::SetRecorder(recorder);
}

u32 MapFileOpenCount() {
    return s_opens;
}

void MapSetWriteFaultForTest(u32 on) {
    // Only opens with the write flag are refused. A re-bloat then cannot be stored, and MapLoad
    // gives up after its first attempt.
    s_writeFault = on;
}
