/*
 * Builds bounding volumes that pair a box with a sphere about the same centre, and tests them
 * against boxes, cones, rays and a view frustum. Plane normals point outwards, so a positive
 * distance means outside. For culling, a volume is first prepared from the view's planes; the
 * sphere then settles the clear cases cheaply, and the box's nearest corner is tried just for
 * planes it may lie wholly beyond. The four-at-once test makes the same plane decisions but hands
 * back as undecided the bounds that need corners or occluders, which the single test can finish.
 */
#include "graphics/core/GrBound.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <xmmintrin.h>
#endif

#include "base/rtl/EdAssert.h"

namespace IGrBound {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The root is taken in place; a sum of zero skips it and is returned as it is.
float Length(float x, float y, float z) {
    float s = x * x + y * y + z * z;
    if (s > 0) MathSqrtFast(s);
    return s;
}

// The radius is half the box's diagonal, so the sphere reaches the corners: halves (1, 2, 2) give
// about 3.
void FromCentreHalf(GrBounds* b, float cx, float cy, float cz, float hx, float hy, float hz) {
    b->x = cx;
    b->y = cy;
    b->z = cz;
    b->hx = hx;
    b->hy = hy;
    b->hz = hz;
    b->radius = Length(hx, hy, hz);
}

// A box that sticks out of its sphere by more than the square root's error.
bool Inconsistent(const GrBounds* b) {
    // All three halves must exceed radius + 1, so in effect the smallest one decides. That is the
    // half the cull tests compare with the radius.
    return b->radius + 1 < b->hx && b->radius + 1 < b->hy && b->radius + 1 < b->hz;
}

float Dot(const GrPlane& p, float x, float y, float z) {
    return p.nx * x + p.ny * y + p.nz * z + p.d;
}

}  // namespace IGrBound

using namespace IGrBound;

void GrBoundsClear(GrBounds* bounds) {
    std::memset(bounds, 0, sizeof *bounds);
}

