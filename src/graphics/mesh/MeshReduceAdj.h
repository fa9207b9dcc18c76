#pragma once
// Welding of nearby vertices and triangle neighbours of an indexed mesh, as
// the mesh reducer reads them: boundaries, texture seams and weld groups.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct MeshAdjacency {
    // Per triangle side (i0,i1), (i1,i2), (i2,i0): the triangle holding the
    // reverse side, or -1; once by vertex index, once by weld point.
    TArray<s32> exact;
    TArray<s32> welded;
    // Runs {count, vertex indices[count]}, one per weld point of two or more vertices.
    TArray<u16> groups;
};

// The position of a vertex is the first three floats of its data. Returns 1
// when some directed side between weld points occurs in more than one
// triangle. A mesh that cannot be read (an index at or above the vertex count,
// an index count not a multiple of 3, a stride below 12, too many vertices for
// 16-bit indices) is logged and gets no neighbours and no groups.
u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* vertices, u32 indexCount,
                       const u16* indices, float tolerance, MeshAdjacency* out);

// Whether some index is at or above vertexCount.
bool MeshReduceIndexPast(u32 vertexCount, u32 indexCount, const u16* indices);

// The weld point of each vertex after the last build: process-wide scratch
// state, one build at a time, read by the reducer.
const TArray<u32>& MeshReduceAdjWeldPoints();
// The cell key of a position sum: sum / cell truncated toward zero, saturated
// to s32 (NaN gives 0).
s32 MeshReduceAdjCellKey(float sum, float cell);
