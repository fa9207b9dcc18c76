/*
 * Holds what geometries have in common: parts, the matrix slots each part uses, and bounds. The
 * Ddi functions turn an id into a geometry and forward to its virtual or stored data; they use the
 * lookup's result directly, so the id must name a live geometry.
 */
#include "graphics/GrDyn.h"

#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/GrTrans.h"

CIGrGeometry::CIGrGeometry(u32 slot, GrIdType type) : CIGrIdObject(type) {
    GrBoundsClear(&m_bounds);
    m_partCount = 1;
    m_matricesPerPart.Add(1);
    m_slots.Add(slot);
    m_matrixCount = slot + 1;
}

// Completes missing slots with 0. Parts claiming {2, 3} matrices with slots {4, 1} claim 5 in all,
// so the list becomes {4, 1, 0, 0, 0} and the matrix count is 5, the largest slot plus one.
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
    // Summed in 64 bits so that large claims cannot wrap before they are compared and asserted.
    for (u32 i = 0; i < m_partCount; ++i) claimed += m_matricesPerPart[i];
    if (claimed > count) {
        LogPrintA(2, "Geometry: %u matrix slots for parts that claim %llu; the rest are slot 0\n",
                  count, static_cast<unsigned long long>(claimed));
        KV_ASSERT(claimed <= 0xFFFFFFFFu);
    }
    // A null list counts as no entries, whatever slotCount says, so each slot becomes 0.
    const u32 given = slots ? slotCount : 0;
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
    // A NaN in either corner fails its comparison too, so such a box clears the bounds.
    const bool inRange = min.x >= -1e6f && min.y >= -1e6f && min.z >= -1e6f && max.x <= 1e6f &&
                         max.y <= 1e6f && max.z <= 1e6f;
    if (!inRange)
        GrBoundsClear(&m_bounds);
    else
        GrBoundsFromBox(&m_bounds, min, max);
}

// Each part gets the bounds of the whole geometry; out needs room for m_partCount entries.
void CIGrGeometry::PartBounds(GrBounds* out) const {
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
    // The view's matrices are looked up here, so OutputVertices receives matrices and not an id.
    const GrMatrix* transform = GrTransformGetMatrices(GrViewFromId(transformId));
    return geometry->OutputVertices(vertexCount, vertices, format, indexCount, indices, partPalette,
                                    transform, outTransformed, reserved);
}
