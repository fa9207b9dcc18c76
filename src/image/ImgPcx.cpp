/*
 * Decodes and encodes run-length coded PCX images, and DCX containers that string such images
 * together by a list of offsets. The probes check headers and report format and size; ImgPcxRead
 * probes again and refuses a caller whose format or size differs. The DCX functions check or build
 * the offset list and hand pages to the PCX functions as one-level images, halving the expected
 * size from page to page. Writers append to outBytes and leave it untouched when they return
 * false.
 */
#include "image/ImgPcx.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {

constexpr u32 kHeader = 128, kPalette = 769, kDcxMagic = 0x3ADE68B1, kDcxPages = 1024;

u32 Halve(u32 v) { return v / 2 ? v / 2 : 1; }

// Offsets of the pages of a DCX file; 0 when the list is not well formed.
u32 DcxPages(const u8* d, u32 n, u32* offsets) {
    if (n < 12 || LeGet32(d) != kDcxMagic) return 0;
    u32 count = 0;
    // The list ends at a zero offset or after 1024 entries. Offsets must rise strictly, which
    // keeps page lengths positive.
    while (count < kDcxPages && 4 + 4 * (count + 1) <= n) {
        const u32 off = LeGet32(d + 4 + 4 * count);
        if (!off) break;
        if (count && off <= offsets[count - 1]) return 0;
        offsets[count++] = off;
    }
    if (!count) return 0;
    // Fewer than 1024 offsets need their closing zero inside the data; a full list has none.
    if (count < kDcxPages && (4 + 4 * (count + 1) > n || LeGet32(d + 4 + 4 * count))) return 0;
    const u32 listEnd = 4 + 4 * (count + (count < kDcxPages ? 1 : 0));
    // Two pages make a list of 4 + 4 * 3 = 16 bytes, so the first page may start at 16 or later.
    // Given the rising order, testing the first and last offset covers those between.
    if (offsets[0] < listEnd || offsets[count - 1] >= n) return 0;
    return count;
}

// The exact end matters for P8 pages, whose palette is located from the end of the page.
u32 PageEnd(const u32* offsets, u32 count, u32 k, u32 n) { return k + 1 < count ? offsets[k + 1] : n; }

}  // namespace

bool ImgPcxProbe(const u8* d, u32 n, GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount) {
    if (n < kHeader) return false;
    if (d[0] != 10 || d[1] <= 4 || d[2] != 1 || d[3] != 8 || d[64] != 0) return false;
    const u32 xmin = LeGet16(d + 4), ymin = LeGet16(d + 6), xmax = LeGet16(d + 8), ymax = LeGet16(d + 10);
    if (xmin > xmax || ymin > ymax) return false;
    const u32 w = xmax - xmin + 1, h = ymax - ymin + 1, planes = d[65], kind = LeGet16(d + 68);
    // Row bytes must equal the width, because ImgPcxRead skips no padding.
    if (LeGet16(d + 66) != w) return false;
    GrPixelFormat f;
    // A cheap lower bound that turns down data far too short for the claimed height; the reader
    // fills smaller gaps with zeros.
    u64 minimum = u64(planes) * h + kHeader;
    if (planes == 3) {
        f = R8G8B8;
    } else if (planes == 1 && kind == 2) {
        f = L8;
    } else if (planes == 1 && kind == 1) {
        // The palette is the last 769 bytes: a marker of 12, then 256 RGB triples. 897 is that
        // plus the header.
        if (n < 897 || d[n - kPalette] != 12) return false;
        f = P8;
        minimum += kPalette;
    } else {
        return false;
    }
    if (n < minimum) return false;
    if (outFormat) *outFormat = f;
    if (outSize) *outSize = {w, h};
    if (outLevelCount) *outLevelCount = 1;
    return true;
}

