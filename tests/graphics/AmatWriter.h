#pragma once
// Builds small material file images for tests and fuzz seeds, on the
// program's material writer; the GRMT parameters are 0x100 to 0x103.

#include "graphics/material/GrMatWriter.h"

namespace kvtest {

using AmatLayer = GrMatLayer;

class AmatWriter : public GrMatWriter {
public:
    explicit AmatWriter(u32 version = 4) : GrMatWriter(version) {}
    AmatWriter& Grmt(u8 coordSets, u8 textures, u8 transforms, u8 sortCode, u16 flags = 0, u16 cubeMask = 0) {
        static constexpr u32 kParams[4] = {0x100, 0x101, 0x102, 0x103};
        GrMatWriter::Grmt(coordSets, textures, transforms, sortCode, flags, cubeMask, kParams);
        return *this;
    }
    AmatWriter& Grsn(const std::vector<AmatLayer>& layers) {
        GrMatWriter::Grsn(layers);
        return *this;
    }
    AmatWriter& Chunk(u32 id, std::vector<u8> payload) {
        GrMatWriter::Chunk(id, payload);
        return *this;
    }
};

}  // namespace kvtest
