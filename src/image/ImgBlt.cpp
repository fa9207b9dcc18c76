/*
 * Converts images between pixel formats through converters looked up by destination, source and
 * mode. A table of format pairs becomes converter objects in a hash on first use. Both entry
 * points drop palettes their formats do not use, settle row pitches, let Prepare choose a route of
 * one or two converters and call Work::Convert level by level. The rectangle version also tracks
 * the edges in blocks: blocks wholly inside are converted, while those cut by an edge are rebuilt
 * from the level above, so levels go from large to small.
 */
#include "image/ImgBlt.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "image/ImgBltBody.h"
#include "image/ImgMip.h"
#include "image/ImgPal.h"

namespace {

// One registered converter of the table: its body comes from the family that
// owns the pair.
class CTableConverter final : public ImgBltConverter {
public:
    // Stays unlinked on construction: these objects are members of Registry, built while Reg() is
    // still initialising its static, and the linking constructor would call Reg() again from
    // inside that.
    CTableConverter() : ImgBltConverter(0, 0, 0, Unlinked{}) {}

    // Has to run before the object is put in the hash, because ImgBltLookup compares these fields
    // and Convert calls the body without a null check.
    void Set(GrPixelFormat dst, GrPixelFormat src, ImgBltMode m, IImgBlt::Body b) {
        dstFormat = dst;
        srcFormat = src;
        mode = m;
        body = b;
    }

