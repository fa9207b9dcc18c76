/*
 * Packs block-compressed levels into a container and unpacks them. A 12-byte header is followed by
 * one record per level: its size, mode flags, a bit section and the plain words. The bit section
 * names, in runs, the blocks whose alpha or colour half can be rebuilt from a short code; the
 * halves left over are stored as they are. ImgAtexRead and LevelCoder must visit blocks alike,
 * with the modes in the order transparent, alpha, colour, because blocks marked by one mode can be
 * skipped by later ones. ImgAtexProbe checks the header and the record chain.
 */
#include "image/ImgAtex.h"

#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "image/ImgDxt.h"

namespace IImgAtex {

enum : u32 {
    MODE_TRANSPARENT = 0x01,
    MODE_EXPLICIT = 0x02,
    MODE_INTERP = 0x04,
    MODE_COLOR = 0x08,
    MODE_BORDERS = 0x10,
};

constexpr u32 FOURCC_DXT1 = 0x31545844;  // "DXT1"

struct Layout {
    u32 blockBytes;
    bool alpha;       // words 0-1 are an alpha half
    bool color;       // the block has a colour half
    u32 colorWord;    // index of the endpoint word
    u32 alphaMode;    // 0, MODE_EXPLICIT or MODE_INTERP
    u32 modes;        // the mode bits honoured for the format
};

// DXT1 is a colour half alone and DXTA an alpha half alone; the others have both, with the
// endpoints at word 2. DXTN gets no alpha mode, so its alpha halves are stored plain.
Layout FormatLayout(GrPixelFormat f) {
    Layout l{};
    l.alpha = f != DXT1;
    l.color = f != DXTA;
    l.blockBytes = (f == DXT1 || f == DXTA) ? 8 : 16;
    l.colorWord = f == DXT1 ? 0 : 2;
    if (f == DXT2 || f == DXT3) l.alphaMode = MODE_EXPLICIT;
    else if (f == DXT4 || f == DXT5 || f == DXTA || f == DXTL) l.alphaMode = MODE_INTERP;
    l.modes = l.alphaMode;
    if (f == DXT1) l.modes |= MODE_TRANSPARENT;
    if (l.color) l.modes |= MODE_COLOR;
    if (f == DXT2 || f == DXT3) l.modes |= MODE_BORDERS;
    return l;
}

// Border blocks are the outer two on each side of a 32-block tile, 128 pixels: columns 0, 1, 30
// and 31, then 32, 33, 62 and 63.
bool IsBorder(u32 c) {
    u32 m = c & 31;
    return m <= 1 || m >= 30;
}

bool BordersApply(GrPixelFormat f, u32 w, u32 h) {
    return (f == DXT2 || f == DXT3) && w == 256 && h == 256;
}

// Zero bits past the end of the words.
class BitReader {
public:
    BitReader(const u8* data, u32 words) : m_data(data), m_words(words) {}
    u32 Bit() {
        u32 word = m_pos >> 5;
        // Bits are taken from the top of each little-endian word down. The position keeps
        // advancing past the end, so a short section ends in zeros rather than an out-of-bounds
        // read.
        u32 v = word < m_words ? (LeGet32(m_data + word * 4) >> (31 - (m_pos & 31))) & 1 : 0;
        ++m_pos;
        return v;
    }
    u32 Bits(u32 n) {
        u32 v = 0;
        while (n--) v = v << 1 | Bit();
        return v;
    }
    // A run is one bit for 1, two bits for 18, or 00 and four bits for 17 down to 2: 000011 is 14.
    // It is never 0, so a caller's loop moves on.
    u32 RunLength() {
        if (Bit()) return 1;
        if (Bit()) return 18;
        return 17 - Bits(4);
    }
    u32 WordsUsed() const { return (m_pos + 31) >> 5; }

private:
    const u8* m_data;
    u32 m_words;
    u32 m_pos = 0;
};

class BitWriter {
public:
    // Highest bit first, to match BitReader. A word is added only when its first bit is written,
    // so the length of m_words is what WordsUsed returns after reading the same bits. An n of 0
    // writes nothing.
    void Put(u32 value, u32 n) {
        while (n--) {
            if ((m_pos & 31) == 0) m_words.push_back(0);
            if ((value >> n) & 1) m_words.back() |= 1u << (31 - (m_pos & 31));
            ++m_pos;
        }
    }
    // r must be 1 to 18. From 2 to 17, 17 - r fits in four bits, which leaves the top two of the
    // six as 00.
    void Run(u32 r) {
        if (r == 1) Put(1, 1);
        else if (r == 18) Put(1, 2);
        else Put(17 - r, 6);  // "00" then x = 17 - r
    }
    std::vector<u32> m_words;
    u32 m_pos = 0;
};

u32 RunBits(u32 r) { return r == 1 ? 1 : r == 18 ? 2 : 6; }

// The two bitmaps of one level: bit 0 alpha half produced, bit 1 colour half
// produced (or the block is complete).
enum : u8 { MARK_ALPHA = 1, MARK_COLOR = 2 };

u32 W(const u8* block, u32 i) { return LeGet32(block + i * 4); }

void FlipBlock(u8* dst, const u8* src, bool horizontal, bool vertical) {
    u16 alphaRows[4];
    u8 idx[4];
    for (u32 i = 0; i < 4; ++i) alphaRows[i] = LeGet16(src + i * 2);
    for (u32 i = 0; i < 4; ++i) idx[i] = src[12 + i];
    u32 endpoints = W(src, 2);
    if (horizontal) {
        for (u32 i = 0; i < 4; ++i) {
            u16 r = alphaRows[i];
            // Reverses the four alpha nibbles of a row: 0x1234 becomes 0x4321.
            alphaRows[i] = u16((r & 0xF) << 12 | (r & 0xF0) << 4 | (r & 0xF00) >> 4 | r >> 12);
            u8 b = idx[i];
            // The same for 2-bit indices: 0xE4, holding 0, 1, 2, 3 from the low end, becomes 0x1B.
            idx[i] = u8((b & 3) << 6 | (b & 0xC) << 2 | (b & 0x30) >> 2 | b >> 6);
        }
    }
    for (u32 i = 0; i < 4; ++i) {
        u32 s = vertical ? 3 - i : i;
        LePut16(dst + i * 2, alphaRows[s]);
        dst[12 + i] = idx[s];
    }
    LePut32(dst + 8, endpoints);
}

}  // namespace IImgAtex

