#pragma once
// Geometry occlusion: polygons with direct and reverb occlusion, grouped in
// geometry objects with a position and rotation, attenuate the sound on the
// line between the listener and a channel. Polygons are indexed in a binary
// tree keyed by fixed-point cell coordinates inside each geometry, and the
// geometries in the system's manager.

#include "sound/xmix/xmix.h"

// Polygon flag word: the vertex count in the low 16 bits.
constexpr u32 kGeometryDoubleSided = 0x10000;
constexpr u32 kGeometryInactive = 0x20000;
constexpr u32 kGeometryDegenerate = 0x40000;

// Tree item flags.
constexpr u32 kGeometryItemLeaf = 0x1;
constexpr u32 kGeometryItemInternal = 0x2;
constexpr u32 kGeometryItemInTree = 0x4;
constexpr u32 kGeometryItemFree = 0x8;
constexpr u32 kGeometryItemMoved = 0x10;

struct GeometryTree;
struct XMixSystemObject;

// A polygon, a geometry or an internal node. An item either holds a place in
// the tree (a leaf or an internal node, a child of its parent) or hangs in
// the item list of the node it is too large to descend below (its parent).
struct GeometryTreeItem {
    u32 flags;
    u32 size;     // cell size, a power of two; an internal node's is its split bit
    u32 key[3];   // cell coordinates; an internal node's is the common prefix
    GeometryTreeItem* parent;
    GeometryTreeItem* child[2];
    u32 splitAxis;
    float boxMin[3];  // the item's own box
    float boxMax[3];
    float treeMin[3];  // the box of the item, its list and its children
    float treeMax[3];
    GeometryTreeItem* items;     // the list hanging here, smallest first
    GeometryTreeItem* nextItem;  // in the list of the node it hangs at
    void* owner;  // the polygon or the geometry of a leaf
    GeometryTree* tree;
};

struct GeometryTree {
    float origin[3];
    float scale;  // coordinates to cells
    GeometryTreeItem* root;
    GeometryTreeItem* freeNodes;  // internal nodes to reuse, linked through child[0]
};

struct GeometryPolygon {
    u32 flags;  // vertex count and the bits above
    float directOcclusion;
    float reverbOcclusion;
    float normal[3];
    float distance;  // of the plane: normal . v0
    float boxMin[3];
    float boxMax[3];
    float* vertices;  // 3 floats each
    GeometryTreeItem item;
    GeometryPolygon* dirtyNext;
    GeometryPolygon* hitNext;  // in the hits of the last occlusion query
    u8 hit;
};

struct GeometryObject {
    GeometryPolygon* dirty;  // polygons to refresh
    float position[3];
    float rotation[9];  // row-major
    float inverse[9];
    float localMin[3];
    float localMax[3];
    float worldMin[3];
    float worldMax[3];
    GeometryTree tree;
    GeometryTreeItem item;  // in the system's tree
    struct XMixGeometryManager* manager;
};

// The system's geometries and the polygons its last occlusion query hit.
struct XMixGeometryManager {
    s32 count;  // geometries added
    XMixSystemObject* system;
    u8 changed;  // a geometry moved or changed since the last 3-D update
    GeometryTree tree;
    GeometryPolygon* hits;
};

struct GeometrySegment {
    float start[3];
    float end[3];
    float direct;  // gains, multiplied in place
    float reverb;
};

using GeometryVisit = bool (*)(GeometryTreeItem* item, GeometrySegment* segment, void* user);
// Called for each polygon a segment crosses; false ends the test.
using GeometryHit = bool (*)(GeometryPolygon* polygon, GeometrySegment* segment, void* user);

void GeometryTreeInit(GeometryTree* tree, const float origin[3], float scale);
// Frees the tree's internal nodes; its leaves belong to their owners, which
// must outlive the tree (their in-tree flag is cleared).
void GeometryTreeRelease(GeometryTree* tree);
// 42 without memory.
XMixResult GeometryTreeInsert(GeometryTree* tree, GeometryTreeItem* item);
void GeometryTreeRemove(GeometryTreeItem* item);
XMixResult GeometryTreeMove(GeometryTree* tree, GeometryTreeItem* item);
// Calls visit for every item whose box the segment touches; 1 when the whole
// tree was visited, 0 when visit stopped it.
s32 GeometryTreeTraverse(GeometryTree* tree, GeometrySegment* segment, GeometryVisit visit, void* user);
// The item's cell size and coordinates from its box.
void GeometryTreeSetCell(const GeometryTree* tree, GeometryTreeItem* item);

// Normal, plane, box; inserts the polygon unless it is inactive.
XMixResult GeometryPolygonRefresh(GeometryObject* geometry, GeometryPolygon* polygon);
XMixResult GeometryUpdate(GeometryObject* geometry);
// The segment's gains lose what each polygon it crosses occludes; the
// traversal stops once both are below 0.05. With a hit callback, the callback
// decides instead.
s32 GeometryTestLine(GeometryObject* geometry, GeometrySegment* segment, GeometryHit hit = nullptr,
                     void* user = nullptr);
// Lowers the segment's gains by the polygon's occlusion; false once both are
// below 0.05.
bool GeometryAttenuate(GeometryPolygon* polygon, GeometrySegment* segment);

// The system's geometry manager. Geometries are the caller's; a geometry
// that is added must stay alive until it is removed.
void XMixOcclusionInit(XMixGeometryManager* manager, XMixSystemObject* system);
void XMixOcclusionRelease(XMixGeometryManager* manager);
XMixResult XMixGeometryAdd(XMixGeometryManager* manager, GeometryObject* geometry);
void XMixGeometryRemove(XMixGeometryManager* manager, GeometryObject* geometry);
// Every polygon of the manager's geometries that the segment from -> to
// crosses goes to hit; 1 when all were visited.
s32 XMixGeometryLineTest(XMixGeometryManager* manager, const XMixVector* from, const XMixVector* to, GeometryHit hit,
                         GeometrySegment* query);
// The occlusion between two points: 1 - the direct and reverb transmissions
// through the system's geometry. Either out may be null.
XMixResult XMixOcclusionQuery(XMixSystemObject* system, const XMixVector* start, const XMixVector* end,
                              float* direct, float* reverb);