    // Fills the body's job by position, so the order of the values here has to follow the fields
    // of that struct.
    void Convert(u8* dst, const u32* dstPalette, const u8* dstInverse, s32 dstPitch, const u8* src,
                 const u32* srcPalette, s32 srcPitch, const ImgSize* size) const override {
        body({dst, dstPalette, dstInverse, dstPitch, src, srcPalette, srcPitch, size->width,
              size->height});
    }

private:
    IImgBlt::Body body = nullptr;
};

// Entries of sources past count are 0, and 0 is itself a format listed in the first row, so a loop
// has to stop at count and cannot look for an end mark.
struct TableRow {
    u8 mode;
    u8 dst;
    u8 count;
    u8 sources[GR_PIXEL_FORMAT_COUNT];
};

// The registered converters in registration order: mode, destination, sources.
constexpr TableRow kTable[] = {
    {0, A8R8G8B8, 23, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
    {0, X8R8G8B8, 2, {A8R8G8B8, X8R8G8B8}},
    {0, A4R4G4B4, 8, {A8R8G8B8, A4R4G4B4, A8, DXT2, DXT3, DXT4, DXT5, DXTA}},
    {0, A1R5G5B5, 3, {A8R8G8B8, A1R5G5B5, DXT1}},
    {0, R8G8B8, 3, {A8R8G8B8, R8G8B8, P8}},
    {0, R5G6B5, 5, {A8R8G8B8, R5G6B5, L8, DXT1, DXTL}},
    {0, X1R5G5B5, 2, {A8R8G8B8, X1R5G5B5}},
    {0, R32F, 1, {R32F}},
    {0, A8L8, 2, {A8R8G8B8, A8L8}},
    {0, A4L4, 2, {A8R8G8B8, A4L4}},
    {0, I8, 2, {A8R8G8B8, I8}},
    {0, L8, 3, {A8R8G8B8, L8, DXT1}},
    {0, A8, 3, {A8R8G8B8, A8, DXT1}},
    {0, P8, 2, {A8R8G8B8, P8}},
    {0, V8U8, 2, {A8R8G8B8, V8U8}},
    {0, DXT1, 4, {A8R8G8B8, DXT1, DXT3, DXTL}},
    {0, DXT2, 2, {A8R8G8B8, DXT2}},
    {0, DXT3, 4, {A8R8G8B8, DXT1, DXT3, DXT5}},
    {0, DXT4, 2, {A8R8G8B8, DXT4}},
    {0, DXT5, 5, {A8R8G8B8, A4R4G4B4, DXT1, DXT5, DXTA}},
    {0, DXTA, 2, {A8R8G8B8, DXTA}},
    {0, DXTL, 2, {A8R8G8B8, DXTL}},
    {0, DXTN, 2, {A8R8G8B8, DXTN}},
    {1, A8R8G8B8, 1, {A8R8G8B8}},
    {1, X8R8G8B8, 2, {A8R8G8B8, X8R8G8B8}},
    {1, A4R4G4B4, 2, {A8R8G8B8, A4R4G4B4}},
    {1, A1R5G5B5, 2, {A8R8G8B8, A1R5G5B5}},
    {1, R8G8B8, 2, {A8R8G8B8, R8G8B8}},
    {1, R5G6B5, 2, {A8R8G8B8, R5G6B5}},
    {1, X1R5G5B5, 2, {A8R8G8B8, X1R5G5B5}},
    {1, A8L8, 2, {A8R8G8B8, A8L8}},
    {1, A4L4, 2, {A8R8G8B8, A4L4}},
    {1, I8, 2, {A8R8G8B8, I8}},
    {1, L8, 2, {A8R8G8B8, L8}},
    {1, A8, 2, {A8R8G8B8, A8}},
    {1, P8, 2, {A8R8G8B8, P8}},
    {1, V8U8, 1, {V8U8}},
    {1, DXT1, 4, {A8R8G8B8, DXT1, DXT2, DXT3}},
    {1, DXT2, 2, {A8R8G8B8, DXT2}},
    {1, DXT3, 3, {A8R8G8B8, DXT2, DXT3}},
    {1, DXT4, 2, {A8R8G8B8, DXT4}},
    {1, DXT5, 3, {A8R8G8B8, A4R4G4B4, DXT5}},
    {1, DXTA, 2, {A8R8G8B8, DXTA}},
    {1, DXTL, 2, {A8R8G8B8, DXTL}},
    {2, DXT1, 1, {A8R8G8B8}},
    {3, DXT1, 3, {A8R8G8B8, DXT1, DXT5}},
    {3, DXT2, 2, {A8R8G8B8, DXT2}},
    {3, DXT3, 3, {A8R8G8B8, DXT2, DXT3}},
    {3, DXT4, 2, {A8R8G8B8, DXT4}},
    {3, DXT5, 2, {A8R8G8B8, DXT5}},
    {3, DXTA, 1, {A8R8G8B8}},
    {3, DXTL, 1, {A8R8G8B8}},
    {4, DXT1, 2, {A8R8G8B8, DXT1}},
    {4, DXT3, 3, {A8R8G8B8, DXT3, DXTA}},
    {4, DXT5, 3, {A8R8G8B8, DXT5, DXTA}},
    {5, DXT5, 1, {DXT5}},
};

// Runs at compile time to size Registry::converters. For modes 0 to 5 the rows add up to 86 + 44 +
// 1 + 14 + 8 + 1 = 154, so adding a pair to the table also means raising the number in the
// assertion below.
constexpr u32 CountConverters() {
    u32 n = 0;
    for (const TableRow& r : kTable) n += r.count;
    return n;
}
constexpr u32 kConverterCount = CountConverters();
static_assert(kConverterCount == 154);

// Owns the table's converters and the hash that links them. The hash is declared first and is
// therefore destroyed last, after the converters whose nodes it has held.
struct Registry {
    THash<ImgBltConverter> hash{HashNodeOffset(&ImgBltConverter::node), 8};
    CTableConverter converters[kConverterCount];

    Registry() {
        u32 n = 0;
        for (const TableRow& r : kTable) {
            for (u32 i = 0; i < r.count; ++i, ++n) {
                // PixelBody is asked first and BlockBody fills the gaps. A table row for which
                // neither has a body stops here on first use of the registry, not later at a
                // conversion.
                IImgBlt::Body body = IImgBlt::PixelBody(r.mode, r.dst, r.sources[i]);
                if (!body) body = IImgBlt::BlockBody(r.mode, r.dst, r.sources[i]);
                KV_ASSERT(body != nullptr);
                converters[n].Set(r.dst, r.sources[i], r.mode, body);
                HashInsert(hash, static_cast<ImgBltConverter*>(&converters[n]),
                           ImgBltKey(r.dst, r.sources[i], r.mode));
            }
        }
    }

    // Unlinks the converters by hand, so that the base destructor finds the nodes free and does
    // not call Reg() while the registry itself is being destroyed.
    ~Registry() {
        for (u32 n = kConverterCount; n-- > 0;) HashRemove(hash, static_cast<ImgBltConverter*>(&converters[n]));
    }
};

// Filled on first use from the one table; read-only afterwards.
Registry& Reg() {
    // A local static exists as soon as the first caller needs it, so converters that are
    // themselves global objects can register during start-up in whatever order. Having finished
    // construction before them, it is also destroyed after them.
    static Registry registry;
    return registry;
}

bool IsPalette(GrPixelFormat f) { return (ImgFormatFlags(f) & IMG_FMT_PALETTE) != 0; }
// Halves a side but never goes below 1, as the sides of a mip chain do: 5, 2, 1, 1.
u32 Half(u32 v) { return v / 2 ? v / 2 : 1; }
// Meant for block sides of 1, 2 and 4; other values give 0 as well.
u32 Log2(u32 v) { return v == 4 ? 2 : (v == 2 ? 1 : 0); }
bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }
u32 MinU(u32 a, u32 b) { return a < b ? a : b; }

// What one call needs besides its arguments: the route, the two-step buffer,
// the inverse table of the destination palette, pitches of packed chains.
struct Work {
    // The destructor frees temp and inverse, so a Work must not be copied. The pitch arrays stay
    // unset when the caller brings its own pitches; otherwise Pitches returns pointers into them,
    // and the Work has to outlive their use.
    ImgBltRoute route{};
    u32* temp = nullptr;
    u8* inverse = nullptr;
    u32 dstPitches[IMG_BLT_MAX_LEVELS];
    u32 srcPitches[IMG_BLT_MAX_LEVELS];

