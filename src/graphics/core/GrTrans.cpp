/*
 * Keeps six matrix stacks, five public kinds plus a private one that holds the inverse of the
 * projection, and derives the camera view from them. Operations on the projection apply the
 * opposite step to the inverse stack, so unprojecting needs no general matrix inversion. The view,
 * with its frustum planes, corner points and depth, is built on first request from the current
 * view, projection and inverse matrices, then cached until a change drops it. Views are reference
 * counted, found by id, and go back to a pool when their last user lets go.
 */
#include "graphics/core/GrTrans.h"

#include <cmath>
#include <cstring>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrId.h"

// A snapshot of the camera: copies of the two matrices and the frustum data worked out from them,
// so a holder keeps consistent values after the stacks move on.
class GrView : public CIGrIdObject {
public:
    GrView() : CIGrIdObject(GR_ID_TRANSFORM) {}

    float depth = 0;
    GrMatrix matrices[2];  // V, P
    // Four sides, then the far plane; there is no near plane.
    GrPlane planes[5];
    // The unprojected origin first, which is the eye in a perspective view, then the four far
    // corners in world space.
    Vec3 points[5];
    TArray<GrPlane> clipPlanes{16};
    GrView* poolNext = nullptr;
};

namespace IGrTrans {

// Slots per stack. Multiplying takes a new slot each time, so a long run without a load or pop can
// use them up.
constexpr u32 kSlots = 96;
constexpr u32 kLevels = 30;
// Index of the private stack, one past the public kinds; it must stay in step with the projection
// stack.
constexpr u32 kInverse = 5;

// save[depth] is the slot that was current at the last push. Slots up to that one are protected;
// work since the push lives above it.
struct Stack {
    u32 save[kLevels];
    u32 depth;
    GrMatrix slots[kSlots];
    u32 current;
};

struct State {
    Stack stacks[6];
    GrView* cached = nullptr;
    GrView* pool = nullptr;
    u32 builds = 0;

    // Zeroing leaves depth, current and save[0] at 0, so only slot 0 needs a value. It stays the
    // identity, because loads, multiplies and in-place edits all write to slot 1 or above.
    State() {
        for (Stack& s : stacks) {
            std::memset(&s, 0, sizeof s);
            GrMatrixIdentity(&s.slots[0]);
        }
    }
};

State& S() {
    static State state;
    return state;
}

Stack& Get(u32 kind) {
    KV_ASSERT(kind < 6);
    return S().stacks[kind];
}

GrMatrix& Current(u32 kind) {
    Stack& s = Get(kind);
    return s.slots[s.current];
}

void DropView() {
    State& s = S();
    if (!s.cached) return;
    GrView* view = s.cached;
    // Cleared before the release, so the state no longer points at a view that may already be in
    // the pool.
    s.cached = nullptr;
    GrViewRelease(view);
}

void Changed(u32 kind) {
    // Kinds after GR_TRANS_VIEW do not feed the camera and leave the cached view alone.
    if (kind <= GR_TRANS_VIEW) DropView();
}

GrMatrix& LoadSlot(u32 kind) {
    Stack& s = Get(kind);
    // A load takes the slot just above the protected one and so discards whatever was multiplied
    // since the last push. With save[depth] at 4 and current at 9, the new matrix goes to slot 5.
    KV_ASSERT(s.save[s.depth] != kSlots - 1);
    s.current = s.save[s.depth] + 1;
    return s.slots[s.current];
}

// new = old x m
void Multiply(u32 kind, const GrMatrix& m) {
    Stack& s = Get(kind);
    // The product goes to the next slot and the old matrix stays below it, which is what lets a
    // push save an index instead of copying a matrix.
    KV_ASSERT(s.current != kSlots - 1);
    GrMatrixMultiply(&s.slots[s.current + 1], &s.slots[s.current], &m);
    ++s.current;
}

// new = m x old
void PreMultiply(u32 kind, const GrMatrix& m) {
    // Used for the inverse stack: the inverse of old x m is m^-1 x old^-1, so the step's inverse
    // goes on the left.
    Stack& s = Get(kind);
    KV_ASSERT(s.current != kSlots - 1);
    GrMatrixMultiply(&s.slots[s.current + 1], &m, &s.slots[s.current]);
    ++s.current;
}

// The current slot, copied first when it is the one the last push protects.
GrMatrix& Writable(u32 kind) {
    Stack& s = Get(kind);
    if (s.current == s.save[s.depth]) {
        KV_ASSERT(s.current != kSlots - 1);
        // Without the copy, an in-place edit would alter the matrix that the matching pop has to
        // bring back.
        s.slots[s.current + 1] = s.slots[s.current];
        ++s.current;
    }
    return s.slots[s.current];
}

void Push(u32 kind) {
    Stack& s = Get(kind);
    // Leaves room for 29 nested pushes, as level 0 is the base.
    KV_ASSERT(s.depth + 1 != kLevels);
    ++s.depth;
    s.save[s.depth] = s.current;
}

void Pop(u32 kind, u32 levels) {
    Stack& s = Get(kind);
    KV_ASSERT(levels > 0 && s.depth >= levels);
    s.depth -= levels;
    // Takes the slot saved by the outermost push being undone. Popping 2 levels from depth 3 gives
    // depth 1 and the slot in save[2].
    s.current = s.save[s.depth + 1];
}

void Recall(u32 kind, u32 levels) {
    Push(kind);
    Stack& s = Get(kind);
    KV_ASSERT(s.depth >= levels);
    s.depth -= levels;
    s.current = s.save[s.depth];
}

GrMatrix Rows(const float* values, u32 flags) {
    GrMatrix m;
    std::memcpy(m.m, values, sizeof m.m);
    m.flags = flags;
    return m;
}

GrMatrix Diagonal(float x, float y, float z, u32 flags) {
    const float v[12] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0};
    return Rows(v, flags);
}

