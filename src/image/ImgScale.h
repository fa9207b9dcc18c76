#pragma once
// Resampling of A8R8G8B8 images with a separable cubic convolution filter
// (parameter f; 0.5 is Catmull-Rom) that weights colour by alpha, and the alpha
// of one texel of a DXT5 image.

#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// Rows packed. Taps wrap around the edges. Exact halving of power-of-two
// destinations takes a fixed-weight path with the same result.
void ImgScaleResample(u32* dst, ImgSize dstSize, const u32* src, ImgSize srcSize, float f);
// Alpha 0..255 of the texel at (u, v) in [0, 1]; 255 for arguments that do not
// describe a DXT5 image and a point on it.
u32 ImgSampleAlpha(const u8* pixels, GrPixelFormat format, ImgSize size, float u, float v);
