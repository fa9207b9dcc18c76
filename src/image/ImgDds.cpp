/*
 * Recognises, reads and writes DDS files held in memory, and dumps raw pixels. ImgDdsProbe turns
 * the 128 header bytes into a format, size, level count and kind, which the caller then passes to
 * ImgDdsRead or ImgDdsReadCube. Both copy levels packed one after another from byte 128, with
 * sizes from ImgCalcLevelBytes. ImgDdsWrite lays out a 2-D file in the same way, and ImgRawWrite
 * appends level 0 with no header.
 */
#include "image/ImgDds.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

namespace IImgDds {

enum : u32 {
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PITCH = 0x8,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_MIPMAPCOUNT = 0x20000,
    DDSD_LINEARSIZE = 0x80000,
    PF_ALPHAPIXELS = 0x1,
    PF_ALPHA = 0x2,
    PF_FOURCC = 0x4,
    PF_RGB = 0x40,
    PF_LUMINANCE = 0x20000,
    PF_BUMPDUDV = 0x80000,
    CAPS2_CUBEMAP = 0x200,
    CAPS2_ALLFACES = 0xFC00,
    CAPS2_VOLUME = 0x200000,
};

constexpr u32 MAGIC = 0x20534444;  // "DDS "
constexpr u32 FOURCC_DXT = 0x00545844;  // "DXT" in the low three bytes
// The position of a character is the format's distance from DXT1. Probe and write both index by
// it, so the order must follow the format enumeration.
const char kLast[] = "12345ALN";

// Levels are summed with no padding between them, in 64 bits so that the callers can compare the
// total with a 32-bit byte count.
u64 FaceBytes(GrPixelFormat format, ImgSize size, u32 levels) {
    u64 total = 0;
    for (u32 k = 0; k < levels; ++k) total += ImgCalcLevelBytes(format, size, k);
    return total;
}

}  // namespace IImgDds

using namespace IImgDds;

bool ImgDdsProbe(const u8* d, u32 n, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount, u32* outKind) {
    // The 128 bytes are the magic number and a 124-byte header, so the fixed offsets read below
    // lie inside the data.
    if (!d || n < 128 || LeGet32(d) != MAGIC) return false;
    const u32 headerSize = LeGet32(d + 4);
    if (headerSize < 124 && headerSize != 120) return false;
    const u32 flags = LeGet32(d + 8);
    const u32 needed = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    if ((flags & needed) != needed) return false;
    const u32 mipCount = LeGet32(d + 28);
    if ((flags & DDSD_MIPMAPCOUNT) && mipCount == 0) return false;
    if (LeGet32(d + 76) != 32) return false;
    const u32 pfFlags = LeGet32(d + 80), fourCC = LeGet32(d + 84);
    // The flag and the code must agree, which lets the rest of the function test fourCC alone.
    if (bool(pfFlags & PF_FOURCC) != (fourCC != 0)) return false;
    const u32 caps2 = LeGet32(d + 112);
    u32 kind = IMG_DDS_2D;
    if (caps2 & CAPS2_CUBEMAP) {
        // A cube map must have all six faces; a partial one is refused.
        if ((caps2 & CAPS2_ALLFACES) != CAPS2_ALLFACES) return false;
        kind = IMG_DDS_CUBE;
    } else if (caps2 & CAPS2_VOLUME) {
        kind = IMG_DDS_VOLUME;
    }
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    const u32 bpp = LeGet32(d + 88);
    // Ordered from blue up, while the file stores red first at 92; alpha follows at 104.
    ImgMasks m = {LeGet32(d + 100), LeGet32(d + 96), LeGet32(d + 92), LeGet32(d + 104)};
    if (fourCC) {
        if ((fourCC & 0x00FFFFFF) != FOURCC_DXT) return false;
        // The last character selects the format: "DXT5" matches index 4 and gives DXT1 + 4.
        for (u32 i = 0; i < 8; ++i)
            if (u8(fourCC >> 24) == u8(kLast[i])) format = DXT1 + i;
        if (format == GR_PIXEL_FORMAT_NONE) return false;
    } else if ((pfFlags & PF_BUMPDUDV) && bpp == 16 && m[2] == 0xFF && m[1] == 0xFF00) {
        format = V8U8;
    } else {
        // Masks that the flags declare meaningless are cleared, since a stray value there would
        // stop the exact comparison with the format table. Luminance keeps its mask in the red
        // place.
        if (pfFlags & (PF_ALPHA | PF_LUMINANCE)) m[0] = m[1] = 0;
        if (pfFlags & PF_ALPHA) m[2] = 0;
        if (!(pfFlags & (PF_ALPHAPIXELS | PF_ALPHA))) m[3] = 0;
        // Formats that share masks (R8G8B8 and X8R8G8B8) differ in their size.
        const u32 kind = (pfFlags & PF_LUMINANCE) ? IMG_FMT_LUMINANCE : IMG_FMT_RGB;
        for (GrPixelFormat f = 0; f < GR_PIXEL_FORMAT_COUNT; ++f)
            if ((ImgFormatFlags(f) & kind) && ImgFormatMasks(f) == m &&
                ImgFormatBitsPerPixel(f) == bpp) {
                format = f;
                break;
            }
        if (format == GR_PIXEL_FORMAT_NONE) return false;
    }
    const ImgSize size = {LeGet32(d + 16), LeGet32(d + 12)};
    if (!size.width || !size.height) return false;
    // A file without the mip flag has one level, whatever its count field says.
    u32 levels = (flags & DDSD_MIPMAPCOUNT) ? mipCount : 1;
    const u32 chain = ImgCalcLevelCount(size);
    if (levels > chain) levels = chain;
    while (levels && FaceBytes(format, size, levels) > n - 128) --levels;
    // Zero here means that not even level 0 fits. The fit was tested for one face only, so
    // ImgDdsReadCube makes its own test for six.
    if (!levels) return false;
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    if (outLevelCount) *outLevelCount = levels;
    if (outKind) *outKind = kind;
    return true;
}

