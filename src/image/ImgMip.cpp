/*
 * Builds mip levels by averaging neighbouring pixels, with the method chosen by pixel format.
 * ImgMipGenerate finds the format's mipper in a registry, which is built on first use, then makes
 * each level from the one just above it. Both mipper classes gather 2 or 4 source pixels per
 * output pixel and pass them to Average, steered by a Layout of bit fields; the block mipper
 * decodes to 8-bit channels before that and encodes afterwards. Mippers constructed elsewhere join
 * the same registry.
 */
#include "image/ImgMip.h"

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "image/ImgDxt.h"

namespace {

// Plain averages each field by itself, Weighted scales a pixel's share of the colour by its alpha,
// and OpaqueOnly leaves pixels of zero alpha out of the colour. The last two take effect only
// where the alphas differ.
enum class Filter : u8 { Plain, Weighted, OpaqueOnly };

struct Field {
    u8 shift;
    u8 bits;
};

// How the fields of a stored pixel are averaged. The alpha field, when there is
// one, is last.
struct Layout {
    u8 bytes;
    u8 count;  // fields including the alpha
    bool hasAlpha;
    Filter filter;
    Field fields[4];
};

u32 Get(const Layout& l, u32 v, u32 k) { return (v >> l.fields[k].shift) & ((1u << l.fields[k].bits) - 1); }

// One output pixel from n (2 or 4) stored pixels.
u32 Average(const Layout& l, const u32* v, u32 n) {
    const u32 colourFields = l.hasAlpha ? l.count - 1 : l.count;
    const u32 alphaField = l.count - 1;
    bool equal = true;
    if (l.hasAlpha)
        for (u32 i = 1; i < n; ++i) equal &= Get(l, v[i], alphaField) == Get(l, v[0], alphaField);
    u32 out = 0;
    // Equal alphas make weighting pointless, and handling them here also covers all-zero alpha,
    // which would divide by zero below. Past this branch at least one alpha is non-zero. This path
    // rounds to nearest: 1 and 2 average to (3 + 1) / 2 = 2.
    if (l.filter == Filter::Plain || !l.hasAlpha || equal) {
        for (u32 k = 0; k < l.count; ++k) {
            u32 sum = 0;
            for (u32 i = 0; i < n; ++i) sum += Get(l, v[i], k);
            out |= ((sum + n / 2) / n) << l.fields[k].shift;
        }
        return out;
    }
    if (l.filter == Filter::Weighted) {
        // With two pixels, colour 200 at alpha 255 and colour 0 at alpha 0 give 51000 / 255 = 200,
        // where a plain average gives 100, so invisible colours do not bleed in. The alpha becomes
        // 255 / 2 = 127, as both divisions round down.
        u32 u = 0;
        for (u32 i = 0; i < n; ++i) u += Get(l, v[i], alphaField);
        for (u32 k = 0; k < colourFields; ++k) {
            u32 sum = 0;
            for (u32 i = 0; i < n; ++i) sum += Get(l, v[i], k) * Get(l, v[i], alphaField);
            out |= (sum / u) << l.fields[k].shift;
        }
        return out | (u / n) << l.fields[alphaField].shift;
    }
    // Opaque-only: the opaque pixels alone decide the colour.
    u32 m = 0;
    for (u32 i = 0; i < n; ++i) m += Get(l, v[i], alphaField) != 0;
    // The alphas differ here, so with one-bit alpha exactly one of the two pixels is opaque, and
    // it is taken whole, alpha included.
    if (n == 2) return Get(l, v[0], alphaField) ? v[0] : v[1];
    for (u32 k = 0; k < colourFields; ++k) {
        u32 sum = 0;
        for (u32 i = 0; i < n; ++i)
            if (Get(l, v[i], alphaField)) sum += Get(l, v[i], k);
        out |= (sum / m) << l.fields[k].shift;
    }
    // Two opaque pixels of four are enough for an opaque result; a single one still gives its
    // colour, but with alpha 0.
    const u32 opaque = (1u << l.fields[alphaField].bits) - 1;
    return out | (m >= 2 ? opaque : 0) << l.fields[alphaField].shift;
}

// Copying bytes allows unaligned pixels and the 3-byte format, and zeroing v first leaves the
// unread bytes 0. The field shifts rely on the first byte in memory being the lowest.
u32 Read(const u8* p, u32 bytes) {
    u32 v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}
void Write(u8* p, u32 v, u32 bytes) { std::memcpy(p, &v, bytes); }

constexpr Layout kArgb8Weighted{4, 4, true, Filter::Weighted, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}};
constexpr Layout kArgb8Opaque{4, 4, true, Filter::OpaqueOnly, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}};
constexpr Layout kArgb8Plain{4, 4, false, Filter::Plain, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}};