u32 ScaleFlags(const Vec3& f) {
    // Returns 2 for nearly equal factors and 6 for uneven ones, by the squared differences y - z
    // and x - y. Factors (1, 1, 1.005) sum to 0.000025 and give 2; (1, 1, 1.02) give 0.0004 and so
    // 6.
    const float a = f.y - f.z, b = f.x - f.y;
    return a * a + b * b >= 0.0001f ? 6 : 2;
}

// Cheap inverse: transposed 3x3, translation -R^T t, divided by the squared
// length of the first column when scaled.
GrMatrix CheapInverse(const GrMatrix& m) {
    KV_ASSERT(!(m.flags & (GR_MATRIX_NONUNIFORM | GR_MATRIX_PROJECTIVE)));
    const float* a = m.m;
    float r[12] = {a[0], a[4], a[8], 0, a[1], a[5], a[9], 0, a[2], a[6], a[10], 0};
    for (u32 i = 0; i < 3; ++i)
        r[4 * i + 3] = -(r[4 * i] * a[3] + r[4 * i + 1] * a[7] + r[4 * i + 2] * a[11]);
    if (m.flags & GR_MATRIX_SCALE) {
        // One column is enough because the scale is uniform. For scale 2 and x offset 6, the
        // transposed 2 becomes 2 / 4 = 0.5 and the offset -(2 * 6) / 4 = -3, which undoes 2x + 6.
        const float k = 1 / (a[0] * a[0] + a[4] * a[4] + a[8] * a[8]);
        for (float& x : r) x *= k;
    }
    return Rows(r, m.flags);
}

Vec3 V3(const float* v) {
    return {v[0], v[1], v[2]};
}

struct Rect {
    float l, b, r, t;
};

Rect R4(const float* v) {
    return {v[0], v[1], v[2], v[3]};
}

void AssertPublic(u32 kind) {
    // Keeps callers off the inverse stack, which is only changed together with the projection.
    KV_ASSERT(kind < kInverse);
}

