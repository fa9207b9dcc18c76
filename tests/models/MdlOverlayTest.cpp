/*
 * Checks the debug overlays that can be laid over a model: collision volumes, bone colours, bounds
 * columns, walls, paths and vertex normals. Pure helpers are tested first on hand-made planes and
 * collision records, with results small enough to count by hand. The fixture tests then store a
 * model, create an instance and request an overlay kind, after which the instance holds a graphics
 * model whose parts can be inspected. Results worked out once stay with the shared geometry, so
 * several tests repeat a request and look for the same geosets or for no new log lines.
 */
#include "models/MdlOverlay.h"

#include "graphics/core/GrGeoset.h"

#include "MdlInstKit.h"
#include "MdlPoseKit.h"
#include "net/LogCapture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace mdltest;

namespace {

// The six planes {normal, distance} of the box from -1 to 1 on each axis.
Bytes BoxPlanes() {
    // A point is inside where normal · point + distance is not positive: with normal (1, 0, 0) and
    // distance -1 that means x up to 1. Each plane takes 16 bytes, 96 in all.
    Bytes b;
    for (u32 axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f}) {
            float n[3] = {0, 0, 0};
            n[axis] = sign;
            for (float v : n) PutF32(b, v);
            PutF32(b, -1);
        }
    return b;
}

TEST(MdlOverlayColors, VolumeKindsAndBones) {
    struct Kind {
        u32 kind, argb;
    };
    // Known kinds share the alpha 0x60; kind 0 has no colour of its own and gets opaque black.
    for (const Kind& k : {Kind{12, 0x60CF6060}, Kind{13, 0x6000FF00}, Kind{14, 0x600000FF}, Kind{4, 0x60FFFF00},
                          Kind{8, 0x6000FFFF}, Kind{0x10, 0x60000000}, Kind{0, 0xFF000000}})
        EXPECT_EQ(ModelOverlayVolumeColor(k.kind), k.argb) << k.kind;
    // Four colours repeat, so bones 4 and 5 look like bones 0 and 1.
    const u32 bones[6] = {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (u32 b = 0; b < 6; ++b) EXPECT_EQ(ModelOverlayBoneColor(b), bones[b]) << b;
}

TEST(MdlOverlayVolumes, ABoxClipsToItsSixFaces) {
    const Bytes box = BoxPlanes();
    std::vector<float> positions;
    ASSERT_TRUE(ModelOverlayVolumeTriangles(6, box.data(), &positions));
    // Six square faces of two triangles each, nine floats per triangle. All corners are box
    // corners, which is why each coordinate must be 1 or -1.
    ASSERT_EQ(positions.size(), 12u * 9u);
    for (float v : positions) EXPECT_NEAR(std::fabs(v), 1.0f, 1e-4f);
    // A plane whose point is not on it.
    Bytes bad = box;
    // For a unit normal n, the point -distance · n lies on the plane. This normal has length 2, so
    // the point is (2, 0, 0) and the plane equation gives 2 · 2 - 1 = 3 instead of 0.
    PutF32(bad, 2), PutF32(bad, 0), PutF32(bad, 0), PutF32(bad, -1);
    positions.clear();
    EXPECT_FALSE(ModelOverlayVolumeTriangles(7, bad.data(), &positions));
    // Two opposed planes leave nothing of a face whose points are all outside.
    Bytes apart;
    // The planes ask for x at most -1 and x at least 1 at once. An empty volume counts as success
    // with no triangles, unlike the bad plane above.
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f}) PutF32(apart, v);
    positions.clear();
    ASSERT_TRUE(ModelOverlayVolumeTriangles(2, apart.data(), &positions));
    EXPECT_TRUE(positions.empty());
}

class MdlOverlayTest : public ModelFixture {};

