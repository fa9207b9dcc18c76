#pragma once
// Colour adjusters: every pixel's blue, green and red become a linear
// combination of the old three plus an offset (one affine colour matrix);
// alpha never changes. Block formats change only their endpoint colours,
// except DXTL, which is decoded and encoded again.

#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// Rows compute blue, green, red: the coefficients on the input blue, green and
// red, then an offset in 8-bit channel units.
struct ImgAdjMatrix {
    float m[12];
};

void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix);
// matrix becomes "the old matrix, then step".
void ImgAdjMatrixConcat(const ImgAdjMatrix* step, ImgAdjMatrix* matrix);
void ImgAdjMatrixBrightnessContrast(ImgAdjMatrix* matrix, float brightness, float contrast);
void ImgAdjMatrixChannelBrightness(ImgAdjMatrix* matrix, float blue, float green, float red, float contrast);
void ImgAdjMatrixScale(ImgAdjMatrix* matrix, float blue, float green, float red);
// hue in radians.
void ImgAdjMatrixHsv(ImgAdjMatrix* matrix, float hue, float saturation, float value);
// The matrix of the five adjustment values {brightness, contrast, hue,
// saturation, value} that textures and dye colours share: brightness and
// contrast, then hue, saturation and value, each left out while neutral.
void ImgAdjMatrixFromValues(ImgAdjMatrix* matrix, const float values[5]);

// The adjuster of one pixel format, registered by format on first use.
class ImgAdjuster {
public:
    explicit ImgAdjuster(GrPixelFormat format);
    virtual ~ImgAdjuster();
    ImgAdjuster(const ImgAdjuster&) = delete;
    ImgAdjuster& operator=(const ImgAdjuster&) = delete;

    // One packed level; fixed is the matrix in 16.16 fixed point.
    virtual void Adjust(u8* pixels, const ImgSize& size, const s32* fixed) const = 0;

    GrPixelFormat format;
    THashNode node;

protected:
    struct Unlinked {};
    ImgAdjuster(GrPixelFormat format, Unlinked);
};

// Null for a format without an adjuster (R32F, A8, P8, V8U8, DXTA, DXTN).
const ImgAdjuster* ImgAdjustLookup(GrPixelFormat format);

// Every level from size down, halving (not below 1). The format must be a
// colour or intensity format without a palette, levelCount not 0 (asserted);
// a format without an adjuster is left as it is.
void ImgAdjust(u8* const* levels, GrPixelFormat format, ImgSize size, u32 levelCount, const ImgAdjMatrix* matrix);
// One colour {red, green, blue} as ImgAdjust changes a texel of it.
void ImgAdjustRgb(u8 rgb[3], const ImgAdjMatrix* matrix);
