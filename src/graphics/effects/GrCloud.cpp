/*
 * Simulates and draws clouds of particles. GrCloudUpdate first moves, ages and collides the living
 * particles, then lets the flagged emitters add new ones along the path they travelled, and last
 * sets the bounds. OutputVertices turns the same list into camera-facing triangles or quads, or
 * into flat quads, sorting it back to front on request. Colour and size curves are sampled into
 * tables addressed by one age index, so the two must agree in length when sizes vary. An emitter's
 * transform should be set before the first update, since that also fixes where its path begins.
 */
#include "graphics/effects/GrCloud.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/RtlMath.h"
#include "graphics/core/GrDyn.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace {

using namespace IGrEffect;

constexpr float kInf = std::numeric_limits<float>::infinity();

Vec3 Row(const GrMatrix& m, u32 r) { return {m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
Vec3 Translation(const GrMatrix& m) { return {m.m[3], m.m[7], m.m[11]}; }

using Range = GrEffectRange;

float Rand01() { return float(EffectRand()) / 32767.0f; }

// Halves go to the even neighbour; negative and NaN give 0, huge values saturate.
u32 RoundIndex(float x) {
    if (!(x > 0)) return 0;
    if (x >= 4e9f) return 0xFFFFFFFFu;
    return u32(std::nearbyint(x));
}

struct Particle {
    Vec3 position;
    Vec3 velocity;
    Vec3 acceleration;
    float age;
    float life;
    u32 variant;
};

// accumulator is the time in hand towards the next particle. previousPosition and previousVelocity
// hold the state at the end of the last emitting frame, where the next path starts. model is a
// counted reference, released with the emitter.
struct Emitter {
    u32 shape;
    float accumulator;
    float interval;
    Range shapeRange;
    Vec3 baseVelocity;
    Range inherit, radial, random, mass;
    Vec3 previousPosition{0, 0, 0};
    Vec3 previousVelocity{0, 0, 0};
    GrModel* model = nullptr;
    u32 partCount = 0;
    GrMatrix transform;
};

// The plane a x + b y + c z + d = 0, its front where the sum is positive. Bouncing takes (a, b, c)
// as a unit vector; nothing here normalises it. damping is the fraction of velocity lost at a hit.
struct Collider {
    float a, b, c, d;
    u32 mode;
    float damping;
};

struct Frames {
    u32 columns, rows, firstCell, count;
    float rate;
    std::vector<float> uv;  // 4 (u, v) corners per frame
};

// The layout must match GR_FVF_POSITION | GR_FVF_NORMAL, because ConvertFvf writes straight into
// an array of these.
struct PositionNormal {
    Vec3 position;
    Vec3 normal;
};

// Vertices of the model part a surface emitter draws from; shared, game thread only.
TArray<PositionNormal> g_surface(10);
std::vector<GrCloudDepth> g_depths;
std::vector<Particle> g_sorted;

class CIGrCloud final : public CIGrGeometry {
public:
    explicit CIGrCloud(u32 matrixIndex) : CIGrGeometry(matrixIndex) {}
    ~CIGrCloud() override {
        for (Emitter& e : m_emitters)
            if (e.model) e.model->Release();
    }

    GrFvf GetFormat() override { return kGrEffectFormat; }
    u32 GetIndexCount() override { return (m_flags & GR_CLOUD_QUADS) ? 6 * Count() : 0; }
    u32 GetVertexCount() override { return ((m_flags & GR_CLOUD_QUADS) ? 4 : 3) * Count(); }
    u32 OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount, u16* indices,
                       const GrMatrix* matrix, const GrMatrix* camera, u32* outTransformed,
                       u32 drawFlags) override;

    u32 Count() const { return u32(m_particles.size()); }
    u32 Update(float dt, u32 flagCount, const u32* flags);
    void Emit(Emitter& e, float dt);
    // Moves particles first..last by dt, the last first, so that a removed
    // particle's slot receives one already moved.
    void Move(u32 first, float dt);
    // False means the particle must be removed. oldVelocity is a copy because a hit on one plane
    // changes it for the planes after it.
    bool Collide(Particle& p, const Vec3& oldPosition, Vec3 oldVelocity, float dt) const;
    void Extend(const Vec3& p) {
        m_lo = {std::min(m_lo.x, p.x), std::min(m_lo.y, p.y), std::min(m_lo.z, p.z)};
        m_hi = {std::max(m_hi.x, p.x), std::max(m_hi.y, p.y), std::max(m_hi.z, p.z)};
    }
    void SampleCurves();
    void LoadSurface(const Emitter& e);
    // Nearest table entry for the age: at 10 keys per second an age of 0.26 gives 3. The clamp
    // covers ages past the end and needs m_colors to hold at least one entry.
    u32 AgeIndex(const Particle& p) const {
        const u32 i = RoundIndex(m_keysPerSecond * p.age);
        return std::min<u32>(i, u32(m_colors.size()) - 1);
    }

    u32 m_updated = 0;
    Vec3 m_force{0, 0, 0};
    Vec3 m_acceleration{0, 0, 0};
    float m_drag = 0;
    Range m_life;
    u32 m_flags = 0;
    bool m_hasFrames = false;
    Frames m_frames;
    std::vector<Emitter> m_emitters;
    std::vector<Particle> m_particles;
    std::vector<Collider> m_colliders;
    std::vector<u32> m_colors{0xFFFFFFFF};
    std::vector<float> m_sizes;
    // The size of each particle while m_sizes is empty; with a size curve, the largest key, which
    // pads the bounds.
    float m_size = 0;
    float m_keysPerSecond = 0;
    // The curves as given, sampled again at the table length.
    std::vector<float> m_colorTimes, m_sizeTimes, m_sizeKeys;
    std::vector<u32> m_colorKeys;
    Vec3 m_lo{0, 0, 0}, m_hi{0, 0, 0};
};

CIGrCloud* FromHandle(HGrCloud handle) {
    KV_ASSERT(handle != nullptr);
    CIGrCloud* cloud = dynamic_cast<CIGrCloud*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, handle));
    KV_ASSERT(cloud != nullptr);
    return cloud;
}