// Direct and luminance formats: the fields averaged in place.
class CFieldMipper final : public ImgMipper {
public:
    // Format 0 stands only until Set runs. The unlinked constructor is required: the linking one
    // calls Reg(), which would re-enter the registry's own initialisation.
    CFieldMipper() : ImgMipper(0, Unlinked{}) {}
    void Set(GrPixelFormat f, const Layout& l) {
        format = f;
        layout = &l;
    }

    void Halve(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch) const override {
        Run(dst, dstPitch, size, src, srcPitch, 2, 2);
    }
    void HalveWidth(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch) const override {
        Run(dst, dstPitch, size, src, srcPitch, 2, 1);
    }
    void HalveHeight(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch) const override {
        Run(dst, dstPitch, size, src, srcPitch, 1, 2);
    }

private:
    void Run(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch, u32 sx,
             u32 sy) const {
        const Layout& l = *layout;
        const u32 b = l.bytes;
        if (!dstPitch) dstPitch = s32(size->width * b);
        // A zero pitch takes the source to be exactly sx times the output width, so a packed
        // source of odd width needs its pitch given.
        if (!srcPitch) srcPitch = s32(size->width * sx * b);
        for (u32 y = 0; y < size->height; ++y) {
            u8* d = dst + size_t(y) * dstPitch;
            const u8* s0 = src + size_t(y) * sy * srcPitch;
            const u8* s1 = sy == 2 ? s0 + srcPitch : s0;
            for (u32 x = 0; x < size->width; ++x, d += b) {
                u32 v[4];
                u32 n = 0;
                // x * sx is the left pixel of a pair when the width halves and pixel x itself when
                // it does not. Since sx or sy is 2, n ends as 2 or 4.
                v[n++] = Read(s0 + x * sx * b, b);
                if (sx == 2) v[n++] = Read(s0 + (x * 2 + 1) * b, b);
                if (sy == 2) {
                    v[n++] = Read(s1 + x * sx * b, b);
                    if (sx == 2) v[n++] = Read(s1 + (x * 2 + 1) * b, b);
                }
                Write(d, Average(l, v, n), b);
            }
        }
    }

    const Layout* layout = nullptr;
};

struct BlockCoding {
    u32 alphaType;
    u32 encodeKind;
    bool unpremultiply;
    const Layout* filter;
};

// DXT2 and DXT4 store colour already multiplied by alpha, so it is divided out before averaging;
// otherwise the weighting in Average would apply alpha twice.
BlockCoding CodingOf(GrPixelFormat f) {
    switch (f) {
    case DXT1: return {1, 0, false, &kArgb8Opaque};
    case DXT2: return {2, 1, true, &kArgb8Weighted};
    case DXT3: return {2, 0, false, &kArgb8Weighted};
    case DXT4: return {3, 1, true, &kArgb8Weighted};
    case DXT5: return {3, 0, false, &kArgb8Weighted};
    case DXTA: return {3, 3, false, &kArgb8Plain};
    default: return {3, 0, false, &kArgb8Plain};  // DXTL: brightness and colour as stored
    }
}

// Block formats: source blocks decoded, averaged as 8-bit channels, encoded.
class CBlockMipper final : public ImgMipper {
public:
    CBlockMipper() : ImgMipper(0, Unlinked{}) {}
    void Set(GrPixelFormat f) { format = f; }

