/*
 * Draws triangles in software into a colour target and an optional depth and stencil buffer. begin
 * stores pointers to the target and pixel set-ups and lists the attributes to interpolate;
 * triangle depends on all of that, so it has to follow begin. triangle turns three vertices into
 * edge functions and attribute planes, then walks the rows in runs of up to kRun pixels through
 * depth, sampling, stages or a pixel program, fog, alpha test, blending and writing. A byte mask
 * per run links these phases: one that rejects a pixel clears its entry, and the writes skip it.
 * Vector loops take whole groups of pixels and scalar loops the remainder, so a change to one has
 * to be made in the other.
 */
#include "host/gpu/GpuRaster.h"

#include "base/rtl/Cpu.h"

#include "host/gpu/GpuFormats.h"
#include "host/gpu/ShaderProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define KV_GPU_WIDE 1
#endif

namespace host::IGpu {

namespace {

// Pixels handled at a time, and the size of the run arrays, so no run function may be given more.
// It has to equal kPsSpan, and SampleRunLod keeps a pixel's index in seven bits, which limits it
// to 128.
constexpr int kRun = 64;
constexpr int kSubBits = 8;  // sub-pixel precision of vertex positions
// Positions are snapped to 1/256 of a pixel: 10.5 becomes 2688.
constexpr float kSubScale = float(1 << kSubBits);

// ---- 8-bit channel arithmetic ----

inline u32 Div255(u32 x) {  // round(x / 255); never a tie, 255 being odd
    return (x + 127) / 255;
}
// The same for x up to 255 * 255, without a division.
inline u32 Div255Small(u32 x) {
    // Adding the high byte back corrects a division by 256 into one by 255. For 65025, t is 65153,
    // and (65153 + 254) >> 8 is 255.
    const u32 t = x + 128;
    return (t + (t >> 8)) >> 8;
}
inline u32 Pack(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Two-channel lerp by a weight of 0..256, for filtering.
inline u32 LerpTexel(u32 a, u32 b, u32 w) {
    // Two channels share one word with eight empty bits between them. The weights add up to 256,
    // so a channel reaches at most 255 * 256 = 65280 and never carries into its neighbour. Weight
    // 0 returns a exactly and 256 returns b.
    u32 iw = 256 - w;
    u32 rb = (((a & 0x00FF00FF) * iw + (b & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
    // These two channels were shifted down before the multiplication, so the product already
    // stands in their place and needs no shift back.
    u32 ag = (((a >> 8) & 0x00FF00FF) * iw + ((b >> 8) & 0x00FF00FF) * w) & 0xFF00FF00;
    return rb | ag;
}

inline bool Compare(u32 func, u32 a, u32 b) {
    switch (func) {
    case GpuCmp::Never: return false;
    case GpuCmp::Less: return a < b;
    case GpuCmp::Equal: return a == b;
    case GpuCmp::LessEqual: return a <= b;
    case GpuCmp::Greater: return a > b;
    case GpuCmp::NotEqual: return a != b;
    case GpuCmp::GreaterEqual: return a >= b;
    // An unknown function passes, like the one that always does.
    default: return true;
    }
}

inline s32 FloorInt(float f) {
    // The conversion cuts toward zero, so a negative fraction needs one less: -1.25 becomes -1 and
    // then -2, while -2.0 stays. The value has to fit an s32, which Texels ensures for texture
    // coordinates.
    s32 i = s32(f);
    return i - (f < float(i) ? 1 : 0);
}

// A texture coordinate scaled to texels, kept in a range that converts to
// integers safely (NaN counts as the low end).
inline float Texels(float u, float size) {
    float f = u * size;
    f = f > -1.0e9f ? f : -1.0e9f;
    return f < 1.0e9f ? f : 1.0e9f;
}

inline s64 FloorDiv(s64 a, s64 b) {  // b > 0
    // Integer division cuts toward zero, so negative values are rounded by hand: -5 by 4 gives
    // -((5 + 3) / 4) = -2. CeilDiv mirrors this and gives -1 for the same pair.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline s64 CeilDiv(s64 a, s64 b) {
    return -FloorDiv(-a, b);
}

// ---- sampling ----

inline s32 Wrap(s32 i, s32 size, u32 mode, bool& outside) {
    switch (mode) {
    case GpuAddress::Wrap: {
        // The remainder takes the sign of the index: -1 in a size of 4 gives -1, then 3.
        s32 m = i % size;
        return m < 0 ? m + size : m;
    }
    case GpuAddress::Mirror: {
        // One period is the level followed by its reflection. With a size of 4, index 4 reads
        // texel 3 and 5 reads texel 2; -1 becomes 7 and reads texel 0.
        s32 period = 2 * size;
        s32 m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case GpuAddress::Border:
        if (i < 0 || i >= size) {
            // The flag is only ever set here and never cleared, so the caller starts it as false.
            // The 0 returned is merely an index within the level.
            outside = true;
            return 0;
        }
        return i;
    case GpuAddress::MirrorOnce:
        // Reflects once around 0, so -1 reads texel 0, and then clamps: with a size of 4, -9
        // becomes 8 and reads texel 3.
        if (i < 0) i = -i - 1;
        return i < size ? i : size - 1;
    default:
        return i < 0 ? 0 : (i >= size ? size - 1 : i);
    }
}

inline u32 Texel(const TexLevel& lv, const SamplerSetup& s, s32 x, s32 y) {
    // Both axes share the flag, so a texel outside on either one gives the border colour. The
    // level's rows lie one after another, width words apart.
    bool outside = false;
    x = Wrap(x, lv.width, s.addressU, outside);
    y = Wrap(y, lv.height, s.addressV, outside);
    return outside ? s.border : lv.texels[size_t(y) * lv.width + x];
}

inline u32 SamplePoint(const TexLevel& lv, const SamplerSetup& s, float u, float v) {
    return Texel(lv, s, FloorInt(Texels(u, float(lv.width))), FloorInt(Texels(v, float(lv.height))));
}

inline u32 SampleLinear(const TexLevel& lv, const SamplerSetup& s, float u, float v) {
    // Texel centres lie at half positions, hence the shift by 0.5: a scaled coordinate of 2.25
    // becomes 1.75, which mixes texel 1 with texel 2 at a weight of 192 of 256.
    float fx = Texels(u, float(lv.width)) - 0.5f;
    float fy = Texels(v, float(lv.height)) - 0.5f;
    s32 x0 = FloorInt(fx), y0 = FloorInt(fy);
    // The floor keeps the fraction from going negative. For a coordinate a hair below 0 the
    // difference can round up to 1.0 and give 256, a weight LerpTexel accepts.
    u32 wx = u32((fx - float(x0)) * 256.0f);
    u32 wy = u32((fy - float(y0)) * 256.0f);
    u32 top = LerpTexel(Texel(lv, s, x0, y0), Texel(lv, s, x0 + 1, y0), wx);
    u32 bottom = LerpTexel(Texel(lv, s, x0, y0 + 1), Texel(lv, s, x0 + 1, y0 + 1), wx);
    return LerpTexel(top, bottom, wy);
}

inline u32 SampleFiltered(const TexLevel& lv, const SamplerSetup& s, u32 filter, float u, float v) {
    // No filter counts as point sampling, and the remaining filters, anisotropic included, are
    // sampled bilinearly.
    return filter == GpuFilter::Point || filter == GpuFilter::None ? SamplePoint(lv, s, u, v)
                                                                   : SampleLinear(lv, s, u, v);
}

// One sample at level of detail lod (already biased), from a chain of levels.
u32 SampleLodIn(const SamplerSetup& s, const TexLevel* levels, float u, float v, float lod) {
    // Written as a negation so that NaN takes this path too and never reaches the integer
    // conversions below.
    if (!(lod > 0.0f)) return SampleFiltered(levels[0], s, s.magFilter, u, v);
    u32 last = s.levelCount - 1;
    switch (s.mipFilter) {
    case GpuFilter::Point: {
        // Rounds to the nearest level, so 1.4 reads level 1 and 1.5 reads level 2. The limit is
        // checked as a float before the conversion, so a huge level of detail cannot overflow it.
        u32 level = lod + 0.5f >= float(last) ? last : u32(lod + 0.5f);
        return SampleFiltered(levels[level], s, s.minFilter, u, v);
    }
    case GpuFilter::Linear:
    case GpuFilter::Anisotropic: {
        // Guards the read of level + 1 below. With four levels, 2.25 blends levels 2 and 3 at a
        // weight of 64, and anything from 3.0 up reads the last level alone.
        if (lod >= float(last)) return SampleFiltered(levels[last], s, s.minFilter, u, v);
        u32 level = u32(lod);
        u32 w = u32((lod - float(level)) * 256.0f);
        u32 a = SampleFiltered(levels[level], s, s.minFilter, u, v);
        u32 b = SampleFiltered(levels[level + 1], s, s.minFilter, u, v);
        return LerpTexel(a, b, w);
    }
    // Without a mip filter the chain is ignored; only the filter changes for a minified texture.
    default: return SampleFiltered(levels[0], s, s.minFilter, u, v);
    }
}

}  // namespace

u32 SampleLod(const SamplerSetup& s, float u, float v, float lod) {
    return SampleLodIn(s, s.levels, u, v, lod);
}

namespace {

inline float WordFloat(u32 w) {
    float f;
    std::memcpy(&f, &w, 4);
    // NaN is the one value unequal to itself. Reading it as 0 keeps one bad texel from spreading
    // through the bilinear sums; infinities pass through.
    return f == f ? f : 0.0f;
}

// A float texture: the level's words hold the values' bits.
float SampleFloatLevel(const TexLevel& lv, const SamplerSetup& s, u32 filter, float u, float v) {
    if (filter == GpuFilter::Point || filter == GpuFilter::None)
        return WordFloat(Texel(lv, s, FloorInt(Texels(u, float(lv.width))), FloorInt(Texels(v, float(lv.height)))));
    // The same four texels as SampleLinear, but blended with float weights, since these values may
    // lie outside 0 to 1. A border texel is read through WordFloat as well, so the border word
    // counts as float bits here.
    float fx = Texels(u, float(lv.width)) - 0.5f, fy = Texels(v, float(lv.height)) - 0.5f;
    s32 x0 = FloorInt(fx), y0 = FloorInt(fy);
    float wx = fx - float(x0), wy = fy - float(y0);
    float top = WordFloat(Texel(lv, s, x0, y0)) * (1.0f - wx) + WordFloat(Texel(lv, s, x0 + 1, y0)) * wx;
    float bottom = WordFloat(Texel(lv, s, x0, y0 + 1)) * (1.0f - wx) + WordFloat(Texel(lv, s, x0 + 1, y0 + 1)) * wx;
    return top * (1.0f - wy) + bottom * wy;
}

// The face a cube direction points at and the coordinates on it. A zero or
// undefined direction reads the middle of the first face.
const TexLevel* CubeFace(const SamplerSetup& s, float x, float y, float z, float& u, float& v) {
    x = x == x ? x : 0.0f;
    y = y == y ? y : 0.0f;
    z = z == z ? z : 0.0f;
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int face;
    float ma, sc, tc;
    // The largest component picks the face, and ties go to x, then y. For the direction (2, 1, -1)
    // the face is 0, ma is 2, sc is 1 and tc is -1, which gives u = 0.75 and v = 0.25.
    if (ax >= ay && ax >= az) {
        face = x >= 0.0f ? 0 : 1;
        ma = ax, sc = x >= 0.0f ? -z : z, tc = -y;
    } else if (ay >= az) {
        face = y >= 0.0f ? 2 : 3;
        ma = ay, sc = x, tc = y >= 0.0f ? z : -z;
    } else {
        face = z >= 0.0f ? 4 : 5;
        ma = az, sc = z >= 0.0f ? x : -x, tc = -y;
    }
    // Dividing by a zero or infinite major component would give NaN or infinity, so these
    // directions get fixed coordinates.
    if (!(ma > 0.0f) || ma == INFINITY) {
        u = v = 0.5f;
        if (ma == INFINITY) {  // the infinite component decides, the others count as 0
            u = (sc == INFINITY ? 1.0f : sc == -INFINITY ? 0.0f : 0.5f);
            v = (tc == INFINITY ? 1.0f : tc == -INFINITY ? 0.0f : 0.5f);
        }
    } else {
        u = 0.5f * (sc / ma + 1.0f);
        v = 0.5f * (tc / ma + 1.0f);
    }
    return s.faces[face];
}

// A signed texel byte (offset by 128) as -1 to 1.
inline float SignedUnit(u32 byte) {
    // 128 is zero and 255 is exactly 1. Byte 0 comes out as -128 / 127, just below -1, which the
    // clamp takes up.
    const float f = (float(byte) - 128.0f) / 127.0f;
    return f < -1.0f ? -1.0f : f;
}

// The general sampler: any texel kind, cube maps, values as floats (0 to 1; -1
// to 1 for signed texels; any value for float textures).
// For cube maps lod comes from the rates of the direction's components: a face
// spans 2 * |major component| of them.
void SampleTexel4(const SamplerSetup& s, float u, float v, float w, float lod, float out[4]) {
    const TexLevel* levels = s.levels;
    if (s.cube) {
        const float ma = std::fmax(std::fabs(u), std::fmax(std::fabs(v), std::fabs(w)));
        // Face coordinates are components divided by 2 * ma, so the rates shrink by that factor
        // and the level of detail by its logarithm: a ma of 2 takes off 2. This has to happen
        // before CubeFace replaces u and v.
        if (ma > 0.0f && ma < INFINITY) lod -= 1.0f + std::log2(ma);
        // The direction is passed by value, so the face coordinates can be written back into u and
        // v by the same call.
        levels = CubeFace(s, u, v, w, u, v);
    }
    if (s.kind == TexelKind::Float) {
        // Float textures read a single level: any mip filter rounds to the nearest level, and a
        // linear one does not blend two.
        u32 level = 0;
        u32 filter = s.magFilter;
        if (lod > 0.0f) {
            filter = s.minFilter;
            if (s.mipFilter != GpuFilter::None) {
                u32 last = s.levelCount - 1;
                level = lod + 0.5f >= float(last) ? last : u32(lod + 0.5f);
            }
        }
        out[0] = SampleFloatLevel(levels[level], s, filter, u, v);
        out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    const u32 t = SampleLodIn(s, levels, u, v, lod);
    const float k = 1.0f / 255.0f;
    out[0] = float((t >> 16) & 255) * k;
    out[1] = float((t >> 8) & 255) * k;
    out[2] = float(t & 255) * k;
    out[3] = float(t >> 24) * k;
    // Only red and green hold signed values; blue and alpha keep the 0 to 1 reading from above.
    if (s.kind == TexelKind::Signed) {
        out[0] = SignedUnit((t >> 16) & 255);
        out[1] = SignedUnit((t >> 8) & 255);
    }
}

// Level of detail from the texel-space derivatives.
inline float LodOf(float dudx, float dvdx, float dudy, float dvdy) {
    float px = dudx * dudx + dvdx * dvdx;
    float py = dudy * dudy + dvdy * dvdy;
    float p = px > py ? px : py;
    // Coordinates that do not change, or NaN, give a level so low that magnification is chosen
    // even after a bias is added.
    if (!(p > 0.0f)) return -1000.0f;
    // p is a squared length, and halving its logarithm replaces the square root: a step of 4
    // texels per pixel gives p = 16 and level 2.
    return 0.5f * std::log2(p);
}

// The two texels on either side of each coordinate and the weight between them,
// with the address mode applied to whole arrays.
void LinearCoords(const float* u, s32 size, u32 mode, s32* a, s32* b, u32* w, int n) {
    const float fsize = float(size);
    int i = 0;
#if defined(__SSE2__)
    const __m128 vs = _mm_set1_ps(fsize), lo = _mm_set1_ps(-1.0e9f), hi = _mm_set1_ps(1.0e9f),
                 half = _mm_set1_ps(0.5f), scale = _mm_set1_ps(256.0f);
    const __m128i one = _mm_set1_epi32(1);
    for (; i + 4 <= n; i += 4) {
        // The operand order matters: for NaN the maximum returns its second operand, the low
        // limit, as Texels does.
        __m128 f = _mm_sub_ps(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(u + i), vs), lo), hi), half);
        __m128i i0 = _mm_cvttps_epi32(f);
        // The comparison gives -1 in lanes where the value lies below its truncation, so adding it
        // turns truncation into floor.
        i0 = _mm_add_epi32(i0, _mm_castps_si128(_mm_cmplt_ps(f, _mm_cvtepi32_ps(i0))));
        __m128i wi = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, _mm_cvtepi32_ps(i0)), scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), i0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_add_epi32(i0, one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), wi);
    }
#endif
    for (; i < n; ++i) {
        float f = Texels(u[i], fsize) - 0.5f;
        s32 i0 = FloorInt(f);
        w[i] = u32((f - float(i0)) * 256.0f);
        a[i] = i0;
        b[i] = i0 + 1;
    }
    // With a power-of-two size the mask also wraps negative indices, since -1 & 7 is 7. Other
    // sizes go through Wrap below.
    if (mode == GpuAddress::Wrap && (size & (size - 1)) == 0) {
        for (i = 0; i < n; ++i) {
            a[i] &= size - 1;
            b[i] &= size - 1;
        }
    } else if (mode == GpuAddress::Clamp) {
        for (i = 0; i < n; ++i) {
            a[i] = std::clamp(a[i], 0, size - 1);
            b[i] = std::clamp(b[i], 0, size - 1);
        }
    } else {
        // The flag is dropped, so border addressing would read texel 0 here. SampleLevelRun
        // therefore sends border runs to SampleLinear instead.
        bool outside = false;
        for (i = 0; i < n; ++i) {
            a[i] = Wrap(a[i], size, mode, outside);
            b[i] = Wrap(b[i], size, mode, outside);
        }
    }
}

#if KV_GPU_WIDE
// Eight pixels at a time in 256-bit registers where the processor has them,
// with the generic path's arithmetic lane for lane, so the texels are the same.
bool HasWideVectors() { return CpuHasAvx2(); }

// What LinearCoords gives eight coordinates at once, for a wrapped power-of-two
// size or a clamped one.
__attribute__((target("avx2"))) inline void LinearCoords8(const float* u, __m256 fsize, __m256i mask, __m256i top,
                                                          bool wrap, __m256i& a, __m256i& b, __m256i& w) {
    const __m256 f = _mm256_sub_ps(
        _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(u), fsize), _mm256_set1_ps(-1.0e9f)),
                      _mm256_set1_ps(1.0e9f)),
        _mm256_set1_ps(0.5f));
    // Truncation plus the comparison mask gives the floor, as in LinearCoords.
    __m256i i0 = _mm256_cvttps_epi32(f);
    i0 = _mm256_add_epi32(i0, _mm256_castps_si256(_mm256_cmp_ps(f, _mm256_cvtepi32_ps(i0), _CMP_LT_OQ)));
    w = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(f, _mm256_cvtepi32_ps(i0)), _mm256_set1_ps(256.0f)));
    __m256i i1 = _mm256_add_epi32(i0, _mm256_set1_epi32(1));
    if (wrap) {
        a = _mm256_and_si256(i0, mask);
        b = _mm256_and_si256(i1, mask);
    } else {
        const __m256i zero = _mm256_setzero_si256();
        a = _mm256_min_epi32(_mm256_max_epi32(i0, zero), top);
        b = _mm256_min_epi32(_mm256_max_epi32(i1, zero), top);
    }
}

