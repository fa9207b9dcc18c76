// Line-of-sight queries over the layer's flat form; each object is
// transformed once per query (stamps).
#include "engine/map/StApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

// Whether the segment s + t d, t in [0, tmax], can touch the box (inv: 1 / d).
inline bool Touches(const float* box, const float* s, const float* d, const float* inv, float tmax) {
    float t0 = 0.0f, t1 = tmax;
    for (u32 a = 0; a < 3; ++a) {
        float lo = box[a], hi = box[a + 3];
        if (d[a] == 0.0f) {
            if (s[a] < lo || s[a] > hi) return false;
            continue;
        }
        float u = (lo - s[a]) * inv[a], v = (hi - s[a]) * inv[a];
        if (u > v) std::swap(u, v);
        t0 = u > t0 ? u : t0;
        t1 = v < t1 ? v : t1;
        if (t0 > t1) return false;
    }
    return true;
}

void ToLocal(const float* m, const float* p, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
}

struct Seg {
    float a[3], b[3];
};

struct Step {
    u32 node;
    Seg seg;
};

template <bool kSphere>
void TestItem(SightLayer* l, const ISight::Item& o, const float* s, const float* e, const float* d, const float* inv,
              u32 mask, float radius, float* nearest) {
    if (l->stamps[o.object] == l->counter) return;
    l->stamps[o.object] = l->counter;
    if (!kSphere && !Touches(o.box, s, d, inv, *nearest)) return;
    float ls[3], le[3];
    ToLocal(o.m, s, ls);
    ToLocal(o.m, e, le);
    u32 state = l->states[o.object];
    for (u32 h = 0; h < o.hulls; ++h) {
        const ISight::Hull& hull = l->hullList[o.firstHull + h];
        u32 flags = hull.flags;
        if (!(flags & mask & 0xC) || ((flags & 1) && state != 1) || ((flags & 2) && state != 2)) continue;
        float f = 1.0f;
        if (SightTestHull(&l->planes[hull.first], hull.planes, ls, le, radius, &f) && f < *nearest) *nearest = f;
    }
}

// A hit closer than the nearest so far lies inside the object's box within
// [0, nearest] of the segment (the segment test is a true clip), so boxes are
// tested against the shortened segment; the sphere test's hits are not
// bounded by the hulls and test every object they reach. The walk visits the
// stored tree's cells as its plain form does, near side first.
template <bool kSphere>
float Walk(SightLayer* l, const float* s, const float* e, u32 mask, float radius) {
    const float d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    const float inv[3] = {1.0f / d[0], 1.0f / d[1], 1.0f / d[2]};
    float nearest = 1.0f;
    Step local[64];
    std::vector<Step> deep;
    Step* stack = local;
    if (l->depth + 2 > 64) {
        deep.resize(l->depth + 2);
        stack = deep.data();
    }
    u32 top = 0;
    stack[top].node = 0;
    std::memcpy(stack[top].seg.a, s, 12);
    std::memcpy(stack[top].seg.b, e, 12);
    ++top;
    const ISight::Node* nodes = l->nodes.data();
    while (top) {
        const Step it = stack[--top];
        const ISight::Node& node = nodes[it.node];
        if (!kSphere && !Touches(node.box, s, d, inv, nearest)) continue;
        if (node.group != ~0u) {
            u32 groups[40], count = 0;
            groups[count++] = node.group;
            while (count) {
                const ISight::Group& g = l->groups[groups[--count]];
                if (!kSphere && !Touches(g.box, s, d, inv, nearest)) continue;
                if (!g.count) {
                    groups[count++] = g.first + 1;
                    groups[count++] = g.first;
                    continue;
                }
                for (u32 i = 0; i < g.count; ++i) TestItem<kSphere>(l, l->items[g.first + i], s, e, d, inv, mask, radius, &nearest);
            }
        }
        const u32 low = node.child[0], high = node.child[1];
        const u32 axis = node.axis;
        float u = it.seg.a[axis] - node.split, v = it.seg.b[axis] - node.split;
        // A swept sphere keeps its whole segment and its radius all the way down.
        const float r = kSphere && radius > 0.0f ? radius : 0.0f;
        if (u > r && v > r) {
            if (high) stack[top++] = {high, it.seg};
        } else if (u <= -r && v <= -r) {
            if (low) stack[top++] = {low, it.seg};
        } else if (kSphere && r > 0.0f) {
            if (high) stack[top++] = {high, it.seg};
            if (low) stack[top++] = {low, it.seg};
        } else {
            float t = u / (u - v);
            float c[3];
            for (int i = 0; i < 3; ++i) c[i] = it.seg.a[i] + t * (it.seg.b[i] - it.seg.a[i]);
            Seg lowSeg, highSeg;
            if (u >= v) {  // A high, B low
                std::memcpy(lowSeg.a, c, 12);
                std::memcpy(lowSeg.b, it.seg.b, 12);
                std::memcpy(highSeg.a, it.seg.a, 12);
                std::memcpy(highSeg.b, c, 12);
            } else {
                std::memcpy(lowSeg.a, it.seg.a, 12);
                std::memcpy(lowSeg.b, c, 12);
                std::memcpy(highSeg.a, c, 12);
                std::memcpy(highSeg.b, it.seg.b, 12);
            }
            // The far side first onto the stack, so the near side is walked first.
            if (u >= v) {
                if (low) stack[top++] = {low, lowSeg};
                if (high) stack[top++] = {high, highSeg};
            } else {
                if (high) stack[top++] = {high, highSeg};
                if (low) stack[top++] = {low, lowSeg};
            }
        }
    }
    return nearest;
}

}  // namespace

