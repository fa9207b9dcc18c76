// The occluders' tree: two pivots per node, each with the radius of what
// lies below it, rebuilt on the first query after a change.
#include "engine/map/OccludersApi.h"
#include "engine/map/OccludersData.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <memory>

using IOccluders::Node;
using IOccluders::Occluder;

namespace {

float DistanceSq(const Vec3& a, const Vec3& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// MathSqrtFast overwrites its argument, so v is taken by value and the caller's number stays as it
// was.
float FastSqrt(float v) {
    MathSqrtFast(v);
    return v;
}

// Walks down from the node until a pivot slot is free, each time following the pivot whose centre
// is nearer. The slots fill in order, so pivot[1] is set only when pivot[0] is, and a child exists
// only under a filled pivot. Occluders sharing one centre tie at every step and form a chain
// through the second child.
void Insert(Node* node, Occluder* o) {
    for (;;) {
        if (!node->pivot[0]) {
            node->pivot[0] = o;
            return;
        }
        if (!node->pivot[1]) {
            node->pivot[1] = o;
            return;
        }
        float d1 = DistanceSq(o->centre, node->pivot[0]->centre);
        float d2 = DistanceSq(o->centre, node->pivot[1]->centre);
        u32 slot = d1 >= d2 ? 1 : 0;  // ties go to the second pivot
        float d = slot ? d2 : d1;
        if (!node->child[slot]) node->child[slot] = std::make_unique<Node>();
        // Every centre that goes below this pivot must widen the radius on its way down, as Query
        // prunes by it. Comparing squares takes the root only when the radius grows.
        if (d > node->radius[slot] * node->radius[slot]) node->radius[slot] = FastSqrt(d);
        node = node->child[slot].get();
    }
}

void Query(const Node* node, const Vec3& p, std::vector<Occluder*>* found) {
    const float r = kOccludersReach;
    for (u32 slot = 0; slot < 2; ++slot) {
        if (!node->pivot[slot]) continue;
        float u = DistanceSq(node->pivot[slot]->centre, p);
        if (r * r >= u) found->push_back(node->pivot[slot]);
        // By the triangle inequality, nothing below the pivot can be in reach once the pivot is
        // farther than the reach plus the radius. With a radius of 5000, a pivot 24000 away is not
        // reported itself but its child is searched; at 26000 the child is skipped.
        if (node->child[slot] && r + node->radius[slot] >= FastSqrt(u)) Query(node->child[slot].get(), p, found);
    }
}

}  // namespace

Occluders* OccludersCreate() {
    return new Occluders;
}

void OccludersDestroy(Occluders* occluders) {
    if (!occluders) return;
    // An Occluder has no destructor that closes its model, so the handles go before the records
    // do.
    for (auto& o : occluders->occluders) HandleClose(o->debugModel);
    delete occluders;
}

u32 OccludersAdd(Occluders* occluders, const Vec3* points, u32 count, u32 tag) {
    KV_ASSERT(occluders && (points || !count));
    auto o = std::make_unique<Occluder>();
    o->tag = tag;
    o->points.assign(points, points + count);
    Vec3 sum = {0, 0, 0};
    for (u32 k = 0; k < count; ++k) Vec3Add(sum, sum, points[k]);
    // The mean of the points is what the tree measures from; without points the centre stays at
    // the origin and the division is avoided.
    if (count) Vec3Scale(o->centre, sum, 1.0f / float(count));
    occluders->occluders.push_back(std::move(o));
    occluders->dirty = true;
    return u32(occluders->occluders.size() - 1);
}

u32 OccludersCount(const Occluders* occluders) {
    KV_ASSERT(occluders);
    return u32(occluders->occluders.size());
}

void OccludersCollect(Occluders* occluders, const Vec3& camera, std::vector<Vec3>* points, u32* count) {
    KV_ASSERT(occluders && points && count);
    if (occluders->dirty) {
        occluders->dirty = false;
        // Assigning an empty node frees the old children. The tree only borrows the occluders,
        // which the vector owns on the heap, so they keep their addresses when it grows.
        occluders->root = Node{};
        for (auto& o : occluders->occluders) Insert(&occluders->root, o.get());
    }
    std::vector<Occluder*> found;
    Query(&occluders->root, camera, &found);
    *count = u32(found.size());
    // Points follow the order of the tree walk, not the indices OccludersAdd returned.
    for (Occluder* o : found) points->insert(points->end(), o->points.begin(), o->points.end());
}

void OccludersAppendModels(const Occluders* occluders, TArray<HHandle>* list) {
    KV_ASSERT(occluders && list);
    if (!occluders->debugModels) return;
    for (auto& o : occluders->occluders) list->Add(o->debugModel);
}

void OccludersDrawDebug(const Occluders*) {
    LogPrintA(0, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