bool ImgPcxRead(const u8* d, u32 n, GrPixelFormat format, ImgSize size, u32 levelCount,
                u8* const* image, u32* palette) {
    KV_ASSERT(levelCount == 1);
    GrPixelFormat probed;
    ImgSize s;
    if (!ImgPcxProbe(d, n, &probed, &s, nullptr) || probed != format || s.width != size.width ||
        s.height != size.height)
        return false;
    const u32 planes = format == R8G8B8 ? 3 : 1, w = size.width;
    // Stops pixel decoding before the palette, which short pixel data would otherwise run into.
    const u32 end = format == P8 ? n - kPalette : n;
    u32 at = kHeader;
    auto next = [&]() -> u8 { return at < end ? d[at++] : 0; };
    u8* out = image[0];
    for (u32 y = 0; y < size.height; ++y) {
        u8* row = out + size_t(y) * w * planes;
        for (u32 p = 0; p < planes; ++p) {
            // Planes come red, green, blue, while pixel bytes are blue, green, red: plane 0 of 3
            // goes to byte 2.
            u8* dst = row + (planes - 1 - p);
            for (u32 x = 0; x < w;) {
                u8 b = next();
                u32 count = 1;
                // The top two bits mark a run and the low six give its length: 0xC5 repeats the
                // next byte 5 times. A length of 0 writes nothing yet consumes input, so the loop
                // still ends once next() returns zeros.
                if (b >= 192) {
                    count = b & 63;
                    b = next();
                }
                for (; count && x < w; --count, ++x) dst[size_t(x) * planes] = b;
            }
        }
    }
    if (palette && format == P8) {
        const u8* m = d + n - kPalette + 1;
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | u32(m[3 * i]) << 16 | u32(m[3 * i + 1]) << 8 | m[3 * i + 2];
    }
    return true;
}

bool ImgPcxWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes) {
    if (levelCount != 1 || (format != R8G8B8 && format != L8 && format != P8)) return false;
    const u32 w = size.width, h = size.height;
    if (!w || !h || w > 0xFFFF || h > 0xFFFF) return false;
    if (format == P8 && !palette) {
        LOG_KEYED(2, "A PCX file of 8-bit indices needs the image's palette");
        return false;
    }
    const u32 planes = format == R8G8B8 ? 3 : 1;
    // Worst case of two bytes a pixel, taken up front so that the encoder can write through a raw
    // pointer; the count is cut to the real size at the end.
    const u64 reserve = u64(w) * h * planes * 2 + kHeader + (planes == 1 ? kPalette : 0);
    if (reserve > 0xFFFFFFF0u - outBytes.Count()) return false;
    const u32 start = outBytes.Count();
    outBytes.SetCount(start + u32(reserve));
    u8* f = outBytes.Ptr() + start;
    std::memset(f, 0, kHeader);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    LePut16(f + 8, u16(w - 1));
    LePut16(f + 10, u16(h - 1));
    LePut16(f + 12, 72);
    LePut16(f + 14, 72);
    f[65] = u8(planes);
    LePut16(f + 66, u16(w));
    LePut16(f + 68, format == L8 ? 2 : 1);
    // L8 gets a grey ramp as its palette: entry 5 is 0x050505.
    auto entry = [&](u32 i) { return format == P8 ? palette[i] : i * 0x010101u; };
    if (planes == 1)
        for (u32 i = 0; i < 16; ++i) {
            const u32 c = entry(240 + i);
            f[16 + 3 * i] = u8(c >> 16);
            f[17 + 3 * i] = u8(c >> 8);
            f[18 + 3 * i] = u8(c);
        }
    u8* q = f + kHeader;
    for (u32 y = 0; y < h; ++y) {
        const u8* row = image[0] + size_t(y) * w * planes;
        for (u32 p = 0; p < planes; ++p) {
            const u8* src = row + (planes - 1 - p);
            for (u32 x = 0; x < w;) {
                const u8 b = src[size_t(x) * planes];
                u32 run = 1;
                while (run < 63 && x + run < w && src[size_t(x + run) * planes] == b) ++run;
                // A lone byte of 192 or more needs a run of 1, or the reader would take it for a
                // run length: 200 becomes 0xC1, 200.
                if (run > 1 || b >= 192) *q++ = u8(0xC0 | run);
                *q++ = b;
                x += run;
            }
        }
    }
    if (planes == 1) {
        *q++ = 12;
        for (u32 i = 0; i < 256; ++i) {
            const u32 c = entry(i);
            *q++ = u8(c >> 16);
            *q++ = u8(c >> 8);
            *q++ = u8(c);
        }
    }
    outBytes.SetCount(u32(q - outBytes.Ptr()));
    return true;
}

