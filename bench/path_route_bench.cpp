// Point location and routes on a 512 x 512 floor with holes, beside Detour on
// a Recast mesh of the same floor (agent radius 0, cells of 4 units): the
// time per query of FindTrapezoid against findNearestPoly, and of
// PathFindRoute against findNearestPoly x 2 + findPath + findStraightPath.
// The setup prints both route lengths against the exact geodesic. The same
// floor is also built by the path-map builder from its outline, as the bloat
// makes the game's maps (fewer, larger trapezoids than the band writer's).

#include "engine/map/PathApi.h"
#include "engine/map/PathBuild.h"
#include "engine/services/MsChunk.h"
#include "mapwrite/PathWrite.h"
#include "../tests/engine/map/PathBuildKit.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

// The timed loops walk through the pairs in order and wrap around after the last, so a run is
// spread over many places on the floor and not one cached query.
constexpr u32 kPairs = 10000;

struct Pair {
    float sx, sy, gx, gy;
};

// One floor in the forms that the two libraries need, plus the queries to run on it. It has no
// destructor: the pointers are plain, and a copy refers to the same maps and meshes. A pointer
// stays null if its build did not get that far.
struct World {
    float size = 512;
    std::vector<mapw::Rect> rects, holes;
    PathContext* path = nullptr;
    PathContext* built = nullptr;  // the same floor through the builder
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    std::vector<Pair> pairs;
};

// The comparisons are strict, so a point exactly on a hole's edge counts as floor.
bool Inside(const std::vector<mapw::Rect>& holes, float x, float y) {
    for (const mapw::Rect& h : holes)
        if (x > h.x0 && x < h.x1 && y > h.y0 && y < h.y1) return true;
    return false;
}

// Turns the floor rectangles into triangles, runs them through Recast's stages and packs the
// polygon mesh into a one-tile Detour mesh. Each stage needs the result of the one before, and the
// first failure returns false. The query is created last, so a null w.query tells WorldOf that
// there is nothing to route on.
bool BuildDetour(World& w) {
    std::vector<float> verts;
    std::vector<int> tris;
    for (const mapw::Rect& r : w.rects) {
        int b = int(verts.size() / 3);
        // The floor's y becomes Recast's z, at height 0. The corners run in the order that makes
        // both triangles face up, which the slope test needs.
        const float v[12] = {r.x0, 0, r.y0, r.x0, 0, r.y1, r.x1, 0, r.y1, r.x1, 0, r.y0};
        verts.insert(verts.end(), v, v + 12);
        // Each rectangle adds four vertices of its own, and b is the index of the first. The
        // triangles share the diagonal from b to b + 2.
        const int t[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        tris.insert(tris.end(), t, t + 6);
    }
    rcConfig cfg{};
    // The holes lie on a 4-unit lattice, so with cells of 4 their edges fall on cell borders and
    // the voxel floor has the same shape as the exact one.
    cfg.cs = 4;
    cfg.ch = 1;
    cfg.walkableSlopeAngle = 45;
    cfg.walkableHeight = 2;
    cfg.walkableClimb = 1;
    cfg.walkableRadius = 0;
    // Counted in cells, so outline edges are split at about 48 units.
    cfg.maxEdgeLen = 12;
    cfg.maxSimplificationError = 1.0f;
    cfg.minRegionArea = 8;
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = 24;
    cfg.detailSampleMaxError = 1;
    // The bounds are fixed rather than taken from the vertices, because a flat floor has no height
    // of its own. Starting at 0 also keeps the grid in step with the lattice: a side of 512 gives
    // 128 cells.
    const float bmin[3] = {0, -1, 0}, bmax[3] = {w.size, 2, w.size};
    rcVcopy(cfg.bmin, bmin);
    rcVcopy(cfg.bmax, bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    rcContext ctx(false);
    rcHeightfield* hf = rcAllocHeightfield();
    if (!rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) return false;
    const int nt = int(tris.size() / 3), nv = int(verts.size() / 3);
    // Zero means unwalkable until the next call marks the triangles.
    std::vector<unsigned char> areas(nt, 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, tris.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *hf, cfg.walkableClimb))
        return false;
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf)) return false;
    if (!rcBuildDistanceField(&ctx, *chf)) return false;
    if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return false;
    rcContourSet* cset = rcAllocContourSet();
    if (!rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) return false;
    rcPolyMesh* pmesh = rcAllocPolyMesh();
    if (!rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return false;
    rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
    if (!rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
        return false;
    // The polygon mesh comes with its flags at zero, and Detour's filter skips polygons that share
    // no bit with its include flags. This bit is the one set in w.filter below.
    for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = 1;
    dtNavMeshCreateParams p{};
    p.verts = pmesh->verts;
    p.vertCount = pmesh->nverts;
    p.polys = pmesh->polys;
    p.polyAreas = pmesh->areas;
    p.polyFlags = pmesh->flags;
    p.polyCount = pmesh->npolys;
    p.nvp = pmesh->nvp;
    p.detailMeshes = dmesh->meshes;
    p.detailVerts = dmesh->verts;
    p.detailVertsCount = dmesh->nverts;
    p.detailTris = dmesh->tris;
    p.detailTriCount = dmesh->ntris;
    // Detour takes these in world units, Recast in cells. With ch at 1 the height and climb have
    // the same numbers in both.
    p.walkableHeight = 2;
    p.walkableRadius = 0;
    p.walkableClimb = 1;
    rcVcopy(p.bmin, pmesh->bmin);
    rcVcopy(p.bmax, pmesh->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    // The tree lets findNearestPoly reach nearby polygons without testing them all.
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size)) return false;
    w.nav = dtAllocNavMesh();
    // With this flag the nav mesh takes ownership of data and frees it itself, so it must not be
    // freed here.
    if (dtStatusFailed(w.nav->init(data, size, DT_TILE_FREE_DATA))) return false;
    w.query = dtAllocNavMeshQuery();
    // 4096 is the limit of search nodes; a search that runs out of them gives a partial path.
    if (dtStatusFailed(w.query->init(w.nav, 4096))) return false;
    w.filter.setIncludeFlags(1);
    // The packed tile holds its own copy of the mesh data, so the intermediate results are no
    // longer needed.
    rcFreeHeightField(hf);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pmesh);
    rcFreePolyMeshDetail(dmesh);
    return true;
}

