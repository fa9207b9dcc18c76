/*
 * Answers queries about pixel formats from two constant tables indexed by format value, and
 * converts single pixel values between formats. kFormats holds flags, sizes and names, while
 * kChannels holds channel widths from the lowest bit up. ImgFormatMasks derives bit masks from the
 * widths and ImgFormatFromMasks searches for a format that yields given masks.
 * ImgFormatConvertPixel unpacks a value into four 8-bit channels, adapts them between colour and
 * luminance, and packs them with the target's widths.
 */
#include "image/ImgFmt.h"

#include "base/rtl/EdAssert.h"
#include "image/ImgChannel.h"

namespace {

struct FormatDesc {
    u32 flags;
    // An average for block formats: 4 means 64 bits for the 16 pixels of a block.
    u8 bitsPerPixel;
    // Not always the alpha width in kChannels: I8 has 8 here and 0 there.
    u8 alphaBits;
    const char16_t* name;
};

// A row's position is its format value, so the rows must keep the order of the enumeration.
constexpr FormatDesc kFormats[GR_PIXEL_FORMAT_COUNT] = {
    {0x0B2, 32, 8, u"ARGB 8888"},
    {0x012, 32, 8, u"XRGB 8888"},
    {0x0B2, 16, 4, u"ARGB 4444"},
    {0x072, 16, 1, u"ARGB 1555"},
    {0x012, 24, 0, u"RGB 888"},
    {0x012, 16, 0, u"RGB 565"},
    {0x012, 16, 0, u"RGB 555"},
    {0x100, 32, 0, u"R 32F"},
    {0x1A4, 16, 8, u"AL 88"},
    {0x1A4, 8, 4, u"AL 44"},
    {0x1A4, 8, 8, u"AL 8"},
    {0x104, 8, 0, u"L 8"},
    {0x0A2, 8, 8, u"A 8"},
    {0x078, 8, 1, u"P 8"},
    {0x400, 16, 0, u"VU 88"},
    {0x071, 4, 1, u"DXT1"},
    {0x0B1, 8, 4, u"DXT2"},
    {0x0B1, 8, 4, u"DXT3"},
    {0x0B1, 8, 4, u"DXT4"},
    {0x0B1, 8, 4, u"DXT5"},
    {0x0A1, 4, 4, u"DXTA"},
    {0x011, 8, 0, u"DXTL"},
    {0x201, 8, 0, u"DXTN"},
};

using ChannelTable = std::array<ImgFormatChannels, GR_PIXEL_FORMAT_COUNT>;

// Built at compile time so that no static initialiser elsewhere can see it
// unfilled; the block formats keep four zeros.
constexpr ChannelTable ImgFormatInitChannels() {
    ChannelTable t{};
    // Widths run blue, green, red, alpha from bit 0 up. Luminance sits in the red slot, where
    // ImgFormatConvertPixel reads it.
    t[A8R8G8B8] = {{8, 8, 8, 8}};
    t[X8R8G8B8] = {{8, 8, 8, 0}};
    t[A4R4G4B4] = {{4, 4, 4, 4}};
    t[A1R5G5B5] = {{5, 5, 5, 1}};
    t[R8G8B8] = {{8, 8, 8, 0}};
    t[R5G6B5] = {{5, 6, 5, 0}};
    t[X1R5G5B5] = {{5, 5, 5, 0}};
    t[R32F] = {{0, 0, 32, 0}};
    t[A8L8] = {{0, 0, 8, 8}};
    t[A4L4] = {{0, 0, 4, 4}};
    t[I8] = {{0, 0, 8, 0}};
    t[L8] = {{0, 0, 8, 0}};
    t[A8] = {{0, 0, 0, 8}};
    return t;
}

constinit const ChannelTable kChannels = ImgFormatInitChannels();

const FormatDesc& Desc(GrPixelFormat format) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    return kFormats[format];
}

// v must be below 2^width because it indexes the tables. Width 0 yields 0xFF, which makes a
// missing alpha opaque.
u32 WidenTo8(u32 v, u32 width) {
    switch (width) {
        case 0: return 0xFF;
        case 1: return v ? 0xFF : 0;
        case 4: return ImgChannelWiden.from4to8[v];
        case 5: return ImgChannelWiden.from5to8[v];
        case 6: return ImgChannelWiden.from6to8[v];
        case 8: return v;
    }
    KV_ASSERT(false);
    return 0;
}