void GrBoundsFromBox(GrBounds* bounds, const Vec3& min, const Vec3& max) {
    FromCentreHalf(bounds, (min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2,
                   (max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2);
    KV_ASSERT(!Inconsistent(bounds));
}

// Two passes: the first finds the box, the second the point farthest from its centre. The sphere
// is therefore often tighter than one around the box: (1, 0, 0), (-1, 0, 0), (0, 1, 0) and (0, -1,
// 0) give halves (1, 1, 0) but radius 1, not 1.41, and the box's corners lie outside the sphere.
// No points give cleared bounds.
void GrBoundsFromPoints(GrBounds* bounds, u32 count, const void* firstPoint, u32 stride) {
    if (!count) {
        GrBoundsClear(bounds);
        return;
    }
    const u8* p = static_cast<const u8*>(firstPoint);
    float lo[3], hi[3];
    std::memcpy(lo, p, 12);
    std::memcpy(hi, p, 12);
    for (u32 i = 1; i < count; ++i) {
        float v[3];
        // Copied bytewise, so neither the first point nor the stride has to be aligned for floats.
        std::memcpy(v, p + size_t(i) * stride, 12);
        for (u32 k = 0; k < 3; ++k) {
            if (v[k] < lo[k]) lo[k] = v[k];
            if (v[k] > hi[k]) hi[k] = v[k];
        }
    }
    const float c[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    float farthest = 0;
    for (u32 i = 0; i < count; ++i) {
        float v[3];
        std::memcpy(v, p + size_t(i) * stride, 12);
        const float dx = v[0] - c[0], dy = v[1] - c[1], dz = v[2] - c[2];
        const float d = dx * dx + dy * dy + dz * dz;
        if (d > farthest) farthest = d;
    }
    bounds->x = c[0];
    bounds->y = c[1];
    bounds->z = c[2];
    bounds->hx = hi[0] - c[0];
    bounds->hy = hi[1] - c[1];
    bounds->hz = hi[2] - c[2];
    if (farthest > 0) MathSqrtFast(farthest);
    bounds->radius = farthest;
    KV_ASSERT(!Inconsistent(bounds));
}

// Encloses the box around the spheres, so even a single sphere grows: radius 1 gives halves (1, 1,
// 1) and a radius of about 1.73. At least one sphere is needed, as the limits start at infinity.
void GrBoundsFromSpheres(GrBounds* bounds, u32 count, const GrSphere* spheres) {
    KV_ASSERT(count >= 1);
    float lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    for (u32 i = 0; i < count; ++i) {
        const GrSphere& s = spheres[i];
        const float c[3] = {s.x, s.y, s.z};
        for (u32 k = 0; k < 3; ++k) {
            if (c[k] - s.radius < lo[k]) lo[k] = c[k] - s.radius;
            if (c[k] + s.radius > hi[k]) hi[k] = c[k] + s.radius;
        }
    }
    FromCentreHalf(bounds, (lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2,
                   (hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2);
    // Unlike the other builders, which assert, this one falls back to cleared bounds.
    if (Inconsistent(bounds)) GrBoundsClear(bounds);
}

// Uses the box alone, not the sphere. The shared interval must have a length on each axis, so
// boxes that merely touch do not overlap, and bounds with a zero half extent, cleared ones
// included, overlap nothing.
u32 GrBoundsOverlapBox(const GrBounds* b, const Vec3& min, const Vec3& max) {
    const float lo[3] = {b->x - b->hx, b->y - b->hy, b->z - b->hz};
    const float hi[3] = {b->x + b->hx, b->y + b->hy, b->z + b->hz};
    const float omin[3] = {min.x, min.y, min.z}, omax[3] = {max.x, max.y, max.z};
    for (u32 k = 0; k < 3; ++k) {
        const float low = lo[k] > omin[k] ? lo[k] : omin[k];
        const float high = hi[k] < omax[k] ? hi[k] : omax[k];
        if (!(low < high)) return 0;
    }
    return 1;
}

namespace IGrBound {
// The sphere centre relative to the ray: axial distance t (0 behind the
// origin) and the remaining offset d.
float Project(const GrSphere* s, const Vec3& origin, const Vec3& axis, Vec3* d) {
    *d = {s->x - origin.x, s->y - origin.y, s->z - origin.z};
    // The axis must have unit length, or t is no distance and the remainder is not at right angles
    // to it. At or behind the origin d keeps the whole offset, so callers then measure straight to
    // the origin.
    float t = Vec3Dot(*d, axis);
    if (t > 0) {
        d->x -= axis.x * t;
        d->y -= axis.y * t;
        d->z -= axis.z * t;
    } else {
        t = 0;
    }
    return t;
}
}  // namespace IGrBound

// The spread is the cone's radius per unit of distance along the axis. With spread 0.5, a sphere
// of radius 1 whose centre lies 10 along the axis passes up to 6 away from it. Behind the apex t
// is 0, so it passes only if it reaches the apex.
u32 GrSphereInCone(const GrSphere* sphere, const Vec3& apex, const Vec3& axis, float spread) {
    Vec3 d;
    const float t = Project(sphere, apex, axis, &d);
    return t * spread + sphere->radius >= std::sqrt(Vec3LengthSq(d));
}

// Returns the distance to where the ray enters the sphere, or infinity on a miss. A centre 10
// ahead and 3 to the side with radius 5 gives 10 - 4 = 6. An origin inside the sphere gives 0; a
// sphere wholly behind it is a miss.
float GrSphereRayDistance(const GrSphere* sphere, const Vec3& origin, const Vec3& direction) {
    Vec3 d;
    const float t = Project(sphere, origin, direction, &d);
    const float r2 = sphere->radius * sphere->radius;
    const float d2 = Vec3LengthSq(d);
    if (d2 > r2) return kInfinity;
    const float distance = t - std::sqrt(r2 - d2);
    return distance > 0 ? distance : 0;
}

namespace IGrBound {
// One pair of facing planes: 0 when the sphere is outside either, else the
// crossing bit of the plane whose side the centre is on when the box may
// reach past it.
inline u32 CullPair(const GrPlane* view, u32 pair, float cx, float cy, float cz, float r, float m,
                    bool* outside) {
    const float s = Dot(view[pair], cx, cy, cz);
    if (s > r) return *outside = true, 0;
    if (-r <= s) return s > m ? 1u << pair : 0;
    const float o = Dot(view[pair + 2], cx, cy, cz);
    if (o > r) return *outside = true, 0;
    return o > m ? 1u << (pair + 2) : 0;
}
}  // namespace IGrBound

namespace IGrBound {
// The four side planes' tests of a centre: bit i set when plane i gives it a
// distance above r (beyond), at or above -r (within), above m (past).
struct SideBits {
    u32 beyond, within, past;
};

[[gnu::always_inline]] inline SideBits SideTests(const GrCullVolume* v, float cx, float cy,
                                                 float cz, float r, float m) {
#ifdef __SSE2__
    // All four at once, each lane summed in Dot's order.
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(v->sides[0]), _mm_set1_ps(cx)),
                              _mm_mul_ps(_mm_load_ps(v->sides[1]), _mm_set1_ps(cy))),
                   _mm_mul_ps(_mm_load_ps(v->sides[2]), _mm_set1_ps(cz))),
        _mm_load_ps(v->sides[3]));
    // With the operands swapped, these are s > r, s >= -r and s > m, the same tests as in the
    // scalar branch below; lane i becomes bit i.
    return {u32(_mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(r), s))),
            u32(_mm_movemask_ps(_mm_cmple_ps(_mm_set1_ps(-r), s))),
            u32(_mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(m), s)))};
