#pragma once
// The pixel formats shared by images, converters, image files, textures, fonts
// and both back ends. Every query asserts that its format id is below 23.

#include <array>

#include "base/rtl/Types.h"

using GrPixelFormat = u32;

enum : GrPixelFormat {
    A8R8G8B8 = 0,
    X8R8G8B8 = 1,
    A4R4G4B4 = 2,
    A1R5G5B5 = 3,
    R8G8B8 = 4,
    R5G6B5 = 5,
    X1R5G5B5 = 6,
    R32F = 7,
    A8L8 = 8,
    A4L4 = 9,
    I8 = 10,
    L8 = 11,
    A8 = 12,
    P8 = 13,
    V8U8 = 14,
    DXT1 = 15,
    DXT2 = 16,
    DXT3 = 17,
    DXT4 = 18,
    DXT5 = 19,
    DXTA = 20,
    DXTL = 21,
    DXTN = 22,
    GR_PIXEL_FORMAT_COUNT = 23,
    // Reported where no format applies (searches, readers that recognise nothing).
    GR_PIXEL_FORMAT_NONE = 23,
};

enum : u32 {
    IMG_FMT_BLOCK = 0x001,       // stored in 4 x 4 pixel blocks
    IMG_FMT_RGB = 0x002,         // direct colour described by the channel widths
    IMG_FMT_LUMINANCE = 0x004,
    IMG_FMT_PALETTE = 0x008,     // 8-bit indices into 256 colours
    IMG_FMT_COLOR = 0x010,
    IMG_FMT_ALPHA = 0x020,       // alpha of any depth
    IMG_FMT_ALPHA_1BIT = 0x040,
    IMG_FMT_ALPHA_FULL = 0x080,  // more than one bit of alpha
    IMG_FMT_INTENSITY = 0x100,   // one intensity value per pixel
    IMG_FMT_DXTN = 0x200,
    IMG_FMT_BUMP = 0x400,        // signed two-channel offsets
};

// Four channel widths, lowest field first: blue, green, red, alpha for direct
// colour; the third field is the luminance in luminance formats. 0 = absent.
struct ImgFormatChannels {
    u8 width[4];
};

using ImgMasks = std::array<u32, 4>;

struct ImgBlockSize {
    u32 width;
    u32 height;
};

u32 ImgFormatFlags(GrPixelFormat format);
// For block formats the average per pixel.
u32 ImgFormatBitsPerPixel(GrPixelFormat format);
u32 ImgFormatAlphaBits(GrPixelFormat format);
const ImgFormatChannels& ImgFormatChannelWidths(GrPixelFormat format);
// Lowest field first; palettized and block formats give four zeros.
ImgMasks ImgFormatMasks(GrPixelFormat format);
// {4, 4} for block formats, else {1, 1}.
ImgBlockSize ImgFormatBlockSize(GrPixelFormat format);
const char16_t* ImgFormatName(GrPixelFormat format);

// First format in id order whose masks all equal the given ones, among the
// luminance formats when luminance is set, else among the RGB formats;
// GR_PIXEL_FORMAT_NONE when none matches.
GrPixelFormat ImgFormatFromMasks(const ImgMasks& masks, bool luminance);

// One pixel value from the source layout to the destination layout through an
// A8R8G8B8 intermediate. Both formats must be RGB or luminance formats.
u32 ImgFormatConvertPixel(GrPixelFormat dst, GrPixelFormat src, u32 value);
