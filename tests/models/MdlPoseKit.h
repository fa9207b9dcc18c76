#pragma once
// A two-bone writer-made model with an attach point, for the pose, API and
// drawing tests.

#include "models/MdlAnim.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "graphics/core/GrTrans.h"

#include "MdlInstKit.h"

#include <bit>

namespace mdltest {

inline u32 Bits(float f) {
    return std::bit_cast<u32>(f);
}

inline void PutF32(Bytes& b, float f) {
    const u32 v = Bits(f);
    for (u32 k = 0; k < 4; ++k) b.push_back(u8(v >> (8 * k)));
}

inline void PutU32(Bytes& b, u32 v) {
    for (u32 k = 0; k < 4; ++k) b.push_back(u8(v >> (8 * k)));
}

// An attach point record: key, local position, bone, visibility group.
inline Bytes AttachPoint(u32 key, float x, float y, float z, u32 bone = 0) {
    Bytes b;
    PutU32(b, key);
    PutF32(b, x), PutF32(b, y), PutF32(b, z);
    PutU32(b, bone);
    PutU32(b, 0);
    return b;
}

// Angle words: 32767 is about 0, 49151 about +90 degrees, 16383 about -90.
inline MwModel PoseModel() {
    MwModel m = InstModel();
    m.lights.clear();
    m.parts[1].bones = {1};
    MwBoneTrack b0;
    b0.values = {Bits(0), Bits(0), Bits(0), 0x100};  // one attach point
    b0.positionTimes = {0, 100000, 200000};
    b0.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    b0.rotationTimes = {0, 100000, 200000};
    b0.rotations = {{32767, 32767, 32767}, {32767, 32767, 49151}, {32767, 32767, 16383}};
    MwBoneTrack b1;
    b1.values = {Bits(1), Bits(2), Bits(0), 0};  // child of bone 0
    b1.positionTimes = {0, 200000};
    b1.positions = {0, 0, 0, 0, 0, 4};
    b1.rotationTimes = {0, 200000};
    b1.rotations = {{32767, 32767, 32767}, {45000, 32767, 20000}};
    b1.scaleTimes = {0, 200000};
    b1.scales = {1, 1, 1, 2, 1, 0.5f};
    m.tracks = {b0, b1};
    m.trackWord = 2;
    m.attachPoints = AttachPoint(0x100, 0, 4, 0);
    m.sequences = {{1, 0, 100000, 0, 0, 0, 0}, {2, 100000, 200000, 0, 0, 0, 0}};
    m.bounds = Bytes(16, 0);
    return m;
}

// Writes the link key and header factor into the stored skeleton chunk.
inline void SetLinkKey(MwModel& m, u32 key, float factor = 0) {
    m.edit = [key, factor](u32 id, std::vector<u8>& body) {
        if (id != 3001 || body.size() < 44) return;
        for (u32 k = 0; k < 4; ++k) body[36 + k] = u8(key >> (8 * k));
        const u32 f = Bits(factor);
        for (u32 k = 0; k < 4; ++k) body[40 + k] = u8(f >> (8 * k));
    };
}

// The model's transform slot j.
inline const GrMatrix* Slot(const ModelInstance* inst, u32 j) {
    return GrModelGetTransformSlot(GrModelFromHandle(inst->model), j);
}

}  // namespace mdltest