// LerpTexel on 16-bit lanes: two pixels of each 128-bit half, weights 0..256.
__attribute__((target("avx2"))) inline __m256i Lerp16(__m256i a, __m256i b, __m256i w) {
    // A sum reaches 255 * 256 = 65280, which fits 16 bits only when unsigned, hence the logical
    // shift.
    const __m256i iw = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, iw), _mm256_mullo_epi16(b, w)), 8);
}

// Each pixel's weight in the four lanes of its channels: the low pixel pair of
// each half (lo) or the high (hi), as the byte unpacks order them.
__attribute__((target("avx2"))) inline void Weights16(__m256i w, __m256i& lo, __m256i& hi) {
    // Copies the weight into both 16-bit halves of its lane; the unpacks then double each lane, so
    // a pixel's four channels all find its weight. The low result serves pixels 0, 1, 4 and 5, the
    // high one 2, 3, 6 and 7.
    const __m256i both = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    lo = _mm256_unpacklo_epi32(both, both);
    hi = _mm256_unpackhi_epi32(both, both);
}

// LerpTexel of eight texel pairs, each by its own weight.
__attribute__((target("avx2"))) inline __m256i LerpTexel8(__m256i a, __m256i b, __m256i w) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i wlo, whi;
    Weights16(w, wlo, whi);
    const __m256i lo = Lerp16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), wlo);
    const __m256i hi = Lerp16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), whi);
    // Packing works within each 128-bit half just as the unpacks did, so the pixels return to
    // their original order.
    return _mm256_packus_epi16(lo, hi);
}

inline bool WideAddress(u32 mode, s32 size) {
    // These are the two cases LinearCoords8 computes. Clamping works for any size, wrapping only
    // where size - 1 is a full bit mask.
    return mode == GpuAddress::Clamp || (mode == GpuAddress::Wrap && (size & (size - 1)) == 0);
}

// One level's values spread over all lanes, prepared once per run. mw and mh hold size - 1, which
// serves as the wrapping mask and as the clamping limit alike.
struct WideLevel {
    __m256 fw, fh;
    __m256i mw, mh, pitch;
    bool wrapU, wrapV;
    const int* texels;
};

// Eight bilinear samples.
__attribute__((target("avx2"))) inline __m256i SampleLinear8(const WideLevel& l, const float* u, const float* v) {
    __m256i x0, x1, wx, y0, y1, wy;
    LinearCoords8(u, l.fw, l.mw, l.mw, l.wrapU, x0, x1, wx);
    LinearCoords8(v, l.fh, l.mh, l.mh, l.wrapV, y0, y1, wy);
    // Texel indices are 32-bit lanes. SampleRunLinearWide has already refused levels whose texel
    // count would not fit a positive one.
    const __m256i r0 = _mm256_mullo_epi32(y0, l.pitch), r1 = _mm256_mullo_epi32(y1, l.pitch);
    const __m256i t00 = _mm256_i32gather_epi32(l.texels, _mm256_add_epi32(r0, x0), 4);
    const __m256i t01 = _mm256_i32gather_epi32(l.texels, _mm256_add_epi32(r0, x1), 4);
    const __m256i t10 = _mm256_i32gather_epi32(l.texels, _mm256_add_epi32(r1, x0), 4);
    const __m256i t11 = _mm256_i32gather_epi32(l.texels, _mm256_add_epi32(r1, x1), 4);
    const __m256i zero = _mm256_setzero_si256();
    __m256i wxl, wxh, wyl, wyh;
    Weights16(wx, wxl, wxh);
    Weights16(wy, wyl, wyh);
    // Across first, then down, as SampleLinear does. Each step drops its fraction, so the other
    // order could change the last bit of a channel.
    const __m256i lo = Lerp16(Lerp16(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t01, zero), wxl),
                              Lerp16(_mm256_unpacklo_epi8(t10, zero), _mm256_unpacklo_epi8(t11, zero), wxl), wyl);
    const __m256i hi = Lerp16(Lerp16(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t01, zero), wxh),
                              Lerp16(_mm256_unpackhi_epi8(t10, zero), _mm256_unpackhi_epi8(t11, zero), wxh), wyh);
    return _mm256_packus_epi16(lo, hi);
}

// The bilinear run eight pixels at a time, the last few padded; false for the
// address modes it leaves to the generic path.
__attribute__((target("avx2"))) bool SampleRunLinearWide(const TexLevel& lv, const SamplerSetup& s, const float* u,
                                                         const float* v, u32* out, int n) {
    // All refusals come before the first write, so on false the output is untouched and the caller
    // can start over with the generic path.
    if (!WideAddress(s.addressU, lv.width) || !WideAddress(s.addressV, lv.height) ||
        size_t(lv.width) * size_t(lv.height) > size_t(0x7FFFFFFF))
        return false;
    const WideLevel l{_mm256_set1_ps(float(lv.width)),
                      _mm256_set1_ps(float(lv.height)),
                      _mm256_set1_epi32(lv.width - 1),
                      _mm256_set1_epi32(lv.height - 1),
                      _mm256_set1_epi32(lv.width),
                      s.addressU == GpuAddress::Wrap,
                      s.addressV == GpuAddress::Wrap,
                      reinterpret_cast<const int*>(lv.texels)};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), SampleLinear8(l, u + i, v + i));
    if (i < n) {
        // Copies the remainder so that nothing past the run's end is read. The unused lanes sample
        // coordinate 0, a valid texel, and their results are not copied out.
        float pu[8] = {}, pv[8] = {};
        alignas(32) u32 got[8];
        std::copy(u + i, u + n, pu);
        std::copy(v + i, v + n, pv);
        _mm256_store_si256(reinterpret_cast<__m256i*>(got), SampleLinear8(l, pu, pv));
        std::copy(got, got + (n - i), out + i);
    }
    return true;
}

// Handles whole groups of eight and returns how many pixels are done; LerpRun finishes the rest
// one by one. The output is also the first input.
__attribute__((target("avx2"))) int LerpRunWide(u32* out, const u32* second, const u32* weight, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), LerpTexel8(a, b, w));
    }
    return i;
}
#endif

// Blends a run sampled from two levels by each pixel's weight.
void LerpRun(u32* out, const u32* second, const u32* weight, int n) {
    int i = 0;
#if KV_GPU_WIDE
    if (HasWideVectors()) i = LerpRunWide(out, second, weight, n);
#endif
    for (; i < n; ++i) out[i] = LerpTexel(out[i], second[i], weight[i]);
}

void SampleRunLinear(const TexLevel& lv, const SamplerSetup& s, const float* u, const float* v, u32* out, int n) {
#if KV_GPU_WIDE
    // Falls through to the generic code when the wide version refuses the level or its address
    // modes.
    if (HasWideVectors() && SampleRunLinearWide(lv, s, u, v, out, n)) return;
#endif
    s32 x0[kRun], x1[kRun], y0[kRun], y1[kRun];
    u32 wx[kRun], wy[kRun];
    LinearCoords(u, lv.width, s.addressU, x0, x1, wx, n);
    LinearCoords(v, lv.height, s.addressV, y0, y1, wy, n);
    const u32* t = lv.texels;
    const size_t w = size_t(lv.width);
    int i = 0;
#if defined(__SSE2__)
    // The same two steps as LerpTexel, on 16-bit lanes: left and right columns
    // first, for the top and bottom rows at once, then top to bottom.
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    for (; i < n; ++i) {
        const u32* r0 = t + size_t(y0[i]) * w;
        const u32* r1 = t + size_t(y1[i]) * w;
        __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(s32(r0[x0[i]])),
                                                            _mm_cvtsi32_si128(s32(r1[x0[i]]))), zero);
        __m128i right = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(s32(r0[x1[i]])),
                                                             _mm_cvtsi32_si128(s32(r1[x1[i]]))), zero);
        __m128i wxv = _mm_set1_epi16(s16(wx[i]));
        // One multiplication round blends both rows: the top texel sits in the low four lanes and
        // the bottom texel in the high four.
        __m128i rows = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(full, wxv)), _mm_mullo_epi16(right, wxv)), 8);
        // The shift by 8 bytes below brings the bottom row's lanes under the top row's for the
        // vertical blend.
        __m128i wyv = _mm_set1_epi16(s16(wy[i]));
        __m128i col = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rows, _mm_sub_epi16(full, wyv)),
                                                   _mm_mullo_epi16(_mm_srli_si128(rows, 8), wyv)),
                                     8);
        out[i] = u32(_mm_cvtsi128_si32(_mm_packus_epi16(col, zero)));
    }
#endif
    // Does all the work without SSE2; with it, the loop above has already brought i to n.
    for (; i < n; ++i) {
        const u32* r0 = t + size_t(y0[i]) * w;
        const u32* r1 = t + size_t(y1[i]) * w;
        u32 top = LerpTexel(r0[x0[i]], r0[x1[i]], wx[i]);
        u32 bottom = LerpTexel(r1[x0[i]], r1[x1[i]], wx[i]);
        out[i] = LerpTexel(top, bottom, wy[i]);
    }
}

