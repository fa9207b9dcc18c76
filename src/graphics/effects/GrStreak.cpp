/*
 * Builds ribbons from pairs of edge points and turns them into textured triangles when the back
 * end asks. An update ages the points already laid, lays new ones at fixed spacings along the path
 * since the last update, and ends with a temporary head at the current edge position. Points live
 * in a ring per trail, oldest first, and m_totalPoints must stay equal to the sum of the trails'
 * counts, because the vertex buffer is sized from it. Bounds are gathered per trail during its
 * update and reach the geometry object when GrStreakUpdateBounds is called, so that call belongs
 * after the updates.
 */
#include "graphics/effects/GrStreak.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "graphics/core/GrDyn.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/core/GrId.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

Vec3 Mad(const Vec3& p, const Vec3& v, float s) { return {p.x + v.x * s, p.y + v.y * s, p.z + v.z * s}; }

// One cross-section of the ribbon: a and b are its two edges and become two vertices.
struct StreakPoint {
    Vec3 a, b;
    // Displacement per unit of advance, not per second: Update multiplies them by the advance.
    Vec3 velocityA, velocityB;
    // 1 when laid at the head, 0 once the trail has advanced by its length.
    float fade;
    // Place along the trail's total advance, fixed when laid; texture coordinates come from it.
    float distance;
};

struct Trail {
    u32 color = 0xFFFFFFFF;
    // Advance since the last laid point. Update takes whole spacings out of it and carries the
    // rest over.
    float accumulator = 0;
    float spacing;
    u32 first = 1;
    u32 flags;
    Vec3 previousA{}, currentA{}, previousB{}, currentB{};
    float length;
    // Starts inverted, so the first Extend sets both corners and an untouched box adds nothing to
    // a union.
    Vec3 boxMax{-kInf, -kInf, -kInf}, boxMin{kInf, kInf, kInf};
    std::vector<StreakPoint> ring;  // sized once
    u32 count = 0;
    u32 start = 0;
    float textureScale;
    float totalAdvance = 0;

    // k counts from the oldest point. AddTrail makes the ring at least 3 long, so the modulo is
    // always defined.
    StreakPoint& At(u32 k) { return ring[(start + k) % ring.size()]; }
    void Extend(const Vec3& p) {
        boxMax = {std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z)};
        boxMin = {std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z)};
    }
    void DropOldest() {
        start = (start + 1) % u32(ring.size());
        --count;
    }
    // A full ring (only when the point cap cut it short) gives up its oldest point.
    StreakPoint& Lay() {
        if (count == ring.size()) DropOldest();
        ++count;
        return At(count - 1);
    }
};

class CIGrStreak : public CIGrGeometry {
public:
    explicit CIGrStreak(u32 matrixIndex) : CIGrGeometry(matrixIndex) {}

    GrFvf GetFormat() override { return kGrEffectFormat; }
    u32 GetIndexCount() override {
        u32 n = 0;
        // Two neighbouring points span one quad of 6 indices, so 3 points give 12. Empty trails
        // are skipped because count - 1 would wrap around.
        for (const auto& t : m_trails)
            if (t->count) n += 6 * (t->count - 1);
        return n;
    }
    u32 GetVertexCount() override { return 2 * m_totalPoints; }

