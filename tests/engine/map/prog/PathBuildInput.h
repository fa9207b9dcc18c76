/*
 * EncodeBuildInput packs segments and seeds into one byte vector through the Put helpers, and
 * DecodeBuildInput reads them back in the same field order. The layout is a 4-byte count, the
 * segments at 52 bytes apiece, a second 4-byte count, then the seeds at 18 bytes apiece. Nothing
 * in the bytes names a field, so a change to one function needs the same change in the other and
 * in the record sizes the decoder checks.
 */
#pragma once
// The input of one path-map build as bytes, so that a second process can
// build the same maps: segments and seeds, little-endian, field by field.

#include "base/rtl/ByteLe.h"
#include "engine/map/PathBuild.h"
#include "engine/services/MsChunk.h"

#include <cstring>
#include <vector>

namespace pathbuild {

inline void PutF64(std::vector<u8>* out, double v) {
    u64 bits;
    // Copies the bit pattern, so the other process gets exactly the same double, with no rounding
    // through text.
    std::memcpy(&bits, &v, 8);
    u8 b[8];
    LePut64(b, bits);
    out->insert(out->end(), b, b + 8);
}

inline void PutU16(std::vector<u8>* out, u16 v) {
    u8 b[2];
    LePut16(b, v);
    out->insert(out->end(), b, b + 2);
}

inline void PutU32(std::vector<u8>* out, u32 v) {
    u8 b[4];
    LePut32(b, v);
    out->insert(out->end(), b, b + 4);
}

inline std::vector<u8> EncodeBuildInput(const std::vector<PathBuildSegment>& segments,
                                        const std::vector<PathSeed>& seeds) {
    std::vector<u8> out;
    PutU32(&out, u32(segments.size()));
    for (const PathBuildSegment& s : segments) {
        for (double v : {s.px, s.py, s.qx, s.qy, s.dx, s.dy}) PutF64(&out, v);
        PutU16(&out, s.map);
        PutU16(&out, s.link);
    }
    PutU32(&out, u32(seeds.size()));
    for (const PathSeed& s : seeds) {
        PutF64(&out, s.x);
        PutF64(&out, s.y);
        PutU16(&out, s.map);
    }
    return out;
}

// False when the bytes end early.
inline bool DecodeBuildInput(const std::vector<u8>& in, std::vector<PathBuildSegment>* segments,
                             std::vector<PathSeed>* seeds) {
    size_t at = 0;
    // Subtracting avoids an overflow in at + n. The difference cannot wrap, because every read
    // follows a check of its whole record and at stays within the input.
    auto need = [&](size_t n) { return in.size() - at >= n; };
    auto f64 = [&]() {
        const u64 bits = LeGet64(in.data() + at);
        at += 8;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    };
    auto u16v = [&]() {
        const u16 v = LeGet16(in.data() + at);
        at += 2;
        return v;
    };
    if (!need(4)) return false;
    const u32 count = LeGet32(in.data());
    at = 4;
    for (u32 i = 0; i < count; ++i) {
        // Six doubles and two u16 make 6 * 8 + 2 * 2 = 52 bytes. With the check inside the loop, a
        // count larger than the data fails at the first missing record.
        if (!need(52)) return false;
        PathBuildSegment s{};
        s.px = f64();
        s.py = f64();
        s.qx = f64();
        s.qy = f64();
        s.dx = f64();
        s.dy = f64();
        s.map = u16v();
        s.link = u16v();
        segments->push_back(s);
    }
    if (!need(4)) return false;
    const u32 seedCount = LeGet32(in.data() + at);
    at += 4;
    for (u32 i = 0; i < seedCount; ++i) {
        if (!need(18)) return false;
        PathSeed s{};
        s.x = f64();
        s.y = f64();
        s.map = u16v();
        seeds->push_back(s);
    }
    // Bytes left over after the last seed also give false, although both vectors are filled by
    // then.
    return at == in.size();
}

}  // namespace pathbuild
