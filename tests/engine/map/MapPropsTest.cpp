// The props and their neighbours as the map reaches them: loading, the frame,
// the queries and the gadget channel's calls.
#include "PropKit.h"

#include "engine/map/CubeMapApi.h"
#include "engine/map/MapEnv.h"
#include "engine/map/MapOverlay.h"
#include "engine/map/MapProp.h"
#include "engine/map/MapQuery.h"
#include "engine/map/MapSight.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/mesh/GrBuild.h"
#include "mapwrite/LayerWrite.h"
#include "mapwrite/PathWrite.h"
#include "models/MdlApi.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace maptest;

namespace {

constexpr float kHalf = 15360.0f;

float Flat(float, float) {
    return 0.0f;
}

// Path maps: 0 the ground, 1..3 the props 0..2 standing at (0, 0), (1000, 0)
// and (-1000, 0).
std::optional<mapw::PathStream> ThreePropPaths() {
    auto path = mapw::PathFromRects({{{-kHalf, -kHalf, kHalf, kHalf}},
                                     {{-200, -200, 200, 200}},
                                     {{800, -200, 1200, 200}},
                                     {{-1200, -200, -800, 200}}});
    if (path) path->propIds = {0, 0, 1, 2};
    return path;
}

mapw::BloatedProp PropAt(float x, float y, float z = 0) {
    mapw::BloatedProp p;
    p.position[0] = x, p.position[1] = y, p.position[2] = z;
    return p;
}

}  // namespace

class MapProps : public PropFixture {
protected:
    // A map of side 2 x kHalf with the given props over models 0x3000 + k
    // (prop k takes model k, or the last; model k has model flags `flags[k]`
    // and a floor at model z 50 as collision mesh 1); a missing model name,
    // when given, comes last.
    void Enter(const std::vector<mapw::BloatedProp>& props, const std::vector<u32>& flags,
               const std::vector<mapw::Chunk>& more = {}, const mapw::PathStream* path = nullptr,
               const std::u16string& missing = {}) {
        std::vector<std::u16string> names;
        for (u32 k = 0; k < flags.size(); ++k) {
            MwModel m = WallModel();
            m.modelFlags = flags[k];
            m.bounds = Bounds(150, 100, 0);
            // A floor square of side 400 at model z 50.
            std::vector<u8> floor;
            PutWord(floor, 6);
            PutWord(floor, 4);
            for (u16 i : {0, 2, 1, 2, 3, 1}) floor.insert(floor.end(), {u8(i), u8(i >> 8)});
            for (float v : {-200.f, -200.f, 50.f, 200.f, -200.f, 50.f, -200.f, 200.f, 50.f, 200.f, 200.f, 50.f})
                PutFloat(floor, v);
            m.collisionMeshes.insert(m.collisionMeshes.begin(), floor);
            names.push_back(StoreModel(0x3000 + k, m));
        }
        if (!missing.empty()) names.push_back(missing);
        mapw::Map map = ClientMap();
        map.params->rect[0] = map.params->rect[1] = -kHalf;
        map.params->rect[2] = map.params->rect[3] = kHalf;
        mapw::PropsBloated s;
        s.props = props;
        for (u16 k = 0; k < s.props.size(); ++k) s.props[k].name = u16(std::min<size_t>(k, names.size() - 1));
        for (u16 k = 0; k < props.size(); ++k) s.ids.push_back({u16(500 + k), k});
        map.chunks.push_back({mapw::DataId(mapw::kLayerProps, mapw::kFormBloated), mapw::PropsBloatedStream(s)});
        map.deps.push_back(mapw::Deps(mapw::kLayerProps, names));
        if (path)
            map.chunks.push_back({mapw::DataId(mapw::kLayerPath, mapw::kFormBloated), mapw::PathBloated(*path)});
        for (const mapw::Chunk& c : more) map.chunks.push_back(c);
        MapContext* m = Load(mapw::Write(map));
        ASSERT_NE(m, nullptr);
        MapSetCurrent(m);
    }
    Props* TheProps() { return MapGetCurrent()->props; }
    void Frame(const Vec3& eye, const Vec3& target, u32 clock) {
        MapUpdateView(eye, target, clock, {0, 0, -1}, nullptr);
        TArray<HHandle> list;
        MapDraw(&list, nullptr, {clock, nullptr, nullptr});
    }
};