Vec3 Normalise(const Vec3& v) {
    const float length = std::sqrt(Vec3LengthSq(v));
    // The length must not be zero.
    return {v.x / length, v.y / length, v.z / length};
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Plane through Pi, Pj, Pk facing (Pk - Pj) x (Pi - Pj).
GrPlane PlaneOf(const Vec3& pi, const Vec3& pj, const Vec3& pk) {
    Vec3 n;
    Vec3Cross(n, Sub(pk, pj), Sub(pi, pj));
    Vec3NormalizeRsqrtFast(n, n);
    return {n.x, n.y, n.z, -Vec3Dot(pi, n)};
}

// Plane with normal a x b through the point c, using an exact square root where PlaneOf uses the
// fast approximation.
GrPlane PlaneExact(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 n;
    Vec3Cross(n, a, b);
    n = Normalise(n);
    return {n.x, n.y, n.z, -Vec3Dot(c, n)};
}

void BuildView(GrView* view) {
    const GrMatrix& v = Current(GR_TRANS_VIEW);
    const GrMatrix& p = Current(GR_TRANS_PROJECTION);
    const GrMatrix& q = Current(kInverse);
    view->matrices[0] = v;
    view->matrices[1] = p;
    KV_ASSERT(!(v.flags & GR_MATRIX_NONUNIFORM));
    // Goes from projected space to world space: first the inverse projection, then back through
    // the view.
    auto world = [&](const Vec3& u) {
        return GrMatrixInverseTransformPoint(&v, GrMatrixTransformPoint(&q, u));
    };
    const Vec3 unit[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    Vec3* pt = view->points;
    for (u32 i = 0; i < 5; ++i) pt[i] = world(unit[i]);
    // In perspective the side planes meet at pt[0], so two far corners and that point define each.
    // With identity matrices the normals point out of the frustum: a point inside gives negative
    // values for all five planes.
    if (!(p.flags & GR_MATRIX_ORTHOGRAPHIC)) {
        view->planes[0] = PlaneOf(pt[1], pt[4], pt[0]);
        view->planes[1] = PlaneOf(pt[2], pt[1], pt[0]);
        view->planes[2] = PlaneOf(pt[3], pt[2], pt[0]);
        view->planes[3] = PlaneOf(pt[4], pt[3], pt[0]);
        view->planes[4] = PlaneOf(pt[1], pt[2], pt[3]);
    } else {
        // Orthographic sides are parallel and share no apex, so each plane takes its third point
        // from the corners at depth 0.
        const Vec3 n0 = world({-1, -1, 0}), n1 = world({1, -1, 0}), n2 = world({1, 1, 0}),
                   n3 = world({-1, 1, 0});
        view->planes[0] = PlaneOf(pt[1], pt[4], n3);
        view->planes[1] = PlaneOf(pt[2], pt[1], n0);
        view->planes[2] = PlaneOf(pt[3], pt[2], n1);
        view->planes[3] = PlaneOf(pt[4], pt[3], n2);
        view->planes[4] = PlaneOf(pt[3], pt[4], pt[1]);
    }
    // Depth 1/1024 stands for the near end and 1 for the far end. A centred frustum with d = 1024
    // and an unscaled view runs from 1 to 1024, giving a depth of 1023.
    const Vec3 nearCentre = world({0, 0, 1.0f / 1024});
    const Vec3 farCentre = {(pt[1].x + pt[2].x + pt[3].x + pt[4].x) / 4,
                            (pt[1].y + pt[2].y + pt[3].y + pt[4].y) / 4,
                            (pt[1].z + pt[2].z + pt[3].z + pt[4].z) / 4};
    view->depth = std::sqrt(Vec3LengthSq(Sub(farCentre, nearCentre)));
}

// Scratch of the camera callback.
GrView* ViewOf(u32 viewId) {
    return static_cast<GrView*>(GrIdLookup(GR_ID_TRANSFORM, viewId));
}

}  // namespace IGrTrans

using namespace IGrTrans;

const GrMatrix* GrTransGetMatrix(u32 kind) {
    AssertPublic(kind);
    // Points into the stack itself, so later loads or in-place edits may change what the caller
    // sees; copy the matrix to keep it.
    return &Current(kind);
}

void GrTransLoad(u32 kind, const GrMatrix* matrix) {
    AssertPublic(kind);
    LoadSlot(kind) = *matrix;
}

void GrTransIdentity(u32 kind) {
    AssertPublic(kind);
    GrMatrixIdentity(&LoadSlot(kind));
    // The identity is its own inverse, so both stacks restart from the same matrix.
    if (kind == GR_TRANS_PROJECTION) GrMatrixIdentity(&LoadSlot(kInverse));
    Changed(kind);
}

void GrTransPush(u32 kind) {
    AssertPublic(kind);
    Push(kind);
    // Both stacks must have equal depth, or a later pop would pair a projection with the wrong
    // inverse.
    if (kind == GR_TRANS_PROJECTION) Push(kInverse);
    Changed(kind);
}

void GrTransPop(u32 kind, u32 levels) {
    AssertPublic(kind);
    Pop(kind, levels);
    if (kind == GR_TRANS_PROJECTION) Pop(kInverse, levels);
    Changed(kind);
}

void GrTransRecall(u32 kind, u32 levels) {
    AssertPublic(kind);
    Recall(kind, levels);
    if (kind == GR_TRANS_PROJECTION) Recall(kInverse, levels);
    Changed(kind);
}

// Replaces the pushed level with C^-1 x S, where C is the current matrix and S the one saved by
// the push. If C was built as S x M, the result is M^-1, the inverse of the work done since the
// push.
void GrTransPopInvert(u32 kind) {
    AssertPublic(kind);
    Stack& s = Get(kind);
    KV_ASSERT(s.depth > 0);
    // Copied before the pop, because the result is written to the slot just above the restored
    // one, where C itself may be.
    const GrMatrix c = s.slots[s.current];
    const GrMatrix saved = s.slots[s.save[s.depth]];
    GrMatrix inverse;
    if (kind == GR_TRANS_PROJECTION) {
        // The projection's inverse is already on its own stack, so nothing has to be inverted.
        inverse = Current(kInverse);
    } else if (!(c.flags & (GR_MATRIX_NONUNIFORM | GR_MATRIX_PROJECTIVE))) {
        inverse = CheapInverse(c);
    } else {
        inverse = c;
        GrMatrixInvert(&inverse);
    }
    Pop(kind, 1);
    Multiply(kind, inverse);  // C^-1 x S, S being current after the pop
    GrMatrix& result = Current(kind);
    // Multiply has claimed the next slot but stored the product in the other order; this
    // overwrites it with the order wanted.
    GrMatrixMultiply(&result, &inverse, &saved);
    if (kind == GR_TRANS_PROJECTION) {
        Stack& five = Get(kInverse);
        const GrMatrix saved5 = five.slots[five.save[five.depth]];
        Pop(kInverse, 1);
        KV_ASSERT(five.current != kSlots - 1);
        ++five.current;
        // The inverse of C^-1 x S is S^-1 x C, and saved5 is S^-1.
        GrMatrixMultiply(&five.slots[five.current], &saved5, &c);
    }
    Changed(kind);
}

// Each row is four floats, the last being the translation. The 3x3 part must be a pure rotation,
// since the matrix is flagged as one and its inverse is taken by transposing.
void GrTransMultRows(u32 kind, const float* row0, const float* row1, const float* row2) {
    AssertPublic(kind);
    GrMatrix m;
    std::memcpy(m.m, row0, 16);
    std::memcpy(m.m + 4, row1, 16);
    std::memcpy(m.m + 8, row2, 16);
    m.flags = GR_MATRIX_ROTATION;
    Multiply(kind, m);
    if (kind == GR_TRANS_PROJECTION) {
        GrMatrix inverse = m;
        // With no flags set, CheapInverse transposes and skips the division for scale.
        inverse.flags = 0;
        inverse = CheapInverse(inverse);
        inverse.flags = GR_MATRIX_ROTATION;
        PreMultiply(kInverse, inverse);
    }
    Changed(kind);
}

void GrTransRotate(u32 kind, const float* axisIn, float radians) {
    const Vec3 axis = V3(axisIn);
    AssertPublic(kind);
    const float x = axis.x, y = axis.y, z = axis.z;
    // The axis must already be of unit length, as it is not normalised here; the squared length
    // may be off by less than 0.02.
    KV_ASSERT(std::fabs(x * x + y * y + z * z - 1) < 0.02f);
    const float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    // Sign convention: with axis (0, 0, 1) and a quarter turn, c = 0 and s = 1, so (1, 0, 0) goes
    // to (0, -1, 0).
    const float v[12] = {c + x * x * t,     x * y * t + z * s, x * z * t - y * s, 0,
                         x * y * t - z * s, c + y * y * t,     y * z * t + x * s, 0,
                         x * z * t + y * s, y * z * t - x * s, c + z * z * t,     0};
    const GrMatrix m = Rows(v, GR_MATRIX_ROTATION);
    Multiply(kind, m);
    if (kind == GR_TRANS_PROJECTION) {
        // The inverse of a rotation is its transpose.
        const float w[12] = {v[0], v[4], v[8], 0, v[1], v[5], v[9], 0, v[2], v[6], v[10], 0};
        PreMultiply(kInverse, Rows(w, GR_MATRIX_ROTATION));
    }
    Changed(kind);
}

void GrTransScale(u32 kind, float factor) {
    AssertPublic(kind);
    KV_ASSERT(kind != GR_TRANS_VIEW);
    // Texture matrices may be mirrored or collapsed by zero or negative factors; the other kinds
    // may not.
    if (kind != GR_TRANS_TEXTURE) KV_ASSERT(factor > 0 && factor < 10000);
    Multiply(kind, Diagonal(factor, factor, factor, GR_MATRIX_SCALE));
    if (kind == GR_TRANS_PROJECTION) {
        KV_ASSERT(factor != 0);
        const float k = 1 / factor;
        PreMultiply(kInverse, Diagonal(k, k, k, GR_MATRIX_SCALE));
    }
    Changed(kind);
}

void GrTransScale3(u32 kind, const float* factors) {
    const Vec3 f = V3(factors);
    AssertPublic(kind);
    KV_ASSERT(kind != GR_TRANS_VIEW);
    if (kind != GR_TRANS_TEXTURE && kind != GR_TRANS_BUMP)
        KV_ASSERT(f.x > 0 && f.y > 0 && f.z > 0);
    const u32 flags = ScaleFlags(f);
    Multiply(kind, Diagonal(f.x, f.y, f.z, flags));
    if (kind == GR_TRANS_PROJECTION) {
        KV_ASSERT(f.x != 0 && f.y != 0 && f.z != 0);
        PreMultiply(kInverse, Diagonal(1 / f.x, 1 / f.y, 1 / f.z, flags));
    }
    Changed(kind);
}

void GrTransScaleTranslate(u32 kind, const float* factors, const float* offset) {
    const Vec3 f = V3(factors), t = V3(offset);
    AssertPublic(kind);
    KV_ASSERT(kind != GR_TRANS_VIEW);
    if (kind != GR_TRANS_TEXTURE) KV_ASSERT(f.x > 0 && f.y > 0 && f.z > 0);
    const u32 flags = ScaleFlags(f);
    const float v[12] = {f.x, 0, 0, t.x, 0, f.y, 0, t.y, 0, 0, f.z, t.z};
    Multiply(kind, Rows(v, flags));
    if (kind == GR_TRANS_PROJECTION) {
        KV_ASSERT(f.x != 0 && f.y != 0 && f.z != 0);
        // Solves y = f * x + t for x, giving y / f - t / f. With f = 2 and t = 6 that is a factor
        // of 0.5 and an offset of -3.
        const float w[12] = {1 / f.x, 0, 0, -t.x / f.x, 0, 1 / f.y, 0, -t.y / f.y,
                             0,       0, 1 / f.z, -t.z / f.z};
        PreMultiply(kInverse, Rows(w, flags));
    }
    Changed(kind);
}

void GrTransTranslate(u32 kind, const float* offsetIn) {
    const Vec3 offset = V3(offsetIn);
    AssertPublic(kind);
    // Edits in place, so repeated translations use at most one slot, unlike the multiplying
    // operations.
    GrMatrix& m = Writable(kind);
    GrMatrixTranslate(&m, &m, offset);
    if (kind == GR_TRANS_PROJECTION) {
        GrMatrix& five = Writable(kInverse);
        // Translating on the right of a matrix means translating by the negated offset on the left
        // of its inverse.
        GrMatrixPreTranslate(&five, &five, {-offset.x, -offset.y, -offset.z});
    }
    Changed(kind);
}

void GrTransStrip(u32 kind, u32 what) {
    AssertPublic(kind);
    GrMatrixStrip(&Writable(kind), what);
    if (kind == GR_TRANS_PROJECTION) GrMatrixStrip(&Writable(kInverse), what);
    Changed(kind);
}

void GrTransLookAt(u32 kind, const float* eyeIn, const float* targetIn, const float* upIn) {
    const Vec3 eye = V3(eyeIn), target = V3(targetIn), up = V3(upIn);
    AssertPublic(kind);
    KV_ASSERT(std::fabs(std::sqrt(Vec3LengthSq(up)) - 1) < 0.01f);
    // The target must differ from the eye and up must not be parallel to the line between them, or
    // a zero vector reaches Normalise.
    const Vec3 f = Normalise(Sub(target, eye));
    Vec3 r, u;
    Vec3Cross(r, up, f);
    r = Normalise(r);
    Vec3Cross(u, f, r);
    u = Normalise(u);
    const float v[12] = {r.x, r.y, r.z, -Vec3Dot(r, eye), u.x, u.y, u.z, -Vec3Dot(u, eye),
                         f.x, f.y, f.z, -Vec3Dot(f, eye)};
    Multiply(kind, Rows(v, GR_MATRIX_ROTATION));
    if (kind == GR_TRANS_PROJECTION) {
        // The transposed axes with the eye as translation: camera space origin goes back to the
        // eye.
        const float w[12] = {r.x, u.x, f.x, eye.x, r.y, u.y, f.y, eye.y, r.z, u.z, f.z, eye.z};
        PreMultiply(kInverse, Rows(w, GR_MATRIX_ROTATION));
    }
    Changed(kind);
}

void GrTransMultInverseView(u32 kind) {
    AssertPublic(kind);
    const GrMatrix view = Current(GR_TRANS_VIEW);
    Multiply(kind, CheapInverse(view));
    // The inverse of the view's inverse is the view itself.
    if (kind == GR_TRANS_PROJECTION) PreMultiply(kInverse, view);
    Changed(kind);
}

void GrTransMultFrustum(u32 kind, const float* rect, float d) {
    const Rect rc = R4(rect);
    AssertPublic(kind);
    KV_ASSERT(kind != GR_TRANS_VIEW);
    const float w = rc.r - rc.l, h = rc.t - rc.b;
    // Maps the rectangle at distance d to -1..1 at depth 1. The offset sits in the z column so
    // that it grows with depth. With l = -1, r = 3, d = 2: w = 4, ox = -0.25, and x = 3 at z = 2
    // gives 1.5 - 0.5 = 1.
    const float ox = -(rc.r + rc.l) / (w * d), oy = -(rc.t + rc.b) / (h * d);
    const float v[12] = {2 / w, 0, ox, 0, 0, 2 / h, oy, 0, 0, 0, 1 / d, 0};
    const u32 flags = (ox != 0 || oy != 0) ? 14 : 6;
    Multiply(kind, Rows(v, flags));
    if (kind == GR_TRANS_PROJECTION) {
        const float u[12] = {w / 2, 0, (rc.r + rc.l) / 2, 0, 0, h / 2, (rc.t + rc.b) / 2, 0,
                             0,     0, d,                 0};
        PreMultiply(kInverse, Rows(u, flags));
    }
    Changed(kind);
}

namespace {
// The rectangle a diagonal field of view spans at the distance, in the
// current device's aspect.
void FovRect(float fieldOfView, float distance, float* rect) {
    const u32 width = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH);
    const u32 height = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
    // A width or height of zero falls back to a square aspect.
    const float a = width && height ? float(width) / float(height) : 1;
    const float tangent = std::tan(fieldOfView / 2);
    KV_ASSERT(tangent != 0);
    // Half the diagonal is tangent * distance, split by the aspect. At 800 x 600 with tangent 0.5
    // and distance 10, the half diagonal 5 gives a half height of 3 and a half width of 4.
    const float h = tangent * distance / std::sqrt(a * a + 1);
    rect[0] = -a * h, rect[1] = -h, rect[2] = a * h, rect[3] = h;
}
}  // namespace