namespace {

void Grow(float* box, const float* by) {
    for (u32 e = 0; e < 3; ++e) {
        box[e] = std::fmin(box[e], by[e]);
        box[e + 3] = std::fmax(box[e + 3], by[e + 3]);
    }
}

// The group at `slot` over items[0, n): halves at the median centre of the
// widest axis until four or fewer are left.
void Group(SightLayer* l, ISight::Item* items, u32 n, u32 level, u32 slot) {
    ISight::Group g = {};
    for (u32 e = 0; e < 3; ++e) g.box[e] = INFINITY, g.box[e + 3] = -INFINITY;
    for (u32 i = 0; i < n; ++i) Grow(g.box, items[i].box);
    if (n <= 4 || level >= 30) {
        g.first = u32(l->items.size());
        g.count = n;
        l->items.insert(l->items.end(), items, items + n);
    } else {
        u32 axis = 0;
        for (u32 e = 1; e < 3; ++e)
            if (g.box[e + 3] - g.box[e] > g.box[axis + 3] - g.box[axis]) axis = e;
        auto centre = [axis](const ISight::Item& o) {
            return std::isfinite(o.box[axis]) ? 0.5f * (o.box[axis] + o.box[axis + 3]) : 0.0f;
        };
        std::nth_element(items, items + n / 2, items + n,
                         [&](const ISight::Item& a, const ISight::Item& b) { return centre(a) < centre(b); });
        g.first = u32(l->groups.size());
        l->groups.push_back({});
        l->groups.push_back({});
        Group(l, items, n / 2, level + 1, g.first);
        Group(l, items + n / 2, n - n / 2, level + 1, g.first + 1);
    }
    l->groups[slot] = g;
}

}  // namespace

