#pragma once
// Footprints: each step a character reports becomes a small quad laid on the
// terrain and cut along its triangles, gathered in world buckets of 3072 units
// (one dynamic vertex set each, its newest prints in a ring of 512 vertices,
// at most 256 buckets, the least recently drawn dropped first). Also the
// travel marks of the own character on a coarse grid. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"
#include "models/MdlBuild.h"

#include <vector>

constexpr float kAvFootprintBucket = 3072.0f;
constexpr u32 kAvFootprintRing = 512;
constexpr u32 kAvFootprintBuckets = 256;
constexpr float kAvTravelCell = 1152.0f;

// Plain path vertex {x, y, z, u, v}.
struct AvFootprintVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(AvFootprintVertex) == 20);

void AvFootprintStartup();
void AvFootprintShutdown();
// kind 0..3: bit 0 the foot, bit 1 the print's texture half.
void AvFootprintAdd(const MapPos& ground, const Vec3& position, const float forward[2], float scale, u32 kind);
void AvFootprintMarkTravel(float x, float y);
const u16* AvFootprintGetMarks(u32* columns, u32* rows);
void AvFootprintCollect(TArray<HModel>* list);

// Inspection: the bucket of a cell (false when none) with its vertices and
// indices in use, the bucket count, and the last print's own vertices and
// triangles before they entered the bucket.
bool AvFootprintGetBucket(s32 cellX, s32 cellY, std::vector<AvFootprintVertex>* vertices, std::vector<u16>* indices);
u32 AvFootprintBucketCount();
void AvFootprintLastPrint(std::vector<AvFootprintVertex>* vertices, std::vector<u16>* indices);
// The last print's tangent and binormal (times the ground's bump strength on
// the shader path); whether the shader path was chosen at start; and the
// shader path's material image (parameters and device programs).
void AvFootprintLastFrame(Vec3* tangent, Vec3* binormal);
u32 AvFootprintShaderPath();
const std::vector<u8>& AvFootprintMaterialImage();