TEST_F(MapProps, SurfacesAltitudeAndKinds) {
    auto path = ThreePropPaths();
    ASSERT_TRUE(path.has_value());
    Enter({PropAt(0, 0, -1000), PropAt(1000, 0, 1000), PropAt(-1000, 0)}, {0x100, 0x10, 0x80}, {}, &*path);
    SetTerrainHeights(MapGetCurrent()->terrain, Flat);
    EXPECT_EQ(MapGetCurrent()->props != nullptr, true);
    // Before the models exist the props answer nothing.
    MapPos onProp{0, 0, 1, 0};
    EXPECT_EQ(MapQuerySurfaceKind(&onProp), 0u);
    Frame({0, -3000, -500}, {0, 0, 0}, 1000);
    const u32 want[3] = {28, 40, 12};
    for (u32 k = 0; k < 3; ++k) {
        MapPos p{-1000.0f * (k == 2) + 1000.0f * (k == 1), 0, k + 1, 0};
        EXPECT_EQ(MapQuerySurfaceKind(&p), want[k]) << k;
    }
    MapPos terrain{3000, 3000, 0, 0};
    EXPECT_EQ(MapQuerySurfaceKind(&terrain), 4u);  // terrain bits 0
    // The higher of ground and prop surface (up is -z).
    float altitude = 0;
    float ground = 0;
    MapPos g0{0, 0, 0, 0};
    MapQueryAltitude(&g0, &ground, 0, nullptr);
    EXPECT_TRUE(MapQueryAltitude(&onProp, &altitude, 0, nullptr));
    EXPECT_LT(altitude, ground - 800.0f);  // the prop's floor, about 1000 above the ground
    MapPos low{1000, 0, 2, 0};
    EXPECT_TRUE(MapQueryAltitude(&low, &altitude, 0, nullptr));
    EXPECT_EQ(altitude, ground);  // a prop surface below the ground: the ground
}

// An overlay on a prop's path map lies on the prop's outline; on path map 3,
// whose prop has no model (its file is missing), it draws nothing.
TEST_F(MapProps, AnOverlayOnAPropWithoutAModelDrawsNothing) {
    auto path = ThreePropPaths();
    ASSERT_TRUE(path.has_value());
    Enter({PropAt(0, 0), PropAt(1000, 0), PropAt(-1000, 0)}, {0, 0}, {}, &*path, IdName(0x3FFF));
    SetTerrainHeights(MapGetCurrent()->terrain, Flat);
    const u8 white[4] = {255, 255, 255, 255};
    HHandle texture = GrTextureCreateColorEx(white, 0);
    const u32 flags = 0;
    const float rotation[2] = {1, 0};
    struct Case {
        float x;
        u32 plane;
        bool drawn;
    } cases[] = {{1000, 2, true}, {-1000, 3, false}};
    for (const Case& c : cases) {
        HMapOverlay ring = MapOverlayCreateCircle(100, 1, &texture, &flags);
        ASSERT_NE(ring, nullptr);
        MapOverlaySetColor(ring, white);
        MapOverlaySetPlacement(ring, {c.x, 0, c.plane, 0}, rotation);
        // The models arrive through the loader: a moving camera rebuilds the
        // overlay each frame until it draws.
        bool drawn = false;
        for (u32 frame = 0; frame < 200 && !drawn; ++frame) {
            MapUpdateView({float(frame), -3000, -500}, {0, 0, 0}, 1000 + frame, {0, 0, -1}, nullptr);
            TArray<HHandle> list;
            MapDraw(&list, nullptr, {1000 + frame, nullptr, nullptr});
            MapOverlayState state;
            MapOverlayGetState(ring, &state);
            drawn = state.model && std::count(list.Ptr(), list.Ptr() + list.Count(), state.model) == 1;
        }
        EXPECT_EQ(drawn, c.drawn) << c.plane;
        HandleClose(ring);
    }
    HandleClose(texture);
}