    ~Work() {
        if (inverse) ImgPalFreeInverse(inverse);
        if (temp) MemFree(temp);
    }

    // Runs one rectangle through the route. In two steps the first converter fills temp with
    // tightly packed A8R8G8B8 rows, and the second takes them from there with the real mode. Only
    // the converter that writes the destination gets its palette and inverse table. The buffer is
    // reused for the next level, so size must not exceed the pixels given to Prepare.
    void Convert(u8* dst, const u32* dstPalette, s32 dstPitch, const u8* src, const u32* srcPalette,
                 s32 srcPitch, ImgSize size) const {
        if (!route.second) {
            route.first->Convert(dst, dstPalette, inverse, dstPitch, src, srcPalette, srcPitch, &size);
            return;
        }
        const s32 tempPitch = s32(size.width * 4);
        route.first->Convert(reinterpret_cast<u8*>(temp), nullptr, nullptr, tempPitch, src, srcPalette,
                             srcPitch, &size);
        route.second->Convert(dst, dstPalette, inverse, dstPitch, reinterpret_cast<const u8*>(temp),
                              nullptr, tempPitch, &size);
    }
};

void Prepare(Work& w, GrPixelFormat dstFormat, const u32* dstPalette, GrPixelFormat srcFormat,
             const u32* srcPalette, ImgBltMode mode, u64 tempPixels) {
    // The palettes are compared as pointers, so two arrays with equal contents still count as
    // different. Callers have already set unused palettes to null, which makes them compare equal
    // for pairs without palettes.
    w.route = ImgBltFindConverters(dstFormat, srcFormat, mode, dstPalette == srcPalette);
    if (w.route.second && tempPixels) {
        // The byte count is worked out in 64 bits and checked before it is narrowed to size_t.
        KV_ASSERT(tempPixels * 4 <= MEM_MAX_SIZE);
        w.temp = static_cast<u32*>(MemAlloc(size_t(tempPixels * 4), 0, __FILE_NAME__, __LINE__));
    }
    if (dstPalette) w.inverse = ImgPalBuildInverse(dstPalette);
}

const u32* Pitches(const u32* given, u32* own, GrPixelFormat format, u32 width, u32 levelCount) {
    if (given) return given;
    // Tightly packed pitches are written to own, which needs room for levelCount entries; callers
    // assert the limit before they come here.
    ImgBltLevelPitches(format, width, levelCount, own);
    return own;
}

}  // namespace

ImgBltConverter::ImgBltConverter(GrPixelFormat dst, GrPixelFormat src, ImgBltMode m, Unlinked)
    : dstFormat(dst), srcFormat(src), mode(m) {}

ImgBltConverter::ImgBltConverter(GrPixelFormat dst, GrPixelFormat src, ImgBltMode m)
    : dstFormat(dst), srcFormat(src), mode(m) {
    // The key is built from the constructor's arguments, so the format and mode fields must not be
    // changed while the converter is linked.
    HashInsert(Reg().hash, this, ImgBltKey(dst, src, m));
}

ImgBltConverter::~ImgBltConverter() {
    // Converters made with Unlinked, or already removed by ~Registry, are skipped here without
    // touching Reg().
    if (node.all.IsLinked()) HashRemove(Reg().hash, this);
}

