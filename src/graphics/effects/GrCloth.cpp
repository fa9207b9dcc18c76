/*
 * Simulates cloth as particles joined by rest-length constraints and keeps its positions, normals
 * and bounds ready as geometry. A cloth is created from particle records, then given constraints,
 * colliders, skin weights and at most one coarser level through its handle. GrClothUpdate advances
 * the current level by one fixed step: it integrates the particles, then repeatedly relaxes the
 * constraints, pushes particles out of colliders and puts the pinned ones back, and finally
 * recomputes bounds and normals. Motion is stored as the difference between the current and
 * previous position buffers, so code that moves particles must decide what happens to both. Pinned
 * particles come first in every level.
 */
#include "graphics/effects/GrCloth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "graphics/core/GrModel.h"

namespace {

// One switch for all cloths: when it is zero, updates return early and the geometry reports no
// indices or vertices.
u32 g_enabled = 1;

// Back faces double the index range of a two-sided cloth; it must stay in 16 bits.
constexpr u32 kMaxTwoSidedParticles = 32767;

// A collider's centre, unit direction and radius after its model transform, worked out once per
// step and used by Collide in each iteration.
struct Frame {
    Vec3 c;
    Vec3 n;
    float r;
};

inline Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The translation sits in the fourth column of the three rows.
inline Vec3 Translation(const GrMatrix& m) {
    return {m.m[3], m.m[7], m.m[11]};
}

// Triangles of particles below count; a two-sided level also needs room for
// its back-face copy in 16 bits.
bool CheckTriangles(const char* what, u32 count, u32 indexCount, const u16* indices) {
    if (indexCount % 3) {
        LogPrintA(2, "GrCloth: %s: %u indices are not whole triangles\n", what, indexCount);
        return false;
    }
    if (indexCount && !indices) {
        LogPrintA(2, "GrCloth: %s: %u indices without an index list\n", what, indexCount);
        return false;
    }
    // Later loops use the indices without a check, so one that is out of range has to be refused
    // here.
    for (u32 i = 0; i < indexCount; ++i)
        if (indices[i] >= count) {
            LogPrintA(2, "GrCloth: %s: index %u names particle %u of %u\n", what, i, indices[i],
                      count);
            return false;
        }
    return true;
}

// A two-sided list holds the front triangles, then the same ones reversed and shifted by count to
// the second set of vertices. With 4 particles, the triangle 0, 1, 2 gets the back face 6, 5, 4.
void BuildIndices(TArray<u16>& list, u32 count, u32 indexCount, const u16* indices,
                  bool twoSided) {
    list.SetCount(twoSided ? 2 * indexCount : indexCount);
    if (indexCount) std::memcpy(list.Ptr(), indices, size_t(indexCount) * 2);
    if (!twoSided) return;
    u16* back = list.Ptr() + indexCount;
    for (u32 t = 0; t + 2 < indexCount; t += 3) {
        back[t] = u16(indices[t + 2] + count);
        back[t + 1] = u16(indices[t + 1] + count);
        back[t + 2] = u16(indices[t] + count);
    }
}

// Positions come 'stride' bytes apart.
void BuildLevel(GrClothLevel& level, u32 pinned, u32 count, const u8* positions, u32 stride) {
    // The stride lets one function read both the creation records and a packed position array.
    level.count = count;
    level.positions.SetCount(count);
    level.previous.SetCount(count);
    for (u32 i = 0; i < count; ++i) std::memcpy(&level.positions[i], positions + size_t(i) * stride, 12);
    level.pinnedLocal.SetCount(pinned);
    // Pinned particles keep their starting place in the space of their bone, from which each step
    // finds their world position.
    if (pinned) std::memcpy(level.pinnedLocal.Ptr(), level.positions.Ptr(), size_t(pinned) * 12);
    level.pinnedWorld.SetCount(pinned);
    // Equal buffers mean that the particles start without speed.
    if (count) std::memcpy(level.previous.Ptr(), level.positions.Ptr(), size_t(count) * 12);
}

// Stores 1 / (2 * rest) beside the rest length so that Relax needs no division for it. The two
// must change together, so rest lengths are set through here.
void SetRest(GrClothConstraint& k, float rest) {
    k.rest = rest;
    k.halfInverse = 2 * rest;
    MathRecipFast(k.halfInverse);
}

// Covers every level, not just the current one, so that a later change of level finds rest lengths
// that match m_scale.
void ScaleRestLengths(CIGrCloth* c, float factor) {
    for (u32 l = 0; l < c->m_levelCount; ++l)
        for (GrClothConstraint& k : c->m_levels[l].constraints) SetRest(k, k.rest * factor);
}

// Both buffers get the same point, which removes any speed the particles had.
void TransformLevel(GrClothLevel& level, const GrMatrix* m) {
    for (u32 i = 0; i < level.count; ++i) {
        level.positions[i] = GrMatrixTransformPoint(m, level.positions[i]);
        level.previous[i] = level.positions[i];
    }
}

// Moves the ends of each link towards its rest length, half the error each. Corrections are
// written in place, so later links see earlier ones and the order of the list affects the result.
// Pinned particles are moved as well; GrClothUpdate puts them back after each iteration.
void Relax(GrClothLevel& level) {
    Vec3* p = level.positions.Ptr();
    for (const GrClothConstraint& k : level.constraints) {
        Vec3& a = p[k.first];
        Vec3& b = p[k.second];
        const Vec3 d = Sub(b, a);
        const float r = k.rest;
        const float s = Dot(d, d) + r * r;
        // The length approximated from the rest length instead of a square root.
        float invS = s;
        MathRecipFast(invS);
        // (d² + r²) / (2r) is close to the true length when the link is near its rest length. For
        // r = 1 and a true length of 1.1 it gives 2.21 / 2 = 1.105; f is then about 0.0475 and the
        // link shrinks to about 0.995.
        const float length = s * k.halfInverse;
        float scale = 2 * r * invS;
        // 2r / s is one over the approximated length; the cap limits the correction for lengths
        // below 1.
        if (scale > 1) scale = 1;
        const float f = 0.5f * (length - r) * scale;
        a.x += f * d.x, a.y += f * d.y, a.z += f * d.z;
        b.x -= f * d.x, b.y -= f * d.y, b.z -= f * d.z;
    }
}

// Handles particles from 'from' up to, but not including, 'to'; the caller starts after the pinned
// ones. The direction in the frame must have unit length, because the dot products are used as
// distances along it.
void Collide(const GrClothCollider& collider, const Frame& f, Vec3* p, u32 from, u32 to) {
    const float r = f.r, r2 = r * r;
    switch (collider.kind) {
    case GR_CLOTH_CYLINDER:
        for (u32 i = from; i < to; ++i) {
            const Vec3 v = Sub(p[i], f.c);
            const float o = Dot(v, f.n);
            // The cylinder starts at its centre and runs along the direction without an end;
            // particles behind the start are left alone.
            if (o < 0) continue;
            const Vec3 q = {v.x - o * f.n.x, v.y - o * f.n.y, v.z - o * f.n.z};
            const float q2 = Dot(q, q);
            if (q2 >= r2) continue;
            // Uses the same length approximation as Relax. It is never below the true distance, so
            // a particle moves towards the surface but not past it: at distance 1 inside radius 2
            // the estimate is 1.25 and the particle goes to 1.6. Further iterations bring it
            // closer. A particle exactly on the axis does not move.
            const float k = r / ((r2 + q2) / (2 * r) + 1e-8f);
            p[i] = {f.c.x + o * f.n.x + q.x * k, f.c.y + o * f.n.y + q.y * k,
                    f.c.z + o * f.n.z + q.z * k};
        }
        break;
    case GR_CLOTH_PLANE: {
        const float cn = Dot(f.c, f.n);
        for (u32 i = from; i < to; ++i) {
            const float pn = Dot(p[i], f.n);
            if (pn < cn) {
                // The depth behind the plane, taken back along the normal. The radius plays no
                // part for this kind.
                const float k = cn - pn;
                p[i].x += f.n.x * k, p[i].y += f.n.y * k, p[i].z += f.n.z * k;
            }
        }
        break;
    }
    case GR_CLOTH_SPHERE:
        for (u32 i = from; i < to; ++i) {
            const Vec3 v = Sub(p[i], f.c);
            const float v2 = Dot(v, v);
            if (v2 >= r2) continue;
            // As for the cylinder, but measured from the centre in all directions.
            const float k = r / ((v2 + r2) / (2 * r) + 1e-8f);
            p[i] = {f.c.x + v.x * k, f.c.y + v.y * k, f.c.z + v.z * k};
        }
        break;
    default:
        // GrClothAddCollider refuses other kinds, so this is reached only if the stored list has
        // been damaged.
        KV_FATAL("Unknown cloth collider kind");
    }
}

void ComputeNormals(CIGrCloth* c) {
    KV_ASSERT(c->m_normals.Count() == c->m_previousNormals.Count());
    // The last step's normals move to m_previousNormals, and the older buffer is cleared and
    // filled again. That is why both arrays must have the same size.
    std::swap(c->m_normals, c->m_previousNormals);
    const GrClothLevel& level = c->m_levels[c->m_level];
    Vec3* n = c->m_normals.Ptr();
    const u32 count = c->m_normals.Count();
    if (count) std::memset(n, 0, size_t(count) * sizeof(Vec3));
    const Vec3* p = level.positions.Ptr();
    const TArray<u16>& list = c->m_indices[c->m_level];
    // Just the front half is used: back-face indices start at the particle count and would run
    // past the normals.
    const u32 front = (c->m_flags & GR_CLOTH_TWO_SIDED) ? list.Count() / 2 : list.Count();
    const u16* idx = list.Ptr();
    for (u32 t = 0; t + 2 < front; t += 3) {
        const u32 i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
        const Vec3 e1 = Sub(p[i1], p[i0]), e2 = Sub(p[i2], p[i0]);
        // The cross product is left unscaled, so a larger triangle weighs more in the normals of
        // its corners.
        const Vec3 face = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                           e1.x * e2.y - e1.y * e2.x};
        for (u32 i : {i0, i1, i2}) n[i].x += face.x, n[i].y += face.y, n[i].z += face.z;
    }
    if (!(c->m_flags & GR_CLOTH_NORMALIZE)) return;
    for (u32 i = 0; i < count; ++i) {
        const float l2 = Dot(n[i], n[i]);
        // Estimates one over the square root from the bits of the float, and the next line refines
        // it. For l2 = 4 the bits give exactly 0.5, and for l2 = 2 they give 0.75, refined to
        // about 0.706. A zero normal stays zero, as the estimate is finite.
        const float y0 = std::bit_cast<float>((0xBE800000u - std::bit_cast<u32>(l2)) >> 1);
        const float y = y0 * (1.47f - 0.47f * l2 * y0 * y0);
        n[i].x *= y, n[i].y *= y, n[i].z *= y;
    }
}

}  // namespace

