/*
 * Resolves an effect handle to its geometry and has that geometry write its vertices and indices
 * into vectors sized from its own counts.
 */
#include "EffectOutput.h"

#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrId.h"

CIGrGeometry* EffectGeometry(HHandle effect) {
    return static_cast<CIGrGeometry*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, effect));
}

DrawnEffect OutputEffect(HHandle effect, u32 drawFlags, const GrMatrix* camera, u32* transformed) {
    CIGrGeometry* g = EffectGeometry(effect);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    DrawnEffect d;
    d.vertices.resize(g->GetVertexCount());
    d.indices.resize(g->GetIndexCount());
    // A null camera falls back to the identity, so the geometry gets a real matrix either way.
    g->OutputVertices(u32(d.vertices.size()), d.vertices.data(), g->GetFormat(), u32(d.indices.size()),
                      d.indices.data(), &identity, camera ? camera : &identity, transformed, drawFlags);
    return d;
}