const ImgBltConverter* ImgBltLookup(GrPixelFormat dst, GrPixelFormat src, ImgBltMode mode) {
    // The fields in ImgBltKey overlap, so different triples can share a key: destination 8 with
    // source 0 gives 8 << 3 = 64, and destination 0 with source 1 gives 1 << 6 = 64. The predicate
    // tells them apart.
    return HashFind(Reg().hash, ImgBltKey(dst, src, mode), [&](const ImgBltConverter* c) {
        return c->dstFormat == dst && c->srcFormat == src && c->mode == mode;
    });
}

ImgBltRoute ImgBltFindConverters(GrPixelFormat dstFormat, GrPixelFormat srcFormat, ImgBltMode mode,
                                 bool samePalette) {
    // A plain copy between equal formats would carry palette indices over to a palette where they
    // mean other colours, so with differing palettes the direct converter is passed over and the
    // colours are matched anew through A8R8G8B8.
    if (!(dstFormat == srcFormat && !samePalette && !(mode & IMG_BLT_BLEND))) {
        if (const ImgBltConverter* direct = ImgBltLookup(dstFormat, srcFormat, mode))
            return {direct, nullptr};
    }
    // The first step uses mode 0 because the buffer has no earlier content to blend with or keep.
    // R5G6B5 to DXT1, for example, has no row of its own and becomes A8R8G8B8 from R5G6B5, then
    // DXT1 from A8R8G8B8.
    const ImgBltConverter* first = ImgBltLookup(A8R8G8B8, srcFormat, 0);
    const ImgBltConverter* second = ImgBltLookup(dstFormat, A8R8G8B8, mode);
    KV_ASSERT(first != nullptr);
    KV_ASSERT(second != nullptr);
    return {first, second};
}

void ImgBltLevelPitches(GrPixelFormat format, u32 width, u32 levelCount, u32* pitches) {
    const ImgBlockSize b = ImgFormatBlockSize(format);
    const u32 bpp = ImgFormatBitsPerPixel(format);
    for (u32 i = 0; i < levelCount; ++i) {
        // Rounds the width up to whole blocks, which by this mask needs a block width that is a
        // power of two. A DXT1 level 10 pixels wide counts as 12: 12 * 4 * 4 / 8 = 24 bytes, or
        // three blocks of 8.
        pitches[i] = u32(u64((width + b.width - 1) & ~(b.width - 1)) * b.height * bpp / 8);
        width = Half(width);
    }
}

void ImgBltConvert(u8* const* dstLevels, const u32* dstPalette, GrPixelFormat dstFormat,
                   const u32* dstPitches, const u8* const* srcLevels, const u32* srcPalette,
                   GrPixelFormat srcFormat, const u32* srcPitches, const ImgSize* size,
                   u32 levelCount, ImgBltMode mode, u32* outSteps) {
    if (IsPalette(dstFormat)) KV_ASSERT(dstPalette != nullptr);
    else dstPalette = nullptr;
    if (IsPalette(srcFormat)) KV_ASSERT(srcPalette != nullptr);
    else srcPalette = nullptr;
    // The arrays in Work hold this many levels; 12 are enough for a full chain from 2048 down to
    // 1.
    KV_ASSERT(levelCount <= IMG_BLT_MAX_LEVELS);
    Work w;
    dstPitches = Pitches(dstPitches, w.dstPitches, dstFormat, size->width, levelCount);
    srcPitches = Pitches(srcPitches, w.srcPitches, srcFormat, size->width, levelCount);
    // Level 0 is the largest, so a buffer for it serves the whole chain. With no levels the size
    // is 0 and no buffer is allocated.
    Prepare(w, dstFormat, dstPalette, srcFormat, srcPalette, mode,
            levelCount ? u64(size->width) * size->height : 0);
    ImgSize s = *size;
    for (u32 i = 0; i < levelCount; ++i) {
        KV_ASSERT(dstLevels[i] != nullptr);
        KV_ASSERT(srcLevels[i] != nullptr);
        w.Convert(dstLevels[i], dstPalette, s32(dstPitches[i]), srcLevels[i], srcPalette,
                  s32(srcPitches[i]), s);
        s = {Half(s.width), Half(s.height)};
    }
    if (outSteps) *outSteps = w.route.second ? 2 : 1;
}

