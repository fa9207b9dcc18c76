/*
 * Computes the layout of vertices from a word of format bits and converts vertex arrays between
 * such layouts, moving them by matrices where needed. Elements lie in the order of their bits, so
 * a size or an offset is a sum over the bits set. ConvertFvf copies when nothing changes, else
 * looks for a converter compiled for that exact pair of formats, and falls back to
 * ConvertFvfGeneral, which tests the bits for each vertex. Both routes follow the same element
 * rules, so a change to one must be made in the other. The rest builds formats, moves texture
 * coordinates and measures vertices against planes.
 */
#include "graphics/core/GrFvf.h"

#include <cstring>
#include <initializer_list>

#include "base/rtl/EdAssert.h"
#include "base/rtl/RtlMath.h"

namespace IGrFvf {

// Sizes summed in advance for groups of format bits: kSizeLow[7] is 12 + 4 + 12 = 28. They must
// agree with ElementSize, because Size gives the stride while Offset gives the places inside it.
constexpr u32 kSizeLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
constexpr u32 kSizeMid[8] = {0, 12, 12, 24, 12, 24, 24, 36};
constexpr u32 kSizeTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

// For 0x0337 the groups give 28 + 24 + 16 + 0 = 68 bytes. Bit 7 is masked out here and has size 0
// in ElementSize, so it takes no room.
constexpr u32 Size(u32 f) {
    return kSizeLow[f & 0xF] + kSizeMid[(f >> 4) & 0x7] + kSizeTex[(f >> 8) & 0xF] +
           kSizeTex[(f >> 12) & 0xF];
}

constexpr u32 ElementSize(u32 bit) {
    constexpr u32 kLow[8] = {12, 4, 12, 4, 12, 12, 12, 0};
    return bit < 8 ? kLow[bit] : 8;
}

// Byte offset of element `bit` in a vertex of format f.
constexpr u32 Offset(u32 f, u32 bit) {
    // Adds up the elements of lower bits only: in 0x0107, bit 2 starts at 12 + 4 = 16 and bit 8 at
    // 28. The result means nothing if the bit itself is not in f.
    u32 offset = 0;
    for (u32 b = 0; b < bit; ++b)
        if (f & (1u << b)) offset += ElementSize(b);
    return offset;
}

inline float LoadF(const u8* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline void Load3(float* v, const u8* p) {
    std::memcpy(v, p, 12);
}

inline void Store3(u8* p, const float* v) {
    std::memcpy(p, v, 12);
}

inline void Point(float* out, const GrMatrix* matrix, const float* v) {
    const float* m = matrix->m;
    // The inputs are read before out is written, because callers pass the same array for both.
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
    out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
    out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
}

// Leaves out the translation in m[3], m[7] and m[11], since a direction has no place. The length
// is not restored, so a scaling matrix changes it.
inline void Direction(float* out, const GrMatrix* matrix, const float* v) {
    const float* m = matrix->m;
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[4] * x + m[5] * y + m[6] * z;
    out[2] = m[8] * x + m[9] * y + m[10] * z;
}

// For c from -1 to 1 the sum stays within 1 to 2, where the float's exponent is fixed and its top
// eight mantissa bits are the byte: -1 gives 0, 0 gives 128, 1 gives 255. The factor is just under
// 0.5 because a sum of exactly 2 would have a zero mantissa and give 0. Values outside that range
// do not clamp.
inline u32 PackByte(float c) {
    const float f = float(1.5 + double(c) * double(0.4999995231628418f));
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return (bits >> 15) & 0xFF;
}

// One vertex, element by element, testing every element bit.
void ConvertVertex(u8* d, const u8* s, u32 df, u32 sf, u32 transform,
                                                 const GrMatrix* palette) {
    const GrMatrix* m = nullptr;
    // The index is the first byte after the 12-byte position, so an indexed source must have a
    // position too. Only that byte is read, which limits the choice to palette entries 0 to 255;
    // without an index, entry 0 serves the whole array.
    if (transform) m = palette + ((sf & GR_FVF_MATRIX_INDEX) ? s[12] : 0);

    if (df & GR_FVF_POSITION) {
        float v[3] = {0, 0, 0};
        if (sf & GR_FVF_POSITION) {
            Load3(v, s);
            if (transform) Point(v, m, v);
        }
        Store3(d, v);
    }
    if (df & GR_FVF_MATRIX_INDEX) {
        u32 word = 0;
        if (sf & GR_FVF_MATRIX_INDEX) std::memcpy(&word, s + Offset(sf, 1), 4);
        std::memcpy(d + Offset(df, 1), &word, 4);
    }
    // Bits 2, 4 and 5 are the three float vectors. One missing from the source is written as
    // zeros, so the destination never keeps stale bytes.
    for (u32 bit : {2u, 4u, 5u}) {
        if (!(df & (1u << bit))) continue;
        float v[3] = {0, 0, 0};
        if (sf & (1u << bit)) {
            Load3(v, s + Offset(sf, bit));
            if (transform) Direction(v, m, v);
        }
        Store3(d + Offset(df, bit), v);
    }
    if (df & GR_FVF_COLOR) {
        u32 word = 0;
        if (sf & GR_FVF_COLOR) std::memcpy(&word, s + Offset(sf, 3), 4);
        std::memcpy(d + Offset(df, 3), &word, 4);
    }
    if (df & GR_FVF_PACKED_FRAME) {
        u8* out = d + Offset(df, 6);
        // A packed frame is copied as it stands if the source has one, packed from the three
        // vectors if all of them are present, and zeroed otherwise.
        if (sf & GR_FVF_PACKED_FRAME) {
            std::memcpy(out, s + Offset(sf, 6), 12);
        } else if ((sf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL)) ==
                   (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL)) {
            for (u32 k = 0; k < 3; ++k) {
                float v[3];
                Load3(v, s + Offset(sf, k == 0 ? 2 : k == 1 ? 4 : 5));
                if (transform) Direction(v, m, v);
                // The vector (0, 0, 1) becomes 0x8080FF: x in the third byte, y in the second, z
                // in the lowest.
                const u32 word = GrFvfPackVector(v[0], v[1], v[2]);
                std::memcpy(out + 4 * k, &word, 4);
            }
        } else {
            std::memset(out, 0, 12);
        }
    }
    for (u32 k = 0; k < 8; ++k) {
        const u32 bit = 8 + k;
        if (!(df & (1u << bit))) continue;
        u8* out = d + Offset(df, bit);
        if (sf & (1u << bit))
            std::memcpy(out, s + Offset(sf, bit), 8);
        else
            std::memset(out, 0, 8);
    }
}

using FastPathFn = void (*)(u8* dst, u8* dstEnd, const u8* src, u32 count,
                            const GrMatrix* palette);

// The same element rules with every format test and offset fixed at compile
// time: straight-line code per (destination, source, transform).
template <u32 D, u32 S, u32 T, u32 Bit>
[[gnu::always_inline]] inline void FastVector(u8* d, const u8* s, const GrMatrix* m) {
    if constexpr (D & (1u << Bit)) {
        float v[3] = {0, 0, 0};
        if constexpr (S & (1u << Bit)) {
            Load3(v, s + Offset(S, Bit));
            if constexpr (T != 0) Direction(v, m, v);
        }
        Store3(d + Offset(D, Bit), v);
    }
}

// Handles one texture set and then instantiates itself for the next, up to set 7, so the loop over
// sets is gone at run time.
template <u32 D, u32 S, u32 Set>
[[gnu::always_inline]] inline void FastTexCoords(u8* d, const u8* s) {
    if constexpr (D & (0x100u << Set)) {
        if constexpr (S & (0x100u << Set))
            std::memcpy(d + Offset(D, 8 + Set), s + Offset(S, 8 + Set), 8);
        else
            std::memset(d + Offset(D, 8 + Set), 0, 8);
    }
    if constexpr (Set < 7) FastTexCoords<D, S, Set + 1>(d, s);
}

// Must write the same bytes as ConvertVertex for the same formats. D and S are template arguments,
// so tests on them drop out and offsets become constants.
template <u32 D, u32 S, u32 T>
[[gnu::always_inline]] inline void FastVertex(u8* d, const u8* s, const GrMatrix* palette) {
    const GrMatrix* m = nullptr;
    if constexpr (T != 0) m = palette + ((S & GR_FVF_MATRIX_INDEX) ? s[12] : 0);
    if constexpr ((D & GR_FVF_POSITION) != 0) {
        float v[3] = {0, 0, 0};
        if constexpr ((S & GR_FVF_POSITION) != 0) {
            Load3(v, s);
            if constexpr (T != 0) Point(v, m, v);
        }
        Store3(d, v);
    }
    if constexpr ((D & GR_FVF_MATRIX_INDEX) != 0) {
        u32 word = 0;
        if constexpr ((S & GR_FVF_MATRIX_INDEX) != 0) std::memcpy(&word, s + Offset(S, 1), 4);
        std::memcpy(d + Offset(D, 1), &word, 4);
    }
    FastVector<D, S, T, 2>(d, s, m);
    if constexpr ((D & GR_FVF_COLOR) != 0) {
        u32 word = 0;
        if constexpr ((S & GR_FVF_COLOR) != 0) std::memcpy(&word, s + Offset(S, 3), 4);
        std::memcpy(d + Offset(D, 3), &word, 4);
    }
    FastVector<D, S, T, 4>(d, s, m);
    FastVector<D, S, T, 5>(d, s, m);
    if constexpr ((D & GR_FVF_PACKED_FRAME) != 0) {
        u8* out = d + Offset(D, 6);
        constexpr u32 kFrame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
        if constexpr ((S & GR_FVF_PACKED_FRAME) != 0) {
            std::memcpy(out, s + Offset(S, 6), 12);
        } else if constexpr ((S & kFrame) == kFrame) {
            constexpr u32 kOffsets[3] = {Offset(S, 2), Offset(S, 4), Offset(S, 5)};
            for (u32 k = 0; k < 3; ++k) {
                float v[3];
                Load3(v, s + kOffsets[k]);
                if constexpr (T != 0) Direction(v, m, v);
                const u32 word = PackByte(v[0]) << 16 | PackByte(v[1]) << 8 | PackByte(v[2]);
                std::memcpy(out + 4 * k, &word, 4);
            }
        } else {
            std::memset(out, 0, 12);
        }
    }
    FastTexCoords<D, S, 0>(d, s);
}

template <u32 D, u32 S, u32 T>
void FastPath(u8* dst, u8* dstEnd, const u8* src, u32 count, const GrMatrix* palette) {
    // The index is the only record of which matrix a vertex belongs to. Dropping it without
    // applying the matrix would lose that, so such a path must have T equal to 1.
    static_assert(!((S & GR_FVF_MATRIX_INDEX) && !(D & GR_FVF_MATRIX_INDEX)) || T == 1,
                  "converting a matrix index away must transform");
    constexpr u32 ds = Size(D), ss = Size(S);
    for (u32 i = 0; i < count; ++i, dst += ds, src += ss) FastVertex<D, S, T>(dst, src, palette);
    // Checks the stride used here against the end that the caller worked out from its own format.
    KV_ASSERT(dst == dstEnd);
}

struct PathEntry {
    GrFvfPathKey key;
    FastPathFn convert;
};

// The same three values fill the key and the template arguments, so an entry cannot pair a key
// with another key's converter.
#define KV_FVF_PATH(d, s, t) {{d, s, t}, FastPath<d, s, t>}

// Registered in this order; the first registration of a key wins.
constexpr PathEntry kPaths[] = {
    KV_FVF_PATH(0x0001, 0x0005, 0), KV_FVF_PATH(0x0005, 0x0001, 0),
    KV_FVF_PATH(0x0005, 0x0007, 1), KV_FVF_PATH(0x0101, 0x0105, 0),
    KV_FVF_PATH(0x0105, 0x0101, 0), KV_FVF_PATH(0x0105, 0x0105, 1),
    KV_FVF_PATH(0x0101, 0x0103, 1), KV_FVF_PATH(0x0105, 0x0107, 1),
    KV_FVF_PATH(0x0301, 0x0305, 0), KV_FVF_PATH(0x0305, 0x0301, 0),
    KV_FVF_PATH(0x0305, 0x0305, 1), KV_FVF_PATH(0x0305, 0x0307, 1),
    KV_FVF_PATH(0x0701, 0x0705, 0), KV_FVF_PATH(0x0705, 0x0701, 0),
    KV_FVF_PATH(0x0705, 0x0705, 1), KV_FVF_PATH(0x0705, 0x0707, 1),
    KV_FVF_PATH(0x0F01, 0x0F05, 0), KV_FVF_PATH(0x0F05, 0x0F01, 0),
    KV_FVF_PATH(0x0F05, 0x0F05, 1), KV_FVF_PATH(0x0F05, 0x0F07, 1),
    KV_FVF_PATH(0x0005, 0x0105, 0), KV_FVF_PATH(0x0005, 0x0305, 0),
    KV_FVF_PATH(0x0005, 0x0705, 0), KV_FVF_PATH(0x0005, 0x0F05, 0),
    KV_FVF_PATH(0x0005, 0x0107, 1), KV_FVF_PATH(0x0005, 0x0307, 1),
    KV_FVF_PATH(0x0005, 0x0707, 1), KV_FVF_PATH(0x0005, 0x0F07, 1),
    KV_FVF_PATH(0x0705, 0x0105, 0), KV_FVF_PATH(0x0705, 0x0305, 0),
    KV_FVF_PATH(0x0105, 0x0305, 0), KV_FVF_PATH(0x0705, 0x0105, 1),
    KV_FVF_PATH(0x0705, 0x0305, 1), KV_FVF_PATH(0x0105, 0x0305, 1),
    KV_FVF_PATH(0x0141, 0x0135, 0), KV_FVF_PATH(0x0341, 0x0335, 0),
    KV_FVF_PATH(0x0341, 0x0337, 1), KV_FVF_PATH(0x0343, 0x0337, 0),
    KV_FVF_PATH(0x0741, 0x0735, 0), KV_FVF_PATH(0x0741, 0x0737, 1),
    KV_FVF_PATH(0x0743, 0x0737, 0), KV_FVF_PATH(0x0F41, 0x0F37, 1),
    KV_FVF_PATH(0x0F43, 0x0F37, 0), KV_FVF_PATH(0x0F41, 0x0F35, 0),
};
constexpr u32 kPathCount = sizeof kPaths / sizeof kPaths[0];
// Must be changed together with the table. The count also has to stay below 256, as Registry
// stores path numbers in bytes and keeps 0xFF for the end of a chain.
static_assert(kPathCount == 44);

constexpr u32 Hash(u32 d, u32 s, u32 t) {
    // Destination 0x0105 from 0x0107 with transform 1 gives 0x105 ^ 0x20E ^ 0x10 ^ 1 = 0x31A,
    // which falls in bucket 26 of 64.
    return d ^ (s << 1) ^ (d >> 4) ^ t;
}

// Chained hash over the registered paths, built on first use.
struct Registry {
    static constexpr u32 kBuckets = 64;
    u8 head[kBuckets];
    u8 next[kPathCount];
    u32 hash[kPathCount];

