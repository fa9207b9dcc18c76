// Geometry occlusion and its tree.

#include "sound/xmix/xmix_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Computes how much direct and reverb sound is blocked along a line by polygons in placed
// geometries. Two levels of the same tree do the work: one tree holds a box per geometry in world
// space, and each geometry owns a tree of its polygons in local space. Changed polygons are
// refreshed first, then the geometry's world box is moved in the outer tree. A query walks the
// outer tree, turns the segment into local space for each geometry it touches, and walks that
// inner tree. One segment carries the remaining direct and reverb gain through both walks, and a
// callback returning false stops both.
const char kSrc[] = "xmix_geometry";
// The system's tree covers coordinates within +-2^20 units.
constexpr float kSystemScale = 1.0f / 1048576.0f;

// Keeps only the top set bit, so 0x2C gives 0x20. Applied to the XOR of two keys it yields the
// coarsest bit where they part, and 0 means they agree.
u32 HighestBit(u32 v) { return v ? std::bit_floor(v) : 0u; }

bool Internal(const GeometryTreeItem* x) { return x->flags & kGeometryItemInternal; }

// An item's parent is either the node it is a child of or the item whose list it hangs in; this
// tells the two apart.
bool IsChild(const GeometryTreeItem* parent, const GeometryTreeItem* x) {
    return parent && (parent->child[0] == x || parent->child[1] == x);
}

// The box of the item itself (a leaf), its list and its children.
void Fit(GeometryTreeItem* n) {
    // The first box is copied and later ones are merged, so old bounds do not linger and a box can
    // shrink as well as grow.
    bool any = false;
    auto add = [&](const float* lo, const float* hi) {
        for (s32 i = 0; i < 3; ++i) {
            n->treeMin[i] = any ? std::min(n->treeMin[i], lo[i]) : lo[i];
            n->treeMax[i] = any ? std::max(n->treeMax[i], hi[i]) : hi[i];
        }
        any = true;
    };
    if (!Internal(n)) add(n->boxMin, n->boxMax);
    // Hanging items add their own box rather than a tree box, because they carry no list or
    // children themselves.
    for (GeometryTreeItem* i = n->items; i; i = i->nextItem) add(i->boxMin, i->boxMax);
    for (GeometryTreeItem* c : n->child) {
        if (c) add(c->treeMin, c->treeMax);
    }
    // With nothing to enclose, the box becomes a point at zero instead of keeping old bounds.
    if (!any) {
        std::fill(std::begin(n->treeMin), std::end(n->treeMin), 0.0f);
        std::fill(std::begin(n->treeMax), std::end(n->treeMax), 0.0f);
    }
}

// Rebuilds boxes from the given node up to the root. The boxes below it must already be right,
// since each step reads the children's tree boxes.
void Refit(GeometryTreeItem* node) {
    for (; node; node = node->parent) Fit(node);
}

// The slab test of a segment against a box.
bool Touches(const GeometrySegment* s, const float* lo, const float* hi) {
    // t0 and t1 bound the part of the segment, from 0 at the start to 1 at the end, that lies
    // inside the slabs tested so far.
    float t0 = 0.0f, t1 = 1.0f;
    for (s32 i = 0; i < 3; ++i) {
        const float d = s->end[i] - s->start[i];
        // A segment parallel to this pair of planes would divide by zero; it either lies between
        // them for its whole length or misses the box.
        if (d == 0.0f) {
            if (s->start[i] < lo[i] || s->start[i] > hi[i]) return false;
            continue;
        }
        float a = (lo[i] - s->start[i]) / d, b = (hi[i] - s->start[i]) / d;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        // Only an empty range is a miss, so a segment that just grazes a face or corner still
        // counts as touching.
        if (t0 > t1) return false;
    }
    return true;
}

