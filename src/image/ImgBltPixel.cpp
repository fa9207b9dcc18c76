// Converter bodies between uncompressed formats: copies, expansion to and
// reduction from A8R8G8B8, the direct pairs, and the mode-1 blends.

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "image/ImgBltBody.h"
#include "image/ImgChannel.h"
#include "image/ImgMem.h"
#include "image/ImgPal.h"

static_assert(std::endian::native == std::endian::little, "pixels are read as native words");

namespace IImgBlt {
namespace {

constexpr u32 kBytes[15] = {4, 4, 2, 2, 3, 2, 2, 4, 2, 1, 1, 1, 1, 1, 2};

inline u32 Ld16(const u8* p) {
    u16 v;
    MemCopy(&v, p, 2);
    return v;
}
inline u32 Ld32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void St16(u8* p, u32 v) {
    const u16 w = u16(v);
    std::memcpy(p, &w, 2);
}
inline void St32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

inline u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// Grey level of an R32F value: the low byte of floor(v x 255), with products
// outside what the floor accepts clamped into it and NaN giving 0.
inline u32 FloatGrey(const u8* p) {
    float v;
    std::memcpy(&v, p, 4);
    float x = v * 255.0f;
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 4194303.0f) x = 4194303.0f;
    return u32(x) & 0xFF;
}

inline u32 Load(u32 f, const u8* p, const u32* pal) {
    const auto& w = ImgChannelWiden;
    switch (f) {
    case A8R8G8B8: return Ld32(p);
    case X8R8G8B8: return Ld32(p) | 0xFF000000u;
    case A4R4G4B4: {
        const u32 v = Ld16(p);
        return Argb(w.from4to8[v >> 12], w.from4to8[(v >> 8) & 0xF], w.from4to8[(v >> 4) & 0xF],
                    w.from4to8[v & 0xF]);
    }
    case A1R5G5B5:
    case X1R5G5B5: {
        const u32 v = Ld16(p);
        const u32 a = f == X1R5G5B5 || (v & 0x8000) ? 255 : 0;
        return Argb(a, w.from5to8[(v >> 10) & 0x1F], w.from5to8[(v >> 5) & 0x1F], w.from5to8[v & 0x1F]);
    }
    case R8G8B8: return Argb(255, p[2], p[1], p[0]);
    case R5G6B5: {
        const u32 v = Ld16(p);
        return Argb(255, w.from5to8[v >> 11], w.from6to8[(v >> 5) & 0x3F], w.from5to8[v & 0x1F]);
    }
    case R32F: {
        const u32 g = FloatGrey(p);
        return Argb(255, g, g, g);
    }
    case A8L8: return Argb(p[1], p[0], p[0], p[0]);
    case A4L4: {
        const u32 l = w.from4to8[p[0] & 0xF];
        return Argb(w.from4to8[p[0] >> 4], l, l, l);
    }
    case I8: return p[0] * 0x01010101u;
    case L8: return Argb(255, p[0], p[0], p[0]);
    case A8: return u32(p[0]) << 24 | 0xFFFFFF;
    case P8: return pal[p[0]];
    case V8U8: return Argb(255, p[0] ^ 0x80u, p[1] ^ 0x80u, 255);
    }
    KV_ASSERT(false);
    return 0;
}

inline void Store(u32 f, u8* p, u32 c, const u8* inverse) {
    const auto& n = ImgChannelNarrow;
    const u32 a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (f) {
    case A8R8G8B8:
    case X8R8G8B8: St32(p, c); return;
    case A4R4G4B4:
        St16(p, u32(n.from8to4[a]) << 12 | u32(n.from8to4[r]) << 8 | u32(n.from8to4[g]) << 4 |
                    n.from8to4[b]);
        return;
    case A1R5G5B5:
        St16(p, (a >> 7) << 15 | u32(n.from8to5[r]) << 10 | u32(n.from8to5[g]) << 5 | n.from8to5[b]);
        return;
    case X1R5G5B5:
        St16(p, u32(n.from8to5[r]) << 10 | u32(n.from8to5[g]) << 5 | n.from8to5[b]);
        return;
    case R8G8B8:
        p[0] = u8(b);
        p[1] = u8(g);
        p[2] = u8(r);
        return;
    case R5G6B5:
        St16(p, u32(n.from8to5[r]) << 11 | u32(n.from8to6[g]) << 5 | n.from8to5[b]);
        return;
    case A8L8: St16(p, ImgPackA8L8(c)); return;
    case A4L4: p[0] = ImgPackA4L4(c); return;
    case I8:
    case L8: p[0] = u8(ImgLuminance(c)); return;
    case A8: p[0] = u8(a); return;
    case P8:
        p[0] = a < 128 ? inverse[IMG_PAL_TRANSPARENT]
                       : inverse[u32(n.from8to5[r]) << 11 | u32(n.from8to6[g]) << 5 | n.from8to5[b]];
        return;
    case V8U8:
        p[0] = u8(r ^ 0x80);
        p[1] = u8(g ^ 0x80);
        return;
    }
    KV_ASSERT(false);
}

// Copy of rows of rowBytes over rows; one move when both sides are packed.
void CopyRows(const Job& j, size_t rowBytes, u32 rows) {
    if (!rowBytes || !rows) return;
    if (size_t(j.dstPitch) == rowBytes && size_t(j.srcPitch) == rowBytes) {
        MemMove(j.dst, j.src, rowBytes * rows);
        return;
    }
    u8* d = j.dst;
    const u8* s = j.src;
    for (u32 y = 0; y < rows; ++y, d += j.dstPitch, s += j.srcPitch) MemMove(d, s, rowBytes);
}

template <u32 B>
void CopyBody(const Job& j) {
    CopyRows(j, size_t(j.width) * B, j.height);
}

template <u32 B>
void BlockCopyBody(const Job& j) {
    CopyRows(j, size_t((j.width + 3) / 4) * B, (j.height + 3) / 4);
}

// Every pixel of the rectangle through op(dst pixel, src pixel).
template <u32 DB, u32 SB, class Op>
inline void ForEach(const Job& j, Op op) {
    u8* d = j.dst;
    const u8* s = j.src;
    for (u32 y = 0; y < j.height; ++y, d += j.dstPitch, s += j.srcPitch) {
        u8* dp = d;
        const u8* sp = s;
        for (u32 x = 0; x < j.width; ++x, dp += DB, sp += SB) op(dp, sp);
    }
}

template <u32 S>
void ExpandBody(const Job& j) {
    u32 pal[256];
    if (S == P8) MemCopy(pal, j.srcPalette, sizeof pal);
    ForEach<4, kBytes[S]>(j, [&](u8* d, const u8* s) { St32(d, Load(S, s, pal)); });
}

template <u32 D>
void ReduceBody(const Job& j) {
    const u8* inv = j.dstInverse;
    ForEach<kBytes[D], 4>(j, [&](u8* d, const u8* s) { Store(D, d, Ld32(s), inv); });
}

void P8ToR8G8B8(const Job& j) {
    u32 pal[256];
    MemCopy(pal, j.srcPalette, sizeof pal);
    ForEach<3, 1>(j, [&](u8* d, const u8* s) { Store(R8G8B8, d, pal[*s], nullptr); });
}

void L8ToR5G6B5(const Job& j) {
    ForEach<2, 1>(j, [&](u8* d, const u8* s) { Store(R5G6B5, d, Load(L8, s, nullptr), nullptr); });
}

void A8ToA4R4G4B4(const Job& j) {
    ForEach<2, 1>(j, [&](u8* d, const u8* s) { St16(d, u32(ImgChannelNarrow.from8to4[*s]) << 12 | 0xFFF); });
}

void Blend32Body(const Job& j) {
    ForEach<4, 4>(j, [&](u8* d, const u8* s) { St32(d, Blend(Ld32(s), Ld32(d))); });
}

// Expand both, blend, reduce into the destination format.
template <u32 D, u32 S>
void BlendViaBody(const Job& j) {
    ForEach<kBytes[D], kBytes[S]>(j, [&](u8* d, const u8* s) {
        Store(D, d, Blend(Load(S, s, nullptr), Load(D, d, nullptr)), nullptr);
    });
}

void A1R5G5B5ChooseBody(const Job& j) {
    ForEach<2, 2>(j, [&](u8* d, const u8* s) {
        if (Ld16(s) & 0x8000) St16(d, Ld16(s));
    });
}

void A8MaxBody(const Job& j) {
    ForEach<1, 1>(j, [&](u8* d, const u8* s) { *d = *s > *d ? *s : *d; });
}

void A8MaxArgbBody(const Job& j) {
    ForEach<1, 4>(j, [&](u8* d, const u8* s) { *d = s[3] > *d ? s[3] : *d; });
}

void P8OverP8Body(const Job& j) {
    ForEach<1, 1>(j, [&](u8* d, const u8* s) {
        const u32 c = j.srcPalette[*s] >> 24 >= 128 ? j.srcPalette[*s] : j.dstPalette[*d];
        Store(P8, d, c, j.dstInverse);
    });
}

void P8BlendArgbBody(const Job& j) {
    ForEach<1, 4>(j, [&](u8* d, const u8* s) {
        Store(P8, d, Blend(Ld32(s), j.dstPalette[*d]), j.dstInverse);
    });
}

template <size_t... I>
constexpr auto MakeExpand(std::index_sequence<I...>) {
    return std::array<Body, sizeof...(I)>{(I == 0 ? nullptr : &ExpandBody<u32(I)>)...};
}
template <size_t... I>
constexpr auto MakeReduce(std::index_sequence<I...>) {
    return std::array<Body, sizeof...(I)>{(I == 0 || I == R32F ? nullptr : &ReduceBody<u32(I)>)...};
}

constexpr auto kExpand = MakeExpand(std::make_index_sequence<15>());
constexpr auto kReduce = MakeReduce(std::make_index_sequence<15>());

Body CopyFor(GrPixelFormat f) {
    if (f <= V8U8) {
        switch (kBytes[f]) {
        case 1: return &CopyBody<1>;
        case 2: return &CopyBody<2>;
        case 3: return &CopyBody<3>;
        case 4: return &CopyBody<4>;
        }
    }
    if (f == DXT1 || f == DXTA) return &BlockCopyBody<8>;
    if (f >= DXT1 && f < GR_PIXEL_FORMAT_COUNT) return &BlockCopyBody<16>;
    return nullptr;
}

Body BlendViaFor(GrPixelFormat dst, GrPixelFormat src) {
    if (src == A8R8G8B8) {
        switch (dst) {
        case A4R4G4B4: return &BlendViaBody<A4R4G4B4, A8R8G8B8>;
        case A1R5G5B5: return &BlendViaBody<A1R5G5B5, A8R8G8B8>;
        case R8G8B8: return &BlendViaBody<R8G8B8, A8R8G8B8>;
        case R5G6B5: return &BlendViaBody<R5G6B5, A8R8G8B8>;
        case X1R5G5B5: return &BlendViaBody<X1R5G5B5, A8R8G8B8>;
        case A8L8: return &BlendViaBody<A8L8, A8R8G8B8>;
        case A4L4: return &BlendViaBody<A4L4, A8R8G8B8>;
        case I8: return &BlendViaBody<I8, A8R8G8B8>;
        case L8: return &BlendViaBody<L8, A8R8G8B8>;
        }
    } else if (src == dst) {
        switch (dst) {
        case A4R4G4B4: return &BlendViaBody<A4R4G4B4, A4R4G4B4>;
        case A8L8: return &BlendViaBody<A8L8, A8L8>;
        case A4L4: return &BlendViaBody<A4L4, A4L4>;
        case I8: return &BlendViaBody<I8, I8>;
        }
    }
    return nullptr;
}

}  // namespace

