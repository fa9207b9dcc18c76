#pragma once
// JPEG files are only written (screenshots): level 0 of an X8R8G8B8 image,
// quality 95, through the host's JPEG encoder.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// Requires X8R8G8B8, a non-empty size and exactly one level; otherwise, or
// when the encoder fails or is not built in, false with outBytes as it was.
bool ImgJpegWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                  TArray<u8>& outBytes);
