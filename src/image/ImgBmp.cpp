/*
 * Handles Windows bitmaps held in memory. Parse gathers the header fields for both ImgBmpProbe,
 * which checks them and chooses a pixel format, and ImgBmpRead, which parses the same bytes again
 * and relies on the probe having accepted them. Reading flips the bottom-up rows into image
 * memory, either by plain copies or by running the run-length codes. ImgBmpWrite appends a
 * complete file to a byte array and keeps EncodeRle's output only when that is smaller than the
 * plain rows.
 */
#include "image/ImgBmp.h"

#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

namespace IImgBmp {

struct Header {
    u32 headerSize, offset, width, height, bpp, compression, imageSize, coloursUsed;
    bool masks;        // bit fields with masks at 54
    u32 paletteStart;  // after the headers and the masks of a 40-byte header
};

// A field past the end reads as 0, so Parse can ask for optional fields of a short file. The
// 64-bit sum keeps a large offset from wrapping past the check.
u32 Get32(const u8* d, u32 n, u32 off) { return u64(off) + 4 <= n ? LeGet32(d + off) : 0; }
u32 Get16(const u8* d, u32 n, u32 off) { return u64(off) + 2 <= n ? LeGet16(d + off) : 0; }

// Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// units, so 16 bytes.
u64 Stride(u32 width, u32 bpp) { return (u64(width) * bpp + 31) / 32 * 4; }

// Fields of a file that passed the probe's first checks.
Header Parse(const u8* d, u32 n) {
    Header h{};
    h.headerSize = Get32(d, n, 14);
    h.width = Get32(d, n, 18);
    h.height = Get32(d, n, 22);
    h.bpp = Get16(d, n, 28);
    h.offset = Get32(d, n, 10);
    // Shorter headers do not have these fields; they stay 0, which means uncompressed.
    if (h.headerSize >= 40) {
        h.compression = Get32(d, n, 30);
        h.coloursUsed = Get32(d, n, 46);
    }
    if (h.headerSize >= 24) h.imageSize = Get32(d, n, 34);
    // The three masks fill bytes 54 to 65, so the file must be longer than 65 bytes.
    h.masks = h.headerSize >= 40 && h.compression == 3 && n > 65;
    // A 40-byte header with bit fields puts its palette at 14 + 40 + 12 = 66. Longer headers
    // already count the masks in their own size.
    h.paletteStart = 14 + h.headerSize + (h.headerSize == 40 && h.compression == 3 ? 12 : 0);
    return h;
}

}  // namespace IImgBmp

using namespace IImgBmp;

bool ImgBmpProbe(const u8* d, u32 n, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount) {
    // Thirty bytes reach to the end of the bit depth at 28, so the direct reads below stay inside
    // the data.
    if (!d || n < 30) return false;
    const u32 headerSize = LeGet32(d + 14);
    if (headerSize < 16 || u64(headerSize) + 14 > n) return false;
    // The size stored in the file must equal the byte count exactly; trailing bytes make the probe
    // fail.
    if (d[0] != 'B' || d[1] != 'M' || LeGet32(d + 2) != n || LeGet32(d + 6) != 0) return false;
    const Header h = Parse(d, n);
    if (u64(h.offset) < u64(headerSize) + 14 || LeGet16(d + 26) != 1) return false;
    if (h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) return false;
    if (headerSize >= 40 && h.compression != 0 && h.compression != 3 &&
        !(h.compression == 1 && h.bpp == 8))
        return false;
    // The rows must lie inside the file before anything after the headers is read.
    const bool rle = headerSize >= 40 && h.compression == 1;
    if (u64(h.offset) + h.imageSize > n) return false;
    // Run-length rows have no fixed length to test here; ImgBmpRead bounds them while decoding.
    if (!rle) {
        const u64 rows = Stride(h.width, h.bpp) * h.height;
        if (h.imageSize != 0 && h.imageSize < rows) return false;
        if (u64(h.offset) + rows > n) return false;
    }
    GrPixelFormat format;
    if (h.masks) {
        // ImgMasks runs from blue up while the file stores red first, hence the falling offsets. A
        // fourth mask exists only when the header reaches past byte 66.
        const ImgMasks masks = {Get32(d, n, 62), Get32(d, n, 58), Get32(d, n, 54),
                                headerSize >= 56 ? Get32(d, n, 66) : 0};
        if (h.bpp == 8 && h.coloursUsed != 0 && masks == ImgMasks{0, 0, 0, 0}) {
            format = P8;
        } else {
            format = ImgFormatFromMasks(masks, false);
            // A format narrower than the file's pixel is accepted, because ImgBmpRead can drop the
            // extra bytes; a wider one would need bytes the pixel does not have.
            if (format == GR_PIXEL_FORMAT_NONE || ImgFormatBitsPerPixel(format) > h.bpp)
                return false;
        }
    } else {
        // Without masks a 32-bit file is reported as R8G8B8, and its fourth byte is dropped on
        // reading.
        format = h.bpp == 8 ? P8 : h.bpp == 16 ? X1R5G5B5 : R8G8B8;
    }
    if (format == P8) {
        if (headerSize < 40 || h.offset < h.paletteStart) return false;
        // The palette must fit between the headers and the pixels. The check above keeps this
        // subtraction from wrapping.
        if (u64(h.offset - h.paletteStart) < u64(h.coloursUsed) * 4) return false;
    }
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = {h.width, h.height};
    if (outLevelCount) *outLevelCount = 1;
    return true;
}