void CIGrCloud::Move(u32 first, float dt) {
    for (u32 i = Count(); i-- > first;) {
        Particle& p = m_particles[i];
        p.age += dt;
        bool alive = !(p.age > p.life);
        if (alive) {
            const Vec3 oldPosition = p.position, oldVelocity = p.velocity;
            // The position advances by the mean of the old and new velocity. With velocity 2,
            // acceleration -4, no drag and dt 0.5, dv is -2, the particle moves 0.5 and ends with
            // velocity 0.
            const Vec3 dv = Mul(Sub(p.acceleration, Mul(p.velocity, m_drag)), dt);
            p.position = Add(p.position, Mul(Add(p.velocity, Mul(dv, 0.5f)), dt));
            p.velocity = Add(p.velocity, dv);
            if (!m_colliders.empty()) alive = Collide(p, oldPosition, oldVelocity, dt);
        }
        if (!alive) {
            // Order is not kept: the last particle fills the hole. When p is itself the last one,
            // it is copied onto itself and popped.
            p = m_particles.back();
            m_particles.pop_back();
            continue;
        }
        Extend(p.position);
    }
}

bool CIGrCloud::Collide(Particle& p, const Vec3& oldPosition, Vec3 oldVelocity, float dt) const {
    for (const Collider& c : m_colliders) {
        const Vec3 n = {c.a, c.b, c.c};
        const float s = Dot(n, p.position) + c.d;
        const float sOld = Dot(n, oldPosition) + c.d;
        // Only a crossing from the front counts. A particle that starts the step on or behind the
        // plane passes freely.
        if (!(s <= 0 && sOld > 0)) continue;
        if (c.mode == GR_CLOUD_KILL) return false;
        // Fraction of the step before contact: distances 3 and -1 give 0.75. sOld is above 0 and s
        // is not, so the divisor is positive.
        const float l = sOld / (sOld - s);
        p.position = Add(oldPosition, Mul(Sub(p.position, oldPosition), l));
        p.velocity = Add(oldVelocity, Mul(Sub(p.velocity, oldVelocity), l));
        if (Dot(n, Add(p.position, p.velocity)) + c.d > 0) {
            p.velocity = Sub(p.velocity, Mul(n, Dot(n, p.velocity)));
            oldVelocity = Sub(oldVelocity, Mul(n, Dot(n, oldVelocity)));
            p.acceleration = Sub(p.acceleration, Mul(n, Dot(n, p.acceleration)));
        }
        if (c.mode == GR_CLOUD_BOUNCE) {
            // Mirrors the velocity at the plane: with normal (0, 1, 0), (3, -4, 0) becomes (3, 4,
            // 0).
            p.velocity = Sub(p.velocity, Mul(n, 2 * Dot(n, p.velocity)));
            oldVelocity = Sub(oldVelocity, Mul(n, 2 * Dot(n, oldVelocity)));
        } else if (c.mode == GR_CLOUD_STICK) {
            p.velocity = oldVelocity = p.acceleration = {0, 0, 0};
        }
        p.velocity = Sub(p.velocity, Mul(p.velocity, c.damping));
        oldVelocity = Sub(oldVelocity, Mul(oldVelocity, c.damping));
        // The rest of the step is spent at the new velocity; with l = 0.75 that is a quarter of
        // dt.
        p.position = Add(p.position, Mul(p.velocity, (1 - l) * dt));
    }
    return true;
}

