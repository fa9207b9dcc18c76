/*
 * Probes, reads and writes one-level TGA images. Parse turns the header and the optional footer
 * into byte offsets; the probe uses them to refuse data too short for the declared pixels, and the
 * reader runs the probe again first, so its own loops rest on those checks. The reader places
 * pixels by the orientation bits of the descriptor: raw rows by copy, packets pixel by pixel. The
 * writer appends to the output array, tries packets within the size of the raw data and falls back
 * to raw rows, bottom row first.
 */
#include "image/ImgTga.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "image/ImgChannel.h"
#include "image/ImgPal.h"

namespace {

constexpr char kSignature[] = "TRUEVISION-XFILE.";  // 17 characters and the zero: 18 bytes
constexpr u32 kHeader = 18, kFooter = 26;

struct Header {
    u32 idLength, mapType, kind, rle, mapFirst, mapLength, mapEntryBits, width, height, depth,
        descriptor;
    u32 mapBytes;    // 0 without a colour map
    u32 pixelStart;  // after header, ID and colour map
    u32 dataEnd;     // end of the pixel data
};

// The signature fills the last 18 bytes of the 26-byte footer, behind two u32 offsets. The length
// test comes first so that d + n - 18 cannot point before the data.
bool HasFooter(const u8* d, u32 n) {
    return n > kFooter && std::memcmp(d + n - 18, kSignature, 18) == 0;
}

// Reads 18 bytes without a length test, so the caller must have made it. The offsets come from the
// file's own numbers; ImgTgaProbe compares them with n.
Header Parse(const u8* d, u32 n) {
    Header h{};
    h.idLength = d[0];
    h.mapType = d[1] & 1;
    // Bit 3 of the type byte marks run-length packets and the low three bits give the kind: a type
    // of 10 is kind 2 with rle 1.
    h.kind = d[2] & 7;
    h.rle = (d[2] >> 3) & 1;
    h.mapFirst = LeGet16(d + 3);
    h.mapLength = LeGet16(d + 5);
    h.mapEntryBits = d[7];
    h.width = LeGet16(d + 12);
    h.height = LeGet16(d + 14);
    h.depth = d[16];
    h.descriptor = d[17];
    // Entries round up to whole bytes, so 256 entries of 15 bits take 512 bytes.
    h.mapBytes = h.mapType ? h.mapLength * ((h.mapEntryBits + 7) / 8) : 0;
    h.pixelStart = kHeader + h.idLength + h.mapBytes;
    h.dataEnd = n;
    if (HasFooter(d, n)) {
        // The data stop at the footer or at the nearest area it points to; a zero offset means no
        // area. In a 1000-byte file with offsets 0 and 900 the end starts at 974 and becomes 900.
        h.dataEnd = n - kFooter;
        for (u32 off : {LeGet32(d + n - kFooter), LeGet32(d + n - kFooter + 4)})
            if (off && off < h.dataEnd) h.dataEnd = off;
    }
    // The run-length reader takes end - p as a u32, and an end before the start would turn into a
    // huge count.
    if (h.dataEnd < h.pixelStart) h.dataEnd = h.pixelStart;
    return h;
}

u32 PixelBytes(u32 depth) { return (depth + 7) / 8; }

u32 Expand555(u32 v, u32 alpha) {
    const u8* w = ImgChannelWiden.from5to8;
    return alpha << 24 | u32(w[(v >> 10) & 31]) << 16 | u32(w[(v >> 5) & 31]) << 8 | w[v & 31];
}

}  // namespace

bool ImgTgaProbe(const u8* d, u32 n, GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount) {
    if (n < kHeader) return false;
    const Header h = Parse(d, n);
    switch (h.kind) {
    case 1:
        if (!h.mapType || h.depth != 8) return false;
        break;
    case 2:
        if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
            return false;
        break;
    case 3:
        if (h.depth != 8) return false;
        break;
    default: return false;
    }
    if (h.mapType) {
        // The reader writes entries from mapFirst on into a palette of 256, so the last index must
        // stay below that.
        if (!h.mapLength || h.mapFirst + h.mapLength > 256) return false;
        const u32 e = h.mapEntryBits;
        if (e != 15 && e != 16 && e != 24 && e != 32) return false;
    }
    // Counted in 64 bits, because two 16-bit sides times four bytes can pass 32. For 300 pixels of
    // 24 bits, raw data need 900 bytes and run-length data (300 + 127) / 128 = 3 packets of 4
    // bytes, 12 in all.
    const u64 pixels = u64(h.width) * h.height, bpp = PixelBytes(h.depth);
    // Raw data hold every pixel; run-length data at least one packet per 128.
    const u64 data = h.rle ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp;
    const u64 minimum = u64(h.pixelStart) + data;
    if (n < minimum) return false;
    if (HasFooter(d, n)) {
        if (n < minimum + kFooter) return false;
        for (u32 off : {LeGet32(d + n - kFooter), LeGet32(d + n - kFooter + 4)})
            if (off && (off >= n || off < minimum)) return false;
    }
    GrPixelFormat f;
    switch (h.depth) {
    case 8: f = h.kind == 1 ? P8 : (h.descriptor & 15) == 8 ? A8 : L8; break;
    case 15: f = X1R5G5B5; break;
    case 16: f = h.descriptor ? A1R5G5B5 : X1R5G5B5; break;
    case 24: f = R8G8B8; break;
    default: f = A8R8G8B8; break;
    }
    if (outFormat) *outFormat = f;
    if (outSize) *outSize = {h.width, h.height};
    if (outLevelCount) *outLevelCount = 1;
    return true;
}

