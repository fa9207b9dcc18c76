// The map API on the current map: altitude, the frame's order of calls, the
// listener, overlays, cinematic mode, the draw passes and the grid sizes.

#include "MapKit.h"

#include "engine/map/MapVis.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"

#include <cmath>

namespace maptest {
namespace {

// What the fake sound hooks were called with. Only the first vector of a listener call is kept.
struct SoundLog {
    std::vector<u32> stops;
    std::vector<Vec3> listeners;
    u32 updates = 0;
};
// The hooks are plain functions without captures, so they write to this one static log. It
// outlives each test, which is why SetUp resets it.
SoundLog& Sounds() {
    static SoundLog log;
    return log;
}
const MapSoundCalls kFakeSound = {
    [](u32 fade) { Sounds().stops.push_back(fade); },
    [](const Vec3& p, const Vec3&) { Sounds().listeners.push_back(p); },
    [] { ++Sounds().updates; },
};

class MapApi : public MapFixture {
protected:
    // The order matters: the log is emptied and the fake hooks are in place before the map opens,
    // and the recorded calls are cleared afterwards, so that tests comparing the whole call list
    // start from an empty one. A failed open is a fatal failure in SetUp, so the test body does
    // not run.
    void SetUp() override {
        MapFixture::SetUp();
        Sounds() = {};
        MapSetSoundHooksForTest(&kFakeSound);
        ASSERT_EQ(MapOpen(u"(null)", 0, nullptr, 0), 1u);
        Calls().clear();
    }
};

TEST_F(MapApi, AltitudeOutsideTheRectangleIsLoggedAndClamped) {
    // x lies 5 units beyond the left edge at -3072, while y is 10 units inside, so only x needs
    // moving.
    const MapPos p = {-3072 - 5, -3072 + 10, 0, 0};
    float altitude = 7;
    m_log.Clear();
    EXPECT_TRUE(MapQueryAltitude(&p, &altitude, 1.0f, nullptr));
    float moved = 0;
    // The expected height comes straight from the terrain at x = -3071, with y unchanged at -3062.
    ASSERT_EQ(TrnQueryAltitude(MapGetCurrent()->terrain, -3072 + 1, -3072 + 10, 1.0f, &moved, nullptr), 1u);
    EXPECT_EQ(altitude, moved);  // the point moved one unit inside
    EXPECT_EQ(m_log.Count("MapQueryAltitude() invalid params point=(-3077.000000,-3062.000000,0) "
                          "mapRect=(-3072.000000,-3072.000000,3072.000000,3072.000000)"),
              1u);
    const MapPos nan = {NAN, 0, 0, 0};
    // A coordinate that is not a number cannot be clamped: the query fails and sets the altitude
    // to 0, whereas the point outside the rectangle still succeeded.
    EXPECT_FALSE(MapQueryAltitude(&nan, &altitude, 1.0f, nullptr));
    EXPECT_EQ(altitude, 0.0f);
    float size[2];
    // The second argument selects the size: 0 gives 3072, half the rectangle's width of 6144, and
    // 1 gives 96.
    MapGetTerrainGridSize(size, 0);
    EXPECT_EQ(size[0], 3072.0f);
    MapGetTerrainGridSize(size, 1);
    EXPECT_EQ(size[1], 96.0f);
    u32 cells[4];
    MapGetTerrainCellRect(cells);
    EXPECT_EQ(cells[2], 65u);
    // The cursors cover the given cells of the current map's terrain grids.
    const u32 range[4] = {1, 2, 40, 35};
    const GridCursor<float> heights = MapTerrainHeightCursor(range);
    const GridCursor<u8> bytes = MapTerrainByteCursor(range);
    // Equal block pointers show that the cursors walk the terrain's own storage, not a copy. The
    // range given does not affect this, so a cursor over a single cell serves for the comparison.
    EXPECT_EQ(heights.blocks, TrnMapCellCursor(MapGetCurrent()->terrain, 0, 0, 1, 1).blocks);
    EXPECT_EQ(bytes.blocks, TrnMapMaterialCursor(MapGetCurrent()->terrain, 0, 0, 1, 1).blocks);
    EXPECT_TRUE(heights.x0 == 1 && heights.y0 == 2 && heights.x1 == 40 && heights.y1 == 35);
    EXPECT_TRUE(bytes.x0 == 1 && bytes.y0 == 2 && bytes.x1 == 40 && bytes.y1 == 35);
    const MapPos inside = {100, 100, 0, 0};
    EXPECT_EQ(MapQuerySurfaceKind(&inside), 4u);
    // The point whose altitude was clamped above gets kind 0 here.
    EXPECT_EQ(MapQuerySurfaceKind(&p), 0u);
}

TEST_F(MapApi, FrameCallsArriveInOrderAndTheListenerFollows) {
    MapSetFrameHooksForTest(RecordCall);
    Vec3 dir;
    MapUpdateView({0, -1000, 0}, {0, 0, 0}, 5, {0, 0, -1}, &dir);
    // The whole list is compared, so an added, missing or reordered call in the frame fails the
    // test.
    const std::vector<std::string> want = {"SoundRegionsUpdate", "EnvUpdate",      "ShoresUpdate",
                                           "MapVisUpdate",       "TrnSetLightConstants", "ShoresSetLight",
                                           "TrnUpdate 1",        "PropsUpdateView", "ZnUpdate",
                                           "SndSetListener",     "SndUpdate",      "OverlaysDirty"};
    EXPECT_EQ(Calls(), want);
    // The direction runs from eye to target at unit length: from y = -1000 to 0 gives +1.
    EXPECT_EQ(dir.y, 1.0f);
    ASSERT_EQ(Sounds().listeners.size(), 1u);
    EXPECT_NEAR(Sounds().listeners[0].y, -360.0f, 1e-3f);  // 360 from the target towards the eye

    // The same camera again: the overlays are marked once.
    u32 rebuilds = MapGetCurrent()->overlayRebuilds;
    // Only the time differs from the first update, and that alone must not rebuild the overlays.
    MapUpdateView({0, -1000, 0}, {0, 0, 0}, 6, {0, 0, -1}, &dir);
    EXPECT_EQ(MapGetCurrent()->overlayRebuilds, rebuilds);

    MapUpdateView({0, -200, 0}, {0, 0, 0}, 7, {0, 0, -1}, &dir);
    EXPECT_NEAR(Sounds().listeners.back().y, -200.0f, 1e-3f);  // closer than 360: at the eye
    MapBeginCinematic();
    // The first camera again, but in cinematic mode the listener sits at the eye, 1000 units away,
    // instead of stopping at 360.
    MapUpdateView({0, -1000, 0}, {0, 0, 0}, 8, {0, 0, -1}, &dir);
    EXPECT_NEAR(Sounds().listeners.back().y, -1000.0f, 1e-3f);
    MapEndCinematic();
    // One sound update for each of the four views so far.
    EXPECT_EQ(Sounds().updates, 4u);

    // A camera that is not finite changes nothing.
    u32 counter = MapGetCurrent()->updateCounter;
    // A single bad coordinate is enough to reject the view, and the update counter shows that it
    // was not counted as a frame.
    MapUpdateView({NAN, 0, 0}, {0, 0, 0}, 9, {0, 0, -1}, &dir);
    EXPECT_EQ(MapGetCurrent()->updateCounter, counter);
}

TEST_F(MapApi, CinematicModeReachesTheLayers) {
    MapSetFrameHooksForTest(RecordCall);
    MapBeginCinematic();
    EXPECT_EQ(MapGetCurrent()->cinematic, 1u);
    MapEndCinematic();
    EXPECT_EQ(MapGetCurrent()->cinematic, 0u);
    // The first four calls come from beginning the mode and the other five from ending it. Ending
    // also turns terrain updating on, which has no matching call at the beginning.
    const std::vector<std::string> want = {"TrnSetBudgetMode 1",        "PropsSetFadeEnabled 0",
                                           "ZnSetFadeOccluders 0",  "SoundRegionsCinematic 0 1",
                                           "TrnSetBudgetMode 0",    "TrnSetUpdating 1",
                                           "PropsSetFadeEnabled 1", "ZnSetFadeOccluders 1",
                                           "SoundRegionsCinematic 1 1"};
    EXPECT_EQ(Calls(), want);
    MapClose();
    MapEndCinematic();  // without a map: nothing
    // The stop hook has run exactly once in the whole test, with a fade of 500.
    EXPECT_EQ(Sounds().stops, std::vector<u32>{500});
}

TEST_F(MapApi, TheDefaultMapFogsWithItsEnvironmentAndNothingReflects) {
    Vec3 dir;
    MapUpdateView({0, -1000, -300}, {0, 0, 0}, 5, {0, 0, -1}, &dir);
    // The hooks go in after the view update, so its calls are not recorded and the list can be
    // expected to stay empty through the reflection pass.
    MapSetFrameHooksForTest(RecordCall);
    MapDrawReflection(0, nullptr, 5);
    EXPECT_TRUE(Calls().empty());
    TArray<HHandle> list;
    // Neither 0 nor 1, so the 1 expected below must have been written by the draw.
    u32 fog = 7;
    u8 colour[4] = {};
    MapDraw(&list, nullptr, {5, &fog, colour});
    // The ground's zero edge reaches the water plane at the default level 0:
    // the default environment's fog colour comes out.
    EXPECT_EQ(fog, 1u);
    EXPECT_EQ(colour[0], 0x80);
    EXPECT_EQ(colour[2], 0x60);
    EXPECT_EQ(colour[3], 255);
    // Only the ground: the models of the terrain's chunks.
    const TrnTerrain* t = MapGetCurrent()->terrain;
    u32 ground = 0;
    // The window's upper bounds are exclusive. A chunk counts only if it exists and has a model,
    // and the draw list must hold exactly one entry for each of these.
    for (u32 y = t->update.window.y0; y < t->update.window.y1; ++y)
        for (u32 x = t->update.window.x0; x < t->update.window.x1; ++x)
            if (const TrnChunk* c = TrnChunkGet(&t->chunks, x, y); c && c->model) ++ground;
    EXPECT_EQ(list.Count(), ground);

    // This draws from a different eye. The checks below require the camera of the last view update
    // to be back afterwards and the map's own draw list to be empty.
    MapRenderToTexture({100, 100, -500}, {0, 0, 0}, {0, 0, -1}, nullptr);
    EXPECT_EQ(MapGetCurrent()->lastEye.z, -300.0f);  // the stored camera again
    EXPECT_EQ(MapGetCurrent()->lastEye.y, -1000.0f);
    EXPECT_EQ(MapGetCurrent()->drawList.Count(), 0u);
}

}  // namespace
}  // namespace maptest