void CIGrCloud::LoadSurface(const Emitter& e) {
    // Cleared first, so that each early return leaves the list empty and the emitter falls back to
    // its own path.
    g_surface.SetCount(0);
    if (!e.model || !e.partCount) return;
    const u32 part = EffectRand() % e.partCount;
    // partCount comes from the caller and is not compared with the model when it is set, so the
    // drawn part is checked here.
    if (part >= e.model->parts.size()) {
        LOG_KEYED(2, "GrCloud: emitter part %u of a model of %u parts\n", part,
                  u32(e.model->parts.size()));
        return;
    }
    u32 matrixCount;
    const GrMatrix* matrices = GrModelGetPartMatrices(e.model, part, &matrixCount);
    CIGrGeometry* g = GrModelGetPartGeometry(e.model, part);
    if (g->IdType() != GR_ID_GEOSET_DATA_A) return;
    u32 count, format;
    const void* data;
    GrGeosetGetVertexData(GrGeosetGetDataId(static_cast<CIGrGeoset*>(g)), &count, &data,
                          &format);
    g_surface.SetCount(count);
    // Skinned vertices take their own matrix of the part's palette.
    if (count)
        ConvertFvf(g_surface.Ptr(), 0, GR_FVF_POSITION | GR_FVF_NORMAL, data, format, count,
                   matrices, 1);
}

