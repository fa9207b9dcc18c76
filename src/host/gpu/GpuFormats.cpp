/*
 * Describes each stored pixel format by a constant entry and converts pixels between their stored
 * bytes and 32-bit colour words. FormatFind is the root: pitch and rectangle decoding take their
 * sizes from the entry it returns, and an unknown format gives a pitch of 0 or no decoding.
 * FormatDecode sends block formats through FormatDecodeBlock and the others through plain copies
 * or FormatUnpack, pixel by pixel. In blocks with separate alpha the colour half has to be decoded
 * first, because the alpha decoders only replace the top byte of words already written. Nothing
 * here keeps state between calls.
 */
#include "host/gpu/GpuFormats.h"

#include "base/rtl/ByteLe.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host::IGpu {

namespace {

// bits, block bytes, depth, texture, render target, alpha
const FormatInfo kA8R8G8B8{32, 0, false, true, true, true};
const FormatInfo kX8R8G8B8{32, 0, false, true, true, false};
const FormatInfo kR8G8B8{24, 0, false, true, false, false};
const FormatInfo kR5G6B5{16, 0, false, true, true, false};
const FormatInfo kX1R5G5B5{16, 0, false, true, true, false};
const FormatInfo kA1R5G5B5{16, 0, false, true, true, true};
const FormatInfo kA4R4G4B4{16, 0, false, true, true, true};
const FormatInfo kX4R4G4B4{16, 0, false, true, true, false};
const FormatInfo kA8{8, 0, false, true, false, true};
const FormatInfo kL8{8, 0, false, true, false, false};
const FormatInfo kA8L8{16, 0, false, true, false, true};
const FormatInfo kA4L4{8, 0, false, true, false, true};
const FormatInfo kV8U8{16, 0, false, true, false, false};
const FormatInfo kR32F{32, 0, false, true, false, false};
const FormatInfo kDxt1{4, 8, false, true, false, true};
const FormatInfo kDxt2to5{8, 16, false, true, false, true};
const FormatInfo kDepth{32, 0, true, false, false, false};
const FormatInfo kDepth16{16, 0, true, false, false, false};

// Repeats the top bits in the vacated low ones, so that both ends of the range come out exact: 31
// gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
inline u32 Expand5(u32 v) { return (v << 3) | (v >> 2); }
inline u32 Expand6(u32 v) { return (v << 2) | (v >> 4); }
// Multiplying by 17 repeats the nibble in both halves of the byte: 8 gives 136 and 15 gives 255.
inline u32 Expand4(u32 v) { return v * 17; }
// Rounds to nearest and undoes the expansions above: 132 to five bits is (132 * 31 + 127) / 255 =
// 16. The input has to be at most 255, or the result exceeds maxOut and spills into the
// neighbouring field when packed.
inline u32 Narrow(u32 v, u32 maxOut) { return (v * maxOut + 127) / 255; }

inline u32 Argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Results are ordered red, green, blue, the order in which Argb takes them.
void Rgb565(u16 c, u32 out[3]) {
    out[0] = Expand5((c >> 11) & 31);
    out[1] = Expand6((c >> 5) & 63);
    out[2] = Expand5(c & 31);
}

// The colour half of a block. Four-colour mode interpolates thirds; the
// three-colour mode of a first-format block (c0 <= c1) has a half-way colour and
// transparent black.
void DecodeColorBlock(const u8* p, bool alwaysFour, u32 out[16]) {
    u16 c0 = LeGet16(p), c1 = LeGet16(p + 2);
    u32 bits = LeGet32(p + 4);
    u32 a[3], b[3];
    Rgb565(c0, a);
    Rgb565(c1, b);
    u32 pal[4];
    pal[0] = Argb(255, a[0], a[1], a[2]);
    pal[1] = Argb(255, b[0], b[1], b[2]);
    // The comparison uses the raw 16-bit words, not the expanded colours, so equal endpoints take
    // the three-colour branch unless the caller forces four.
    if (alwaysFour || c0 > c1) {
        u32 m[3], n[3];
        for (int i = 0; i < 3; ++i) {
            // Adding 1 before dividing by 3 rounds to nearest: endpoints 0 and 255 give 85 here
            // and 170 for the other colour.
            m[i] = (2 * a[i] + b[i] + 1) / 3;
            n[i] = (a[i] + 2 * b[i] + 1) / 3;
        }
        pal[2] = Argb(255, m[0], m[1], m[2]);
        pal[3] = Argb(255, n[0], n[1], n[2]);
    } else {
        u32 m[3];
        for (int i = 0; i < 3; ++i) m[i] = (a[i] + b[i] + 1) / 2;
        pal[2] = Argb(255, m[0], m[1], m[2]);
        pal[3] = 0;
    }
    // Two index bits per texel, lowest first: texel 5 uses bits 10 and 11.
    for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

// Changes only the alpha byte of words that already hold colours. The low nibble of a byte comes
// first, so texel 5 is the high nibble of byte 2, and a nibble of 8 becomes alpha 136.
void DecodeExplicitAlpha(const u8* p, u32 out[16]) {
    for (int i = 0; i < 16; ++i) {
        u32 nibble = (p[i / 2] >> ((i & 1) * 4)) & 15;
        out[i] = (out[i] & 0x00FFFFFF) | (Expand4(nibble) << 24);
    }
}

void DecodeInterpolatedAlpha(const u8* p, u32 out[16]) {
    u32 a0 = p[0], a1 = p[1];
    u32 pal[8];
    pal[0] = a0;
    pal[1] = a1;
    // The order of the two endpoints selects the palette: a0 above a1 gives six steps between
    // them, otherwise there are four steps plus exact 0 and 255. Equal endpoints fall in the
    // second case.
    if (a0 > a1) {
        // The 3 added rounds to nearest: for 255 and 0 the first step is (6 * 255 + 3) / 7 = 219.
        for (u32 k = 1; k <= 6; ++k) pal[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
    } else {
        for (u32 k = 1; k <= 4; ++k) pal[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    // The 48 index bits are gathered into one word because a 3-bit index can straddle bytes: texel
    // 2 uses bits 6 to 8.
    u64 bits = 0;
    for (int i = 0; i < 6; ++i) bits |= u64(p[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0x00FFFFFF) | (pal[(bits >> (3 * i)) & 7] << 24);
}

}  // namespace

// Returns pointers to constants that live as long as the program, so callers may keep them.
// Formats with the same layout share an entry, so the pointer does not identify the format.
const FormatInfo* FormatFind(GpuFormat format) {
    switch (format) {
    case GpuFormat::A8R8G8B8: return &kA8R8G8B8;
    case GpuFormat::X8R8G8B8: return &kX8R8G8B8;
    case GpuFormat::R8G8B8: return &kR8G8B8;
    case GpuFormat::R5G6B5: return &kR5G6B5;
    case GpuFormat::X1R5G5B5: return &kX1R5G5B5;
    case GpuFormat::A1R5G5B5: return &kA1R5G5B5;
    case GpuFormat::A4R4G4B4: return &kA4R4G4B4;
    case GpuFormat::X4R4G4B4: return &kX4R4G4B4;
    case GpuFormat::A8: return &kA8;
    case GpuFormat::L8: return &kL8;
    case GpuFormat::A8L8: return &kA8L8;
    case GpuFormat::A4L4: return &kA4L4;
    case GpuFormat::V8U8: return &kV8U8;
    case GpuFormat::R32F: return &kR32F;
    case GpuFormat::Dxt1: return &kDxt1;
    case GpuFormat::Dxt2:
    case GpuFormat::Dxt3:
    case GpuFormat::Dxt4:
    case GpuFormat::Dxt5: return &kDxt2to5;
    case GpuFormat::D24S8:
    case GpuFormat::D24X8: return &kDepth;
    case GpuFormat::D16: return &kDepth16;
    default: return nullptr;
    }
}

u32 FormatPitch(GpuFormat format, u32 width) {
    const FormatInfo* info = FormatFind(format);
    if (!info) return 0;
    // Partial blocks count as whole ones: a width of 5 in an 8-byte block format is 2 blocks or 16
    // bytes, and a width of 0 still gives one block. Other formats get no padding, so 5 pixels of
    // 24 bits take 15 bytes.
    if (info->blockBytes) return std::max(1u, (width + 3) / 4) * info->blockBytes;
    return width * info->bitsPerPixel / 8;
}

u32 FormatRows(GpuFormat format, u32 height) {
    // An unknown format returns the height unchanged, yet FormatBytes still gives 0 for it because
    // its pitch is 0.
    return FormatIsBlock(format) ? std::max(1u, (height + 3) / 4) : height;
}

u32 FormatUnpack(GpuFormat format, const u8* p) {
    switch (format) {
    case GpuFormat::A8R8G8B8: return LeGet32(p);
    case GpuFormat::X8R8G8B8: return LeGet32(p) | 0xFF000000u;
    // The bytes are stored blue first, so red is the last of the three.
    case GpuFormat::R8G8B8: return Argb(255, p[2], p[1], p[0]);
    case GpuFormat::R5G6B5: {
        u32 c[3];
        Rgb565(LeGet16(p), c);
        return Argb(255, c[0], c[1], c[2]);
    }
    case GpuFormat::X1R5G5B5:
    case GpuFormat::A1R5G5B5: {
        u32 v = LeGet16(p);
        u32 a = (format == GpuFormat::X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
        return Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case GpuFormat::A4R4G4B4:
    case GpuFormat::X4R4G4B4: {
        u32 v = LeGet16(p);
        u32 a = format == GpuFormat::X4R4G4B4 ? 255 : Expand4(v >> 12);
        return Argb(a, Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15));
    }
    // An alpha-only pixel reads as black with that alpha.
    case GpuFormat::A8: return u32(p[0]) << 24;
    case GpuFormat::L8: return Argb(255, p[0], p[0], p[0]);
    case GpuFormat::A8L8: return Argb(p[1], p[0], p[0], p[0]);
    case GpuFormat::A4L4: {
        u32 l = Expand4(p[0] & 15);
        return Argb(Expand4(p[0] >> 4), l, l, l);
    }
    // Signed pairs keep their values offset by 128, so that filtering stays unsigned.
    case GpuFormat::V8U8: return Argb(255, (p[0] + 128) & 255, (p[1] + 128) & 255, 255);
    // Squeezes the float into eight bits of red and sets green and blue to full. FormatDecode does
    // not come this way for this format, as it has to keep the value's bits.
    case GpuFormat::R32F: {
        u32 bits = LeGet32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;  // NaN too
        return Argb(255, u32(f * 255.0f + 0.5f), 255, 255);
    }
    // Depth values are passed through as stored words and are not colours; FormatPack writes them
    // back the same way.
    case GpuFormat::D24S8:
    case GpuFormat::D24X8: return LeGet32(p);
    case GpuFormat::D16: return LeGet16(p);
    default: return 0;
    }
}

// The reverse of FormatUnpack for one pixel. Luminance formats take the red channel alone, so
// green and blue are dropped, not averaged.
void FormatPack(GpuFormat format, u32 argb, u8* p) {
    u32 a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    switch (format) {
    case GpuFormat::A8R8G8B8: LePut32(p, argb); break;
    case GpuFormat::X8R8G8B8: LePut32(p, argb | 0xFF000000u); break;
    case GpuFormat::R8G8B8:
        p[0] = u8(b);
        p[1] = u8(g);
        p[2] = u8(r);
        break;
    case GpuFormat::R5G6B5: LePut16(p, (Narrow(r, 31) << 11) | (Narrow(g, 63) << 5) | Narrow(b, 31)); break;
    case GpuFormat::X1R5G5B5:
    case GpuFormat::A1R5G5B5: {
        // One bit of alpha is left, split in the middle: 127 clears it and 128 sets it.
        u32 top = (format == GpuFormat::X1R5G5B5 || a >= 128) ? 0x8000 : 0;
        LePut16(p, top | (Narrow(r, 31) << 10) | (Narrow(g, 31) << 5) | Narrow(b, 31));
        break;
    }
    case GpuFormat::A4R4G4B4:
    case GpuFormat::X4R4G4B4: {
        u32 top = format == GpuFormat::X4R4G4B4 ? 15 : Narrow(a, 15);
        LePut16(p, (top << 12) | (Narrow(r, 15) << 8) | (Narrow(g, 15) << 4) | Narrow(b, 15));
        break;
    }
    case GpuFormat::A8: p[0] = u8(a); break;
    case GpuFormat::L8: p[0] = u8(r); break;
    case GpuFormat::A8L8:
        p[0] = u8(r);
        p[1] = u8(a);
        break;
    case GpuFormat::A4L4: p[0] = u8((Narrow(a, 15) << 4) | Narrow(r, 15)); break;
    case GpuFormat::V8U8:
        // Undoes the offset of 128. The subtraction may wrap, but the cast keeps the right low
        // byte: 0 becomes 0x80, which is -128 as a signed byte.
        p[0] = u8(r - 128);
        p[1] = u8(g - 128);
        break;
    // The value comes from eight bits of red, so at most 256 different floats can be written, from
    // 0 to 1.
    case GpuFormat::R32F: {
        float f = float(r) / 255.0f;
        u32 bits;
        std::memcpy(&bits, &f, 4);
        LePut32(p, bits);
        break;
    }
    case GpuFormat::D24S8:
    case GpuFormat::D24X8: LePut32(p, argb); break;
    case GpuFormat::D16: LePut16(p, argb); break;
    default: break;
    }
}

void FormatPackDithered(GpuFormat format, u32 argb, u32 threshold, u8* p) {
    const u32 a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    // The threshold replaces the 127 of Narrow: 100 to five bits is 3100, which gives 12 with a
    // threshold of 8 and 13 with 248. The cap keeps the result in its field even for a threshold
    // above 254.
    auto q = [threshold](u32 v, u32 maxOut) { return std::min((v * maxOut + threshold) / 255, maxOut); };
    switch (format) {
    case GpuFormat::R5G6B5: LePut16(p, (q(r, 31) << 11) | (q(g, 63) << 5) | q(b, 31)); break;
    case GpuFormat::X1R5G5B5:
    case GpuFormat::A1R5G5B5: {
        // Alpha is not dithered: its one bit keeps the split at 128, and four-bit alpha below goes
        // through Narrow.
        u32 top = (format == GpuFormat::X1R5G5B5 || a >= 128) ? 0x8000 : 0;
        LePut16(p, top | (q(r, 31) << 10) | (q(g, 31) << 5) | q(b, 31));
        break;
    }
    case GpuFormat::A4R4G4B4:
    case GpuFormat::X4R4G4B4: {
        u32 top = format == GpuFormat::X4R4G4B4 ? 15 : Narrow(a, 15);
        LePut16(p, (top << 12) | (q(r, 15) << 8) | (q(g, 15) << 4) | q(b, 15));
        break;
    }
    default: FormatPack(format, argb, p); break;
    }
}

void FormatDecodeBlock(GpuFormat format, const u8* block, u32 out[16]) {
    switch (format) {
    case GpuFormat::Dxt1: DecodeColorBlock(block, false, out); break;
    case GpuFormat::Dxt2:
    case GpuFormat::Dxt3:
        // Colour comes from the second 8 bytes and is written first with opaque alpha; the alpha
        // half in the first 8 bytes then replaces the top bytes. Dxt2 and Dxt4 colours are not
        // divided by alpha.
        DecodeColorBlock(block + 8, true, out);
        DecodeExplicitAlpha(block, out);
        break;
    case GpuFormat::Dxt4:
    case GpuFormat::Dxt5:
        DecodeColorBlock(block + 8, true, out);
        DecodeInterpolatedAlpha(block, out);
        break;
    default: std::memset(out, 0, 16 * sizeof(u32)); break;
    }
}

void FormatDecode(GpuFormat format, const u8* src, u32 srcPitch, u32* dst, u32 dstPitch, const GpuRect& r) {
    const FormatInfo* info = FormatFind(format);
    if (!info || r.right <= r.left || r.bottom <= r.top) return;
    if (info->blockBytes) {
        u32 block[16];
        // Starts at the block that contains the top row and goes on while a block begins above the
        // bottom.
        for (s32 by = r.top / 4; by * 4 < r.bottom; ++by) {
            for (s32 bx = r.left / 4; bx * 4 < r.right; ++bx) {
                FormatDecodeBlock(format, src + u64(by) * srcPitch + u64(bx) * info->blockBytes, block);
                for (s32 y = 0; y < 4; ++y) {
                    s32 py = by * 4 + y;
                    // The last block can hang over the level's edge: with a height of 6 the second
                    // block row covers rows 4 to 7, and rows 6 and 7 must not be written.
                    if (py < r.top || py >= r.bottom) continue;
                    for (s32 x = 0; x < 4; ++x) {
                        s32 px = bx * 4 + x;
                        if (px < r.left || px >= r.right) continue;
                        dst[u64(py) * dstPitch + px] = block[y * 4 + x];
                    }
                }
            }
        }
        return;
    }
    u32 bytes = info->bitsPerPixel / 8;
    for (s32 y = r.top; y < r.bottom; ++y) {
        const u8* row = src + u64(y) * srcPitch;
        u32* out = dst + u64(y) * dstPitch;
        if (format == GpuFormat::R32F) {  // sampled as floats: the words keep the bits
            for (s32 x = r.left; x < r.right; ++x) out[x] = LeGet32(row + x * 4);
            continue;
        }
        if (format == GpuFormat::A8R8G8B8 || format == GpuFormat::X8R8G8B8) {
            // The unused top byte may hold anything, so it is forced to opaque; with a mask of 0
            // the stored alpha stays.
            const u32 orMask = format == GpuFormat::X8R8G8B8 ? 0xFF000000u : 0;
            if constexpr (std::endian::native == std::endian::little) {
                // The stored word is the texel: a copy, then the alpha in vectors.
                std::memcpy(out + r.left, row + size_t(r.left) * 4, size_t(r.right - r.left) * 4);
                if (orMask)
                    for (s32 x = r.left; x < r.right; ++x) out[x] |= orMask;
            } else {
                for (s32 x = r.left; x < r.right; ++x) out[x] = LeGet32(row + x * 4) | orMask;
            }
            continue;
        }
        for (s32 x = r.left; x < r.right; ++x) out[x] = FormatUnpack(format, row + x * bytes);
    }
}

}  // namespace host::IGpu
