#pragma once
// Converter bodies of the registry, by family. Internal to the image library.

#include "base/rtl/Types.h"
#include "image/ImgChannel.h"
#include "image/ImgFmt.h"

namespace IImgBlt {

struct Job {
    u8* dst;
    const u32* dstPalette;
    const u8* dstInverse;
    s32 dstPitch;
    const u8* src;
    const u32* srcPalette;
    s32 srcPitch;
    u32 width;
    u32 height;
};

using Body = void (*)(const Job& job);

// The body of a registered triple among the pixel formats (copies included), or
// null.
Body PixelBody(u32 mode, GrPixelFormat dst, GrPixelFormat src);
// The body of a registered triple with a block format on either side, or null.
Body BlockBody(u32 mode, GrPixelFormat dst, GrPixelFormat src);

// Rows run on 256-bit vectors where the processor has them; tests turn that off
// to compare both paths.
void SetWideRows(bool allowed);

// One pixel of an uncompressed format to A8R8G8B8 and back (the reduction of a
// P8 destination looks the colour up in inverse).
u32 LoadArgb(GrPixelFormat format, const u8* pixel, const u32* palette);
void StoreArgb(GrPixelFormat format, u8* pixel, u32 argb, const u8* inverse);

inline u32 AlphaLevel(u32 argb) { return ImgAlphaLevel(argb >> 24); }

// Colour of s over d by the alpha level k; the alpha is left 0.
inline u32 BlendColour(u32 s, u32 d, u32 k) {
    const u8* ws = ImgBlendWeights[k];
    const u8* wd = ImgBlendWeights[15 - k];
    return u32(ws[(s >> 16) & 0xFF] + wd[(d >> 16) & 0xFF]) << 16 |
           u32(ws[(s >> 8) & 0xFF] + wd[(d >> 8) & 0xFF]) << 8 | u32(ws[s & 0xFF] + wd[d & 0xFF]);
}

// Premultiplied source colour over d (already without premultiplication).
inline u32 BlendPremultiplied(u32 s, u32 d, u32 k) {
    const u8* wd = ImgBlendWeights[15 - k];
    u32 r = 0;
    for (u32 sh = 0; sh < 24; sh += 8) {
        const u32 c = ((s >> sh) & 0xFF) + wd[(d >> sh) & 0xFF];
        r |= (c > 255 ? 255 : c) << sh;
    }
    return r;
}

inline u32 MaxAlpha(u32 s, u32 d) { return (s > d ? s : d) & 0xFF000000u; }

// The blend rule: colour by the source's alpha level, the larger alpha.
inline u32 Blend(u32 s, u32 d) { return BlendColour(s, d, AlphaLevel(s)) | MaxAlpha(s & 0xFF000000u, d & 0xFF000000u); }

}  // namespace IImgBlt