// Reuses a node from the free list before allocating. Returns null when memory runs out, and the
// caller decides what to do.
GeometryTreeItem* TakeNode(GeometryTree* tree) {
    GeometryTreeItem* node = tree->freeNodes;
    if (node) {
        tree->freeNodes = node->child[0];
    } else {
        node = static_cast<GeometryTreeItem*>(XMixMemCalloc(sizeof(GeometryTreeItem), kSrc, __LINE__, 0));
        if (!node) return nullptr;
    }
    // A reused node still holds its old links and key, so it is cleared here.
    std::memset(node, 0, sizeof(*node));
    node->flags = kGeometryItemInternal | kGeometryItemInTree;
    node->tree = tree;
    return node;
}

// Nodes are kept for reuse, linked through child[0], until GeometryTreeRelease frees them. The
// node's list must be emptied beforehand, as its items are dropped here.
void GiveNode(GeometryTree* tree, GeometryTreeItem* node) {
    node->flags = kGeometryItemFree;
    node->child[0] = tree->freeNodes;
    node->child[1] = nullptr;
    node->parent = nullptr;
    node->items = nullptr;
    tree->freeNodes = node;
}

// Puts by in old's place under old's parent, or as the root.
void Replace(GeometryTree* tree, GeometryTreeItem* old, GeometryTreeItem* by) {
    // Only the link from above is changed. The caller must give old a new parent or discard it.
    GeometryTreeItem* parent = old->parent;
    by->parent = parent;
    if (parent) {
        parent->child[parent->child[0] == old ? 0 : 1] = by;
    } else {
        tree->root = by;
    }
}

// Hangs x in node's list, which stays ordered by size.
void Hang(GeometryTreeItem* node, GeometryTreeItem* x) {
    // Walking the links themselves lets insertion at the head work like any other. An item goes
    // after those of equal size.
    GeometryTreeItem** at = &node->items;
    while (*at && (*at)->size <= x->size) at = &(*at)->nextItem;
    x->nextItem = *at;
    *at = x;
    x->parent = node;
}

// Clears x's list link but leaves its parent pointer. If x is not in the list, the list stays as
// it is.
void Unhang(GeometryTreeItem* node, GeometryTreeItem* x) {
    for (GeometryTreeItem** at = &node->items; *at; at = &(*at)->nextItem) {
        if (*at == x) {
            *at = x->nextItem;
            break;
        }
    }
    x->nextItem = nullptr;
}