// Samples a run from one level with one filter: a fast path for point sampling
// of wrapped power-of-two levels, the bilinear run sampler for the rest.
void SampleLevelRun(const TexLevel* lv, const SamplerSetup& s, u32 filter, const float* u, const float* v, u32* out,
                    int n) {
    bool point = filter == GpuFilter::Point || filter == GpuFilter::None;
    bool pow2 = (lv->width & (lv->width - 1)) == 0 && (lv->height & (lv->height - 1)) == 0;
    // Wrapping both axes of a power-of-two level reduces addressing to a floor and a mask, with no
    // call to Wrap.
    if (point && pow2 && s.addressU == GpuAddress::Wrap && s.addressV == GpuAddress::Wrap) {
        const float fw = float(lv->width), fh = float(lv->height);
        const s32 wm = lv->width - 1, hm = lv->height - 1, w = lv->width;
        const u32* t = lv->texels;
        int i = 0;
#if defined(__SSE2__)
        // The row offset is computed with a shift, since SSE2 has no plain 32-bit lane
        // multiplication. A width of 8 gives a shift of 3.
        int shift = 0;
        while ((1 << shift) < w) ++shift;
        const __m128 vw = _mm_set1_ps(fw), vh = _mm_set1_ps(fh);
        const __m128 lo = _mm_set1_ps(-1.0e9f), hi = _mm_set1_ps(1.0e9f);
        const __m128i mw = _mm_set1_epi32(wm), mh = _mm_set1_epi32(hm);
        alignas(16) s32 index[4];
        for (; i + 4 <= n; i += 4) {
            __m128 fu = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(u + i), vw), lo), hi);
            __m128 fv = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(v + i), vh), lo), hi);
            __m128i iu = _mm_cvttps_epi32(fu), iv = _mm_cvttps_epi32(fv);
            // Truncation to floor: one less where the value lies below its truncation.
            iu = _mm_add_epi32(iu, _mm_castps_si128(_mm_cmplt_ps(fu, _mm_cvtepi32_ps(iu))));
            iv = _mm_add_epi32(iv, _mm_castps_si128(_mm_cmplt_ps(fv, _mm_cvtepi32_ps(iv))));
            // The mask is applied after the floor, so negative coordinates wrap from the far edge.
            __m128i at = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(iv, mh), shift), _mm_and_si128(iu, mw));
            _mm_store_si128(reinterpret_cast<__m128i*>(index), at);
            out[i] = t[index[0]];
            out[i + 1] = t[index[1]];
            out[i + 2] = t[index[2]];
            out[i + 3] = t[index[3]];
        }
#endif
        for (; i < n; ++i) {
            s32 x = FloorInt(Texels(u[i], fw)) & wm;
            s32 y = FloorInt(Texels(v[i], fh)) & hm;
            out[i] = t[y * w + x];
        }
        return;
    }
    if (point) {
        for (int i = 0; i < n; ++i) out[i] = SamplePoint(*lv, s, u[i], v[i]);
    } else if (s.addressU == GpuAddress::Border || s.addressV == GpuAddress::Border) {
        // Each of the four texels of a sample may be the border colour, which the run sampler
        // cannot express, so these go one by one.
        for (int i = 0; i < n; ++i) out[i] = SampleLinear(*lv, s, u[i], v[i]);
    } else {
        SampleRunLinear(*lv, s, u, v, out, n);
    }
}

}  // namespace

// Samples a run at one level of detail: the common case.
void SampleRunConstant(const SamplerSetup& s, const float* u, const float* v, float lod, u32* out, int n) {
    // Makes the choice of SampleLodIn once for the whole run. Level 0 with the magnification
    // filter stands unless lod is above 0, so NaN takes it as well.
    const TexLevel* lv = &s.levels[0];
    u32 filter = s.magFilter;
    if (lod > 0.0f) {
        u32 last = s.levelCount - 1;
        filter = s.minFilter;
        if (s.mipFilter == GpuFilter::Point) {
            lv = &s.levels[lod + 0.5f >= float(last) ? last : u32(lod + 0.5f)];
        } else if (s.mipFilter == GpuFilter::Linear || s.mipFilter == GpuFilter::Anisotropic) {
            // Keeps level + 1 within the chain; from the last level on, that level is read alone.
            if (lod < float(last)) {
                const u32 level = u32(lod);
                const u32 w = u32((lod - float(level)) * 256.0f);
                SampleLevelRun(&s.levels[level], s, filter, u, v, out, n);
                if (w) {  // a weight of 0 keeps the first level's texel
                    u32 second[kRun], weight[kRun];
                    SampleLevelRun(&s.levels[level + 1], s, filter, u, v, second, n);
                    // LerpRun takes a weight per pixel, so the single weight is spread over the
                    // run.
                    std::fill_n(weight, n, w);
                    LerpRun(out, second, weight, n);
                }
                return;
            }
            lv = &s.levels[last];
        }
    }
    SampleLevelRun(lv, s, filter, u, v, out, n);
}

namespace {
#if KV_GPU_WIDE
__attribute__((target("avx2"))) bool LodWeightsWide(const float* lod, float lo, float hi, u32* weight, int n) {
    const __m256 vlo = _mm256_set1_ps(lo), vhi = _mm256_set1_ps(hi), zero = _mm256_setzero_ps(),
                 scale = _mm256_set1_ps(256.0f);
    // Collects a set bit from any lane that fails, so the verdict for the whole run is one test at
    // the end and not a branch per group.
    __m256i outside = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 8) {
        __m256 l;
        if (i + 8 <= n) {
            l = _mm256_loadu_ps(lod + i);
        } else {
            float last[8];
            // The unused lanes repeat the last real value. They then pass or fail together with
            // that pixel and cannot spoil the verdict on their own.
            std::fill_n(last, 8, lod[n - 1]);
            std::copy(lod + i, lod + n, last);
            l = _mm256_loadu_ps(last);
        }
        const __m256 above = _mm256_and_ps(_mm256_cmp_ps(l, zero, _CMP_GT_OQ), _mm256_cmp_ps(l, vlo, _CMP_GE_OQ));
        const __m256 in = _mm256_and_ps(above, _mm256_cmp_ps(l, vhi, _CMP_LT_OQ));
        // The mask turns lanes outside the pair into 0.0 before the conversion, so their weight is
        // 0.
        const __m256i w = _mm256_cvttps_epi32(_mm256_and_ps(in, _mm256_mul_ps(_mm256_sub_ps(l, vlo), scale)));
        // A weight that truncates to 0 also counts as a failure, even when the pixel lies between
        // the levels, because such a pixel must not read the second one.
        outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpeq_epi32(w, _mm256_setzero_si256()),
                                                           _mm256_xor_si256(_mm256_castps_si256(in),
                                                                            _mm256_set1_epi32(-1))));
        if (i + 8 <= n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(weight + i), w);
        } else {
            alignas(32) u32 got[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(got), w);
            std::copy(got, got + (n - i), weight + i);
        }
    }
    return _mm256_testz_si256(outside, outside);
}
#endif

// Each pixel's weight between the levels lo and hi = lo + 1 (0 outside them);
// whether every pixel lies strictly between them.
bool LodWeights(const float* lod, float lo, float hi, u32* weight, int n) {
#if KV_GPU_WIDE
    if (HasWideVectors()) return LodWeightsWide(lod, lo, hi, weight, n);
#endif
    bool inside = true;
    for (int i = 0; i < n; ++i) {
        const float l = lod[i];
        const bool in = l > 0.0f && l >= lo && l < hi;
        weight[i] = u32(in ? (l - lo) * 256.0f : 0.0f);
        // With lo at 2, a level of 2.001 gives 0.256 and truncates to weight 0, so the run is
        // reported as not inside although the pixel lies in range.
        inside &= in && weight[i] != 0;
    }
    return inside;
}
}  // namespace

// Each pixel chooses its level (or pair of levels) and filter as SampleLodIn does;
// then each level the run touches is sampled once, through the run sampler, for
// the pixels that read it, and the pairs are blended.
KV_GPU_CLONES
void SampleRunLod(const SamplerSetup& s, const float* u, const float* v, const float* lod, u32* out, int n) {
    // A key is level * 2 + 1 for the magnification filter, level * 2 for the
    // minification filter; -1 when a pixel reads no second level.
    s8 keyA[kRun], keyB[kRun];
    u32 weight[kRun];
    // One bit for each key in use. A 32-bit word covers keys up to 31, that is levels up to 15.
    u32 used = 0;
    const u32 last = s.levelCount - 1;
    const bool linearMip = s.mipFilter == GpuFilter::Linear || s.mipFilter == GpuFilter::Anisotropic;
    u32 second[kRun];
    // The usual run under trilinear filtering: every pixel between the same two
    // levels with a weight above 0, found without a branch per pixel.
    if (linearMip && n > 0 && lod[0] > 0.0f && lod[0] < float(last)) {
        const u32 level = u32(lod[0]);
        const float lo = float(level), hi = float(level + 1);
        // On failure the weights are of no use, but the loop below sets the weight of each pixel
        // that gets a second level, and only those are read.
        if (LodWeights(lod, lo, hi, weight, n)) {
            SampleLevelRun(&s.levels[level], s, s.minFilter, u, v, out, n);
            SampleLevelRun(&s.levels[level + 1], s, s.minFilter, u, v, second, n);
            LerpRun(out, second, weight, n);
            return;
        }
    }
    for (int i = 0; i < n; ++i) {
        const float l = lod[i];
        s8 a, b = -1;
        // Key 1 is level 0 with the magnification filter. The negated test sends NaN here too.
        if (!(l > 0.0f)) {
            a = 1;
        } else if (s.mipFilter == GpuFilter::Point) {
            a = s8(2 * (l + 0.5f >= float(last) ? last : u32(l + 0.5f)));
        } else if (linearMip) {
            if (l >= float(last)) {
                a = s8(2 * last);
            } else {
                const u32 level = u32(l);
                const u32 w = u32((l - float(level)) * 256.0f);
                // For a level of detail of 2.25 this key is 4, the second key is 6 and the weight
                // is 64.
                a = s8(2 * level);
                // A weight of 0 keeps the first level's texel exactly.
                if (w) {
                    b = s8(2 * (level + 1));
                    weight[i] = w;
                }
            }
        } else {
            a = 0;
        }
        keyA[i] = a;
        keyB[i] = b;
        used |= 1u << a;
        if (b >= 0) used |= 1u << b;
    }
    // Most runs lie within one level, or between the same two: their pixels
    // are sampled in place, without gathering.
    if (n > 0 && std::all_of(keyA, keyA + n, [&](s8 k) { return k == keyA[0]; }) &&
        std::all_of(keyB, keyB + n, [&](s8 k) { return k == keyB[0]; })) {
        // The level is the key without its lowest bit, which names the filter. Equal second keys
        // mean that either all pixels have a weight or none does, so blending the whole run reads
        // no unset entry.
        const int a = keyA[0], b = keyB[0];
        SampleLevelRun(&s.levels[a >> 1], s, (a & 1) ? s.magFilter : s.minFilter, u, v, out, n);
        if (b >= 0) {
            SampleLevelRun(&s.levels[b >> 1], s, (b & 1) ? s.magFilter : s.minFilter, u, v, second, n);
            LerpRun(out, second, weight, n);
        }
        return;
    }
    float cu[kRun], cv[kRun];
    u32 got[kRun];
    u8 where[kRun];  // pixel of each gathered coordinate, with 0x80 for a second level
    while (used) {
        // Takes the keys from the lowest up, clearing each bit as it goes, so each level and
        // filter pair is sampled once.
        const int key = __builtin_ctz(used);
        used &= used - 1;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            // A pixel's two keys always differ, so it is gathered at most once per pass and the
            // arrays never need more than n entries.
            if (keyA[i] == key) {
                cu[m] = u[i], cv[m] = v[i], where[m++] = u8(i);
            }
            if (keyB[i] == key) {
                cu[m] = u[i], cv[m] = v[i], where[m++] = u8(i | 0x80);
            }
        }
        const u32 filter = (key & 1) ? s.magFilter : s.minFilter;
        SampleLevelRun(&s.levels[key >> 1], s, filter, cu, cv, got, m);
        for (int k = 0; k < m; ++k) {
            // Puts the samples back in their own pixels: the low seven bits are the position, the
            // top bit says which of the two levels was read.
            const u32 i = where[k] & 0x7F;
            (where[k] & 0x80 ? second[i] : out[i]) = got[k];
        }
    }
    // Blending waits until all keys are done, as a pixel's two samples arrive in different passes.
    for (int i = 0; i < n; ++i)
        if (keyB[i] >= 0) out[i] = LerpTexel(out[i], second[i], weight[i]);
}

