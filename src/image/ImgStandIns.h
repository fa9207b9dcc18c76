#pragma once
// The PSD files and JPEG writing are not built yet: their
// probes recognise nothing and their writers refuse.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

bool ImgPsdProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
// Readers of the files above; never reached while their probes refuse.
bool ImgPendingRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                    u32 levelCount, u8* const* image, u32* palette);

bool ImgPsdWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
bool ImgJpgWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);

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