// Format and size are expected to be the ones the probe gave for the same data; image[0] must hold
// width * height pixels without row padding.
bool ImgBmpRead(const u8* d, u32 n, GrPixelFormat format, ImgSize size, u32 levelCount,
                u8* const* image, u32* palette) {
    KV_ASSERT(levelCount == 1);
    const Header h = Parse(d, n);
    if (palette) {
        u32 count = 0;
        if (h.offset > h.paletteStart) {
            const u32 space = h.offset - h.paletteStart;
            // The entry count comes from the gap before the pixels, capped at 256: a gap of 64
            // bytes gives 16 entries.
            count = space > 1027 ? 256 : space / 4;
        }
        for (u32 i = 0; i < 256; ++i) {
            const u32 at = h.paletteStart + 4 * i;
            // Entries are stored blue, green, red; the fourth byte is ignored and alpha is forced
            // to 255. Entries the file lacks become opaque black.
            if (i < count && u64(at) + 3 <= n)
                palette[i] = 0xFF000000u | u32(d[at + 2]) << 16 | u32(d[at + 1]) << 8 | d[at];
            else
                palette[i] = 0xFF000000u;
        }
    }
    const u32 fmtBytes = ImgFormatBitsPerPixel(format) / 8;
    const u32 w = size.width, rows = size.height;
    u8* out = image[0];
    const size_t pitch = size_t(w) * fmtBytes;
    if (h.headerSize >= 40 && h.compression == 1) {
        KV_ASSERT(h.bpp == 8 && fmtBytes == 1);
        u32 at = h.offset;
        auto next = [&]() -> u32 { return at < n ? d[at++] : (++at, 0u); };
        // Cleared first because delta codes jump over pixels without writing them.
        MemZero(out, pitch * rows);
        u32 x = 0, y = 0;  // y counts rows from the bottom
        // Pixels beyond the row's width are dropped but still counted, so an overlong run does not
        // spill into the next row.
        auto px = [&](u8 v) {
            if (x < w && y < rows) out[size_t(rows - 1 - y) * pitch + x] = v;
            ++x;
        };
        // Bounded by the data: every pair consumes bytes, and bytes past the end
        // read as an end of line that stops at the last row.
        while (y < rows) {
            if (at >= n) {
                // Nothing left: the rest is filled as an end of bitmap would.
                for (; y < rows; ++y, x = 0)
                    for (; x < w; ++x) out[size_t(rows - 1 - y) * pitch + x] = 255;
                break;
            }
            const u32 count = next(), value = next();
            if (count) {
                for (u32 i = 0; i < count; ++i) px(u8(value));
            } else if (value == 0) {
                // An end of line fills the rest of its row with index 255, unlike pixels skipped
                // by a delta.
                for (; x < w; ++x) out[size_t(rows - 1 - y) * pitch + x] = 255;
                ++y;
                x = 0;
            } else if (value == 1) {
                for (; y < rows; ++y, x = 0)
                    for (; x < w; ++x) out[size_t(rows - 1 - y) * pitch + x] = 255;
                break;
            } else if (value == 2) {
                const u32 dx = next(), dy = next();
                // Skipped pixels stay 0; the delta stops at the last row.
                if (dy >= rows - y) break;
                y += dy;
                x += dx;
            } else {
                for (u32 i = 0; i < value; ++i) px(u8(next()));
                // Literal runs are padded to an even length: three pixels are followed by one byte
                // to discard.
                if (value & 1) next();
            }
        }
        return true;
    }
    const u32 fileBytes = h.bpp / 8;
    const u64 stride = Stride(h.width, h.bpp);
    for (u32 y = 0; y < rows; ++y) {
        // The file's last row is image row 0. The stride comes from the file's own width and
        // includes the padding.
        const u64 srcAt = h.offset + stride * (rows - 1 - y);
        if (srcAt + u64(w) * fileBytes > n) return false;
        const u8* src = d + srcAt;
        u8* dst = out + pitch * y;
        if (fileBytes == fmtBytes) {
            MemCopy(dst, src, pitch);
        } else {
            // Only the leading bytes of each file pixel are kept: 32 to 24 bits copies three and
            // drops the fourth.
            for (u32 x = 0; x < w; ++x) MemCopy(dst + x * fmtBytes, src + x * fileBytes, fmtBytes);
        }
    }
    return true;
}