// One level per 2x2 quad, read at the quad's centre, so that both rows of a
// quad agree whichever run draws them: the rates four quads at a time, the
// logarithms one per quad rather than one per pixel.
KV_GPU_CLONES
void LodRun(const Plane& pu, const Plane& pv, const Plane& q, s32 x, s32 y, double ox, double oy, float w0, float h0,
            float bias, float* out, int n) {
    if (n <= 0) return;
    // Rounds down to the even column where the quad begins, for negative columns too.
    const s32 first = x & ~1;
    // A run of 4 from column 5 covers the quads at 4, 6 and 8: (5 + 4 - 1 - 4) / 2 + 1 = 3. A full
    // run from an odd column touches 33, which is why the arrays hold one more than half a run.
    const int quads = (x + n - 1 - first) / 2 + 1;
    float cx[kRun / 2 + 1], p[kRun / 2 + 1];
    // Pixels are sampled at whole coordinates, so the middle of columns 4 and 5 is 4.5. The
    // difference is taken in double and only then narrowed, relative to the vertex the planes
    // start from.
    for (int k = 0; k < quads; ++k) cx[k] = float(double(first + 2 * k) + 0.5 - ox);
    const float cy = float(double(y & ~1) + 0.5 - oy);
    // The planes' row part, the same for every quad of the row.
    const float ub = pu.base + pu.dy * cy, vb = pv.base + pv.dy * cy, qb = q.base + q.dy * cy;
    int k = 0;
#if defined(__SSE2__)
    const __m128 udx = _mm_set1_ps(pu.dx), udy = _mm_set1_ps(pu.dy), vdx = _mm_set1_ps(pv.dx),
                 vdy = _mm_set1_ps(pv.dy), qdx = _mm_set1_ps(q.dx), qdy = _mm_set1_ps(q.dy), sw = _mm_set1_ps(w0),
                 sh = _mm_set1_ps(h0), vub = _mm_set1_ps(ub), vvb = _mm_set1_ps(vb), vqb = _mm_set1_ps(qb),
                 one = _mm_set1_ps(1.0f);
    for (; k + 4 <= quads; k += 4) {
        const __m128 c = _mm_loadu_ps(cx + k);
        // Under perspective the planes hold coordinates multiplied by q, so this reciprocal
        // recovers the true ones.
        const __m128 wi = _mm_div_ps(one, _mm_add_ps(vqb, _mm_mul_ps(qdx, c)));
        const __m128 ui = _mm_mul_ps(_mm_add_ps(vub, _mm_mul_ps(udx, c)), wi);
        const __m128 vi = _mm_mul_ps(_mm_add_ps(vvb, _mm_mul_ps(vdx, c)), wi);
        // The quotient rule: the rate of U / q is (U' - u * q') / q. Multiplying by the level's
        // size turns it into texels per pixel.
        const __m128 dudx = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(udx, _mm_mul_ps(ui, qdx)), wi), sw);
        const __m128 dudy = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(udy, _mm_mul_ps(ui, qdy)), wi), sw);
        const __m128 dvdx = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(vdx, _mm_mul_ps(vi, qdx)), wi), sh);
        const __m128 dvdy = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(vdy, _mm_mul_ps(vi, qdy)), wi), sh);
        const __m128 px = _mm_add_ps(_mm_mul_ps(dudx, dudx), _mm_mul_ps(dvdx, dvdx));
        const __m128 py = _mm_add_ps(_mm_mul_ps(dudy, dudy), _mm_mul_ps(dvdy, dvdy));
        _mm_storeu_ps(p + k, _mm_max_ps(px, py));  // px > py ? px : py
    }
#endif
    for (; k < quads; ++k) {
        const float c = cx[k];
        // The same sums as the vector loop, for the last quads, or for all of them without SSE2.
        const float w = 1.0f / (qb + q.dx * c), u = (ub + pu.dx * c) * w, v = (vb + pv.dx * c) * w;
        const float dudx = (pu.dx - u * q.dx) * w * w0, dudy = (pu.dy - u * q.dy) * w * w0;
        const float dvdx = (pv.dx - v * q.dx) * w * h0, dvdy = (pv.dy - v * q.dy) * w * h0;
        const float px = dudx * dudx + dvdx * dvdx, py = dudy * dudy + dvdy * dvdy;
        p[k] = px > py ? px : py;
    }
    // As LodOf does it, with the bias added: half the logarithm of a squared length, or a very low
    // level where nothing changes.
    for (k = 0; k < quads; ++k) p[k] = (p[k] > 0.0f ? 0.5f * std::log2(p[k]) : -1000.0f) + bias;
    // Each quad's level to its two pixels; an odd x starts within the first quad.
    const int odd = x & 1;
    int i = 0;
    // An odd start is the second pixel of its quad and takes that level alone. For column 5 and
    // four pixels, out[0] gets p[0], out[1] and out[2] get p[1], and out[3] gets p[2].
    if (odd) out[i++] = p[0];
    for (; i + 1 < n; i += 2) out[i] = out[i + 1] = p[(i + odd) >> 1];
    if (i < n) out[i] = p[(i + odd) >> 1];
}

namespace {

// ---- channel arrays ----
// The colours of a run are kept one array per channel (0 blue, 1 green, 2 red,
// 3 alpha), so that each operation is a plain loop the compiler vectorises.

struct Chan {
    u16 c[4][kRun];
};

void Unpack(const u32* in, Chan& out, int n) {
    u16* b = out.c[0];
    u16* g = out.c[1];
    u16* r = out.c[2];
    u16* a = out.c[3];
    for (int i = 0; i < n; ++i) {
        u32 v = in[i];
        b[i] = u16(v & 255);
        g[i] = u16((v >> 8) & 255);
        r[i] = u16((v >> 16) & 255);
        a[i] = u16(v >> 24);
    }
}

void Fill(Chan& out, u32 color, int n) {
    for (int ch = 0; ch < 4; ++ch) {
        const u16 v = u16((color >> (8 * ch)) & 255);
        u16* o = out.c[ch];
        for (int i = 0; i < n; ++i) o[i] = v;
    }
}

void Copy(const Chan& in, Chan& out, int n) {
    for (int ch = 0; ch < 4; ++ch) std::memcpy(out.c[ch], in.c[ch], sizeof(u16) * size_t(n));
}

// Colour values 0..1 to bytes; NaN counts as 0.
void ToBytes(const float* in, u16* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f),
                 half = _mm_set1_ps(0.5f);
    for (; i + 8 <= n; i += 8) {
        // The maximum with 0 answers 0 for NaN.
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), zero), one);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i + 4), zero), one);
        // Adding one half before truncating rounds to nearest: 0.5 becomes 127.5 + 0.5 and gives
        // 128.
        __m128i ia = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, scale), half));
        __m128i ib = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(b, scale), half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(ia, ib));
    }
#endif
    for (; i < n; ++i) {
        float f = in[i] > 0.0f ? in[i] : 0.0f;
        f = f < 1.0f ? f : 1.0f;
        out[i] = u16(f * 255.0f + 0.5f);
    }
}

// What a stage can read. current and temp may point at the very arrays the stage writes, so the
// operations have to work when output and input are the same.
struct StageInputs {
    const Chan* diffuse;
    const Chan* specular;
    const Chan* texture;
    const Chan* current;
    const Chan* temp;
    const Chan* factor;
    const Chan* constant;
};

const Chan* Select(const StageInputs& in, u32 arg) {
    // The modifier bits are masked off here and handled by ArgOf. A selector without a case reads
    // the diffuse colour.
    switch (arg & GpuTa::SelectMask) {
    case GpuTa::Diffuse: return in.diffuse;
    case GpuTa::Current: return in.current;
    case GpuTa::Texture: return in.texture;
    case GpuTa::TFactor: return in.factor;
    case GpuTa::Specular: return in.specular;
    case GpuTa::Temp: return in.temp;
    case GpuTa::Constant: return in.constant;
    default: return in.diffuse;
    }
}

// An argument with its modifiers applied (into scratch when it has any).
const Chan* ArgOf(const StageInputs& in, u32 arg, Chan& scratch, int n) {
    const Chan* src = Select(in, arg);
    // Without modifiers the source array itself is returned and nothing is copied, so the result
    // is only for reading and changes if that source is written.
    if (!(arg & (GpuTa::Complement | GpuTa::AlphaReplicate))) return src;
    const bool invert = (arg & GpuTa::Complement) != 0;
    for (int ch = 0; ch < 4; ++ch) {
        // Replication comes before the complement: with both set, an alpha of 200 gives 55 in all
        // four channels.
        const u16* from = (arg & GpuTa::AlphaReplicate) ? src->c[3] : src->c[ch];
        u16* to = scratch.c[ch];
        if (invert) {
            for (int i = 0; i < n; ++i) to[i] = u16(255 - from[i]);
        } else {
            for (int i = 0; i < n; ++i) to[i] = from[i];
        }
    }
    return &scratch;
}

inline u32 Mul8(u32 a, u32 b) {  // round(a * b / 255)
    u32 t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}
inline u32 Min255(u32 v) {
    return v < 255 ? v : 255;
}
inline u32 Clamp255(s32 v) {
    return u32(v < 0 ? 0 : (v > 255 ? 255 : v));
}

u32 StencilStep(u32 op, u32 v, u32 ref) {
    // The saturating steps stop at 0 and 255 and the plain ones wrap within the byte. An operation
    // without a case keeps the value. ref is returned as given, so the caller cuts it to eight
    // bits.
    switch (op) {
    case GpuStencilOp::Zero: return 0;
    case GpuStencilOp::Replace: return ref;
    case GpuStencilOp::IncrSat: return v < 255 ? v + 1 : 255;
    case GpuStencilOp::DecrSat: return v > 0 ? v - 1 : 0;
    case GpuStencilOp::Invert: return ~v & 0xFF;
    case GpuStencilOp::Incr: return (v + 1) & 0xFF;
    case GpuStencilOp::Decr: return (v - 1) & 0xFF;
    default: return v;
    }
}

// One stage operation on one channel; w is the weight some operations blend by.
void OperateChannel(u32 op, const u16* a0, const u16* a1, const u16* a2, const u16* w, u16* out, int n) {
    switch (op) {
    // A stage may select the array it is writing to, so the ranges can be identical; memmove
    // allows that and memcpy does not.
    case GpuTop::SelectArg1: std::memmove(out, a1, sizeof(u16) * size_t(n)); break;
    case GpuTop::SelectArg2: std::memmove(out, a2, sizeof(u16) * size_t(n)); break;
    case GpuTop::Modulate:
        for (int i = 0; i < n; ++i) out[i] = u16(Mul8(a1[i], a2[i]));
        break;
    case GpuTop::Modulate2x:
        // The product is rounded to a byte before it is doubled, and the result is then held at
        // 255.
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(2 * Mul8(a1[i], a2[i])));
        break;
    case GpuTop::Modulate4x:
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(4 * Mul8(a1[i], a2[i])));
        break;
    case GpuTop::Add:
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(u32(a1[i]) + a2[i]));
        break;
    case GpuTop::AddSigned:
        // 128 stands for zero in the second argument, so 200 and 100 give 172.
        for (int i = 0; i < n; ++i) out[i] = u16(Clamp255(s32(a1[i]) + s32(a2[i]) - 128));
        break;
    case GpuTop::AddSigned2x:
        for (int i = 0; i < n; ++i) out[i] = u16(Clamp255((s32(a1[i]) + s32(a2[i]) - 128) * 2));
        break;
    case GpuTop::Subtract:
        for (int i = 0; i < n; ++i) out[i] = u16(a1[i] > a2[i] ? a1[i] - a2[i] : 0);
        break;
    case GpuTop::AddSmooth:
        // Adds what is left of the second argument above the first: 128 and 128 give 128 + 64 =
        // 192, and the sum cannot pass 255 by much more than rounding.
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(a1[i] + Mul8(a2[i], 255u - a1[i])));
        break;
    case GpuTop::BlendDiffuseAlpha:
    case GpuTop::BlendTextureAlpha:
    case GpuTop::BlendFactorAlpha:
    case GpuTop::BlendCurrentAlpha:
        // The weight belongs to the first argument: 255 gives a1 and 0 gives a2. Both products
        // together stay within 255 * 255, the range Div255Small needs.
        for (int i = 0; i < n; ++i) out[i] = u16(Div255Small(u32(a1[i]) * w[i] + u32(a2[i]) * (255u - w[i])));
        break;
    case GpuTop::BlendTextureAlphaPm:
        // The first argument is taken as already multiplied by alpha, so only the second one is
        // scaled.
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(a1[i] + Mul8(a2[i], 255u - w[i])));
        break;
    case GpuTop::ModulateAlphaAddColor:
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(a1[i] + Mul8(w[i], a2[i])));
        break;
    case GpuTop::ModulateColorAddAlpha:
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(Mul8(a1[i], a2[i]) + w[i]));
        break;
    case GpuTop::ModulateInvAlphaAddColor:
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(a1[i] + Mul8(255u - w[i], a2[i])));
        break;
    case GpuTop::ModulateInvColorAddAlpha:
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(Mul8(255u - a1[i], a2[i]) + w[i]));
        break;
    case GpuTop::MultiplyAdd:
        for (int i = 0; i < n; ++i) out[i] = u16(Min255(a0[i] + Mul8(a1[i], a2[i])));
        break;
    case GpuTop::Lerp:
        // Here the third source, a0, is the weight, so each channel can have its own.
        for (int i = 0; i < n; ++i) out[i] = u16(Div255Small(u32(a1[i]) * a0[i] + u32(a2[i]) * (255u - a0[i])));
        break;
    // An operation without a case leaves the output as it was.
    default: break;
    }
}

// The weight of the blending operations.
const u16* WeightOf(u32 op, const StageInputs& in, const Chan* a1) {
    // Blending operations name the source of their alpha. The default is the alpha of the first
    // argument, which the operations that mix alpha and colour use.
    switch (op) {
    case GpuTop::BlendDiffuseAlpha: return in.diffuse->c[3];
    case GpuTop::BlendTextureAlpha:
    case GpuTop::BlendTextureAlphaPm: return in.texture->c[3];
    case GpuTop::BlendFactorAlpha: return in.factor->c[3];
    case GpuTop::BlendCurrentAlpha: return in.current->c[3];
    default: return a1->c[3];
    }
}

bool Supported(u32 op) {
    return op >= GpuTop::SelectArg1 && op <= GpuTop::Lerp && op != GpuTop::Premodulate &&
           op != GpuTop::BumpEnvMap && op != GpuTop::BumpEnvMapLuminance;
}

