/*
 * Expands a map's compact terrain stream and builds a terrain record from the expanded one.
 * TrnBloat and TrnImport each run a fixed chain of stages over one state struct, whose cursor p
 * every stage leaves at the start of the next chunk; the first failing stage stops the chain.
 * Chunks are known by id and by place, so the stage order is the stream order and must stay the
 * same on both sides. In the import, chunk 0 makes the record that the later stages fill, and the
 * finished values are checked against its tables before textures are loaded. In the bloat, chunk 0
 * sets the sizes the later stages count by, and the light is computed from heights already decoded
 * into the output.
 */
#include "terrain/TrnData.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "engine/services/MsChunk.h"
#include "terrain/TrnBitStore.h"
#include "terrain/TrnCodecHeight.h"
#include "terrain/TrnCodecShadow.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTexIntensity.h"

#include <bit>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the expanded heights are stored as they lie in memory");

namespace {

constexpr u32 kMaxTextures = 63;     // the texture atlas holds no more
constexpr float kMaxHeight = 16777216.0f;  // every coded height lies within this
constexpr float kMaxElevation = 1.5707964f;

float LeGetF32(const u8* p) {
    const u32 v = LeGet32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void PutBytes(TArray<u8>* out, const void* bytes, size_t n) {
    const u32 at = out->Count();
    out->SetCount(at + u32(n));
    // BloatShadows passes a null source with n = 0 for a chunk without a shadow, so memcpy is kept
    // away from it.
    if (n) std::memcpy(out->Ptr() + at, bytes, n);
}

void Put32(TArray<u8>* out, u32 v) {
    u8 b[4];
    LePut32(b, v);
    PutBytes(out, b, 4);
}

void PutF32(TArray<u8>* out, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}

// Compares the bytes left instead of forming p + n, so a huge n from the stream cannot overflow
// the pointer. p must not lie past end.
bool Remains(const u8* p, const u8* end, u64 n) { return u64(end - p) >= n; }

// A stage is a share of the current progress range.
template <class F>
bool Stage(MsProgress* progress, float weight, F&& step) {
    // The pop below also runs when the step fails, so the range stack stays balanced on either
    // path.
    MsProgressPush(progress, weight);
    const bool ok = step();
    MsProgressPop(progress);
    return ok;
}

// The shared east column and south row repeat the column and row inside them.
template <class T>
void MakeEdges(TrnBlockGrid<T>& grid) {
    // The column goes first: the row loop runs to x = w and takes the corner from (w, h - 1),
    // which only the column loop has filled. In a 64 x 64 grid the corner (64, 64) thus gets the
    // value of cell (63, 63).
    const u32 w = grid.width, h = grid.height;
    for (u32 y = 0; y < h; ++y) TrnBlockGridAt(grid, w, y) = TrnBlockGridAt(grid, w - 1, y);
    for (u32 x = 0; x <= w; ++x) TrnBlockGridAt(grid, x, h) = TrnBlockGridAt(grid, x, h - 1);
}

// Bytes in chunk order into a byte grid's interior blocks, then its edges.
void FillBytes(TrnBlockGrid<u8>& grid, const u8* src) {
    // The stream and the interior share the chunk order, so one copy of width x height bytes needs
    // no reordering.
    std::memcpy(grid.interior, src, size_t(grid.width) * grid.height);
    MakeEdges(grid);
}

// An entry of chunk 7 within [p, end): u32 size, the coded bytes, the mask.
bool ShadowEntry(const u8** p, const u8* end, const u8** coded, u32* size, const u8** mask) {
    // The sum is taken in 64 bits, so a size near 2^32 cannot wrap past the test. An entry with 10
    // coded bytes takes 4 + 10 + 128 = 142. The outputs and the cursor are written only after both
    // tests, and coded and mask point into the stream itself.
    if (!Remains(*p, end, 4)) return false;
    const u32 s = LeGet32(*p);
    if (!Remains(*p, end, 4 + u64(s) + 128)) return false;
    *size = s;
    *coded = *p + 4;
    *mask = *coded + s;
    *p = *mask + 128;
    return true;
}

// The import's cursor and result. The terrain is null until chunk 0 has been read; from then on
// the state holds it until TrnImport returns it or destroys it.
struct ImportState {
    TrnTerrain* terrain = nullptr;
    TrnRect rect = {};
    u32 mapFlags = 0;
    const u8* p = nullptr;
    const u8* end = nullptr;
    float shiny[4] = {};  // normal scale, height, scale, strength
    bool hasShiny = false;
};

// After success the stages read the payload at s.p and step over it by the size given here, so
// bytes beyond those a stage needs are skipped.
bool Expect(ImportState& s, u32 id, u32* size) { return MsChunkExpect(MAP_FORM_BLOATED, &s.p, s.end, id, size); }

bool ImportHeader(ImportState& s) {
    // Two 32-bit words here, magic and version; the compact form keeps its version in a single
    // byte.
    if (!Remains(s.p, s.end, 8) || LeGet32(s.p) != TRN_LAYER_MAGIC || LeGet32(s.p + 4) != TRN_LAYER_VERSION)
        return false;
    s.p += 8;
    return true;
}

bool ImportChunk0(ImportState& s) {
    u32 size;
    // The fields are packed without padding: width, height, view distance and elevation at 4 bytes
    // each, a 2-byte color, then ambient and diffuse, 26 in all. The last two floats lie at
    // offsets 18 and 22, off their natural alignment, hence the byte-wise readers.
    if (!Expect(s, 0, &size) || size < 26) return false;
    const u8* h = s.p;
    const u32 w = LeGet32(h), ht = LeGet32(h + 4);
    const float view = LeGetF32(h + 8), elevation = LeGetF32(h + 12);
    const u16 color = LeGet16(h + 16);
    const float ambient = LeGetF32(h + 18), diffuse = LeGetF32(h + 22);
    s.p += size;
    if (w == 0 || ht == 0 || w % 32 || ht % 32 || u64(w) * ht > TRN_LAYER_MAX_CELLS) return false;
    if (!std::isfinite(view) || view < 0) return false;
    // Written as a negated range so that a NaN, which fails every comparison, is refused too.
    if (!(elevation >= 0 && elevation <= kMaxElevation)) return false;
    if (!std::isfinite(ambient) || !std::isfinite(diffuse)) return false;
    // Heights, materials, flags and light must all be there before the terrain is made.
    if (u64(s.end - s.p) * 4 < u64(w) * ht * 25) return false;

    // The size test above counts 4 bytes of height, 1 of material, 1 of light and a quarter byte
    // of flags per cell, 6.25 or 25 / 4 in all. A 64 x 64 map needs 25600 bytes left. A short
    // stream with a large header is thus refused before the grids are allocated.
    TrnTerrain* t = TrnCreateRecord(s.rect, s.mapFlags, w, ht);
    // Stored at once, so that a failure in a later stage finds the record and destroys it.
    s.terrain = t;
    // The factor is 1 / 3072, which turns world units into chunks: a view of 30720 gives 10. The
    // cap comes before the rounding because a finite float can still be far too large for a u32.
    // The radius ends up in 3 to 63.
    float chunks = view * 0.00032552084f;
    if (chunks > 63) chunks = 63;
    const u32 radius = MathRoundU(chunks);
    t->update.viewRadius = radius > 3 ? radius : 3;
    TrnSetAmbient(t, ambient < 0.01f ? 0.01f : ambient);
    TrnSetSunElevation(t, elevation);
    TrnSetLightColor(t, color);
    TrnSetDiffuse(t, diffuse < 0.01f ? 0.01f : diffuse);
    return true;
}

bool ImportHeights(ImportState& s) {
    TrnTerrain* t = s.terrain;
    const u64 n = u64(t->width) * t->height;
    u32 size;
    if (!Expect(s, 1, &size) || size < n * 4) return false;
    // The interior takes the heights in stream order, just as the byte grids do. The edges are
    // copied next, and the ranges come last, when interior and edges hold their final values.
    float* dst = t->map.heights.interior;
    for (u64 i = 0; i < n; ++i) dst[i] = LeGetF32(s.p + 4 * i);
    s.p += size;
    MakeEdges(t->map.heights);
    TrnHeightRangesAll(&t->map);
    return true;
}

// Serves chunk 2 (materials) and chunk 9 (light). The grid already has its size from the record,
// so the payload is measured against the grid and not the other way round.
bool ImportByteGrid(ImportState& s, u32 id, TrnBlockGrid<u8>& grid) {
    u32 size;
    if (!Expect(s, id, &size) || size < u64(grid.width) * grid.height) return false;
    FillBytes(grid, s.p);
    s.p += size;
    return true;
}

// Chunks 4 and 5: a count byte, then the bytes.
bool ImportList(ImportState& s, u32 id, const u8** bytes, u32* count) {
    u32 size;
    // The tests run left to right: the count byte may be read only once the size is known to be at
    // least 1. A count of 3 needs a payload of 4 bytes. The pointer handed out lies in the stream,
    // so the callers copy from it.
    if (!Expect(s, id, &size) || size < 1 || size < 1 + u32(s.p[0])) return false;
    *count = s.p[0];
    *bytes = s.p + 1;
    s.p += size;
    return true;
}

bool ImportMaterialBytes(ImportState& s) {
    const u8* bytes;
    u32 n;
    if (!ImportList(s, 4, &bytes, &n)) return false;
    TArray<u8>& table = s.terrain->map.materialBytes;
    // A count of zero passes here and leaves an empty table, but ImportCheck then has a limit of 0
    // and refuses the first cell.
    table.SetCount(n);
    if (n) std::memcpy(table.Ptr(), bytes, n);
    return true;
}

bool ImportSurfaceCodes(ImportState& s) {
    const u8* bytes;
    u32 n;
    if (!ImportList(s, 5, &bytes, &n)) return false;
    TArray<u32>& table = s.terrain->map.surfaceCodes;
    table.SetCount(n);
    // The top bit is dropped and the rest widened to 32 bits: 0x85 becomes 5.
    for (u32 i = 0; i < n; ++i) table[i] = bytes[i] & 0x7F;
    return true;
}

bool ImportCellFlags(ImportState& s) {
    TrnCellFlags& flags = s.terrain->map.cellFlags;
    u32 size;
    // A cell's flags take a quarter byte, so a map row is width / 4 bytes and one chunk's share of
    // it, 32 cells, is the 8 passed below. For 64 x 64 cells that makes 16 x 64 = 1024 bytes.
    if (!Expect(s, 3, &size) || size < u64(flags.width / 4) * flags.height) return false;
    TrnChunkOrderCopy(flags.width / 4, flags.height, 8, s.p, flags.bits.Ptr(), true);
    s.p += size;
    return true;
}

bool ImportShadows(ImportState& s) {
    u32 size;
    if (!Expect(s, 7, &size)) return false;
    const u8* p = s.p;
    const u8* end = s.p + size;
    TrnShadowStore& store = s.terrain->map.shadows;
    // The entries and masks already have their sizes from the record, one per chunk; just the
    // coded bytes are collected anew.
    store.coded.Truncate(0);
    for (u32 i = 0; i < store.entries.Count(); ++i) {
        const u8 *coded, *mask;
        u32 n;
        if (!ShadowEntry(&p, end, &coded, &n, &mask)) return false;
        // An entry keeps offsets, not pointers, because the coded array may move as later chunks
        // append to it. Masks lie 128 bytes apart, so chunk 2 has its mask at byte 256.
        const u32 at = store.coded.Count();
        PutBytes(&store.coded, coded, n);
        store.entries[i] = {n, at, i * 128};
        std::memcpy(store.masks.Ptr() + size_t(i) * 128, mask, 128);
    }
    s.p = end;
    return true;
}

// An optional chunk that shares id 3 with the cell flags and is told apart by its place and its
// exact size. If it does not match, the cursor goes back and the stage succeeds, leaving ImportEnd
// to judge what is there.
bool ImportShiny(ImportState& s) {
    const u8* at = s.p;
    u32 size;
    if (!Expect(s, 3, &size) || size != 17) {
        s.p = at;
        return true;
    }
    float v[4];
    // The first of the 17 bytes is skipped; the four floats follow at offsets 1, 5, 9 and 13.
    for (u32 i = 0; i < 4; ++i) v[i] = LeGetF32(s.p + 1 + 4 * i);
    s.p += size;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(v[3])) {
        LogPrintA(2, "Terrain: the shiny settings are not finite; the defaults stay");
        return true;
    }
    std::memcpy(s.shiny, v, sizeof(v));
    s.hasShiny = true;
    // The stream order is normal scale, height, scale, strength, while the setter takes strength
    // and scale first, hence the shuffled indices. The texture name is null here because TrnImport
    // splits the names only after all stages have passed.
    TrnSetShiny(&s.terrain->tex, nullptr, v[3], v[2], v[0], v[1]);
    return true;
}

bool ImportEnd(ImportState& s) {
    u32 size;
    return Expect(s, MS_CHUNK_END, &size);
}

// Values the terrain's tables cannot serve would be read past them later.
bool ImportCheck(const TrnTerrain* t, u32 textures) {
    const TrnMap& m = t->map;
    const u32 materials = m.materialBytes.Count();
    if (textures > kMaxTextures) {
        LogPrintA(2, "Terrain: %u textures, more than %u", textures, kMaxTextures);
        return false;
    }
    // Surplus surface codes are accepted; a material without one is not.
    if (m.surfaceCodes.Count() < materials) {
        LogPrintA(2, "Terrain: %u surface codes for %u materials", m.surfaceCodes.Count(), materials);
        return false;
    }
    // An index must be valid in both tables, so the smaller count decides: with 5 materials and 3
    // textures, index 3 is refused. Walking the interiors is enough, since the edges repeat values
    // from them.
    const u32 limit = materials < textures ? materials : textures;
    const size_t n = size_t(t->width) * t->height;
    for (size_t i = 0; i < n; ++i)
        if (m.materials.interior[i] >= limit) {
            LogPrintA(2, "Terrain: material index %u past %u materials and %u textures", m.materials.interior[i],
                      materials, textures);
            return false;
        }
    for (size_t i = 0; i < n; ++i) {
        const float z = m.heights.interior[i];
        // The negated comparison also catches NaN, which a plain "greater than" would let through.
        if (!(std::fabs(z) <= kMaxHeight)) {
            LogPrintA(2, "Terrain: height %g out of range", double(z));
            return false;
        }
    }
    return true;
}

// The name list: zero-terminated strings, ended by an empty one.
u32 SplitNames(const char16_t* names, TArray<const char16_t*>* out) {
    // The list points into the caller's buffer and copies nothing, so the buffer must outlive it.
    // Each pass steps over one name and its zero; the names "a" and "b" followed by an empty one
    // give 2.
    for (const char16_t* p = names; *p;) {
        out->Add(p);
        while (*p) ++p;
        ++p;
    }
    return out->Count();
}

}  // namespace