bool ImgTgaRead(const u8* d, u32 n, GrPixelFormat format, ImgSize size, u32 levelCount,
                u8* const* image, u32* palette) {
    KV_ASSERT(levelCount == 1);
    GrPixelFormat probed;
    ImgSize probedSize;
    // Ties the arguments to the file: a format or size other than the probed one gives false
    // before the image or palette is written.
    if (!ImgTgaProbe(d, n, &probed, &probedSize, nullptr) || probed != format ||
        probedSize.width != size.width || probedSize.height != size.height)
        return false;
    const Header h = Parse(d, n);
    if (palette) {
        // Entries the map does not cover stay opaque black, as does the whole palette when the
        // file has no map.
        for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
        const u8* m = d + kHeader + h.idLength;
        for (u32 i = 0; h.mapType && i < h.mapLength; ++i) {
            u32& out = palette[h.mapFirst + i];
            switch (h.mapEntryBits) {
            case 15: out = Expand555(LeGet16(m + 2 * i), 255); break;
            case 16: {
                const u32 v = LeGet16(m + 2 * i);
                out = Expand555(v, v & 0x8000 ? 255 : 0);
                break;
            }
            case 24: out = 0xFF000000u | u32(m[3 * i + 2]) << 16 | u32(m[3 * i + 1]) << 8 | m[3 * i]; break;
            default: out = LeGet32(m + 4 * i); break;
            }
        }
    }
    const u32 bpp = PixelBytes(h.depth), w = size.width, rows = size.height;
    const size_t pitch = size_t(w) * bpp;
    const bool topDown = h.descriptor & 0x20, rightToLeft = h.descriptor & 0x10;
    u8* out = image[0];
    // Place of the k-th stored pixel.
    auto place = [&](u64 k) {
        // In an image 4 wide and 3 high, pixel 6 has r = 1 and c = 2. Bottom-up it goes to row 3 -
        // 1 - 1 = 1, and right-to-left to column 4 - 1 - 2 = 1.
        const u64 r = k / w, c = k % w;
        return out + (topDown ? r : rows - 1 - r) * pitch + (rightToLeft ? w - 1 - c : c) * bpp;
    };
    const u64 total = u64(w) * rows;
    const u8* p = d + h.pixelStart;
    const u8* end = d + h.dataEnd;
    if (!h.rle) {
        for (u32 r = 0; r < rows; ++r) {
            const u8* src = p + r * pitch;
            if (!rightToLeft) {
                std::memcpy(place(u64(r) * w), src, pitch);
            } else {
                for (u32 c = 0; c < w; ++c) std::memcpy(place(u64(r) * w + c), src + c * bpp, bpp);
            }
        }
        return true;
    }
    std::memset(out, 0, pitch * rows);
    if (!total) return true;
    // The destination walks along the rows: no division per pixel.
    u64 k = 0;
    u32 column = 0;
    // This is the row's leftmost pixel in memory. Right-to-left, place gives the rightmost one, so
    // w - 1 pixels are taken off again.
    u8* row = place(0) - (rightToLeft ? (w - 1) * size_t(bpp) : 0);
    auto put = [&](const u8* src) {
        u8* dst = row + (rightToLeft ? w - 1 - column : column) * size_t(bpp);
        switch (bpp) {
        case 4: std::memcpy(dst, src, 4); break;
        case 3: std::memcpy(dst, src, 3); break;
        case 2: std::memcpy(dst, src, 2); break;
        default: *dst = *src; break;
        }
        ++k;
        if (++column == w) {
            column = 0;
            if (k < total) row = place(k) - (rightToLeft ? (w - 1) * size_t(bpp) : 0);
        }
    };
    while (k < total && p < end) {
        const u32 header = *p++;
        // A header of 0x85 gives 5 + 1 = 6 copies of one pixel; 0x05 would give 6 pixels stored
        // one by one. A packet may cross a row end, since put changes rows itself.
        u32 count = (header & 0x7F) + 1;
        if (header & 0x80) {
            if (u32(end - p) < bpp) break;
            for (; count && k < total; --count) put(p);
            p += bpp;
        } else {
            for (; count && k < total && u32(end - p) >= bpp; --count, p += bpp) put(p);
            if (count) break;
        }
    }
    return true;
}

