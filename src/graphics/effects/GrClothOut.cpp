// Cloth drawing: positions and normals interpolated between the last two
// steps and carried to the render-time pose, written by the registered vertex
// writer of the cloth's texture sets.

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "graphics/effects/GrCloth.h"

namespace {

// The table is built on first use, inside the constructor of the first writer to register. It is
// therefore complete before that writer is and destroyed after it, so writer destructors can still
// remove their entries.
THash<GrClothVertexWriter>& Writers() {
    static THash<GrClothVertexWriter> writers(HashNodeOffset(&GrClothVertexWriter::node), 8);
    return writers;
}

// Different keys may share a hash: (2, 0) and (1, 1) both give 2. GrClothFindWriter therefore
// compares both fields as well.
u32 WriterHash(u32 texSetCount, u32 flip) {
    return flip ? texSetCount << 1 : texSetCount;
}

template <u32 Sets, u32 Flip>
class Writer final : public GrClothVertexWriter {
public:
    Writer() : GrClothVertexWriter(Sets, Flip) {}
    void Write(void* destination, const Vec3* positions, const Vec3* normals, const u8* texCoords,
               u32 count) const override {
        constexpr float sign = Flip ? -1.0f : 1.0f;
        u8* d = static_cast<u8*>(destination);
        for (u32 i = 0; i < count; ++i) {
            const float v[6] = {positions[i].x,     positions[i].y,     positions[i].z,
                                sign * normals[i].x, sign * normals[i].y, sign * normals[i].z};
            std::memcpy(d, v, sizeof v);
            // Texture sets come from a packed array of 8 x Sets bytes per vertex and land after
            // the 24 bytes of position and normal; two sets make a 40-byte vertex.
            std::memcpy(d + 24, texCoords + size_t(i) * 8 * Sets, 8 * Sets);
            d += 24 + 8 * Sets;
        }
    }
};

const Writer<1, 0> g_writer10;
const Writer<2, 0> g_writer20;
const Writer<3, 0> g_writer30;
const Writer<4, 0> g_writer40;
const Writer<1, 1> g_writer11;
const Writer<2, 1> g_writer21;
const Writer<3, 1> g_writer31;
const Writer<4, 1> g_writer41;

// Shared by every cloth, grown to the largest and kept.
TArray<Vec3> g_skinned(21);
TArray<Vec3> g_positions(21);
TArray<Vec3> g_normals(21);

// Never shrinks, so a buffer can hold more entries than the cloth at hand; the loops go by the
// particle count, not by Count().
void Grow(TArray<Vec3>& array, u32 count) {
    if (array.Count() < count) array.SetCount(count);
}

inline Vec3 Lerp(const Vec3& a, const Vec3& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

}  // namespace

GrClothVertexWriter::GrClothVertexWriter(u32 sets, u32 flipped) : texSetCount(sets), flip(flipped) {
    HashInsert(Writers(), this, WriterHash(sets, flipped));
}

GrClothVertexWriter::~GrClothVertexWriter() {
    HashRemove(Writers(), this);
}

const GrClothVertexWriter* GrClothFindWriter(u32 texSetCount, u32 flip) {
    return HashFind(Writers(), WriterHash(texSetCount, flip), [&](const GrClothVertexWriter* w) {
        return w->texSetCount == texSetCount && w->flip == flip;
    });
}

u32 CIGrCloth::OutputVertices(u32, void* vertices, GrFvf format, u32 indexCount, u16* indices,
                              const GrMatrix* partPalette, const GrMatrix*, u32* outTransformed,
                              u32) {
    const GrClothLevel& level = m_levels[m_level];
    const TArray<u16>& list = m_indices[m_level];
    KV_ASSERT(format == m_format);
    KV_ASSERT(indexCount == list.Count());
    *outTransformed = 1;
    const u32 n = level.count, pinned = m_pinnedCount;
    KV_ASSERT(n <= m_restPositions.Count());
    KV_ASSERT(m_normals.Count() == n && m_previousNormals.Count() == n);

    // The accumulator runs against f: 0 gives f = 1, the last step, and a quarter of a step gives
    // 0.75, nearer the step before.
    const float f = 1 - m_accumulator / kGrClothStep;
    // The attachment's pose between the two steps; R carries the simulated
    // cloth from it to the pose the part is drawn in.
    GrMatrix pose;
    for (u32 e = 0; e < 12; ++e)
        pose.m[e] = m_previousAttachment.m[e] + (m_attachment.m[e] - m_previousAttachment.m[e]) * f;
    pose.flags = m_previousAttachment.flags | m_attachment.flags;
    GrMatrixInvert(&pose);
    GrMatrix r;
    // Points pass through the inverse first, then entry 0 of the palette. When the drawn pose
    // equals the blended one, r is the identity and the simulated positions stay as they are.
    GrMatrixMultiply(&r, &partPalette[0], &pose);

    Grow(g_skinned, n);
    Grow(g_positions, n);
    Grow(g_normals, n);
    Vec3* skinned = g_skinned.Ptr();
    Vec3* out = g_positions.Ptr();
    Vec3* normals = g_normals.Ptr();

    KV_ASSERT(m_bones.Count() >= pinned);
    // Pinned particles are drawn where the render-time bones put them.
    for (u32 i = 0; i < pinned; ++i) {
        // Rest positions and bones are indexed alike at both levels, since level 1 keeps the first
        // particles of level 0.
        skinned[i] = GrMatrixTransformPoint(&partPalette[m_bones[i]], m_restPositions[i]);
        out[i] = skinned[i];
    }
    const Vec3* cur = level.positions.Ptr();
    const Vec3* prev = level.previous.Ptr();
    if (!(m_flags & GR_CLOTH_SKIN_WEIGHTS)) {
        for (u32 i = pinned; i < n; ++i) out[i] = GrMatrixTransformPoint(&r, Lerp(prev[i], cur[i], f));
    } else {
        KV_ASSERT(m_bones.Count() >= n);
        // Weights start at the first unpinned particle and are sized for level 0; level 1 reads
        // just the front of the list.
        KV_ASSERT(m_weights.Count() == m_levels[0].count - pinned);
        for (u32 i = pinned; i < n; ++i) {
            const Vec3 s = GrMatrixTransformPoint(&r, Lerp(prev[i], cur[i], f));
            skinned[i] = GrMatrixTransformPoint(&partPalette[m_bones[i]], m_restPositions[i]);
            // Weight 0 leaves the simulated point and 1 the skinned one; 0.25 goes a quarter of
            // the way to the skin.
            out[i] = Lerp(s, skinned[i], m_weights[i - pinned]);
        }
    }
    // Blended normals are not brought back to unit length here. Level 1 skips the blend and uses
    // the normals of the last step alone.
    if (m_level == 0) {
        for (u32 i = 0; i < n; ++i)
            normals[i] = GrMatrixTransformVector(&r, Lerp(m_previousNormals[i], m_normals[i], f));
    } else {
        for (u32 i = 0; i < n; ++i) normals[i] = GrMatrixTransformVector(&r, m_normals[i]);
    }

    const GrClothVertexWriter* front = GrClothFindWriter(m_texSetCount, 0);
    KV_ASSERTM(front != nullptr, "No cloth vertex writer for this texture set count");
    front->Write(vertices, out, normals, m_texCoords.Ptr(), n);
    if (m_flags & GR_CLOTH_TWO_SIDED) {
        const GrClothVertexWriter* back = GrClothFindWriter(m_texSetCount, 1);
        KV_ASSERTM(back != nullptr, "No cloth vertex writer for this texture set count");
        // The back copy starts at vertex n, so m_vertexSize must equal the writer's stride of 24 +
        // 8t bytes.
        back->Write(static_cast<u8*>(vertices) + size_t(m_vertexSize) * n, out, normals,
                    m_texCoords.Ptr(), n);
    }
    // The list is copied as it stands, with no offset added for the back copy.
    if (indexCount) std::memcpy(indices, list.Ptr(), size_t(indexCount) * 2);
    return 1;
}