CIGrCloth::CIGrCloth(u32 partCount, const u32* matricesPerPart, u32 slotCount, const u32* slots)
    : CIGrGeometry(partCount, matricesPerPart, slotCount, slots) {
    GrMatrixIdentity(&m_attachment);
    GrMatrixIdentity(&m_previousAttachment);
}

u32 CIGrCloth::GetIndexCount() {
    return g_enabled ? m_indices[m_level].Count() : 0;
}

// The back faces use vertices of their own, numbered after the front ones, so a two-sided cloth
// has twice as many.
u32 CIGrCloth::GetVertexCount() {
    if (!g_enabled) return 0;
    const u32 n = m_levels[m_level].count;
    return (m_flags & GR_CLOTH_TWO_SIDED) ? 2 * n : n;
}

CIGrCloth* GrClothFromHandle(HGrCloth cloth) {
    CIGrIdObject* object = GrIdObjectFromHandle(GR_ID_GEOMETRY, cloth);
    KV_ASSERT(object != nullptr);
    // The handle may belong to another kind of geometry, which shares the same id space, so the
    // type is checked at run time.
    CIGrCloth* c = dynamic_cast<CIGrCloth*>(object);
    KV_ASSERTM(c != nullptr, "Geometry handle is not a cloth");
    return c;
}

