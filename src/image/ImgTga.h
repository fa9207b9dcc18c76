#pragma once
// Truevision TGA: colour-mapped, true-colour and grey images, raw or run-length
// encoded, read and written without converting pixels (TGA's byte order is the
// library's). The file has no magic number, so it is the last one probed.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// Reports one level. Run-length files must hold at least the smallest encoding
// of their pixel count.
bool ImgTgaProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
// Reads probed data into level 0 (top row first) and, when wanted, the
// 256-entry palette. Run-length data stop at the pixel count and at the data's
// end; pixels the data do not reach are 0.
bool ImgTgaRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                u32 levelCount, u8* const* image, u32* palette);
// A8R8G8B8, A1R5G5B5, R8G8B8, X1R5G5B5, L8, A8 and P8 (with its palette), one
// level; run-length encoded when that is smaller.
bool ImgTgaWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