u32 NarrowFrom8(u32 v, u32 width) {
    switch (width) {
        case 0: return 0;
        // Keeps the top bit, so 128 becomes 1 and 127 becomes 0.
        case 1: return v >> 7;
        case 4: return ImgChannelNarrow.from8to4[v];
        case 5: return ImgChannelNarrow.from8to5[v];
        case 6: return ImgChannelNarrow.from8to6[v];
        case 8: return v;
    }
    KV_ASSERT(false);
    return 0;
}

}  // namespace

u32 ImgFormatFlags(GrPixelFormat format) {
    return Desc(format).flags;
}

u32 ImgFormatBitsPerPixel(GrPixelFormat format) {
    return Desc(format).bitsPerPixel;
}

u32 ImgFormatAlphaBits(GrPixelFormat format) {
    return Desc(format).alphaBits;
}

const ImgFormatChannels& ImgFormatChannelWidths(GrPixelFormat format) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    return kChannels[format];
}

ImgMasks ImgFormatMasks(GrPixelFormat format) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    // I8's one byte is luminance and alpha; V8U8 has no channel widths.
    if (format == I8) return {0, 0, 0xFF, 0xFF};
    if (format == V8U8) return {0, 0xFF00, 0xFF, 0};
    ImgMasks masks{};
    u32 shift = 0;
    for (u32 k = 0; k < 4; ++k) {
        const u32 w = kChannels[format].width[k];
        // Shifting a 32-bit value by 32 is undefined, hence the upper limit; R32F ends with four
        // zero masks. R5G6B5 gives 0x1F, 0x7E0, 0xF800 and 0.
        if (w > 0 && w < 32) masks[k] = ((1u << w) - 1) << shift;
        shift += w;
    }
    return masks;
}

ImgBlockSize ImgFormatBlockSize(GrPixelFormat format) {
    if (ImgFormatFlags(format) & IMG_FMT_BLOCK) return {4, 4};
    return {1, 1};
}

const char16_t* ImgFormatName(GrPixelFormat format) {
    return Desc(format).name;
}

GrPixelFormat ImgFormatFromMasks(const ImgMasks& masks, bool luminance) {
    const u32 wanted = luminance ? IMG_FMT_LUMINANCE : IMG_FMT_RGB;
    for (GrPixelFormat f = 0; f < GR_PIXEL_FORMAT_COUNT; ++f) {
        // The lowest format value wins when several match: X8R8G8B8 and R8G8B8 have equal masks
        // and equal flags, so only one of them can be returned.
        if ((kFormats[f].flags & wanted) && ImgFormatMasks(f) == masks) return f;
    }
    return GR_PIXEL_FORMAT_NONE;
}

u32 ImgFormatConvertPixel(GrPixelFormat dst, GrPixelFormat src, u32 value) {
    const u32 kinds = IMG_FMT_RGB | IMG_FMT_LUMINANCE;
    const u32 dstFlags = ImgFormatFlags(dst);
    const u32 srcFlags = ImgFormatFlags(src);
    KV_ASSERT(dstFlags & kinds);
    KV_ASSERT(srcFlags & kinds);

    u32 bytes[4];
    u32 pos = 0;
    for (u32 k = 0; k < 4; ++k) {
        const u32 w = kChannels[src].width[k];
        const u32 field = w ? (value >> pos) & ((1u << w) - 1) : 0;
        bytes[k] = WidenTo8(field, w);
        pos += w;
    }
    // I8 has alpha width 0, so WidenTo8 set its alpha to 0xFF; the shared byte replaces that.
    if (src == I8) bytes[3] = bytes[2];

    const bool dstLum = dstFlags & IMG_FMT_LUMINANCE;
    const bool srcLum = srcFlags & IMG_FMT_LUMINANCE;
    if (dstLum && !srcLum) {
        // A plain average without weights: bytes 0, 128 and 255 give 383 / 3 = 127.
        bytes[0] = bytes[1] = bytes[2] = (bytes[0] + bytes[1] + bytes[2]) / 3;
    } else if (srcLum && !dstLum) {
        // The two lower slots have width 0 in luminance formats and hold 0xFF until the luminance
        // overwrites them.
        bytes[0] = bytes[1] = bytes[2];
    }

    u32 out = 0;
    pos = 0;
    for (u32 k = 0; k < 4; ++k) {
        const u32 w = kChannels[dst].width[k];
        // Channels that dst lacks narrow to 0 and do not advance pos, so they leave no bits
        // behind.
        out |= NarrowFrom8(bytes[k], w) << pos;
        pos += w;
    }
    return out;
}