// Bad input is refused before the object is allocated, so those returns have nothing to free. A
// record is 12 bytes of position followed by 8 bytes for each texture set, and the first
// pinnedCount records are the pinned particles.
HGrCloth GrClothCreate(u32 texSetCount, u32 particleCount, const void* records, u32 indexCount,
                       const u16* indices, u32 pinnedCount, const u32* boneIndices,
                       u32 partCount, const u32* matricesPerPart, u32 slotCount,
                       const u32* matrixSlots, u32 flags) {
    KV_ASSERT(PropIsInteractive());
    const u32 n = particleCount;
    if (texSetCount < 1 || texSetCount > 4) {
        LogPrintA(2, "GrCloth: %u texture sets (1 to 4 can be drawn)\n", texSetCount);
        return nullptr;
    }
    if (n && !records) {
        LogPrintA(2, "GrCloth: %u particles without records\n", n);
        return nullptr;
    }
    if (pinnedCount > n) {
        LogPrintA(2, "GrCloth: %u pinned particles of %u\n", pinnedCount, n);
        return nullptr;
    }
    if ((flags & GR_CLOTH_TWO_SIDED) && n > kMaxTwoSidedParticles) {
        LogPrintA(2, "GrCloth: a two-sided cloth of %u particles overflows its 16-bit indices\n", n);
        return nullptr;
    }
    if (!CheckTriangles("creation", n, indexCount, indices)) return nullptr;
    const u32 parts = partCount ? partCount : 1;
    for (u32 i = 0; matricesPerPart && i < parts; ++i)
        if (matricesPerPart[i] < 1 || matricesPerPart[i] > 4) {
            LogPrintA(2, "GrCloth: part %u blends %u matrices\n", i, matricesPerPart[i]);
            return nullptr;
        }
    // With skin weights each particle has a bone; otherwise just the pinned ones do.
    const u32 boneCount = (flags & GR_CLOTH_SKIN_WEIGHTS) ? n : pinnedCount;
    u32 boneLimit = 1;  // the attachment is entry 0 of the palette at least
    for (u32 i = 0; boneIndices && i < boneCount; ++i) {
        if (boneIndices[i] >= parts) {
            LogPrintA(2, "GrCloth: particle %u is bound to matrix %u of %u\n", i, boneIndices[i],
                      parts);
            return nullptr;
        }
        // Ends as the highest matrix used plus one, which GrClothUpdate compares with the model's
        // palette. Bones 0, 3 and 1 give 4.
        if (boneIndices[i] + 1 > boneLimit) boneLimit = boneIndices[i] + 1;
    }

    CIGrCloth* c = new CIGrCloth(partCount, matricesPerPart, slotCount, matrixSlots);
    const u32 stride = 12 + 8 * texSetCount;
    const u8* bytes = static_cast<const u8*>(records);
    c->m_flags = flags & (GR_CLOTH_TWO_SIDED | GR_CLOTH_NORMALIZE | GR_CLOTH_SKIN_WEIGHTS);
    c->m_texSetCount = texSetCount;
    // The subtraction leaves bit 0 and one bit for each texture set from bit 8 up: one set gives
    // 0x101, two give 0x301 and four give 0xF01.
    c->m_format = (((1u << texSetCount) << 8) - 0xFF) | GR_FVF_NORMAL;
    c->m_vertexSize = GrFvfGetSize(c->m_format);
    c->m_pinnedCount = pinnedCount;
    c->m_boneLimit = boneLimit;
    BuildIndices(c->m_indices[0], n, indexCount, indices, flags & GR_CLOTH_TWO_SIDED);
    BuildLevel(c->m_levels[0], pinnedCount, n, bytes, stride);
    // Kept apart from the level's positions, which the simulation overwrites.
    c->m_restPositions.SetCount(n);
    c->m_texCoords.SetCount(n * 8 * texSetCount);
    for (u32 i = 0; i < n; ++i) {
        std::memcpy(&c->m_restPositions[i], bytes + size_t(i) * stride, 12);
        std::memcpy(c->m_texCoords.Ptr() + size_t(i) * 8 * texSetCount,
                    bytes + size_t(i) * stride + 12, 8 * texSetCount);
    }
    c->m_normals.SetCountZeroed(n);
    c->m_previousNormals.SetCountZeroed(n);
    // Zeroed first, so that without a bone list the particles are bound to matrix 0.
    c->m_bones.SetCountZeroed(boneCount);
    if (boneIndices && boneCount) std::memcpy(c->m_bones.Ptr(), boneIndices, size_t(boneCount) * 4);
    // Weights announced without values draw the simulated positions until set.
    if (c->m_flags & GR_CLOTH_SKIN_WEIGHTS) c->m_weights.SetCountZeroed(n - pinnedCount);
    return HandleCreate(c, "HGrCloth", FourCC("grgm"));
}