void GrTransMultPerspective(u32 kind, float fieldOfView, float depth) {
    float rect[4];
    FovRect(fieldOfView, depth, rect);
    GrTransMultFrustum(kind, rect, depth);
}

// Gives the orthographic box the same cross-section that the field of view has at this distance.
void GrTransOrthoFromFov(float fieldOfView, float distance) {
    float rect[4];
    FovRect(fieldOfView, distance, rect);
    GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, distance);
}

void GrTransMultOrthographic(u32 kind, const float* rect, float d) {
    const Rect rc = R4(rect);
    AssertPublic(kind);
    const float w = rc.r - rc.l, h = rc.t - rc.b;
    // The offset sits in the translation column, so unlike the frustum it does not vary with
    // depth. With l = 0 and r = 4, x / 2 - 1 takes 0 to -1 and 4 to 1.
    const float v[12] = {2 / w, 0, 0, -(rc.r + rc.l) / w, 0, 2 / h, 0, -(rc.t + rc.b) / h,
                         0,     0, 1 / d, 0};
    Multiply(kind, Rows(v, 22));
    if (kind == GR_TRANS_PROJECTION) {
        const float u[12] = {w / 2, 0, 0, (rc.r + rc.l) / 2, 0, h / 2, 0, (rc.t + rc.b) / 2,
                             0,     0, d, 0};
        PreMultiply(kInverse, Rows(u, 22));
    }
    Changed(kind);
}