TEST_F(MdlOverlayTest, SetRebuildAndRemove) {
    MwModel m = PoseModel();
    Bytes groups;
    // A group is its kind, its plane count and then the planes.
    PutU32(groups, 0);  // kind 12
    PutU32(groups, 6);
    const Bytes box = BoxPlanes();
    groups.insert(groups.end(), box.begin(), box.end());
    m.collisionGroups = groups;
    m.collisionGroupCount = 1;
    m.collision = Bytes(16, 0);
    HModel h = ModelCreateSimple(Store(0xB00, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    EXPECT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_VOLUMES), 1u);
    ASSERT_NE(inst->overlay, nullptr);
    GrModel* overlay = GrModelFromHandle(inst->overlay);
    ASSERT_EQ(overlay->parts.size(), 1u);
    EXPECT_EQ(overlay->parts[0].color, 0x60CF6060u);
    EXPECT_EQ(inst->flags & (0x400 | MDL_DIRTY), 0x400u | MDL_DIRTY);
    // 1 records that the geometry has volumes; a model found to have none gets -1.
    EXPECT_EQ(inst->geometry->overlayVolumes, 1);
    // The same kind again builds a new overlay.
    EXPECT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_VOLUMES), 1u);
    ASSERT_NE(inst->overlay, nullptr);
    // Above 10 nothing changes; 0 closes.
    HGrModel before = inst->overlay;
    // Both this refusal and the closing call below return 0, so only the overlay handle tells them
    // apart.
    EXPECT_EQ(ModelSetDebugOverlay(h, 11), 0u);
    EXPECT_EQ(inst->overlay, before);
    EXPECT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_NONE), 0u);
    EXPECT_EQ(inst->overlay, nullptr);
    EXPECT_FALSE(inst->flags & 0x400);
    HandleClose(h);
}

TEST_F(MdlOverlayTest, AModelWithoutVolumesIsAskedOnce) {
    HModel h = ModelCreateSimple(Store(0xB01, PoseModel()).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    kvtest::LogCapture log;
    // The request is accepted although there is nothing to draw, so a result of 1 does not promise
    // an overlay.
    EXPECT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_VOLUMES), 1u);
    EXPECT_EQ(inst->overlay, nullptr);
    EXPECT_EQ(inst->geometry->overlayVolumes, -1);
    // Counted after the first request, so equality below means the remembered -1 kept the second
    // one from logging again.
    const u32 lines = u32(log.Lines().size());
    EXPECT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_VOLUMES), 1u);
    EXPECT_EQ(u32(log.Lines().size()), lines);
    HandleClose(h);
}

TEST_F(MdlOverlayTest, BoneColoursAndBoundsColumns) {
    MwModel m = PoseModel();
    m.bounds = Bytes(48, 0);
    // The bits of 0.0f are all zero, so the leading float also reads as record kind 0; the other
    // three are the values.
    const float first[4] = {0, 30, 80, 10}, second[4] = {0, 0, -40, 0};
    std::memcpy(&m.bounds[0], first, 16);
    std::memcpy(&m.bounds[16], second, 16);
    HModel h = ModelCreateSimple(Store(0xB02, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_BONES), 1u);
    ASSERT_NE(inst->overlay, nullptr);
    EXPECT_EQ(GrModelFromHandle(inst->overlay)->parts.size(), inst->geometry->parts.size());
    for (u32 kind : {MDL_OVERLAY_BOUNDS_FIRST, MDL_OVERLAY_BOUNDS_SECOND}) {
        ASSERT_EQ(ModelSetDebugOverlay(h, kind), 1u);
        // Kinds 7 and 8 use bounds triples 0 and 1. The expectation is read from the loaded
        // skeleton, so it holds whichever way the triples were filled: a column appears exactly
        // when the first value is positive.
        EXPECT_EQ(inst->overlay != nullptr, inst->skeleton->bounds[kind - 7][0] > 0) << kind;
    }
    // The marker column needs a first bounds value.
    ASSERT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_MARKER), 1u);
    EXPECT_EQ(inst->overlay != nullptr, inst->skeleton->bounds[0][0] != 0);
    ModelSetDebugOverlay(h, MDL_OVERLAY_NONE);
    HandleClose(h);
}

// Collision records {flag byte, kind byte, 0, 0, x, y, z}.
Bytes Records(const std::vector<std::array<float, 5>>& rows) {
    Bytes b;
    for (const auto& r : rows) {
        // Flag and kind are narrowed from float to a byte each, so rows must keep them to small
        // whole numbers. A record comes to 16 bytes.
        b.push_back(u8(r[0])), b.push_back(u8(r[1])), b.push_back(0), b.push_back(0);
        for (u32 k = 2; k < 5; ++k) PutF32(b, r[k]);
    }
    return b;
}

