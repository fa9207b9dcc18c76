/*
 * Recolours images in place by one affine matrix. The matrix functions build it in floats, step by
 * step, through ImgAdjMatrixConcat; ImgAdjust then turns it into 16.16 integers, finds the
 * adjuster of the format in a shared hash and runs it over the levels. The adjusters differ in how
 * they unpack and repack pixels or blocks, but their arithmetic goes through Core. The hash and
 * its built-in adjusters live in one Registry, created by the first call of Reg, so a lookup needs
 * no setup.
 */
#include "image/ImgAdj.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "image/ImgChannel.h"
#include "image/ImgDxt.h"

#include <cmath>
#include <cstring>

namespace {

// The per-pixel core: blue, green and red through the 16.16 matrix, each
// clamped to 0..255 with the fraction dropped. The sums are 32-bit.
struct Bgr {
    u32 b, g, r;
};

// The sum runs on unsigned values so that overflow wraps instead of being undefined, and only then
// is read as signed. With a coefficient of 1.0 (65536) and an input of 200 the sum is 13107200,
// and the shift by 16 gives 200 back.
u32 Channel(const s32* row, u32 b, u32 g, u32 r) {
    const u32 t = u32(row[0]) * b + u32(row[1]) * g + u32(row[2]) * r + u32(row[3]);
    const s32 v = s32(t);
    if (v < 0) return 0;
    if (v > 0xFFFFFF) return 255;
    return u32(v) >> 16;
}

Bgr Core(const s32* m, u32 b, u32 g, u32 r) {
    return {Channel(m, b, g, r), Channel(m + 4, b, g, r), Channel(m + 8, b, g, r)};
}

u32 Argb(u32 alpha, const Bgr& c) {
    return alpha << 24 | c.r << 16 | c.g << 8 | c.b;
}

// The grey value goes in as blue, green and red alike; a matrix that tints it gives three
// different channels, which ImgLuminance folds back into one.
u32 Grey(const s32* m, u32 l) {
    return ImgLuminance(Argb(0, Core(m, l, l, l)));
}

size_t PixelCount(const ImgSize& s) {
    return size_t(s.width) * s.height;
}

size_t BlockCount(const ImgSize& s) {
    return size_t((s.width + 3) / 4) * ((s.height + 3) / 4);
}

// An R5G6B5 endpoint through the core.
u16 Endpoint(const s32* m, u16 c) {
    const auto& w = ImgChannelWiden;
    const Bgr o = Core(m, w.from5to8[c & 31], w.from6to8[(c >> 5) & 63], w.from5to8[c >> 11]);
    return ImgPackR5G6B5(Argb(0, o));
}

// Exchanges indices 0 and 1 of every pixel, leaving 2 and 3.
u32 SwapLowIndices(u32 word) {
    // The mask picks the low bit of each 2-bit index, and the inverted shift sets it only where
    // the high bit is 0. So 00 and 01 trade places while 10 and 11 pass unchanged.
    return word ^ (~(word >> 1) & 0x55555555u);
}

// A colour half (u16 c0, u16 c1, u32 indices) as a four-colour block.
void FourColour(const s32* m, u8* half) {
    const u16 c0 = Endpoint(m, LeGet16(half)), c1 = Endpoint(m, LeGet16(half + 2));
    u32 word = LeGet32(half + 4);
    // DXT1 reads a block as four colours only when c0 > c1, and the adjustment may have reversed
    // or merged the endpoints, so the order is restored here.
    if (c0 > c1) {
        LePut16(half, c0);
        LePut16(half + 2, c1);
    } else if (c0 < c1) {
        LePut16(half, c1);
        LePut16(half + 2, c0);
        // With the endpoints exchanged, 0 must trade places with 1 and 2 with 3, since 2 and 3 are
        // the blends nearer c0 and c1. Flipping the low bit of every index does both.
        word ^= 0x55555555u;
    } else {
        LePut16(half, c0);
        LePut16(half + 2, c1);
        // Equal endpoints would select the three-colour mode in DXT1, where index 3 is
        // transparent; index 0 is c0 in either mode.
        word = 0;
    }
    LePut32(half + 4, word);
}

// Blue, green and red bytes first in each pixel: 32-bit (the top byte kept) and 24-bit.
class CBgrBytes final : public ImgAdjuster {
public:
    CBgrBytes(GrPixelFormat f, u32 bytes) : ImgAdjuster(f, Unlinked{}), stride(bytes) {}
    void Adjust(u8* p, const ImgSize& s, const s32* m) const override {
        for (size_t i = 0, n = PixelCount(s); i < n; ++i, p += stride) {
            const Bgr o = Core(m, p[0], p[1], p[2]);
            p[0] = u8(o.b), p[1] = u8(o.g), p[2] = u8(o.r);
        }
    }
    u32 stride;
};

// The 16-bit formats: widen, adjust, pack with the top bits as the format keeps them.
class C16 final : public ImgAdjuster {
public:
    explicit C16(GrPixelFormat f) : ImgAdjuster(f, Unlinked{}) {}
    void Adjust(u8* p, const ImgSize& s, const s32* m) const override {
        const auto& w = ImgChannelWiden;
        for (size_t i = 0, n = PixelCount(s); i < n; ++i, p += 2) {
            const u32 v = LeGet16(p);
            u16 out = 0;
            switch (format) {
            case A4R4G4B4: {
                const Bgr o = Core(m, w.from4to8[v & 15], w.from4to8[(v >> 4) & 15], w.from4to8[(v >> 8) & 15]);
                out = ImgPackA4R4G4B4(Argb(v >> 12, o));
                break;
            }
            case A1R5G5B5:
            case X1R5G5B5: {
                const Bgr o = Core(m, w.from5to8[v & 31], w.from5to8[(v >> 5) & 31], w.from5to8[(v >> 10) & 31]);
                out = format == A1R5G5B5 ? ImgPackA1R5G5B5(Argb(v >> 15, o)) : ImgPackX1R5G5B5(Argb(0, o));
                break;
            }
            default: out = Endpoint(m, u16(v)); break;  // R5G6B5
            }
            LePut16(p, out);
        }
    }
};

class CLuminance final : public ImgAdjuster {
public:
    explicit CLuminance(GrPixelFormat f) : ImgAdjuster(f, Unlinked{}) {}
    void Adjust(u8* p, const ImgSize& s, const s32* m) const override {
        const size_t n = PixelCount(s);
        if (format == A8L8) {
            for (size_t i = 0; i < n; ++i, p += 2) p[0] = u8(Grey(m, p[0]));
        } else if (format == A4L4) {
            for (size_t i = 0; i < n; ++i, ++p) {
                // The low nibble is widened because the matrix offsets are in 8-bit units, then
                // narrowed again; the high nibble is alpha and is put back as it was.
                const u32 l = Grey(m, ImgChannelWiden.from4to8[*p & 15]);
                *p = u8((*p & 0xF0) | ImgChannelNarrow.from8to4[l]);
            }
        } else {
            for (size_t i = 0; i < n; ++i, ++p) *p = u8(Grey(m, *p));
        }
    }
};

class CDxt1 final : public ImgAdjuster {
public:
    CDxt1() : ImgAdjuster(DXT1, Unlinked{}) {}
    void Adjust(u8* p, const ImgSize& s, const s32* m) const override {
        for (size_t i = 0, n = BlockCount(s); i < n; ++i, p += 8) {
            const u16 old0 = LeGet16(p), old1 = LeGet16(p + 2);
            if (old0 > old1) {
                FourColour(m, p);
                continue;
            }
            // Three colours and transparency: the order of the endpoints keeps the mode.
            const u16 c0 = Endpoint(m, old0), c1 = Endpoint(m, old1);
            // Only indices 0 and 1 depend on the order here: 2 is the midpoint of the endpoints
            // and 3 is transparent. Equal endpoints also take the second branch, where the
            // exchange changes nothing visible.
            if (c0 < c1) {
                LePut16(p, c0);
                LePut16(p + 2, c1);
            } else {
                LePut16(p, c1);
                LePut16(p + 2, c0);
                LePut32(p + 4, SwapLowIndices(LeGet32(p + 4)));
            }
        }
    }
};

// DXT2 to DXT5: the colour half only, always as four colours.
class CDxtColourHalf final : public ImgAdjuster {
public:
    explicit CDxtColourHalf(GrPixelFormat f) : ImgAdjuster(f, Unlinked{}) {}
    void Adjust(u8* p, const ImgSize& s, const s32* m) const override {
        for (size_t i = 0, n = BlockCount(s); i < n; ++i, p += 16) FourColour(m, p + 8);
    }
};

class CDxtl final : public ImgAdjuster {
public:
    CDxtl() : ImgAdjuster(DXTL, Unlinked{}) {}
    void Adjust(u8* p, const ImgSize& s, const s32* m) const override {
        for (size_t i = 0, n = BlockCount(s); i < n; ++i, p += 16) {
            u32 px[16];
            ImgDxtDecodeBlock(px, p, IMG_DXT_ALPHA_INTERP, IMG_DXT_BRIGHTNESS);
            for (u32& c : px) c = Argb(c >> 24, Core(m, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            u32 words = 0;
            ImgDxtEncodeBlock(p, &words, px, IMG_DXT_ALPHA_INTERP, IMG_DXT_BRIGHTNESS);
        }
    }
};

// Owns the hash and the built-in adjusters. The hash is declared first so that it is constructed
// before them and destroyed after them.
struct Registry {
    THash<ImgAdjuster> hash{HashNodeOffset(&ImgAdjuster::node), 8};
    CBgrBytes argb{A8R8G8B8, 4}, xrgb{X8R8G8B8, 4};
    C16 a4r4g4b4{A4R4G4B4}, a1r5g5b5{A1R5G5B5};
    CBgrBytes rgb{R8G8B8, 3};
    C16 r5g6b5{R5G6B5}, x1r5g5b5{X1R5G5B5};
    CLuminance a8l8{A8L8}, a4l4{A4L4}, i8{I8}, l8{L8};
    CDxt1 dxt1;
    CDxtColourHalf dxt2{DXT2}, dxt3{DXT3}, dxt4{DXT4}, dxt5{DXT5};
    CDxtl dxtl;

    // In format order, from an explicit table.
    ImgAdjuster* const table[17] = {&argb, &xrgb, &a4r4g4b4, &a1r5g5b5, &rgb,  &r5g6b5, &x1r5g5b5, &a8l8, &a4l4,
                                    &i8,   &l8,   &dxt1,     &dxt2,     &dxt3, &dxt4,   &dxt5,     &dxtl};

    // The adjusters are built with the Unlinked tag and linked here by hand, because the public
    // constructor calls Reg, which would re-enter the static object while it is still being
    // initialised.
    Registry() {
        for (ImgAdjuster* a : table) HashInsert(hash, a, a->format);
    }
    // Unlinking before the members are destroyed leaves node unlinked, so ~ImgAdjuster does not
    // reach back into Reg while the registry is going away.
    ~Registry() {
        for (u32 i = 17; i-- > 0;) HashRemove(hash, table[i]);
    }
};

Registry& Reg() {
    static Registry registry;
    return registry;
}

// Rows (blue, green, red, offset) of a step with c on each channel's own input.
ImgAdjMatrix Diagonal(float b, float g, float r) {
    ImgAdjMatrix s{};
    s.m[0] = b;
    s.m[5] = g;
    s.m[10] = r;
    return s;
}

float FromBits(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

ImgAdjuster::ImgAdjuster(GrPixelFormat f, Unlinked) : format(f) {}

ImgAdjuster::ImgAdjuster(GrPixelFormat f) : format(f) {
    HashInsert(Reg().hash, this, f);
}

ImgAdjuster::~ImgAdjuster() {
    if (node.all.IsLinked()) HashRemove(Reg().hash, this);
}

const ImgAdjuster* ImgAdjustLookup(GrPixelFormat format) {
    return HashFind(Reg().hash, format, [&](const ImgAdjuster* a) { return a->format == format; });
}

void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix) {
    KV_ASSERT(matrix);
    *matrix = Diagonal(1, 1, 1);
}

void ImgAdjMatrixConcat(const ImgAdjMatrix* step, ImgAdjMatrix* matrix) {
    KV_ASSERT(step && matrix);
    const float* s = step->m;
    const float* o = matrix->m;
    // The product goes to a separate matrix because o, and possibly s, points at the one being
    // replaced.
    ImgAdjMatrix out;
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c) {
            double sum = 0;
            for (u32 k = 0; k < 3; ++k) sum += double(s[4 * r + k]) * o[4 * k + c];
            out.m[4 * r + c] = float(sum);
        }
        // The old offset passes through the step's coefficients before the step's own offset is
        // added: a scale of 2 after an offset of 10 gives 20.
        double offset = s[4 * r + 3];
        for (u32 k = 0; k < 3; ++k) offset += double(s[4 * r + k]) * o[4 * k + 3];
        out.m[4 * r + 3] = float(offset);
    }
    *matrix = out;
}

void ImgAdjMatrixChannelBrightness(ImgAdjMatrix* matrix, float blue, float green, float red, float contrast) {
    ImgAdjMatrix s = Diagonal(contrast, contrast, contrast);
    const float values[3] = {blue, green, red};
    // The offset keeps mid grey in place when only contrast changes: contrast 2 and brightness 0
    // give -128, and 128 * 2 - 128 is 128 again. A brightness of 0.5 at contrast 1 adds 128.
    for (u32 r = 0; r < 3; ++r) s.m[4 * r + 3] = 128.0f * (2.0f * values[r] + 1.0f - contrast);
    ImgAdjMatrixConcat(&s, matrix);
}

void ImgAdjMatrixBrightnessContrast(ImgAdjMatrix* matrix, float brightness, float contrast) {
    ImgAdjMatrixChannelBrightness(matrix, brightness, brightness, brightness, contrast);
}

void ImgAdjMatrixScale(ImgAdjMatrix* matrix, float blue, float green, float red) {
    const ImgAdjMatrix s = Diagonal(blue, green, red);
    ImgAdjMatrixConcat(&s, matrix);
}

void ImgAdjMatrixHsv(ImgAdjMatrix* matrix, float hue, float saturation, float value) {
    // The rotation into an opponent colour space (grey on the third axis) and back.
    static const ImgAdjMatrix into = [] {
        const float a = FromBits(0x3F3504F7), b = FromBits(0xBED105E2), c = FromBits(0x3F5105F3),
                    d = FromBits(0x3F13CD36);
        return ImgAdjMatrix{{a, 0, -a, 0, b, c, b, 0, d, d, d, 0}};
    }();
    // This is the transpose of into, which for a rotation is its inverse.
    static const ImgAdjMatrix back = [] {
        const float a = FromBits(0x3F3504F7), b = FromBits(0xBED105E2), c = FromBits(0x3F5105F3),
                    d = FromBits(0x3F13CD36);
        return ImgAdjMatrix{{a, b, d, 0, 0, c, d, 0, -a, b, d, 0}};
    }();
    const float cs = std::cos(hue) * saturation, sn = std::sin(hue) * saturation;
    // Hue turns the two colour axes and saturation scales them, while value scales the grey axis
    // alone. With saturation 0 only grey is left, so the three channels come out equal.
    const ImgAdjMatrix turn{{cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, value, 0}};
    ImgAdjMatrixConcat(&into, matrix);
    ImgAdjMatrixConcat(&turn, matrix);
    ImgAdjMatrixConcat(&back, matrix);
}

void ImgAdjust(u8* const* levels, GrPixelFormat format, ImgSize size, u32 levelCount, const ImgAdjMatrix* matrix) {
    const u32 flags = ImgFormatFlags(format);
    KV_ASSERTM((flags & (IMG_FMT_COLOR | IMG_FMT_INTENSITY)) != 0, "ImgAdj");
    KV_ASSERTM(!(flags & IMG_FMT_PALETTE), "ImgAdj");
    KV_ASSERTM(levelCount != 0 && matrix && levels, "ImgAdj");
    const ImgAdjuster* adjuster = ImgAdjustLookup(format);
    if (!adjuster) return;
    s32 fixed[12];
    for (u32 i = 0; i < 12; ++i) {
        // Truncated toward zero; values beyond the 16.16 range stop at its ends.
        const double v = double(matrix->m[i]) * 65536.0;
        // The range is tested in double before the cast, since converting an out-of-range double
        // to s32 is undefined. A coefficient of 1.5 becomes 98304.
        fixed[i] = v >= 2147483647.0 ? 0x7FFFFFFF : v <= -2147483648.0 ? s32(-0x7FFFFFFF - 1) : s32(v);
    }
    for (u32 k = 0; k < levelCount; ++k) {
        adjuster->Adjust(levels[k], size, fixed);
        size = {size.width > 1 ? size.width >> 1 : 1, size.height > 1 ? size.height >> 1 : 1};
    }
}

void ImgAdjMatrixFromValues(ImgAdjMatrix* matrix, const float values[5]) {
    ImgAdjMatrixIdentity(matrix);
    if (values[0] != 0.0f || values[1] != 1.0f) ImgAdjMatrixBrightnessContrast(matrix, values[0], values[1]);
    // Skipping the neutral case keeps the identity exact. A diagonal rounded to just under 1.0
    // would become 65535, and as fractions are dropped an input of 200 would come out as 199.
    if (values[2] != 0.0f || values[3] != 1.0f || values[4] != 1.0f)
        ImgAdjMatrixHsv(matrix, values[2], values[3], values[4]);
}

void ImgAdjustRgb(u8 rgb[3], const ImgAdjMatrix* matrix) {
    // A texel of A8R8G8B8 holds blue, green, red, alpha in memory order.
    u8 texel[4] = {rgb[2], rgb[1], rgb[0], 0xFF};
    u8* const levels[1] = {texel};
    ImgAdjust(levels, A8R8G8B8, {1, 1}, 1, matrix);
    rgb[0] = texel[2];
    rgb[1] = texel[1];
    rgb[2] = texel[0];
}