// Places x in the subtree at r: below the first node whose cell it differs
// from by a bit larger than itself, or in the list of the node it is too
// large to pass. Only a fresh item can fail (42); an item moved by a change
// of the tree hangs where it is when no node can be had.
XMixResult InsertFrom(GeometryTree* tree, GeometryTreeItem* r, GeometryTreeItem* x, bool fresh) {
    for (;;) {
        u32 bit = 0;
        s32 axis = -1;
        if (Internal(r)) {
            // A node's key is meaningful only from its split bit upwards, so lower differences are
            // masked off.
            const u32 above = ~(r->size - 1);
            for (s32 i = 0; i < 3; ++i) {
                const u32 b = HighestBit((r->key[i] ^ x->key[i]) & above);
                // A difference no larger than x's own size cannot separate it, as x may reach
                // across that boundary.
                if (b <= x->size) continue;
                // Splits are ordered by bit and then by axis. At a node of size 8 on axis 1, a
                // difference in bit 8 on axis 0 needs a new node above, while one on axis 1 is
                // settled by descending and one on axis 2 further down.
                if (b < r->size || (b == r->size && u32(i) >= r->splitAxis)) continue;
                if (b > bit) {
                    bit = b;
                    axis = i;
                }
            }
        } else {
            for (s32 i = 0; i < 3; ++i) {
                const u32 b = HighestBit(r->key[i] ^ x->key[i]);
                // Between two leaves the split must be larger than both, otherwise one of them
                // could straddle it. The strict test against bit keeps the lowest axis on a tie.
                if (b > r->size && b > x->size && b > bit) {
                    bit = b;
                    axis = i;
                }
            }
        }
        if (axis >= 0) {
            GeometryTreeItem* node = TakeNode(tree);
            // Nothing has been changed yet at this point, so a fresh item can fail cleanly. A
            // moved one must not be lost, so it hangs at r, whose box grows to cover it and keeps
            // it reachable.
            if (!node) {
                if (fresh) return kXMixErrMemory;
                Hang(r, x);
                Refit(r);
                return kXMixOk;
            }
            node->size = bit;
            node->splitAxis = u32(axis);
            // The prefix: every bit above the split, and the split bit itself on
            // the axes split before this one.
            const u32 high = u32(~((u64(bit) << 1) - 1));
            // For example, leaves of size 1 with keys 0x10 and 0x18 on one axis differ in bit 8:
            // high is 0xFFFFFFF0, the node's key there is 0x10, and the item with 0x18 becomes
            // child 1.
            for (s32 j = 0; j < 3; ++j) node->key[j] = x->key[j] & (j < axis ? (high | bit) : high);
            Replace(tree, r, node);
            const s32 side = (x->key[axis] & bit) ? 1 : 0;
            node->child[side] = x;
            node->child[1 - side] = r;
            r->parent = x->parent = node;
            // The list is detached before the boxes are fitted, so r's box covers r alone and the
            // hung items can be placed afresh.
            GeometryTreeItem* hung = r->items;
            r->items = nullptr;
            Fit(r);
            Fit(x);
            Refit(node);
            // What hung at r may straddle the new split.
            while (hung) {
                GeometryTreeItem* next = hung->nextItem;
                hung->nextItem = nullptr;
                // Starting at the new node is enough, because these items already shared the path
                // above it. An item of size 16 that hung at a leaf of size 4 stays at a new node
                // of size 8.
                InsertFrom(tree, node, hung, false);
                hung = next;
            }
            return kXMixOk;
        }
        // An item as large as the split may lie on both sides of it, so it stays at this level and
        // is tested whenever the node's box is touched.
        if (x->size >= r->size) {
            Hang(r, x);
            Refit(r);
            return kXMixOk;
        }
        if (Internal(r)) {
            r = r->child[(x->key[r->splitAxis] & r->size) ? 1 : 0];
            continue;
        }
        // A smaller item in a leaf's cell takes the leaf's place; the leaf and
        // its list hang at it.
        Replace(tree, r, x);
        // The leaf's list moves to x before the leaf itself is hung there, which keeps the rule
        // that a hanging item has no list of its own.
        x->items = r->items;
        r->items = nullptr;
        for (GeometryTreeItem* i = x->items; i; i = i->nextItem) i->parent = x;
        Hang(x, r);
        Fit(r);
        Refit(x);
        return kXMixOk;
    }
}