// Replaces the level's whole list. The data is checked in full before anything is written, so a
// refused call leaves the old constraints in place.
u32 GrClothSetConstraints(HGrCloth cloth, u32 level, u32 count, const u16* pairs,
                          const float* restLengths) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (level >= c->m_levelCount) {
        LogPrintA(2, "GrCloth: constraints for level %u of %u\n", level, c->m_levelCount);
        return 0;
    }
    GrClothLevel& l = c->m_levels[level];
    if (count && (!pairs || !restLengths)) {
        LogPrintA(2, "GrCloth: %u constraints without their data\n", count);
        return 0;
    }
    for (u32 k = 0; k < count; ++k) {
        if (pairs[2 * k] >= l.count || pairs[2 * k + 1] >= l.count) {
            LogPrintA(2, "GrCloth: constraint %u joins particles %u and %u of %u\n", k,
                      pairs[2 * k], pairs[2 * k + 1], l.count);
            return 0;
        }
        // A rest length of 0 would divide by zero in the relaxation.
        if (!(restLengths[k] > 0 && restLengths[k] < 1e30f)) {
            // The test is written as a negation, so a NaN rest length ends up here as well.
            LogPrintA(2, "GrCloth: constraint %u has rest length %g\n", k, double(restLengths[k]));
            return 0;
        }
    }
    l.constraints.SetCount(count);
    for (u32 k = 0; k < count; ++k) {
        l.constraints[k].first = pairs[2 * k];
        l.constraints[k].second = pairs[2 * k + 1];
        SetRest(l.constraints[k], restLengths[k]);
    }
    // Relax depends on the order of the links, so sorting gives the same order however the caller
    // listed the pairs.
    std::sort(l.constraints.begin(), l.constraints.end(),
              [](const GrClothConstraint& a, const GrClothConstraint& b) {
                  return a.first != b.first ? a.first < b.first : a.second < b.second;
              });
    return 1;
}