TrnTerrain* TrnImport(const float rect[4], u32 mapFlags, u32 size, const u8* data, const char16_t* names,
                      MsProgress* progress) {
    KV_ASSERT(rect != nullptr && progress != nullptr);
    KV_ASSERT(data != nullptr || size == 0);
    // A map without a dependency list for the layer hands no names.
    if (!names) names = u"";
    ImportState s;
    s.rect = {rect[0], rect[1], rect[2], rect[3]};
    s.mapFlags = mapFlags;
    s.p = data;
    s.end = data + size;

    // An empty stream fails here, before the null data it may come with is read. Each line below
    // runs only if all before it passed, which is what lets the stages after chunk 0 use s.terrain
    // without a test.
    bool ok = size != 0;
    ok = ok && Stage(progress, 0.04f, [&] { return ImportHeader(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return ImportChunk0(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return ImportHeights(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return ImportByteGrid(s, 2, s.terrain->map.materials); });
    ok = ok && Stage(progress, 0.10f, [&] { return ImportMaterialBytes(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return ImportSurfaceCodes(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return ImportCellFlags(s); });
    ok = ok && Stage(progress, 0.12f, [&] { return ImportByteGrid(s, 9, s.terrain->map.light); });
    ok = ok && Stage(progress, 0.12f, [&] { return ImportShadows(s); });
    ok = ok && Stage(progress, 0.04f, [&] { return ImportShiny(s); });
    ok = ok && Stage(progress, 0.12f, [&] { return ImportEnd(s); });

    if (ok) {
        TArray<const char16_t*> list;
        const u32 count = SplitNames(names, &list);
        // With the flag set, four names split into the shiny texture and three material textures,
        // so indices 0 to 2 are valid. Without any material texture the check is given 1, so a map
        // whose cells all use index 0 still loads.
        const u32 first = (mapFlags & TRN_FLAG_SHINY_FIRST) && count > 0 ? 1 : 0;
        const u32 textures = count - first;
        ok = ImportCheck(s.terrain, textures ? textures : 1);
        if (ok) {
            // The current settings are passed back in so that only the name changes; anything
            // ImportShiny has set is kept.
            if (first)
                TrnSetShiny(&s.terrain->tex, list[0], s.terrain->tex.shinyStrength, s.terrain->tex.shinyScale,
                            s.terrain->tex.nScale, s.terrain->tex.shinyHeight);
            TrnTexSetLoad(&s.terrain->tex, textures, list.Ptr() + first);
        }
    }
    if (!ok) {
        // The terrain is null when the header or chunk 0 was refused, and there is nothing to
        // destroy.
        if (s.terrain) TrnDestroy(s.terrain);
        LogPrintA(2, "Terrain: Failed to import data.");
        return nullptr;
    }
    return s.terrain;
}

namespace {

struct BloatState {
    TrnRect rect = {};
    const u8* p = nullptr;
    const u8* end = nullptr;
    TArray<u8>* out = nullptr;
    u32 width = 0, height = 0;
    float elevation = 0;
    u32 heightsAt = 0;  // the decoded heights' position in out
};

// No size is asked for in the compact form. Each stage works out its chunk's length from the map
// size or the contents and moves the cursor itself.
bool Expect(BloatState& s, u32 id) { return MsChunkExpect(MAP_FORM_STRIPPED, &s.p, s.end, id, nullptr); }

// The caller must append exactly size bytes after this, or the next header will not be where the
// import looks for it.
void Header(BloatState& s, u32 id, u32 size) { MsChunkWrite(MAP_FORM_BLOATED, id, size, nullptr, s.out); }

bool BloatHeader(BloatState& s) {
    if (!Remains(s.p, s.end, 5) || LeGet32(s.p) != TRN_LAYER_MAGIC || s.p[4] != TRN_LAYER_VERSION) return false;
    s.p += 5;
    Put32(s.out, TRN_LAYER_MAGIC);
    Put32(s.out, TRN_LAYER_VERSION);
    return true;
}

bool BloatChunk0(BloatState& s) {
    if (!Expect(s, 0) || !Remains(s.p, s.end, 9)) return false;
    // The word holds the view distance in chunks in bits 0 to 5, the value 2 in bits 6 and 7, 96
    // in bits 8 to 15, then height and width in units of 32 cells less one. A top byte of 3 means
    // (3 + 1) x 32 = 128 cells across; 255 gives the largest side, 8192.
    const u32 word = LeGet32(s.p);
    const u8 elevation = s.p[4];
    const u16 color = LeGet16(s.p + 5);
    const u8 ambient = s.p[7], diffuse = s.p[8];
    s.p += 9;
    if (((word >> 6) & 3) != 2 || ((word >> 8) & 0xFF) != 96) return false;
    s.width = ((word >> 24) + 1) * 32;
    s.height = (((word >> 16) & 0xFF) + 1) * 32;
    if (u64(s.width) * s.height > TRN_LAYER_MAX_CELLS) {
        LogPrintA(2, "Terrain: %u x %u cells is too large", s.width, s.height);
        return false;
    }
    // Exact comparison works because 96 times a side, at most 786432, is a whole number that a
    // float holds without rounding.
    if (s.rect.x1 - s.rect.x0 != 96.0f * float(s.width) || s.rect.y1 - s.rect.y0 != 96.0f * float(s.height)) {
        LogPrintA(2, "Terrain: the map rectangle does not measure %u x %u cells", s.width, s.height);
        return false;
    }
    // One step of the byte is about 0.0061842 radians, so 127 gives about 0.7854, a quarter of pi.
    s.elevation = float(elevation) * 282.74335f * 0.000021872265f;
    Header(s, 0, 26);
    Put32(s.out, s.width);
    Put32(s.out, s.height);
    // Chunks become world units, 10 giving 30720; ImportChunk0 divides by 3072 again.
    PutF32(s.out, float(word & 63) * 3072.0f);
    PutF32(s.out, s.elevation);
    u8 c[2];
    LePut16(c, color);
    PutBytes(s.out, c, 2);
    // The factor is 2 / 255, so the bytes span 0 to 2 and 255 stands for double strength.
    PutF32(s.out, float(ambient) * 0.007843138f);
    PutF32(s.out, float(diffuse) * 0.007843138f);
    return true;
}

bool BloatHeights(BloatState& s) {
    if (!Expect(s, 1)) return false;
    const u64 n = u64(s.width) * s.height;
    // The size is known before decoding, so the header can go first and the decoder can append
    // straight to the output. At the largest map it is 64 MiB, well within 32 bits.
    Header(s, 1, u32(n * 4));
    // Taken after the header and kept as an offset, since the output may move as it grows.
    s.heightsAt = s.out->Count();
    return TrnHeightDecode({s.width, s.height}, &s.p, s.end, *s.out) != 0;
}

// For chunks whose payload is the same in both forms; only the chunk header is rewritten.
bool BloatCopy(BloatState& s, u32 id, u64 n) {
    if (!Expect(s, id) || !Remains(s.p, s.end, n)) return false;
    Header(s, id, u32(n));
    PutBytes(s.out, s.p, n);
    s.p += n;
    return true;
}

bool BloatList(BloatState& s, u32 id) {
    if (!Expect(s, id) || !Remains(s.p, s.end, 1)) return false;
    TrnBitReader reader;
    TrnBitReaderInit(&reader, s.p, s.end);
    const u32 count = TrnBitRead(&reader, 8);
    if (count == 0) {
        s.p += 1;
        return true;
    }
    const u32 width = TrnBitRead(&reader, 3);
    // The bits read are 8 of count, 3 of width and width x count of values; adding 11 + 7 = 18
    // rounds up to bytes. Five values of 3 bits take 26 bits, and (15 + 18) / 8 = 4 bytes. An
    // 8-bit count stays below the 256 slots, and 7 bits at most fit a byte.
    if (width == 0 || !Remains(s.p, s.end, (width * count + 18) / 8)) return false;
    u8 values[256];
    for (u32 i = 0; i < count; ++i) values[i] = u8(TrnBitRead(&reader, width));
    // The list is padded to a whole byte, so the reader is aligned before its bytes are counted;
    // otherwise the next chunk would be sought in the wrong place.
    TrnBitAlign(&reader);
    s.p += TrnBitBytesConsumed(&reader);
    Header(s, id, count + 1);
    const u8 n = u8(count);
    PutBytes(s.out, &n, 1);
    PutBytes(s.out, values, count);
    return true;
}

bool BloatLight(BloatState& s) {
    TArray<u8> light;
    // The sun stands in the x-z plane: elevation 0 gives (1, 0, 0). The light goes to an array of
    // its own, and the header is written only afterwards, because appending to the output could
    // move the heights being read.
    const Vec3 sun = {std::cos(s.elevation), 0, std::sin(s.elevation)};
    TrnIntensityCompute({s.width, s.height}, sun, reinterpret_cast<const float*>(s.out->Ptr() + s.heightsAt),
                        &light);
    Header(s, 9, light.Count());
    PutBytes(s.out, light.Ptr(), light.Count());
    return true;
}

// The shadow chunk may be absent, but ImportShadows reads one entry per terrain chunk. In that
// case the cursor goes back and each chunk gets an entry with size 0 and a clear mask, 132 bytes;
// a 64 x 64 map gets four, 528 bytes.
bool BloatShadows(BloatState& s) {
    const u32 chunks = (s.width / 32) * (s.height / 32);
    const u8* at = s.p;
    const bool present = Expect(s, 7);
    if (!present) s.p = at;
    u32 sizePos;
    // The total depends on the coded sizes, so 0 is written now and patched after the last entry.
    MsChunkWrite(MAP_FORM_BLOATED, 7, 0, &sizePos, s.out);
    static const u8 kClearMask[128] = {};
    for (u32 i = 0; i < chunks; ++i) {
        const u8 *coded = nullptr, *mask = kClearMask;
        u32 n = 0;
        if (present && !ShadowEntry(&s.p, s.end, &coded, &n, &mask)) return false;
        Put32(s.out, n);
        PutBytes(s.out, coded, n);
        PutBytes(s.out, mask, 128);
    }
    MsChunkPatchSize(MAP_FORM_BLOATED, sizePos, s.out);
    return true;
}

// Like ImportShiny, this leaves the cursor where it was if the chunk is missing, and the end stage
// then decides.
bool BloatShiny(BloatState& s) {
    const u8* at = s.p;
    if (!Expect(s, 3) || !Remains(s.p, s.end, 17)) {
        s.p = at;
        return true;
    }
    Header(s, 3, 17);
    PutBytes(s.out, s.p, 17);
    s.p += 17;
    return true;
}

bool BloatEnd(BloatState& s) {
    if (!Expect(s, MS_CHUNK_END)) return false;
    Header(s, MS_CHUNK_END, 0);
    return true;
}

}  // namespace

u32 TrnBloat(const float rect[4], u32 size, const u8* data, MsProgress* progress, TArray<u8>* out) {
    KV_ASSERT(rect != nullptr && out != nullptr && progress != nullptr);
    KV_ASSERT(data != nullptr || size == 0);
    BloatState s;
    s.rect = {rect[0], rect[1], rect[2], rect[3]};
    s.p = data;
    s.end = data + size;
    s.out = out;
    bool ok = Stage(progress, 0.04f, [&] { return BloatHeader(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return BloatChunk0(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return BloatHeights(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return BloatCopy(s, 2, u64(s.width) * s.height); });
    ok = ok && Stage(progress, 0.10f, [&] { return BloatList(s, 4); });
    ok = ok && Stage(progress, 0.10f, [&] { return BloatList(s, 5); });
    ok = ok && Stage(progress, 0.10f, [&] { return BloatCopy(s, 3, u64(s.width / 4) * s.height); });
    // Chunk 9 reads nothing from the compact stream. It is written at this point because the
    // import expects it between chunks 3 and 7.
    ok = ok && Stage(progress, 0.10f, [&] { return BloatLight(s); });
    ok = ok && Stage(progress, 0.10f, [&] { return BloatShadows(s); });
    ok = ok && Stage(progress, 0.04f, [&] { return BloatShiny(s); });
    ok = ok && Stage(progress, 0.04f, [&] { return BloatEnd(s); });
    return ok ? 1 : 0;
}
