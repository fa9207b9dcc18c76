/*
 * Describes drawable geometry as parts with matrix slots and bounds, and answers the back end's
 * callbacks by turning a geometry id into its object and calling a virtual method on it. The
 * dynaset is the kind defined here: it holds vertices and indices in vectors that callers refill.
 * A caller locks the vertices with a count, writes them, and ends that lock by setting the bounds;
 * indices have their own lock and unlock, or are copied in by one call. OutputVertices then
 * expects the same format and counts that the query callbacks report.
 */
#include "graphics/core/GrDyn.h"

#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "graphics/core/GrTrans.h"

CIGrGeometry::CIGrGeometry(u32 slot, GrIdType type) : CIGrIdObject(type) {
    GrBoundsClear(&m_bounds);
    m_partCount = 1;
    m_matricesPerPart.Add(1);
    m_slots.Add(slot);
    // Slots count from 0, so geometry bound to slot 5 needs a palette of 6 matrices.
    m_matrixCount = slot + 1;
}

CIGrGeometry::CIGrGeometry(u32 partCount, const u32* matricesPerPart, u32 slotCount,
                           const u32* slots, GrIdType type)
    : CIGrIdObject(type) {
    GrBoundsClear(&m_bounds);
    m_partCount = partCount ? partCount : 1;
    m_matricesPerPart.SetCount(m_partCount);
    for (u32 i = 0; i < m_partCount; ++i) {
        const u32 n = matricesPerPart ? matricesPerPart[i] : 1;
        KV_ASSERT(n != 0);
        m_matricesPerPart[i] = n;
    }
    u32 count = slotCount > m_partCount ? slotCount : m_partCount;
    // The parts' lists are read back to back: a list shorter than the parts
    // claim (model files are outside data) is completed with slot 0.
    u64 claimed = 0;
    for (u32 i = 0; i < m_partCount; ++i) claimed += m_matricesPerPart[i];
    if (claimed > count) {
        LogPrintA(2, "Geometry: %u matrix slots for parts that claim %llu; the rest are slot 0\n",
                  count, static_cast<unsigned long long>(claimed));
        KV_ASSERT(claimed <= 0xFFFFFFFFu);
    }
    // A null list counts as no entries given, which leaves every slot 0 and the matrix count 1.
    const u32 given = slots ? slotCount : 0;
    // Parts claiming 2 and 3 matrices with 4 slots given: count starts at 4, claimed is 5, so the
    // list grows to 5 and its last entry is 0.
    if (claimed > count) count = u32(claimed);
    m_slots.SetCount(count);
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i) {
        m_slots[i] = i < given ? slots[i] : 0;  // never read past the given entries
        if (m_slots[i] > largest) largest = m_slots[i];
    }
    m_matrixCount = largest + 1;
}

CIGrGeometry::~CIGrGeometry() = default;

void CIGrGeometry::SetBounds(const Vec3& min, const Vec3& max) {
    // Phrased as what must hold because a comparison with NaN is false: a NaN coordinate then
    // lands in the clearing branch too.
    const bool inRange = min.x >= -1e6f && min.y >= -1e6f && min.z >= -1e6f && max.x <= 1e6f &&
                         max.y <= 1e6f && max.z <= 1e6f;
    if (!inRange)
        GrBoundsClear(&m_bounds);
    else
        GrBoundsFromBox(&m_bounds, min, max);
}

void CIGrGeometry::PartBounds(GrBounds* out) const {
    // The geometry keeps one box for the whole, so out needs room for PartCount() copies of it.
    for (u32 i = 0; i < m_partCount; ++i) out[i] = m_bounds;
}

CIGrGeometry* GrGeometryFromId(u32 geometryId) {
    return static_cast<CIGrGeometry*>(GrIdLookup(GR_ID_GEOMETRY, geometryId));
}

u32 DdiGeometryGetFormat(u32 geometryId) {
    return GrGeometryFromId(geometryId)->GetFormat();
}

u32 DdiGeometryGetIndexCount(u32 geometryId) {
    return GrGeometryFromId(geometryId)->GetIndexCount();
}

u32 DdiGeometryGetVertexCount(u32 geometryId) {
    return GrGeometryFromId(geometryId)->GetVertexCount();
}

u32 DdiGeometryOutput(u32 vertexCount, void* vertices, u32 format, u32 indexCount, u16* indices,
                      u32 geometryId, u32 transformId, const GrMatrix* partPalette,
                      u32* outTransformed, u32 reserved) {
    CIGrGeometry* geometry = GrGeometryFromId(geometryId);
    const GrMatrix* transform = GrTransformGetMatrices(GrViewFromId(transformId));
    return geometry->OutputVertices(vertexCount, vertices, format, indexCount, indices, partPalette,
                                    transform, outTransformed, reserved);
}

// --- Dynasets ---

