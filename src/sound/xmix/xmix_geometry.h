#pragma once
// Geometry occlusion: polygons with direct and reverb occlusion, grouped in
// geometry objects with a position and rotation, attenuate the sound on the
// line between the listener and a channel. Polygons are indexed in a binary
// tree of boxes inside each geometry, and the geometries in the system's.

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

struct GeometryTreeItem {
    u32 flags;
    u32 size;     // cell size, a power of two
    u32 key[3];   // cell coordinates
    GeometryTreeItem* parent;
    GeometryTreeItem* child[2];
    float boxMin[3];
    float boxMax[3];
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
    GeometryTree* systemTree;
};

struct GeometrySegment {
    float start[3];
    float end[3];
    float direct;  // gains, multiplied in place
    float reverb;
};

using GeometryVisit = bool (*)(GeometryTreeItem* item, GeometrySegment* segment, void* user);

void GeometryTreeInit(GeometryTree* tree, const float origin[3], float scale);
// Frees the tree's internal nodes; its leaves belong to their owners, which
// must outlive the tree (their in-tree flag is cleared).
void GeometryTreeRelease(GeometryTree* tree);
// 42 without memory.
XMixResult GeometryTreeInsert(GeometryTree* tree, GeometryTreeItem* item);
void GeometryTreeRemove(GeometryTreeItem* item);
XMixResult GeometryTreeMove(GeometryTree* tree, GeometryTreeItem* item);
// Calls visit for every leaf whose box the segment touches; 1 when the whole
// tree was visited, 0 when visit stopped it.
s32 GeometryTreeTraverse(GeometryTree* tree, GeometrySegment* segment, GeometryVisit visit, void* user);
// The item's cell size and coordinates from its box.
void GeometryTreeSetCell(const GeometryTree* tree, GeometryTreeItem* item);

// Normal, plane, box; inserts the polygon unless it is inactive.
XMixResult GeometryPolygonRefresh(GeometryObject* geometry, GeometryPolygon* polygon);
XMixResult GeometryUpdate(GeometryObject* geometry);
// The segment's gains lose what each polygon it crosses occludes; the
// traversal stops once both are below 0.05.
s32 GeometryTestLine(GeometryObject* geometry, GeometrySegment* segment);
