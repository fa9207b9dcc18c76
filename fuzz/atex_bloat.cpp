// Any bytes with the ATEX magic: the stepped bloat ends (bounded calls) with its
// state freed, and a success is a full-chain ATEX file of the same size.
#include <cstdint>
#include <cstdlib>

#include "graphics/texture/GrImage.h"
#include "image/ImgAtex.h"

namespace {
void Check(bool ok) {
    if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 0x100000) return 0;
    TArray<u8> out;
    ImgAtexBloatState* state = nullptr;
    s32 r = 0;
    u32 calls = 0;
    do {
        r = GrImageBloatAtex(u32(size), data, out, &state);
        Check(++calls < 64);
    } while (state);
    if (r != 1) return 0;
    GrPixelFormat f, f0;
    ImgSize s, s0;
    u32 levels;
    Check(ImgAtexProbe(out.Ptr(), out.Count(), &f, &s, &levels));
    Check(ImgAtexProbe(data, u32(size), &f0, &s0, nullptr));
    Check(f == f0 && s.width == s0.width && s.height == s0.height);
    Check(levels == ImgCalcLevelCount(s) || (s.width >> levels) + (s.height >> levels) == 0);
    return 0;
}