void GrTransMultRectMap(u32 kind, const float* source, const GrRectMapping* mapping) {
    const Rect src = R4(source);
    const GrRectMapping& map = *mapping;
    AssertPublic(kind);
    KV_ASSERT(kind != GR_TRANS_VIEW);
    const Rect dst = R4(map.destination);
    const float sx = (dst.r - dst.l) / (src.r - src.l) * map.scaleX;
    const float sy = (dst.t - dst.b) / (src.t - src.b) * map.scaleY;
    // The offset is the shift between the two centres plus the caller's own. A source of -1..1 and
    // a destination of 0..1 at scale 1 give sx = 0.5 and ox = 0.5, so -1 goes to 0 and 1 to 1.
    const float ox = ((dst.l + dst.r) - (src.l + src.r)) / 2 + map.offsetX;
    const float oy = ((dst.b + dst.t) - (src.b + src.t)) / 2 + map.offsetY;
    u32 flags = (sx == 1 && sy == 1) ? 0 : sx == sy ? 2 : 6;
    GrMatrix m, inverse;
    // In the projective form the offset is multiplied by z, so a later division by z leaves it
    // whole.
    if (map.projective) {
        if (ox != 0 || oy != 0) flags |= GR_MATRIX_PROJECTIVE;
        const float v[12] = {sx, 0, ox, 0, 0, sy, oy, 0, 0, 0, 1, 0};
        const float w[12] = {1 / sx, 0, -ox / sx, 0, 0, 1 / sy, -oy / sy, 0, 0, 0, 1, 0};
        m = Rows(v, flags);
        inverse = Rows(w, flags);
    } else {
        const float v[12] = {sx, 0, 0, ox, 0, sy, 0, oy, 0, 0, 1, 0};
        const float w[12] = {1 / sx, 0, 0, -ox / sx, 0, 1 / sy, 0, -oy / sy, 0, 0, 1, 0};
        m = Rows(v, flags);
        inverse = Rows(w, flags);
    }
    Multiply(kind, m);
    if (kind == GR_TRANS_PROJECTION) PreMultiply(kInverse, inverse);
    Changed(kind);
}

