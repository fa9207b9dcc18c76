// Any bytes: the image entry either refuses them or hands out an image that is
// well formed, and a DDS of that image (a TGA of its level 0 where TGA holds
// the format) loads back to the same level bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/texture/GrImage.h"
#include "base/rtl/Heap.h"
#include "image/ImgDds.h"
#include "image/ImgTga.h"

namespace {
void Check(bool ok) {
    if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x400000) return 0;
    const u8* d = data;
    const u32 n = u32(size);
    u8*** cube = nullptr;
    GrPixelFormat f;
    ImgSize s;
    u32 levels;
    if (GrImageLoadDds(n, d, &cube, &f, &s, &levels)) {
        Check(ImgMemValidateCube(cube, f, s, 0) == 1);
        MemFree(cube);
    }
    u8** image = nullptr;
    u32* palette = nullptr;
    if (!GrImageLoadMemory(n, d, &image, &palette, &f, &s, &levels)) {
        Check(image == nullptr && f == GR_PIXEL_FORMAT_NONE);
        return 0;
    }
    Check(levels >= 1 && levels <= ImgCalcLevelCount(s));
    Check(ImgMemValidate(image, f, s, 0, palette != nullptr) == 1);
    // Without the palette: direct colour.
    u8** direct = nullptr;
    GrPixelFormat f2;
    Check(GrImageLoadMemory(n, d, &direct, nullptr, &f2, nullptr, nullptr));
    Check(!(ImgFormatFlags(f2) & IMG_FMT_PALETTE));
    GrImageFree(direct);
    if (!(ImgFormatFlags(f) & IMG_FMT_PALETTE)) {
        TArray<u8> dds;
        Check(ImgDdsWrite(image, f, s, levels, dds));
        u8** back = nullptr;
        u32 levels2;
        Check(GrImageLoadMemory(dds.Count(), dds.Ptr(), &back, nullptr, nullptr, nullptr, &levels2));
        Check(levels2 == levels);
        for (u32 k = 0; k < levels; ++k)
            Check(memcmp(back[k], image[k], ImgCalcLevelBytes(f, s, k)) == 0);
        GrImageFree(back);
    }
    TArray<u8> tga;
    if (ImgTgaWrite(image, palette, f, s, 1, tga)) {
        u8** back = nullptr;
        GrPixelFormat f3;
        u32* pal3 = nullptr;
        Check(GrImageLoadMemory(tga.Count(), tga.Ptr(), &back, palette ? &pal3 : nullptr, &f3, nullptr, nullptr));
        Check(f3 == f && memcmp(back[0], image[0], ImgCalcLevelBytes(f, s, 0)) == 0);
        Check(!palette || memcmp(pal3, palette, 1024) == 0);
        GrImageFree(back);
    }
    GrImageFree(image);
    return 0;
}