void CIGrCloud::Emit(Emitter& e, float dt) {
    if (e.accumulator + dt < e.interval) {
        e.accumulator += dt;
        return;
    }
    const Vec3 position = Translation(e.transform);
    const Vec3 velocity = Mul(Sub(position, e.previousPosition), 1 / dt);
    if (e.shape == GR_CLOUD_SURFACE) LoadSurface(e);
    // Coefficients of a cubic in t from the previous position to the present one, leaving with the
    // previous velocity and arriving with the present one, so a turning emitter lays a curve and
    // not a chain of straight pieces. It gives c0 at t = 0 and position at t = 1.
    const Vec3 c0 = e.previousPosition, c1 = Mul(e.previousVelocity, dt);
    const Vec3 t1 = Mul(velocity, dt);
    const Vec3 c2 = Sub(Sub(Sub(Mul(position, 3), Mul(c1, 2)), t1), Mul(c0, 3));
    const Vec3 c3 = Add(Add(Sub(Mul(c0, 2), Mul(position, 2)), c1), t1);
    const float maxLife = m_life.min + m_life.span;
    e.accumulator += dt;
    // Particles born longer ago than the longest life would be dead already. Whole intervals are
    // removed so that the rhythm holds: with a life of 2, an interval of 0.5 and 5.1 in hand, 6
    // intervals go and 2.1 remains.
    if (e.accumulator > maxLife)
        e.accumulator -= std::nearbyint((e.accumulator - maxLife) / e.interval) * e.interval;
    const Vec3 X = Row(e.transform, 0), Y = Row(e.transform, 1);
    u32 emitted = 0;
    while (e.accumulator >= e.interval) {
        // Past the cap (16-bit indices) the rest of the frame's particles are
        // dropped in one go: a tiny interval must not spin.
        if (emitted == kGrCloudMaxParticles || Count() >= kGrCloudMaxParticles) {
            // Drops whole intervals and keeps the remainder, so later particles stay on the same
            // beat.
            e.accumulator = std::fmod(e.accumulator, e.interval);
            break;
        }
        ++emitted;
        e.accumulator -= e.interval;
        // What is left in the accumulator is the particle's age at the end of the frame, and t is
        // its birth as a fraction of the frame. With dt 0.1 and 0.025 left, t is 0.75.
        const float t = (dt - e.accumulator) / dt;
        Particle p;
        p.position = Add(Add(c0, Mul(c1, t)), Add(Mul(c2, t * t), Mul(c3, t * t * t)));
        Vec3 r = {0, 0, 0};
        switch (e.shape) {
        case GR_CLOUD_RING:
            if (!e.shapeRange.Zero()) {
                const float angle = float(EffectRand()) * 2 * kPi / 32767.0f;
                const float k = GrEffectRangeValue(e.shapeRange);
                r = Add(Mul(X, k * std::cos(angle)), Mul(Y, k * std::sin(angle)));
            }
            break;
        case GR_CLOUD_LINE:
            if (!e.shapeRange.Zero()) r = Mul(X, GrEffectRangeValue(e.shapeRange));
            break;
        case GR_CLOUD_SURFACE:
            if (g_surface.Count()) {
                const PositionNormal& v = g_surface[EffectRand() % g_surface.Count()];
                p.position = v.position;
                if (!e.shapeRange.Zero()) {
                    r = GrEffectRandomVector(e.shapeRange);
                    if (Dot(r, v.normal) < 0) r = Mul(r, -1);
                }
            }
            break;
        case GR_CLOUD_RECTANGLE:
            if (!e.shapeRange.Zero()) {
                const float a = 2 * (Rand01() - 0.5f), b = 2 * (Rand01() - 0.5f);
                // The largest value of the range is the half width along X and the smallest the
                // half height along Y: with unit axes, a range of 1 to 4 fills 8 by 2.
                r = Add(Mul(X, a * (e.shapeRange.min + e.shapeRange.span)),
                        Mul(Y, b * e.shapeRange.min));
            }
            break;
        default:  // sphere
            if (!e.shapeRange.Zero()) r = GrEffectRandomVector(e.shapeRange);
            break;
        }
        p.position = Add(p.position, r);
        p.velocity = e.baseVelocity;
        if (!e.inherit.Zero()) {
            const Vec3 tangent = Add(Add(c1, Mul(c2, 2 * t)), Mul(c3, 3 * t * t));
            p.velocity = Add(p.velocity, Mul(tangent, GrEffectRangeValue(e.inherit) / dt));
        }
        // r is the offset and not a unit vector, so particles born farther out leave faster: an
        // offset of length 2 and a value of 3 add a speed of 6.
        if (!e.radial.Zero()) p.velocity = Add(p.velocity, Mul(r, GrEffectRangeValue(e.radial)));
        if (!e.random.Zero()) p.velocity = Add(p.velocity, GrEffectRandomVector(e.random));
        p.acceleration = Add(Mul(m_force, 1 / GrEffectRangeValue(e.mass)), m_acceleration);
        p.age = 0;
        p.life = GrEffectRangeValue(m_life);
        p.variant = EffectRand() & 15;
        m_particles.push_back(p);
        // Moves just the new particle over the time since its birth. It may die of age or hit a
        // killing plane at once and be gone from the list after this.
        Move(Count() - 1, e.accumulator);
    }
    e.previousPosition = position;
    e.previousVelocity = velocity;
}

u32 CIGrCloud::Update(float dt, u32 flagCount, const u32* flags) {
    if (dt == 0) return Count() != 0;
    m_updated = 1;
    if (Count()) {
        m_lo = m_hi = m_particles[0].position;
    } else {
        // Inverted bounds: the first Extend replaces them. If no particle comes they stay
        // infinite, fail the test below and the bounds are cleared.
        m_lo = {kInf, kInf, kInf};
        m_hi = {-kInf, -kInf, -kInf};
    }
    // The old particles move before emission, because Emit already carries each new one to the end
    // of the frame.
    Move(0, dt);
    const u32 n = std::min<u32>(flagCount, u32(m_emitters.size()));
    for (u32 i = n; i-- > 0;)
        if (flags[i]) Emit(m_emitters[i], dt);
    const auto inside = [](const Vec3& v) {
        return std::fabs(v.x) < 1e6f && std::fabs(v.y) < 1e6f && std::fabs(v.z) < 1e6f;
    };
    if (inside(m_lo) && inside(m_hi)) {
        // The farthest point drawn from a particle's centre is the triangle's tip, at 1.5 times
        // the size.
        const float w = 1.5f * m_size;
        SetBounds(Sub(m_lo, {w, w, w}), Add(m_hi, {w, w, w}));
    } else {
        ClearBounds();
    }
    return Count() != 0;
}

