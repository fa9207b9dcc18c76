// The sight layer's stream, validated once so the queries read nothing
// outside the stored geometry.
#include "engine/map/StApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

// Subtracting only after offset is known to lie within the buffer keeps the check from wrapping,
// however large the length is.
bool Fits(const std::vector<u8>& bytes, u64 offset, u64 length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// A hull set is a count followed by that many hull offsets, each measured from the start of the
// chunk; a set of two at offset 0 fills bytes 0 to 11. Each hull is flags, a plane count and 16
// bytes per plane.
bool HullSetValid(const std::vector<u8>& hulls, u32 offset) {
    if (!Fits(hulls, offset, 4)) return false;
    u32 k = LeGet32(&hulls[offset]);
    // Widened to 64 bits before multiplying, since a damaged count such as 0x40000000 times 4
    // would wrap to 0 in 32 bits and pass.
    if (!Fits(hulls, u64(offset) + 4, u64(k) * 4)) return false;
    for (u32 i = 0; i < k; ++i) {
        u32 hull = LeGet32(&hulls[offset + 4 + 4 * i]);
        if (!Fits(hulls, hull, 8)) return false;
        u32 n = LeGet32(&hulls[hull + 4]);
        if (!Fits(hulls, u64(hull) + 8, u64(n) * 16)) return false;
    }
    return true;
}

// Nodes within chunk 0, children after their parents, object indexes below
// the count, hull sets and hulls within chunk 2.
bool GeometryValid(const SightLayer* l) {
    // Objects are checked even when the tree is empty, because the import works out a world box
    // for each of them either way.
    for (u32 k = 0; k < l->objectCount; ++k)
        if (!HullSetValid(l->hulls, LeGet32(&l->objects[k * kSightObjectSize]))) return false;
    if (l->tree.empty()) return true;
    std::vector<u8> seen(l->tree.size(), 0);
    std::vector<u32> stack{0};
    while (!stack.empty()) {
        u32 node = stack.back();
        stack.pop_back();
        // A node shared by several parents is checked once, so heavy sharing can't multiply the
        // work. The index is in range because a child offset is compared with the tree size before
        // it is pushed.
        if (seen[node]) continue;
        seen[node] = 1;
        if (!Fits(l->tree, node, 16)) return false;
        const u8* p = &l->tree[node];
        u32 n = LeGet32(p + 12);
        if (!Fits(l->tree, u64(node) + 16, u64(n) * 4)) return false;
        for (u32 i = 0; i < n; ++i)
            if (LeGet32(p + 16 + 4 * i) >= l->objectCount) return false;
        for (u32 c = 0; c < 2; ++c) {
            u32 child = LeGet32(p + 4 * c);
            // Offset 0 is the root, which can't be a child, so it stands for "no child".
            if (!child) continue;
            // Children strictly after their parent rule out cycles, which the later walks down the
            // tree rely on to end.
            if (child <= node || child >= l->tree.size()) return false;
            stack.push_back(child);
        }
    }
    return true;
}

// The corners of a hull clipped by a large cube, from every triple of its
// planes; false when it has too many planes to enumerate or no corner.
constexpr float kFar = 1e6f;
// With the six cube planes this makes at most 22 planes, so 1540 triples, each tested against up
// to 22 planes.
constexpr u32 kMostPlanes = 16;

bool LocalBox(const u8* hull, float lo[3], float hi[3]) {
    u32 n = LeGet32(hull + 4);
    if (n > kMostPlanes) return false;
    float planes[kMostPlanes + 6][4];
    for (u32 k = 0; k < n; ++k)
        for (u32 i = 0; i < 4; ++i) planes[k][i] = IPath::GetF(hull + 8 + 16 * k + 4 * i);
    // A point is inside a plane when a*x + b*y + c*z + d <= 0, so the pair for x reads -x - kFar
    // <= 0 and x - kFar <= 0. An open hull thus still gets corners, and a hull without planes
    // yields the whole cube.
    for (u32 a = 0; a < 3; ++a) {
        float* lower = planes[n + 2 * a];
        float* upper = planes[n + 2 * a + 1];
        for (u32 i = 0; i < 3; ++i) lower[i] = upper[i] = 0.0f;
        lower[a] = -1.0f, lower[3] = -kFar;
        upper[a] = 1.0f, upper[3] = -kFar;
    }
    u32 m = n + 6;
    bool any = false;
    for (u32 i = 0; i < m; ++i)
        for (u32 j = i + 1; j < m; ++j)
            for (u32 k = j + 1; k < m; ++k) {
                const float *a = planes[i], *b = planes[j], *c = planes[k];
                double det = double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                             double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                             double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
                // Near-parallel planes have no usable common point; the negated comparison also
                // skips a NaN determinant.
                if (!(std::fabs(det) > 1e-9)) continue;
                // Solve a.p = -a3, b.p = -b3, c.p = -c3 by Cramer's rule.
                double r[3] = {-double(a[3]), -double(b[3]), -double(c[3])}, p[3];
                for (u32 col = 0; col < 3; ++col) {
                    double mtx[3][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
                    for (u32 row = 0; row < 3; ++row) mtx[row][col] = r[row];
                    double d = mtx[0][0] * (mtx[1][1] * mtx[2][2] - mtx[1][2] * mtx[2][1]) -
                               mtx[0][1] * (mtx[1][0] * mtx[2][2] - mtx[1][2] * mtx[2][0]) +
                               mtx[0][2] * (mtx[1][0] * mtx[2][1] - mtx[1][1] * mtx[2][0]);
                    p[col] = d / det;
                }
                bool inside = true;
                for (u32 q = 0; q < m && inside; ++q) {
                    double v = planes[q][0] * p[0] + planes[q][1] * p[1] + planes[q][2] * p[2] + planes[q][3];
                    // The slack grows with the plane's distance, so rounding doesn't reject a
                    // corner on its own planes: 0.002 at d = -1, 0.101 at d = -100.
                    inside = v <= 1e-3 * (1.0 + std::fabs(planes[q][3]));
                }
                if (!inside) continue;
                for (u32 e = 0; e < 3; ++e) {
                    float v = float(p[e]);
                    lo[e] = any ? std::fmin(lo[e], v) : v;
                    hi[e] = any ? std::fmax(hi[e], v) : v;
                }
                any = true;
            }
    return any;
}

// The object's world box: each hull's local box through the inverse of the
// world-to-local matrix.
bool WorldBox(const SightLayer* l, u32 k, float box[6]) {
    // An object record holds its hull set offset at byte 0, a 3x4 world-to-local matrix at 4 and
    // its prop id at 52.
    const u8* object = &l->objects[k * kSightObjectSize];
    double m[3][4];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) m[r][c] = IPath::GetF(object + 4 + 16 * r + 4 * c);
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A matrix that flattens space can't be inverted. On false the caller leaves cull at 0, and
    // the flat form then gives the object an unbounded box, so it is tested rather than missed.
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return false;
    double inv[3][3] = {{(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
                         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
                        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
                         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
                        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
                         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
    const u8* set = &l->hulls[LeGet32(object)];
    u32 hulls = LeGet32(set);
    bool any = false;
    for (u32 h = 0; h < hulls; ++h) {
        float lo[3], hi[3];
        // One hull without a box fails the whole object, since a box over the others would cull
        // hits on that hull.
        if (!LocalBox(&l->hulls[LeGet32(set + 4 + 4 * h)], lo, hi)) return false;
        for (u32 corner = 0; corner < 8; ++corner) {
            double local[3];
            // The bits of corner pick the side per axis: 5 is binary 101, so high x, low y, high
            // z. The translation comes off first because local = M * world + t.
            for (u32 e = 0; e < 3; ++e) local[e] = ((corner >> e) & 1 ? hi[e] : lo[e]) - m[e][3];
            for (u32 e = 0; e < 3; ++e) {
                float w = float(inv[e][0] * local[0] + inv[e][1] * local[1] + inv[e][2] * local[2]);
                box[e] = any ? std::fmin(box[e], w) : w;
                box[e + 3] = any ? std::fmax(box[e + 3], w) : w;
            }
            any = true;
        }
    }
    if (!any) return false;
    for (u32 e = 0; e < 3; ++e) {
        // A margin for the rounding of the boxes and the hull test's own.
        float margin = 0.01f + 1e-4f * (box[e + 3] - box[e]) + 1e-5f * std::fmax(std::fabs(box[e]), std::fabs(box[e + 3]));
        // For an axis running from 0 to 100 the margin is 0.01 + 0.01 + 0.001 = 0.021 on both
        // sides.
        box[e] -= margin;
        box[e + 3] += margin;
    }
    for (u32 e = 0; e < 6; ++e)
        if (!std::isfinite(box[e])) return false;
    return true;
}

// Moves at past the chunk it copies, so calls must follow the order of the chunks in the stream.
bool Body(const u8*& at, const u8* end, u32 id, std::vector<u8>* out) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &at, end, id, &size)) return false;
    out->assign(at, at + size);
    at += size;
    return true;
}

}  // namespace

