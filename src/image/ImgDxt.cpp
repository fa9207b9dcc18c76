/*
 * Encodes and decodes 4x4 DXT blocks of sixteen A8R8G8B8 pixels. A block is an optional 8-byte
 * alpha half followed by an 8-byte colour half, and each half has its own encoder and decoder.
 * ImgDxtDecodeBlock fills the colours first and then lets the alpha decoder replace the top bytes;
 * ImgDxtEncodeBlock works the other way round, so that colours can be scaled by the alpha as
 * stored. Colour encoding fits a line through the pixels and then improves its two endpoints step
 * by step. Blocks of a single colour or alpha have direct routines that need no search.
 */
#include "image/ImgDxt.h"

#include <cstdlib>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Cpu.h"
#include "base/rtl/EdAssert.h"
#include "image/ImgChannel.h"

namespace {

u32 Expand565(u32 c) {
    const auto& w = ImgChannelWiden;
    return u32(w.from5to8[c >> 11]) << 16 | u32(w.from6to8[(c >> 5) & 0x3F]) << 8 |
           w.from5to8[c & 0x1F];
}

u32 Ch(u32 c, u32 shift) { return (c >> shift) & 0xFF; }

// Per channel (wa a + wb b + div / 2) / div, for the divisors 2 and 3.
u32 Mix(u32 a, u32 b, u32 wa, u32 wb, u32 div) {
    const u32 r = (wa * Ch(a, 16) + wb * Ch(b, 16) + div / 2) / div;
    const u32 g = (wa * Ch(a, 8) + wb * Ch(b, 8) + div / 2) / div;
    const u32 bl = (wa * Ch(a, 0) + wb * Ch(b, 0) + div / 2) / div;
    return r << 16 | g << 8 | bl;
}

// Palette of two R5G6B5 endpoints in 8-bit RGB; the count tells the form.
u32 BuildPalette(u32* pal, u32 c0, u32 c1) {
    pal[0] = Expand565(c0);
    pal[1] = Expand565(c1);
    if (c0 > c1) {
        pal[2] = Mix(pal[0], pal[1], 2, 1, 3);
        pal[3] = Mix(pal[0], pal[1], 1, 2, 3);
        return 4;
    }
    pal[2] = Mix(pal[0], pal[1], 1, 1, 2);
    pal[3] = pal[2];
    return 3;
}

u8 Narrow5(u32 v) { return ImgChannelNarrow.from8to5[v]; }
u8 Narrow6(u32 v) { return ImgChannelNarrow.from8to6[v]; }

u32 To565(u32 c) { return u32(Narrow5(Ch(c, 16))) << 11 | u32(Narrow6(Ch(c, 8))) << 5 | Narrow5(Ch(c, 0)); }

u32 MinU(u32 a, u32 b) { return a < b ? a : b; }
u32 MaxU(u32 a, u32 b) { return a > b ? a : b; }

// Colour in the encoder's luma and chroma units (1/65793 of a channel step).
struct Yuv {
    s64 y, u, v;
};

// The offset lifts the lowest chroma, -32896 * 255, to 0, so all three parts lie between 0 and
// 0xFFFFFF. White has y = 65793 * 255 = 0xFFFFFF.
Yuv ToYuv(u32 c) {
    const s64 r = Ch(c, 16), g = Ch(c, 8), b = Ch(c, 0);
    return {13992 * r + 47053 * g + 4748 * b, 32897 * b - 7540 * r - 25356 * g + 0x7FFF80,
            32897 * r - 3015 * b - 29881 * g + 0x7FFF80};
}

u32 Clamp255(s64 v) { return v < 0 ? 0 : (v > 255 ? 255 : u32(v)); }

// The result is clamped because a point on the fitted line can lie outside the RGB range.
u32 FromYuv(s64 y, s64 u, s64 v) {
    const s64 r = (65536 * (y - 0xC98E60) + 103197 * v) >> 32;
    const s64 g = (65536 * (y + 0x53E840) - 12272 * u - 30688 * v) >> 32;
    const s64 b = (65536 * (y - 0xED8650) + 121613 * u) >> 32;
    return Clamp255(r) << 16 | Clamp255(g) << 8 | Clamp255(b);
}


// Put endpoints into the order that selects the form: four colours when every
// pixel is opaque, else three.
void Order(u32& e0, u32& e1, bool four) {
    // Equal endpoints can only mean three colours, so they are first moved one blue step apart. At
    // blue 31 e0 goes down instead, since adding one would carry into green.
    if (e0 == e1) {
        if ((e1 & 0x1F) == 0x1F) --e0;
        else ++e1;
    }
    if (four != (e0 > e1)) {
        const u32 t = e0;
        e0 = e1;
        e1 = t;
    }
}

// Built twice: plainly, and for processors with 256-bit vectors, where its
// sixteen-lane loops run twice as wide.
[[gnu::always_inline]] inline void EncodeColourHalfBody(u8* out, const u32* px, u32 threshold) {
    bool opaque[16];
    u32 n = 0;
    // A threshold of 0 makes every pixel count as opaque, which also forces the four-colour form.
    for (u32 i = 0; i < 16; ++i) n += (opaque[i] = (px[i] >> 24) >= threshold);
    if (n == 0) {
        // A wholly transparent block needs c0 < c1 and index 3 everywhere. When the colour is 0 it
        // cannot be lowered, so c1 is raised.
        u32 c0 = To565(px[0]), c1 = c0;
        if (c0) --c0;
        else c1 = 1;
        LePut16(out, u16(c0));
        LePut16(out + 2, u16(c1));
        LePut32(out + 4, 0xFFFFFFFF);
        return;
    }

    // The opaque pixels packed in luma and chroma (32 bits hold every value, every
    // distance and the sum of sixteen); the tail repeats the first opaque pixel so
    // that whole rows of sixteen can be compared.
    alignas(16) s32 ch[3][16];
    u8 where[16];
    s32 pixelSum[3] = {0, 0, 0};
    for (u32 i = 0, m = 0; i < 16; ++i) {
        if (!opaque[i]) continue;
        const Yuv c = ToYuv(px[i]);
        ch[0][m] = s32(c.y), ch[1][m] = s32(c.u), ch[2][m] = s32(c.v);
        where[m++] = u8(i);
        for (u32 k = 0; k < 3; ++k) pixelSum[k] += s32(Ch(px[i], 8 * k));
    }
    // Runs only when some pixels are transparent; the error computed later takes these copies out
    // again.
    for (u32 m = n; m < 16; ++m)
        for (u32 k = 0; k < 3; ++k) ch[k][m] = ch[k][0];
    s32 lo[3], hi[3];
    for (u32 k = 0; k < 3; ++k) {
        lo[k] = hi[k] = ch[k][0];
        for (u32 m = 1; m < n; ++m) {
            lo[k] = ch[k][m] < lo[k] ? ch[k][m] : lo[k];
            hi[k] = ch[k][m] > hi[k] ? ch[k][m] : hi[k];
        }
    }
    // Seed along the widest component, luma counted twice.
    u32 axis = 0;
    // Luma counts twice here as it does in the distances below.
    s64 widest = 2 * s64(hi[0] - lo[0]);
    for (u32 k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > widest) widest = hi[k] - lo[k], axis = k;
    double sx = 0;
    for (u32 m = 0; m < n; ++m) sx += double(ch[axis][m]);
    const double meanX = sx / n;
    s64 seedLo[3], seedHi[3];
    seedLo[axis] = lo[axis];
    seedHi[axis] = hi[axis];
    // Fits each other component to the axis by least squares. The seeds are the line's values at
    // the axis's smallest and largest pixel.
    for (u32 k = 0; k < 3; ++k) {
        if (k == axis) continue;
        double sy = 0, sxy = 0, sxx = 0;
        for (u32 m = 0; m < n; ++m) {
            const double x = double(ch[axis][m]) - meanX, y = double(ch[k][m]);
            sy += y;
            sxy += x * y;
            sxx += x * x;
        }
        double slope = 0, intercept = sy / n;
        // When the pixels do not differ along the axis there is no slope to compute, and dividing
        // would fail; the component's mean is used. The same mean replaces a very steep slope.
        if (sxx >= 1) {
            slope = sxy / sxx;
            if (slope > 100 || slope < -100) slope = 0;
            else intercept = (sy - slope * sx) / n;
        }
        const auto eval = [&](s64 x) {
            const double v = slope * double(x) + intercept;
            // Clamped before the conversion, which would be undefined for a double outside the
            // integer's range.
            return v < 0 ? s64(0) : (v > 4294967295.0 ? s64(4294967295LL) : s64(v));
        };
        seedLo[k] = eval(lo[axis]);
        seedHi[k] = eval(hi[axis]);
    }
    const u32 rgbLo = FromYuv(seedLo[0], seedLo[1], seedLo[2]);
    const u32 rgbHi = FromYuv(seedHi[0], seedHi[1], seedHi[2]);
    // The low end is rounded down and the high end up, so the endpoints enclose the colours: a
    // channel of 100 becomes 12 here but 13 at the high end.
    u32 e0 = (31 * Ch(rgbLo, 16) / 255) << 11 | (63 * Ch(rgbLo, 8) / 255) << 5 | 31 * Ch(rgbLo, 0) / 255;
    u32 e1 = ((31 * Ch(rgbHi, 16) + 254) / 255) << 11 | ((63 * Ch(rgbHi, 8) + 254) / 255) << 5 |
             (31 * Ch(rgbHi, 0) + 254) / 255;
    const bool four = n == 16;
    Order(e0, e1, four);

    u32 bestE0 = e0, bestE1 = e1, bestIdx = 0;
    s32 bestSum[3] = {0, 0, 0};
    u32 best = UINT32_MAX;
    u32 s = 0;
    // The first pass measures the seed and each later pass one changed field. s numbers the steps:
    // s / 2 is the channel from blue up, s % 2 the endpoint. A successful step is repeated from
    // the new best, a failed one gives way to the next, and the search ends when the last step
    // fails. It must end, because each success lowers the error.
    for (;;) {
        u32 pal[4];
        const u32 count = BuildPalette(pal, e0, e1);
        KV_ASSERT((count == 4) == four);
        alignas(16) s32 dist[16];
        alignas(16) s32 pick[16];
        {
            const Yuv c = ToYuv(pal[0]);
            const s32 py = s32(c.y), pu = s32(c.u), pv = s32(c.v);
            for (u32 m = 0; m < 16; ++m) {
                dist[m] = 2 * std::abs(ch[0][m] - py) + std::abs(ch[1][m] - pu) + std::abs(ch[2][m] - pv);
                pick[m] = 0;
            }
        }
        for (u32 j = 1; j < count; ++j) {
            const Yuv c = ToYuv(pal[j]);
            const s32 py = s32(c.y), pu = s32(c.u), pv = s32(c.v);
            for (u32 m = 0; m < 16; ++m) {
                const s32 d = 2 * std::abs(ch[0][m] - py) + std::abs(ch[1][m] - pu) + std::abs(ch[2][m] - pv);
                // Only a strictly smaller distance wins, so ties keep the lower index.
                pick[m] = d < dist[m] ? s32(j) : pick[m];
                dist[m] = d < dist[m] ? d : dist[m];
            }
        }
        u32 error = 0;
        for (u32 m = 0; m < 16; ++m) error += u32(dist[m]);
        // Each copy in the tail has the distance of pixel 0, so that amount is removed 16 - n
        // times.
        error -= (16 - n) * u32(dist[0]);  // the repeated tail
        if (error < best) {
            best = error;
            bestE0 = e0;
            bestE1 = e1;
            // Transparent pixels take index 3.
            bestIdx = four ? 0 : 0xFFFFFFFF;
            u32 counts[4] = {0, 0, 0, 0};
            for (u32 m = 0; m < n; ++m) {
                // The pixels were packed, so where gives the original place for each index.
                bestIdx = (bestIdx & ~(3u << 2 * where[m])) | u32(pick[m]) << 2 * where[m];
                ++counts[pick[m]];
            }
            // Signed difference per channel between the pixels and their chosen palette colours. A
            // positive value means the block is brighter than its encoding, which tells the next
            // step to go up.
            for (u32 k = 0; k < 3; ++k) {
                bestSum[k] = pixelSum[k];
                for (u32 j = 0; j < count; ++j) bestSum[k] -= s32(counts[j] * Ch(pal[j], 8 * k));
            }
            // Good enough: under 2^19 per pixel on average. One grey step costs 2 * 65793 + 2 =
            // 131,588, so this is a little under four such steps.
            if (error < (n << 19)) break;
            if (s > 0) --s;
        }
        if (s / 2 == 3) break;
        static constexpr u32 kStep[3] = {1, 32, 2048};
        static constexpr u32 kMask[3] = {0x1F, 0x7E0, 0xF800};
        const u32 c = s / 2;
        u32 e = (s % 2) ? bestE1 : bestE0;
        // The mask keeps a carry or borrow out of the neighbouring fields. A field at its limit
        // wraps to the other end, and such a trial survives only if its error is lower.
        const u32 field = bestSum[c] >= 1 ? (e + kStep[c]) & kMask[c] : (e - kStep[c]) & kMask[c];
        e = (e & ~kMask[c]) | field;
        e0 = (s % 2) ? bestE0 : e;
        e1 = (s % 2) ? e : bestE1;
        // The changed value may have reversed the endpoints, which would select the wrong form and
        // trip the assertion above.
        Order(e0, e1, four);
        ++s;
    }
    LePut16(out, u16(bestE0));
    LePut16(out + 2, u16(bestE1));
    LePut32(out + 4, bestIdx);
}

// The copy is chosen here rather than by the loader (an ifunc): the loader runs
// its choosers before the sanitizer runtimes are ready, which crashes those builds.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void EncodeColourHalfWide(u8* out, const u32* px, u32 threshold) {
    EncodeColourHalfBody(out, px, threshold);
}

