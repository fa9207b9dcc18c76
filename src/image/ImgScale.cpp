/*
 * Resizes images by filtering 4 x 4 source pixels for each destination pixel, and decodes single
 * alpha values from block-compressed data. ImgScaleResample works out the taps of columns and rows
 * once, as lists of Taps, and Filter combines one of each per pixel. Exact halving fills the same
 * lists with constant weights.
 */
#include "image/ImgScale.h"

#include <cmath>
#include <vector>

#include "base/rtl/EdAssert.h"

namespace IImgScale {

struct Taps {
    u32 index[4];
    float weight[4];
};

// Weights of the taps at -1, 0, 1 and 2 for a point t past tap 0. Their formulas sum to 1 whatever
// f is, so flat areas keep their value; t = 0 gives 0, 1, 0, 0.
void Weights(float* w, float t, float f) {
    const float t2 = t * t, t3 = t2 * t;
    w[0] = f * (2 * t2 - t3 - t);
    w[1] = (2 - f) * t3 + (f - 3) * t2 + 1;
    w[2] = (f - 2) * t3 + (3 - 2 * f) * t2 + f * t;
    w[3] = f * t3 - f * t2;
}

u32 Wrap(s64 i, u32 n) {
    // The remainder takes the sign of i: -1 % 8 is -1 and needs n added to become 7.
    s64 m = i % s64(n);
    return u32(m < 0 ? m + n : m);
}

std::vector<Taps> AxisTaps(u32 dstN, u32 srcN, float f) {
    std::vector<Taps> taps(dstN);
    for (u32 x = 0; x < dstN; ++x) {
        // Pixel centres sit at half units. From 4 to 8 pixels, x = 0 gives s = -0.25, so p = -1, t
        // = 0.75 and the taps wrap to 2, 3, 0, 1.
        const float s = (float(x) + 0.5f) * float(srcN) / float(dstN) - 0.5f;
        const float p = std::floor(s);
        const float t = s - p;
        Weights(taps[x].weight, t, f);
        for (u32 k = 0; k < 4; ++k) taps[x].index[k] = Wrap(s64(p) - 1 + k, srcN);
    }
    return taps;
}

u32 Clamp255(float v) {
    // Written as a negation so that NaN also yields 0.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return u32(std::lround(v));
}

// One destination pixel from its 4 x 4 taps.
inline u32 Filter(const u32* src, u32 srcW, const Taps& tx, const Taps& ty) {
    float sa = 0, sr = 0, sg = 0, sb = 0, pr = 0, pg = 0, pb = 0;
    for (u32 j = 0; j < 4; ++j) {
        const u32* row = src + size_t(ty.index[j]) * srcW;
        for (u32 i = 0; i < 4; ++i) {
            const u32 c = row[tx.index[i]];
            const float w = tx.weight[i] * ty.weight[j];
            const float a = float(c >> 24);
            const float r = float((c >> 16) & 0xFF), g = float((c >> 8) & 0xFF),
                        b = float(c & 0xFF);
            sa += w * a;
            sr += w * r;
            sg += w * g;
            sb += w * b;
            pr += w * a * r;
            pg += w * a * g;
            pb += w * a * b;
        }
    }
    const float clampedA = sa < 0 ? 0 : sa > 255 ? 255 : sa;
    const u32 alpha = Clamp255(sa);
    u32 r, g, b;
    // Alpha-weighted sums keep clear pixels from tinting the result: red 200 at alpha 255 mixed
    // half and half with clear black gives 25500 / 127.5 = 200, not 100. At alpha 0 that division
    // has no useful divisor, so plain filtered colour is used.
    if (alpha == 0 || alpha == 255) {
        r = Clamp255(sr);
        g = Clamp255(sg);
        b = Clamp255(sb);
    } else {
        r = Clamp255(pr / clampedA);
        g = Clamp255(pg / clampedA);
        b = Clamp255(pb / clampedA);
    }
    return alpha << 24 | r << 16 | g << 8 | b;
}

bool IsPow2(u32 v) { return v && !(v & (v - 1)); }

}  // namespace IImgScale

using namespace IImgScale;

// dst and src must not overlap, as wrapped taps can read source rows again after output has been
// written.
void ImgScaleResample(u32* dst, ImgSize dstSize, const u32* src, ImgSize srcSize, float f) {
    KV_ASSERT(dstSize.width && dstSize.height && srcSize.width && srcSize.height);
    std::vector<Taps> tx, ty;
    const bool halving = IsPow2(dstSize.width) && IsPow2(dstSize.height) &&
                         srcSize.width == 2 * dstSize.width &&
                         srcSize.height == 2 * dstSize.height;
    if (halving) {
        // The kernel at t = 0.5 on taps 2x - 1 .. 2x + 2.
        const float c = (2 - f) / 8 + (f - 3) / 4 + 1, d = -f / 8;
        float w[4];
        Weights(w, 0.5f, f);
        KV_ASSERT(w[0] == d && w[3] == d && w[1] == c && w[2] == c);
        auto make = [&](u32 dstN, u32 srcN) {
            std::vector<Taps> t(dstN);
            for (u32 x = 0; x < dstN; ++x) {
                // srcN is a power of two here, so the mask wraps; adding srcN - 1 stands for -1
                // without going below 0.
                for (u32 k = 0; k < 4; ++k) t[x].index[k] = (2 * x + srcN - 1 + k) & (srcN - 1);
                t[x].weight[0] = t[x].weight[3] = d;
                t[x].weight[1] = t[x].weight[2] = c;
            }
            return t;
        };
        tx = make(dstSize.width, srcSize.width);
        ty = make(dstSize.height, srcSize.height);
    } else {
        tx = AxisTaps(dstSize.width, srcSize.width, f);
        ty = AxisTaps(dstSize.height, srcSize.height, f);
    }
    for (u32 y = 0; y < dstSize.height; ++y) {
        u32* out = dst + size_t(y) * dstSize.width;
        for (u32 x = 0; x < dstSize.width; ++x) out[x] = Filter(src, srcSize.width, tx[x], ty[y]);
    }
}

u32 ImgSampleAlpha(const u8* pixels, GrPixelFormat format, ImgSize size, float u, float v) {
    // The negated range tests also turn away NaN.
    if (!pixels || format != DXT5 || !size.width || !size.height || !(u >= 0 && u <= 1) ||
        !(v >= 0 && v <= 1))
        return 255;
    const u32 x = u32(std::floor(float(size.width - 1) * u));
    const u32 y = u32(std::floor(float(size.height - 1) * v));
    const u32 blocksPerRow = (size.width + 3) / 4;
    const u8* block = pixels + (size_t(y / 4) * blocksPerRow + x / 4) * 16;
    // Three bits a texel, row by row: column 2 of row 1 in a block starts at bit 18.
    const u32 bit = ((y & 3) * 4 + (x & 3)) * 3;
    u64 indices = 0;
    for (u32 i = 0; i < 6; ++i) indices |= u64(block[2 + i]) << (8 * i);
    const u32 k = u32(indices >> bit) & 7;
    const u32 a0 = block[0], a1 = block[1];
    if (k == 0) return a0;
    if (k == 1) return a1;
    // The order of the end points selects the scale: a0 > a1 puts six steps between them,
    // otherwise there are four plus fixed 0 and 255. With 255 and 0, index 2 is (6 * 255 + 3) / 7
    // = 219.
    if (a0 > a1) return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k == 6) return 0;
    if (k == 7) return 255;
    return ((6 - k) * a0 + (k - 1) * a1 + 3) / 5;
}