namespace {

// A left or top edge in blocks of the current level, with how far the exact
// edge lies beyond it (r / d of a block).
struct Edge {
    // The exact edge is v + r / d, with r below d and d a power of two. At level 0 it is whole, so
    // r is 0.
    u32 v;
    u32 r = 0;
    u32 d = 1;

    // Halves the exact edge without rounding. From 5 it goes to v 2, r 1, d 2 (2.5) and then to v
    // 1, r 1, d 4 (1.25). An odd v leaves half a block behind, which is what adding d before
    // doubling it records.
    void Halve() {
        if (v & 1) {
            r += d;
            d *= 2;
        } else if (r) {
            d *= 2;
        }
        v >>= 1;
    }
    // First block lying wholly inside the edge: 2 for an edge at 1.25.
    u32 Inner() const { return v + (r ? 1 : 0); }
    // Distance from the exact edge to Inner, in units of 1 / d block: 3 for an edge at 1.25,
    // meaning three quarters of a block.
    u32 Beyond() const { return r ? d - r : 0; }
};

// Moves the inner start of the side with the finer grid so that both starts
// cover the same pixels. False when the coarser side's edge lies behind the finer
// one's, where no start lines up.
bool AlignStarts(const Edge& dst, u32 dShift, u32& dInner, const Edge& src, u32 sShift, u32& sInner) {
    const s64 dF = dst.Beyond(), sF = src.Beyond();
    const s64 den = s64(dst.d) * src.d;
    if (sShift < dShift) {
        // Both distances are brought to the finer grid's blocks over the common denominator den.
        // With a DXT1 destination and a pixel source both starting at x = 4, level 1 has the
        // destination at 0.5 blocks and the source at pixel 2. That gives (1 << 2) - 0 = 4 over 2,
        // so the source start moves 2 pixels on to 4, where destination block 1 begins. GridsMatch
        // has held by then, so the division leaves no remainder.
        const s64 num = (dF * src.d << (dShift - sShift)) - sF * dst.d;
        if (num < 0) return false;
        sInner += u32(num / den);
    } else if (sShift > dShift) {
        const s64 num = (sF * dst.d << (sShift - dShift)) - dF * src.d;
        if (num < 0) return false;
        dInner += u32(num / den);
    }
    return true;
}

bool GridsMatch(const Edge& dst, u32 dShift, u32 dBlock, const Edge& src, u32 sShift, u32 sBlock) {
    const u64 m = u64(src.d) * dst.d;
    // Compares the parts of a pixel by which both exact edges miss the pixel grid. A destination
    // at x = 1 and a source at x = 0 differ at level 1 by half a pixel, and no copy of whole
    // pixels can bridge that.
    if ((u64(dst.r) << dShift) * src.d % m != (u64(src.r) << sShift) * dst.d % m) return false;
    if (dBlock > 1 || sBlock > 1) {
        const u32 a = dShift > sShift ? dShift - sShift : 0;
        const u32 b = sShift > dShift ? sShift - dShift : 0;
        // The same test in blocks of the finer grid. DXT1 at x = 4 drawn from DXT1 at x = 0 passes
        // the pixel test at level 1 (2 against 0), but lies half a block off and fails here.
        if ((u64(src.d) * dst.r << a) % m != (u64(src.r) * dst.d << b) % m) return false;
    }
    return true;
}

}  // namespace

