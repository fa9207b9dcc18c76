/*
 * Reads and writes the merged image of a PSD document, turning its separate channel planes into
 * interleaved pixels and back. ImgPsdProbe judges the fixed header; ImgPsdRead probes again, steps
 * over three length-prefixed sections, then decodes raw or run-length planes. ImgPsdWrite lays out
 * the same sections, leaving empty those it has no data for. Numbers in the file are big-endian,
 * hence the local byte helpers.
 */
#include "image/ImgPsd.h"

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {

u32 Be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }
u32 Be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
void PutBe16(u8* p, u32 v) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}
void PutBe32(u8* p, u32 v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

constexpr u32 kHeader = 26;

// Pixel byte of channel k in a pixel of n bytes.
u32 ChannelByte(u32 k, u32 n) { return n == 1 ? 0 : k == 3 ? 3 : 2 - k; }

}  // namespace

// Looks at the header alone, so a true result says nothing about the pixel data.
bool ImgPsdProbe(const u8* d, u32 n, GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount) {
    if (n < kHeader || std::memcmp(d, "8BPS", 4) != 0 || Be16(d + 4) != 1 || Be16(d + 22) != 8)
        return false;
    const u32 channels = Be16(d + 12), mode = Be16(d + 24);
    GrPixelFormat f;
    if (mode == 1 && channels >= 1)
        f = L8;
    else if (mode == 2 && channels == 1)
        f = P8;
    else if (mode == 3 && channels == 3)
        f = R8G8B8;
    else if (mode == 3 && channels >= 4)
        f = A8R8G8B8;
    else
        return false;
    if (outFormat) *outFormat = f;
    // The file stores height before width.
    if (outSize) *outSize = {Be32(d + 18), Be32(d + 14)};
    if (outLevelCount) *outLevelCount = 1;
    return true;
}

bool ImgPsdRead(const u8* d, u32 n, GrPixelFormat format, ImgSize size, u32 levelCount,
                u8* const* image, u32* palette) {
    KV_ASSERT(levelCount == 1);
    GrPixelFormat probed;
    ImgSize s;
    if (!ImgPsdProbe(d, n, &probed, &s, nullptr) || probed != format || s.width != size.width ||
        s.height != size.height)
        return false;
    const u32 channels = Be16(d + 12), w = size.width, h = size.height;
    // Planes to decode; the file may hold more.
    const u32 used = ImgFormatBitsPerPixel(format) / 8;
    u64 at = kHeader;
    // Colour mode data, image resources, layers: each a length and its bytes.
    u64 modeData = 0, modeLength = 0;
    for (u32 section = 0; section < 3; ++section) {
        if (at + 4 > n) return false;
        const u32 len = Be32(d + at);
        // at is 64 bits wide, so a section length near 4 GB cannot wrap past this test.
        if (at + 4 + len > n) return false;
        if (section == 0) {
            modeData = at + 4;
            modeLength = len;
        }
        at += 4 + u64(len);
    }
    if (palette && format == P8) {
        // The palette is planar: 256 reds, 256 greens, 256 blues. It is filled in before the
        // pixels are checked, so it can change even when the read fails.
        if (modeLength != 768) return false;
        const u8* m = d + modeData;
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | u32(m[i]) << 16 | u32(m[256 + i]) << 8 | m[512 + i];
    }
    if (at + 2 > n) return false;
    const u32 compression = Be16(d + at);
    at += 2;
    u8* out = image[0];
    const size_t pixels = size_t(w) * h;
    if (compression == 0) {
        if (at + u64(used) * pixels > n) return false;
        for (u32 k = 0; k < used; ++k) {
            const u8* src = d + at + k * pixels;
            u8* dst = out + ChannelByte(k, used);
            for (size_t i = 0; i < pixels; ++i) dst[i * used] = src[i];
        }
        return true;
    }
    if (compression != 1) return false;
    // The table of row lengths covers skipped channels as well, so the packed data start 2 *
    // channels * h bytes further on. Planes follow one another with the extra ones last, so
    // decoding can simply stop after the used ones.
    const u64 rows = u64(channels) * h;
    if (at + 2 * rows > n) return false;
    const u8* counts = d + at;
    u64 p = at + 2 * rows;
    // Rows that unpack to fewer than w pixels keep these zeros.
    std::memset(out, 0, pixels * used);
    for (u32 k = 0; k < used; ++k) {
        u8* dst = out + ChannelByte(k, used);
        for (u32 y = 0; y < h; ++y) {
            const u64 end = p + Be16(counts + 2 * (u64(k) * h + y));
            if (end > n) return false;
            u8* row = dst + size_t(y) * w * used;
            u32 x = 0;
            while (p < end) {
                const u32 head = d[p++];
                // A head below 128 is followed by head + 1 literal bytes: 2 means 3 bytes.
                if (head < 128) {
                    const u32 count = head + 1;
                    if (p + count > end) return false;
                    // Bytes beyond the row's width are consumed but not stored, which keeps the
                    // packets in step.
                    for (u32 i = 0; i < count; ++i, ++x)
                        if (x < w) row[size_t(x) * used] = d[p + i];
                    p += count;
                } else if (head == 128 && p == end) {
                    // A closing 128 with nothing after it: writers use it as padding.
                } else {
                    if (p + 1 > end) return false;
                    const u8 v = d[p++];
                    // A head of 254 repeats v 257 - 254 = 3 times.
                    for (u32 i = 0; i < 257 - head; ++i, ++x)
                        if (x < w) row[size_t(x) * used] = v;
                }
            }
        }
    }
    return true;
}

