/*
 * Keeps a set of jagged bolts between random points around sources and targets, and builds
 * camera-facing ribbons from them. An update ages and removes bolts, reshapes the survivors when
 * the timer runs out, and then lets the sources in the mask fire. A new bolt gets its target, end
 * points and life once, while its sideways offsets can be redrawn later. Drawing reads that state
 * without advancing it and must fill exactly the counts the geometry reports. Bolts name their
 * source and target by index, which lets a moved end drag its live bolts along.
 */
#include "graphics/effects/GrLightning.h"

#include <algorithm>
#include <bit>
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

namespace {

using namespace IGrEffect;

constexpr float kInf = std::numeric_limits<float>::infinity();

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

using Range = GrEffectRange;

struct End {
    Vec3 position;
    u32 mode;
    Range range;
};

// The accumulator holds the seconds gathered towards the next firing. Bit t of targets allows the
// source to hit m_targets[t].
struct Source : End {
    float accumulator;
    float interval;
    u32 targets;
};

// Offsets are fractions of the bolt's length, not distances, so a bolt whose end moves keeps its
// shape and stretches with it. Pair 0 and the last pair belong to the end points and stay 0.
struct Bolt {
    Vec3 start, end;
    float age, life;
    std::vector<float> offsets;  // (x, y) pairs, interior + 2 of them
    float phase;
    u32 source, target;
};

// direction points towards the other end of the bolt. Only its sign against the drawn vector
// matters, so it needs no normalising: a hemisphere vector facing away is flipped.
Vec3 PointOf(const End& e, const Vec3& direction) {
    switch (e.mode) {
    case GR_LIGHTNING_CIRCLE: {
        const float angle = float(EffectRand()) * 2 * kPi / 32767.0f;
        const float r = GrEffectRangeValue(e.range);
        return Add(e.position, {r * std::cos(angle), r * std::sin(angle), 0});
    }
    case GR_LIGHTNING_HEMISPHERE: {
        Vec3 v = GrEffectRandomVector(e.range);
        if (Dot(v, direction) < 0) v = Mul(v, -1);
        return Add(e.position, v);
    }
    default:
        return Add(e.position, GrEffectRandomVector(e.range));
    }
}

// Writes to out only on success and leaves the position to the caller.
bool CheckEnd(const char* what, u32 mode, const float* range, End* out) {
    if (mode > GR_LIGHTNING_BALL || !GrEffectMakeRange(range, &out->range)) {
        LogPrintA(2, "GrLightning: %s of point mode %u and range %g to %g is refused\n", what, mode,
                  double(range[0]), double(range[1]));
        return false;
    }
    out->mode = mode;
    return true;
}

class CIGrLightning final : public CIGrGeometry {
public:
    explicit CIGrLightning(u32 matrixIndex) : CIGrGeometry(matrixIndex) {}

    GrFvf GetFormat() override { return kGrEffectFormat; }
    // A bolt is one start vertex, a pair for each interior point and one end vertex, joined by 2 *
    // m_interior triangles. Three interior points make 8 vertices and 18 indices.
    u32 GetIndexCount() override { return 6 * m_interior * u32(m_bolts.size()); }
    u32 GetVertexCount() override { return 2 * (m_interior + 1) * u32(m_bolts.size()); }
    u32 OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount, u16* indices,
                       const GrMatrix* matrix, const GrMatrix* camera, u32* outTransformed,
                       u32 drawFlags) override;