    Registry() {
        std::memset(head, 0xFF, sizeof head);
        for (u32 i = 0; i < kPathCount; ++i) {
            const GrFvfPathKey& k = kPaths[i].key;
            const u32 h = Hash(k.destination, k.source, k.transform);
            // Searching while the table is being built is possible because the chains reach only
            // entries already linked; hash and next are not yet set for the others.
            if (Find(h, k.destination, k.source, k.transform)) continue;
            hash[i] = h;
            next[i] = head[h % kBuckets];
            head[h % kBuckets] = u8(i);
        }
    }

    const PathEntry* Find(u32 h, u32 d, u32 s, u32 t) const {
        for (u8 i = head[h % kBuckets]; i != 0xFF; i = next[i]) {
            const GrFvfPathKey& k = kPaths[i].key;
            // Different keys may share a hash value, so the full key is compared as well.
            if (hash[i] == h && k.destination == d && k.source == s && k.transform == t)
                return &kPaths[i];
        }
        return nullptr;
    }
};

const Registry& Paths() {
    static const Registry registry;
    return registry;
}

u32 EffectiveTransform(u32 df, u32 sf, u32 transform) {
    // Gives 0 only if no transform was asked for and no matrix index gets lost: 0x0343 from 0x0337
    // stays 0, but 0x0105 from 0x0107 becomes 1. Other non-zero requests also become 1, the value
    // used in the keys.
    if (!transform && (!(sf & GR_FVF_MATRIX_INDEX) || (df & GR_FVF_MATRIX_INDEX))) return 0;
    return 1;
}

}  // namespace IGrFvf