#else
    SideBits bits = {};
    for (u32 i = 0; i < 4; ++i) {
        const float s = Dot(v->view[i], cx, cy, cz);
        bits.beyond |= u32(s > r) << i;
        bits.within |= u32(-r <= s) << i;
        bits.past |= u32(s > m) << i;
    }
    return bits;
#endif
}
}  // namespace IGrBound

namespace IGrBound {
// What the single test reads of a prepared volume.
void PrepareSingle(GrCullVolume* volume, const GrPlane* view, float farDistance,
                   u32 occluderCount, const GrPlane* occluders) {
    // Turned from one plane per row to one component per row, so that SideTests can load the same
    // component of all four planes at once.
    for (u32 i = 0; i < 4; ++i) {
        volume->sides[0][i] = view[i].nx;
        volume->sides[1][i] = view[i].ny;
        volume->sides[2][i] = view[i].nz;
        volume->sides[3][i] = view[i].d;
    }
    // Only the pointers are kept: the view planes and occluders must outlive the volume and stay
    // unchanged while it is in use.
    volume->view = view;
    volume->farDistance = farDistance;
    volume->occluderCount = occluderCount;
    volume->occluders = occluders;
}
}  // namespace IGrBound

void GrBoundsCullPrepare(GrCullVolume* volume, const GrPlane* view, float farDistance,
                         u32 occluderCount, const GrPlane* occluders) {
    PrepareSingle(volume, view, farDistance, occluderCount, occluders);
    // Each component is repeated across four lanes, so that one plane can be tested against four
    // bounds. Only GrBoundsCullTestFour needs this part.
    for (u32 p = 0; p < 5; ++p)
        for (u32 lane = 0; lane < 4; ++lane) {
            volume->splat[p][0][lane] = view[p].nx;
            volume->splat[p][1][lane] = view[p].ny;
            volume->splat[p][2][lane] = view[p].nz;
            volume->splat[p][3][lane] = view[p].d;
        }
}

u32 GrBoundsCullTest(const GrBounds* b, const GrPlane* view, float farDistance,
                     u32 occluderCount, const GrPlane* occluders, float* outDepth) {
    // Left without the splat planes, which the single test does not read; this volume would not do
    // for GrBoundsCullTestFour.
    GrCullVolume volume;
    PrepareSingle(&volume, view, farDistance, occluderCount, occluders);
    return GrBoundsCullTestPrepared(&volume, b, outDepth);
}

