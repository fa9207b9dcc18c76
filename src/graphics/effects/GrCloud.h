#pragma once
// Particle clouds of animated models (smoke, dust, sparks): emitters on the
// model's transforms lay particles along the path their transform took over
// the frame; particles fall under a force and drag, bounce off or stop at
// planes, take their colour and size from curves sampled at 60 per second of
// life, and are drawn as camera-facing or flat sprites, optionally sorted
// back to front. A geometry object that the back end asks for its vertices.
//
// Parameters come from model files: ranges, lives, intervals and masses that
// cannot work refuse the cloud or the emitter with a log line.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

using HGrCloud = HHandle;
using HGrModel = HHandle;

enum : u32 {
    GR_CLOUD_QUADS = 0x1,  // four vertices and six indices a particle, else one triangle
    GR_CLOUD_FLAT = 0x2,   // sprites lie in the xy plane, turned by the particle's variant
};

enum : u32 {
    GR_CLOUD_RING = 0,
    GR_CLOUD_LINE = 1,
    GR_CLOUD_SURFACE = 2,
    GR_CLOUD_RECTANGLE = 3,
    GR_CLOUD_SPHERE = 4,
};

// Collider modes.
enum : u32 {
    GR_CLOUD_BOUNCE = 0,
    GR_CLOUD_SLIDE = 1,
    GR_CLOUD_STICK = 2,
    GR_CLOUD_KILL = 3,
};

// Draw flags that ask for the particles back to front.
inline constexpr u32 kGrDrawSortBackToFront = 0xE0000;
// Four vertices a particle in 16-bit indices.
inline constexpr u32 kGrCloudMaxParticles = 16384;
inline constexpr u32 kGrCloudMaxFrames = 65536;

// Null (logged) unless 0 < lifeMin <= lifeMax.
HGrCloud GrCloudCreate(u32 matrixIndex, const float* force, float size, const float* acceleration,
                       float drag, float lifeMin, float lifeMax, u32 flags);
// Ranges are {min, max}. The emitter's index, or -1 (logged) for an unknown
// shape, an interval or mass minimum not above 0 or a range with min > max.
s32 GrCloudAddEmitter(HGrCloud cloud, u32 shape, float interval, const float* shapeRange,
                      const float* baseVelocity, const float* inheritRange,
                      const float* radialRange, const float* randomRange, const float* massRange);
// The emitter takes the model transform stack's matrix.
void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter);
// Surface emission picks one of partCount parts of the model at random.
void GrCloudSetEmitterSource(HGrCloud cloud, u32 emitter, HGrModel model, u32 partCount,
                             const u32* parts);
// Emitters whose flag is 0 (or past flagCount) rest. True while particles exist.
u32 GrCloudUpdate(HGrCloud cloud, float frameTime, u32 flagCount, const u32* emitterFlags);
// Drops every emitter; the longest life still left to the particles.
float GrCloudRemoveEmitters(HGrCloud cloud);
void GrCloudSetColors(HGrCloud cloud, u32 keyCount, const float* keyTimes, const u32* keyColors);
void GrCloudSetSizes(HGrCloud cloud, u32 keyCount, const float* keyTimes, const float* keySizes);
// A grid without cells, without frames or with more than kGrCloudMaxFrames
// frames (their table would be gigabytes) is logged and drops the frames.
void GrCloudSetTextureFrames(HGrCloud cloud, u32 columns, u32 rows, u32 firstCell,
                             u32 frameCount, float frameRate);
// planes: 4 floats each. 0 (the old list kept) for a mode above 3.
u32 GrCloudSetColliders(HGrCloud cloud, u32 count, const float* planes, const u32* modes,
                        const float* damping);

// Back-to-front order: descending keys, an in-place quicksort with the
// middle element as pivot and an explicit stack.
struct GrCloudDepth {
    float key;
    u32 index;
};
void GrCloudSortDepths(GrCloudDepth* items, u32 count);