// Multiplies a row-major 3x3 matrix by a vector. out must not overlap v, since rows are written
// while v is still being read.
void Transform(const float* m, const float* v, float* out) {
    for (s32 r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

// Carries the caller's callback and its argument through the single user pointer of a traversal.
struct HitCall {
    GeometryHit hit;
    void* user;
};

// The traversal's test of one polygon: a crossing goes to the hit callback.
bool TestPolygon(GeometryTreeItem* item, GeometrySegment* s, void* user) {
    auto* p = static_cast<GeometryPolygon*>(item->owner);
    // Returning true means carry on: a skipped polygon must not end the walk.
    if (!p || (p->flags & kGeometryDegenerate)) return true;
    const float* n = p->normal;
    // e and a are the signed distances of the segment's start and end from the polygon's plane,
    // positive on the side the normal points to.
    const float e = n[0] * s->start[0] + n[1] * s->start[1] + n[2] * s->start[2] - p->distance;
    const float a = n[0] * s->end[0] + n[1] * s->end[1] + n[2] * s->end[2] - p->distance;
    // Only a real change of side passes. A one-sided polygon counts only when the segment starts
    // behind it, and an end lying exactly on the plane is no crossing.
    if ((e >= 0.0f && a >= 0.0f) || (e > 0.0f && !(p->flags & kGeometryDoubleSided)) || (e <= 0.0f && a <= 0.0f)) {
        return true;
    }
    // The signs differ here, so the divisor cannot be zero. With e = -1 and a = 3, t is 0.25, a
    // quarter of the way along.
    const float t = e / (e - a);
    float point[3];
    for (s32 i = 0; i < 3; ++i) point[i] = s->start[i] + t * (s->end[i] - s->start[i]);
    const u32 count = p->flags & 0xFFFF;
    for (u32 i = 0; i < count; ++i) {
        const float* v0 = p->vertices + 3 * i;
        const float* v1 = p->vertices + 3 * ((i + 1) % count);
        const float edge[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
        // Edge cross normal points out of the polygon, so a positive product below puts the
        // crossing outside that edge. This holds for convex polygons whose corners run
        // counterclockwise around the normal; a point on an edge counts as inside.
        const float side[3] = {edge[1] * n[2] - edge[2] * n[1], edge[2] * n[0] - edge[0] * n[2],
                               edge[0] * n[1] - edge[1] * n[0]};
        const float rel[3] = {point[0] - v0[0], point[1] - v0[1], point[2] - v0[2]};
        if (rel[0] * side[0] + rel[1] * side[1] + rel[2] * side[2] > 0.0f) return true;
    }
    const HitCall* call = static_cast<const HitCall*>(user);
    // Without a callback the polygon's occlusion is applied directly.
    return call->hit ? call->hit(p, s, call->user) : GeometryAttenuate(p, s);
}

// A geometry of the system's tree tests the segment against its polygons.
bool TestGeometry(GeometryTreeItem* item, GeometrySegment* s, void* user) {
    const HitCall* call = static_cast<const HitCall*>(user);
    // A stop inside the geometry's own tree is passed on, so the outer walk ends too.
    return GeometryTestLine(static_cast<GeometryObject*>(item->owner), s, call->hit, call->user) != 0;
}

// Every item in the tree: its nodes, leaves and hanging items.
template <typename F>
void ForEachItem(GeometryTree* tree, F&& f) {
    std::vector<GeometryTreeItem*> stack;
    if (tree->root) stack.push_back(tree->root);
    while (!stack.empty()) {
        GeometryTreeItem* node = stack.back();
        stack.pop_back();
        // Links are read before f is called, so f may clear those of the item it is given.
        for (GeometryTreeItem* i = node->items; i; i = i->nextItem) stack.push_back(i);
        for (GeometryTreeItem* c : node->child) {
            if (c) stack.push_back(c);
        }
        f(node);
    }
}

// Empties the hit list and clears each polygon's mark, so that the next query can record it again.
void ForgetHits(XMixGeometryManager* m) {
    while (GeometryPolygon* p = m->hits) {
        m->hits = p->hitNext;
        p->hitNext = nullptr;
        p->hit = 0;
    }
}

bool RecordHit(GeometryPolygon* p, GeometrySegment* s, void* user) {
    auto* m = static_cast<XMixGeometryManager*>(user);
    // The mark keeps a polygon from being linked twice, which would corrupt the list; the
    // attenuation is applied either way.
    if (!p->hit) {
        p->hit = 1;
        p->hitNext = m->hits;
        m->hits = p;
    }
    return GeometryAttenuate(p, s);
}
}  // namespace

// Scales the remaining gains and returns false once both are under 0.05, when further polygons
// hardly matter. Two polygons with both occlusions at 0.8 leave 0.2 and then 0.04, which stops the
// walk.
bool GeometryAttenuate(GeometryPolygon* p, GeometrySegment* s) {
    s->direct *= 1.0f - p->directOcclusion;
    s->reverb *= 1.0f - p->reverbOcclusion;
    return !(s->direct < 0.05f && s->reverb < 0.05f);
}

// Clears the tree without freeing anything, so it must not be used on one that still owns nodes. A
// null origin means zero.
void GeometryTreeInit(GeometryTree* tree, const float origin[3], float scale) {
    std::memset(tree, 0, sizeof(*tree));
    if (origin) std::memcpy(tree->origin, origin, sizeof(tree->origin));
    tree->scale = scale;
}

void GeometryTreeRelease(GeometryTree* tree) {
    std::vector<GeometryTreeItem*> nodes;
    ForEachItem(tree, [&](GeometryTreeItem* x) {
        if (Internal(x)) {
            nodes.push_back(x);
        } else {
            // Leaves belong to their owners, so they are only unlinked; just the internal nodes
            // are freed.
            x->flags &= ~kGeometryItemInTree;
            x->parent = nullptr;
            x->items = x->nextItem = nullptr;
        }
    });
    for (GeometryTreeItem* node : nodes) GiveNode(tree, node);
    tree->root = nullptr;
    while (GeometryTreeItem* node = tree->freeNodes) {
        tree->freeNodes = node->child[0];
        XMixMemFree(node, kSrc, __LINE__, 0);
    }
}

void GeometryTreeSetCell(const GeometryTree* tree, GeometryTreeItem* item) {
    float extent = 0.0f;
    for (s32 i = 0; i < 3; ++i) extent = std::max(extent, item->boxMax[i] - item->boxMin[i]);
    // Cells are 2^-30 of the scaled unit. In the system's tree that makes 1024 per unit, so a box
    // 10 units wide gives 10240 cells and a size of 8192, the largest power of two that fits.
    const double cells = std::round(double(tree->scale) * double(extent) * 1073741824.0);
    u32 size = 1;
    while (double(size) * 2.0 <= cells && size < 0x40000000u) size <<= 1;
    item->size = size;
    for (s32 i = 0; i < 3; ++i) {
        const double centre = (double(item->boxMin[i]) + double(item->boxMax[i])) * 0.5;
        // The offset moves the tree's origin to the middle of the key range, so a centre at the
        // origin gets key 1073741824 and scaled coordinates from -1 to 1 fill 31 bits.
        const double k = std::round((centre - tree->origin[i]) * tree->scale * 1073741824.0 + 1073741824.0);
        // NaN and points outside the tree's range end up at its edge.
        item->key[i] = k >= 0.0 ? u32(std::min(k, 2147483647.0)) : 0u;
    }
}

// Resets x's links, so an item already in a tree must go through GeometryTreeMove instead. Its box
// must be set beforehand, as size and key come from it.
XMixResult GeometryTreeInsert(GeometryTree* tree, GeometryTreeItem* x) {
    x->flags = (x->flags & ~(kGeometryItemInternal | kGeometryItemFree | kGeometryItemMoved)) | kGeometryItemLeaf |
               kGeometryItemInTree;
    x->tree = tree;
    x->child[0] = x->child[1] = nullptr;
    x->items = x->nextItem = nullptr;
    x->parent = nullptr;
    GeometryTreeSetCell(tree, x);
    Fit(x);
    if (!tree->root) {
        tree->root = x;
        return kXMixOk;
    }
    const XMixResult r = InsertFrom(tree, tree->root, x, true);
    // Without the flag a failed item counts as outside the tree, and a later GeometryTreeMove
    // inserts it from scratch.
    if (r != kXMixOk) x->flags &= ~kGeometryItemInTree;
    return r;
}

// Does nothing for an item that is in no tree, so callers need not check first.
void GeometryTreeRemove(GeometryTreeItem* x) {
    GeometryTree* tree = x->tree;
    if (!tree || !(x->flags & kGeometryItemInTree)) return;
    x->flags &= ~kGeometryItemInTree;
    // What hung at x, and at a parent that collapses, goes in again from the root.
    std::vector<GeometryTreeItem*> again;
    auto take = [&](GeometryTreeItem* node) {
        for (GeometryTreeItem* i = node->items; i;) {
            GeometryTreeItem* next = i->nextItem;
            i->nextItem = nullptr;
            again.push_back(i);
            i = next;
        }
        node->items = nullptr;
    };
    take(x);
    GeometryTreeItem* parent = x->parent;
    x->parent = nullptr;
    if (!parent) {
        tree->root = nullptr;
    } else if (!IsChild(parent, x)) {
        Unhang(parent, x);
        Refit(parent);
    } else {
        GeometryTreeItem* other = parent->child[parent->child[0] == x ? 1 : 0];
        // These items hung here because of this node's split, which is about to vanish. They must
        // be collected before GiveNode clears the list.
        take(parent);
        // A node keeps two children, so the sibling moves up into its place.
        Replace(tree, parent, other);
        Refit(other->parent);
        GiveNode(tree, parent);
    }
    for (GeometryTreeItem* i : again) {
        i->parent = nullptr;
        if (!tree->root) {
            // If x was the root, the first item that hung at it becomes the new root and the
            // others are inserted under it.
            tree->root = i;
            Fit(i);
        } else {
            InsertFrom(tree, tree->root, i, false);
        }
    }
}

XMixResult GeometryTreeMove(GeometryTree* tree, GeometryTreeItem* x) {
    if (!(x->flags & kGeometryItemInTree) || x->tree != tree) return GeometryTreeInsert(tree, x);
    const u32 size = x->size;
    u32 key[3];
    std::memcpy(key, x->key, sizeof(key));
    GeometryTreeSetCell(tree, x);
    bool same = x->size == size;
    // Placement depends only on key bits above the item's size, so smaller moves keep its place.
    // In the system's tree an item of size 8192 shifted by one unit, 1024 cells, often stays in
    // its cell and only needs its boxes refitted.
    for (s32 i = 0; i < 3 && same; ++i) same = (x->key[i] & ~(size - 1)) == (key[i] & ~(size - 1));
    if (same) {
        x->flags |= kGeometryItemMoved;
        Refit(x);
        return kXMixOk;
    }
    GeometryTreeRemove(x);
    return GeometryTreeInsert(tree, x);
}

// Calls visit for each item whose own box the segment touches. Returns 0 if a visit stopped the
// walk and 1 otherwise, also for an empty tree. Visits must not reshape this tree, as the stack
// holds plain pointers into it.
s32 GeometryTreeTraverse(GeometryTree* tree, GeometrySegment* segment, GeometryVisit visit, void* user) {
    if (!tree->root) return 1;
    thread_local std::vector<GeometryTreeItem*> stack;
    // Nested walks on a thread share one stack; each uses only what lies above its own bottom and
    // leaves the outer walk's entries alone.
    const size_t bottom = stack.size();  // a visit may traverse another tree
    stack.push_back(tree->root);
    auto stop = [&]() {
        stack.resize(bottom);
        return 0;
    };
    while (stack.size() > bottom) {
        GeometryTreeItem* node = stack.back();
        stack.pop_back();
        if (!Touches(segment, node->treeMin, node->treeMax)) continue;
        // The tree box also covers hanging items, so a leaf's own box needs a separate test.
        if (!Internal(node) && Touches(segment, node->boxMin, node->boxMax) && !visit(node, segment, user)) {
            return stop();
        }
        for (GeometryTreeItem* i = node->items; i; i = i->nextItem) {
            if (Touches(segment, i->boxMin, i->boxMax) && !visit(i, segment, user)) return stop();
        }
        // The first child is visited first.
        if (node->child[1]) stack.push_back(node->child[1]);
        if (node->child[0]) stack.push_back(node->child[0]);
    }
    return 1;
}

XMixResult GeometryPolygonRefresh(GeometryObject* geometry, GeometryPolygon* p) {
    const u32 count = p->flags & 0xFFFF;
    if (count < 3 || !p->vertices) {
        p->flags |= kGeometryDegenerate;
        return kXMixOk;
    }
    const float* v0 = p->vertices;
    double n[3] = {};
    // Sums the cross products of a triangle fan, so a few collinear corners do no harm. A unit
    // square in the xy plane sums to (0, 0, 2), which normalizes to (0, 0, 1).
    for (u32 i = 1; i + 1 < count; ++i) {
        const float* a = p->vertices + 3 * i;
        const float* b = p->vertices + 3 * (i + 1);
        const double e1[3] = {a[0] - v0[0], a[1] - v0[1], a[2] - v0[2]};
        const double e2[3] = {b[0] - v0[0], b[1] - v0[1], b[2] - v0[2]};
        n[0] += e1[1] * e2[2] - e1[2] * e2[1];
        n[1] += e1[2] * e2[0] - e1[0] * e2[2];
        n[2] += e1[0] * e2[1] - e1[1] * e2[0];
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0) {
        for (s32 i = 0; i < 3; ++i) p->normal[i] = float(n[i] / length);
        p->flags &= ~kGeometryDegenerate;
    } else {
        for (s32 i = 0; i < 3; ++i) p->normal[i] = float(n[i]);
        // A polygon without area may still enter the tree; TestPolygon skips it by this flag.
        p->flags |= kGeometryDegenerate;
    }
    p->distance = p->normal[0] * v0[0] + p->normal[1] * v0[1] + p->normal[2] * v0[2];
    for (s32 i = 0; i < 3; ++i) p->boxMin[i] = p->boxMax[i] = v0[i];
    for (u32 k = 1; k < count; ++k) {
        for (s32 i = 0; i < 3; ++i) {
            p->boxMin[i] = std::min(p->boxMin[i], p->vertices[3 * k + i]);
            p->boxMax[i] = std::max(p->boxMax[i], p->vertices[3 * k + i]);
        }
    }
    // A flat polygon along an axis would have a box of no thickness, which rounding could make the
    // slab test miss. One percent of the widest side is added all round, so 0.1 for a polygon 10
    // wide.
    float extent = 0.0f;
    for (s32 i = 0; i < 3; ++i) extent = std::max(extent, p->boxMax[i] - p->boxMin[i]);
    for (s32 i = 0; i < 3; ++i) {
        p->boxMin[i] -= 0.01f * extent;
        p->boxMax[i] += 0.01f * extent;
    }
    std::memcpy(p->item.boxMin, p->boxMin, sizeof(p->boxMin));
    std::memcpy(p->item.boxMax, p->boxMax, sizeof(p->boxMax));
    p->item.owner = p;
    if (p->flags & kGeometryInactive) {
        GeometryTreeRemove(&p->item);
        return kXMixOk;
    }
    return GeometryTreeMove(&geometry->tree, &p->item);
}

// Must run after polygons or the placement change: it refreshes the dirty polygons first, because
// the local box, and from it the world box, is taken from their tree.
XMixResult GeometryUpdate(GeometryObject* g) {
    while (GeometryPolygon* p = g->dirty) {
        g->dirty = p->dirtyNext;
        p->dirtyNext = nullptr;
        XMixResult r = GeometryPolygonRefresh(g, p);
        if (r != kXMixOk) return r;
    }
    if (g->tree.root) {
        std::memcpy(g->localMin, g->tree.root->treeMin, sizeof(g->localMin));
        std::memcpy(g->localMax, g->tree.root->treeMax, sizeof(g->localMax));
    }
    float centre[3], half[3], worldCentre[3];
    for (s32 i = 0; i < 3; ++i) {
        centre[i] = (g->localMin[i] + g->localMax[i]) * 0.5f;
        half[i] = (g->localMax[i] - g->localMin[i]) * 0.5f;
    }
    Transform(g->rotation, centre, worldCentre);
    for (s32 r = 0; r < 3; ++r) {
        float h = 0.0f;
        // Absolute matrix entries give the box around the rotated box. Half sizes (1, 1, 0) turned
        // 45 degrees about z become about 1.414 in x and y.
        for (s32 c = 0; c < 3; ++c) h += std::fabs(g->rotation[3 * r + c]) * half[c];
        g->worldMin[r] = worldCentre[r] + g->position[r] - h;
        g->worldMax[r] = worldCentre[r] + g->position[r] + h;
    }
    std::memcpy(g->item.boxMin, g->worldMin, sizeof(g->worldMin));
    std::memcpy(g->item.boxMax, g->worldMax, sizeof(g->worldMax));
    g->item.owner = g;
    // A geometry not yet added keeps its boxes current but has no outer tree to move in.
    if (!g->manager) return kXMixOk;
    g->manager->changed = 1;
    return GeometryTreeMove(&g->manager->tree, &g->item);
}

// Moves the segment itself into local space, so hit callbacks see local coordinates. The gains it
// carries are kept, and add up over several geometries.
s32 GeometryTestLine(GeometryObject* g, GeometrySegment* s, GeometryHit hit, void* user) {
    float start[3], end[3];
    std::memcpy(start, s->start, sizeof(start));
    std::memcpy(end, s->end, sizeof(end));
    const float a[3] = {start[0] - g->position[0], start[1] - g->position[1], start[2] - g->position[2]};
    const float b[3] = {end[0] - g->position[0], end[1] - g->position[1], end[2] - g->position[2]};
    Transform(g->inverse, a, s->start);
    Transform(g->inverse, b, s->end);
    HitCall call = {hit, user};
    const s32 result = GeometryTreeTraverse(&g->tree, s, TestPolygon, &call);
    // The outer walk goes on testing world boxes with this same segment, so its ends must be put
    // back.
    std::memcpy(s->start, start, sizeof(start));
    std::memcpy(s->end, end, sizeof(end));
    return result;
}

void XMixOcclusionInit(XMixGeometryManager* m, XMixSystemObject* system) {
    std::memset(m, 0, sizeof(*m));
    m->system = system;
    GeometryTreeInit(&m->tree, nullptr, kSystemScale);
}

void XMixOcclusionRelease(XMixGeometryManager* m) {
    ForgetHits(m);
    // The geometries are reached through the tree's links, so they are detached before
    // GeometryTreeRelease clears those.
    ForEachItem(&m->tree, [](GeometryTreeItem* x) {
        if (!Internal(x)) static_cast<GeometryObject*>(x->owner)->manager = nullptr;
    });
    GeometryTreeRelease(&m->tree);
    m->count = 0;
}

XMixResult XMixGeometryAdd(XMixGeometryManager* m, GeometryObject* g) {
    if (!m || !g || (g->manager && g->manager != m)) return kXMixErrInvalidParam;
    // Adding a geometry again to the same manager only updates it and does not count it twice.
    if (!g->manager) {
        g->manager = m;
        ++m->count;
    }
    return GeometryUpdate(g);
}

void XMixGeometryRemove(XMixGeometryManager* m, GeometryObject* g) {
    if (!m || !g || g->manager != m) return;
    // The hits may be this geometry's polygons.
    ForgetHits(m);
    GeometryTreeRemove(&g->item);
    g->manager = nullptr;
    --m->count;
    m->changed = 1;
}

s32 XMixGeometryLineTest(XMixGeometryManager* m, const XMixVector* from, const XMixVector* to, GeometryHit hit,
                         GeometrySegment* query) {
    query->start[0] = from->x;
    query->start[1] = from->y;
    query->start[2] = from->z;
    query->end[0] = to->x;
    query->end[1] = to->y;
    query->end[2] = to->z;
    // The manager is handed to the callback as its user argument, which RecordHit relies on. The
    // query's gains are not set here, so the caller must start them.
    HitCall call = {hit, m};
    return GeometryTreeTraverse(&m->tree, query, TestGeometry, &call);
}

XMixResult XMixOcclusionQuery(XMixSystemObject* system, const XMixVector* start, const XMixVector* end, float* direct,
                              float* reverb) {
    if (!system || !start || !end) return kXMixErrInvalidParam;
    XMixGeometryManager* m = &system->geometry;
    // Hits stay listed after a query until the next one, so the old ones are dropped first.
    ForgetHits(m);
    GeometrySegment query = {{}, {}, 1.0f, 1.0f};
    XMixGeometryLineTest(m, start, end, RecordHit, &query);
    // The segment holds what gets through and the caller receives what is blocked: one polygon
    // with occlusions 0.8 and 0.5 gives 0.8 and 0.5. After an early stop, polygons not reached are
    // not included.
    if (direct) *direct = 1.0f - query.direct;
    if (reverb) *reverb = 1.0f - query.reverb;
    return kXMixOk;
}