void SightBuildFlat(SightLayer* l) {
    l->nodes.clear();
    l->groups.clear();
    l->items.clear();
    l->hullList.clear();
    l->planes.clear();
    l->depth = 0;
    if (l->tree.empty()) return;
    // Each stored hull once, its planes as floats.
    std::unordered_map<u32, u32> hullAt;
    auto hullOf = [&](u32 offset) {
        auto [it, added] = hullAt.emplace(offset, u32(l->hullList.size()));
        if (added) {
            const u8* hull = &l->hulls[offset];
            u32 n = LeGet32(hull + 4);
            l->hullList.push_back({LeGet32(hull), n, u32(l->planes.size())});
            for (u32 j = 0; j < n * 4; ++j) l->planes.push_back(IPath::GetF(hull + 8 + 4 * j));
        }
        return it->second;
    };
    // Objects keep their hulls' order; a hull set's hulls are listed per object.
    std::vector<u32> firstHull(l->objectCount), hullCount(l->objectCount);
    std::vector<u32> objectHulls;
    for (u32 k = 0; k < l->objectCount; ++k) {
        const u8* set = &l->hulls[LeGet32(&l->objects[k * kSightObjectSize])];
        firstHull[k] = u32(objectHulls.size());
        hullCount[k] = LeGet32(set);
        for (u32 h = 0; h < hullCount[k]; ++h) objectHulls.push_back(hullOf(LeGet32(set + 4 + 4 * h)));
    }
    std::vector<ISight::Hull> ordered;
    ordered.reserve(objectHulls.size());
    for (u32 h : objectHulls) ordered.push_back(l->hullList[h]);
    l->hullList = std::move(ordered);
    // A stored node is reached at one depth's axis in a tree; a node shared
    // at two parities (a damaged but valid file) is listed once per axis.
    std::unordered_map<u64, u32> nodeAt;
    struct Pending {
        u32 offset, axis, index, depth;
    };
    std::vector<Pending> todo;
    auto nodeOf = [&](u32 offset, u32 axis, u32 depth) {
        auto [it, added] = nodeAt.emplace(u64(offset) << 1 | axis, u32(l->nodes.size()));
        if (added) {
            l->nodes.push_back({});
            todo.push_back({offset, axis, it->second, depth});
        }
        return it->second;
    };
    nodeOf(0, 0, 0);
    while (!todo.empty()) {
        Pending p = todo.back();
        todo.pop_back();
        l->depth = p.depth > l->depth ? p.depth : l->depth;
        const u8* stored = &l->tree[p.offset];
        ISight::Node node = {};
        node.split = IPath::GetF(stored + 8);
        node.axis = p.axis;
        node.group = ~0u;
        std::vector<ISight::Item> own;
        for (u32 i = 0, n = LeGet32(stored + 12); i < n; ++i) {
            u32 k = LeGet32(stored + 16 + 4 * i);
            ISight::Item o = {};
            if (l->cull[k]) {
                std::memcpy(o.box, &l->boxes[size_t(k) * 6], sizeof o.box);
            } else {
                for (u32 e = 0; e < 3; ++e) o.box[e] = -INFINITY, o.box[e + 3] = INFINITY;
            }
            for (u32 j = 0; j < 12; ++j) o.m[j] = IPath::GetF(&l->objects[k * kSightObjectSize + 4 + 4 * j]);
            o.object = k;
            o.firstHull = firstHull[k];
            o.hulls = hullCount[k];
            own.push_back(o);
        }
        if (!own.empty()) {
            node.group = u32(l->groups.size());
            l->groups.push_back({});
            Group(l, own.data(), u32(own.size()), 0, node.group);
        }
        for (u32 c = 0; c < 2; ++c) {
            u32 child = LeGet32(stored + 4 * c);
            node.child[c] = child ? nodeOf(child, p.axis ^ 1, p.depth + 1) : 0;
        }
        l->nodes[p.index] = node;
    }
    // The boxes from the leaves up: children always come after their parents.
    for (size_t n = l->nodes.size(); n-- > 0;) {
        ISight::Node& node = l->nodes[n];
        // Nothing below to hit: a box no segment reaches.
        for (u32 e = 0; e < 3; ++e) node.box[e] = INFINITY, node.box[e + 3] = -INFINITY;
        if (node.group != ~0u) Grow(node.box, l->groups[node.group].box);
        for (u32 c : node.child)
            if (c) Grow(node.box, l->nodes[c].box);
    }
}

bool SightTestHull(const float* planes, u32 count, const float s[3], const float e[3], float radius,
                   float* fraction) {
    float enter = -1.0f, exit = 1.0f;
    bool startOut = false, endOut = false;
    const float move[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    for (u32 k = 0; k < count; ++k) {
        const float* n = planes + 4 * k;
        float fs = n[0] * s[0] + n[1] * s[1] + n[2] * s[2] + n[3] - radius;
        float fe = n[0] * e[0] + n[1] * e[1] + n[2] * e[2] + n[3] - radius;
        if (fs > 0.0f) {
            if (fe > 0.0f) return false;
            startOut = true;
        }
        bool adjusts = fs >= 0.0f || fe >= 0.0f;
        if (radius != 0.0f) adjusts = adjusts && n[0] * move[0] + n[1] * move[1] + n[2] * move[2] < 0.0f;
        if (adjusts) {
            if (fs <= fe) {
                float t = (fs + 1e-8f) / (fs - fe);
                if (t < exit) exit = t;
            } else {
                float t = (fs - 1e-8f) / (fs - fe);
                if (t > enter) enter = t;
            }
        }
        endOut = endOut || fe > 0.0f;
    }
    if (!startOut) {
        if (radius == 0.0f) return false;
        *fraction = 0.0f;  // the start lies inside the grown hull
        return true;
    }
    if ((enter >= exit && endOut) || enter <= -1.0f) return false;
    *fraction = enter > 0.0f ? enter : 0.0f;
    return true;
}

u32 SightQuerySegment(SightLayer* layer, const float start[3], const float end[3], u32 mask, float* fraction,
                      float radius) {
    if (!layer) {
        LogPrintA(1, "SightQuerySegment: no layer");
        return 0;
    }
    if (layer->nodes.empty()) return 0;
    ++layer->counter;
    mask = mask ? mask : 8u;
    float f = radius != 0.0f ? Walk<true>(layer, start, end, mask, radius) : Walk<false>(layer, start, end, mask, 0.0f);
    *fraction = f;
    return f < 1.0f ? 1 : 0;
}
