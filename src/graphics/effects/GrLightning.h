#pragma once
// Lightning of animated models: sources fire short-lived bolts at targets
// they may hit; each bolt is a ribbon facing the eye, bent by midpoint
// displacement, re-shaped at a fixed rate so that it flickers, and coloured
// by its age. A geometry object that the back end asks for its vertices.
//
// Parameters come from model files: what cannot work is refused with a log
// line instead of a fatal assertion.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

using HGrLightning = HHandle;

enum : u32 {
    GR_LIGHTNING_PHASE = 0x1,  // each bolt's random phase shifts its texture
};

// Point modes of sources and targets.
enum : u32 {
    GR_LIGHTNING_CIRCLE = 0,     // on a circle in the xy plane
    GR_LIGHTNING_HEMISPHERE = 1,  // a random vector turned towards the other end
    GR_LIGHTNING_BALL = 2,        // a random vector
};

// 2 x (257) vertices a bolt at most; the bolts of one effect share 16-bit indices.
inline constexpr u32 kGrLightningMaxInterior = 256;
inline constexpr u32 kGrLightningMaxTargets = 32;
inline constexpr float kGrLightningMinInterval = 0.01f;

// Null (logged) unless 0 <= lifeMin <= lifeMax. An interior count of 0 is
// raised to 1, one above 256 lowered to 256.
HGrLightning GrLightningCreate(u32 matrixIndex, float lifeMin, float lifeMax, u32 flags,
                               float reshapeRate, u32 interiorCount, float scrollRate,
                               float textureLength, float halfWidth, float jitter);
// range is {min, max}; the interval is raised to at least 0.01 s. The index of
// the new source, or -1 (logged) for an unknown point mode or min > max.
s32 GrLightningAddSource(HGrLightning effect, u32 pointMode, float interval, const float* range,
                         const float* position, u32 targetMask);
// The index of the new target, or -1 (logged) past 32 targets, for an unknown
// point mode or min > max.
s32 GrLightningAddTarget(HGrLightning effect, u32 pointMode, const float* range,
                         const float* position);
// Live bolts of the source (target) move with it, keeping their shape.
// An index that names nothing, or parameters as refused above, are logged
// and change nothing.
void GrLightningSetSource(HGrLightning effect, u32 source, u32 pointMode, float interval,
                          const float* range, const float* position, u32 targetMask);
void GrLightningSetTarget(HGrLightning effect, u32 target, u32 pointMode, const float* range,
                          const float* position);
// True while bolts exist. Frame times above 1 s count as 1 s.
u32 GrLightningUpdate(HGrLightning effect, u32 sourceMask, float frameTime, u32 targetMask);
void GrLightningSetColors(HGrLightning effect, u32 keyCount, const float* keyTimes,
                          const u32* keyColors);
