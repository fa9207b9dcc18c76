#pragma once
// PCX images (one 8-bit plane, palettised or grey, or three planes of red,
// green and blue, run-length encoded) and DCX containers of PCX pages, whose
// pages are the levels of a mip chain.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// Reports R8G8B8, L8 or P8 and one level.
bool ImgPcxProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
// Scan lines that end early read as zero bytes; a run never passes its row.
bool ImgPcxRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                u32 levelCount, u8* const* image, u32* palette);
// R8G8B8, L8 or P8 (with its palette), one level.
bool ImgPcxWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);

// Pages after the last level of page 0's full chain are ignored.
bool ImgDcxProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
// Page k into level k; the palette is the last page's.
bool ImgDcxRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                u32 levelCount, u8* const* image, u32* palette);
// 1 to 1024 levels, each a page.
bool ImgDcxWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