    void Halve(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch) const override {
        Run(dst, dstPitch, size, src, srcPitch, 2, 2);
    }
    void HalveWidth(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch) const override {
        Run(dst, dstPitch, size, src, srcPitch, 2, 1);
    }
    void HalveHeight(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch) const override {
        Run(dst, dstPitch, size, src, srcPitch, 1, 2);
    }

private:
    void Run(u8* dst, s32 dstPitch, const ImgSize* size, const u8* src, s32 srcPitch, u32 sx,
             u32 sy) const {
        const BlockCoding c = CodingOf(format);
        const u32 bb = format == DXT1 || format == DXTA ? 8 : 16;
        const u32 cols = (size->width + 3) / 4, rows = (size->height + 3) / 4;
        const u32 srcCols = (size->width * sx + 3) / 4, srcRows = (size->height * sy + 3) / 4;
        if (!dstPitch) dstPitch = s32(cols * bb);
        if (!srcPitch) srcPitch = s32(srcCols * bb);
        const u32 decodeKind = format == DXTA ? IMG_DXT_ALPHA_ONLY : IMG_DXT_PLAIN;
        for (u32 by = 0; by < rows; ++by) {
            for (u32 bx = 0; bx < cols; ++bx) {
                // Source pixels of the block's area, 8 x 8 at most; a source block
                // outside the level repeats the one decoded before it.
                u32 area[8][8];
                // The first source block of an area always lies inside the level, so these zeros
                // are replaced before use. Halving a 4 x 4 level has just one source block, which
                // fills the whole area; only the upper left 2 x 2 output pixels then belong to the
                // level.
                u32 last[16] = {};
                for (u32 j = 0; j < sy; ++j) {
                    for (u32 i = 0; i < sx; ++i) {
                        const u32 sbx = bx * sx + i, sby = by * sy + j;
                        if (sbx < srcCols && sby < srcRows) {
                            ImgDxtDecodeBlock(last, src + size_t(sby) * srcPitch + size_t(sbx) * bb,
                                              c.alphaType, decodeKind);
                            if (c.unpremultiply) Unpremultiply(last);
                        }
                        for (u32 p = 0; p < 16; ++p) area[j * 4 + p / 4][i * 4 + p % 4] = last[p];
                    }
                }
                u32 px[16];
                for (u32 p = 0; p < 16; ++p) {
                    const u32 x = p % 4, y = p / 4;
                    u32 v[4];
                    u32 n = 0;
                    v[n++] = area[y * sy][x * sx];
                    if (sx == 2) v[n++] = area[y * sy][x * 2 + 1];
                    if (sy == 2) {
                        v[n++] = area[y * 2 + 1][x * sx];
                        if (sx == 2) v[n++] = area[y * 2 + 1][x * 2 + 1];
                    }
                    px[p] = Average(*c.filter, v, n);
                }
                u32 words = 0;
                ImgDxtEncodeBlock(dst + size_t(by) * dstPitch + size_t(bx) * bb, &words, px, c.alphaType,
                                  c.encodeKind);
                KV_ASSERT(words * 4 == (c.encodeKind == IMG_DXT_ALPHA_ONLY ? 8 : bb));
            }
        }
    }

    static void Unpremultiply(u32* px) {
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = px[i] >> 24;
            // Zero alpha cannot be divided by, so the pixel stays as decoded.
            if (!a) continue;
            u32 r = a << 24;
            for (u32 s = 0; s < 24; s += 8) {
                const u32 v = ((px[i] >> s) & 0xFF) * 255 / a;
                // Colour 64 at alpha 128 becomes 127. Colour 140 at alpha 128 would become 278 and
                // is clamped, or it would spill into the next channel's bits.
                r |= (v > 255 ? 255 : v) << s;
            }
            px[i] = r;
        }
    }
};

constexpr Layout kA8R8G8B8{4, 4, true, Filter::Weighted, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}};
constexpr Layout kA4R4G4B4{2, 4, true, Filter::Weighted, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}};
constexpr Layout kA1R5G5B5{2, 4, true, Filter::OpaqueOnly, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}};
constexpr Layout kR8G8B8{3, 3, false, Filter::Plain, {{0, 8}, {8, 8}, {16, 8}}};
constexpr Layout kR5G6B5{2, 3, false, Filter::Plain, {{0, 5}, {5, 6}, {11, 5}}};
constexpr Layout kX1R5G5B5{2, 3, false, Filter::Plain, {{0, 5}, {5, 5}, {10, 5}}};
constexpr Layout kA8L8{2, 2, true, Filter::Weighted, {{0, 8}, {8, 8}}};
constexpr Layout kA4L4{1, 2, true, Filter::Weighted, {{0, 4}, {4, 4}}};
// A single field has nothing to be weighted by, so A8 is averaged plainly too.
constexpr Layout kByte{1, 1, false, Filter::Plain, {{0, 8}}};

struct FieldRow {
    GrPixelFormat format;
    const Layout* layout;
};

// Registration order: formats 0 to 6, 8 to 12, then the block formats.
constexpr FieldRow kFieldTable[] = {
    {A8R8G8B8, &kA8R8G8B8}, {X8R8G8B8, &kA8R8G8B8}, {A4R4G4B4, &kA4R4G4B4}, {A1R5G5B5, &kA1R5G5B5},
    {R8G8B8, &kR8G8B8},     {R5G6B5, &kR5G6B5},     {X1R5G5B5, &kX1R5G5B5}, {A8L8, &kA8L8},
    {A4L4, &kA4L4},         {I8, &kByte},           {L8, &kByte},           {A8, &kByte},
};
constexpr GrPixelFormat kBlockTable[] = {DXT1, DXT2, DXT3, DXT4, DXT5, DXTA, DXTL};
constexpr u32 kFieldCount = sizeof kFieldTable / sizeof kFieldTable[0];
constexpr u32 kBlockCount = sizeof kBlockTable / sizeof kBlockTable[0];