using namespace IGrFvf;

u32 GrFvfGetSize(GrFvf format) {
    return Size(format);
}

u32 GrFvfTexCoordSetCount(GrFvf format) {
    const u32 bits = format & GR_FVF_TEXCOORD_MASK;
    // With 0x0701 the highest bit is 10, which makes 3 sets. The sets are taken to be used from
    // the first one up, and a format without any is handled apart because zero has no highest bit.
    return bits ? MathHighBit(bits) - 7 : 0;
}

void GrFvfBuild(u32 hasNormals, u32 texCoordSetCount, u32 matrixCount, GrFvf* outFormat,
                u32* outSize) {
    // Two sets give 0x400 - 0xFF = 0x301, that is, bits 8 and 9 plus the position bit; zero sets
    // give just 1.
    GrFvf format = (((1u << texCoordSetCount) << 8) - 0xFF) | GR_FVF_POSITION;
    if (hasNormals) format |= GR_FVF_NORMAL;
    // A single matrix needs no index per vertex, since converters use palette entry 0 then.
    if (matrixCount > 1) format |= GR_FVF_MATRIX_INDEX;
    *outFormat = format;
    *outSize = Size(format);
}

u32 GrFvfPackVector(float x, float y, float z) {
    return PackByte(x) << 16 | PackByte(y) << 8 | PackByte(z);
}

