#pragma once
// The map's occluders: quadrilaterals placed by the map's author for the
// graphics layer's occlusion culling. Each frame the layer hands over the
// corners of every occluder within 20000 units of the camera. Game thread.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

#include <vector>

constexpr u32 kOccludersMagic = 0x46554342;  // "BCUF"
constexpr float kOccludersReach = 20000.0f;

struct Occluders;

Occluders* OccludersCreate();
// Occluders without points, with non-finite points or with other than four
// points are skipped (one log line per layer for the count).
Occluders* OccludersLoad(u32 size, const u8* data, const char16_t* names);
void OccludersDestroy(Occluders* occluders);
// -> the new occluder's index.
u32 OccludersAdd(Occluders* occluders, const Vec3* points, u32 count, u32 tag);
u32 OccludersCount(const Occluders* occluders);
// The found occluders' points, occluder after occluder, appended; *count
// receives how many were found.
void OccludersCollect(Occluders* occluders, const Vec3& camera, std::vector<Vec3>* points, u32* count);
void OccludersAppendModels(const Occluders* occluders, TArray<HHandle>* list);
void OccludersDrawDebug(const Occluders* occluders);
