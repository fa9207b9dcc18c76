#pragma once
// Windows bitmaps: uncompressed 8-, 16-, 24- and 32-bit files, bit-field files
// whose masks match a library format, and 8-bit run-length files. Rows are
// stored bottom-up; image row 0 is the top row.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// Reports one level. Refuses a file whose rows do not fit its data.
bool ImgBmpProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
// Reads probed data into one level of image memory; palette (256 entries) only
// for P8 and only when wanted.
bool ImgBmpRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                u32 levelCount, u8* const* image, u32* palette);
// X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5 and P8, one level. allowRle: 8-bit files are
// run-length encoded when that is smaller.
bool ImgBmpWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, bool allowRle, TArray<u8>& outBytes);