bool WideEncoderAvailable() { return CpuHasAvx2(); }
#endif

bool g_wideEncoder = true;

void EncodeColourHalf(u8* out, const u32* px, u32 threshold) {
#if defined(__x86_64__) || defined(__i386__)
    // The wide copy contains AVX2 instructions, so the processor must be asked before it is
    // called.
    if (g_wideEncoder && WideEncoderAvailable()) return EncodeColourHalfWide(out, px, threshold);
#endif
    EncodeColourHalfBody(out, px, threshold);
}

}  // namespace

// Applies to the whole process. Allowing the wide copy does not force it, since EncodeColourHalf
// still asks the processor.
void ImgDxtSetWideEncoder(bool allowed) { g_wideEncoder = allowed; }

// Writes eight values. With a0 > a1 six blends lie between the ends: 255 and 0 give v[2] = (6 *
// 255 + 3) / 7 = 219. Otherwise there are four blends, and the last two slots are exactly 0 and
// 255.
void ImgDxtAlphaPalette(u32* v, u32 a0, u32 a1) {
    v[0] = a0;
    v[1] = a1;
    if (a0 > a1) {
        for (u32 i = 2; i < 8; ++i) v[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
    } else {
        for (u32 i = 2; i < 6; ++i) v[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
        v[6] = 0;
        v[7] = 255;
    }
}

void ImgDxtColourPalette(u32* colours, const u8* half, bool dxt1) {
    const u32 count = BuildPalette(colours, LeGet16(half), LeGet16(half + 2));
    // Only DXT1 carries alpha in its colour half. For the others the top byte stays 0 until an
    // alpha decoder fills it.
    if (dxt1) {
        for (u32 i = 0; i < 4; ++i) colours[i] |= 0xFF000000u;
        if (count == 3) colours[3] &= 0xFFFFFF;
    }
}

// Replaces only the top bytes, so the colours must already be in px.
void ImgDxtDecodeAlphaExplicit(u32* px, const u8* half) {
    const u64 bits = LeGet64(half);
    for (u32 i = 0; i < 16; ++i) px[i] = (px[i] & 0xFFFFFF) | ImgAlphaNibbleTop[(bits >> (4 * i)) & 0xF];
}

void ImgDxtDecodeAlphaInterp(u32* px, const u8* half) {
    u32 v[8];
    ImgDxtAlphaPalette(v, half[0], half[1]);
    // Dropping the two endpoint bytes leaves 48 bits, three for each pixel.
    const u64 bits = LeGet64(half) >> 16;
    for (u32 i = 0; i < 16; ++i) px[i] = (px[i] & 0xFFFFFF) | v[(bits >> (3 * i)) & 7] << 24;
}

void ImgDxtEncodeAlphaExplicit(u8* half, const u32* px) {
    u64 bits = 0;
    // Rounds to the nearest of 16 levels: alpha 128 gives (1920 + 128) / 255 = 8.
    for (u32 i = 0; i < 16; ++i) bits |= u64(((px[i] >> 24) * 15 + 128) / 255) << (4 * i);
    LePut64(half, bits);
}

void ImgDxtEncodeAlphaInterp(u8* half, const u32* px) {
    // lo and hi leave out 0 and 255, which the six-value form stores exactly; smallest and largest
    // cover every pixel.
    u32 lo = 255, hi = 0, smallest = 255, largest = 0;
    for (u32 i = 0; i < 16; ++i) {
        const u32 a = px[i] >> 24;
        if (a > 0 && a < lo) lo = a;
        if (a < 255 && a > hi) hi = a;
        smallest = MinU(smallest, a);
        largest = MaxU(largest, a);
    }
    u32 a0, a1;
    u64 bits = 0;
    // Compares the step sizes of the two forms, a fifth of the inner range against a seventh of
    // the full one. Alphas of 0, 100 to 120 and 255 give 140 < 1275, so the inner form wins. It
    // also takes blocks with fewer than two inner values, which keeps the range below from being
    // 0.
    if (lo >= hi || 7 * (hi - lo) < 5 * (largest - smallest)) {
        static constexpr u32 kSix[6] = {0, 2, 3, 4, 5, 1};
        // With no inner values lo is still 255; the limit of 254 leaves room for a1 to be larger,
        // as this form requires.
        a0 = MinU(lo, 254);
        a1 = MaxU(a0 + 1, hi);
        const u32 range = a1 - a0;
        for (u32 i = 0; i < 16; ++i) {
            const u32 x = px[i] >> 24;
            u32 index;
            if (x == 0) index = 6;
            else if (x == 255) index = 7;
            else {
                // p is the nearest fifth from a0 to a1, and kSix turns it into the stored code.
                // With ends 100 and 120, alpha 109 gives (2 + 9) * 5 / 20 = 2, code 3, which
                // decodes to 108.
                const u32 p = (range / 10 + x - a0) * 5 / range;
                KV_ASSERT(p <= 5);
                index = kSix[p];
            }
            bits |= u64(index) << (3 * i);
        }
    } else {
        // Positions count up from the smallest alpha, which is a1 and so has code 1; the largest
        // is a0 with code 0.
        static constexpr u32 kEight[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        a0 = largest;
        a1 = smallest;
        const u32 range = a0 - a1;
        for (u32 i = 0; i < 16; ++i) {
            const u32 x = px[i] >> 24;
            const u32 p = (range / 14 + x - a1) * 7 / range;
            KV_ASSERT(p <= 7);
            bits |= u64(kEight[p]) << (3 * i);
        }
    }
    LePut64(half, u64(a0) | u64(a1) << 8 | bits << 16);
}

// Without an alpha half the block is 8 bytes long and the colour half comes first; otherwise that
// half starts at byte 8.
void ImgDxtDecodeBlock(u32* px, const u8* block, u32 alphaType, u32 kind) {
    KV_ASSERT(alphaType >= 1 && alphaType <= 3);
    if (kind == IMG_DXT_ALPHA_ONLY) {
        for (u32 i = 0; i < 16; ++i) px[i] = 0;
    } else {
        const u8* half = alphaType == IMG_DXT_ALPHA_NONE ? block : block + 8;
        u32 pal[4];
        ImgDxtColourPalette(pal, half, alphaType == IMG_DXT_ALPHA_NONE);
        const u32 idx = LeGet32(half + 4);
        for (u32 i = 0; i < 16; ++i) px[i] = pal[(idx >> (2 * i)) & 3];
    }
    if (alphaType == IMG_DXT_ALPHA_EXPLICIT) ImgDxtDecodeAlphaExplicit(px, block);
    else if (alphaType == IMG_DXT_ALPHA_INTERP) ImgDxtDecodeAlphaInterp(px, block);
    if (kind == IMG_DXT_PREMULTIPLIED) {
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = px[i] >> 24;
            // Alpha 0 cannot be divided by, so the colour stays as stored.
            if (!a) continue;
            u32 r = a << 24;
            // Undoes the multiplication: channel 64 at alpha 128 becomes (16320 + 64) / 128 = 128.
            // The limit is needed because a stored channel can exceed its alpha.
            for (u32 s = 0; s < 24; s += 8) r |= MinU(255, (255 * Ch(px[i], s) + a / 2) / a) << s;
            px[i] = r;
        }
    } else if (kind == IMG_DXT_BRIGHTNESS) {
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = px[i] >> 24;
            u32 r = 0xFF000000u;
            // Here alpha is a common scale for the colour; it is multiplied back in and the pixel
            // becomes opaque.
            for (u32 s = 0; s < 24; s += 8) r |= ((Ch(px[i], s) * a + 128) / 255) << s;
            px[i] = r;
        }
    }
}

// Changes px for some kinds, so the caller must not expect its pixels back. wordCount is the
// number of 32-bit words written, two for each half.
void ImgDxtEncodeBlock(u8* block, u32* wordCount, u32* px, u32 alphaType, u32 kind) {
    KV_ASSERT(alphaType >= 1 && alphaType <= 3);
    *wordCount = 0;
    // The largest channel becomes the alpha, and must do so before the alpha half is encoded.
    if (kind == IMG_DXT_BRIGHTNESS) {
        for (u32 i = 0; i < 16; ++i)
            px[i] = (px[i] & 0xFFFFFF) | MaxU(Ch(px[i], 16), MaxU(Ch(px[i], 8), Ch(px[i], 0))) << 24;
    }
    if (alphaType == IMG_DXT_ALPHA_EXPLICIT) {
        ImgDxtEncodeAlphaExplicit(block, px);
        *wordCount = 2;
    } else if (alphaType == IMG_DXT_ALPHA_INTERP) {
        ImgDxtEncodeAlphaInterp(block, px);
        *wordCount = 2;
    }
    if (kind == IMG_DXT_ALPHA_ONLY) return;
    if (kind == IMG_DXT_PREMULTIPLIED || kind == IMG_DXT_BRIGHTNESS) {
        // The alpha is read back from the encoded half so that colours are scaled by the value a
        // decoder will see: explicit alpha 100 is stored as level 6 and returns as 102.
        if (alphaType == IMG_DXT_ALPHA_EXPLICIT) ImgDxtDecodeAlphaExplicit(px, block);
        else if (alphaType == IMG_DXT_ALPHA_INTERP) ImgDxtDecodeAlphaInterp(px, block);
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = px[i] >> 24;
            u32 r = a << 24;
            if (kind == IMG_DXT_PREMULTIPLIED) {
                for (u32 s = 0; s < 24; s += 8) r |= ((Ch(px[i], s) * a + 128) / 255) << s;
            } else if (a) {
                for (u32 s = 0; s < 24; s += 8) r |= MinU(255, (255 * Ch(px[i], s) + a / 2) / a) << s;
            } else {
                r = 0;
            }
            px[i] = r;
        }
    }
    // For DXT1, pixels with alpha below 128 become transparent. With an alpha half the threshold
    // of 0 keeps all sixteen in the four-colour form.
    EncodeColourHalf(block + 4 * *wordCount, px, alphaType == IMG_DXT_ALPHA_NONE ? 128 : 0);
    *wordCount += 2;
}