// Snaps both ends to the mesh, finds the corridor of polygons, pulls it straight and returns the
// length of that line. The length is returned even when the route stops short, so callers that
// compare lengths must check arrived first.
float DetourRoute(World& w, const Pair& p, bool* arrived) {
    // Half-sizes of the search box: 2 units each way on the floor, which is half a cell, and 4 in
    // height.
    const float ext[3] = {2, 4, 2};
    const float s[3] = {p.sx, 0, p.sy}, g[3] = {p.gx, 0, p.gy};
    dtPolyRef sr = 0, gr = 0;
    float sn[3], gn[3];
    w.query->findNearestPoly(s, ext, &w.filter, &sr, sn);
    w.query->findNearestPoly(g, ext, &w.filter, &gr, gn);
    // A corridor is cut at 256 polygons and the straight path at 64 corners. A route cut this way
    // ends away from the goal, and arrived stays false.
    dtPolyRef path[256];
    int count = 0;
    w.query->findPath(sr, gr, sn, gn, &w.filter, path, &count, 256);
    float straight[64 * 3];
    int n = 0;
    w.query->findStraightPath(sn, gn, path, count, straight, nullptr, nullptr, &n, 64);
    float length = 0, px = p.sx, py = p.sy;
    for (int i = 0; i < n; ++i) {
        // Points are x, y, z triples, so entry 3 * i + 2 is the floor's y. The sum starts at the
        // requested start, not the snapped one, so any shift from snapping is part of the length.
        length += std::hypot(straight[3 * i] - px, straight[3 * i + 2] - py);
        px = straight[3 * i];
        py = straight[3 * i + 2];
    }
    *arrived = n > 0 && std::hypot(px - p.gx, py - p.gy) < 0.5f;
    return length;
}