// Returns 0 when the bounds are culled, leaving outDepth unwritten, and 1 with a depth otherwise.
// Tests run from cheap to dear: sphere against planes, box corners, then occluders.
u32 GrBoundsCullTestPrepared(const GrCullVolume* volume, const GrBounds* b, float* outDepth) {
    const GrPlane* view = volume->view;
    const float farDistance = volume->farDistance;
    const float r = b->radius;
    // For a unit normal the box reaches at least its smallest half extent towards the plane. A
    // centre no farther out than m thus has its nearest corner on or inside the plane, and the
    // corner test can be skipped.
    float m = b->hx;
    if (b->hy < m) m = b->hy;
    if (b->hz < m) m = b->hz;
    KV_ASSERT(m <= r);
    const float cx = b->x, cy = b->y, cz = b->z;

    const float s4 = Dot(view[4], cx, cy, cz);
    // The sphere lies wholly beyond plane 4, or wholly more than farDistance behind it.
    if (s4 > r || s4 < -farDistance - r) return 0;
    // Planes 0 and 1 first; where the centre lies far behind one, its facing
    // plane (2 or 3) decides instead.
    const SideBits side = SideTests(volume, cx, cy, cz, r, m);
    // Bit 0 or 1 of within missing selects plane 2 or 3. With the centre far behind plane 0 only,
    // ~within & 3 is 1 and facing is 4, which is plane 2's bit.
    const u32 facing = (~side.within & 3) << 2;
    if ((side.beyond & 3) || (side.beyond & facing)) return 0;
    u32 crossing = (s4 > m ? 0x10 : 0) | (side.past & side.within & 3) | (side.past & facing);
    // Only a plane the box may reach past needs its nearest corner tested.
    while (crossing) {
        const GrPlane& p = view[std::countr_zero(crossing)];
        // Drops the lowest set bit: 0x12 tests plane 1, then leaves 0x10 for plane 4.
        crossing &= crossing - 1;
        // Moves against the normal on each axis to reach the corner deepest inside. If even that
        // one is outside, the whole box is.
        const float x = cx + (p.nx > 0 ? -b->hx : b->hx);
        const float y = cy + (p.ny > 0 ? -b->hy : b->hy);
        const float z = cz + (p.nz > 0 ? -b->hz : b->hz);
        if (Dot(p, x, y, z) > 0) return 0;
    }
    // Each occluder is a group of five planes. The bounds are hidden only when the sphere lies
    // fully on the inner side of all five; a sphere poking through one plane stays visible.
    for (u32 g = 0; g < volume->occluderCount; ++g) {
        const GrPlane* group = volume->occluders + 5 * size_t(g);
        u32 behind = 0;
        while (behind < 5 && Dot(group[behind], cx, cy, cz) <= -r) ++behind;
        if (behind == 5) return 0;
    }
    *outDepth = (s4 + farDistance - r) * 0.9990234375f / farDistance + 0.0009765625f;
    return 1;
}

namespace IGrBound {
#ifdef __SSE2__
// Plane p's distances of four centres, each lane summed in Dot's order.
[[gnu::always_inline]] inline __m128 Distances(const GrCullVolume* v, u32 p, __m128 x, __m128 y,
                                               __m128 z) {
    const float(*n)[4] = v->splat[p];
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_load_ps(n[0])),
                                            _mm_mul_ps(y, _mm_load_ps(n[1]))),
                                 _mm_mul_ps(z, _mm_load_ps(n[2]))),
                      _mm_load_ps(n[3]));
}
#endif
}  // namespace IGrBound

