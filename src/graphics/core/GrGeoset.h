#pragma once
// Geosets: static triangle geometry (a vertex array in one format and 16-bit
// triangle indices), divided into parts that are skinned by lists of matrices.
// The back end reads them by id through callback slots 16 and 17. Queries find
// the nearest hit of a ray, a cone or a cylinder with the triangles.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "graphics/core/GrDyn.h"

using HGrGeoset = HHandle;

// Ownership flags: the caller's heap blocks become the geoset's.
enum : u32 {
    GR_GEOSET_ADOPT_INDICES = 0x1,
    GR_GEOSET_ADOPT_VERTICES = 0x2,
};

class CIGrGeosetData;

class CIGrGeoset : public CIGrGeometry {
public:
    CIGrGeoset(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
               const u16* indices, u32 partCount, const u32* partMatrixCounts,
               u32 matrixIndexCount, const u32* matrixIndices, u32 ownership);
    // Shares the source's vertex data and part tables.
    CIGrGeoset(CIGrGeoset* source, u32 indexCount, const u16* indices, u32 ownership);
    ~CIGrGeoset() override;

    GrFvf GetFormat() override;
    u32 OutputVertices(u32 vertexCount, void* vertices, GrFvf format, u32 indexCount, u16* indices,
                       const GrMatrix* partPalette, const GrMatrix* transformPalette,
                       u32* outTransformed, u32 reserved) override;
    u32 GetIndexCount() override { return m_indices.Count(); }
    u32 GetVertexCount() override { return m_vertexCount; }

    void SetIndices(u32 indexCount, const u16* indices, u32 vertexCount, u32 ownership);

    CIGrGeosetData* m_data = nullptr;
    TArray<u16> m_indices{128};
    u32 m_vertexCount = 0;
    u32 m_activeParts = 1;
    u32 m_stride = 0;
    TArray<u32> m_partVertexCounts;

    // A box hierarchy over the triangles in the geoset's own space, built by
    // the first thin-ray query after a change: it only picks the triangles a
    // ray can reach, which are then tested exactly as in a full scan.
    struct BoxNode {
        float lo[3], hi[3];
        u32 a;     // leaf: first entry of m_boxTriangles; inner: left child
        u32 b;     // leaf: triangle count; inner: right child
        u32 leaf;
    };
    TArray<BoxNode> m_boxes{64};
    TArray<u32> m_boxTriangles{64};
    u32 m_boxesValid = 0;

private:
    void StoreIndices(u32 indexCount, const u16* indices, u32 ownership);
};

HGrGeoset GrGeosetCreate(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
                         const u16* indices, u32 ownership);
HGrGeoset GrGeosetCreateEx(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
                           const u16* indices, u32 partCount, const u32* partMatrixCounts,
                           u32 matrixIndexCount, const u32* matrixIndices, u32 ownership);
HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, const u16* indices,
                               u32 ownership);
// A handle's geoset; fatal when it names none.
CIGrGeoset* GrGeosetFromHandle(HGrGeoset geoset);
// Replaces the triangles and the vertex count in use (level of detail).
void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16* indices, u32 vertexCount,
                        u32 ownership);
u32 GrGeosetIntersect(HGrGeoset geoset, const float* origin, const float* direction, float slope,
                      float* distance);
u32 GrGeosetIntersectCylinder(HGrGeoset geoset, const float* origin, const float* direction,
                              float radius, float* distance);
// Appends three positions (9 floats) per touched triangle, at any distance.
void GrGeosetCollectTriangles(HGrGeoset geoset, const float* origin, const float* direction,
                              float radius, TArray<float>* out);

// Objects without a handle, one reference owned by the caller.
CIGrGeoset* GrGeosetNew(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount,
                        const u16* indices, u32 ownership);
CIGrGeoset* GrGeosetNewEmpty(u32 vertexCount, u32 texCoordSetCount, u32 indexCount,
                             void** outVertices, GrFvf* outFormat, u16** outIndices);
// Appends the geoset's vertices (converted, through the matrix when given, set
// 0 through the texture transform) and its indices; -> the old index base.
u32 GrGeosetAppendTo(CIGrGeoset* geoset, void* vertices, GrFvf format, u16* indices,
                     u32* vertexBase, u32* indexBase, const GrMatrix* matrix,
                     const GrMatrix* texTransform);
void GrGeosetFillTexCoords(CIGrGeoset* geoset, void* vertices, GrFvf format, u32 stride,
                           const float* uv, u32 setIndex);
void GrGeosetClearTexCoords(CIGrGeoset* geoset, void* vertices, GrFvf format, u32 stride,
                            u32 setIndex);
u32 GrGeosetComputePartBounds(CIGrGeoset* geoset, GrBounds* out);
u32 GrGeosetIntersectParts(CIGrGeoset* geoset, const GrMatrix* partMatrices, const float* origin,
                           const float* direction, float slope, float* distance);
u32 GrGeosetGetPartCount(CIGrGeoset* geoset);
inline u32 GrGeosetGetIndexCount(CIGrGeoset* geoset) {
    return geoset->m_indices.Count();
}
inline u32 GrGeosetGetVertexCount(CIGrGeoset* geoset) {
    return geoset->m_vertexCount;
}
u32 GrGeosetGetMatrixCount(CIGrGeoset* geoset);
void GrGeosetGetPartMatrices(CIGrGeoset* geoset, const u32** outPartMatrixCounts,
                             const u32** outMatrixIndices);
void GrGeosetGetIds(CIGrGeoset* geoset, u32* outGeosetId, u32* outDataId);
u32 GrGeosetGetDataId(CIGrGeoset* geoset);

// Callback slots 16 and 17.
void GrGeosetGetIndexData(u32 geosetId, u32* outIndexCount, const u16** outIndices,
                          u32* outVertexCount);
void GrGeosetGetVertexData(u32 dataId, u32* outVertexCount, const void** outVertices,
                           u32* outFormat);