// The floor's outline and its holes through the builder, wrapped in a path
// stream and imported.
PathContext* BuildFloor(float size, const std::vector<mapw::Rect>& holes, float seedX, float seedY) {
    std::vector<PathBuildSegment> segs;
    // Adds the four sides of a rectangle; the modulo joins the last corner back to the first. The
    // outer square and the holes go through it in the same corner order.
    auto ring = [&](float x0, float y0, float x1, float y1) {
        const float p[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 4; ++i)
            segs.push_back(PathBuildSegmentOf(p[i][0], p[i][1], p[(i + 1) % 4][0], p[(i + 1) % 4][1], 0, 0xFFFF));
    };
    ring(0, 0, size, size);
    for (const mapw::Rect& h : holes) ring(h.x0, h.y0, h.x1, h.y1);
    const PathSeed seed = {seedX, seedY, 0};
    TArray<u8> maps(4096);
    if (!PathDataBuildMaps(MAP_FORM_BLOATED, 0, segs.data(), u32(segs.size()), nullptr, 0, &seed, 1, nullptr, &maps))
        return nullptr;
    const std::vector<u8> stream = pathbuild::StreamOf(maps);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    const u32 id[4] = {};
    return PathImport(id, u32(stream.size()), stream.data(), &progress);
}

// A floor of this side with this many holes, made once.
World& WorldOf(float side, u32 holeCount) {
    // Entries of a std::map do not move when others are added, so the references handed out stay
    // valid as more floors are made.
    static std::map<std::pair<float, u32>, World> worlds;
    auto found = worlds.find({side, holeCount});
    if (found != worlds.end()) return found->second;
    World& w = worlds[{side, holeCount}];
    // The world is built in a local and assigned once it is complete. This runs on the first
    // request for a floor; later requests return above.
    w = [&] {
        World world;
        world.size = side;
        // Seeding with the side gives the same floor and the same pairs on each run.
        std::mt19937 rng{u32(side)};
        // Holes on a 4-unit lattice with no two on one band line: each band
        // line then splits or joins one interval, as the generator needs.
        const int cells = int(side / 4);
        // Positions and sizes are in cells. For a side of 512 there are 128 cells and a hole
        // starts at 2 to 122. At 122 the length is cut to at most 128 - 2 - 122 = 4, so a hole is
        // at least 3 cells wide and stays 2 cells from the border.
        std::uniform_int_distribution<int> at(2, cells - 6), len(3, 16);
        for (;;) {
            world.holes.clear();
            // One entry per horizontal lattice line, including both borders, hence cells + 1.
            std::vector<bool> used(cells + 1, false);
            while (world.holes.size() < holeCount) {
                int x = at(rng), y = at(rng);
                int ww = std::min(len(rng), cells - 2 - x), hh = std::min(len(rng), cells - 2 - y);
                // A hole is drawn again if its lower or upper line is already the edge of another.
                // Only these lines are checked, so holes may still overlap.
                if (used[y] || used[y + hh]) continue;
                used[y] = used[y + hh] = true;
                world.holes.push_back({float(4 * x), float(4 * y), float(4 * (x + ww)), float(4 * (y + hh))});
            }
            world.rects = mapw::FloorRects(side, world.holes);
            // On a refusal the outer loop draws a new set; the random generator has moved on, so
            // the next set is a different one.
            auto stream = mapw::PathFromRects({world.rects});
            if (!stream) {  // refused: another set
                std::fprintf(stderr, "the floor generator refused a set of holes\n");
                continue;
            }
            mapw::Bytes b = mapw::PathBloated(*stream);
            MsProgress progress;
            MsProgressInit(&progress, nullptr, 0);
            const u32 id[4] = {};
            world.path = PathImport(id, u32(b.size()), b.data(), &progress);
            break;
        }
        if (!BuildDetour(world)) std::fprintf(stderr, "Recast could not build the floor's mesh\n");
        std::uniform_int_distribution<int> cell(0, int(side / 4) - 1);
        // Picks cell centres such as 2, 6 or 10, drawing again while the point is in a hole. Hole
        // edges are multiples of 4, so a point can't lie on one.
        auto point = [&](float* x, float* y) {
            do {
                *x = 4.0f * cell(rng) + 2;
                *y = 4.0f * cell(rng) + 2;
            } while (Inside(world.holes, *x, *y));
        };
        for (u32 i = 0; i < kPairs; ++i) {
            Pair p;
            point(&p.sx, &p.sy);
            point(&p.gx, &p.gy);
            world.pairs.push_back(p);
        }
        // The first pair's start serves as the builder's seed, since it is known to be on the
        // floor and outside the holes. The pairs must therefore be drawn before this call.
        world.built = BuildFloor(side, world.holes, world.pairs[0].sx, world.pairs[0].sy);
        if (!world.built) std::fprintf(stderr, "the builder could not build the floor\n");
        // Counts the first map's trapezoids, or gives 0 when there is no context or it has no
        // maps.
        auto trapezoids = [](const PathContext* c) { return c && !c->set.maps.empty() ? c->set.maps[0].trapezoidCount : 0; };
        std::fprintf(stderr, "floor %g with %u holes: trapezoids: band writer %u, builder %u\n", side, holeCount,
                     trapezoids(world.path), trapezoids(world.built));
        // Both route lengths against the exact geodesic, over a sample of pairs.
        std::vector<double> ours, built, theirs;
        for (u32 i = 0; i < 300; ++i) {
            const Pair& p = world.pairs[i];
            double geo = mapw::GeodesicAmong(side, world.holes, p.sx, p.sy, p.gx, p.gy);
            // The negated test also catches NaN. A pair with equal ends has length 0 and can't be
            // used as a divisor, and an infinite length means that no way exists.
            if (!(geo > 0) || std::isinf(geo)) continue;
            PathPoint out[64];
            u32 n = 0;
            PathFindRoute(world.path, {p.sx, p.sy, 0, nullptr}, {p.gx, p.gy, 0, nullptr}, 1e9f, 64, &n, out);
            double length = 0;
            float px = p.sx, py = p.sy;
            // Adds up the legs from the start through each returned point. From (2, 2) through (2,
            // 6) to (5, 10) that is 4 + 5 = 9.
            for (u32 k = 0; k < n; ++k) {
                length += std::hypot(out[k].x - px, out[k].y - py);
                px = out[k].x;
                py = out[k].y;
            }
            // Only routes whose last point equals the goal exactly are counted; one that stopped
            // early would give a ratio that is too small.
            if (n && out[n - 1].x == p.gx && out[n - 1].y == p.gy) ours.push_back(length / geo);
            if (world.built) {
                // The count, length and running position are reset, since the previous route left
                // its values in them.
                n = 0;
                PathFindRoute(world.built, {p.sx, p.sy, 0, nullptr}, {p.gx, p.gy, 0, nullptr}, 1e9f, 64, &n, out);
                length = 0;
                px = p.sx;
                py = p.sy;
                for (u32 k = 0; k < n; ++k) {
                    length += std::hypot(out[k].x - px, out[k].y - py);
                    px = out[k].x;
                    py = out[k].y;
                }
                if (n && out[n - 1].x == p.gx && out[n - 1].y == p.gy) built.push_back(length / geo);
            }
            bool arrived = false;
            float d = world.query ? DetourRoute(world, p, &arrived) : 0;
            // Detour's end point is snapped to its mesh, so arrival is judged within half a unit
            // and not by equality.
            if (arrived) theirs.push_back(d / geo);
        }
        // Sorts the ratios and picks by rank: of 300 values, the median is entry 150 and p95 entry
        // 285. An empty list is skipped because it has no first or last entry.
        auto report = [](const char* who, std::vector<double>& r) {
            if (r.empty()) return;
            std::sort(r.begin(), r.end());
            std::fprintf(stderr, "%s route/geodesic over %zu pairs: min %.4f median %.4f p95 %.4f max %.4f\n", who,
                         r.size(), r.front(), r[r.size() / 2], r[r.size() * 95 / 100], r.back());
        };
        report("PathFindRoute", ours);
        report("PathFindRoute (builder's map)", built);
        report("Detour", theirs);
        return world;
    }();
    return w;
}