// The coarser level is the first particleCount particles of level 0, so it must include the pinned
// ones. Its constraints can be set only after this call, since GrClothSetConstraints checks
// against m_levelCount.
u32 GrClothAddLod(HGrCloth cloth, u32 particleCount, u32 indexCount, const u16* indices,
                  const float* weights, const u16* parents) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    const u32 a = particleCount, n0 = c->m_levels[0].count;
    if (c->m_levelCount != 1 || a < c->m_pinnedCount || a > n0) {
        LogPrintA(2, "GrCloth: a level of %u particles (pinned %u, level 0 has %u, %u levels)\n",
                  a, c->m_pinnedCount, n0, c->m_levelCount);
        return 0;
    }
    if (!CheckTriangles("level 1", a, indexCount, indices)) return 0;
    const u32 dropped = n0 - a;
    if (dropped && (!weights || !parents)) {
        LogPrintA(2, "GrCloth: %u dropped particles without rebuild records\n", dropped);
        return 0;
    }
    // A dropped particle is rebuilt from three parents, which must exist in the coarser level.
    // Going from 100 particles to 40 needs 60 records, and record k rebuilds particle 40 + k.
    for (u32 k = 0; k < 3 * dropped; ++k)
        if (parents[k] >= a) {
            LogPrintA(2, "GrCloth: rebuild record %u names particle %u of %u\n", k / 3, parents[k], a);
            return 0;
        }
    BuildIndices(c->m_indices[1], a, indexCount, indices, c->m_flags & GR_CLOTH_TWO_SIDED);
    BuildLevel(c->m_levels[1], c->m_pinnedCount, a,
               reinterpret_cast<const u8*>(c->m_levels[0].positions.Ptr()), 12);
    c->m_rebuild.SetCount(dropped);
    for (u32 k = 0; k < dropped; ++k) {
        GrClothRebuild& r = c->m_rebuild[k];
        for (u32 j = 0; j < 3; ++j) {
            r.weights[j] = weights[3 * k + j];
            r.parents[j] = parents[3 * k + j];
        }
    }
    // Raised last, once the indices, positions and rebuild records are in place.
    c->m_levelCount = 2;
    return 1;
}

