/*
 * Turns the bytes of a map container into a MapContext, and a source container into one of a later
 * form. A map is a list of layers, and the tables near the top say which layers a kind has, in
 * what order, and which handlers each one owns. MapLoadImage and MapBloat walk that list, fetch
 * the layer's dependency and data chunks, and hand them to LayerImport or LayerBloat;
 * MapCreateEmpty walks it through LayerCreate, and MapDestroy walks it backwards. Handlers lean on
 * what earlier layers left in the MapContext or MapBloatContext, so the list order is part of the
 * contract. A load or bloat that meets a bad or missing layer logs it, frees what it built and
 * reports failure.
 */
#include "engine/map/MapData.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Riff.h"
#include "base/rtl/Str.h"
#include "engine/map/CollApi.h"
#include "engine/map/CubeMapApi.h"
#include "engine/map/EnvApi.h"
#include "engine/map/LocApi.h"
#include "engine/map/MapOverlay.h"
#include "engine/map/MapWater.h"
#include "engine/map/MapLight.h"
#include "engine/map/OccludersApi.h"
#include "engine/map/PropsApi.h"
#include "engine/map/StApi.h"
#include "engine/map/MapVisData.h"
#include "engine/map/PathApi.h"
#include "engine/map/StBuild.h"
#include "engine/map/PeApi.h"
#include "engine/map/ShrApi.h"
#include "engine/map/SoundApi.h"
#include "platform/storage/File.h"
#include "terrain/TrnForMap.h"
#include "terrain/TrnUpdate.h"
#include "engine/map/MapVis.h"
#include "engine/map/Map.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The current map's nearest cube (borrowed); none without a map, and the
// terrain then takes its own grey default.
HHandle MapTerrainCubeAt(const float point[3]) {
    // The lookup goes through the thread's current map and not through the terrain that asks.
    // While a map is still being loaded here it is not yet installed as current, so a call in that
    // time is answered for the map installed before, or with null.
    MapContext* map = MapGetCurrent();
    return map ? MapCubeMapTextureAt(map, point) : nullptr;
}

// The map's services the terrain reads: the visibility grid, and the cube of
// the shiny materials.
void MapTerrainSetServices(TrnTerrain* terrain) {
    TrnMapServices services;
    // Services belong to one terrain object, so this has to be repeated for every terrain that
    // TrnCreate or TrnImport returns, the temporary one of the bloat included. The import paths
    // check for null before they call it.
    services.visibility = MapTableLookup;
    services.cubeMapAt = MapTerrainCubeAt;
    TrnSetMapServices(terrain, services);
}

}  // namespace

