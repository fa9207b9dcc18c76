#pragma once
// Bounding volumes kept for culling and picking: a sphere and a box around one
// centre, tested against view volumes, occluders, rays and cones.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct GrSphere {
    float x, y, z, radius;
};

struct GrBounds {
    float x, y, z, radius;  // the enclosing sphere
    float hx, hy, hz;       // the box: centre +- half extents
};
static_assert(sizeof(GrSphere) == 16 && sizeof(GrBounds) == 28);

// Five planes {nx, ny, nz, d}; a point p is inside a plane when n.p + d <= 0.
// Planes 0 and 2 face each other, 1 and 3 too; 4 is the near plane.
struct GrPlane {
    float nx, ny, nz, d;
};

void GrBoundsClear(GrBounds* bounds);
void GrBoundsFromBox(GrBounds* bounds, const Vec3& min, const Vec3& max);
// Positions are three floats at each stride step; no points gives all zeros.
void GrBoundsFromPoints(GrBounds* bounds, u32 count, const void* firstPoint, u32 stride);
// The box around the spheres (count >= 1).
void GrBoundsFromSpheres(GrBounds* bounds, u32 count, const GrSphere* spheres);
u32 GrBoundsOverlapBox(const GrBounds* bounds, const Vec3& min, const Vec3& max);
u32 GrSphereInCone(const GrSphere* sphere, const Vec3& apex, const Vec3& axis, float spread);
// 0 inside or behind, +infinity on a miss.
float GrSphereRayDistance(const GrSphere* sphere, const Vec3& origin, const Vec3& direction);
// 1 visible (depth written: 1/1024 at the near side, 1 at the far distance), 0 culled.
// Occluders are groups of five planes.
u32 GrBoundsCullTest(const GrBounds* bounds, const GrPlane* view, float farDistance,
                     u32 occluderCount, const GrPlane* occluders, float* outDepth);

// The arguments of GrBoundsCullTest made ready once for many bounds tested
// against one view: the same answers, without rearranging the planes each time.
struct GrCullVolume {
    alignas(16) float sides[4][4];  // nx, ny, nz and d of planes 0 to 3
    alignas(16) float splat[5][4][4];  // nx, ny, nz and d of each plane, four times
    const GrPlane* view;
    float farDistance;
    u32 occluderCount;
    const GrPlane* occluders;
};
void GrBoundsCullPrepare(GrCullVolume* volume, const GrPlane* view, float farDistance,
                         u32 occluderCount, const GrPlane* occluders);
u32 GrBoundsCullTestPrepared(const GrCullVolume* volume, const GrBounds* bounds, float* outDepth);
// Up to four bounds tested at once (the i-th at first + i * stride bytes),
// each as GrBoundsCullTestPrepared tests it. Bit i of visible: bounds i is
// visible at depth[i]; of undecided: GrBoundsCullTestPrepared must answer for
// it (a box corner or an occluder is left to test, or its box is wider than
// its sphere, which the single test asserts).
struct GrCullFour {
    u32 visible, undecided;
    alignas(16) float depth[4];
};
void GrBoundsCullTestFour(const GrCullVolume* volume, const GrBounds* first, size_t stride,
                          u32 count, GrCullFour* out);

class GrModel;
// The vertical cylinder around the axis through point that holds the part
// spheres of all models: radius and height range {low, high}.
void GrModelsComputeBounds(u32 modelCount, GrModel* const* models, const float* point,
                           float* outRadius, float* outHeights);