// Runs one stage: the colour operation on blue, green and red, the alpha
// operation on alpha. Premodulation and bump mapping pass the current colour on.
void RunStage(const StageSetup& st, const StageInputs& in, Chan* dest, Chan scratch[6], int n) {
    const Chan* c[3];
    // Scratch arrays 0 to 2 serve the colour arguments and 3 to 5 the alpha arguments, so a
    // modified argument is not overwritten by another.
    for (int k = 0; k < 3; ++k) c[k] = ArgOf(in, st.colorArg[k], scratch[k], n);
    if (st.colorOp == GpuTop::DotProduct3) {
        for (int i = 0; i < n; ++i) {
            s32 sum = 0;
            // Maps each byte to the range -255 to 255 and sums three products. Two arguments of
            // (255, 128, 128) give 65025 + 1 + 1, which divides down to 255. The sum is complete
            // before the pixel is written, so the output may be an input.
            for (int ch = 0; ch < 3; ++ch) sum += (2 * s32(c[1]->c[ch][i]) - 255) * (2 * s32(c[2]->c[ch][i]) - 255);
            u16 d = u16(sum <= 0 ? 0u : Min255(u32(sum + 127) / 255));
            // The result goes to alpha as well, and the return below means the stage's alpha
            // operation does not run.
            for (int ch = 0; ch < 4; ++ch) dest->c[ch][i] = d;
        }
        return;
    }
    const u32 colorOp = Supported(st.colorOp) ? st.colorOp : GpuTop::SelectArg1;
    // An operation that cannot be carried out becomes a selection of the current colour, so the
    // stage passes it on.
    if (!Supported(st.colorOp)) c[1] = in.current;
    const u16* w = WeightOf(colorOp, in, c[1]);
    // Alpha is left out of this loop. The weight may point into the alpha array of the
    // destination, which has to stay as it was until the three colours are done.
    for (int ch = 0; ch < 3; ++ch) OperateChannel(colorOp, c[0]->c[ch], c[1]->c[ch], c[2]->c[ch], w, dest->c[ch], n);

    u32 alphaOp = st.alphaOp;
    const Chan* a[3];
    for (int k = 0; k < 3; ++k)
        a[k] = st.alphaArg[k] == st.colorArg[k] ? c[k] : ArgOf(in, st.alphaArg[k], scratch[3 + k], n);
    // A disabled or unsupported alpha operation passes the current alpha on in the same way.
    if (alphaOp == GpuTop::Disable || !Supported(alphaOp)) {
        alphaOp = GpuTop::SelectArg1;
        a[1] = in.current;
    }
    OperateChannel(alphaOp, a[0]->c[3], a[1]->c[3], a[2]->c[3], WeightOf(alphaOp, in, a[1]), dest->c[3], n);
}

bool IsBump(u32 op) {
    return op == GpuTop::BumpEnvMap || op == GpuTop::BumpEnvMapLuminance;
}

bool ReadsTexture(const StageSetup& st) {
    // A bump stage samples its texture whatever its arguments say.
    if (IsBump(st.colorOp)) return true;
    auto uses = [](const u32* args) {
        for (int k = 0; k < 3; ++k)
            if ((args[k] & GpuTa::SelectMask) == GpuTa::Texture) return true;
        return false;
    };
    // Blending by texture alpha reads the texture even when no argument names it.
    return uses(st.colorArg) || uses(st.alphaArg) || st.colorOp == GpuTop::BlendTextureAlpha ||
           st.colorOp == GpuTop::BlendTextureAlphaPm || st.alphaOp == GpuTop::BlendTextureAlpha ||
           st.alphaOp == GpuTop::BlendTextureAlphaPm;
}

bool ReadsArg(const StageSetup& st, u32 which) {
    // Looks at all three arguments of both operations, including ones the operation ignores. An
    // answer of true may thus prepare an input that goes unused, but a needed one is not missed.
    for (int k = 0; k < 3; ++k)
        if ((st.colorArg[k] & GpuTa::SelectMask) == which || (st.alphaArg[k] & GpuTa::SelectMask) == which)
            return true;
    return false;
}

// ---- blending ----

void BlendFactor(u32 f, int ch, const Chan& s, const Chan& d, u32 constant, u16* out, int n) {
    // Writes one multiplier per pixel, from 0 to 255, for channel ch of either side of the blend.
    const u16* sc = s.c[ch];
    const u16* dc = d.c[ch];
    const u16* sa = s.c[3];
    const u16* da = d.c[3];
    switch (f) {
    case GpuBlend::Zero:
        for (int i = 0; i < n; ++i) out[i] = 0;
        break;
    case GpuBlend::SrcColor: std::memcpy(out, sc, sizeof(u16) * size_t(n)); break;
    case GpuBlend::InvSrcColor:
        for (int i = 0; i < n; ++i) out[i] = u16(255 - sc[i]);
        break;
    case GpuBlend::SrcAlpha: std::memcpy(out, sa, sizeof(u16) * size_t(n)); break;
    case GpuBlend::InvSrcAlpha:
        for (int i = 0; i < n; ++i) out[i] = u16(255 - sa[i]);
        break;
    case GpuBlend::DestAlpha: std::memcpy(out, da, sizeof(u16) * size_t(n)); break;
    case GpuBlend::InvDestAlpha:
        for (int i = 0; i < n; ++i) out[i] = u16(255 - da[i]);
        break;
    case GpuBlend::DestColor: std::memcpy(out, dc, sizeof(u16) * size_t(n)); break;
    case GpuBlend::InvDestColor:
        for (int i = 0; i < n; ++i) out[i] = u16(255 - dc[i]);
        break;
    case GpuBlend::SrcAlphaSat:
        // For colours the factor is limited by the room left in the target: a source alpha of 200
        // over a target alpha of 100 gives min(200, 155) = 155. Alpha itself gets the full factor.
        for (int i = 0; i < n; ++i) out[i] = ch == 3 ? 255 : u16(std::min<u32>(sa[i], 255u - da[i]));
        break;
    case GpuBlend::BlendFactor:
    case GpuBlend::InvBlendFactor: {
        u16 v = u16((constant >> (8 * ch)) & 255);
        if (f == GpuBlend::InvBlendFactor) v = u16(255 - v);
        for (int i = 0; i < n; ++i) out[i] = v;
        break;
    }
    default:
        // The full factor, used for One and for a value without a case.
        for (int i = 0; i < n; ++i) out[i] = 255;
        break;
    }
}

// s becomes the blend of s over d.
KV_GPU_CLONES
void Blend(const PixelSetup& p, Chan& s, const Chan& d, int n) {
    // The usual transparency blend, done without factor arrays. It gives the same as the general
    // path because the two weights add up to 255, so the sum never needs a clamp.
    if (p.srcBlend == GpuBlend::SrcAlpha && p.dstBlend == GpuBlend::InvSrcAlpha && p.blendOp == GpuBlendOp::Add) {
        const u16* a = s.c[3];
        for (int ch = 0; ch < 4; ++ch) {  // alpha last: the other channels read it
            u16* sc = s.c[ch];
            const u16* dc = d.c[ch];
            for (int i = 0; i < n; ++i) {
                u32 w = a[i];
                sc[i] = u16(Div255Small(u32(sc[i]) * w + u32(dc[i]) * (255u - w)));
            }
        }
        return;
    }
    u32 sf = p.srcBlend, df = p.dstBlend;
    // These two source factors set both sides at once and override the destination factor.
    if (sf == GpuBlend::BothSrcAlpha) {
        sf = GpuBlend::SrcAlpha;
        df = GpuBlend::InvSrcAlpha;
    } else if (sf == GpuBlend::BothInvSrcAlpha) {
        sf = GpuBlend::InvSrcAlpha;
        df = GpuBlend::SrcAlpha;
    }
    // All factors are computed before any channel is overwritten, since a factor may depend on the
    // source colour or alpha that the second loop replaces.
    Chan fs, fd;
    for (int ch = 0; ch < 4; ++ch) {
        BlendFactor(sf, ch, s, d, p.blendFactor, fs.c[ch], n);
        BlendFactor(df, ch, s, d, p.blendFactor, fd.c[ch], n);
    }
    for (int ch = 0; ch < 4; ++ch) {
        u16* sc = s.c[ch];
        const u16* dc = d.c[ch];
        const u16* a = fs.c[ch];
        const u16* b = fd.c[ch];
        switch (p.blendOp) {
        case GpuBlendOp::Subtract:
            for (int i = 0; i < n; ++i) {
                // The difference is taken on the undivided products, so rounding happens once; a
                // negative one becomes 0.
                s32 x = s32(u32(sc[i]) * a[i]) - s32(u32(dc[i]) * b[i]);
                sc[i] = u16(x <= 0 ? 0 : Div255(u32(x)));
            }
            break;
        case GpuBlendOp::RevSubtract:
            for (int i = 0; i < n; ++i) {
                s32 x = s32(u32(dc[i]) * b[i]) - s32(u32(sc[i]) * a[i]);
                sc[i] = u16(x <= 0 ? 0 : Div255(u32(x)));
            }
            break;
        case GpuBlendOp::Min:
            // Minimum and maximum compare the plain values and ignore both factors.
            for (int i = 0; i < n; ++i) sc[i] = std::min(sc[i], dc[i]);
            break;
        case GpuBlendOp::Max:
            for (int i = 0; i < n; ++i) sc[i] = std::max(sc[i], dc[i]);
            break;
        default:
            // Freely chosen factors can sum to 2 * 255 * 255, beyond the range of Div255Small, so
            // this uses the full division and then the clamp.
            for (int i = 0; i < n; ++i) sc[i] = u16(Min255(Div255(u32(sc[i]) * a[i] + u32(dc[i]) * b[i])));
            break;
        }
    }
}

// ---- the common pass in one sweep ----
// One textured stage modulated by (or replacing) a constant colour, optionally
// blended source-alpha over a 32-bit target: the same arithmetic as the stage and
// blend phases above, done per pixel. tx holds the texels and receives the result.
struct FusedSetup {
    // The constant colour the texels are multiplied by. A channel group whose modulate flag is
    // false takes the texel alone, and x8 marks a target whose top byte is not alpha.
    u32 diffuse;
    bool colorModulate, alphaModulate, blend, x8;
};

inline u32 FusedPixel(const FusedSetup& f, u32 t, u32 d) {
    u32 s[4], out = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const u32 tc = (t >> (8 * ch)) & 255;
        const bool modulate = ch == 3 ? f.alphaModulate : f.colorModulate;
        s[ch] = modulate ? Mul8(tc, (f.diffuse >> (8 * ch)) & 255) : tc;
    }
    // A second loop, because blending needs the finished source alpha, which the first loop
    // computes last.
    for (int ch = 0; ch < 4; ++ch) {
        u32 v = s[ch];
        if (f.blend) {
            // A target without alpha counts as opaque, whatever its top byte holds.
            const u32 dc = ch == 3 && f.x8 ? 255 : (d >> (8 * ch)) & 255;
            v = Div255Small(v * s[3] + dc * (255u - s[3]));
        }
        out |= v << (8 * ch);
    }
    return f.x8 ? out | 0xFF000000u : out;
}

void FusedRun(const FusedSetup& f, u32* tx, const u32* dest, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c255 = _mm_set1_epi16(255);
    const __m128i d16 = _mm_unpacklo_epi8(_mm_set1_epi32(s32(f.diffuse)), zero);
    const s16 cm = f.colorModulate ? -1 : 0, am = f.alphaModulate ? -1 : 0;
    // Lanes 3 and 7 are the alphas of the two pixels. The mask picks the product where modulation
    // is on and the texel where it is off.
    const __m128i sel = _mm_set_epi16(am, cm, cm, cm, am, cm, cm, cm);
    const __m128i alpha = f.x8 ? _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0) : zero;
    const __m128i force = f.x8 ? _mm_set1_epi32(s32(0xFF000000u)) : zero;
    for (; i + 2 <= n; i += 2) {
        const __m128i t = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + i)), zero);
        __m128i m = _mm_add_epi16(_mm_mullo_epi16(t, d16), c128);
        // Mul8 in 16-bit lanes. The largest value on the way is 65025 + 128 + 254 = 65407, so
        // nothing overflows an unsigned lane.
        m = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8);
        __m128i v = _mm_or_si128(_mm_and_si128(sel, m), _mm_andnot_si128(sel, t));
        if (f.blend) {
            __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dest + i)), zero);
            d = _mm_or_si128(d, alpha);
            // Spreads each pixel's own alpha over its four lanes. It is taken from v, after
            // modulation, as the scalar version does.
            const __m128i w = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
            // The weights add up to 255, so the two products together stay within 65025 and the
            // lanes do not overflow.
            __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, w), _mm_mullo_epi16(d, _mm_sub_epi16(c255, w)));
            x = _mm_add_epi16(x, c128);
            v = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(tx + i), _mm_or_si128(_mm_packus_epi16(v, zero), force));
    }
#endif
    for (; i < n; ++i) tx[i] = FusedPixel(f, tx[i], dest[i]);
}

// ---- triangle set-up ----

const float* Iota() {
    // The offsets 0 to 63 as floats, built once on first use. Each pixel of a run multiplies its
    // offset by the slope rather than adding up steps, so errors do not pile up along the run.
    static const auto table = [] {
        struct T {
            float v[kRun];
        } t;
        for (int i = 0; i < kRun; ++i) t.v[i] = float(i);
        return t;
    }();
    return table.v;
}

// Working storage for one run. Only attributes on the current triangle's list are filled; the
// others still hold values from earlier runs, so nothing may read an attribute that begin did not
// list.
struct Run {
    float attr[kAttrCount][kRun];
    float z[kRun];                       // depth a pixel program wrote
    float du[kRun], dv[kRun], lum[kRun];  // a bump stage's offsets and luminance
    float w[kRun];
    u32 texels[kRun];
    u32 dest[kRun];
    Chan diffuse, specular, texture, current, temp, factor, constant, target;
    Chan scratch[6];
    u16 fog[kRun];
    u8 mask[kRun];
};

// Stages sampled pixel by pixel through the general sampler.
bool SlowStage(const PixelSetup& px, u32 s) {
    // These stages need more than two plain coordinates: a third component, a division, an offset
    // from the bump stage before them, or texels that are not plain colours.
    const StageSetup& st = px.stages[s];
    return st.sampler.cube || st.sampler.kind != TexelKind::Color || st.projectBy >= 0 || IsBump(st.colorOp) ||
           (s > 0 && IsBump(px.stages[s - 1].colorOp));
}

inline u16 UnitByte(float f) {
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    return u16(f * 255.0f + 0.5f);
}

// What the sampling callback needs, handed through the pixel program as an untyped pointer. lodRun
// holds values only for stages whose perPixel flag is set; the others use lod.
struct ProgramContext {
    const PixelSetup* px;
    float lod[kStages];
    // Under perspective each pixel of the run has its own level of detail.
    bool perPixel[kStages];
    float lodRun[kStages][kRun];
};