void CIGrCloud::SampleCurves() {
    const float maxLife = m_life.min + m_life.span;
    const u32 k = GrEffectCurveLength(maxLife, 256);
    // The k entries span the ages from 0 to the longest life: 61 entries over 2 s give 30 keys per
    // second, and entry 30 stands for an age of 1 s.
    m_keysPerSecond = float(k - 1) / maxLife;
    const auto age = [&](u32 i) { return i ? float(i) / m_keysPerSecond : 0.0f; };
    if (!m_colorKeys.empty()) {
        m_colors.resize(k);
        for (u32 i = 0; i < k; ++i)
            m_colors[i] = GrEffectSampleColor(u32(m_colorKeys.size()), m_colorTimes.data(),
                                              m_colorKeys.data(), age(i));
    }
    if (!m_sizeKeys.empty()) {
        m_sizes.resize(k);
        for (u32 i = 0; i < k; ++i)
            m_sizes[i] = GrEffectSampleValue(u32(m_sizeKeys.size()), m_sizeTimes.data(),
                                             m_sizeKeys.data(), age(i));
    }
}

}  // namespace

u32 CIGrCloud::OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount,
                              u16* indices, const GrMatrix* matrix, const GrMatrix* camera,
                              u32* outTransformed, u32 drawFlags) {
    KV_ASSERT(format == kGrEffectFormat);
    KV_ASSERT(vertexCount == GetVertexCount() && indexCount == GetIndexCount());
    *outTransformed = 1;
    const GrMatrix& m = *matrix;
    const GrMatrix& cam = *camera;
    const u32 n = Count();
    if (drawFlags & kGrDrawSortBackToFront) {
        // The camera's view axis in particle space.
        const Vec3 axis = Row(cam, 2);
        // The axis times the transposed 3 x 3 part of m, so that Dot(w, p) is the depth of the
        // transformed point. The translation is left out: it adds the same amount to each key and
        // cannot change the order.
        const Vec3 w = {m.m[0] * axis.x + m.m[4] * axis.y + m.m[8] * axis.z,
                        m.m[1] * axis.x + m.m[5] * axis.y + m.m[9] * axis.z,
                        m.m[2] * axis.x + m.m[6] * axis.y + m.m[10] * axis.z};
        g_depths.resize(n);
        for (u32 i = 0; i < n; ++i) g_depths[i] = {Dot(w, m_particles[i].position), i};
        GrCloudSortDepths(g_depths.data(), n);
        g_sorted.resize(n);
        for (u32 i = 0; i < n; ++i) g_sorted[i] = m_particles[g_depths[i].index];
        m_particles.swap(g_sorted);
    }
    const float s = std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]);
    Vec3 r0 = Row(cam, 0), r1 = Row(cam, 1);
    if (cam.flags & GR_MATRIX_SCALE) {
        KV_ASSERT(!(cam.flags & GR_MATRIX_NONUNIFORM));
        // A camera scale of 2 makes its rows 2 long; k = 1/4 shortens them to 0.5, so the camera's
        // own scale brings the particle back to full size.
        const float k = 1 / (cam.m[0] * cam.m[0] + cam.m[4] * cam.m[4] + cam.m[8] * cam.m[8]);
        r0 = Mul(r0, k);
        r1 = Mul(r1, k);
    }
    GrEffectVertex* v = static_cast<GrEffectVertex*>(vertices);
    static const float kCornerUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    Vec3 corners[4] = {Mul(Sub(r1, r0), s / 2), Mul(Add(r0, r1), s / 2), Mul(Sub(r0, r1), s / 2),
                       Mul(Add(r0, r1), -s / 2)};
    for (u32 i = 0; i < n; ++i) {
        const Particle& p = m_particles[i];
        const u32 at = AgeIndex(p);
        u32 color = m_colors[at];
        if (drawFlags & kGrDrawHalfColor) color = GrEffectHalveColor(color);
        const float size = m_sizes.empty() ? m_size : m_sizes[std::min<u32>(at, u32(m_sizes.size()) - 1)];
        const Vec3 c = GrMatrixTransformPoint(&m, p.position);
        if (!(m_flags & GR_CLOUD_QUADS)) {
            const float k = size * s;
            // The triangle encloses the square a quad would cover, and texture coordinates 0 to 1
            // fall on that square. Half a size above the centre the triangle is exactly one size
            // wide, just enough for the two upper corners.
            const Vec3 a = Add(c, Mul(r1, 1.5f * k));
            const Vec3 b = Add(c, Mul(Sub(r0, Mul(r1, 0.5f)), k));
            const Vec3 d = Add(c, Mul(Add(r0, Mul(r1, 0.5f)), -k));
            *v++ = {a.x, a.y, a.z, color, 0.5f, -1};
            *v++ = {b.x, b.y, b.z, color, 1.5f, 1};
            *v++ = {d.x, d.y, d.z, color, -0.5f, 1};
            continue;
        }
        if (m_flags & GR_CLOUD_FLAT) {
            // Sixteen steps of 22.5 degrees, so 4 steps make the quarter turn between corners. The
            // mask also handles variant - 4 wrapping below 0: variant 1 gives step 13.
            const auto t = [&](u32 k) {
                const float angle = float(k & 15) * (kPi / 8);
                return Vec3{0.5f * s * std::cos(angle), -0.5f * s * std::sin(angle), 0};
            };
            corners[0] = t(p.variant);
            corners[1] = t(p.variant + 4);
            corners[2] = t(p.variant + 8);
            corners[3] = t(p.variant - 4);
        }
        const float* uv = kCornerUv;
        if (m_hasFrames) {
            const u32 frame = u32((u64(RoundIndex(m_frames.rate * p.age)) + m_frames.firstCell) %
                                  m_frames.count);
            uv = &m_frames.uv[8 * frame];
        }
        for (u32 j = 0; j < 4; ++j) {
            const Vec3 q = Add(c, Mul(corners[j], size));
            *v++ = {q.x, q.y, q.z, color, uv[2 * j], uv[2 * j + 1]};
        }
        const u16 b = u16(4 * i);
        for (u16 k : {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)}) *indices++ = k;
    }
    KV_ASSERT(v == static_cast<GrEffectVertex*>(vertices) + vertexCount);
    return 1;
}

