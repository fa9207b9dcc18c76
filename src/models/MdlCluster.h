#pragma once
// Cluster models: the raw pieces of simple models (one geoset, one texture,
// two flags) that ground cover draws many copies of. Models naming the same
// texture file share one texture.

#include "models/MdlBuild.h"

// Flags per model.
enum : u32 {
    MDL_CLUSTER_ANIMATED = 0x01,   // geometry flag 0x20
    MDL_CLUSTER_TEXTURED = 0x02,   // the geoset has texture coordinates
};

// The four output arrays come zero-filled; textures holds count entries.
void ModelClusterLoad(u32 count, const char16_t* const* names, HGrGeoset* geosets, u32* uniqueCount,
                      u32* textureIndex, HGrTexture* textures, u32* flags);