namespace {

// Storage grows in these steps and never shrinks, so a set whose size changes
// every frame does not allocate every frame.
constexpr size_t kIndexStep = 128;
constexpr size_t kVertexStep = 256;

template <typename T>
void Grow(std::vector<T>& v, size_t count, size_t step) {
    // Rounds the capacity up to a whole step: 320 bytes with a step of 256 reserve 512. The step
    // counts elements of T, so it means bytes for vertices but 16-bit entries for indices.
    if (count > v.capacity()) v.reserve((count + step - 1) / step * step);
    v.resize(count);
}

// Texture sets counted up to the highest one present.
u32 DynasetVertexSize(GrFvf f) {
    u32 size = 0;
    for (u32 bit : {0x1u, 0x4u, 0x10u, 0x20u, 0x40u})
        if (f & bit) size += 12;
    if (f & 0x2) size += 4;
    if (f & 0x8) size += 4;
    const u32 sets = f & 0xFF00;
    if (sets) {
        // The loop ends because sets is non-zero here. For 0x0500 it stops at bit 10, giving 3
        // sets and 24 bytes, the unused set between them included.
        u32 highest = 15;
        while (!(sets & (1u << highest))) --highest;
        size += 8 * (highest - 7);
    }
    return size;
}

CIGrDynaset* Resolve(HGrDynaset dynaset) {
    // The lookup checks only for the geometry type, which other geometry classes share, so the
    // caller must pass a dynaset's handle for the cast below to hold.
    CIGrIdObject* object = GrIdObjectFromHandle(GR_ID_GEOMETRY, dynaset);
    KV_ASSERT(object != nullptr);
    return static_cast<CIGrDynaset*>(object);
}

}  // namespace

CIGrDynaset::CIGrDynaset(GrFvf format, u32 slot)
    : CIGrGeometry(slot), m_format(format), m_vertexSize(DynasetVertexSize(format)) {}

u32 CIGrDynaset::OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount,
                                u16* indices, const GrMatrix*, const GrMatrix*,
                                u32* outTransformed, u32) {
    // The stored bytes are copied without conversion, so the request must match them exactly; the
    // matrices are ignored and *outTransformed is 0 to say so.
    KV_ASSERT(format == m_format);
    KV_ASSERT(indexCount == m_indices.size());
    KV_ASSERT(vertexCount == m_vertexCount);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (m_vertexCount) std::memcpy(vertices, m_vertices.data(), size_t(m_vertexCount) * m_vertexSize);
    *outTransformed = 0;
    if (indexCount) std::memcpy(indices, m_indices.data(), size_t(indexCount) * 2);
    return 1;
}

HGrDynaset GrDynasetCreate(GrFvf format, u32 slot) {
    CIGrDynaset* d = new CIGrDynaset(format, slot);
    KV_ASSERT(PropIsInteractive());
    return HandleCreate(d, "HGrDynaset", FourCC("grgm"));
}

void* GrDynasetLockVertices(HGrDynaset dynaset, u32 vertexCount) {
    CIGrDynaset* d = Resolve(dynaset);
    KV_ASSERT(!d->vertexLock);
    d->vertexLock = 1;
    d->m_vertexCount = vertexCount;
    // Growing may move the storage, so a pointer from an earlier lock must not be used again. Old
    // contents stay in place up to the new size.
    Grow(d->m_vertices, size_t(vertexCount) * d->m_vertexSize, kVertexStep);
    return d->m_vertices.data();
}

u32 GrDynasetSetBounds(HGrDynaset dynaset, const Vec3& min, const Vec3& max) {
    CIGrDynaset* d = Resolve(dynaset);
    KV_ASSERT(d->vertexLock);
    // Setting the bounds is what ends the vertex lock, so it has to follow each
    // GrDynasetLockVertices before the next one.
    d->vertexLock = 0;
    d->SetBounds(min, max);
    return 0;
}

u16* GrDynasetLockIndices(HGrDynaset dynaset, u32 indexCount) {
    CIGrDynaset* d = Resolve(dynaset);
    KV_ASSERT(!d->indexLock);
    d->indexLock = 1;
    Grow(d->m_indices, indexCount, kIndexStep);
    return d->m_indices.data();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CIGrDynaset* d = Resolve(dynaset);
    KV_ASSERT(d->indexLock);
    d->indexLock = 0;
}

void GrDynasetSetIndices(HGrDynaset dynaset, u32 indexCount, const u16* indices) {
    CIGrDynaset* d = Resolve(dynaset);
    if (!indexCount) {
        // Swapping with a temporary gives the memory back, which resizing to zero would not do.
        std::vector<u16>().swap(d->m_indices);
        return;
    }
    Grow(d->m_indices, indexCount, kIndexStep);
    std::memcpy(d->m_indices.data(), indices, size_t(indexCount) * 2);
}