// Sorts in place by falling key, with quicksort on an explicit stack and insertion for runs of 16
// or fewer. Equal keys may change order.
void GrCloudSortDepths(GrCloudDepth* a, u32 count) {
    if (count < 2) return;
    struct Span {
        s32 lo, hi;
    };
    // The smaller part is taken first, so the span in hand at least halves with each push; a count
    // that fits s32 cannot fill 64 entries.
    Span stack[64];
    u32 top = 0;
    s32 lo = 0, hi = s32(count) - 1;
    for (;;) {
        while (hi - lo >= 16) {
            const float pivot = a[lo + (hi - lo) / 2].key;
            s32 i = lo, j = hi;
            while (i <= j) {
                while (a[i].key > pivot) ++i;
                while (a[j].key < pivot) --j;
                if (i <= j) std::swap(a[i++], a[j--]);
            }
            // The larger part waits on the stack; the smaller goes first.
            if (j - lo < hi - i) {
                stack[top++] = {i, hi};
                hi = j;
            } else {
                stack[top++] = {lo, j};
                lo = i;
            }
        }
        // Short runs by insertion.
        for (s32 i = lo + 1; i <= hi; ++i) {
            const GrCloudDepth x = a[i];
            s32 j = i - 1;
            while (j >= lo && a[j].key < x.key) {
                a[j + 1] = a[j];
                --j;
            }
            a[j + 1] = x;
        }
        if (!top) break;
        --top;
        lo = stack[top].lo;
        hi = stack[top].hi;
    }
}

HGrCloud GrCloudCreate(u32 matrixIndex, const float* force, float size, const float* acceleration,
                       float drag, float lifeMin, float lifeMax, u32 flags) {
    KV_ASSERT(PropIsInteractive());
    const float life[2] = {lifeMin, lifeMax};
    Range range;
    // The negated test also refuses NaN. SampleCurves divides by the longest life, so it must be
    // above 0.
    if (!(lifeMin > 0) || !GrEffectMakeRange(life, &range)) {
        LogPrintA(2, "GrCloud: a life of %g to %g seconds is refused\n", double(lifeMin),
                  double(lifeMax));
        return nullptr;
    }
    CIGrCloud* c = new CIGrCloud(matrixIndex);
    c->m_force = {force[0], force[1], force[2]};
    c->m_acceleration = {acceleration[0], acceleration[1], acceleration[2]};
    c->m_size = size;
    c->m_drag = drag;
    c->m_life = range;
    // Flat drawing is a branch of the quad path in OutputVertices, so it needs the quad flag to
    // take effect.
    c->m_flags = (flags & GR_CLOUD_FLAT) ? flags | GR_CLOUD_QUADS : flags;
    return HandleCreate(c, "HGrCloud", FourCC("grgm"));
}