void GrTransTransformPoints(u32 kind, u32 inverse, u32 count, float* pointsIn) {
    Vec3* points = reinterpret_cast<Vec3*>(pointsIn);
    AssertPublic(kind);
    // An inverse projection is read from its own stack; the other kinds go backwards through their
    // forward matrix. Points are replaced in place.
    const GrMatrix& m = Current(inverse && kind == GR_TRANS_PROJECTION ? kInverse : kind);
    for (u32 i = 0; i < count; ++i)
        points[i] = inverse && kind != GR_TRANS_PROJECTION
                        ? GrMatrixInverseTransformPoint(&m, points[i])
                        : GrMatrixTransformPoint(&m, points[i]);
}

void GrTransTransformVectors(u32 kind, u32 inverse, u32 count, float* vectorsIn) {
    Vec3* vectors = reinterpret_cast<Vec3*>(vectorsIn);
    AssertPublic(kind);
    if (inverse && kind != GR_TRANS_PROJECTION) {
        GrMatrix m = Current(kind);
        // With the translation cleared in the copy, the inverse point transform acts on
        // directions.
        m.m[3] = m.m[7] = m.m[11] = 0;
        for (u32 i = 0; i < count; ++i) vectors[i] = GrMatrixInverseTransformPoint(&m, vectors[i]);
        return;
    }
    const GrMatrix& m = Current(inverse ? kInverse : kind);
    for (u32 i = 0; i < count; ++i) vectors[i] = GrMatrixTransformVector(&m, vectors[i]);
}

