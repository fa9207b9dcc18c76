// Line-of-sight queries: the k-d tree is walked in place over the stored
// bytes; each object is transformed once per query (stamps).
#include "engine/map/StApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"

#include <cstring>
#include <utility>

namespace {

struct Seg {
    float a[3], b[3];
};

struct Query {
    SightLayer* l;
    const float* s;
    const float* e;
    u32 mask;
    float radius;
    float fraction;
};

// Whether the segment can touch the box at all.
bool Touches(const float* box, const float* s, const float* e) {
    float t0 = 0.0f, t1 = 1.0f;
    for (u32 a = 0; a < 3; ++a) {
        float lo = box[a], hi = box[a + 3], d = e[a] - s[a];
        if (d == 0.0f) {
            if (s[a] < lo || s[a] > hi) return false;
            continue;
        }
        float u = (lo - s[a]) / d, v = (hi - s[a]) / d;
        if (u > v) std::swap(u, v);
        t0 = u > t0 ? u : t0;
        t1 = v < t1 ? v : t1;
        if (t0 > t1) return false;
    }
    return true;
}

void ToLocal(const u8* m, const float* p, float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = IPath::GetF(m + 16 * i) * p[0] + IPath::GetF(m + 16 * i + 4) * p[1] + IPath::GetF(m + 16 * i + 8) * p[2] + IPath::GetF(m + 16 * i + 12);
}

void TestObjects(Query& q, const u8* node) {
    SightLayer* l = q.l;
    u32 n = LeGet32(node + 12);
    for (u32 i = 0; i < n; ++i) {
        u32 k = LeGet32(node + 16 + 4 * i);
        if (l->stamps[k] == l->counter) continue;
        l->stamps[k] = l->counter;
        // The segment test is a true clip, so a segment that misses the box
        // misses the hulls; the sphere test's hits are not bounded by the hulls.
        if (q.radius == 0.0f && l->cull[k] && !Touches(&l->boxes[size_t(k) * 6], q.s, q.e)) continue;
        const u8* object = &l->objects[k * kSightObjectSize];
        float ls[3], le[3];
        ToLocal(object + 4, q.s, ls);
        ToLocal(object + 4, q.e, le);
        u32 state = l->states[k];
        const u8* set = &l->hulls[LeGet32(object)];
        u32 hulls = LeGet32(set);
        for (u32 h = 0; h < hulls; ++h) {
            const u8* hull = &l->hulls[LeGet32(set + 4 + 4 * h)];
            u32 flags = LeGet32(hull), planes = LeGet32(hull + 4);
            if (!(flags & q.mask & 0xC) || ((flags & 1) && state != 1) || ((flags & 2) && state != 2)) continue;
            float p[64 * 4];
            std::vector<float> big;
            float* data = p;
            if (planes > 64) {
                big.resize(planes * 4);
                data = big.data();
            }
            for (u32 j = 0; j < planes * 4; ++j) data[j] = IPath::GetF(hull + 8 + 4 * j);
            float f = 1.0f;
            if (SightTestHull(data, planes, ls, le, q.radius, &f) && f < q.fraction) q.fraction = f;
        }
    }
}

}  // namespace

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
    if (layer->tree.empty()) return 0;
    ++layer->counter;
    Query q = {layer, start, end, mask ? mask : 8u, radius, 1.0f};
    struct Item {
        u32 node;
        Seg seg;
        u32 axis;
    };
    std::vector<Item> stack;
    Item root = {0, {}, 0};
    std::memcpy(root.seg.a, start, 12);
    std::memcpy(root.seg.b, end, 12);
    stack.push_back(root);
    const std::vector<u8>& tree = layer->tree;
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const u8* node = &tree[it.node];
        TestObjects(q, node);
        u32 low = LeGet32(node), high = LeGet32(node + 4);
        float w = IPath::GetF(node + 8);
        float u = it.seg.a[it.axis] - w, v = it.seg.b[it.axis] - w;
        u32 next = it.axis ^ 1;
        // A swept sphere keeps its whole segment and its radius all the way down.
        float r = radius > 0.0f ? radius : 0.0f;
        if (u > r && v > r) {
            if (high) stack.push_back({high, it.seg, next});
        } else if (u <= -r && v <= -r) {
            if (low) stack.push_back({low, it.seg, next});
        } else if (r > 0.0f) {
            if (low) stack.push_back({low, it.seg, next});
            if (high) stack.push_back({high, it.seg, next});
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
            if (low) stack.push_back({low, lowSeg, next});
            if (high) stack.push_back({high, highSeg, next});
        }
    }
    *fraction = q.fraction;
    return q.fraction < 1.0f ? 1 : 0;
}