s32 GrCloudAddEmitter(HGrCloud cloud, u32 shape, float interval, const float* shapeRange,
                      const float* baseVelocity, const float* inheritRange,
                      const float* radialRange, const float* randomRange, const float* massRange) {
    CIGrCloud* c = FromHandle(cloud);
    Emitter e;
    const bool ranges = GrEffectMakeRange(shapeRange, &e.shapeRange) && GrEffectMakeRange(inheritRange, &e.inherit) &&
                        GrEffectMakeRange(radialRange, &e.radial) && GrEffectMakeRange(randomRange, &e.random) &&
                        GrEffectMakeRange(massRange, &e.mass);
    // Emit divides by the interval and by the mass, and loops until less than an interval remains,
    // so both must be positive. A refused emitter leaves the cloud as it was.
    if (shape > GR_CLOUD_SPHERE || !(interval > 0) || !std::isfinite(interval) || !ranges ||
        !(e.mass.min > 0)) {
        LogPrintA(2, "GrCloud: emitter of shape %u, interval %g, mass %g to %g is refused\n", shape,
                  double(interval), double(massRange[0]), double(massRange[1]));
        return -1;
    }
    e.shape = shape;
    e.interval = interval;
    // A full interval in hand makes the first Emit release a particle at once, at t = 0.
    e.accumulator = interval;
    e.baseVelocity = {baseVelocity[0], baseVelocity[1], baseVelocity[2]};
    GrMatrixIdentity(&e.transform);
    c->m_emitters.push_back(e);
    // Room for what the emitters keep alive.
    const float maxLife = c->m_life.min + c->m_life.span;
    // A hint for memory, not a limit: a life of 2 s and an interval of 0.5 s count as 5 particles,
    // and one emitter counts for at most 128.
    size_t expected = 0;
    for (const Emitter& x : c->m_emitters)
        expected += size_t(std::min(std::floor(maxLife / x.interval) + 1, 128.0f));
    c->m_particles.reserve(std::min(c->m_particles.size() + expected, size_t(kGrCloudMaxParticles)));
    return s32(c->m_emitters.size() - 1);
}

void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter) {
    CIGrCloud* c = FromHandle(cloud);
    if (emitter >= c->m_emitters.size()) return;
    Emitter& e = c->m_emitters[emitter];
    e.transform = *GrTransGetMatrix(GR_TRANS_MODEL);
    // Before the first update the path starts where the emitter stands; otherwise the first
    // particles would be strung out from the origin.
    if (!c->m_updated) e.previousPosition = Translation(e.transform);
}

void GrCloudSetEmitterSource(HGrCloud cloud, u32 emitter, HGrModel model, u32 partCount,
                             const u32* parts) {
    CIGrCloud* c = FromHandle(cloud);
    KV_ASSERT(emitter != 0xFFFFFFFFu && partCount > 0 && parts != nullptr);
    if (emitter >= c->m_emitters.size()) return;
    Emitter& e = c->m_emitters[emitter];
    GrModel* object = model ? GrModelFromHandle(model) : nullptr;
    // The new reference is taken before the old one is released, so setting the same model again
    // cannot destroy it in between.
    if (object) object->AddRef();
    if (e.model) e.model->Release();
    e.model = object;
    e.partCount = partCount;
}

u32 GrCloudUpdate(HGrCloud cloud, float frameTime, u32 flagCount, const u32* emitterFlags) {
    return FromHandle(cloud)->Update(frameTime, flagCount, emitterFlags);
}

// Living particles stay and can still be updated. The result is the longest time one of them has
// left: with 2 s and 1.5 s to go it is 2, and with no particles 0.
float GrCloudRemoveEmitters(HGrCloud cloud) {
    CIGrCloud* c = FromHandle(cloud);
    for (Emitter& e : c->m_emitters)
        if (e.model) e.model->Release();
    c->m_emitters.clear();
    float longest = 0;
    for (const Particle& p : c->m_particles) longest = std::max(longest, p.life - p.age);
    return longest;
}