// Each level is checked just before it is copied, so after a failure the earlier levels have
// already been written.
bool ImgDdsRead(const u8* d, u32 n, GrPixelFormat format, ImgSize size, u32 levelCount,
                u8* const* image, u32* palette) {
    KV_ASSERT(palette == nullptr);
    u64 at = 128;
    for (u32 k = 0; k < levelCount; ++k) {
        const u64 bytes = ImgCalcLevelBytes(format, size, k);
        if (at + bytes > n) return false;
        MemCopy(image[k], d + at, bytes);
        at += bytes;
    }
    return true;
}

bool ImgDdsReadCube(const u8* d, u32 n, GrPixelFormat format, ImgSize size, u32 levelCount,
                    u8** const* cube) {
    // All six faces are checked before the first copy, so a failure leaves the cube memory
    // untouched.
    if (128 + 6 * FaceBytes(format, size, levelCount) > n) return false;
    u64 at = 128;
    // The file holds every level of one face before the next face begins.
    for (u32 face = 0; face < 6; ++face)
        for (u32 k = 0; k < levelCount; ++k) {
            const u64 bytes = ImgCalcLevelBytes(format, size, k);
            MemCopy(cube[face][k], d + at, bytes);
            at += bytes;
        }
    return true;
}

// Appends one 2-D file to outBytes. A palettised format or a result too large for the array's
// 32-bit count is refused before anything changes.
bool ImgDdsWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                 TArray<u8>& outBytes) {
    const u32 fmtFlags = ImgFormatFlags(format);
    if (fmtFlags & IMG_FMT_PALETTE) return false;
    const u64 total = 128 + FaceBytes(format, size, levelCount);
    if (total > 0xFFFFFFF0u - outBytes.Count()) return false;
    const u32 start = outBytes.Count();
    // Header fields not set below depend on this zeroing. The pointer is taken afterwards because
    // growing may move the array.
    outBytes.SetCountZeroed(start + u32(total));
    u8* f = outBytes.Ptr() + start;
    const bool block = fmtFlags & IMG_FMT_BLOCK;
    LePut32(f, MAGIC);
    LePut32(f + 4, 124);
    LePut32(f + 8, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT |
                       (block ? u32(DDSD_LINEARSIZE) : u32(DDSD_PITCH)) |
                       (levelCount > 1 ? u32(DDSD_MIPMAPCOUNT) : 0u));
    LePut32(f + 12, size.height);
    LePut32(f + 16, size.width);
    // Block formats store the bytes of level 0, others the bytes of one row: 100 pixels of 32 bits
    // give 400.
    LePut32(f + 20, block ? u32(ImgCalcLevelBytes(format, size, 0))
                          : u32(u64(size.width) * ImgFormatBitsPerPixel(format) / 8));
    // The count is nonzero exactly when the mip flag is set; the probe refuses a file that has the
    // flag with a count of 0.
    LePut32(f + 28, levelCount > 1 ? levelCount : 0);
    LePut32(f + 76, 32);
    u32 pf = 0;
    if (block) {
        pf = PF_FOURCC;
        LePut32(f + 84, FOURCC_DXT | u32(u8(kLast[format - DXT1])) << 24);
    } else {
        if (fmtFlags & IMG_FMT_BUMP) {
            // The flags are chosen so that the probe keeps the right masks. Alpha alone gets
            // PF_ALPHA, which makes it ignore the colour masks, while alpha beside colour or
            // intensity gets PF_ALPHAPIXELS.
            pf = PF_BUMPDUDV;
        } else if ((fmtFlags & IMG_FMT_ALPHA) &&
                   !(fmtFlags & (IMG_FMT_COLOR | IMG_FMT_INTENSITY))) {
            pf = PF_ALPHA;
        } else {
            if (fmtFlags & IMG_FMT_COLOR) pf |= PF_RGB;
            if (fmtFlags & IMG_FMT_ALPHA) pf |= PF_ALPHAPIXELS;
            if (fmtFlags & IMG_FMT_INTENSITY) pf |= PF_LUMINANCE;
        }
        const ImgMasks m = ImgFormatMasks(format);
        LePut32(f + 88, ImgFormatBitsPerPixel(format));
        LePut32(f + 92, m[2]);
        LePut32(f + 96, m[1]);
        LePut32(f + 100, m[0]);
        LePut32(f + 104, m[3]);
    }
    LePut32(f + 80, pf);
    LePut32(f + 108, 0x1000 | (levelCount > 1 ? 0x400008 : 0));
    u64 at = 128;
    for (u32 k = 0; k < levelCount; ++k) {
        const u64 bytes = ImgCalcLevelBytes(format, size, k);
        MemCopy(f + at, image[k], bytes);
        at += bytes;
    }
    return true;
}

// Nothing about format or size is stored, so whoever reads the bytes must know both.
bool ImgRawWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                 TArray<u8>& outBytes) {
    if (levelCount != 1 || (ImgFormatFlags(format) & IMG_FMT_PALETTE)) return false;
    const u64 bytes = ImgCalcLevelBytes(format, size, 0);
    if (bytes > 0xFFFFFFF0u - outBytes.Count()) return false;
    const u32 start = outBytes.Count();
    // No zeroing is needed, as the copy below overwrites every added byte.
    outBytes.SetCount(start + u32(bytes));
    MemCopy(outBytes.Ptr() + start, image[0], bytes);
    return true;
}