TEST_F(MapProps, RaysPropHitsAndTheGadgetCalls) {
    // Prop 0 has two path maps: the ray's hit detail (collision mesh 2, the
    // walls) names its second.
    auto path = mapw::PathFromRects(
        {{{-kHalf, -kHalf, kHalf, kHalf}}, {{-200, 8800, 200, 9200}}, {{-200, 9300, 200, 9400}}});
    ASSERT_TRUE(path.has_value());
    path->propIds = {0, 0, 0};
    // Prop 0 lies 24000 along the ray, prop 1 26000: past the ray's reach.
    Enter({PropAt(0, 9000, -1000), PropAt(0, 11000, -1000)}, {0, 0}, {}, &*path);
    SetTerrainHeights(MapGetCurrent()->terrain, Flat);
    Frame({0, 0, -3000}, {0, 9000, 0}, 1000);
    Vec3 point;
    u32 map = 9;
    EXPECT_TRUE(MapQueryRay({0, -15000, -1000}, {0, 1, 0}, &point, &map));
    EXPECT_EQ(map, 2u);
    EXPECT_NEAR(point.y, 9000, 1.0f);
    EXPECT_FALSE(MapQueryRay({0, -17000, -1000}, {0, 1, 0}, &point, &map));  // 26000 to prop 0
    EXPECT_EQ(map, 0u);
    EXPECT_EQ(point.y, 0.0f);
    // Along the whole segment both props hit; the last one wins.
    float fraction = 1;
    u32 prop = 9;
    EXPECT_TRUE(MapQueryPropHit({0, 0, -1000}, {0, 14000, -1000}, &fraction, &prop));
    EXPECT_EQ(prop, 1u);
    fraction = 1;
    EXPECT_FALSE(MapQueryPropHit({5000, 0, -1000}, {5000, 14000, -1000}, &fraction, &prop));
    EXPECT_EQ(std::u16string(MapGetPropName(0)), IdName(0x3000));

    // The gadget channel reaches the props by id; an unknown id changes nothing.
    const float row[5] = {0.5f, 1, 0, 1, 1};
    MapPropSetTint(501, row);
    EXPECT_EQ(PropsGetColourAdjustIndex(TheProps(), 1), 1u);
    MapPropSetTint(999, row);
    MapPropSetTextureCallback(500, [](void*, u32, u32) {}, 170);
    EXPECT_EQ(PropsGetTextureCallbackIndex(TheProps(), 0), 1u);
    MapPropSetTextureCallback(500, nullptr, 0);
    EXPECT_EQ(PropsGetTextureCallbackIndex(TheProps(), 0), 0u);
    MapPropPlayAnimation(500, 1, 3);
    HModel m = PropsGetModel(TheProps(), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(ModelFromHandle(m)->primary.sequence, nullptr);
    HandleClose(m);
    MapPropResetTint(500, 1);
    MapPropSetState(500, 1);
    MapPropSetPart(500, 0, 0);  // the prop's path map closes
    MapSetCurrent(nullptr);
    MapPropSetTint(501, row);  // without a map: nothing
}

TEST_F(MapProps, LineOfSightCubeMapsAndOccluders) {
    mapw::Sight sight;
    mapw::SightObject box;
    const float lo[3] = {-100, 900, -500}, hi[3] = {100, 1100, 0};
    box.hulls = {mapw::BoxHull(lo, hi)};
    box.footprint[0] = -100, box.footprint[1] = 900, box.footprint[2] = 100, box.footprint[3] = 1100;
    box.propId = 500;
    sight.objects = {box};
    mapw::CubeMaps cubes;
    cubes.samples = {{0, 0, 0, 1, mapw::DdsCube(4, 1, {1, 2, 3, 4, 5, 6})}};
    mapw::OccluderSet occ;
    occ.occluders = {{1, {{0, 0, 0}, {10, 0, 0}, {10, 0, -10}, {0, 0, -10}}}};
    Enter({PropAt(0, 1000)}, {0},
          {{mapw::DataId(mapw::kLayerSight, mapw::kFormBloated), mapw::SightBloatedStream(sight)},
           {mapw::DataId(mapw::kLayerCubeMap, mapw::kFormBloated), mapw::CubeMapStream(cubes)},
           {mapw::DataId(mapw::kLayerOccluders, mapw::kFormBloated), mapw::OccluderStream(occ)}});
    // Level ground with one ridge vertex row at y 576, 300 high.
    SetTerrainHeights(MapGetCurrent()->terrain, [](float, float y) { return y > 500 && y < 600 ? -300.0f : 0.0f; });
    const float a[3] = {0, 0, -100}, b[3] = {0, 2000, -100};
    float f = 0.5f;
    EXPECT_EQ(MapQueryLineOfSight(a, a, 0, &f), 0u);
    EXPECT_EQ(f, 0.5f);  // equal points: no query
    EXPECT_EQ(MapQueryLineOfSight(a, b, 0, &f), 1u);
    EXPECT_NEAR(f, 0.45f, 1e-4f);
    EXPECT_EQ(MapQueryLineOfSight(a, b, 0x18, &f), 1u);  // the nearer terrain ridge wins
    EXPECT_LT(f, 0.3f);
    EXPECT_GT(f, 0.2f);
    // The sound engine's form.
    EXPECT_EQ(MapQueryLineOfSight(a, b, 0, &f, 0.0f), 1u);

    // The environment cube of the composite models: sample 0's when it has flag bit 0.
    HHandle cube = MapGetEnvironmentCube(1);
    EXPECT_NE(cube, nullptr);
    HandleClose(cube);
    EXPECT_EQ(MapCubeMapQuery(0), nullptr);
    const float p[3] = {5, 5, 5};
    EXPECT_EQ(MapGetCubeMapTexture(p), CubeMapSampleAt(MapGetCurrent()->cubeMaps, 0)->texture);

    // The frame collects the occluders near the camera and hands them to the
    // view of its one render group as clip quads (five planes each).
    MapUpdateView({0, -100, -300}, {0, 1000, 0}, 1000, {0, 0, -1}, nullptr);
    TArray<HHandle> list;
    MapDraw(&list, nullptr, {1000, nullptr, nullptr});
    EXPECT_EQ(MapGetCurrent()->occluderCount, 1u);
    EXPECT_EQ(MapGetCurrent()->occluderPoints.size(), 4u);
    ASSERT_GT(list.Count(), 1u);
    GrView* group = GrModelFromHandle(list[0])->view;
    for (HHandle h : list) EXPECT_EQ(GrModelFromHandle(h)->view, group);
    u32 viewId = 0, clipCount = 0;
    const GrPlane* planes = nullptr;
    const GrPlane* clip = nullptr;
    float depth = 0;
    GrViewGetCullData(group, &viewId, &planes, &depth, &clipCount, &clip);
    EXPECT_EQ(clipCount, 5u);
    m_log.Clear();
    MapOcclusionPlaneNotice();
    EXPECT_EQ(m_log.Count("Occlusion plane rendering"), 1u);
    MapSetCurrent(nullptr);
    EXPECT_EQ(MapCubeMapQuery(1), nullptr);  // no map: null
}

TEST_F(MapProps, AMapWithoutCubeMapsGivesTheGreyCube) {
    Enter({}, {});
    const float p[3] = {0, 0, 0};
    HHandle grey = MapGetCubeMapTexture(p);
    EXPECT_NE(grey, nullptr);
    EXPECT_EQ(MapGetCubeMapTexture(p), grey);
    EXPECT_EQ(MapGetEnvironmentCube(1), nullptr);
}

namespace {

std::vector<float>& Reports() {
    static std::vector<float> reports;
    return reports;
}

}  // namespace

// A stored map's props go through the map's bloat: 0.9 of the layer's stage
// for the props' bloat (one step per prop), 0.1 for reading them back.
TEST_F(MapProps, TheMapsBloatRunsThePropsBloat) {
    MwModel model = WallModel();
    model.bounds = Bounds(64, 100, 0);
    const std::u16string name = StoreModel(0x3100, model);
    mapw::Map m = ClientMap();
    m.form = mapw::kFormStripped;
    mapw::PropsStripped s;
    s.props.resize(2);
    s.props[1].position[0] = 500;
    s.ids = {{7, 1}};
    m.chunks.push_back({mapw::DataId(mapw::kLayerProps, mapw::kFormStripped), mapw::PropsStrippedStream(s)});
    m.chunks.push_back({mapw::DataId(mapw::kLayerSight, mapw::kFormStripped), mapw::SightStrippedStream()});
    mapw::Deps d(mapw::kLayerProps, {name});
    d.form = mapw::kFormStripped;
    m.deps.push_back(d);
    const Bytes image = mapw::Write(m);
    MsProgress progress;
    Reports().clear();
    MsProgressInit(&progress, [](int, uintptr_t, float v) { Reports().push_back(v); }, 0);
    TArray<u8> out(256);
    ASSERT_TRUE(MapBloat(u"stored.map", u32(image.size()), image.data(), 0, MAP_FORM_BLOATED, &progress, &out, nullptr, 0));
    // Props are the third of the client map's 19 layers.
    const float step = 1.0f / 19.0f, start = 2 * step;
    auto reported = [](float v) {
        for (float r : Reports())
            if (std::fabs(r - v) < 1e-6f) return true;
        return false;
    };
    EXPECT_TRUE(reported(start + 0.45f * step));  // the first of two props
    EXPECT_TRUE(reported(start + 0.9f * step));
    EXPECT_TRUE(reported(start + step));
    EXPECT_EQ(MapBloatGenerationOf(out.Count(), out.Ptr()), kMapBloatGeneration);
    MapContext* map = Load(Bytes(out.begin(), out.end()));
    ASSERT_NE(map, nullptr);
    Props* props = map->props;
    ASSERT_EQ(PropsGetCount(props), 2u);
    EXPECT_EQ(PropsFindById(props, 7), 1u);
    u32 cells[4];
    PropsGetCells(props, 1, cells);  // the bloat's radius 64 x ~1.0039 keeps prop 1 in one cell
    EXPECT_EQ(cells[2] - cells[0], 1u);
    MapDestroy(map);
}