// The floor for the benchmarks without arguments. It is the same entry as the 512 and 30 case of
// the scaling runs, so it is built once for both.
World& TheWorld() {
    return WorldOf(512, 30);
}

// The world is fetched before the loop, so building it is not timed. The map is a parameter so
// that the band writer's and the builder's maps get the same queries.
void LocateOn(benchmark::State& state, PathContext* path) {
    World& w = TheWorld();
    u32 i = 0;
    for (auto _ : state) {
        const Pair& p = w.pairs[i++ % kPairs];
        benchmark::DoNotOptimize(FindTrapezoid(path, p.sx, p.sy, 0));
    }
}

void BM_FindTrapezoid(benchmark::State& state) {
    LocateOn(state, TheWorld().path);
}
BENCHMARK(BM_FindTrapezoid);

void BM_DetourFindNearestPoly(benchmark::State& state) {
    World& w = TheWorld();
    // The same box as in DetourRoute, so this measures one of the two lookups made there.
    const float ext[3] = {2, 4, 2};
    u32 i = 0;
    for (auto _ : state) {
        const Pair& p = w.pairs[i++ % kPairs];
        const float s[3] = {p.sx, 0, p.sy};
        dtPolyRef ref = 0;
        float nearest[3];
        w.query->findNearestPoly(s, ext, &w.filter, &ref, nearest);
        benchmark::DoNotOptimize(ref);
    }
}
BENCHMARK(BM_DetourFindNearestPoly);