using namespace IImgAtex;

bool ImgAtexProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                  u32* outLevelCount) {
    if (!data || byteCount < 20) return false;
    u32 magic = LeGet32(data);
    if (magic != IMG_ATEX_MAGIC && magic != IMG_ATTX_MAGIC) return false;
    u32 fourCC = LeGet32(data + 4);
    if ((fourCC & 0x00FFFFFF) != (FOURCC_DXT1 & 0x00FFFFFF)) return false;
    static const char kLast[] = "12345ALN";
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    // The position of the letter is the offset from DXT1, so the string must follow the order of
    // the enum and match the one in ImgAtexWrite.
    for (u32 i = 0; i < 8; ++i)
        if (u8(fourCC >> 24) == u8(kLast[i])) format = DXT1 + i;
    if (format == GR_PIXEL_FORMAT_NONE) return false;
    u32 w = LeGet16(data + 8), h = LeGet16(data + 10);
    if (!w || !h) return false;
    u64 off = 12;
    u32 n = 0;
    for (;; ++n) {
        // A full chain ends when both sides have shifted to 0: 256 by 64 allows at most 9 levels.
        // A shorter chain is accepted if the data ends exactly at a record boundary.
        if ((w >> n) == 0 && (h >> n) == 0) break;
        if (off == byteCount) break;
        if (off + 8 > byteCount) return false;
        u32 size = LeGet32(data + off), flags = LeGet32(data + off + 4);
        // A record needs at least one byte after its 8-byte head and may use only the five mode
        // bits. off is 64-bit, so the sum cannot wrap.
        if (size < 9 || off + size > byteCount || flags >= 32) return false;
        off += size;
    }
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = {w, h};
    if (outLevelCount) *outLevelCount = n;
    return true;
}