// Each channel is placed between two neighbouring field values, measured in twelfths. One shared
// index serves all channels, so their weights are averaged; weight is the share of second.
void ImgDxtSolidBlock(u8* out, u32 color, bool allowThreeColour) {
    const auto& w = ImgChannelWiden;
    // Channels from blue up: field shift, bits, truncation.
    static constexpr u32 kShift[3] = {0, 5, 11};
    static constexpr u32 kBits[3] = {5, 6, 5};
    u32 first = 0, second = 0, sum = 0, k = 0;
    for (u32 c = 0; c < 3; ++c) {
        const u32 v = Ch(color, 8 * c);
        const u32 bits = kBits[c];
        const u32 q = (v - v / (1u << bits)) >> (8 - bits);
        const u8* widen = bits == 5 ? w.from5to8 : w.from6to8;
        const u32 top = (1u << bits) - 1;
        u32 t = 0;
        // The highest field value has no upper neighbour, so it keeps t at 0 and the table is not
        // read past its end.
        if (q < top) t = 12 * (v - widen[q]) / (widen[q + 1] - widen[q]);
        u32 a = q, b = q;
        if (t <= 1) {
        } else if (t <= 5) {
            b = q + 1, sum += t, ++k;
        } else if (t <= 9) {
            // Past the middle the roles are exchanged to keep the weight at 6 or less. Value 103
            // lies 6 twelfths from 99 to 107, so first takes the upper field and second the lower.
            a = q + 1, sum += 12 - t, ++k;
        } else {
            a = b = q + 1;
        }
        first |= a << kShift[c];
        second |= b << kShift[c];
    }
    u32 weight = k ? (sum + k / 2) / k : 0;
    u32 c0, c1, index;
    // The three-colour form has an exact midpoint at index 2, which suits weights near 6. Equal
    // endpoints also work there, since their midpoint is the colour itself.
    if (allowThreeColour && (weight == 5 || weight == 6 || k == 0)) {
        c0 = MinU(first, second);
        c1 = MaxU(first, second);
        index = 2;
    } else {
        // The four-colour form needs different endpoints. One is moved and the weight then selects
        // only the other, so the colour is unchanged.
        if (k == 0) {
            if (second != 0xFFFF) ++second, weight = 0;
            else --first, weight = 12;
        }
        const bool swapped = second > first;
        c0 = swapped ? second : first;
        c1 = swapped ? first : second;
        const u32 e = swapped ? 12 - weight : weight;
        // e is the share of c1 in twelfths; the codes 0, 2, 3 and 1 stand for shares of 0, 4, 8
        // and 12.
        index = e <= 1 ? 0 : (e <= 5 ? 2 : (e <= 9 ? 3 : 1));
    }
    u32 idx = 0;
    for (u32 i = 0; i < 16; ++i) idx |= index << (2 * i);
    LePut16(out, u16(c0));
    LePut16(out + 2, u16(c1));
    LePut32(out + 4, idx);
}

// Equal endpoints with every index 0 make all sixteen pixels decode to alpha exactly.
void ImgDxtSolidAlphaBlock(u8* out, u32 alpha) {
    KV_ASSERT(alpha < 256);
    out[0] = u8(alpha);
    out[1] = u8(alpha);
    for (u32 i = 2; i < 8; ++i) out[i] = 0;
}