bool ImgPsdWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes) {
    if (levelCount != 1) return false;
    if (format != A8R8G8B8 && format != R8G8B8 && format != L8 && format != P8) return false;
    if (format == P8 && !palette) {
        LOG_KEYED(2, "A PSD file of 8-bit indices needs the image's palette");
        return false;
    }
    const u32 w = size.width, h = size.height, n = ImgFormatBitsPerPixel(format) / 8;
    const u64 pixels = u64(w) * h;
    const u32 modeLength = format == P8 ? 768 : 0;
    // The exact size, since nothing is compressed: 10 x 10 in R8G8B8 takes 26 + 4 + 0 + 4 + 4 + 2
    // + 300 = 340 bytes. The writes through q below must add up to it.
    const u64 total = kHeader + 4 + modeLength + 4 + 4 + 2 + pixels * n;
    if (total > 0xFFFFFFF0u - outBytes.Count()) return false;
    const u32 start = outBytes.Count();
    outBytes.SetCount(start + u32(total));
    u8* f = outBytes.Ptr() + start;
    std::memset(f, 0, kHeader);
    std::memcpy(f, "8BPS", 4);
    PutBe16(f + 4, 1);
    PutBe16(f + 12, n);
    PutBe32(f + 14, h);
    PutBe32(f + 18, w);
    PutBe16(f + 22, 8);
    PutBe16(f + 24, format == L8 ? 1 : format == P8 ? 2 : 3);
    u8* q = f + kHeader;
    PutBe32(q, modeLength);
    q += 4;
    if (format == P8) {
        for (u32 i = 0; i < 256; ++i) {
            q[i] = u8(palette[i] >> 16);
            q[256 + i] = u8(palette[i] >> 8);
            q[512 + i] = u8(palette[i]);
        }
        q += 768;
    }
    // Empty resources, empty layers, then compression 0 for raw planes.
    PutBe32(q, 0);
    PutBe32(q + 4, 0);
    PutBe16(q + 8, 0);
    q += 10;
    for (u32 k = 0; k < n; ++k) {
        // Colour planes go out red, green, blue, then alpha if present, taken from bytes 2, 1, 0
        // and 3, the mapping the reader uses.
        const u8* src = image[0] + ChannelByte(k, n);
        for (u64 i = 0; i < pixels; ++i) *q++ = src[i * n];
    }
    return true;
}
