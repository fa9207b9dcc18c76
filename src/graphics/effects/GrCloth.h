#pragma once
// Cloth: a sheet of particles hung on an animated model. The first particles
// of every level are pinned to bones; the rest move by Verlet integration at a
// fixed 30 steps per second, kept at their rest distances by relaxed distance
// constraints and pushed out of colliders on bones. Drawing interpolates
// between the last two steps, so the frame rate never drives the simulation.
// A cloth may carry a reduced second level that shares its first particles.
//
// Cloth data come from model files: every index they hold is checked when the
// cloth or its level is built, and a bad one refuses it with a log line.

#include "base/rtl/Array.h"
#include "base/rtl/Hash.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrMatrix.h"

using HGrCloth = HHandle;
using HGrModel = HHandle;

enum : u32 {
    GR_CLOTH_TWO_SIDED = 0x1,   // a back-face copy with reversed triangles and negated normals
    GR_CLOTH_NORMALIZE = 0x2,   // normals made unit length after each step
    GR_CLOTH_SKIN_WEIGHTS = 0x4,
};

enum : u32 {
    GR_CLOTH_CYLINDER = 0,  // half-infinite, from the centre along the direction
    GR_CLOTH_PLANE = 1,     // through the centre, the direction its normal
    GR_CLOTH_SPHERE = 2,
};

// The fixed step: the single-precision value of 1/30.
constexpr float kGrClothStep = 0.033333335f;

struct GrClothConstraint {
    u32 first;
    u32 second;
    float rest;
    float halfInverse;  // table reciprocal of 2 x rest, kept with the rest length
};

struct GrClothCollider {
    u32 kind;
    u32 bone;  // a model transform index
    Vec3 centre;
    Vec3 direction;
    float radius;
};

// A particle of level 0 dropped by level 1, rebuilt from three of level 1's.
struct GrClothRebuild {
    float weights[3];
    u16 parents[3];
};

struct GrClothLevel {
    TArray<Vec3> positions{21};
    TArray<Vec3> previous{21};
    u32 count = 0;
    TArray<GrClothConstraint> constraints{21};
    TArray<Vec3> pinnedLocal{21};
    TArray<Vec3> pinnedWorld{21};
};

class CIGrCloth final : public CIGrGeometry {
public:
    CIGrCloth(u32 partCount, const u32* matricesPerPart, u32 slotCount, const u32* slots);

    u32 OwnerValue() override { return m_ownerValue; }
    GrFvf GetFormat() override { return m_format; }
    u32 OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount,
                       u16* indices, const GrMatrix* partPalette,
                       const GrMatrix* transformPalette, u32* outTransformed,
                       u32 reserved) override;
    u32 GetIndexCount() override;
    u32 GetVertexCount() override;

    GrClothLevel m_levels[2];
    TArray<u16> m_indices[2] = {TArray<u16>(128), TArray<u16>(128)};
    u32 m_ownerValue = 0;
    u32 m_resetPending = 1;
    u32 m_flags = 0;
    GrFvf m_format = 0;
    GrMatrix m_attachment;
    GrMatrix m_previousAttachment;
    float m_scale = 1;
    u32 m_level = 0;
    float m_accumulator = 0;
    TArray<Vec3> m_normals{21};
    TArray<Vec3> m_previousNormals{21};
    u32 m_pinnedCount = 0;
    u32 m_levelCount = 1;
    TArray<GrClothCollider> m_colliders{7};
    u32 m_vertexSize = 0;
    TArray<u8> m_texCoords;
    u32 m_texSetCount = 0;
    TArray<GrClothRebuild> m_rebuild{12};
    TArray<u32> m_bones;
    TArray<Vec3> m_restPositions;
    TArray<float> m_weights;
    u32 m_boneLimit = 0;  // one above the largest bone index: the palette must be this long
};

// records: n records 12 + 8t bytes apart (rest position, then t u/v pairs).
// t is 1 to 4; indices form whole triangles of particles below n; bone indices
// (pinned count of them, n with GR_CLOTH_SKIN_WEIGHTS; zeros when null) name
// matrices of the part. Null, with a log line, when any of that fails.
HGrCloth GrClothCreate(u32 texSetCount, u32 particleCount, const void* records, u32 indexCount,
                       const u16* indices, u32 pinnedCount, const u32* boneIndices,
                       u32 partCount, const u32* matricesPerPart, u32 slotCount,
                       const u32* matrixSlots, u32 flags);
// Replaces the level's constraints (pairs of particle indices, rest lengths)
// and sorts them by particle. 0, the old list kept, for an index outside the
// level or a rest length that is not a positive number.
u32 GrClothSetConstraints(HGrCloth cloth, u32 level, u32 count, const u16* pairs,
                          const float* restLengths);
// Level 1 from the first particleCount particles of level 0; one rebuild
// record (3 weights, 3 parents below particleCount) per dropped particle.
// 0 when refused.
u32 GrClothAddLod(HGrCloth cloth, u32 particleCount, u32 indexCount, const u16* indices,
                  const float* weights, const u16* parents);
// Clamped to the levels there are.
void GrClothSetLod(HGrCloth cloth, u32 level);
// One weight per unpinned particle of level 0; 0 when the count differs.
u32 GrClothSetSkinWeights(HGrCloth cloth, u32 count, const float* weights);
// 0 for an unknown kind.
u32 GrClothAddCollider(HGrCloth cloth, u32 kind, u32 bone, const float* centre,
                       const float* direction, float radius);
// At most one step per call. The part's matrices carry the cloth: entry
// bone index 0 is the attachment.
void GrClothUpdate(HGrCloth cloth, u32 iterations, float elapsed, HGrModel model, u32 part,
                   const float* acceleration, float velocityDivisor);
// Off stops every cloth's simulation and drawing; their state is kept.
void GrClothSetEnabled(u32 enabled);

CIGrCloth* GrClothFromHandle(HGrCloth cloth);

// --- Vertex writers ---

// Interleaves positions, normals (negated when flip) and t texture sets per
// vertex; one registered writer per (t, flip), t 1 to 4.
class GrClothVertexWriter {
public:
    GrClothVertexWriter(u32 texSetCount, u32 flip);
    virtual ~GrClothVertexWriter();
    GrClothVertexWriter(const GrClothVertexWriter&) = delete;
    GrClothVertexWriter& operator=(const GrClothVertexWriter&) = delete;

    virtual void Write(void* destination, const Vec3* positions, const Vec3* normals,
                       const u8* texCoords, u32 count) const = 0;

    u32 texSetCount;
    u32 flip;
    THashNode node;
};

// Null when no writer is registered for the key.
const GrClothVertexWriter* GrClothFindWriter(u32 texSetCount, u32 flip);