namespace IImgBmp {

// Pixels collect in lit until a run of four or more, a full buffer or the row's end flushes them.
// The row 5 5 5 5 7 8 becomes 4 5, 1 7, 1 8 and then the row's end code.
void EncodeRle(std::vector<u8>& outRle, const u8* pixels, u32 w, u32 rows) {
    std::vector<u8> lit;
    auto flush = [&]() {
        // After a zero byte, the counts 0, 1 and 2 mean end of line, end of bitmap and delta. One
        // or two literals are therefore written as runs of one.
        if (lit.size() > 2) {
            outRle.push_back(0);
            outRle.push_back(u8(lit.size()));
            outRle.insert(outRle.end(), lit.begin(), lit.end());
            if (lit.size() & 1) outRle.push_back(0);
        } else {
            for (u8 v : lit) {
                outRle.push_back(1);
                outRle.push_back(v);
            }
        }
        lit.clear();
    };
    for (u32 y = 0; y < rows; ++y) {
        const u8* row = pixels + size_t(rows - 1 - y) * w;
        u32 x = 0;
        while (x < w) {
            u32 run = 1;
            while (x + run < w && run < 255 && row[x + run] == row[x]) ++run;
            if (run >= 4) {
                flush();
                outRle.push_back(u8(run));
                outRle.push_back(row[x]);
                x += run;
            } else {
                lit.push_back(row[x]);
                ++x;
                // Flushing at 254 keeps the count within a byte.
                if (lit.size() == 254 || x == w) flush();
            }
        }
        flush();
        outRle.push_back(0);
        outRle.push_back(y + 1 == rows ? 1 : 0);
    }
}

}  // namespace IImgBmp

// Appends to what outBytes already holds. Each refusal comes before the array is touched.
bool ImgBmpWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, bool allowRle, TArray<u8>& outBytes) {
    if (levelCount != 1) return false;
    if (format != X8R8G8B8 && format != R8G8B8 && format != R5G6B5 && format != X1R5G5B5 &&
        format != P8)
        return false;
    // These two need masks, since a file without them is probed as R8G8B8 at 32 bits and X1R5G5B5
    // at 16.
    const bool masks = format == X8R8G8B8 || format == R5G6B5;
    const u32 bpp = ImgFormatBitsPerPixel(format);
    const u32 fmtBytes = bpp / 8;
    const u32 w = size.width, rows = size.height;
    const u64 stride = Stride(w, bpp);
    const u64 plainBytes = stride * rows;
    const u32 headerEnd = 54 + (masks ? 12 : 0) + (format == P8 ? 1024 : 0);
    std::vector<u8> rle;
    bool useRle = false;
    if (allowRle && format == P8) {
        EncodeRle(rle, image[0], w, rows);
        useRle = rle.size() < plainBytes;
    }
    // Plain pixels start on a multiple of four, so 54 becomes 56 and 1078 becomes 1080. Run-length
    // data follow the palette directly.
    const u32 offset = useRle ? headerEnd : (headerEnd + 3) & ~3u;
    const u64 fileSize = offset + (useRle ? rle.size() : plainBytes);
    if (fileSize > 0xFFFFFFF0u - outBytes.Count()) return false;
    const u32 start = outBytes.Count();
    // Zeroing matters: unwritten header fields, row padding and the palette's fourth bytes are
    // left as they are. The pointer is taken only after the array has grown.
    outBytes.SetCountZeroed(start + u32(fileSize));
    u8* f = outBytes.Ptr() + start;
    f[0] = 'B';
    f[1] = 'M';
    LePut32(f + 2, u32(fileSize));
    LePut32(f + 10, offset);
    LePut32(f + 14, 40);
    LePut32(f + 18, w);
    LePut32(f + 22, rows);
    LePut16(f + 26, 1);
    LePut16(f + 28, u16(bpp));
    LePut32(f + 30, useRle ? 1 : masks ? 3 : 0);
    LePut32(f + 34, u32(fileSize - offset));
    LePut32(f + 46, format == P8 ? 256 : 0);
    LePut32(f + 50, format == P8 ? 256 : 0);
    if (masks) {
        const ImgMasks m = ImgFormatMasks(format);
        LePut32(f + 54, m[2]);
        LePut32(f + 58, m[1]);
        LePut32(f + 62, m[0]);
    }
    if (format == P8) {
        KV_ASSERT(palette != nullptr);
        for (u32 i = 0; i < 256; ++i) {
            u8* e = f + 54 + 4 * i;
            e[0] = u8(palette[i]);
            e[1] = u8(palette[i] >> 8);
            e[2] = u8(palette[i] >> 16);
        }
    }
    if (useRle) {
        MemCopy(f + offset, rle.data(), rle.size());
    } else {
        const size_t pitch = size_t(w) * fmtBytes;
        for (u32 y = 0; y < rows; ++y)
            MemCopy(f + offset + stride * (rows - 1 - y), image[0] + pitch * y, pitch);
    }
    return true;
}