void GrClothSetLod(HGrCloth cloth, u32 level) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    // A level that does not exist becomes the coarsest one available.
    if (level > c->m_levelCount - 1) level = c->m_levelCount - 1;
    if (level == c->m_level) return;
    GrClothLevel& from = c->m_levels[c->m_level];
    GrClothLevel& to = c->m_levels[level];
    // ComputeNormals takes its particle count from these arrays, so they must follow the size of
    // the level.
    c->m_normals.SetCount(to.count);
    c->m_previousNormals.SetCount(to.count);
    // Particles with the same number are the same particle in both levels. Copying both buffers
    // keeps their motion across the switch.
    const u32 shared = std::min(from.count, to.count);
    if (shared) {
        std::memcpy(to.positions.Ptr(), from.positions.Ptr(), size_t(shared) * 12);
        std::memcpy(to.previous.Ptr(), from.previous.Ptr(), size_t(shared) * 12);
    }
    // Going back to the full level, the dropped particles are placed at the weighted sum of their
    // parents; weights 0.5, 0.5 and 0 give the midpoint of the first two. They start without
    // speed, as both buffers get the same point.
    if (c->m_level == 1 && level == 0) {
        const Vec3* q = from.positions.Ptr();
        for (u32 k = from.count; k < to.count; ++k) {
            const GrClothRebuild& r = c->m_rebuild[k - from.count];
            const Vec3 &a = q[r.parents[0]], &b = q[r.parents[1]], &d = q[r.parents[2]];
            const float* w = r.weights;
            to.positions[k] = {w[0] * a.x + w[1] * b.x + w[2] * d.x,
                               w[0] * a.y + w[1] * b.y + w[2] * d.y,
                               w[0] * a.z + w[1] * b.z + w[2] * d.z};
            to.previous[k] = to.positions[k];
        }
    }
    c->m_level = level;
}

// Expects one weight for each unpinned particle of level 0, whichever level is current.
u32 GrClothSetSkinWeights(HGrCloth cloth, u32 count, const float* weights) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (count != c->m_levels[0].count - c->m_pinnedCount || (count && !weights)) {
        LogPrintA(2, "GrCloth: %u skin weights for %u unpinned particles\n", count,
                  c->m_levels[0].count - c->m_pinnedCount);
        return 0;
    }
    if (!(c->m_flags & GR_CLOTH_SKIN_WEIGHTS)) {
        // Skinning reads a bone for every particle: unpinned ones default to matrix 0.
        c->m_bones.SetCountZeroed(c->m_levels[0].count);
        c->m_flags |= GR_CLOTH_SKIN_WEIGHTS;
    }
    c->m_weights.SetCount(count);
    if (count) std::memcpy(c->m_weights.Ptr(), weights, size_t(count) * 4);
    return 1;
}

// Centre and direction are given in the space of the model transform named by bone. That index is
// not checked here, because the model is known only when GrClothUpdate runs.
u32 GrClothAddCollider(HGrCloth cloth, u32 kind, u32 bone, const float* centre,
                       const float* direction, float radius) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (kind > GR_CLOTH_SPHERE) {
        LogPrintA(2, "GrCloth: unknown collider kind %u\n", kind);
        return 0;
    }
    c->m_colliders.Add({kind, bone, {centre[0], centre[1], centre[2]},
                        {direction[0], direction[1], direction[2]}, radius});
    return 1;
}

void GrClothSetEnabled(u32 enabled) {
    g_enabled = enabled;
}