void ImgBltConvertEx(u8* const* dstLevels, const u32* dstPalette, GrPixelFormat dstFormat,
                     ImgPoint dstPoint, ImgSize dstSize, const u32* dstPitches,
                     const u8* const* srcLevels, const u32* srcPalette, GrPixelFormat srcFormat,
                     ImgRect srcRect, ImgSize srcSize, const u32* srcPitches, u32 levelCount,
                     ImgBltMode mode, u32* outSteps) {
    if (IsPalette(dstFormat)) KV_ASSERT(dstPalette != nullptr);
    else dstPalette = nullptr;
    if (IsPalette(srcFormat)) KV_ASSERT(srcPalette != nullptr);
    else srcPalette = nullptr;
    const ImgBlockSize db = ImgFormatBlockSize(dstFormat), sb = ImgFormatBlockSize(srcFormat);
    const u32 dsx = Log2(db.width), dsy = Log2(db.height), ssx = Log2(sb.width), ssy = Log2(sb.height);
    const u32 dBPB = ImgFormatBitsPerPixel(dstFormat) * db.width * db.height / 8;
    const u32 sBPB = ImgFormatBitsPerPixel(srcFormat) * sb.width * sb.height / 8;

    // Level sizes and edges are derived by shifting, which matches the real levels only for powers
    // of two.
    KV_ASSERT(PowerOfTwo(dstSize.width) && PowerOfTwo(dstSize.height));
    KV_ASSERT(PowerOfTwo(srcSize.width) && PowerOfTwo(srcSize.height));
    // These limits keep the subtractions in the clipping below from wrapping around.
    KV_ASSERT(dstPoint.x <= dstSize.width && dstPoint.y <= dstSize.height);
    KV_ASSERT(srcRect.left <= srcSize.width && srcRect.top <= srcSize.height);
    KV_ASSERT(srcRect.right >= srcRect.left && srcRect.bottom >= srcRect.top);
    KV_ASSERT((mode & (IMG_BLT_KEEP_COLOR | IMG_BLT_KEEP_ALPHA)) !=
              (IMG_BLT_KEEP_COLOR | IMG_BLT_KEEP_ALPHA));
    if (mode & IMG_BLT_KEEP_COLOR) KV_ASSERT(ImgFormatFlags(dstFormat) & IMG_FMT_COLOR);
    if (mode & IMG_BLT_KEEP_ALPHA) KV_ASSERT(ImgFormatFlags(dstFormat) & IMG_FMT_ALPHA);
    KV_ASSERT(dstSize.width % db.width == 0 && dstSize.height % db.height == 0);
    KV_ASSERT(srcSize.width % sb.width == 0 && srcSize.height % sb.height == 0);

    // Clipped to the destination and to the source alike.
    const u32 width = MinU(MinU(srcRect.right - srcRect.left, dstSize.width - dstPoint.x),
                           srcSize.width - srcRect.left);
    const u32 height = MinU(MinU(srcRect.bottom - srcRect.top, dstSize.height - dstPoint.y),
                            srcSize.height - srcRect.top);

    KV_ASSERT(levelCount != 0 && levelCount <= IMG_BLT_MAX_LEVELS);
    // Level 0 has no level above to rebuild cut blocks from, so the rectangle must consist of
    // whole blocks there on both sides.
    KV_ASSERT(dstPoint.x % db.width == 0 && dstPoint.y % db.height == 0);
    KV_ASSERT((dstPoint.x + width) % db.width == 0 && (dstPoint.y + height) % db.height == 0);
    KV_ASSERT(srcRect.left % sb.width == 0 && srcRect.top % sb.height == 0);
    KV_ASSERT(srcRect.right % sb.width == 0 && srcRect.bottom % sb.height == 0);

    Work w;
    dstPitches = Pitches(dstPitches, w.dstPitches, dstFormat, dstSize.width, levelCount);
    srcPitches = Pitches(srcPitches, w.srcPitches, srcFormat, srcSize.width, levelCount);
    Prepare(w, dstFormat, dstPalette, srcFormat, srcPalette, mode, u64(width) * height);

    Edge x0{dstPoint.x >> dsx}, y0{dstPoint.y >> dsy};
    Edge sx0{srcRect.left >> ssx}, sy0{srcRect.top >> ssy};
    // Right and bottom ends come in pairs: the outer one (x1o, y1o) is rounded up at each level
    // and takes in cut blocks, the inner one (x1i, y1i) is rounded down and leaves them out.
    u32 x1o = (dstPoint.x + width) >> dsx, x1i = x1o;
    u32 y1o = (dstPoint.y + height) >> dsy, y1i = y1o;
    const auto regenerate = [&](u32 left, u32 top, u32 right, u32 bottom, u32 level) {
        ImgBltRegenerateRect(dstLevels, dstFormat, dstSize, dstPitches, db, dBPB,
                             {left, top, right, bottom}, level);
    };

    u32 level = 0;
    bool rest = true;
    for (;;) {
        u32 cx0 = x0.Inner(), cy0 = y0.Inner(), csx0 = sx0.Inner(), csy0 = sy0.Inner();
        const bool aligned = AlignStarts(x0, dsx, cx0, sx0, ssx, csx0) &&
                             AlignStarts(y0, dsy, cy0, sy0, ssy, csy0);
        if (!aligned || cx0 >= x1i || cy0 >= y1i) {
            // A rectangle left empty by the clipping ends up here at level 0 and is refused.
            KV_ASSERT(level != 0);
            break;
        }
        KV_ASSERT(dstLevels[level] != nullptr);
        KV_ASSERT(srcLevels[level] != nullptr);
        const ImgSize size{(x1i - cx0) * db.width, (y1i - cy0) * db.height};
        w.Convert(dstLevels[level] + size_t(cy0) * dstPitches[level] + size_t(cx0) * dBPB, dstPalette,
                  s32(dstPitches[level]),
                  srcLevels[level] + size_t(csy0) * srcPitches[level] + size_t(csx0) * sBPB, srcPalette,
                  s32(srcPitches[level]), size);
        // The frame between outer and inner rectangle is rebuilt in four strips: top and bottom
        // over the full width, left and right only beside the converted rows, so corners are done
        // once. At level 0 both rectangles agree and no strip is made, as ImgBltRegenerateRect
        // requires.
        if (cy0 > y0.v) regenerate(x0.v, y0.v, x1o, cy0, level);
        if (y1i < y1o) regenerate(x0.v, y1i, x1o, y1o, level);
        if (x0.v < cx0 && cy0 < y1i) regenerate(x0.v, cy0, cx0, y1i, level);
        if (x1i < x1o && cy0 < y1i) regenerate(x1i, cy0, x1o, y1i, level);

        if (++level == levelCount) {
            rest = false;
            break;
        }
        x0.Halve();
        y0.Halve();
        sx0.Halve();
        sy0.Halve();
        // An end at block 5 becomes 3 outside and 2 inside.
        x1o = (x1o + 1) >> 1;
        x1i >>= 1;
        y1o = (y1o + 1) >> 1;
        y1i >>= 1;
        // Without a whole block inside, or with grids that no longer line up, converting stops for
        // good and the remaining levels are rebuilt below.
        if (x1i <= x0.v || y1i <= y0.v) break;
        if (!GridsMatch(x0, dsx, db.width, sx0, ssx, sb.width) ||
            !GridsMatch(y0, dsy, db.height, sy0, ssy, sb.height))
            break;
    }
    if (rest) {
        // Uses the outer rectangle, which never becomes empty since its start rounds down and its
        // end up: 3..4, 1..2, 0..1, 0..1. Each level reads the one before it, so the order
        // matters.
        u32 l = x0.v, t = y0.v, r = x1o, b = y1o;
        for (; level < levelCount; ++level) {
            regenerate(l, t, r, b, level);
            l >>= 1;
            t >>= 1;
            r = (r + 1) >> 1;
            b = (b + 1) >> 1;
        }
    }
    if (outSteps) *outSteps = w.route.second ? 2 : 1;
}

