#pragma once
// Mip-map generation: each smaller level from the one above, averaging 2 x 2
// pixels (or 2 x 1 once a side is 1) in the stored format, weighted by alpha
// where the format has alpha. Block formats are decoded, averaged and encoded.

#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// The filter of one pixel format. Constructing one links it into the registry
// behind any mipper of the same format; destroying it unlinks it.
// Pitches are bytes per row (of blocks); 0 means a packed row: the destination's
// width, and the source's own width (twice the destination's when the width
// halves).
class ImgMipper {
public:
    explicit ImgMipper(GrPixelFormat format);
    virtual ~ImgMipper();
    ImgMipper(const ImgMipper&) = delete;
    ImgMipper& operator=(const ImgMipper&) = delete;

    // Width and height halve.
    virtual void Halve(u8* dst, s32 dstPitch, const ImgSize* dstSize, const u8* src,
                       s32 srcPitch) const = 0;
    // Only the width halves; the source is one row high.
    virtual void HalveWidth(u8* dst, s32 dstPitch, const ImgSize* dstSize, const u8* src,
                            s32 srcPitch) const = 0;
    // Only the height halves; the source is one pixel wide.
    virtual void HalveHeight(u8* dst, s32 dstPitch, const ImgSize* dstSize, const u8* src,
                             s32 srcPitch) const = 0;

    GrPixelFormat format;
    THashNode node;  // key: the format

protected:
    struct Unlinked {};
    ImgMipper(GrPixelFormat format, Unlinked);
};

// The mipper registered for a format, or null (R32F, P8, V8U8 and DXTN have none).
const ImgMipper* ImgMipLookup(GrPixelFormat format);

// Rebuilds levels first .. end-1 (first at least 1) of a chain whose level 0 has
// the given size; pitches per level, or null for packed levels. An odd side above
// 1 halves to its floor; a 1 x 1 level above another is copied. A format without
// a mipper is left as it is; palettized formats are refused (asserted).
void ImgMipGenerate(u8* const* levels, GrPixelFormat format, const ImgSize* size,
                    const u32* pitches, u32 first, u32 end);
