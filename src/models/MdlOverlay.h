#pragma once
// Model debug overlays: a second graphics model of an instance that shows its
// collision volumes, walls, paths, vertex normals, bone influences or skeleton
// bounds. Its geosets are kept with the geometry for the next request.

#include "models/MdlBuild.h"

// Overlay kinds.
enum : u32 {
    MDL_OVERLAY_NONE = 0,
    MDL_OVERLAY_VOLUMES = 1,
    MDL_OVERLAY_WALLS = 2,
    MDL_OVERLAY_WALLS_VOLUMES = 3,
    MDL_OVERLAY_PATHS = 4,
    MDL_OVERLAY_NORMALS = 5,
    MDL_OVERLAY_BONES = 6,
    MDL_OVERLAY_BOUNDS_FIRST = 7,
    MDL_OVERLAY_BOUNDS_SECOND = 8,
    MDL_OVERLAY_MARKER = 9,
    MDL_OVERLAY_POINTS = 10,
};

// Closes the overlay, stores the kind and builds it: 1, or 0 for a kind
// outside 1..10 (0 closes the overlay; a kind above 10 changes nothing).
u32 ModelSetDebugOverlay(HModel model, u32 kind);
// Rebuilds the overlay of the stored kind (after the geometry or textures changed).
void ModelDebugOverlayRefresh(ModelInstance* instance);
void ModelDebugOverlayBuild(ModelInstance* instance, u32 kind);

// The colour (ARGB) of a collision volume by its kind word.
u32 ModelOverlayVolumeColor(u32 kind);
// The colour of a vertex whose first bone is the given one.
u32 ModelOverlayBoneColor(u32 bone);
// A convex volume of planes {normal, distance} (16 bytes each) as triangles:
// each plane's face clipped by the others. False when a plane's point is not
// on its plane.
bool ModelOverlayVolumeTriangles(u32 count, const u8* planes, std::vector<float>* positions);

// The run of 16-byte collision records (flag byte, kind byte, two unused
// bytes, x, y, z): a record with flag bit 0 is a point; any other starts a
// segment to the next record, which flag bit 1 consumes with it. A record
// that breaks these rules (a start that is last or carries flag bit 1) ends
// the run; 1 when the whole run was read.
struct ModelOverlaySegment {
    u32 from, to;  // record indices
    u32 kind;      // the kind byte of the start
};
u32 ModelOverlayRecordRun(const std::vector<u8>& records, std::vector<ModelOverlaySegment>* segments,
                          std::vector<u32>* points);
