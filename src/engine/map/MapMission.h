#pragma once
// The mission layer: the map's preview camera and three point lists.

#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct MissionPoint {
    float x, y;
    float angle;  // radians
    u32 value;
};

struct MissionData {
    TArray<MissionPoint> lists[3] = {TArray<MissionPoint>(16), TArray<MissionPoint>(16), TArray<MissionPoint>(16)};
    Vec3 eye;
    Vec3 target;
};

constexpr u32 kMissionMagic = 0x40010020;

// Each list one zero point; eye (0, 0, -7000), target (0, 1, 0).
void MissionCreate(MissionData* mission);
// False unless the head and both vectors fit. A list whose count or records
// do not fit is left as it was and the next one is read from there.
bool MissionImport(MissionData* mission, u32 size, const u8* data);
void MissionGetCamera(const MissionData* mission, Vec3* eye, Vec3* target);
const MissionPoint* MissionGetPoint(const MissionData* mission, u32 list, u32 index);
u32 MissionGetCount(const MissionData* mission, u32 list);
