#pragma once
// Writes material file images ("AMAT"): the header, the GRMT record, the GRSN
// layer arrays and any further chunk, field by field, little-endian. The
// program's embedded materials, the content tools and the tests share it.

#include "base/rtl/Types.h"
#include "graphics/material/GrMatFile.h"

#include <vector>

struct GrMatLayer {
    u32 op, coord, transform, flags, slot;
};

class GrMatWriter {
public:
    explicit GrMatWriter(u32 version = kAmatVersion) {
        Put(kAmatSignature);
        Put(version);
    }
    // coordinate sets, textures, transforms, sort code, file flags, cube mask, four parameters.
    GrMatWriter& Grmt(u8 coordSets, u8 textures, u8 transforms, u8 sortCode, u16 flags, u16 cubeMask,
                      const u32 params[4]) {
        Put(kChunkGrmt);
        Put(24);
        for (u8 b : {coordSets, textures, transforms, sortCode}) bytes.push_back(b);
        Put16(flags);
        Put16(cubeMask);
        for (u32 i = 0; i < 4; ++i) Put(params[i]);
        return *this;
    }
    GrMatWriter& Grsn(const std::vector<GrMatLayer>& layers) {
        const u32 n = u32(layers.size());
        Put(kChunkGrsn);
        Put(24 + 20 * n);
        Put(n);
        // Each array's offset counts from its own field; the arrays follow the header.
        for (u32 j = 0; j < 5; ++j) Put(20 - 4 * j + 4 * n * j);
        for (const GrMatLayer& l : layers) Put(l.op);
        for (const GrMatLayer& l : layers) Put(l.coord);
        for (const GrMatLayer& l : layers) Put(l.transform);
        for (const GrMatLayer& l : layers) Put(l.flags);
        for (const GrMatLayer& l : layers) Put(l.slot);
        return *this;
    }
    GrMatWriter& Chunk(u32 id, const std::vector<u8>& payload) {
        Put(id);
        Put(u32(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    std::vector<u8> bytes;

private:
    void Put(u32 v) {
        for (u32 i = 0; i < 4; ++i) bytes.push_back(u8(v >> (8 * i)));
    }
    void Put16(u16 v) {
        bytes.push_back(u8(v));
        bytes.push_back(u8(v >> 8));
    }
};