    // Needs offsets sized for m_interior + 2 pairs. Both ends are pinned to 0 and Displace writes
    // every pair between them, so values left from an earlier bolt do not matter.
    void Shape(Bolt& b) {
        std::vector<float>& o = b.offsets;
        o[0] = o[1] = 0;
        o[2 * (m_interior + 1)] = o[2 * (m_interior + 1) + 1] = 0;
        Displace(o.data(), 0, m_interior + 1);
        b.phase = float(EffectRand()) / 32767.0f;
    }
    // Splits [i, j] at its middle, the left half first; depth is log2 of the span.
    void Displace(float* o, u32 i, u32 j) {
        // Recursion handles the left half and the loop goes on with the right. A middle point
        // starts from the mean of its two ends, so both must be final before the span is split.
        while (j - i >= 2) {
            const u32 m = i + (j - i) / 2;
            // The random push shrinks with the span. With 3 interior points the first split covers
            // 4 steps and has g = 4/3, and the next two cover 2 steps and have g = 2/3.
            const float g = float(j - i) / float(m_interior);
            const float first = float(EffectRand()) * (2 / 32767.0f) - 1;
            const float second = float(EffectRand()) * (2 / 32767.0f) - 1;
            o[2 * m] = (o[2 * i] + o[2 * j]) / 2 + m_jitter * g * second;
            o[2 * m + 1] = (o[2 * i + 1] + o[2 * j + 1]) / 2 + m_jitter * g * first;
            Displace(o, i, m);
            i = m;
        }
    }
    // mask must already be cut down to existing targets, because the chosen bit is used as an
    // index into m_targets.
    void Spawn(u32 sourceIndex, u32 mask) {
        const Source& s = m_sources[sourceIndex];
        const u32 eligible = mask & s.targets;
        if (!eligible) return;
        if (m_bolts.size() >= MaxBolts()) return;  // the effect's vertices fill 16-bit indices
        // Picks one set bit at random by clearing the lowest bit skip times. With eligible 1011 in
        // binary and skip 1, 1010 is left and target 1 is taken.
        u32 skip = EffectRand() % u32(std::popcount(eligible));
        u32 bits = eligible;
        while (skip--) bits &= bits - 1;
        const u32 targetIndex = u32(std::countr_zero(bits));
        const End& t = m_targets[targetIndex];
        Bolt b;
        // The end point, the life and the start point draw from the same generator, so reordering
        // these lines changes the bolts a given state produces.
        b.end = PointOf(t, Sub(s.position, t.position));
        b.life = GrEffectRangeValue(m_life);
        b.start = PointOf(s, Sub(t.position, s.position));
        b.age = 0;
        b.source = sourceIndex;
        b.target = targetIndex;
        // Expired bolts leave their offset arrays here. They already have the right size, as the
        // interior count is set at creation before any bolt exists.
        if (!m_spares.empty()) {
            b.offsets = std::move(m_spares.back());
            m_spares.pop_back();
        } else {
            b.offsets.resize(2 * (m_interior + 2));
        }
        Shape(b);
        m_bolts.push_back(std::move(b));
    }
    // With 3 interior points a bolt takes 8 vertices, so 8192 bolts fit and the highest index is
    // 65535.
    size_t MaxBolts() const { return 65536 / (2 * (m_interior + 1)); }
    u32 Update(u32 sourceMask, float dt, u32 targetMask);

    Range m_life;
    u32 m_flags = 0;
    float m_reshapeRate = 0;
    u32 m_interior = 1;
    float m_scrollRate = 0;
    float m_textureLength = 1;
    float m_halfWidth = 0;
    float m_jitter = 0;
    std::vector<Bolt> m_bolts;
    // Never empty, since drawing reads an entry even if no colours were set.
    std::vector<u32> m_colors{0xFFFFFFFF};
    float m_untilReshape = kInf;
    std::vector<std::vector<float>> m_spares;
    // Table entries per second of age; 0 holds every bolt on the first entry.
    float m_keysPerSecond = 0;
    std::vector<Source> m_sources;
    std::vector<End> m_targets;
    // Shared by all bolts and redrawn from -1 to 1 at each reshape.
    float m_textureOffset = 0;
};

CIGrLightning* FromHandle(HGrLightning handle) {
    KV_ASSERT(handle != nullptr);
    CIGrLightning* l =
        dynamic_cast<CIGrLightning*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, handle));
    KV_ASSERT(l != nullptr);
    return l;
}

