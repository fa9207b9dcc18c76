#pragma once
// Builds small material file images for tests and fuzz seeds.

#include <cstring>
#include <vector>

#include "base/rtl/Types.h"

namespace kvtest {

struct AmatLayer {
    u32 op, coord, transform, flags, slot;
};

class AmatWriter {
public:
    explicit AmatWriter(u32 version = 4) {
        Put(0x54414D41);
        Put(version);
    }
    AmatWriter& Grmt(u8 coordSets, u8 textures, u8 transforms, u8 sortCode, u16 flags = 0,
                     u16 cubeMask = 0) {
        Put(0x544D5247);
        Put(24);
        for (u8 b : {coordSets, textures, transforms, sortCode}) bytes.push_back(b);
        Put16(flags);
        Put16(cubeMask);
        for (u32 i = 0; i < 4; ++i) Put(0x100 + i);
        return *this;
    }
    AmatWriter& Grsn(const std::vector<AmatLayer>& layers) {
        const u32 n = u32(layers.size());
        Put(0x4E535247);
        Put(24 + 20 * n);
        Put(n);
        // Each offset counts from its own field; the arrays follow the header.
        for (u32 j = 0; j < 5; ++j) Put(20 - 4 * j + 4 * n * j);
        for (const AmatLayer& l : layers) Put(l.op);
        for (const AmatLayer& l : layers) Put(l.coord);
        for (const AmatLayer& l : layers) Put(l.transform);
        for (const AmatLayer& l : layers) Put(l.flags);
        for (const AmatLayer& l : layers) Put(l.slot);
        return *this;
    }
    AmatWriter& Chunk(u32 id, std::vector<u8> payload) {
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

}  // namespace kvtest
