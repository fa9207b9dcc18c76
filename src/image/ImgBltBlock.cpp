// Converter bodies with a block format on either side: decoding, encoding, the
// transcoders between block formats, blending into blocks and the partial
// (colour-only, alpha-only, alpha-keeping) writes.

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "image/ImgBltBody.h"
#include "image/ImgDxt.h"

namespace IImgBlt {
namespace {

// The pair of settings handed to ImgDxtDecodeBlock and ImgDxtEncodeBlock: how alpha is stored, and
// how the decoded values are to be treated.
struct Coding {
    u32 alphaType;
    u32 kind;
};

// How each block format is decoded and encoded, DXT1 first.
constexpr Coding kCoding[8] = {{1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}, {3, 3}, {3, 2}, {3, 0}};

// Takes block formats only; a pixel format would index outside the table.
Coding CodingOf(GrPixelFormat f) { return kCoding[f - DXT1]; }
// DXT1 and DXTA store a single 8-byte half; the other block formats put an alpha half of 8 bytes
// before the colour half.
u32 BlockBytes(GrPixelFormat f) { return f == DXT1 || f == DXTA ? 8 : 16; }
// The colours of these formats are already multiplied by their alpha, so blending must not
// multiply them again.
bool Premultiplied(GrPixelFormat f) { return f == DXT2 || f == DXT4; }

// Block grid of a width x height rectangle.
struct Grid {
    u32 cols;
    u32 rows;
};
// Rounds up so that a block only partly covered is visited too: a width of 5 gives 2 columns.
Grid GridOf(const Job& j) { return {(j.width + 3) / 4, (j.height + 3) / 4}; }

// Sixteen source pixels of block (bx, by); a pixel outside the rectangle repeats
// the one collected before it.
void Gather(u32* px, const Job& j, GrPixelFormat srcFormat, u32 bx, u32 by) {
    const u32 bytes = srcFormat == A8R8G8B8 ? 4 : 2;
    // A full block of A8R8G8B8 already has the layout of px, so its four rows are copied as they
    // are.
    if (srcFormat == A8R8G8B8 && bx * 4 + 4 <= j.width && by * 4 + 4 <= j.height) {
        for (u32 y = 0; y < 4; ++y) MemCopy(px + 4 * y, j.src + size_t(by * 4 + y) * j.srcPitch + size_t(bx) * 16, 16);
        return;
    }
    // Pixel 0 lies inside the rectangle for each block of the grid, so there is a collected pixel
    // to repeat. With 2 columns left a row reads a b b b; rows below the edge repeat the last
    // pixel throughout. The repeats add no new colours for the encoder to fit.
    for (u32 y = 0, i = 0; y < 4; ++y) {
        const u32 sy = by * 4 + y;
        for (u32 x = 0; x < 4; ++x, ++i) {
            const u32 sx = bx * 4 + x;
            if (sx < j.width && sy < j.height)
                px[i] = LoadArgb(srcFormat, j.src + size_t(sy) * j.srcPitch + size_t(sx) * bytes, nullptr);
            else
                px[i] = px[i ? i - 1 : 0];
        }
    }
}

// Pixel i counts row by row within block (bx, by), so i % 4 is its column and i / 4 its row.
bool Inside(const Job& j, u32 bx, u32 by, u32 i) {
    return bx * 4 + i % 4 < j.width && by * 4 + i / 4 < j.height;
}

// Encodes px with the coding of f at block, asserting the word count.
void Encode(u8* block, u32* px, GrPixelFormat f) {
    // The encoder gets px as writable memory, and callers here do not read it again afterwards.
    // The check makes sure that the size written agrees with the stride ForBlocks steps by.
    const Coding c = CodingOf(f);
    u32 words = 0;
    ImgDxtEncodeBlock(block, &words, px, c.alphaType, c.kind);
    KV_ASSERT(words * 4 == (c.kind == IMG_DXT_ALPHA_ONLY ? 8 : BlockBytes(f)));
}

// Gives the values in the format's own channel layout, which Encode takes back unchanged. Blending
// into a block therefore uses this and not DecodeArgb.
void Decode(u32* px, const u8* block, GrPixelFormat f) {
    const Coding c = CodingOf(f);
    ImgDxtDecodeBlock(px, block, c.alphaType, c.kind);
}

// The A8R8G8B8 pixels a block format stands for.
void DecodeArgb(u32* px, const u8* block, GrPixelFormat f) {
    Decode(px, block, f);
    // DXTA has no colour, so its pixels become white with the stored alpha.
    if (f == DXTA) {
        for (u32 i = 0; i < 16; ++i) px[i] |= 0xFFFFFF;
    } else if (f == DXTN) {
        // DXTN keeps the red channel in alpha. It is moved back and the pixel made opaque:
        // 0x80FF4020 becomes 0xFF804020.
        for (u32 i = 0; i < 16; ++i) px[i] = 0xFF000000u | (px[i] >> 24) << 16 | (px[i] & 0xFFFF);
    }
}

// Calls op(dstBlock, srcBlock, bx, by) for every block of the grid; srcBytes 0
// means the source is a pixel image (no block pointer).
template <class Op>
void ForBlocks(const Job& j, u32 dstBytes, u32 srcBytes, Op op) {
    const Grid g = GridOf(j);
    for (u32 by = 0; by < g.rows; ++by) {
        // Pitches count rows of blocks here. For a pixel image the pitch is that of a single pixel
        // row, so the pointer on that side is of no use and the operations work out their
        // addresses from bx and by.
        u8* d = j.dst + size_t(by) * j.dstPitch;
        const u8* s = j.src + size_t(by) * j.srcPitch;
        for (u32 bx = 0; bx < g.cols; ++bx) op(d + size_t(bx) * dstBytes, s + size_t(bx) * srcBytes, bx, by);
    }
}

// ---------------------------------------------------------------------------
// Mode 0: decoding and encoding

template <GrPixelFormat S, GrPixelFormat D>
void DecodeBody(const Job& j) {
    // Decodes block by block and stores the pixels in D. The 2 bytes at the end stand for the
    // 16-bit formats that DecodeFor instantiates; a destination of another size needs its own case
    // here.
    constexpr u32 outBytes = D == A8R8G8B8 ? 4 : (D == L8 || D == A8 ? 1 : 2);
    ForBlocks(j, 0, BlockBytes(S), [&](u8*, const u8* s, u32 bx, u32 by) {
        u32 px[16];
        DecodeArgb(px, s, S);
        // Cuts the last column and row of blocks to the rectangle, so nothing is written past it:
        // with a width of 6, block 1 stores 2 columns.
        const u32 w = j.width - bx * 4 < 4 ? j.width - bx * 4 : 4;
        const u32 h = j.height - by * 4 < 4 ? j.height - by * 4 : 4;
        for (u32 y = 0; y < h; ++y) {
            u8* row = j.dst + size_t(by * 4 + y) * j.dstPitch + size_t(bx) * 4 * outBytes;
            for (u32 x = 0; x < w; ++x) {
                if constexpr (D == A8R8G8B8) MemCopy(row + x * 4, &px[y * 4 + x], 4);
                else StoreArgb(D, row + x * outBytes, px[y * 4 + x], nullptr);
            }
        }
    });
}

template <GrPixelFormat D, GrPixelFormat S>
void EncodeBody(const Job& j) {
    ForBlocks(j, BlockBytes(D), 0, [&](u8* d, const u8*, u32 bx, u32 by) {
        u32 px[16];
        Gather(px, j, S, bx, by);
        // The reverse of the channel move in DecodeArgb: red goes to alpha and the red left behind
        // is set to 0x80, so 0xFF804020 is encoded as 0x80804020.
        if (D == DXTN)
            for (u32 i = 0; i < 16; ++i) px[i] = (px[i] >> 16) << 24 | 0x800000 | (px[i] & 0xFFFF);
        Encode(d, px, D);
    });
}

void Dxt5FromDxta(const Job& j) {
    ForBlocks(j, 16, 8, [&](u8* d, const u8* s, u32, u32) {
        // The alpha halves share one layout and are copied. The colour half is made white: the
        // first endpoint is 0xFFFF and index 0 picks it for all 16 pixels, which agrees with the
        // white DecodeArgb gives to DXTA.
        MemCopy(d, s, 8);
        LePut16(d + 8, 0xFFFF);
        LePut16(d + 10, 0xFFFE);
        LePut32(d + 12, 0);
    });
}

// ---------------------------------------------------------------------------
// Mode 0 transcoders

bool ThreeColour(const u8* half) { return LeGet16(half) <= LeGet16(half + 2); }

// Bit i set where pixel i of a DXT1 colour half is transparent.
u32 TransparentMask(const u8* half) {
    if (!ThreeColour(half)) return 0;
    const u32 idx = LeGet32(half + 4);
    u32 m = 0;
    for (u32 i = 0; i < 16; ++i)
        if (((idx >> (2 * i)) & 3) == 3) m |= 1u << i;
    return m;
}

void Dxt3FromDxt1(const Job& j) {
    ForBlocks(j, 16, 8, [&](u8* d, const u8* s, u32, u32) {
        // Opaque pixels get the 4-bit alpha 15 and transparent ones 0. With only pixel 0
        // transparent, alpha becomes 0xFFFFFFFFFFFFFFF0. The colour half is taken over bit for
        // bit.
        const u32 m = TransparentMask(s);
        u64 alpha = 0;
        for (u32 i = 0; i < 16; ++i)
            if (!(m >> i & 1)) alpha |= u64(15) << (4 * i);
        LePut64(d, alpha);
        MemCopy(d + 8, s, 8);
    });
}

void Dxt5FromDxt1(const Job& j) {
    ForBlocks(j, 16, 8, [&](u8* d, const u8* s, u32, u32) {
        if (!ThreeColour(s)) {
            // Endpoints 255 and 255 select the layout with fixed extremes, where index 7 stands
            // for 255, so eight bytes of 0xFF are fully opaque. InterpOpaque recognises this form.
            MemFill(d, 0xFF, 8);
        } else {
            const u32 m = TransparentMask(s);
            u32 px[16];
            for (u32 i = 0; i < 16; ++i) px[i] = m >> i & 1 ? 0 : 0xFF000000u;
            ImgDxtEncodeAlphaInterp(d, px);
        }
        MemCopy(d + 8, s, 8);
    });
}

void Dxt1FromDxt3(const Job& j) {
    ForBlocks(j, 8, 16, [&](u8* d, const u8* s, u32, u32) {
        // Uniform alpha is settled without decoding: fully opaque blocks hand over their colour
        // half, and fully transparent ones get a fixed form. Other blocks are decoded and encoded
        // anew.
        const u32 a0 = LeGet32(s), a1 = LeGet32(s + 4);
        if (a0 == 0xFFFFFFFF && a1 == 0xFFFFFFFF) {
            MemCopy(d, s + 8, 8);
        } else if (a0 == 0 && a1 == 0) {
            // Equal endpoints select the three-colour form, in which index 3 throughout makes the
            // block transparent.
            LePut16(d, LeGet16(s + 8));
            LePut16(d + 2, LeGet16(s + 8));
            LePut32(d + 4, 0xFFFFFFFF);
        } else {
            u32 px[16];
            ImgDxtDecodeBlock(px, s, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_PLAIN);
            Encode(d, px, DXT1);
        }
    });
}

void Dxt3FromDxt5(const Job& j) {
    ForBlocks(j, 16, 16, [&](u8* d, const u8* s, u32, u32) {
        // Interpolated alpha has to be decoded and cut to the 4 bits per pixel that DXT3 stores;
        // the colour half is copied.
        u32 px[16] = {};
        ImgDxtDecodeAlphaInterp(px, s);
        ImgDxtEncodeAlphaExplicit(d, px);
        MemCopy(d + 8, s + 8, 8);
    });
}

// Interpolated half: every value 255, or every value 0.
bool InterpOpaque(const u8* h) {
    // The 16 indices of 3 bits follow the two endpoint bytes. Recognised are a first endpoint of
    // 255 with index 0 throughout, and index 7 throughout in the layout where that stands for 255.
    // Other ways to store 255 give false, which merely sends the block through the decoder.
    const u64 idx = LeGet64(h) >> 16;
    return (h[0] == 255 && idx == 0) || (h[0] <= h[1] && idx == 0xFFFFFFFFFFFFull);
}
bool InterpTransparent(const u8* h) {
    // 0x249249249249 is the bit pattern 001 sixteen times, so every pixel takes the second
    // endpoint, which must be 0. The other form has index 0 throughout with a first endpoint of 0.
    const u64 idx = LeGet64(h) >> 16;
    return (h[1] == 0 && idx == 0x249249249249ull) || (h[0] == 0 && idx == 0);
}

void Dxt1FromDxtl(const Job& j) {
    ForBlocks(j, 8, 16, [&](u8* d, const u8* s, u32, u32) {
        // The alpha half holds a brightness here. At 255 throughout the colours stand as stored;
        // at 0 throughout the block is black whatever its colours.
        if (InterpOpaque(s)) {
            MemCopy(d, s + 8, 8);
        } else if (InterpTransparent(s)) {
            // Endpoints 1 and 0 are in descending order, which selects the opaque four-colour
            // form, and 0x55555555 is index 1 throughout. The result is opaque black; with two
            // endpoints of 0 the block would have the three-colour form.
            LePut16(d, 1);
            LePut16(d + 2, 0);
            LePut32(d + 4, 0x55555555);
        } else {
            // Colour times brightness, every pixel opaque: a four-colour block.
            u32 px[16];
            ImgDxtDecodeBlock(px, s, IMG_DXT_ALPHA_INTERP, IMG_DXT_BRIGHTNESS);
            Encode(d, px, DXT1);
        }
    });
}

// ---------------------------------------------------------------------------
// Mode 4 onto the same block format

void Dxt1AlphaFromDxt1(const Job& j) {
    ForBlocks(j, 8, 8, [&](u8* d, const u8* s, u32, u32) {
        const bool srcFour = !ThreeColour(s), dstFour = !ThreeColour(d);
        // Neither block has transparent pixels, so the alpha already agrees.
        if (srcFour && dstFour) return;
        const u32 c0 = LeGet16(d), c1 = LeGet16(d + 2);
        // Both blocks are fully transparent already.
        if (c0 < c1 && LeGet16(s) < LeGet16(s + 2) && LeGet32(s + 4) == 0xFFFFFFFF &&
            LeGet32(d + 4) == 0xFFFFFFFF)
            return;
        const u32 m = TransparentMask(s);
        u32 idx = 0;
        for (u32 i = 0; i < 16; ++i)
            if (m >> i & 1) idx |= 3u << (2 * i);
        // The lower endpoint goes first so that the block has the three-colour form, where index 3
        // is transparent: endpoints 9 and 4 are stored as 4 and 9.
        LePut16(d, u16(c0 < c1 ? c0 : c1));
        LePut16(d + 2, u16(c0 < c1 ? c1 : c0));
        LePut32(d + 4, idx);
    });
}

void AlphaHalfCopy(const Job& j) {
    // In DXT3 and DXT5 alike alpha is the first 8 bytes, so the colour half stays untouched.
    ForBlocks(j, 16, 16, [&](u8* d, const u8* s, u32, u32) { MemCopy(d, s, 8); });
}

// ---------------------------------------------------------------------------
// Pixel sources onto blocks: blend (mode 1), blend keeping alpha (mode 3),
// colour only (mode 2) and alpha only (mode 4)

template <GrPixelFormat D, GrPixelFormat S, u32 Mode>
void PixelsOntoBlocks(const Job& j) {
    // Modes 1 and 3 decode the block, blend and encode it again. Colour-only and alpha-only writes
    // to DXT1 also rebuild the whole block, because its colour and alpha share the indices. With a
    // separate alpha half, mode 4 replaces just that half.
    ForBlocks(j, BlockBytes(D), 0, [&](u8* d, const u8*, u32 bx, u32 by) {
        u32 px[16];
        if constexpr (Mode == 1 || Mode == 3) {
            Decode(px, d, D);
            u32 src[16];
            Gather(src, j, S, bx, by);
            for (u32 i = 0; i < 16; ++i) {
                // Pixels of a cut block outside the rectangle keep what was decoded from the
                // destination.
                if (!Inside(j, bx, by, i)) continue;
                // Mode 3 mixes the colour by the source's alpha but puts the destination's own
                // alpha back.
                px[i] = Mode == 1 ? Blend(src[i], px[i])
                                  : BlendColour(src[i], px[i], AlphaLevel(src[i])) | (px[i] & 0xFF000000u);
            }
            Encode(d, px, D);
        } else if constexpr (D == DXT1) {
            u32 pal[4];
            ImgDxtColourPalette(pal, d, true);
            const u32 idx = LeGet32(d + 4);
            for (u32 i = 0; i < 16; ++i) {
                if (!Inside(j, bx, by, i)) {
                    // Pixel 0 of a visited block lies inside, so i is at least 1 here.
                    px[i] = px[i - 1];
                    continue;
                }
                const u32 dec = pal[(idx >> (2 * i)) & 3];
                // Reads A8R8G8B8 whatever S is; the DXT1 bodies for modes 2 and 4 are instantiated
                // with that source alone.
                const u32 s = LoadArgb(A8R8G8B8, j.src + size_t(by * 4 + i / 4) * j.srcPitch +
                                                     size_t(bx * 4 + i % 4) * 4, nullptr);
                // Mode 2 takes the source's colour and the destination's alpha, mode 4 the
                // reverse. In mode 2 a source of 0x40112233 over a decoded 0xFF000000 gives
                // 0xFF112233.
                px[i] = Mode == 2 ? (s & 0xFFFFFF) | (dec & 0xFF000000u) : (dec & 0xFFFFFF) | (s & 0xFF000000u);
            }
            Encode(d, px, DXT1);
        } else {
            // Writes the first 8 bytes of the block only. Pixels outside the rectangle get the
            // alpha Gather repeats for them.
            static_assert(Mode == 4);
            Gather(px, j, S, bx, by);
            if (D == DXT3) ImgDxtEncodeAlphaExplicit(d, px);
            else ImgDxtEncodeAlphaInterp(d, px);
        }
    });
}

void AlphaFromDxta(const Job& j, bool explicitAlpha) {
    ForBlocks(j, 16, 8, [&](u8* d, const u8* s, u32, u32) {
        // DXTA has the layout of DXT5's alpha half, so that is a plain copy; DXT3 needs its 4-bit
        // form.
        if (!explicitAlpha) {
            MemCopy(d, s, 8);
            return;
        }
        u32 px[16] = {};
        ImgDxtDecodeAlphaInterp(px, s);
        ImgDxtEncodeAlphaExplicit(d, px);
    });
}
void Dxt5AlphaFromDxta(const Job& j) { AlphaFromDxta(j, false); }
void Dxt3AlphaFromDxta(const Job& j) { AlphaFromDxta(j, true); }

// ---------------------------------------------------------------------------
// Blocks onto blocks of the same grid: blend (mode 1) and blend keeping the
// destination's alpha (mode 3)

enum class Cover { Mixed, Opaque, Transparent };

// Judges a source block from its stored bits, without decoding. Mixed also covers blocks that
// merely could not be recognised, such as a three-colour block that never uses index 3; they take
// the slow path, which handles all cases.
Cover CoverOf(const u8* s, GrPixelFormat f) {
    if (f == DXT1) {
        if (!ThreeColour(s)) return Cover::Opaque;
        return LeGet32(s + 4) == 0xFFFFFFFF ? Cover::Transparent : Cover::Mixed;
    }
    if (f == DXT2 || f == DXT3) {
        const u64 a = LeGet64(s);
        return a == ~u64(0) ? Cover::Opaque : (a == 0 ? Cover::Transparent : Cover::Mixed);
    }
    return InterpOpaque(s) ? Cover::Opaque : (InterpTransparent(s) ? Cover::Transparent : Cover::Mixed);
}

template <GrPixelFormat D, GrPixelFormat S, u32 Mode>
void BlocksOntoBlocks(const Job& j) {
    // The copy below starts at s + (sb - db), so a source block must not be smaller than the
    // destination's; the pairs in BlocksOntoFor keep to this.
    constexpr u32 db = D == DXT1 ? 8 : 16, sb = S == DXT1 ? 8 : 16;
    ForBlocks(j, db, sb, [&](u8* d, const u8* s, u32, u32) {
        const Cover cover = CoverOf(s, S);
        if (cover == Cover::Transparent) return;
        if (cover == Cover::Opaque) {
            if constexpr (Mode == 1) {
                // From a 16-byte source to DXT1 the offset is 16 - 8 = 8 and skips the alpha half;
                // for blocks of equal size it is 0 and the whole block is copied.
                MemCopy(d, s + (sb - db), db);
                return;
            } else if constexpr (D != DXT1) {
                // Mode 3 keeps the destination's alpha half and replaces just the colours.
                MemCopy(d + 8, s + 8, 8);
                return;
            } else if constexpr (S != DXT1) {
                // A four-colour destination has no transparent pixels to preserve, so the source's
                // colour half can replace it. A three-colour one goes through the pixel loop,
                // which keeps its alpha.
                if (!ThreeColour(d)) {
                    MemCopy(d, s + 8, 8);
                    return;
                }
            }
        }
        u32 sp[16], dp[16];
        // The source colour as stored; a premultiplied source blends as it is.
        const Coding sc = CodingOf(S);
        ImgDxtDecodeBlock(sp, s, sc.alphaType, IMG_DXT_PLAIN);
        Decode(dp, d, D);
        for (u32 i = 0; i < 16; ++i) {
            // Mode 1 keeps the larger of both alphas, mode 3 the destination's.
            const u32 alpha = Mode == 1 ? MaxAlpha(sp[i], dp[i]) : dp[i] & 0xFF000000u;
            if (S == DXT1) {
                // DXT1 alpha is all or nothing, so a pixel is either skipped or replaces the
                // destination's without mixing.
                if (!(sp[i] >> 24)) continue;
                dp[i] = (sp[i] & 0xFFFFFF) | (Mode == 1 ? sp[i] & 0xFF000000u : alpha);
                continue;
            }
            const u32 k = AlphaLevel(sp[i]);
            // Premultiplied sources go to their own function, since BlendColour would apply the
            // alpha a second time.
            const u32 c = Premultiplied(S) ? BlendPremultiplied(sp[i], dp[i], k) : BlendColour(sp[i], dp[i], k);
            dp[i] = c | alpha;
        }
        Encode(d, dp, D);
    });
}

// Mode 5, DXT5 onto DXT5: the larger alpha, the destination's colour.
void Dxt5MaxAlpha(const Job& j) {
    ForBlocks(j, 16, 16, [&](u8* d, const u8* s, u32, u32) {
        // With the source at 255 throughout, its alpha half is the maximum and can be copied; at 0
        // throughout the destination already holds the maximum. Both shortcuts leave the colour
        // half as it was, while the path below encodes it again.
        if (InterpOpaque(s)) {
            MemCopy(d, s, 8);
            return;
        }
        if (InterpTransparent(s)) return;
        u32 sp[16] = {}, dp[16];
        ImgDxtDecodeAlphaInterp(sp, s);
        ImgDxtDecodeBlock(dp, d, IMG_DXT_ALPHA_INTERP, IMG_DXT_PLAIN);
        for (u32 i = 0; i < 16; ++i) dp[i] = (dp[i] & 0xFFFFFF) | MaxAlpha(sp[i], dp[i]);
        Encode(d, dp, DXT5);
    });
}

// The pairs here have to match the mode 0 rows of kTable: a row without a body fails the assertion
// in Registry, and a body without a row is never registered.
Body DecodeFor(GrPixelFormat dst, GrPixelFormat src) {
    if (dst == A8R8G8B8) {
        switch (src) {
        case DXT1: return &DecodeBody<DXT1, A8R8G8B8>;
        case DXT2: return &DecodeBody<DXT2, A8R8G8B8>;
        case DXT3: return &DecodeBody<DXT3, A8R8G8B8>;
        case DXT4: return &DecodeBody<DXT4, A8R8G8B8>;
        case DXT5: return &DecodeBody<DXT5, A8R8G8B8>;
        case DXTA: return &DecodeBody<DXTA, A8R8G8B8>;
        case DXTL: return &DecodeBody<DXTL, A8R8G8B8>;
        case DXTN: return &DecodeBody<DXTN, A8R8G8B8>;
        }
        return nullptr;
    }
    // DXT1 is settled here with its own destinations, before the A4R4G4B4 case below, so DXT1 to
    // A4R4G4B4 gives null and goes in two steps.
    if (src == DXT1) {
        switch (dst) {
        case R5G6B5: return &DecodeBody<DXT1, R5G6B5>;
        case L8: return &DecodeBody<DXT1, L8>;
        case A8: return &DecodeBody<DXT1, A8>;
        case A1R5G5B5: return &DecodeBody<DXT1, A1R5G5B5>;
        }
        return nullptr;
    }
    if (dst == A4R4G4B4) {
        switch (src) {
        case DXT2: return &DecodeBody<DXT2, A4R4G4B4>;
        case DXT3: return &DecodeBody<DXT3, A4R4G4B4>;
        case DXT4: return &DecodeBody<DXT4, A4R4G4B4>;
        case DXT5: return &DecodeBody<DXT5, A4R4G4B4>;
        case DXTA: return &DecodeBody<DXTA, A4R4G4B4>;
        }
        return nullptr;
    }
    if (dst == R5G6B5 && src == DXTL) return &DecodeBody<DXTL, R5G6B5>;
    return nullptr;
}

template <GrPixelFormat S, u32 Mode>
Body PixelsOntoFor(GrPixelFormat dst) {
    // DXTN has no blending body, so it yields null like the pixel formats.
    switch (dst) {
    case DXT1: return &PixelsOntoBlocks<DXT1, S, Mode>;
    case DXT2: return &PixelsOntoBlocks<DXT2, S, Mode>;
    case DXT3: return &PixelsOntoBlocks<DXT3, S, Mode>;
    case DXT4: return &PixelsOntoBlocks<DXT4, S, Mode>;
    case DXT5: return &PixelsOntoBlocks<DXT5, S, Mode>;
    case DXTA: return &PixelsOntoBlocks<DXTA, S, Mode>;
    case DXTL: return &PixelsOntoBlocks<DXTL, S, Mode>;
    }
    return nullptr;
}

template <u32 Mode>
Body BlocksOntoFor(GrPixelFormat dst, GrPixelFormat src) {
    if (dst == src) {
        switch (dst) {
        case DXT1: return &BlocksOntoBlocks<DXT1, DXT1, Mode>;
        case DXT2: return &BlocksOntoBlocks<DXT2, DXT2, Mode>;
        case DXT3: return &BlocksOntoBlocks<DXT3, DXT3, Mode>;
        case DXT4: return &BlocksOntoBlocks<DXT4, DXT4, Mode>;
        case DXT5: return &BlocksOntoBlocks<DXT5, DXT5, Mode>;
        }
        // DXTA and DXTL onto themselves have blending rows in kTable too; with null here their
        // body has to come from PixelBody, which Registry asks first.
        return nullptr;
    }
    if (dst == DXT3 && src == DXT2) return &BlocksOntoBlocks<DXT3, DXT2, Mode>;
    // The mode is written as a literal in these pairs, so the template for the other mode does not
    // instantiate bodies that kTable has no row for.
    if (Mode == 1 && dst == DXT1 && src == DXT2) return &BlocksOntoBlocks<DXT1, DXT2, 1>;
    if (Mode == 1 && dst == DXT1 && src == DXT3) return &BlocksOntoBlocks<DXT1, DXT3, 1>;
    if (Mode == 3 && dst == DXT1 && src == DXT5) return &BlocksOntoBlocks<DXT1, DXT5, 3>;
    return nullptr;
}

}  // namespace

Body BlockBody(u32 mode, GrPixelFormat dst, GrPixelFormat src) {
    // Relies on the block formats being numbered without gaps from DXT1 to the end of the
    // enumeration.
    const bool dstBlock = dst >= DXT1 && dst < GR_PIXEL_FORMAT_COUNT;
    const bool srcBlock = src >= DXT1 && src < GR_PIXEL_FORMAT_COUNT;
    if (!dstBlock && !srcBlock) return nullptr;
    // The numbers are sums of the IMG_BLT flags: 1 blends, 2 writes colour only, 3 blends and
    // keeps alpha, 4 writes alpha only, 5 blends alpha and keeps colour.
    switch (mode) {
    case 0:
        if (!srcBlock) {
            if (src == A4R4G4B4) return dst == DXT5 ? &EncodeBody<DXT5, A4R4G4B4> : nullptr;
            if (src != A8R8G8B8) return nullptr;
            switch (dst) {
            case DXT1: return &EncodeBody<DXT1, A8R8G8B8>;
            case DXT2: return &EncodeBody<DXT2, A8R8G8B8>;
            case DXT3: return &EncodeBody<DXT3, A8R8G8B8>;
            case DXT4: return &EncodeBody<DXT4, A8R8G8B8>;
            case DXT5: return &EncodeBody<DXT5, A8R8G8B8>;
            case DXTA: return &EncodeBody<DXTA, A8R8G8B8>;
            case DXTL: return &EncodeBody<DXTL, A8R8G8B8>;
            case DXTN: return &EncodeBody<DXTN, A8R8G8B8>;
            }
            return nullptr;
        }
        if (!dstBlock) return DecodeFor(dst, src);
        if (dst == DXT5 && src == DXTA) return &Dxt5FromDxta;
        if (dst == DXT3 && src == DXT1) return &Dxt3FromDxt1;
        if (dst == DXT5 && src == DXT1) return &Dxt5FromDxt1;
        if (dst == DXT1 && src == DXT3) return &Dxt1FromDxt3;
        if (dst == DXT3 && src == DXT5) return &Dxt3FromDxt5;
        if (dst == DXT1 && src == DXTL) return &Dxt1FromDxtl;
        // Plain copies between equal block formats end here as well, so PixelBody has to supply
        // them.
        return nullptr;
    case 1:
    case 3:
        // Blending blocks into a pixel image has no body here. DXT1 onto A8R8G8B8, for instance,
        // is decoded into the buffer first and then blended as pixels.
        if (!dstBlock) return nullptr;
        if (src == A8R8G8B8) return mode == 1 ? PixelsOntoFor<A8R8G8B8, 1>(dst) : PixelsOntoFor<A8R8G8B8, 3>(dst);
        if (src == A4R4G4B4) return mode == 1 && dst == DXT5 ? &PixelsOntoBlocks<DXT5, A4R4G4B4, 1> : nullptr;
        return mode == 1 ? BlocksOntoFor<1>(dst, src) : BlocksOntoFor<3>(dst, src);
    case 2:
        return dst == DXT1 && src == A8R8G8B8 ? &PixelsOntoBlocks<DXT1, A8R8G8B8, 2> : nullptr;
    case 4:
        if (src == A8R8G8B8) {
            if (dst == DXT1) return &PixelsOntoBlocks<DXT1, A8R8G8B8, 4>;
            if (dst == DXT3) return &PixelsOntoBlocks<DXT3, A8R8G8B8, 4>;
            if (dst == DXT5) return &PixelsOntoBlocks<DXT5, A8R8G8B8, 4>;
            return nullptr;
        }
        if (src == DXTA) return dst == DXT3 ? &Dxt3AlphaFromDxta : (dst == DXT5 ? &Dxt5AlphaFromDxta : nullptr);
        if (dst == src && dst == DXT1) return &Dxt1AlphaFromDxt1;
        if (dst == src && (dst == DXT3 || dst == DXT5)) return &AlphaHalfCopy;
        return nullptr;
    case 5:
        return dst == DXT5 && src == DXT5 ? &Dxt5MaxAlpha : nullptr;
    }
    return nullptr;
}

}  // namespace IImgBlt