void ProgramSample(void* context, u32 stage, const float* const c[3], int n, float* const out[4]) {
    const auto* ctx = static_cast<const ProgramContext*>(context);
    // Keeps the index within eight stages.
    stage &= 7;
    const StageSetup& st = ctx->px->stages[stage];
    if (!st.hasTexture) {
        // A missing texture reads as opaque black in a pixel program, while the fixed stages read
        // opaque white.
        for (int k = 0; k < 4; ++k) std::fill(out[k], out[k] + n, k == 3 ? 1.0f : 0.0f);
        return;
    }
    const SamplerSetup& sm = st.sampler;
    if (sm.cube || sm.kind == TexelKind::Float) {
        for (int i = 0; i < n; ++i) {
            float f[4];
            // These kinds cannot use the run samplers, which return colour words, so each pixel
            // goes through the general sampler.
            SampleTexel4(sm, c[0][i], c[1][i], c[2][i], ctx->perPixel[stage] ? ctx->lodRun[stage][i] : ctx->lod[stage], f);
            for (int k = 0; k < 4; ++k) out[k][i] = f[k];
        }
        return;
    }
    // The common case: colour texels, as the fixed stages sample them. Signed
    // texels filter as the same words do; only their reading differs.
    u32 texels[kRun];
    if (ctx->perPixel[stage])
        SampleRunLod(sm, c[0], c[1], ctx->lodRun[stage], texels, n);
    else
        SampleRunConstant(sm, c[0], c[1], ctx->lod[stage], texels, n);
    const float k = 1.0f / 255.0f;
    for (int i = 0; i < n; ++i) {
        const u32 t = texels[i];
        out[0][i] = float((t >> 16) & 255) * k;
        out[1][i] = float((t >> 8) & 255) * k;
        out[2][i] = float(t & 255) * k;
        out[3][i] = float(t >> 24) * k;
    }
    if (sm.kind == TexelKind::Signed) {
        // Overwrites red and green with their signed reading; blue and alpha keep the values from
        // the loop above.
        for (int i = 0; i < n; ++i) {
            const u32 t = texels[i];
            out[0][i] = SignedUnit((t >> 16) & 255);
            out[1][i] = SignedUnit((t >> 8) & 255);
        }
    }
}

}  // namespace

void Rasteriser::begin(const TargetSetup& target, const PixelSetup& pixel) {
    // Only the addresses are kept, so both set-ups have to stay alive and unchanged until the last
    // triangle is drawn.
    target_ = &target;
    pixel_ = &pixel;
    needSpecular_ = pixel.specular;
    for (u32 s = 0; s < pixel.stageCount; ++s)
        if (ReadsArg(pixel.stages[s], GpuTa::Specular)) needSpecular_ = true;
    // Fog comes from the vertices only when no table mode is set; otherwise triangle computes it
    // from depth and needs no attribute.
    needFog_ = pixel.fog && pixel.fogTableMode == GpuFogMode::None;
    bool texSet[8] = {}, fullSet[8] = {};
    bool needDiffuse = true;
    if (const PixelProgram* program = pixel.program) {
        // Only what the program reads: its colours, and of the sets only tex reads
        // from a plain 2-D texture, u and v.
        needDiffuse = program->colorsRead & 1;
        // Replaces the answer worked out above, because stage arguments play no part when a
        // program runs.
        needSpecular_ = program->colorsRead & 2;
        for (u32 t = 0; t < kPsTextures; ++t) {
            const SamplerSetup& sm = pixel.stages[t].sampler;
            texSet[t] = (program->coordSets >> t) & 1;
            // Projection reads one of the later components, and the general sampler takes three,
            // so these sets are interpolated whole.
            fullSet[t] = ((program->coordSetsWhole >> t) & 1) || pixel.stages[t].projectBy >= 0 || sm.cube ||
                         sm.kind == TexelKind::Float;
        }
    }
    for (u32 s = 0; s < pixel.stageCount && !pixel.program; ++s) {
        const StageSetup& st = pixel.stages[s];
        if (st.hasTexture && ReadsTexture(st)) {
            // Stages can share a coordinate set. The flags are only ever set, so one stage that
            // needs all four components is enough.
            texSet[st.texCoord & 7] = true;
            if (SlowStage(pixel, s)) fullSet[st.texCoord & 7] = true;
        }
    }
    // Builds the list that triangle uses for plane set-up and interpolation. Anything left off it
    // has no plane and no values.
    activeCount_ = 0;
    if (needDiffuse)
        for (int k = 0; k < 4; ++k) active_[activeCount_++] = kAttrDiffuse + k;
    if (needSpecular_)
        for (int k = 0; k < 4; ++k) active_[activeCount_++] = kAttrSpecular + k;
    // Each set owns four consecutive slots; a plain 2-D set uses the first two.
    for (int t = 0; t < 8; ++t)
        if (texSet[t])
            for (int k = 0; k < (fullSet[t] ? 4 : 2); ++k) active_[activeCount_++] = kAttrTex + 4 * t + k;
    if (needFog_) active_[activeCount_++] = kAttrFog;
}