u32 LoadArgb(GrPixelFormat format, const u8* pixel, const u32* palette) {
    return Load(format, pixel, palette);
}

void StoreArgb(GrPixelFormat format, u8* pixel, u32 argb, const u8* inverse) {
    Store(format, pixel, argb, inverse);
}

Body PixelBody(u32 mode, GrPixelFormat dst, GrPixelFormat src) {
    const bool plain = dst <= V8U8 && src <= V8U8;
    if (mode == 0) {
        if (dst == src) return CopyFor(dst);
        if (!plain) return nullptr;
        if (dst == A8R8G8B8) return kExpand[src];
        if (src == A8R8G8B8) return kReduce[dst];
        if (dst == R8G8B8 && src == P8) return &P8ToR8G8B8;
        if (dst == R5G6B5 && src == L8) return &L8ToR5G6B5;
        if (dst == A4R4G4B4 && src == A8) return &A8ToA4R4G4B4;
        return nullptr;
    }
    if (mode != 1) return nullptr;
    if (dst == src) {
        switch (dst) {
        case R8G8B8:
        case R5G6B5:
        case X1R5G5B5:
        case V8U8:
        case L8:
        case DXTA:
        case DXTL: return CopyFor(dst);
        }
    }
    if (!plain) return nullptr;
    if ((dst == A8R8G8B8 || dst == X8R8G8B8) && (src == A8R8G8B8 || src == dst)) return &Blend32Body;
    if (dst == A1R5G5B5 && src == A1R5G5B5) return &A1R5G5B5ChooseBody;
    if (dst == A8) return src == A8 ? &A8MaxBody : (src == A8R8G8B8 ? &A8MaxArgbBody : nullptr);
    if (dst == P8) return src == P8 ? &P8OverP8Body : (src == A8R8G8B8 ? &P8BlendArgbBody : nullptr);
    return BlendViaFor(dst, src);
}

}  // namespace IImgBlt