bool ImgDcxProbe(const u8* d, u32 n, GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount) {
    u32 offsets[kDcxPages];
    const u32 count = DcxPages(d, n, offsets);
    if (!count) return false;
    GrPixelFormat f0 = GR_PIXEL_FORMAT_NONE;
    ImgSize s0{}, prev{};
    u32 levels = count;
    for (u32 k = 0; k < levels; ++k) {
        GrPixelFormat f;
        ImgSize s;
        u32 l;
        if (!ImgPcxProbe(d + offsets[k], PageEnd(offsets, count, k, n) - offsets[k], &f, &s, &l) || l != 1)
            return false;
        if (k == 0) {
            f0 = f;
            s0 = prev = s;
            const u32 chain = ImgCalcLevelCount(s);
            // This lowers the loop bound too, so surplus pages are not probed.
            if (levels > chain) levels = chain;
            continue;
        }
        if (f != f0 || s.width != Halve(prev.width) || s.height != Halve(prev.height)) return false;
        prev = s;
    }
    if (outFormat) *outFormat = f0;
    if (outSize) *outSize = s0;
    if (outLevelCount) *outLevelCount = levels;
    return true;
}

bool ImgDcxRead(const u8* d, u32 n, GrPixelFormat format, ImgSize size, u32 levelCount,
                u8* const* image, u32* palette) {
    u32 offsets[kDcxPages];
    const u32 count = DcxPages(d, n, offsets);
    if (!count || levelCount > count || levelCount > ImgCalcLevelCount(size)) return false;
    ImgSize s = size;
    for (u32 k = 0; k < levelCount; ++k, s = {Halve(s.width), Halve(s.height)}) {
        const u8* page = d + offsets[k];
        // PageEnd gets count, not levelCount, so the last level read stops at the next page if
        // there is one. Passing s makes ImgPcxRead reject a page that breaks the halving. Levels
        // before a failing page are already written.
        if (!ImgPcxRead(page, PageEnd(offsets, count, k, n) - offsets[k], format, s, 1, image + k, palette))
            return false;
    }
    return true;
}

bool ImgDcxWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes) {
    if (levelCount < 1 || levelCount > kDcxPages) return false;
    TArray<u8> out, page;
    // Three levels take 4 + 4 * 4 = 20 bytes; the zero fill supplies the terminator.
    const u32 list = 4 + 4 * (levelCount + (levelCount < kDcxPages ? 1 : 0));
    out.SetCount(list);
    std::memset(out.Ptr(), 0, list);
    LePut32(out.Ptr(), kDcxMagic);
    ImgSize s = size;
    for (u32 k = 0; k < levelCount; ++k, s = {Halve(s.width), Halve(s.height)}) {
        page.SetCount(0);
        if (!ImgPcxWrite(image + k, palette, format, s, 1, page)) return false;
        if (page.Count() > 0xFFFFFFF0u - out.Count()) return false;
        // Offsets count from the container's start, not from the start of outBytes, which may
        // already hold other data.
        LePut32(out.Ptr() + 4 + 4 * k, out.Count());
        const u32 at = out.Count();
        out.SetCount(at + page.Count());
        std::memcpy(out.Ptr() + at, page.Ptr(), page.Count());
    }
    if (out.Count() > 0xFFFFFFF0u - outBytes.Count()) return false;
    const u32 at = outBytes.Count();
    outBytes.SetCount(at + out.Count());
    std::memcpy(outBytes.Ptr() + at, out.Ptr(), out.Count());
    return true;
}