// Draws one triangle with the state begin stored. Orientation is tested only when cull is true.
// Vertices that are not finite, lie beyond the guard band or form no area draw nothing.
KV_GPU_CLONES
void Rasteriser::triangle(const RasterVertex& in0, const RasterVertex& in1, const RasterVertex& in2, bool cull) {
    const TargetSetup& tg = *target_;
    const PixelSetup& px = *pixel_;
    const RasterVertex* v[3] = {&in0, &in1, &in2};
    for (auto* p : v) {
        // Positions beyond the guard band would overflow the edge arithmetic.
        if (!(std::fabs(p->x) < 32000.0f && std::fabs(p->y) < 32000.0f)) return;
    }
    s64 X[3], Y[3];
    // Coverage is decided on whole sub-pixel units, so edge tests are exact. Below 32000 pixels a
    // coordinate stays under 8192000 units, and the products of differences fit easily in 64 bits.
    for (int i = 0; i < 3; ++i) {
        X[i] = s64(std::lrint(v[i]->x * kSubScale));
        Y[i] = s64(std::lrint(v[i]->y * kSubScale));
    }
    // Twice the signed area in sub-pixel units. Leaving on 0 also keeps the plane equations below
    // from dividing by zero, since det is the same quantity in pixels.
    s64 area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    // Clockwise on screen (y down) is a positive area.
    if (cull && px.cullMode == GpuCull::CounterClockwise && area < 0) return;
    if (cull && px.cullMode == GpuCull::Clockwise && area > 0) return;
    const RasterVertex* provoking = v[0];
    if (area < 0) {
        // Exchanging the last two vertices makes the area positive, so one inside test serves both
        // orientations. Vertex 0 stays put, and with it the origin of the planes and the
        // flat-shading colour.
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }

    // Rows covered.
    s64 yMin = std::min({Y[0], Y[1], Y[2]}), yMax = std::max({Y[0], Y[1], Y[2]});
    // Rows are sampled at whole coordinates: a triangle from 2.25 to 5.75 covers rows 3 to 5. The
    // upper clip limit is exclusive.
    s32 row0 = s32(std::max<s64>(CeilDiv(yMin, 1 << kSubBits), tg.clipY0));
    s32 row1 = s32(std::min<s64>(FloorDiv(yMax, 1 << kSubBits), tg.clipY1 - 1));
    if (row0 > row1) return;
    // A triangle outside this rasteriser's bands needs no set-up.
    if (bandCount_ > 1) {
        // Rows are dealt out in bands of 1 << kBandShift, and band b belongs to the rasteriser
        // whose index is b % bandCount_.
        const u32 b0 = u32(row0) >> kBandShift, b1 = u32(row1) >> kBandShift;
        // A triangle that touches at least bandCount_ consecutive bands is bound to touch one of
        // this rasteriser's, so only shorter ones are searched.
        if (b1 - b0 + 1 < bandCount_) {
            bool mine = false;
            for (u32 b = b0; b <= b1 && !mine; ++b) mine = b % bandCount_ == bandIndex_;
            if (!mine) return;
        }
    }

    // Edge functions with the top-left rule: pixels on a top or left edge are in.
    s64 edgeDx[3], edgeDy[3], edgeBias[3];
    for (int i = 0; i < 3; ++i) {
        int n = (i + 1) % 3;
        edgeDx[i] = X[n] - X[i];
        edgeDy[i] = Y[n] - Y[i];
        // With a positive area and y pointing down, left edges run upward and top edges run to the
        // right.
        bool topLeft = edgeDy[i] < 0 || (edgeDy[i] == 0 && edgeDx[i] > 0);
        // A pixel is inside when the edge value reaches this number, so a pixel exactly on another
        // kind of edge fails. Two triangles sharing an edge run along it in opposite directions,
        // so exactly one of them draws its pixels.
        edgeBias[i] = topLeft ? 0 : 1;
    }

    // Attribute planes, from the snapped positions.
    const double fx0 = double(X[0]) / kSubScale, fy0 = double(Y[0]) / kSubScale;
    const double ex1 = double(X[1] - X[0]) / kSubScale, ey1 = double(Y[1] - Y[0]) / kSubScale;
    const double ex2 = double(X[2] - X[0]) / kSubScale, ey2 = double(Y[2] - Y[0]) / kSubScale;
    const double det = ex1 * ey2 - ex2 * ey1;
    // Solves for the slopes from the differences to vertex 0, whose value is the base. For
    // vertices (0,0), (4,0), (0,4) with values 0, 8, 0, det is 16, dx is 8 * 4 / 16 = 2 and dy is
    // 0.
    auto plane = [&](double a0, double a1, double a2) {
        Plane p;
        double d1 = a1 - a0, d2 = a2 - a0;
        p.base = float(a0);
        p.dx = float((d1 * ey2 - d2 * ey1) / det);
        p.dy = float((d2 * ex1 - d1 * ex2) / det);
        return p;
    };
    // With equal reciprocals in all three vertices the attributes are linear on screen, and the
    // division per pixel can be left out.
    const bool perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    Plane attr[kAttrCount];
    for (int k = 0; k < activeCount_; ++k) {
        int a = active_[k];
        // Flat shading gives the colours of the first vertex to the whole triangle.
        const bool flat = px.flatShade && a < kAttrTex;
        double value[3];
        // Fog and texture coordinates are interpolated even under flat shading; only the colour
        // slots take the first vertex's value.
        for (int i = 0; i < 3; ++i) value[i] = flat ? provoking->attr[a] : v[i]->attr[a];
        if (perspective) {
            // An attribute times rhw is linear on screen, the attribute itself is not. The run
            // loop divides by the interpolated rhw to get it back.
            attr[a] = plane(value[0] * v[0]->rhw, value[1] * v[1]->rhw, value[2] * v[2]->rhw);
        } else {
            attr[a] = plane(value[0], value[1], value[2]);
        }
    }
    Plane q = plane(v[0]->rhw, v[1]->rhw, v[2]->rhw);
    Plane z = plane(v[0]->z, v[1]->z, v[2]->z);
    float bias = px.depthBias;
    // The steeper the depth plane, the larger the offset; the greater of the two slopes counts.
    if (px.slopeScaleDepthBias != 0.0f) bias += px.slopeScaleDepthBias * std::max(std::fabs(z.dx), std::fabs(z.dy));

    // Constant level of detail per stage when attributes are affine.
    float stageLod[kStages];
    bool stageUsesTex[kStages];
    for (u32 s = 0; s < px.stageCount; ++s) {
        const StageSetup& st = px.stages[s];
        // Remembers whether sampling is needed at all, which takes both a bound texture and a
        // stage that reads it.
        stageUsesTex[s] = st.hasTexture && ReadsTexture(st);
        stageLod[s] = 0.0f;
        if (stageUsesTex[s]) {
            const Plane& pu = attr[kAttrTex + 4 * (st.texCoord & 7)];
            const Plane& pv = attr[kAttrTex + 4 * (st.texCoord & 7) + 1];
            float w = float(st.sampler.levels[0].width), h = float(st.sampler.levels[0].height);
            stageLod[s] = LodOf(pu.dx * w, pv.dx * h, pu.dy * w, pv.dy * h) + st.sampler.lodBias;
        }
    }
    const PixelProgram* program = px.program;
    static_assert(kRun == kPsSpan, "a run of the rasteriser is a run of the pixel program");
    static thread_local ProgramContext programCtx;
    // The context outlives the triangle because it is thread-local, so its pointer, levels and
    // flags are all set anew here.
    programCtx.px = &px;
    PixelInputs programIn{};
    if (program) {
        for (u32 s = 0; s < kPsTextures; ++s) {
            const StageSetup& st = px.stages[s];
            programCtx.lod[s] = 0.0f;
            // One level with one filter looks the same at every level of detail.
            programCtx.perPixel[s] = perspective && st.hasTexture && ((program->coordSets >> s) & 1) &&
                                     (st.sampler.levelCount > 1 || st.sampler.minFilter != st.sampler.magFilter);
            if (st.hasTexture && ((program->coordSets >> s) & 1)) {
                const Plane& pu = attr[kAttrTex + 4 * s];
                const Plane& pv = attr[kAttrTex + 4 * s + 1];
                float w = float(st.sampler.levels[0].width), h = float(st.sampler.levels[0].height);
                programCtx.lod[s] = LodOf(pu.dx * w, pv.dx * h, pu.dy * w, pv.dy * h) + st.sampler.lodBias;
            }
            // Program stages still take projection, bump matrix and luminance from the stage
            // set-up.
            programIn.project[s] = st.projectBy;
            std::memcpy(programIn.bumpMat[s], st.bumpMat, sizeof st.bumpMat);
            programIn.lumScale[s] = st.lumScale;
            programIn.lumOffset[s] = st.lumOffset;
        }
        programIn.sample = &ProgramSample;
        programIn.context = &programCtx;
    }
    bool perPixelLod[kStages] = {};
    bool slow[kStages] = {};
    for (u32 s = 0; s < px.stageCount && !program; ++s) slow[s] = SlowStage(px, s);
    if (perspective) {
        for (u32 s = 0; s < px.stageCount; ++s) {
            const SamplerSetup& sm = px.stages[s].sampler;
            // A level per pixel is computed only where it can change the result: with several
            // levels, or with different filters on either side of level 0.
            perPixelLod[s] = stageUsesTex[s] && (sm.levelCount > 1 || sm.minFilter != sm.magFilter);
        }
    }

    // Colours that do not change across the triangle are filled, not interpolated.
    auto constantColor = [&](int slot, bool& constant) -> u32 {
        const RasterVertex* a = px.flatShade ? provoking : v[0];
        // Flat shading is constant by definition. Otherwise the vertices have to match exactly in
        // all four components, as a small difference still calls for interpolation.
        constant = px.flatShade;
        if (!constant) {
            constant = true;
            for (int k = 0; k < 4; ++k)
                if (v[0]->attr[slot + k] != v[1]->attr[slot + k] || v[0]->attr[slot + k] != v[2]->attr[slot + k])
                    constant = false;
        }
        if (!constant) return 0;
        float f[4];
        u16 b[4];
        for (int k = 0; k < 4; ++k) f[k] = a->attr[slot + k];
        ToBytes(f, b, 4);
        // The floats are ordered red, green, blue, alpha, and Pack takes alpha first.
        return Pack(b[3], b[0], b[1], b[2]);
    };
    bool constDiffuse = false, constSpecular = false;
    const u32 diffuseColor = constantColor(kAttrDiffuse, constDiffuse);
    const u32 specularColor = needSpecular_ ? constantColor(kAttrSpecular, constSpecular) : 0;
    s32 runActive[kAttrCount];
    int runCount = 0;
    for (int k = 0; k < activeCount_; ++k) {
        const int a = active_[k];
        // A pixel program reads the colours as values, so it gets them all.
        const bool filled = !px.program && ((a >= kAttrDiffuse && a < kAttrDiffuse + 4 && constDiffuse) ||
                                            (a >= kAttrSpecular && a < kAttrSpecular + 4 && constSpecular));
        // Planes exist for the skipped colours too; they are just not evaluated per pixel.
        if (!filled) runActive[runCount++] = a;
    }
    // The common pass of the interface gets the one-sweep path.
    FusedSetup fused{diffuseColor, false, false, px.blend, tg.format == GpuFormat::X8R8G8B8};
    bool useFused = false;
    // The short path writes whole words from one texture and one constant colour. Anything it does
    // not model rules it out: a program, more stages, varying diffuse, specular, fog, alpha test,
    // a partial write mask, other targets or other blends.
    if (!px.program && px.stageCount == 1 && constDiffuse && !px.specular && !px.fog && !px.alphaTest &&
        (tg.format == GpuFormat::A8R8G8B8 || tg.format == GpuFormat::X8R8G8B8) && (px.colorWriteMask & 15) == 15 &&
        (!px.blend || (px.srcBlend == GpuBlend::SrcAlpha && px.dstBlend == GpuBlend::InvSrcAlpha &&
                       px.blendOp == GpuBlendOp::Add))) {
        const StageSetup& st = px.stages[0];
        auto modulates = [](u32 op, const u32* args) {
            // Compares whole arguments, so one with a complement or replicate modifier does not
            // match and takes the general path.
            return op == GpuTop::Modulate && ((args[1] == GpuTa::Texture && args[2] == GpuTa::Diffuse) ||
                                              (args[1] == GpuTa::Diffuse && args[2] == GpuTa::Texture));
        };
        auto selects = [](u32 op, const u32* args) { return op == GpuTop::SelectArg1 && args[1] == GpuTa::Texture; };
        fused.colorModulate = modulates(st.colorOp, st.colorArg);
        fused.alphaModulate = modulates(st.alphaOp, st.alphaArg);
        useFused = st.hasTexture && !SlowStage(px, 0) && st.resultArg == GpuTa::Current &&
                   (fused.colorModulate || selects(st.colorOp, st.colorArg)) &&
                   (fused.alphaModulate || selects(st.alphaOp, st.alphaArg));
    }

    bool usesTemp = false, usesFactor = false, stageReadsTex[kStages] = {}, stageReadsConstant[kStages] = {};
    for (u32 s = 0; s < px.stageCount; ++s) {
        const StageSetup& st = px.stages[s];
        // Noted once per triangle so that the run loop fills these arrays only when some stage
        // reads or writes them.
        usesTemp |= st.resultArg == GpuTa::Temp || ReadsArg(st, GpuTa::Temp);
        usesFactor |= ReadsArg(st, GpuTa::TFactor) || st.colorOp == GpuTop::BlendFactorAlpha ||
                      st.alphaOp == GpuTop::BlendFactorAlpha;
        stageReadsTex[s] = ReadsTexture(st);
        stageReadsConstant[s] = ReadsArg(st, GpuTa::Constant);
    }

    const bool programDepth = program && program->writesDepth;
    // Depth can be tested before shading only if nothing later discards the pixel or changes its
    // depth. The pass also writes depth and stencil, which a pixel discarded afterwards must not
    // have done.
    const bool earlyDepth = !px.alphaTest && !(program && (program->kills || program->writesDepth));
    const bool hasDepth = tg.depth != nullptr && (px.depthTest || px.depthWrite || px.stencil);
    const bool x8 = tg.format == GpuFormat::X8R8G8B8;
    const bool direct32 = tg.format == GpuFormat::A8R8G8B8 || x8;
    // A 16-bit depth uses the low half of its word. A 24-bit one uses the upper bits and leaves
    // the low byte to stencil, hence the shift of 8.
    const u32 depthMax = tg.depthBits == 16 ? 0xFFFFu : 0xFFFFFFu;
    const u32 depthShift = tg.depthBits == 16 ? 0 : 8;
    const u32 keepMask = [&] {
        u32 m = 0;
        // Collects the target bits to preserve. Mask bit 0 is red, so a write mask of 7 keeps
        // 0xFF000000, the old alpha.
        if (!(px.colorWriteMask & 1)) m |= 0x00FF0000;
        if (!(px.colorWriteMask & 2)) m |= 0x0000FF00;
        if (!(px.colorWriteMask & 4)) m |= 0x000000FF;
        if (!(px.colorWriteMask & 8)) m |= 0xFF000000;
        return m;
    }();
    const u32 forceAlpha = x8 ? 0xFF000000u : 0;
    // The entry is used without a null test, so the target's format has to be one FormatFind
    // knows.
    const u32 bpp = FormatFind(tg.format)->bitsPerPixel / 8;
    const bool dither = px.dither && FormatIsDithered(tg.format);
    const float* iota = Iota();

    static thread_local Run run;
    Run& r = run;

    for (s32 y = row0; y <= row1; ++y) {
        if (bandCount_ > 1 && (u32(y) >> kBandShift) % bandCount_ != bandIndex_) {
            // Sets the low bits to reach the last row of this foreign band; the loop's increment
            // then lands on the first row of the next.
            y |= (1 << kBandShift) - 1;  // on to the next band
            continue;
        }
        const s64 Yp = s64(y) << kSubBits;
        s64 xl = tg.clipX0, xr = tg.clipX1 - 1;
        for (int i = 0; i < 3; ++i) {
            // c is the edge value at column 0, and the value falls by step for each column.
            // Solving for the column where it meets the bias gives the covered span directly,
            // without testing pixels.
            s64 c = edgeDx[i] * (Yp - Y[i]) + edgeDy[i] * X[i];
            s64 step = edgeDy[i] << kSubBits;
            if (edgeDy[i] < 0) {
                // With edgeDy at -512 the step is -131072; if c is -300000 and the bias 0, the
                // first column inside is 300000 / 131072 rounded up, 3.
                xl = std::max(xl, CeilDiv(edgeBias[i] - c, -step));
            } else if (edgeDy[i] > 0) {
                xr = std::min(xr, FloorDiv(c - edgeBias[i], step));
            } else if (c < edgeBias[i]) {
                // A horizontal edge accepts or rejects the whole row. Later edges only raise xl
                // and lower xr, so the span stays empty.
                xl = 1;
                xr = 0;
            }
        }
        const float dyRow = float(double(y) - fy0);
        for (s64 xs = xl; xs <= xr; xs += kRun) {
            // The last run of a row may be shorter, and a row is cut into runs from its own left
            // end.
            const int n = int(std::min<s64>(kRun, xr - xs + 1));
            const float dxRun = float(double(xs) - fx0);
            bool anyKilled = false;

            // Depth first when nothing later can discard the pixel.
            u32* depthRow = hasDepth ? tg.depth + size_t(y) * tg.depthPitch + xs : nullptr;
            auto depthPass = [&] {
                // Depth at the run's first pixel, with the bias included. The pass reads and
                // updates the mask: pixels already rejected are left alone, and newly rejected
                // ones are cleared.
                float zb = z.base + z.dx * dxRun + z.dy * dyRow + bias;
                int i = 0;
#if defined(__SSE2__)
                // The common test four pixels at a time: a 24-bit depth from the
                // plane, less or less-or-equal, no stencil.
                if (!px.stencil && !programDepth && depthShift == 8 &&
                    (!px.depthTest || px.depthFunc == GpuCmp::Less || px.depthFunc == GpuCmp::LessEqual)) {
                    const __m128 vzb = _mm_set1_ps(zb), vdx = _mm_set1_ps(z.dx), zero = _mm_setzero_ps(),
                                 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(float(depthMax)),
                                 half = _mm_set1_ps(0.5f);
                    const __m128i top = _mm_set1_epi32(s32(depthMax)), low = _mm_set1_epi32(0xFF),
                                  none = _mm_setzero_si128();
                    const bool less = px.depthFunc == GpuCmp::Less;
                    for (; i + 4 <= n; i += 4) {
                        // max and min put NaN to 0, as the one-pixel clamp does.
                        __m128 zf = _mm_add_ps(vzb, _mm_mul_ps(vdx, _mm_loadu_ps(iota + i)));
                        zf = _mm_min_ps(_mm_max_ps(zf, zero), one);
                        __m128i zi = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(zf, scale), half));
                        // At full depth 16777215 plus one half has no exact float and rounds to
                        // 16777216, one past the top, so the value is cut back.
                        const __m128i over = _mm_cmpgt_epi32(zi, top);
                        zi = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, zi));
                        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthRow + i));
                        const __m128i old = _mm_srli_epi32(stored, 8);
                        // All bits set, which passes every lane when the test is off and also
                        // serves to negate the comparison below. Signed comparison is enough
                        // because 24-bit depths are never negative.
                        __m128i pass = _mm_cmpeq_epi32(none, none);
                        if (px.depthTest)
                            pass = less ? _mm_cmplt_epi32(zi, old)
                                        : _mm_xor_si128(_mm_cmpgt_epi32(zi, old), pass);
                        u32 lanes;
                        // Widens four mask bytes to four lanes, so that pixels rejected earlier
                        // neither write depth nor count as newly killed.
                        std::memcpy(&lanes, r.mask + i, 4);
                        __m128i live = _mm_cvtsi32_si128(s32(lanes));
                        live = _mm_unpacklo_epi16(_mm_unpacklo_epi8(live, none), none);
                        const __m128i dead = _mm_cmpeq_epi32(live, none);
                        const int had = ~_mm_movemask_ps(_mm_castsi128_ps(dead)) & 15;
                        live = _mm_andnot_si128(dead, pass);
                        if (px.depthWrite) {
                            // The new depth goes above the stored low byte, which keeps stencil
                            // bits intact while stencil is off.
                            const __m128i next = _mm_or_si128(_mm_slli_epi32(zi, 8), _mm_and_si128(stored, low));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(depthRow + i),
                                             _mm_or_si128(_mm_and_si128(live, next), _mm_andnot_si128(live, stored)));
                        }
                        const int kept = _mm_movemask_ps(_mm_castsi128_ps(live));
                        // Only pixels that were alive on entry and failed here count.
                        anyKilled |= (had & ~kept) != 0;
                        // Bit k of kept to byte k of the mask.
                        const u32 bytes = u32(kept & 1) | (u32(kept & 2) << 7) | (u32(kept & 4) << 14) |
                                          (u32(kept & 8) << 21);
                        std::memcpy(r.mask + i, &bytes, 4);
                    }
                }
