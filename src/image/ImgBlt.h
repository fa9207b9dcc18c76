#pragma once
// Format conversion and drawing of one image into another. Every conversion is
// done by a converter chosen from a registry by (destination format, source
// format, mode); a pair without one goes in two steps through A8R8G8B8.
//
// An image chain is an array of level pointers (level 0 largest, each next level
// half the size, at least 1) with an array of row pitches in bytes (of block rows
// for block formats), or null pitches for tightly packed levels.

#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

using ImgBltMode = u32;

enum : ImgBltMode {
    IMG_BLT_BLEND = 0x1,       // the source is drawn over the destination by its alpha
    IMG_BLT_KEEP_ALPHA = 0x2,  // only colour is written
    IMG_BLT_KEEP_COLOR = 0x4,  // only alpha is written
};

// At most this many levels take part in one call.
constexpr u32 IMG_BLT_MAX_LEVELS = 12;

struct ImgPoint {
    u32 x;
    u32 y;
};

struct ImgRect {
    u32 left;
    u32 top;
    u32 right;
    u32 bottom;
};

constexpr u32 ImgBltKey(GrPixelFormat dst, GrPixelFormat src, ImgBltMode mode) {
    return mode | dst << 3 | src << 6;
}

// A registered converter. Constructing one links it into the registry behind any
// converter with the same identity (which is then the one found); destroying it
// unlinks it.
class ImgBltConverter {
public:
    ImgBltConverter(GrPixelFormat dst, GrPixelFormat src, ImgBltMode mode);
    virtual ~ImgBltConverter();
    ImgBltConverter(const ImgBltConverter&) = delete;
    ImgBltConverter& operator=(const ImgBltConverter&) = delete;

    // Writes the width x height rectangle of the destination (for block formats
    // every block it touches). dstPalette, srcPalette: 256 A8R8G8B8 entries of P8
    // images, else null; dstInverse: the inverse table of dstPalette.
    virtual void Convert(u8* dst, const u32* dstPalette, const u8* dstInverse, s32 dstPitch,
                         const u8* src, const u32* srcPalette, s32 srcPitch,
                         const ImgSize* size) const = 0;

    GrPixelFormat dstFormat;
    GrPixelFormat srcFormat;
    ImgBltMode mode;
    THashNode node;  // key ImgBltKey

protected:
    struct Unlinked {};
    ImgBltConverter(GrPixelFormat dst, GrPixelFormat src, ImgBltMode mode, Unlinked);
};

struct ImgBltRoute {
    const ImgBltConverter* first;
    const ImgBltConverter* second;  // null for a direct conversion
};

// The direct converter unless the formats are equal, the palettes differ and the
// mode does not blend; else (A8R8G8B8 <- src, 0) then (dst <- A8R8G8B8, mode),
// both of which must exist (asserted).
ImgBltRoute ImgBltFindConverters(GrPixelFormat dstFormat, GrPixelFormat srcFormat, ImgBltMode mode,
                                 bool samePalette);
// The converter registered for the triple, or null.
const ImgBltConverter* ImgBltLookup(GrPixelFormat dstFormat, GrPixelFormat srcFormat,
                                    ImgBltMode mode);

// Row pitch of each level of a tightly packed chain.
void ImgBltLevelPitches(GrPixelFormat format, u32 width, u32 levelCount, u32* pitches);

// Converts levelCount levels (below 13) in full; size is level 0's. outSteps,
// when given, receives 1 (one converter) or 2 (through A8R8G8B8).
void ImgBltConvert(u8* const* dstLevels, const u32* dstPalette, GrPixelFormat dstFormat,
                   const u32* dstPitches, const u8* const* srcLevels, const u32* srcPalette,
                   GrPixelFormat srcFormat, const u32* srcPitches, const ImgSize* size,
                   u32 levelCount, ImgBltMode mode, u32* outSteps);

// Copies srcRect of the source chain to dstPoint of the destination chain, on
// every level, keeping the destination a mip chain of its level 0. Sizes are
// level 0's and powers of two; the rectangle is clipped to both images.
void ImgBltConvertEx(u8* const* dstLevels, const u32* dstPalette, GrPixelFormat dstFormat,
                     ImgPoint dstPoint, ImgSize dstSize, const u32* dstPitches,
                     const u8* const* srcLevels, const u32* srcPalette, GrPixelFormat srcFormat,
                     ImgRect srcRect, ImgSize srcSize, const u32* srcPitches, u32 levelCount,
                     ImgBltMode mode, u32* outSteps);

// Refills the blocks rect of level (at least 1) from the level above with the
// format's mip filter.
void ImgBltRegenerateRect(u8* const* dstLevels, GrPixelFormat dstFormat, ImgSize dstSize,
                          const u32* dstPitches, ImgBlockSize blockSize, u32 bytesPerBlock,
                          ImgRect rect, u32 level);
