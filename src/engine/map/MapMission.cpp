/*
 * Holds the preview camera and three point lists. MissionCreate resets them and leaves a zero
 * point at index 0 of each list; MissionImport replaces the camera and only appends points, so
 * after one create the stream's first point has index 1.
 */
#include "engine/map/MapMission.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"

#include <cstring>

namespace {

// 2 pi / 254: a signed byte of +-127 is +-pi.
constexpr float kAngleStep = 0.02473695f;

// Copies the bits rather than casting the pointer, which keeps clear of the aliasing rules.
float GetF(const u8* p) {
    u32 v = LeGet32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace

void MissionCreate(MissionData* mission) {
    KV_ASSERT(mission);
    for (TArray<MissionPoint>& list : mission->lists) {
        list.SetCount(0);
        list.Add({0, 0, 0, 0});
    }
    mission->eye = {0.0f, 0.0f, -7000.0f};
    mission->target = {0.0f, 1.0f, 0.0f};
}

bool MissionImport(MissionData* mission, u32 size, const u8* data) {
    KV_ASSERT(mission);
    // The head takes 29 bytes: the magic, a byte that must be 10 and six floats. It is checked
    // before the first write, so a refusal leaves the mission unchanged.
    if (!data || size < 5 || LeGet32(data) != kMissionMagic || data[4] != 10 || size < 29) return false;
    mission->eye = {GetF(data + 5), GetF(data + 9), GetF(data + 13)};
    mission->target = {GetF(data + 17), GetF(data + 21), GetF(data + 25)};
    u64 at = 29;
    for (u32 list = 0; list < 3; ++list) {
        u64 record = list < 2 ? 13 : 8;
        // The subtraction cannot wrap, because at starts within size and moves only over bytes
        // already checked.
        if (size - at < 2) continue;
        u32 count = LeGet16(data + at);
        at += 2;
        if (u64(count) * record > size - at) continue;
        for (u32 k = 0; k < count; ++k, at += record) {
            const u8* p = data + at;
            if (list < 2) {
                // A byte of 64 gives about 1.583 radians; -128 goes slightly past -pi, to about
                // -3.166.
                float angle = float(s8(p[8])) * kAngleStep;
                mission->lists[list].Add({float(s32(LeGet32(p))), float(s32(LeGet32(p + 4))), angle,
                                          LeGet32(p + 9)});
            } else {
                mission->lists[list].Add({GetF(p), GetF(p + 4), 0.0f, 0});
            }
        }
    }
    return true;
}

void MissionGetCamera(const MissionData* mission, Vec3* eye, Vec3* target) {
    KV_ASSERT(mission && eye && target);
    *eye = mission->eye;
    *target = mission->target;
}

const MissionPoint* MissionGetPoint(const MissionData* mission, u32 list, u32 index) {
    KV_ASSERTM(mission && list <= 2, "Mission: no such list");
    if (index >= mission->lists[list].Count()) return nullptr;
    return &mission->lists[list][index];
}

u32 MissionGetCount(const MissionData* mission, u32 list) {
    KV_ASSERTM(mission && list <= 2, "Mission: no such list");
    return mission->lists[list].Count();
}