u32 CIGrLightning::Update(u32 sourceMask, float dt, u32 targetMask) {
    if (dt > 1) dt = 1;
    Vec3 lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    for (size_t i = 0; i < m_bolts.size();) {
        Bolt& b = m_bolts[i];
        b.age += dt;
        if (b.age > b.life) {
            // The offsets are saved before the last bolt is moved into this slot. i then stays put
            // so that the moved bolt is aged too, and the test avoids moving the last bolt onto
            // itself.
            m_spares.push_back(std::move(b.offsets));
            if (i + 1 != m_bolts.size()) b = std::move(m_bolts.back());
            m_bolts.pop_back();
            continue;
        }
        for (const Vec3& p : {b.start, b.end}) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        ++i;
    }
    // Without bolts lo and hi are still inverted infinities, so the previous bounds stay.
    if (!m_bolts.empty()) SetBounds(lo, hi);

    m_untilReshape -= dt;
    // Restarting the timer instead of adding to it gives at most one reshape an update, however
    // long the frame. A rate of 0 leaves the timer at infinity.
    if (!(m_untilReshape > 0) && m_reshapeRate > 0) {
        m_textureOffset = float(EffectRand()) * (2 / 32767.0f) - 1;
        m_untilReshape = 1 / m_reshapeRate;
        for (Bolt& b : m_bolts) Shape(b);
    }

    const auto low = [](u32 mask, size_t count) {
        // Shifting a 32-bit value by 32 is undefined, so a full list takes the mask as it is.
        // Three entries keep the bits of 111 in binary.
        return count >= 32 ? mask : mask & ((1u << count) - 1);
    };
    sourceMask = low(sourceMask, m_sources.size());
    targetMask = low(targetMask, m_targets.size());
    for (u32 bits = sourceMask; bits;) {
        const u32 i = 31 - u32(std::countl_zero(bits));
        bits &= ~(1u << i);
        Source& s = m_sources[i];
        // Only sources in the mask gather time; one that is switched off later resumes with what
        // it had.
        s.accumulator += dt;
        // Firings that cannot hit anything, or that would pass the bolt cap,
        // are dropped in one go: an accumulator left large by a longer
        // interval must not spin.
        const bool aimed = (targetMask & s.targets) != 0;
        size_t fired = 0;
        // An interval of 0.1 with 0.35 gathered fires three times and keeps about 0.05 for the
        // next update. The loop needs an interval above 0, which both setters ensure.
        while (s.accumulator > s.interval) {
            if (!aimed || fired == MaxBolts()) {
                s.accumulator = std::fmod(s.accumulator, s.interval);
                break;
            }
            s.accumulator -= s.interval;
            ++fired;
            Spawn(i, targetMask);
        }
    }
    return !m_bolts.empty();
}

// The point p taken back through m: the general inverse, so a scaled pose
// cannot stop the drawing.
Vec3 Untransform(const GrMatrix& m, const Vec3& p) {
    GrMatrix inverse = m;
    GrMatrixInvert(&inverse);
    return GrMatrixTransformPoint(&inverse, p);
}

}  // namespace