void GrFvfTransformTexCoords(void* vertices, u32 firstIndex, GrFvf format, u32 setIndex, u32 count,
                             const GrMatrix* matrix) {
    KV_ASSERT(setIndex < GrFvfTexCoordSetCount(format));
    const float* m = matrix->m;
    const u32 flags = matrix->flags;
    // Flags of 0 mean that the matrix only translates, so with no offset in u or v there is
    // nothing to write.
    if (flags == 0 && m[3] == 0 && m[7] == 0) return;
    const u32 stride = Size(format);
    // Steps over the elements before the texture sets, then over the sets below setIndex, which
    // are assumed to be present.
    u8* p = static_cast<u8*>(vertices) + size_t(firstIndex) * stride + kSizeLow[format & 0xF] +
            kSizeMid[(format >> 4) & 0x7] + 8 * setIndex;
    for (u32 i = 0; i < count; ++i, p += stride) {
        float uv[2];
        std::memcpy(uv, p, 8);
        // Both inputs are kept aside because the general case needs the old u after uv[0] has been
        // overwritten.
        const float u = uv[0], v = uv[1];
        if (flags == 0) {
            uv[0] = u + m[3];
            uv[1] = v + m[7];
        } else if (flags == GR_MATRIX_SCALE) {
            uv[0] = u * m[0] + m[3];
            uv[1] = v * m[5] + m[7];
        } else {
            uv[0] = u * m[0] + v * m[1] + m[3];
            uv[1] = u * m[4] + v * m[5] + m[7];
        }
        std::memcpy(p, uv, 8);
    }
}