// Null keys or rect leave the layer's defaults. The caller owns the result and releases it with
// SightDestroy.
SightLayer* SightCreate(const u32 keys[4], const float rect[4]) {
    SightLayer* l = new SightLayer;
    if (keys) std::memcpy(l->keys, keys, sizeof l->keys);
    if (rect) std::memcpy(l->rect, rect, sizeof l->rect);
    return l;
}

SightLayer* SightImport(const u32 keys[4], const float rect[4], u32 size, const u8* data) {
    KV_ASSERTM(data || !size, "SightImport: size without data");
    // Null data with size 0 passes the assertion and ends here with no layer.
    if (!data || size < 8 || LeGet32(data) != kSightMagic || LeGet32(data + 4) != kSightVersion) return nullptr;
    SightLayer* l = SightCreate(keys, rect);
    const u8* at = data + 8;
    const u8* end = data + size;
    u32 id = 0, endSize = 0;
    // The && chain reads tree, objects and hulls in stream order and stops at the first failure.
    // Broken framing gives null, whereas bad geometry inside sound chunks gives an empty layer.
    bool ok = Body(at, end, 0, &l->tree) && Body(at, end, 1, &l->objects) &&
              l->objects.size() % kSightObjectSize == 0 && Body(at, end, 2, &l->hulls) &&
              MsChunkNext(MAP_FORM_BLOATED, &at, end, &id, &endSize) && id == MS_CHUNK_END;
    if (!ok) {
        SightDestroy(l);
        return nullptr;
    }
    l->objectCount = u32(l->objects.size() / kSightObjectSize);
    if (!GeometryValid(l)) {
        LogPrintA(2, "Sight: the layer's geometry is damaged; line of sight passes through it");
        // Everything is emptied together, so the loops below do nothing and SightBuildFlat leaves
        // no nodes, which a query reports as no hit.
        l->tree.clear();
        l->objects.clear();
        l->hulls.clear();
        l->objectCount = 0;
    }
    for (u32 k = 0; k < l->objectCount; ++k) {
        s32 prop = s32(LeGet32(&l->objects[k * kSightObjectSize + 52]));
        if (prop != -1) l->propIndex.emplace(prop, k);
    }
    l->stamps.assign(l->objectCount, 0);
    // In state 0, hulls with flag bit 0 or 1 don't block; they need state 1 or 2 respectively.
    l->states.assign(l->objectCount, 0);
    l->boxes.assign(size_t(l->objectCount) * 6, 0.0f);
    l->cull.assign(l->objectCount, 0);
    for (u32 k = 0; k < l->objectCount; ++k) l->cull[k] = WorldBox(l, k, &l->boxes[size_t(k) * 6]) ? 1 : 0;
    // Must come last: it copies the boxes and cull flags set above and follows the stored offsets
    // without checking them again.
    SightBuildFlat(l);
    return l;
}

void SightDestroy(SightLayer* layer) {
    delete layer;
}

// Ids without an object, -1 included, are ignored. Queries read the state at each hull test, so a
// change needs no rebuild.
void SightSetObjectState(SightLayer* layer, s32 propId, u32 state) {
    KV_ASSERTM(layer, "SightSetObjectState: no layer");
    auto it = layer->propIndex.find(propId);
    if (it != layer->propIndex.end()) layer->states[it->second] = state;
}
