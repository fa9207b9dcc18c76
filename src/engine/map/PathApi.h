#pragma once
// The path layer: the walkable ground of a map as trapezoid maps (map 0 the
// terrain, the others a prop's floors) joined by links, with a search DAG per
// map for point location. Routes, walks and obstacle tests run on it. One
// PathContext per loaded map; game thread only, no locks.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/IdCache.h"
#include "base/rtl/Types.h"
#include "engine/services/MsProgress.h"

#include <bit>
#include <memory>
#include <vector>

struct ZnZones;
struct TrnTerrain;
struct MapCollision;
struct Props;

constexpr u32 kPathNone32 = 0xFFFFFFFFu;
constexpr u16 kPathNoLink = 0xFFFF;
constexpr u32 kPathStreamMagic = 0xEEFE704C;
constexpr u32 kPathStreamVersion = 12;

struct PathLink;

struct PathTrapezoid {
    u32 id;
    PathTrapezoid* high[2];  // across the high line, left first
    PathTrapezoid* low[2];   // across the low line, left first
    u16 leftLink, rightLink;
    float xLeftHigh, xRightHigh, yHigh;
    float xLeftLow, xRightLow, yLow;
};

enum : u32 { kPathNodeSegment = 0, kPathNodePoint = 1, kPathNodeLeaf = 2 };

// The first words of every search node.
struct PathNodeBase {
    u32 kind;
    u32 id;
};
struct PathSegmentNode : PathNodeBase {
    float px, py, dx, dy;
    PathNodeBase* a;
    PathNodeBase* b;
};
struct PathPointNode : PathNodeBase {
    float x, y;
    PathNodeBase* a;
    PathNodeBase* b;
};
struct PathLeafNode : PathNodeBase {
    PathTrapezoid* trapezoid;
};

struct PathLink {
    u16 ownMap, otherMap;
    u8 flags;  // bit 2: closed for route search
    PathLink* partner;
    u32 trapezoidCount;
    PathTrapezoid** trapezoids;
};
constexpr u8 kPathLinkClosed = 4;

struct PathVec {
    float x, y;
};

struct PathMap {
    u32 propId = kPathNone32;
    u32 ordinal = kPathNone32;
    std::unique_ptr<u8[]> block;
    u32 auxCount = 0;
    PathVec* aux = nullptr;
    u32 trapezoidCount = 0;
    PathTrapezoid* trapezoids = nullptr;
    u32 leafCount = 0;
    PathLeafNode* leaves = nullptr;
    u32 segmentCount = 0;
    PathSegmentNode* segments = nullptr;
    u32 pointCount = 0;
    PathPointNode* points = nullptr;
    u32 listCount = 0;
    PathTrapezoid** list = nullptr;
    u32 linkCount = 0;
    PathLink* links = nullptr;
    PathNodeBase* root = nullptr;
    std::vector<PathVec> vertices;
};

struct PathObstacleCircle {
    float x, y, radius;
};

struct PathObstacleCell {
    u32 count;
    const PathObstacleCircle* first;
};

struct PathObstacleSet {
    u32 width = 0, height = 0;
    std::vector<PathObstacleCell> cells;
    std::vector<PathObstacleCircle> circles;
};

struct PathPropKey {
    u32 key;  // prop id << 16 | ordinal
    u32 map;
};

struct PathMapSet {
    u32 identity[4] = {};
    u32 openHandles = 0;
    std::vector<PathMap> maps;
    PathObstacleSet obstacles;
    std::vector<PathPropKey> propKeys;
    std::vector<PathVec> pointList;
    u32 totalIds = 0;
    u32 checksumMismatch = 0;
};

struct PathPoint {
    float x, y;
    u32 map;
    const PathTrapezoid* trapezoid;
};

namespace IPath {
constexpr u32 kNotOpen = 0xFFFFFFFFu;
struct PathNode;
// The open list's entries carry their priority, so a heap step compares
// without visiting the nodes.
struct OpenEntry {
    float priority;
    PathNode* node;
};
// One trapezoid reached by the current route search.
struct PathNode {
    u32 closed = 0;
    float cost = 0;
    u32 openIndex = kNotOpen;  // its place in the open list's heap
    float priority = 0;
    float estimate = 0;  // to the goal, from the node's trapezoid
    PathPoint entry = {};
    PathNode* parent = nullptr;
    PathNode* next = nullptr;  // the parent chain reversed once a route is found
};
struct PathLinkCrossing {
    float x, y, dx, dy;
    u32 map;
    const PathTrapezoid* trapezoid;
};
}  // namespace IPath

struct PathContext {
    PathMapSet set;
    std::vector<u32> mapFlags;  // bit 0: disabled for route search
    std::vector<IPath::PathNode*> nodes;  // by trapezoid id
    std::vector<u8> idBytes;
    IntSet visited;
    std::vector<IPath::OpenEntry> open;  // a binary heap, highest priority first
    std::vector<IPath::PathNode*> closing;  // the nodes the search closed, in order
    std::vector<std::unique_ptr<IPath::PathNode>> pool;
    std::vector<IPath::PathNode*> free;
    std::vector<IPath::PathNode*> taken;
    std::vector<IPath::PathLinkCrossing> crossings;
    std::vector<const PathNodeBase*> stack;
    HHandle debugModel = nullptr;  // the debug model while it is shown
    bool limitLogged = false;  // a walk's pass limit is logged once per loaded path
    PathContext();
    ~PathContext();
};

constexpr u32 kPathMapDisabled = 1;

