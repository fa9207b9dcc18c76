#pragma once
// Alpha unpackers: some textures keep two masks in one alpha channel, one in
// the values below 128 and one in the values from 128 up. Unpacking rewrites
// the alpha of every level to hold one of them at full range; colour stays.

#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// Variant 1 keeps the low mask (a < 128 gives 2a, else 255); variant 0 the high
// one (a >= 128 gives 2(a - 128), else 0).
class ImgUnpacker {
public:
    ImgUnpacker(GrPixelFormat format, u32 variant);
    virtual ~ImgUnpacker();
    ImgUnpacker(const ImgUnpacker&) = delete;
    ImgUnpacker& operator=(const ImgUnpacker&) = delete;

    // One packed level.
    virtual void Unpack(u8* pixels, const ImgSize& size) const = 0;

    GrPixelFormat format;
    u32 variant;
    THashNode node;

protected:
    struct Unlinked {};
    ImgUnpacker(GrPixelFormat format, u32 variant, Unlinked);
};

// A8R8G8B8 and DXT5, variants 0 and 1; null for anything else.
const ImgUnpacker* ImgUnpackLookup(GrPixelFormat format, u32 variant);

// Every level from size down, halving (not below 1). A format without an
// unpacker is a programming error (asserted).
void ImgUnpack(u8* const* levels, GrPixelFormat format, ImgSize size, u32 levelCount, u32 variant);
