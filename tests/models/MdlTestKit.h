#pragma once
// Writer-made models and a reader of the containers the bloat writes.

#include "base/rtl/ByteLe.h"
#include "mdlwrite/MwModel.h"

#include <cstring>
#include <map>
#include <vector>

namespace mdltest {

using Bytes = std::vector<u8>;

inline std::map<u32, Bytes> Chunks(const Bytes& file) {
    std::map<u32, Bytes> out;
    for (size_t at = 5; at + 8 <= file.size();) {
        u32 id = LeGet32(&file[at]), size = LeGet32(&file[at + 4]);
        out[id] = Bytes(file.begin() + at + 8, file.begin() + at + 8 + size);
        at += 8 + size;
    }
    return out;
}

inline float F32(const u8* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A quad of two triangles with one texture set.
inline MwPart Quad(float x) {
    MwPart p;
    p.indices = {0, 1, 2, 2, 1, 3};
    p.positions = {x, 0, 0, x + 1, 0, 0, x, 1, 0, x + 1, 1, 0};
    p.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    p.setCount = 1;
    p.coords = {0, 0, 1, 0, 0, 1, 1, 1};
    return p;
}

// Two parts, one bone track, two sequences, a sound event and collision.
inline MwModel SmallModel() {
    MwModel m;
    m.parts = {Quad(0), Quad(5)};
    m.parts[1].material = 1;
    m.parts[1].flags = 0x20;
    MwBoneTrack t;
    t.values = {1, 2, 3, 4};
    t.positionTimes = {0, 50000};
    t.positions = {0, 0, 0, 1, 2, 3};
    t.rotationTimes = {0, 25000, 100000};
    t.rotations = {{32767, 32767, 32767}, {40000, 32767, 32767}, {32767, 10000, 60000}};
    m.tracks = {t};
    m.trackWord = 2;
    m.eventTimes = {1000, 2000};
    m.eventValues = {7, 8};
    m.sequences = {{3, 0, 100000, 0, 1, 10, 20}, {9, 100000, 200000, 1, 2, 0, 0}};
    m.sounds = {{500, 9, 0, 0, 77, 1, 2, 3}};
    m.soundNames = {u"step"};
    m.bounds = Bytes(16, 0);
    m.collision = Bytes(32, 0x11);
    m.modelFlags = 0x1000;
    m.skeletonWord = 0x4;
    m.signature = 0xABCD;
    return m;
}

}  // namespace mdltest