// Works for any pair of formats, but source and destination must not overlap, as a vertex is
// written while it is still being read. The palette is touched only when transform is non-zero.
void ConvertFvfGeneral(void* destination, GrFvf dstFormat, const void* source, GrFvf srcFormat,
                       u32 count, const GrMatrix* palette, u32 transform) {
    u8* d = static_cast<u8*>(destination);
    const u8* s = static_cast<const u8*>(source);
    const u32 ds = Size(dstFormat), ss = Size(srcFormat);
    for (u32 i = 0; i < count; ++i, d += ds, s += ss)
        ConvertVertex(d, s, dstFormat, srcFormat, transform, palette);
}

void ConvertFvf(void* destination, u32 startIndex, GrFvf dstFormat, const void* source,
                GrFvf srcFormat, u32 count, const GrMatrix* palette, u32 transform) {
    const u32 size = Size(dstFormat);
    // startIndex counts destination vertices; the source is read from its beginning.
    u8* dst = static_cast<u8*>(destination) + size_t(startIndex) * size;
    u8* dstEnd = dst + size_t(count) * size;
    if (dstFormat == srcFormat && !transform) {
        // The only route that allows the two ranges to overlap.
        std::memmove(dst, source, size_t(count) * size);
        return;
    }
    // From here on the effective value decides: a caller passing 0 still needs a valid palette if
    // the conversion drops the matrix index.
    const u32 effective = EffectiveTransform(dstFormat, srcFormat, transform);
    if (effective) KV_ASSERT(!(dstFormat & GR_FVF_MATRIX_INDEX));
    const PathEntry* path =
        Paths().Find(Hash(dstFormat, srcFormat, effective), dstFormat, srcFormat, effective);
    if (path) {
        path->convert(dst, dstEnd, static_cast<const u8*>(source), count, palette);
        return;
    }
    // The shipped program's debug warning for a missing fast path is silent.
    ConvertFvfGeneral(dst, dstFormat, source, srcFormat, count, palette, effective);
}