namespace {

// Handler slots of a layer row.
enum : u32 {
    // The slots are bits that steer the walks. Load asserts kImport and falls back on kCreate when
    // a layer has no chunks, teardown calls LayerDestroy just for kDestroy, and MapBloat calls
    // LayerBloat just for kBloat. Terrain, for example, carries 1 + 2 + 4 + 16 + 32 = 55.
    kCreate = 1,
    kDestroy = 2,
    kImport = 4,
    kWrite = 8,
    kBloat = 16,
    kBuilt = 32,  // the layer is built here; the others are stand-ins until their build
};

struct LayerRow {
    u32 slots;
    float weight;
    const char16_t* name;
};

// The index of a row is the layer number used by the lists below and by the chunk ids in stored
// files. Moving or removing a row would therefore make existing maps read the wrong layers, which
// is why the obsolete rows keep their places.
const LayerRow kRows[kMapLayerCount] = {
    {kImport | kWrite | kBuilt, 0.0f, u"Header"},
    {0, 0.0f, u"Editor (old)"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.5f, u"Terrain"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.05f, u"Zones"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.15f, u"Props"},
    {0, 0.0f, u"Obsolete (1)"},
    {kCreate | kDestroy | kImport | kBuilt, 0.0f, u"Water"},
    {kCreate | kImport | kBuilt, 0.0f, u"Mission"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.15f, u"Path"},
    {kCreate | kDestroy | kImport | kBuilt, 0.0f, u"Environment"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.0f, u"Locations"},
    {0, 0.0f, u"Obsolete (2)"},
    {kCreate | kImport | kBloat | kBuilt, 0.0f, u"Map Parameters"},
    {0, 0.0f, u"Editor"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.0f, u"Collision"},
    {kCreate | kDestroy | kImport | kBuilt, 0.0f, u"Light"},
    {kCreate | kDestroy | kImport | kBuilt, 0.0f, u"Shore"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.1f, u"Sight"},
    {kCreate | kDestroy | kImport | kBuilt, 0.0f, u"Sound"},
    {kCreate | kDestroy | kImport | kBuilt, 0.0f, u"CubeMap"},
    {kCreate | kDestroy | kImport | kBuilt, 0.03f, u"VisData"},
    {kCreate | kDestroy | kImport | kBuilt, 0.02f, u"Occluders"},
    {kCreate | kDestroy | kImport | kBloat | kBuilt, 0.0f, u"NavKit"},
};

// Bit 0 of flags makes MapBloat skip the layer's dependency chunk, so no names reach the handler
// or the output. Loading does not look at the flags.
struct ListEntry {
    u32 layer, flags;
};

// The order carries dependencies. Parameters (12) come before the layers that need the map's
// rectangle or keys, zones (3) before terrain (2), terrain before environment (9), and environment
// before sound (18). For the bloat, props (4), zones, collision (14) and terrain must all precede
// path (8), and props and zones must precede sight (17). Teardown runs the same list from the end.
const ListEntry kClientList[] = {{0, 0},  {12, 0}, {4, 0},  {3, 0},  {14, 0}, {19, 0}, {2, 0},
                                 {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0}, {16, 0},
                                 {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}};
const ListEntry kEditorList[] = {{0, 0},  {12, 0}, {1, 0},  {4, 0},  {3, 0},  {14, 0}, {19, 0},
                                 {2, 0},  {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0},
                                 {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {13, 0}};
// The flag on props (4) and terrain (2) drops their dependency names when a server map is bloated.
// Header and parameters lead here as in the other lists.
const ListEntry kServerList[] = {{0, 0}, {12, 0}, {4, 1}, {2, 1}, {7, 0}, {8, 0}, {10, 0}, {17, 0}, {22, 0}};

// The count is kept by hand and must equal the length of the list, since the walks index the list
// by it. The form is the one MapLoadImage looks for in a file of this kind; containerType is what
// MapBloat gives to RiffCreate for its output.
struct KindRow {
    u32 count;
    const ListEntry* list;
    u32 form;
    u32 containerType;
};

// Indexed by map kind, the number that callers pass and that MapContext keeps for teardown. A
// container type added here must also be accepted by ContainerOk, or the bloated output could not
// be loaded again.
const KindRow kKinds[kMapKindCount] = {
    {19, kClientList, MAP_FORM_BLOATED, 3},
    {21, kEditorList, MAP_FORM_RAW, 1},
    {9, kServerList, MAP_FORM_BLOATED, 1},
    {21, kEditorList, MAP_FORM_BLOATED, 1},
};

const char* const kFormNames[3] = {"Raw", "Stripped", "Bloated"};

void (*s_recorder)(const char* call) = nullptr;
u32 s_generationForTest = 0;
bool s_generationSet = false;

// Sends the test recorder one line per handler call, such as "import Terrain", so a test can check
// the order in which layers are handled. Without a recorder it returns before any text is built.
void Record(const char* what, u32 layer) {
    if (!s_recorder) return;
    char line[64];
    char name[32];
    StrToUtf8(name, kRows[layer].name, sizeof name);
    std::snprintf(line, sizeof line, "%s %s", what, name);
    s_recorder(line);
}

// The string is first sized for the longest possible UTF-8 result and then cut to the length that
// StrToUtf8 returns.
std::string Utf8(const char16_t* text) {
    std::string out(StrUtf8MaxSize(text), '\0');
    out.resize(StrToUtf8(out.data(), text, u32(out.size())));
    return out;
}

// Gives one log format for all chunk problems, for example "corrupt chunk 'Terrain Bloated Data'".
// The form indexes kFormNames, so it must be 0, 1 or 2.
void Report(const char16_t* mapName, const char* what, u32 layer, u32 form, const char* part) {
    char name[300];
    MapNameText(mapName, name, sizeof name);
    LogPrintA(2, "Map '%s' %s chunk '%S %s %s'", name, what, kRows[layer].name, kFormNames[form], part);
}

// ---------------------------------------------------------------------------
// Layer handlers

// The editor's and the obsolete layers carry nothing the client reads.
void UnreadLayerNotice(u32 layer) {
    char name[32];
    StrToUtf8(name, kRows[layer].name, sizeof name);
    LogPrintA(1, "Map: layer '%s' holds no data the client reads; it is skipped", name);
}

// Makes the empty version of a layer, for a new map or for a loaded file that lacks the layer.
// Only the parameters use size; the other layers that need an extent or keys take them from
// map->params, which must be created or imported by then. The asserts on null pointers guard
// against a layer being made twice, which would leak the first object.
void LayerCreate(u32 layer, const float size[2], u32 kind, u32 form, MsProgress*, MapContext* map) {
    Record("create", layer);
    switch (layer) {
    case MAP_LAYER_TERRAIN:
        KV_ASSERTM(kind == kMapKindClient, "Client cannot create server maps");
        KV_ASSERT(!map->terrain);
        map->terrain = TrnCreate(TrnRect{map->params.rect[0], map->params.rect[1], map->params.rect[2], map->params.rect[3]}, map->params.word);
        MapTerrainSetServices(map->terrain);
        // The terrain is handed to the zones right here, so the zones have to exist already. This
        // is the reason for zones standing before terrain in the lists.
        KV_ASSERTM(map->zones, "MapData: terrain before zones");
        ZnSetTerrain(map->zones, map->terrain);
        break;
    case MAP_LAYER_ZONES:
        KV_ASSERT(!map->zones);
        map->zones = ZnCreate(map->params.rect, map->params.word);
        break;
    case MAP_LAYER_MISSION:
        MissionCreate(&map->mission);
        break;
    case MAP_LAYER_PARAMS:
        MapParamsCreate(&map->params, size[0], size[1]);
        break;
    case MAP_LAYER_LIGHT:
        KV_ASSERT(!map->light);
        map->light = MapLightsCreate();
        break;
    case MAP_LAYER_PATH:
        KV_ASSERT(!map->path);
        map->path = PathCreate(map->params.keys, 0, nullptr);
        break;
    case MAP_LAYER_NAVKIT:
        KV_ASSERT(!map->pathEngine);
        map->pathEngine = PeCreate();
        break;
    case MAP_LAYER_PROPS:
        KV_ASSERT(!map->props);
        map->props = PropsCreate(map->params.rect);
        PropsSetMap(map->props, map);
        break;
    case MAP_LAYER_COLLISION:
        KV_ASSERT(!map->collision);
        map->collision = CollCreate();
        break;
    case MAP_LAYER_SIGHT:
        KV_ASSERT(!map->sight);
        map->sight = SightCreate(map->params.keys, map->params.rect);
        break;
    case MAP_LAYER_CUBEMAP:
        KV_ASSERT(!map->cubeMaps);
        map->cubeMaps = CubeMapCreate();
        break;
    case MAP_LAYER_OCCLUDERS:
        KV_ASSERT(!map->occluders);
        map->occluders = OccludersCreate();
        break;
    case MAP_LAYER_ENVIRONMENT:
        KV_ASSERT(!map->environment);
        map->environment = EnvCreate(map->params.rect);
        break;
    case MAP_LAYER_WATER:
        KV_ASSERT(!map->water);
        map->water = WaterCreate();
        break;
    case MAP_LAYER_LOCATIONS:
        KV_ASSERT(!map->locations);
        map->locations = LocCreate();
        break;
    case MAP_LAYER_SHORE:
        KV_ASSERT(!map->shores);
        map->shores = ShoresCreate(map->params.rect);
        break;
    case MAP_LAYER_SOUND:
        KV_ASSERT(!map->sounds);
        KV_ASSERTM(map->environment, "MapData: sound regions before the environment");
        map->sounds = SoundRegionsCreate(map->params.rect, map->environment);
        break;
    default:
        (void)form;
        break;  // VisData's create does nothing; the stand-ins keep no object
    }
}

// Frees the object of one layer and clears its pointer in the map. Header, mission and parameters
// have no kDestroy slot and so never get here from DestroyEarlier; the latter two live inside the
// MapContext and go with it.
void LayerDestroy(u32 layer, u32, MapContext* map) {
    Record("destroy", layer);
    switch (layer) {
    case MAP_LAYER_TERRAIN:
        if (map->terrain) TrnDestroy(map->terrain);
        map->terrain = nullptr;
        break;
    case MAP_LAYER_ZONES:
        if (map->zones) ZnDestroy(map->zones);
        map->zones = nullptr;
        break;
    case MAP_LAYER_LIGHT:
        if (map->light) MapLightsDestroy(map->light);
        map->light = nullptr;
        break;
    case MAP_LAYER_VISDATA:
        if (map->visData) VisDataDestroy(map->visData);
        map->visData = nullptr;
        break;
    case MAP_LAYER_PATH:
        if (map->path) PathDestroy(map->path);
        map->path = nullptr;
        break;
    case MAP_LAYER_NAVKIT:
        PeDestroy(map->pathEngine);
        map->pathEngine = nullptr;
        break;
    case MAP_LAYER_PROPS:
        if (map->props) PropsDestroy(map->props);
        map->props = nullptr;
        break;
    case MAP_LAYER_COLLISION:
        CollDestroy(map->collision);
        map->collision = nullptr;
        break;
    case MAP_LAYER_SIGHT:
        SightDestroy(map->sight);
        map->sight = nullptr;
        break;
    case MAP_LAYER_CUBEMAP:
        CubeMapDestroy(map->cubeMaps);
        map->cubeMaps = nullptr;
        break;
    case MAP_LAYER_OCCLUDERS:
        OccludersDestroy(map->occluders);
        map->occluders = nullptr;
        break;
    case MAP_LAYER_WATER:
        WaterDestroy(map->water);
        map->water = nullptr;
        break;
    case MAP_LAYER_LOCATIONS:
        if (map->locations) LocDestroy(map->locations);
        map->locations = nullptr;
        break;
    case MAP_LAYER_SHORE:
        ShoresDestroy(map->shores);
        map->shores = nullptr;
        break;
    case MAP_LAYER_SOUND:
        SoundRegionsDestroy(map->sounds);
        map->sounds = nullptr;
        break;
    case MAP_LAYER_ENVIRONMENT:
        // Zones may hold the environment since its import. In the reverse walk the environment
        // goes first while the zones are still alive, so their link is cut before the object is
        // freed.
        if (map->zones) ZnSetEnvironment(map->zones, nullptr);
        EnvDestroy(map->environment);
        map->environment = nullptr;
        break;
    default:
        break;
    }
}

// Builds one layer from its chunk and stores it in the map; false makes MapLoadImage report the
// chunk as corrupt and drop the whole map. The data can be null with size 0 when the file holds
// only the layer's dependency names, so each case either refuses null itself or leaves that to its
// importer.
bool LayerImport(u32 layer, u32 form, const char16_t* name, u32 kind, u32 size, const u8* data,
                 const char16_t* names, MsProgress* progress, MapContext* map) {
    Record("import", layer);
    switch (layer) {
    case MAP_LAYER_HEADER: {
        // The header is two little-endian words, the magic at byte 0 and the version at byte 4,
        // hence the minimum of 8 bytes. As the first layer of each list it turns away a foreign
        // file before any other layer is built.
        if (!data || size < 8 || LeGet32(data) != kMapHeaderMagic) return false;
        u32 version = LeGet32(data + 4);
        if (version != kMapHeaderVersion) {
            LogPrintA(2, "Map incorrect header version (found %u, expected %u)", version, kMapHeaderVersion);
            return false;
        }
        return true;
    }
    case MAP_LAYER_TERRAIN:
        KV_ASSERTM(form == MAP_FORM_BLOATED, "MapData: terrain import of an unbloated form");
        KV_ASSERTM(kind != 2, "Clients cannot create server maps");
        if (kind != kMapKindClient || !data) return false;
        KV_ASSERT(!map->terrain);
        map->terrain = TrnImport(map->params.rect, map->params.word, size, data, names, progress);
        if (map->terrain) MapTerrainSetServices(map->terrain);
        if (!map->terrain) return false;
        // The zones were loaded earlier in the list and could not know the terrain then, so the
        // link is made from this side. The environment import below does the same once it has its
        // object.
        if (map->zones) ZnSetTerrain(map->zones, map->terrain);
        return true;
    case MAP_LAYER_ZONES:
        KV_ASSERT(!map->zones);
        map->zones = ZnImport(map->params.rect, map->params.word, size, data, names);
        return map->zones != nullptr;
    case MAP_LAYER_MISSION:
        return MissionImport(&map->mission, size, data);
    case MAP_LAYER_PARAMS:
        return MapParamsImport(&map->params, name, size, data);
    case MAP_LAYER_LIGHT:
        KV_ASSERT(!map->light);
        map->light = MapLightsCreate();
        if (MapLightsImport(map->light, size, data)) return true;
        // A failed layer is not destroyed with the earlier ones.
        MapLightsDestroy(map->light);
        map->light = nullptr;
        return false;
    case MAP_LAYER_VISDATA:
        // Without usable data the map simply has none.
        KV_ASSERT(!map->visData);
        map->visData = data ? VisDataImport(map->params.rect, size, data) : nullptr;
        return true;
    case MAP_LAYER_PATH:
        // The map identity is the four keys of the map parameters.
        KV_ASSERT(!map->path);
        map->path = PathImport(map->params.keys, size, data, progress);
        return map->path != nullptr;
    case MAP_LAYER_NAVKIT:
        // Without the vendor library the mesh is carried and the adapter stays inactive.
        KV_ASSERT(!map->pathEngine);
        if (!data) return false;
        map->pathEngine = PeImport(size, data);
        return true;
    case MAP_LAYER_PROPS: {
        KV_ASSERT(!map->props);
        Props* props = PropsLoad(map->params.rect, size, data, names, 0);
        if (props) PropsSetMap(props, map);
        map->props = props;
        return props != nullptr;
    }
    case MAP_LAYER_COLLISION:
        // A loaded map keeps no outlines: only the bloat reads them.
        KV_ASSERT(!map->collision);
        if (!data) return false;
        map->collision = CollCreateFromData(size, data, 0);
        return true;
    case MAP_LAYER_SIGHT:
        KV_ASSERT(!map->sight);
        if (!data) return false;
        map->sight = SightImport(map->params.keys, map->params.rect, size, data);
        return map->sight != nullptr;
    case MAP_LAYER_CUBEMAP:
        KV_ASSERT(!map->cubeMaps);
        map->cubeMaps = CubeMapCreateFromStream(size, data, names);
        return map->cubeMaps != nullptr;
    case MAP_LAYER_OCCLUDERS:
        KV_ASSERT(!map->occluders);
        map->occluders = OccludersLoad(size, data, names);
        return map->occluders != nullptr;
    case MAP_LAYER_WATER:
        KV_ASSERT(!map->water);
        map->water = WaterImport(size, data, names);
        return map->water != nullptr;
    case MAP_LAYER_LOCATIONS:
        // Only the sized form is read; a stored map is bloated first.
        KV_ASSERT(!map->locations);
        if (form != MAP_FORM_BLOATED) return false;
        map->locations = LocImport(size, data);
        return map->locations != nullptr;
    case MAP_LAYER_SHORE:
        KV_ASSERT(!map->shores);
        map->shores = ShoresLoad(map->params.rect, data ? size : 0, data, names);
        return map->shores != nullptr;
    case MAP_LAYER_SOUND:
        KV_ASSERT(!map->sounds);
        KV_ASSERTM(form == MAP_FORM_BLOATED, "MapData: sound import of an unbloated form");
        map->sounds = SoundRegionsLoad(map->params.rect, size, data, names);
        return map->sounds != nullptr;
    case MAP_LAYER_ENVIRONMENT:
        KV_ASSERT(!map->environment);
        // The importer is given the terrain, which is why environment follows terrain in the
        // client list.
        map->environment = EnvImport(map->params.rect, size, data, names, map->terrain);
        if (map->environment && map->zones) ZnSetEnvironment(map->zones, map->environment);
        return map->environment != nullptr;
    default:
        if (!data) return false;
        UnreadLayerNotice(layer);
        return true;
    }
}

// Appends the target-form body, or nothing to have the source copied.
bool LayerBloat(u32 layer, u32 target, u32 kind, u32 size, const u8* data, const char16_t* names,
                MapBloatContext* ctx, MsProgress* progress, TArray<u8>* out) {
    // Returning true with nothing appended tells MapBloat to copy the source chunk. A target other
    // than the bloated form takes that way for every layer.
    Record("bloat", layer);
    if (target != MAP_FORM_BLOATED) return true;
    switch (layer) {
    case MAP_LAYER_PARAMS:
        // Copied unchanged; read for the later handlers.
        return MapParamsImport(&ctx->params, u"FILT", size, data);
    case MAP_LAYER_TERRAIN: {
        KV_ASSERTM(kind == 0 || kind == 3, "Clients cannot bloat server maps");
        if (!data) return false;
        MsProgressPush(progress, 0.5f);
        // The handler may append nothing, which means the source already serves as the result.
        // Comparing the counts before and after tells the two apart: from 0 to 5000, the new body
        // is the 5000 bytes at offset 0; still 0, the source bytes are used. The pointer is taken
        // only after TrnBloat, because appending can move the array's storage.
        u32 before = out->Count();
        bool ok = TrnBloat(ctx->params.rect, size, data, progress, out);
        MsProgressPop(progress);
        if (!ok) return false;
        MsProgressPush(progress, 0.5f);
        bool copied = out->Count() == before;
        const u8* built = copied ? data : out->Ptr() + before;
        u32 builtSize = copied ? size : out->Count() - before;
        if (ctx->terrain) TrnDestroy(ctx->terrain);
        // The fresh body is imported at once, as the path bloat needs a live terrain. It also
        // proves the result readable: if the import gives null, the bloat fails instead of storing
        // a terrain that could not be loaded.
        ctx->terrain = TrnImport(ctx->params.rect, ctx->params.word, builtSize, built, names, progress);
        if (ctx->terrain) MapTerrainSetServices(ctx->terrain);
        if (ctx->terrain && ctx->zones) ZnSetTerrain(ctx->zones, ctx->terrain);
        MsProgressPop(progress);
        return ctx->terrain != nullptr;
    }
    case MAP_LAYER_ZONES: {
        if (!data) return false;
        u32 before = out->Count();
        if (!ZnBloat(ctx->params.rect, ctx->params.word, size, data, out)) return false;
        bool copied = out->Count() == before;
        if (ctx->zones) ZnDestroy(ctx->zones);
        ctx->zones = ZnImport(ctx->params.rect, ctx->params.word, copied ? size : out->Count() - before,
                              copied ? data : out->Ptr() + before, names);
        // Terrain and zones each make the link if the other is already there, so the pair is
        // joined whichever of them comes first.
        if (ctx->zones && ctx->terrain) ZnSetTerrain(ctx->zones, ctx->terrain);
        return ctx->zones != nullptr;
    }
    case MAP_LAYER_PROPS: {
        if (kind == 2) {
            LogPrintA(2, "Only servers can bloat server maps");
            return false;
        }
        MsProgressPush(progress, 0.9f);
        // Unlike terrain and zones, props have no fall-back to the source here: the temporary
        // props are loaded from just the bytes that PropsBloat appended. They are kept for the
        // sight and path layers.
        u32 before = out->Count();
        bool ok = PropsBloat(size, data, names, progress, out);
        MsProgressPop(progress);
        if (!ok) return false;
        MsProgressPush(progress, 0.1f);
        if (ctx->props) PropsDestroy(ctx->props);
        ctx->props = PropsLoad(ctx->params.rect, out->Count() - before, out->Ptr() + before, names, 1);
        MsProgressPop(progress);
        return ctx->props != nullptr;
    }
    case MAP_LAYER_COLLISION:
        // Copied unchanged; read for the path bloat (bad data: none).
        if (kind != 0 && kind != 3) {
            LogPrintA(2, "Cannot bloat server collision data");
            return false;
        }
        if (!data) return false;
        CollDestroy(ctx->collision);
        ctx->collision = CollCreateFromData(size, data, 1);
        return true;
    case MAP_LAYER_SIGHT:
        if (kind == 2) {
            LogPrintA(2, "Only servers can bloat server maps");
            return false;
        }
        // Sight is computed from the props and zones kept in the context, so both must have been
        // bloated before this layer.
        return SightBloat(size, data, ctx->props, ctx->zones, ctx->params.rect, out);
    case MAP_LAYER_PATH: {
        if (!data) return false;
        // Gathers what earlier layers left in the context. A pointer stays null when its layer was
        // absent from the file or its collision data could not be read.
        PathBloatSources sources;
        sources.paramsWord = ctx->params.word;
        sources.terrain = ctx->terrain;
        sources.collision = ctx->collision;
        sources.props = ctx->props;
        return PathBloat(ctx->params.keys, size, data, ctx->params.rect, ctx->zones, progress, out, &sources);
    }
    case MAP_LAYER_LOCATIONS:
        if (kind == 2) {
            LogPrintA(2, "Only servers can bloat server maps");
            return false;
        }
        return LocBloat(size, data, out);
    default:
        // The later layers' bloats: the body is copied until they land.
        if (!data) return false;
        (void)progress;
        return true;
    }
}

// ---------------------------------------------------------------------------

struct NameList {
    // One buffer serves all layers and is emptied at the start of each, so a names pointer given
    // to an import handler holds only for the duration of that call.
    TArray<char16_t> names{4096};
};

// Destroys the entries before index failed, last first, so that a layer goes before the ones it
// was built on. The failed entry itself is left out: its import must have cleaned up after itself.
// If terrain fails at index 6 of the client list, cube maps, collision, zones and props are
// destroyed in that order. Passing the full count destroys the whole map.
void DestroyEarlier(const KindRow& k, u32 failed, MapContext* map) {
    for (u32 j = failed; j-- > 0;) {
        u32 layer = k.list[j].layer;
        if (kRows[layer].slots & kDestroy) LayerDestroy(layer, k.form, map);
    }
}

// Whether the chunks fill the file to its end. The container reader stops
// quietly at a cut-off chunk; a map cut short is damaged, not a smaller map.
bool ChunksWhole(u32 size, const u8* bytes) {
    u64 at = RIFF_HEADER_SIZE;
    // Each step skips an 8-byte chunk header and the body length stored at its byte 4, with no
    // padding for odd lengths. With 20 bytes after the file header, one chunk of length 12 ends
    // exactly at the end and passes; a length of 13 runs past it and fails. A remainder of 1 to 7
    // bytes fails the final comparison. The sum is 64-bit so that a huge length cannot wrap round.
    while (size - at >= 8) {
        at += 8 + u64(LeGet32(bytes + at + 4));
        if (at > size) return false;
    }
    return at == size;
}

bool ContainerOk(const char16_t* name, u32 size, const void* data) {
    u32 type = RiffGetType(size, data);
    const char* fault = nullptr;
    // The accepted types are the two container types that kKinds uses for its output. The chunk
    // walk runs only once the type is good, since it relies on a file header being there.
    if (type != 1 && type != 3) fault = "is not a valid riff type";
    else if (!ChunksWhole(size, static_cast<const u8*>(data))) fault = "is cut off inside a chunk";
    if (!fault) return true;
    char text[300];
    MapNameText(name, text, sizeof text);
    LogPrintA(2, "Map '%s' %s", text, fault);
    return false;
}

}  // namespace

u32 MapChunkId(u32 layer, u32 form) {
    // The layer takes the low 24 bits and the form the top 4, which leaves bit 24 for the
    // dependency mark. Layer 2 in form 2 gives 0x20000002, and its dependency chunk 0x21000002.
    KV_ASSERT(layer < 0x01000000u && form < 16);
    return layer | (form << 28);
}

u32 MapDepChunkId(u32 layer, u32 form) {
    return MapChunkId(layer, form) | 0x01000000u;
}

void MapNameText(const char16_t* name, char* out, u32 outSize) {
    KV_ASSERT(out && outSize);
    // A name that stands for a file id is printed as hex, other names as text, and null as an
    // empty string. The width of 8 counts the "0x", so id 0x1234 comes out as 0x001234.
    u32 id = name ? FileNameToId(name) : 0;
    if (id) {
        std::snprintf(out, outSize, "%#08x", id);
    } else {
        StrToUtf8(out, name ? name : u"", outSize);
    }
}

const char16_t* MapLayerName(u32 layer) {
    KV_ASSERT(layer < kMapLayerCount);
    return kRows[layer].name;
}

void MapSetLayerHooksForTest(void (*recorder)(const char* call)) {
    s_recorder = recorder;
}

void MapSetBloatGenerationForTest(u32 generation) {
    s_generationForTest = generation;
    // Passing the real generation lifts the override. A separate flag is kept because 0 is itself
    // a value a test may want to write.
    s_generationSet = generation != kMapBloatGeneration;
}

// Reads a signature, a version byte and then zero-terminated UTF-16 names up to the end of the
// chunk. Each name is appended with its terminator, but the empty name that closes the list is
// left to the caller. Exactly 5 bytes are a valid, empty list. On failure the array is cut back to
// what it held before.
bool MapDependenciesRead(u32 size, const u8* data, TArray<char16_t>* names) {
    KV_ASSERT(names);
    if (!data || size < 5) {
        LogPrintA(2, "MapPath: Invalid size");
        return false;
    }
    u32 signature = LeGet32(data);
    if (signature != kMapDepSignature && signature != kMapDepSignatureOld) {
        LogPrintA(2, "MapPath: Invalid signature (expected %x, found %x)", kMapDepSignature, signature);
        return false;
    }
    if (data[4] != 1) {
        LogPrintA(2, "MapPath: Invalid version (found %u, expected %u)", u32(data[4]), 1u);
        return false;
    }
    u32 before = names->Count();
    u32 at = 5;
    while (at < size) {
        u32 start = names->Count();
        bool ended = false;
        // Characters are taken in pairs of bytes, so a name that meets the end without a zero, or
        // a single left-over byte, leaves ended false and the chunk is refused.
        while (size - at >= 2) {
            char16_t c = char16_t(LeGet16(data + at));
            at += 2;
            if (!c) {
                ended = true;
                break;
            }
            names->Add(c);
        }
        u32 length = names->Count() - start;
        // An empty name would end the list early for readers that step until they meet one. The
        // upper limit keeps a name and its terminator within the kMapNameMax buffer that MapBloat
        // copies it to.
        if (!ended || length == 0 || length >= kMapNameMax) {
            // The terminator makes the partial name a proper string for the log line; the
            // truncation after it removes both again.
            names->Add(0);
            LogPrintA(2, "MapPath: Invalid filename '%s'", Utf8(names->Ptr() + start).c_str());
            names->Truncate(before);
            return false;
        }
        names->Add(0);
    }
    return true;
}

// The inverse of MapDependenciesRead. It takes names that each end in zero, closed by an empty
// name, and does not write that last one, since the chunk size marks the end. A list with one name
// of three characters gives 5 + 4 * 2 = 13 bytes.
void MapDependenciesWrite(const char16_t* list, TArray<u8>* out) {
    KV_ASSERT(list && out);
    auto put32 = [out](u32 v) {
        for (int i = 0; i < 4; ++i) out->Add(u8(v >> (8 * i)));
    };
    put32(kMapDepSignature);
    out->Add(1);
    for (const char16_t* name = list; *name; name += StrLenW(name) + 1) {
        u32 length = StrLenW(name);
        KV_ASSERTM(length > 0 && length < kMapNameMax, "MapPath: invalid name written");
        for (u32 k = 0; k <= length; ++k) {
            out->Add(u8(name[k]));
            out->Add(u8(name[k] >> 8));
        }
    }
}

// Runs the create handlers in list order; layers without one, such as the header, are passed over.
// The caller owns the map and gives it back through MapDestroy. Terrain creation asserts the
// client kind.
MapContext* MapCreateEmpty(u32 kind, const float size[2], MsProgress* progress) {
    KV_ASSERT(kind < kMapKindCount && size && progress);
    const KindRow& k = kKinds[kind];
    MapContext* map = new MapContext;
    map->kind = kind;
    for (u32 e = 0; e < k.count; ++e) {
        u32 layer = k.list[e].layer;
        KV_ASSERT(layer < kMapLayerCount);
        MsProgressPush(progress, 1.0f / float(k.count));
        if (kRows[layer].slots & kCreate) LayerCreate(layer, size, kind, k.form, progress, map);
        MsProgressPop(progress);
    }
    return map;
}

// Returns a complete map that the caller owns, or null; a partly loaded map never leaves this
// function. Only chunks in the form of the kind are looked up, so a raw client file has nothing to
// offer here and must go through MapBloat first.
MapContext* MapLoadImage(u32 kind, const char16_t* name, uintptr_t arg, u32 size, const void* data,
                         MsProgress* progress) {
    KV_ASSERT(kind < kMapKindCount && name && size && data && progress);
    (void)arg;  // passed through to no handler
    if (!ContainerOk(name, size, data)) return nullptr;
    HRiff riff = RiffOpen(RIFF_IN_PLACE, size, data);
    const KindRow& k = kKinds[kind];
    MapContext* map = new MapContext;
    map->kind = kind;
    NameList list;
    bool stopped = false;
    u32 e = 0;
    for (; e < k.count; ++e) {
        u32 layer = k.list[e].layer;
        KV_ASSERT(layer < kMapLayerCount);
        KV_ASSERTM(kRows[layer].slots & kImport, "MapData: a layer of this kind cannot be loaded");
        MsProgressPush(progress, 1.0f / float(k.count));
        list.names.SetCount(0);
        u32 depId = MapDepChunkId(layer, k.form);
        u32 depSize = 0;
        const u8* dep = static_cast<const u8*>(RiffGetChunk(riff, depId, &depSize));
        bool haveNames = dep != nullptr;
        if (dep) {
            bool ok = MapDependenciesRead(depSize, dep, &list.names);
            RiffReleaseChunk(riff, depId);
            if (!ok) {
                Report(name, "corrupt", layer, k.form, "Dependencies");
                stopped = true;
                break;
            }
            // This adds the closing empty name, so handlers can step through the list without a
            // count: names "a" and "b" are stored as a, 0, b, 0, 0.
            list.names.Add(0);
        }
        u32 dataId = MapChunkId(layer, k.form);
        u32 chunkSize = 0;
        const u8* chunk = static_cast<const u8*>(RiffGetChunk(riff, dataId, &chunkSize));
        // Either chunk is enough to import the layer. With neither, a layer that can be created
        // starts empty, as water does for a file without it, while a missing header or parameters
        // chunk ends the load.
        if (chunk || haveNames) {
            bool ok = LayerImport(layer, k.form, name, kind, chunkSize, chunk, haveNames ? list.names.Ptr() : nullptr,
                                  progress, map);
            // The chunk is released before the result is looked at, so the failing path gives it
            // back too.
            if (chunk) RiffReleaseChunk(riff, dataId);
            if (!ok) {
                Report(name, "corrupt", layer, k.form, "Data");
                stopped = true;
                break;
            }
        } else if ((kRows[layer].slots & kCreate) && layer != MAP_LAYER_PARAMS) {
            // Without its parameters a map has no size to create layers for.
            const float mapSize[2] = {map->params.rect[2] - map->params.rect[0],
                                      map->params.rect[3] - map->params.rect[1]};
            LayerCreate(layer, mapSize, kind, k.form, progress, map);
        } else {
            Report(name, "missing", layer, k.form, "Data");
            stopped = true;
            break;
        }
        MsProgressPop(progress);
    }
    if (stopped) {
        // Each break leaves the loop with its progress share still pushed, and this pop balances
        // it. The index e still points at the failed entry, so just the layers before it are
        // destroyed.
        MsProgressPop(progress);
        DestroyEarlier(k, e, map);
        delete map;
        map = nullptr;
    }
    HandleClose(riff);
    // The mode is applied only once the whole map has loaded, so a failed load leaves it as it
    // was. MapDestroy resets it.
    if (map) MapParamsApplyMode(&map->params);
    return map;
}

void MapDestroy(MapContext* map) {
    KV_ASSERT(map);
    // The overlay set goes first, while the layers of the map still exist.
    MapOverlaySetDestroy(map);
    MapParamsResetMode();
    const KindRow& k = kKinds[map->kind];
    DestroyEarlier(k, k.count, map);
    delete map;
}

// Rewrites a container from the form below targetForm into targetForm, layer by layer in list
// order. The result is written to out only when every layer succeeded; otherwise the function
// returns false and out is not touched. The optional rename callback may replace each dependency
// name on its way to the output.
bool MapBloat(const char16_t* name, u32 size, const void* data, u32 kind, u32 targetForm, MsProgress* progress,
              TArray<u8>* out, MapRenameProc rename, uintptr_t user) {
    KV_ASSERT(name && size && data && kind < kMapKindCount && targetForm <= 2 && progress && out);
    KV_ASSERTM(kind != 1 || targetForm == 0, "MapData: editor maps bloat only to the raw form");
    if (!ContainerOk(name, size, data)) return false;
    // Forms build on one another: the bloated form 2 is made from form 1 and form 1 from form 0,
    // while a raw target reads raw chunks and so copies them.
    u32 source = targetForm ? targetForm - 1 : 0;
    const KindRow& k = kKinds[kind];
    HRiff in = RiffOpen(RIFF_IN_PLACE, size, data);
    HRiff outRiff = RiffCreate(k.containerType);
    MapBloatContext ctx;
    TArray<char16_t> names(128), renamed(128);
    bool complete = true;
    for (u32 e = 0; e < k.count && complete; ++e) {
        u32 layer = k.list[e].layer;
        KV_ASSERT(layer < kMapLayerCount);
        MsProgressPush(progress, 1.0f / float(k.count));
        names.SetCount(0);
        bool haveNames = false;
        if (!(k.list[e].flags & 1)) {
            u32 depId = MapDepChunkId(layer, source), depSize = 0;
            const u8* dep = static_cast<const u8*>(RiffGetChunk(in, depId, &depSize));
            if (dep) {
                bool ok = MapDependenciesRead(depSize, dep, &names);
                RiffReleaseChunk(in, depId);
                if (!ok) {
                    Report(name, "corrupt", layer, source, "Dependencies");
                    complete = false;
                    MsProgressPop(progress);
                    break;
                }
                names.Add(0);
                haveNames = true;
            }
        }
        u32 dataId = MapChunkId(layer, source), chunkSize = 0;
        const u8* chunk = static_cast<const u8*>(RiffGetChunk(in, dataId, &chunkSize));
        if (chunk || haveNames) {
            u32 outId = MapChunkId(layer, targetForm);
            TArray<u8>* body = RiffBeginChunk(outRiff, outId);
            bool ok = true;
            bool copy = true;
            if (kRows[layer].slots & kBloat) {
                ok = LayerBloat(layer, targetForm, kind, chunkSize, chunk, haveNames ? names.Ptr() : nullptr, &ctx,
                                progress, body);
                // The source is copied when the layer has no bloat handler or its handler
                // succeeded without appending anything. A failed handler's body is left as it is,
                // because the output is then thrown away.
                copy = ok && body->Count() == 0;
            }
            // A layer with only dependency names has no source bytes. It still gets a data chunk,
            // which is empty unless its handler filled it.
            if (copy && chunk) {
                u32 at = body->Count();
                body->SetCount(at + chunkSize);
                std::memcpy(body->Ptr() + at, chunk, chunkSize);
            }
            RiffEndChunk(outRiff, outId);
            if (chunk) RiffReleaseChunk(in, dataId);
            if (!ok) {
                Report(name, "corrupt", layer, source, "Data");
                complete = false;
                MsProgressPop(progress);
                break;
            }
            if (haveNames) {
                renamed.SetCount(0);
                for (const char16_t* n = names.Ptr(); *n; n += StrLenW(n) + 1) {
                    const char16_t* newName = n;
                    char16_t buffer[kMapNameMax];
                    if (rename) {
                        StrCopyW(buffer, n, kMapNameMax);
                        // The callback gets a copy in buffer and may edit it or return another
                        // string; the result is read before buffer goes out of scope. It must be
                        // non-empty and shorter than kMapNameMax, since MapDependenciesWrite takes
                        // an empty name as the end of the list and asserts the length.
                        newName = rename(n, kMapNameMax, buffer, user);
                        KV_ASSERTM(newName, "MapData: the rename callback gave no name");
                    }
                    for (const char16_t* c = newName; *c; ++c) renamed.Add(*c);
                    renamed.Add(0);
                }
                renamed.Add(0);
                u32 depOut = MapDepChunkId(layer, targetForm);
                TArray<u8>* depBody = RiffBeginChunk(outRiff, depOut);
                MapDependenciesWrite(renamed.Ptr(), depBody);
                RiffEndChunk(outRiff, depOut);
            }
            MsProgressPop(progress);
        } else if (!(kRows[layer].slots & kCreate)) {
            Report(name, "missing", layer, source, "Data");
            complete = false;
            MsProgressPop(progress);
        } else {
            MsProgressPop(progress);  // created empty on load
        }
    }
    // The layers kept for later handlers are working copies that belong to this call, so they are
    // freed here whether or not the bloat completed.
    if (ctx.terrain) TrnDestroy(ctx.terrain);
    if (ctx.zones) ZnDestroy(ctx.zones);
    if (ctx.props) PropsDestroy(ctx.props);
    CollDestroy(ctx.collision);
    if (complete) {
        // Only bloated client maps carry the mark: 8 bytes, the magic and then the generation,
        // both little-endian. Raising kMapBloatGeneration makes files stored with an older number
        // recognisable through MapBloatGenerationOf.
        if (kind == kMapKindClient && targetForm == MAP_FORM_BLOATED) {
            u32 markId = MapChunkId(0, kMapBloatMarkForm);
            TArray<u8>* mark = RiffBeginChunk(outRiff, markId);
            u32 generation = s_generationSet ? s_generationForTest : kMapBloatGeneration;
            for (int i = 0; i < 4; ++i) mark->Add(u8(kMapBloatMarkMagic >> (8 * i)));
            for (int i = 0; i < 4; ++i) mark->Add(u8(generation >> (8 * i)));
            RiffEndChunk(outRiff, markId);
        }
        RiffWrite(outRiff, out);
    }
    HandleClose(outRiff);
    HandleClose(in);
    return complete;
}

// Returns the generation stored by MapBloat. Null data, an unknown container, no mark, a mark that
// is not 8 bytes long or a different magic all give 0, so a caller that compares with the current
// generation needs no separate error case.
u32 MapBloatGenerationOf(u32 size, const void* data) {
    if (!data || !RiffGetType(size, data)) return 0;
    HRiff riff = RiffOpen(RIFF_IN_PLACE, size, data);
    u32 id = MapChunkId(0, kMapBloatMarkForm), markSize = 0;
    const u8* mark = static_cast<const u8*>(RiffGetChunk(riff, id, &markSize));
    u32 generation = 0;
    if (mark) {
        if (markSize == 8 && LeGet32(mark) == kMapBloatMarkMagic) generation = LeGet32(mark + 4);
        RiffReleaseChunk(riff, id);
    }
    HandleClose(riff);
    return generation;
}