// Times whole routes over the same pairs as LocateOn. The output holds up to 64 points, and n is
// cleared before each query.
void RouteOn(benchmark::State& state, PathContext* path) {
    World& w = TheWorld();
    PathPoint out[64];
    u32 i = 0;
    for (auto _ : state) {
        const Pair& p = w.pairs[i++ % kPairs];
        u32 n = 0;
        PathFindRoute(path, {p.sx, p.sy, 0, nullptr}, {p.gx, p.gy, 0, nullptr}, 1e9f, 64, &n, out);
        benchmark::DoNotOptimize(n);
    }
}

void BM_PathFindRoute(benchmark::State& state) {
    RouteOn(state, TheWorld().path);
}
BENCHMARK(BM_PathFindRoute);

void BM_PathFindRouteBuiltMap(benchmark::State& state) {
    RouteOn(state, TheWorld().built);
}
BENCHMARK(BM_PathFindRouteBuiltMap);

void BM_FindTrapezoidBuiltMap(benchmark::State& state) {
    LocateOn(state, TheWorld().built);
}
BENCHMARK(BM_FindTrapezoidBuiltMap);

void BM_DetourFindPathStraight(benchmark::State& state) {
    World& w = TheWorld();
    u32 i = 0;
    for (auto _ : state) {
        // DetourRoute needs somewhere to store this; the timed loop does not use the answer.
        bool arrived = false;
        benchmark::DoNotOptimize(DetourRoute(w, w.pairs[i++ % kPairs], &arrived));
    }
}
BENCHMARK(BM_DetourFindPathStraight);

// Routes as the floor grows: its side and hole count as arguments, the
// builder's map (as the bloat makes the game's) beside Detour.
void ScaleArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "holes"});
    // Each step doubles the side and the holes, so the area grows fourfold and the holes thin out,
    // from one per 4369 square units to one per 34953. The first element names std::pair so that
    // the bare braces after it take that type.
    for (auto [side, holes] : {std::pair{256, 15}, {512, 30}, {1024, 60}, {2048, 120}}) b->Args({side, holes});
}

void BM_RouteScale(benchmark::State& state) {
    // The arguments pick the floor. It is built at most once per pair of values, outside the timed
    // loop, and the Detour run with the same arguments uses the same floor and queries.
    World& w = WorldOf(float(state.range(0)), u32(state.range(1)));
    PathPoint out[64];
    u32 i = 0;
    for (auto _ : state) {
        const Pair& p = w.pairs[i++ % kPairs];
        u32 n = 0;
        PathFindRoute(w.built, {p.sx, p.sy, 0, nullptr}, {p.gx, p.gy, 0, nullptr}, 1e9f, 64, &n, out);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RouteScale)->Apply(ScaleArgs);

void BM_DetourRouteScale(benchmark::State& state) {
    World& w = WorldOf(float(state.range(0)), u32(state.range(1)));
    u32 i = 0;
    for (auto _ : state) {
        bool arrived = false;
        benchmark::DoNotOptimize(DetourRoute(w, w.pairs[i++ % kPairs], &arrived));
    }
}
BENCHMARK(BM_DetourRouteScale)->Apply(ScaleArgs);

}  // namespace

BENCHMARK_MAIN();