u32 ConvertFvfHasFastPath(GrFvf dstFormat, GrFvf srcFormat, u32 transform) {
    // The transform is looked up as given, without EffectiveTransform. For 0x0105 from 0x0107 only
    // 1 finds the path, although ConvertFvf reaches it with 0 as well.
    return Paths().Find(Hash(dstFormat, srcFormat, transform), dstFormat, srcFormat, transform) !=
           nullptr;
}

u32 GrFvfFastPathCount() {
    return kPathCount;
}

GrFvfPathKey GrFvfFastPathKey(u32 index) {
    KV_ASSERT(index < kPathCount);
    return kPaths[index].key;
}

void DdiFvfPlaneDistances(float* out, const void* vertices, u32 format, u32 count,
                          const float* planes) {
    const u32 stride = Size(format);
    const u8* v = static_cast<const u8*>(vertices);
    for (u32 i = 0; i < count; ++i, v += stride) {
        const float* plane = planes;
        // Each matrix has its own plane of four floats, so index 2 uses planes[8] to planes[11].
        // The whole 32-bit word is the index here, unlike the single byte the converters read.
        if (format & GR_FVF_MATRIX_INDEX) {
            u32 index;
            std::memcpy(&index, v + 12, 4);
            plane = planes + 4 * size_t(index);
        }
        // The position is read from the start of the vertex, so the format must include one. The
        // result is a true distance only if the plane's normal has length 1.
        out[i] = plane[0] * LoadF(v) + plane[1] * LoadF(v + 4) + plane[2] * LoadF(v + 8) + plane[3];
    }
}

void DdiFvfConvert(void* dst, u32 dstFormat, const void* src, u32 srcFormat, u32 count,
                   const GrMatrix* palette) {
    // No transform is requested, so the palette matters only when the source has a matrix index
    // and the destination does not.
    ConvertFvf(dst, 0, dstFormat, src, srcFormat, count, palette, 0);
}
