#pragma once
#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// The colour adjuster is not built yet: ImgAdjust logs that it is not
// available and leaves the pixels as they are.
// Rows compute blue, green, red: three coefficients and an offset each.
struct ImgAdjMatrix {
    float m[12];
};
void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix);
void ImgAdjMatrixBrightnessContrast(ImgAdjMatrix* matrix, float brightness, float contrast);
void ImgAdjMatrixHsv(ImgAdjMatrix* matrix, float hue, float saturation, float value);
void ImgAdjust(u8* const* levels, GrPixelFormat format, ImgSize size, u32 levelCount,
               const ImgAdjMatrix* matrix);
