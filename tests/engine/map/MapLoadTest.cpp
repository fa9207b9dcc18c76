// Entering a map: the default map, the archive's re-bloat from the stored
// stream, the bloat mark, the write fault and the map services of the agents
// and the sound engine.

#include "MapKit.h"

#include "base/rtl/ByteLe.h"

#include "engine/map/MapEnv.h"
#include "engine/map/MapQuery.h"
#include "engine/map/MapSight.h"
#include "engine/map/PathApi.h"
#include "mapwrite/PathWrite.h"

namespace maptest {
namespace {

// Maps are entered as the game enters them, by name, and then looked at through the current map,
// the log and the archive. Stream 0 of an archive file holds the stored map and stream 1 its
// bloated form, which is rebuilt from stream 0 when it is absent, damaged or of another
// generation. Entering returns 1 even when the default map had to take over, so a test must also
// ask whether that happened. The archive has to be opened before a stream is put or read, since
// those helpers use the default archive.
class MapLoad : public MapFixture {};

// The log prints it with six digits, as 0x012345. Nothing is stored under the next number, which a
// later test relies on.
constexpr u32 kMapId = 0x12345;

// Twice as wide as the default map, so a right edge of 6144 instead of 3072 shows that the stored
// map was loaded.
Bytes StrippedMap() {
    mapw::Map m = ClientMap();
    m.form = mapw::kFormStripped;
    m.params->rect[0] = -6144;  // 12288 x 6144
    m.params->rect[2] = 6144;
    return mapw::Write(m);
}

TEST_F(MapLoad, NullNameGivesTheDefaultMapWithoutOpeningAFile) {
    u32 opens = MapFileOpenCount();
    m_log.Clear();
    ASSERT_EQ(MapOpen(u"(null)", 0, nullptr, 0), 1u);
    EXPECT_EQ(MapFileOpenCount(), opens);
    // The default map was asked for by name here, so it does not count as a replacement for a
    // failed one.
    EXPECT_EQ(MapOpenedDefault(), 0u);
    float rect[4];
    ASSERT_EQ(MapGetRect(rect), 1u);
    EXPECT_EQ(rect[0], -3072.0f);
    EXPECT_EQ(rect[3], 3072.0f);
    EXPECT_EQ(MapExists(), 1u);
    EXPECT_EQ(m_log.Count("Creating default map"), 0u);
}

TEST_F(MapLoad, MissingStreamOneIsRebloatedOnceFromStreamZero) {
    OpenArchive();
    Put(kMapId, 0, StrippedMap());
    std::u16string name = IdName(kMapId);
    ASSERT_EQ(MapOpen(name.c_str(), 0, nullptr, 0), 1u);
    EXPECT_EQ(MapOpenedDefault(), 0u);
    EXPECT_EQ(m_log.Count("Map file '0x012345' failed to load.  Attempting to re-bloat."), 1u);
    EXPECT_EQ(MapGetCurrent()->params.rect[2], 6144.0f);
    // The rebuilt image must also have been written back with the current mark, or the next entry
    // would bloat again.
    Bytes stream1 = Get(kMapId, 1);
    ASSERT_FALSE(stream1.empty());
    EXPECT_EQ(MapBloatGenerationOf(u32(stream1.size()), stream1.data()), kMapBloatGeneration);
    // The next entry reads stream 1 as it is.
    m_log.Clear();
    ASSERT_EQ(MapOpen(name.c_str(), 0, nullptr, 0), 1u);
    EXPECT_EQ(m_log.Count("re-bloat"), 0u);
}

TEST_F(MapLoad, ACorruptTerrainLayerIsRebloatedOnceFromTheStoredStream) {
    OpenArchive();
    mapw::Map stored = ClientMap();
    stored.form = mapw::kFormStripped;
    stored.params->rect[0] = -6144;  // 128 x 64 cells
    stored.params->rect[2] = 6144;
    stored.chunks = {{mapw::DataId(MAP_LAYER_TERRAIN, mapw::kFormStripped), TerrainBody(128, 64)}};
    Put(kMapId, 0, mapw::Write(stored));
    mapw::Map damaged = stored;
    damaged.form = mapw::kFormBloated;
    // The damaged stream carries a current mark, so its age gives no reason to rebuild it. The
    // terrain's failed import has to be what starts the re-bloat.
    Bytes mark(8);
    LePut32(mark.data(), kMapBloatMarkMagic);
    LePut32(mark.data() + 4, kMapBloatGeneration);
    damaged.chunks = {{mapw::DataId(MAP_LAYER_TERRAIN, mapw::kFormBloated), {0x34, 0x11, 0x82, 0x87, 17, 0, 0, 0}},
                      {MapChunkId(0, kMapBloatMarkForm), mark}};
    Put(kMapId, 1, mapw::Write(damaged));
    std::u16string name = IdName(kMapId);
    m_log.Clear();
    ASSERT_EQ(MapOpen(name.c_str(), 0, nullptr, 0), 1u);
    EXPECT_EQ(MapOpenedDefault(), 0u);
    EXPECT_EQ(m_log.Count("Terrain: Failed to import data."), 1u);
    EXPECT_EQ(m_log.Count("corrupt chunk 'Terrain"), 1u);
    EXPECT_EQ(m_log.Count("Map file '0x012345' failed to load.  Attempting to re-bloat."), 1u);
    // The ridge of the stored layer runs along x = 0.
    const TrnTerrain* t = MapGetCurrent()->terrain;
    ASSERT_NE(t, nullptr);
    // 12288 / 96 = 128 cells, the width of the stored terrain.
    EXPECT_EQ(t->width, 128u);
    float top = 0;
    ASSERT_EQ(TrnQueryAltitude(t, 0, 0, 1, &top, nullptr), 1u);
    // The ridge is made with 800 and reads back as -800: smaller values lie higher.
    EXPECT_EQ(top, -800.0f);
}

TEST_F(MapLoad, AnOlderOrMissingBloatMarkHealsOnce) {
    OpenArchive();
    // The stored map carries a path layer with a seed on its flat ground.
    mapw::Map withPath = ClientMap();
    withPath.form = mapw::kFormStripped;
    withPath.params->rect[0] = -6144;
    withPath.params->rect[2] = 6144;
    withPath.chunks.push_back(
        {mapw::DataId(MAP_LAYER_PATH, mapw::kFormStripped), mapw::PathStripped(0, {{100, 100}}, 0)});
    Bytes stripped = mapw::Write(withPath);
    Put(kMapId, 0, stripped);
    std::u16string name = IdName(kMapId);
    // Stream 1 as older builds wrote it: no mark, or an older generation.
    Bytes unmarked = mapw::Write(ClientMap());
    TArray<u8> older;
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    // The older generation applies to this one bloat. It must be raised again before a map is
    // entered, or the healed stream would get the old mark too.
    MapSetBloatGenerationForTest(kMapBloatGeneration - 1);
    ASSERT_TRUE(MapBloat(u"x", u32(stripped.size()), stripped.data(), 0, 2, &p, &older, nullptr, 0));
    MapSetBloatGenerationForTest(kMapBloatGeneration);
    for (const Bytes& stale : {unmarked, Bytes(older.begin(), older.end())}) {
        // Also replaces the healed stream that the round before left behind.
        Put(kMapId, 1, stale);
        m_log.Clear();
        ASSERT_EQ(MapOpen(name.c_str(), 0, nullptr, 0), 1u);
        EXPECT_EQ(m_log.Count("Attempting to re-bloat."), 1u);
        EXPECT_EQ(MapOpenedDefault(), 0u);
        // The unmarked image has the default rectangle, so 6144 proves that stream 0 was read. The
        // older image has this width already; for it the log and the new mark are the proof.
        EXPECT_EQ(MapGetCurrent()->params.rect[2], 6144.0f);  // the stored map, bloated again
        Bytes healed = Get(kMapId, 1);
        EXPECT_EQ(MapBloatGenerationOf(u32(healed.size()), healed.data()), kMapBloatGeneration);
        // The healed stream holds a real path map: the ground around the seed, walled in.
        const PathContext* path = MapGetCurrent()->path;
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(path->set.maps.size(), 1u);
        EXPECT_GT(path->set.maps[0].trapezoidCount, 0u);
        EXPECT_NE(FindTrapezoid(const_cast<PathContext*>(path), 100, 100, 0), nullptr);
        // The map ends at y = 3072, so this point lies outside it.
        EXPECT_EQ(FindTrapezoid(const_cast<PathContext*>(path), 100, 9000, 0), nullptr);
        m_log.Clear();
        ASSERT_EQ(MapOpen(name.c_str(), 0, nullptr, 0), 1u);
        EXPECT_EQ(m_log.Count("Attempting to re-bloat."), 0u);
    }
    // A plain image without the mark loads as it is.
    MapContext* map = Load(unmarked);
    ASSERT_NE(map, nullptr);
    MapDestroy(map);
}

TEST_F(MapLoad, FailedLoadGivesTheDefaultMapAndAPlainPathIsNotRebloated) {
    // With an archive open, the missing re-bloat below is due to the plain path and not to the
    // lack of a place to write.
    OpenArchive();
    std::u16string path = m_dir.Path("broken.map");
    m_dir.Write("broken.map", "not a map");
    ASSERT_EQ(MapOpen(path.c_str(), 0, nullptr, 0), 1u);
    EXPECT_EQ(MapOpenedDefault(), 1u);
    EXPECT_EQ(m_log.Count("Attempting to re-bloat."), 0u);
    EXPECT_EQ(m_log.Count("is not a valid riff type"), 1u);
    EXPECT_EQ(m_log.Count("failed to load"), 1u);
    EXPECT_EQ(m_log.Count("Creating default map"), 1u);
    ASSERT_NE(MapGetCurrent(), nullptr);
    EXPECT_EQ(MapGetCurrent()->params.rect[2], 3072.0f);

    // An archive file with nothing stored at all: no re-bloat to write.
    m_log.Clear();
    std::u16string name = IdName(kMapId + 1);
    ASSERT_EQ(MapOpen(name.c_str(), 0, nullptr, 0), 1u);
    // This line says "Map" where the re-bloat's line says "Map file", so finding it shows the load
    // was given up without another try.
    EXPECT_EQ(m_log.Count("Map '0x012346' failed to load"), 1u);
    EXPECT_EQ(MapOpenedDefault(), 1u);
}

TEST_F(MapLoad, StoreWithTheWriteFaultReportsIt) {
    OpenArchive();
    Bytes stripped = StrippedMap();
    MapSetWriteFaultForTest(1);
    TArray<u8> out;
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    EXPECT_EQ(MapBloatAndStore(kMapId, 0, u32(stripped.size()), stripped.data(), &out, &p), 0u);
    EXPECT_EQ(m_log.Count("Map '0x012345' could not be opened for writing"), 1u);
    // The same bytes store well once the fault is off, so the failure above came from the opening
    // and not from the map.
    MapSetWriteFaultForTest(0);
    EXPECT_EQ(MapBloatFile(kMapId, u32(stripped.size()), stripped.data(), nullptr, nullptr, 0), 1u);
    EXPECT_FALSE(Get(kMapId, 1).empty());
}

// The height depends on x alone, so vertices 96 apart differ by 48.
float Slope(float x, float) {
    return x * 0.5f;
}

TEST_F(MapLoad, ServicesOfTheOtherLayersAnswerFromTheCurrentMap) {
    // With no map open, the rectangle set here is the answer, yet no map exists and the altitude
    // is 0. An open map's own rectangle takes its place.
    const float fake[4] = {0, 0, 100, 100};
    MapSetRect(fake);
    float rect[4] = {};
    EXPECT_EQ(MapExists(), 0u);
    ASSERT_EQ(MapGetRect(rect), 1u);
    EXPECT_EQ(rect[2], 100.0f);
    const MapPos p = {10, 10, 0, 0};
    EXPECT_EQ(MapQueryAltitudeAt(&p, 1.0f), 0.0f);

    ASSERT_EQ(MapOpen(u"(null)", 0, nullptr, 0), 1u);
    TrnTerrain* terrain = MapGetCurrent()->terrain;
    ASSERT_NE(terrain, nullptr);
    // Both loops include the last index, as 64 cells have 65 vertices along a side.
    for (u32 y = 0; y <= terrain->height; ++y)
        for (u32 x = 0; x <= terrain->width; ++x)
            TrnBlockGridAt(terrain->map.heights, x, y) = Slope(terrain->rect.x0 + 96.0f * float(x), 0);
    EXPECT_EQ(MapExists(), 1u);
    ASSERT_EQ(MapGetRect(rect), 1u);
    EXPECT_EQ(rect[2], 3072.0f);
    // The highest point of a disc of radius 1 on the slope: its west end.
    EXPECT_NEAR(MapGetGroundHeight(100.0f, 40.0f), 49.5f, 1e-2f);
    EXPECT_NEAR(MapQueryAltitudeAt(&p, 1.0f), 4.5f, 1e-2f);
    MapClose();
    EXPECT_EQ(MapExists(), 0u);
    // The rectangle set at the start is kept apart from the map, so it is taken back here and does
    // not reach later tests.
    MapSetRect(nullptr);
}

}  // namespace
}  // namespace maptest