    u32 OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount, u16* indices,
                       const GrMatrix*, const GrMatrix*, u32* outTransformed, u32 drawFlags) override {
        KV_ASSERT(vertexCount == 2 * m_totalPoints && format == kGrEffectFormat);
        if (outTransformed) *outTransformed = 0;
        GrEffectVertex* v = static_cast<GrEffectVertex*>(vertices);
        u16* index = indices;
        u32 base = 0;
        for (const auto& tp : m_trails) {
            Trail& t = *tp;
            // The distance the head point was given, so u below is exactly 1 at the head.
            const float head = t.totalAdvance + t.accumulator;
            for (u32 k = 0; k < t.count; ++k) {
                const StreakPoint& p = t.At(k);
                u32 alpha = 255;
                // Colour alpha 128 at fade 0.5 gives 64. With GR_STREAK_NO_FADE the colour's own
                // alpha is ignored as well.
                if (!(t.flags & GR_STREAK_NO_FADE)) alpha = u32(std::floor(float(t.color >> 24) * std::clamp(p.fade, 0.0f, 1.0f)));
                u32 color = (t.color & 0x00FFFFFF) | alpha << 24;
                if (drawFlags & kGrDrawHalfColor) color = GrEffectHalveColor(color);
                // By advance, u stays fixed to a point as the trail moves on. Otherwise it is
                // measured back from the head: with scale 1 and length 10, a point 5 behind has u
                // = 0.5.
                const float u = (t.flags & GR_STREAK_TEX_BY_ADVANCE)
                                    ? t.textureScale * p.distance / t.length
                                    : 1 + t.textureScale * (p.distance - head) / t.length;
                *v++ = {p.a.x, p.a.y, p.a.z, color, u, 0};
                *v++ = {p.b.x, p.b.y, p.b.z, color, u, 1};
            }
            for (u32 k = 0; k + 1 < t.count; ++k) {
                const u32 e = base + 2 * k;
                // Even vertices lie on edge a, odd ones on edge b; two triangles share the
                // diagonal from e to e + 3.
                for (u32 i : {e, e + 2, e + 3, e, e + 3, e + 1}) *index++ = u16(i);
            }
            base += 2 * t.count;
        }
        KV_ASSERT(v == static_cast<GrEffectVertex*>(vertices) + vertexCount);
        KV_ASSERT(index == indices + indexCount);
        return 1;
    }

    s32 AddTrail(u32 flags, float length, float spacing, float textureScale) {
        // The negated tests refuse NaN too. An infinite length would make the fade step 0, so
        // points would never expire.
        if (!(length > 0) || !(spacing > 0) || length == kInf) {
            LogPrintA(2, "GrStreak: a trail of length %g and spacing %g is refused\n", double(length),
                      double(spacing));
            return -1;
        }
        auto t = std::make_unique<Trail>();
        t->flags = flags;
        t->length = length;
        t->spacing = spacing;
        t->textureScale = textureScale;
        // Length 10 and spacing 3 give 4 + 3 = 7 points; the extra ones leave room for the head
        // and the faded point kept at the tail.
        const double wanted = std::ceil(double(length) / double(spacing)) + 3;
        t->ring.resize(size_t(std::min<double>(wanted, kGrStreakMaxPoints)));
        m_trails.push_back(std::move(t));
        return s32(m_trails.size() - 1);
    }

    // Trails are held by pointer, so the result stays valid when AddTrail grows the vector.
    Trail* Find(u32 index) {
        if (index < m_trails.size()) return m_trails[index].get();
        LogPrintA(2, "GrStreak: trail %u of %u\n", index, u32(m_trails.size()));
        return nullptr;
    }

    void Update(Trail& t, float a, const Vec3& An, const Vec3& vA, const Vec3& Bn, const Vec3& vB) {
        // Taken out here and added back at the end, since the count changes several times in
        // between.
        m_totalPoints -= t.count;
        t.boxMax = {-kInf, -kInf, -kInf};
        t.boxMin = {kInf, kInf, kInf};
        // With no history yet, the previous and current positions both start at the given one, so
        // the curve below collapses to a point.
        if (t.first) {
            t.previousA = t.currentA = An;
            t.previousB = t.currentB = Bn;
            t.first = 0;
        }
        // A lone point stays: it is the head of the first update and becomes the ribbon's starting
        // end.
        if (t.count > 1) --t.count;  // the head of the last update
        if (t.flags & GR_STREAK_ADVANCE_BY_A) {
            // currentA still holds the last update's position here; it is moved on only after the
            // laying.
            const Vec3 d = {An.x - t.currentA.x, An.y - t.currentA.y, An.z - t.currentA.z};
            a = std::sqrt(Vec3LengthSq(d));
        }

        const float f = a / t.length;
        for (u32 k = 0; k < t.count;) {
            StreakPoint& p = t.At(k);
            // The oldest point goes only when its successor also fades out in this step, so one
            // point of fade 0 remains and the ribbon tapers to nothing. Fades 0.1 and 0.3 with f =
            // 0.2 keep both; with f = 0.3 the first is dropped.
            if (k == 0 && k + 1 < t.count && !(t.At(k + 1).fade > f)) {
                t.DropOldest();
                continue;
            }
            p.fade = std::max(0.0f, p.fade - f);
            p.a = Mad(p.a, p.velocityA, a);
            p.b = Mad(p.b, p.velocityB, a);
            t.Extend(p.a);
            t.Extend(p.b);
            ++k;
        }

        t.accumulator += a;
        // After a long jump, whole spacings are removed so that the laying grid keeps its phase:
        // accumulator 30, length 10 and spacing 4 remove 5 spacings and leave 10.
        if (t.accumulator > t.length)
            t.accumulator -= std::round((t.accumulator - t.length) / t.spacing) * t.spacing;
        // Points past the ring's room would only be pushed out again: lay the
        // newest that fit, counting in whole spacings so that a small spacing
        // under a large accumulator still ends.
        double due = std::floor(double(t.accumulator) / double(t.spacing));
        // Written negated so that a NaN also becomes 0.
        if (!(due >= 1)) due = 0;
        const double skip = std::max(0.0, due - double(t.ring.size()));
        // Each point is computed from these starting values, so rounding errors do not add up over
        // the loop.
        const double accumulator0 = t.accumulator;
        const double advance0 = t.totalAdvance;
        for (double j = skip + 1; j <= due; ++j) {
            t.totalAdvance = float(advance0 + j * t.spacing);
            t.accumulator = float(accumulator0 - j * t.spacing);
            // Fraction of this step at which the point lies. With an advance of 10, spacing 4 and
            // 2 carried over, the accumulator is 12 and points fall at s = 0.2, 0.6 and 1.
            const float s = (a - t.accumulator) / a;
            const float s2 = s * s, s3 = s2 * s;
            // Cubic weights of the new, current and previous positions. They sum to 1; s = 0 gives
            // the current position and s = 1 the new one, so successive steps join.
            const float wn = 0.5f * s + 0.75f * s2 - 0.25f * s3;
            const float wc = 1 - 1.5f * s2 + 0.5f * s3;
            const float wp = -0.5f * s + 0.75f * s2 - 0.25f * s3;
            StreakPoint& p = t.Lay();
            p.a = {wn * An.x + wc * t.currentA.x + wp * t.previousA.x, wn * An.y + wc * t.currentA.y + wp * t.previousA.y,
                   wn * An.z + wc * t.currentA.z + wp * t.previousA.z};
            p.b = {wn * Bn.x + wc * t.currentB.x + wp * t.previousB.x, wn * Bn.y + wc * t.currentB.y + wp * t.previousB.y,
                   wn * Bn.z + wc * t.currentB.z + wp * t.previousB.z};
            p.velocityA = vA;
            p.velocityB = vB;
            // The accumulator is now the advance made since this point was passed, so it is faded
            // and moved as if laid back then.
            p.fade = 1 - t.accumulator / t.length;
            p.distance = t.totalAdvance;
            p.a = Mad(p.a, vA, t.accumulator);
            p.b = Mad(p.b, vB, t.accumulator);
            // Laid points count in the bounds as the aged and head ones do.
            t.Extend(p.a);
            t.Extend(p.b);
        }
        if (due >= 1) {
            t.totalAdvance = float(advance0 + due * t.spacing);
            t.accumulator = float(accumulator0 - due * t.spacing);
        }

        t.previousA = t.currentA;
        t.currentA = An;
        t.previousB = t.currentB;
        t.currentB = Bn;

        // Laid even when no spacing was due, so the ribbon reaches the moving edge; the next
        // update replaces it.
        StreakPoint& head = t.Lay();
        head = {An, Bn, vA, vB, 1.0f, t.totalAdvance + t.accumulator};
        t.Extend(An);
        t.Extend(Bn);
        m_totalPoints += t.count;
    }

    void UpdateBounds() {
        if (m_trails.empty()) {
            ClearBounds();  // nothing to draw: empty bounds
            return;
        }
        Vec3 mx = m_trails[0]->boxMax, mn = m_trails[0]->boxMin;
        for (const auto& t : m_trails) {
            mx = {std::max(mx.x, t->boxMax.x), std::max(mx.y, t->boxMax.y), std::max(mx.z, t->boxMax.z)};
            mn = {std::min(mn.x, t->boxMin.x), std::min(mn.y, t->boxMin.y), std::min(mn.z, t->boxMin.z)};
        }
        SetBounds(mn, mx);
    }