TEST(MdlOverlayRun, RecordRunsGiveTheHandCountedSegments) {
    // A start takes the next record as its end and gives the segment its own kind. An end with
    // flag 2 is used up, so in the first case record 2 starts afresh; without that flag the end is
    // also the next start, as in 1-2, 2-3. Flag 1 marks a point, which can end a segment but
    // starts none. The result is 0 when a start has no end or itself carries flag 2.
    struct Case {
        const char* what;
        std::vector<std::array<float, 5>> rows;
        std::vector<std::array<u32, 3>> segments;
        std::vector<u32> points;
        u32 whole;
    } cases[] = {
        {"a consumed end, then a segment to a point",
         {{0, 0, 0, 0, 0}, {2, 0, 10, 0, 0}, {0, 3, 20, 0, 0}, {1, 0, 20, 10, 0}},
         {{0, 1, 0}, {2, 3, 3}}, {3}, 1},
        {"a chain whose last start has no end",
         {{1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}, {0, 0, 3, 0, 0}},
         {{1, 2, 0}, {2, 3, 0}}, {0}, 0},
        {"a start that carries flag bit 1", {{2, 0, 0, 0, 0}, {0, 0, 1, 0, 0}}, {}, {}, 0},
        {"no records", {}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        std::vector<ModelOverlaySegment> segments;
        std::vector<u32> points;
        EXPECT_EQ(ModelOverlayRecordRun(Records(c.rows), &segments, &points), c.whole) << c.what;
        // Compared even when the run is reported broken: segments found before the break are kept.
        ASSERT_EQ(segments.size(), c.segments.size()) << c.what;
        for (size_t k = 0; k < segments.size(); ++k) {
            EXPECT_EQ(segments[k].from, c.segments[k][0]) << c.what;
            EXPECT_EQ(segments[k].to, c.segments[k][1]) << c.what;
            EXPECT_EQ(segments[k].kind, c.segments[k][2]) << c.what;
        }
        EXPECT_EQ(points, c.points) << c.what;
    }
}

TEST_F(MdlOverlayTest, WallsAndPathsOfASmallModel) {
    MwModel m = PoseModel();
    // The same rows as the first run case: a kind-0 segment from 0 to 1, a kind-3 segment from 2
    // to 3, and a point at record 3.
    m.collision = Records({{0, 0, 0, 0, 0}, {2, 0, 10, 0, 0}, {0, 3, 20, 0, 0}, {1, 0, 20, 10, 0}});
    // Vertex and index counts of 3, then the indices 0, 1, 2 as two-byte values; the positions
    // follow.
    Bytes mesh = {3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 2, 0};
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) PutF32(mesh, f);
    m.collisionMeshes = {mesh};
    HModel h = ModelCreateSimple(Store(0xB03, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    // The collision mesh, the kind-0 wall and the kind-3 wall; kind 3 adds no
    // volume (the model has none).
    for (u32 kind : {MDL_OVERLAY_WALLS, MDL_OVERLAY_WALLS_VOLUMES}) {
        ASSERT_EQ(ModelSetDebugOverlay(h, kind), 1u);
        ASSERT_NE(inst->overlay, nullptr) << kind;
        EXPECT_EQ(GrModelFromHandle(inst->overlay)->parts.size(), 3u) << kind;
    }
    // The kind-0 band, the kind-3 band and the point's square.
    ASSERT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_PATHS), 1u);
    ASSERT_NE(inst->overlay, nullptr);
    EXPECT_EQ(GrModelFromHandle(inst->overlay)->parts.size(), 3u);
    EXPECT_TRUE(inst->flags & 0x400);
    ModelSetDebugOverlay(h, MDL_OVERLAY_NONE);
    HandleClose(h);
}

}  // namespace

