// Line-of-sight queries over the layer's flat form; each object is
// transformed once per query (stamps).
#include "engine/map/StApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"

#include <immintrin.h>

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

// Room for `need` items: the array on the stack when it holds them (every
// tree but the deepest), else the vector.
template <class T, size_t kLocal>
T* Room(T (&local)[kLocal], std::vector<T>& deep, u32 need) {
    if (need <= kLocal) return local;
    deep.resize(need);
    return deep.data();
}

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
        if (SightTestHull(l->planes.data() + hull.first, hull.planes, ls, le, radius, &f) && f < *nearest) *nearest = f;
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
    Step* stack = Room(local, deep, l->depth + 2);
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
            u32 groups[64], count = 0;  // a hierarchy is at most 41 levels deep
            groups[count++] = node.group;
            while (count) {
                const ISight::Group& g = l->groups[groups[--count]];
                if (!kSphere && !Touches(g.box, s, d, inv, nearest)) continue;
                if (!g.count) {
                    groups[count++] = g.first + 1;
                    groups[count++] = g.first;
                    continue;
                }
                for (u32 i = 0; i < g.count; ++i)
                    TestItem<kSphere>(l, l->items[l->order[g.first + i]], s, e, d, inv, mask, radius, &nearest);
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

// Whether the plain walk down the stored tree takes the segment to `node`:
// its path from the root, splitting the segment at each cell as that walk does.
bool Reaches(const SightLayer* l, u32 node, const float* s, const float* e) {
    u32 local[64];
    std::vector<u32> deep;
    u32* path = Room(local, deep, l->depth + 1);
    u32 n = 0;
    for (u32 at = node; at != ~0u; at = l->nodes[at].parent) path[n++] = at;
    Seg seg;
    std::memcpy(seg.a, s, 12);
    std::memcpy(seg.b, e, 12);
    for (u32 i = n - 1; i > 0; --i) {
        const ISight::Node& up = l->nodes[path[i]];
        const bool high = up.child[1] == path[i - 1];
        const u32 axis = up.axis;
        const float u = seg.a[axis] - up.split, v = seg.b[axis] - up.split;
        if (u > 0.0f && v > 0.0f) {
            if (!high) return false;
        } else if (u <= 0.0f && v <= 0.0f) {
            if (high) return false;
        } else {
            const float t = u / (u - v);
            float c[3];
            for (int k = 0; k < 3; ++k) c[k] = seg.a[k] + t * (seg.b[k] - seg.a[k]);
            // A high, B low when u >= v: the high side keeps A.
            if ((u >= v) == high)
                std::memcpy(seg.b, c, 12);
            else
                std::memcpy(seg.a, c, 12);
        }
    }
    return true;
}

// A segment over every item at once, four boxes a step, near boxes first,
// each against the segment up to the nearest hit so far. A hit counts where
// the plain walk would have tested its object, which the object's own cell
// nearly always shows; that is checked only for a hit nearer than the
// nearest so far.
float Direct(SightLayer* l, const float* s, const float* e, u32 mask) {
    const float d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    // A zero (or vanishing) step leaves a finite factor: a box is then touched exactly when
    // the start lies within it on that axis.
    float inv[3];
    for (u32 a = 0; a < 3; ++a) inv[a] = std::fabs(d[a]) > 1e-30f ? 1.0f / d[a] : (std::signbit(d[a]) ? -1e30f : 1e30f);
    const __m128 start[3] = {_mm_set1_ps(s[0]), _mm_set1_ps(s[1]), _mm_set1_ps(s[2])};
    const __m128 scale[3] = {_mm_set1_ps(inv[0]), _mm_set1_ps(inv[1]), _mm_set1_ps(inv[2])};
    float nearest = 1.0f;
    u32 stack[128], top = 0;  // three a level, 41 levels at most
    stack[top++] = 0;
    while (top) {
        const ISight::Wide4& w = l->wide[stack[--top]];
        __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(nearest);
        for (u32 a = 0; a < 3; ++a) {
            const __m128 u = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(w.lo[a]), start[a]), scale[a]);
            const __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(w.hi[a]), start[a]), scale[a]);
            t0 = _mm_max_ps(t0, _mm_min_ps(u, v));
            t1 = _mm_min_ps(t1, _mm_max_ps(u, v));
        }
        u32 hits = u32(_mm_movemask_ps(_mm_cmple_ps(t0, t1))) & ((1u << w.lanes) - 1);
        if (!hits) continue;
        alignas(16) float enter[4];
        _mm_store_ps(enter, t0);
        // The lanes hit, farthest first onto the stack; leaves at once.
        u32 order[4], n = 0;
        for (u32 i = 0; i < 4; ++i)
            if (hits >> i & 1) {
                u32 k = n++;
                while (k && enter[order[k - 1]] < enter[i]) order[k] = order[k - 1], --k;
                order[k] = i;
            }
        for (u32 j = 0; j < n; ++j) {
            const u32 i = order[j];
            if (!w.count[i]) {
                stack[top++] = w.child[i];
                continue;
            }
        }
        for (u32 j = n; j-- > 0;) {
            const u32 i = order[j];
            if (!w.count[i] || enter[i] > nearest) continue;
            for (u32 c = 0; c < w.count[i]; ++c) {
                const ISight::Item& o = l->items[l->order[w.child[i] + c]];
                float ls[3], le[3];
                ToLocal(o.m, s, ls);
                ToLocal(o.m, e, le);
                const u32 state = l->states[o.object];
                float best = nearest;
                for (u32 h = 0; h < o.hulls; ++h) {
                    const ISight::Hull& hull = l->hullList[o.firstHull + h];
                    const u32 flags = hull.flags;
                    if (!(flags & mask & 0xC) || ((flags & 1) && state != 1) || ((flags & 2) && state != 2))
                        continue;
                    float f = 1.0f;
                    if (SightTestHull(l->planes.data() + hull.first, hull.planes, ls, le, 0.0f, &f) && f < best) best = f;
                }
                if (best < nearest && Reaches(l, o.node, s, e)) nearest = best;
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

// The group at `slot` over the items ids[0, n): halves at the median centre
// of the widest axis until `leaf` or fewer are left.
void Group(SightLayer* l, u32* ids, u32 n, u32 leaf, u32 level, u32 slot) {
    ISight::Group g = {};
    for (u32 e = 0; e < 3; ++e) g.box[e] = INFINITY, g.box[e + 3] = -INFINITY;
    for (u32 i = 0; i < n; ++i) Grow(g.box, l->items[ids[i]].box);
    if (n <= leaf || level >= 40) {
        g.first = u32(l->order.size());
        g.count = n;
        l->order.insert(l->order.end(), ids, ids + n);
    } else {
        u32 axis = 0;
        for (u32 e = 1; e < 3; ++e)
            if (g.box[e + 3] - g.box[e] > g.box[axis + 3] - g.box[axis]) axis = e;
        auto centre = [&](u32 id) {
            const float* box = l->items[id].box;
            return std::isfinite(box[axis]) ? 0.5f * (box[axis] + box[axis + 3]) : 0.0f;
        };
        std::nth_element(ids, ids + n / 2, ids + n, [&](u32 a, u32 b) { return centre(a) < centre(b); });
        g.axis = axis;
        g.first = u32(l->groups.size());
        l->groups.push_back({});
        l->groups.push_back({});
        Group(l, ids, n / 2, leaf, level + 1, g.first);
        Group(l, ids + n / 2, n - n / 2, leaf, level + 1, g.first + 1);
    }
    l->groups[slot] = g;
}

// Four-wide nodes from the group hierarchy under g: each takes up to four
// groups, opening the widest inner ones. -> its index in `wide`.
float Area(const float* box) {
    const float x = box[3] - box[0], y = box[4] - box[1], z = box[5] - box[2];
    return x * y + y * z + z * x;
}

u32 Widen(SightLayer* l, u32 g) {
    const u32 at = u32(l->wide.size());
    l->wide.push_back({});
    u32 lanes[4], n = 0;
    const ISight::Group& top = l->groups[g];
    if (top.count) {
        lanes[n++] = g;
    } else {
        lanes[n++] = top.first;
        lanes[n++] = top.first + 1;
        while (n < 4) {
            u32 open = 4;
            for (u32 i = 0; i < n; ++i)
                if (!l->groups[lanes[i]].count &&
                    (open == 4 || Area(l->groups[lanes[i]].box) > Area(l->groups[lanes[open]].box)))
                    open = i;
            if (open == 4) break;
            const u32 first = l->groups[lanes[open]].first;
            lanes[open] = first;
            lanes[n++] = first + 1;
        }
    }
    ISight::Wide4 w = {};
    w.lanes = n;
    for (u32 i = 0; i < 4; ++i) {
        for (u32 a = 0; a < 3; ++a) w.lo[a][i] = INFINITY, w.hi[a][i] = -INFINITY;
        if (i >= n) continue;
        const ISight::Group& c = l->groups[lanes[i]];
        for (u32 a = 0; a < 3; ++a) w.lo[a][i] = c.box[a], w.hi[a][i] = c.box[a + 3];
        w.count[i] = c.count;
        w.child[i] = c.count ? c.first : Widen(l, lanes[i]);
    }
    l->wide[at] = w;
    return at;
}

u32 NewGroup(SightLayer* l, u32* ids, u32 n, u32 leaf) {
    const u32 at = u32(l->groups.size());
    l->groups.push_back({});
    Group(l, ids, n, leaf, 0, at);
    return at;
}

}  // namespace

void SightBuildFlat(SightLayer* l) {
    l->nodes.clear();
    l->groups.clear();
    l->items.clear();
    l->order.clear();
    l->wide.clear();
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
        u32 offset, axis, index, depth, parent;
    };
    std::vector<Pending> todo;
    bool shared = false;
    auto nodeOf = [&](u32 offset, u32 axis, u32 depth, u32 parent) {
        auto [it, added] = nodeAt.emplace(u64(offset) << 1 | axis, u32(l->nodes.size()));
        if (added) {
            l->nodes.push_back({});
            todo.push_back({offset, axis, it->second, depth, parent});
        } else {
            shared = true;
        }
        return it->second;
    };
    nodeOf(0, 0, 0, ~0u);
    while (!todo.empty()) {
        Pending p = todo.back();
        todo.pop_back();
        l->depth = p.depth > l->depth ? p.depth : l->depth;
        const u8* stored = &l->tree[p.offset];
        const u32 first = u32(l->items.size());
        ISight::Node node = {};
        node.split = IPath::GetF(stored + 8);
        node.axis = p.axis;
        node.group = ~0u;
        node.parent = p.parent;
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
            o.node = p.index;
            l->items.push_back(o);
        }
        node.group = l->items.size() > first ? first : ~0u;  // the first item, for now
        for (u32 c = 0; c < 2; ++c) {
            u32 child = LeGet32(stored + 4 * c);
            node.child[c] = child ? nodeOf(child, p.axis ^ 1, p.depth + 1, p.index) : 0;
        }
        l->nodes[p.index] = node;
    }
    // Each node's own items in their groups (item ranges are node by node).
    std::vector<u32> ids;
    for (ISight::Node& node : l->nodes) {
        if (node.group == ~0u) continue;
        const u32 first = node.group;
        u32 end = first;
        while (end < l->items.size() && l->items[end].node == l->items[first].node) ++end;
        ids.resize(end - first);
        for (u32 i = 0; i < end - first; ++i) ids[i] = first + i;
        node.group = NewGroup(l, ids.data(), end - first, 4);
    }
    // And every item in one hierarchy, when each node has one way down.
    if (!shared && !l->items.empty()) {
        ids.resize(l->items.size());
        for (u32 i = 0; i < ids.size(); ++i) ids[i] = i;
        Widen(l, NewGroup(l, ids.data(), u32(ids.size()), 1));
    }
    // The boxes from the leaves up (nodes are numbered parents first).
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
    float f = radius != 0.0f                 ? Walk<true>(layer, start, end, mask, radius)
              : !layer->wide.empty()     ? Direct(layer, start, end, mask)
                                         : Walk<false>(layer, start, end, mask, 0.0f);
    *fraction = f;
    return f < 1.0f ? 1 : 0;
}