// Sorts up to four bounds by lane bit: visible ones are finished, undecided ones need
// GrBoundsCullTestPrepared, and those with neither bit are culled.
void GrBoundsCullTestFour(const GrCullVolume* v, const GrBounds* first, size_t stride, u32 count,
                          GrCullFour* out) {
    KV_ASSERT(count >= 1 && count <= 4);
    const u32 lanes = (1u << count) - 1;
#ifdef __SSE2__
    // Lanes past count repeat the first bounds; their bits are dropped.
    const char* at = reinterpret_cast<const char*>(first);
    const char* b1 = at + (count > 1 ? stride : 0);
    const char* b2 = at + (count > 2 ? 2 * stride : 0);
    const char* b3 = at + (count > 3 ? 3 * stride : 0);
    // {x, y, z, r} and {r, hx, hy, hz} of each, turned into one vector per field.
    constexpr size_t kHalf = offsetof(GrBounds, radius);
    // Two overlapping loads of four floats cover the seven fields, reading the radius twice, so
    // neither runs past hz. This relies on GrBounds keeping the order x, y, z, radius, hx, hy, hz
    // without gaps.
    __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(at));
    __m128 y = _mm_loadu_ps(reinterpret_cast<const float*>(b1));
    __m128 z = _mm_loadu_ps(reinterpret_cast<const float*>(b2));
    __m128 r = _mm_loadu_ps(reinterpret_cast<const float*>(b3));
    // Until here each variable holds the start of one bounds; from here on it holds the field it
    // is named after, one lane per bounds.
    _MM_TRANSPOSE4_PS(x, y, z, r);
    __m128 radius = _mm_loadu_ps(reinterpret_cast<const float*>(at + kHalf));
    __m128 hx = _mm_loadu_ps(reinterpret_cast<const float*>(b1 + kHalf));
    __m128 hy = _mm_loadu_ps(reinterpret_cast<const float*>(b2 + kHalf));
    __m128 hz = _mm_loadu_ps(reinterpret_cast<const float*>(b3 + kHalf));
    _MM_TRANSPOSE4_PS(radius, hx, hy, hz);
    (void)radius;
    // m = hx, lowered to hy and then hz where they are smaller.
    const __m128 m = _mm_min_ps(hz, _mm_min_ps(hy, hx));
    // Flipping the sign bit negates a float.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 negR = _mm_xor_ps(r, sign);
    const __m128 far = _mm_set1_ps(v->farDistance);

    const __m128 s4 = Distances(v, 4, x, y, z);
    __m128 reject = _mm_or_ps(_mm_cmplt_ps(r, s4),
                              _mm_cmplt_ps(s4, _mm_sub_ps(_mm_xor_ps(far, sign), r)));
    __m128 crossing = _mm_cmplt_ps(m, s4);
    // Planes 0 and 1; 2 and 3 count where the centre lies far behind 0 or 1.
    const __m128 s0 = Distances(v, 0, x, y, z), s1 = Distances(v, 1, x, y, z);
    const __m128 within0 = _mm_cmple_ps(negR, s0), within1 = _mm_cmple_ps(negR, s1);
    reject = _mm_or_ps(reject, _mm_or_ps(_mm_cmplt_ps(r, s0), _mm_cmplt_ps(r, s1)));
    crossing = _mm_or_ps(crossing, _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(m, s0), within0),
                                             _mm_and_ps(_mm_cmplt_ps(m, s1), within1)));
    // Planes 2 and 3 are worked out for every lane, and the inverted within masks then keep just
    // the lanes where the single test would have asked them.
    const __m128 s2 = Distances(v, 2, x, y, z), s3 = Distances(v, 3, x, y, z);
    reject = _mm_or_ps(reject, _mm_or_ps(_mm_andnot_ps(within0, _mm_cmplt_ps(r, s2)),
                                         _mm_andnot_ps(within1, _mm_cmplt_ps(r, s3))));
    crossing = _mm_or_ps(crossing, _mm_or_ps(_mm_andnot_ps(within0, _mm_cmplt_ps(m, s2)),
                                             _mm_andnot_ps(within1, _mm_cmplt_ps(m, s3))));
    // Maps the sphere's nearest point from 0..farDistance to 1/1024..1: farDistance 1000, s4 =
    // -490 and radius 10 give 500 and a depth of about 0.5005. A sphere reaching back past
    // distance 0 falls below 1/1024, as nothing is clamped.
    const __m128 depth = _mm_add_ps(
        _mm_div_ps(_mm_mul_ps(_mm_sub_ps(_mm_add_ps(s4, far), r), _mm_set1_ps(0.9990234375f)),
                   far),
        _mm_set1_ps(0.0009765625f));
    // Written for all four lanes, so a depth means something only where the lane is not culled.
    // The store needs depth aligned to 16 bytes.
    _mm_store_ps(out->depth, depth);
    // Occluders and boxes wider than their spheres are left to the single test.
    const u32 inconsistent = ~u32(_mm_movemask_ps(_mm_cmple_ps(m, r))) & lanes;
    const u32 passed = ~u32(_mm_movemask_ps(reject)) & lanes;
    // With occluders every lane that passed is left open. Without them, passed 1101 and crossing
    // 0110 (binary) give open 0100, so lanes 0 and 3 are visible, lane 2 is undecided and lane 1
    // is culled.
    const u32 open = v->occluderCount ? passed : u32(_mm_movemask_ps(crossing)) & passed;
    out->visible = passed & ~open & ~inconsistent;
    out->undecided = open | inconsistent;
#else
    (void)first, (void)stride;
    // Without SSE each lane goes to the single test, and the depths stay unwritten.
    out->visible = 0;
    out->undecided = lanes;
#endif
}