namespace {

// The positions of a geoset (format 1: three floats a vertex).
std::vector<std::array<float, 3>> GeosetPositions(CIGrGeoset* geoset) {
    u32 geosetId = 0, dataId = 0, count = 0, format = 0;
    const void* vertices = nullptr;
    // Vertices are reached through the data id, not the geoset id. For a format other than 1 the
    // result keeps its length but stays all zero.
    GrGeosetGetIds(geoset, &geosetId, &dataId);
    GrGeosetGetVertexData(dataId, &count, &vertices, &format);
    std::vector<std::array<float, 3>> out(count);
    if (format == 1) std::memcpy(out.data(), vertices, 12 * u64(count));
    return out;
}

TEST_F(MdlOverlayTest, NormalLinesRunAlongEachVertexVectorAndAreKeptForTheNextRequest) {
    MwModel m = PoseModel();
    // Part 1 adds a second vector along x to its normal.
    m.parts[1].second = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    HModel h = ModelCreateSimple(Store(0xB04, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_NORMALS), 1u);
    ASSERT_NE(inst->overlay, nullptr);
    GrModel* overlay = GrModelFromHandle(inst->overlay);
    ASSERT_EQ(overlay->parts.size(), 2u) << "one part per geoset";
    // Eight corners a needle: part 0 one vector a vertex, part 1 two.
    const auto lines0 = GeosetPositions(overlay->parts[0].geoset);
    const auto lines1 = GeosetPositions(overlay->parts[1].geoset);
    ASSERT_EQ(lines0.size(), 4u * 8);
    ASSERT_EQ(lines1.size(), 4u * 2 * 8);
    // Part 0's normals are (0, 0, -1): every corner is at z 0 or -8, close
    // beside one of the quad's corners.
    for (const auto& c : lines0) {
        EXPECT_TRUE(std::fabs(c[2]) < 1e-4f || std::fabs(c[2] + 8) < 1e-4f) << c[2];
        // Rounding finds the nearest corner of the unit square; what remains is the needle's
        // thickness, which has to stay below 0.25.
        const float nx = std::round(c[0]), ny = std::round(c[1]);
        EXPECT_LT(std::hypot(c[0] - nx, c[1] - ny), 0.25f);
        EXPECT_TRUE((nx == 0 || nx == 1) && (ny == 0 || ny == 1)) << nx << "," << ny;
    }
    // Part 1: the first needle of a vertex points down, the second along x.
    float reachX = 0, reachDown = 0;
    for (const auto& c : lines1) reachX = std::max(reachX, c[0]), reachDown = std::min(reachDown, c[2]);
    // The needle along x is 8 long and starts from x = 6 at the farthest vertex, so it ends at 14.
    EXPECT_NEAR(reachX, 6 + 8, 0.2f);
    EXPECT_NEAR(reachDown, -8, 0.2f);

    // The same kind again takes the geometry's geosets, not new ones.
    CIGrGeoset* first = overlay->parts[0].geoset;
    ASSERT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_NORMALS), 1u);
    // Fetched again through the instance, because the second request replaced the overlay model
    // and the earlier pointer no longer counts.
    EXPECT_EQ(GrModelFromHandle(inst->overlay)->parts[0].geoset, first);
    ModelSetDebugOverlay(h, MDL_OVERLAY_NONE);
    HandleClose(h);
}

TEST_F(MdlOverlayTest, WallsReadTheCollisionRecordsOnceAGeometry) {
    MwModel m = PoseModel();
    // A run broken by its last record: logged when the walls are built.
    m.collision = Records({{0, 0, 0, 0, 0}, {2, 0, 10, 0, 0}, {0, 0, 20, 0, 0}});
    HModel h = ModelCreateSimple(Store(0xB05, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    kvtest::LogCapture log;
    ASSERT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_WALLS), 1u);
    ASSERT_NE(inst->overlay, nullptr);
    const u32 lines = u32(log.Lines().size());
    EXPECT_GT(lines, 0u);
    // The wall's geoset is remembered so that the repeat can be shown to reuse it, in addition to
    // logging nothing new.
    CIGrGeoset* wall = GrModelFromHandle(inst->overlay)->parts.back().geoset;
    ASSERT_EQ(ModelSetDebugOverlay(h, MDL_OVERLAY_WALLS), 1u);
    EXPECT_EQ(u32(log.Lines().size()), lines) << "built once";
    EXPECT_EQ(GrModelFromHandle(inst->overlay)->parts.back().geoset, wall);
    ModelSetDebugOverlay(h, MDL_OVERLAY_NONE);
    HandleClose(h);
}

}  // namespace
