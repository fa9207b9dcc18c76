#pragma once
// The base of every drawable piece of geometry (geosets, dynasets, cloth and
// the effects): an id object that describes its parts and their matrix slots,
// keeps object-space bounds, and writes its vertices when the back end asks
// through the geometry callbacks (slots 10 to 13).

#include <vector>

#include "base/rtl/Array.h"
#include "graphics/core/GrBound.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrId.h"

class CIGrGeometry : public CIGrIdObject {
public:
    // One part bound to matrix slot `slot`.
    explicit CIGrGeometry(u32 slot, GrIdType type = GR_ID_GEOMETRY);
    // partCount parts (0 is one); matricesPerPart entries must be non-zero (1
    // each when null); max(partCount, slotCount, the parts' claimed total)
    // slots, those past the given slotCount (or all, when null) 0.
    CIGrGeometry(u32 partCount, const u32* matricesPerPart, u32 slotCount, const u32* slots,
                 GrIdType type = GR_ID_GEOMETRY);
    ~CIGrGeometry() override;

    virtual u32 OwnerValue() { return 0; }
    virtual GrFvf GetFormat() = 0;
    // Writes the vertices in the destination format and the 16-bit indices;
    // *outTransformed says whether the vertices carry the part's transform.
    virtual u32 OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount,
                               u16* indices, const GrMatrix* partPalette,
                               const GrMatrix* transformPalette, u32* outTransformed,
                               u32 reserved) = 0;
    virtual u32 GetIndexCount() { return 0; }
    virtual u32 GetVertexCount() = 0;

    // A box outside +-1e6 (or not a number) clears the bounds.
    void SetBounds(const Vec3& min, const Vec3& max);
    void ClearBounds() { GrBoundsClear(&m_bounds); }
    const GrBounds& Bounds() const { return m_bounds; }
    // The bounds once per part.
    void PartBounds(GrBounds* out) const;

    u32 PartCount() const { return m_partCount; }
    u32 MatrixCount() const { return m_matrixCount; }
    const u32* MatricesPerPart() const { return m_matricesPerPart.Ptr(); }
    const u32* Slots() const { return m_slots.Ptr(); }

protected:
    GrBounds m_bounds;
    TArray<u32> m_matricesPerPart;
    TArray<u32> m_slots;
    u32 m_matrixCount = 0;
    u32 m_partCount = 0;
};

// The geometry object of an id (type 2); fatal for an empty or foreign id.
CIGrGeometry* GrGeometryFromId(u32 geometryId);

// Callback slots 10 to 13.
u32 DdiGeometryGetFormat(u32 geometryId);
u32 DdiGeometryGetIndexCount(u32 geometryId);
u32 DdiGeometryGetVertexCount(u32 geometryId);
u32 DdiGeometryOutput(u32 vertexCount, void* vertices, u32 format, u32 indexCount, u16* indices,
                      u32 geometryId, u32 transformId, const GrMatrix* partPalette,
                      u32* outTransformed, u32 reserved);

// Dynasets: geometry whose vertices and indices the caller rewrites, usually
// every frame. The back end must ask for them in their own format.
using HGrDynaset = HHandle;

class CIGrDynaset final : public CIGrGeometry {
public:
    CIGrDynaset(GrFvf format, u32 slot);
    GrFvf GetFormat() override { return m_format; }
    u32 OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount,
                       u16* indices, const GrMatrix* partPalette,
                       const GrMatrix* transformPalette, u32* outTransformed,
                       u32 reserved) override;
    u32 GetIndexCount() override { return u32(m_indices.size()); }
    u32 GetVertexCount() override { return m_vertexCount; }

    u32 indexLock = 0;
    u32 vertexLock = 0;
    std::vector<u16> m_indices;
    std::vector<u8> m_vertices;
    u32 m_vertexCount = 0;
    GrFvf m_format;
    u32 m_vertexSize;
};

HGrDynaset GrDynasetCreate(GrFvf format, u32 slot);
void* GrDynasetLockVertices(HGrDynaset dynaset, u32 vertexCount);
u32 GrDynasetSetBounds(HGrDynaset dynaset, const Vec3& min, const Vec3& max);
u16* GrDynasetLockIndices(HGrDynaset dynaset, u32 indexCount);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
void GrDynasetSetIndices(HGrDynaset dynaset, u32 indexCount, const u16* indices);