void GrCloudSetColors(HGrCloud cloud, u32 keyCount, const float* keyTimes, const u32* keyColors) {
    CIGrCloud* c = FromHandle(cloud);
    KV_ASSERT(keyCount > 0 && keyTimes && keyColors);
    // One colour needs a table of one entry, but only without a size curve: m_keysPerSecond serves
    // both tables, and 0 would hold the sizes at their first entry.
    if (keyCount == 1 && c->m_sizes.empty()) {
        c->m_colorKeys.clear();
        c->m_colors.assign(1, keyColors[0]);
        c->m_keysPerSecond = 0;
        return;
    }
    c->m_colorTimes.assign(keyTimes, keyTimes + keyCount);
    c->m_colorKeys.assign(keyColors, keyColors + keyCount);
    c->SampleCurves();
}

void GrCloudSetSizes(HGrCloud cloud, u32 keyCount, const float* keyTimes, const float* keySizes) {
    CIGrCloud* c = FromHandle(cloud);
    KV_ASSERT(keyCount > 0 && keyTimes && keySizes);
    if (keyCount == 1) {
        c->m_sizes.clear();
        // With the keys gone too, a later SampleCurves cannot bring the old curve back.
        c->m_sizeKeys.clear();
        c->m_size = keySizes[0];
        return;
    }
    c->m_sizeTimes.assign(keyTimes, keyTimes + keyCount);
    c->m_sizeKeys.assign(keySizes, keySizes + keyCount);
    c->m_size = *std::max_element(keySizes, keySizes + keyCount);
    const u32 k = GrEffectCurveLength(c->m_life.min + c->m_life.span, 256);
    if (c->m_colors.size() != k) {
        // The colours start again from their first colour at the new length.
        c->m_colorKeys.clear();
        c->m_colors.assign(k, c->m_colors[0]);
    }
    c->SampleCurves();
}

void GrCloudSetTextureFrames(HGrCloud cloud, u32 columns, u32 rows, u32 firstCell,
                             u32 frameCount, float frameRate) {
    CIGrCloud* c = FromHandle(cloud);
    // Set even when the frames are refused below, so the cloud then shows the whole texture on
    // quads.
    c->m_flags |= GR_CLOUD_QUADS;
    if (!columns || !rows || !frameCount || frameCount > kGrCloudMaxFrames) {
        LogPrintA(2, "GrCloud: texture frames of %u x %u cells and %u frames are dropped\n",
                  columns, rows, frameCount);
        c->m_hasFrames = false;
        return;
    }
    Frames& f = c->m_frames;
    f = {columns, rows, firstCell, frameCount, frameRate, {}};
    f.uv.resize(size_t(frameCount) * 8);
    const float du = 1.0f / float(columns), dv = 1.0f / float(rows);
    for (u32 i = 0; i < frameCount; ++i) {
        // Summed in 64 bits so that a large first cell cannot wrap. With 4 columns and 2 rows,
        // cell 5 is column 1 of row 1 and starts at u 0.25, v 0.5.
        const u64 g = u64(firstCell) + i;
        const float u = float(g % columns) / float(columns), v = float(g / columns) / float(rows);
        const float corners[8] = {u, v, u + du, v, u + du, v + dv, u, v + dv};
        std::copy(corners, corners + 8, &f.uv[size_t(i) * 8]);
    }
    c->m_hasFrames = true;
}

u32 GrCloudSetColliders(HGrCloud cloud, u32 count, const float* planes, const u32* modes,
                        const float* damping) {
    CIGrCloud* c = FromHandle(cloud);
    // The modes are checked before anything is stored, so a refusal leaves the old colliders in
    // force. A count of 0 removes them.
    for (u32 i = 0; i < count; ++i)
        if (modes[i] > GR_CLOUD_KILL) {
            LogPrintA(2, "GrCloud: collider %u has mode %u; the colliders are refused\n", i,
                      modes[i]);
            return 0;
        }
    c->m_colliders.resize(count);
    for (u32 i = 0; i < count; ++i)
        c->m_colliders[i] = {planes[4 * i], planes[4 * i + 1], planes[4 * i + 2], planes[4 * i + 3],
                             modes[i], damping[i]};
    return 1;
}