void GrTransProjectPoints(u32 count, float* vectors) {
    float p[16];
    GrMatrixToProjection4x4(p, &Current(GR_TRANS_PROJECTION));
    for (u32 i = 0; i < count; ++i) {
        float* v = vectors + 4 * size_t(i);
        // Collected apart, because each result needs all four inputs before they are overwritten.
        float out[4];
        for (u32 c = 0; c < 4; ++c)
            out[c] = v[0] * p[c] + v[1] * p[4 + c] + v[2] * p[8 + c] + v[3] * p[12 + c];
        std::memcpy(v, out, sizeof out);
    }
}

void GrTransScreenToWorld(float* out, u32 far, float x, float y) {
    // x and y are scaled by the same depth as z to undo the division by depth. With a perspective
    // projection the near and far results thus lie on one line through the eye.
    const float e = far ? 1 : 1.0f / 1024;
    const Vec3 q = GrMatrixTransformPoint(&Current(kInverse), {x * e, y * e, e});
    const Vec3 p = GrMatrixInverseTransformPoint(&Current(GR_TRANS_VIEW), q);
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

void GrTransScreenToRay(float* out, float x, float y) {
    Vec3 d = GrMatrixTransformVector(&Current(kInverse), {x, y, 1});
    GrMatrix view = Current(GR_TRANS_VIEW);
    // Only the rotation and scale of the view matter to a direction.
    view.m[3] = view.m[7] = view.m[11] = 0;
    d = GrMatrixInverseTransformPoint(&view, d);
    Vec3NormalizeRsqrtFast(d, d);
    out[0] = d.x, out[1] = d.y, out[2] = d.z;
}

void GrTransGetProjectionScale(float* out) {
    const float* m = Current(GR_TRANS_PROJECTION).m;
    // For a centred frustum this is half the width over the distance: width 8 at distance 10 gives
    // (1 / 10) / (2 / 8) = 0.4.
    out[0] = m[10] / m[0];
    out[1] = m[10] / m[5];
}

// Returns the cached view without adding a reference. A caller that keeps it past the next matrix
// change must call GrViewAddRef.
GrView* GrViewGetCurrent() {
    State& s = S();
    if (s.cached) return s.cached;
    GrView* view = s.pool;
    if (view) {
        s.pool = view->poolNext;
        view->poolNext = nullptr;
        // A pooled view still holds one reference, which passes to the cache here; its id was
        // given up, so it registers for a new one.
        KV_ASSERT(view->RefCount() == 1);
        KV_ASSERT(view->Id() == kGrIdNone && view->IdType() == GR_ID_RELEASED);
        view->Reregister(GR_ID_TRANSFORM);
    } else {
        view = new GrView;
        view->AddRef();
    }
    BuildView(view);
    ++s.builds;
    s.cached = view;
    return view;
}

void GrViewAddRef(GrView* view) {
    view->AddRef();
}

void GrViewRelease(GrView* view) {
    KV_ASSERT(view->RefCount() != 0);
    if (view->RefCount() > 1) {
        view->Release();
        return;
    }
    // The last reference is kept, not dropped: the view loses its id and clip planes and waits in
    // the pool with a count of 1.
    GrIdObjectRelease(view);
    view->clipPlanes.SetCount(0);
    State& s = S();
    view->poolNext = s.pool;
    s.pool = view;
}

u32 GrViewGetId(const GrView* view) {
    return view->Id();
}

u32 GrViewGetRefCount(const GrView* view) {
    return view->RefCount();
}

GrView* GrViewFromId(u32 viewId) {
    return ViewOf(viewId);
}

const GrMatrix* GrTransformGetMatrices(GrView* view) {
    return view->matrices;
}

// Stores five planes for each quad of four corners on the current view. Set them after the
// matrices, as a view built later starts without clip planes; a count of zero clears them.
void GrTransSetClipQuads(u32 count, const float* pointsIn) {
    const Vec3* points = reinterpret_cast<const Vec3*>(pointsIn);
    GrView* view = GrViewGetCurrent();
    const Vec3 eye = GrMatrixInverseTransformPoint(&view->matrices[0], {0, 0, 0});
    view->clipPlanes.SetCount(5 * count);
    for (u32 quad = 0; quad < count; ++quad) {
        const Vec3* q = points + 4 * size_t(quad);
        GrPlane* out = &view->clipPlanes[5 * quad];
        GrPlane plane = PlaneExact(Sub(q[2], q[1]), Sub(q[0], q[1]), q[0]);
        bool flipped = false;
        // Turns the quad's plane so that the eye is on its positive side, whichever way the
        // corners wind.
        if (plane.nx * (eye.x - q[0].x) + plane.ny * (eye.y - q[0].y) +
                plane.nz * (eye.z - q[0].z) <
            0) {
            plane = {-plane.nx, -plane.ny, -plane.nz, -plane.d};
            flipped = true;
        }
        out[0] = plane;
        for (u32 c = 0; c < 4; ++c) {
            const Vec3& a = q[c];
            const Vec3& b = q[(c + 1) % 4];
            // Plane through the eye and one edge, flipped along with the face. For corners (±1,
            // ±1, 1) and the eye at the origin, (0, 0, 2) behind the quad is negative for all five
            // planes.
            GrPlane edge = PlaneExact(Sub(b, a), Sub(eye, a), eye);
            if (flipped) edge = {-edge.nx, -edge.ny, -edge.nz, -edge.d};
            out[1 + c] = edge;
        }
    }
}

void GrViewGetFrustum(GrView* view, const GrPlane** outPlanes, const Vec3** outPoints) {
    *outPlanes = view->planes;
    *outPoints = view->points;
}

// The pointers lead into the view, so they hold only while the caller keeps it and its clip quads
// are not set again.
void GrViewGetCullData(GrView* view, u32* outId, const GrPlane** outPlanes, float* outDepth,
                       u32* outClipCount, const GrPlane** outClipPlanes) {
    *outId = view->Id();
    *outPlanes = view->planes;
    *outDepth = view->depth;
    *outClipCount = view->clipPlanes.Count();
    *outClipPlanes = view->clipPlanes.Ptr();
}

void GrViewPoolDrain() {
    // Must come first: if the cache holds the last reference, this moves that view into the pool
    // for the loop to release. Views still held elsewhere return to the pool later.
    DropView();
    State& s = S();
    while (GrView* view = s.pool) {
        s.pool = view->poolNext;
        KV_ASSERT(view->Id() == kGrIdNone && view->IdType() == GR_ID_RELEASED &&
                  view->RefCount() == 1);
        view->Release();
    }
}

u32 GrViewBuildCount() {
    return S().builds;
}

// The id must belong to a registered view, because the lookup result is used directly.
void DdiTransformGetCamera(u32 viewId, float* outView, float* outProjection, float* outEye) {
    GrView* view = ViewOf(viewId);
    const GrMatrix& v = view->matrices[0];
    const GrMatrix& p = view->matrices[1];
    const Vec3 eye = GrMatrixInverseTransformPoint(&v, {0, 0, 0});
    outEye[0] = eye.x;
    outEye[1] = eye.y;
    outEye[2] = eye.z;
    GrMatrixTo4x4(outView, &v);
    // An orthographic matrix converts as an ordinary transform; a perspective one needs the
    // projection form of the 4x4.
    if (p.flags & GR_MATRIX_ORTHOGRAPHIC)
        GrMatrixTo4x4(outProjection, &p);
    else
        GrMatrixToProjection4x4(outProjection, &p);
}