#endif
                for (; i < n; ++i) {
                    if (!r.mask[i]) continue;
                    // A depth written by the program is taken as it is, without the plane or the
                    // bias.
                    float zf = programDepth ? r.z[i] : zb + z.dx * iota[i];
                    zf = zf > 0.0f ? (zf < 1.0f ? zf : 1.0f) : 0.0f;
                    u32 zi = std::min(u32(zf * float(depthMax) + 0.5f), depthMax);  // 1.0 rounds past the top
                    u32 stored = depthRow[i];
                    u32 old = (stored >> depthShift) & depthMax;
                    if (px.stencil) {
                        const u32 sv = stored & 0xFF;
                        u32 op;
                        bool pass = Compare(px.stencilFunc, px.stencilRef & px.stencilMask, sv & px.stencilMask);
                        bool depthOk = pass && (!px.depthTest || Compare(px.depthFunc, zi, old));
                        // Three outcomes choose the stencil operation: stencil failed, stencil
                        // passed but depth failed, or both passed.
                        op = !pass ? px.stencilFail : !depthOk ? px.stencilDepthFail : px.stencilPass;
                        const u32 nv = StencilStep(op, sv, px.stencilRef & 0xFF);
                        // Only bits in the write mask change: an old value of 0xF0, a new one of
                        // 0x0F and a mask of 0x3C give 0x0C | 0xC0 = 0xCC.
                        stored = (stored & ~0xFFu) | ((nv & px.stencilWriteMask) | (sv & ~px.stencilWriteMask & 0xFF));
                        if (!depthOk) {
                            // A rejected pixel still stores its stencil result, while its depth
                            // stays as it was.
                            depthRow[i] = stored;
                            r.mask[i] = 0;
                            anyKilled = true;
                            continue;
                        }
                        depthRow[i] = px.depthWrite ? (zi << 8) | (stored & 0xFF) : stored;
                        continue;
                    }
                    if (px.depthTest && !Compare(px.depthFunc, zi, old)) {
                        r.mask[i] = 0;
                        anyKilled = true;
                        continue;
                    }
                    // Either layout keeps the part of the word that is not depth: the low byte for
                    // 24 bits, the upper half for 16.
                    if (px.depthWrite)
                        depthRow[i] = depthShift ? (zi << 8) | (stored & 0xFF) : (stored & 0xFFFF0000u) | zi;
                }
            };
            // Each run starts with all its pixels alive.
            std::memset(r.mask, 1, size_t(n));
            if (hasDepth && earlyDepth) {
                depthPass();
                // When depth rejects the whole run, sampling and shading are skipped.
                if (anyKilled && std::find(r.mask, r.mask + n, 1) == r.mask + n) continue;
            }

            // Attributes (colours that are constant over the triangle are filled instead).
            for (int k = 0; k < runCount; ++k) {
                int a = runActive[k];
                const Plane& p = attr[a];
                // The row and the run's start go into the base once, leaving one multiplication
                // and one addition per pixel.
                float base = p.base + p.dx * dxRun + p.dy * dyRow;
                float* out = r.attr[a];
                for (int i = 0; i < n; ++i) out[i] = base + p.dx * iota[i];
            }
            if (perspective) {
                float base = q.base + q.dx * dxRun + q.dy * dyRow;
                // The reciprocal of the interpolated rhw. Multiplying by it undoes the rhw factor
                // built into the planes.
                for (int i = 0; i < n; ++i) r.w[i] = 1.0f / (base + q.dx * iota[i]);
                for (int k = 0; k < runCount; ++k) {
                    float* out = r.attr[runActive[k]];
                    for (int i = 0; i < n; ++i) out[i] *= r.w[i];
                }
            }
            // Samples a stage through the ordinary samplers into r.texels.
            auto sampleStage = [&](u32 s) {
                const StageSetup& st = px.stages[s];
                const float* u = r.attr[kAttrTex + 4 * (st.texCoord & 7)];
                const float* vv = r.attr[kAttrTex + 4 * (st.texCoord & 7) + 1];
                if (perPixelLod[s]) {
                    const Plane& pu = attr[kAttrTex + 4 * (st.texCoord & 7)];
                    const Plane& pv = attr[kAttrTex + 4 * (st.texCoord & 7) + 1];
                    float lod[kRun];
                    // The planes are passed rather than the interpolated values, because levels
                    // are taken at quad centres that may lie outside the run.
                    LodRun(pu, pv, q, s32(xs), y, fx0, fy0, float(st.sampler.levels[0].width),
                           float(st.sampler.levels[0].height), st.sampler.lodBias, lod, n);
                    SampleRunLod(st.sampler, u, vv, lod, r.texels, n);
                } else {
                    SampleRunConstant(st.sampler, u, vv, stageLod[s], r.texels, n);
                }
            };
            if (useFused) {
                sampleStage(0);
                u32* dest = reinterpret_cast<u32*>(tg.bits + size_t(y) * tg.pitch + size_t(xs) * 4);
                // Texels go in and finished pixels come out of the same array; the target is only
                // read here.
                FusedRun(fused, r.texels, dest, n);
                if (anyKilled) {
                    for (int i = 0; i < n; ++i)
                        if (r.mask[i]) {
                            // Only surviving pixels are written, and pixels_ counts exactly those.
                            dest[i] = r.texels[i];
                            ++pixels_;
                        }
                } else {
                    std::memcpy(dest, r.texels, sizeof(u32) * size_t(n));
                    pixels_ += u64(n);
                }
                continue;
            }
            auto colors = [&](int slot, bool constant, u32 value, Chan& out) {
                if (constant) {
                    Fill(out, value, n);
                    return;
                }
                // Attributes are stored red first and channel arrays blue first, so the outer two
                // change places.
                ToBytes(r.attr[slot + 2], out.c[0], n);
                ToBytes(r.attr[slot + 1], out.c[1], n);
                ToBytes(r.attr[slot + 0], out.c[2], n);
                ToBytes(r.attr[slot + 3], out.c[3], n);
            };
            if (!program) {
                colors(kAttrDiffuse, constDiffuse, diffuseColor, r.diffuse);
                if (needSpecular_) colors(kAttrSpecular, constSpecular, specularColor, r.specular);
            }

            if (program) {
                programIn.n = n;
                // All pointers are handed over, but only the inputs begin listed hold this run's
                // values. It listed them from the program's own read masks, so the program should
                // touch no others.
                for (int k = 0; k < 4; ++k) {
                    programIn.color[0][k] = r.attr[kAttrDiffuse + k];
                    programIn.color[1][k] = r.attr[kAttrSpecular + k];
                    for (u32 t = 0; t < kPsTextures; ++t) programIn.coord[t][k] = r.attr[kAttrTex + 4 * t + k];
                }
                // Under perspective each pixel has its own rate of change.
                for (u32 t = 0; t < kPsTextures; ++t) {
                    if (!programCtx.perPixel[t]) continue;
                    const StageSetup& st = px.stages[t];
                    const Plane& pu = attr[kAttrTex + 4 * t];
                    const Plane& pv = attr[kAttrTex + 4 * t + 1];
                    LodRun(pu, pv, q, s32(xs), y, fx0, fy0, float(st.sampler.levels[0].width),
                           float(st.sampler.levels[0].height), st.sampler.lodBias, programCtx.lodRun[t], n);
                }
                static thread_local PixelResult res;
                PixelProgramRun(*program, px.programConst, programIn, res);
                ToBytes(res.color[0], r.current.c[2], n);
                ToBytes(res.color[1], r.current.c[1], n);
                ToBytes(res.color[2], r.current.c[0], n);
                ToBytes(res.color[3], r.current.c[3], n);
                if (programDepth) std::copy(res.depth, res.depth + n, r.z);
                // Discards add to the mask; with depth tested late they also keep these pixels out
                // of the depth buffer.
                if (program->kills)
                    for (int i = 0; i < n; ++i)
                        if (r.mask[i] && res.killed[i]) {
                            r.mask[i] = 0;
                            anyKilled = true;
                        }
            }

            // Texture stages.
            if (!program) Copy(r.diffuse, r.current, n);
            // The temporary starts at 0 in each run, so a stage that reads it before any write
            // does not see the previous run's values.
            if (usesTemp) Fill(r.temp, 0, n);
            if (usesFactor) Fill(r.factor, px.textureFactor, n);
            for (u32 s = 0; s < px.stageCount && !program; ++s) {
                const StageSetup& st = px.stages[s];
                if (stageUsesTex[s] && slow[s]) {
                    const int base = kAttrTex + 4 * (st.texCoord & 7);
                    const bool bumped = s > 0 && IsBump(px.stages[s - 1].colorOp);
                    const StageSetup* bump = bumped ? &px.stages[s - 1] : nullptr;
                    for (int i = 0; i < n; ++i) {
                        float c[3] = {r.attr[base][i], r.attr[base + 1][i], r.attr[base + 2][i]};
                        float lod = stageLod[s];
                        if (st.projectBy >= 0) {
                            const float q = r.attr[base + st.projectBy][i];
                            // Dividing the coordinates by q also divides their rates, so the level
                            // of detail falls by the logarithm: a q of 4 takes off 2. Zero and
                            // infinite values leave it alone.
                            for (float& f : c) f = f / q;
                            const float aq = std::fabs(q);
                            if (aq > 0.0f && aq < INFINITY) lod -= std::log2(aq);
                        }
                        if (bump) {
                            const float u0 = c[0];
                            // The offsets were sampled by the stage before, and its matrix turns
                            // them into a shift of this stage's coordinates. This happens after
                            // projection, so the shift is not divided.
                            c[0] = u0 + bump->bumpMat[0] * r.du[i] + bump->bumpMat[2] * r.dv[i];
                            c[1] = c[1] + bump->bumpMat[1] * r.du[i] + bump->bumpMat[3] * r.dv[i];
                        }
                        float f[4];
                        SampleTexel4(st.sampler, c[0], c[1], c[2], lod, f);
                        if (bump && bump->colorOp == GpuTop::BumpEnvMapLuminance)
                            for (int k = 0; k < 3; ++k) f[k] *= r.lum[i];
                        // Keeps this stage's own sample as offsets and luminance for the next
                        // stage, with luminance limited to 0 to 1. They are stored after the
                        // previous stage's offsets for this pixel have been used.
                        if (IsBump(st.colorOp)) {
                            r.du[i] = f[0];
                            r.dv[i] = f[1];
                            const float l = f[2] * st.lumScale + st.lumOffset;
                            r.lum[i] = l > 0.0f ? (l < 1.0f ? l : 1.0f) : 0.0f;
                        }
                        u32 bytes[4];
                        for (int k = 0; k < 4; ++k) {
                            const bool signedChannel = st.sampler.kind == TexelKind::Signed && k < 2;
                            // Signed channels return to bytes offset by 128, so -1, 0 and 1 become
                            // 1, 128 and 255. Going through UnitByte would cut off the negative
                            // half.
                            bytes[k] = signedChannel ? u32(std::clamp(std::lrint(f[k] * 127.0f) + 128, 0L, 255L))
                                                     : UnitByte(f[k]);
                        }
                        r.texels[i] = Pack(bytes[3], bytes[0], bytes[1], bytes[2]);
                    }
                    Unpack(r.texels, r.texture, n);
                } else if (stageUsesTex[s]) {
                    sampleStage(s);
                    Unpack(r.texels, r.texture, n);
                } else if (stageReadsTex[s]) {
                    Fill(r.texture, 0xFFFFFFFF, n);  // no texture reads as opaque white
                }
                if (stageReadsConstant[s]) Fill(r.constant, st.constant, n);
                StageInputs in{&r.diffuse, &r.specular, &r.texture, &r.current, &r.temp, &r.factor, &r.constant};
                // A stage that writes to the temporary leaves the current colour as it was for the
                // stages that follow.
                RunStage(st, in, st.resultArg == GpuTa::Temp ? &r.temp : &r.current, r.scratch, n);
            }
            Chan& color = r.current;

            // Added after the last stage to the three colours only; alpha is not touched.
            if (px.specular && !program) {
                for (int ch = 0; ch < 3; ++ch) {
                    u16* c = color.c[ch];
                    const u16* sp = r.specular.c[ch];
                    for (int i = 0; i < n; ++i) c[i] = u16(Min255(u32(c[i]) + sp[i]));
                }
            }

            if (px.fog) {
                if (px.fogTableMode == GpuFogMode::None) {
                    ToBytes(r.attr[kAttrFog], r.fog, n);
                } else {
                    float f[kRun];
                    for (int i = 0; i < n; ++i) {
                        // Table fog uses the plane's depth without the bias, so a depth offset
                        // does not change the fog.
                        float zf = z.base + z.dx * (dxRun + iota[i]) + z.dy * dyRow;
                        if (px.fogTableMode == GpuFogMode::Linear)
                            f[i] = (px.fogEnd - zf) / (px.fogEnd - px.fogStart);
                        else if (px.fogTableMode == GpuFogMode::Exp)
                            f[i] = std::exp(-px.fogDensity * zf);
                        else
                            f[i] = std::exp(-(px.fogDensity * zf) * (px.fogDensity * zf));
                    }
                    ToBytes(f, r.fog, n);
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const u32 fc = (px.fogColor >> (8 * ch)) & 255;
                    u16* c = color.c[ch];
                    // The factor weighs the pixel's own colour: 255 means no fog and 0 gives the
                    // fog colour alone. Alpha stays as it is.
                    for (int i = 0; i < n; ++i) c[i] = u16(Div255Small(u32(c[i]) * r.fog[i] + fc * (255u - r.fog[i])));
                }
            }

            if (px.alphaTest) {
                const u32 ref = px.alphaRef & 255;
                for (int i = 0; i < n; ++i) {
                    // Pixels already rejected are skipped, so the kill flag is raised only for new
                    // ones.
                    if (r.mask[i] && !Compare(px.alphaFunc, color.c[3][i], ref)) {
                        r.mask[i] = 0;
                        anyKilled = true;
                    }
                }
            }
            // The late pass sees the finished mask, so pixels dropped by the program or the alpha
            // test leave depth and stencil unchanged.
            if (hasDepth && !earlyDepth) depthPass();

            // Blend and write.
            u8* row = tg.bits + size_t(y) * tg.pitch + size_t(xs) * bpp;
            // For 32-bit targets dest is the target's own memory; other formats are unpacked into
            // a scratch row and packed again at the end.
            u32* dest = direct32 ? reinterpret_cast<u32*>(row) : r.dest;
            if (!direct32)
                for (int i = 0; i < n; ++i) r.dest[i] = FormatUnpack(tg.format, row + size_t(i) * bpp);
            if (px.blend) {
                Unpack(dest, r.target, n);
                // A target without alpha blends as opaque, whatever its top byte holds.
                if (x8) std::fill(r.target.c[3], r.target.c[3] + n, u16(255));
                Blend(px, color, r.target, n);
            }
            // The texels are no longer needed by now, so their array takes the finished words.
            u32* out = r.texels;
            for (int i = 0; i < n; ++i) {
                u32 c = u32(color.c[0][i]) | (u32(color.c[1][i]) << 8) | (u32(color.c[2][i]) << 16) |
                        (u32(color.c[3][i]) << 24);
                // Takes the new colour where writing is allowed and the old bits where it is not,
                // and sets the top byte for targets without alpha.
                out[i] = (c & ~keepMask) | (dest[i] & keepMask) | forceAlpha;
            }
            if (anyKilled) {
                for (int i = 0; i < n; ++i)
                    if (r.mask[i]) {
                        dest[i] = out[i];
                        ++pixels_;
                    }
            } else {
                std::memcpy(dest, out, sizeof(u32) * size_t(n));
                pixels_ += u64(n);
            }
            if (!direct32 && dither) {
                // A 4 x 4 ordered pattern, fixed to the target's pixels.
                static const u8 kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
                // The pattern's 0 to 15 become thresholds of 8 to 248, inside the range
                // FormatPackDithered expects. Indexing by target column and row makes the pattern
                // continue across runs and triangles.
                for (int i = 0; i < n; ++i)
                    if (!anyKilled || r.mask[i])
                        FormatPackDithered(tg.format, r.dest[i], kBayer[y & 3][(xs + i) & 3] * 16u + 8u,
                                           row + size_t(i) * bpp);
            } else if (!direct32) {
                // Rejected pixels are not packed again, so their stored bytes stay exactly as they
                // were.
                for (int i = 0; i < n; ++i)
                    if (!anyKilled || r.mask[i]) FormatPack(tg.format, r.dest[i], row + size_t(i) * bpp);
            }
        }
    }
}

}  // namespace host::IGpu