// The file starts at the array's present count. Each refusal comes before the array grows, so a
// false result leaves outBytes as it was.
bool ImgTgaWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes) {
    if (levelCount != 1) return false;
    switch (format) {
    case A8R8G8B8:
    case A1R5G5B5:
    case R8G8B8:
    case X1R5G5B5:
    case L8:
    case A8:
    case P8: break;
    default: return false;
    }
    if (format == P8 && !palette) {
        LOG_KEYED(2, "A TGA file of 8-bit indices needs the image's palette");
        return false;
    }
    const u32 w = size.width, rows = size.height;
    if (!w || !rows || w > 0xFFFF || rows > 0xFFFF) return false;
    const u32 bits = ImgFormatBitsPerPixel(format), bpp = bits / 8;
    const u32 entryBits = format == P8 ? (ImgPalHasAlpha(palette) ? 32 : 24) : 0;
    const u32 mapBytes = format == P8 ? 256 * entryBits / 8 : 0;
    const u64 rawBytes = u64(w) * rows * bpp;
    // Raw size is the upper bound, as packets are kept only when smaller; the array is cut to the
    // real length at the end.
    const u64 reserve = kHeader + mapBytes + rawBytes + kFooter;
    if (reserve > 0xFFFFFFF0u - outBytes.Count()) return false;
    const u32 start = outBytes.Count();
    outBytes.SetCount(start + u32(reserve));
    u8* f = outBytes.Ptr() + start;
    std::memset(f, 0, kHeader);
    f[1] = format == P8 ? 1 : 0;
    f[2] = format == P8 ? 1 : bits == 8 ? 3 : 2;
    if (format == P8) {
        LePut16(f + 5, 256);
        f[7] = u8(entryBits);
    }
    LePut16(f + 12, u16(w));
    LePut16(f + 14, u16(rows));
    f[16] = u8(bits);
    // ImgTgaProbe tells A8 from L8 and A1R5G5B5 from X1R5G5B5 by this byte.
    f[17] = u8(format == P8 ? 8 : ImgFormatAlphaBits(format));
    u8* q = f + kHeader;
    for (u32 i = 0; i < 256 && format == P8; ++i) {
        u8 e[4];
        // Little-endian order puts alpha last, so copying three bytes drops just the alpha.
        LePut32(e, palette[i]);
        std::memcpy(q, e, entryBits / 8);
        q += entryBits / 8;
    }
    const size_t pitch = size_t(w) * bpp;
    const u64 total = u64(w) * rows;
    // Pixels in file order: bottom row first.
    auto pixel = [&](u64 k) { return image[0] + (rows - 1 - k / w) * pitch + (k % w) * bpp; };

    u8* pixels = q;
    u8* limit = q + rawBytes;
    u8* rawHeader = nullptr;
    bool packed = true;
    for (u64 k = 0; k < total && packed;) {
        u32 repeats = 0;
        // Looks ahead for copies of pixel k, up to 127 of them, which makes a packet of 128. For A
        // A A B at A, repeats is 2, the header 0x82, and k moves on by 3.
        while (repeats < 127 && k + repeats + 1 < total &&
               std::memcmp(pixel(k + repeats + 1), pixel(k), bpp) == 0)
            ++repeats;
        if (repeats) {
            rawHeader = nullptr;
            if (limit - q < 1 + bpp) {
                packed = false;
                break;
            }
            *q++ = u8(0x80 | repeats);
            std::memcpy(q, pixel(k), bpp);
            q += bpp;
            k += repeats + 1;
            continue;
        }
        // A pixel unlike its successor joins the open raw packet or starts one. The header holds
        // the count less one, so each further pixel adds 1 and a packet at 127 is full. 24-bit A B
        // B takes 4 + 4 = 8 bytes against 9 raw.
        if (!rawHeader) {
            if (limit - q < 1 + bpp) {
                packed = false;
                break;
            }
            rawHeader = q++;
            *rawHeader = 0;
        } else {
            if (limit - q < bpp) {
                packed = false;
                break;
            }
            ++*rawHeader;
        }
        std::memcpy(q, pixel(k), bpp);
        q += bpp;
        if (*rawHeader == 127) rawHeader = nullptr;
        ++k;
    }
    if (packed && q < limit) {
        f[2] |= 8;
    } else {
        q = pixels;
        for (u32 r = 0; r < rows; ++r, q += pitch) std::memcpy(q, image[0] + (rows - 1 - r) * pitch, pitch);
    }
    std::memset(q, 0, 8);  // no extension or developer area
    std::memcpy(q + 8, kSignature, 18);
    q += kFooter;
    outBytes.SetCount(u32(q - outBytes.Ptr()));
    return true;
}
