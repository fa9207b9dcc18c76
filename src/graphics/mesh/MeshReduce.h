#pragma once
// Mesh simplification by edge collapses, cheapest first under a quadric error
// with texture and boundary terms, for lower detail levels. Vertices never
// move: the result is a new index list over the caller's vertices. Welded
// vertices collapse together so texture seams stay closed.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrFvf.h"
#include "graphics/mesh/MeshReduceAdj.h"

// Collapses until the next one would cost maxCost or more. adjacency comes
// from MeshReduceAdjBuild on the same mesh. A mesh that cannot be read (an
// index past the vertices, adjacency of another mesh, a vertex in two weld
// groups) is logged and output unchanged.
void MeshReduceByCost(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount,
                      const u16* indices, u32 lockedCount, const u16* locked,
                      const MeshAdjacency& adjacency, float maxCost, float boundaryPenalty,
                      float seamPenalty, TArray<u16>* out);
// Performs (indexCount / 3 - targetTriangles) / 2 collapses, fewer when no
// more can be done.
void MeshReduceByCount(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount,
                       const u16* indices, u32 lockedCount, const u16* locked,
                       const MeshAdjacency& adjacency, u32 targetTriangles, float boundaryPenalty,
                       float seamPenalty, TArray<u16>* out);
// Edge costs and their validity walks run on 256-bit vectors where the
// processor has them; tests turn that off to compare both paths.
void MeshReduceSetWideCosts(bool allowed);