private:
    std::vector<std::unique_ptr<Trail>> m_trails;
    u32 m_totalPoints = 0;
};

// The cast asserts that the handle names a streak and not another kind of geometry.
CIGrStreak* FromHandle(HGrStreak handle) {
    KV_ASSERT(handle != nullptr);
    CIGrStreak* streak = dynamic_cast<CIGrStreak*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, handle));
    KV_ASSERT(streak != nullptr);
    return streak;
}

}  // namespace

HGrStreak GrStreakCreate(u32 matrixIndex) {
    KV_ASSERT(PropIsInteractive());
    return HandleCreate(new CIGrStreak(matrixIndex), "HGrStreak", FourCC("grgm"));
}

s32 GrStreakAddTrail(HGrStreak streak, u32 flags, float length, float spacing, float textureScale) {
    return FromHandle(streak)->AddTrail(flags, length, spacing, textureScale);
}

void GrStreakUpdateTrail(HGrStreak streak, u32 trail, float advance, const Vec3& a, const Vec3& velocityA,
                         const Vec3& b, const Vec3& velocityB) {
    CIGrStreak* s = FromHandle(streak);
    if (Trail* t = s->Find(trail)) s->Update(*t, advance, a, velocityA, b, velocityB);
}

void GrStreakUpdateBounds(HGrStreak streak) { FromHandle(streak)->UpdateBounds(); }

// The colour belongs to the trail and is read when vertices are written, so points already laid
// change too.
void GrStreakSetColor(HGrStreak streak, u32 trail, u32 color) {
    if (Trail* t = FromHandle(streak)->Find(trail)) t->color = color;
}