// A new empty map set carrying the point list (n 2-float points).
PathContext* PathCreate(const u32 identity[4], u32 count, const float* points);
// A Bloated stream; null on null data or any failed check (nothing is left).
PathContext* PathImport(const u32 identity[4], u32 size, const u8* data, MsProgress* progress);
void PathDestroy(PathContext* context);
// What the path maps are rebuilt from: the params word (version in bits
// 24-31, flat ground in bit 0), the terrain, the collision outlines and the
// props (null: none). The bloat needs the terrain, but a map without a
// terrain layer is loaded with flat terrain over its rectangle, so a null
// terrain is read as that flat ground rather than refused.
struct PathBloatSources {
    u32 paramsWord = 0;
    const TrnTerrain* terrain = nullptr;
    const MapCollision* collision = nullptr;
    const Props* props = nullptr;
};
// A Stripped stream rewritten as Bloated. Zones give the obstacle circles
// (may be null: none); rect is the map rectangle.
bool PathBloat(const u32 identity[4], u32 size, const u8* data, const float rect[4], ZnZones* zones,
               MsProgress* progress, TArray<u8>* out, const PathBloatSources* sources = nullptr);

u32 PathFindMapOfProp(const PathContext* context, u32 propId, u32 ordinal);
// False (with the two lines logged) for a map index past the count.
bool PathGetProp(const PathContext* context, u32 map, u32* propId, u32* ordinal);
void PathDisableMap(PathContext* context, u32 map);
void PathEnableMap(PathContext* context, u32 map);

// Point inside a trapezoid (strictly between its lines, on or inside its sides).
bool PathPointInTrapezoid(const PathTrapezoid* t, float x, float y);
// Squared distance from the point to the trapezoid (0 inside).
float PathTrapezoidDistSq(const PathTrapezoid* t, float x, float y);

const PathTrapezoid* FindTrapezoid(PathContext* context, float x, float y, u32 map);
const PathTrapezoid* FindBufferTrapezoid(PathContext* context, float x, float y, u32 map);
const PathTrapezoid* PathLocate(PathContext* context, float x, float y, u32 map, PathPoint* out);
void PathFindRoute(PathContext* context, const PathPoint& start, const PathPoint& goal, float limit, u32 n,
                   u32* count, PathPoint* out);
// mode 0 slides along walls, mode 1 stops at them.
void PathWalk(PathContext* context, const PathPoint& start, const float direction[2], float distance, u32 mode,
              u32 n, u32* count, PathPoint* out);
bool PathIsPointFree(PathContext* context, const float rect[4], float x, float y, u32 map);
// Dimensions and one byte per 96-unit cell (1: reachable, until the flood marks them).
void PathBuildReachGrid(PathContext* context, const float rect[4], u32* width, u32* height, TArray<u8>* out);
// The debug model: on builds it from map 0's walls and the obstacle circles
// (when the set has maps and the model is not shown), off releases it.
void PathDebugModelToggle(PathContext* context, u32 on);
// Appends the debug model, when shown, to the map's model list.
void PathDebugModelCollect(PathContext* context, TArray<HHandle>* list);
// Its pieces: the wall edges of map 0's trapezoids (sides without a link, the
// pieces of the band lines that no neighbour covers) ...
struct PathDebugSegment {
    float x0, y0, x1, y1;
};
void PathDebugWalls(const PathContext* context, std::vector<PathDebugSegment>* out);
// ... and the geometry: kind 0 a quad per wall from 100 below to 100 above
// the ground at its ends, kind 1 a 16-sided prism per obstacle circle reaching
// 100 below the ground at its centre; both faces of every triangle, in
// batches of at most 60000 indices, walls first.
struct PathDebugBatch {
    u32 kind;
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<u16> indices;
};
void PathDebugBatches(const std::vector<PathDebugSegment>& walls, const std::vector<PathObstacleCircle>& circles,
                      std::vector<PathDebugBatch>* out);

namespace IPath {
// Little-endian fields of the path stream.
inline void Put16(TArray<u8>* out, u32 v) {
    out->Add(u8(v));
    out->Add(u8(v >> 8));
}
inline void Put32(TArray<u8>* out, u32 v) {
    for (int i = 0; i < 4; ++i) out->Add(u8(v >> (8 * i)));
}
inline float GetF(const u8* p) {
    return std::bit_cast<float>(u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24);
}
inline void PutF(TArray<u8>* out, float f) {
    Put32(out, std::bit_cast<u32>(f));
}
// PathWalk; closedIsWall makes closed links walls (the route search's fallback).
void Walk(PathContext* context, const PathPoint& start, const float direction[2], float distance, u32 mode, u32 n,
          u32* count, PathPoint* out, bool closedIsWall);
}  // namespace IPath

// The map number for diagnostics (0 without a current map).
u32 PathMapNumber();

// The obstacle grid.
void PathObstacleGridBuild(const float rect[4], const u8* items, u32 itemCount, PathObstacleSet* out);
void PathObstacleGridWrite(const PathObstacleSet& set, TArray<u8>* out);
bool PathObstacleGridRead(const u8* data, u32 size, PathObstacleSet* out);
bool PathPointInObstacle(const PathObstacleSet& set, const float rect[4], float x, float y);
// Parameter along dir of the first contact (infinity: none).
float PathQueryObstacles(const PathContext* context, const float rect[4], const float start[2], const float dir[2],
                         float radius, const float query[4], float centre[2], float* outRadius);

// The zone item record the obstacle grid reads: 48 bytes, f32 x at 4, y at 8,
// the collision radius at 40.
constexpr u32 kPathZoneItemSize = 48;