// Owns the built-in mippers. hash is declared first so that it exists before they are linked and
// is destroyed after them.
struct Registry {
    THash<ImgMipper> hash{HashNodeOffset(&ImgMipper::node), 8};
    CFieldMipper fields[kFieldCount];
    CBlockMipper blocks[kBlockCount];

    Registry() {
        for (u32 i = 0; i < kFieldCount; ++i) {
            fields[i].Set(kFieldTable[i].format, *kFieldTable[i].layout);
            HashInsert(hash, static_cast<ImgMipper*>(&fields[i]), kFieldTable[i].format);
        }
        for (u32 i = 0; i < kBlockCount; ++i) {
            blocks[i].Set(kBlockTable[i]);
            HashInsert(hash, static_cast<ImgMipper*>(&blocks[i]), kBlockTable[i]);
        }
    }
    // Unlinking here keeps ~ImgMipper from calling Reg() while the registry is being destroyed,
    // since it does so only for a linked node.
    ~Registry() {
        for (u32 i = kBlockCount; i-- > 0;) HashRemove(hash, static_cast<ImgMipper*>(&blocks[i]));
        for (u32 i = kFieldCount; i-- > 0;) HashRemove(hash, static_cast<ImgMipper*>(&fields[i]));
    }
};

// Building on first use lets static mippers in other files register in any order: the registry is
// completed inside their constructor, so it is destroyed after them.
Registry& Reg() {
    static Registry registry;
    return registry;
}

// Bytes in one row of blocks: with 4 x 4 blocks at 4 bits per pixel, width 6 rounds up to 8 and
// gives 8 * 4 * 4 / 8 = 16.
u32 PackedPitch(GrPixelFormat format, u32 width) {
    const ImgBlockSize b = ImgFormatBlockSize(format);
    return u32(u64((width + b.width - 1) / b.width) * b.width * b.height * ImgFormatBitsPerPixel(format) / 8);
}

}  // namespace

ImgMipper::ImgMipper(GrPixelFormat f, Unlinked) : format(f) {}

ImgMipper::ImgMipper(GrPixelFormat f) : format(f) { HashInsert(Reg().hash, this, f); }

ImgMipper::~ImgMipper() {
    if (node.all.IsLinked()) HashRemove(Reg().hash, this);
}

const ImgMipper* ImgMipLookup(GrPixelFormat format) {
    return HashFind(Reg().hash, format, [&](const ImgMipper* m) { return m->format == format; });
}

void ImgMipGenerate(u8* const* levels, GrPixelFormat format, const ImgSize* size,
                    const u32* pitches, u32 first, u32 end) {
    KV_ASSERT(!(ImgFormatFlags(format) & IMG_FMT_PALETTE));
    KV_ASSERT(first != 0);
    KV_ASSERT(end >= first);
    const ImgMipper* mipper = ImgMipLookup(format);
    if (!mipper) return;
    // The size of the source level, first-1. Repeated floor halving equals one shift, so the sizes
    // in the loop agree with ImgCalcLevelBytes.
    u32 w = size->width >> (first - 1), h = size->height >> (first - 1);
    if (!w) w = 1;
    if (!h) h = 1;
    // Explicit packed pitches: a source with an odd side is wider than twice its
    // halved width.
    u32 srcPitch = pitches ? pitches[first - 1] : PackedPitch(format, w);
    // Levels must be built in ascending order, as each is the source of the next. A 5 x 3 level
    // goes to 2 x 1 by Halve, then to 1 x 1 by HalveWidth, and a further level is a copy.
    for (u32 level = first; level < end; ++level) {
        const ImgSize half{w / 2 ? w / 2 : 1, h / 2 ? h / 2 : 1};
        const u32 dstPitch = pitches ? pitches[level] : PackedPitch(format, half.width);
        if (half.width < w && half.height < h)
            mipper->Halve(levels[level], s32(dstPitch), &half, levels[level - 1], s32(srcPitch));
        else if (half.width < w)
            mipper->HalveWidth(levels[level], s32(dstPitch), &half, levels[level - 1], s32(srcPitch));
        else if (half.height < h)
            mipper->HalveHeight(levels[level], s32(dstPitch), &half, levels[level - 1], s32(srcPitch));
        else
            MemCopy(levels[level], levels[level - 1], PackedPitch(format, 1));
        w = half.width;
        h = half.height;
        srcPitch = dstPitch;
    }
}
