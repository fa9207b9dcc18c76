#pragma once
// The image entry of the program: loading by content, saving by the name's
// extension, and the whole-image operations around them (conversion, palette
// removal, mip levels, resampling, the bloat of downloaded textures).
//
// Loading refuses an image with a side of 0 or above GR_IMAGE_MAX_SIDE, or
// whose full chain needs more than GR_IMAGE_MAX_CHAIN_BYTES.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgBlt.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

constexpr u32 GR_IMAGE_MAX_SIDE = 16384;
constexpr u64 GR_IMAGE_MAX_CHAIN_BYTES = 256ull << 20;

u8** GrImageAlloc(GrPixelFormat format, ImgSize size, u32 levelLimit, u32** outPalette);
// The frame toolkit's form: size points at {width, height}.
void* GrImageAlloc(u32 format, const u32* size, u32 levels, void* outPalette);
void GrImageFree(void* image);
u32 GrImageLevelCount(ImgSize size);

// Every output is optional (outPalette needs outImage). The palette pointer lives
// as long as the image. A palettised image for a caller that does not take the
// palette becomes A8R8G8B8 (palette with alpha) or R8G8B8.
bool GrImageLoadMemory(u32 byteCount, const u8* data, u8*** outImage, u32** outPalette,
                       GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount);
bool GrImageLoadFile(const char16_t* fileName, u8*** outImage, u32** outPalette,
                     GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount);
// DDS cube maps only: six faces in full-chain cube image memory.
bool GrImageLoadDds(u32 byteCount, const u8* data, u8**** outCubeImage,
                    GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount);

// The writer is chosen by the extension of name (the text after the last dot of
// its file part, or the whole name without a dot), compared without ASCII case.
bool GrImageSaveMemory(TArray<u8>& outBytes, const char16_t* name, const u8* const* image,
                       const u32* palette, GrPixelFormat format, ImgSize size, u32 levelLimit);
bool GrImageSaveFile(const char16_t* fileName, const u8* const* image, const u32* palette,
                     GrPixelFormat format, ImgSize size, u32 levelLimit);

void GrImageBlt(u8* const* dst, const u32* dstPalette, GrPixelFormat dstFormat,
                const u8* const* src, const u32* srcPalette, GrPixelFormat srcFormat,
                ImgSize size, u32 levelLimit, u32 mode);
void GrImageBltRect(u8* const* dst, const u32* dstPalette, GrPixelFormat dstFormat,
                    ImgPoint dstPoint, ImgSize dstSize, const u8* const* src,
                    const u32* srcPalette, GrPixelFormat srcFormat, ImgRect srcRect,
                    ImgSize srcSize, u32 levelLimit, u32 mode);

struct GrImageDepalettizeArgs {
    GrPixelFormat format;
    ImgSize size;
    u32 levelCount;
};
// Replaces a P8 image by a full-chain image of args.format; frees the old one.
void Depalettize(u8*** image, const u32* palette, const GrImageDepalettizeArgs& args);

struct GrImageMipArgs {
    GrPixelFormat format;
    ImgSize size;
    u32 firstLevel;
    u32 levelCount;  // 0 or above the full chain: the full chain
    float filter;
};
void GrImageBuildMips(u8* const* image, const u32* palette, const GrImageMipArgs& args);

struct GrImageResampleArgs {
    GrPixelFormat dstFormat;
    ImgSize dstSize;
    const u8* src;
    const u32* srcPalette;
    GrPixelFormat srcFormat;
    ImgSize srcSize;
    float filter;
};
void GrImageResample(u8* dst, const u32* dstPalette, const GrImageResampleArgs& args);

// The stepped expansion of a downloaded single-level ATEX texture into a
// full-chain ATEX file. With state, one step per call: returns 1 while *state is
// set; the last call clears it and returns the result (1 saved, 0 failed).
// Without state every step runs at once.
struct ImgAtexBloatState;
s32 ImgAtexBloat(u32 byteCount, const u8* data, TArray<u8>& outBytes, ImgAtexBloatState** state);
// ATEX data only (else 0).
s32 GrImageBloatAtex(u32 byteCount, const u8* data, TArray<u8>& outBytes,
                     ImgAtexBloatState** state);