// The caller supplies format, size and level count, and the file header is skipped unread.
// image[level] must have room for every block of its level. On false, earlier levels may already
// be written.
bool ImgAtexRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                 u32 levelCount, u8* const* image, u32* palette) {
    KV_ASSERT(palette == nullptr);
    KV_ASSERT(format >= DXT1 && format <= DXTN);
    const Layout lay = FormatLayout(format);
    u32 w = size.width, h = size.height;
    u64 f = 12;
    std::vector<u8> marks;
    for (u32 level = 0; level < levelCount; ++level) {
        if (f + 8 >= byteCount) return false;
        u32 recordSize = LeGet32(data + f);
        u32 flags = LeGet32(data + f + 4) & lay.modes;
        if (recordSize <= 8 || f + recordSize > byteCount) return false;
        const u8* level0 = data + f + 8;
        u32 dataBytes = recordSize - 8;
        u32 words = dataBytes / 4;
        u32 bw = (w + 3) / 4, bh = (h + 3) / 4, n = bw * bh;
        bool borders = (flags & MODE_BORDERS) && BordersApply(format, w, h);
        u8* out = image[level];
        marks.assign(n, 0);
        // Border blocks are marked as done up front, so the coded and plain passes step over them;
        // the last pass fills them in by mirroring.
        if (borders)
            for (u32 b = 0; b < n; ++b)
                if (IsBorder(b % bw) || IsBorder(b / bw)) marks[b] = MARK_ALPHA | MARK_COLOR;

        BitReader br(level0, words);
        // Visits the blocks without a colour mark, run by run.
        auto runs = [&](auto&& apply) {
            u32 b = 0;
            for (;;) {
                while (b < n && (marks[b] & MARK_COLOR)) ++b;
                if (b >= n) break;
                // The bit order is run length, then code, then the next run. Marked blocks inside
                // a run are stepped over without using it up, so a run can span them.
                u32 r = br.RunLength();
                u32 code = apply.Code();
                for (; r && b < n; ++b) {
                    if (marks[b] & MARK_COLOR) continue;
                    apply(b, code);
                    --r;
                }
            }
        };
        if (flags & MODE_TRANSPARENT) {
            struct {
                BitReader* br;
                std::vector<u8>* marks;
                u8* out;
                u32 Code() { return br->Bit(); }
                void operator()(u32 b, u32 code) {
                    if (!code) return;
                    // c0 = 0xFFFE is below c1 = 0xFFFF, which selects the three-colour mode, and
                    // the index bits, all ones, make every pixel transparent.
                    LePut32(out + b * 8, 0xFFFFFFFE);
                    LePut32(out + b * 8 + 4, 0xFFFFFFFF);
                    (*marks)[b] = MARK_ALPHA | MARK_COLOR;
                }
            } t{&br, &marks, out};
            runs(t);
        }
        if (flags & (MODE_EXPLICIT | MODE_INTERP)) {
            bool explicitAlpha = flags & MODE_EXPLICIT;
            u32 header = br.Bits(explicitAlpha ? 4 : 8);
            struct {
                BitReader* br;
                std::vector<u8>* marks;
                u8* out;
                u32 blockBytes;
                bool explicitAlpha;
                u32 header;
                // A single 0 leaves the block plain; 10 gives 2, zero alpha, and 11 gives 3, the
                // header value.
                u32 Code() { return br->Bit() ? 2 + br->Bit() : 0; }
                void operator()(u32 b, u32 code) {
                    if (!code) return;
                    u8* p = out + size_t(b) * blockBytes;
                    u32 w0 = 0, w1 = 0;
                    if (code == 3) {
                        // Explicit alpha holds one nibble per pixel, so the header nibble fills
                        // both words. An interpolated half instead gets the header byte as both
                        // endpoints, 0x80 as 0x8080, with indices of 0.
                        if (explicitAlpha) w0 = w1 = header * 0x11111111u;
                        else w0 = header * 257;
                    }
                    LePut32(p, w0);
                    LePut32(p + 4, w1);
                    (*marks)[b] |= MARK_ALPHA;
                }
            } a{&br, &marks, out, lay.blockBytes, explicitAlpha, header};
            runs(a);
        }
        if (flags & MODE_COLOR) {
            u32 rgb = br.Bits(24);
            u8 solid[8];
            ImgDxtSolidBlock(solid, 0xFF000000u | rgb, format == DXT1);
            struct {
                BitReader* br;
                std::vector<u8>* marks;
                u8* out;
                u32 blockBytes, colorOffset;
                const u8* solid;
                u32 Code() { return br->Bit(); }
                void operator()(u32 b, u32 code) {
                    if (!code) return;
                    MemCopy(out + size_t(b) * blockBytes + colorOffset, solid, 8);
                    (*marks)[b] |= MARK_COLOR;
                }
            } c{&br, &marks, out, lay.blockBytes, lay.colorWord * 4, solid};
            runs(c);
        }
        // The plain words; reading past them gives 0.
        u32 next = flags ? br.WordsUsed() : 0;
        auto take = [&]() -> u32 { return next < words ? LeGet32(level0 + 4 * next++) : 0; };
        if (lay.alpha)
            for (u32 b = 0; b < n; ++b)
                if (!(marks[b] & MARK_ALPHA)) {
                    u8* p = out + size_t(b) * lay.blockBytes;
                    LePut32(p, take());
                    LePut32(p + 4, take());
                }
        if (lay.color) {
            // Plain words come as alpha pairs block by block, then the endpoint words of the
            // unmarked blocks, then their index words; the two colour passes must stay apart.
            for (u32 b = 0; b < n; ++b)
                if (!(marks[b] & MARK_COLOR))
                    LePut32(out + size_t(b) * lay.blockBytes + lay.colorWord * 4, take());
            for (u32 b = 0; b < n; ++b)
                if (!(marks[b] & MARK_COLOR))
                    LePut32(out + size_t(b) * lay.blockBytes + lay.colorWord * 4 + 4, take());
        }
        if (borders) {
            for (u32 b = 0; b < n; ++b) {
                u32 c = b % bw, r = b / bw;
                bool hc = IsBorder(c), vr = IsBorder(r);
                if (!hc && !vr) continue;
                // The xor mirrors a border column into the tile: 0 takes 3, 1 takes 2, 30 takes 29
                // and 31 takes 28. The source is never itself a border block, so the order of
                // filling does not matter.
                u32 src = (vr ? r ^ 3 : r) * bw + (hc ? c ^ 3 : c);
                FlipBlock(out + size_t(b) * 16, out + size_t(src) * 16, hc, vr);
            }
        }
        f += recordSize;
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    return true;
}

namespace IImgAtex {

// One level's encoder state.
struct LevelCoder {
    const u8* in;
    u32 n;
    Layout lay;
    std::vector<u8> marks;
    BitWriter bits;

    const u8* Block(u32 b) const { return in + size_t(b) * lay.blockBytes; }

    // codes[b]: the mode code of each block without a colour mark (0 plain, 1
    // coded for two-state modes; 0, 2 zero, 3 header for three-state ones).
    // Returns whether the mode pays, and writes it when it does.
    bool Apply(const std::vector<u8>& codes, bool threeState, u32 headerBits, u32 header) {
        u32 cost = headerBits, removed = 0;
        auto forRuns = [&](auto&& emit) {
            u32 b = 0;
            for (;;) {
                while (b < n && (marks[b] & MARK_COLOR)) ++b;
                if (b >= n) break;
                u32 code = codes[b], r = 0;
                u32 e = b;
                while (e < n && r < 18) {
                    if (marks[e] & MARK_COLOR) { ++e; continue; }
                    if (codes[e] != code) break;
                    ++r;
                    ++e;
                }
                emit(r, code);
                b = e;
            }
        };
        forRuns([&](u32 r, u32 code) {
            cost += RunBits(r) + (threeState && code ? 2 : 1);
            if (code) removed += 2 * r;
        });
        // cost is in bits, removed in words. The strict comparison also refuses a mode with no
        // coded block, and ensures that the bit section, rounded up to words, is never larger than
        // what it replaces.
        if (!(u64(cost) < u64(removed) * 32)) return false;
        bits.Put(header, headerBits);
        forRuns([&](u32 r, u32 code) {
            bits.Run(r);
            // 2 and 3 are written as 10 and 11, so the leading 1 tells them from the single 0 of a
            // plain block.
            if (threeState) bits.Put(code ? code : 0, code ? 2 : 1);
            else bits.Put(code, 1);
        });
        return true;
    }
};

}  // namespace IImgAtex

bool ImgAtexWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                  u32 magic, TArray<u8>& outBytes) {
    if (!(ImgFormatFlags(format) & IMG_FMT_BLOCK)) return false;
    // The header holds each side in 16 bits. These checks come before the first append, so
    // outBytes is unchanged on false.
    if (size.width >= 65536 || size.height >= 65536 || !size.width || !size.height ||
        !levelCount)
        return false;
    KV_ASSERT(format >= DXT1 && format <= DXTN);
    const Layout lay = FormatLayout(format);
    u64 reserve = 12;
    for (u32 k = 0; k < levelCount; ++k) reserve += ImgCalcLevelBytes(format, size, k) + 8;
    u32 start = outBytes.Count();
    outBytes.Reserve(u32(start + reserve));
    auto put32 = [&](u32 v) {
        u32 c = outBytes.Count();
        outBytes.SetCount(c + 4);
        LePut32(outBytes.Ptr() + c, v);
    };
    put32(magic);
    static const char kLast[] = "12345ALN";
    put32((FOURCC_DXT1 & 0x00FFFFFF) | u32(u8(kLast[format - DXT1])) << 24);
    outBytes.SetCount(outBytes.Count() + 4);
    LePut16(outBytes.Ptr() + outBytes.Count() - 4, u16(size.width));
    LePut16(outBytes.Ptr() + outBytes.Count() - 2, u16(size.height));

    u32 w = size.width, h = size.height;
    for (u32 k = 0; k < levelCount; ++k) {
        LevelCoder lc;
        lc.in = image[k];
        u32 bw = (w + 3) / 4, bh = (h + 3) / 4;
        lc.n = bw * bh;
        lc.lay = lay;
        lc.marks.assign(lc.n, 0);
        u32 flags = 0;
        std::vector<u8> codes(lc.n, 0);
        const u32 n = lc.n;

        // The border blocks are left out without comparing them to their mirror images; the reader
        // rebuilds them from the inner blocks.
        if (magic == IMG_ATTX_MAGIC && k == 0 && BordersApply(format, w, h)) {
            for (u32 b = 0; b < n; ++b)
                if (IsBorder(b % bw) || IsBorder(b / bw)) lc.marks[b] = MARK_ALPHA | MARK_COLOR;
            flags |= MODE_BORDERS;
        }
        if (lay.modes & MODE_TRANSPARENT) {
            for (u32 b = 0; b < n; ++b) {
                const u8* p = lc.Block(b);
                u32 ep = W(p, 0);
                // Index 3 in every pixel with c0 <= c1 is full transparency. The endpoints
                // themselves are not kept, as the reader writes a fixed block.
                codes[b] = W(p, 1) == 0xFFFFFFFF && (ep >> 16) >= (ep & 0xFFFF);
            }
            if (lc.Apply(codes, false, 0, 0)) {
                flags |= MODE_TRANSPARENT;
                for (u32 b = 0; b < n; ++b)
                    if (!(lc.marks[b] & MARK_COLOR) && codes[b])
                        lc.marks[b] = MARK_ALPHA | MARK_COLOR;
            }
        }
        if (lay.alphaMode) {
            bool ex = lay.alphaMode == MODE_EXPLICIT;
            std::vector<s32> value(n, -1);
            u32 counts[256] = {};
            u32 header = 0, best = 0;
            for (u32 b = 0; b < n; ++b) {
                if (lc.marks[b] & MARK_COLOR) continue;
                const u8* p = lc.Block(b);
                s32 v = -1;
                if (ex) {
                    u32 w0 = W(p, 0), w1 = W(p, 1);
                    u32 nib = w0 & 0xF;
                    if (w0 == nib * 0x11111111u && w1 == nib * 0x11111111u) v = s32(nib);
                } else {
                    u64 idx = u64(LeGet16(p + 2)) | u64(W(p, 1)) << 16;
                    u64 first = idx & 7;
                    bool same = true;
                    for (u32 i = 1; i < 16 && same; ++i) same = ((idx >> (3 * i)) & 7) == first;
                    if (same) {
                        u32 pal[8];
                        // Comparing palette values rather than raw bytes lets halves coded
                        // differently but showing the same alpha share one header.
                        ImgDxtAlphaPalette(pal, p[0], p[1]);
                        v = s32(pal[first]);
                    }
                }
                value[b] = v;
                // Zero has its own code 2, so it does not compete for the header; a value of -1
                // means the half is not uniform.
                if (v > 0 && ++counts[v] > best) {
                    best = counts[v];
                    header = u32(v);
                }
            }
            for (u32 b = 0; b < n; ++b)
                codes[b] = value[b] == 0 ? 2 : (value[b] > 0 && u32(value[b]) == header) ? 3 : 0;
            if (lc.Apply(codes, true, ex ? 4 : 8, header)) {
                flags |= lay.alphaMode;
                for (u32 b = 0; b < n; ++b)
                    if (!(lc.marks[b] & MARK_COLOR) && codes[b]) lc.marks[b] |= MARK_ALPHA;
            }
        }
        if (lay.modes & MODE_COLOR) {
            std::vector<u32> colour(n, 0);
            std::vector<u32> found;
            const u32 co = lay.colorWord * 4;
            for (u32 b = 0; b < n; ++b) {
                if (lc.marks[b] & MARK_COLOR) continue;
                const u8* p = lc.Block(b) + co;
                u32 idx = W(p, 1);
                u32 first = idx & 3;
                if (idx != first * 0x55555555u) continue;
                u32 pal[4];
                ImgDxtColourPalette(pal, p, true);
                if ((pal[first] >> 24) != 0xFF) continue;
                // Bit 24 marks a block as solid, so that solid black differs from the 0 of a block
                // that is not.
                colour[b] = 0x1000000u | (pal[first] & 0xFFFFFF);
                found.push_back(pal[first] & 0xFFFFFF);
            }
            u32 candidate = 0;
            if (!found.empty()) {
                std::vector<u32> tmp(found.size());
                for (u32 shift = 0; shift < 24; shift += 8) {  // radix sort, byte by byte
                    // Counting one slot up makes the running sums the start positions of the
                    // bytes. Each pass keeps equal bytes in order, which the byte-by-byte sort
                    // needs.
                    u32 count[257] = {};
                    for (u32 v : found) ++count[((v >> shift) & 0xFF) + 1];
                    for (u32 i = 0; i < 256; ++i) count[i + 1] += count[i];
                    for (u32 v : found) tmp[count[(v >> shift) & 0xFF]++] = v;
                    found.swap(tmp);
                }
                size_t bestRun = 0;
                for (size_t i = 0; i < found.size();) {
                    size_t j = i;
                    while (j < found.size() && found[j] == found[i]) ++j;
                    if (j - i > bestRun) {
                        bestRun = j - i;
                        candidate = found[i];
                    }
                    i = j;
                }
            }
            u32 headerColor = candidate;
            // Looks for a colour that survives encoding as a solid block and decoding again,
            // starting from the commonest one, and stops after 64 rounds at the latest. The header
            // takes the colour reached, while blocks are still chosen by candidate, the colour
            // they show now.
            for (u32 guard = 0; guard < 64; ++guard) {
                u8 solid[8];
                ImgDxtSolidBlock(solid, 0xFF000000u | headerColor, format == DXT1);
                u32 px[16];
                ImgDxtDecodeBlock(px, solid, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
                u32 next = px[0] & 0xFFFFFF;
                if (next == headerColor) break;
                headerColor = next;
            }
            for (u32 b = 0; b < n; ++b)
                codes[b] = colour[b] && (colour[b] & 0xFFFFFF) == candidate;
            if (lc.Apply(codes, false, 24, headerColor)) {
                flags |= MODE_COLOR;
                for (u32 b = 0; b < n; ++b)
                    if (!(lc.marks[b] & MARK_COLOR) && codes[b]) lc.marks[b] |= MARK_COLOR;
            }
        }
        // Record: header, bit section, plain words.
        u32 recordStart = outBytes.Count();
        std::vector<u32> words = lc.bits.m_words;
        if (lay.alpha)
            for (u32 b = 0; b < n; ++b)
                if (!(lc.marks[b] & MARK_ALPHA)) {
                    words.push_back(W(lc.Block(b), 0));
                    words.push_back(W(lc.Block(b), 1));
                }
        if (lay.color) {
            for (u32 b = 0; b < n; ++b)
                if (!(lc.marks[b] & MARK_COLOR)) words.push_back(W(lc.Block(b), lay.colorWord));
            for (u32 b = 0; b < n; ++b)
                if (!(lc.marks[b] & MARK_COLOR))
                    words.push_back(W(lc.Block(b), lay.colorWord + 1));
        }
        u32 recordSize = u32(8 + words.size() * 4);
        // Each accepted mode saved more bits than it cost, so even rounded up to a word the record
        // fits the plain level size.
        KV_ASSERT(recordSize <= ImgCalcLevelBytes(format, size, k) + 8);
        outBytes.SetCount(recordStart + recordSize);
        u8* p = outBytes.Ptr() + recordStart;
        LePut32(p, recordSize);
        LePut32(p + 4, flags);
        for (size_t i = 0; i < words.size(); ++i) LePut32(p + 8 + 4 * i, words[i]);
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    return true;
}