void ImgBltRegenerateRect(u8* const* dstLevels, GrPixelFormat dstFormat, ImgSize dstSize,
                          const u32* dstPitches, ImgBlockSize blockSize, u32 bytesPerBlock,
                          ImgRect rect, u32 level) {
    KV_ASSERT(PowerOfTwo(dstSize.width) && PowerOfTwo(dstSize.height));
    KV_ASSERT(rect.left < rect.right && rect.top < rect.bottom);
    KV_ASSERT(level != 0);
    // The parent's area starts at twice the block offset in both directions. The first entry is
    // the level read from, the second the one written, and the pitches passed below start at the
    // parent likewise.
    u8* const levels[2] = {
        dstLevels[level - 1] + 2 * (size_t(rect.left) * bytesPerBlock + size_t(rect.top) * dstPitches[level - 1]),
        dstLevels[level] + size_t(rect.top) * dstPitches[level] + size_t(rect.left) * bytesPerBlock};
    const u32 parentW = dstSize.width >> (level - 1) ? dstSize.width >> (level - 1) : 1;
    const u32 parentH = dstSize.height >> (level - 1) ? dstSize.height >> (level - 1) : 1;
    // A block can cover more pixels than a small level has. For an 8-wide DXT1 image, one block of
    // level 2 asks for 1 * 4 * 2 = 8 parent pixels, but level 1 is 4 wide, so 4 is used.
    const ImgSize parent{MinU((rect.right - rect.left) * blockSize.width * 2, parentW),
                         MinU((rect.bottom - rect.top) * blockSize.height * 2, parentH)};
    ImgMipGenerate(levels, dstFormat, &parent, dstPitches + level - 1, 1, 2);
}
