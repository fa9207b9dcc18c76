// Geometry occlusion and its tree.

#include "sound/xmix/xmix_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sound/xmix/xmix_memory.h"

namespace {
const char kSrc[] = "xmix_geometry";

float Volume(const float* lo, const float* hi) {
    return std::max(hi[0] - lo[0], 0.0f) * std::max(hi[1] - lo[1], 0.0f) * std::max(hi[2] - lo[2], 0.0f);
}

void Union(GeometryTreeItem* node) {
    GeometryTreeItem* a = node->child[0];
    GeometryTreeItem* b = node->child[1];
    for (s32 i = 0; i < 3; ++i) {
        node->boxMin[i] = std::min(a->boxMin[i], b->boxMin[i]);
        node->boxMax[i] = std::max(a->boxMax[i], b->boxMax[i]);
    }
}

void Refit(GeometryTreeItem* node) {
    for (; node; node = node->parent) Union(node);
}

// The slab test of a segment against a box.
bool Touches(const GeometrySegment* s, const float* lo, const float* hi) {
    float t0 = 0.0f, t1 = 1.0f;
    for (s32 i = 0; i < 3; ++i) {
        const float d = s->end[i] - s->start[i];
        if (d == 0.0f) {
            if (s->start[i] < lo[i] || s->start[i] > hi[i]) return false;
            continue;
        }
        float a = (lo[i] - s->start[i]) / d, b = (hi[i] - s->start[i]) / d;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    return true;
}

GeometryTreeItem* TakeNode(GeometryTree* tree) {
    GeometryTreeItem* node = tree->freeNodes;
    if (node) {
        tree->freeNodes = node->child[0];
    } else {
        node = static_cast<GeometryTreeItem*>(XMixMemCalloc(sizeof(GeometryTreeItem), kSrc, __LINE__, 0));
        if (!node) return nullptr;
    }
    std::memset(node, 0, sizeof(*node));
    node->flags = kGeometryItemInternal | kGeometryItemInTree;
    node->tree = tree;
    return node;
}

void GiveNode(GeometryTree* tree, GeometryTreeItem* node) {
    node->flags = kGeometryItemFree;
    node->child[0] = tree->freeNodes;
    node->child[1] = nullptr;
    node->parent = nullptr;
    tree->freeNodes = node;
}

void Transform(const float* m, const float* v, float* out) {
    for (s32 r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

// The traversal's test of one polygon.
bool TestPolygon(GeometryTreeItem* item, GeometrySegment* s, void*) {
    auto* p = static_cast<GeometryPolygon*>(item->owner);
    if (!p || (p->flags & kGeometryDegenerate)) return true;
    const float* n = p->normal;
    const float e = n[0] * s->start[0] + n[1] * s->start[1] + n[2] * s->start[2] - p->distance;
    const float a = n[0] * s->end[0] + n[1] * s->end[1] + n[2] * s->end[2] - p->distance;
    if ((e >= 0.0f && a >= 0.0f) || (e > 0.0f && !(p->flags & kGeometryDoubleSided)) || (e <= 0.0f && a <= 0.0f)) {
        return true;
    }
    const float t = e / (e - a);
    float point[3];
    for (s32 i = 0; i < 3; ++i) point[i] = s->start[i] + t * (s->end[i] - s->start[i]);
    const u32 count = p->flags & 0xFFFF;
    for (u32 i = 0; i < count; ++i) {
        const float* v0 = p->vertices + 3 * i;
        const float* v1 = p->vertices + 3 * ((i + 1) % count);
        const float edge[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
        const float side[3] = {edge[1] * n[2] - edge[2] * n[1], edge[2] * n[0] - edge[0] * n[2],
                               edge[0] * n[1] - edge[1] * n[0]};
        const float rel[3] = {point[0] - v0[0], point[1] - v0[1], point[2] - v0[2]};
        if (rel[0] * side[0] + rel[1] * side[1] + rel[2] * side[2] > 0.0f) return true;
    }
    s->direct *= 1.0f - p->directOcclusion;
    s->reverb *= 1.0f - p->reverbOcclusion;
    return !(s->direct < 0.05f && s->reverb < 0.05f);
}
}  // namespace

void GeometryTreeInit(GeometryTree* tree, const float origin[3], float scale) {
    std::memset(tree, 0, sizeof(*tree));
    if (origin) std::memcpy(tree->origin, origin, sizeof(tree->origin));
    tree->scale = scale;
}

void GeometryTreeRelease(GeometryTree* tree) {
    // Internal nodes in the tree go to the free list, then the list is freed.
    std::vector<GeometryTreeItem*> stack;
    if (tree->root && (tree->root->flags & kGeometryItemInternal)) stack.push_back(tree->root);
    while (!stack.empty()) {
        GeometryTreeItem* node = stack.back();
        stack.pop_back();
        for (GeometryTreeItem* c : node->child) {
            if (c && (c->flags & kGeometryItemInternal)) stack.push_back(c);
            if (c && !(c->flags & kGeometryItemInternal)) c->flags &= ~kGeometryItemInTree;
        }
        GiveNode(tree, node);
    }
    tree->root = nullptr;
    while (GeometryTreeItem* node = tree->freeNodes) {
        tree->freeNodes = node->child[0];
        XMixMemFree(node, kSrc, __LINE__, 0);
    }
}

void GeometryTreeSetCell(const GeometryTree* tree, GeometryTreeItem* item) {
    float extent = 0.0f;
    for (s32 i = 0; i < 3; ++i) extent = std::max(extent, item->boxMax[i] - item->boxMin[i]);
    const double cells = std::round(double(tree->scale) * double(extent) * 1073741824.0);
    u32 size = 1;
    while (double(size) * 2.0 <= cells && size < 0x80000000u) size <<= 1;
    item->size = size;
    for (s32 i = 0; i < 3; ++i) {
        const double centre = (double(item->boxMin[i]) + double(item->boxMax[i])) * 0.5;
        const double k = std::round((centre - tree->origin[i]) * tree->scale * 1073741824.0 + 1073741824.0);
        item->key[i] = u32(std::clamp(k, 0.0, 2147483647.0));
    }
}

XMixResult GeometryTreeInsert(GeometryTree* tree, GeometryTreeItem* x) {
    x->flags = (x->flags & ~(kGeometryItemInternal | kGeometryItemFree)) | kGeometryItemLeaf | kGeometryItemInTree;
    x->tree = tree;
    x->child[0] = x->child[1] = nullptr;
    GeometryTreeSetCell(tree, x);
    if (!tree->root) {
        tree->root = x;
        x->parent = nullptr;
        return kXMixOk;
    }
    // Down the branch whose box grows least.
    GeometryTreeItem* at = tree->root;
    while (at->flags & kGeometryItemInternal) {
        float grown[2];
        for (s32 c = 0; c < 2; ++c) {
            float lo[3], hi[3];
            for (s32 i = 0; i < 3; ++i) {
                lo[i] = std::min(at->child[c]->boxMin[i], x->boxMin[i]);
                hi[i] = std::max(at->child[c]->boxMax[i], x->boxMax[i]);
            }
            grown[c] = Volume(lo, hi) - Volume(at->child[c]->boxMin, at->child[c]->boxMax);
        }
        at = at->child[grown[1] < grown[0] ? 1 : 0];
    }
    GeometryTreeItem* node = TakeNode(tree);
    if (!node) {
        x->flags &= ~kGeometryItemInTree;
        return kXMixErrMemory;
    }
    GeometryTreeItem* parent = at->parent;
    node->parent = parent;
    if (parent) {
        parent->child[parent->child[0] == at ? 0 : 1] = node;
    } else {
        tree->root = node;
    }
    node->child[0] = at;
    node->child[1] = x;
    at->parent = node;
    x->parent = node;
    Refit(node);
    return kXMixOk;
}

void GeometryTreeRemove(GeometryTreeItem* x) {
    GeometryTree* tree = x->tree;
    if (!tree || !(x->flags & kGeometryItemInTree)) return;
    x->flags &= ~kGeometryItemInTree;
    GeometryTreeItem* parent = x->parent;
    x->parent = nullptr;
    if (!parent) {
        if (tree->root == x) tree->root = nullptr;
        return;
    }
    // The parent collapses: the other child takes its place.
    GeometryTreeItem* other = parent->child[parent->child[0] == x ? 1 : 0];
    GeometryTreeItem* grand = parent->parent;
    other->parent = grand;
    if (grand) {
        grand->child[grand->child[0] == parent ? 0 : 1] = other;
        Refit(grand);
    } else {
        tree->root = other;
    }
    GiveNode(tree, parent);
}

XMixResult GeometryTreeMove(GeometryTree* tree, GeometryTreeItem* x) {
    if (!(x->flags & kGeometryItemInTree) || x->tree != tree) return GeometryTreeInsert(tree, x);
    const u32 size = x->size;
    u32 key[3];
    std::memcpy(key, x->key, sizeof(key));
    GeometryTreeSetCell(tree, x);
    bool same = x->size == size;
    for (s32 i = 0; i < 3 && same; ++i) same = (x->key[i] & ~(size - 1)) == (key[i] & ~(size - 1));
    if (same) {
        x->flags |= kGeometryItemMoved;
        if (x->parent) Refit(x->parent);
        return kXMixOk;
    }
    GeometryTreeRemove(x);
    return GeometryTreeInsert(tree, x);
}

s32 GeometryTreeTraverse(GeometryTree* tree, GeometrySegment* segment, GeometryVisit visit, void* user) {
    if (!tree->root) return 1;
    thread_local std::vector<GeometryTreeItem*> stack;
    const size_t bottom = stack.size();  // a visit may traverse another tree
    stack.push_back(tree->root);
    while (stack.size() > bottom) {
        GeometryTreeItem* node = stack.back();
        stack.pop_back();
        if (!Touches(segment, node->boxMin, node->boxMax)) continue;
        if (!(node->flags & kGeometryItemInternal)) {
            if (!visit(node, segment, user)) {
                stack.resize(bottom);
                return 0;
            }
            continue;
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

XMixResult GeometryUpdate(GeometryObject* g) {
    while (GeometryPolygon* p = g->dirty) {
        g->dirty = p->dirtyNext;
        p->dirtyNext = nullptr;
        XMixResult r = GeometryPolygonRefresh(g, p);
        if (r != kXMixOk) return r;
    }
    if (g->tree.root) {
        std::memcpy(g->localMin, g->tree.root->boxMin, sizeof(g->localMin));
        std::memcpy(g->localMax, g->tree.root->boxMax, sizeof(g->localMax));
    }
    float centre[3], half[3], worldCentre[3];
    for (s32 i = 0; i < 3; ++i) {
        centre[i] = (g->localMin[i] + g->localMax[i]) * 0.5f;
        half[i] = (g->localMax[i] - g->localMin[i]) * 0.5f;
    }
    Transform(g->rotation, centre, worldCentre);
    for (s32 r = 0; r < 3; ++r) {
        float h = 0.0f;
        for (s32 c = 0; c < 3; ++c) h += std::fabs(g->rotation[3 * r + c]) * half[c];
        g->worldMin[r] = worldCentre[r] + g->position[r] - h;
        g->worldMax[r] = worldCentre[r] + g->position[r] + h;
    }
    std::memcpy(g->item.boxMin, g->worldMin, sizeof(g->worldMin));
    std::memcpy(g->item.boxMax, g->worldMax, sizeof(g->worldMax));
    g->item.owner = g;
    return g->systemTree ? GeometryTreeMove(g->systemTree, &g->item) : kXMixOk;
}

s32 GeometryTestLine(GeometryObject* g, GeometrySegment* s) {
    float start[3], end[3];
    std::memcpy(start, s->start, sizeof(start));
    std::memcpy(end, s->end, sizeof(end));
    const float a[3] = {start[0] - g->position[0], start[1] - g->position[1], start[2] - g->position[2]};
    const float b[3] = {end[0] - g->position[0], end[1] - g->position[1], end[2] - g->position[2]};
    Transform(g->inverse, a, s->start);
    Transform(g->inverse, b, s->end);
    const s32 result = GeometryTreeTraverse(&g->tree, s, TestPolygon, nullptr);
    std::memcpy(s->start, start, sizeof(start));
    std::memcpy(s->end, end, sizeof(end));
    return result;
}