u32 CIGrLightning::OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount,
                                  u16* indices, const GrMatrix* matrix, const GrMatrix* camera,
                                  u32* outTransformed, u32 drawFlags) {
    KV_ASSERT(format == kGrEffectFormat);
    KV_ASSERT(vertexCount == GetVertexCount() && indexCount == GetIndexCount());
    *outTransformed = 0;
    // The eye in the effect's space: back from the view, then from the model.
    const Vec3 eye = Untransform(*matrix, Untransform(*camera, {0, 0, 0}));
    GrEffectVertex* v = static_cast<GrEffectVertex*>(vertices);
    u16* index = indices;
    const u32 n = m_interior;
    u32 base = 0;
    for (const Bolt& b : m_bolts) {
        Vec3 d = Sub(b.end, b.start);
        const float length = std::sqrt(Dot(d, d));
        // A bolt of zero length keeps a zero direction instead of dividing by 0.
        if (length > 0) d = Mul(d, 1 / length);
        // Perpendicular to both the bolt and the line to the eye, which turns the ribbon's width
        // towards the viewer. A bolt pointing straight at the eye gives 0 and skips the scaling.
        Vec3 side = Cross(Sub(eye, b.start), d);
        float k = Dot(side, side);
        if (k > 0) {
            MathRsqrtFast(k);
            side = Mul(side, k);
        }
        // w1 and w2 are both perpendicular to the bolt, so offsets push points sideways and never
        // along it.
        const Vec3 w1 = {d.y, -d.x, 0};
        const Vec3 w2 = Cross(d, w1);
        float u0 = m_textureOffset;
        // The remainder keeps the scroll within one texture repeat however old the bolt is. At
        // rate 2 and age 0.7 it is -0.2, which shifts u by -0.4, the same place in a repeating
        // texture as -1.4.
        if (m_scrollRate != 0) u0 += m_scrollRate * std::fmod(-b.age, 1 / m_scrollRate);
        if (m_flags & GR_LIGHTNING_PHASE) u0 += b.phase;
        // The texture repeats once per m_textureLength. A bolt of length 6 with 2 interior points
        // and texture length 2 steps u by 1 and ends 3 repeats on.
        const float du = length / (float(n + 1) * m_textureLength);
        const float at = std::nearbyint(m_keysPerSecond * b.age);
        // The cap of 1e6 keeps the float within what the cast can hold, and the second limit keeps
        // ages past the table on its last colour.
        const u32 entry = at > 0 ? std::min<u32>(u32(std::min(at, 1e6f)), u32(m_colors.size()) - 1) : 0;
        u32 color = m_colors[entry];
        if (drawFlags & kGrDrawHalfColor) color = GrEffectHalveColor(color);

        *v++ = {b.start.x, b.start.y, b.start.z, color, u0, 0.5f};
        for (u32 j = 1; j <= n; ++j) {
            const float ox = b.offsets[2 * j], oy = b.offsets[2 * j + 1];
            const Vec3 p = Add(Add(b.start, Mul(d, length * float(j) / float(n + 1))),
                               Mul(Add(Mul(w2, ox), Mul(w1, oy)), length));
            const Vec3 a = Add(p, Mul(side, m_halfWidth)), c = Sub(p, Mul(side, m_halfWidth));
            const float u = u0 + float(j) * du;
            *v++ = {a.x, a.y, a.z, color, u, 0};
            *v++ = {c.x, c.y, c.z, color, u, 1};
        }
        *v++ = {b.end.x, b.end.y, b.end.z, color, u0 + float(n + 1) * du, 0.5f};

        const auto tri = [&](u32 i0, u32 i1, u32 i2) {
            *index++ = u16(i0);
            *index++ = u16(i1);
            *index++ = u16(i2);
        };
        // With 3 interior points the start is vertex 0, the pairs are 1-2, 3-4 and 5-6, and the
        // end is 7. The index orders here give the tips and the quads between them the same
        // winding.
        tri(base, base + 2, base + 1);
        for (u32 j = 1; j < n; ++j) {
            const u32 a = base + 2 * j - 1;
            tri(a, a + 1, a + 2);
            tri(a + 1, a + 3, a + 2);
        }
        tri(base + 2 * n - 1, base + 2 * n, base + 2 * n + 1);
        base += 2 * n + 2;
    }
    KV_ASSERT(v == static_cast<GrEffectVertex*>(vertices) + vertexCount);
    KV_ASSERT(index == indices + indexCount);
    return 1;
}

HGrLightning GrLightningCreate(u32 matrixIndex, float lifeMin, float lifeMax, u32 flags,
                               float reshapeRate, u32 interiorCount, float scrollRate,
                               float textureLength, float halfWidth, float jitter) {
    KV_ASSERT(PropIsInteractive());
    const float life[2] = {lifeMin, lifeMax};
    Range range;
    if (!GrEffectMakeRange(life, &range)) {
        LogPrintA(2, "GrLightning: a life of %g to %g seconds is refused\n", double(lifeMin),
                  double(lifeMax));
        return nullptr;
    }
    if (interiorCount < 1 || interiorCount > kGrLightningMaxInterior) {
        const u32 used = interiorCount < 1 ? 1 : kGrLightningMaxInterior;
        LogPrintA(2, "GrLightning: %u interior points per bolt; %u are used\n", interiorCount, used);
        interiorCount = used;
    }
    CIGrLightning* l = new CIGrLightning(matrixIndex);
    l->m_life = range;
    l->m_flags = flags;
    l->m_reshapeRate = reshapeRate;
    l->m_interior = interiorCount;
    l->m_scrollRate = scrollRate;
    l->m_textureLength = textureLength;
    l->m_halfWidth = halfWidth;
    l->m_jitter = jitter;
    // A rate of 0 yields infinity, which never counts down, so such bolts keep their first shape.
    l->m_untilReshape = 1 / reshapeRate;
    return HandleCreate(l, "HGrLightning", FourCC("grgm"));
}

s32 GrLightningAddSource(HGrLightning effect, u32 pointMode, float interval, const float* range,
                         const float* position, u32 targetMask) {
    CIGrLightning* l = FromHandle(effect);
    Source s;
    if (!CheckEnd("source", pointMode, range, &s)) return -1;
    s.position = {position[0], position[1], position[2]};
    // Written so that a NaN interval also falls back to the minimum.
    s.interval = interval >= kGrLightningMinInterval ? interval : kGrLightningMinInterval;
    // A random start within the interval keeps sources with equal intervals from firing in step.
    s.accumulator = float(EffectRand()) * s.interval / 32767.0f;
    s.targets = targetMask;
    l->m_sources.push_back(s);
    return s32(l->m_sources.size() - 1);
}