// Runs at most one step per call, on the current level. Acceleration is in world space, and
// velocityDivisor sets how strongly the attachment's own movement drags the cloth: the larger it
// is, the weaker the drag.
void GrClothUpdate(HGrCloth cloth, u32 iterations, float elapsed, HGrModel modelHandle, u32 part,
                   const float* acceleration, float velocityDivisor) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (!g_enabled) return;
    // A pending reset is let through even when no time has passed.
    if (elapsed < 1e-8f && !c->m_resetPending) return;
    c->m_accumulator -= elapsed;
    if (c->m_accumulator > 0) return;
    c->m_accumulator += kGrClothStep;
    // Time beyond one step is dropped and not caught up. With a step of 0.02, a counter at 0 and
    // an elapsed time of 0.05, the counter goes to -0.05, then -0.03, and is set to 0.
    if (c->m_accumulator < 0) c->m_accumulator = 0;

    if (velocityDivisor == 0) velocityDivisor = 1e-8f;
    GrModel* model = GrModelFromHandle(modelHandle);
    c->m_ownerValue = GrModelGetUserValue(model);
    u32 paletteCount = 0;
    const GrMatrix* palette = GrModelGetPartMatrices(model, part, &paletteCount);
    // The palette is indexed below with the stored bones without a further check, so a palette
    // that is too short ends the update here.
    if (paletteCount < c->m_boneLimit) {
        LOG_KEYED(2, "GrCloth: model part %u has %u matrices; the cloth needs %u\n", part,
                  paletteCount, c->m_boneLimit);
        return;
    }
    // The cloth as a whole follows the matrix of its first particle, or matrix 0 when it has no
    // bones.
    const GrMatrix& attachment = palette[c->m_bones.Count() ? c->m_bones[0] : 0];
    GrClothLevel& level = c->m_levels[c->m_level];
    bool teleport = false;
    // On a reset the positions are taken as local and moved into the world by the attachment. The
    // rest lengths take on its scale too, which m_scale records so that later changes can be
    // applied as ratios.
    if (c->m_resetPending) {
        teleport = true;
        c->m_attachment = c->m_previousAttachment = attachment;
        c->m_scale = GrMatrixMaxScale(&attachment);
        if (c->m_scale != 1) ScaleRestLengths(c, c->m_scale);
        TransformLevel(level, &attachment);
        c->m_resetPending = 0;
    } else {
        const Vec3 offset = Sub(Translation(attachment), Translation(c->m_attachment));
        // A jump of more than 40 units in one step counts as a teleport: the cloth is carried
        // along whole, as stretching it over the gap would tear at the constraints. The squares
        // are compared to avoid a root.
        if (Dot(offset, offset) > 40.0f * 40.0f) {
            for (u32 i = 0; i < level.count; ++i) {
                Vec3& p = level.positions[i];
                p = {p.x + offset.x, p.y + offset.y, p.z + offset.z};
                level.previous[i] = {level.previous[i].x + offset.x,
                                     level.previous[i].y + offset.y,
                                     level.previous[i].z + offset.z};
            }
            teleport = true;
        }
    }
    // After a teleport both matrices are equal, so the jump does not enter the drag below.
    c->m_previousAttachment = teleport ? attachment : c->m_attachment;
    c->m_attachment = attachment;
    const float scale = GrMatrixMaxScale(&attachment);
    if (std::fabs(scale - c->m_scale) > 1e-8f) {
        // The rest lengths already contain the old scale, so they take the ratio: going from 2 to
        // 3 multiplies them by 1.5.
        ScaleRestLengths(c, scale / c->m_scale);
        c->m_scale = scale;
    }

    Vec3 accel = {acceleration[0], acceleration[1], acceleration[2]};
    const Vec3 drag = Sub(Translation(c->m_attachment), Translation(c->m_previousAttachment));
    float dragLength = Dot(drag, drag);
    MathSqrtFast(dragLength);
    if (dragLength > 1e-8f && !teleport) {
        // The attachment's movement acts as an acceleration the opposite way, so the cloth trails
        // behind. With a step of 0.02 and a divisor of 10 the factor is -5.
        const float k = -1.0f / (kGrClothStep * velocityDivisor);
        accel = {accel.x + drag.x * k, accel.y + drag.y * k, accel.z + drag.z * k};
    }
    KV_ASSERT(c->m_bones.Count() >= c->m_pinnedCount);

    const float h2 = kGrClothStep * kGrClothStep;
    const Vec3 a = {accel.x * h2, accel.y * h2, accel.z * h2};
    Vec3* cur = level.positions.Ptr();
    Vec3* prev = level.previous.Ptr();
    // Verlet integration: the speed is implied by the distance from the previous position, and the
    // acceleration is already multiplied by the squared step.
    for (u32 i = 0; i < level.count; ++i) {
        // The new position lands in the previous buffer, which then becomes current.
        prev[i] = {2 * cur[i].x - prev[i].x + a.x, 2 * cur[i].y - prev[i].y + a.y,
                   2 * cur[i].z - prev[i].z + a.z};
    }
    // From here cur and prev no longer match their names, which is why the position pointer is
    // fetched again below.
    std::swap(level.positions, level.previous);

    const u32 pinned = c->m_pinnedCount;
    // The palette does not change during the step, so these targets are computed once and copied
    // back in each iteration.
    for (u32 i = 0; i < pinned; ++i)
        level.pinnedWorld[i] = GrMatrixTransformPoint(&palette[c->m_bones[i]], level.pinnedLocal[i]);

    // Colliders sit on model transforms that stay put during the step.
    const u32 colliderCount = c->m_colliders.Count();
    static TArray<Frame> frames(8);  // scratch: cloth runs on the device's thread only
    frames.SetCount(colliderCount);
    const u32 transformCount = GrModelTransformCount(model);
    for (u32 k = 0; k < colliderCount; ++k) {
        const GrClothCollider& col = c->m_colliders[k];
        if (col.bone >= transformCount) {
            LOG_KEYED(2, "GrCloth: collider %u sits on transform %u of %u; it is left out\n", k,
                      col.bone, transformCount);
            // The frame of a skipped collider is not filled in, so the iteration loop repeats the
            // same test before using it.
            continue;
        }
        const GrMatrix* m = GrModelGetTransformSlot(model, col.bone);
        Vec3 n = GrMatrixTransformVector(m, col.direction);
        // Scale in the transform changes the length of the direction, and Collide needs a unit
        // vector.
        float rs = Dot(n, n);
        MathRsqrtFast(rs);
        frames[k] = {GrMatrixTransformPoint(m, col.centre), {n.x * rs, n.y * rs, n.z * rs},
                     col.radius * GrMatrixMaxScale(m)};
    }
    Vec3* p = level.positions.Ptr();
    // The order matters: relaxing can push particles into colliders, so collisions follow it, and
    // the pins are restored last so that they win over both. With zero iterations none of the
    // three happens.
    for (u32 it = 0; it < iterations; ++it) {
        Relax(level);
        for (u32 k = 0; k < colliderCount; ++k)
            if (c->m_colliders[k].bone < transformCount)
                Collide(c->m_colliders[k], frames[k], p, pinned, level.count);
        if (pinned) std::memcpy(p, level.pinnedWorld.Ptr(), size_t(pinned) * sizeof(Vec3));
    }
    // The settling after a teleport or reset would otherwise count as speed in the next step.
    if (teleport && level.count)
        std::memcpy(level.previous.Ptr(), p, size_t(level.count) * sizeof(Vec3));

    // Bounds in the attachment's space.
    Vec3 lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
    for (u32 i = 0; i < level.count; ++i) {
        lo = {std::min(lo.x, p[i].x), std::min(lo.y, p[i].y), std::min(lo.z, p[i].z)};
        hi = {std::max(hi.x, p[i].x), std::max(hi.y, p[i].y), std::max(hi.z, p[i].z)};
    }
    GrMatrix inverse = c->m_attachment;
    GrMatrixInvert(&inverse);
    const Vec3 l = GrMatrixTransformPoint(&inverse, lo), u = GrMatrixTransformPoint(&inverse, hi);
    c->SetBounds({std::min(l.x, u.x), std::min(l.y, u.y), std::min(l.z, u.z)},
                 {std::max(l.x, u.x), std::max(l.y, u.y), std::max(l.z, u.z)});

    // Runs last because it reads the final positions of the step.
    ComputeNormals(c);
}