s32 GrLightningAddTarget(HGrLightning effect, u32 pointMode, const float* range,
                         const float* position) {
    CIGrLightning* l = FromHandle(effect);
    // A target is chosen as a bit of a 32-bit mask, so its index has to fit one.
    if (l->m_targets.size() >= kGrLightningMaxTargets) {
        LogPrintA(2, "GrLightning: a target past the %u the masks hold is refused\n",
                  kGrLightningMaxTargets);
        return -1;
    }
    End t;
    if (!CheckEnd("target", pointMode, range, &t)) return -1;
    t.position = {position[0], position[1], position[2]};
    l->m_targets.push_back(t);
    return s32(l->m_targets.size() - 1);
}

void GrLightningSetSource(HGrLightning effect, u32 source, u32 pointMode, float interval,
                          const float* range, const float* position, u32 targetMask) {
    CIGrLightning* l = FromHandle(effect);
    if (source >= l->m_sources.size()) {
        LogPrintA(2, "GrLightning: source %u of %u\n", source, u32(l->m_sources.size()));
        return;
    }
    Source& s = l->m_sources[source];
    // Checked in a scratch value so that a refused call leaves the source and its bolts untouched.
    End checked;
    if (!CheckEnd("source", pointMode, range, &checked)) return;
    const Vec3 now = {position[0], position[1], position[2]};
    // Must be taken before the position is overwritten. Live bolts shift by the same amount: a
    // source going from x = 0 to x = 2 takes a start at x = 0.5 to 2.5. The accumulator is not
    // reset, so moving a source every frame does not delay its firing.
    const Vec3 moved = Sub(now, s.position);
    for (Bolt& b : l->m_bolts)
        if (b.source == source) b.start = Add(b.start, moved);
    s.mode = checked.mode;
    s.range = checked.range;
    s.position = now;
    // An interval of 0 or less would spawn forever in one update.
    s.interval = interval >= kGrLightningMinInterval ? interval : kGrLightningMinInterval;
    s.targets = targetMask;
}

void GrLightningSetTarget(HGrLightning effect, u32 target, u32 pointMode, const float* range,
                          const float* position) {
    CIGrLightning* l = FromHandle(effect);
    if (target >= l->m_targets.size()) {
        LogPrintA(2, "GrLightning: target %u of %u\n", target, u32(l->m_targets.size()));
        return;
    }
    End& t = l->m_targets[target];
    End checked;
    if (!CheckEnd("target", pointMode, range, &checked)) return;
    const Vec3 now = {position[0], position[1], position[2]};
    // Live bolts keep the end point they drew and are only shifted; the new mode and range apply
    // to later bolts.
    const Vec3 moved = Sub(now, t.position);
    for (Bolt& b : l->m_bolts)
        if (b.target == target) b.end = Add(b.end, moved);
    t.mode = checked.mode;
    t.range = checked.range;
    t.position = now;
}

u32 GrLightningUpdate(HGrLightning effect, u32 sourceMask, float frameTime, u32 targetMask) {
    return FromHandle(effect)->Update(sourceMask, frameTime, targetMask);
}

void GrLightningSetColors(HGrLightning effect, u32 keyCount, const float* keyTimes,
                          const u32* keyColors) {
    CIGrLightning* l = FromHandle(effect);
    KV_ASSERT(keyCount > 0 && keyTimes && keyColors);
    if (keyCount == 1) {
        l->m_colors.assign(1, keyColors[0]);
        l->m_keysPerSecond = 0;
        return;
    }
    const float lifeMax = l->m_life.min + l->m_life.span;
    const u32 count = GrEffectCurveLength(lifeMax, 16);
    // Spaces the entries so that the last falls on the longest life. A life of 0.125 gives 8
    // entries at 56 per second. With one entry the rate is 0, which also covers a life of 0
    // without dividing by it.
    l->m_keysPerSecond = count > 1 ? float(count - 1) / lifeMax : 0;
    l->m_colors.resize(count);
    for (u32 i = 0; i < count; ++i) {
        // Entry 0 is taken at age 0 without the division, because the rate is 0 when it is the
        // only one.
        const float age = i ? float(i) / l->m_keysPerSecond : 0;
        l->m_colors[i] = GrEffectSampleColor(keyCount, keyTimes, keyColors, age);
    }
}
